'use strict';

const fs = require('fs');
const {
  DEFAULT_TOKEN_URI,
  SHEETS_READONLY_SCOPE,
} = require('./constants');
const {
  getApiKeyValue,
  getServiceAccountPath,
  ownError,
  resolveFromConfig,
} = require('./config');

// A credential that is missing or wrong is the configuration's fault.
function configError(message) {
  return ownError('ERR_CONFIG_INVALID', message);
}
const { createPool, entryRate, intervalForRate } = require('./rate');
const { fetchSpreadsheetValuesBatch } = require('./sheets');
const { httpsRequest } = require('./http');

function base64url(input) {
  return Buffer.from(input).toString('base64')
    .replace(/=/g, '').replace(/\+/g, '-').replace(/\//g, '_');
}

function readServiceAccountCredentials(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (error) {
    throw configError(`Failed to read/parse service account credentials at ${file}: ${error.message}`);
  }
}

// The token endpoint receives a signed assertion and answers with a bearer
// token: both are secrets, so only HTTPS endpoints are accepted.
function tokenEndpoint(credentials) {
  const uri = credentials.token_uri || DEFAULT_TOKEN_URI;
  let url;
  try {
    url = new URL(uri);
  } catch {
    throw configError(`Service account token_uri is not a valid address: ${uri}`);
  }
  if (url.protocol !== 'https:') {
    throw configError(`Service account token_uri must be an https address: ${uri}`);
  }
  return url;
}

// header.claims.signature, RS256 over the first two parts.
function createSignedJwt(credentials, audience, nowSeconds) {
  const header = JSON.stringify({ alg: 'RS256', typ: 'JWT' });
  const claims = JSON.stringify({
    iss: credentials.client_email,
    scope: [SHEETS_READONLY_SCOPE].join(' '),
    aud: audience,
    iat: nowSeconds,
    exp: nowSeconds + 3600,
  });
  const input = `${base64url(header)}.${base64url(claims)}`;
  const signer = require('crypto').createSign('RSA-SHA256');
  signer.update(input);
  return `${input}.${base64url(signer.sign(credentials.private_key))}`;
}

function tokenErrorMessage(status, text) {
  let message = `Token request failed with status ${status}`;
  let body;
  try {
    body = JSON.parse(text);
  } catch {
    return text !== '' ? text : message;
  }
  if (body && body.error && body.error_description) {
    message = `${body.error}: ${body.error_description}`;
  } else if (body?.error?.message) {
    message = body.error.message;
  }
  return message;
}

function createServiceAccountAuthClient(credentials, { now = Date.now } = {}) {
  const cache = { accessToken: '', expiryDate: 0 };

  async function requestAccessToken() {
    if (!credentials.client_email || !credentials.private_key) {
      throw configError('Service account credentials must include client_email and private_key');
    }
    const url = tokenEndpoint(credentials);
    const assertion = createSignedJwt(credentials, url.href, Math.floor(now() / 1000));
    const body = `grant_type=${encodeURIComponent('urn:ietf:params:oauth:grant-type:jwt-bearer')}` +
      `&assertion=${encodeURIComponent(assertion)}`;
    const res = await httpsRequest(url, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/x-www-form-urlencoded',
        'Content-Length': Buffer.byteLength(body),
      },
      body,
    });
    if (res.status < 200 || res.status > 299) {
      throw new Error(tokenErrorMessage(res.status, res.text));
    }
    const data = JSON.parse(res.text);
    if (!data.access_token) throw new Error('Token response did not include access_token');
    const lifetime = Math.max(0, (Number(data.expires_in) || 3600) - 60);
    cache.accessToken = data.access_token;
    cache.expiryDate = now() + lifetime * 1000;
    return data.access_token;
  }

  return {
    credentials,
    cache,
    async getAccessToken() {
      if (cache.accessToken && now() < cache.expiryDate) {
        return { token: cache.accessToken, expiry_date: cache.expiryDate };
      }
      const token = await requestAccessToken();
      return { token, expiry_date: cache.expiryDate };
    },
  };
}

function loadApiKeys(config) {
  return (config.apiKeys || []).map((entry) => {
    if (typeof entry !== 'string' && (typeof entry !== 'object' || entry === null)) {
      throw configError('`apiKeys` entries must be strings or objects');
    }
    const key = getApiKeyValue(entry);
    if (key === '') throw configError('Each entry in `apiKeys` must include `key`');
    return { key, rateLimitPerMinute: entryRate(entry, config) };
  });
}

function loadServiceAccounts(config) {
  return (config.serviceAccounts || []).map((entry) => {
    if (typeof entry !== 'string' && (typeof entry !== 'object' || entry === null)) {
      throw configError('`serviceAccounts` entries must be strings or objects');
    }
    const file = getServiceAccountPath(entry);
    if (file === '') {
      throw configError('Each entry in `serviceAccounts` must include `path` (or `credentialsPath`)');
    }
    return { path: file, rateLimitPerMinute: entryRate(entry, config) };
  });
}

function createApiKeyBatchFetcher(config, options) {
  const keys = loadApiKeys(config);
  if (keys.length === 0) return null;
  return createPool(keys.map((entry) => ({
    interval: intervalForRate(entry.rateLimitPerMinute),
    request: (documentId, sheetNames) =>
      fetchSpreadsheetValuesBatch({ apiKey: entry.key }, documentId, sheetNames),
  })), options?.now, options?.sleep);
}

function createServiceAccountBatchFetcher(config, options) {
  const accounts = loadServiceAccounts(config);
  if (accounts.length === 0) return null;
  return createPool(accounts.map((entry) => {
    const file = resolveFromConfig(config, entry.path);
    if (!fs.existsSync(file)) throw configError(`Service account credentials not found: ${file}`);
    const credentials = readServiceAccountCredentials(file);
    tokenEndpoint(credentials);  // Refuse a plain-text endpoint at start.
    const authClient = createServiceAccountAuthClient(credentials);
    return {
      interval: intervalForRate(entry.rateLimitPerMinute),
      request: (documentId, sheetNames) =>
        fetchSpreadsheetValuesBatch({ authClient }, documentId, sheetNames),
    };
  }), options?.now, options?.sleep);
}

function getFirstApiKey(config) {
  const first = Array.isArray(config.apiKeys) ? config.apiKeys[0] : undefined;
  if (first === undefined) return null;
  return getApiKeyValue(first) || null;
}

function getFirstServiceAccountAuthClient(config) {
  const first = Array.isArray(config.serviceAccounts) ? config.serviceAccounts[0] : undefined;
  if (first === undefined) return null;
  const file = getServiceAccountPath(first);
  if (file === '') return null;
  const resolved = resolveFromConfig(config, file);
  if (!fs.existsSync(resolved)) return null;
  try {
    return createServiceAccountAuthClient(readServiceAccountCredentials(resolved));
  } catch (error) {
    process.stderr.write(`Failed to load first service account from ${resolved}: ${error.message}\n`);
    return null;
  }
}

module.exports = {
  base64url,
  createApiKeyBatchFetcher,
  createServiceAccountAuthClient,
  createServiceAccountBatchFetcher,
  createSignedJwt,
  getFirstApiKey,
  getFirstServiceAccountAuthClient,
  loadApiKeys,
  loadServiceAccounts,
  readServiceAccountCredentials,
  tokenEndpoint,
  tokenErrorMessage,
};
