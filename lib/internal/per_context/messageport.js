'use strict';

// emitMessage: what a native message port calls, with the port as
// receiver, to deliver one message to script.

const {
  SymbolFor,
} = primordials;

// Ports built on the event-target machinery register a dispatch function
// under this symbol; plain ports use onmessage/onmessageerror.
const kHybridDispatch = SymbolFor('vidoze.internal.kHybridDispatch');
const kCurrentlyReceivingPorts =
  SymbolFor('vidoze.internal.kCurrentlyReceivingPorts');

exports.emitMessage = function emitMessage(data, ports, type) {
  if (typeof this[kHybridDispatch] === 'function') {
    this[kCurrentlyReceivingPorts] = ports;
    try {
      return this[kHybridDispatch](data, type, undefined);
    } finally {
      this[kCurrentlyReceivingPorts] = undefined;
    }
  }

  const event = {
    data,
    target: this,
    type,
    ports: ports ?? [],
  };
  if (type === 'message') {
    if (typeof this.onmessage === 'function') this.onmessage(event);
  } else if (typeof this.onmessageerror === 'function') {
    this.onmessageerror(event);
  }
};
