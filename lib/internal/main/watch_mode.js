'use strict';

// `vorn --watch app.js`: runs the program in a child process and restarts
// it when the entry, a file it loaded, or a --watch-path changes.
// Parameters: process, require, internalBinding, primordials.

const {
  Promise,
} = primordials;

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { getOptionValue } = require('internal/options');

prepareMainThreadExecution(false, false);
markBootstrapComplete();

const path = require('path');
const { spawn } = require('child_process');
const { FilesWatcher } = require('internal/watch_mode/files_watcher');

const entry = process.argv[1];
const watchPaths = getOptionValue('--watch-path');
const preserveOutput = getOptionValue('--watch-preserve-output');
const killSignal = getOptionValue('--watch-kill-signal') || 'SIGTERM';

if (entry === undefined) {
  process.stderr.write('--watch requires a file to run\n');
  process.exit(9);
}

// The child gets the same flags, less those that make this a watcher.
const kWatchValueFlags = ['--watch-path', '--watch-kill-signal'];
const childArgs = [];
for (let i = 0; i < process.execArgv.length; i++) {
  const arg = process.execArgv[i];
  if (arg === '--watch' || arg === '--watch-preserve-output' || arg.startsWith('--watch-')) {
    if (kWatchValueFlags.includes(arg)) i++;
    continue;
  }
  childArgs.push(arg);
}
childArgs.push(...process.argv.slice(1));

const watcher = new FilesWatcher();
for (const target of watchPaths) watcher.watchPath(target);
if (watchPaths.length === 0) watcher.filterFile(path.resolve(entry));

let child = null;
let running = false;

function start() {
  child = spawn(process.execPath, childArgs, {
    stdio: ['inherit', 'inherit', 'inherit', 'ipc'],
    env: { __proto__: null, ...process.env, VORN_WATCH_REPORT_DEPENDENCIES: watchPaths.length === 0 ? '1' : '' },
  });
  running = true;
  if (watchPaths.length === 0) watcher.watchChildProcessModules(child);
  const current = child;
  current.on('exit', (code, signal) => {
    running = false;
    // Files the program reported just before it ended are still in the
    // channel: report the end once the channel has drained.
    const report = () => {
      if (current !== child || restarting || signal !== null) return;
      const how = code === 0 ? 'Completed' : 'Failed';
      process.stdout.write(`${how} running '${entry}'. Waiting for file changes before restarting...\n`);
    };
    if (current.connected) current.once('disconnect', report);
    else report();
  });
}

function stop() {
  return new Promise((resolve) => {
    if (child === null || !running) return resolve();
    child.once('exit', resolve);
    child.kill(killSignal);
  });
}

let restarting = false;
watcher.on('changed', async () => {
  if (restarting) return;
  restarting = true;
  await stop();
  if (!preserveOutput && process.stdout.isTTY) process.stdout.write('\u001bc');
  process.stdout.write(`Restarting '${entry}'\n`);
  start();
  restarting = false;
});

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    watcher.clear();
    await stop();
    process.exit();
  });
}

start();
