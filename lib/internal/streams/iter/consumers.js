'use strict';

// Reading a whole source: into one value (bytes, text, JSON), or into a
// destination with pipeTo().

const {
  ArrayBufferPrototypeSlice,
  ArrayPrototypePush,
  JSONParse,
  PromisePrototypeThen,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { validateBoolean, validateObject } = require('internal/validators');
const { isIterWriter } = require('internal/streams/iter/types');
const { pull } = require('internal/streams/iter/pull');
const { concatChunks, noop, readSignalOption } = require('internal/streams/iter/utils');

let TextDecoder;

function withSignal(source, options) {
  const signal = readSignalOption(options);
  return signal === undefined ? pull(source) : pull(source, { signal });
}

/**
 * Every byte of `source` in one Buffer.
 * @param {*} source anything from() takes
 * @param {{ signal?: AbortSignal }} [options]
 * @returns {Promise<Buffer>}
 */
async function bytes(source, options) {
  const chunks = [];
  let total = 0;
  for await (const chunk of withSignal(source, options)) {
    ArrayPrototypePush(chunks, chunk);
    total += chunk.byteLength;
  }
  return concatChunks(chunks, total);
}

/** @returns {Promise<ArrayBuffer>} a copy the caller owns alone */
async function arrayBuffer(source, options) {
  const all = await bytes(source, options);
  return ArrayBufferPrototypeSlice(all.buffer, all.byteOffset, all.byteOffset + all.byteLength);
}

/**
 * The bytes decoded as text.
 * @param {{ encoding?: string, fatal?: boolean, signal?: AbortSignal }} [options]
 * @returns {Promise<string>}
 */
async function text(source, options) {
  let encoding = 'utf-8';
  let fatal = false;
  if (options !== undefined) {
    validateObject(options, 'options');
    if (options.encoding !== undefined) encoding = options.encoding;
    if (options.fatal !== undefined) {
      validateBoolean(options.fatal, 'options.fatal');
      fatal = options.fatal;
    }
  }
  TextDecoder ??= require('internal/encoding').TextDecoder;
  // Made first, so an unknown encoding fails before anything is read.
  const decoder = new TextDecoder(encoding, { fatal });
  let out = '';
  // A character split between chunks is joined by the decoder's stream mode.
  for await (const chunk of withSignal(source, options)) {
    out += decoder.decode(chunk, { stream: true });
  }
  return out + decoder.decode();
}

/** The text parsed as JSON. */
async function json(source, options) {
  return JSONParse(await text(source, options));
}

function isWritableStream(value) {
  return require('internal/webstreams/writablestream').isWritableStream(value);
}

// A writer of this family over a web WritableStream.
function webWriter(stream) {
  const writer = stream.getWriter();
  return {
    __proto__: null,
    write(chunk) { return writer.write(chunk); },
    async end() {
      await writer.close();
      writer.releaseLock();
    },
    abort(reason) {
      PromisePrototypeThen(writer.abort(reason), undefined, noop);
      writer.releaseLock();
    },
  };
}

function writerFor(destination) {
  if (isIterWriter(destination)) return destination;
  const { isWritableNodeStream } = require('internal/streams/utils');
  if (isWritableNodeStream(destination)) {
    return require('internal/streams/iter/classic').fromWritable(destination);
  }
  if (isWritableStream(destination)) return webWriter(destination);
  throw new ERR_INVALID_ARG_TYPE('destination', ['Writable', 'WritableStream', 'Object'],
                                 destination);
}

/**
 * Writes every chunk of `source` to `destination`, a writer of this family,
 * a classic Writable or a web WritableStream, waiting whenever it is full.
 * A failing source aborts the destination; a failing destination stops
 * reading the source.
 * @param {{ end?: boolean, signal?: AbortSignal }} [options] `end: false`
 *   leaves the destination open
 * @returns {Promise<number>} the bytes written
 */
async function pipeTo(source, destination, options) {
  let end = true;
  if (options !== undefined) {
    validateObject(options, 'options');
    if (options.end !== undefined) {
      validateBoolean(options.end, 'options.end');
      end = options.end;
    }
  }
  const writer = writerFor(destination);
  const input = withSignal(source, options);
  let written = 0;
  let writeFailed = false;
  try {
    for await (const chunk of input) {
      writeFailed = true;
      await writer.write(chunk);
      writeFailed = false;
      written += chunk.byteLength;
    }
  } catch (error) {
    if (!writeFailed) writer.abort(error);
    throw error;
  }
  if (end) await writer.end();
  return written;
}

module.exports = {
  arrayBuffer,
  bytes,
  json,
  pipeTo,
  text,
};
