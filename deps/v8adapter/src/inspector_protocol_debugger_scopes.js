// The call frames and scope chains a pause shows.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeDebuggerScopes(shared) {
const {expectRefusal, remoteObject, scriptIdOf, sourceUrl} = shared;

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
    const type = scopeType(env, frame, sawLocal);
    if (type === null) {
      pending.push(env);
      continue;
    }
    if (type === 'local') sawLocal = true;
    const envs = env.type === 'declarative' ? [...pending, env] : [];
    pending = [];
    if (!hiddenScope(env, type)) chain.push(scopeOf(session, env, type, envs));
  }
  return chain;
}

// The protocol's type of an environment of `frame`, or null for a function
// body's lexical scope, shown with its function's. The first function
// scope of the frame's own script is its local one.
function scopeType(env, frame, sawLocal) {
  if (env.type === 'with') return 'with';
  if (env.type === 'object') return env.parent === null ? 'global' : 'with';
  if (env.scopeKind === 'function lexical') return null;
  if (env.calleeScript) return !sawLocal && env.calleeScript === frame.script ? 'local' : 'closure';
  if (env.parent && env.parent.type === 'object' && env.parent.parent === null) return 'script';
  return 'block';
}

// A closure the engine cannot show, and a script or block scope without
// names, are left out of the chain.
function hiddenScope(env, type) {
  if (type === 'closure') return !env.inspectable;
  if (type !== 'script' && type !== 'block') return false;
  let names = [];
  // An environment the engine optimized out has no names to show.
  try { names = env.names(); } catch (e) { expectRefusal(e); }
  return names.length === 0;
}

// A declarative scope's object is the agent's own (its variables are read
// by Runtime.getProperties without running code); an object scope's is
// the object itself.
function scopeOf(session, env, type, envs) {
  const scope = {type};
  if (env.type === 'declarative') {
    scope.object = {type: 'object', className: 'Object', description: 'Object',
                    objectId: session.handles.add({scope: envs}, 'backtrace')};
    if (env.calleeScript && env.calleeScript.displayName) scope.name = env.calleeScript.displayName;
  } else {
    scope.object = remoteObject(session, env.object, 'backtrace');
  }
  return scope;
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

return {callFramesOf, scopeChainOf};
}
