'use strict';

// Terminal escape sequences and the decoding of terminal input into named
// keys ({ name, ctrl, meta, shift, sequence }).

const {
  ArrayPrototypePush,
  RegExpPrototypeExec,
  StringFromCharCode,
  StringPrototypeCharCodeAt,
  StringPrototypeCodePointAt,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
} = primordials;

const kEscape = '\x1b';

/** A control sequence introducer: CSI`2K` is "ESC [ 2 K". */
function CSI(strings, ...args) {
  let ret = `${kEscape}[`;
  for (let n = 0; n < strings.length; n++) {
    ret += strings[n];
    if (n < args.length) ret += args[n];
  }
  return ret;
}

CSI.kEscape = kEscape;
CSI.kClearToLineBeginning = CSI`1K`;
CSI.kClearToLineEnd = CSI`0K`;
CSI.kClearLine = CSI`2K`;
CSI.kClearScreenDown = CSI`0J`;

// Final characters of cursor-key sequences (ESC [ x and ESC O x).
const kLetterKeys = {
  __proto__: null,
  A: 'up', B: 'down', C: 'right', D: 'left', E: 'clear', F: 'end', H: 'home',
  P: 'f1', Q: 'f2', R: 'f3', S: 'f4', Z: 'tab',
};

// ESC [ n ~ sequences by their number.
const kTildeKeys = {
  __proto__: null,
  1: 'home', 2: 'insert', 3: 'delete', 4: 'end', 5: 'pageup', 6: 'pagedown', 7: 'home',
  8: 'end', 11: 'f1', 12: 'f2', 13: 'f3', 14: 'f4', 15: 'f5', 17: 'f6', 18: 'f7', 19: 'f8',
  20: 'f9', 21: 'f10', 23: 'f11', 24: 'f12',
};

function keyOfChar(ch, meta) {
  const key = { sequence: meta ? kEscape + ch : ch, name: undefined, ctrl: false, meta, shift: false };
  const code = StringPrototypeCharCodeAt(ch, 0);
  if (ch === '\r') {
    key.name = 'return';
  } else if (ch === '\n') {
    key.name = 'enter';
  } else if (ch === '\t') {
    key.name = 'tab';
  } else if (ch === '\b' || ch === '\x7f') {
    key.name = 'backspace';
  } else if (ch === kEscape) {
    key.name = 'escape';
  } else if (ch === ' ') {
    key.name = 'space';
  } else if (code > 0 && code <= 0x1a) {
    key.name = StringFromCharCode(code + 96);
    key.ctrl = true;
  } else if (RegExpPrototypeExec(/^[0-9a-z]$/, ch) !== null) {
    key.name = ch;
  } else if (RegExpPrototypeExec(/^[A-Z]$/, ch) !== null) {
    key.name = StringPrototypeToLowerCase(ch);
    key.shift = true;
  }
  return key;
}

// Applies the xterm modifier parameter (1 + shift|meta<<1|ctrl<<2).
function applyModifier(key, modifier) {
  const bits = (modifier || 1) - 1;
  key.shift = (bits & 1) !== 0;
  key.meta = (bits & 10) !== 0;
  key.ctrl = (bits & 4) !== 0;
}

/**
 * Splits terminal input into keys.
 * @param {string} text
 * @returns {{ keys: Array<[string|undefined, object]>, rest: string }}
 *   `rest` is an escape sequence still incomplete at the end of `text`
 */
function decodeKeys(text) {
  const keys = [];
  let i = 0;
  const len = text.length;
  while (i < len) {
    const ch = text[i];
    if (ch !== kEscape) {
      // Whole code points, so astral characters stay one key.
      const cp = StringPrototypeCodePointAt(text, i);
      const width = cp > 0xffff ? 2 : 1;
      const s = StringPrototypeSlice(text, i, i + width);
      ArrayPrototypePush(keys, [s, keyOfChar(s, false)]);
      i += width;
      continue;
    }
    if (i + 1 >= len) return { keys, rest: StringPrototypeSlice(text, i) };
    const next = text[i + 1];
    if (next !== '[' && next !== 'O') {
      // ESC + key: the key with meta (or a second ESC).
      if (next === kEscape) {
        ArrayPrototypePush(keys, [kEscape, keyOfChar(kEscape, false)]);
        i += 1;
        continue;
      }
      const key = keyOfChar(next, true);
      ArrayPrototypePush(keys, [undefined, key]);
      i += 2;
      continue;
    }
    let j = i + 2;
    // The Linux console's function keys: ESC [ [ A ... E.
    if (next === '[' && text[j] === '[') j++;
    const paramStart = j;
    while (j < len && RegExpPrototypeExec(/[0-9;]/, text[j]) !== null) j++;
    if (j >= len) return { keys, rest: StringPrototypeSlice(text, i) };
    const final = text[j];
    const params = StringPrototypeSlice(text, paramStart, j);
    const sequence = StringPrototypeSlice(text, i, j + 1);
    const key = { sequence, name: undefined, ctrl: false, meta: false, shift: false, code: undefined };
    const parts = params === '' ? [] : params.split(';');
    if (final === '~') {
      key.name = kTildeKeys[parts[0]];
      applyModifier(key, +parts[1]);
      key.code = `[${parts[0]}~`;
    } else if (text[paramStart - 1] === '[' && paramStart - i === 3) {
      // ESC [ [ A: f1 ... f5 on the Linux console.
      key.name = { __proto__: null, A: 'f1', B: 'f2', C: 'f3', D: 'f4', E: 'f5' }[final];
      key.code = `[[${final}`;
    } else {
      key.name = kLetterKeys[final];
      applyModifier(key, +(parts.length > 1 ? parts[1] : parts[0]));
      if (final === 'Z') key.shift = true;
      key.code = `${next}${final}`;
    }
    ArrayPrototypePush(keys, [undefined, key]);
    i = j + 1;
  }
  return { keys, rest: '' };
}

/** The longest common start of the strings. */
function commonPrefix(strings) {
  if (strings.length === 0) return '';
  let min = strings[0];
  let max = strings[0];
  for (let i = 1; i < strings.length; i++) {
    if (strings[i] < min) min = strings[i];
    if (strings[i] > max) max = strings[i];
  }
  let n = 0;
  while (n < min.length && min[n] === max[n]) n++;
  return StringPrototypeSlice(min, 0, n);
}

module.exports = {
  CSI,
  commonPrefix,
  decodeKeys,
  kEscape,
};
