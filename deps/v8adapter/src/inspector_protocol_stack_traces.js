// The stack traces that console calls, exceptions and pauses carry, with
// the async parents of the running code.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeStackTraces(shared) {
const {command, expectRefusal, host, requireEnabled, scriptIdOf, sessions, sourceUrl, urlOfName} = shared;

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

command('Debugger.setAsyncCallStackDepth', {maxDepth: 'integer'}, (session, p) => {
  requireEnabled(session);
  session.asyncDepth = Math.max(0, p.maxDepth);
  updateAsyncStacks();
  return {};
});

return {asyncStackTraceOf, stackTraceOf, updateAsyncStacks};
}
