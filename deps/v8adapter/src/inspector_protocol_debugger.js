// The Debugger domain: enabling it (the hooks that report scripts and
// stop the program), disabling it, and the settings of how it pauses.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerDomain(shared) {
const {clearStepping, command, expectRefusal, fileName, hashOf, host, invalidParams, lineBase,
       onDebuggerStatement, onExceptionUnwind, removeBreakpoint, requireEnabled, resolveBreakpoint,
       serverError, sourceById, sourceIdOf, sourceText, sourceUrl, updateAsyncStacks} = shared;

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

return {disableDebugger};
}
