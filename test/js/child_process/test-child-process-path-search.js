// args: --expose-internals
'use strict';

// Which file a command name runs, by PATH layout, against Python's
// subprocess as the peer: past a file that is missing, refused or whose
// interpreter is missing, the search goes on to the next entry; a refused
// file is reported only when nothing later runs.

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { internalBinding } = require('internal/test/binding');

const processWrap = internalBinding('process_wrap');
const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-path-search-')));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
fs.writeFileSync(path.join(root, 'data'), 'not a program\n', { mode: 0o644 });

// One PATH entry named `dir`, holding a `cmd` of the given kind.
function makeEntry(dir, kind) {
  const cmd = path.join(dir, 'cmd');
  if (kind === 'missing-dir') return;
  if (kind === 'file-not-dir') {
    fs.writeFileSync(dir, 'x');
    return;
  }
  fs.mkdirSync(dir, { recursive: true });
  const [what, tag] = kind.split(':');
  switch (what) {
    case 'good': fs.writeFileSync(cmd, `#!/bin/sh\necho ${tag}\n`, { mode: 0o755 }); break;
    case 'bad-interpreter':
      fs.writeFileSync(cmd, '#!/nonexistent/interpreter\n', { mode: 0o755 });
      break;
    case 'interpreter-not-executable':
      fs.writeFileSync(cmd, `#!${path.join(root, 'data')}\n`, { mode: 0o755 });
      break;
    case 'not-executable': fs.writeFileSync(cmd, '#!/bin/sh\necho no\n', { mode: 0o644 }); break;
    case 'directory': fs.mkdirSync(cmd); break;
    case 'dangling-symlink': fs.symlinkSync(path.join(dir, 'nowhere'), cmd); break;
    case 'loop': fs.symlinkSync('cmd', cmd); break;
    case 'empty': break;
    default: throw new Error(`unknown kind ${kind}`);
  }
}

// [name, the kinds of the PATH entries in order, what runs].
// `relative` rows name their entries relative to the child's cwd.
const layouts = [
  ['missing interpreter first', ['bad-interpreter', 'good:two'], { out: 'two' }],
  ['not executable first', ['not-executable', 'good:two'], { out: 'two' }],
  ['directory first', ['directory', 'good:two'], { out: 'two' }],
  ['interpreter not executable first', ['interpreter-not-executable', 'good:two'],
   { out: 'two' }],
  ['dangling symlink first', ['dangling-symlink', 'good:two'], { out: 'two' }],
  ['symlink loop first', ['loop', 'good:two'], { out: 'two' }],
  ['missing directory first', ['missing-dir', 'good:two'], { out: 'two' }],
  ['file as directory first', ['file-not-dir', 'good:two'], { out: 'two' }],
  ['first good one wins', ['good:one', 'good:two'], { out: 'one' }],
  ['several failures before', ['empty', 'bad-interpreter', 'not-executable', 'directory',
                               'good:three', 'good:four'], { out: 'three' }],
  ['missing interpreter only', ['bad-interpreter'], { error: 'ENOENT' }],
  ['not executable only', ['not-executable'], { error: 'EACCES' }],
  ['directory only', ['directory'], { error: 'EACCES' }],
  ['refused, then missing interpreter', ['not-executable', 'bad-interpreter'],
   { error: 'EACCES' }],
  ['missing interpreter, then refused', ['bad-interpreter', 'not-executable'],
   { error: 'EACCES' }],
  ['nothing anywhere', ['empty', 'missing-dir'], { error: 'ENOENT' }],
  ['relative entries', ['bad-interpreter', 'good:rel'], { out: 'rel' }, { relative: true }],
];
// libuv's fork runs the C library's search, which stops at a symlink loop.
const libuvStops = new Set(['symlink loop first']);

const rows = layouts.map(([name, kinds, want, { relative = false } = {}], n) => {
  const base = path.join(root, `layout${n}`);
  fs.mkdirSync(base);
  const entries = kinds.map((kind, i) => {
    makeEntry(path.join(base, `d${i}`), kind);
    return relative ? `d${i}` : path.join(base, `d${i}`);
  });
  return { name, want, PATH: entries.join(':'), cwd: base };
});

// Python's view of every row, in one run.
const peer = JSON.parse(cp.execFileSync('python3', ['-c', `
import errno, json, subprocess, sys
out = []
for row in json.load(sys.stdin):
    try:
        done = subprocess.run(['cmd'], env={'PATH': row['PATH']}, cwd=row['cwd'],
                              capture_output=True, text=True)
        out.append({'out': done.stdout.strip()})
    except OSError as e:
        out.append({'error': errno.errorcode[e.errno]})
print(json.dumps(out))
`], { input: JSON.stringify(rows), encoding: 'utf8' }));

function run(row) {
  return new Promise((resolve) => {
    const child = cp.spawn('cmd', [], { env: { PATH: row.PATH }, cwd: row.cwd });
    let out = '';
    let error;
    child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
    child.on('error', (err) => { error = err.code; });
    child.on('close', () => resolve(error ? { error } : { out: out.trim() }));
  });
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'every layout ran');
});

(async () => {
  for (const withoutCopy of [true, false]) {
    processWrap.setSpawnWithoutCopy(withoutCopy);
    for (let i = 0; i < rows.length; i++) {
      const row = rows[i];
      if (!withoutCopy && libuvStops.has(row.name)) continue;
      const label = `${row.name} (${withoutCopy ? 'without copy' : 'libuv'})`;
      assert.deepStrictEqual(peer[i], row.want, `${row.name} (python)`);
      assert.deepStrictEqual(await run(row), row.want, label);
    }
  }
  processWrap.setSpawnWithoutCopy(true);
  finished = true;
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
