'use strict';

// Resource timing entries. No built-in client records them yet, so the
// timeline's resource buffer stays empty; the class exists for probes
// and instanceof checks.

const {
  ObjectDefineProperties,
  SymbolToStringTag,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR },
} = require('internal/errors');
const { PerformanceEntry } = require('internal/perf/performance_entry');

class PerformanceResourceTiming extends PerformanceEntry {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }
}

ObjectDefineProperties(PerformanceResourceTiming.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceResourceTiming' },
});

module.exports = {
  PerformanceResourceTiming,
};
