// Remote objects: debuggee values as the protocol's RemoteObject, by
// reference or copied by value, and the per-session handles that keep
// them alive under an object id.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRemoteObjects(shared) {
const {classNameOf, describe, functionText, isNegativeZero, objectPreview, ownDataValue,
       serverError, subtypeOf} = shared;

// A RemoteObject for a debuggee value (a Debugger.Object or a primitive);
// objects and symbols get an id in `group`.
function remoteObject(session, value, group, contextId, generatePreview) {
  if (value === undefined) return {type: 'undefined'};
  if (typeof value === 'symbol') {
    return {type: 'symbol', description: value.toString(),
            objectId: session.handles.add(value, group, contextId)};
  }
  const primitive = remoteObjectPrimitive(value);
  if (primitive !== undefined) return primitive;
  if (value === null) return {type: 'object', subtype: 'null', value: null};
  if (!(value instanceof Debugger.Object)) return {type: 'undefined'};
  const objectId = session.handles.add(value, group, contextId);
  if (value.callable) {
    return {type: 'function', className: 'Function',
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

return {byValue, Handles, remoteObject};
}
