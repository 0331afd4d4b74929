'use strict';

// Option values and option metadata for the built-in scripts. The native
// binding answers only once the bootstrap is done; the answers are read
// lazily and kept, since the options do not change while scripts run.

const {
  getCLIOptionsValues,
  getCLIOptionsInfo: getCLIOptionsInfoFromBinding,
  getEmbedderOptions: getEmbedderOptionsFromBinding,
  getEnvOptionsInputType,
  getNamespaceOptionsInputType,
  getOptionsAsFlags,
  envSettings,
  types,
} = internalBinding('options');

let optionsDict;
let cliInfo;
let embedderOptions;

function getCLIOptionsFromBinding() {
  optionsDict ??= getCLIOptionsValues();
  return optionsDict;
}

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
  optionsDict = undefined;
}

/**
 * The value of one option by its command-line name, e.g. '--warnings' or
 * '--no-warnings'; undefined for a name that is not an option.
 * @param {string} optionName
 * @returns {any}
 */
function getOptionValue(optionName) {
  return getCLIOptionsFromBinding()[optionName];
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
