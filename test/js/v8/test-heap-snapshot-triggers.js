'use strict';

// Snapshots the program does not ask for itself: on a signal, into
// --diagnostic-dir; and what the permission model lets through.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-heap-triggers-'));
const snapshotsIn = (where) => fs.readdirSync(where).filter((f) => f.endsWith('.heapsnapshot'));
try {
  // The signal writes one snapshot per delivery into the diagnostic
  // directory; the program goes on.
  const diag = path.join(dir, 'diag');
  fs.mkdirSync(diag);
  const signalled = spawnSync(process.execPath, [
    '--heapsnapshot-signal=SIGUSR2', `--diagnostic-dir=${diag}`, '-e',
    `process.kill(process.pid, 'SIGUSR2');
     setTimeout(() => { process.kill(process.pid, 'SIGUSR2');
                        setTimeout(() => console.log('after'), 200); }, 200);`,
  ], { cwd: dir, encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(signalled.status, 0, signalled.stderr);
  assert.strictEqual(signalled.stdout, 'after\n');
  const written = snapshotsIn(diag);
  assert.strictEqual(written.length, 2, written.join());
  for (const name of written) {
    assert.match(name, /^Heap\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.heapsnapshot$/);
    const doc = JSON.parse(fs.readFileSync(path.join(diag, name), 'latin1'));
    assert.strictEqual(doc.nodes.length, doc.snapshot.node_count * doc.snapshot.meta.node_fields.length);
  }
  assert.deepStrictEqual(snapshotsIn(dir), []);

  // [extra options, expected outcome of writeHeapSnapshot() in dir]
  const permissions = [
    [['--permission', '--allow-fs-read=*'], 'ERR_ACCESS_DENIED'],
    [['--permission', '--allow-fs-read=*', `--allow-fs-write=${dir}`], 'written'],
  ];
  for (const [flags, expected] of permissions) {
    const child = spawnSync(process.execPath, [...flags, '-e', `
      try { console.log(require('v8').writeHeapSnapshot() ? 'written' : 'none'); }
      catch (err) { console.log(err.code); }
      try { require('v8').setHeapSnapshotNearHeapLimit(1); console.log('installed'); }
      catch (err) { console.log(err.code); }`,
    ], { cwd: dir, encoding: 'utf8', timeout: 60000 });
    const installed = expected === 'written' ? 'installed' : expected;
    assert.strictEqual(child.stdout, `${expected}\n${installed}\n`, child.stderr);
    assert.strictEqual(snapshotsIn(dir).length, expected === 'written' ? 1 : 0);
    for (const name of snapshotsIn(dir)) fs.unlinkSync(path.join(dir, name));
  }

  // Bad limits are refused by the script layer.
  const v8 = require('v8');
  for (const [limit, code] of [[0, 'ERR_OUT_OF_RANGE'], [-1, 'ERR_OUT_OF_RANGE'],
                               [1.5, 'ERR_OUT_OF_RANGE'], [2 ** 32, 'ERR_OUT_OF_RANGE'],
                               ['1', 'ERR_INVALID_ARG_TYPE']])
    assert.throws(() => v8.setHeapSnapshotNearHeapLimit(limit), { code }, String(limit));
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
