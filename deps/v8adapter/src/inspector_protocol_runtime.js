// The Runtime domain: enabling it, releasing objects, the isolate's id and
// heap, object queries and exception details (evaluations, properties and
// bindings are units of their own).
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRuntimeDomain(shared) {
const {classNameOf, command, contextDescription, contexts, exceptionDetails, expectRefusal, host,
       ownDataValue, remoteObject, serverError} = shared;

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

command('Runtime.globalLexicalScopeNames', {executionContextId: 'integer?'}, (session, p) => {
  const {global} = session.context(p.executionContextId);
  let names = [];
  try {
    names = global.asEnvironment().names();
    // A global whose lexical scope the engine will not give shows no names.
  } catch (e) { expectRefusal(e); }
  return {names};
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

return {};
}
