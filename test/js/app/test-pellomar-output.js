'use strict';

// What the application writes: CSV text, files replaced whole, error
// texts, names made safe for paths and terminals, and request addresses.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const app = path.join(__dirname, '..', '..', '..', 'app');
const { stringify } = require(path.join(app, 'lib', 'csv'));
const names = require(path.join(app, 'lib', 'names'));
const sheets = require(path.join(app, 'lib', 'sheets'));
const main = require(path.join(app, 'index.js'));

for (const [rows, text] of [
  [[], ''],
  [[[]], '\n'],
  [[['a', 'b'], ['c']], '"a","b"\n"c"\n'],
  [[['say "hi"', 'x,y', 'two\nlines']], '"say ""hi""","x,y","two\nlines"\n'],
  [[['', null, undefined, false, true]], ',,,,"1"\n'],
  [[[0, 1.5, -2, 1e21]], '"0","1.5","-2","1e+21"\n'],
  [[[{ a: 1 }, [1, 'b']]], '"{""a"":1}","[1,""b""]"\n'],
]) {
  assert.strictEqual(stringify(rows), text, JSON.stringify(rows));
}

for (const [input, terminal, component] of [
  ['Budget Q3', 'Budget Q3', 'Budget Q3'],
  ['..', '..', '_'],
  ['../../etc', '../../etc', '.._.._etc'],
  ['a/b\\c', 'a/b\\c', 'a_b_c'],
  ['\x1b[2Jred\x07', '?[2Jred?', '_[2Jred_'],
  ['', '', '_'],
]) {
  assert.strictEqual(names.cleanForTerminal(input), terminal, JSON.stringify(input));
  assert.strictEqual(names.cleanPathComponent(input).replace(/\?/g, '_'), component,
                     JSON.stringify(input));
  assert.ok(!names.cleanPathComponent(input).includes('/'));
}

// Files are replaced whole, through a temporary file that never remains.
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellomar-out-'));
try {
  const file = path.join(tmp, 'sheet.csv');
  fs.writeFileSync(file, 'old content that is longer\n');
  main.writeCsv(file, [['new']]);
  assert.strictEqual(fs.readFileSync(file, 'utf8'), '"new"\n');
  main.writeCsv(file, []);
  assert.strictEqual(fs.readFileSync(file, 'utf8'), '');
  assert.deepStrictEqual(fs.readdirSync(tmp), ['sheet.csv']);
  assert.throws(() => main.writeCsv(path.join(tmp, 'no', 'dir.csv'), [['x']]), { code: 'ENOENT' });
  assert.deepStrictEqual(fs.readdirSync(tmp), ['sheet.csv']);
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}

const notFound = Object.assign(new Error('Requested entity was not found.'),
                               { response: { status: 404, data: { error: { code: 404 } } } });
assert.strictEqual(main.formatGoogleError(notFound),
                   'Requested entity was not found. ({"error":{"code":404}})');
assert.strictEqual(
  main.interpretGoogleSheetsError(notFound, 'D', 'S'),
  'Spreadsheet not found or inaccessible: D, sheet: S. Check that the spreadsheet ID is ' +
  'correct, that the sheet exists, and that the document is shared with the service ' +
  'account or is publicly readable when using an API key.');
assert.strictEqual(main.interpretGoogleSheetsError(new Error('boom'), 'D', 'S'), 'boom');
assert.strictEqual(main.formatGoogleError('plain'), 'plain');
assert.match(main.timestamp(new Date(2024, 0, 2, 3, 4, 5)), /^2024-01-02 03:04:05$/);

process.stdout.columns = 10;
assert.strictEqual(main.limitToTerminalWidth('x'.repeat(25)), `${'x'.repeat(19)}\u2026`);
assert.strictEqual(main.limitToTerminalWidth('x'.repeat(20)), 'x'.repeat(20));

// Request addresses and service error messages.
const url = sheets.buildSheetsUrl('/v4/spreadsheets/a%2Fb/values:batchGet',
                                  { ranges: ['Sheet 1', 'A/B'], skip: null }, 'KEY');
assert.strictEqual(url.hostname, 'sheets.googleapis.com');
assert.strictEqual(url.search, '?ranges=Sheet+1&ranges=A%2FB&key=KEY');
for (const [data, message] of [
  ['plain text body', 'plain text body'],
  [{ error: { message: 'Forbidden here' } }, 'Forbidden here'],
  [{ error: { errors: [{ message: 'first' }] } }, 'first'],
  [{ message: 'top' }, 'top'],
  [{}, 'Request failed with status 500'],
]) {
  assert.strictEqual(sheets.errorMessage(data, 500), message);
}
assert.deepStrictEqual(sheets.parseBody(''), {});
assert.strictEqual(sheets.parseBody('<html>'), '<html>');
