'use strict';

// File watchers in a temporary folder: fs.watch sees create, change and
// rename; the recursive watcher sees a new subfolder's files; watchFile
// reports the current and previous stat; fs.promises.watch iterates and
// stops on abort. Each step waits for its event, never for a fixed time.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-watch-'));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));

// Resolves once the watcher emits a change matching `want`.
function waitFor(watcher, want) {
  return new Promise((resolve) => {
    const onChange = (eventType, filename) => {
      if (eventType === want[0] && filename === want[1]) {
        watcher.removeListener('change', onChange);
        resolve();
      }
    };
    watcher.on('change', onChange);
  });
}

async function plainWatch() {
  const dir = fs.mkdtempSync(path.join(root, 'plain-'));
  const watcher = fs.watch(dir);
  let step = waitFor(watcher, ['rename', 'a.txt']);
  fs.writeFileSync(path.join(dir, 'a.txt'), 'one');
  await step;
  step = waitFor(watcher, ['change', 'a.txt']);
  fs.appendFileSync(path.join(dir, 'a.txt'), 'two');
  await step;
  step = waitFor(watcher, ['rename', 'b.txt']);
  fs.renameSync(path.join(dir, 'a.txt'), path.join(dir, 'b.txt'));
  await step;
  const closed = new Promise((resolve) => watcher.on('close', resolve));
  watcher.close();
  await closed;
  // A buffer encoding gives names as buffers.
  const bufWatcher = fs.watch(dir, { encoding: 'buffer' });
  const got = new Promise((resolve) => bufWatcher.once('change', (type, name) => resolve(name)));
  fs.writeFileSync(path.join(dir, 'c.txt'), 'x');
  assert.ok(Buffer.isBuffer(await got));
  bufWatcher.close();
}

async function recursiveWatch() {
  const dir = fs.mkdtempSync(path.join(root, 'deep-'));
  fs.mkdirSync(path.join(dir, 'old'));
  const watcher = fs.watch(dir, { recursive: true });
  let step = waitFor(watcher, ['rename', path.join('old', 'x.txt')]);
  fs.writeFileSync(path.join(dir, 'old', 'x.txt'), 'x');
  await step;
  step = waitFor(watcher, ['rename', 'new']);
  fs.mkdirSync(path.join(dir, 'new'));
  await step;
  step = waitFor(watcher, ['rename', path.join('new', 'y.txt')]);
  fs.writeFileSync(path.join(dir, 'new', 'y.txt'), 'y');
  await step;
  watcher.close();
}

async function pollingWatch() {
  // The first stat is taken in the background: keep growing the file until
  // a change shows, so no step depends on when that stat ran.
  const file = path.join(root, 'polled.txt');
  fs.writeFileSync(file, 'a');
  await new Promise((resolve) => {
    const grow = setInterval(() => fs.appendFileSync(file, 'b'), 30);
    const listener = (curr, prev) => {
      assert.ok(prev.size >= 1);
      assert.ok(curr.size > prev.size);
      assert.ok(curr.mtimeMs >= prev.mtimeMs);
      clearInterval(grow);
      fs.unwatchFile(file, listener);
      resolve();
    };
    fs.watchFile(file, { interval: 20 }, listener);
  });
  // A missing file reports zeroed stats first; once it exists, the change
  // has the zeroed stats as the previous ones.
  const later = path.join(root, 'later.txt');
  await new Promise((resolve) => {
    fs.watchFile(later, { interval: 20 }, (curr, prev) => {
      if (!curr.isFile()) {
        assert.strictEqual(curr.size, 0);
        fs.writeFileSync(later, 'x');
        return;
      }
      assert.strictEqual(prev.size, 0);
      assert.strictEqual(prev.isFile(), false);
      fs.unwatchFile(later);
      resolve();
    });
  });
}

async function promiseWatch() {
  const dir = fs.mkdtempSync(path.join(root, 'iter-'));
  const ac = new AbortController();
  const seen = [];
  const iterator = fs.promises.watch(dir, { signal: ac.signal });
  fs.writeFileSync(path.join(dir, 'p.txt'), 'x');
  await assert.rejects(async () => {
    for await (const event of iterator) {
      seen.push(event);
      if (event.filename === 'p.txt') ac.abort();
    }
  }, { name: 'AbortError' });
  assert.strictEqual(seen[0].filename, 'p.txt');
}

function errors() {
  assert.throws(() => fs.watch(path.join(root, 'missing')), { code: 'ENOENT', syscall: 'watch' });
  assert.throws(() => fs.watch(root, { recursive: 'yes' }), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => fs.watchFile(root), { code: 'ERR_INVALID_ARG_TYPE' });
}

(async () => {
  errors();
  await plainWatch();
  await recursiveWatch();
  await pollingWatch();
  await promiseWatch();
  console.log('ok');
})().then(null, (err) => {
  console.error(err);
  process.exit(1);
});
