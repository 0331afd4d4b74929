// args: --expose-internals
'use strict';

// How a child is set up: working directory, user and group (as root),
// a new session, descriptors, environment and PATH search, signal
// dispositions, and the errors of a command or directory that will not do.
// Common spawns start without copying this process; the others, and the
// whole table again with the switch off, go through libuv: both ways must
// give exactly the same results.

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { internalBinding } = require('internal/test/binding');

const processWrap = internalBinding('process_wrap');
const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-spawn-setup-')));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const bin = path.join(dir, 'bin');
fs.mkdirSync(bin);
// A script without an interpreter line: the shell runs it.
fs.writeFileSync(path.join(bin, 'plain-script'), 'echo "plain:$1:$2"\n', { mode: 0o755 });
fs.writeFileSync(path.join(bin, 'not-executable'), '#!/bin/sh\necho no\n', { mode: 0o644 });
fs.writeFileSync(path.join(dir, 'a-file'), 'x');
const outFile = path.join(dir, 'out.txt');
const isRoot = process.getuid() === 0;

// Signals this process catches or ignores, which the child must not inherit.
process.on('SIGUSR2', () => {});

const sh = (script, options) => ['/bin/sh', ['-c', script], options];
const cases = [
  ['cwd', ...sh('pwd', { cwd: dir }), { stdout: `${dir}\n` }],
  ['relative command under cwd', './bin/plain-script', ['a', 'b'], { cwd: dir },
   { stdout: 'plain:a:b\n' }],
  ['bad cwd', ...sh('pwd', { cwd: path.join(dir, 'missing') }), { error: 'ENOENT' }],
  ['cwd is a file', ...sh('pwd', { cwd: path.join(dir, 'a-file') }), { error: 'ENOTDIR' }],
  ['missing command', 'vorn-no-such-command', [], {}, { error: 'ENOENT' }],
  ['missing absolute command', path.join(bin, 'missing'), [], {}, { error: 'ENOENT' }],
  ['not executable', path.join(bin, 'not-executable'), [], {}, { error: 'EACCES' }],
  ['directory as command', bin, [], {}, { error: 'EACCES' }],
  ['script without interpreter', path.join(bin, 'plain-script'), ['x', 'y'], {},
   { stdout: 'plain:x:y\n' }],
  ['PATH of the child', 'plain-script', ['p', 'q'], { env: { PATH: `${bin}:/usr/bin:/bin` } },
   { stdout: 'plain:p:q\n' }],
  ['not executable first in PATH', 'not-executable', [],
   { env: { PATH: `${bin}:/usr/bin:/bin` } }, { error: 'EACCES' }],
  ['environment', ...sh('echo "$FOO|$BAR|${HOME-unset}"', { env: { FOO: 'f', BAR: 'b c' } }),
   { stdout: 'f|b c|unset\n' }],
  ['detached', ...sh('ps -o sid= -p $$ | tr -d " "; echo $$', { detached: true }),
   { stdout: 'session is own pid' }],
  ['not detached', ...sh('ps -o sid= -p $$ | tr -d " "; echo $$'),
   { stdout: 'session is not own pid' }],
  ['signals', ...sh('grep -E "^Sig(Blk|Ign)" /proc/self/status'),
   { stdout: 'SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n' }],
  ['stdio ignored', ...sh('echo out; echo err >&2; cat', { stdio: 'ignore' }), { stdout: null }],
  ['extra pipe', ...sh('echo three >&3', { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }),
   { fd3: 'three\n' }],
  ['stdout and stderr swapped', ...sh('echo out; echo err >&2', { stdio: ['ignore', 2, 1] }),
   { stdout: null }],
  ['descriptor to a file', ...sh('echo filed', { stdio: ['ignore', 'file', 'inherit'] }),
   { file: 'filed\n' }],
  ['exit code', ...sh('exit 42'), { code: 42 }],
  ['signal', ...sh('kill -TERM $$'), { signal: 'SIGTERM' }],
];
if (isRoot) {
  cases.push(['uid and gid', ...sh('id -u; id -g', { uid: 65534, gid: 65534 }),
              { stdout: '65534\n65534\n' }]);
}

// Runs one case and describes what happened, the same way for every path.
function run([, file, args, options]) {
  return new Promise((resolve) => {
    let fd = -1;
    options = { ...options };
    if (Array.isArray(options.stdio) && options.stdio[1] === 'file') {
      fd = fs.openSync(outFile, 'w');
      options.stdio = [options.stdio[0], fd, options.stdio[2]];
    }
    let child;
    try {
      child = cp.spawn(file, args, options);
    } catch (err) {
      if (fd >= 0) fs.closeSync(fd);
      resolve({ thrown: { code: err.code, errno: err.errno, syscall: err.syscall } });
      return;
    }
    let stdout = child.stdout ? '' : null;
    let fd3 = child.stdio[3] ? '' : undefined;
    if (child.stdout) child.stdout.setEncoding('utf8').on('data', (d) => { stdout += d; });
    if (child.stdio[3]) child.stdio[3].setEncoding('utf8').on('data', (d) => { fd3 += d; });
    let error;
    child.on('error', (err) => {
      error = { code: err.code, errno: err.errno, syscall: err.syscall, path: err.path,
                spawnargs: err.spawnargs, pid: child.pid };
    });
    child.on('close', (code, signal) => {
      if (fd >= 0) fs.closeSync(fd);
      if (error) return resolve({ error });
      const result = { code, signal, stdout, pid: child.pid };
      if (fd3 !== undefined) result.fd3 = fd3;
      if (fd >= 0) result.file = fs.readFileSync(outFile, 'utf8');
      resolve(result);
    });
  });
}

function check(name, want, got) {
  if (want.error) {
    const seen = got.error || got.thrown;
    assert.ok(seen, `${name}: expected ${want.error}, got ${JSON.stringify(got)}`);
    assert.strictEqual(seen.code, want.error, name);
    return;
  }
  assert.strictEqual(got.error, undefined, `${name}: ${JSON.stringify(got.error)}`);
  assert.strictEqual(got.thrown, undefined, `${name}: ${JSON.stringify(got.thrown)}`);
  assert.strictEqual(got.code, want.code ?? (want.signal ? null : 0), name);
  assert.strictEqual(got.signal, want.signal ?? null, name);
  if (want.stdout === 'session is own pid' || want.stdout === 'session is not own pid') {
    const [sid, pid] = got.stdout.trim().split('\n');
    assert.strictEqual(sid === pid, want.stdout === 'session is own pid', name);
  } else if ('stdout' in want) {
    assert.strictEqual(got.stdout, want.stdout, name);
  }
  if ('fd3' in want) assert.strictEqual(got.fd3, want.fd3, name);
  if ('file' in want) assert.strictEqual(got.file, want.file, name);
}

// What must agree between the two paths: all but the pid and the session.
function comparable(result) {
  const copy = JSON.parse(JSON.stringify(result));
  if (copy.pid !== undefined) copy.pid = 'number';
  if (copy.stdout && /^\d+\n\d+\n$/.test(copy.stdout)) {
    const [a, b] = copy.stdout.trim().split('\n');
    copy.stdout = a === b ? 'own session' : 'other session';
  }
  return copy;
}

// libuv's child resets signals 1-31 only; from 32 up it keeps what this
// process has, which a parent of the test may have set to ignored.
function leaveLibuvRealTimeSignals(result) {
  if (typeof result.stdout !== 'string') return;
  result.stdout = result.stdout.replace(/^(SigIgn:\t)([0-9a-f]+)$/m, (line, label, hex) =>
    label + (BigInt('0x' + hex) & 0x7fffffffn).toString(16).padStart(hex.length, '0'));
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'every case ran');
});

(async () => {
  const results = new Map();
  for (const withoutCopy of [true, false]) {
    processWrap.setSpawnWithoutCopy(withoutCopy);
    for (const c of cases) {
      const got = await run(c);
      if (!withoutCopy && c[0] === 'signals') leaveLibuvRealTimeSignals(got);
      check(`${c[0]} (${withoutCopy ? 'without copy' : 'libuv'})`, c[4], got);
      if (withoutCopy) {
        results.set(c[0], comparable(got));
      } else {
        assert.deepStrictEqual(results.get(c[0]), comparable(got), c[0]);
      }
    }
  }
  processWrap.setSpawnWithoutCopy(true);
  finished = true;
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
