'use strict';

// A first-in first-out queue over a growing circular array: push and shift
// cost the same however long the queue gets, where Array#shift would copy.

const {
  Array,
} = primordials;

const kInitialCapacity = 16;

class RingBuffer {
  #slots = new Array(kInitialCapacity);
  // Capacity is a power of two, so the index wraps with a mask.
  #mask = kInitialCapacity - 1;
  #head = 0;
  #length = 0;

  get length() {
    return this.#length;
  }

  push(value) {
    if (this.#length === this.#mask + 1) this.#grow();
    this.#slots[(this.#head + this.#length) & this.#mask] = value;
    this.#length++;
  }

  /** Removes and returns the oldest value; undefined when empty. */
  shift() {
    if (this.#length === 0) return undefined;
    const value = this.#slots[this.#head];
    // Drop the reference so the queue does not keep chunks alive.
    this.#slots[this.#head] = undefined;
    this.#head = (this.#head + 1) & this.#mask;
    this.#length--;
    return value;
  }

  peek() {
    return this.#length === 0 ? undefined : this.#slots[this.#head];
  }

  /** The value `index` places after the oldest; undefined out of range. */
  at(index) {
    if (index < 0 || index >= this.#length) return undefined;
    return this.#slots[(this.#head + index) & this.#mask];
  }

  clear() {
    while (this.#length > 0) this.shift();
  }

  #grow() {
    const capacity = (this.#mask + 1) * 2;
    const slots = new Array(capacity);
    for (let i = 0; i < this.#length; i++) {
      slots[i] = this.#slots[(this.#head + i) & this.#mask];
    }
    this.#slots = slots;
    this.#mask = capacity - 1;
    this.#head = 0;
  }
}

module.exports = { RingBuffer };
