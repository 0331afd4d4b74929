'use strict';

// --trace-sigint: while it is on, SIGINT prints where the script was before
// the signal takes its ordinary course.

let sigintWatchdog;

function getSigintWatchdog() {
  if (sigintWatchdog === undefined) {
    const { TraceSigintWatchdog } = internalBinding('watchdog');
    sigintWatchdog = new TraceSigintWatchdog();
  }
  return sigintWatchdog;
}

function setTraceSigInt(enable) {
  if (enable) {
    getSigintWatchdog().start();
  } else {
    getSigintWatchdog().stop();
  }
}

module.exports = {
  setTraceSigInt,
};
