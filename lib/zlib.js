'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('zlib', [
  'BrotliCompress', 'BrotliDecompress', 'Deflate', 'DeflateRaw', 'Gunzip',
  'Gzip', 'Inflate', 'InflateRaw', 'Unzip', 'ZstdCompress', 'ZstdDecompress',
  'brotliCompress', 'brotliCompressSync', 'brotliDecompress',
  'brotliDecompressSync', 'crc32', 'createBrotliCompress',
  'createBrotliDecompress', 'createDeflate', 'createDeflateRaw',
  'createGunzip', 'createGzip', 'createInflate', 'createInflateRaw',
  'createUnzip', 'createZstdCompress', 'createZstdDecompress', 'deflate',
  'deflateRaw', 'deflateRawSync', 'deflateSync', 'gunzip', 'gunzipSync',
  'gzip', 'gzipSync', 'inflate', 'inflateRaw', 'inflateRawSync',
  'inflateSync', 'unzip', 'unzipSync', 'zstdCompress', 'zstdCompressSync',
  'zstdDecompress', 'zstdDecompressSync',
]);
