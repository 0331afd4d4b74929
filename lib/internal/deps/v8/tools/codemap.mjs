// Where each piece of code of a tick log lives: ranges of code ids, each
// with the function it stands for, kept in a splay tree by start.

import { SplayTree } from './splaytree.mjs';

export class CodeEntry {
  constructor(kind, name, url, line, column) {
    this.kind = kind;      // 'js' (the program's scripts) or 'builtin'
    this.name = name;
    this.url = url;
    this.line = line;      // 1-based; 0 when unknown
    this.column = column;
    this.source = null;    // { url, line, column } from a source map
  }

  // Name and place on one line: control characters are shown escaped.
  displayName() {
    const name = this.name === '' ? '(anonymous)' :
      this.name.replace(/[\x00-\x1f]/g, (c) => JSON.stringify(c).slice(1, -1));
    const where = this.source ?? this;
    if (where.url === '') return name;
    return where.line > 0 ?
      `${name} ${where.url}:${where.line}:${where.column}` :
      `${name} ${where.url}`;
  }
}

export class CodeMap {
  #ranges = new SplayTree();

  // Adds [start, start + size). Answers false, adding nothing, when the
  // range overlaps one already there.
  addCode(start, size, entry) {
    const below = this.#ranges.findGreatestAtMost(start + size - 1);
    if (below !== null && below.key + below.value.size > start) return false;
    this.#ranges.insert(start, { size, entry });
    return true;
  }

  // The entry whose range holds `id`, or null.
  findEntry(id) {
    const found = this.#ranges.findGreatestAtMost(id);
    if (found === null || id >= found.key + found.value.size) return null;
    return found.value.entry;
  }

  entries() {
    return this.#ranges.values().map((range) => range.entry);
  }
}
