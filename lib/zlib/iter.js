'use strict';

// Compression as pull() steps: each function takes the options of the
// matching zlib class and returns a step that runs its input through a new
// engine, e.g. pull(file, gzip(), toDisk). Loads with
// --experimental-stream-iter.

const zlib = require('zlib');
const { fromTransform } = require('internal/streams/iter/classic');
const { validateObject } = require('internal/validators');

function makeStep(Engine) {
  return function step(options) {
    if (options !== undefined) validateObject(options, 'options');
    // Checks the options now rather than when the chain is first read.
    const engine = new Engine(options);
    return fromTransform(engine);
  };
}

module.exports = {
  brotliCompress: makeStep(zlib.BrotliCompress),
  brotliDecompress: makeStep(zlib.BrotliDecompress),
  deflate: makeStep(zlib.Deflate),
  deflateRaw: makeStep(zlib.DeflateRaw),
  gunzip: makeStep(zlib.Gunzip),
  gzip: makeStep(zlib.Gzip),
  inflate: makeStep(zlib.Inflate),
  inflateRaw: makeStep(zlib.InflateRaw),
  unzip: makeStep(zlib.Unzip),
  zstdCompress: makeStep(zlib.ZstdCompress),
  zstdDecompress: makeStep(zlib.ZstdDecompress),
};
