// The ticks of a log gathered into call trees: a "bottom up" tree whose
// first level is the function that was running and whose deeper levels are
// its callers, outwards. A node counts the ticks whose stack, read from the
// innermost frame, begins with the node's path.

import { ConsArray } from './consarray.mjs';

export class CallTreeNode {
  constructor(entry, parent) {
    this.entry = entry;
    this.parent = parent;
    this.ticks = 0;
    this.children = new Map();  // CodeEntry -> CallTreeNode
  }

  child(entry) {
    let node = this.children.get(entry);
    if (node === undefined) {
      node = new CallTreeNode(entry, this);
      this.children.set(entry, node);
    }
    return node;
  }
}

export class CallTree {
  root = new CallTreeNode(null, null);

  // `path` is a list of code entries from the tree's first level down.
  addPath(path) {
    let node = this.root;
    node.ticks++;
    for (const entry of path) {
      node = node.child(entry);
      node.ticks++;
    }
  }

  // Calls `visit(node, depth)` for every node below the root, breadth
  // first.
  forEach(visit) {
    const queue = new ConsArray();
    queue.concat([...this.root.children.values()].map((node) => [node, 0]));
    while (!queue.atEnd()) {
      const [node, depth] = queue.next();
      visit(node, depth);
      queue.concat([...node.children.values()].map((child) => [child, depth + 1]));
    }
  }
}

export class Profile {
  bottomUp = new CallTree();

  // `stack`: the code entries of one tick, innermost first.
  recordTick(stack) {
    this.bottomUp.addPath(stack);
  }

  // Ticks per running function: [{ entry, ticks }], most ticks first.
  flat() {
    const rows = [...this.bottomUp.root.children.values()].map(
      (node) => ({ entry: node.entry, ticks: node.ticks }));
    return rows.sort(byTicksThenName);
  }
}

export function byTicksThenName(a, b) {
  if (a.ticks !== b.ticks) return b.ticks - a.ticks;
  const x = a.entry.displayName();
  const y = b.entry.displayName();
  return x < y ? -1 : x > y ? 1 : 0;
}
