// A printable view of a call tree: each node with its ticks and its share
// of its parent's ticks (of all ticks on the first level), children most
// ticks first, nodes below a share threshold left out with what hangs
// under them.

import { byTicksThenName } from './profile.mjs';

export class ViewNode {
  constructor(entry, ticks, parentPercent, depth) {
    this.entry = entry;
    this.ticks = ticks;
    this.parentPercent = parentPercent;
    this.depth = depth;
  }
}

// Nodes in print order (depth first), as ViewNodes.
export function buildView(callTree, totalTicks, thresholdPercent) {
  const out = [];
  const sorted = (node) => [...node.children.values()].sort(byTicksThenName);
  const pending = [];
  const push = (children, parentTicks, depth) => {
    for (let i = children.length - 1; i >= 0; i--) {
      pending.push([children[i], parentTicks, depth]);
    }
  };
  push(sorted(callTree.root), totalTicks, 0);
  while (pending.length > 0) {
    const [node, parentTicks, depth] = pending.pop();
    const percent = parentTicks === 0 ? 0 : (node.ticks * 100) / parentTicks;
    if (percent < thresholdPercent) continue;
    out.push(new ViewNode(node.entry, node.ticks, percent, depth));
    push(sorted(node), node.ticks, depth + 1);
  }
  return out;
}
