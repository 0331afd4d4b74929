'use strict';

// Option values and option metadata for the built-in scripts. The native
// binding answers only once the bootstrap is done; the answers are read
// lazily and kept, since the options do not change while scripts run.

const {
  getCLIOptionValue,
  getCLIOptionsInfo: getCLIOptionsInfoFromBinding,
  getEmbedderOptions: getEmbedderOptionsFromBinding,
  getEnvOptionsInputType,
  getNamespaceOptionsInputType,
  getOptionsAsFlags,
  envSettings,
  types,
} = internalBinding('options');

// Values by name, each read from the binding when first asked for: a start
// asks for a few dozen of several hundred options.
let optionValues = { __proto__: null };
let cliInfo;
let embedderOptions;

// { options: Map(name -> { helpText, envVarSettings, type, defaultIsTrue }),
//   aliases: Map(alias -> expansion) }
function getCLIOptionsInfo() {
  cliInfo ??= getCLIOptionsInfoFromBinding();
  return cliInfo;
}

function getEmbedderOptions() {
  embedderOptions ??= getEmbedderOptionsFromBinding();
  return embedderOptions;
}

// A fresh list each time: callers may change it.
function getOptionsAsFlagsFromBinding() {
  return getOptionsAsFlags();
}

// Forgets the values read so far, for callers that changed the options.
function refreshOptions() {
  optionValues = { __proto__: null };
}

/**
 * The value of one option by its command-line name, e.g. '--warnings' or
 * '--no-warnings'; undefined for a name that is not an option.
 * @param {string} optionName
 * @returns {any}
 */
function getOptionValue(optionName) {
  const values = optionValues;
  if (optionName in values) return values[optionName];
  const value = getCLIOptionValue(optionName);
  values[optionName] = value;
  return value;
}

module.exports = {
  envSettings,
  types,
  getCLIOptionsInfo,
  getEmbedderOptions,
  getEnvOptionsInputType,
  getNamespaceOptionsInputType,
  getOptionValue,
  getOptionsAsFlagsFromBinding,
  refreshOptions,
};
