// The engine's protocol agent: the domains a front end talks to, run in
// the inspector's own global (a compartment apart from every inspected
// context). `host` is given by inspector.cc: respond, notify, flush,
// runPauseLoop, quitPauseLoop, holdInterrupts, releaseInterrupts,
// runIfWaiting, asyncDepth, asyncStacks, asyncStack, resourceUrl, weakKeys,
// reportFault,
// now, and the profilers' profilerStart/Stop, coverageStart/Take/Stop,
// heapSnapshot, heapObjectId, heapObjectById, collectGarbage,
// heapSamplingStart/Profile/Stop, heapUsage, queryObjects, heapObjectStats.
//
// This file is the driver: the command table, contexts, sessions and the
// dispatch of messages. The domains are units (inspector_protocol_*.js, a
// few per domain, placed before this one at build time in the order
// CMakeLists.txt lists them): each a function that takes the `shared`
// object made here and returns what other units and the driver may use;
// its own names stay in its scope. A unit's first statement is its import
// list (`const {...} = shared;`): the build (tools/check_protocol_units.js)
// fails when a unit uses a name it does not import or declare, imports one
// it does not use or that neither this driver nor an earlier unit gives, or
// gives a name already given; a later unit's names are read at run time as
// `shared.name`. The script's value is the agent object the embedder calls.
'use strict';
// The block keeps the units' factories out of the agent's global (strict
// code scopes a function declared in a block to the block); the driver's
// own names stay in its function, where no unit sees them.
{
/*@inspector_protocol_units@*/

(function () {
const kDomains = ['Runtime', 'Debugger', 'Console', 'Profiler', 'HeapProfiler', 'Schema'];
const kInt32Min = -2147483648;
const kInt32Max = 2147483647;
// Console arguments keep their objects alive for the front end; a program
// that logs without end must not grow without end.
const kConsoleHandles = 1000;
// The name the embedder compiles this script under (scripting.h).
const kAgentFileName = 'vorn:internal/inspector-agent';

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


// What the protocol calls a script: a file path becomes the embedder's URL
// for it; code made by eval, new Function or an evaluation has no URL, as
// the user wrote no file for it (the engine names it "file line N > eval").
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

// What the agent's `catch` clauses pass over, going on with a fallback:
// - the engine refusing a value it cannot reach or describe (a dead
//   wrapper, an object of no debuggee, a frame no longer live, a scope
//   optimized out, a revoked proxy, a value nested too deep): known by its
//   message, as the engine makes these errors with the same types an agent
//   fault has;
// - the debuggee's own exception (a getter, a proxy trap): anything that is
//   not an error, or an error whose innermost frame is the debuggee's.
// Anything else (a TypeError such as "x is undefined" above all) is a fault
// of the agent itself: reported, and the caller still goes on, as a front
// end must not lose its session to it.
const kRefusals = [
  / is not a debuggee /,                    // an object, global or script of no debuggee
  / belongs to a different Debugger$/,      // a value of another session's Debugger
  / is not live$/,                          // a frame, environment or script gone
  / is not on stack/,                       // a frame that has returned
  /has been optimized out$/,                // a variable the engine dropped
  /^function is optimized out$/,            // a callee the engine dropped
  / in an optimized-out environment$/,      // setting a dropped variable
  /^variable not found in environment$/,
  /^can't access dead object$/,             // a wrapper whose target's realm is gone
  /^illegal operation attempted on a revoked proxy$/,
  /^too much recursion$/,                   // a value nested too deep
  /^passing non-debuggable global to addDebuggee$/,
  /^cannot debug an object in same compartment as debugger/,
  / a direct reference is required$/,       // a wrapper where a global is needed
  / does not refer to /,                    // a Debugger.Object of the wrong kind
  /^Promise hasn't been (resolved|fulfilled|rejected)$/,
  /^debuggee .* would run$/,                // code the engine will not run while paused
];
// A frame line of either stack format ("    at f (file:1:2)" or "f@file:1:2").
const kFrameLine = /^\s+at |@.*:\d+:\d+$/;
function isAgentFrame(line) { return line.includes(kAgentFileName + ':'); }
function isRefusal(e) {
  let message, stack;
  try {
    if (e === null || typeof e !== 'object' || !(e instanceof Error)) return true;  // debuggee's
    message = String(e.message);
    stack = typeof e.stack === 'string' ? e.stack : '';
  } catch (e2) {
    return true;  // a debuggee value whose own code threw when read
  }
  const frames = stack.split('\n').filter((line) => kFrameLine.test(line));
  // Made by debuggee code the agent called: the debuggee's own exception.
  if (frames.length > 0 && !isAgentFrame(frames[0])) return true;
  return kRefusals.some((pattern) => pattern.test(message));
}
function reportFault(e) {
  let text;
  try {
    text = String(e && e.name) + ': ' + String(e && e.message) + '\n' + String(e && e.stack);
  } catch (e2) {
    text = 'an exception that cannot be described';
  }
  host.reportFault(text);
}
function expectRefusal(e) {
  if (!isRefusal(e)) reportFault(e);
}
// JSON from the embedder: a SyntaxError is text it got wrong, ignored as
// if none was given; anything else is the agent's fault.
function expectSyntaxError(e) {
  if (!(e instanceof SyntaxError)) reportFault(e);
}

const sessions = new Map();

function sessionsOf(groupId) {
  return [...sessions.values()].filter((session) => session.groupId === groupId);
}

// What every unit may use; the units add what they return, in this order,
// so a unit reads what an earlier one gave when it is made and what a later
// one gives through `shared` when it runs.
const shared = {
  host, command, commands, kDomains, ProtocolError, serverError, invalidParams, contexts,
  contextDescription, sessions, sessionsOf, urlOfName, expectRefusal, kAgentFileName,
  newExceptionId: () => nextExceptionId++,
  // Code a command is running for the debugger, and how much of it must not
  // pause (see asEvaluation in the Runtime evaluation unit).
  evaluations: {running: 0, quiet: 0},
};
for (const make of [makeObjectDescriptions, makeObjectPreviews, makeRemoteObjects,
                    makeRuntimeEvaluation, makeRuntimeProperties, makeRuntimeBindings,
                    makeRuntimeDomain, makeDebuggerScripts, makeStackTraces,
                    makeDebuggerBlackboxing, makeDebuggerScopes, makeDebuggerStepping,
                    makeDebuggerPausing, makeDebuggerBreakpoints, makeDebuggerBreakpointCommands,
                    makeDebuggerCallFrames, makeDebuggerDomain, makeProfilerDomain,
                    makeHeapProfilerDomain, makeConsoleDomain]) {
  Object.assign(shared, make(shared));
}
const {Handles, remoteObject, exceptionDetails, forgetContextBindings, installBindings,
       disableDebugger, resumeWith, stackTraceOf, updateEnterFrame, stopCoverage, stopProfile,
       stopHeapSampling} = shared;

// --- sessions ----------------------------------------------------------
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
    // A fault in a hook (the pausing code) must not reach the debuggee, nor
    // pass unseen: it is reported, and the debuggee goes on as if the hook
    // had returned nothing.
    this.dbg.uncaughtExceptionHook = (e) => {
      reportFault(e);
      return undefined;
    };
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
      // A global the engine refuses as a debuggee (being torn down, or the Debugger's own) stays
      // out of the session.
    } catch (e) { expectRefusal(e); }
  }
  removeContext(context) {
    const global = this.globals.get(context.id);
    this.globals.delete(context.id);
    if (global !== undefined) {
      // A global already gone from the Debugger (its realm torn down) needs no removal.
      try { this.dbg.removeDebuggee(global); } catch (e) { expectRefusal(e); }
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
    try { data = details ? JSON.parse(details) : undefined; } catch (e) { expectSyntaxError(e); }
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
    try { aux = auxData ? JSON.parse(auxData) : undefined; } catch (e) { expectSyntaxError(e); }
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
}
