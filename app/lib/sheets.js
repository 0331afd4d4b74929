'use strict';

const { SHEETS_HOST, SHEETS_PORT } = require('./constants');
const { httpsRequest } = require('./http');
const { countOf } = require('./names');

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

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Why a batch answer holds no rows to write, or null when it does: an
// object whose `valueRanges` is a list of one range per sheet asked for,
// each an object whose `values`, when present, is a list of rows (a range
// without `values` is an empty sheet). A maintenance page served with 200,
// an empty body, JSON of another shape or a range list cut short is a
// failed pull, and the files of the last good one stay as they are.
function batchPayloadProblem(data, sheetCount) {
  if (!isPlainObject(data)) return 'the body is not a JSON object';
  if (!Array.isArray(data.valueRanges)) return 'the body has no `valueRanges` list';
  if (data.valueRanges.length < sheetCount) {
    return `the body has ${countOf(data.valueRanges.length, 'value range')} for ${countOf(sheetCount, 'sheet')}`;
  }
  for (const range of data.valueRanges) {
    if (!isPlainObject(range)) return 'a value range is not an object';
    if (range.values !== undefined &&
        (!Array.isArray(range.values) || !range.values.every(Array.isArray))) {
      return 'the `values` of a value range are not a list of rows';
    }
  }
  return null;
}

async function fetchSpreadsheetValuesBatch(context, documentId, sheetNames) {
  const res = await requestSheetsJson(
    `/v4/spreadsheets/${encodeURIComponent(documentId)}/values:batchGet`, context,
    { ranges: sheetNames });
  const problem = batchPayloadProblem(res.data, sheetNames.length);
  if (problem !== null) {
    const error = new Error(
      `The spreadsheet service answered ${res.status} without sheet values: ${problem}`);
    error.response = res;
    throw error;
  }
  const ranges = res.data.valueRanges;
  const result = {};
  sheetNames.forEach((name, i) => {
    const values = ranges[i].values;
    result[name] = Array.isArray(values) ? values : [];
  });
  return result;
}

module.exports = {
  batchPayloadProblem,
  buildSheetsUrl,
  errorMessage,
  fetchSpreadsheetTitle,
  fetchSpreadsheetValuesBatch,
  parseBody,
  requestJson,
};
