'use strict';

// What the callback and promise interfaces of the DNS module share: option
// checks, the resolver base over a native channel, result-order settings
// and the errors built from resolver statuses.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  Error,
  ErrorCaptureStackTrace,
  NumberParseInt,
  RegExpPrototypeExec,
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  AI_ADDRCONFIG,
  AI_ALL,
  AI_V4MAPPED,
  ChannelWrap,
  DNS_ORDER_IPV4_FIRST,
  DNS_ORDER_IPV6_FIRST,
  DNS_ORDER_VERBATIM,
  strerror,
} = internalBinding('cares_wrap');
const { UV_EAI_NODATA, UV_EAI_NONAME } = internalBinding('uv');
const { isIP } = require('internal/net');
const { getOptionValue } = require('internal/options');
const {
  uvErrorName,
  codes: {
    ERR_DNS_SET_SERVERS_FAILED,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_IP_ADDRESS,
  },
} = require('internal/errors');
const {
  validateArray,
  validateBoolean,
  validateInt32,
  validateNumber,
  validateOneOf,
  validateString,
} = require('internal/validators');

const IANA_DNS_PORT = 53;
// "[v6]" or "[v6]:port"; "host:port" for everything else.
const bracketedRE = /^\[([^\]]+)\](?::(\d+))?$/;
const hostPortRE = /^([^:]+)(?::(\d+))?$/;

const kUseHandle = Symbol('kUseHandle');

const validDnsOrders = ['verbatim', 'ipv4first', 'ipv6first'];
const validFamilies = [0, 4, 6];
let defaultResultOrder;

function getDefaultResultOrder() {
  if (defaultResultOrder === undefined) {
    const fromOption = getOptionValue('--dns-result-order');
    defaultResultOrder = ArrayPrototypeIncludes(validDnsOrders, fromOption) ?
      fromOption : 'verbatim';
  }
  return defaultResultOrder;
}

function setDefaultResultOrder(order) {
  validateOneOf(order, 'dnsOrder', validDnsOrders);
  defaultResultOrder = order;
}

// The binding's number for a result order name.
function orderNumber(order) {
  switch (order) {
    case 'ipv4first': return DNS_ORDER_IPV4_FIRST;
    case 'ipv6first': return DNS_ORDER_IPV6_FIRST;
    default: return DNS_ORDER_VERBATIM;
  }
}

function validateHints(hints) {
  if ((hints & ~(AI_ADDRCONFIG | AI_ALL | AI_V4MAPPED)) !== 0) {
    throw new ERR_INVALID_ARG_VALUE('hints', hints);
  }
}

// "getaddrinfo ENOTFOUND example.invalid": a resolver status (a c-ares
// code name or a negative libuv number) as an Error.
function DNSException(code, syscall, hostname) {
  let errno;
  if (typeof code === 'number') {
    errno = code;
    // Both mean the name has no address.
    code = (code === UV_EAI_NODATA || code === UV_EAI_NONAME) ?
      'ENOTFOUND' : uvErrorName(code);
  }
  const message = `${syscall} ${code}${hostname ? ` ${hostname}` : ''}`;
  const ex = new Error(message);
  ex.errno = errno;
  ex.code = code;
  ex.syscall = syscall;
  if (hostname) ex.hostname = hostname;
  ErrorCaptureStackTrace(ex, DNSException);
  return ex;
}

// family, hints, all and order from lookup's options: a family number or
// an object.
function lookupOptions(options) {
  const result = { family: 0, hints: 0, all: false, order: getDefaultResultOrder() };
  if (options === undefined || options === null) return result;
  if (typeof options === 'number') {
    validateOneOf(options, 'family', validFamilies);
    result.family = options;
    return result;
  }
  if (typeof options !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('options', ['integer', 'object'], options);
  }
  if (options.hints != null) {
    validateNumber(options.hints, 'options.hints');
    result.hints = options.hints >>> 0;
    validateHints(result.hints);
  }
  if (options.family != null) {
    switch (options.family) {
      case 'IPv4': result.family = 4; break;
      case 'IPv6': result.family = 6; break;
      default:
        validateOneOf(options.family, 'options.family', validFamilies);
        result.family = options.family;
    }
  }
  if (options.all != null) {
    validateBoolean(options.all, 'options.all');
    result.all = options.all;
  }
  if (options.verbatim != null) {
    validateBoolean(options.verbatim, 'options.verbatim');
    result.order = options.verbatim ? 'verbatim' : 'ipv4first';
  }
  if (options.order != null) {
    validateOneOf(options.order, 'options.order', validDnsOrders);
    result.order = options.order;
  }
  return result;
}

function validateChannelOption(options, name, min, fallback) {
  const value = options?.[name];
  if (value === undefined) return fallback;
  validateInt32(value, `options.${name}`, min);
  return value;
}

// "1.2.3.4", "1.2.3.4:5353", "::1" or "[::1]:5353" as [family, address,
// port]; a port of 0 is passed on and refused by the channel.
function parseServer(server, index) {
  validateString(server, `servers[${index}]`);
  const family = isIP(server);
  if (family !== 0) return [family, server, IANA_DNS_PORT];
  const match = RegExpPrototypeExec(bracketedRE, server) ??
                RegExpPrototypeExec(hostPortRE, server);
  if (match !== null) {
    const address = match[1];
    const addressFamily = isIP(address);
    if (addressFamily !== 0) {
      const port = match[2] === undefined ? IANA_DNS_PORT : NumberParseInt(match[2], 10);
      return [addressFamily, address, port];
    }
  }
  throw new ERR_INVALID_IP_ADDRESS(server);
}

class ResolverBase {
  constructor(options = undefined) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    if (options?.[kUseHandle] !== undefined) {
      this._handle = options[kUseHandle];
      return;
    }
    const timeout = validateChannelOption(options, 'timeout', -1, -1);
    const tries = validateChannelOption(options, 'tries', 1, 4);
    const maxTimeout = validateChannelOption(options, 'maxTimeout', 0, 0);
    this._handle = new ChannelWrap(timeout, tries, maxTimeout);
  }

  cancel() {
    this._handle.cancel();
  }

  getServers() {
    return ArrayPrototypeMap(this._handle.getServers(), ({ 0: address, 1: port }) => {
      if (port === IANA_DNS_PORT) return address;
      return isIP(address) === 6 ? `[${address}]:${port}` : `${address}:${port}`;
    });
  }

  setServers(servers) {
    validateArray(servers, 'servers');
    const entries = [];
    ArrayPrototypeForEach(servers, (server, index) => {
      ArrayPrototypePush(entries, parseServer(server, index));
    });
    const previous = this._handle.getServers();
    const status = this._handle.setServers(entries);
    if (status !== 0) {
      // Put the servers back as they were before the failed change.
      this._handle.setServers(ArrayPrototypeMap(previous, ({ 0: address, 1: port }) =>
        [isIP(address), address, port]));
      throw new ERR_DNS_SET_SERVERS_FAILED(strerror(status), `${servers}`);
    }
  }

  setLocalAddress(ipv4, ipv6) {
    validateString(ipv4, 'ipv4');
    if (ipv6 !== undefined) validateString(ipv6, 'ipv6');
    this._handle.setLocalAddress(ipv4, ipv6);
  }
}

// One channel serves the module-level functions of both interfaces, so
// servers set through one are used by the other.
let defaultChannel;
function getDefaultChannel() {
  defaultChannel ??= new ChannelWrap(-1, 4, 0);
  return defaultChannel;
}

// Record type names accepted by resolve(), with the resolver method each
// one runs.
const resolveMap = {
  '__proto__': null,
  'A': 'resolve4',
  'AAAA': 'resolve6',
  'ANY': 'resolveAny',
  'CAA': 'resolveCaa',
  'CNAME': 'resolveCname',
  'MX': 'resolveMx',
  'NAPTR': 'resolveNaptr',
  'NS': 'resolveNs',
  'PTR': 'resolvePtr',
  'SOA': 'resolveSoa',
  'SRV': 'resolveSrv',
  'TLSA': 'resolveTlsa',
  'TXT': 'resolveTxt',
};

// Resolver method name → channel method name.
const queryMethods = {
  '__proto__': null,
  resolveAny: 'queryAny',
  resolve4: 'queryA',
  resolve6: 'queryAaaa',
  resolveCaa: 'queryCaa',
  resolveCname: 'queryCname',
  resolveMx: 'queryMx',
  resolveNaptr: 'queryNaptr',
  resolveNs: 'queryNs',
  resolvePtr: 'queryPtr',
  resolveSoa: 'querySoa',
  resolveSrv: 'querySrv',
  resolveTlsa: 'queryTlsa',
  resolveTxt: 'queryTxt',
  reverse: 'getHostByAddr',
};

// The error codes a resolver reports, as module constants.
const errorCodes = {
  NODATA: 'ENODATA',
  FORMERR: 'EFORMERR',
  SERVFAIL: 'ESERVFAIL',
  NOTFOUND: 'ENOTFOUND',
  NOTIMP: 'ENOTIMP',
  REFUSED: 'EREFUSED',
  BADQUERY: 'EBADQUERY',
  BADNAME: 'EBADNAME',
  BADFAMILY: 'EBADFAMILY',
  BADRESP: 'EBADRESP',
  CONNREFUSED: 'ECONNREFUSED',
  TIMEOUT: 'ETIMEOUT',
  EOF: 'EOF',
  FILE: 'EFILE',
  NOMEM: 'ENOMEM',
  DESTRUCTION: 'EDESTRUCTION',
  BADSTR: 'EBADSTR',
  BADFLAGS: 'EBADFLAGS',
  NONAME: 'ENONAME',
  BADHINTS: 'EBADHINTS',
  NOTINITIALIZED: 'ENOTINITIALIZED',
  LOADIPHLPAPI: 'ELOADIPHLPAPI',
  ADDRGETNETWORKPARAMS: 'EADDRGETNETWORKPARAMS',
  CANCELLED: 'ECANCELLED',
};

module.exports = {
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
  validDnsOrders,
  validateHints,
};
