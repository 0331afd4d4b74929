'use strict';

// The embedded application's view of its own blob: whether it runs as a
// single executable, and the assets built into it.

const {
  ArrayBufferPrototypeSlice,
} = primordials;

const { isSea, getAsset: getAssetInternal, getAssetKeys: getAssetKeysInternal } =
  internalBinding('sea');
const {
  codes: {
    ERR_NOT_IN_SINGLE_EXECUTABLE_APPLICATION,
    ERR_SINGLE_EXECUTABLE_APPLICATION_ASSET_NOT_FOUND,
  },
} = require('internal/errors');
const { validateString } = require('internal/validators');

/**
 * The asset's bytes without a copy. The pages are a private mapping of
 * the executable: writes stay in this process and never reach the file.
 * @param {string} key
 * @returns {ArrayBuffer}
 */
function getRawAsset(key) {
  validateString(key, 'key');
  if (!isSea()) {
    throw new ERR_NOT_IN_SINGLE_EXECUTABLE_APPLICATION();
  }
  const asset = getAssetInternal(key);
  if (asset === undefined) {
    throw new ERR_SINGLE_EXECUTABLE_APPLICATION_ASSET_NOT_FOUND(key);
  }
  return asset;
}

/**
 * A copy of the asset, or its text decoded with encoding.
 * @param {string} key
 * @param {string} [encoding]
 * @returns {ArrayBuffer|string}
 */
function getAsset(key, encoding) {
  if (encoding !== undefined) {
    validateString(encoding, 'encoding');
  }
  const asset = getRawAsset(key);
  if (encoding === undefined) {
    return ArrayBufferPrototypeSlice(asset);
  }
  const { TextDecoder } = require('internal/encoding');
  const decoder = new TextDecoder(encoding);
  return decoder.decode(asset);
}

/**
 * The asset as a Blob.
 * @param {string} key
 * @param {object} [options]
 */
function getAssetAsBlob(key, options) {
  const asset = getRawAsset(key);
  const { Blob } = require('buffer');
  return new Blob([asset], options);
}

/**
 * The keys of every asset.
 * @returns {string[]}
 */
function getAssetKeys() {
  if (!isSea()) {
    throw new ERR_NOT_IN_SINGLE_EXECUTABLE_APPLICATION();
  }
  return getAssetKeysInternal() || [];
}

module.exports = {
  isSea,
  getAsset,
  getRawAsset,
  getAssetAsBlob,
  getAssetKeys,
};
