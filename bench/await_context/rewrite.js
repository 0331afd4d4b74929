'use strict';

// Prototype, not part of the runtime: rewrites each `await e` of the user
// modules loaded after it so that the awaiting function gets back the async
// context it had before the await. Loaded with
//   vorn --expose-internals --require bench/await_context/rewrite.js app.js
// AWAIT_REWRITE=simple   `await e` -> `__vornAwaitRestore(__vornAwaitCapture(), await e)`:
//                        a rejected await's catch still sees the settler's store.
// AWAIT_REWRITE=catch    (default) also, in a function with an await inside
//                        a try statement, such awaits keep the captured
//                        frame in a function variable until they resume, and
//                        each catch and finally block of that function
//                        starts by restoring it when an await threw.
// AWAIT_REWRITE=off      hooks that pass the source through (their own cost).
// AWAIT_REWRITE=floor    the catch rewrite with helpers that do nothing but
//                        keep the frame in a script variable: what the
//                        inserted calls cost at best.
// `for await` loops iterate a wrapper whose results settle in the loop's
// context. Only the module loader's source is rewritten: eval, new
// Function and the built-in library are not.

const { registerHooks } = require('module');
const Frame = require('internal/async_context_frame');

const mode = process.env.AWAIT_REWRITE || 'catch';
const NO_FRAME = Symbol('no frame');  // a captured "no frame at all"

// The helpers the rewritten code calls, as globals (the rewrite declares
// only one variable per function that needs one).
globalThis.__vornAwaitCapture = () => {
  const frame = Frame.current();
  return frame === undefined ? NO_FRAME : frame;
};
globalThis.__vornAwaitRestore = (frame, value) => {
  Frame.set(frame === NO_FRAME ? undefined : frame);
  return value;
};
// Start of a catch or finally block: restore the frame of an await that
// threw (the function variable is cleared when an await resumes normally).
globalThis.__vornAwaitRestoreThrown = (frame) => {
  if (frame !== undefined) Frame.set(frame === NO_FRAME ? undefined : frame);
};
if (mode === 'floor') {
  let current;
  globalThis.__vornAwaitCapture = () => current;
  globalThis.__vornAwaitRestore = (frame, value) => { current = frame; return value; };
  globalThis.__vornAwaitRestoreThrown = (frame) => { if (frame !== undefined) current = frame; };
}
const { then: promiseThen } = Promise.prototype;
globalThis.__vornAwaitForOf = (iterable) => {
  const frame = globalThis.__vornAwaitCapture();
  const restore = (result) => globalThis.__vornAwaitRestore(frame, result);
  const thrown = (error) => { globalThis.__vornAwaitRestore(frame, undefined); throw error; };
  return {
    [Symbol.asyncIterator]() {
      const method = iterable[Symbol.asyncIterator];
      let inner;
      if (method != null) {
        inner = method.call(iterable);
      } else {
        const sync = iterable[Symbol.iterator]();
        inner = {
          next: (v) => { const r = sync.next(v); return Promise.resolve(r.value).then((value) => ({ value, done: r.done })); },
          return: sync.return && ((v) => Promise.resolve(sync.return(v))),
        };
      }
      const call = (name, v) => promiseThen.call(Promise.resolve(inner[name](v)), restore, thrown);
      const wrapper = { next: (v) => call('next', v) };
      if (inner.return) wrapper.return = (v) => call('return', v);
      if (inner.throw) wrapper.throw = (v) => call('throw', v);
      return wrapper;
    },
  };
};

const { rewrite } = require('./rewrite_text');

registerHooks({
  load(url, context, nextLoad) {
    const result = nextLoad(url, context);
    if (!url.startsWith('file:') || result.source == null) return result;
    const format = result.format;
    if (format !== 'module' && format !== 'commonjs') return result;
    const text = typeof result.source === 'string' ? result.source : Buffer.from(result.source).toString();
    return { ...result, source: rewrite(text, format === 'module' ? 'module' : 'script', mode === 'floor' ? 'catch' : mode) };
  },
});

module.exports = { rewrite };
