'use strict';

// Performance entries: a name, a type, a start time and a duration in
// milliseconds, and for some types a detail.

const {
  ObjectDefineProperties,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_THIS },
} = require('internal/errors');
const { customInspectSymbol: kInspect, kEnumerableProperty } = require('internal/util');

const kName = Symbol('kName');
const kType = Symbol('kType');
const kStart = Symbol('kStart');
const kDuration = Symbol('kDuration');
const kDetail = Symbol('kDetail');
const kSkipThrow = Symbol('kSkipThrow');

function isPerformanceEntry(value) {
  return value?.[kName] !== undefined;
}

function check(self) {
  if (!isPerformanceEntry(self)) throw new ERR_INVALID_THIS('PerformanceEntry');
}

class PerformanceEntry {
  constructor(skipThrowSymbol = undefined, name = undefined, type = undefined,
              start = undefined, duration = undefined) {
    if (skipThrowSymbol !== kSkipThrow) throw new ERR_ILLEGAL_CONSTRUCTOR();
    this[kName] = name;
    this[kType] = type;
    this[kStart] = start;
    this[kDuration] = duration;
  }

  get name() { check(this); return this[kName]; }
  get entryType() { check(this); return this[kType]; }
  get startTime() { check(this); return this[kStart]; }
  get duration() { check(this); return this[kDuration]; }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `${this.constructor.name} ${inspect(this.toJSON(), options)}`;
  }

  toJSON() {
    check(this);
    return {
      name: this[kName],
      entryType: this[kType],
      startTime: this[kStart],
      duration: this[kDuration],
    };
  }
}

ObjectDefineProperties(PerformanceEntry.prototype, {
  name: kEnumerableProperty,
  entryType: kEnumerableProperty,
  startTime: kEnumerableProperty,
  duration: kEnumerableProperty,
  toJSON: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceEntry' },
});

/** An entry of a type that carries a detail object (native and function entries). */
class VornPerformanceEntry extends PerformanceEntry {
  constructor(skipThrowSymbol, name, type, start, duration, detail) {
    super(skipThrowSymbol, name, type, start, duration);
    this[kDetail] = detail;
  }

  get detail() { check(this); return this[kDetail]; }

  toJSON() {
    return { ...super.toJSON(), detail: this[kDetail] };
  }
}

function createPerformanceEntry(name, type, start, duration) {
  return new PerformanceEntry(kSkipThrow, name, type, start, duration);
}

function createPerformanceVornEntry(name, type, start, duration, detail) {
  return new VornPerformanceEntry(kSkipThrow, name, type, start, duration, detail);
}

module.exports = {
  PerformanceEntry,
  createPerformanceEntry,
  createPerformanceVornEntry,
  isPerformanceEntry,
  kSkipThrow,
  kDetail,
};
