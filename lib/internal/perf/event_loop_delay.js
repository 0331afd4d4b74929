'use strict';

// monitorEventLoopDelay: while enabled, an unreferenced native timer
// records the time between its ticks (nanoseconds); a blocked loop shows
// as long gaps.

const {
  Symbol,
} = primordials;

const { validateInteger, validateObject } = require('internal/validators');
const { Histogram, kHandle, wrapHistogram } = require('internal/histogram');
const { createELDHistogram } = internalBinding('performance');

const kEnabled = Symbol('kEnabled');

class ELDHistogram extends Histogram {
  /** @returns {boolean} whether sampling was off before */
  enable() {
    if (this[kEnabled]) return false;
    this[kEnabled] = true;
    this[kHandle].start();
    return true;
  }

  /** @returns {boolean} whether sampling was on before */
  disable() {
    if (!this[kEnabled]) return false;
    this[kEnabled] = false;
    this[kHandle].stop();
    return true;
  }
}

function monitorEventLoopDelay(options = { __proto__: null }) {
  validateObject(options, 'options');
  const { resolution = 10 } = options;
  validateInteger(resolution, 'options.resolution', 1);
  const histogram = wrapHistogram(ELDHistogram, createELDHistogram(resolution, false));
  histogram[kEnabled] = false;
  return histogram;
}

module.exports = {
  ELDHistogram,
  monitorEventLoopDelay,
};
