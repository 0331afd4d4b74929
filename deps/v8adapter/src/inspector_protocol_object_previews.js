// Previews: a few properties or entries of an object, read from property
// descriptors and built-ins only, so no debuggee code runs.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeObjectPreviews(shared) {
const {classNameOf, describe, expectRefusal, functionText, host, isNegativeZero, subtypeOf} = shared;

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
  previewProperties(object, subtype, preview);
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

// The first enumerable own properties of `object`, as many as a preview
// shows (more of an array's or typed array's), into `preview`.
function previewProperties(object, subtype, preview) {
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
}

return {collectionEntries, kCollections, objectPreview, valuePreview};
}
