'use strict';

// Compresses or decompresses one whole buffer through an engine's native
// handle, synchronously or on the thread pool. Output goes into one growing
// buffer instead of a fresh buffer per step, and stops at the engine's
// maxOutputLength.

const {
  MathMax,
  MathMin,
  TypedArrayPrototypeSet,
  TypedArrayPrototypeSubarray,
} = primordials;

const { Buffer } = require('buffer');
const {
  codes: { ERR_BUFFER_TOO_LARGE },
} = require('internal/errors');

const kMaxStep = 0xffffffff;
const kMaxFirstGuess = 64 * 1024 * 1024;

function firstCapacity(engine, inputLength) {
  // Compression usually shrinks, decompression grows.
  const guess = engine._compressing ? (inputLength >>> 1) + 1024 : inputLength * 4;
  const capacity = MathMax(engine._chunkSize, MathMin(guess, kMaxFirstGuess));
  return MathMin(capacity, engine._maxOutputLength + 1);
}

function grow(out, used, limit) {
  const capacity = MathMin(MathMax(out.length * 2, 1024), limit + 1);
  const bigger = Buffer.allocUnsafe(capacity);
  TypedArrayPrototypeSet(bigger, TypedArrayPrototypeSubarray(out, 0, used));
  return bigger;
}

function result(out, used) {
  if (used === out.length) return out;
  // A small remainder is not worth a copy; a large one is not worth keeping.
  if (out.length - used <= (out.length >>> 3)) {
    return TypedArrayPrototypeSubarray(out, 0, used);
  }
  return Buffer.from(TypedArrayPrototypeSubarray(out, 0, used));
}

class WholeBuffer {
  constructor(engine, input) {
    this.engine = engine;
    this.input = input;
    this.inOff = 0;
    this.availIn = input.byteLength;
    this.out = Buffer.allocUnsafe(firstCapacity(engine, input.byteLength));
    this.used = 0;
    this.availOutBefore = 0;
    this.flush = engine._finishFlushFlag;
  }

  // Starts the next step with the output space left.
  args() {
    if (this.used === this.out.length) {
      this.out = grow(this.out, this.used, this.engine._maxOutputLength);
    }
    this.availOutBefore = MathMin(this.out.length - this.used, kMaxStep);
    return [this.flush, this.input, this.inOff, this.availIn,
            this.out, this.used, this.availOutBefore];
  }

  // Takes the counts of a finished step; true when the whole input is done.
  settle() {
    const state = this.engine._writeState;
    const availOutAfter = state[0];
    const availInAfter = state[1];
    const consumed = this.availIn - availInAfter;
    this.engine.bytesWritten += consumed;
    this.inOff += consumed;
    this.availIn = availInAfter;
    this.used += this.availOutBefore - availOutAfter;
    if (this.used > this.engine._maxOutputLength) {
      throw new ERR_BUFFER_TOO_LARGE(this.engine._maxOutputLength);
    }
    // Output space left over means the library wants no more steps; input
    // left over then is trailing data after the end of the stream.
    return availOutAfter !== 0;
  }

  result() {
    return result(this.out, this.used);
  }
}

function processWholeSync(engine, input) {
  const whole = new WholeBuffer(engine, input);
  const handle = engine._handle;
  // The error handler records the error; it is thrown below.
  engine._onWholeError = () => {};
  try {
    for (;;) {
      handle.writeSync(...whole.args());
      if (engine._error) throw engine._error;
      if (whole.settle()) break;
    }
  } finally {
    engine._closeHandle();
  }
  return whole.result();
}

function processWholeAsync(engine, input, callback) {
  const whole = new WholeBuffer(engine, input);
  const handle = engine._handle;
  let done = false;
  const finish = (err, value) => {
    if (done) return;
    done = true;
    engine._closeHandle();
    callback(err, value);
  };
  engine._onWholeError = finish;
  engine._onWholeStep = () => {
    let finished;
    try {
      finished = whole.settle();
    } catch (err) {
      finish(err);
      return;
    }
    if (finished) {
      finish(null, whole.result());
    } else {
      handle.write(...whole.args());
    }
  };
  handle.write(...whole.args());
}

module.exports = {
  processWholeAsync,
  processWholeSync,
};
