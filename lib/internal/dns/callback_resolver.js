'use strict';

// The callback form of the resolver: one method per record kind, each
// asking the native channel and calling back with the parsed records.

const {
  ArrayPrototypeMap,
  ObjectDefineProperty,
  ReflectApply,
} = primordials;

const { QueryReqWrap } = internalBinding('cares_wrap');
const {
  codes: { ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const { validateFunction, validateString } = require('internal/validators');
const {
  DNSException,
  ResolverBase,
  queryMethods,
  resolveMap,
} = require('internal/dns/utils');

function onresolve(err, result, ttls) {
  if (err) {
    // The permission model hands over a ready error object.
    const error = typeof err === 'object' ?
      err : DNSException(err, this.bindingName, this.hostname);
    this.callback(error);
    return;
  }
  if (ttls !== undefined && this.ttl) {
    result = ArrayPrototypeMap(result, (address, index) => ({ address, ttl: ttls[index] }));
  }
  this.callback(null, result);
}

function resolver(methodName) {
  const bindingName = queryMethods[methodName];
  function query(name, options, callback) {
    if (typeof options === 'function') {
      callback = options;
      options = undefined;
    }
    validateString(name, 'name');
    validateFunction(callback, 'callback');
    const req = new QueryReqWrap();
    req.bindingName = bindingName;
    req.callback = callback;
    req.hostname = name;
    req.oncomplete = onresolve;
    req.ttl = !!options?.ttl;
    const err = this._handle[bindingName](req, name);
    if (err) throw DNSException(err, bindingName, name);
    return req;
  }
  ObjectDefineProperty(query, 'name', { __proto__: null, value: methodName });
  return query;
}

class Resolver extends ResolverBase {}

for (const methodName in queryMethods) {
  Resolver.prototype[methodName] = resolver(methodName);
}

/**
 * Resolves `hostname` for the record type `rrtype` ("A" by default).
 */
Resolver.prototype.resolve = function resolve(hostname, rrtype, callback) {
  let methodName;
  if (typeof rrtype === 'string') {
    methodName = resolveMap[rrtype];
    if (methodName === undefined) throw new ERR_INVALID_ARG_VALUE('rrtype', rrtype);
  } else if (typeof rrtype === 'function') {
    methodName = 'resolve4';
    callback = rrtype;
  } else if (rrtype === undefined) {
    methodName = 'resolve4';
  } else {
    validateString(rrtype, 'rrtype');
  }
  return ReflectApply(this[methodName], this, [hostname, callback]);
};

module.exports = { Resolver };
