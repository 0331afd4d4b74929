'use strict';

// Address tests and small helpers shared by the socket modules.

const {
  RegExp,
  RegExpPrototypeExec,
  Symbol,
} = primordials;

const { ErrnoException } = require('internal/errors');

// IPv4: four decimal parts of 0-255 without leading zeros.
const v4Seg = '(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])';
const v4Str = `(?:${v4Seg}\\.){3}${v4Seg}`;
const IPv4Reg = new RegExp(`^${v4Str}$`);

// IPv6: eight groups of up to four hex digits, one run of zero groups
// shortened to "::", an IPv4 tail, and an optional zone ("%eth0").
const v6Seg = '(?:[0-9a-fA-F]{1,4})';
const IPv6Reg = new RegExp('^(?:' +
  `(?:${v6Seg}:){7}(?:${v6Seg}|:)|` +
  `(?:${v6Seg}:){6}(?:${v4Str}|:${v6Seg}|:)|` +
  `(?:${v6Seg}:){5}(?::${v4Str}|(?::${v6Seg}){1,2}|:)|` +
  `(?:${v6Seg}:){4}(?:(?::${v6Seg}){0,1}:${v4Str}|(?::${v6Seg}){1,3}|:)|` +
  `(?:${v6Seg}:){3}(?:(?::${v6Seg}){0,2}:${v4Str}|(?::${v6Seg}){1,4}|:)|` +
  `(?:${v6Seg}:){2}(?:(?::${v6Seg}){0,3}:${v4Str}|(?::${v6Seg}){1,5}|:)|` +
  `(?:${v6Seg}:){1}(?:(?::${v6Seg}){0,4}:${v4Str}|(?::${v6Seg}){1,6}|:)|` +
  `(?::(?:(?::${v6Seg}){0,5}:${v4Str}|(?::${v6Seg}){1,7}|:))` +
')(?:%[0-9a-zA-Z-.:]{1,})?$');

function isIPv4(s) {
  return RegExpPrototypeExec(IPv4Reg, `${s}`) !== null;
}

function isIPv6(s) {
  return RegExpPrototypeExec(IPv6Reg, `${s}`) !== null;
}

// 4, 6, or 0 when `input` is no IP address.
function isIP(s) {
  if (isIPv4(s)) return 4;
  if (isIPv6(s)) return 6;
  return 0;
}

// A write function that writes synchronously to a descriptor: for
// standard streams that are files or terminals.
function makeSyncWrite(fd) {
  return function(chunk, enc, cb) {
    if (enc !== 'buffer') chunk = require('buffer').Buffer.from(chunk, enc);
    this._handle.bytesWritten += chunk.length;
    const ctx = {};
    const { writeSync } = require('fs');
    try {
      writeSync(fd, chunk, 0, chunk.length);
    } catch (err) {
      return cb(err);
    }
    cb(ctx.errno !== undefined ? new ErrnoException(ctx.errno, 'write') : null);
  };
}

module.exports = {
  kReinitializeHandle: Symbol('kReinitializeHandle'),
  isIP,
  isIPv4,
  isIPv6,
  makeSyncWrite,
  normalizedArgsSymbol: Symbol('normalizedArgs'),
};
