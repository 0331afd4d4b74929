'use strict';

// The interactive shell: reads lines, gathers unfinished input over
// several lines, evaluates it (top-level await included), prints the value
// and keeps it in `_` (errors in `_error`). Dot commands, tab completion
// and custom eval, writer and streams.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSort,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectKeys,
  PromisePrototypeThen,
  RegExpPrototypeExec,
  SafeMap,
  SafeWeakSet,
  StringPrototypeSplit,
  StringPrototypeTrim,
  Symbol,
  SyntaxError,
  globalThis,
} = primordials;

const vm = require('vm');
const { Interface, kTtyWrite } = require('internal/readline/interface');
const { inspect } = require('internal/util/inspect');
const { processTopLevelAwait } = require('internal/repl/await');
const { complete } = require('internal/repl/completion');
const {
  isRecoverableError,
  prepareConstants,
  prepareDeclarations,
  rewriteDeclarations,
} = require('internal/repl/utils');
const { BuiltinModule } = require('internal/bootstrap/realm');
const { startSigintWatchdog, stopSigintWatchdog } = require('internal/watchdog');
const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_REPL_KEYWORD, ERR_SCRIPT_EXECUTION_INTERRUPTED },
} = require('internal/errors');

const REPL_MODE_SLOPPY = Symbol('repl-sloppy');
const REPL_MODE_STRICT = Symbol('repl-strict');

/** Thrown by an eval function to ask for more input lines. */
class Recoverable extends SyntaxError {
  constructor(err) {
    super();
    this.err = err;
  }
}

function writer(value) {
  return inspect(value, writer.options);
}
writer.options = { ...inspect.defaultOptions, showProxy: true };

function userBuiltinModules() {
  const { Module } = require('internal/modules/cjs/loader');
  return ArrayPrototypeSort([...Module.builtinModules]);
}

const kRuntimeFrame = /^\s*(?:at .*vorn:[a-z_]|[^@\s]*@vorn:[a-z_])/;

// Error text as users should see it: no frames from inside the runtime.
// The frames go from the stack itself, so that what inspect adds after
// them (the error's own properties) stays whole.
function describeError(error, colors) {
  const options = { ...writer.options, colors };
  let stack;
  try {
    stack = error !== null && typeof error === 'object' ? error.stack : undefined;
  } catch {
    stack = undefined;
  }
  if (typeof stack !== 'string') return `Uncaught ${inspect(error, options)}`;
  const lines = StringPrototypeSplit(stack, '\n');
  const kept = ArrayPrototypeFilter(lines, (l) => RegExpPrototypeExec(kRuntimeFrame, l) === null);
  if (kept.length === lines.length) return `Uncaught ${inspect(error, options)}`;
  const own = ObjectGetOwnPropertyDescriptor(error, 'stack');
  try {
    ObjectDefineProperty(error, 'stack', {
      __proto__: null, value: ArrayPrototypeJoin(kept, '\n'), writable: true, enumerable: false, configurable: true,
    });
  } catch {
    return `Uncaught ${inspect(error, options)}`;
  }
  try {
    return `Uncaught ${inspect(error, options)}`;
  } finally {
    if (own !== undefined) ObjectDefineProperty(error, 'stack', own);
    else delete error.stack;
  }
}

// What the shell's global scope offers beside the usual globals: the
// CommonJS names of a module in the working directory (`require` resolves
// from there; there is no `__filename`), and every public built-in module
// under its own name, loaded when first used.
// `module` is the shell's own CommonJS module, not the built-in.
const kNotGlobals = ['module'];

function cwdOrDot() {
  try {
    return process.cwd();
  } catch {
    return '.';
  }
}

function defineValue(object, name, value, enumerable) {
  ObjectDefineProperty(object, name, {
    __proto__: null, value, writable: true, enumerable, configurable: true,
  });
}

// The require functions the shell put in its contexts: completion may
// call one for a module it has loaded already, which only hands back the
// module's exports.
const shellRequires = new SafeWeakSet();

/**
 * What completion may take as the value of name('specifier'): the
 * exports of a built-in module or of a module already loaded, when `fn`
 * is the shell's own require; undefined otherwise.
 */
function harmlessRequire(fn, specifier) {
  if (!shellRequires.has(fn)) return undefined;
  if (BuiltinModule.normalizeRequirableId(specifier) !== undefined) return fn(specifier);
  const { Module } = require('internal/modules/cjs/loader');
  let filename;
  try {
    filename = fn.resolve(specifier);
  } catch {
    return undefined;
  }
  const cached = Module._cache[filename];
  return cached !== undefined && cached.loaded ? cached.exports : undefined;
}

/** The built-in ids that make sense as global names (`fs`, `child_process`, ...). */
function builtinGlobalNames() {
  const { Module } = require('internal/modules/cjs/loader');
  const names = [];
  for (const id of Module.builtinModules) {
    if (RegExpPrototypeExec(/^[a-z][a-z0-9_]*$/, id) === null) continue;
    if (!BuiltinModule.canBeRequiredWithoutScheme(id) || ArrayPrototypeIncludes(kNotGlobals, id)) continue;
    names[names.length] = id;
  }
  return names;
}

/**
 * Puts `module`, `exports`, `require` and the lazy built-in modules on
 * `object`. Assigning one of the module names replaces it for good.
 */
function addReplGlobals(object) {
  const { Module } = require('internal/modules/cjs/loader');
  const { makeRequireFunction } = require('internal/modules/helpers');
  const replModule = new Module('<repl>');
  replModule.paths = Module._vornModulePaths(cwdOrDot());
  defineValue(object, 'module', replModule, false);
  defineValue(object, 'exports', replModule.exports, false);
  const shellRequire = makeRequireFunction(replModule);
  shellRequires.add(shellRequire);
  defineValue(object, 'require', shellRequire, false);

  const names = builtinGlobalNames();
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const descriptor = ObjectGetOwnPropertyDescriptor(object, name);
    if (descriptor !== undefined && !descriptor.configurable) continue;
    ObjectDefineProperty(object, name, {
      __proto__: null,
      enumerable: false,
      configurable: true,
      get() {
        const lib = require(name);
        defineValue(object, name, lib, false);
        return lib;
      },
      set(value) {
        defineValue(object, name, value, true);
      },
    });
  }
}

class REPLServer extends Interface {
  constructor(prompt, stream, evalFunction, useGlobal, ignoreUndefined, replMode) {
    let options;
    if (prompt !== null && typeof prompt === 'object') {
      options = { ...prompt };
    } else {
      options = { prompt, stream, eval: evalFunction, useGlobal, ignoreUndefined, replMode };
    }
    const input = options.input ?? options.stream ?? process.stdin;
    const output = options.output ?? options.stream ?? process.stdout;
    const terminal = options.terminal ?? !!output.isTTY;
    const self = { __proto__: null };
    super({
      input,
      output,
      terminal,
      historySize: options.historySize ?? 1000,
      prompt: options.prompt ?? '> ',
      completer: options.completer ?? ((line, cb) => self.repl.completeLine(line, cb)),
    });
    self.repl = this;
    if (options.eval !== undefined && typeof options.eval !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('options.eval', 'function', options.eval);
    }
    this.useGlobal = !!options.useGlobal;
    this.ignoreUndefined = !!options.ignoreUndefined;
    this.replMode = options.replMode ?? REPL_MODE_SLOPPY;
    this.useColors = options.useColors ?? (terminal && typeof output.hasColors === 'function' && output.hasColors());
    this.breakEvalOnSigint = !!options.breakEvalOnSigint;
    this.writer = options.writer ?? writer;
    if (options.writer === undefined && this.useColors) {
      this.writer = (value) => inspect(value, { ...writer.options, colors: true });
    }
    this.eval = options.eval ?? this.defaultEval;
    this.commands = { __proto__: null };
    this.bufferedCommand = '';
    this.lines = [];
    this.editorMode = false;
    this.busy = false;
    this.pendingLines = [];
    this.closing = false;
    this.last = undefined;
    this.lastError = undefined;
    this.underscoreAssigned = false;
    this.underscoreErrAssigned = false;
    this.sawSigint = false;
    this.originalPrompt = options.prompt ?? '> ';
    defineDefaultCommands(this);
    this.resetContext();

    this.on('line', (line) => this.takeLine(line));
    this.on('SIGINT', () => this.onSigint());
    this.on('close', () => {
      this.closing = true;
      if (!this.busy) this.emit('exit');
    });
    this.displayPrompt();
  }

  resetContext() {
    if (this.useGlobal) {
      this.context = globalThis;
    } else {
      this.context = vm.createContext();
      // The fresh context sees the same console.
      this.context.console = globalThis.console;
      this.context.global = this.context;
    }
    addReplGlobals(this.context);
    this.defineUnderscores();
    this.emit('reset', this.context);
  }

  // `_` and `_error` follow the last value and error until a user assigns
  // to them.
  defineUnderscores() {
    const repl = this;
    const define = (name, get, assigned) => {
      ObjectDefineProperty(this.context, name, {
        __proto__: null,
        configurable: true,
        enumerable: false,
        get,
        set(value) {
          ObjectDefineProperty(repl.context, name, {
            __proto__: null, value, writable: true, enumerable: true, configurable: true,
          });
          assigned();
          repl.output.write(`Expression assignment to ${name} now disabled.\n`);
        },
      });
    };
    this.underscoreAssigned = false;
    this.underscoreErrAssigned = false;
    define('_', () => repl.last, () => { repl.underscoreAssigned = true; });
    define('_error', () => repl.lastError, () => { repl.underscoreErrAssigned = true; });
  }

  displayPrompt(preserveCursor) {
    let prompt = this.originalPrompt;
    if (this.bufferedCommand.length > 0 && !this.editorMode) prompt = '... ';
    if (this.editorMode) prompt = '';
    this.setPrompt(prompt);
    this.prompt(preserveCursor);
  }

  clearBufferedCommand() {
    this.bufferedCommand = '';
  }

  defineCommand(keyword, command) {
    if (typeof command === 'function') command = { action: command };
    if (typeof command?.action !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('action', 'Function', command?.action);
    }
    this.commands[keyword] = command;
  }

  completeLine(line, callback) {
    try {
      // A private context's built-ins are only reachable by name from code
      // running in it; the name is a plain identifier, so reading it runs
      // nothing else.
      const resolveRoot = this.useGlobal ? undefined :
        (name) => vm.runInContext(`typeof ${name} === 'undefined' ? undefined : ${name}`, this.context);
      const resolveCall = (name, specifier) => {
        if (name !== 'require') return undefined;
        return harmlessRequire(resolveRoot !== undefined ? resolveRoot(name) : this.context.require, specifier);
      };
      callback(null, complete(line, this.context, new SafeMap(ObjectKeys(this.commands).map((k) => [k, true])),
                              userBuiltinModules(), resolveRoot, resolveCall));
    } catch (err) {
      callback(err);
    }
  }

  defaultEval(code, context, file, callback) {
    const strict = this.replMode === REPL_MODE_STRICT ? '"use strict"; ' : '';
    let script;
    let asynchronous = false;
    // Input that is a whole object literal is read as one, not as a block.
    if (RegExpPrototypeExec(/^\s*\{/, code) !== null && RegExpPrototypeExec(/\}\s*;?\s*$/, code) !== null) {
      try {
        script = new vm.Script(`${strict}(${code})`, { filename: file });
      } catch {
        script = undefined;
      }
    }
    let declarations;
    if (script === undefined) {
      declarations = rewriteDeclarations(code);
      try {
        script = new vm.Script(`${strict}${declarations.code}`, { filename: file });
      } catch (err) {
        const wrapped = require('internal/options').getOptionValue('--experimental-repl-await') ?
          processTopLevelAwait(declarations.code) : null;
        if (wrapped !== null) {
          try {
            script = new vm.Script(`${strict}${wrapped}`, { filename: file });
            asynchronous = true;
          } catch {
            script = undefined;
          }
        }
        if (script === undefined) {
          return callback(isRecoverableError(err, code) ? new Recoverable(err) : err);
        }
      }
    }
    let result;
    if (declarations !== undefined) {
      prepareDeclarations(context, declarations.names);
      prepareConstants(context, declarations.constants);
    }
    // On a terminal, Ctrl+C must reach the process as a signal while code
    // runs, so a runaway loop can be stopped.
    // The SIGINT watcher runs from before the terminal is cooked until it
    // is raw again, so a Ctrl+C as the run ends is kept, not lost or fatal.
    const breakOnSigint = this.terminal || this.breakEvalOnSigint;
    const watching = breakOnSigint && startSigintWatchdog();
    const raw = this.terminal && this.input.isRaw;
    if (raw) this.input.setRawMode(false);
    try {
      const runOptions = { displayErrors: false, breakOnSigint };
      result = this.useGlobal ? script.runInThisContext(runOptions) : script.runInContext(context, runOptions);
    } catch (err) {
      return callback(err);
    } finally {
      if (raw) this.input.setRawMode(true);
      // Taken once the evaluation has been reported: it gives up an await
      // still pending, or acts as a Ctrl+C at the prompt.
      if (breakOnSigint && stopSigintWatchdog() && watching) {
        process.nextTick(() => this.emit('SIGINT'));
      }
    }
    if (asynchronous) {
      PromisePrototypeThen(result, (value) => callback(null, value), (err) => callback(err));
      return;
    }
    callback(null, result);
  }

  takeLine(line) {
    if (this.busy) {
      ArrayPrototypePush(this.pendingLines, line);
      return;
    }
    this.onLine(line);
  }

  onLine(line) {
    this.sawSigint = false;
    if (this.editorMode) {
      this.bufferedCommand += `${line}\n`;
      return;
    }
    const trimmed = StringPrototypeTrim(line);
    // A dot command works at any point; an unknown one is only refused at
    // the start of input, where it cannot continue an expression.
    if (RegExpPrototypeExec(/^\.[A-Za-z]/, trimmed) !== null) {
      const m = RegExpPrototypeExec(/^\.(\S+)\s*(.*)$/, trimmed);
      const command = this.commands[m[1]];
      if (command !== undefined) {
        FunctionPrototypeCall(command.action, this, m[2]);
        return;
      }
      if (this.bufferedCommand === '') {
        this.output.write(`${new ERR_INVALID_REPL_KEYWORD(m[1]).message}\n`);
        this.displayPrompt();
        return;
      }
    }
    if (trimmed === '' && this.bufferedCommand === '') {
      this.displayPrompt();
      return;
    }
    this.evaluate(`${this.bufferedCommand}${line}\n`, (err, value) => {
      if (err instanceof Recoverable) {
        this.bufferedCommand += `${line}\n`;
        ArrayPrototypePush(this.lines, line);
        return;
      }
      ArrayPrototypePush(this.lines, line);
      this.bufferedCommand = '';
      this.report(err, value);
    });
  }

  evaluate(code, done) {
    this.busy = true;
    let settled = false;
    const finish = (err, value) => {
      if (settled) return;
      settled = true;
      this.busy = false;
      this.abandonEvaluation = undefined;
      done(err, value);
      this.displayPrompt();
      this.drainPending();
    };
    // Ctrl+C gives up waiting for an evaluation that awaits something.
    this.abandonEvaluation = () => finish(new ERR_SCRIPT_EXECUTION_INTERRUPTED());
    try {
      FunctionPrototypeCall(this.eval, this, code, this.context, 'REPL', finish);
    } catch (err) {
      finish(err);
    }
  }

  drainPending() {
    while (!this.busy && this.pendingLines.length > 0) this.onLine(ArrayPrototypeShift(this.pendingLines));
    if (!this.busy && this.closing) this.emit('exit');
  }

  report(err, value) {
    if (err !== null && err !== undefined) {
      if (!this.underscoreErrAssigned) this.lastError = err;
      this.output.write(`${describeError(err, this.useColors)}\n`);
      return;
    }
    if (!this.underscoreAssigned) this.last = value;
    if (this.ignoreUndefined && value === undefined) return;
    this.output.write(`${this.writer(value)}\n`);
  }

  onSigint() {
    if (this.busy && this.abandonEvaluation !== undefined) {
      this.output.write('\n');
      this.abandonEvaluation();
      return;
    }
    const empty = this.line === '' && this.bufferedCommand === '';
    if (this.editorMode) {
      this.editorMode = false;
      this.bufferedCommand = '';
      this.output.write('\n');
      this.displayPrompt();
      return;
    }
    if (empty && this.sawSigint) {
      this.close();
      return;
    }
    this.line = '';
    this.bufferedCommand = '';
    this.output.write(empty ? '\n(To exit, press Ctrl+C again or Ctrl+D or type .exit)\n' : '\n');
    this.sawSigint = empty;
    this.displayPrompt();
  }

  [kTtyWrite](s, key) {
    // In editor mode Ctrl+D ends the text and runs it.
    if (this.editorMode && key?.ctrl && key.name === 'd') {
      this.editorMode = false;
      const code = `${this.bufferedCommand}${this.line}\n`;
      this.bufferedCommand = '';
      this.line = '';
      this.output.write('\n');
      this.evaluate(code, (err, value) => this.report(err instanceof Recoverable ? err.err : err, value));
      return;
    }
    super[kTtyWrite](s, key);
  }
}

function defineDefaultCommands(repl) {
  repl.defineCommand('break', {
    help: 'Leave the input being gathered over several lines',
    action() {
      this.clearBufferedCommand();
      this.displayPrompt();
    },
  });
  repl.defineCommand('clear', {
    help: repl.useGlobal ? 'Leave the input being gathered' : 'Leave the input being gathered and start a fresh context',
    action() {
      this.clearBufferedCommand();
      if (!this.useGlobal) {
        this.output.write('Clearing context...\n');
        this.resetContext();
      }
      this.displayPrompt();
    },
  });
  repl.defineCommand('editor', {
    help: 'Type several lines, then run them (Ctrl+D runs, Ctrl+C cancels)',
    action() {
      this.editorMode = true;
      this.output.write('// Editor mode: Ctrl+D runs, Ctrl+C cancels\n');
      this.displayPrompt();
    },
  });
  repl.defineCommand('exit', {
    help: 'Leave the shell',
    action() { this.close(); },
  });
  repl.defineCommand('help', {
    help: 'List the commands',
    action() {
      const names = ArrayPrototypeSort(ObjectKeys(this.commands));
      let width = 0;
      for (const name of names) if (name.length > width) width = name.length;
      for (const name of names) {
        this.output.write(`.${name.padEnd(width + 3)}${this.commands[name].help ?? ''}\n`);
      }
      this.output.write('\nCtrl+C leaves the current input, Ctrl+D leaves the shell.\n');
      this.displayPrompt();
    },
  });
  repl.defineCommand('load', {
    help: 'Run the code in a file in this session',
    action(file) {
      let code;
      try {
        code = require('internal/fs/utils').readInputFileSync(file, 'utf8');
      } catch (err) {
        this.output.write(`Failed to load: ${file} (${err.code ?? err.message})\n`);
        this.displayPrompt();
        return;
      }
      this.evaluate(code, (err, value) => this.report(err instanceof Recoverable ? err.err : err, value));
    },
  });
  repl.defineCommand('save', {
    help: 'Write the lines typed in this session to a file',
    action(file) {
      try {
        const typed = this.lines;
        require('fs').writeFileSync(file, typed.length > 0 ? `${typed.join('\n')}\n` : '');
        this.output.write(`Session saved to: ${file}\n`);
      } catch (err) {
        this.output.write(`Failed to save: ${file} (${err.code ?? err.message})\n`);
      }
      this.displayPrompt();
    },
  });
}

/**
 * Starts a shell on the given streams (standard input and output by
 * default). `options` may be the prompt text.
 */
function start(prompt, source, evalFunction, useGlobal, ignoreUndefined, replMode) {
  return new REPLServer(prompt, source, evalFunction, useGlobal, ignoreUndefined, replMode);
}

module.exports = {
  REPLServer,
  REPL_MODE_SLOPPY,
  REPL_MODE_STRICT,
  Recoverable,
  start,
  writer,
};
ObjectDefineProperty(module.exports, 'builtinModules', {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get: userBuiltinModules,
});
