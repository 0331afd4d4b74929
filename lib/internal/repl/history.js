'use strict';

// REPL history kept in a file: read at start (newest first), written after
// every line, at most `size` entries. The file is made readable by its
// owner only, since typed lines can hold secrets.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  ArrayPrototypeReverse,
  ArrayPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeTrim,
  hardenRegExp,
} = primordials;

const fs = require('fs');

const kLineBreak = hardenRegExp(/\r?\n/);

function readHistory(path, size) {
  let text;
  try {
    text = require('internal/fs/utils').readRegularFileSync(path, 'utf8');
  } catch {
    return [];
  }
  // The file lists oldest first; readline keeps newest first.
  const lines = ArrayPrototypeFilter(StringPrototypeSplit(text, kLineBreak), (l) => StringPrototypeTrim(l) !== '');
  return ArrayPrototypeSlice(ArrayPrototypeReverse(lines), 0, size);
}

function writeHistory(path, history, size) {
  const lines = ArrayPrototypeReverse(ArrayPrototypeSlice(history, 0, size));
  const fd = fs.openSync(path, 'w', 0o600);
  try {
    fs.writeSync(fd, lines.length > 0 ? `${ArrayPrototypeJoin(lines, '\n')}\n` : '');
  } finally {
    fs.closeSync(fd);
  }
}

/**
 * Loads `path` into the REPL's history and saves the history there after
 * each line. An empty path keeps history in memory only.
 */
function setupHistory(repl, path, size) {
  if (!path) return;
  const loaded = readHistory(path, size);
  for (let i = loaded.length - 1; i >= 0; i--) repl.history.unshift(loaded[i]);
  if (repl.history.length > size) repl.history.length = size;
  repl.on('history', (history) => {
    try {
      writeHistory(path, history, size);
    } catch (err) {
      repl.output.write(`\nError: could not save history to ${path}: ${err.message}\n`);
    }
  });
}

module.exports = { readHistory, setupHistory, writeHistory };
