'use strict';

// Compresses a file to standard output with a zlib stream, the way the
// command-line tools do: vorn compress.js gzip|zstd LEVEL FILE
// Plain synchronous reads and writes keep file-stream costs out of the
// figure, so it measures the compression stream.

const fs = require('fs');
const zlib = require('zlib');

const [format, level, file] = process.argv.slice(2);
const engine = format === 'zstd' ?
  zlib.createZstdCompress({ params: { [zlib.constants.ZSTD_c_compressionLevel]: +level } }) :
  zlib.createGzip({ level: +level });

engine.on('data', (chunk) => fs.writeSync(1, chunk));
engine.on('error', (err) => {
  console.error(err);
  process.exitCode = 1;
});

// One input buffer serves every read: a write's callback comes once the
// engine has consumed all of it.
const fd = fs.openSync(file, 'r');
const chunk = Buffer.allocUnsafe(1 << 20);
function pump() {
  const n = fs.readSync(fd, chunk, 0, chunk.length, null);
  if (n === 0) {
    fs.closeSync(fd);
    engine.end();
    return;
  }
  engine.write(chunk.subarray(0, n), pump);
}
pump();
