// Stepping: the step and pop handlers that stop a stepped program at its
// next statement, and the frame-entry hook behind step into and pause.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerStepping(shared) {
const {evaluations, expectRefusal, skippedFrame} = shared;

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
    return shared.pauseAt(session, this, 'other');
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
      return shared.pauseAt(session, this, reason, data);
    };
    // A pause another session makes first cancels this one.
    session.steppingFrames.push(frame);
    session.pauseOnNext = null;
    updateEnterFrame(session);
    return;
  }
  if (session.stepping === 'into' && !internal) stepIn(session, frame, undefined);
}

// The one-shot breakpoint of continueToLocation, cleared at the next pause.
function clearContinueTo(session) {
  const target = session.continueTo;
  if (target === undefined) return;
  session.continueTo = undefined;
  // A script collected meanwhile holds no breakpoint to clear.
  try { target.script.clearBreakpoint(target.handler); } catch (e) { expectRefusal(e); }
}

return {clearContinueTo, clearStepping, isStepStart, startStepping, updateEnterFrame};
}
