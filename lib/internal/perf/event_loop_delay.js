'use strict';

// monitorEventLoopDelay: while enabled, an unreferenced timer samples the
// time between its ticks (nanoseconds); a blocked loop shows as long gaps.

const {
  MathMax,
  Symbol,
} = primordials;

const { validateInteger, validateObject } = require('internal/validators');
const { Histogram, kState, makeHistogram } = require('internal/histogram');

const kTimer = Symbol('kTimer');
const kResolution = Symbol('kResolution');

function hrtimeNs() {
  return Number(process.hrtime.bigint());
}

class ELDHistogram extends Histogram {
  /** @returns {boolean} whether sampling was off before */
  enable() {
    if (this[kTimer] !== undefined) return false;
    const state = this[kState];
    state.prev = hrtimeNs();
    this[kTimer] = setInterval(() => {
      const now = hrtimeNs();
      state.record(MathMax(1, now - state.prev));
      state.prev = now;
    }, this[kResolution]);
    this[kTimer].unref();
    return true;
  }

  /** @returns {boolean} whether sampling was on before */
  disable() {
    if (this[kTimer] === undefined) return false;
    clearInterval(this[kTimer]);
    this[kTimer] = undefined;
    return true;
  }
}

function monitorEventLoopDelay(options = { __proto__: null }) {
  validateObject(options, 'options');
  const { resolution = 10 } = options;
  validateInteger(resolution, 'options.resolution', 1);
  const histogram = makeHistogram(ELDHistogram, 1000, 9007199254740991);
  histogram[kResolution] = resolution;
  return histogram;
}

module.exports = {
  ELDHistogram,
  monitorEventLoopDelay,
};
