'use strict';

// The content scripts register for a front end's Network.loadNetworkResource.
// The store is only read with --experimental-inspector-network-resource, so
// without it a registration is refused with a warning instead of being kept
// where nothing will ever read or free it.

const { putNetworkResource } = internalBinding('inspector');
const { getOptionValue } = require('internal/options');
const { validateString } = require('internal/validators');

function put(url, data) {
  validateString(url, 'url');
  validateString(data, 'data');
  if (!getOptionValue('--experimental-inspector-network-resource')) {
    process.emitWarning(
      'NetworkResources.put() does nothing unless the ' +
      '--experimental-inspector-network-resource flag is set');
    return;
  }
  putNetworkResource(url, data);
}

module.exports = {
  put,
};
