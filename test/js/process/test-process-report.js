'use strict';

// process.report: the document's shape, how an error's stack and own
// properties land in it, the loop's handles, the exclusion switches, file
// output with its generated names, and the settings' checks.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const { report } = process;

// The document: its sections in order, and the header's fixed members.
{
  const doc = report.getReport();
  assert.deepStrictEqual(Object.keys(doc), [
    'header', 'javascriptStack', 'javascriptHeap', 'nativeStack',
    'resourceUsage', 'uvthreadResourceUsage', 'libuv', 'workers',
    'environmentVariables', 'userLimits', 'sharedObjects',
  ]);
  const h = doc.header;
  assert.strictEqual(h.reportVersion, 5);
  assert.strictEqual(h.event, 'JavaScript API');
  assert.strictEqual(h.trigger, 'GetReport');
  assert.strictEqual(h.filename, null);
  assert.strictEqual(h.processId, process.pid);
  assert.strictEqual(h.threadId, 0);
  assert.strictEqual(h.cwd, process.cwd());
  assert.strictEqual(h.vornVersion, process.version);
  assert.strictEqual(h.wordSize, 64);
  assert.strictEqual(h.arch, process.arch);
  assert.strictEqual(h.platform, process.platform);
  assert.match(h.dumpEventTime, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.match(h.dumpEventTimeStamp, /^\d{13}$/);
  assert.ok(Math.abs(Number(h.dumpEventTimeStamp) - Date.now()) < 60000);
  assert.strictEqual(h.cpus.length, os.cpus().length);
  assert.strictEqual(h.host, os.hostname());
  assert.ok(Array.isArray(h.networkInterfaces));
  assert.ok(h.commandLine.includes(__filename));
  assert.strictEqual(h.componentVersions.uv, process.versions.uv);

  assert.ok(doc.javascriptHeap.usedMemory > 0);
  assert.ok(doc.javascriptHeap.memoryLimit >= doc.javascriptHeap.usedMemory);
  assert.ok([0, 1].includes(doc.javascriptHeap.doesZapGarbage));
  for (const space of Object.values(doc.javascriptHeap.heapSpaces))
    assert.strictEqual(space.capacity, space.used + space.available);

  assert.ok(doc.nativeStack.length > 0);
  assert.match(doc.nativeStack[0].pc, /^0x[0-9a-f]{16}$/);
  const usage = doc.resourceUsage;
  assert.ok(usage.rss > 0 && usage.userCpuSeconds > 0 && usage.maxRss > 0);
  assert.ok('pageFaults' in usage && !('pageFaults' in doc.uvthreadResourceUsage));
  assert.strictEqual(doc.environmentVariables.PATH, process.env.PATH);
  assert.ok(doc.userLimits.open_files.soft > 0 ||
            doc.userLimits.open_files.soft === 'unlimited');
  assert.ok(doc.sharedObjects.some((p) => /libc\.so/.test(p)));
  const loop = doc.libuv.at(-1);
  assert.strictEqual(loop.type, 'loop');
  assert.strictEqual(typeof loop.loopIdleTimeSeconds, 'number');
}

// An error's stack text: the first line is the message, the rest the
// stack lines without their indent; own enumerable properties other than
// message and stack are kept as text. [error, message, stack, properties]
{
  const coded = new Error('boom');
  coded.code = 'E_TEST';
  coded.count = 3;
  coded.stack = 'Error: boom\n    at one (a.js:1:2)\n    at two (b.js:3:4)';
  const numberStack = { stack: 42, extra: 'x' };
  const oneLine = { stack: 'just this' };
  const throwing = { stack: 'T\n  at x', get bad() { throw new Error('no'); }, ok: 1 };
  const cases = [
    [coded, 'Error: boom', ['at one (a.js:1:2)', 'at two (b.js:3:4)'],
     { code: 'E_TEST', count: '3' }],
    [numberStack, 'No stack.', ['Unavailable.'], {}],
    [oneLine, 'just this', undefined, {}],
    [throwing, 'T', ['at x'], { ok: '1' }],
  ];
  for (const [error, message, stack, properties] of cases) {
    const js = report.getReport(error).javascriptStack;
    assert.strictEqual(js.message, message);
    assert.deepStrictEqual(js.stack, stack);
    assert.deepStrictEqual(js.errorProperties, properties);
  }
  // Without an error the call's own stack is shown.
  const own = report.getReport().javascriptStack;
  assert.ok(own.stack.length > 0);
  assert.ok(own.stack.some((line) => line.includes('test-process-report.js')),
            JSON.stringify(own.stack));
}

// Arguments and settings are checked before the binding sees them.
{
  const bad = [
    [() => report.getReport('text'), 'ERR_INVALID_ARG_TYPE'],
    [() => report.writeReport(5), 'ERR_INVALID_ARG_TYPE'],
    [() => { report.directory = 1; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.filename = {}; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.compact = 'yes'; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.excludeEnv = 1; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.excludeNetwork = null; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.reportOnFatalError = 0; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.reportOnSignal = 'on'; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.reportOnUncaughtException = 1; }, 'ERR_INVALID_ARG_TYPE'],
    [() => { report.signal = 'SIGNOPE'; }, 'ERR_UNKNOWN_SIGNAL'],
    [() => { report.signal = 15; }, 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code] of bad) assert.throws(fn, { code });

  // [setting, default, another value]
  const settings = [
    ['directory', '', '/tmp/somewhere'],
    ['filename', '', 'named.json'],
    ['compact', false, true],
    ['excludeEnv', false, true],
    ['excludeNetwork', false, true],
    ['signal', 'SIGUSR2', 'SIGUSR1'],
    ['reportOnFatalError', false, true],
    ['reportOnUncaughtException', false, true],
  ];
  for (const [name, initial, other] of settings) {
    assert.strictEqual(report[name], initial, name);
    report[name] = other;
    assert.strictEqual(report[name], other, name);
    report[name] = initial;
  }
}

// The exclusion switches leave their sections out, and the endpoints of
// sockets keep only their numeric host.
{
  report.excludeEnv = true;
  report.excludeNetwork = true;
  const doc = report.getReport();
  assert.ok(!('environmentVariables' in doc));
  assert.ok(!('networkInterfaces' in doc.header));
  report.excludeEnv = false;
  report.excludeNetwork = false;
}

// The loop's handles: a listening socket and a timer.
const server = net.createServer().listen(0, '127.0.0.1', () => {
  const timer = setTimeout(() => {}, 100000);
  const handles = report.getReport().libuv;
  const listener = handles.find((h) => h.type === 'tcp' &&
    h.localEndpoint?.port === server.address().port);
  assert.ok(listener, JSON.stringify(handles));
  assert.strictEqual(listener.localEndpoint.ip4, '127.0.0.1');
  assert.strictEqual(listener.remoteEndpoint, null);
  assert.strictEqual(listener.is_active, true);
  assert.strictEqual(typeof listener.fd, 'number');
  const timers = handles.filter((h) => h.type === 'timer');
  assert.ok(timers.some((t) => t.firesInMsFromNow > 90000 && !t.expired),
            JSON.stringify(timers));
  clearTimeout(timer);
  server.close();
  writeFiles();
});

// Files: a generated name inside the report directory, an explicit name,
// and a directory that does not exist.
function writeFiles() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-report-'));
  report.directory = dir;
  const generated = report.writeReport();
  assert.match(generated,
               /^report\.\d{8}\.\d{6}\.\d+\.0\.\d+\.json$/);
  const second = report.writeReport();
  assert.notStrictEqual(second, generated);
  const doc = JSON.parse(fs.readFileSync(path.join(dir, generated), 'utf8'));
  assert.strictEqual(doc.header.filename, generated);
  assert.strictEqual(doc.header.trigger, 'API');
  assert.strictEqual(doc.header.event, 'JavaScript API');

  const err = new Error('given');
  assert.strictEqual(report.writeReport('mine.json', err), 'mine.json');
  const mine = JSON.parse(fs.readFileSync(path.join(dir, 'mine.json'), 'utf8'));
  assert.strictEqual(mine.javascriptStack.message, 'Error: given');
  // An error alone is taken as the error, not as a file name.
  assert.match(report.writeReport(err), /^report\./);

  report.compact = true;
  report.writeReport('compact.json');
  const compactText = fs.readFileSync(path.join(dir, 'compact.json'), 'utf8');
  assert.strictEqual(compactText.indexOf('\n'), compactText.length - 1);
  report.compact = false;

  report.directory = path.join(dir, 'missing');
  assert.strictEqual(report.writeReport('x.json'), '');
  report.directory = '';
  fs.rmSync(dir, { recursive: true });
}

// Every running child is a process handle with its pid, whichever way it
// was started (the common spawn, or one with a user id, which forks).
{
  const { spawn } = require('child_process');
  const children = [
    spawn('sleep', ['30']),
    spawn('sleep', ['30'], { uid: process.getuid() }),
  ];
  let started = 0;
  for (const child of children) {
    child.on('spawn', () => {
      if (++started < children.length) return;
      const handles = report.getReport().libuv;
      const processes = handles.filter((h) => h.type === 'process');
      for (const { pid } of children) {
        const entry = processes.find((h) => h.pid === pid);
        assert.ok(entry, `${pid} in ${JSON.stringify(handles)}`);
        assert.strictEqual(entry.is_active, true);
      }
      for (const c of children) c.kill();
    });
  }
}
