// Timers, immediates and next ticks driven by hand through stand-in
// bindings: the loop clock is a variable and the native timer a log.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

class TimersTest : public ScriptLibTest {
 protected:
  void SetUp() override {
    ScriptLibTest::SetUp();
    // The clock starts at 1000 and moves only when a test assigns to now. runMicrotasks merely
    // logs its name, which marks where the queue would be drained, and setTickCallback keeps the
    // function so that a test can call tickCallback directly.
    RunValue(
        "globalThis.now = 1000; globalThis.log = [];"
        "testBindings.timers = {"
        "  immediateInfo: new Uint32Array(3), timeoutInfo: new Int32Array(1),"
        "  scheduleTimer: (ms) => log.push('schedule:' + ms),"
        "  toggleTimerRef: (on) => log.push('timerRef:' + on),"
        "  toggleImmediateRef: (on) => log.push('immediateRef:' + on),"
        "  getLibuvNow: () => now };"
        "testBindings.task_queue = {"
        "  tickInfo: new Uint8Array(2),"
        "  runMicrotasks: () => log.push('microtasks'),"
        "  setTickCallback: (fn) => { globalThis.tickCallback = fn; },"
        "  enqueueMicrotask: (fn) => log.push('enqueued'),"
        "  promiseRejectEvents: { kPromiseRejectWithNoHandler: 0,"
        "                         kPromiseHandlerAddedAfterReject: 1 },"
        "  setPromiseRejectCallback: (fn) => {} };"
        // Timers are async resources: the async-hooks state they use.
        "testBindings.async_wrap = {"
        "  async_hook_fields: new Uint32Array(9), async_id_fields: new Float64Array(4),"
        "  async_ids_stack: new Float64Array(32), execution_async_resources: [],"
        "  constants: { kInit: 0, kBefore: 1, kAfter: 2, kDestroy: 3, kPromiseResolve: 4,"
        "    kTotals: 5, kCheck: 6, kStackLength: 7, kUsesExecutionAsyncResource: 8,"
        "    kExecutionAsyncId: 0, kTriggerAsyncId: 1, kAsyncIdCounter: 2,"
        "    kDefaultTriggerAsyncId: 3 },"
        "  setCallbackTrampoline() {}, registerDestroyHook() {}, Providers: {} };"
        // Timers and ticks carry the async context frame.
        "testBindings.async_context_frame = {"
        "  getContinuationPreservedEmbedderData: () => globalThis.frame,"
        "  setContinuationPreservedEmbedderData: (f) => { globalThis.frame = f; } };"
        "testBindings.symbols = { resource_symbol: Symbol('resource'),"
        "                         owner_symbol: Symbol('owner') };"
        "const tq = require('internal/process/task_queues');"
        "globalThis.ticks = tq.setupTaskQueue();"
        "globalThis.callbacks = require('internal/timers').getTimerCallbacks(ticks.runNextTicks);"
        "globalThis.timers = require('timers');");
  }
};

TEST_F(TimersTest, TimeoutsRunInExpiryOrderAndReportTheNextExpiry) {
  // The first timer makes the loop timer count and schedules 20 ms. The second expires sooner and
  // schedules 10. The third has the same 20 ms duration as the first and needs no new schedule.
  EXPECT_EQ(Run("timers.setTimeout(() => log.push('b'), 20);"
                "timers.setTimeout((x) => log.push('a' + x), 10, '!');"
                "timers.setTimeout(() => log.push('c'), 20);"
                "log.splice(0).join()"),
            "timerRef:true,schedule:20,schedule:10");
  // At 1005 nothing is due, so the call runs no callback and answers the earliest expiry, 1000 +
  // 10.
  EXPECT_EQ(Run("String(callbacks.processTimers(1005))"), "1010");
  // The operands are evaluated from left to right, so the log is read after the timers have run.
  // The extra argument '!' reaches the callback, and 1020 is the next expiry.
  EXPECT_EQ(Run("String(callbacks.processTimers(1010)) + '|' + log.splice(0).join()"),
            "1020|a!");
  // Both 20 ms timers are due at once and run in creation order, with the microtask step between
  // them. With no timer left the answer is 0.
  EXPECT_EQ(Run("String(callbacks.processTimers(1020)) + '|' + log.splice(0).join() + '|' +"
                "testBindings.timers.timeoutInfo[0]"),
            "0|b,microtasks,c|0");
}

TEST_F(TimersTest, ClearedAndUnrefedTimers) {
  // Setting and clearing t turns the loop reference on and off, and setting and unreferencing u
  // does so again, which gives the four timerRef entries. The expiry of u is 1000 + 7, so 1006
  // answers -1007 and runs nothing, and 1007 runs it and answers 0.
  EXPECT_EQ(Run("const t = timers.setTimeout(() => log.push('no'), 5);"
                "timers.clearTimeout(t);"
                "const u = timers.setTimeout(() => log.push('u'), 7).unref();"
                "const r = [u.hasRef(), testBindings.timers.timeoutInfo[0]];"
                "r.push(callbacks.processTimers(1006));"
                "r.push(callbacks.processTimers(1007));"
                "r.join() + '|' + log.filter((x) => !x.startsWith('schedule')).join()"),
            // The unreferenced timer answers a negative expiry.
            "false,0,-1007,0|timerRef:true,timerRef:false,timerRef:true,timerRef:false,u");
  // A number from a timeout clears it too.
  EXPECT_EQ(Run("log.length = 0; const n = timers.setTimeout(() => log.push('x'), 3);"
                "timers.clearTimeout(+n); callbacks.processTimers(2000) + '|' + log.includes('x')"),
            "0|false");
}

TEST_F(TimersTest, IntervalsRepeatUntilCleared) {
  // The clock variable and the argument advance together, so the repeats fall at 1010, 1020 and
  // 1030. The third run clears the interval from inside its own callback, and the final 0 shows
  // that it was not armed again. The filter keeps entries starting with "i", which would also
  // match immediateRef entries if immediates were used here.
  EXPECT_EQ(Run("let n = 0; const i = timers.setInterval(() => { log.push('i' + (++n));"
                "  if (n === 3) timers.clearInterval(i); }, 10);"
                "now = 1010; callbacks.processTimers(1010);"
                "now = 1020; callbacks.processTimers(1020);"
                "now = 1030; const last = callbacks.processTimers(1030);"
                "last + '|' + log.filter((x) => x[0] === 'i').join()"),
            "0|i1,i2,i3");
}

TEST_F(TimersTest, ImmediatesRunInOrderWithTicksBetween) {
  // Three immediates are queued and one is cleared, so the first two info slots read 2 before the
  // run and 0 after it. The log is emptied just before processing to drop what queueing wrote. The
  // tick queued by the first immediate, and the microtask step after it, run before the second
  // surviving immediate.
  EXPECT_EQ(Run("const info = testBindings.timers.immediateInfo;"
                "timers.setImmediate(() => { log.push('1');"
                "  ticks.nextTick(() => log.push('tick')); });"
                "const gone = timers.setImmediate(() => log.push('cleared'));"
                "timers.setImmediate((a, b) => log.push(a + b), 'x', 'y');"
                "timers.clearImmediate(gone);"
                "const before = [info[0], info[1]].join();"
                "log.length = 0; callbacks.processImmediate();"
                "before + '|' + log.join() + '|' + [info[0], info[1], info[2]].join()"),
            "2,2|1,tick,microtasks,xy|0,0,0");
}

TEST_F(TimersTest, TicksRunBeforeMicrotasksInOrder) {
  // t3 is queued while t2 runs, yet still comes before the microtask step, because the queue is
  // drained until it is empty. tickInfo[0] is 1 while ticks wait and 0 once they have run.
  EXPECT_EQ(Run("const info = testBindings.task_queue.tickInfo;"
                "ticks.nextTick((a) => log.push('t1' + a), 'A');"
                "ticks.nextTick(() => { log.push('t2'); ticks.nextTick(() => log.push('t3')); });"
                "const flagged = info[0];"
                "tickCallback();"
                "flagged + '|' + log.join() + '|' + info[0]"),
            "1|t1A,t2,t3,microtasks|0");
  EXPECT_EQ(Eval("ticks.nextTick(5)"),
            "threw: ERR_INVALID_ARG_TYPE|The \"callback\" argument must be of type function. "
            "Received type number (5)");
  // A string is refused as a callback and not evaluated as code, as browsers would do.
  EXPECT_EQ(Eval("timers.setTimeout('code')"),
            "threw: ERR_INVALID_ARG_TYPE|The \"callback\" argument must be of type function. "
            "Received type string ('code')");
}

}  // namespace
}  // namespace vorn
