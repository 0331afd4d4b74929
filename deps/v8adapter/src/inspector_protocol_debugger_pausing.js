// Pausing: the one pause all sessions of a group share, what stops the
// program (debugger statements, exceptions, a requested pause) and the
// commands that resume it.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerPausing(shared) {
const {asyncStackTraceOf, callFramesOf, clearStepping, command, evaluations, expectRefusal, host,
       isStepStart, remoteObject, requireEnabled, serverError, sessionsOf, skippedFrame,
       startStepping, updateEnterFrame} = shared;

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
    tellPaused(other, top, pause, reason, typeof data === 'function' ? data(other) : data,
               (hitBreakpoints && hitBreakpoints.get(other)) || []);
    held.push(other);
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
  const {byFrame, forced} = endPause(session, held, by);
  if (action === 'terminate') return null;
  if (byFrame !== undefined && !by.closed &&
      (action === 'stepOver' || action === 'stepInto' || action === 'stepOut'))
    startStepping(by, byFrame, action);
  // Debugger.setReturnValue: the frame returns at once with that value.
  if (forced !== undefined) return {return: forced};
  return undefined;
}

// Tells `other` of the pause, in `top`, its own view of the paused frame.
function tellPaused(other, top, pause, reason, data, hitBreakpoints) {
  clearStepping(other);
  other.pauseOnNext = null;
  updateEnterFrame(other);
  const params = {callFrames: callFramesOf(other, top), reason, hitBreakpoints};
  if (data !== undefined) params.data = data;
  const asyncStackTrace = asyncStackTraceOf(other);
  if (asyncStackTrace !== undefined) params.asyncStackTrace = asyncStackTrace;
  other.paused = {frame: top, pause};
  other.send('Debugger.paused', params);
}

// Ends the pause for every session `held` in it. Returns the frame of the
// session that resumed (`by`) and the value Debugger.setReturnValue gave,
// as the pausing session's Debugger sees it.
function endPause(session, held, by) {
  let byFrame;
  let forced;
  for (const other of held) {
    if (other.paused) {
      if (other === by) byFrame = other.paused.frame;
      // Debugger.setReturnValue, from whichever session; the resuming
      // session's value wins.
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
  return {byFrame, forced};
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

return {frameSeenBy, onDebuggerStatement, onExceptionUnwind, pauseAt, resumeWith};
}
