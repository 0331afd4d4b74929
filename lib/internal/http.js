'use strict';

const {
  Date,
  DatePrototypeToUTCString,
  RegExp,
  RegExpPrototypeExec,
  SafeWeakSet,
  Symbol,
} = primordials;
const { setTimeout } = require('timers');

// The header checks the HTTP modules, fetch and MIME types share. They go
// through the built-in exec taken at start-up, so a program that replaces
// RegExp.prototype's methods cannot change what a header may carry.

// RFC 9110 token characters: methods, header names, MIME types and their
// parameter names.
const kTokenCharacters = "!#$%&'*+\\-.^_`|~0-9A-Za-z";
const tokenRegExp = new RegExp(`^[${kTokenCharacters}]+$`);
const notTokenRegExp = new RegExp(`[^${kTokenCharacters}]`);
/** True when `val` is a token (RFC 9110): a valid method or header name. */
function checkIsHttpToken(val) {
  return RegExpPrototypeExec(tokenRegExp, val) !== null;
}

/** Index of the first character of `val` that no token may hold, or -1. */
function firstNonTokenIndex(val) {
  const match = RegExpPrototypeExec(notTokenRegExp, val);
  return match === null ? -1 : match.index;
}

// Tab, visible ASCII, space and bytes above 0x7f; never CR, LF or NUL:
// what a header value, a status text or a quoted MIME parameter may hold.
const headerCharRegExp = /[^\t\x20-\x7e\x80-\xff]/;
/** True when `val` holds a character a header value may not carry. */
function checkInvalidHeaderChar(val) {
  return RegExpPrototypeExec(headerCharRegExp, val) !== null;
}

/** Index of the first character of `val` no header value may hold, or -1. */
function firstInvalidHeaderCharIndex(val) {
  const match = RegExpPrototypeExec(headerCharRegExp, val);
  return match === null ? -1 : match.index;
}

// A fetch Headers value, once its surrounding whitespace is trimmed, may
// hold anything but NUL, CR and LF: laxer than the field value above,
// which the http modules check when a request is sent.
const fetchHeaderValueRegExp = /[\0\r\n]/;
/** True when `val` holds a character no fetch Headers value may hold. */
function checkInvalidFetchHeaderValue(val) {
  return RegExpPrototypeExec(fetchHeaderValueRegExp, val) !== null;
}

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

// The outgoing messages torn down, by destroy() or by the runtime when
// their socket closes or moves on. The public `destroyed` is user-writable
// (some clients set it by hand before calling abort()), so whether the
// socket still has to be destroyed is read from this set alone, which no
// script can reach.
const destroyedMessages = new SafeWeakSet();

/** Marks an outgoing message torn down, in its public field too. */
function markDestroyed(msg) {
  destroyedMessages.add(msg);
  msg.destroyed = true;
}

/** Whether an outgoing message was torn down (markDestroyed). */
function wasDestroyed(msg) {
  return destroyedMessages.has(msg);
}

module.exports = {
  checkInvalidFetchHeaderValue,
  checkInvalidHeaderChar,
  checkIsHttpToken,
  firstInvalidHeaderCharIndex,
  firstNonTokenIndex,
  kOutHeaders: Symbol('kOutHeaders'),
  kNeedDrain: Symbol('kNeedDrain'),
  markDestroyed,
  utcDate,
  wasDestroyed,
};
