'use strict';

// Sampling heap profiles of the current thread: v8.startHeapProfile()
// gives a handle whose stop() answers the profile as .heapprofile JSON
// text. The options are read here for workers too.

const {
  startHeapProfile: startProfile,
  stopHeapProfile: stopProfile,
  kSamplingNoFlags,
  kSamplingForceGC,
  kSamplingIncludeObjectsCollectedByMajorGC,
  kSamplingIncludeObjectsCollectedByMinorGC,
} = internalBinding('v8');
const {
  validateBoolean,
  validateInt32,
  validateNumber,
  validateObject,
} = require('internal/validators');

const flagOptions = [
  ['forceGC', kSamplingForceGC],
  ['includeObjectsCollectedByMajorGC', kSamplingIncludeObjectsCollectedByMajorGC],
  ['includeObjectsCollectedByMinorGC', kSamplingIncludeObjectsCollectedByMinorGC],
];

/**
 * The native arguments (sample interval, stack depth, flags) of `options`.
 * The native side takes them unchecked, so every shape is checked here.
 * @param {object} [options]
 * @returns {number[]}
 */
function heapProfileArgs(options) {
  if (options === undefined) return [];
  validateObject(options, 'options');
  const { sampleInterval = 512 * 1024, stackDepth = 16 } = options;
  // At most 2^53: a larger interval never samples.
  validateNumber(sampleInterval, 'options.sampleInterval', 1, 2 ** 53);
  validateInt32(stackDepth, 'options.stackDepth', 0);
  let flags = kSamplingNoFlags;
  for (const { 0: name, 1: flag } of flagOptions) {
    const value = options[name];
    if (value === undefined) continue;
    validateBoolean(value, `options.${name}`);
    if (value) flags |= flag;
  }
  return [sampleInterval, stackDepth, flags];
}

class HeapProfileHandle {
  /**
   * Stops the profile; a second stop throws ERR_HEAP_PROFILE_NOT_STARTED.
   * @returns {string}
   */
  stop() {
    return stopProfile();
  }
}

/**
 * Starts sampling this thread's allocations; one profile at a time
 * (ERR_HEAP_PROFILE_HAVE_BEEN_STARTED otherwise).
 * @param {object} [options]
 * @returns {HeapProfileHandle}
 */
function startHeapProfile(options) {
  const args = heapProfileArgs(options);
  startProfile(...args);
  return new HeapProfileHandle();
}

module.exports = { heapProfileArgs, startHeapProfile };
