'use strict';

// Relative imports between file: modules come out as the URL that parsing
// the specifier against the importer's URL, then taking the file's real
// path, gives: whatever the characters, dot segments, links or
// --preserve-symlinks. One file reached by several spellings is one module,
// and missing files and directories fail as they always have.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL, fileURLToPath } = require('url');

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-import-urls-')));
const dir = path.join(root, 'a', 'b');
fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
fs.mkdirSync(path.join(root, 'real'));
const exportURL = 'export const url = import.meta.url;\n';
const files = [
  'a/b/m.mjs', 'a/m.mjs', 'm.mjs', 'a/b/sub/m.mjs', "a/b/it's(1)+$&=,;@!.mjs",
  'a/b/with space.mjs', 'a/b/tilde~.mjs', 'a/b/.hidden.mjs', 'a/b/...mjs',
  'a/b/caf\u00e9.mjs', 'a/b/per cent%.mjs', 'a/b/c:olon.mjs', 'real/m.mjs',
  'a/b/plain.js',
];
for (const file of files) fs.writeFileSync(path.join(root, file), exportURL);
fs.symlinkSync(path.join(root, 'real/m.mjs'), path.join(dir, 'link.mjs'));
fs.symlinkSync(path.join(root, 'real'), path.join(dir, 'dirlink'));

// The URL the importer gets, worked out the long way.
function expected(specifier, parentURL, preserveSymlinks) {
  const url = new URL(specifier, parentURL);
  const file = fileURLToPath(url);
  let stats;
  try {
    stats = fs.statSync(file);
  } catch {
    return 'ERR_MODULE_NOT_FOUND';
  }
  if (stats.isDirectory()) return 'ERR_UNSUPPORTED_DIR_IMPORT';
  if (preserveSymlinks) return url.href;
  const real = pathToFileURL(fs.realpathSync(file));
  real.search = url.search;
  real.hash = url.hash;
  return real.href;
}

const specifiers = [
  './m.mjs', '../m.mjs', '../../m.mjs', '../../../../../../../../../../../../' +
  `${root.slice(1)}/m.mjs`, './sub/m.mjs', './sub/../m.mjs', './sub/./m.mjs',
  './sub//../m.mjs', './/m.mjs', "./it's(1)+$&=,;@!.mjs", './with space.mjs',
  './with%20space.mjs', './tilde~.mjs', './.hidden.mjs', './...mjs',
  './caf\u00e9.mjs', './caf%C3%A9.mjs', './per%20cent%25.mjs', './c:olon.mjs',
  './link.mjs', './dirlink/m.mjs', './dirlink/../b/m.mjs', './plain.js',
  './m.mjs?query', './m.mjs#hash', './m.mjs?q#h',
];
// The importer sits in a directory whose name needs no escaping, and in
// one whose name does.
const importers = [dir, path.join(root, 'x y~%')];
fs.mkdirSync(importers[1]);
for (const file of ['m.mjs', 'sub/m.mjs']) {
  fs.mkdirSync(path.dirname(path.join(importers[1], file)), { recursive: true });
  fs.writeFileSync(path.join(importers[1], file), exportURL);
}

const entryText = `
const specifiers = ${JSON.stringify(specifiers)};
const out = [];
for (const specifier of specifiers) {
  try {
    const ns = await import(specifier);
    out.push([specifier, ns.url, ns]);
  } catch (err) {
    out.push([specifier, err.code, err.message]);
  }
}
export { out };
export const self = import.meta.url;
`;

function check(preserveSymlinks) {
  return async (importer) => {
    const entry = path.join(importer, `entry-${preserveSymlinks}.mjs`);
    fs.writeFileSync(entry, entryText);
    const { out, self } = await import(pathToFileURL(entry).href);
    const byURL = new Map();
    for (const [specifier, got, extra] of out) {
      const want = expected(specifier, self, preserveSymlinks);
      assert.strictEqual(got, want, `${specifier} from ${self}: ${typeof extra === "string" ? extra : ""}`);
      if (typeof extra === 'object') {
        // One module per URL, whichever spelling reached it.
        const seen = byURL.get(got);
        if (seen !== undefined) assert.strictEqual(extra, seen, specifier);
        byURL.set(got, extra);
      }
    }
  };
}

(async () => {
  for (const importer of importers) await check(false)(importer);

  // Missing files and directories: the errors name the path and the
  // importer.
  const errors = [
    ['./nope.mjs', 'ERR_MODULE_NOT_FOUND', (probe) =>
      `Cannot find module '${path.join(dir, 'nope.mjs')}' imported from ${probe}`],
    ['./sub', 'ERR_UNSUPPORTED_DIR_IMPORT', (probe) =>
      `Directory import '${path.join(dir, 'sub')}' is not supported ` +
      `resolving ES modules imported from ${probe}`],
    ['./sub/', 'ERR_UNSUPPORTED_DIR_IMPORT', null],
    ['../b', 'ERR_UNSUPPORTED_DIR_IMPORT', null],
  ];
  for (let i = 0; i < errors.length; i++) {
    const [specifier, code, message] = errors[i];
    const probe = path.join(dir, `probe-${i}.mjs`);
    fs.writeFileSync(probe, `import ${JSON.stringify(specifier)};\n`);
    await assert.rejects(import(pathToFileURL(probe).href), (err) => {
      assert.strictEqual(err.code, code, specifier);
      if (message !== null) assert.strictEqual(err.message, message(probe), specifier);
      return true;
    });
  }

  // Under --preserve-symlinks links keep their own URL.
  const run = spawnSync(process.execPath, ['--preserve-symlinks', '-e', `
    const assert = require('assert');
    const fs = require('fs');
    const path = require('path');
    const { pathToFileURL, fileURLToPath } = require('url');
    ${expected.toString()}
    const entryText = ${JSON.stringify(entryText)};
    Promise.all(${JSON.stringify(importers)}.map(${check.toString()}(true)))
      .then(() => console.log('preserved'));
  `], { encoding: 'utf8' });
  assert.strictEqual(run.stderr, '');
  assert.strictEqual(run.stdout, 'preserved\n');

  fs.rmSync(root, { recursive: true, force: true });
  console.log('ok');
})();
