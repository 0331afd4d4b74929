// The Runtime domain: evaluations, function calls on remote objects,
// properties, compiled scripts, bindings, heap usage and object queries.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRuntimeDomain(shared) {
const {host, expectRefusal, command, contextDescription, contexts, invalidParams, serverError, sessions, urlOfName,
       evaluations, byValue, classNameOf, collectionEntries, kCollections, ownDataValue,
       remoteObject, subtypeOf, valuePreview} = shared;

// --- Runtime ---------------------------------------------------------------

// exceptionDetails for a thrown debuggee value.
function exceptionDetails(session, thrown, group, contextId, text) {
  const details = {exceptionId: shared.newExceptionId(), text: text || 'Uncaught', lineNumber: 0,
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
function asEvaluation(p, run) {
  const quiet = p.disableBreaks === true;
  ++evaluations.running;
  if (quiet) ++evaluations.quiet;
  try {
    return run();
  } finally {
    --evaluations.running;
    if (quiet) --evaluations.quiet;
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
  return {$_: session.lastResult, $0: shared.inspectedObjectOf(session)};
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
      expectRefusal(e);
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
        expectRefusal(e);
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
      expectRefusal(e);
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
      // A dead wrapper's prototype cannot be read: shown as null.
      try { proto = object.proto; } catch (e) { expectRefusal(e); }
      internalProperties.push({name: '[[Prototype]]', value: wrap(proto)});
    }
  }
  const privateProperties = [];
  if (!p.accessorPropertiesOnly && !object.isProxy) {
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
    // A global whose lexical scope the engine will not give shows no names.
  } catch (e) { expectRefusal(e); }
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

// --- Runtime ---------------------------------------------------------------

// One id per inspector (so per isolate), the same in every session.
const isolateId = (() => {
  let text = '';
  for (let i = 0; i < 4; ++i) text += Math.floor(Math.random() * 0x10000).toString(16).padStart(4, '0');
  return text;
})();

command('Runtime.getIsolateId', {}, () => ({id: isolateId}));

command('Runtime.getHeapUsage', {}, () => {
  const [usedSize, totalSize, backingStorageSize] = host.heapUsage();
  return {usedSize, totalSize, embedderHeapUsedSize: 0, backingStorageSize};
});

command('Runtime.queryObjects', {prototypeObjectId: 'string', objectGroup: 'string?'}, (session, p) => {
  const entry = session.handles.get(p.prototypeObjectId);
  const prototype = entry.value;
  if (!(prototype instanceof Debugger.Object)) throw serverError('Prototype should be instance of Object');
  const contextId = entry.contextId !== undefined ? entry.contextId : session.contextIdOf(prototype.global);
  const global = session.globals.get(contextId);
  if (global === undefined) throw serverError('Cannot find context with specified id');
  const found = host.queryObjects(prototype.unsafeDereference(), global.unsafeDereference());
  if (found === undefined) throw serverError('The heap could not be searched');
  const group = p.objectGroup === undefined ? entry.group : p.objectGroup;
  return {objects: remoteObject(session, global.makeDebuggeeValue(found), group, contextId)};
});

command('Runtime.getExceptionDetails', {errorObjectId: 'string'}, (session, p) => {
  const entry = session.handles.get(p.errorObjectId);
  const error = entry.value;
  // Anything but an error has no details: the answer is empty.
  if (!(error instanceof Debugger.Object) || !error.isError) return {};
  const message = ownDataValue(error, 'message');
  const name = classNameOf(error);
  const text = typeof message === 'string' && message !== '' ? name + ': ' + message : name;
  return {exceptionDetails: exceptionDetails(session, error, entry.group, entry.contextId, text)};
});

// Bindings: a global function per name that reports each call to the
// sessions that asked for it. The function lives in this compartment and
// reaches the program through a wrapper, so no program code can change it.
const bindingFunctions = new Map();  // context id -> Map of name -> true

function bindingFunction(name, context) {
  return function (payload) {
    if (arguments.length !== 1 || typeof payload !== 'string')
      throw new TypeError('Invalid arguments: should be exactly one string.');
    for (const session of sessions.values()) {
      const binding = session.bindings && session.bindings.get(name);
      if (binding === undefined || !session.runtimeEnabled || !bindingApplies(binding, context)) continue;
      session.send('Runtime.bindingCalled', {name, payload, executionContextId: context.id});
    }
  };
}

function bindingApplies(binding, context) {
  if (binding.contextId !== undefined) return binding.contextId === context.id;
  if (binding.contextName !== undefined) return context.name === binding.contextName;
  return true;
}

function installBinding(session, name, context) {
  if (context === undefined || !bindingApplies(session.bindings.get(name), context)) return;
  let installed = bindingFunctions.get(context.id);
  if (installed === undefined) bindingFunctions.set(context.id, installed = new Map());
  if (installed.has(name)) return;
  const global = session.globals.get(context.id);
  if (global === undefined) return;
  try {
    global.defineProperty(name, {value: global.makeDebuggeeValue(bindingFunction(name, context)),
                                 writable: true, configurable: true, enumerable: false});
    installed.set(name, true);
  } catch (e) {
    expectRefusal(e);
    // A frozen global keeps its properties; the binding is simply absent.
  }
}

// Called for every context a session starts to inspect.
function installBindings(session, context) {
  if (session.bindings === undefined) return;
  for (const name of session.bindings.keys()) installBinding(session, name, context);
}

command('Runtime.addBinding', {name: 'string', executionContextId: 'integer?', executionContextName: 'string?'},
        (session, p) => {
  if (p.name === '') throw invalidParams('name', 'the binding needs a name');
  if (p.executionContextId !== undefined && p.executionContextName !== undefined)
    throw serverError('executionContextName is mutually exclusive with executionContextId');
  if (p.executionContextId !== undefined && !session.globals.has(p.executionContextId))
    throw serverError('Cannot find execution context with given executionContextId');
  if (session.bindings === undefined) session.bindings = new Map();
  session.bindings.set(p.name, {contextId: p.executionContextId, contextName: p.executionContextName});
  for (const contextId of session.globals.keys()) installBinding(session, p.name, contexts.get(contextId));
  return {};
});

// The function stays on the global; this session just stops hearing it.
command('Runtime.removeBinding', {name: 'string'}, (session, p) => {
  if (session.bindings !== undefined) session.bindings.delete(p.name);
  return {};
});

function forgetContextBindings(context) {
  bindingFunctions.delete(context.id);
}

return {argumentValue, checkSideEffects, completionResult, exceptionDetails, forgetContextBindings,
       installBindings};
}
