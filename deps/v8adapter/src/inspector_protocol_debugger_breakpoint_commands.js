// The commands that set and remove breakpoints, list where they can go,
// and continue to a location.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerBreakpointCommands(shared) {
const {breakpointHit, breakpointPosition, clearContinueTo, command, expectRefusal, fileName, hashOf,
       invalidParams, lineBase, pauseAt, removeBreakpoint, requireEnabled, resolveBreakpoint,
       resumeWith, serverError, sourceById, sourceText, sourceUrl} = shared;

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

return {};
}
