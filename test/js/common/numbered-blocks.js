'use strict';

// A payload for byte-moving tests: `total` bytes in blocks of `blockSize`,
// each the same pattern with its number in its first four bytes, so that a
// chunk delivered from the wrong place, twice or not at all changes the
// hash. blockAt(n) makes block n afresh; wantHash is the whole payload's
// sha256.

const crypto = require('crypto');

function numberedBlocks(total, blockSize) {
  const block = Buffer.allocUnsafe(blockSize);
  for (let i = 0; i < block.length; i++) block[i] = (i * 2654435761) >>> 24;
  function blockAt(n) {
    const b = Buffer.from(block);
    b.writeUInt32BE(n, 0);
    return b;
  }
  const h = crypto.createHash('sha256');
  for (let n = 0; n < total / blockSize; n++) h.update(blockAt(n));
  return { block, blockAt, wantHash: h.digest('hex') };
}

module.exports = { numberedBlocks };
