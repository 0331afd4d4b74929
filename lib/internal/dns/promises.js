'use strict';

// The promise form of the DNS module: the same lookups and resolvers, each
// call returning a promise of its result.

const {
  ArrayPrototypeMap,
  ObjectDefineProperty,
  Promise,
  PromiseResolve,
  ReflectApply,
} = primordials;

const {
  AI_ADDRCONFIG,
  AI_ALL,
  AI_V4MAPPED,
  GetAddrInfoReqWrap,
  GetNameInfoReqWrap,
  QueryReqWrap,
  getaddrinfo,
  getnameinfo,
} = internalBinding('cares_wrap');
const { isIP } = require('internal/net');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const { validatePort, validateString } = require('internal/validators');
const {
  DNSException,
  ResolverBase,
  errorCodes,
  getDefaultChannel,
  getDefaultResultOrder,
  kUseHandle,
  lookupOptions,
  orderNumber,
  queryMethods,
  resolveMap,
  setDefaultResultOrder,
} = require('internal/dns/utils');

function onlookup(err, addresses) {
  if (err) {
    this.reject(DNSException(err, 'getaddrinfo', this.hostname));
    return;
  }
  const family = this.family || isIP(addresses[0]);
  this.resolve({ address: addresses[0], family });
}

function onlookupall(err, addresses) {
  if (err) {
    this.reject(DNSException(err, 'getaddrinfo', this.hostname));
    return;
  }
  const family = this.family;
  this.resolve(ArrayPrototypeMap(addresses, (address) => ({
    address,
    family: family || isIP(address),
  })));
}

/**
 * Resolves a host name through the system resolver: a promise of
 * { address, family }, or with `all` of an array of them.
 */
function lookup(hostname, options) {
  if (hostname) validateString(hostname, 'hostname');
  const { family, hints, all, order } = lookupOptions(options);

  if (!hostname) {
    return PromiseResolve(all ? [] : { address: null, family: family === 6 ? 6 : 4 });
  }
  const addressFamily = isIP(hostname);
  if (addressFamily) {
    const result = { address: hostname, family: addressFamily };
    return PromiseResolve(all ? [result] : result);
  }

  return new Promise((resolve, reject) => {
    const req = new GetAddrInfoReqWrap();
    req.family = family;
    req.hostname = hostname;
    req.oncomplete = all ? onlookupall : onlookup;
    req.resolve = resolve;
    req.reject = reject;
    const err = getaddrinfo(req, hostname, family, hints, orderNumber(order));
    if (err) reject(typeof err === 'object' ? err : DNSException(err, 'getaddrinfo', hostname));
  });
}

function onlookupservice(err, hostname, service) {
  if (err) {
    this.reject(typeof err === 'object' ? err : DNSException(err, 'getnameinfo', this.hostname));
    return;
  }
  this.resolve({ hostname, service });
}

/**
 * An address and port to a promise of { hostname, service }.
 */
function lookupService(address, port) {
  if (arguments.length !== 2) throw new ERR_MISSING_ARGS('address', 'port');
  validateString(address, 'address');
  if (isIP(address) === 0) throw new ERR_INVALID_ARG_VALUE('address', address);
  port = validatePort(port);

  return new Promise((resolve, reject) => {
    const req = new GetNameInfoReqWrap();
    req.hostname = address;
    req.port = port;
    req.oncomplete = onlookupservice;
    req.resolve = resolve;
    req.reject = reject;
    const err = getnameinfo(req, address, port);
    if (err) reject(DNSException(err, 'getnameinfo', address));
  });
}

function onresolve(err, result, ttls) {
  if (err) {
    this.reject(typeof err === 'object' ? err : DNSException(err, this.bindingName, this.hostname));
    return;
  }
  if (ttls !== undefined && this.ttl) {
    result = ArrayPrototypeMap(result, (address, index) => ({ address, ttl: ttls[index] }));
  }
  this.resolve(result);
}

function resolver(methodName) {
  const bindingName = queryMethods[methodName];
  function query(name, options) {
    validateString(name, 'name');
    return new Promise((resolve, reject) => {
      const req = new QueryReqWrap();
      req.bindingName = bindingName;
      req.hostname = name;
      req.oncomplete = onresolve;
      req.resolve = resolve;
      req.reject = reject;
      req.ttl = !!options?.ttl;
      const err = this._handle[bindingName](req, name);
      if (err) reject(DNSException(err, bindingName, name));
    });
  }
  ObjectDefineProperty(query, 'name', { __proto__: null, value: methodName });
  return query;
}

class Resolver extends ResolverBase {}

for (const methodName in queryMethods) {
  Resolver.prototype[methodName] = resolver(methodName);
}

/**
 * A promise of the records of type `rrtype` ("A" by default).
 */
Resolver.prototype.resolve = function resolve(hostname, rrtype) {
  let methodName = 'resolve4';
  if (rrtype !== undefined) {
    validateString(rrtype, 'rrtype');
    methodName = resolveMap[rrtype];
    if (methodName === undefined) throw new ERR_INVALID_ARG_VALUE('rrtype', rrtype);
  }
  return ReflectApply(this[methodName], this, [hostname]);
};

let defaultResolver;
function getDefaultResolver() {
  defaultResolver ??= new Resolver({ [kUseHandle]: getDefaultChannel() });
  return defaultResolver;
}

function defaultResolverMethod(name) {
  return {
    [name](...args) {
      const resolverObject = getDefaultResolver();
      return ReflectApply(resolverObject[name], resolverObject, args);
    },
  }[name];
}

module.exports = {
  lookup,
  lookupService,
  Resolver,
  getDefaultResultOrder,
  setDefaultResultOrder,
  setServers: defaultResolverMethod('setServers'),
  getServers: defaultResolverMethod('getServers'),
  resolve: defaultResolverMethod('resolve'),
  resolve4: defaultResolverMethod('resolve4'),
  resolve6: defaultResolverMethod('resolve6'),
  resolveAny: defaultResolverMethod('resolveAny'),
  resolveCaa: defaultResolverMethod('resolveCaa'),
  resolveCname: defaultResolverMethod('resolveCname'),
  resolveMx: defaultResolverMethod('resolveMx'),
  resolveNaptr: defaultResolverMethod('resolveNaptr'),
  resolveNs: defaultResolverMethod('resolveNs'),
  resolvePtr: defaultResolverMethod('resolvePtr'),
  resolveSoa: defaultResolverMethod('resolveSoa'),
  resolveSrv: defaultResolverMethod('resolveSrv'),
  resolveTlsa: defaultResolverMethod('resolveTlsa'),
  resolveTxt: defaultResolverMethod('resolveTxt'),
  reverse: defaultResolverMethod('reverse'),
  ADDRCONFIG: AI_ADDRCONFIG,
  ALL: AI_ALL,
  V4MAPPED: AI_V4MAPPED,
  ...errorCodes,
};
