'use strict';

// Collect everything a stream (or async iterable, or web stream) yields
// into one value.

const {
  ArrayPrototypePush,
  JSONParse,
  Uint8Array,
} = primordials;

const { TextDecoder } = require('internal/encoding');
const { Buffer } = require('buffer');

let Blob;

async function collect(stream) {
  const chunks = [];
  for await (const chunk of stream) ArrayPrototypePush(chunks, chunk);
  return chunks;
}

function toBytes(chunk) {
  return typeof chunk === 'string' ? Buffer.from(chunk) : chunk;
}

/**
 * @param {AsyncIterable|ReadableStream|Readable} stream
 * @returns {Promise<Blob>}
 */
async function blob(stream) {
  Blob ??= require('internal/blob').Blob;
  return new Blob(await collect(stream));
}

/** @returns {Promise<ArrayBuffer>} */
async function arrayBuffer(stream) {
  const buf = await buffer(stream);
  return buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
}

/** @returns {Promise<Buffer>} */
async function buffer(stream) {
  const chunks = await collect(stream);
  for (let i = 0; i < chunks.length; i++) chunks[i] = toBytes(chunks[i]);
  return Buffer.concat(chunks);
}

/** @returns {Promise<Uint8Array>} */
async function bytes(stream) {
  const buf = await buffer(stream);
  return new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
}

/** Decodes the bytes as UTF-8; string chunks are taken as they are. */
async function text(stream) {
  const dec = new TextDecoder();
  let str = '';
  for await (const chunk of stream) {
    if (typeof chunk === 'string') {
      str += chunk;
    } else {
      str += dec.decode(chunk, { stream: true });
    }
  }
  str += dec.decode(undefined, { stream: false });
  return str;
}

/** @returns {Promise<any>} the text parsed as JSON */
async function json(stream) {
  const str = await text(stream);
  return JSONParse(str);
}

module.exports = {
  arrayBuffer,
  blob,
  buffer,
  bytes,
  text,
  json,
};
