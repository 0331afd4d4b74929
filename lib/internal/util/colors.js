'use strict';

// Escape sequences for the few colours built-in modules print (test
// reports, assertion diffs), empty when the stream shows no colour.

let internalTTY;
function lazyInternalTTY() {
  internalTTY ??= require('internal/tty');
  return internalTTY;
}

const module_ = {
  blue: '',
  green: '',
  white: '',
  yellow: '',
  red: '',
  gray: '',
  clear: '',
  reset: '',
  hasColors: false,

  /** Whether `stream` is a terminal that shows colour, or colour is forced. */
  shouldColorize(stream) {
    if (process.env?.FORCE_COLOR !== undefined) {
      return lazyInternalTTY().getColorDepth() > 2;
    }
    return stream?.isTTY === true &&
      (typeof stream.getColorDepth === 'function' ? stream.getColorDepth() > 2 : true);
  },

  /** Sets the sequences for standard error's current state. */
  refresh() {
    const hasColors = module_.shouldColorize(process.stderr);
    module_.blue = hasColors ? '\u001b[34m' : '';
    module_.green = hasColors ? '\u001b[32m' : '';
    module_.white = hasColors ? '\u001b[39m' : '';
    module_.yellow = hasColors ? '\u001b[33m' : '';
    module_.red = hasColors ? '\u001b[31m' : '';
    module_.gray = hasColors ? '\u001b[90m' : '';
    module_.clear = hasColors ? '\u001bc' : '';
    module_.reset = hasColors ? '\u001b[0m' : '';
    module_.hasColors = hasColors;
  },
};

module_.refresh();

module.exports = module_;
