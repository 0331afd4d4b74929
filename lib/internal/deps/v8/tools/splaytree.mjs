// A self-adjusting binary search tree keyed by numbers: each access moves
// the node it reaches to the root, so the code map's repeated look-ups of
// the same few functions stay cheap.

class Node {
  constructor(key, value) {
    this.key = key;
    this.value = value;
    this.left = null;
    this.right = null;
  }
}

export class SplayTree {
  #root = null;

  isEmpty() { return this.#root === null; }

  // Adds or replaces the value under `key`.
  insert(key, value) {
    if (this.#root === null) {
      this.#root = new Node(key, value);
      return;
    }
    this.#splay(key);
    const root = this.#root;
    if (root.key === key) {
      root.value = value;
      return;
    }
    const node = new Node(key, value);
    if (key > root.key) {
      node.left = root;
      node.right = root.right;
      root.right = null;
    } else {
      node.right = root;
      node.left = root.left;
      root.left = null;
    }
    this.#root = node;
  }

  // The value under `key`, or undefined.
  find(key) {
    if (this.#root === null) return undefined;
    this.#splay(key);
    return this.#root.key === key ? this.#root.value : undefined;
  }

  // The node with the largest key at or below `key`: { key, value } or null.
  findGreatestAtMost(key) {
    if (this.#root === null) return null;
    this.#splay(key);
    let node = this.#root;
    if (node.key > key) {
      node = node.left;
      while (node !== null && node.right !== null) node = node.right;
    }
    return node === null ? null : { key: node.key, value: node.value };
  }

  // Values in ascending key order.
  values() {
    const out = [];
    const pending = [];
    let node = this.#root;
    while (node !== null || pending.length > 0) {
      while (node !== null) {
        pending.push(node);
        node = node.left;
      }
      node = pending.pop();
      out.push(node.value);
      node = node.right;
    }
    return out;
  }

  // Top-down splay: afterwards the root holds `key`, or the last node met
  // on the search path for it.
  #splay(key) {
    const header = new Node(0, null);
    let left = header;
    let right = header;
    let current = this.#root;
    for (;;) {
      if (key < current.key) {
        if (current.left === null) break;
        if (key < current.left.key) {
          const child = current.left;  // rotate right
          current.left = child.right;
          child.right = current;
          current = child;
          if (current.left === null) break;
        }
        right.left = current;  // link right
        right = current;
        current = current.left;
      } else if (key > current.key) {
        if (current.right === null) break;
        if (key > current.right.key) {
          const child = current.right;  // rotate left
          current.right = child.left;
          child.left = current;
          current = child;
          if (current.right === null) break;
        }
        left.right = current;  // link left
        left = current;
        current = current.right;
      } else {
        break;
      }
    }
    left.right = current.left;
    right.left = current.right;
    current.left = header.right;
    current.right = header.left;
    this.#root = current;
  }
}
