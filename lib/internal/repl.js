'use strict';

// The shell `vorn` opens on a terminal: settings from the environment
// (VORN_REPL_HISTORY, VORN_REPL_HISTORY_SIZE, VORN_REPL_MODE) and history
// kept across sessions.

const { Number, NumberIsInteger, StringPrototypeToLowerCase, StringPrototypeTrim } = primordials;

const path = require('path');
const REPL = require('repl');
const { setupHistory } = require('internal/repl/history');

const kDefaultHistorySize = 1000;

function createInternalRepl(env, options = { __proto__: null }, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = { __proto__: null };
  }
  let size = Number(env.VORN_REPL_HISTORY_SIZE);
  if (!NumberIsInteger(size) || size < 0) size = kDefaultHistorySize;
  const mode = StringPrototypeToLowerCase(StringPrototypeTrim(`${env.VORN_REPL_MODE ?? ''}`));
  const repl = REPL.start({
    prompt: '> ',
    useGlobal: true,
    ignoreUndefined: false,
    historySize: size,
    replMode: mode === 'strict' ? REPL.REPL_MODE_STRICT : REPL.REPL_MODE_SLOPPY,
    ...options,
  });
  // An empty VORN_REPL_HISTORY keeps history in memory only.
  let file = env.VORN_REPL_HISTORY;
  if (file === undefined) {
    const home = require('os').homedir();
    file = home ? path.join(home, '.vorn_repl_history') : '';
  }
  if (repl.terminal && StringPrototypeTrim(file) !== '') setupHistory(repl, file, size);
  if (typeof callback === 'function') callback(null, repl);
  return repl;
}

module.exports = { createInternalRepl };
