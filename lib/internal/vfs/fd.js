'use strict';

// Descriptors of files opened in a virtual file system. Numbers start far
// above any real descriptor, so the two can never be confused.

const { SafeMap } = primordials;

const vfsErrors = require('internal/vfs/errors');

const kFirstDescriptor = 0x40000000;
let nextDescriptor = kFirstDescriptor;
const open = new SafeMap();

/** A new descriptor for { path, readable, writable, append, position }. */
function allocate(entry) {
  const fd = nextDescriptor++;
  open.set(fd, entry);
  return fd;
}

/** The entry of `fd`, or EBADF for `syscall`. */
function lookup(fd, syscall) {
  const entry = open.get(fd);
  if (entry === undefined) throw vfsErrors.badDescriptor(syscall);
  return entry;
}

function release(fd) {
  if (!open.delete(fd)) throw vfsErrors.badDescriptor('close');
}

module.exports = { allocate, lookup, release };
