'use strict';

// A binary min-heap over a 1-based array. `compare(a, b)` orders items
// like a sort comparator; `setPosition(item, pos)`, when given, is told
// each item's slot so that its owner can remove it with removeAt.

const {
  Array,
  ArrayPrototypeFill,
} = primordials;

function defaultCompare(a, b) {
  return a - b;
}

class PriorityQueue {
  #compare = defaultCompare;
  #heap = new Array(64);
  #setPosition;
  #size = 0;

  constructor(comparator, setPosition) {
    if (comparator !== undefined) this.#compare = comparator;
    if (setPosition !== undefined) this.#setPosition = setPosition;
  }

  insert(value) {
    const heap = this.#heap;
    const pos = ++this.#size;
    heap[pos] = value;
    if (heap.length === pos) heap.length *= 2;
    this.percolateUp(pos);
  }

  /** The smallest item, without removing it. */
  peek() {
    return this.#heap[1];
  }

  /** The largest item; the heap keeps it among the leaves. */
  peekBottom() {
    const heap = this.#heap;
    let largest = heap[1];
    for (let i = (this.#size >> 1) + 1; i <= this.#size; i++) {
      if (largest === undefined || this.#compare(heap[i], largest) > 0) largest = heap[i];
    }
    return largest;
  }

  percolateDown(pos) {
    const compare = this.#compare;
    const setPosition = this.#setPosition;
    const hasSetPosition = setPosition !== undefined;
    const heap = this.#heap;
    const size = this.#size;
    const hsize = size >> 1;
    const item = heap[pos];

    while (pos <= hsize) {
      let child = pos << 1;
      const nextChild = child + 1;
      let childItem = heap[child];
      if (nextChild <= size && compare(heap[nextChild], childItem) < 0) {
        child = nextChild;
        childItem = heap[nextChild];
      }
      if (compare(item, childItem) <= 0) break;
      if (hasSetPosition) setPosition(childItem, pos);
      heap[pos] = childItem;
      pos = child;
    }

    heap[pos] = item;
    if (hasSetPosition) setPosition(item, pos);
  }

  percolateUp(pos) {
    const heap = this.#heap;
    const compare = this.#compare;
    const setPosition = this.#setPosition;
    const hasSetPosition = setPosition !== undefined;
    const item = heap[pos];

    while (pos > 1) {
      const parent = pos >> 1;
      const parentItem = heap[parent];
      if (compare(parentItem, item) <= 0) break;
      heap[pos] = parentItem;
      if (hasSetPosition) setPosition(parentItem, pos);
      pos = parent;
    }

    heap[pos] = item;
    if (hasSetPosition) setPosition(item, pos);
  }

  removeAt(pos) {
    const heap = this.#heap;
    const size = --this.#size;
    heap[pos] = heap[size + 1];
    heap[size + 1] = undefined;
    if (size > 0 && pos <= size) {
      // The moved item may belong above or below its new slot.
      if (pos > 1 && this.#compare(heap[pos >> 1], heap[pos]) > 0) {
        this.percolateUp(pos);
      } else {
        this.percolateDown(pos);
      }
    }
  }

  /** Removes and returns the smallest item; undefined when empty. */
  shift() {
    const heap = this.#heap;
    const value = heap[1];
    if (value === undefined) return;
    this.removeAt(1);
    return value;
  }

  get size() {
    return this.#size;
  }

  isEmpty() {
    return this.#size === 0;
  }

  clear() {
    ArrayPrototypeFill(this.#heap, undefined, 1, this.#size + 1);
    this.#size = 0;
  }
}

module.exports = PriorityQueue;
