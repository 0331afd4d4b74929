'use strict';
// Loaded into every process of a suite (through VORN_OPTIONS). The packaged
// libraries read the host's version from the key their packages were built
// against and stop when it is missing: give them ours under that key.
if (process.versions.node === undefined) {
  Object.defineProperty(process.versions, 'node', {
    value: process.versions.vorn,
    enumerable: true,
  });
}
