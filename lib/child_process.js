'use strict';

// Child processes: spawn, exec, execFile and fork, their synchronous
// forms, and the child's end of a fork's IPC channel.

const {
  ArrayBufferIsView,
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeUnshift,
  Error,
  ObjectAssign,
  ObjectDefineProperty,
  NumberIsInteger,
  Promise,
} = primordials;

const { Buffer } = require('buffer');
const {
  AbortError,
  codes: {
    ERR_CHILD_PROCESS_IPC_REQUIRED,
    ERR_CHILD_PROCESS_STDIO_MAXBUFFER,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
  },
  ErrnoException,
} = require('internal/errors');
const {
  validateAbortSignal,
  validateArray,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateObject,
  validateOptionsBag,
  validateString,
} = require('internal/validators');
const { environmentEntries, kEmptyObject, promisify } = require('internal/util');
const {
  ChildProcess,
  convertToValidSignal,
  getValidStdio,
  spawnSync: spawnSyncInternal,
  stdioStringToArray,
  validateArgumentNullCheck,
} = require('internal/child_process');
const { constants: { kProcessFlagDetached } } = internalBinding('process_wrap');

const MAX_BUFFER = 1024 * 1024;

let url;
function lazyUrl() {
  url ??= require('internal/url');
  return url;
}

function validateTimeout(timeout) {
  if (timeout != null && !(NumberIsInteger(timeout) && timeout >= 0)) {
    throw new ERR_OUT_OF_RANGE('timeout', 'an unsigned integer', timeout);
  }
}

function validateMaxBuffer(maxBuffer) {
  if (maxBuffer != null && !(typeof maxBuffer === 'number' && maxBuffer >= 0)) {
    throw new ERR_OUT_OF_RANGE('options.maxBuffer', 'a positive number', maxBuffer);
  }
}

function normalizeSpawnArguments(file, args, options) {
  validateArgumentNullCheck(file, 'file');
  if (file.length === 0) {
    throw new ERR_INVALID_ARG_VALUE('file', file, 'cannot be empty');
  }
  if (ArrayIsArray(args)) {
    args = ArrayPrototypeSlice(args);
  } else if (args == null) {
    args = [];
  } else if (typeof args !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('args', 'object', args);
  } else {
    options = args;
    args = [];
  }
  for (let i = 0; i < args.length; i++) {
    validateArgumentNullCheck(args[i], `args[${i}]`);
  }
  if (options === undefined) options = kEmptyObject;
  else validateObject(options, 'options');

  let cwd = options.cwd;
  if (cwd != null) {
    if (lazyUrl().isURL(cwd)) {
      cwd = lazyUrl().fileURLToPath(cwd);
    }
    validateString(cwd, 'options.cwd');
    validateArgumentNullCheck(cwd, 'options.cwd');
  }
  if (options.detached != null) validateBoolean(options.detached, 'options.detached');
  if (options.uid != null) validateInt32(options.uid, 'options.uid');
  if (options.gid != null) validateInt32(options.gid, 'options.gid');
  if (options.shell != null && typeof options.shell !== 'boolean' &&
      typeof options.shell !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('options.shell', ['boolean', 'string'], options.shell);
  }
  if (options.argv0 != null) validateArgumentNullCheck(options.argv0, 'options.argv0');
  if (options.windowsHide != null) validateBoolean(options.windowsHide, 'options.windowsHide');
  if (options.windowsVerbatimArguments != null) {
    validateBoolean(options.windowsVerbatimArguments, 'options.windowsVerbatimArguments');
  }

  if (options.shell) {
    validateArgumentNullCheck(options.shell === true ? '/bin/sh' : options.shell, 'options.shell');
    const command = args.length > 0 ? `${file} ${ArrayPrototypeJoin(args, ' ')}` : file;
    file = typeof options.shell === 'string' ? options.shell : '/bin/sh';
    args = ['-c', command];
  }

  if (typeof options.argv0 === 'string') {
    ArrayPrototypeUnshift(args, options.argv0);
  } else {
    ArrayPrototypeUnshift(args, file);
  }

  const env = options.env || process.env;
  const envPairs = [];
  const entries = environmentEntries(env);
  for (let i = 0; i < entries.length; i++) {
    const { 0: key, 1: value } = entries[i];
    if (value === undefined) continue;
    validateArgumentNullCheck(key, `options.env['${key}']`);
    validateArgumentNullCheck(`${value}`, `options.env['${key}']`);
    ArrayPrototypePush(envPairs, `${key}=${value}`);
  }

  return {
    ...options,
    args,
    cwd,
    detached: !!options.detached,
    envPairs,
    file,
    windowsHide: !!options.windowsHide,
    windowsVerbatimArguments: !!options.windowsVerbatimArguments,
  };
}

function abortChildProcess(child, killSignal, reason) {
  if (!child) return;
  try {
    if (child.kill(killSignal)) {
      child.emit('error', new AbortError(undefined, { cause: reason }));
    }
  } catch (err) {
    child.emit('error', err);
  }
}

function spawn(file, args, options) {
  options = normalizeSpawnArguments(file, args, options);
  validateTimeout(options.timeout);
  validateAbortSignal(options.signal, 'options.signal');
  const killSignal = options.killSignal === undefined ? 'SIGTERM' : options.killSignal;
  const killNumber = convertToValidSignal(killSignal);

  const child = new ChildProcess();
  const flags = options.detached ? kProcessFlagDetached : 0;
  child.spawn({ ...options, flags });

  if (options.timeout > 0) {
    let timeoutId = setTimeout(() => {
      if (timeoutId) {
        try {
          child.kill(killNumber);
        } catch (err) {
          child.emit('error', err);
        }
        timeoutId = null;
      }
    }, options.timeout);
    child.once('exit', () => {
      if (timeoutId) {
        clearTimeout(timeoutId);
        timeoutId = null;
      }
    });
  }

  const signal = options.signal;
  if (signal) {
    if (signal.aborted) {
      process.nextTick(onAbortListener);
    } else {
      signal.addEventListener('abort', onAbortListener, { once: true });
      child.once('exit', () => signal.removeEventListener('abort', onAbortListener));
    }
  }
  function onAbortListener() {
    abortChildProcess(child, killNumber, signal.reason);
  }
  return child;
}

function normalizeExecArgs(command, options, callback) {
  validateString(command, 'command');
  validateArgumentNullCheck(command, 'command');
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  validateOptionsBag(options, 'options');
  options = { ...options };
  options.shell = typeof options.shell === 'string' ? options.shell : true;
  return { file: command, options, callback };
}

function exec(command, options, callback) {
  const opts = normalizeExecArgs(command, options, callback);
  return execFile(opts.file, opts.options, opts.callback);
}

function execFile(file, args, options, callback) {
  if (args != null && typeof args === 'object' && !ArrayIsArray(args)) {
    callback = options;
    options = args;
    args = null;
  } else if (typeof args === 'function') {
    callback = args;
    options = null;
    args = null;
  }
  if (typeof options === 'function') {
    callback = options;
    options = null;
  } else if (options != null) {
    validateObject(options, 'options');
  }
  if (callback != null) validateFunction(callback, 'callback');

  options = {
    encoding: 'utf8',
    timeout: 0,
    maxBuffer: MAX_BUFFER,
    killSignal: 'SIGTERM',
    cwd: null,
    env: null,
    shell: false,
    ...options,
  };
  validateTimeout(options.timeout);
  validateMaxBuffer(options.maxBuffer);
  options.killSignal = convertToValidSignal(options.killSignal);

  const child = spawn(file, args, {
    cwd: options.cwd,
    env: options.env,
    gid: options.gid,
    shell: options.shell,
    signal: options.signal,
    uid: options.uid,
    windowsHide: !!options.windowsHide,
    windowsVerbatimArguments: !!options.windowsVerbatimArguments,
  });

  let encoding;
  const _stdout = [];
  const _stderr = [];
  if (options.encoding !== 'buffer' && Buffer.isEncoding(options.encoding)) {
    encoding = options.encoding;
  } else {
    encoding = null;
  }
  let stdoutLen = 0;
  let stderrLen = 0;
  let killed = false;
  let exited = false;
  let timeoutId;
  let ex = null;
  let cmd = file;

  function exithandler(code, signal) {
    if (exited) return;
    exited = true;
    if (timeoutId) {
      clearTimeout(timeoutId);
      timeoutId = null;
    }
    if (!callback) return;

    const readable = (chunks) => {
      if (encoding) return ArrayPrototypeJoin(chunks, '');
      return Buffer.concat(chunks);
    };
    const stdout = readable(_stdout);
    const stderr = readable(_stderr);

    if (!ex && code === 0 && signal === null) {
      callback(null, stdout, stderr);
      return;
    }
    if (args?.length) cmd += ` ${ArrayPrototypeJoin(args, ' ')}`;
    if (!ex) {
      ex = new Error('Command failed: ' + cmd + '\n' + stderr);
      ex.code = code < 0 ? require('internal/errors').uvErrorName(code) : code;
      ex.killed = child.killed || killed;
      ex.signal = signal;
    }
    ex.cmd = cmd;
    callback(ex, stdout, stderr);
  }

  function errorhandler(e) {
    ex = e;
    if (child.stdout) child.stdout.destroy();
    if (child.stderr) child.stderr.destroy();
    exithandler();
  }

  function kill() {
    if (child.stdout) child.stdout.destroy();
    if (child.stderr) child.stderr.destroy();
    killed = true;
    try {
      child.kill(options.killSignal);
    } catch (e) {
      ex = e;
      exithandler();
    }
  }

  if (options.timeout > 0) {
    timeoutId = setTimeout(function delayedKill() {
      kill();
      timeoutId = null;
    }, options.timeout);
  }

  function collect(stream, chunks, name, addLength) {
    if (!stream) return;
    if (encoding) stream.setEncoding(encoding);
    stream.on('data', function onChildData(chunk) {
      const length = encoding ? Buffer.byteLength(chunk, encoding) : chunk.length;
      const total = addLength(length);
      if (total > options.maxBuffer) {
        const keep = length - (total - options.maxBuffer);
        ArrayPrototypePush(chunks, encoding ?
          Buffer.from(chunk, encoding).subarray(0, keep).toString(encoding) :
          chunk.subarray(0, keep));
        ex = new ERR_CHILD_PROCESS_STDIO_MAXBUFFER(name);
        kill();
      } else {
        ArrayPrototypePush(chunks, chunk);
      }
    });
  }
  collect(child.stdout, _stdout, 'stdout', (n) => (stdoutLen += n));
  collect(child.stderr, _stderr, 'stderr', (n) => (stderrLen += n));

  child.addListener('close', exithandler);
  child.addListener('error', errorhandler);
  return child;
}

const customPromiseExecFunction = (orig) => {
  return (...args) => {
    let resolve;
    let reject;
    const promise = new Promise((res, rej) => {
      resolve = res;
      reject = rej;
    });
    promise.child = orig(...args, (err, stdout, stderr) => {
      if (err !== null) {
        err.stdout = stdout;
        err.stderr = stderr;
        reject(err);
      } else {
        resolve({ stdout, stderr });
      }
    });
    return promise;
  };
};

ObjectDefineProperty(exec, promisify.custom, {
  __proto__: null,
  enumerable: false,
  value: customPromiseExecFunction(exec),
});
ObjectDefineProperty(execFile, promisify.custom, {
  __proto__: null,
  enumerable: false,
  value: customPromiseExecFunction(execFile),
});

function fork(modulePath, args, options) {
  if (typeof modulePath !== 'string' && !lazyUrl().isURL(modulePath)) {
    throw new ERR_INVALID_ARG_TYPE('modulePath', ['string', 'URL'], modulePath);
  }
  if (typeof modulePath !== 'string') modulePath = lazyUrl().fileURLToPath(modulePath);
  validateArgumentNullCheck(modulePath, 'modulePath');

  if (args == null) {
    args = [];
  } else if (typeof args === 'object' && !ArrayIsArray(args)) {
    options = args;
    args = [];
  } else {
    validateArray(args, 'args');
  }
  if (options != null) validateObject(options, 'options');
  options = { ...options, shell: false };
  options.execPath = options.execPath || process.execPath;
  validateArgumentNullCheck(options.execPath, 'options.execPath');

  const execArgv = options.execArgv || process.execArgv;
  validateArray(execArgv, 'options.execArgv');
  args = [...execArgv, modulePath, ...args];

  if (typeof options.stdio === 'string') {
    options.stdio = stdioStringToArray(options.stdio, 'ipc');
  } else if (!ArrayIsArray(options.stdio)) {
    options.stdio = stdioStringToArray(options.silent ? 'pipe' : 'inherit', 'ipc');
  } else if (!options.stdio.includes('ipc')) {
    throw new ERR_CHILD_PROCESS_IPC_REQUIRED('options.stdio');
  }
  return spawn(options.execPath, args, options);
}

function spawnSync(file, args, options) {
  options = {
    __proto__: null,
    maxBuffer: MAX_BUFFER,
    ...normalizeSpawnArguments(file, args, options),
  };
  validateTimeout(options.timeout);
  validateMaxBuffer(options.maxBuffer);
  options.killSignal = convertToValidSignal(
    options.killSignal === undefined ? 'SIGTERM' : options.killSignal);

  options.stdio = getValidStdio(options.stdio || 'pipe', true).stdio;
  if (options.input) {
    const stdin = options.stdio[0] = { ...options.stdio[0] };
    stdin.input = options.input;
  }
  for (let i = 0; i < options.stdio.length; i++) {
    const input = options.stdio[i] && options.stdio[i].input;
    if (input != null) {
      const pipe = options.stdio[i] = { ...options.stdio[i] };
      if (typeof input === 'string') {
        pipe.input = Buffer.from(input, options.encoding === 'buffer' ? 'utf8' :
          (options.encoding || 'utf8'));
      } else if (ArrayBufferIsView(input)) {
        pipe.input = Buffer.from(input.buffer, input.byteOffset, input.byteLength);
      } else {
        throw new ERR_INVALID_ARG_TYPE(`options.stdio[${i}]`,
                                       ['Buffer', 'TypedArray', 'DataView', 'string'], input);
      }
    }
  }
  return spawnSyncInternal(options);
}

function checkExecSyncError(ret, args, cmd) {
  let err;
  if (ret.error) {
    err = ret.error;
    ObjectAssign(err, ret);
  } else if (ret.status !== 0) {
    let msg = 'Command failed: ';
    msg += cmd || ArrayPrototypeJoin(args, ' ');
    if (ret.stderr && ret.stderr.length > 0) msg += `\n${ret.stderr.toString()}`;
    err = new Error(msg);
    ObjectAssign(err, ret);
  }
  return err;
}

// Without a stdio option the child's errors still reach the user.
function inheritStderr(options, ret) {
  if (options.stdio === undefined && ret.stderr && ret.stderr.length > 0) {
    process.stderr.write(ret.stderr);
  }
}

function execFileSync(file, args, options) {
  if (args != null && typeof args === 'object' && !ArrayIsArray(args)) {
    options = args;
    args = [];
  }
  const given = options || kEmptyObject;
  const ret = spawnSync(file, args, options);
  inheritStderr(given, ret);
  const err = checkExecSyncError(ret, [file, ...(args || [])], undefined);
  if (err) throw err;
  return ret.stdout;
}

function execSync(command, options) {
  const opts = normalizeExecArgs(command, options, null);
  const ret = spawnSync(opts.file, opts.options);
  inheritStderr(opts.options, ret);
  const err = checkExecSyncError(ret, undefined, command);
  if (err) throw err;
  return ret.stdout;
}

// The child's end of a fork: the IPC descriptor named by the parent.
function _forkChild(fd, serializationMode) {
  validateInt32(fd, 'fd', 0);
  if (serializationMode !== undefined) validateString(serializationMode, 'serializationMode');
  const { Pipe, constants: PipeConstants } = internalBinding('pipe_wrap');
  const p = new Pipe(PipeConstants.IPC);
  const err = p.open(fd);
  if (err) throw new ErrnoException(err, 'open');
  require('internal/child_process').setupChannel(process, p, serializationMode);
  // The channel keeps the child alive only while someone listens.
  p.unref();
  const control = () => {
    if (process.listenerCount('message') > 0 || process.listenerCount('disconnect') > 0 ||
        process.listenerCount('internalMessage') > 0) {
      p.ref();
    } else {
      p.unref();
    }
  };
  process.on('newListener', (name) => {
    if (name === 'message' || name === 'disconnect' || name === 'internalMessage') {
      process.nextTick(control);
    }
  });
  process.on('removeListener', (name) => {
    if (name === 'message' || name === 'disconnect' || name === 'internalMessage') {
      control();
    }
  });
}

module.exports = {
  _forkChild,
  ChildProcess,
  exec,
  execFile,
  execFileSync,
  execSync,
  fork,
  spawn,
  spawnSync,
};
