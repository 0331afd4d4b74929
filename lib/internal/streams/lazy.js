'use strict';

// Emitters and streams whose state is made on first use.
//
// A runtime object that code may never look at past a few fields (a
// server's request or HTTP/2 stream) is made without the state its
// emitter and stream halves keep in own properties. Each such property
// gets an accessor on the object's prototype: an object reaches it only
// while it lacks the own property, that is, while lazy. Its first use,
// by any method of the emitter or the stream (they all go through these
// properties), a listener, a look at the state or an assignment, builds
// the state through the object's owner (see deferOp and realizeOwner in
// internal/process/task_queues) and then reads the own property that
// building made. Inspecting the object builds it too. The owner is held
// in a private field, which script cannot reach or change.
//
// The ways in are exactly these properties: they are what the
// constructors of the emitter and the stream halves create, and a
// fresh stream differs from a lazy one in nothing else.

const {
  ObjectDefineProperty,
  ObjectPrototypeHasOwnProperty,
} = primordials;

const { realizeOwner } = require('internal/process/task_queues');
const { customInspectSymbol } = require('internal/util');

// What the constructors create as own properties.
const kEmitterState = ['_events', '_eventsCount', '_maxListeners'];
const kReadableState = ['_readableState', ...kEmitterState];
const kDuplexState = ['_readableState', '_writableState', 'allowHalfOpen', ...kEmitterState];

class Unwrapped {
  constructor(object) {
    return object;
  }
}

// Gives an existing object a private field for its owner.
class LazyOwner extends Unwrapped {
  #owner;

  constructor(object, owner) {
    super(object);
    this.#owner = owner;
  }

  /** The owner of a lazy object still to be built, else undefined. */
  static of(object) {
    if (!(#owner in object)) return undefined;
    const owner = object.#owner;
    return owner.real ? undefined : owner;
  }
}

/** Makes `object` lazy: its state is built by `owner` when first used. */
function makeLazy(object, owner) {
  new LazyOwner(object, owner);
}

/** The owner of `object` while its state is not built yet, else undefined. */
function lazyOwner(object) {
  return LazyOwner.of(object);
}

/** Builds the state of a lazy object (nothing for any other). */
function realize(object) {
  const owner = LazyOwner.of(object);
  if (owner !== undefined) realizeOwner(owner);
}

/**
 * Puts the accessors for `names` on `prototype`. Constructors that assign
 * these properties on objects built at once reach the setters, which make
 * the own properties the assignments would have made.
 */
function defineLazyState(prototype, names) {
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    ObjectDefineProperty(prototype, name, {
      __proto__: null,
      configurable: true,
      enumerable: false,
      get() {
        if (this === prototype) return undefined;
        realize(this);
        return ObjectPrototypeHasOwnProperty(this, name) ? this[name] : undefined;
      },
      set(value) {
        ObjectDefineProperty(this, name, {
          __proto__: null, value, writable: true, enumerable: true, configurable: true,
        });
      },
    });
  }
  // Inspecting shows the built object.
  ObjectDefineProperty(prototype, customInspectSymbol, {
    __proto__: null,
    configurable: true,
    enumerable: false,
    writable: true,
    value: function inspectLazy() {
      realize(this);
      return this;
    },
  });
}

module.exports = {
  defineLazyState,
  kDuplexState,
  kEmitterState,
  kReadableState,
  lazyOwner,
  makeLazy,
  realize,
};
