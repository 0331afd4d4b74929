'use strict';

// The switches of the network instrumentation, handed to the inspector at
// start-up: a front end's Network.enable and Network.disable call them.

function enable() {
  require('internal/inspector/network_http').enable();
  require('internal/inspector/network_http2').enable();
}

function disable() {
  require('internal/inspector/network_http').disable();
  require('internal/inspector/network_http2').disable();
}

module.exports = {
  enable,
  disable,
};
