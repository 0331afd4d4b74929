// The engine's protocol domains, run in the inspector's own global (a
// compartment apart from every inspected context). `host` is given by
// inspector.cc: respond, notify, flush, runPauseLoop, quitPauseLoop,
// runIfWaiting, asyncDepth, now. The script's value is the agent object the
// embedder calls.
'use strict';
(function () {

const kDomains = ['Runtime', 'Debugger', 'Console', 'Profiler', 'HeapProfiler', 'Schema'];
const kInt32Min = -2147483648;
const kInt32Max = 2147483647;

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

// --- sessions ----------------------------------------------------------
const sessions = new Map();

class Session {
  constructor(id, groupId, waiting) {
    this.id = id;
    this.groupId = groupId;
    this.waiting = waiting;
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
}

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
return {
  connect(id, groupId, waiting) { sessions.set(id, new Session(id, groupId, waiting)); },
  disconnect(id) {
    const session = sessions.get(id);
    if (session === undefined) return;
    sessions.delete(id);
  },
  dispatch(id, text) {
    const session = sessions.get(id);
    if (session !== undefined) dispatch(session, text);
  },
  schedulePause(id, reason, details) {},
  cancelPause(id) {},
  setSkipAllPauses(id, skip) {},
  resume(id, terminate) {},
  stop(id) {},
  contextCreated(global, groupId, name, origin, auxData) {},
  contextDestroyed(global) {},
  resetContextGroup(groupId) {},
  exceptionThrown(global, message, exception, detailed, url, line, column, scriptId) { return 0; },
  consoleAPICalled(global, type, args) {},
  // The commands served, for the protocol description.
  served() { return [...commands.keys()]; },
};

})();
