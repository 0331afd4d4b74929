'use strict';

// The loaders find a module file's real path from its open descriptor, and
// from realpath(3) where that cannot tell. Either way the answer is the one
// fs.realpathSync.native gives: for plain files, files and directories
// reached through links (absolute, relative, chains, a ".." after a link,
// joined as text), and a name that the descriptor's answer would confuse
// with a removed file.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-real-paths-')));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
const at = (...parts) => path.join(root, ...parts);
fs.mkdirSync(at('real', 'deep'), { recursive: true });
fs.mkdirSync(at('from'));
const cjs = 'exports.file = __filename;\n';
const esm = 'export const url = import.meta.url;\n';
for (const name of ['a', 'deep/b', 'x (deleted)']) {
  fs.writeFileSync(at('real', `${name}.js`), cjs);
  fs.writeFileSync(at('real', `${name}.mjs`), esm);
}
fs.symlinkSync(at('real'), at('from', 'dirlink'));
fs.symlinkSync('../real/deep', at('from', 'relative'));
for (const ext of ['js', 'mjs']) {
  fs.symlinkSync(at('real', `a.${ext}`), at('from', `filelink.${ext}`));
  fs.symlinkSync(`filelink.${ext}`, at('from', `chain.${ext}`));
}

// Requests relative to a module in from/, as that module spells them.
const requests = [
  '../real/a', './dirlink/a', './dirlink/deep/../a', './relative/b',
  './filelink', './chain', '../real/x (deleted)',
];
const entry = at('from', 'entry.js');
fs.writeFileSync(entry, `module.exports = (r) => require(r).file;\n`);
const requireFrom = require(entry);
for (const request of requests) {
  const expected = fs.realpathSync.native(path.resolve(at('from'), `${request}.js`));
  assert.strictEqual(requireFrom(request), expected, request);
}

fs.writeFileSync(at('from', 'entry.mjs'),
                 'export default (s) => import(s).then((m) => m.url);\n');
(async () => {
  const importFrom = (await import(pathToFileURL(at('from', 'entry.mjs')))).default;
  for (const request of requests) {
    const expected = fs.realpathSync.native(path.resolve(at('from'), `${request}.mjs`));
    assert.strictEqual(await importFrom(`${request}.mjs`), pathToFileURL(expected).href,
                       request);
  }
})().then(() => console.log('ok'));
