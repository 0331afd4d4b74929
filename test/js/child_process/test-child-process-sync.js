'use strict';

// Synchronous children: status and signal, input, output per descriptor,
// the output limit, the timeout, missing programs, the stdio kinds the
// script layer sends, and the exec helpers' errors.

const assert = require('assert');
const cp = require('child_process');

// Status, signal and output, by table.
for (const [script, status, signal, stdout, stderr] of [
  ['echo out; echo err >&2', 0, null, 'out\n', 'err\n'],
  ['printf abc; exit 4', 4, null, 'abc', ''],
  ['kill -TERM $$', null, 'SIGTERM', '', ''],
  ['kill -HUP $$', null, 'SIGHUP', '', ''],
]) {
  const r = cp.spawnSync('/bin/sh', ['-c', script], { encoding: 'utf8' });
  assert.strictEqual(r.status, status, script);
  assert.strictEqual(r.signal, signal, script);
  assert.strictEqual(r.stdout, stdout, script);
  assert.strictEqual(r.stderr, stderr, script);
  assert.ok(r.pid > 0);
  assert.strictEqual(r.error, undefined);
  assert.deepStrictEqual(r.output, [null, stdout, stderr]);
}

// Input is written in full, then end of input; large output spans chunks.
{
  const input = Buffer.alloc(300000, 'q');
  const r = cp.spawnSync('cat', { input });
  assert.strictEqual(r.status, 0);
  assert.ok(r.stdout.equals(input));
  const s = cp.spawnSync('cat', { input: 'text in', encoding: 'utf8' });
  assert.strictEqual(s.stdout, 'text in');
  // Without input the child sees end of input at once.
  assert.strictEqual(cp.spawnSync('cat', { encoding: 'utf8' }).stdout, '');
}

// The output limit counts stdout and stderr together; exactly the limit
// is fine, one byte more kills the child.
{
  const ok = cp.spawnSync('/bin/sh', ['-c', 'printf 12345; printf 678 >&2'], { maxBuffer: 8 });
  assert.strictEqual(ok.error, undefined);
  assert.strictEqual(ok.status, 0);
  const over = cp.spawnSync('/bin/sh', ['-c', 'printf 12345; printf 6789 >&2; sleep 30'],
                            { maxBuffer: 8 });
  assert.strictEqual(over.error.code, 'ENOBUFS');
  assert.strictEqual(over.signal, 'SIGTERM');
  assert.strictEqual(over.status, null);
}

// The timeout kills with the kill signal and keeps what was read.
{
  const r = cp.spawnSync('/bin/sh', ['-c', 'echo before; exec sleep 30'],
                         { timeout: 2000, killSignal: 'SIGKILL', encoding: 'utf8' });
  assert.strictEqual(r.error.code, 'ETIMEDOUT');
  assert.strictEqual(r.error.syscall, 'spawnSync /bin/sh');
  assert.strictEqual(r.signal, 'SIGKILL');
  assert.strictEqual(r.stdout, 'before\n');
}

// A missing program: an error in the result, nothing thrown.
{
  const r = cp.spawnSync('/nonexistent/program', ['x']);
  assert.strictEqual(r.error.code, 'ENOENT');
  assert.strictEqual(r.error.path, '/nonexistent/program');
  assert.deepStrictEqual(r.error.spawnargs, ['x']);
  assert.strictEqual(r.status, null);
  assert.strictEqual(r.output, null);
  assert.strictEqual(r.pid, 0);
}

// Stdio kinds: ignore and inherit give null entries; "overlapped" is a
// pipe here; a stream object is passed by its descriptor.
{
  const r = cp.spawnSync('/bin/sh', ['-c', 'echo a; echo b >&2; echo c >&3'], {
    stdio: ['ignore', 'overlapped', 'ignore', 'pipe'], encoding: 'utf8',
  });
  assert.deepStrictEqual(r.output, [null, 'a\n', null, 'c\n']);

  const { Pipe, constants } = process.binding('pipe_wrap');
  const pipe = new Pipe(constants.SOCKET);
  // A handle without a descriptor is a coded error, not an abort.
  assert.throws(() => cp.spawnSync('true', { stdio: ['pipe', pipe, 'pipe'] }),
                { code: 'ERR_INVALID_ARG_VALUE' });
  pipe.close();
}

// Options of the wrong type are coded errors.
for (const [options, code] of [
  [{ timeout: 'x' }, 'ERR_OUT_OF_RANGE'],
  [{ maxBuffer: 'x' }, 'ERR_OUT_OF_RANGE'],
  [{ killSignal: 'SIGNOPE' }, 'ERR_UNKNOWN_SIGNAL'],
  [{ uid: 1.5 }, 'ERR_OUT_OF_RANGE'],
  [{ stdio: ['ipc'] }, 'ERR_IPC_SYNC_FORK'],
  [{ input: 42 }, 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => cp.spawnSync('true', options), { code }, JSON.stringify(options));
}

// The exec helpers throw on failure with the result attached.
{
  assert.strictEqual(cp.execSync('echo hi', { encoding: 'utf8' }), 'hi\n');
  assert.strictEqual(cp.execFileSync('echo', ['a', 'b']).toString(), 'a b\n');
  let err;
  try {
    cp.execSync('echo bad >&2; exit 9', { stdio: 'pipe' });
  } catch (e) {
    err = e;
  }
  assert.strictEqual(err.status, 9);
  assert.strictEqual(err.message, 'Command failed: echo bad >&2; exit 9\nbad\n');
  assert.strictEqual(err.stderr.toString(), 'bad\n');
  assert.throws(() => cp.execFileSync('/nonexistent/program'), { code: 'ENOENT' });
}
