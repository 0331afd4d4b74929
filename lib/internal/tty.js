'use strict';

// How many colours a terminal shows, judged from the environment: an
// explicit FORCE_COLOR wins, NO_COLOR and a dumb terminal give none, then
// COLORTERM and TERM decide.

const {
  RegExpPrototypeExec,
  StringPrototypeToLowerCase,
} = primordials;

const { validateInteger } = require('internal/validators');
const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');

const COLORS_2 = 1;
const COLORS_16 = 4;
const COLORS_256 = 8;
const COLORS_16m = 24;

// TERM values known for 16 colours (and more, where TERM says so).
const TERM_16 = /^(?:xterm|screen|tmux|vt100|vt220|rxvt|linux|cygwin|ansi|konsole|putty|alacritty|kitty|foot|eterm)/;

function forcedDepth(value) {
  switch (value) {
    case '':
    case '1':
    case 'true':
      return COLORS_16;
    case '2':
      return COLORS_256;
    case '3':
      return COLORS_16m;
    default:
      return COLORS_2;
  }
}

/**
 * The colour depth in bits: 1, 4, 8 or 24.
 * @param {object} [env]
 */
function getColorDepth(env = process.env) {
  if (env.FORCE_COLOR !== undefined) return forcedDepth(env.FORCE_COLOR);
  if (env.NO_COLOR !== undefined) return COLORS_2;
  const term = env.TERM;
  if (term === undefined || term === 'dumb') return COLORS_2;
  const colorterm = env.COLORTERM;
  if (colorterm !== undefined) {
    const lower = StringPrototypeToLowerCase(colorterm);
    if (lower === 'truecolor' || lower === '24bit') return COLORS_16m;
  }
  if (RegExpPrototypeExec(/-direct$|truecolor|24bit/, term) !== null) {
    return COLORS_16m;
  }
  if (RegExpPrototypeExec(/256/, term) !== null) return COLORS_256;
  if (colorterm !== undefined) return COLORS_16;
  if (RegExpPrototypeExec(TERM_16, term) !== null) return COLORS_16;
  return COLORS_2;
}

/**
 * Whether the terminal shows at least `count` colours (16 by default).
 */
function hasColors(count, env) {
  if (env === undefined &&
      (count === undefined || (typeof count === 'object' && count !== null))) {
    env = count;
    count = 16;
  } else if (count === undefined) {
    count = 16;
  } else {
    validateInteger(count, 'count', 2);
  }
  if (env !== undefined && (typeof env !== 'object' || env === null)) {
    throw new ERR_INVALID_ARG_TYPE('env', 'Object', env);
  }
  return count <= 2 ** getColorDepth(env);
}

module.exports = {
  getColorDepth,
  hasColors,
};
