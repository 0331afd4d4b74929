'use strict';

// The legacy flat constants object: the os (dlopen, errno, priority,
// signals), fs and crypto constants in one frozen object, for code written
// before each module carried its own.

const {
  ObjectAssign,
  ObjectFreeze,
} = primordials;

const { os, fs, crypto } = internalBinding('constants');

module.exports = ObjectFreeze(ObjectAssign(
  {}, os.dlopen, os.errno, os.priority, os.signals, fs, crypto));
