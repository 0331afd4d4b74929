// Runtime bindings: a global function per name that reports each call to
// the sessions that asked for it. The function lives in this compartment
// and reaches the program through a wrapper, so no program code can
// change it.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRuntimeBindings(shared) {
const {command, contexts, expectRefusal, invalidParams, serverError, sessions} = shared;

const bindingFunctions = new Map();  // context id -> Map of name -> true

function bindingFunction(name, context) {
  return function (payload) {
    if (arguments.length !== 1 || typeof payload !== 'string')
      throw new TypeError('Invalid arguments: should be exactly one string.');
    for (const session of sessions.values()) {
      const binding = session.bindings && session.bindings.get(name);
      if (binding === undefined || !session.runtimeEnabled || !bindingApplies(binding, context)) continue;
      session.send('Runtime.bindingCalled', {name, payload, executionContextId: context.id});
    }
  };
}

function bindingApplies(binding, context) {
  if (binding.contextId !== undefined) return binding.contextId === context.id;
  if (binding.contextName !== undefined) return context.name === binding.contextName;
  return true;
}

function installBinding(session, name, context) {
  if (context === undefined || !bindingApplies(session.bindings.get(name), context)) return;
  let installed = bindingFunctions.get(context.id);
  if (installed === undefined) bindingFunctions.set(context.id, installed = new Map());
  if (installed.has(name)) return;
  const global = session.globals.get(context.id);
  if (global === undefined) return;
  try {
    global.defineProperty(name, {value: global.makeDebuggeeValue(bindingFunction(name, context)),
                                 writable: true, configurable: true, enumerable: false});
    installed.set(name, true);
  } catch (e) {
    expectRefusal(e);
    // A frozen global keeps its properties; the binding is simply absent.
  }
}

// Called for every context a session starts to inspect.
function installBindings(session, context) {
  if (session.bindings === undefined) return;
  for (const name of session.bindings.keys()) installBinding(session, name, context);
}

command('Runtime.addBinding', {name: 'string', executionContextId: 'integer?', executionContextName: 'string?'},
        (session, p) => {
  if (p.name === '') throw invalidParams('name', 'the binding needs a name');
  if (p.executionContextId !== undefined && p.executionContextName !== undefined)
    throw serverError('executionContextName is mutually exclusive with executionContextId');
  if (p.executionContextId !== undefined && !session.globals.has(p.executionContextId))
    throw serverError('Cannot find execution context with given executionContextId');
  if (session.bindings === undefined) session.bindings = new Map();
  session.bindings.set(p.name, {contextId: p.executionContextId, contextName: p.executionContextName});
  for (const contextId of session.globals.keys()) installBinding(session, p.name, contexts.get(contextId));
  return {};
});

// The function stays on the global; this session just stops hearing it.
command('Runtime.removeBinding', {name: 'string'}, (session, p) => {
  if (session.bindings !== undefined) session.bindings.delete(p.name);
  return {};
});

function forgetContextBindings(context) {
  bindingFunctions.delete(context.id);
}

return {forgetContextBindings, installBindings};
}
