'use strict';

// The script side's one way to the execution watchdogs: the process-wide
// SIGINT watcher that lets Ctrl+C interrupt a running evaluation (the
// prompt starts it around each run), and the environment's trace watchdog
// behind --trace-sigint.

const {
  startSigintWatchdog,
  stopSigintWatchdog,
} = internalBinding('contextify');

let traceSigintWatchdog;

// Made on first use: the binding's handle only exists where it is needed.
function getTraceSigintWatchdog() {
  if (traceSigintWatchdog === undefined) {
    const { TraceSigintWatchdog } = internalBinding('watchdog');
    traceSigintWatchdog = new TraceSigintWatchdog();
  }
  return traceSigintWatchdog;
}

module.exports = {
  // True when the watcher runs; every call needs one stopSigintWatchdog().
  startSigintWatchdog,
  // True when a SIGINT arrived while no run was watching for it.
  stopSigintWatchdog,
  getTraceSigintWatchdog,
};
