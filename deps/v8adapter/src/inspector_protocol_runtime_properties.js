// Runtime.getProperties: an object's own and inherited properties, its
// internal and private ones, and the agent's own objects behind a scope
// or a collection's entries.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRuntimeProperties(shared) {
const {collectionEntries, command, expectRefusal, kCollections, remoteObject, subtypeOf,
       valuePreview} = shared;

command('Runtime.getProperties', {
  objectId: 'string', ownProperties: 'boolean?', accessorPropertiesOnly: 'boolean?',
  generatePreview: 'boolean?', nonIndexedPropertiesOnly: 'boolean?',
}, (session, p) => {
  const entry = session.handles.get(p.objectId);
  const object = entry.value;
  if (object !== null && typeof object === 'object' && !(object instanceof Debugger.Object)) {
    if (object.scope !== undefined)
      return {result: scopeProperties(session, object.scope, entry, p.generatePreview)};
    if (object.entries !== undefined) return entriesProperties(session, object, entry, p);
  }
  if (!(object instanceof Debugger.Object)) return {result: []};
  const wrap = (value) => remoteObject(session, value, entry.group, entry.contextId,
                                      p.generatePreview);
  const answer = {result: chainProperties(object, p, wrap)};
  if (p.accessorPropertiesOnly) return answer;
  const internalProperties = internalPropertiesOf(session, object, entry, wrap);
  if (internalProperties.length > 0) answer.internalProperties = internalProperties;
  if (!object.isProxy) {
    const privateProperties = privatePropertiesOf(object, wrap);
    if (privateProperties.length > 0) answer.privateProperties = privateProperties;
  }
  return answer;
});

// The properties of an object and, unless only its own are asked for, the
// accessors along its prototype chain (inherited data properties are not
// the object's). A proxy's chain ends at the proxy.
function chainProperties(object, p, wrap) {
  const result = [];
  const seen = new Set();
  let current = object;
  for (let depth = 0; current && depth < 64; ++depth) {
    let keys;
    try {
      keys = [...current.getOwnPropertyNames(), ...current.getOwnPropertySymbols()];
    } catch (e) {
      expectRefusal(e);
      keys = [];  // a proxy's own keys would run its handler
    }
    for (const key of keys) {
      if (seen.has(key)) continue;
      seen.add(key);
      if (p.nonIndexedPropertiesOnly && typeof key === 'string' && /^(0|[1-9]\d*)$/.test(key))
        continue;
      const property = propertyOf(current, key, current === object, p, wrap);
      if (property !== undefined) result.push(property);
    }
    if (p.ownProperties) break;
    try {
      current = current.isProxy ? null : current.proto;
    } catch (e) {
      expectRefusal(e);
      current = null;
    }
  }
  return result;
}

// A PropertyDescriptor for `key` of `holder`, or undefined when it is not
// listed.
function propertyOf(holder, key, isOwn, p, wrap) {
  let descriptor;
  try {
    descriptor = holder.getOwnPropertyDescriptor(key);
  } catch (e) {
    expectRefusal(e);
    return undefined;
  }
  if (descriptor === undefined) return undefined;
  const accessor = 'get' in descriptor || 'set' in descriptor;
  if (p.accessorPropertiesOnly && !accessor) return undefined;
  if (!isOwn && !accessor) return undefined;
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
  return property;
}

// What the engine knows of an object beyond its properties: a promise's
// state and result, a proxy's target and handler, a bound function's
// target and this, a collection's entries, the prototype.
function internalPropertiesOf(session, object, entry, wrap) {
  const internalProperties = [];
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
    // A dead wrapper's prototype cannot be read: shown as null.
    try { proto = object.proto; } catch (e) { expectRefusal(e); }
    internalProperties.push({name: '[[Prototype]]', value: wrap(proto)});
  }
  return internalProperties;
}

// An object's private fields with their values (private methods and
// accessors are left out).
function privatePropertiesOf(object, wrap) {
  const privateProperties = [];
  let names = [];
  // Refused for a dead wrapper or an object of no debuggee: no private fields shown.
  try { names = object.getOwnPrivateProperties(); } catch (e) { expectRefusal(e); }
  for (const name of names) {
    let descriptor;
    // A private field the engine will not describe is left out.
    try { descriptor = object.getOwnPropertyDescriptor(name); } catch (e) { expectRefusal(e); }
    if (descriptor === undefined || !('value' in descriptor)) continue;
    privateProperties.push({name: name.description, value: wrap(descriptor.value)});
  }
  return privateProperties;
}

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
  // An environment the engine optimized out has no names to show.
  try { names = env.names(); } catch (e) { expectRefusal(e); }
  for (const name of names) {
    // The engine lists every function's `arguments`; evaluating it still works.
    if (name === 'arguments' && env.calleeScript) continue;
    let value;
    try {
      value = env.getVariable(name);
    } catch (e) {
      expectRefusal(e);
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

return {};
}
