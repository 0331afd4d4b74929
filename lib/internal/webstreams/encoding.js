'use strict';

// TextEncoderStream and TextDecoderStream: text encoding as transform
// streams, keeping characters that are split across chunks whole.

const {
  ObjectDefineProperties,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  Symbol,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const { TextEncoder, TextDecoder } = require('internal/encoding');
const { TransformStream } = require('internal/webstreams/transformstream');
const { codes: { ERR_INVALID_THIS } } = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');

const kHandle = Symbol('kHandle');
const kTransform = Symbol('kTransform');

class TextEncoderStream {
  constructor() {
    const encoder = new TextEncoder();
    // A lead surrogate at the end of a chunk waits for its partner.
    let pending = '';
    this[kHandle] = encoder;
    this[kTransform] = new TransformStream({
      transform(chunk, controller) {
        let text = pending + `${chunk}`;
        pending = '';
        if (text.length === 0) return;
        const last = StringPrototypeCharCodeAt(text, text.length - 1);
        if (last >= 0xd800 && last <= 0xdbff) {
          pending = text[text.length - 1];
          text = StringPrototypeSlice(text, 0, -1);
          if (text.length === 0) return;
        }
        controller.enqueue(encoder.encode(text));
      },
      flush(controller) {
        // A lone lead surrogate becomes U+FFFD.
        if (pending !== '') controller.enqueue(new Uint8Array([0xef, 0xbf, 0xbd]));
      },
    });
  }

  get encoding() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextEncoderStream');
    return this[kHandle].encoding;
  }

  get readable() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextEncoderStream');
    return this[kTransform].readable;
  }

  get writable() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextEncoderStream');
    return this[kTransform].writable;
  }
}

class TextDecoderStream {
  /**
   * @param {string} [encoding]
   * @param {{ fatal?: boolean, ignoreBOM?: boolean }} [options]
   */
  constructor(encoding = 'utf-8', options = undefined) {
    const decoder = new TextDecoder(encoding, options);
    this[kHandle] = decoder;
    this[kTransform] = new TransformStream({
      transform(chunk, controller) {
        const value = decoder.decode(chunk, { stream: true });
        if (value) controller.enqueue(value);
      },
      flush(controller) {
        const value = decoder.decode();
        if (value) controller.enqueue(value);
      },
    });
  }

  get encoding() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kHandle].encoding;
  }

  get fatal() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kHandle].fatal;
  }

  get ignoreBOM() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kHandle].ignoreBOM;
  }

  get readable() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kTransform].readable;
  }

  get writable() {
    if (!(kHandle in this)) throw new ERR_INVALID_THIS('TextDecoderStream');
    return this[kTransform].writable;
  }
}

ObjectDefineProperties(TextEncoderStream.prototype, {
  encoding: kEnumerableProperty,
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'TextEncoderStream', configurable: true },
});
ObjectDefineProperties(TextDecoderStream.prototype, {
  encoding: kEnumerableProperty,
  fatal: kEnumerableProperty,
  ignoreBOM: kEnumerableProperty,
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'TextDecoderStream', configurable: true },
});

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(TextEncoderStream);
markUncloneableClass(TextDecoderStream);

module.exports = {
  TextDecoderStream,
  TextEncoderStream,
};
