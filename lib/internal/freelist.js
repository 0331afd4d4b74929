'use strict';

const {
  ReflectApply,
} = primordials;

/**
 * A bounded pool of reusable objects: `alloc` hands out a pooled one or makes
 * a new one with `ctor`; `free` takes one back unless the pool is full.
 */
class FreeList {
  constructor(name, max, ctor) {
    this.name = name;
    this.ctor = ctor;
    this.max = max;
    this.list = [];
  }

  hasItems() {
    return this.list.length > 0;
  }

  alloc() {
    return this.list.length > 0 ?
      this.list.pop() :
      ReflectApply(this.ctor, this, arguments);
  }

  free(obj) {
    if (this.list.length < this.max) {
      this.list.push(obj);
      return true;
    }
    return false;
  }
}

module.exports = FreeList;
