// The Debugger domain and pausing: scripts, breakpoints, stepping,
// blackboxing, pauses and their call frames, and the stack traces that
// console calls and exceptions carry.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerDomain(shared) {
const {host, expectRefusal, command, invalidParams, serverError, sessions, sessionsOf, urlOfName, evaluations,
       remoteObject, argumentValue, checkSideEffects, completionResult} = shared;

// The innermost frames of the running program, for console calls and
// exceptions; internal frames of the runtime are left out.
function stackTraceOf(session, limit) {
  const callFrames = [];
  let frame;
  try {
    frame = session.dbg.getNewestFrame();
  } catch (e) {
    expectRefusal(e);
    frame = null;
  }
  for (; frame && callFrames.length < limit; frame = frame.older) {
    const script = frame.script;
    if (!script) continue;
    if ((script.url || '').startsWith('vorn:')) continue;
    const location = script.getOffsetLocation(frame.offset);
    callFrames.push({functionName: frame.callee ? (frame.callee.displayName || frame.callee.name || '') : '',
                     scriptId: scriptIdOf(script), url: sourceUrl(script.source),
                     lineNumber: location.lineNumber - 1, columnNumber: location.columnNumber});
  }
  const trace = {callFrames};
  const parent = asyncStackTraceOf(session);
  if (parent !== undefined) trace.parent = parent;
  return trace;
}

// Promise jobs carry their async parents, and the runtime reports its
// async tasks, only while some session asks: the deepest ask counts.
let asyncDepth = 0;
function updateAsyncStacks() {
  let depth = 0;
  for (const session of sessions.values()) depth = Math.max(depth, session.asyncDepth || 0);
  host.asyncStacks(depth > 0);
  if (depth !== asyncDepth) {
    asyncDepth = depth;
    host.asyncDepth(depth);
  }
}

// The awaited-from stacks of the running code, as a chain of
// {description, callFrames, parent}, at most the session's depth long.
// Segments made only of the runtime's own frames are left out.
function asyncStackTraceOf(session) {
  if (!(session.asyncDepth > 0)) return undefined;
  let segments;
  try {
    segments = host.asyncStack(session.asyncDepth);
  } catch (e) {
    expectRefusal(e);
    return undefined;
  }
  let trace;
  for (let n = segments.length - 1; n >= 0; --n) {
    const callFrames = [];
    for (const frame of segments[n].frames) {
      if (frame.url.startsWith('vorn:')) continue;
      const url = urlOfName(frame.url);
      callFrames.push({functionName: frame.functionName,
                       scriptId: session.scriptIdsByUrl.get(url) || '0', url,
                       lineNumber: frame.line - 1, columnNumber: Math.max(0, frame.column - 1)});
    }
    if (callFrames.length === 0) continue;
    const segment = {description: segments[n].description, callFrames};
    if (trace !== undefined) segment.parent = trace;
    trace = segment;
  }
  return trace;
}

// --- Debugger --------------------------------------------------------------
// Scripts are reported per source (one protocol script per compiled text);
// lines are zero-based in the protocol and one-based in the engine, columns
// zero-based in both.

let nextScriptId = 1;
const scriptIds = new WeakMap();  // Debugger.Source -> id, shared by sessions
// The engine's own number for a source where it has one, so profiles and
// coverage (which carry it) name scripts as scriptParsed does.
function sourceIdOf(source) {
  let id = scriptIds.get(source);
  if (id === undefined) {
    let engineId;
    // A source the engine numbers not (a wasm module's) throws: it gets an id of ours.
    try { engineId = source.id; } catch (e) { expectRefusal(e); }
    id = Number.isInteger(engineId) && engineId > 0 ? String(engineId) : 'x' + nextScriptId++;
    scriptIds.set(source, id);
  }
  return id;
}
function scriptIdOf(script) { return sourceIdOf(script.source); }

// What the protocol calls a script: a file path becomes the embedder's URL
// for it; code made by eval, new Function or an evaluation has no URL, as
// the user wrote no file for it (the engine names it "file line N > eval").
const kEvalIntroductions = new Set(['eval', 'Function', 'GeneratorFunction', 'AsyncFunction',
                                    'AsyncGeneratorFunction', 'debugger eval']);

// The path a file's source was compiled under ('' for anything else).
function fileName(source) {
  try {
    return sourceUrl(source) !== '' && typeof source.url === 'string' ? source.url : '';
  } catch (e) {
    expectRefusal(e);
    return '';
  }
}

const sourceUrls = new WeakMap();  // Debugger.Source -> protocol URL
function sourceUrl(source) {
  let url = sourceUrls.get(source);
  if (url !== undefined) return url;
  url = '';
  try {
    if (source.displayURL) url = source.displayURL;
    else if (!kEvalIntroductions.has(source.introductionType)) url = urlOfName(source.url);
    // A source whose URL the engine will not give (a wasm module's) has none.
  } catch (e) { expectRefusal(e); }
  sourceUrls.set(source, url);
  return url;
}

function hashOf(text) {
  // FNV-1a, 32 bits, over the UTF-16 code units; enough to tell texts apart.
  let hash = 0x811c9dc5;
  for (let n = 0; n < text.length; ++n) {
    hash ^= text.charCodeAt(n);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function sourceText(source) {
  try {
    const text = source.text;
    return typeof text === 'string' ? text : '';
  } catch (e) {
    expectRefusal(e);
    return '';
  }
}

// Where a source's text starts in its file: the engine's first line is
// the text's first line.
function lineBase(source) {
  const start = source.startLine;
  return typeof start === 'number' && start > 0 ? start : 1;
}

function reportScript(session, source, global) {
  const id = sourceIdOf(source);
  if (session.knownSources.has(id)) return;
  session.knownSources.set(id, source);
  const text = sourceText(source);
  if (sourceUrl(source) !== '') session.scriptIdsByUrl.set(sourceUrl(source), id);
  let endLine = 0;
  let lastLineStart = 0;
  for (let n = text.indexOf('\n'); n !== -1; n = text.indexOf('\n', n + 1)) {
    ++endLine;
    lastLineStart = n + 1;
  }
  const base = lineBase(source) - 1;
  const url = sourceUrl(source);
  const params = {
    scriptId: id, url, startLine: base, startColumn: 0, endLine: base + endLine,
    endColumn: text.length - lastLineStart, executionContextId: global !== undefined ? session.contextIdOf(global) || 0 : 0,
    hash: hashOf(text), isLiveEdit: false, sourceMapURL: source.sourceMapURL || '',
    hasSourceURL: !!source.displayURL, isModule: source.introductionType === 'module' || false,
    length: text.length, scriptLanguage: 'JavaScript', embedderName: url,
  };
  if (session.debuggerEnabled) session.send('Debugger.scriptParsed', params);
  for (const breakpoint of session.breakpoints.values()) {
    if (breakpoint.matches === undefined || !breakpoint.matches(url, params.hash, fileName(source)))
      continue;
    const location = resolveBreakpoint(session, breakpoint, source);
    if (location !== undefined)
      session.send('Debugger.breakpointResolved', {breakpointId: breakpoint.id, location});
  }
}

// The engine scripts of a source covering a one-based line, innermost
// (latest starting) first.
function scriptsAt(session, source, line) {
  let scripts = [];
  try {
    scripts = session.dbg.findScripts({source, line});
    // Refused for a source whose debuggee is gone: it has no scripts left.
  } catch (e) { expectRefusal(e); }
  scripts.sort((a, b) => (b.startLine - a.startLine) || (b.startColumn - a.startColumn));
  return scripts;
}

// The first breakpoint position at or after (line, column): {script,
// offset, lineNumber, columnNumber}, engine-based lines.
function breakpointPosition(session, source, line, column) {
  // Search this line, then a few after it, like a front end clicking on a
  // blank or comment line expects.
  for (let probe = line; probe < line + 20; ++probe) {
    let best;
    for (const script of scriptsAt(session, source, probe)) {
      let positions = [];
      try {
        positions = script.getPossibleBreakpoints({line: probe});
        // Refused for a script collected meanwhile: it has no positions.
      } catch (e) { expectRefusal(e); }
      for (const position of positions) {
        if (probe === line && position.columnNumber < column) continue;
        if (best === undefined || position.columnNumber < best.columnNumber)
          best = {script, offset: position.offset, lineNumber: probe, columnNumber: position.columnNumber};
      }
      if (best !== undefined) return best;
    }
  }
  return undefined;
}

function resolveBreakpoint(session, breakpoint, source) {
  const base = lineBase(source);
  const position = breakpointPosition(session, source, breakpoint.lineNumber + 1 - (base - 1),
                                      breakpoint.columnNumber || 0);
  if (position === undefined) return undefined;
  const handler = {hit: (frame) => locationHit(session, breakpoint, frame)};
  position.script.setBreakpoint(position.offset, handler);
  breakpoint.placed.push({script: position.script, offset: position.offset, handler});
  const location = {scriptId: sourceIdOf(source), lineNumber: position.lineNumber - 1 + (base - 1),
                    columnNumber: position.columnNumber};
  breakpoint.locations.push(location);
  return location;
}

function mayStopAt(session) {
  return session.breakpointsActive && !session.skipAllPauses && !session.paused &&
         !session.closed && session.debuggerEnabled;
}

function conditionHolds(breakpoint, frame) {
  if (!breakpoint.condition) return true;
  const completion = frame.eval(breakpoint.condition);
  if (completion === null || 'throw' in completion) return false;
  const value = completion.return;
  return value instanceof Debugger.Object || !!value;
}

function breakpointHit(session, breakpoint, frame) {
  if (!mayStopAt(session) || !conditionHolds(breakpoint, frame)) return undefined;
  return pauseAt(session, frame, 'other', undefined, new Map([[session, [breakpoint.id]]]));
}

// The newest frame as `other`'s Debugger sees it: `frame` belongs to
// `session`'s Debugger, and each session has its own frame objects.
function frameSeenBy(other, session, frame) {
  if (other === session) return frame;
  try {
    return other.dbg.getNewestFrame();
  } catch (e) {
    expectRefusal(e);
    return null;
  }
}

// The engine calls the handler of every breakpoint set at a place, each
// session's in turn, for one hit. The first of them (by session, then by
// breakpoint) acts for all: it checks each one's condition in its own
// session's frame, and makes the one pause every session shares, each
// told of its own breakpoints hit.
function locationHit(session, breakpoint, frame) {
  if (!mayStopAt(session)) return undefined;
  const here = [];
  for (const other of sessionsOf(session.groupId)) {
    if (!mayStopAt(other)) continue;
    const top = frameSeenBy(other, session, frame);
    if (!top && other !== session) continue;
    for (const placedBreakpoint of other.breakpoints.values()) {
      if (placedBreakpoint.placed.some((at) => at.offset === top.offset && at.script === top.script))
        here.push({session: other, frame: top, breakpoint: placedBreakpoint});
    }
  }
  if (here.length === 0 || here[0].breakpoint !== breakpoint) return undefined;
  const hits = new Map();
  for (const entry of here) {
    if (!conditionHolds(entry.breakpoint, entry.frame)) continue;
    if (!hits.has(entry.session)) hits.set(entry.session, {frame: entry.frame, ids: []});
    hits.get(entry.session).ids.push(entry.breakpoint.id);
  }
  if (hits.size === 0) return undefined;
  const [first, {frame: at}] = hits.entries().next().value;
  const ids = new Map([...hits].map(([other, hit]) => [other, hit.ids]));
  const resumption = pauseAt(first, at, 'other', undefined, ids);
  // The pause was made through another session's Debugger: a value to
  // return from the frame is that Debugger's.
  if (first !== session && resumption && resumption.return instanceof Debugger.Object)
    return {return: session.dbg.adoptDebuggeeValue(resumption.return)};
  return resumption;
}

function removeBreakpoint(session, breakpoint) {
  for (const {script, handler} of breakpoint.placed) {
    // A script collected meanwhile holds no breakpoint to clear.
    try { script.clearBreakpoint(handler); } catch (e) { expectRefusal(e); }
  }
  session.breakpoints.delete(breakpoint.id);
}

// --- pausing -------------------------------------------------------------------

function scopeChainOf(session, frame) {
  const chain = [];
  let env;
  try {
    env = frame.environment;
  } catch (e) {
    expectRefusal(e);
    env = null;
  }
  let sawLocal = false;
  let pending = [];  // a function body's lexical scope joins its function's
  for (; env; env = env.parent) {
    let type;
    if (env.type === 'with') {
      type = 'with';
    } else if (env.type === 'object') {
      type = env.parent === null ? 'global' : 'with';
    } else if (env.scopeKind === 'function lexical') {
      pending.push(env);
      continue;
    } else if (env.calleeScript) {
      type = !sawLocal && env.calleeScript === frame.script ? 'local' : 'closure';
      if (type === 'local') sawLocal = true;
    } else if (env.parent && env.parent.type === 'object' && env.parent.parent === null) {
      type = 'script';
    } else {
      type = 'block';
    }
    const envs = env.type === 'declarative' ? [...pending, env] : [];
    pending = [];
    if (type === 'closure' && !env.inspectable) continue;
    if (type === 'script' || type === 'block') {
      let names = [];
      // An environment the engine optimized out has no names to show.
      try { names = env.names(); } catch (e) { expectRefusal(e); }
      if (names.length === 0) continue;
    }
    const scope = {type};
    if (env.type === 'declarative') {
      scope.object = {type: 'object', className: 'Object', description: 'Object',
                      objectId: session.handles.add({scope: envs}, 'backtrace')};
      if (env.calleeScript && env.calleeScript.displayName) scope.name = env.calleeScript.displayName;
    } else {
      scope.object = remoteObject(session, env.object, 'backtrace');
    }
    chain.push(scope);
  }
  return chain;
}

function locationOf(frame) {
  const script = frame.script;
  const meta = script.getOffsetLocation(frame.offset);
  return {scriptId: scriptIdOf(script), lineNumber: meta.lineNumber - 1,
          columnNumber: meta.columnNumber};
}

function callFramesOf(session, top) {
  const frames = [];
  session.frames = new Map();
  for (let frame = top; frame; frame = frame.older) {
    const script = frame.script;
    if (!script) continue;
    const id = session.id + '.frame.' + frames.length;
    session.frames.set(id, frame);
    const callee = frame.callee;
    const functionName = callee ? (callee.displayName || callee.name || '') : '';
    const callFrame = {
      callFrameId: id, functionName, location: locationOf(frame), url: sourceUrl(script.source),
      scopeChain: scopeChainOf(session, frame),
      this: remoteObject(session, frame.this, 'backtrace'),
      canBeRestarted: false,
    };
    if (callee && callee.script) {
      callFrame.functionLocation = {scriptId: scriptIdOf(callee.script),
                                    lineNumber: callee.script.startLine - 1,
                                    columnNumber: callee.script.startColumn};
    }
    frames.push(callFrame);
  }
  return frames;
}

function clearStepping(session) {
  // Suspended frames (an awaiting async function) are not on the stack
  // but keep their handlers: clear them too. A frame that is gone throws.
  for (const frame of session.steppingFrames) {
    try {
      frame.onStep = undefined;
      frame.onPop = undefined;
      // Refused for a frame that is no longer live: it has no handlers left.
    } catch (e) { expectRefusal(e); }
  }
  session.steppingFrames = [];
  session.stepping = null;
  clearContinueTo(session);
  updateEnterFrame(session);
}

function updateEnterFrame(session) {
  session.dbg.onEnterFrame = session.stepping === 'into' || session.pauseOnNext
      ? (frame) => enteredFrame(session, frame) : undefined;
}

// Stops the program in `frame` and runs the embedder's loop until a
// command resumes it. Returns the hook's resumption value. A pause holds
// the whole program: every session debugging the same contexts is told,
// with frames of its own, and any of them may resume or step. `data` is
// the pause's data, or a function making it for a session.
function pauseAt(session, frame, reason, data, hitBreakpoints) {
  if (session.paused || session.closed || !session.debuggerEnabled || evaluations.quiet > 0)
    return undefined;
  // Commands run in the pause loop only: one run while the pause is told
  // to each session, or while it ends, would find it half made.
  host.holdInterrupts();
  try {
    return holdPause(session, frame, reason, data, hitBreakpoints);
  } finally {
    host.releaseInterrupts();
  }
}

function holdPause(session, frame, reason, data, hitBreakpoints) {
  const pause = {action: 'resume', by: session};
  const held = [];
  for (const other of sessionsOf(session.groupId)) {
    if (other.closed || !other.debuggerEnabled || other.paused) continue;
    const top = frameSeenBy(other, session, frame);
    if (!top && other !== session) continue;
    clearStepping(other);
    other.pauseOnNext = null;
    updateEnterFrame(other);
    const params = {callFrames: callFramesOf(other, top), reason,
                    hitBreakpoints: (hitBreakpoints && hitBreakpoints.get(other)) || []};
    const made = typeof data === 'function' ? data(other) : data;
    if (made !== undefined) params.data = made;
    const asyncStackTrace = asyncStackTraceOf(other);
    if (asyncStackTrace !== undefined) params.asyncStackTrace = asyncStackTrace;
    other.paused = {frame: top, pause};
    held.push(other);
    other.send('Debugger.paused', params);
  }
  let global;
  try {
    global = frame.script.global.unsafeDereference();
  } catch (e) {
    expectRefusal(e);
    global = undefined;
  }
  if (global !== undefined) host.runPauseLoop(session.groupId, global);
  const {action, by} = pause;
  let byFrame;
  let forced;
  for (const other of held) {
    if (other.paused) {
      if (other === by) byFrame = other.paused.frame;
      // Debugger.setReturnValue, from whichever session: the value as the
      // pausing session's Debugger sees it.
      const given = other.paused.returnValue;
      if (given !== undefined && (forced === undefined || other === by)) {
        forced = given.value instanceof Debugger.Object && other !== session
            ? session.dbg.adoptDebuggeeValue(given.value) : given.value;
      }
    }
    other.paused = null;
    other.frames = new Map();
    other.handles.releaseGroup('backtrace');
    if (!other.closed) other.send('Debugger.resumed', {});
  }
  if (action === 'terminate') return null;
  if (byFrame !== undefined && !by.closed &&
      (action === 'stepOver' || action === 'stepInto' || action === 'stepOut'))
    startStepping(by, byFrame, action);
  // Debugger.setReturnValue: the frame returns at once with that value.
  if (forced !== undefined) return {return: forced};
  return undefined;
}

function isStepStart(frame) {
  try {
    return frame.script.getOffsetMetadata(frame.offset).isStepStart;
  } catch (e) {
    expectRefusal(e);
    return false;
  }
}

function lineOf(frame) {
  const location = frame.script.getOffsetLocation(frame.offset);
  return location.lineNumber * 65536 + location.columnNumber;
}

// Pauses `frame` at its next step position away from `from` (or at its
// first one).
// `returned`: the frame's callee just returned, and the first position in
// it (mid-statement) is where stepping stops.
function stepIn(session, frame, from, returned) {
  if (skippedFrame(session, frame)) {
    // Internal and blackboxed frames are stepped through to the program's next frame.
    return watchPop(session, frame);
  }
  frame.onStep = function () {
    if (!returned && (!isStepStart(this) || (from !== undefined && lineOf(this) === from)))
      return undefined;
    return pauseAt(session, this, 'other');
  };
  watchPop(session, frame);
  session.steppingFrames.push(frame);
}

// When a stepped frame returns, stepping goes on in its caller. An await
// or a yield only suspends the frame: stepping over or into it goes on
// where it resumes (its step handler stays), not in whatever runs
// meanwhile. A frame nothing of the program called (an async function
// resumed by its promise) hands the step to the next code that runs.
function watchPop(session, frame) {
  frame.onPop = function (completion) {
    if (session.stepping === null) return undefined;
    const suspended = completion !== null && typeof completion === 'object' &&
                      (completion.await === true || completion.yield === true);
    if (suspended && session.stepping !== 'out') return undefined;
    const older = this.older;
    if (older) {
      stepIn(session, older, undefined, true);
    } else {
      session.stepping = 'into';
      updateEnterFrame(session);
    }
    return undefined;
  };
  session.steppingFrames.push(frame);
}

function startStepping(session, frame, action) {
  if (!frame.onStack) return;
  session.stepping = action === 'stepInto' ? 'into' : action === 'stepOver' ? 'over' : 'out';
  if (action === 'stepOut') {
    watchPop(session, frame);
  } else {
    stepIn(session, frame, lineOf(frame));
  }
  updateEnterFrame(session);
}

function enteredFrame(session, frame) {
  if (session.paused || session.closed || evaluations.running > 0) return;
  const internal = skippedFrame(session, frame);
  if (session.pauseOnNext) {
    if (internal) return;
    const {reason, data} = session.pauseOnNext;
    frame.onStep = function () {
      if (!isStepStart(this)) return undefined;
      this.onStep = undefined;
      return pauseAt(session, this, reason, data);
    };
    // A pause another session makes first cancels this one.
    session.steppingFrames.push(frame);
    session.pauseOnNext = null;
    updateEnterFrame(session);
    return;
  }
  if (session.stepping === 'into' && !internal) stepIn(session, frame, undefined);
}

function resumeWith(session, action) {
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  session.paused.pause.action = action;
  session.paused.pause.by = session;
  host.quitPauseLoop();
  return {};
}

// Each session's Debugger sees the same statement or exception: the first
// session that would pause for it makes the one pause all sessions share.
function firstToPause(session, wants) {
  for (const other of sessionsOf(session.groupId)) {
    if (!other.closed && other.debuggerEnabled && wants(other)) return other === session;
  }
  return false;
}

function onDebuggerStatement(session, frame) {
  if (!firstToPause(session, (s) => s.breakpointsActive && !s.skipAllPauses)) return undefined;
  return pauseAt(session, frame, 'other');
}

// True when a debuggee frame (not the runtime's own) catches the exception.
function isCaught(frame) {
  for (let current = frame; current; current = current.older) {
    const script = current.script;
    if (!script || (script.url || '').startsWith('vorn:')) continue;
    try {
      if (script.isInCatchScope(current.offset)) return true;
      // A script whose code is gone cannot say: taken as not caught.
    } catch (e) { expectRefusal(e); }
  }
  return false;
}

function onExceptionUnwind(session, frame, value) {
  if (session.skipAllPauses || session.paused || session.pauseState === 'none') return undefined;
  // Each exception is reported once, where it is thrown, not in every
  // frame it unwinds.
  let depth = 0;
  for (let older = frame.older; older; older = older.older) ++depth;
  const last = session.lastException;
  session.lastException = {value, depth};
  if (last !== undefined && last.value === value && depth < last.depth) return undefined;
  if (!frame.script || (frame.script.url || '').startsWith('vorn:')) return undefined;
  const caught = isCaught(frame);
  const wants = (s) => !s.skipAllPauses && s.pauseState !== 'none' &&
                       s.pauseState !== (caught ? 'uncaught' : 'caught');
  if (!firstToPause(session, wants)) return undefined;
  return pauseAt(session, frame, 'exception', (other) => {
    let seen = value;
    if (other !== session && value instanceof Debugger.Object) seen = other.dbg.adoptDebuggeeValue(value);
    const data = remoteObject(other, seen, 'backtrace');
    data.uncaught = !caught;
    return data;
  });
}

function installHooks(session) {
  const dbg = session.dbg;
  dbg.onNewScript = (script) => {
    if (!session.closed) reportScript(session, script.source, script.global);
  };
  dbg.onDebuggerStatement = (frame) => onDebuggerStatement(session, frame);
  dbg.onExceptionUnwind = session.pauseState === 'none' ? undefined
      : (frame, value) => onExceptionUnwind(session, frame, value);
}

command('Debugger.enable', {maxScriptsCacheSize: 'number?'}, (session) => {
  if (!session.debuggerEnabled) {
    session.debuggerEnabled = true;
    installHooks(session);
    let sources = [];
    try {
      sources = session.dbg.findSources();
      // Refused when the Debugger has no debuggee left: nothing to report.
    } catch (e) { expectRefusal(e); }
    // The global of each source's first script, from one walk over all
    // scripts: a query per source would scan them all again each time.
    const globals = new Map();
    try {
      for (const script of session.dbg.findScripts()) {
        if (!globals.has(script.source)) globals.set(script.source, script.global);
      }
      // Refused when the Debugger has no debuggee left: nothing to report.
    } catch (e) { expectRefusal(e); }
    for (const source of sources) reportScript(session, source, globals.get(source));
  }
  return {debuggerId: 'vorn-' + session.id};
});

function disableDebugger(session) {
  session.debuggerEnabled = false;
  for (const breakpoint of [...session.breakpoints.values()]) removeBreakpoint(session, breakpoint);
  session.pauseState = 'none';
  session.pauseOnNext = null;
  clearStepping(session);
  const dbg = session.dbg;
  dbg.onNewScript = undefined;
  dbg.onDebuggerStatement = undefined;
  dbg.onExceptionUnwind = undefined;
  session.knownSources = new Map();
  session.scriptIdsByUrl = new Map();
  session.asyncDepth = 0;
  updateAsyncStacks();
  if (session.paused) {
    session.paused.pause.action = 'resume';
    host.quitPauseLoop();
  }
}

command('Debugger.disable', {}, (session) => {
  if (session.debuggerEnabled) disableDebugger(session);
  return {};
});

function requireEnabled(session) {
  if (!session.debuggerEnabled) throw serverError('Debugger agent is not enabled');
}

function sourceById(session, scriptId) {
  const source = session.knownSources.get(scriptId);
  if (source === undefined) throw serverError('No script for id: ' + scriptId);
  return source;
}

command('Debugger.getScriptSource', {scriptId: 'string'}, (session, p) => {
  requireEnabled(session);
  return {scriptSource: sourceText(sourceById(session, p.scriptId))};
});

function escapeRegExp(text) { return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); }

command('Debugger.setBreakpointByUrl', {
  lineNumber: 'integer', url: 'string?', urlRegex: 'string?', scriptHash: 'string?',
  columnNumber: 'integer?', condition: 'string?',
}, (session, p) => {
  requireEnabled(session);
  const given = (p.url !== undefined) + (p.urlRegex !== undefined) + (p.scriptHash !== undefined);
  if (given !== 1) throw serverError('Either url or urlRegex or scriptHash must be specified.');
  let matches;
  if (p.url !== undefined) {
    // A plain path names the file as well as its URL.
    matches = (url, hash, name) => url !== '' && (url === p.url || name === p.url);
  } else if (p.urlRegex !== undefined) {
    let regex;
    try {
      regex = new RegExp(p.urlRegex);
    } catch (e) {
      throw serverError('Incorrect regex: ' + p.urlRegex);
    }
    matches = (url, hash, name) => url !== '' && (regex.test(url) || regex.test(name));
  } else {
    matches = (url, hash) => hash === p.scriptHash;
  }
  const key = (p.url !== undefined ? p.url : p.urlRegex !== undefined ? '/' + p.urlRegex + '/' : p.scriptHash);
  const id = p.lineNumber + ':' + (p.columnNumber || 0) + ':' + key;
  if (session.breakpoints.has(id)) throw serverError('Breakpoint at specified location already exists.');
  const breakpoint = {id, lineNumber: p.lineNumber, columnNumber: p.columnNumber,
                      condition: p.condition, matches, placed: [], locations: []};
  session.breakpoints.set(id, breakpoint);
  for (const source of session.knownSources.values()) {
    const text = sourceText(source);
    if (matches(sourceUrl(source), hashOf(text), fileName(source)))
      resolveBreakpoint(session, breakpoint, source);
  }
  return {breakpointId: id, locations: breakpoint.locations};
});

command('Debugger.setBreakpoint', {location: 'object', condition: 'string?'}, (session, p) => {
  requireEnabled(session);
  const {scriptId, lineNumber, columnNumber} = p.location;
  if (typeof scriptId !== 'string') throw invalidParams('location.scriptId', 'BINDINGS: string value expected');
  if (!Number.isInteger(lineNumber)) throw invalidParams('location.lineNumber', 'BINDINGS: int32 value expected');
  const source = sourceById(session, scriptId);
  const id = scriptId + ':' + lineNumber + ':' + (columnNumber || 0);
  if (session.breakpoints.has(id)) throw serverError('Breakpoint at specified location already exists.');
  const breakpoint = {id, lineNumber, columnNumber, condition: p.condition, matches: undefined,
                      placed: [], locations: []};
  const location = resolveBreakpoint(session, breakpoint, source);
  if (location === undefined) throw serverError('Could not resolve breakpoint');
  session.breakpoints.set(id, breakpoint);
  return {breakpointId: id, actualLocation: location};
});

command('Debugger.removeBreakpoint', {breakpointId: 'string'}, (session, p) => {
  requireEnabled(session);
  const breakpoint = session.breakpoints.get(p.breakpointId);
  if (breakpoint !== undefined) removeBreakpoint(session, breakpoint);
  return {};
});

command('Debugger.getPossibleBreakpoints', {
  start: 'object', end: 'object?', restrictToFunction: 'boolean?',
}, (session, p) => {
  requireEnabled(session);
  const start = p.start;
  if (typeof start.scriptId !== 'string' || !Number.isInteger(start.lineNumber))
    throw invalidParams('start', 'BINDINGS: dictionary value expected');
  const source = sourceById(session, start.scriptId);
  const base = lineBase(source) - 1;
  const query = {minLine: start.lineNumber + 1 - base, minColumn: start.columnNumber || 0};
  if (p.end !== undefined) {
    if (p.end.scriptId !== start.scriptId) throw serverError('Locations should contain the same scriptId');
    query.maxLine = p.end.lineNumber + 1 - base;
    query.maxColumn = p.end.columnNumber || 0;
  }
  const seen = new Set();
  const locations = [];
  let scripts = [];
  try {
    scripts = session.dbg.findScripts({source});
    // Refused for a source whose debuggee is gone: it has no scripts left.
  } catch (e) { expectRefusal(e); }
  for (const script of scripts) {
    let positions = [];
    try {
      positions = script.getPossibleBreakpoints(query);
      // Refused for a script collected meanwhile: it has no positions.
    } catch (e) { expectRefusal(e); }
    for (const position of positions) {
      const key = position.lineNumber + ':' + position.columnNumber;
      if (seen.has(key)) continue;
      seen.add(key);
      locations.push({scriptId: start.scriptId, lineNumber: position.lineNumber - 1 + base,
                      columnNumber: position.columnNumber});
    }
  }
  locations.sort((a, b) => (a.lineNumber - b.lineNumber) || (a.columnNumber - b.columnNumber));
  return {locations};
});

command('Debugger.setBreakpointsActive', {active: 'boolean'}, (session, p) => {
  requireEnabled(session);
  session.breakpointsActive = p.active;
  return {};
});

command('Debugger.setSkipAllPauses', {skip: 'boolean'}, (session, p) => {
  requireEnabled(session);
  session.skipAllPauses = p.skip;
  return {};
});

command('Debugger.setPauseOnExceptions', {state: 'string'}, (session, p) => {
  requireEnabled(session);
  if (!['none', 'caught', 'uncaught', 'all'].includes(p.state))
    throw serverError('Unknown pause on exceptions mode: ' + p.state);
  session.pauseState = p.state;
  installHooks(session);
  return {};
});

command('Debugger.pause', {}, (session) => {
  requireEnabled(session);
  if (session.paused) return {};
  session.pauseOnNext = {reason: 'other'};
  // A running frame stops at its next statement; an idle program at the
  // next frame it enters.
  let frame = null;
  // No live debuggee frame: the next frame entered stops instead.
  try { frame = session.dbg.getNewestFrame(); } catch (e) { expectRefusal(e); }
  for (; frame; frame = frame.older) {
    if (!skippedFrame(session, frame)) {
      frame.onStep = function () {
        if (!isStepStart(this)) return undefined;
        this.onStep = undefined;
        return session.pauseOnNext ? pauseAt(session, this, 'other') : undefined;
      };
      session.steppingFrames.push(frame);
      break;
    }
  }
  updateEnterFrame(session);
  return {};
});

command('Debugger.resume', {terminateOnResume: 'boolean?'}, (session, p) =>
  resumeWith(session, p.terminateOnResume ? 'terminate' : 'resume'));
command('Debugger.stepOver', {skipList: 'array?'}, (session) => resumeWith(session, 'stepOver'));
command('Debugger.stepInto', {breakOnAsyncCall: 'boolean?', skipList: 'array?'},
        (session) => resumeWith(session, 'stepInto'));
command('Debugger.stepOut', {}, (session) => resumeWith(session, 'stepOut'));

function pausedFrame(session, callFrameId) {
  if (!session.paused) throw serverError('Can only perform operation while paused.');
  const frame = session.frames.get(callFrameId);
  if (frame === undefined || !frame.onStack) throw serverError('Could not find call frame with given id');
  return frame;
}

command('Debugger.evaluateOnCallFrame', {
  callFrameId: 'string', expression: 'string', objectGroup: 'string?',
  includeCommandLineAPI: 'boolean?', silent: 'boolean?', returnByValue: 'boolean?',
  generatePreview: 'boolean?', throwOnSideEffect: 'boolean?', timeout: 'number?',
}, (session, p) => {
  checkSideEffects(p);
  const frame = pausedFrame(session, p.callFrameId);
  const contextId = session.contextIdOf(frame.script.global);
  const result = completionResult(session, frame.eval(p.expression), p, contextId);
  return result;
});

command('Debugger.setVariableValue', {
  scopeNumber: 'integer', variableName: 'string', newValue: 'object', callFrameId: 'string',
}, (session, p) => {
  const frame = pausedFrame(session, p.callFrameId);
  const scope = scopeChainOf(session, frame)[p.scopeNumber];
  if (scope === undefined) throw serverError('Could not find scope with given number');
  const value = argumentValue(session, frame.script.global, p.newValue);
  const target = session.handles.get(scope.object.objectId).value;
  try {
    if (target instanceof Debugger.Object) {
      target.setProperty(p.variableName, value);
    } else {
      const env = target.scope.find((e) => e.names().includes(p.variableName));
      if (env === undefined) throw new Error('No variable ' + p.variableName + ' in this scope');
      env.setVariable(p.variableName, value);
    }
  } catch (e) {
    throw serverError(String(e && e.message));
  }
  return {};
});

command('Debugger.setAsyncCallStackDepth', {maxDepth: 'integer'}, (session, p) => {
  requireEnabled(session);
  session.asyncDepth = Math.max(0, p.maxDepth);
  updateAsyncStacks();
  return {};
});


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
    expectRefusal(e);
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
  // A script collected meanwhile holds no breakpoint to clear.
  try { target.script.clearBreakpoint(target.handler); } catch (e) { expectRefusal(e); }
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
    // A function whose script the engine will not give (a wasm export's) has none.
  } catch (e) { expectRefusal(e); }
  if (!script) throw serverError('Cannot set a breakpoint on a function without script code');
  let offsets = [];
  try {
    offsets = script.getPossibleBreakpointOffsets();
    // Refused for a script collected meanwhile: it has no positions.
  } catch (e) { expectRefusal(e); }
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
    expectRefusal(e);
    return false;
  }
}

return {disableDebugger, resumeWith, stackTraceOf, updateEnterFrame};
}
