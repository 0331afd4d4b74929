// What a front end does with a paused call frame: evaluate in it, change
// a variable or the value it returns.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerCallFrames(shared) {
const {argumentValue, checkSideEffects, command, completionResult, expectRefusal, lineBase,
       requireEnabled, scopeChainOf, serverError, sourceText} = shared;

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

// Engine limits, answered plainly: SpiderMonkey's debugger can neither
// rewind a frame nor replace a loaded script's code.
command('Debugger.restartFrame', {callFrameId: 'string', mode: 'string?'}, (session, p) => {
  pausedFrame(session, p.callFrameId);
  throw serverError('Restarting a frame is not supported by this engine');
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

return {};
}
