'use strict';

// Transform: a Duplex whose output is computed from its input by
// _transform(chunk, encoding, callback), with an optional _flush() at the
// end. Input waits while the output side is full.

const {
  ObjectSetPrototypeOf,
  Symbol,
  FunctionPrototypeCall,
} = primordials;

module.exports = Transform;

const { codes: { ERR_METHOD_NOT_IMPLEMENTED } } = require('internal/errors');
const Duplex = require('internal/streams/duplex');

ObjectSetPrototypeOf(Transform.prototype, Duplex.prototype);
ObjectSetPrototypeOf(Transform, Duplex);

// The callback of the write that waits for the reader.
const kCallback = Symbol('kCallback');

/**
 * @param {object} [options] Duplex options plus `transform` and `flush`
 */
function Transform(options) {
  if (!(this instanceof Transform)) return new Transform(options);

  FunctionPrototypeCall(Duplex, this, options);

  // A Transform pushes from inside its write path; 'readable' must not wait
  // for a _read() that is never called.
  this._readableState.sync = false;
  this[kCallback] = null;

  if (options) {
    if (typeof options.transform === 'function') this._transform = options.transform;
    if (typeof options.flush === 'function') this._flush = options.flush;
  }

  // A subclass that defines its own _final still gets the flush step.
  this.on('prefinish', prefinish);
}

function final(cb) {
  if (typeof this._flush === 'function' && !this.destroyed) {
    this._flush((er, data) => {
      if (er) {
        if (cb) {
          cb(er);
        } else {
          this.destroy(er);
        }
        return;
      }
      if (data != null) this.push(data);
      this.push(null);
      if (cb) cb();
    });
  } else {
    this.push(null);
    if (cb) cb();
  }
}

function prefinish() {
  if (this._final !== final) FunctionPrototypeCall(final, this);
}

Transform.prototype._final = final;

Transform.prototype._transform = function(chunk, encoding, callback) {
  throw new ERR_METHOD_NOT_IMPLEMENTED('_transform()');
};

Transform.prototype._write = function(chunk, encoding, callback) {
  const rState = this._readableState;
  const wState = this._writableState;
  const length = rState.length;

  this._transform(chunk, encoding, (err, val) => {
    if (err) {
      callback(err);
      return;
    }
    if (val != null) this.push(val);

    if (rState.ended) {
      // Output already ended (push(null) from _transform): drop the rest.
      process.nextTick(callback);
    } else if (wState.ended || length === rState.length ||
               rState.length < rState.highWaterMark) {
      callback();
    } else {
      // Output is full: take more input once the reader asks for it.
      this[kCallback] = callback;
    }
  });
};

Transform.prototype._read = function() {
  if (this[kCallback]) {
    const callback = this[kCallback];
    this[kCallback] = null;
    callback();
  }
};
