'use strict';

// Asynchronous children: exit codes and signals, output captured per
// stream in order, standard input both ways, spawn failures, kill,
// timeouts and the buffered helpers with their limits.

const assert = require('assert');
const cp = require('child_process');

const pending = new Set();
function track(name) {
  pending.add(name);
  return () => pending.delete(name);
}
process.on('exit', (code) => {
  if (code === 0) assert.deepStrictEqual([...pending], []);
});

// Exit status and terminating signal, by table.
for (const [script, code, signal] of [
  ['exit 0', 0, null],
  ['exit 3', 3, null],
  ['exit 255', 255, null],
  ['kill -TERM $$', null, 'SIGTERM'],
  ['kill -KILL $$', null, 'SIGKILL'],
  ['kill -USR1 $$', null, 'SIGUSR1'],
]) {
  const done = track(`exit ${script}`);
  const child = cp.spawn('/bin/sh', ['-c', script]);
  assert.ok(Number.isInteger(child.pid) && child.pid > 0);
  const events = [];
  child.on('spawn', () => events.push(['spawn']));
  child.on('exit', (c, s) => events.push(['exit', c, s]));
  child.on('close', (c, s) => {
    events.push(['close', c, s]);
    assert.deepStrictEqual(events, [['spawn'], ['exit', code, signal], ['close', code, signal]]);
    assert.strictEqual(child.exitCode, code);
    assert.strictEqual(child.signalCode, signal);
    done();
  });
}

// Each stream keeps its own order; lines never mix between them.
{
  const done = track('order');
  const script = 'i=0; while [ $i -lt 200 ]; do echo out$i; echo err$i >&2; i=$((i+1)); done';
  const child = cp.spawn('/bin/sh', ['-c', script]);
  let out = '';
  let err = '';
  child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
  child.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
  child.on('close', (code) => {
    assert.strictEqual(code, 0);
    const want = (p) => Array.from({ length: 200 }, (_, i) => `${p}${i}\n`).join('');
    assert.strictEqual(out, want('out'));
    assert.strictEqual(err, want('err'));
    done();
  });
}

// Standard input in, standard output back: a large payload through cat.
{
  const done = track('stdin');
  const child = cp.spawn('cat');
  const payload = Buffer.alloc(1 << 20);
  for (let i = 0; i < payload.length; i++) payload[i] = i * 7 & 0xff;
  const chunks = [];
  child.stdout.on('data', (d) => chunks.push(d));
  child.on('close', (code) => {
    assert.strictEqual(code, 0);
    assert.ok(Buffer.concat(chunks).equals(payload));
    done();
  });
  child.stdin.end(payload);
}

// 'spawn' comes before the child's first output, also when it writes at once.
{
  const done = track('spawn before data');
  const child = cp.spawn('/bin/sh', ['-c', 'echo now']);
  const events = [];
  child.on('spawn', () => events.push('spawn'));
  child.stdout.on('data', () => events.push('data'));
  child.on('close', () => {
    assert.deepStrictEqual(events.slice(0, 2), ['spawn', 'data']);
    done();
  });
}

// A missing program is an 'error' event with the libuv code, then 'close'.
{
  const done = track('enoent');
  const child = cp.spawn('/nonexistent/program', ['a']);
  assert.strictEqual(child.pid, undefined);
  child.on('spawn', () => assert.fail('a failed start emits no spawn event'));
  child.on('error', (err) => {
    assert.strictEqual(err.code, 'ENOENT');
    assert.strictEqual(err.syscall, 'spawn /nonexistent/program');
    assert.strictEqual(err.path, '/nonexistent/program');
    assert.deepStrictEqual(err.spawnargs, ['a']);
    done();
  });
}

// kill() with a name and with the default; a bad name is a coded error.
{
  const done = track('kill');
  const child = cp.spawn('sleep', ['30']);
  assert.throws(() => child.kill('SIGNOPE'), { code: 'ERR_UNKNOWN_SIGNAL' });
  assert.strictEqual(child.kill(0), true);
  child.on('exit', (code, signal) => {
    assert.strictEqual(signal, 'SIGINT');
    assert.strictEqual(child.killed, true);
    assert.strictEqual(child.kill(), false);
    done();
  });
  assert.strictEqual(child.kill('SIGINT'), true);
}

// The timeout option kills with killSignal.
{
  const done = track('timeout');
  const child = cp.spawn('sleep', ['30'], { timeout: 50, killSignal: 'SIGUSR2' });
  child.on('exit', (code, signal) => {
    assert.strictEqual(signal, 'SIGUSR2');
    done();
  });
}

// An abort signal kills the child and reports an AbortError.
{
  const done = track('abort');
  const ac = new AbortController();
  const child = cp.spawn('sleep', ['30'], { signal: ac.signal });
  child.on('error', (err) => {
    assert.strictEqual(err.name, 'AbortError');
    child.on('exit', (code, signal) => {
      assert.strictEqual(signal, 'SIGTERM');
      done();
    });
  });
  ac.abort();
}

// Environment, working directory and shell.
{
  const done = track('env');
  cp.execFile('/bin/sh', ['-c', 'echo "$FOO:$(pwd)"'], { env: { FOO: 'bar' }, cwd: '/tmp' },
              (err, stdout, stderr) => {
                assert.ifError(err);
                assert.strictEqual(stdout, 'bar:/tmp\n');
                assert.strictEqual(stderr, '');
                done();
              });
}

// exec: a failing command, and output over maxBuffer.
{
  const done = track('exec fail');
  cp.exec('echo oops >&2; exit 7', (err, stdout, stderr) => {
    assert.strictEqual(err.code, 7);
    assert.strictEqual(err.killed, false);
    assert.strictEqual(err.signal, null);
    assert.match(err.message, /^Command failed: echo oops >&2; exit 7\noops\n$/);
    assert.strictEqual(stderr, 'oops\n');
    done();
  });
}
{
  const done = track('maxBuffer');
  cp.exec('head -c 100000 /dev/zero; sleep 30', { maxBuffer: 1000, encoding: 'buffer' },
          (err, stdout) => {
            assert.strictEqual(err.code, 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER');
            assert.strictEqual(err.message, 'stdout maxBuffer length exceeded');
            assert.ok(Buffer.isBuffer(stdout));
            assert.strictEqual(stdout.length, 1000);
            done();
          });
}
{
  const done = track('exec timeout');
  cp.exec('sleep 30', { timeout: 50 }, (err) => {
    assert.strictEqual(err.killed, true);
    assert.strictEqual(err.signal, 'SIGTERM');
    done();
  });
}

// The promise form.
{
  const done = track('promisify');
  require('util').promisify(cp.execFile)('echo', ['hi']).then(({ stdout, stderr }) => {
    assert.strictEqual(stdout, 'hi\n');
    assert.strictEqual(stderr, '');
    done();
  });
}

// Arguments a C string would cut short, and bad stdio, are refused.
for (const [call, code] of [
  [() => cp.spawn('echo', ['a\u0000b']), 'ERR_INVALID_ARG_VALUE'],
  [() => cp.spawn('echo\u0000x'), 'ERR_INVALID_ARG_VALUE'],
  [() => cp.spawn('echo', [], { env: { A: 'x\u0000' } }), 'ERR_INVALID_ARG_VALUE'],
  [() => cp.spawn(''), 'ERR_INVALID_ARG_VALUE'],
  [() => cp.spawn(42), 'ERR_INVALID_ARG_TYPE'],
  [() => cp.spawn('echo', [], { stdio: 'bogus' }), 'ERR_INVALID_ARG_VALUE'],
  [() => cp.spawn('echo', [], { stdio: ['ipc', 'ipc'] }), 'ERR_IPC_ONE_PIPE'],
  [() => cp.spawn('echo', [], { timeout: -1 }), 'ERR_OUT_OF_RANGE'],
  [() => cp.spawn('echo', [], { serialization: 'xml' }), 'ERR_INVALID_ARG_VALUE'],
]) {
  assert.throws(call, { code });
}

// Standard descriptors inherited and ignored.
{
  const done = track('stdio kinds');
  const child = cp.spawn('/bin/sh', ['-c', 'echo x; echo y >&2; exit 0'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  assert.strictEqual(child.stdin, null);
  assert.strictEqual(child.stderr, null);
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.on('close', (code) => {
    assert.strictEqual(code, 0);
    assert.strictEqual(out, 'x\n');
    done();
  });
}
