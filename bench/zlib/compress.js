'use strict';

// Compresses a file to standard output with a zlib stream, the way the
// command-line tools do: vorn compress.js gzip|zstd LEVEL FILE

const fs = require('fs');
const zlib = require('zlib');
const { pipeline } = require('stream');

const [format, level, file] = process.argv.slice(2);
const engine = format === 'zstd' ?
  zlib.createZstdCompress({ params: { [zlib.constants.ZSTD_c_compressionLevel]: +level } }) :
  zlib.createGzip({ level: +level });

pipeline(fs.createReadStream(file, { highWaterMark: 1 << 20 }), engine,
         fs.createWriteStream(null, { fd: 1 }), (err) => {
           if (err) {
             console.error(err);
             process.exitCode = 1;
           }
         });
