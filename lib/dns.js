'use strict';

// Name resolution. lookup() and lookupService() ask the system resolver
// (on the thread pool); the resolve functions and Resolver objects ask DNS
// servers directly through a resolver channel.

const {
  ArrayPrototypeMap,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ReflectApply,
} = primordials;

const {
  AI_ADDRCONFIG,
  AI_ALL,
  AI_V4MAPPED,
  GetAddrInfoReqWrap,
  GetNameInfoReqWrap,
  getaddrinfo,
  getnameinfo,
} = internalBinding('cares_wrap');
const { isIP } = require('internal/net');
const { customPromisifyArgs } = require('internal/util');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const {
  validateFunction,
  validatePort,
  validateString,
} = require('internal/validators');
const {
  DNSException,
  errorCodes,
  getDefaultChannel,
  getDefaultResultOrder,
  kUseHandle,
  lookupOptions,
  orderNumber,
  setDefaultResultOrder,
} = require('internal/dns/utils');
const { Resolver } = require('internal/dns/callback_resolver');

function onlookup(err, addresses) {
  if (err) {
    this.callback(DNSException(err, 'getaddrinfo', this.hostname));
    return;
  }
  this.callback(null, addresses[0], this.family || isIP(addresses[0]));
}

function onlookupall(err, addresses) {
  if (err) {
    this.callback(DNSException(err, 'getaddrinfo', this.hostname));
    return;
  }
  const family = this.family;
  this.callback(null, ArrayPrototypeMap(addresses, (address) => ({
    address,
    family: family || isIP(address),
  })));
}

/**
 * Resolves a host name to its first address (or, with `all`, every
 * address) through the system resolver: callback(err, address, family).
 */
function lookup(hostname, options, callback) {
  if (hostname) validateString(hostname, 'hostname');
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  validateFunction(callback, 'callback');
  const { family, hints, all, order } = lookupOptions(options);

  if (!hostname) {
    // An empty name resolves to nothing, without asking anyone.
    if (all) process.nextTick(callback, null, []);
    else process.nextTick(callback, null, null, family === 6 ? 6 : 4);
    return {};
  }

  const addressFamily = isIP(hostname);
  if (addressFamily) {
    if (all) process.nextTick(callback, null, [{ address: hostname, family: addressFamily }]);
    else process.nextTick(callback, null, hostname, addressFamily);
    return {};
  }

  const req = new GetAddrInfoReqWrap();
  req.callback = callback;
  req.family = family;
  req.hostname = hostname;
  req.oncomplete = all ? onlookupall : onlookup;
  const err = getaddrinfo(req, hostname, family, hints, orderNumber(order));
  if (err) {
    const error = typeof err === 'object' ? err : DNSException(err, 'getaddrinfo', hostname);
    process.nextTick(callback, error);
    return {};
  }
  return req;
}

ObjectDefineProperty(lookup, customPromisifyArgs, {
  __proto__: null,
  value: ['address', 'family'],
  enumerable: false,
});

function onlookupservice(err, hostname, service) {
  if (err) {
    const error = typeof err === 'object' ? err : DNSException(err, 'getnameinfo', this.hostname);
    this.callback(error);
    return;
  }
  this.callback(null, hostname, service);
}

/**
 * Resolves an address and port to a host name and service name:
 * callback(err, hostname, service).
 */
function lookupService(address, port, callback) {
  if (arguments.length !== 3) throw new ERR_MISSING_ARGS('address', 'port', 'callback');
  validateString(address, 'address');
  if (isIP(address) === 0) throw new ERR_INVALID_ARG_VALUE('address', address);
  port = validatePort(port);
  validateFunction(callback, 'callback');

  const req = new GetNameInfoReqWrap();
  req.callback = callback;
  req.hostname = address;
  req.port = port;
  req.oncomplete = onlookupservice;
  const err = getnameinfo(req, address, port);
  if (err) throw DNSException(err, 'getnameinfo', address);
  return req;
}

ObjectDefineProperty(lookupService, customPromisifyArgs, {
  __proto__: null,
  value: ['hostname', 'service'],
  enumerable: false,
});

let defaultResolver;
function getDefaultResolver() {
  defaultResolver ??= new Resolver({ [kUseHandle]: getDefaultChannel() });
  return defaultResolver;
}

// The module-level resolver functions run on the default resolver.
function defaultResolverMethod(name) {
  const method = {
    [name](...args) {
      const resolver = getDefaultResolver();
      return ReflectApply(resolver[name], resolver, args);
    },
  }[name];
  return method;
}

let promises;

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

ObjectDefineProperties(module.exports, {
  promises: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      promises ??= require('internal/dns/promises');
      return promises;
    },
  },
});
