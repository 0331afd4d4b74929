// Runtime evaluations: expressions, function calls on remote objects and
// compiled scripts, their completions as results, and awaited promises.
// A unit of the protocol agent (see inspector_protocol_agent.js): it sees
// only what `shared` holds and hands back what it returns.
function makeRuntimeEvaluation(shared) {
const {byValue, command, evaluations, invalidParams, newExceptionId, ownDataValue, remoteObject,
       serverError, urlOfName} = shared;

// exceptionDetails for a thrown debuggee value.
function exceptionDetails(session, thrown, group, contextId, text) {
  const details = {exceptionId: newExceptionId(), text: text || 'Uncaught', lineNumber: 0,
                   columnNumber: 0};
  if (thrown instanceof Debugger.Object) {
    const line = ownDataValue(thrown, 'lineNumber');
    const column = ownDataValue(thrown, 'columnNumber');
    const url = ownDataValue(thrown, 'fileName');
    if (typeof line === 'number') details.lineNumber = Math.max(0, line - 1);
    if (typeof column === 'number') details.columnNumber = Math.max(0, column - 1);
    if (typeof url === 'string' && urlOfName(url) !== '') details.url = urlOfName(url);
  }
  if (contextId !== undefined) details.executionContextId = contextId;
  details.exception = remoteObject(session, thrown, group, contextId);
  return details;
}

// Turns a completion value into an evaluate-style result; awaits promises
// when asked.
function completionResult(session, completion, p, contextId) {
  if (completion === null) throw serverError('Execution was terminated');
  const group = p.objectGroup;
  if ('throw' in completion) {
    return {result: remoteObject(session, completion.throw, group, contextId),
            exceptionDetails: exceptionDetails(session, completion.throw, group, contextId)};
  }
  const value = completion.return;
  if (p.awaitPromise && value instanceof Debugger.Object && value.isPromise)
    return settled(session, value, p, contextId);
  return {result: p.returnByValue ? byValue(value)
                                  : remoteObject(session, value, group, contextId, p.generatePreview)};
}

function settledResult(session, promise, p, contextId) {
  if (promise.promiseState === 'fulfilled') {
    const value = promise.promiseValue;
    return {result: p.returnByValue ? byValue(value)
                                    : remoteObject(session, value, p.objectGroup, contextId,
                                                   p.generatePreview)};
  }
  const reason = promise.promiseReason;
  return {result: remoteObject(session, reason, p.objectGroup, contextId),
          exceptionDetails: exceptionDetails(session, reason, p.objectGroup, contextId)};
}

// The result of a debuggee promise: at once when it is settled, else a
// promise for it. Reaction callbacks are this compartment's functions, so
// no debuggee code runs but the promise's own machinery.
function settled(session, promise, p, contextId) {
  if (promise.promiseState !== 'pending') return settledResult(session, promise, p, contextId);
  return new Promise((resolve, reject) => {
    const finish = () => {
      try {
        resolve(settledResult(session, promise, p, contextId));
      } catch (e) {
        reject(e);
      }
    };
    try {
      Promise.prototype.then.call(promise.unsafeDereference(), finish, finish);
    } catch (e) {
      reject(serverError('Failed to await the promise'));
    }
  });
}

// Code a command runs for the debugger (an evaluation, a function call):
// a pause requested of the program waits for the program's own next
// statement instead of landing in it, and with `disableBreaks` nothing
// pauses in it at all (a client waiting for the answer could not resume).
function asEvaluation(p, run) {
  const quiet = p.disableBreaks === true;
  ++evaluations.running;
  if (quiet) ++evaluations.quiet;
  try {
    return run();
  } finally {
    --evaluations.running;
    if (quiet) --evaluations.quiet;
  }
}

function checkSideEffects(p) {
  // The engine cannot run code with side effects refused.
  if (p.throwOnSideEffect) throw serverError('throwOnSideEffect is not supported by this engine');
}

// A debuggee value for a CallArgument.
function argumentValue(session, global, argument) {
  if (argument === null || typeof argument !== 'object')
    throw invalidParams('arguments', 'BINDINGS: dictionary value expected');
  if (argument.objectId !== undefined) return session.handles.get(argument.objectId).value;
  if (argument.unserializableValue !== undefined) {
    const text = argument.unserializableValue;
    if (text === 'NaN') return NaN;
    if (text === 'Infinity') return Infinity;
    if (text === '-Infinity') return -Infinity;
    if (text === '-0') return -0;
    if (/^-?\d+n$/.test(text)) return BigInt(text.slice(0, -1));
    throw serverError('Couldn\'t parse value object in call argument');
  }
  const value = argument.value;
  if (value === null || typeof value !== 'object') return value;
  // Objects are rebuilt in the debuggee's realm from their JSON text.
  const made = global.executeInGlobal('(' + JSON.stringify(value) + ')');
  if (made === null || !('return' in made)) throw serverError('Could not copy the argument');
  return made.return;
}

const kEvaluateParams = {
  expression: 'string', objectGroup: 'string?', includeCommandLineAPI: 'boolean?',
  silent: 'boolean?', contextId: 'integer?', returnByValue: 'boolean?', generatePreview: 'boolean?',
  userGesture: 'boolean?', awaitPromise: 'boolean?', throwOnSideEffect: 'boolean?',
  timeout: 'number?', disableBreaks: 'boolean?', replMode: 'boolean?',
  allowUnsafeEvalBlockedByCSP: 'boolean?', uniqueContextId: 'string?',
};
command('Runtime.evaluate', kEvaluateParams, (session, p) => {
  checkSideEffects(p);
  const {context, global} = session.context(p.contextId, p.uniqueContextId);
  const completion = asEvaluation(p, () => (p.includeCommandLineAPI
    ? global.executeInGlobalWithBindings(p.expression, commandLineAPI(session, global))
    : global.executeInGlobal(p.expression)));
  const result = completionResult(session, completion, p, context.id);
  if (!(result instanceof Promise) && !result.exceptionDetails && !p.returnByValue)
    session.lastResult = completion.return;
  return result;
});

// The few console helpers an evaluation may ask for.
function commandLineAPI(session, global) {
  return {$_: session.lastResult, $0: shared.inspectedObjectOf(session)};
}

command('Runtime.callFunctionOn', {
  functionDeclaration: 'string', objectId: 'string?', arguments: 'array?', silent: 'boolean?',
  returnByValue: 'boolean?', generatePreview: 'boolean?', userGesture: 'boolean?',
  awaitPromise: 'boolean?', executionContextId: 'integer?', objectGroup: 'string?',
  throwOnSideEffect: 'boolean?', uniqueContextId: 'string?', disableBreaks: 'boolean?',
}, (session, p) => {
  checkSideEffects(p);
  let target;
  let contextId = p.executionContextId;
  if (p.objectId !== undefined) {
    const entry = session.handles.get(p.objectId);
    target = entry.value;
    if (contextId === undefined) contextId = entry.contextId;
    if (p.objectGroup === undefined) p.objectGroup = entry.group;
  } else if (p.executionContextId === undefined && p.uniqueContextId === undefined) {
    throw serverError('Either ObjectId or executionContextId or uniqueContextId must be specified');
  }
  const {context, global} = session.context(contextId, p.objectId === undefined ? p.uniqueContextId : undefined);
  const made = global.executeInGlobal('(' + p.functionDeclaration + '\n)');
  if (made === null) throw serverError('Execution was terminated');
  if ('throw' in made) return completionResult(session, made, p, context.id);
  const fn = made.return;
  if (!(fn instanceof Debugger.Object) || !fn.callable)
    throw serverError('Given expression does not evaluate to a function');
  const args = (p.arguments || []).map((argument) => argumentValue(session, global, argument));
  return completionResult(session, asEvaluation(p, () => fn.apply(target, args)), p, context.id);
});

command('Runtime.compileScript', {
  expression: 'string', sourceURL: 'string', persistScript: 'boolean', executionContextId: 'integer?',
}, (session, p) => {
  const {context, global} = session.context(p.executionContextId);
  // Compiled inside a function that is never called: syntax errors show,
  // nothing runs.
  const check = global.executeInGlobal('(function () {\n' + p.expression + '\n})');
  if (check !== null && 'throw' in check)
    return {exceptionDetails: exceptionDetails(session, check.throw, undefined, context.id)};
  if (!p.persistScript) return {};
  const scriptId = 'compiled.' + session.nextScript++;
  session.scripts.set(scriptId, {expression: p.expression, url: p.sourceURL, contextId: context.id});
  return {scriptId};
});

command('Runtime.runScript', {
  scriptId: 'string', executionContextId: 'integer?', objectGroup: 'string?', silent: 'boolean?',
  includeCommandLineAPI: 'boolean?', returnByValue: 'boolean?', generatePreview: 'boolean?',
  awaitPromise: 'boolean?',
}, (session, p) => {
  const script = session.scripts.get(p.scriptId);
  if (script === undefined) throw serverError('No script with given id');
  const {context, global} = session.context(
      p.executionContextId !== undefined ? p.executionContextId : script.contextId);
  const options = script.url ? {url: script.url} : {};
  const completion = asEvaluation(p, () => global.executeInGlobal(script.expression, options));
  return completionResult(session, completion, p, context.id);
});

command('Runtime.awaitPromise', {
  promiseObjectId: 'string', returnByValue: 'boolean?', generatePreview: 'boolean?',
}, (session, p) => {
  const entry = session.handles.get(p.promiseObjectId);
  if (!(entry.value instanceof Debugger.Object) || !entry.value.isPromise)
    throw serverError('Could not find promise with given id');
  p.objectGroup = entry.group;
  return settled(session, entry.value, p, entry.contextId);
});

return {argumentValue, checkSideEffects, completionResult, exceptionDetails};
}
