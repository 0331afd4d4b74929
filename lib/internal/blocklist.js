'use strict';

// net.BlockList: deny rules over addresses, ranges and subnets, checked
// by the native list of the block_list binding.

const {
  ArrayIsArray,
  Boolean,
  JSONParse,
  NumberParseInt,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  Symbol,
} = primordials;

const { BlockList: BlockListHandle } = internalBinding('block_list');
const { SocketAddress, kHandle: kSocketAddressHandle } = require('internal/socketaddress');
const {
  validateInt32,
  validateOneOf,
  validateString,
} = require('internal/validators');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const { customInspectSymbol: kInspect } = require('internal/util');
const {
  markTransferMode,
  kClone,
  kDeserialize,
} = require('internal/worker/js_transferable');
const { inspect } = require('internal/util/inspect');

const kHandle = Symbol('kHandle');

function toAddress(value, family, name) {
  if (SocketAddress.isSocketAddress(value)) return value;
  validateString(value, name);
  return new SocketAddress({ address: value, family });
}

function checkFamily(family) {
  validateString(family, 'family');
  family = family.toLowerCase();
  validateOneOf(family, 'family', ['ipv4', 'ipv6']);
  return family;
}

class BlockList {
  constructor() {
    markTransferMode(this, true, false);
    this[kHandle] = new BlockListHandle();
  }

  // A clone shares the native list: rules added on either side apply to
  // both.
  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/blocklist:InternalBlockList',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
  }

  static isBlockList(value) {
    return value?.[kHandle] !== undefined;
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    const opts = { ...options, depth: options.depth == null ? null : options.depth - 1 };
    return `BlockList ${inspect({ rules: this.rules }, opts)}`;
  }

  addAddress(address, family = 'ipv4') {
    if (!SocketAddress.isSocketAddress(address)) family = checkFamily(family);
    address = toAddress(address, family, 'address');
    this[kHandle].addAddress(address[kSocketAddressHandle]);
  }

  addRange(start, end, family = 'ipv4') {
    if (!SocketAddress.isSocketAddress(start) || !SocketAddress.isSocketAddress(end)) {
      family = checkFamily(family);
    }
    start = toAddress(start, family, 'start');
    end = toAddress(end, family, 'end');
    const ok = this[kHandle].addRange(start[kSocketAddressHandle], end[kSocketAddressHandle]);
    if (ok === false) throw new ERR_INVALID_ARG_VALUE('start', start, 'must come before end');
  }

  addSubnet(network, prefix, family = 'ipv4') {
    if (!SocketAddress.isSocketAddress(network)) family = checkFamily(family);
    network = toAddress(network, family, 'network');
    // The prefix must fit the network's own family.
    validateInt32(prefix, 'prefix', 0, network.family === 'ipv4' ? 32 : 128);
    this[kHandle].addSubnet(network[kSocketAddressHandle], prefix);
  }

  check(address, family = 'ipv4') {
    if (!SocketAddress.isSocketAddress(address)) {
      family = checkFamily(family);
      validateString(address, 'address');
      try {
        address = new SocketAddress({ address, family });
      } catch {
        // A text that is no address of the family is never blocked.
        return false;
      }
    }
    return Boolean(this[kHandle].check(address[kSocketAddressHandle]));
  }

  get rules() {
    return this[kHandle].getRules();
  }

  toJSON() {
    return this.rules;
  }

  // Rebuilds rules from the texts `rules` gives (a JSON text or array).
  fromJSON(data) {
    if (typeof data === 'string') data = JSONParse(data);
    if (!ArrayIsArray(data)) throw new ERR_INVALID_ARG_TYPE('data', ['string', 'Array'], data);
    // The list keeps newest first; restoring oldest first keeps the order.
    for (let i = data.length - 1; i >= 0; i--) this.#parseRule(data[i]);
  }

  #parseRule(rule) {
    validateString(rule, 'rule');
    let m = RegExpPrototypeExec(/^Address: (IPv4|IPv6) (\S+)$/, rule);
    if (m !== null) return this.addAddress(m[2], m[1].toLowerCase());
    m = RegExpPrototypeExec(/^Range: (IPv4|IPv6) ([^-\s]+)-(\S+)$/, rule);
    if (m !== null) return this.addRange(m[2], m[3], m[1].toLowerCase());
    m = RegExpPrototypeExec(/^Subnet: (IPv4|IPv6) (\S+)\/(\d+)$/, rule);
    if (m !== null) {
      return this.addSubnet(m[2], NumberParseInt(m[3], 10), m[1].toLowerCase());
    }
    throw new ERR_INVALID_ARG_VALUE('rule', rule, 'is not a block list rule');
  }
}

// The empty BlockList a clone arrives in; its handle comes through
// kDeserialize.
class InternalBlockList {
  constructor() {
    markTransferMode(this, true, false);
  }
}
InternalBlockList.prototype.constructor = BlockList.prototype.constructor;
ObjectSetPrototypeOf(InternalBlockList.prototype, BlockList.prototype);

module.exports = {
  BlockList,
  InternalBlockList,
};

