'use strict';

// An `env` object that inherits variables (Object.create(process.env, ...),
// the usual way to add one) gives the child every enumerable variable, own
// or inherited, on every path that starts one: each process spawn form,
// fork, a worker thread and a cluster worker.

const assert = require('assert');
const childProcess = require('child_process');
const cluster = require('cluster');
const { Worker } = require('worker_threads');

const names = ['ENV_OWN', 'ENV_INHERITED', 'ENV_SHADOWED', 'ENV_HIDDEN', 'PATH'];
const report = `console.log(JSON.stringify(Object.fromEntries(${JSON.stringify(names)}` +
  '.map((name) => [name, process.env[name] ?? null]))))';

if (process.argv[2] === 'child' || cluster.isWorker) {
  eval(report);
  process.exit(0);
}

const base = { ENV_INHERITED: 'base', ENV_SHADOWED: 'base' };
Object.setPrototypeOf(base, process.env);
const env = Object.create(base, {
  ENV_OWN: { value: 'own', enumerable: true },
  ENV_SHADOWED: { value: 'own', enumerable: true },
  ENV_HIDDEN: { value: 'hidden', enumerable: false },
});
const expected = {
  ENV_OWN: 'own',
  ENV_INHERITED: 'base',
  ENV_SHADOWED: 'own',
  ENV_HIDDEN: null,
  PATH: process.env.PATH,
};

const args = ['-e', report];
const collect = (stream) => new Promise((resolve) => {
  let text = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => { text += chunk; });
  stream.on('end', () => resolve(text));
});

// Each gives the child's report as text.
const paths = {
  spawn: () => collect(childProcess.spawn(process.execPath, args, { env }).stdout),
  spawnSync: () => childProcess.spawnSync(process.execPath, args, { env }).stdout.toString(),
  exec: () => new Promise((resolve, reject) => {
    childProcess.exec(`"${process.execPath}" "${__filename}" child`, { env },
                      (error, stdout) => (error ? reject(error) : resolve(stdout)));
  }),
  execSync: () => childProcess.execSync(`"${process.execPath}" "${__filename}" child`,
                                        { env }).toString(),
  execFile: () => new Promise((resolve, reject) => {
    childProcess.execFile(process.execPath, args, { env },
                          (error, stdout) => (error ? reject(error) : resolve(stdout)));
  }),
  execFileSync: () => childProcess.execFileSync(process.execPath, args, { env }).toString(),
  fork: () => collect(childProcess.fork(__filename, ['child'], { env, silent: true }).stdout),
  worker: () => collect(new Worker(report, { eval: true, env, stdout: true }).stdout),
  cluster: () => {
    cluster.setupPrimary({ exec: __filename, silent: true });
    return collect(cluster.fork(env).process.stdout);
  },
};

(async () => {
  for (const [name, run] of Object.entries(paths)) {
    const text = await run();
    assert.deepStrictEqual(JSON.parse(text), expected, name);
  }
})().then(() => {
  // The parent's own environment gained nothing.
  assert.strictEqual(process.env.ENV_OWN, undefined);
  assert.strictEqual(process.env.ENV_INHERITED, undefined);
});
