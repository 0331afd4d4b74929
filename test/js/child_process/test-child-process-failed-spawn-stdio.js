'use strict';

// A child that never starts still has the stdio streams its options ask
// for, as one that starts does: listeners can be added the everyday way,
// output ends empty, input is closed, and the child emits 'error' and then
// 'close' after its streams. The buffered helpers get the error.

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Writable, pipeline } = require('stream');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-failed-spawn-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const notExecutable = path.join(dir, 'not-executable');
fs.writeFileSync(notExecutable, '#!/bin/sh\n', { mode: 0o644 });

const commands = [
  ['missing on PATH', 'vorn-no-such-command', 'ENOENT'],
  ['missing path', path.join(dir, 'missing'), 'ENOENT'],
  ['not executable', notExecutable, 'EACCES'],
];
const stdios = [
  undefined,
  'pipe',
  'overlapped',
  'ignore',
  'inherit',
  ['pipe', 'pipe', 'pipe', 'pipe'],
  ['ignore', 'pipe', 'inherit'],
  ['pipe', 'ignore', 'pipe', 'ignore', 'pipe'],
  [null, null, null],
];

// Which stdio slots have a stream, for a child that did start.
function slotsOf(child) {
  return child.stdio.map((s) => s !== null);
}

function started(stdio) {
  return new Promise((resolve) => {
    const child = cp.spawn('/bin/true', [], { stdio });
    const slots = slotsOf(child);
    child.on('close', () => resolve(slots));
  });
}

function failed(file, stdio) {
  return new Promise((resolve) => {
    const child = cp.spawn(file, [], { stdio });
    const events = [];
    const result = {
      slots: slotsOf(child),
      named: [child.stdin === child.stdio[0], child.stdout === child.stdio[1],
              child.stderr === child.stdio[2]],
      events,
    };
    child.stdio.forEach((stream, fd) => {
      if (!stream) return;
      stream.on('error', (err) => events.push(`${fd} error ${err.code}`));
      stream.on('close', () => events.push(`${fd} close`));
      if (fd === 0) {
        stream.write('lost', (err) => events.push(`0 write ${err?.code}`));
      } else {
        stream.on('data', (d) => events.push(`${fd} data ${d}`));
        stream.on('end', () => events.push(`${fd} end`));
      }
    });
    child.on('spawn', () => events.push('spawn'));
    child.on('exit', () => events.push('exit'));
    child.on('error', (err) => {
      events.push(`error ${err.code}`);
      result.pid = child.pid;
    });
    child.on('close', (code, signal) => {
      events.push(`close ${code === null ? null : typeof code} ${signal}`);
      setImmediate(() => resolve(result));
    });
  });
}

// What the events must be: 'error' first, each output stream ends empty
// and closes, input closes and refuses the write, and 'close' comes once
// the output has ended.
function check(label, slots, code, got) {
  const { events } = got;
  assert.strictEqual(got.pid, undefined, label);
  assert.deepStrictEqual(got.named, [true, true, true], label);
  assert.strictEqual(events[0], `error ${code}`, `${label}: ${events}`);
  const want = ['close number null', `error ${code}`];
  slots.forEach((present, fd) => {
    if (!present) return;
    if (fd === 0) {
      want.push('0 close', '0 write ERR_STREAM_DESTROYED');
    } else {
      want.push(`${fd} end`, `${fd} close`);
      // 'close' waits for the output streams, as when the child ran.
      assert.ok(events.indexOf(`${fd} end`) < events.indexOf(`${fd} close`), label);
      assert.ok(events.indexOf(`${fd} end`) < events.indexOf('close number null'), label);
    }
  });
  assert.deepStrictEqual([...events].sort(), want.sort(), label);
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'every case ran');
});

(async () => {
  for (const stdio of stdios) {
    const slots = await started(stdio);
    for (const [name, file, code] of commands) {
      const label = `${name}, stdio ${JSON.stringify(stdio)}`;
      const got = await failed(file, stdio);
      assert.deepStrictEqual(got.slots, slots, label);
      check(label, slots, code, got);
    }
  }

  // The everyday forms.
  for (const [name, file, code] of commands) {
    let out = '';
    const child = cp.spawn(file);
    child.stdout.on('data', (d) => { out += d; });
    const closed = new Promise((resolve) => child.on('close', resolve));
    const [err] = await new Promise((resolve) => child.on('error', (e) => resolve([e])));
    assert.strictEqual(err.code, code, name);
    await closed;
    assert.strictEqual(out, '', name);

    const chunks = [];
    for await (const chunk of cp.spawn(file).on('error', () => {}).stdout) chunks.push(chunk);
    assert.deepStrictEqual(chunks, [], name);

    const piped = await new Promise((resolve) => {
      const sink = new Writable({ write(chunk, encoding, cb) { cb(); } });
      pipeline(cp.spawn(file).on('error', () => {}).stdout, sink, resolve);
    });
    assert.strictEqual(piped, undefined, name);

    for (const helper of ['execFile', 'exec']) {
      const args = helper === 'exec' ? [file, { shell: path.join(dir, 'no-shell') }] : [file];
      const [e, stdout, stderr] = await new Promise((resolve) => {
        cp[helper](...args, (...results) => resolve(results));
      });
      assert.strictEqual(e.code, helper === 'exec' ? 'ENOENT' : code, `${name} ${helper}`);
      assert.deepStrictEqual([stdout, stderr], ['', ''], `${name} ${helper}`);
    }
  }
  finished = true;
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
