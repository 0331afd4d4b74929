'use strict';

// The application's configuration: the validation message table, the
// shared alias and trim rule of validation and loaders, finding the file,
// and files written for the owner only.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const app = path.join(__dirname, '..', '..', '..', 'app');
const config = require(path.join(app, 'lib', 'config'));
const auth = require(path.join(app, 'lib', 'auth'));

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellomar-config-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
fs.writeFileSync(path.join(tmp, 'a.json'), '{"b": 1, "a": [1, 2]}');
fs.writeFileSync(path.join(tmp, 'b.json'), '{ "a": [1,2],\n  "b": 1 }\n');
fs.writeFileSync(path.join(tmp, 'c.txt'), '  not json  ');
fs.writeFileSync(path.join(tmp, 'd.txt'), 'not json\n');

function withPath(value) {
  if (value !== null && typeof value === 'object') {
    Object.defineProperty(value, '__configPath', { value: path.join(tmp, 'config.json') });
  }
  return value;
}

const doc = { documentId: 'D', sheets: ['S'] };
const keys = (apiKeys, extra = {}) => ({ apiKeys, documents: [doc], ...extra });
const accounts = (serviceAccounts) => ({ serviceAccounts, documents: [doc] });
const docs = (documents) => ({ apiKeys: ['k'], documents });

const failures = [
  [null, 'Missing or invalid configuration object'],
  ['text', 'Missing or invalid configuration object'],
  [{ apiKeys: 'k', documents: [doc] }, '`apiKeys` must be an array when present in config.json'],
  [{ serviceAccounts: {}, documents: [doc] },
   '`serviceAccounts` must be an array when present in config.json'],
  [{ apiKeys: ['k'], documents: {} }, '`documents` must be an array when present in config.json'],
  [[], '`documents` must be a non-empty array in config.json'],
  [{ apiKeys: ['k'], documents: [] }, '`documents` must be a non-empty array in config.json'],
  [{ apiKeys: ['k'], serviceAccounts: ['a.json'], documents: [doc] },
   'Configuration must not include both `apiKeys` and `serviceAccounts`; choose one authentication method'],
  [config.DEFAULT_CONFIG_TEMPLATE,
   'Configuration must not include both `apiKeys` and `serviceAccounts`; choose one authentication method'],
  [{ apiKeys: [], serviceAccounts: [], documents: [doc] },
   'Configuration must include at least one `apiKeys` or `serviceAccounts`'],
  [keys(['k'], { rateLimitPerMinute: 'fast' }),
   '`rateLimitPerMinute` must be a positive number when present in config.json'],
  [keys(['k'], { rateLimitPerMinute: -5 }),
   '`rateLimitPerMinute` must be a positive number when present in config.json'],
  [keys([' abc', 'abc']),
   '`apiKeys` contains duplicate `key` values; ensure all API keys are unique'],
  [keys([{ key: 'x' }, { apiKey: ' x ' }]),
   '`apiKeys` contains duplicate `key` values; ensure all API keys are unique'],
  [keys(['  ']), 'Each entry in `apiKeys` must include a non-empty `key`'],
  [keys([42]), 'Each entry in `apiKeys` must include a non-empty `key`'],
  [keys(['YOUR_API_KEY_HERE']),
   'Each entry in `apiKeys` must include a real API key; replace `YOUR_API_KEY_HERE`'],
  ...[0, -1, '50', null].map((rate) => [keys([{ key: 'k', rateLimitPerMinute: rate }]),
    '`rateLimitPerMinute` in `apiKeys` must be a positive number when provided']),
  [accounts([' ']), 'Each string entry in `serviceAccounts` must be non-empty'],
  [accounts([7]), '`serviceAccounts` entries must be strings or objects'],
  [accounts([{ rateLimitPerMinute: 5 }]),
   'Each entry in `serviceAccounts` must include `path` or `credentialsPath`'],
  [accounts([{ path: 'a.json', rateLimitPerMinute: 0 }]),
   '`rateLimitPerMinute` in `serviceAccounts` must be a positive number when provided'],
  [accounts(['missing.json']), 'Service account file not found: missing.json'],
  [accounts(['a.json', { credentialsPath: 'b.json' }]),
   '`serviceAccounts` contains duplicate credential contents; ensure all service account credentials are unique'],
  [accounts(['c.txt', 'd.txt']),
   '`serviceAccounts` contains duplicate credential contents; ensure all service account credentials are unique'],
  [docs([null]), 'Each document entry must be an object'],
  [docs([{ documentId: ' ', sheets: ['S'] }]), 'Each document must include a non-empty `documentId`'],
  [docs([{ documentId: 'D', outputDir: 3, sheets: ['S'] }]),
   'Document D has an invalid outputDir; it must be a string'],
  [docs([{ documentId: 'D', sheets: [] }]), "Document D must include a non-empty 'sheets' array"],
  [docs([{ documentId: 'D', sheets: [''] }]), 'Document D contains an empty sheet name'],
  [docs([{ documentId: 'D', sheets: [5] }]), 'Document D contains an invalid sheet entry'],
  [docs([{ documentId: 'D', sheets: [{ name: ' ' }] }]),
   'Document D contains a sheet entry missing name'],
  [docs([{ documentId: 'D', sheets: [{ name: 'S', outputFilename: 1 }] }]),
   'Document D sheet S has an invalid outputFilename; it must be a string'],
];
for (const [value, message] of failures) {
  assert.throws(() => config.validateConfig(withPath(value)), { message },
                `expected: ${message}`);
}

const valid = [
  keys(['k'], { rateLimitPerMinute: 0 }),
  { apiKeys: [], serviceAccounts: ['a.json'], documents: [doc] },
  accounts(['a.json', 'c.txt']),
  keys([{ apiKey: 'only-alias', rateLimitPerMinute: 0.5 }]),
];
for (const value of valid) config.validateConfig(withPath(value));

// Whatever validation accepts, the loaders take with the same key, trimmed.
assert.deepStrictEqual(
  auth.loadApiKeys({ apiKeys: [' spaced ', { apiKey: ' alias ' }], rateLimitPerMinute: 10 }),
  [{ key: 'spaced', rateLimitPerMinute: 10 }, { key: 'alias', rateLimitPerMinute: 10 }]);
assert.deepStrictEqual(
  auth.loadServiceAccounts({ serviceAccounts: [{ file: ' x.json ', rateLimitPerMinute: 3 }] }),
  [{ path: 'x.json', rateLimitPerMinute: 3 }]);

// File names of sheets.
assert.strictEqual(config.sheetFileName('a/b'), 'a_b.csv');
assert.strictEqual(config.sheetFileName({ name: 'x:y*?', outputFilename: '' }), 'x_y__.csv');
assert.strictEqual(config.sheetFileName({ name: 'x', outputFilename: 'out.csv' }), 'out.csv');

// Finding the file: PMQ_CONFIG first, else config.json in the working
// directory, else the missing-file error naming what was asked for.
const cwd = process.cwd();
process.chdir(tmp);
try {
  process.env.PMQ_CONFIG = path.join(tmp, 'nope.json');
  assert.throws(() => config.loadConfig(), {
    code: 'ERR_CONFIG_MISSING', message: `Missing config file at ${process.env.PMQ_CONFIG}`,
  });
  config.writeConfigFile(path.join(tmp, 'config.json'), keys(['k']));
  const loaded = config.loadConfig();
  assert.strictEqual(loaded.__configPath, path.join(tmp, 'config.json'));
  assert.ok(!Object.keys(loaded).includes('__configPath'));
  assert.strictEqual(fs.statSync('config.json').mode & 0o777, 0o600);
  assert.strictEqual(fs.readFileSync('config.json', 'utf8'),
                     `${JSON.stringify(keys(['k']), null, 2)}\n`);
  config.createStarterConfig(path.join(tmp, 'deep', 'config.json'));
  assert.strictEqual(fs.statSync(path.join(tmp, 'deep', 'config.json')).mode & 0o777, 0o600);
  assert.deepStrictEqual(fs.readdirSync(path.join(tmp, 'deep')), ['config.json']);
} finally {
  delete process.env.PMQ_CONFIG;
  process.chdir(cwd);
}
