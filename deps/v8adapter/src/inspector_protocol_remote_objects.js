// Remote objects: how debuggee values are described to a front end
// (previews, properties, collection entries) and the per-session handles
// that keep them alive under an object id.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRemoteObjects(shared) {
const {host, expectRefusal, kAgentFileName, serverError, sessions} = shared;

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
    expectRefusal(e);
    return undefined;
  }
}

function ownDataValue(object, name) {
  try {
    const descriptor = object.getOwnPropertyDescriptor(name);
    return descriptor && 'value' in descriptor ? descriptor.value : undefined;
  } catch (e) {
    expectRefusal(e);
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
    // A proxy or dead wrapper on the chain ends the walk: the class stands.
  } catch (e) { expectRefusal(e); }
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
      expectRefusal(e);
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
      // A source without text (a wasm module's, or a lazy script's lost one): the class's
      // description stands.
    } catch (e) { expectRefusal(e); }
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
    // Refused for a dead wrapper or a realm of no debuggee: the call is not made.
  } catch (e) { expectRefusal(e); }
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
    // Refused for a dead wrapper: the preview shows no properties.
  } catch (e) { expectRefusal(e); }
  for (const name of names) {
    let descriptor;
    try {
      descriptor = object.getOwnPropertyDescriptor(name);
    } catch (e) {
      expectRefusal(e);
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

return {Handles, remoteObject, byValue, classNameOf, collectionEntries, kCollections, ownDataValue,
       subtypeOf, valuePreview};
}
