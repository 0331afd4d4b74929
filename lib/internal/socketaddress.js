'use strict';

// net.SocketAddress: an immutable IPv4 or IPv6 address with port and,
// for IPv6, flow label, over the native "SocketAddress" of block_list.

const {
  Number,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  Symbol,
} = primordials;

const {
  SocketAddress: _SocketAddress,
  AF_INET,
  AF_INET6,
} = internalBinding('block_list');
const {
  validateObject,
  validatePort,
  validateString,
  validateUint32,
} = require('internal/validators');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');
const { customInspectSymbol: kInspect, kEmptyObject } = require('internal/util');
const { inspect } = require('internal/util/inspect');
const { markTransferMode } = require('internal/worker/js_transferable');
const {
  messaging_clone_symbol: kClone,
  messaging_deserialize_symbol: kDeserialize,
} = internalBinding('symbols');

const kHandle = Symbol('kHandle');
const kDetail = Symbol('kDetail');

// The largest IPv6 flow label: the field has 20 bits.
const kMaxFlowLabel = 0xFFFFF;

class SocketAddress {
  static isSocketAddress(value) {
    return value?.[kHandle] !== undefined;
  }

  constructor(options = kEmptyObject) {
    markTransferMode(this, true, false);
    validateObject(options, 'options');
    let { family = 'ipv4' } = options;
    const {
      address = (family === 'ipv4' ? '127.0.0.1' : '::'),
      port = 0,
      flowlabel = 0,
    } = options;

    let type;
    if (typeof family?.toLowerCase === 'function') family = family.toLowerCase();
    switch (family) {
      case 'ipv4':
        type = AF_INET;
        break;
      case 'ipv6':
        type = AF_INET6;
        break;
      default:
        throw new ERR_INVALID_ARG_TYPE('options.family', 'string', family);
    }
    validateString(address, 'options.address');
    validatePort(port, 'options.port');
    validateUint32(flowlabel, 'options.flowlabel', false);
    if (flowlabel > kMaxFlowLabel) {
      throw new ERR_OUT_OF_RANGE('options.flowlabel', `>= 0 && <= ${kMaxFlowLabel}`, flowlabel);
    }

    this[kHandle] = new _SocketAddress(address, port | 0, type, flowlabel | 0);
    this[kDetail] = this[kHandle].detail({
      address: undefined,
      port: undefined,
      family: undefined,
      flowlabel: undefined,
    });
  }

  get address() {
    return this[kDetail].address;
  }

  get port() {
    return this[kDetail].port;
  }

  get family() {
    return this[kDetail].family === AF_INET ? 'ipv4' : 'ipv6';
  }

  get flowlabel() {
    return this[kDetail].flowlabel;
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    const opts = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return `SocketAddress ${inspect(this.toJSON(), opts)}`;
  }

  [kClone]() {
    return {
      data: this.toJSON(),
      deserializeInfo: 'internal/socketaddress:InternalSocketAddress',
    };
  }

  [kDeserialize](data) {
    const copy = new SocketAddress(data);
    this[kHandle] = copy[kHandle];
    this[kDetail] = copy[kDetail];
  }

  toJSON() {
    return {
      address: this.address,
      port: this.port,
      family: this.family,
      flowlabel: this.flowlabel,
    };
  }

  // "host:port", "[v6]:port" or a bare address; undefined when the text
  // is no address.
  static parse(input) {
    validateString(input, 'input');
    let address = input;
    let port = 0;
    let family = 'ipv4';
    const v6 = RegExpPrototypeExec(/^\[([^\]]+)\](?::(\d+))?$/, input);
    if (v6 !== null) {
      address = v6[1];
      family = 'ipv6';
      if (v6[2] !== undefined) port = Number(v6[2]);
    } else if (input.includes(':') && input.indexOf(':') === input.lastIndexOf(':')) {
      const colon = input.indexOf(':');
      address = input.slice(0, colon);
      port = Number(input.slice(colon + 1));
    } else if (input.includes(':')) {
      family = 'ipv6';
    }
    try {
      return new SocketAddress({ address, port, family });
    } catch {
      return undefined;
    }
  }
}

// Built from a native handle without the constructor's checks.
class InternalSocketAddress {
  constructor(handle) {
    markTransferMode(this, true, false);
    this[kHandle] = handle;
    this[kDetail] = handle?.detail({
      address: undefined,
      port: undefined,
      family: undefined,
      flowlabel: undefined,
    });
  }
}
InternalSocketAddress.prototype.constructor = SocketAddress.prototype.constructor;
ObjectSetPrototypeOf(InternalSocketAddress.prototype, SocketAddress.prototype);

module.exports = {
  SocketAddress,
  InternalSocketAddress,
  kHandle,
};
