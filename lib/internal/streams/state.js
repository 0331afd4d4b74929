'use strict';

// Default buffer limits of streams and the option parsing that picks a
// stream's own limit.

const {
  MathFloor,
  NumberIsInteger,
} = primordials;

const { validateInteger } = require('internal/validators');
const { codes: { ERR_INVALID_ARG_VALUE } } = require('internal/errors');

// Bytes for byte streams, entries for object-mode streams.
let defaultHighWaterMarkBytes = 64 * 1024;
let defaultHighWaterMarkObjectMode = 16;

function highWaterMarkFrom(options, isDuplex, duplexKey) {
  if (options.highWaterMark != null) return options.highWaterMark;
  return isDuplex ? options[duplexKey] : null;
}

/**
 * The default limit of a new stream.
 * @param {boolean} objectMode
 * @returns {number}
 */
function getDefaultHighWaterMark(objectMode) {
  return objectMode ? defaultHighWaterMarkObjectMode : defaultHighWaterMarkBytes;
}

/**
 * Changes the default limit of streams made from now on.
 * @param {boolean} objectMode
 * @param {number} value
 */
function setDefaultHighWaterMark(objectMode, value) {
  validateInteger(value, 'value', 0);
  if (objectMode) {
    defaultHighWaterMarkObjectMode = value;
  } else {
    defaultHighWaterMarkBytes = value;
  }
}

/**
 * The limit a stream takes from its options: `highWaterMark`, or for one
 * side of a duplex stream `readableHighWaterMark`/`writableHighWaterMark`.
 */
function getHighWaterMark(state, options, duplexKey, isDuplex) {
  const value = highWaterMarkFrom(options, isDuplex, duplexKey);
  if (value != null) {
    if (!NumberIsInteger(value) || value < 0) {
      const name = isDuplex ? `options.${duplexKey}` : 'options.highWaterMark';
      throw new ERR_INVALID_ARG_VALUE(name, value);
    }
    return MathFloor(value);
  }
  return getDefaultHighWaterMark(state.objectMode);
}

module.exports = {
  getDefaultHighWaterMark,
  getHighWaterMark,
  setDefaultHighWaterMark,
};
