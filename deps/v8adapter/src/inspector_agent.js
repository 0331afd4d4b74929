// The engine's protocol domains, run in the inspector's own global (a
// compartment apart from every inspected context). `host` is given by
// inspector.cc: respond, notify, flush, runPauseLoop, quitPauseLoop,
// holdInterrupts, releaseInterrupts, runIfWaiting, asyncDepth, asyncStacks, asyncStack, resourceUrl, weakKeys, now, and the
// profilers' profilerStart/Stop,
// coverageStart/Take/Stop, heapSnapshot, heapObjectId, heapObjectById,
// collectGarbage, heapSamplingStart/Profile/Stop, heapUsage, queryObjects,
// heapObjectStats. The script's value is the agent object the embedder calls.
'use strict';
(function () {

const kDomains = ['Runtime', 'Debugger', 'Console', 'Profiler', 'HeapProfiler', 'Schema'];
const kInt32Min = -2147483648;
const kInt32Max = 2147483647;
// Console arguments keep their objects alive for the front end; a program
// that logs without end must not grow without end.
const kConsoleHandles = 1000;

class ProtocolError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}
function serverError(message) { return new ProtocolError(-32000, message); }
function invalidParams(path, what) {
  return new ProtocolError(-32602, 'Invalid parameters',
                           'Failed to deserialize params.' + path + ' - ' + what);
}

// --- the command table -------------------------------------------------
// commands: 'Domain.name' -> {params, run}. A parameter spec is a type name
// ('string', 'integer', 'number', 'boolean', 'object', 'array', 'any'),
// with a trailing '?' when the parameter may be left out.
const commands = new Map();
function command(method, params, run) { commands.set(method, {params, run}); }

const kTypeChecks = {
  string: [(v) => typeof v === 'string', 'BINDINGS: string value expected'],
  integer: [(v) => Number.isInteger(v) && v >= kInt32Min && v <= kInt32Max,
            'BINDINGS: int32 value expected'],
  number: [(v) => typeof v === 'number', 'BINDINGS: double value expected'],
  boolean: [(v) => typeof v === 'boolean', 'BINDINGS: bool value expected'],
  object: [(v) => v !== null && typeof v === 'object' && !Array.isArray(v),
           'BINDINGS: dictionary value expected'],
  array: [(v) => Array.isArray(v), 'BINDINGS: array expected'],
  any: [() => true, ''],
};

function checkParams(spec, params) {
  for (const name of Object.keys(spec)) {
    let type = spec[name];
    const optional = type.endsWith('?');
    if (optional) type = type.slice(0, -1);
    if (!Object.prototype.hasOwnProperty.call(params, name) || params[name] === undefined) {
      if (!optional) throw invalidParams(name, 'BINDINGS: mandatory field missing');
      continue;
    }
    const [check, what] = kTypeChecks[type];
    if (!check(params[name])) throw invalidParams(name, what);
  }
}

// --- contexts ------------------------------------------------------------
// Inspected contexts by id: the global (a wrapper into this compartment),
// its group and the names the embedder gave.
const contexts = new Map();
let nextContextId = 1;
let nextExceptionId = 1;

function contextDescription(context) {
  const description = {id: context.id, origin: context.origin, name: context.name,
                       uniqueId: context.uniqueId};
  if (context.auxData !== undefined) description.auxData = context.auxData;
  return description;
}

// --- remote objects ------------------------------------------------------
const kSubtypes = {
  Array: 'array', RegExp: 'regexp', Date: 'date', Map: 'map', Set: 'set', WeakMap: 'weakmap',
  WeakSet: 'weakset', Error: 'error', Promise: 'promise', ArrayBuffer: 'arraybuffer',
  SharedArrayBuffer: 'arraybuffer', DataView: 'dataview', WeakRef: 'weakref',
  'Map Iterator': 'iterator', 'Set Iterator': 'iterator', 'Array Iterator': 'iterator',
  'String Iterator': 'iterator', Generator: 'generator', AsyncGenerator: 'generator',
};
const kTypedArrays = new Set(['Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array',
  'Uint16Array', 'Int32Array', 'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt64Array',
  'BigUint64Array']);

// A built-in getter or method applied to a debuggee object: built-ins run no
// debuggee code, unlike a property read through the object.
function builtinCall(proto, name, target, ...args) {
  try {
    const descriptor = Object.getOwnPropertyDescriptor(proto, name);
    const fn = descriptor.get || descriptor.value;
    return fn.call(target.unsafeDereference(), ...args);
  } catch (e) {
    return undefined;
  }
}

function ownDataValue(object, name) {
  try {
    const descriptor = object.getOwnPropertyDescriptor(name);
    return descriptor && 'value' in descriptor ? descriptor.value : undefined;
  } catch (e) {
    return undefined;
  }
}

// The constructor's name along the prototype chain, read from data
// properties only.
function classNameOf(object) {
  try {
    for (let proto = object.proto, depth = 0; proto && depth < 32; proto = proto.proto, ++depth) {
      const ctor = ownDataValue(proto, 'constructor');
      if (ctor instanceof Debugger.Object && ctor.callable && ctor.name) return ctor.name;
    }
  } catch (e) {}
  return object.class;
}

function subtypeOf(object) {
  if (object.isProxy) return 'proxy';
  if (object.isError) return 'error';
  const cls = object.class;
  if (kTypedArrays.has(cls)) return 'typedarray';
  return kSubtypes[cls];
}

// Where a source's text starts among its scripts' offsets: code compiled
// as a function body (a CommonJS module) counts offsets from the start of
// the function the engine wrapped around it, whose text the source leaves
// out ("function anonymous(...\n) {\n" before, "\n}" after).
const sourceHeaders = new WeakMap();
function sourceHeader(source, text) {
  let header = sourceHeaders.get(source);
  if (header !== undefined) return header;
  header = 0;
  for (const session of sessions.values()) {
    let scripts;
    try {
      scripts = session.dbg.findScripts({source});
    } catch (e) {
      continue;  // another session's source
    }
    let whole = 0;
    for (const script of scripts) whole = Math.max(whole, script.sourceStart + script.sourceLength);
    if (whole > text.length) header = whole - text.length - 2;
    break;
  }
  sourceHeaders.set(source, header);
  return header;
}

const kAgentFileName = 'vorn:internal/inspector-agent';

function functionText(object) {
  // The engine's own text of the function (a class's whole text too);
  // native, so no code of the program runs.
  if (!object.isProxy) {
    const text = builtinCall(Function.prototype, 'toString', object);
    if (typeof text === 'string') return text;
  }
  const script = object.script;
  if (script) {
    try {
      const text = script.source.text;
      const start = script.sourceStart - sourceHeader(script.source, text);
      const body = text.slice(start, start + script.sourceLength);
      if (object.isArrowFunction || object.isClassConstructor || /^\s*(async\s+)?function\b/.test(body))
        return body;
      return (object.isAsyncFunction ? 'async ' : '') + 'function ' + (object.name || '') +
             (object.isGeneratorFunction ? '*' : '') + body;
    } catch (e) {}
  }
  return 'function ' + (object.name || '') + '() { [native code] }';
}

function describe(object, subtype, className) {
  switch (subtype) {
    case 'array': {
      const length = ownDataValue(object, 'length');
      return className + '(' + (typeof length === 'number' ? length : 0) + ')';
    }
    case 'typedarray': {
      const length = builtinCall(Object.getPrototypeOf(Int8Array.prototype), 'length', object);
      return className + '(' + (length || 0) + ')';
    }
    case 'regexp': {
      const source = builtinCall(RegExp.prototype, 'source', object);
      const flags = ['hasIndices', 'global', 'ignoreCase', 'multiline', 'dotAll', 'unicode', 'sticky']
        .map((name, n) => builtinCall(RegExp.prototype, name, object) ? 'dgimsuy'[n] : '').join('');
      return '/' + source + '/' + flags;
    }
    case 'date': {
      const text = builtinCall(Date.prototype, 'toString', object);
      return text === undefined ? 'Invalid Date' : text;
    }
    case 'map': case 'set': {
      const proto = subtype === 'map' ? Map.prototype : Set.prototype;
      return className + '(' + builtinCall(proto, 'size', object) + ')';
    }
    case 'error': {
      let stack = builtinCall(Error.prototype, 'stack', object);
      const name = className;
      const message = ownDataValue(object, 'message');
      const head = typeof message === 'string' && message !== '' ? name + ': ' + message : name;
      if (typeof stack !== 'string' || stack === '') return head;
      // Code the debugger evaluated was called by this agent: its frames,
      // and whatever called it, are no part of the error's story.
      const agent = stack.indexOf(kAgentFileName + ':');
      if (agent !== -1) stack = stack.slice(0, stack.lastIndexOf('\n', agent) >>> 0);
      // The runtime's stacks start with their own "Name: message" line.
      const first = stack.slice(0, stack.indexOf('\n') >>> 0);
      if (/^\s+at /.test(first) || /@.*:\d+:\d+$/.test(first)) return head + '\n' + stack.trimEnd();
      return stack.trimEnd();
    }
    case 'promise':
      return 'Promise';
    case 'proxy':
      return 'Proxy';
    default:
      return className;
  }
}

function isNegativeZero(value) { return value === 0 && 1 / value < 0; }

// Previews: a few properties or entries of an object, read from property
// descriptors and built-ins only, so no debuggee code runs.
const kPreviewProperties = 5;
const kPreviewIndexes = 100;
const kPreviewEntries = 5;
const kPreviewText = 100;

function abbreviate(text) {
  return text.length > kPreviewText ? text.slice(0, kPreviewText - 1) + '\u2026' : text;
}

function valuePreview(value) {
  switch (typeof value) {
    case 'undefined': return {type: 'undefined', value: 'undefined'};
    case 'boolean': return {type: 'boolean', value: String(value)};
    case 'string': return {type: 'string', value: abbreviate(value)};
    case 'number': return {type: 'number', value: isNegativeZero(value) ? '-0' : String(value)};
    case 'bigint': return {type: 'bigint', value: value + 'n'};
    case 'symbol': return {type: 'symbol', value: value.toString()};
  }
  if (value === null) return {type: 'object', subtype: 'null', value: 'null'};
  if (!(value instanceof Debugger.Object)) return {type: 'undefined', value: 'undefined'};
  if (value.callable) return {type: 'function', value: ''};
  const subtype = subtypeOf(value);
  const className = subtype === 'proxy' ? 'Object' : classNameOf(value);
  const result = {type: 'object', value: abbreviate(describe(value, subtype, className))};
  if (subtype !== undefined) result.subtype = subtype;
  return result;
}

// Runs `fn` (this compartment's) as a call the debugger makes into the
// debuggee, so that while the program is paused the engine still lets the
// built-ins `fn` uses run in the debuggee's realm (a Map's forEach is not
// native). The call goes through a native made in the object's own realm:
// a call of a wrapper would enter no debuggee realm and stay refused. No
// code of the program runs.
function asDebuggerCall(object, fn) {
  try {
    object.makeDebuggeeNativeFunction(Function.prototype.call).call(object.makeDebuggeeValue(fn));
  } catch (e) {}
}

// The entries of a Map, Set, WeakMap or WeakSet through built-ins only
// (forEach with our callback; the engine's own list of weak keys): at most
// `limit`, and whether there were more. Keys only for maps.
function collectionEntries(object, subtype, limit) {
  const entries = [];
  let more = false;
  const isMap = subtype === 'map' || subtype === 'weakmap';
  const add = (value, key) => {
    if (entries.length === limit) {
      more = true;
      return false;
    }
    entries.push(isMap ? {key: object.makeDebuggeeValue(key), value: object.makeDebuggeeValue(value)}
                       : {value: object.makeDebuggeeValue(value)});
    return true;
  };
  asDebuggerCall(object, () => {
    const target = object.unsafeDereference();
    if (subtype === 'weakmap' || subtype === 'weakset') {
      const keys = host.weakKeys(target) || [];
      for (const key of keys) {
        const value = subtype === 'weakmap' ? WeakMap.prototype.get.call(target, key) : key;
        if (!add(value, key)) break;
      }
      return;
    }
    const stop = {};
    try {
      (isMap ? Map : Set).prototype.forEach.call(target, (value, key) => {
        if (!add(value, key)) throw stop;
      });
    } catch (e) {
      if (e !== stop) throw e;
    }
  });
  return {entries, more};
}

const kCollections = new Set(['map', 'set', 'weakmap', 'weakset']);

function objectPreview(object, nested) {
  if (!(object instanceof Debugger.Object)) {
    const {type, value, subtype} = valuePreview(object);
    const preview = {type, description: value, overflow: false, properties: []};
    if (subtype !== undefined) preview.subtype = subtype;
    return preview;
  }
  const subtype = subtypeOf(object);
  const className = subtype === 'proxy' ? 'Object' : classNameOf(object);
  const preview = {type: object.callable ? 'function' : 'object',
                   description: abbreviate(object.callable ? functionText(object)
                                                           : describe(object, subtype, className)),
                   overflow: false, properties: []};
  if (subtype !== undefined) preview.subtype = subtype;
  // A proxy's contents can only be read through its traps.
  if (subtype === 'proxy' || object.callable) return preview;
  const indexed = subtype === 'array' || subtype === 'typedarray';
  const limit = indexed ? kPreviewIndexes : kPreviewProperties;
  let names = [];
  try {
    names = object.getOwnPropertyNames();
  } catch (e) {}
  for (const name of names) {
    let descriptor;
    try {
      descriptor = object.getOwnPropertyDescriptor(name);
    } catch (e) {
      continue;
    }
    if (!descriptor || !descriptor.enumerable) continue;
    if (preview.properties.length === limit) {
      preview.overflow = true;
      break;
    }
    const property = {name};
    if ('value' in descriptor) Object.assign(property, valuePreview(descriptor.value));
    else property.type = 'accessor';
    preview.properties.push(property);
  }
  if (!nested && kCollections.has(subtype)) {
    const {entries, more} = collectionEntries(object, subtype, kPreviewEntries);
    preview.entries = entries.map((entry) => {
      const out = {value: objectPreview(entry.value, true)};
      if ('key' in entry) out.key = objectPreview(entry.key, true);
      return out;
    });
    if (more) preview.overflow = true;
  }
  return preview;
}

// A RemoteObject for a debuggee value (a Debugger.Object or a primitive);
// objects and symbols get an id in `group`.
function remoteObject(session, value, group, contextId, generatePreview) {
  switch (typeof value) {
    case 'undefined':
      return {type: 'undefined'};
    case 'boolean':
      return {type: 'boolean', value};
    case 'string':
      return {type: 'string', value};
    case 'number':
      if (Number.isNaN(value) || !Number.isFinite(value) || isNegativeZero(value)) {
        const text = isNegativeZero(value) ? '-0' : String(value);
        return {type: 'number', unserializableValue: text, description: text};
      }
      return {type: 'number', value, description: String(value)};
    case 'bigint':
      return {type: 'bigint', unserializableValue: value + 'n', description: value + 'n'};
    case 'symbol':
      return {type: 'symbol', description: value.toString(),
              objectId: session.handles.add(value, group, contextId)};
  }
  if (value === null) return {type: 'object', subtype: 'null', value: null};
  if (!(value instanceof Debugger.Object)) return {type: 'undefined'};
  const objectId = session.handles.add(value, group, contextId);
  if (value.callable) {
    return {type: 'function', className: value.isClassConstructor ? 'Function' : 'Function',
            description: functionText(value), objectId};
  }
  const subtype = subtypeOf(value);
  const className = subtype === 'proxy' ? 'Object' : classNameOf(value);
  const remote = {type: 'object', className, description: describe(value, subtype, className), objectId};
  if (subtype !== undefined) remote.subtype = subtype;
  if (generatePreview) remote.preview = objectPreview(value, false);
  return remote;
}

// A JSON value copied from own data properties (no getters run); cycles
// and deep nesting are refused.
function valueOf(value, depth, seen) {
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'bigint' || typeof value === 'symbol' ||
        (typeof value === 'number' && (!Number.isFinite(value) || isNegativeZero(value))))
      return undefined;
    return value;
  }
  if (!(value instanceof Debugger.Object)) return undefined;
  if (value.callable) return {};
  if (depth > 100 || seen.has(value)) throw serverError('Object reference chain is too long');
  seen.add(value);
  let out;
  if (value.class === 'Array') {
    const length = ownDataValue(value, 'length') || 0;
    out = [];
    for (let n = 0; n < length; ++n) {
      const item = valueOf(ownDataValue(value, String(n)), depth + 1, seen);
      out.push(item === undefined ? null : item);
    }
  } else {
    out = {};
    for (const name of value.getOwnPropertyNames()) {
      const descriptor = value.getOwnPropertyDescriptor(name);
      if (!descriptor || !('value' in descriptor) || !descriptor.enumerable) continue;
      const item = valueOf(descriptor.value, depth + 1, seen);
      if (item !== undefined) out[name] = item;
    }
  }
  seen.delete(value);
  return out;
}

function byValue(value) {
  if (value === undefined) return {type: 'undefined'};
  if (value === null) return {type: 'object', subtype: 'null', value: null};
  const remote = remoteObjectPrimitive(value);
  if (remote !== undefined) return remote;
  const copy = valueOf(value, 0, new Set());
  return {type: value.callable ? 'function' : 'object', value: copy};
}

function remoteObjectPrimitive(value) {
  switch (typeof value) {
    case 'boolean': case 'string':
      return {type: typeof value, value};
    case 'number':
      if (Number.isNaN(value) || !Number.isFinite(value) || isNegativeZero(value)) {
        const text = isNegativeZero(value) ? '-0' : String(value);
        return {type: 'number', unserializableValue: text, description: text};
      }
      return {type: 'number', value, description: String(value)};
    case 'bigint':
      return {type: 'bigint', unserializableValue: value + 'n', description: value + 'n'};
    case 'symbol':
      return {type: 'symbol', description: value.toString()};
  }
  return undefined;
}

// Ids of values handed to the front end, per session, by object group.
class Handles {
  constructor(sessionId) {
    this.prefix = String(sessionId) + '.';
    this.next = 1;
    this.entries = new Map();  // id -> {value, group, contextId}
    this.groups = new Map();   // group -> Set of ids
  }
  add(value, group, contextId) {
    const id = this.prefix + this.next++;
    this.entries.set(id, {value, group, contextId});
    if (group !== undefined) {
      let ids = this.groups.get(group);
      if (ids === undefined) this.groups.set(group, ids = new Set());
      ids.add(id);
    }
    return id;
  }
  get(id) {
    const entry = typeof id === 'string' ? this.entries.get(id) : undefined;
    if (entry === undefined) throw serverError('Could not find object with given id');
    return entry;
  }
  release(id) {
    const entry = this.entries.get(id);
    if (entry === undefined) return;
    this.entries.delete(id);
    if (entry.group !== undefined) this.groups.get(entry.group)?.delete(id);
  }
  // Keeps the newest `limit` ids of a group that nothing else releases.
  trimGroup(group, limit) {
    const ids = this.groups.get(group);
    if (ids === undefined || ids.size <= limit) return;
    for (const id of ids) {
      if (ids.size <= limit) break;
      ids.delete(id);
      this.entries.delete(id);
    }
  }
  releaseGroup(group) {
    const ids = this.groups.get(group);
    if (ids === undefined) return;
    for (const id of ids) this.entries.delete(id);
    this.groups.delete(group);
  }
  clear() {
    this.entries.clear();
    this.groups.clear();
  }
}

// --- sessions ----------------------------------------------------------
const sessions = new Map();

class Session {
  constructor(id, groupId, waiting) {
    this.id = id;
    this.groupId = groupId;
    this.waiting = waiting;
    this.handles = new Handles(id);
    this.runtimeEnabled = false;
    this.consoleEnabled = false;
    this.debuggerEnabled = false;
    this.dbg = new Debugger();
    // A fault in a hook must not reach the debuggee.
    this.dbg.uncaughtExceptionHook = () => undefined;
    this.globals = new Map();  // context id -> Debugger.Object of its global
    this.scripts = new Map();  // persisted compileScript results
    this.nextScript = 1;
    this.paused = null;
    this.pauseState = 'none';  // pause on exceptions
    this.breakpointsActive = true;
    this.skipAllPauses = false;
    this.stepping = null;
    this.pauseOnNext = null;
    this.breakpoints = new Map();
    this.knownSources = new Map();  // script id -> Debugger.Source
    this.scriptIdsByUrl = new Map();
    this.asyncDepth = 0;
    this.steppingFrames = [];
    this.frames = new Map();
    this.closed = false;
    this.lastResult = undefined;
    for (const context of contexts.values()) if (context.groupId === groupId) this.addContext(context);
  }
  addContext(context) {
    try {
      this.globals.set(context.id, this.dbg.addDebuggee(context.global));
    } catch (e) {}
  }
  removeContext(context) {
    const global = this.globals.get(context.id);
    this.globals.delete(context.id);
    if (global !== undefined) {
      try { this.dbg.removeDebuggee(global); } catch (e) {}
    }
  }
  // The context a command names (by id or unique id), else the group's
  // default one.
  context(contextId, uniqueId) {
    if (contextId !== undefined || uniqueId !== undefined) {
      for (const [id, global] of this.globals) {
        const context = contexts.get(id);
        if (context !== undefined && (id === contextId || context.uniqueId === uniqueId))
          return {context, global};
      }
      throw serverError('Cannot find context with specified id');
    }
    let first;
    for (const [id, global] of this.globals) {
      const context = contexts.get(id);
      if (context === undefined) continue;
      if (context.auxData && context.auxData.isDefault) return {context, global};
      if (first === undefined) first = {context, global};
    }
    if (first === undefined) throw serverError('Cannot find default execution context');
    return first;
  }
  contextIdOf(global) {
    for (const [id, g] of this.globals) if (g === global) return id;
    return undefined;
  }
  send(method, params) {
    host.notify(this.id, JSON.stringify({method, params: params || {}}));
  }
  answer(callId, result) {
    host.respond(this.id, callId, JSON.stringify({id: callId, result: result || {}}));
  }
  answerError(callId, error) {
    const body = {code: error.code, message: error.message};
    if (error.data !== undefined) body.data = error.data;
    const answer = callId === null ? {error: body} : {id: callId, error: body};
    host.respond(this.id, callId === null ? 0 : callId, JSON.stringify(answer));
  }
  close() {
    this.handles.clear();
    this.dbg.enabled = false;
    this.dbg.removeAllDebuggees();
  }
}

// --- Runtime ---------------------------------------------------------------

// exceptionDetails for a thrown debuggee value.
function exceptionDetails(session, thrown, group, contextId, text) {
  const details = {exceptionId: nextExceptionId++, text: text || 'Uncaught', lineNumber: 0,
                   columnNumber: 0};
  if (thrown instanceof Debugger.Object) {
    const line = ownDataValue(thrown, 'lineNumber');
    const column = ownDataValue(thrown, 'columnNumber');
    const url = ownDataValue(thrown, 'fileName');
    if (typeof line === 'number') details.lineNumber = Math.max(0, line - 1);
    if (typeof column === 'number') details.columnNumber = Math.max(0, column - 1);
    if (typeof url === 'string' && urlOfName(url) !== '') details.url = urlOfName(url);
  }
  if (contextId !== undefined) details.executionContextId = contextId;
  details.exception = remoteObject(session, thrown, group, contextId);
  return details;
}

// Turns a completion value into an evaluate-style result; awaits promises
// when asked.
function completionResult(session, completion, p, contextId) {
  if (completion === null) throw serverError('Execution was terminated');
  const group = p.objectGroup;
  if ('throw' in completion) {
    return {result: remoteObject(session, completion.throw, group, contextId),
            exceptionDetails: exceptionDetails(session, completion.throw, group, contextId)};
  }
  const value = completion.return;
  if (p.awaitPromise && value instanceof Debugger.Object && value.isPromise)
    return settled(session, value, p, contextId);
  return {result: p.returnByValue ? byValue(value)
                                  : remoteObject(session, value, group, contextId, p.generatePreview)};
}

function settledResult(session, promise, p, contextId) {
  if (promise.promiseState === 'fulfilled') {
    const value = promise.promiseValue;
    return {result: p.returnByValue ? byValue(value)
                                    : remoteObject(session, value, p.objectGroup, contextId,
                                                   p.generatePreview)};
  }
  const reason = promise.promiseReason;
  return {result: remoteObject(session, reason, p.objectGroup, contextId),
          exceptionDetails: exceptionDetails(session, reason, p.objectGroup, contextId)};
}

// The result of a debuggee promise: at once when it is settled, else a
// promise for it. Reaction callbacks are this compartment's functions, so
// no debuggee code runs but the promise's own machinery.
function settled(session, promise, p, contextId) {
  if (promise.promiseState !== 'pending') return settledResult(session, promise, p, contextId);
  return new Promise((resolve, reject) => {
    const finish = () => {
      try {
        resolve(settledResult(session, promise, p, contextId));
      } catch (e) {
        reject(e);
      }
    };
    try {
      Promise.prototype.then.call(promise.unsafeDereference(), finish, finish);
    } catch (e) {
      reject(serverError('Failed to await the promise'));
    }
  });
}

// Code a command runs for the debugger (an evaluation, a function call):
// a pause requested of the program waits for the program's own next
// statement instead of landing in it, and with `disableBreaks` nothing
// pauses in it at all (a client waiting for the answer could not resume).
let evaluations = 0;
let quietEvaluations = 0;
function asEvaluation(p, run) {
  const quiet = p.disableBreaks === true;
  ++evaluations;
  if (quiet) ++quietEvaluations;
  try {
    return run();
  } finally {
    --evaluations;
    if (quiet) --quietEvaluations;
  }
}

function checkSideEffects(p) {
  // The engine cannot run code with side effects refused.
  if (p.throwOnSideEffect) throw serverError('throwOnSideEffect is not supported by this engine');
}

// A debuggee value for a CallArgument.
function argumentValue(session, global, argument) {
  if (argument === null || typeof argument !== 'object')
    throw invalidParams('arguments', 'BINDINGS: dictionary value expected');
  if (argument.objectId !== undefined) return session.handles.get(argument.objectId).value;
  if (argument.unserializableValue !== undefined) {
    const text = argument.unserializableValue;
    if (text === 'NaN') return NaN;
    if (text === 'Infinity') return Infinity;
    if (text === '-Infinity') return -Infinity;
    if (text === '-0') return -0;
    if (/^-?\d+n$/.test(text)) return BigInt(text.slice(0, -1));
    throw serverError('Couldn\'t parse value object in call argument');
  }
  const value = argument.value;
  if (value === null || typeof value !== 'object') return value;
  // Objects are rebuilt in the debuggee's realm from their JSON text.
  const made = global.executeInGlobal('(' + JSON.stringify(value) + ')');
  if (made === null || !('return' in made)) throw serverError('Could not copy the argument');
  return made.return;
}

command('Runtime.enable', {}, (session) => {
  if (session.runtimeEnabled) return {};
  session.runtimeEnabled = true;
  for (const id of session.globals.keys()) {
    const context = contexts.get(id);
    if (context !== undefined)
      session.send('Runtime.executionContextCreated', {context: contextDescription(context)});
  }
  return {};
});

command('Runtime.disable', {}, (session) => {
  session.runtimeEnabled = false;
  return {};
});

const kEvaluateParams = {
  expression: 'string', objectGroup: 'string?', includeCommandLineAPI: 'boolean?',
  silent: 'boolean?', contextId: 'integer?', returnByValue: 'boolean?', generatePreview: 'boolean?',
  userGesture: 'boolean?', awaitPromise: 'boolean?', throwOnSideEffect: 'boolean?',
  timeout: 'number?', disableBreaks: 'boolean?', replMode: 'boolean?',
  allowUnsafeEvalBlockedByCSP: 'boolean?', uniqueContextId: 'string?',
};
command('Runtime.evaluate', kEvaluateParams, (session, p) => {
  checkSideEffects(p);
  const {context, global} = session.context(p.contextId, p.uniqueContextId);
  const completion = asEvaluation(p, () => (p.includeCommandLineAPI
    ? global.executeInGlobalWithBindings(p.expression, commandLineAPI(session, global))
    : global.executeInGlobal(p.expression)));
  const result = completionResult(session, completion, p, context.id);
  if (!(result instanceof Promise) && !result.exceptionDetails && !p.returnByValue)
    session.lastResult = completion.return;
  return result;
});

// The few console helpers an evaluation may ask for.
function commandLineAPI(session, global) {
  return {$_: session.lastResult, $0: inspectedObjectOf(session)};
}

command('Runtime.callFunctionOn', {
  functionDeclaration: 'string', objectId: 'string?', arguments: 'array?', silent: 'boolean?',
  returnByValue: 'boolean?', generatePreview: 'boolean?', userGesture: 'boolean?',
  awaitPromise: 'boolean?', executionContextId: 'integer?', objectGroup: 'string?',
  throwOnSideEffect: 'boolean?', uniqueContextId: 'string?', disableBreaks: 'boolean?',
}, (session, p) => {
  checkSideEffects(p);
  let target;
  let contextId = p.executionContextId;
  if (p.objectId !== undefined) {
    const entry = session.handles.get(p.objectId);
    target = entry.value;
    if (contextId === undefined) contextId = entry.contextId;
    if (p.objectGroup === undefined) p.objectGroup = entry.group;
  } else if (p.executionContextId === undefined && p.uniqueContextId === undefined) {
    throw serverError('Either ObjectId or executionContextId or uniqueContextId must be specified');
  }
  const {context, global} = session.context(contextId, p.objectId === undefined ? p.uniqueContextId : undefined);
  const made = global.executeInGlobal('(' + p.functionDeclaration + '\n)');
  if (made === null) throw serverError('Execution was terminated');
  if ('throw' in made) return completionResult(session, made, p, context.id);
  const fn = made.return;
  if (!(fn instanceof Debugger.Object) || !fn.callable)
    throw serverError('Given expression does not evaluate to a function');
  const args = (p.arguments || []).map((argument) => argumentValue(session, global, argument));
  return completionResult(session, asEvaluation(p, () => fn.apply(target, args)), p, context.id);
});

command('Runtime.getProperties', {
  objectId: 'string', ownProperties: 'boolean?', accessorPropertiesOnly: 'boolean?',
  generatePreview: 'boolean?', nonIndexedPropertiesOnly: 'boolean?',
}, (session, p) => {
  const entry = session.handles.get(p.objectId);
  const object = entry.value;
  const result = [];
  const internalProperties = [];
  if (object !== null && typeof object === 'object' && !(object instanceof Debugger.Object)) {
    if (object.scope !== undefined)
      return {result: scopeProperties(session, object.scope, entry, p.generatePreview)};
    if (object.entries !== undefined) return entriesProperties(session, object, entry, p);
  }
  if (!(object instanceof Debugger.Object)) return {result};
  const wrap = (value) => remoteObject(session, value, entry.group, entry.contextId,
                                      p.generatePreview);
  const seen = new Set();
  let current = object;
  for (let depth = 0; current && depth < 64; ++depth) {
    const isOwn = current === object;
    let keys;
    try {
      keys = [...current.getOwnPropertyNames(), ...current.getOwnPropertySymbols()];
    } catch (e) {
      keys = [];  // a proxy's own keys would run its handler
    }
    for (const key of keys) {
      if (seen.has(key)) continue;
      seen.add(key);
      if (p.nonIndexedPropertiesOnly && typeof key === 'string' && /^(0|[1-9]\d*)$/.test(key))
        continue;
      let descriptor;
      try {
        descriptor = current.getOwnPropertyDescriptor(key);
      } catch (e) {
        continue;
      }
      if (descriptor === undefined) continue;
      const accessor = 'get' in descriptor || 'set' in descriptor;
      if (p.accessorPropertiesOnly && !accessor) continue;
      // Inherited data properties are not the object's.
      if (!isOwn && !accessor) continue;
      const property = {name: typeof key === 'symbol' ? key.toString() : key,
                        configurable: !!descriptor.configurable,
                        enumerable: !!descriptor.enumerable, isOwn};
      if (typeof key === 'symbol') property.symbol = wrap(key);
      if (accessor) {
        if (descriptor.get !== undefined) property.get = wrap(descriptor.get);
        if (descriptor.set !== undefined) property.set = wrap(descriptor.set);
      } else {
        property.value = wrap(descriptor.value);
        property.writable = !!descriptor.writable;
      }
      result.push(property);
    }
    if (p.ownProperties) break;
    try {
      current = current.isProxy ? null : current.proto;
    } catch (e) {
      current = null;
    }
  }
  if (!p.accessorPropertiesOnly) {
    if (object.isPromise) {
      internalProperties.push({name: '[[PromiseState]]', value: {type: 'string', value: object.promiseState}});
      if (object.promiseState === 'fulfilled')
        internalProperties.push({name: '[[PromiseResult]]', value: wrap(object.promiseValue)});
      else if (object.promiseState === 'rejected')
        internalProperties.push({name: '[[PromiseResult]]', value: wrap(object.promiseReason)});
    }
    if (object.isProxy) {
      internalProperties.push({name: '[[Target]]', value: wrap(object.proxyTarget)});
      internalProperties.push({name: '[[Handler]]', value: wrap(object.proxyHandler)});
    }
    if (object.isBoundFunction) {
      internalProperties.push({name: '[[TargetFunction]]', value: wrap(object.boundTargetFunction)});
      internalProperties.push({name: '[[BoundThis]]', value: wrap(object.boundThis)});
    }
    const subtype = subtypeOf(object);
    if (kCollections.has(subtype)) {
      const {entries} = collectionEntries(object, subtype, kMaxEntries);
      const isMap = subtype === 'map' || subtype === 'weakmap';
      internalProperties.push({name: '[[Entries]]', value: {
        type: 'object', subtype: 'array', className: 'Array', description: 'Array(' + entries.length + ')',
        objectId: session.handles.add({entries, isMap}, entry.group, entry.contextId)}});
    }
    if (!object.isProxy) {
      let proto = null;
      try { proto = object.proto; } catch (e) {}
      internalProperties.push({name: '[[Prototype]]', value: wrap(proto)});
    }
  }
  const privateProperties = [];
  if (!p.accessorPropertiesOnly && !object.isProxy) {
    let names = [];
    try { names = object.getOwnPrivateProperties(); } catch (e) {}
    for (const name of names) {
      let descriptor;
      try { descriptor = object.getOwnPropertyDescriptor(name); } catch (e) {}
      if (descriptor === undefined || !('value' in descriptor)) continue;
      privateProperties.push({name: name.description, value: wrap(descriptor.value)});
    }
  }
  const answer = {result};
  if (internalProperties.length > 0) answer.internalProperties = internalProperties;
  if (privateProperties.length > 0) answer.privateProperties = privateProperties;
  return answer;
});

// The most entries [[Entries]] lists: a front end asks for all of them.
const kMaxEntries = 10000;

// The [[Entries]] of a collection (an array of entries) and each entry (a
// key and a value), made up by the agent: the engine has no such objects.
function entriesProperties(session, object, entry, p) {
  const wrap = (value) => remoteObject(session, value, entry.group, entry.contextId,
                                      p.generatePreview);
  const own = (name, value) => ({name, value, writable: true, configurable: true,
                                 enumerable: true, isOwn: true});
  if (p.accessorPropertiesOnly) return {result: []};
  if (object.entry !== undefined) {
    const result = [];
    if (object.isMap) result.push(own('key', wrap(object.entry.key)));
    result.push(own('value', wrap(object.entry.value)));
    return {result};
  }
  const result = object.entries.map((item, n) => {
    const text = (value) => {
      const preview = valuePreview(value);
      return preview.type === 'string' ? JSON.stringify(preview.value) : preview.value;
    };
    const description = object.isMap ? text(item.key) + ' => ' + text(item.value) : text(item.value);
    const remote = {type: 'object', subtype: 'internal#entry', className: 'Object', description,
                    objectId: session.handles.add({entries: true, entry: item, isMap: object.isMap},
                                                  entry.group, entry.contextId)};
    if (p.generatePreview) {
      remote.preview = {type: 'object', subtype: 'internal#entry', description, overflow: false,
                        properties: []};
    }
    return own(String(n), remote);
  });
  result.push({name: 'length', value: {type: 'number', value: object.entries.length,
                                       description: String(object.entries.length)},
               writable: true, configurable: false, enumerable: false, isOwn: true});
  return {result};
}

const kOptimizedOut = '<optimized out>';

// A declarative scope's variables, read without running code.
function scopeProperties(session, envs, entry, generatePreview) {
  const result = [];
  for (const env of envs) {
  let names = [];
  try { names = env.names(); } catch (e) {}
  for (const name of names) {
    // The engine lists every function's `arguments`; evaluating it still works.
    if (name === 'arguments' && env.calleeScript) continue;
    let value;
    try {
      value = env.getVariable(name);
    } catch (e) {
      continue;
    }
    if (value !== null && typeof value === 'object' && !(value instanceof Debugger.Object)) {
      // A variable the engine dropped (no closure captured it and its frame
      // has returned) says so rather than showing a wrong value.
      if (value.optimizedOut) {
        result.push({name, value: {type: 'object', className: 'Object', description: kOptimizedOut},
                     writable: false, configurable: false, enumerable: true, isOwn: true});
        continue;
      }
      // Missing arguments are left out; a binding not yet initialized reads
      // as undefined.
      if (!value.uninitialized) continue;
      result.push({name, value: {type: 'undefined'}, writable: false, configurable: false,
                   enumerable: true, isOwn: true});
      continue;
    }
    result.push({name, value: remoteObject(session, value, entry.group, entry.contextId, generatePreview),
                 writable: true, configurable: false, enumerable: true, isOwn: true});
  }
  }
  return result;
}

command('Runtime.releaseObject', {objectId: 'string'}, (session, p) => {
  session.handles.get(p.objectId);
  session.handles.release(p.objectId);
  return {};
});

command('Runtime.releaseObjectGroup', {objectGroup: 'string'}, (session, p) => {
  session.handles.releaseGroup(p.objectGroup);
  return {};
});

command('Runtime.runIfWaitingForDebugger', {}, (session) => {
  session.waiting = false;
  host.runIfWaiting(session.groupId);
  return {};
});

command('Runtime.compileScript', {
  expression: 'string', sourceURL: 'string', persistScript: 'boolean', executionContextId: 'integer?',
}, (session, p) => {
  const {context, global} = session.context(p.executionContextId);
  // Compiled inside a function that is never called: syntax errors show,
  // nothing runs.
  const check = global.executeInGlobal('(function () {\n' + p.expression + '\n})');
  if (check !== null && 'throw' in check)
    return {exceptionDetails: exceptionDetails(session, check.throw, undefined, context.id)};
  if (!p.persistScript) return {};
  const scriptId = 'compiled.' + session.nextScript++;
  session.scripts.set(scriptId, {expression: p.expression, url: p.sourceURL, contextId: context.id});
  return {scriptId};
});

command('Runtime.runScript', {
  scriptId: 'string', executionContextId: 'integer?', objectGroup: 'string?', silent: 'boolean?',
  includeCommandLineAPI: 'boolean?', returnByValue: 'boolean?', generatePreview: 'boolean?',
  awaitPromise: 'boolean?',
}, (session, p) => {
  const script = session.scripts.get(p.scriptId);
  if (script === undefined) throw serverError('No script with given id');
  const {context, global} = session.context(
      p.executionContextId !== undefined ? p.executionContextId : script.contextId);
  const options = script.url ? {url: script.url} : {};
  const completion = asEvaluation(p, () => global.executeInGlobal(script.expression, options));
  return completionResult(session, completion, p, context.id);
});

command('Runtime.globalLexicalScopeNames', {executionContextId: 'integer?'}, (session, p) => {
  const {global} = session.context(p.executionContextId);
  let names = [];
  try {
    names = global.asEnvironment().names();
  } catch (e) {}
  return {names};
});

command('Runtime.awaitPromise', {
  promiseObjectId: 'string', returnByValue: 'boolean?', generatePreview: 'boolean?',
}, (session, p) => {
  const entry = session.handles.get(p.promiseObjectId);
  if (!(entry.value instanceof Debugger.Object) || !entry.value.isPromise)
    throw serverError('Could not find promise with given id');
  p.objectGroup = entry.group;
  return settled(session, entry.value, p, entry.contextId);
});

// --- Console and Schema ------------------------------------------------------

command('Console.enable', {}, (session) => { session.consoleEnabled = true; return {}; });
command('Console.disable', {}, (session) => { session.consoleEnabled = false; return {}; });
command('Console.clearMessages', {}, () => ({}));

command('Schema.getDomains', {}, () => {
  const served = new Set();
  for (const method of commands.keys()) served.add(method.slice(0, method.indexOf('.')));
  return {domains: kDomains.filter((name) => served.has(name)).map((name) => ({name, version: '1.3'}))};
});

// The innermost frames of the running program, for console calls and
// exceptions; internal frames of the runtime are left out.
function stackTraceOf(session, limit) {
  const callFrames = [];
  let frame;
  try {
    frame = session.dbg.getNewestFrame();
  } catch (e) {
    frame = null;
  }
  for (; frame && callFrames.length < limit; frame = frame.older) {
    const script = frame.script;
    if (!script) continue;
    if ((script.url || '').startsWith('vorn:')) continue;
    const location = script.getOffsetLocation(frame.offset);
    callFrames.push({functionName: frame.callee ? (frame.callee.displayName || frame.callee.name || '') : '',
                     scriptId: scriptIdOf(script), url: sourceUrl(script.source),
                     lineNumber: location.lineNumber - 1, columnNumber: location.columnNumber});
  }
  const trace = {callFrames};
  const parent = asyncStackTraceOf(session);
  if (parent !== undefined) trace.parent = parent;
  return trace;
}

// Promise jobs carry their async parents, and the runtime reports its
// async tasks, only while some session asks: the deepest ask counts.
let asyncDepth = 0;
function updateAsyncStacks() {
  let depth = 0;
  for (const session of sessions.values()) depth = Math.max(depth, session.asyncDepth || 0);
  host.asyncStacks(depth > 0);
  if (depth !== asyncDepth) {
    asyncDepth = depth;
    host.asyncDepth(depth);
  }
}

// The awaited-from stacks of the running code, as a chain of
// {description, callFrames, parent}, at most the session's depth long.
// Segments made only of the runtime's own frames are left out.
function asyncStackTraceOf(session) {
  if (!(session.asyncDepth > 0)) return undefined;
  let segments;
  try {
    segments = host.asyncStack(session.asyncDepth);
  } catch (e) {
    return undefined;
  }
  let trace;
  for (let n = segments.length - 1; n >= 0; --n) {
    const callFrames = [];
    for (const frame of segments[n].frames) {
      if (frame.url.startsWith('vorn:')) continue;
      const url = urlOfName(frame.url);
      callFrames.push({functionName: frame.functionName,
                       scriptId: session.scriptIdsByUrl.get(url) || '0', url,
                       lineNumber: frame.line - 1, columnNumber: Math.max(0, frame.column - 1)});
    }
    if (callFrames.length === 0) continue;
    const segment = {description: segments[n].description, callFrames};
    if (trace !== undefined) segment.parent = trace;
    trace = segment;
  }
  return trace;
}

// --- Debugger --------------------------------------------------------------
// Scripts are reported per source (one protocol script per compiled text);
// lines are zero-based in the protocol and one-based in the engine, columns
// zero-based in both.

let nextScriptId = 1;
const scriptIds = new WeakMap();  // Debugger.Source -> id, shared by sessions
// The engine's own number for a source where it has one, so profiles and
// coverage (which carry it) name scripts as scriptParsed does.
function sourceIdOf(source) {
  let id = scriptIds.get(source);
  if (id === undefined) {
    let engineId;
    try { engineId = source.id; } catch (e) {}
    id = Number.isInteger(engineId) && engineId > 0 ? String(engineId) : 'x' + nextScriptId++;
    scriptIds.set(source, id);
  }
  return id;
}
function scriptIdOf(script) { return sourceIdOf(script.source); }

// What the protocol calls a script: a file path becomes the embedder's URL
// for it; code made by eval, new Function or an evaluation has no URL, as
// the user wrote no file for it (the engine names it "file line N > eval").
const kEvalIntroductions = new Set(['eval', 'Function', 'GeneratorFunction', 'AsyncFunction',
                                    'AsyncGeneratorFunction', 'debugger eval']);
const kEvalName = / line \d+ > (eval|Function)$|^debugger eval code$/;
const urlsByName = new Map();
function urlOfName(name) {
  if (typeof name !== 'string' || name === '' || kEvalName.test(name)) return '';
  if (name[0] !== '/') return name;
  let url = urlsByName.get(name);
  if (url === undefined) {
    url = host.resourceUrl(name) || name;
    // Names are files: a handful per program, but never let them pile up.
    if (urlsByName.size > 10000) urlsByName.clear();
    urlsByName.set(name, url);
  }
  return url;
}

// The path a file's source was compiled under ('' for anything else).
function fileName(source) {
  try {
    return sourceUrl(source) !== '' && typeof source.url === 'string' ? source.url : '';
  } catch (e) {
    return '';
  }
}

const sourceUrls = new WeakMap();  // Debugger.Source -> protocol URL
function sourceUrl(source) {
  let url = sourceUrls.get(source);
  if (url !== undefined) return url;
  url = '';
  try {
    if (source.displayURL) url = source.displayURL;
    else if (!kEvalIntroductions.has(source.introductionType)) url = urlOfName(source.url);
  } catch (e) {}
  sourceUrls.set(source, url);
  return url;
}

function hashOf(text) {
  // FNV-1a, 32 bits, over the UTF-16 code units; enough to tell texts apart.
  let hash = 0x811c9dc5;
  for (let n = 0; n < text.length; ++n) {
    hash ^= text.charCodeAt(n);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function sourceText(source) {
  try {
    const text = source.text;
    return typeof text === 'string' ? text : '';
  } catch (e) {
    return '';
  }
}

// Where a source's text starts in its file: the engine's first line is
// the text's first line.
function lineBase(source) {
  const start = source.startLine;
  return typeof start === 'number' && start > 0 ? start : 1;
}

function reportScript(session, source, global) {
  const id = sourceIdOf(source);
  if (session.knownSources.has(id)) return;
  session.knownSources.set(id, source);
  const text = sourceText(source);
  if (sourceUrl(source) !== '') session.scriptIdsByUrl.set(sourceUrl(source), id);
  let endLine = 0;
  let lastLineStart = 0;
  for (let n = text.indexOf('\n'); n !== -1; n = text.indexOf('\n', n + 1)) {
    ++endLine;
    lastLineStart = n + 1;
  }
  const base = lineBase(source) - 1;
  const url = sourceUrl(source);
  const params = {
    scriptId: id, url, startLine: base, startColumn: 0, endLine: base + endLine,
    endColumn: text.length - lastLineStart, executionContextId: global !== undefined ? session.contextIdOf(global) || 0 : 0,
    hash: hashOf(text), isLiveEdit: false, sourceMapURL: source.sourceMapURL || '',
    hasSourceURL: !!source.displayURL, isModule: source.introductionType === 'module' || false,
    length: text.length, scriptLanguage: 'JavaScript', embedderName: url,
  };
  if (session.debuggerEnabled) session.send('Debugger.scriptParsed', params);
  for (const breakpoint of session.breakpoints.values()) {
    if (breakpoint.matches === undefined || !breakpoint.matches(url, params.hash, fileName(source)))
      continue;
    const location = resolveBreakpoint(session, breakpoint, source);
    if (location !== undefined)
      session.send('Debugger.breakpointResolved', {breakpointId: breakpoint.id, location});
  }
}

// The engine scripts of a source covering a one-based line, innermost
// (latest starting) first.
function scriptsAt(session, source, line) {
  let scripts = [];
  try {
    scripts = session.dbg.findScripts({source, line});
  } catch (e) {}
  scripts.sort((a, b) => (b.startLine - a.startLine) || (b.startColumn - a.startColumn));
  return scripts;
}

// The first breakpoint position at or after (line, column): {script,
// offset, lineNumber, columnNumber}, engine-based lines.
function breakpointPosition(session, source, line, column) {
  // Search this line, then a few after it, like a front end clicking on a
  // blank or comment line expects.
  for (let probe = line; probe < line + 20; ++probe) {
    let best;
    for (const script of scriptsAt(session, source, probe)) {
      let positions = [];
      try {
        positions = script.getPossibleBreakpoints({line: probe});
      } catch (e) {}
      for (const position of positions) {
        if (probe === line && position.columnNumber < column) continue;
        if (best === undefined || position.columnNumber < best.columnNumber)
          best = {script, offset: position.offset, lineNumber: probe, columnNumber: position.columnNumber};
      }
      if (best !== undefined) return best;
    }
  }
  return undefined;
}

function resolveBreakpoint(session, breakpoint, source) {
  const base = lineBase(source);
  const position = breakpointPosition(session, source, breakpoint.lineNumber + 1 - (base - 1),
                                      breakpoint.columnNumber || 0);
  if (position === undefined) return undefined;
  const handler = {hit: (frame) => locationHit(session, breakpoint, frame)};
  position.script.setBreakpoint(position.offset, handler);
  breakpoint.placed.push({script: position.script, offset: position.offset, handler});
  const location = {scriptId: sourceIdOf(source), lineNumber: position.lineNumber - 1 + (base - 1),
                    columnNumber: position.columnNumber};
  breakpoint.locations.push(location);
  return location;
}

function mayStopAt(session) {
  return session.breakpointsActive && !session.skipAllPauses && !session.paused &&
         !session.closed && session.debuggerEnabled;
}

function conditionHolds(breakpoint, frame) {
  if (!breakpoint.condition) return true;
  const completion = frame.eval(breakpoint.condition);
  if (completion === null || 'throw' in completion) return false;
  const value = completion.return;
  return value instanceof Debugger.Object || !!value;
}

function breakpointHit(session, breakpoint, frame) {
  if (!mayStopAt(session) || !conditionHolds(breakpoint, frame)) return undefined;
  return pauseAt(session, frame, 'other', undefined, new Map([[session, [breakpoint.id]]]));
}

// The newest frame as `other`'s Debugger sees it: `frame` belongs to
// `session`'s Debugger, and each session has its own frame objects.
function frameSeenBy(other, session, frame) {
  if (other === session) return frame;
  try {
    return other.dbg.getNewestFrame();
  } catch (e) {
    return null;
  }
}

// The engine calls the handler of every breakpoint set at a place, each
// session's in turn, for one hit. The first of them (by session, then by
// breakpoint) acts for all: it checks each one's condition in its own
// session's frame, and makes the one pause every session shares, each
// told of its own breakpoints hit.
function locationHit(session, breakpoint, frame) {
  if (!mayStopAt(session)) return undefined;
  const here = [];
  for (const other of sessionsOf(session.groupId)) {
    if (!mayStopAt(other)) continue;
    const top = frameSeenBy(other, session, frame);
    if (!top && other !== session) continue;
    for (const placedBreakpoint of other.breakpoints.values()) {
      if (placedBreakpoint.placed.some((at) => at.offset === top.offset && at.script === top.script))
        here.push({session: other, frame: top, breakpoint: placedBreakpoint});
    }
  }
  if (here.length === 0 || here[0].breakpoint !== breakpoint) return undefined;
  const hits = new Map();
  for (const entry of here) {
    if (!conditionHolds(entry.breakpoint, entry.frame)) continue;
    if (!hits.has(entry.session)) hits.set(entry.session, {frame: entry.frame, ids: []});
    hits.get(entry.session).ids.push(entry.breakpoint.id);
  }
  if (hits.size === 0) return undefined;
  const [first, {frame: at}] = hits.entries().next().value;
  const ids = new Map([...hits].map(([other, hit]) => [other, hit.ids]));
  const resumption = pauseAt(first, at, 'other', undefined, ids);
  // The pause was made through another session's Debugger: a value to
  // return from the frame is that Debugger's.
  if (first !== session && resumption && resumption.return instanceof Debugger.Object)
    return {return: session.dbg.adoptDebuggeeValue(resumption.return)};
  return resumption;
}

function removeBreakpoint(session, breakpoint) {
  for (const {script, handler} of breakpoint.placed) {
    try { script.clearBreakpoint(handler); } catch (e) {}
  }
  session.breakpoints.delete(breakpoint.id);
}

// --- pausing -------------------------------------------------------------------

function scopeChainOf(session, frame) {
  const chain = [];
  let env;
  try {
    env = frame.environment;
  } catch (e) {
    env = null;
  }
  let sawLocal = false;
  let pending = [];  // a function body's lexical scope joins its function's
  for (; env; env = env.parent) {
    let type;
    if (env.type === 'with') {
      type = 'with';
    } else if (env.type === 'object') {
      type = env.parent === null ? 'global' : 'with';
    } else if (env.scopeKind === 'function lexical') {
      pending.push(env);
      continue;
    } else if (env.calleeScript) {
      type = !sawLocal && env.calleeScript === frame.script ? 'local' : 'closure';
      if (type === 'local') sawLocal = true;
    } else if (env.parent && env.parent.type === 'object' && env.parent.parent === null) {
      type = 'script';
    } else {
      type = 'block';
    }
    const envs = env.type === 'declarative' ? [...pending, env] : [];
    pending = [];
    if (type === 'closure' && !env.inspectable) continue;
    if (type === 'script' || type === 'block') {
      let names = [];
      try { names = env.names(); } catch (e) {}
      if (names.length === 0) continue;
    }
    const scope = {type};
    if (env.type === 'declarative') {
      scope.object = {type: 'object', className: 'Object', description: 'Object',
                      objectId: session.handles.add({scope: envs}, 'backtrace')};
      if (env.calleeScript && env.calleeScript.displayName) scope.name = env.calleeScript.displayName;
    } else {
      scope.object = remoteObject(session, env.object, 'backtrace');
    }
    chain.push(scope);
  }
  return chain;
}

function locationOf(frame) {
  const script = frame.script;
  const meta = script.getOffsetLocation(frame.offset);
  return {scriptId: scriptIdOf(script), lineNumber: meta.lineNumber - 1,
          columnNumber: meta.columnNumber};
}

function callFramesOf(session, top) {
  const frames = [];
  session.frames = new Map();
  for (let frame = top; frame; frame = frame.older) {
    const script = frame.script;
    if (!script) continue;
    const id = session.id + '.frame.' + frames.length;
    session.frames.set(id, frame);
    const callee = frame.callee;
    const functionName = callee ? (callee.displayName || callee.name || '') : '';
    const callFrame = {
      callFrameId: id, functionName, location: locationOf(frame), url: sourceUrl(script.source),
      scopeChain: scopeChainOf(session, frame),
      this: remoteObject(session, frame.this, 'backtrace'),
      canBeRestarted: false,
    };
    if (callee && callee.script) {
      callFrame.functionLocation = {scriptId: scriptIdOf(callee.script),
                                    lineNumber: callee.script.startLine - 1,
                                    columnNumber: callee.script.startColumn};
    }
    frames.push(callFrame);
  }
  return frames;
}

function clearStepping(session) {
  // Suspended frames (an awaiting async function) are not on the stack
  // but keep their handlers: clear them too. A frame that is gone throws.
  for (const frame of session.steppingFrames) {
    try {
      frame.onStep = undefined;
      frame.onPop = undefined;
    } catch (e) {}
  }
  session.steppingFrames = [];
  session.stepping = null;
  clearContinueTo(session);
  updateEnterFrame(session);
}

function updateEnterFrame(session) {
  session.dbg.onEnterFrame = session.stepping === 'into' || session.pauseOnNext
      ? (frame) => enteredFrame(session, frame) : undefined;
}

// Stops the program in `frame` and runs the embedder's loop until a
// command resumes it. Returns the hook's resumption value. A pause holds
// the whole program: every session debugging the same contexts is told,
// with frames of its own, and any of them may resume or step. `data` is
// the pause's data, or a function making it for a session.
function pauseAt(session, frame, reason, data, hitBreakpoints) {
  if (session.paused || session.closed || !session.debuggerEnabled || quietEvaluations > 0)
    return undefined;
  // Commands run in the pause loop only: one run while the pause is told
  // to each session, or while it ends, would find it half made.
  host.holdInterrupts();
  try {
    return holdPause(session, frame, reason, data, hitBreakpoints);
  } finally {
    host.releaseInterrupts();
  }
}

function holdPause(session, frame, reason, data, hitBreakpoints) {
  const pause = {action: 'resume', by: session};
  const held = [];
  for (const other of sessionsOf(session.groupId)) {
    if (other.closed || !other.debuggerEnabled || other.paused) continue;
    const top = frameSeenBy(other, session, frame);
    if (!top && other !== session) continue;
    clearStepping(other);
    other.pauseOnNext = null;
    updateEnterFrame(other);
    const params = {callFrames: callFramesOf(other, top), reason,
                    hitBreakpoints: (hitBreakpoints && hitBreakpoints.get(other)) || []};
    const made = typeof data === 'function' ? data(other) : data;
    if (made !== undefined) params.data = made;
    const asyncStackTrace = asyncStackTraceOf(other);
    if (asyncStackTrace !== undefined) params.asyncStackTrace = asyncStackTrace;
    other.paused = {frame: top, pause};
    held.push(other);
    other.send('Debugger.paused', params);
  }
  let global;
  try {
    global = frame.script.global.unsafeDereference();
  } catch (e) {
    global = undefined;
  }
  if (global !== undefined) host.runPauseLoop(session.groupId, global);
  const {action, by} = pause;
  let byFrame;
  let forced;
  for (const other of held) {
    if (other.paused) {
      if (other === by) byFrame = other.paused.frame;
      // Debugger.setReturnValue, from whichever session: the value as the
      // pausing session's Debugger sees it.
      const given = other.paused.returnValue;
      if (given !== undefined && (forced === undefined || other === by)) {
        forced = given.value instanceof Debugger.Object && other !== session
            ? session.dbg.adoptDebuggeeValue(given.value) : given.value;
      }
    }
    other.paused = null;
    other.frames = new Map();
    other.handles.releaseGroup('backtrace');
    if (!other.closed) other.send('Debugger.resumed', {});
  }
  if (action === 'terminate') return null;
  if (byFrame !== undefined && !by.closed &&
      (action === 'stepOver' || action === 'stepInto' || action === 'stepOut'))
    startStepping(by, byFrame, action);
  // Debugger.setReturnValue: the frame returns at once with that value.
  if (forced !== undefined) return {return: forced};
  return undefined;
}

function isStepStart(frame) {
  try {
    return frame.script.getOffsetMetadata(frame.offset).isStepStart;
  } catch (e) {
    return false;
  }
}

function lineOf(frame) {
  const location = frame.script.getOffsetLocation(frame.offset);
  return location.lineNumber * 65536 + location.columnNumber;
}

// Pauses `frame` at its next step position away from `from` (or at its
// first one).
// `returned`: the frame's callee just returned, and the first position in
// it (mid-statement) is where stepping stops.
function stepIn(session, frame, from, returned) {
  if (skippedFrame(session, frame)) {
    // Internal and blackboxed frames are stepped through to the program's next frame.
    return watchPop(session, frame);
  }
  frame.onStep = function () {
    if (!returned && (!isStepStart(this) || (from !== undefined && lineOf(this) === from)))
      return undefined;
    return pauseAt(session, this, 'other');
  };
  watchPop(session, frame);
  session.steppingFrames.push(frame);
}

// When a stepped frame returns, stepping goes on in its caller. An await
// or a yield only suspends the frame: stepping over or into it goes on
// where it resumes (its step handler stays), not in whatever runs
// meanwhile. A frame nothing of the program called (an async function
// resumed by its promise) hands the step to the next code that runs.
function watchPop(session, frame) {
  frame.onPop = function (completion) {
    if (session.stepping === null) return undefined;
    const suspended = completion !== null && typeof completion === 'object' &&
                      (completion.await === true || completion.yield === true);
    if (suspended && session.stepping !== 'out') return undefined;
    const older = this.older;
    if (older) {
      stepIn(session, older, undefined, true);
    } else {
      session.stepping = 'into';
      updateEnterFrame(session);
    }
    return undefined;
  };
  session.steppingFrames.push(frame);
}

function startStepping(session, frame, action) {
  if (!frame.onStack) return;
  session.stepping = action === 'stepInto' ? 'into' : action === 'stepOver' ? 'over' : 'out';
  if (action === 'stepOut') {
    watchPop(session, frame);
  } else {
    stepIn(session, frame, lineOf(frame));
  }
  updateEnterFrame(session);
}

function enteredFrame(session, frame) {
  if (session.paused || session.closed || evaluations > 0) return;
  const internal = skippedFrame(session, frame);
  if (session.pauseOnNext) {
    if (internal) return;
    const {reason, data} = session.pauseOnNext;
    frame.onStep = function () {
      if (!isStepStart(this)) return undefined;
      this.onStep = undefined;
      return pauseAt(session, this, reason, data);
    };
    // A pause another session makes first cancels this one.
    session.steppingFrames.push(frame);
    session.pauseOnNext = null;
    updateEnterFrame(session);
    return;
  }
  if (session.stepping === 'into' && !internal) stepIn(session, frame, undefined);
}

function resumeWith(session, action) {
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  session.paused.pause.action = action;
  session.paused.pause.by = session;
  host.quitPauseLoop();
  return {};
}

// Each session's Debugger sees the same statement or exception: the first
// session that would pause for it makes the one pause all sessions share.
function firstToPause(session, wants) {
  for (const other of sessionsOf(session.groupId)) {
    if (!other.closed && other.debuggerEnabled && wants(other)) return other === session;
  }
  return false;
}

function onDebuggerStatement(session, frame) {
  if (!firstToPause(session, (s) => s.breakpointsActive && !s.skipAllPauses)) return undefined;
  return pauseAt(session, frame, 'other');
}

// True when a debuggee frame (not the runtime's own) catches the exception.
function isCaught(frame) {
  for (let current = frame; current; current = current.older) {
    const script = current.script;
    if (!script || (script.url || '').startsWith('vorn:')) continue;
    try {
      if (script.isInCatchScope(current.offset)) return true;
    } catch (e) {}
  }
  return false;
}

function onExceptionUnwind(session, frame, value) {
  if (session.skipAllPauses || session.paused || session.pauseState === 'none') return undefined;
  // Each exception is reported once, where it is thrown, not in every
  // frame it unwinds.
  let depth = 0;
  for (let older = frame.older; older; older = older.older) ++depth;
  const last = session.lastException;
  session.lastException = {value, depth};
  if (last !== undefined && last.value === value && depth < last.depth) return undefined;
  if (!frame.script || (frame.script.url || '').startsWith('vorn:')) return undefined;
  const caught = isCaught(frame);
  const wants = (s) => !s.skipAllPauses && s.pauseState !== 'none' &&
                       s.pauseState !== (caught ? 'uncaught' : 'caught');
  if (!firstToPause(session, wants)) return undefined;
  return pauseAt(session, frame, 'exception', (other) => {
    let seen = value;
    if (other !== session && value instanceof Debugger.Object) seen = other.dbg.adoptDebuggeeValue(value);
    const data = remoteObject(other, seen, 'backtrace');
    data.uncaught = !caught;
    return data;
  });
}

function installHooks(session) {
  const dbg = session.dbg;
  dbg.onNewScript = (script) => {
    if (!session.closed) reportScript(session, script.source, script.global);
  };
  dbg.onDebuggerStatement = (frame) => onDebuggerStatement(session, frame);
  dbg.onExceptionUnwind = session.pauseState === 'none' ? undefined
      : (frame, value) => onExceptionUnwind(session, frame, value);
}

command('Debugger.enable', {maxScriptsCacheSize: 'number?'}, (session) => {
  if (!session.debuggerEnabled) {
    session.debuggerEnabled = true;
    installHooks(session);
    let sources = [];
    try {
      sources = session.dbg.findSources();
    } catch (e) {}
    // The global of each source's first script, from one walk over all
    // scripts: a query per source would scan them all again each time.
    const globals = new Map();
    try {
      for (const script of session.dbg.findScripts()) {
        if (!globals.has(script.source)) globals.set(script.source, script.global);
      }
    } catch (e) {}
    for (const source of sources) reportScript(session, source, globals.get(source));
  }
  return {debuggerId: 'vorn-' + session.id};
});

function disableDebugger(session) {
  session.debuggerEnabled = false;
  for (const breakpoint of [...session.breakpoints.values()]) removeBreakpoint(session, breakpoint);
  session.pauseState = 'none';
  session.pauseOnNext = null;
  clearStepping(session);
  const dbg = session.dbg;
  dbg.onNewScript = undefined;
  dbg.onDebuggerStatement = undefined;
  dbg.onExceptionUnwind = undefined;
  session.knownSources = new Map();
  session.scriptIdsByUrl = new Map();
  session.asyncDepth = 0;
  updateAsyncStacks();
  if (session.paused) {
    session.paused.pause.action = 'resume';
    host.quitPauseLoop();
  }
}

command('Debugger.disable', {}, (session) => {
  if (session.debuggerEnabled) disableDebugger(session);
  return {};
});

function requireEnabled(session) {
  if (!session.debuggerEnabled) throw serverError('Debugger agent is not enabled');
}

function sourceById(session, scriptId) {
  const source = session.knownSources.get(scriptId);
  if (source === undefined) throw serverError('No script for id: ' + scriptId);
  return source;
}

command('Debugger.getScriptSource', {scriptId: 'string'}, (session, p) => {
  requireEnabled(session);
  return {scriptSource: sourceText(sourceById(session, p.scriptId))};
});

function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

command('Debugger.setBreakpointByUrl', {
  lineNumber: 'integer', url: 'string?', urlRegex: 'string?', scriptHash: 'string?',
  columnNumber: 'integer?', condition: 'string?',
}, (session, p) => {
  requireEnabled(session);
  const given = (p.url !== undefined) + (p.urlRegex !== undefined) + (p.scriptHash !== undefined);
  if (given !== 1) throw serverError('Either url or urlRegex or scriptHash must be specified.');
  let matches;
  if (p.url !== undefined) {
    // A plain path names the file as well as its URL.
    matches = (url, hash, name) => url !== '' && (url === p.url || name === p.url);
  } else if (p.urlRegex !== undefined) {
    let regex;
    try {
      regex = new RegExp(p.urlRegex);
    } catch (e) {
      throw serverError('Incorrect regex: ' + p.urlRegex);
    }
    matches = (url, hash, name) => url !== '' && (regex.test(url) || regex.test(name));
  } else {
    matches = (url, hash) => hash === p.scriptHash;
  }
  const key = (p.url !== undefined ? p.url : p.urlRegex !== undefined ? '/' + p.urlRegex + '/' : p.scriptHash);
  const id = p.lineNumber + ':' + (p.columnNumber || 0) + ':' + key;
  if (session.breakpoints.has(id)) throw serverError('Breakpoint at specified location already exists.');
  const breakpoint = {id, lineNumber: p.lineNumber, columnNumber: p.columnNumber,
                      condition: p.condition, matches, placed: [], locations: []};
  session.breakpoints.set(id, breakpoint);
  for (const source of session.knownSources.values()) {
    const text = sourceText(source);
    if (matches(sourceUrl(source), hashOf(text), fileName(source)))
      resolveBreakpoint(session, breakpoint, source);
  }
  return {breakpointId: id, locations: breakpoint.locations};
});

command('Debugger.setBreakpoint', {location: 'object', condition: 'string?'}, (session, p) => {
  requireEnabled(session);
  const {scriptId, lineNumber, columnNumber} = p.location;
  if (typeof scriptId !== 'string') throw invalidParams('location.scriptId', 'BINDINGS: string value expected');
  if (!Number.isInteger(lineNumber)) throw invalidParams('location.lineNumber', 'BINDINGS: int32 value expected');
  const source = sourceById(session, scriptId);
  const id = scriptId + ':' + lineNumber + ':' + (columnNumber || 0);
  if (session.breakpoints.has(id)) throw serverError('Breakpoint at specified location already exists.');
  const breakpoint = {id, lineNumber, columnNumber, condition: p.condition, matches: undefined,
                      placed: [], locations: []};
  const location = resolveBreakpoint(session, breakpoint, source);
  if (location === undefined) throw serverError('Could not resolve breakpoint');
  session.breakpoints.set(id, breakpoint);
  return {breakpointId: id, actualLocation: location};
});

command('Debugger.removeBreakpoint', {breakpointId: 'string'}, (session, p) => {
  requireEnabled(session);
  const breakpoint = session.breakpoints.get(p.breakpointId);
  if (breakpoint !== undefined) removeBreakpoint(session, breakpoint);
  return {};
});

command('Debugger.getPossibleBreakpoints', {
  start: 'object', end: 'object?', restrictToFunction: 'boolean?',
}, (session, p) => {
  requireEnabled(session);
  const start = p.start;
  if (typeof start.scriptId !== 'string' || !Number.isInteger(start.lineNumber))
    throw invalidParams('start', 'BINDINGS: dictionary value expected');
  const source = sourceById(session, start.scriptId);
  const base = lineBase(source) - 1;
  const query = {minLine: start.lineNumber + 1 - base, minColumn: start.columnNumber || 0};
  if (p.end !== undefined) {
    if (p.end.scriptId !== start.scriptId) throw serverError('Locations should contain the same scriptId');
    query.maxLine = p.end.lineNumber + 1 - base;
    query.maxColumn = p.end.columnNumber || 0;
  }
  const seen = new Set();
  const locations = [];
  let scripts = [];
  try {
    scripts = session.dbg.findScripts({source});
  } catch (e) {}
  for (const script of scripts) {
    let positions = [];
    try {
      positions = script.getPossibleBreakpoints(query);
    } catch (e) {}
    for (const position of positions) {
      const key = position.lineNumber + ':' + position.columnNumber;
      if (seen.has(key)) continue;
      seen.add(key);
      locations.push({scriptId: start.scriptId, lineNumber: position.lineNumber - 1 + base,
                      columnNumber: position.columnNumber});
    }
  }
  locations.sort((a, b) => (a.lineNumber - b.lineNumber) || (a.columnNumber - b.columnNumber));
  return {locations};
});

command('Debugger.setBreakpointsActive', {active: 'boolean'}, (session, p) => {
  requireEnabled(session);
  session.breakpointsActive = p.active;
  return {};
});

command('Debugger.setSkipAllPauses', {skip: 'boolean'}, (session, p) => {
  requireEnabled(session);
  session.skipAllPauses = p.skip;
  return {};
});

command('Debugger.setPauseOnExceptions', {state: 'string'}, (session, p) => {
  requireEnabled(session);
  if (!['none', 'caught', 'uncaught', 'all'].includes(p.state))
    throw serverError('Unknown pause on exceptions mode: ' + p.state);
  session.pauseState = p.state;
  installHooks(session);
  return {};
});

command('Debugger.pause', {}, (session) => {
  requireEnabled(session);
  if (session.paused) return {};
  session.pauseOnNext = {reason: 'other'};
  // A running frame stops at its next statement; an idle program at the
  // next frame it enters.
  let frame = null;
  try { frame = session.dbg.getNewestFrame(); } catch (e) {}
  for (; frame; frame = frame.older) {
    if (!skippedFrame(session, frame)) {
      frame.onStep = function () {
        if (!isStepStart(this)) return undefined;
        this.onStep = undefined;
        return session.pauseOnNext ? pauseAt(session, this, 'other') : undefined;
      };
      session.steppingFrames.push(frame);
      break;
    }
  }
  updateEnterFrame(session);
  return {};
});

command('Debugger.resume', {terminateOnResume: 'boolean?'}, (session, p) =>
  resumeWith(session, p.terminateOnResume ? 'terminate' : 'resume'));
command('Debugger.stepOver', {skipList: 'array?'}, (session) => resumeWith(session, 'stepOver'));
command('Debugger.stepInto', {breakOnAsyncCall: 'boolean?', skipList: 'array?'},
        (session) => resumeWith(session, 'stepInto'));
command('Debugger.stepOut', {}, (session) => resumeWith(session, 'stepOut'));

function pausedFrame(session, callFrameId) {
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  const frame = session.frames.get(callFrameId);
  if (frame === undefined || !frame.onStack) throw serverError('Could not find call frame with given id');
  return frame;
}

command('Debugger.evaluateOnCallFrame', {
  callFrameId: 'string', expression: 'string', objectGroup: 'string?',
  includeCommandLineAPI: 'boolean?', silent: 'boolean?', returnByValue: 'boolean?',
  generatePreview: 'boolean?', throwOnSideEffect: 'boolean?', timeout: 'number?',
}, (session, p) => {
  checkSideEffects(p);
  const frame = pausedFrame(session, p.callFrameId);
  const contextId = session.contextIdOf(frame.script.global);
  const result = completionResult(session, frame.eval(p.expression), p, contextId);
  return result;
});

command('Debugger.setVariableValue', {
  scopeNumber: 'integer', variableName: 'string', newValue: 'object', callFrameId: 'string',
}, (session, p) => {
  const frame = pausedFrame(session, p.callFrameId);
  const scope = scopeChainOf(session, frame)[p.scopeNumber];
  if (scope === undefined) throw serverError('Could not find scope with given number');
  const value = argumentValue(session, frame.script.global, p.newValue);
  const target = session.handles.get(scope.object.objectId).value;
  try {
    if (target instanceof Debugger.Object) {
      target.setProperty(p.variableName, value);
    } else {
      const env = target.scope.find((e) => e.names().includes(p.variableName));
      if (env === undefined) throw new Error('No variable ' + p.variableName + ' in this scope');
      env.setVariable(p.variableName, value);
    }
  } catch (e) {
    throw serverError(String(e && e.message));
  }
  return {};
});

command('Debugger.setAsyncCallStackDepth', {maxDepth: 'integer'}, (session, p) => {
  requireEnabled(session);
  session.asyncDepth = Math.max(0, p.maxDepth);
  updateAsyncStacks();
  return {};
});


// --- Profiler ----------------------------------------------------------------
// The engine-side sampler (one profile per session at a time) and the
// isolate's precise coverage counter, which sessions share: it stops when
// the last session using it stops, unless it was running before any did.

let coverageOwned = false;          // started by a session
const coverageSessions = new Set();

function stopProfile(session) {
  if (session.profileId === undefined) return '';
  const text = host.profilerStop(session.profileId);
  session.profileId = undefined;
  return text;
}

function stopCoverage(session) {
  if (!coverageSessions.delete(session)) return;
  if (coverageSessions.size === 0 && coverageOwned) {
    host.coverageStop();
    coverageOwned = false;
  }
}

function requireProfiler(session) {
  if (!session.profilerEnabled) throw serverError('Profiler is not enabled');
}

// The counts as the session asked for them: without `callCount` a count
// only tells whether the code ran (0 or 1); without `detailed`, functions
// keep their own range only.
function coverageResult(session) {
  const text = host.coverageTake();
  const result = text ? JSON.parse(text).result : [];
  for (const script of result) script.url = urlOfName(script.url);
  const mode = session.coverageMode || {callCount: true, detailed: true};
  if (mode.callCount && mode.detailed) return result;
  for (const script of result) {
    for (const fn of script.functions) {
      if (!mode.detailed) {
        fn.ranges.length = Math.min(fn.ranges.length, 1);
        fn.isBlockCoverage = false;
      }
      if (!mode.callCount) for (const range of fn.ranges) range.count = range.count > 0 ? 1 : 0;
    }
  }
  return result;
}

command('Profiler.enable', {}, (session) => { session.profilerEnabled = true; return {}; });
command('Profiler.disable', {}, (session) => {
  stopProfile(session);
  stopCoverage(session);
  session.profilerEnabled = false;
  return {};
});
command('Profiler.setSamplingInterval', {interval: 'integer'}, (session, p) => {
  if (session.profileId !== undefined)
    throw serverError('Cannot change the sampling interval while profiling');
  // An interval of 0 would keep the sampler spinning.
  if (p.interval <= 0) throw invalidParams('interval', 'the interval must be a positive integer');
  session.samplingInterval = p.interval;
  return {};
});
command('Profiler.start', {}, (session) => {
  requireProfiler(session);
  if (session.profileId !== undefined) return {};
  const id = host.profilerStart(session.samplingInterval || 1000);
  if (id < 0) throw serverError('Too many profiles are recording');
  session.profileId = id;
  return {};
});
command('Profiler.stop', {}, (session) => {
  requireProfiler(session);
  const text = stopProfile(session);
  if (!text) throw serverError('No profile is recording');
  const profile = JSON.parse(text);
  for (const node of profile.nodes) node.callFrame.url = urlOfName(node.callFrame.url);
  return {profile};
});
command('Profiler.startPreciseCoverage', {
  callCount: 'boolean?', detailed: 'boolean?', allowTriggeredUpdates: 'boolean?',
}, (session, p) => {
  requireProfiler(session);
  session.coverageMode = {callCount: !!p.callCount, detailed: !!p.detailed};
  if (!coverageSessions.has(session)) {
    const started = host.coverageStart();
    if (started === 0) throw serverError('Precise coverage could not be started');
    if (started === 2) coverageOwned = true;
    coverageSessions.add(session);
  }
  return {timestamp: host.now() / 1000};
});
command('Profiler.takePreciseCoverage', {}, (session) => {
  requireProfiler(session);
  if (!coverageSessions.has(session)) throw serverError('Precise coverage has not been started');
  return {result: coverageResult(session), timestamp: host.now() / 1000};
});
command('Profiler.stopPreciseCoverage', {}, (session) => {
  requireProfiler(session);
  stopCoverage(session);
  return {};
});
// Counts exist only while precise coverage runs: the engine counts nothing
// otherwise.
command('Profiler.getBestEffortCoverage', {}, (session) => {
  requireProfiler(session);
  if (coverageSessions.size === 0) return {result: []};
  // Best effort: whether each function ran.
  const saved = session.coverageMode;
  session.coverageMode = {callCount: false, detailed: false};
  try {
    return {result: coverageResult(session)};
  } finally {
    session.coverageMode = saved;
  }
});

// --- HeapProfiler ------------------------------------------------------------

command('HeapProfiler.enable', {}, (session) => { session.heapProfilerEnabled = true; return {}; });
command('HeapProfiler.disable', {}, (session) => {
  stopHeapSampling(session);
  session.heapProfilerEnabled = false;
  return {};
});
command('HeapProfiler.collectGarbage', {}, () => { host.collectGarbage(); return {}; });
command('HeapProfiler.takeHeapSnapshot', {
  reportProgress: 'boolean?', treatGlobalObjectsAsRoots: 'boolean?',
  captureNumericValue: 'boolean?', exposeInternals: 'boolean?',
}, (session, p) => {
  if (!host.heapSnapshot(session.id, !!p.reportProgress))
    throw serverError('The heap snapshot could not be taken');
  return {};
});
command('HeapProfiler.getHeapObjectId', {objectId: 'string'}, (session, p) => {
  const entry = session.handles.get(p.objectId);
  if (!(entry.value instanceof Debugger.Object))
    throw serverError('Object with given id is not an object');
  return {heapSnapshotObjectId: host.heapObjectId(entry.value.unsafeDereference())};
});
command('HeapProfiler.getObjectByHeapObjectId', {objectId: 'string', objectGroup: 'string?'},
        (session, p) => {
  const found = host.heapObjectById(p.objectId);
  // Only objects of contexts this session inspects.
  if (found !== undefined) {
    for (const [contextId, global] of session.globals) {
      if (global.unsafeDereference() !== found[1]) continue;
      return {result: remoteObject(session, global.makeDebuggeeValue(found[0]), p.objectGroup, contextId)};
    }
  }
  throw serverError('Object is not available');
});


// One sampling heap profile per isolate: the session that started it owns
// it until it stops it or leaves.
let heapSamplingSession = null;
const kDefaultHeapSamplingInterval = 512 * 1024;
const kDefaultHeapSamplingDepth = 128;

function stopHeapSampling(session) {
  if (heapSamplingSession !== session) return '';
  const text = host.heapSamplingProfile();
  host.heapSamplingStop();
  heapSamplingSession = null;
  return text;
}

command('HeapProfiler.startSampling', {
  samplingInterval: 'number?',
  includeObjectsCollectedByMajorGC: 'boolean?', includeObjectsCollectedByMinorGC: 'boolean?',
}, (session, p) => {
  const interval = p.samplingInterval === undefined ? kDefaultHeapSamplingInterval : p.samplingInterval;
  if (!(interval >= 1) || !Number.isFinite(interval))
    throw invalidParams('samplingInterval', 'the interval must be a positive number of bytes');
  if (heapSamplingSession !== null || !host.heapSamplingStart(interval, kDefaultHeapSamplingDepth))
    throw serverError('The heap is being sampled already');
  heapSamplingSession = session;
  return {};
});
function samplingProfile(session) {
  if (heapSamplingSession !== session) throw serverError('Sampling heap profiler was not started');
  const text = host.heapSamplingProfile();
  if (!text) throw serverError('Sampling heap profiler was not started');
  const profile = JSON.parse(text);
  for (const pending = [profile.head]; pending.length > 0;) {
    const node = pending.pop();
    node.callFrame.url = urlOfName(node.callFrame.url);
    pending.push(...node.children);
  }
  return profile;
}
command('HeapProfiler.getSamplingProfile', {}, (session) => ({profile: samplingProfile(session)}));
command('HeapProfiler.stopSampling', {}, (session) => {
  const profile = samplingProfile(session);
  stopHeapSampling(session);
  return {profile};
});

/*@inspector_agent_commands.js@*/

function dispatch(session, text) {
  let message;
  try {
    message = JSON.parse(text);
  } catch (e) {
    return session.answerError(null, new ProtocolError(-32700, 'Message must be valid JSON'));
  }
  if (message === null || typeof message !== 'object' || Array.isArray(message))
    return session.answerError(null, new ProtocolError(-32600, 'Message must be an object'));
  const id = message.id;
  if (!Number.isInteger(id) || id < kInt32Min || id > kInt32Max) {
    return session.answerError(
        null, new ProtocolError(-32600, "Message must have integer 'id' property"));
  }
  const method = message.method;
  if (typeof method !== 'string') {
    return session.answerError(
        id, new ProtocolError(-32600, "Message must have string 'method' property"));
  }
  const entry = commands.get(method);
  if (entry === undefined)
    return session.answerError(id, new ProtocolError(-32601, "'" + method + "' wasn't found"));
  let params = message.params;
  if (params === undefined || params === null) {
    params = {};
  } else if (typeof params !== 'object' || Array.isArray(params)) {
    return session.answerError(
        id, new ProtocolError(-32602, 'Invalid parameters',
                              'Failed to deserialize params - BINDINGS: dictionary value expected'));
  }
  let result;
  try {
    checkParams(entry.params, params);
    result = entry.run(session, params, id);
  } catch (e) {
    return session.answerError(id, errorOf(e));
  }
  // A command that answers later (awaitPromise) returns a promise.
  if (result instanceof Promise) {
    result.then((value) => { if (sessions.get(session.id) === session) session.answer(id, value); },
                (e) => { if (sessions.get(session.id) === session) session.answerError(id, errorOf(e)); });
    return;
  }
  session.answer(id, result);
}

function errorOf(e) {
  if (e instanceof ProtocolError) return e;
  return serverError(e && typeof e.message === 'string' ? e.message : String(e));
}

// --- the agent object ---------------------------------------------------

function sessionsOf(groupId) {
  return [...sessions.values()].filter((session) => session.groupId === groupId);
}

function contextOfGlobal(global) {
  for (const context of contexts.values()) if (context.global === global) return context;
  return undefined;
}

function closeSession(session) {
  if (session.closed) return;
  sessions.delete(session.id);
  // A program paused for this session goes on.
  if (session.paused) {
    session.paused.pause.action = 'resume';
    host.quitPauseLoop();
  }
  if (session.debuggerEnabled) disableDebugger(session);
  stopProfile(session);
  stopCoverage(session);
  stopHeapSampling(session);
  session.closed = true;
  session.close();
}

return {
  connect(id, groupId, waiting) { sessions.set(id, new Session(id, groupId, waiting)); },
  disconnect(id) {
    const session = sessions.get(id);
    if (session !== undefined) closeSession(session);
  },
  dispatch(id, text) {
    const session = sessions.get(id);
    if (session !== undefined) dispatch(session, text);
  },
  schedulePause(id, reason, details) {
    const session = sessions.get(id);
    // Only a session that debugs can pause: a profiling client that never
    // enabled the Debugger would hold the program for ever.
    if (session === undefined || !session.debuggerEnabled) return;
    let data;
    try { data = details ? JSON.parse(details) : undefined; } catch (e) {}
    session.pauseOnNext = {reason, data};
    updateEnterFrame(session);
  },
  cancelPause(id) {
    const session = sessions.get(id);
    if (session === undefined) return;
    session.pauseOnNext = null;
    updateEnterFrame(session);
  },
  setSkipAllPauses(id, skip) {
    const session = sessions.get(id);
    if (session !== undefined) session.skipAllPauses = !!skip;
  },
  resume(id, terminate) {
    const session = sessions.get(id);
    if (session !== undefined && session.paused) resumeWith(session, terminate ? 'terminate' : 'resume');
  },
  stop(id) {
    const session = sessions.get(id);
    if (session !== undefined && session.debuggerEnabled) disableDebugger(session);
  },
  contextCreated(global, groupId, name, origin, auxData) {
    const id = nextContextId++;
    let aux;
    try { aux = auxData ? JSON.parse(auxData) : undefined; } catch (e) {}
    const context = {id, global, groupId, name, origin, auxData: aux,
                     uniqueId: String(host.now()) + '.' + id};
    contexts.set(id, context);
    for (const session of sessionsOf(groupId)) {
      session.addContext(context);
      installBindings(session, context);
      if (session.runtimeEnabled)
        session.send('Runtime.executionContextCreated', {context: contextDescription(context)});
    }
  },
  contextDestroyed(global) {
    const context = contextOfGlobal(global);
    if (context === undefined) return;
    contexts.delete(context.id);
    forgetContextBindings(context);
    for (const session of sessionsOf(context.groupId)) {
      session.removeContext(context);
      if (session.runtimeEnabled) {
        session.send('Runtime.executionContextDestroyed',
                     {executionContextId: context.id, executionContextUniqueId: context.uniqueId});
      }
    }
  },
  resetContextGroup(groupId) {
    for (const session of sessionsOf(groupId)) {
      session.handles.clear();
      if (session.runtimeEnabled) session.send('Runtime.executionContextsCleared', {});
    }
  },
  exceptionThrown(global, message, exception, detailed, url, line, column, scriptId) {
    const context = contextOfGlobal(global);
    if (context === undefined) return 0;
    const exceptionId = nextExceptionId++;
    for (const session of sessionsOf(context.groupId)) {
      if (!session.runtimeEnabled) continue;
      const dglobal = session.globals.get(context.id);
      const details = {exceptionId, text: message, lineNumber: line > 0 ? line - 1 : 0,
                       columnNumber: column > 0 ? column - 1 : 0, executionContextId: context.id};
      if (urlOfName(url)) details.url = urlOfName(url);
      if (scriptId) details.scriptId = String(scriptId);
      if (detailed) details.text = detailed;
      if (dglobal !== undefined && exception !== undefined)
        details.exception = remoteObject(session, dglobal.makeDebuggeeValue(exception), undefined, context.id);
      session.send('Runtime.exceptionThrown', {timestamp: host.now(), exceptionDetails: details});
    }
    return exceptionId;
  },
  consoleAPICalled(global, type, args) {
    const context = contextOfGlobal(global);
    if (context === undefined) return;
    for (const session of sessionsOf(context.groupId)) {
      if (!session.runtimeEnabled) continue;
      const dglobal = session.globals.get(context.id);
      if (dglobal === undefined) continue;
      // Front ends show console objects by their previews.
      const remote = args.map((arg) => remoteObject(session, dglobal.makeDebuggeeValue(arg),
                                                    'console', context.id, true));
      session.handles.trimGroup('console', kConsoleHandles);
      session.send('Runtime.consoleAPICalled', {
        type, args: remote, executionContextId: context.id, timestamp: host.now(),
        stackTrace: stackTraceOf(session, 200),
      });
    }
  },
  // The commands served, for the protocol description.
  served() { return [...commands.keys()]; },
};

})();
