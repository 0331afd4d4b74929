'use strict';

const { REQUEST_TIMEOUT_MS } = require('./constants');

// One HTTPS request with one deadline for all of it, from connecting to
// the last body byte; resolves to { status, headers, text }. The https
// module loads on first use.
function httpsRequest(url, { method = 'GET', headers = {}, body } = {}) {
  const https = require('https');
  return new Promise((resolve, reject) => {
    let settled = false;
    const finish = (fn, value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fn(value);
    };
    const req = https.request({
      protocol: 'https:',
      hostname: url.hostname,
      port: url.port || 443,
      path: `${url.pathname}${url.search}`,
      method,
      headers,
    }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => finish(resolve, {
        status: res.statusCode,
        headers: res.headers,
        text: Buffer.concat(chunks).toString('utf8'),
      }));
      res.on('error', (error) => finish(reject, error));
    });
    const timer = setTimeout(() => {
      const error = new Error(`Request to ${url.hostname} timed out after ${REQUEST_TIMEOUT_MS} ms`);
      error.code = 'ETIMEDOUT';
      req.destroy(error);
      finish(reject, error);
    }, REQUEST_TIMEOUT_MS);
    req.on('error', (error) => finish(reject, error));
    req.end(body);
  });
}

module.exports = { httpsRequest };
