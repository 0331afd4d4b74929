'use strict';

// Shortest edit script between two sequences (Myers' O(ND) algorithm),
// used by assertion messages and util.diff.

const {
  ArrayPrototypePush,
  ArrayPrototypeReverse,
  ArrayPrototypeSlice,
  Int32Array,
  TypedArrayPrototypeSlice,
} = primordials;

// Operation codes: the item is in both, only in actual, or only in expected.
const kEqual = 0;
const kActualOnly = 1;
const kExpectedOnly = -1;

/**
 * The edit script turning `actual` into `expected` as [op, item] pairs in
 * order; within each changed run, actual's items come before expected's.
 * @param {string|Array} actual
 * @param {string|Array} expected
 * @param {(a, b) => boolean} [isEqual]
 */
function myersDiff(actual, expected, isEqual = (a, b) => a === b) {
  // Common ends need no search; trimming them keeps the saved frontiers small.
  let prefix = 0;
  while (prefix < actual.length && prefix < expected.length &&
         isEqual(actual[prefix], expected[prefix])) prefix++;
  let suffix = 0;
  while (suffix < actual.length - prefix && suffix < expected.length - prefix &&
         isEqual(actual[actual.length - 1 - suffix], expected[expected.length - 1 - suffix])) {
    suffix++;
  }
  const result = [];
  for (let i = 0; i < prefix; i++) ArrayPrototypePush(result, [kEqual, actual[i]]);
  const a = ArrayPrototypeSlice(actual, prefix, actual.length - suffix);
  const b = ArrayPrototypeSlice(expected, prefix, expected.length - suffix);
  const trace = a.length === 0 || b.length === 0 ? null : search(a, b, isEqual);
  const middle = trace === null ? replaceAll(a, b) : orderChanges(backtrack(trace, a, b));
  for (let i = 0; i < middle.length; i++) ArrayPrototypePush(result, middle[i]);
  for (let i = actual.length - suffix; i < actual.length; i++) {
    ArrayPrototypePush(result, [kEqual, actual[i]]);
  }
  return result;
}

// The saved frontiers grow with the square of the number of edits: past
// this many the search gives up and everything in between is replaced.
const kMaxEditRounds = 2000;

function replaceAll(actual, expected) {
  const result = [];
  for (let i = 0; i < actual.length; i++) ArrayPrototypePush(result, [kActualOnly, actual[i]]);
  for (let i = 0; i < expected.length; i++) ArrayPrototypePush(result, [kExpectedOnly, expected[i]]);
  return result;
}

// The furthest-reaching x on each diagonal k, round by round; each saved
// round keeps only the band of diagonals it could reach (-d-1 .. d+1).
// Null when the edits are too many to search for.
function search(actual, expected, isEqual) {
  const n = actual.length;
  const m = expected.length;
  const max = n + m;
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace = [];
  for (let d = 0; d <= max; d++) {
    if (d > kMaxEditRounds) return null;
    ArrayPrototypePush(trace, TypedArrayPrototypeSlice(v, offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x;
      if (k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1])) {
        x = v[offset + k + 1];
      } else {
        x = v[offset + k - 1] + 1;
      }
      let y = x - k;
      while (x < n && y < m && isEqual(actual[x], expected[y])) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) return trace;
    }
  }
  return trace;
}

// Walks the saved frontiers back from the end to recover the edits.
function backtrack(trace, actual, expected) {
  const result = [];
  let x = actual.length;
  let y = expected.length;
  for (let d = trace.length - 1; d >= 0; d--) {
    // Round d's band starts at diagonal -d-1.
    const band = trace[d];
    const at = (k) => band[k + d + 1];
    const k = x - y;
    let prevK;
    if (k === -d || (k !== d && at(k - 1) < at(k + 1))) {
      prevK = k + 1;
    } else {
      prevK = k - 1;
    }
    const prevX = d === 0 ? 0 : at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      ArrayPrototypePush(result, [kEqual, actual[--x]]);
      y--;
    }
    if (d === 0) break;
    if (x === prevX) ArrayPrototypePush(result, [kExpectedOnly, expected[--y]]);
    else ArrayPrototypePush(result, [kActualOnly, actual[--x]]);
  }
  return ArrayPrototypeReverse(result);
}

// Puts actual's items before expected's inside each run of changes, so a
// changed line reads as "+ old" then "- new".
function orderChanges(ops) {
  const out = [];
  let i = 0;
  while (i < ops.length) {
    if (ops[i][0] === kEqual) {
      ArrayPrototypePush(out, ops[i++]);
      continue;
    }
    const removed = [];
    const added = [];
    while (i < ops.length && ops[i][0] !== kEqual) {
      ArrayPrototypePush(ops[i][0] === kActualOnly ? removed : added, ops[i]);
      i++;
    }
    for (let j = 0; j < removed.length; j++) ArrayPrototypePush(out, removed[j]);
    for (let j = 0; j < added.length; j++) ArrayPrototypePush(out, added[j]);
  }
  return out;
}

module.exports = { kActualOnly, kEqual, kExpectedOnly, myersDiff };
