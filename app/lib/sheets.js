'use strict';

const { SHEETS_HOST, SHEETS_PORT } = require('./constants');
const { httpsRequest } = require('./http');

function parseBody(text) {
  if (text === '') return {};
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function errorMessage(data, status) {
  const candidates = [
    typeof data === 'string' ? data : undefined,
    data?.error?.message,
    Array.isArray(data?.error?.errors) ? data.error.errors[0]?.message : undefined,
    data?.message,
  ];
  for (const text of candidates) {
    if (typeof text === 'string' && text !== '') return text;
  }
  return `Request failed with status ${status}`;
}

async function requestJson(url, headers) {
  const res = await httpsRequest(url, { headers });
  const response = { status: res.status, headers: res.headers, data: parseBody(res.text) };
  if (res.status >= 200 && res.status <= 299) return response;
  const error = new Error(errorMessage(response.data, res.status));
  error.response = response;
  throw error;
}

function buildSheetsUrl(pathname, queryParams = {}, apiKey) {
  const url = new URL(`https://${SHEETS_HOST}:${SHEETS_PORT}${pathname}`);
  const params = new URLSearchParams();
  for (const [name, value] of Object.entries(queryParams)) {
    if (Array.isArray(value)) {
      for (const item of value) params.append(name, item);
    } else if (value !== null && value !== undefined) {
      params.set(name, String(value));
    }
  }
  if (apiKey) params.set('key', apiKey);
  const search = params.toString();
  return {
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: search ? `?${search}` : '',
  };
}

async function requestSheetsJson(pathname, context = {}, queryParams = {}) {
  const headers = { Accept: 'application/json' };
  if (context.authClient) {
    const { token } = await context.authClient.getAccessToken();
    if (token) headers.Authorization = `Bearer ${token}`;
  }
  return requestJson(buildSheetsUrl(pathname, queryParams, context.apiKey), headers);
}

async function fetchSpreadsheetTitle(context, documentId) {
  const res = await requestSheetsJson(
    `/v4/spreadsheets/${encodeURIComponent(documentId)}`, context,
    { fields: 'properties/title' });
  const title = res.data?.properties?.title;
  return typeof title === 'string' && title !== '' ? title : documentId;
}

async function fetchSpreadsheetValuesBatch(context, documentId, sheetNames) {
  const res = await requestSheetsJson(
    `/v4/spreadsheets/${encodeURIComponent(documentId)}/values:batchGet`, context,
    { ranges: sheetNames });
  const ranges = Array.isArray(res.data?.valueRanges) ? res.data.valueRanges : [];
  const result = {};
  sheetNames.forEach((name, i) => {
    const values = ranges[i]?.values;
    result[name] = Array.isArray(values) ? values : [];
  });
  return result;
}

module.exports = {
  buildSheetsUrl,
  errorMessage,
  fetchSpreadsheetTitle,
  fetchSpreadsheetValuesBatch,
  parseBody,
  requestJson,
};
