// More protocol commands of the engine's domains: heap usage and object
// queries, bindings, blackboxing, one-shot and function-call breakpoints,
// source search, return values and heap object tracking. Spliced into
// inspector_agent.js at build time (see CMakeLists.txt): it shares that
// script's scope (command, serverError, sessions, host...).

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

// --- Debugger: blackboxing ---------------------------------------------------
// Stepping passes through blackboxed code (and always through the
// runtime's own vorn: scripts) to the next frame of the program.

function blackboxed(session, script, offset) {
  const url = script.url || '';
  if (url.startsWith('vorn:')) return true;
  const patterns = session.blackboxPatterns;
  if (patterns !== undefined && url !== '') {
    for (const pattern of patterns) if (pattern.test(url)) return true;
  }
  const ranges = session.blackboxedRanges && session.blackboxedRanges.get(scriptIdOf(script));
  if (ranges === undefined) return false;
  let location;
  try {
    location = script.getOffsetLocation(offset === undefined ? script.mainOffset || 0 : offset);
  } catch (e) {
    return false;
  }
  const line = location.lineNumber - lineBase(script.source);
  const column = location.columnNumber;
  // Even entries open a blackboxed range, odd ones close it.
  let inside = false;
  for (let i = 0; i < ranges.length; ++i) {
    const at = ranges[i];
    if (at.lineNumber > line || (at.lineNumber === line && at.columnNumber > column)) break;
    inside = i % 2 === 0;
  }
  return inside;
}

// The frame is one stepping does not stop in.
function skippedFrame(session, frame) {
  if (!frame.script) return true;
  return blackboxed(session, frame.script, frame.offset);
}

command('Debugger.setBlackboxPatterns', {patterns: 'array', skipAnonymous: 'boolean?'}, (session, p) => {
  requireEnabled(session);
  const compiled = [];
  for (const pattern of p.patterns) {
    if (typeof pattern !== 'string') throw invalidParams('patterns', 'BINDINGS: string value expected');
    try {
      compiled.push(new RegExp(pattern));
    } catch (e) {
      throw serverError('Pattern parser error: ' + pattern);
    }
  }
  session.blackboxPatterns = compiled;
  return {};
});

command('Debugger.setBlackboxedRanges', {scriptId: 'string', positions: 'array'}, (session, p) => {
  requireEnabled(session);
  sourceById(session, p.scriptId);
  const positions = [];
  for (const position of p.positions) {
    if (position === null || typeof position !== 'object' || !Number.isInteger(position.lineNumber) ||
        !Number.isInteger(position.columnNumber) || position.lineNumber < 0 || position.columnNumber < 0)
      throw serverError('Position missing \'line\' or \'column\' or is negative');
    const last = positions[positions.length - 1];
    if (last !== undefined && (last.lineNumber > position.lineNumber ||
        (last.lineNumber === position.lineNumber && last.columnNumber >= position.columnNumber)))
      throw serverError('Input positions array is not sorted or contains duplicate values.');
    positions.push({lineNumber: position.lineNumber, columnNumber: position.columnNumber});
  }
  if (session.blackboxedRanges === undefined) session.blackboxedRanges = new Map();
  if (positions.length === 0) session.blackboxedRanges.delete(p.scriptId);
  else session.blackboxedRanges.set(p.scriptId, positions);
  return {};
});

// --- Debugger: more ways to stop -------------------------------------------

// The one-shot breakpoint of continueToLocation, cleared at the next pause.
function clearContinueTo(session) {
  const target = session.continueTo;
  if (target === undefined) return;
  session.continueTo = undefined;
  try { target.script.clearBreakpoint(target.handler); } catch (e) {}
}

function frameDepth(frame) {
  let depth = 0;
  for (let older = frame.older; older; older = older.older) ++depth;
  return depth;
}

command('Debugger.continueToLocation', {location: 'object', targetCallFrames: 'string?'}, (session, p) => {
  requireEnabled(session);
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  const {scriptId, lineNumber, columnNumber} = p.location;
  if (typeof scriptId !== 'string') throw invalidParams('location.scriptId', 'BINDINGS: string value expected');
  if (!Number.isInteger(lineNumber) || lineNumber < 0)
    throw invalidParams('location.lineNumber', 'BINDINGS: int32 value expected');
  if (columnNumber !== undefined && (!Number.isInteger(columnNumber) || columnNumber < 0))
    throw invalidParams('location.columnNumber', 'BINDINGS: int32 value expected');
  const mode = p.targetCallFrames === undefined ? 'any' : p.targetCallFrames;
  if (mode !== 'any' && mode !== 'current') throw serverError('Invalid targetCallFrames: ' + mode);
  const source = sourceById(session, scriptId);
  const base = lineBase(source);
  const position = breakpointPosition(session, source, lineNumber + 1 - (base - 1), columnNumber || 0);
  if (position === undefined) throw serverError('Cannot continue to specified location');
  // 'current': only in the paused frame or one of its callers.
  const depth = frameDepth(session.paused.frame);
  const handler = {
    hit: (frame) => {
      if (mode === 'current' && frameDepth(frame) > depth) return undefined;
      clearContinueTo(session);
      if (session.paused || session.skipAllPauses) return undefined;
      return pauseAt(session, frame, 'other');
    },
  };
  clearContinueTo(session);
  position.script.setBreakpoint(position.offset, handler);
  session.continueTo = {script: position.script, handler};
  return resumeWith(session, 'resume');
});

// Engine limits, answered plainly: SpiderMonkey's debugger can neither
// rewind a frame nor replace a loaded script's code.
command('Debugger.restartFrame', {callFrameId: 'string', mode: 'string?'}, (session, p) => {
  pausedFrame(session, p.callFrameId);
  throw serverError('Restarting a frame is not supported by this engine');
});

command('Debugger.setScriptSource', {
  scriptId: 'string', scriptSource: 'string', dryRun: 'boolean?', allowTopFrameEditing: 'boolean?',
}, (session, p) => {
  requireEnabled(session);
  sourceById(session, p.scriptId);
  throw serverError('Changing the source of a loaded script is not supported by this engine');
});

// No stack trace ids are ever handed out (asyncStackTraceId, parentId), so
// there is nothing to look up.
command('Debugger.getStackTrace', {stackTraceId: 'object'}, (session, p) => {
  if (typeof p.stackTraceId.id !== 'string') throw invalidParams('stackTraceId.id', 'BINDINGS: string value expected');
  throw serverError('Invalid stack trace id');
});

command('Debugger.searchInContent', {
  scriptId: 'string', query: 'string', caseSensitive: 'boolean?', isRegex: 'boolean?',
}, (session, p) => {
  requireEnabled(session);
  const source = sourceById(session, p.scriptId);
  let regex;
  try {
    regex = new RegExp(p.isRegex ? p.query : escapeRegExp(p.query), p.caseSensitive ? '' : 'i');
  } catch (e) {
    throw serverError('Invalid regular expression: ' + p.query);
  }
  const first = lineBase(source) - 1;
  const result = [];
  const lines = sourceText(source).split('\n');
  for (let n = 0; n < lines.length; ++n) {
    const line = lines[n].endsWith('\r') ? lines[n].slice(0, -1) : lines[n];
    if (regex.test(line)) result.push({lineNumber: n + first, lineContent: line});
  }
  return {result};
});

let nextFunctionBreakpoint = 1;
command('Debugger.setBreakpointOnFunctionCall', {objectId: 'string', condition: 'string?'}, (session, p) => {
  requireEnabled(session);
  const fn = session.handles.get(p.objectId).value;
  if (!(fn instanceof Debugger.Object) || !fn.callable) throw serverError('Could not find function with given id');
  let script;
  try {
    script = fn.script;
  } catch (e) {}
  if (!script) throw serverError('Cannot set a breakpoint on a function without script code');
  let offsets = [];
  try {
    offsets = script.getPossibleBreakpointOffsets();
  } catch (e) {}
  if (offsets.length === 0) throw serverError('Cannot set a breakpoint on a function without script code');
  const id = 'function:' + nextFunctionBreakpoint++;
  const breakpoint = {id, condition: p.condition, matches: undefined, placed: [], locations: []};
  // The first position of a function can be a loop head: each call stops
  // once.
  const stopped = new WeakSet();
  const handler = {
    hit: (frame) => {
      if (frame.callee !== fn || stopped.has(frame)) return undefined;
      stopped.add(frame);
      return breakpointHit(session, breakpoint, frame);
    },
  };
  script.setBreakpoint(Math.min(...offsets), handler);
  breakpoint.placed.push({script, handler});
  session.breakpoints.set(id, breakpoint);
  return {breakpointId: id};
});

// Where a paused frame is about to return (a return statement or the
// closing brace), the value it returns can be replaced.
command('Debugger.setReturnValue', {newValue: 'object'}, (session, p) => {
  requireEnabled(session);
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  const frame = session.paused.frame;
  if (frame.type !== 'call' || !atReturnPosition(frame))
    throw serverError('Could not update return value at non-return position');
  const value = argumentValue(session, frame.script.global, p.newValue);
  session.paused.returnValue = {value};
  return {};
});

function atReturnPosition(frame) {
  try {
    const location = frame.script.getOffsetLocation(frame.offset);
    const source = frame.script.source;
    const lines = sourceText(source).split('\n');
    const line = lines[location.lineNumber - lineBase(source)];
    if (line === undefined) return false;
    return /^(return\b|\})/.test(line.slice(location.columnNumber));
  } catch (e) {
    return false;
  }
}

// --- HeapProfiler --------------------------------------------------------------

function inspectedObjectOf(session) {
  return session.inspectedObject;
}

command('HeapProfiler.addInspectedHeapObject', {heapObjectId: 'string'}, (session, p) => {
  const found = host.heapObjectById(p.heapObjectId);
  if (found !== undefined) {
    for (const global of session.globals.values()) {
      if (global.unsafeDereference() !== found[1]) continue;
      session.inspectedObject = global.makeDebuggeeValue(found[0]);
      return {};
    }
  }
  throw serverError('Object is not available');
});

// Heap object tracking: the statistics are sent when tracking starts and
// when it stops (the engine has no allocation tracker to stream from);
// stopping takes a snapshot, as the protocol asks.
function sendHeapStats(session) {
  const [count, size, lastSeenObjectId] = host.heapObjectStats();
  session.send('HeapProfiler.heapStatsUpdate', {statsUpdate: [0, count, size]});
  session.send('HeapProfiler.lastSeenObjectId', {lastSeenObjectId, timestamp: host.now()});
}

command('HeapProfiler.startTrackingHeapObjects', {trackAllocations: 'boolean?'}, (session) => {
  if (session.trackingHeapObjects) throw serverError('Heap objects are already being tracked');
  session.trackingHeapObjects = true;
  sendHeapStats(session);
  return {};
});

command('HeapProfiler.stopTrackingHeapObjects', {
  reportProgress: 'boolean?', treatGlobalObjectsAsRoots: 'boolean?', captureNumericValue: 'boolean?',
  exposeInternals: 'boolean?',
}, (session, p) => {
  if (!session.trackingHeapObjects) throw serverError('Heap objects are not being tracked');
  session.trackingHeapObjects = false;
  sendHeapStats(session);
  if (!host.heapSnapshot(session.id, !!p.reportProgress))
    throw serverError('The heap snapshot could not be taken');
  return {};
});
