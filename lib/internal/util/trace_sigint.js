'use strict';

// --trace-sigint: while it is on, SIGINT prints where the script was before
// the signal takes its ordinary course.

const { getTraceSigintWatchdog } = require('internal/watchdog');

function setTraceSigInt(enable) {
  if (enable) {
    getTraceSigintWatchdog().start();
  } else {
    getTraceSigintWatchdog().stop();
  }
}

module.exports = {
  setTraceSigInt,
};
