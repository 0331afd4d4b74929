// Breakpoints: where they resolve in each source and what a hit does.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerBreakpoints(shared) {
const {expectRefusal, frameSeenBy, lineBase, pauseAt, sessionsOf, sourceIdOf} = shared;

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

return {breakpointPosition, breakpointHit, removeBreakpoint, resolveBreakpoint};
}
