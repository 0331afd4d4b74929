'use strict';
// args: --expose-internals --no-warnings

// The debug logger's timers print durations as console.timeEnd does:
// whole minutes and hours, seconds padded to two places.
const assert = require('assert');
const debuglog = require('internal/util/debuglog');
const console = require('internal/console/constructor');

const cases = [
  [1.23456, '1.235ms'],
  [999, '999ms'],
  [1500, '1.500s'],
  [59999, '59.999s'],
  [61500, '1:01.500 (m:ss.mmm)'],
  [90000, '1:30.000 (m:ss.mmm)'],
  [3599999, '59:59.999 (m:ss.mmm)'],
  [3723000, '1:02:03.000 (h:mm:ss.mmm)'],
  [5400000, '1:30:00.000 (h:mm:ss.mmm)'],
];
for (const [ms, expected] of cases) {
  assert.strictEqual(debuglog.formatTime(ms), expected, `debuglog ${ms}`);
  assert.strictEqual(console.formatTime(ms), expected, `console ${ms}`);
}
