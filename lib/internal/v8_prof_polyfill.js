'use strict';

// The engine shell's host functions, for profiler log tools written to run
// in that shell: print and printErr write a line, putstr writes without a
// line end, read gives a file's text, readline the next line of standard
// input (null at its end) and quit ends the process. Built on fs and the
// process streams' file descriptors, synchronously, as the shell does.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  String,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
} = primordials;

const fs = require('fs');
const { Buffer } = require('buffer');
const { validateString } = require('internal/validators');

function writeAll(fd, text) {
  const bytes = Buffer.from(text, 'utf8');
  let offset = 0;
  while (offset < bytes.length) {
    try {
      offset += fs.writeSync(fd, bytes, offset, bytes.length - offset);
    } catch (err) {
      // A non-blocking descriptor that is full: try again.
      if (err?.code !== 'EAGAIN') throw err;
    }
  }
}

function line(args) {
  return ArrayPrototypeJoin(ArrayPrototypeMap(args, (value) => String(value)), ' ');
}

function print(...args) {
  writeAll(1, `${line(args)}\n`);
}

function printErr(...args) {
  writeAll(2, `${line(args)}\n`);
}

function putstr(...args) {
  writeAll(1, line(args));
}

function read(fileName) {
  validateString(fileName, 'fileName');
  return fs.readFileSync(fileName, 'utf8');
}

// Standard input is read in chunks; what follows the line handed out waits
// for the next call.
let pending = '';
let inputEnded = false;
let chunk;
let decoder;

function readline() {
  const parts = [];
  while (true) {
    const newline = StringPrototypeIndexOf(pending, '\n');
    if (newline !== -1) {
      ArrayPrototypePush(parts, StringPrototypeSlice(pending, 0, newline));
      pending = StringPrototypeSlice(pending, newline + 1);
      return ArrayPrototypeJoin(parts, '');
    }
    if (inputEnded) break;
    chunk ??= Buffer.allocUnsafe(65536);
    decoder ??= new (require('string_decoder').StringDecoder)('utf8');
    let n;
    try {
      n = fs.readSync(0, chunk, 0, chunk.length, null);
    } catch (err) {
      if (err?.code === 'EAGAIN') continue;
      if (err?.code !== 'EOF') throw err;
      n = 0;
    }
    if (n === 0) {
      inputEnded = true;
      pending += decoder.end();
    } else {
      // A character split between two reads is completed by the next.
      ArrayPrototypePush(parts, pending);
      pending = decoder.write(chunk.subarray(0, n));
    }
  }
  ArrayPrototypePush(parts, pending);
  pending = '';
  const rest = ArrayPrototypeJoin(parts, '');
  return rest === '' ? null : rest;
}

function quit(code = 0) {
  process.exit(code);
}

module.exports = { print, printErr, putstr, quit, read, readline };
