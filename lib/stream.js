'use strict';

// The stream module: the classes, pipeline/finished/compose and helpers.
// The module itself is the legacy Stream class, as users expect.

const {
  ObjectDefineProperty,
  ObjectKeys,
  ReflectApply,
} = primordials;

const { promisify: { custom: customPromisify } } = require('internal/util');
const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR },
} = require('internal/errors');
const { getDefaultHighWaterMark, setDefaultHighWaterMark } = require('internal/streams/state');
const { destroyer } = require('internal/streams/destroy');
const eos = require('internal/streams/end-of-stream');
const utils = require('internal/streams/utils');

// The operators, compose, pipeline and the promise forms load on first use:
// most programs that reach this module (through process.stdout, say) never
// call them.
let operators;
function lazyOperators() {
  operators ??= require('internal/streams/operators');
  return operators;
}
let promises;
function lazyPromises() {
  promises ??= require('stream/promises');
  return promises;
}

// The operators' names and lengths, so that the methods exist before the
// operators are loaded.
const streamReturningOperators = {
  __proto__: null, drop: 1, filter: 2, flatMap: 2, map: 2, take: 1, compose: 2,
};
const promiseReturningOperators = {
  __proto__: null, every: 1, forEach: 2, reduce: 3, toArray: 1, some: 1, find: 2,
};

function defineMethod(target, name, length, fn) {
  ObjectDefineProperty(fn, 'name', { __proto__: null, value: name });
  ObjectDefineProperty(fn, 'length', { __proto__: null, value: length });
  ObjectDefineProperty(target, name, {
    __proto__: null,
    value: fn,
    enumerable: false,
    configurable: true,
    writable: true,
  });
}

function pipeline(...streams) {
  return ReflectApply(require('internal/streams/pipeline').pipeline, this, streams);
}

function compose(...streams) {
  return ReflectApply(require('internal/streams/compose'), this, streams);
}
const { isArrayBufferView, isUint8Array } = require('internal/util/types');
const { Buffer } = require('buffer');

const Stream = module.exports = require('internal/streams/legacy').Stream;

Stream.isDestroyed = utils.isDestroyed;
Stream.isDisturbed = utils.isDisturbed;
Stream.isErrored = utils.isErrored;
Stream.isReadable = utils.isReadable;
Stream.isWritable = utils.isWritable;

Stream.Readable = require('internal/streams/readable');

// Stream-returning helpers give a new Readable; the others a promise.
for (const key of ObjectKeys(streamReturningOperators)) {
  defineMethod(Stream.Readable.prototype, key, streamReturningOperators[key], function(...args) {
    if (new.target) throw new ERR_ILLEGAL_CONSTRUCTOR();
    const op = lazyOperators().streamReturningOperators[key];
    if (key === 'compose') return ReflectApply(op, this, args);
    return Stream.Readable.from(ReflectApply(op, this, args));
  });
}
for (const key of ObjectKeys(promiseReturningOperators)) {
  defineMethod(Stream.Readable.prototype, key, promiseReturningOperators[key], function(...args) {
    if (new.target) throw new ERR_ILLEGAL_CONSTRUCTOR();
    return ReflectApply(lazyOperators().promiseReturningOperators[key], this, args);
  });
}

Stream.Writable = require('internal/streams/writable');
Stream.Duplex = require('internal/streams/duplex');
Stream.Transform = require('internal/streams/transform');
Stream.PassThrough = require('internal/streams/passthrough');
Stream.duplexPair = require('internal/streams/duplexpair');
Stream.pipeline = pipeline;
const { addAbortSignal } = require('internal/streams/add-abort-signal');
Stream.addAbortSignal = addAbortSignal;
Stream.finished = eos;
Stream.destroy = destroyer;
Stream.compose = compose;
Stream.setDefaultHighWaterMark = setDefaultHighWaterMark;
Stream.getDefaultHighWaterMark = getDefaultHighWaterMark;

ObjectDefineProperty(Stream, 'promises', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return lazyPromises();
  },
});

ObjectDefineProperty(pipeline, customPromisify, {
  __proto__: null,
  enumerable: true,
  get() {
    return lazyPromises().pipeline;
  },
});

ObjectDefineProperty(eos, customPromisify, {
  __proto__: null,
  enumerable: true,
  get() {
    return lazyPromises().finished;
  },
});

// Backwards-compatible self reference.
Stream.Stream = Stream;

Stream._isArrayBufferView = isArrayBufferView;
Stream._isUint8Array = isUint8Array;
Stream._uint8ArrayToBuffer = function _uint8ArrayToBuffer(chunk) {
  return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
};
