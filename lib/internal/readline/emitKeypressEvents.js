'use strict';

// emitKeypressEvents(): makes a terminal input stream emit 'keypress'
// events, one per key, decoding escape sequences that may arrive split.

const {
  StringPrototypeSlice,
  Symbol,
} = primordials;

const { StringDecoder } = require('string_decoder');
const { decodeKeys, kEscape } = require('internal/readline/utils');

const kKeypressDecoder = Symbol('keypress-decoder');
const kPending = Symbol('keypress-pending');
const kTimer = Symbol('keypress-timer');
const kEscapeCodeTimeout = 500;

function escapeKey() {
  return { sequence: kEscape, name: 'escape', ctrl: false, meta: false, shift: false };
}

/**
 * @param {Readable} stream
 * @param {{ escapeCodeTimeout?: number }} [iface] an interface whose lone
 *   ESC waiting time applies
 */
function emitKeypressEvents(stream, iface = {}) {
  if (stream[kKeypressDecoder]) return;
  stream[kKeypressDecoder] = new StringDecoder('utf8');
  stream[kPending] = '';
  stream[kTimer] = null;

  function emitAll(text) {
    const { keys, rest } = decodeKeys(text);
    for (let i = 0; i < keys.length; i++) {
      stream.emit('keypress', keys[i][0], keys[i][1]);
    }
    stream[kPending] = rest;
    if (rest !== '') {
      // A lone ESC (or a cut-off sequence) counts as typed if nothing
      // follows soon.
      stream[kTimer] = setTimeout(() => {
        stream[kTimer] = null;
        const pending = stream[kPending];
        stream[kPending] = '';
        stream.emit('keypress', undefined, escapeKey());
        const { keys: more, rest: left } = decodeKeys(StringPrototypeSlice(pending, 1));
        for (let i = 0; i < more.length; i++) stream.emit('keypress', more[i][0], more[i][1]);
        if (left !== '') stream.emit('keypress', undefined, escapeKey());
      }, iface.escapeCodeTimeout ?? kEscapeCodeTimeout);
    }
  }

  function onData(input) {
    if (stream.listenerCount('keypress') > 0) {
      const text = stream[kKeypressDecoder].write(input);
      if (text) {
        if (stream[kTimer] !== null) {
          clearTimeout(stream[kTimer]);
          stream[kTimer] = null;
        }
        emitAll(stream[kPending] + text);
      }
    } else {
      // Nobody listens for keys any more.
      stream.removeListener('data', onData);
      stream.on('newListener', onNewListener);
    }
  }

  function onNewListener(event) {
    if (event === 'keypress') {
      stream.on('data', onData);
      stream.removeListener('newListener', onNewListener);
    }
  }

  if (stream.listenerCount('keypress') > 0) {
    stream.on('data', onData);
  } else {
    stream.on('newListener', onNewListener);
  }
}

module.exports = emitKeypressEvents;
