// EventEmitter ordering, once, removal during emit and the 'error' event;
// util helpers built on the library.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

using EventsTest = ScriptLibTest;

// Exercises the EventEmitter and then the util helpers, through scripts whose results come back as
// strings. Emitter calls are synchronous and can be checked in the script that makes them. The
// promise forms, EE.once, EE.on and promisify, collect into a global `out` array instead, which is
// read in a second script after a microtask checkpoint.
TEST_F(EventsTest, ListenersRunInOrder) {
  // An emit works on the listeners present when it starts: `b`, removed by the first listener,
  // still runs once, giving "a,b,a" over two emits. Adding the same function twice makes two
  // registrations, and off takes away one. A newListener handler is not told about its own
  // registration, but it does hear of those that follow. listeners() shows the original function
  // of a once registration, while rawListeners() shows its wrapper.
  const char* cases[][2] = {
      {"const e = new EE(); const out = [];"
       "e.on('x', (a) => out.push('1' + a)); e.on('x', (a) => out.push('2' + a));"
       "e.prependListener('x', (a) => out.push('0' + a));"
       "return [e.emit('x', 'a'), e.emit('none'), out.join()].join('|')",
       "true|false|0a,1a,2a"},
      {"const e = new EE(); let n = 0; const f = () => n++;"
       "e.once('x', f); e.emit('x'); e.emit('x');"
       "return n + '|' + e.listenerCount('x')",
       "1|0"},
      // Removing a listener during an emit does not skip the others this time.
      {"const e = new EE(); const out = [];"
       "const b = () => out.push('b');"
       "e.on('x', () => { out.push('a'); e.off('x', b); }); e.on('x', b);"
       "e.emit('x'); e.emit('x'); return out.join()",
       "a,b,a"},
      {"const e = new EE(); const f = () => {};"
       "e.on('x', f); e.on('x', f); e.off('x', f);"
       "return e.listenerCount('x') + '|' + e.listenerCount('x', f)",
       "1|1"},
      {"const e = new EE(); const out = [];"
       "e.on('newListener', (t) => out.push('new:' + t));"
       "e.on('removeListener', (t) => out.push('rm:' + t));"
       "const f = () => {}; e.once('y', f); e.removeAllListeners('y');"
       "return out.join() + '|' + e.listeners('y').length",
       "new:removeListener,new:y,rm:y|0"},
      {"const e = new EE(); e.on('a', () => {}); e.on(Symbol.for('s'), () => {});"
       "return e.eventNames().map(String).join()",
       "a,Symbol(s)"},
      {"const e = new EE(); const f = () => {}; e.once('x', f);"
       "return [e.listeners('x')[0] === f, e.rawListeners('x')[0] === f].join()",
       "true,false"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Eval(std::string("const EE = require('events');") + script), expected) << script;
  }
}

TEST_F(EventsTest, ErrorEventWithoutListenerThrows) {
  // An Error emitted without a listener is thrown as it is, so its code reads "undefined". Any
  // other value is wrapped in ERR_UNHANDLED_ERROR. A listener on errorMonitor sees the error but
  // does not count as handling it, hence the try around that emit.
  const char* cases[][2] = {
      {"new EE().emit('error', new RangeError('r'))", "threw: undefined|r"},
      {"new EE().emit('error', 'text')", "threw: ERR_UNHANDLED_ERROR|Unhandled error. ('text')"},
      {"new EE().emit('error')", "threw: ERR_UNHANDLED_ERROR|Unhandled error."},
      {"const e = new EE(); let seen; e.on(EE.errorMonitor, (x) => { seen = x; });"
       "try { e.emit('error', new Error('m')); } catch {} return seen.message",
       "m"},
      {"const e = new EE(); e.on('error', () => {}); return e.emit('error', new Error('x'))",
       "true"},
      {"new EE().on('x', 1)",
       "threw: ERR_INVALID_ARG_TYPE|The \"listener\" argument must be of type function. "
       "Received type number (1)"},
      {"new EE({ captureRejections: true })",
       "threw: ERR_EVENTS_CAPTURE_REJECTIONS_UNSUPPORTED|captureRejections is not supported by "
       "this EventEmitter"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Eval(std::string("const EE = require('events');") + script), expected) << script;
  }
}

TEST_F(EventsTest, OncePromiseResolvesWithArgumentsOrRejectsOnError) {
  // Waiting for 'done' also listens for 'error', and that turns the emitted error into a
  // rejection.
  RunValue("globalThis.out = [];"
           "const EE = require('events'); const e = new EE();"
           "EE.once(e, 'ready').then((args) => out.push('ready:' + args.join()));"
           "EE.once(e, 'done').then(() => out.push('bad'), (err) => out.push('err:' + err.message));"
           "e.emit('ready', 1, 2); e.emit('error', new Error('boom'));"
           "out.push('count:' + e.listenerCount('error') + e.listenerCount('done'));");
  isolate_->PerformMicrotaskCheckpoint();
  // The count comes first because the listeners are removed during the emits, while the promise
  // callbacks wait for the checkpoint. Both counts are 0 and are joined as text, giving
  // "count:00".
  EXPECT_EQ(Run("out.join()"), "count:00,ready:1,2,err:boom");
}

TEST_F(EventsTest, OnIteratesEventsUntilReturn) {
  // The async function runs up to its first await at once, so the iterator is subscribed before
  // the emits. All three values are emitted before the loop body first runs, so the iterator has
  // to queue them.
  RunValue("globalThis.out = [];"
           "const EE = require('events'); const e = new EE();"
           "(async () => {"
           "  for await (const [v] of EE.on(e, 'v')) { out.push(v); if (v === 3) break; }"
           "  out.push('left:' + e.listenerCount('v'));"
           "})();"
           "e.emit('v', 1); e.emit('v', 2); e.emit('v', 3);");
  isolate_->PerformMicrotaskCheckpoint();
  // Breaking out of the loop calls the iterator's return, which must remove its listener.
  EXPECT_EQ(Run("out.join()"), "1,2,3,left:0");
}

using UtilTest = ScriptLibTest;

TEST_F(UtilTest, PublicHelpers) {
  // The type checks look at what an object really is: a plain object with a Map tag is no Map, and
  // RegExp.prototype is no regular expression. Widths leave out escape sequences and control
  // characters, so 'ab', a colour code and 'c' measure 3.
  const char* cases[][2] = {
      {"return util.format('%s:%d', 'a', 1)", "a:1"},
      {"function A() {} function B() {} util.inherits(A, B);"
       "return (new A() instanceof B) + '|' + (A.super_ === B)",
       "true|true"},
      {"return util.types.isMap(new Map()) + '|' + util.types.isMap({ [Symbol.toStringTag]: 'Map' })",
       "true|false"},
      {"return [util.types.isDate(new Date()), util.types.isRegExp(/x/),"
       " util.types.isRegExp(RegExp.prototype), util.types.isUint8Array(new Uint8Array(1)),"
       " util.types.isTypedArray([]), util.types.isBoxedPrimitive(Object(1n)),"
       " util.types.isSet(new Set()), util.types.isWeakMap(new WeakMap())].join()",
       "true,true,false,true,false,true,true,true"},
      {"return util.stripVTControlCharacters('\\u001b[31mred\\u001b[39m')", "red"},
      // Non-ASCII text is measured by the ICU binding, absent here.
      {"return util.getStringWidth('ab\\u001b[31mc') + '|' +"
       " util.getStringWidth('ab\\u0007', false)",
       "3|2"},
      {"return typeof util.promisify((cb) => cb(null, 1))()", "object"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Eval(std::string("const util = require('util');") + script), expected) << script;
  }
}

TEST_F(UtilTest, InternalHelpers) {
  // The stub answers descriptors 0, 1 and 2 with 1, 3 and 4, which the helper must turn into
  // names.
  RunValue("testBindings.util = { guessHandleType: (fd) => [1, 3, 4][fd] };");
  EXPECT_EQ(Eval("const u = require('internal/util');"
                 "return [0, 1, 2].map(u.guessHandleType).join()"),
            "TTY,FILE,PIPE");
  // The lazy property is a getter until first read. The namespace is missing from the keys because
  // exposeNamespace defines it as not enumerable.
  EXPECT_EQ(Eval("const u = require('internal/util'); const g = {};"
                 "u.defineLazyProperties(g, 'path', ['sep']);"
                 "const before = Object.getOwnPropertyDescriptor(g, 'sep').get !== undefined;"
                 "u.exposeNamespace(g, 'ns', 1); u.defineOperation(g, 'op', 2);"
                 "return [before, g.sep, Object.keys(g).join('+')].join()"),
            "true,/,sep+op");
  // The second call returns the stored 1 and leaves `n` at 1.
  EXPECT_EQ(Eval("const once = require('internal/util').once; let n = 0;"
                 "const f = once(() => ++n); f(); return f() + ':' + n"),
            "1:1");
}

TEST_F(UtilTest, PromisifyResolvesAndRejects) {
  // The callbacks take the error first: null with 42 resolves, an Error rejects.
  RunValue("globalThis.out = [];"
           "const { promisify } = require('util');"
           "const ok = promisify((a, cb) => cb(null, a * 2));"
           "const bad = promisify((cb) => cb(new Error('no')));"
           "ok(21).then((v) => out.push(v));"
           "bad().catch((e) => out.push(e.message));");
  isolate_->PerformMicrotaskCheckpoint();
  EXPECT_EQ(Run("out.join()"), "42,no");
}

}  // namespace
}  // namespace vorn
