'use strict';

// Turns the virtual file system on for users: with --experimental-vfs
// "vorn:vfs" becomes loadable.

const { getOptionValue } = require('internal/options');

function setupVirtualFileSystem() {
  if (!getOptionValue('--experimental-vfs')) return;
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.allowRequireByUsers('vfs');
}

module.exports = { setupVirtualFileSystem };
