'use strict';

const fs = require('fs');
const path = require('path');
const util = require('util');
const { isPositiveNumber } = require('./rate');

// Computed once: whether this script runs as the single executable.
const isSingleExecutableApp = (() => {
  try {
    const sea = require('vorn:sea');
    return typeof sea.isSea === 'function' && sea.isSea() === true;
  } catch {
    return false;
  }
})();

const DEFAULT_CONFIG_TEMPLATE = {
  apiKeys: [
    { key: 'YOUR_API_KEY_1', rateLimitPerMinute: 50 },
    { key: 'YOUR_API_KEY_2', rateLimitPerMinute: 50 },
  ],
  serviceAccounts: [
    { path: 'credentials.json', rateLimitPerMinute: 50 },
    { path: 'credentials_2.json', rateLimitPerMinute: 50 },
  ],
  documents: [1, 2].map((n) => ({
    documentId: n === 1 ? 'YOUR_SPREADSHEET_ID' : 'YOUR_SPREADSHEET_ID_2',
    outputDir: n === 1 ? 'output/your-document' : 'output/your-document-2',
    sheets: [
      { name: 'Sheet1', outputFilename: 'sheet1.csv' },
      { name: 'Sheet2', outputFilename: 'sheet2.csv' },
    ],
  })),
};

// An error this program words itself, under its own code: the message says
// what went wrong and is shown as it is.
function ownError(code, message) {
  const error = new Error(message);
  error.code = code;
  return error;
}

// What is wrong with the configuration, in the user's terms.
function fail(message) {
  throw ownError('ERR_CONFIG_INVALID', message);
}

// What the system said, in words and by name: "read-only file system
// (EROFS)".
function systemReason(error) {
  const entry = typeof error?.errno === 'number' ?
    util.getSystemErrorMap().get(error.errno) : undefined;
  return entry ? `${entry[1]} (${entry[0]})` : (error?.message || String(error));
}

function isObject(value) {
  return typeof value === 'object' && value !== null;
}

function isBlank(value) {
  return typeof value !== 'string' || value.trim() === '';
}

// The one rule for credential fields, shared by validation and the
// loaders: an API key is `key` (or `apiKey`), a credential file `path`
// (or `credentialsPath`, or `file`); both are trimmed.
function getApiKeyValue(entry) {
  if (typeof entry === 'string') return entry.trim();
  if (isObject(entry)) {
    const value = entry.key || entry.apiKey;
    return value === undefined || value === null ? '' : String(value).trim();
  }
  return '';
}

function getServiceAccountPath(entry) {
  if (typeof entry === 'string') return entry.trim();
  if (isObject(entry)) {
    const value = entry.path || entry.credentialsPath || entry.file;
    return value === undefined || value === null ? '' : String(value).trim();
  }
  return '';
}

function getConfigBaseDir(config) {
  const configPath = config?.__configPath;
  return configPath ? path.dirname(configPath) : process.cwd();
}

function resolveFromConfig(config, file) {
  return path.resolve(getConfigBaseDir(config), file);
}

function canonicalJson(value) {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isObject(value)) {
    const keys = Object.keys(value).sort();
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

// What makes two credential files the same account: their JSON content
// whatever the member order and spacing, or their trimmed text.
function credentialIdentity(text) {
  const trimmed = text.trim();
  try {
    return canonicalJson(JSON.parse(trimmed));
  } catch {
    return trimmed;
  }
}

function validateRate(entry, listName) {
  if (isObject(entry) && entry.rateLimitPerMinute !== undefined &&
      !isPositiveNumber(entry.rateLimitPerMinute)) {
    fail(`\`rateLimitPerMinute\` in \`${listName}\` must be a positive number when provided`);
  }
}

function validateApiKeys(apiKeys) {
  const seen = new Set();
  for (const entry of apiKeys) {
    const value = getApiKeyValue(entry);
    if (value === '') continue;
    if (seen.has(value)) {
      fail('`apiKeys` contains duplicate `key` values; ensure all API keys are unique');
    }
    seen.add(value);
  }
  for (const entry of apiKeys) {
    const value = getApiKeyValue(entry);
    if (value === '') fail('Each entry in `apiKeys` must include a non-empty `key`');
    if (value === 'YOUR_API_KEY_HERE') {
      fail('Each entry in `apiKeys` must include a real API key; replace `YOUR_API_KEY_HERE`');
    }
    validateRate(entry, 'apiKeys');
  }
}

function validateServiceAccounts(config, accounts) {
  for (const entry of accounts) {
    if (typeof entry === 'string') {
      if (entry.trim() === '') fail('Each string entry in `serviceAccounts` must be non-empty');
      continue;
    }
    if (!isObject(entry)) fail('`serviceAccounts` entries must be strings or objects');
    if (getServiceAccountPath(entry) === '') {
      fail('Each entry in `serviceAccounts` must include `path` or `credentialsPath`');
    }
    validateRate(entry, 'serviceAccounts');
  }
  const seen = new Set();
  for (const entry of accounts) {
    const file = getServiceAccountPath(entry);
    if (file === '') continue;
    const resolved = resolveFromConfig(config, file);
    if (!fs.existsSync(resolved)) fail(`Service account file not found: ${file}`);
    let text;
    try {
      text = fs.readFileSync(resolved, 'utf8');
    } catch (error) {
      fail(`Cannot read service account file ${file}: ${systemReason(error)}`);
    }
    const identity = credentialIdentity(text);
    if (seen.has(identity)) {
      fail('`serviceAccounts` contains duplicate credential contents; ensure all service account credentials are unique');
    }
    seen.add(identity);
  }
}

function validateDocuments(documents) {
  for (const doc of documents) {
    if (!isObject(doc)) fail('Each document entry must be an object');
    if (isBlank(doc.documentId)) fail('Each document must include a non-empty `documentId`');
    const id = doc.documentId;
    if (doc.outputDir !== undefined && typeof doc.outputDir !== 'string') {
      fail(`Document ${id} has an invalid outputDir; it must be a string`);
    }
    if (!Array.isArray(doc.sheets) || doc.sheets.length === 0) {
      fail(`Document ${id} must include a non-empty 'sheets' array`);
    }
    for (const sheet of doc.sheets) {
      if (typeof sheet === 'string') {
        if (sheet.trim() === '') fail(`Document ${id} contains an empty sheet name`);
        continue;
      }
      if (!isObject(sheet)) fail(`Document ${id} contains an invalid sheet entry`);
      if (isBlank(sheet.name)) fail(`Document ${id} contains a sheet entry missing name`);
      if (sheet.outputFilename !== undefined && typeof sheet.outputFilename !== 'string') {
        fail(`Document ${id} sheet ${sheet.name} has an invalid outputFilename; it must be a string`);
      }
    }
  }
}

function validateConfig(config) {
  if (!isObject(config)) fail('Missing or invalid configuration object');
  const { apiKeys, serviceAccounts, documents } = config;
  if (apiKeys !== undefined && !Array.isArray(apiKeys)) {
    fail('`apiKeys` must be an array when present in config.json');
  }
  if (serviceAccounts !== undefined && !Array.isArray(serviceAccounts)) {
    fail('`serviceAccounts` must be an array when present in config.json');
  }
  if (documents !== undefined && !Array.isArray(documents)) {
    fail('`documents` must be an array when present in config.json');
  }
  if (!Array.isArray(documents) || documents.length === 0) {
    fail('`documents` must be a non-empty array in config.json');
  }
  // 0 keeps its old meaning, the default rate; anything else must be a
  // real rate, or the schedule would run without a pause.
  const rate = config.rateLimitPerMinute;
  if (rate !== undefined && rate !== 0 && !isPositiveNumber(rate)) {
    fail('`rateLimitPerMinute` must be a positive number when present in config.json');
  }
  const useKeys = Array.isArray(apiKeys) && apiKeys.length > 0;
  const useAccounts = Array.isArray(serviceAccounts) && serviceAccounts.length > 0;
  if (useKeys && useAccounts) {
    fail('Configuration must not include both `apiKeys` and `serviceAccounts`; choose one authentication method');
  }
  if (!useKeys && !useAccounts) {
    fail('Configuration must include at least one `apiKeys` or `serviceAccounts`');
  }
  if (useKeys) validateApiKeys(apiKeys);
  if (useAccounts) validateServiceAccounts(config, serviceAccounts);
  validateDocuments(documents);
}

function getDefaultConfigPath() {
  const dir = isSingleExecutableApp ? path.dirname(process.execPath) : process.cwd();
  return path.join(dir, 'config.json');
}

function getConfigPathCandidates() {
  const candidates = [];
  if (process.env.PMQ_CONFIG) candidates.push(process.env.PMQ_CONFIG);
  candidates.push(getDefaultConfigPath());
  if (!isSingleExecutableApp) {
    candidates.push(path.join(__dirname, '..', 'config.json'));
  }
  return candidates;
}

function loadConfig() {
  const found = getConfigPathCandidates().find((candidate) => fs.existsSync(candidate));
  if (found === undefined) {
    const configPath = process.env.PMQ_CONFIG || getDefaultConfigPath();
    const error = new Error(`Missing config file at ${configPath}`);
    error.code = 'ERR_CONFIG_MISSING';
    error.configPath = configPath;
    throw error;
  }
  const configPath = path.resolve(found);
  let text;
  try {
    text = fs.readFileSync(found, 'utf8');
  } catch (error) {
    throw ownError('ERR_CONFIG_UNREADABLE',
                   `Cannot read the configuration file ${configPath}: ${systemReason(error)}`);
  }
  let config;
  try {
    config = JSON.parse(text);
  } catch (error) {
    throw ownError('ERR_CONFIG_NOT_JSON',
                   `The configuration file ${configPath} is not valid JSON: ${error.message}`);
  }
  if (isObject(config)) {
    Object.defineProperty(config, '__configPath', {
      value: configPath, enumerable: false, writable: true, configurable: true,
    });
  }
  validateConfig(config);
  return config;
}

// The configuration may hold API keys: readable by its owner only, written
// through a temporary file so a crash never leaves half a file.
function writeJsonPrivately(configPath, value) {
  fs.mkdirSync(path.dirname(configPath), { recursive: true, mode: 0o700 });
  const temp = `${configPath}.${process.pid}.tmp`;
  try {
    fs.writeFileSync(temp, `${JSON.stringify(value, null, 2)}\n`, { mode: 0o600 });
    fs.chmodSync(temp, 0o600);
    fs.renameSync(temp, configPath);
  } catch (error) {
    try { fs.unlinkSync(temp); } catch { /* already gone */ }
    throw error;
  }
}

function createStarterConfig(configPath) {
  writeJsonPrivately(configPath, DEFAULT_CONFIG_TEMPLATE);
}

function writeConfigFile(configPath, config) {
  writeJsonPrivately(configPath, config);
}

function resolveOutputPath(outputDir, filename) {
  const dir = path.resolve(process.cwd(), outputDir);
  try {
    fs.mkdirSync(dir, { recursive: true });
  } catch (error) {
    throw ownError('ERR_OUTPUT_FOLDER',
                   `Cannot create the output folder ${dir}: ${systemReason(error)}`);
  }
  return path.join(dir, filename);
}

// Two sheets whose files are one file would overwrite each other on every
// pull. `sheets` lists { documentId, sheetName, outputPath }; `sameFile`
// gives what makes two paths one file. Throws naming the first two found.
function checkOutputClashes(sheets, sameFile = (file) => file) {
  const owners = new Map();
  for (const sheet of sheets) {
    const key = sameFile(sheet.outputPath);
    const other = owners.get(key);
    if (other === undefined) {
      owners.set(key, sheet);
      continue;
    }
    const shown = path.relative(process.cwd(), sheet.outputPath) || sheet.outputPath;
    throw ownError('ERR_OUTPUT_CLASH',
                   `Sheets ${other.documentId}:${other.sheetName} and ` +
                   `${sheet.documentId}:${sheet.sheetName} would both write ${shown}; ` +
                   'give each document its own `outputDir` or each sheet its own ' +
                   '`outputFilename` in config.json');
  }
}

// A file's path through the folders it really lies in, so that a folder
// reached through a link counts as itself.
function realFilePath(file) {
  try {
    return path.join(fs.realpathSync(path.dirname(file)), path.basename(file));
  } catch {
    return file;
  }
}

// The CSV file name of a sheet: its outputFilename, or its cleaned name.
function sheetFileName(sheet) {
  if (typeof sheet === 'object' && sheet.outputFilename) return sheet.outputFilename;
  const name = typeof sheet === 'string' ? sheet : sheet.name;
  return `${name.replace(/[\\/:*?<>|"]/g, '_')}.csv`;
}

module.exports = {
  DEFAULT_CONFIG_TEMPLATE,
  checkOutputClashes,
  createStarterConfig,
  credentialIdentity,
  getApiKeyValue,
  getConfigBaseDir,
  getDefaultConfigPath,
  getServiceAccountPath,
  isSingleExecutableApp,
  loadConfig,
  ownError,
  realFilePath,
  resolveFromConfig,
  resolveOutputPath,
  sheetFileName,
  validateConfig,
  writeConfigFile,
};
