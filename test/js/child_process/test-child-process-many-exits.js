// args: --expose-internals
'use strict';

// Hundreds of children ending together, on the main thread and in four
// workers at once: each child's exit code or signal must reach its own
// parent through 'exit', 'close' and the exec callbacks, whichever loop
// started it. A synchronous spawn in between blocks the main loop while
// children end; the common spawn and libuv's are both exercised.

const assert = require('assert');
const cp = require('child_process');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

const kSignals = ['SIGTERM', 'SIGKILL', 'SIGUSR1'];

// What child `i` of a loop numbered `base` does: an exit code that differs
// from its neighbours' and from the other loops', or now and then a signal.
function planFor(base, i) {
  if (i % 23 === 5) return { code: null, signal: kSignals[i % kSignals.length] };
  return { code: (base * 41 + i * 7) % 256, signal: null };
}

function script(plan) {
  return plan.signal ? `kill -${plan.signal.slice(3)} $$` : `exit ${plan.code}`;
}

// Starts `count` children four ways and resolves with the mismatches.
function runMany(base, count) {
  const mismatches = [];
  const waits = [];
  for (let i = 0; i < count; i++) {
    const plan = planFor(base, i);
    const name = `loop ${base} child ${i}`;
    waits.push(new Promise((resolve) => {
      const check = (what, got, want) => {
        try {
          assert.deepStrictEqual(got, want);
        } catch {
          mismatches.push(`${name} ${what}: ${JSON.stringify(got)} != ${JSON.stringify(want)}`);
        }
      };
      switch (i % 4) {
        case 0: {
          // No stdio at all, as in the plainest fire-and-forget spawn.
          const child = cp.spawn('/bin/sh', ['-c', script(plan)], { stdio: 'ignore' });
          let exit;
          child.on('exit', (code, signal) => { exit = { code, signal }; });
          child.on('close', (code, signal) => {
            check('exit', exit, plan);
            check('close', { code, signal }, plan);
            resolve();
          });
          break;
        }
        case 1: {
          // Pipes: 'close' waits for the output as well as the exit.
          const child = cp.spawn('/bin/sh', ['-c', `echo ${name}; ${script(plan)}`]);
          let out = '';
          child.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
          child.on('close', (code, signal) => {
            check('close', { code, signal, out }, { ...plan, out: `${name}\n` });
            resolve();
          });
          break;
        }
        case 2:
        case 3: {
          const callback = (err, stdout) => {
            const got = err ? { code: err.code ?? null, signal: err.signal ?? null } :
              { code: 0, signal: null };
            check('callback', { ...got, stdout }, { ...plan, stdout: `${i}\n` });
            resolve();
          };
          const text = `echo ${i}; ${script(plan)}`;
          if (i % 4 === 2) {
            cp.execFile('/bin/sh', ['-c', text], callback);
          } else {
            cp.exec(text, callback);
          }
          break;
        }
      }
    }));
  }
  return Promise.all(waits).then(() => mismatches);
}

if (!isMainThread) {
  runMany(workerData.base, workerData.count).then((mismatches) => {
    parentPort.postMessage(mismatches);
  });
} else {
  const { internalBinding } = require('internal/test/binding');
  let finished = false;
  process.on('exit', (code) => {
    if (code === 0) assert.ok(finished, 'every child was reported');
  });

  (async () => {
    const workers = [];
    for (let k = 1; k <= 4; k++) {
      workers.push(new Promise((resolve, reject) => {
        const worker = new Worker(__filename, { workerData: { base: k, count: 200 } });
        worker.once('message', resolve);
        worker.once('error', reject);
      }));
    }
    const main = runMany(0, 300);
    // The main loop is blocked here while children of every loop end.
    for (const code of [0, 7, 200]) {
      const result = cp.spawnSync('/bin/sh', ['-c', `echo sync; exit ${code}`],
                                  { encoding: 'utf8' });
      assert.deepStrictEqual([result.status, result.signal, result.stdout],
                             [code, null, 'sync\n']);
    }
    const all = [await main, ...await Promise.all(workers)];
    assert.deepStrictEqual(all.flat(), []);

    // The same through libuv's spawn.
    const processWrap = internalBinding('process_wrap');
    processWrap.setSpawnWithoutCopy(false);
    assert.deepStrictEqual(await runMany(9, 100), []);
    processWrap.setSpawnWithoutCopy(true);
    finished = true;
  })().catch((err) => {
    console.error(err);
    process.exitCode = 1;
  });
}
