'use strict';

// The wasi module: runs a WebAssembly program against the WASI preview 1
// imports. The wasi binding serves them over the program's linear memory,
// confined to the preopened directories.

const {
  ArrayPrototypePush,
  FunctionPrototypeBind,
  ObjectEntries,
  ObjectGetOwnPropertyNames,
  ObjectPrototypeHasOwnProperty,
  String,
  StringPrototypeIncludes,
  Symbol,
} = primordials;

const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_ARG_VALUE,
  ERR_WASI_ALREADY_STARTED,
} = require('internal/errors').codes;
const {
  validateArray,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateObject,
  validateUndefined,
} = require('internal/validators');
const { kEmptyObject } = require('internal/util');
const { WASI: _WASI } = internalBinding('wasi');

const kExitCode = Symbol('kExitCode');
const kExit = Symbol('kExit');
const kStarted = Symbol('kStarted');
const kBinding = Symbol('kBinding');
const kImportName = Symbol('kImportName');
const kReturnOnExit = Symbol('kReturnOnExit');

// The library takes C strings: a NUL inside one would silently cut it.
function toCString(value, name) {
  const text = String(value);
  if (StringPrototypeIncludes(text, '\u0000')) {
    throw new ERR_INVALID_ARG_VALUE(name, value, 'must not contain null bytes');
  }
  return text;
}

function stdioOption(options, name, fallback) {
  const value = options[name];
  if (value === undefined) return fallback;
  return validateInt32(value, `options.${name}`, 0);
}

class WASI {
  /**
   * @param {{ version?: 'preview1'|'unstable', args?: string[],
   *   env?: object, preopens?: object, returnOnExit?: boolean,
   *   stdin?: number, stdout?: number, stderr?: number }} [options]
   */
  constructor(options = kEmptyObject) {
    validateObject(options, 'options');
    const { version = 'preview1' } = options;
    if (version === 'preview1') this[kImportName] = 'wasi_snapshot_preview1';
    else if (version === 'unstable') this[kImportName] = 'wasi_unstable';
    else throw new ERR_INVALID_ARG_VALUE('options.version', version,
                                         'must be "preview1" or "unstable"');

    const args = [];
    if (options.args !== undefined) {
      validateArray(options.args, 'options.args');
      for (let i = 0; i < options.args.length; i++) {
        ArrayPrototypePush(args, toCString(options.args[i], `options.args[${i}]`));
      }
    }

    const env = [];
    if (options.env !== undefined) {
      validateObject(options.env, 'options.env');
      const entries = ObjectEntries(options.env);
      for (let i = 0; i < entries.length; i++) {
        const { 0: key, 1: value } = entries[i];
        if (value === undefined) continue;
        if (StringPrototypeIncludes(key, '=')) {
          throw new ERR_INVALID_ARG_VALUE('options.env', key, 'must not contain "=" in a name');
        }
        ArrayPrototypePush(env, toCString(`${key}=${value}`, `options.env.${key}`));
      }
    }

    const preopens = [];
    if (options.preopens !== undefined) {
      validateObject(options.preopens, 'options.preopens');
      const entries = ObjectEntries(options.preopens);
      for (let i = 0; i < entries.length; i++) {
        const { 0: guest, 1: host } = entries[i];
        if (typeof host !== 'string') {
          throw new ERR_INVALID_ARG_TYPE(`options.preopens.${guest}`, 'string', host);
        }
        ArrayPrototypePush(preopens, toCString(guest, 'options.preopens'),
                           toCString(host, `options.preopens.${guest}`));
      }
    }

    const { returnOnExit = false } = options;
    validateBoolean(returnOnExit, 'options.returnOnExit');
    this[kReturnOnExit] = returnOnExit;

    const stdio = [
      stdioOption(options, 'stdin', 0),
      stdioOption(options, 'stdout', 1),
      stdioOption(options, 'stderr', 2),
    ];

    const binding = new _WASI(args, env, preopens, stdio);
    this[kBinding] = binding;
    this[kStarted] = false;
    this[kExitCode] = 0;

    const wasiImport = { __proto__: null };
    const names = ObjectGetOwnPropertyNames(_WASI.prototype);
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      if (name === 'constructor') continue;
      wasiImport[name] = FunctionPrototypeBind(binding[name], binding);
    }
    // proc_exit leaves the program: back to start() with returnOnExit,
    // otherwise out of the process the ordinary way, exit handlers run.
    wasiImport.proc_exit = (code) => {
      if (this[kReturnOnExit]) {
        this[kExitCode] = code;
        throw kExit;
      }
      process.exit(code);
    };
    this.wasiImport = wasiImport;
  }

  /** The import object for WebAssembly.instantiate. */
  getImportObject() {
    return { [this[kImportName]]: this.wasiImport };
  }

  /**
   * Runs a command: the instance's _start. With returnOnExit, returns the
   * program's exit code.
   */
  start(instance) {
    const { _start, _initialize } = this.#prepare(instance);
    validateFunction(_start, 'instance.exports._start');
    validateUndefined(_initialize, 'instance.exports._initialize');
    this.#attach(instance);
    try {
      _start();
    } catch (error) {
      if (error !== kExit) throw error;
      return this[kExitCode];
    }
    return this[kReturnOnExit] ? 0 : undefined;
  }

  /** Sets up a reactor: the instance's _initialize, when it has one. */
  initialize(instance) {
    const { _start, _initialize } = this.#prepare(instance);
    validateUndefined(_start, 'instance.exports._start');
    if (_initialize !== undefined) {
      validateFunction(_initialize, 'instance.exports._initialize');
    }
    this.#attach(instance);
    if (_initialize !== undefined) _initialize();
  }

  #prepare(instance) {
    if (this[kStarted]) throw new ERR_WASI_ALREADY_STARTED();
    validateObject(instance, 'instance');
    const { exports } = instance;
    validateObject(exports, 'instance.exports');
    if (!ObjectPrototypeHasOwnProperty(exports, 'memory')) {
      throw new ERR_INVALID_ARG_TYPE('instance.exports.memory', 'WebAssembly.Memory',
                                     undefined);
    }
    return exports;
  }

  #attach(instance) {
    this[kBinding]._setMemory(instance.exports.memory);
    this[kStarted] = true;
  }
}

module.exports = { WASI };
