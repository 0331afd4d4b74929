'use strict';

// Synchronous CPU profiles of the current thread: v8.startCpuProfile()
// gives a handle whose stop() answers the profile as .cpuprofile JSON text.

const {
  startCpuProfile: startProfile,
  stopCpuProfile: stopProfile,
} = internalBinding('profiler');

class CpuProfileHandle {
  #id;

  constructor(id) {
    this.#id = id;
  }

  /**
   * Stops the profile; a second stop throws ERR_CPU_PROFILE_NOT_STARTED.
   * @returns {string}
   */
  stop() {
    return stopProfile(this.#id);
  }
}

/**
 * Starts a CPU profile of this thread, sampled every millisecond.
 * @returns {CpuProfileHandle}
 */
function startCpuProfile() {
  // Throws ERR_CPU_PROFILE_TOO_MANY when no more can run at once.
  const id = startProfile();
  return new CpuProfileHandle(id);
}

module.exports = { startCpuProfile };
