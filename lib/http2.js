'use strict';

// HTTP/2: servers (h2c and TLS), clients, and a request/response API in the
// shape of the http module's.

const {
  ObjectDefineProperty,
} = primordials;

const {
  connect,
  constants,
  createServer,
  createSecureServer,
  getDefaultSettings,
  performServerHandshake,
  sensitiveHeaders,
} = require('internal/http2/core');
const {
  getPackedSettings,
  getUnpackedSettings,
} = require('internal/http2/util');

module.exports = {
  connect,
  constants,
  createServer,
  createSecureServer,
  getDefaultSettings,
  getPackedSettings,
  getUnpackedSettings,
  performServerHandshake,
  sensitiveHeaders,
};

// The compatibility classes load on first use.
for (const name of ['Http2ServerRequest', 'Http2ServerResponse']) {
  ObjectDefineProperty(module.exports, name, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      return require('internal/http2/compat')[name];
    },
  });
}

