'use strict';

// The virtual file system: file trees held in memory or confined to a
// real directory, with the fs functions people know, and a mount table
// naming which tree answers for a path prefix.

const { VirtualFileSystem } = require('internal/vfs/file_system');
const { VirtualProvider } = require('internal/vfs/provider');
const { MemoryProvider } = require('internal/vfs/providers/memory');
const { RealFSProvider } = require('internal/vfs/providers/real');
const { VirtualStats } = require('internal/vfs/stats');
const router = require('internal/vfs/router');

/** A new virtual file system over `provider` (in memory by default). */
function create(provider = undefined) {
  return new VirtualFileSystem(provider);
}

/** The mounted file system and inner path for an absolute path, or undefined. */
function resolveMount(path) {
  return router.resolve(require('path').resolve(path));
}

module.exports = {
  MemoryProvider,
  RealFSProvider,
  VirtualFileSystem,
  VirtualProvider,
  VirtualStats,
  create,
  resolveMount,
};
