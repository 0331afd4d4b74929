'use strict';

// What the dgram module keeps out of sight: the socket state symbol, the
// handle factory and name lookups for datagram sockets.

const {
  Error,
  FunctionPrototypeBind,
  Symbol,
} = primordials;

const {
  codes: {
    ERR_SOCKET_BAD_TYPE,
  },
} = require('internal/errors');
const { validateFunction } = require('internal/validators');
const { isIP } = require('internal/net');
const { UDP } = internalBinding('udp_wrap');

const kStateSymbol = Symbol('state symbol');

let dns;
// dns.lookup when the resolver module is built; null while it is not.
function dnsLookup() {
  if (dns === undefined) {
    dns = require('internal/util').isBuiltinWritten('dns') ? require('dns') : null;
  }
  return dns === null ? null : dns.lookup;
}

// Addresses given as literals need no resolver; "localhost" is the
// loopback of the family.
function literalLookup(family, address, callback) {
  const type = isIP(address);
  if (type === family) {
    process.nextTick(callback, null, address, family);
    return;
  }
  if (address === 'localhost') {
    process.nextTick(callback, null, family === 4 ? '127.0.0.1' : '::1', family);
    return;
  }
  const err = new Error(`getaddrinfo ENOTFOUND ${address}`);
  err.code = 'ENOTFOUND';
  err.syscall = 'getaddrinfo';
  err.hostname = address;
  process.nextTick(callback, err);
}

function lookup4(lookup, address, callback) {
  if (isIP(address) === 4) return literalLookup(4, address, callback);
  if (lookup === null) return literalLookup(4, address || '127.0.0.1', callback);
  return lookup(address || '127.0.0.1', 4, callback);
}

function lookup6(lookup, address, callback) {
  if (isIP(address) === 6) return literalLookup(6, address, callback);
  if (lookup === null) return literalLookup(6, address || '::1', callback);
  return lookup(address || '::1', 6, callback);
}

function newHandle(type, lookup) {
  if (lookup === undefined) {
    lookup = dnsLookup();
  } else {
    validateFunction(lookup, 'lookup');
  }
  if (type === 'udp4') {
    const handle = new UDP();
    handle.lookup = FunctionPrototypeBind(lookup4, handle, lookup);
    return handle;
  }
  if (type === 'udp6') {
    const handle = new UDP();
    handle.lookup = FunctionPrototypeBind(lookup6, handle, lookup);
    handle.bind = handle.bind6;
    handle.connect = handle.connect6;
    handle.send = handle.send6;
    return handle;
  }
  throw new ERR_SOCKET_BAD_TYPE();
}

module.exports = {
  kStateSymbol,
  newHandle,
};
