// How a debuggee object is described to a front end: its subtype, class
// name and description, read from property descriptors and built-ins
// only, so no debuggee code runs.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeObjectDescriptions(shared) {
const {expectRefusal, kAgentFileName, sessions} = shared;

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
    case 'error':
      return errorDescription(object, className);
    case 'promise':
      return 'Promise';
    case 'proxy':
      return 'Proxy';
    default:
      return className;
  }
}

// An error's stack as the runtime prints it, under its "Name: message" line.
function errorDescription(object, className) {
  let stack = builtinCall(Error.prototype, 'stack', object);
  const message = ownDataValue(object, 'message');
  const head = typeof message === 'string' && message !== '' ? className + ': ' + message : className;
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

function isNegativeZero(value) { return value === 0 && 1 / value < 0; }

return {classNameOf, describe, functionText, isNegativeZero, ownDataValue, subtypeOf};
}
