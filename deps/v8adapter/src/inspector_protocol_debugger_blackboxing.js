// Blackboxing: stepping passes through blackboxed code (and always through
// the runtime's own vorn: scripts) to the next frame of the program.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerBlackboxing(shared) {
const {command, expectRefusal, invalidParams, lineBase, requireEnabled, scriptIdOf, serverError,
       sourceById} = shared;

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

return {skippedFrame};
}
