'use strict';

// module.register(): hooks given as a module (initialize, resolve, load)
// that run asynchronously on a loader thread of their own. This thread's
// loader stays synchronous: each resolve or load step posts one request to
// the loader thread and sleeps on a shared lock until the answer is there.
// `Hooks` is the loader thread's side, `HooksProxy` this thread's.

const {
  ArrayIsArray,
  AtomicsLoad,
  AtomicsWait,
  Int32Array,
  ObjectFreeze,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_LOADER_THREAD_EXITED,
  },
} = require('internal/errors');
const { isURL, pathToFileURL } = require('internal/url');
const { validateFunction } = require('internal/validators');

// The shared lock: a sequence the loader thread bumps after each answer,
// and its state.
const kLockSequence = 0;
const kLockState = 1;
const kStateExited = 1;

function cwdURL() {
  let cwd;
  try { cwd = process.cwd(); } catch { cwd = '/'; }
  return pathToFileURL(`${cwd}/`).href;
}

// ---------------------------------------------------------------------------
// The loader thread's side: the chains, from the last registered hook to
// the default step. Hooks may be async; each next step returns a promise.

class Hooks {
  #resolve = [];
  #load = [];

  async register(specifier, parentURL, data) {
    const { getOrInitializeCascadedLoader } = require('internal/modules/esm/loader');
    const namespace = await getOrInitializeCascadedLoader()
      .importModule(specifier, parentURL, { __proto__: null });
    const { initialize, resolve, load } = namespace;
    if (initialize !== undefined) validateFunction(initialize, 'initialize');
    if (resolve !== undefined) validateFunction(resolve, 'resolve');
    if (load !== undefined) validateFunction(load, 'load');
    if (resolve !== undefined) this.#resolve.push(resolve);
    if (load !== undefined) this.#load.push(load);
    if (initialize !== undefined) return initialize(data);
  }

  resolve(specifier, context) {
    return this.#runResolve(specifier, context, defaultResolveStep);
  }

  load(url, context) {
    return this.#runLoad(url, context, defaultLoadStep);
  }

  // require() has default steps of its own: CommonJS resolution and files
  // read by extension.
  resolveForRequire(specifier, context) {
    const { defaultResolveForRequire } = require('internal/modules/customization_hooks');
    return this.#runResolve(specifier, context, (nextSpecifier, ctx) =>
      defaultResolveForRequire(nextSpecifier, ctx, undefined, false, undefined));
  }

  loadForRequire(url, context) {
    const { defaultLoadForRequire } = require('internal/modules/customization_hooks');
    return this.#runLoad(url, context, defaultLoadForRequire);
  }

  async #runResolve(specifier, context, defaultStep) {
    const { checkResolveResult } = require('internal/modules/customization_hooks');
    const result = await runChain(this.#resolve, specifier, context, defaultStep,
                                  checkResolveResult);
    return { url: result.url, format: result.format ?? undefined };
  }

  async #runLoad(url, context, defaultStep) {
    const { checkLoadResult } = require('internal/modules/customization_hooks');
    const result = await runChain(this.#load, url, context, defaultStep, checkLoadResult);
    return { format: result.format, source: result.source };
  }
}

function runChain(hooks, input, context, defaultStep, check) {
  const { mergeContext } = require('internal/modules/customization_hooks');
  const step = (index, current) => async (nextInput, nextContext) => {
    const merged = mergeContext(current, nextContext);
    if (index < 0) return defaultStep(`${nextInput}`, merged);
    const result = await hooks[index](nextInput, merged, step(index - 1, merged));
    check(result);
    return result;
  };
  return step(hooks.length - 1, context)(input, context);
}

function defaultResolveStep(specifier, context) {
  const { defaultResolve } = require('internal/modules/esm/resolve');
  return defaultResolve(specifier, {
    __proto__: null,
    parentURL: context.parentURL,
    conditions: context.conditions,
  });
}

function defaultLoadStep(url, context) {
  // Hooks see the text of CommonJS modules too, so that they can change it.
  return require('internal/modules/esm/load').defaultLoad(url, context.format, true,
                                                          context.importAttributes);
}

// The loader thread's own chains: module.register() there adds to them.
let threadHooks = null;
function setThreadHooks(hooks) {
  threadHooks = hooks;
}

// ---------------------------------------------------------------------------
// This thread's side.

class HooksProxy {
  #worker;
  #port;
  #lock;
  #lastId = 0;
  #exited = null;

  constructor() {
    const { Worker, kInternalEntry } = require('internal/worker');
    const { MessageChannel } = require('internal/worker/io');
    const { port1, port2 } = new MessageChannel();
    this.#lock = new Int32Array(new globalThis.SharedArrayBuffer(8));
    this.#port = port1;
    const sequence = AtomicsLoad(this.#lock, kLockSequence);
    this.#worker = new Worker('', {
      [kInternalEntry]: 'internal/modules/esm/worker',
      workerData: { lock: this.#lock, port: port2 },
      transferList: [port2],
    });
    // Failures reach the caller of the request they broke.
    this.#worker.on('error', () => {});
    this.#worker.unref();
    this.#wait(sequence);
  }

  // Sleeps until the loader thread bumps the sequence past `sequence`.
  #wait(sequence) {
    while (AtomicsLoad(this.#lock, kLockSequence) === sequence &&
           AtomicsLoad(this.#lock, kLockState) !== kStateExited) {
      AtomicsWait(this.#lock, kLockSequence, sequence);
    }
  }

  #receive() {
    const { receiveMessageOnPort } = require('internal/worker/io');
    return receiveMessageOnPort(this.#port)?.message;
  }

  #onExit(message) {
    this.#flushOutput();
    const { deserializeError } = require('internal/error_serdes');
    this.#exited = message.error !== undefined ?
      deserializeError(message.error) :
      new ERR_LOADER_THREAD_EXITED(message.exitCode);
    // A loader that ends its thread on purpose ends the program with it.
    if (message.error === undefined) process.exit(message.exitCode);
    throw this.#exited;
  }

  // What the loader thread wrote goes out before this thread carries on.
  #flushOutput() {
    require('internal/worker').drainInternalPort(this.#worker);
    // A stdio stream holds what arrives before its first turn of the loop;
    // reading hands it to the stream's listeners now.
    for (const stream of [this.#worker.stdout, this.#worker.stderr]) {
      while (stream.readableLength > 0 && stream.read() !== null);
    }
  }

  /** Runs `method` of the loader thread's hooks and waits for its value. */
  makeSyncRequest(method, transferList, ...args) {
    if (this.#exited !== null) throw this.#exited;
    const id = ++this.#lastId;
    let sequence = AtomicsLoad(this.#lock, kLockSequence);
    this.#port.postMessage({ id, method, args }, transferList);
    for (;;) {
      this.#wait(sequence);
      sequence = AtomicsLoad(this.#lock, kLockSequence);
      let message;
      while ((message = this.#receive()) !== undefined) {
        if (message.id === -1) this.#onExit(message);
        if (message.id !== id) continue;  // the answer to an abandoned request
        this.#flushOutput();
        if (message.error !== undefined) {
          const { deserializeError } = require('internal/error_serdes');
          throw deserializeError(message.error);
        }
        return message.value;
      }
      if (AtomicsLoad(this.#lock, kLockState) === kStateExited) {
        // The thread posts its exit notice before it says it ended.
        const notice = this.#receive();
        if (notice !== undefined) this.#onExit(notice);
        this.#exited = new ERR_LOADER_THREAD_EXITED('unknown');
        throw this.#exited;
      }
    }
  }

  resolve(specifier, context) {
    return this.makeSyncRequest('resolve', undefined, specifier, context);
  }

  load(url, context) {
    return this.makeSyncRequest('load', undefined, url, context);
  }

  resolveForRequire(specifier, context) {
    return this.makeSyncRequest('resolveForRequire', undefined, specifier, context);
  }

  loadForRequire(url, context) {
    return this.makeSyncRequest('loadForRequire', undefined, url, context);
  }
}

let hooksProxy = null;
/** This thread's link to its loader thread, or null before register(). */
function getHooksProxy() {
  return hooksProxy;
}

// ---------------------------------------------------------------------------
// module.register(specifier[, parentURL][, options])

function validateURLish(value, name) {
  if (typeof value !== 'string' && !isURL(value)) {
    throw new ERR_INVALID_ARG_TYPE(name, ['string', 'URL'], value);
  }
}

function register(specifier, parentURL, options) {
  validateURLish(specifier, 'specifier');
  if (parentURL !== null && typeof parentURL === 'object' && !isURL(parentURL)) {
    options = parentURL;
    parentURL = options.parentURL;
  }
  if (parentURL !== undefined) validateURLish(parentURL, 'parentURL');
  if (options !== undefined && (options === null || typeof options !== 'object')) {
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
  const data = options?.data;
  const transferList = options?.transferList;
  if (transferList !== undefined && !ArrayIsArray(transferList)) {
    throw new ERR_INVALID_ARG_TYPE('options.transferList', 'Array', transferList);
  }
  const base = parentURL === undefined ? cwdURL() : `${parentURL}`;
  require('internal/modules/esm/utils').initializeESM();
  if (threadHooks !== null) {
    // On the loader thread itself: the hooks join its own chains.
    return threadHooks.register(`${specifier}`, base, data);
  }
  if (hooksProxy === null) {
    hooksProxy = new HooksProxy();
    require('internal/modules/customization_hooks').setHooksProxy(hooksProxy);
  }
  return hooksProxy.makeSyncRequest('register', transferList, `${specifier}`, base, data);
}

module.exports = ObjectFreeze({
  __proto__: null,
  Hooks,
  HooksProxy,
  getHooksProxy,
  kLockSequence,
  kLockState,
  kStateExited,
  register,
  setThreadHooks,
});
