'use strict';

// Read and write streams over virtual files.

const { MathMin } = primordials;

const { Buffer } = require('buffer');

const kChunkSize = 64 * 1024;

/** A Readable of the file's bytes from `start` to `end` (inclusive). */
function createReadStream(vfs, path, options = undefined) {
  const { Readable } = require('stream');
  const { start = 0, end = Infinity, encoding, highWaterMark = kChunkSize } = options ?? {};
  let content;
  let position = start;
  const stream = new Readable({
    encoding,
    highWaterMark,
    read() {
      try {
        content ??= vfs.readFileSync(path);
      } catch (err) {
        this.destroy(err);
        return;
      }
      const last = MathMin(content.length, end + 1);
      if (position >= last) {
        this.push(null);
        return;
      }
      const next = MathMin(last, position + highWaterMark);
      this.push(content.subarray(position, next));
      position = next;
    },
  });
  stream.path = path;
  return stream;
}

/** A Writable whose chunks go to the file; `flags: 'a'` appends. */
function createWriteStream(vfs, path, options = undefined) {
  const { Writable } = require('stream');
  const { flags = 'w', encoding = 'utf8' } = options ?? {};
  let opened = false;
  const stream = new Writable({
    decodeStrings: true,
    defaultEncoding: encoding,
    write(chunk, chunkEncoding, callback) {
      try {
        // The first write truncates unless appending; later ones append.
        vfs.writeFileSync(path, Buffer.from(chunk), { flag: opened || flags === 'a' ? 'a' : flags });
        opened = true;
        callback();
      } catch (err) {
        callback(err);
      }
    },
    final(callback) {
      try {
        if (!opened) vfs.writeFileSync(path, Buffer.alloc(0), { flag: flags });
        callback();
      } catch (err) {
        callback(err);
      }
    },
  });
  stream.path = path;
  return stream;
}

module.exports = { createReadStream, createWriteStream };
