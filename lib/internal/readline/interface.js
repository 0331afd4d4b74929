'use strict';

// The line reader behind readline and readline/promises: splits input into
// lines, and on a terminal edits the line in place (cursor keys, history,
// completion, Ctrl shortcuts).

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeReverse,
  ArrayPrototypeShift,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  DateNow,
  FunctionPrototypeCall,
  MathCeil,
  MathFloor,
  MathMax,
  MathMin,
  NumberIsFinite,
  NumberIsNaN,
  ObjectSetPrototypeOf,
  Promise,
  RegExpPrototypeExec,
  StringPrototypeCodePointAt,
  StringPrototypeEndsWith,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
  Symbol,
  SymbolAsyncIterator,
  hardenRegExp,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_USE_AFTER_CLOSE },
  AbortError,
} = require('internal/errors');
const {
  validateAbortSignal,
  validateArray,
  validateNumber,
  validateString,
  validateUint32,
} = require('internal/validators');
const { kEmptyObject } = require('internal/util');
const { getStringWidth, stripVTControlCharacters } = require('internal/util/inspect');
const EventEmitter = require('events');
const { StringDecoder } = require('string_decoder');
const { commonPrefix } = require('internal/readline/utils');
const { clearLine, clearScreenDown, cursorTo, moveCursor } =
  require('internal/readline/callbacks');
const emitKeypressEvents = require('internal/readline/emitKeypressEvents');

const kHistorySize = 30;
const kMaxUndoRedoStackSize = 2048;
const kMincrlfDelay = 100;
// Line ends in input that is not a terminal.
const lineEnding = hardenRegExp(/\r?\n|\r(?!\n)/g);
const kLineBreak = hardenRegExp(/\r\n|\n|\r/);
const kNewline = hardenRegExp(/\r?\n/);

const kQuestionCallback = Symbol('_questionCallback');
const kOldPrompt = Symbol('_oldPrompt');
const kPrompt = Symbol('_prompt');
const kLineBuffer = Symbol('_line_buffer');
const kSawReturnAt = Symbol('_sawReturnAt');
const kPrevRows = Symbol('prevRows');
const kDecoder = Symbol('_decoder');
const kLineObjectStream = Symbol('line object stream');
const kOnSelfCloseWithoutTerminal = Symbol('_onSelfCloseWithoutTerminal');
const kOnSelfCloseWithTerminal = Symbol('_onSelfCloseWithTerminal');
const kQuestionCancel = Symbol('_questionCancel');
const kQuestion = Symbol('_question');
const kSubstringSearch = Symbol('_substringSearch');
const kTtyWrite = Symbol('_ttyWrite');
const kRefreshLine = Symbol('_refreshLine');
const kOnLine = Symbol('_onLine');
const kNormalWrite = Symbol('_normalWrite');
const kInsertString = Symbol('_insertString');
const kAddHistory = Symbol('_addHistory');
const kSetRawMode = Symbol('_setRawMode');
const kWriteToOutput = Symbol('_writeToOutput');
const kLine = Symbol('_line');
const kHistoryIndex = Symbol('_historyIndex');
const kSavedLine = Symbol('_savedLine');
const kTabComplete = Symbol('_tabComplete');
const kCompleteLine = Symbol('_completeLine');
const kCompleting = Symbol('_completing');
const kKeysDuringCompletion = Symbol('_keysDuringCompletion');
const kPaused = Symbol('_paused');
const kMoveCursorTo = Symbol('_moveCursor');
const kWordLeft = Symbol('_wordLeft');
const kWordRight = Symbol('_wordRight');
const kDeleteLeft = Symbol('_deleteLeft');
const kDeleteRight = Symbol('_deleteRight');
const kDeleteWordLeft = Symbol('_deleteWordLeft');
const kDeleteWordRight = Symbol('_deleteWordRight');
const kDeleteLineLeft = Symbol('_deleteLineLeft');
const kDeleteLineRight = Symbol('_deleteLineRight');
const kHistoryNext = Symbol('_historyNext');
const kHistoryPrev = Symbol('_historyPrev');
const kPreviousKey = Symbol('_previousKey');


let Readable;

function InterfaceConstructor(input, output, completer, terminal) {
  FunctionPrototypeCall(EventEmitter, this);

  let history;
  let historySize;
  let removeHistoryDuplicates = false;
  let crlfDelay;
  let prompt = '> ';
  let signal;

  if (input?.input) {
    // An options object.
    output = input.output;
    completer = input.completer;
    terminal = input.terminal;
    history = input.history;
    historySize = input.historySize;
    signal = input.signal;
    if (input.tabSize !== undefined) validateUint32(input.tabSize, 'tabSize', true);
    this.tabSize = input.tabSize ?? 8;
    removeHistoryDuplicates = !!input.removeHistoryDuplicates;
    if (input.prompt !== undefined) prompt = input.prompt;
    if (input.escapeCodeTimeout !== undefined) {
      if (NumberIsFinite(input.escapeCodeTimeout) && input.escapeCodeTimeout > 0) {
        this.escapeCodeTimeout = input.escapeCodeTimeout;
      } else {
        throw new ERR_INVALID_ARG_VALUE('input.escapeCodeTimeout', input.escapeCodeTimeout);
      }
    }
    if (signal) validateAbortSignal(signal, 'options.signal');
    crlfDelay = input.crlfDelay;
    input = input.input;
  } else {
    this.tabSize = 8;
  }
  this.escapeCodeTimeout ??= 500;

  if (completer !== undefined && typeof completer !== 'function') {
    throw new ERR_INVALID_ARG_VALUE('completer', completer);
  }
  if (history === undefined) {
    history = [];
  } else {
    validateArray(history, 'history');
  }
  if (historySize === undefined) historySize = kHistorySize;
  if (typeof historySize !== 'number' || NumberIsNaN(historySize) || historySize < 0) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('historySize', historySize);
  }
  // Without an explicit choice, a terminal output means terminal editing.
  if (terminal === undefined && !(output === null || output === undefined)) {
    terminal = !!output.isTTY;
  }

  this.line = '';
  this.cursor = 0;
  this.history = history;
  this.historySize = historySize;
  this.removeHistoryDuplicates = removeHistoryDuplicates;
  this.crlfDelay = crlfDelay ? MathMax(kMincrlfDelay, crlfDelay) : kMincrlfDelay;
  this.completer = completer;
  this.output = output;
  this.input = input;
  this.terminal = !!terminal;
  this.closed = false;
  this[kPaused] = false;
  this[kPrompt] = prompt;
  this[kQuestionCallback] = null;
  this[kOldPrompt] = '';
  this[kLineBuffer] = null;
  this[kCompleting] = false;
  this[kKeysDuringCompletion] = [];
  this[kSawReturnAt] = 0;
  this[kPrevRows] = 0;
  this[kHistoryIndex] = -1;
  this[kSavedLine] = '';
  this[kLineObjectStream] = undefined;

  const onData = (data) => this[kNormalWrite](data);
  const onEnd = () => {
    if (typeof this[kLineBuffer] === 'string' && this[kLineBuffer].length > 0) {
      this.emit('line', this[kLineBuffer]);
    }
    this.close();
  };
  const onTermEnd = () => {
    if (typeof this.line === 'string' && this.line.length > 0) this.emit('line', this.line);
    this.close();
  };
  const onKeypress = (s, key) => {
    this[kTtyWrite](s, key);
  };
  const onResize = () => this[kRefreshLine]();
  // The input's failures (a file that cannot be opened or read) are the
  // interface's: its 'error' listeners and its async iterator get them.
  const onError = (err) => this.emit('error', err);

  this[kDecoder] = new StringDecoder('utf8');

  if (!this.terminal) {
    input.on('error', onError);
    input.on('data', onData);
    input.on('end', onEnd);
    this.once('close', () => {
      input.removeListener('error', onError);
      input.removeListener('data', onData);
      input.removeListener('end', onEnd);
    });
  } else {
    emitKeypressEvents(input, this);
    input.on('error', onError);
    input.on('keypress', onKeypress);
    input.on('end', onTermEnd);
    this[kSetRawMode](true);
    this.terminal = true;
    if (output !== null && output !== undefined) output.on('resize', onResize);
    this.once('close', () => {
      input.removeListener('error', onError);
      input.removeListener('keypress', onKeypress);
      input.removeListener('end', onTermEnd);
      if (output !== null && output !== undefined) output.removeListener('resize', onResize);
    });
  }

  if (signal) {
    const onAborted = () => this.close();
    if (signal.aborted) {
      process.nextTick(onAborted);
    } else {
      signal.addEventListener('abort', onAborted, { once: true });
      this.once('close', () => signal.removeEventListener('abort', onAborted));
    }
  }

  input.resume();
}

ObjectSetPrototypeOf(InterfaceConstructor.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(InterfaceConstructor, EventEmitter);

class Interface extends InterfaceConstructor {
  // eslint-disable-next-line no-useless-constructor
  constructor(input, output, completer, terminal) {
    super(input, output, completer, terminal);
  }

  get columns() {
    if (this.output && this.output.columns) return this.output.columns;
    return Infinity;
  }

  /** @param {string} prompt */
  setPrompt(prompt) {
    this[kPrompt] = prompt;
  }

  getPrompt() {
    return this[kPrompt];
  }

  [kSetRawMode](mode) {
    const wasInRawMode = this.input.isRaw;
    if (typeof this.input.setRawMode === 'function') this.input.setRawMode(mode);
    return wasInRawMode;
  }

  /**
   * Writes the prompt (redrawing the line on a terminal) and resumes input.
   * @param {boolean} [preserveCursor]
   */
  prompt(preserveCursor) {
    if (this[kPaused]) this.resume();
    if (this.terminal && process.env.TERM !== 'dumb') {
      if (!preserveCursor) this.cursor = 0;
      this[kRefreshLine]();
    } else {
      this[kWriteToOutput](this[kPrompt]);
    }
  }

  [kQuestion](query, cb) {
    if (this.closed) throw new ERR_USE_AFTER_CLOSE('readline');
    if (this[kQuestionCallback]) {
      this.prompt();
    } else {
      this[kOldPrompt] = this[kPrompt];
      this.setPrompt(query);
      this[kQuestionCallback] = cb;
      this.prompt();
    }
  }

  [kOnLine](line) {
    if (this[kQuestionCallback]) {
      const cb = this[kQuestionCallback];
      this[kQuestionCallback] = null;
      this.setPrompt(this[kOldPrompt]);
      cb(line);
    } else {
      this.emit('line', line);
    }
  }

  [kQuestionCancel]() {
    if (this[kQuestionCallback]) {
      this[kQuestionCallback] = null;
      this.setPrompt(this[kOldPrompt]);
      this.clearLine();
    }
  }

  [kWriteToOutput](stringToWrite) {
    validateString(stringToWrite, 'stringToWrite');
    if (this.output !== null && this.output !== undefined) this.output.write(stringToWrite);
  }

  [kAddHistory]() {
    if (this.line.length === 0) return '';
    // An empty history size keeps nothing.
    if (this.historySize === 0) return this.line;
    // Lines of spaces only are not remembered.
    if (StringPrototypeTrim(this.line).length === 0) return this.line;

    if (this.history.length === 0 || this.history[0] !== this.line) {
      if (this.removeHistoryDuplicates) {
        const dupIndex = ArrayPrototypeIndexOf(this.history, this.line);
        if (dupIndex !== -1) ArrayPrototypeSplice(this.history, dupIndex, 1);
      }
      ArrayPrototypeUnshift(this.history, this.line);
      if (this.history.length > this.historySize) ArrayPrototypePop(this.history);
    }
    this[kHistoryIndex] = -1;
    const line = this.history[0];
    this.emit('history', this.history);
    return line;
  }

  // Redraws prompt and line, leaving the cursor where it belongs.
  [kRefreshLine]() {
    const line = this[kPrompt] + this.line;
    const dispPos = this._getDisplayPos(line);
    const lineCols = dispPos.cols;
    const lineRows = dispPos.rows;
    const cursorPos = this.getCursorPos();

    const prevRows = this[kPrevRows] || 0;
    if (prevRows > 0) moveCursor(this.output, 0, -prevRows);
    cursorTo(this.output, 0);
    clearScreenDown(this.output);
    this[kWriteToOutput](line);
    // A full last row: force the terminal to wrap.
    if (lineCols === 0) this[kWriteToOutput](' ');
    cursorTo(this.output, cursorPos.cols);
    const diff = lineRows - cursorPos.rows;
    if (diff > 0) moveCursor(this.output, 0, -diff);
    this[kPrevRows] = cursorPos.rows;
  }

  /** Removes the line being typed from the screen. */
  clearLine() {
    this[kMoveCursorTo](this.line.length);
    this[kWriteToOutput]('\r\n');
    this.line = '';
    this.cursor = 0;
    this[kPrevRows] = 0;
  }

  close() {
    if (this.closed) return;
    this.pause();
    if (this.terminal) this[kSetRawMode](false);
    this.closed = true;
    this.emit('close');
  }

  pause() {
    if (this[kPaused]) return;
    this.input.pause();
    this[kPaused] = true;
    this.emit('pause');
    return this;
  }

  resume() {
    if (!this[kPaused]) return;
    this.input.resume();
    this[kPaused] = false;
    this.emit('resume');
    return this;
  }

  /**
   * Feeds text (or, on a terminal, a key) as if typed.
   * @param {string} d
   * @param {object} [key]
   */
  write(d, key) {
    if (this[kPaused]) this.resume();
    if (this.terminal) {
      this[kTtyWrite](d, key);
    } else {
      this[kNormalWrite](d);
    }
  }

  [kNormalWrite](b) {
    if (b === undefined) return;
    let string = typeof b === 'string' ? b : this[kDecoder].write(b);
    if (this[kSawReturnAt] && DateNow() - this[kSawReturnAt] <= this.crlfDelay) {
      // The \n of a \r\n split across two chunks.
      if (string.codePointAt(0) === 10) string = StringPrototypeSlice(string, 1);
      this[kSawReturnAt] = 0;
    }

    const newPartContainsEnding = RegExpPrototypeExec(lineEnding, string) !== null;
    lineEnding.lastIndex = 0;
    if (typeof this[kLineBuffer] === 'string' && this[kLineBuffer].length > 0) {
      string = this[kLineBuffer] + string;
      this[kLineBuffer] = null;
    }
    if (!newPartContainsEnding) {
      this[kLineBuffer] = string;
      return;
    }
    this[kSawReturnAt] = StringPrototypeEndsWith(string, '\r') ? DateNow() : 0;
    const lines = StringPrototypeSplit(string, lineEnding);
    // The part after the last line end waits for more.
    this[kLineBuffer] = ArrayPrototypePop(lines);
    for (let i = 0; i < lines.length; i++) {
      this[kOnLine](lines[i]);
      // A handler may close the interface: stop there.
      if (this.closed) break;
    }
  }

  [kInsertString](c) {
    if (this.cursor < this.line.length) {
      const beg = StringPrototypeSlice(this.line, 0, this.cursor);
      const end = StringPrototypeSlice(this.line, this.cursor, this.line.length);
      this.line = beg + c + end;
      this.cursor += c.length;
      this[kRefreshLine]();
    } else {
      const oldPos = this.getCursorPos();
      this.line += c;
      this.cursor += c.length;
      const newPos = this.getCursorPos();
      if (oldPos.rows < newPos.rows) {
        this[kRefreshLine]();
      } else {
        this[kWriteToOutput](c);
      }
    }
  }

  // Keys that arrive while a completion is pending (the rest of the same
  // input chunk, or a fast typist) wait for it, so they apply to the
  // completed line and not to the one the Tab saw.
  async [kTabComplete](lastKeypressWasTab) {
    this[kCompleting] = true;
    try {
      await this[kCompleteLine](lastKeypressWasTab);
    } finally {
      this[kCompleting] = false;
      const queued = this[kKeysDuringCompletion];
      while (queued.length > 0 && !this[kCompleting] && !this.closed) {
        const { 0: s, 1: key } = ArrayPrototypeShift(queued);
        this[kTtyWrite](s, key);
      }
    }
  }

  async [kCompleteLine](lastKeypressWasTab) {
    this.pause();
    const string = StringPrototypeSlice(this.line, 0, this.cursor);
    let value;
    try {
      value = await new Promise((resolve, reject) => {
        const ret = this.completer(string, (err, result) => {
          if (err) reject(err);
          else resolve(result);
        });
        // Completers may also return [completions, substring] directly.
        if (ret !== undefined) {
          if (typeof ret.then === 'function') ret.then(resolve, reject);
          else resolve(ret);
        }
      });
    } catch (err) {
      this[kWriteToOutput](`Tab completion error: ${err}`);
      return;
    } finally {
      this.resume();
    }
    const { 0: completions, 1: completeOn } = value;
    if (!completions || completions.length === 0) return;

    const prefix = commonPrefix(completions);
    if (prefix.length > completeOn.length) {
      this[kInsertString](StringPrototypeSlice(prefix, completeOn.length));
      return;
    }
    if (!lastKeypressWasTab) return;

    // A second Tab lists the choices in columns.
    let width = 0;
    for (let i = 0; i < completions.length; i++) {
      width = MathMax(width, getStringWidth(completions[i]));
    }
    width += 2;
    const maxColumns = MathMax(1, MathFloor(this.columns / width));
    let line = '\r\n';
    let col = 0;
    for (let i = 0; i < completions.length; i++) {
      const completion = completions[i];
      if (completion === '' || col === maxColumns) {
        line += '\r\n';
        col = 0;
      }
      if (completion === '') continue;
      line += completion + StringPrototypeRepeat(' ', width - getStringWidth(completion));
      col++;
    }
    this[kWriteToOutput](`${line}\r\n`);
    this[kRefreshLine]();
  }

  [kMoveCursorTo](position) {
    const oldPos = this.getCursorPos();
    this.cursor = MathMax(0, MathMin(position, this.line.length));
    const newPos = this.getCursorPos();
    if (oldPos.rows === newPos.rows) {
      moveCursor(this.output, newPos.cols - oldPos.cols, 0);
    } else {
      this[kRefreshLine]();
    }
  }

  [kWordLeft]() {
    if (this.cursor > 0) {
      const leading = StringPrototypeSlice(this.line, 0, this.cursor);
      const match = RegExpPrototypeExec(/(?:[^\w\s]+|\w+|)\s*$/, leading);
      this[kMoveCursorTo](this.cursor - match[0].length);
    }
  }

  [kWordRight]() {
    if (this.cursor < this.line.length) {
      const trailing = StringPrototypeSlice(this.line, this.cursor);
      const match = RegExpPrototypeExec(/^(?:\s+|[^\w\s]+|\w+)\s*/, trailing);
      this[kMoveCursorTo](this.cursor + match[0].length);
    }
  }

  [kDeleteLeft]() {
    if (this.cursor > 0 && this.line.length > 0) {
      // A whole surrogate pair at once.
      const charSize = this.cursor >= 2 &&
        StringPrototypeCodePointAt(this.line, this.cursor - 2) > 0xffff ? 2 : 1;
      this.line = StringPrototypeSlice(this.line, 0, this.cursor - charSize) +
        StringPrototypeSlice(this.line, this.cursor);
      this.cursor -= charSize;
      this[kRefreshLine]();
    }
  }

  [kDeleteRight]() {
    if (this.cursor < this.line.length) {
      const charSize = StringPrototypeCodePointAt(this.line, this.cursor) > 0xffff ? 2 : 1;
      this.line = StringPrototypeSlice(this.line, 0, this.cursor) +
        StringPrototypeSlice(this.line, this.cursor + charSize);
      this[kRefreshLine]();
    }
  }

  [kDeleteWordLeft]() {
    if (this.cursor > 0) {
      let leading = StringPrototypeSlice(this.line, 0, this.cursor);
      const match = RegExpPrototypeExec(/(?:[^\w\s]+|\w+|)\s*$/, leading);
      leading = StringPrototypeSlice(leading, 0, leading.length - match[0].length);
      this.line = leading + StringPrototypeSlice(this.line, this.cursor);
      this.cursor = leading.length;
      this[kRefreshLine]();
    }
  }

  [kDeleteWordRight]() {
    if (this.cursor < this.line.length) {
      const trailing = StringPrototypeSlice(this.line, this.cursor);
      const match = RegExpPrototypeExec(/^(?:\s+|\W+|\w+)\s*/, trailing);
      this.line = StringPrototypeSlice(this.line, 0, this.cursor) +
        StringPrototypeSlice(trailing, match[0].length);
      this[kRefreshLine]();
    }
  }

  [kDeleteLineLeft]() {
    this.line = StringPrototypeSlice(this.line, this.cursor);
    this.cursor = 0;
    this[kRefreshLine]();
  }

  [kDeleteLineRight]() {
    this.line = StringPrototypeSlice(this.line, 0, this.cursor);
    this[kRefreshLine]();
  }

  [kLine]() {
    const line = this[kAddHistory]();
    this[kSavedLine] = '';
    this.clearLine();
    this[kOnLine](line);
  }

  [kHistoryPrev]() {
    if (this[kHistoryIndex] < this.history.length - 1 && this.history.length) {
      if (this[kHistoryIndex] === -1) this[kSavedLine] = this.line;
      this[kHistoryIndex]++;
      this.line = this.history[this[kHistoryIndex]];
      this.cursor = this.line.length;
      this[kRefreshLine]();
    }
  }

  [kHistoryNext]() {
    if (this[kHistoryIndex] >= 0) {
      this[kHistoryIndex]--;
      this.line = this[kHistoryIndex] === -1 ? this[kSavedLine] :
        this.history[this[kHistoryIndex]];
      this.cursor = this.line.length;
      this[kRefreshLine]();
    }
  }

  /** Rows and columns of the cursor, relative to the prompt's start. */
  getCursorPos() {
    const strBeforeCursor = this[kPrompt] + StringPrototypeSlice(this.line, 0, this.cursor);
    return this._getDisplayPos(strBeforeCursor);
  }

  // Where text ends on screen: tabs, wide characters, wrapping and line
  // breaks counted.
  _getDisplayPos(str) {
    let offset = 0;
    const col = this.columns;
    let rows = 0;
    str = stripVTControlCharacters(str);
    const lines = StringPrototypeSplit(str, kNewline);
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      let width = 0;
      for (const char of line) {
        if (char === '\t') {
          width += this.tabSize - (width % this.tabSize);
        } else {
          width += getStringWidth(char, false);
        }
      }
      if (i < lines.length - 1) {
        rows += MathCeil(width / col) || 1;
        offset = 0;
      } else {
        offset = width;
      }
    }
    const cols = col === Infinity ? offset : offset % col;
    rows += col === Infinity ? 0 : (offset - cols) / col;
    return { cols, rows };
  }

  // One key typed on a terminal.
  [kTtyWrite](s, key) {
    if (this[kCompleting]) {
      ArrayPrototypePush(this[kKeysDuringCompletion], [s, key]);
      return;
    }
    const previousKey = this[kPreviousKey];
    key ||= kEmptyObject;
    this[kPreviousKey] = key;

    if (key.name === 'escape') return;

    if (key.ctrl && key.shift) {
      switch (key.name) {
        case 'backspace': this[kDeleteLineLeft](); break;
        case 'delete': this[kDeleteLineRight](); break;
      }
    } else if (key.ctrl) {
      switch (key.name) {
        case 'c':
          if (this.listenerCount('SIGINT') > 0) {
            this.emit('SIGINT');
          } else {
            // Without a handler Ctrl+C closes the interface.
            this.close();
          }
          break;
        case 'h': this[kDeleteLeft](); break;
        case 'd':
          if (this.cursor === 0 && this.line.length === 0) {
            this.close();
          } else if (this.cursor < this.line.length) {
            this[kDeleteRight]();
          }
          break;
        case 'u': this[kDeleteLineLeft](); break;
        case 'k': this[kDeleteLineRight](); break;
        case 'a': this[kMoveCursorTo](0); break;
        case 'e': this[kMoveCursorTo](this.line.length); break;
        case 'b': this[kMoveCursorTo](this.cursor - 1); break;
        case 'f': this[kMoveCursorTo](this.cursor + 1); break;
        case 'l':
          cursorTo(this.output, 0, 0);
          clearScreenDown(this.output);
          this[kRefreshLine]();
          break;
        case 'n': this[kHistoryNext](); break;
        case 'p': this[kHistoryPrev](); break;
        case 'w':
        case 'backspace':
          this[kDeleteWordLeft]();
          break;
        case 'delete': this[kDeleteWordRight](); break;
        case 'left': this[kWordLeft](); break;
        case 'right': this[kWordRight](); break;
      }
    } else if (key.meta) {
      switch (key.name) {
        case 'b': this[kWordLeft](); break;
        case 'f': this[kWordRight](); break;
        case 'd':
        case 'delete':
          this[kDeleteWordRight]();
          break;
        case 'backspace': this[kDeleteWordLeft](); break;
      }
    } else {
      if (this[kSawReturnAt] && key.name !== 'enter') this[kSawReturnAt] = 0;
      switch (key.name) {
        case 'return':
          this[kSawReturnAt] = DateNow();
          this[kLine]();
          break;
        case 'enter':
          // The \n of a \r\n pair was already a line end.
          if (this[kSawReturnAt] === 0 || DateNow() - this[kSawReturnAt] > this.crlfDelay) {
            this[kLine]();
          }
          this[kSawReturnAt] = 0;
          break;
        case 'backspace': this[kDeleteLeft](); break;
        case 'delete': this[kDeleteRight](); break;
        case 'left': this[kMoveCursorTo](this.cursor - 1); break;
        case 'right': this[kMoveCursorTo](this.cursor + 1); break;
        case 'home': this[kMoveCursorTo](0); break;
        case 'end': this[kMoveCursorTo](this.line.length); break;
        case 'up': this[kHistoryPrev](); break;
        case 'down': this[kHistoryNext](); break;
        case 'tab':
          if (typeof this.completer === 'function' && this.isCompletionEnabled !== false) {
            this[kTabComplete](previousKey?.name === 'tab');
            break;
          }
          // Without a completer a tab is text.
        // Fall through.
        default:
          if (typeof s === 'string' && s) {
            // Pasted text may hold several lines.
            const lines = StringPrototypeSplit(s, kLineBreak);
            for (let i = 0; i < lines.length; i++) {
              if (i > 0) this[kLine]();
              if (lines[i].length) this[kInsertString](lines[i]);
            }
          }
      }
    }
  }

  /**
   * The lines as an async iterator; input pauses while lines pile up.
   * @returns {AsyncIterator<string>}
   */
  [SymbolAsyncIterator]() {
    if (this[kLineObjectStream] === undefined) {
      Readable ??= require('stream').Readable;
      const readable = new Readable({
        objectMode: true,
        read: () => {
          this.resume();
        },
        destroy: (err, cb) => {
          this.off('line', lineListener);
          this.off('close', closeListener);
          this.close();
          cb(err);
        },
      });
      const lineListener = (input) => {
        if (!readable.push(input)) this.pause();
      };
      const closeListener = () => {
        readable.push(null);
      };
      const errorListener = (err) => {
        readable.destroy(err);
      };
      this.on('error', errorListener);
      this.on('line', lineListener);
      this.on('close', closeListener);
      this[kLineObjectStream] = readable;
    }
    return this[kLineObjectStream][SymbolAsyncIterator]();
  }
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(Interface);

module.exports = {
  Interface,
  InterfaceConstructor,
  kAddHistory,
  kDecoder,
  kLineObjectStream,
  kOnLine,
  kPrompt,
  kQuestion,
  kQuestionCallback,
  kQuestionCancel,
  kRefreshLine,
  kSetRawMode,
  kTtyWrite,
  kWriteToOutput,
};
