'use strict';

const {
  DatePrototypeToUTCString,
  Symbol,
} = primordials;
const { setTimeout } = require('timers');

// The Date header is the same for every response within one second;
// compute it once and forget it after a second.
let dateCache;
function utcDate() {
  if (!dateCache) {
    dateCache = DatePrototypeToUTCString(new Date());
    setTimeout(resetCache, 1000 - new Date().getMilliseconds()).unref();
  }
  return dateCache;
}

function resetCache() {
  dateCache = undefined;
}

module.exports = {
  kOutHeaders: Symbol('kOutHeaders'),
  kNeedDrain: Symbol('kNeedDrain'),
  utcDate,
};
