'use strict';

// Turns the virtual file system on for users: "vorn:vfs" becomes loadable.
// Pre-execution calls this only under --experimental-vfs, so a run without
// the flag never loads this module.

function setupVirtualFileSystem() {
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.allowRequireByUsers('vfs');
}

module.exports = { setupVirtualFileSystem };
