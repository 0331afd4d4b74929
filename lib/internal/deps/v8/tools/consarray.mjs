// A sequence made of arrays appended whole, read front to back without
// copying them into one.

export class ConsArray {
  #blocks = [];
  #block = 0;
  #index = 0;

  concat(array) {
    if (array.length > 0) this.#blocks.push(array);
  }

  atEnd() {
    while (this.#block < this.#blocks.length &&
           this.#index >= this.#blocks[this.#block].length) {
      // Read blocks are dropped, so a long traversal keeps little.
      this.#blocks[this.#block++] = null;
      this.#index = 0;
    }
    return this.#block >= this.#blocks.length;
  }

  next() {
    if (this.atEnd()) return undefined;
    return this.#blocks[this.#block][this.#index++];
  }
}
