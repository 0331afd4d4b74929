// Promises: resolvers, states, reactions, rejection events and hooks.
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Local;
using v8::Promise;

// Exercises promises from both sides: native code settles resolvers and attaches reactions, while
// scripts create promises whose rejections and lifecycle steps are reported back. A rejection
// callback set before each test fills two static vectors, one with the event and the value's text,
// one with a handle to the promise, so the same index in both describes one report. Tests run a
// script or settle a resolver, drain the microtasks with an explicit checkpoint where jobs must
// run, then compare states, events or a log kept in script. The hook tests install callbacks on
// the context or the isolate and remove them before they end.
class PromiseTest : public AdapterTest {
 protected:
  struct Event {
    v8::PromiseRejectEvent event;
    std::string value;
  };

  // The callback is a plain function pointer without user data, so it takes the isolate from the
  // current thread and stores its results in static members.
  static void Track(v8::PromiseRejectMessage message) {
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    std::string value;
    // An event may come without a value; it is recorded as an empty string, as is a value whose
    // conversion to text fails.
    if (!message.GetValue().IsEmpty()) {
      v8::String::Utf8Value text(isolate, message.GetValue());
      value = *text != nullptr ? *text : "";
    }
    events_.push_back({message.GetEvent(), value});
    // A Global keeps the promise usable after the callback's own handles are gone.
    promises_.emplace_back(isolate, message.GetPromise());
  }

  void SetUp() override {
    AdapterTest::SetUp();
    // The vectors are static and outlive each fixture object, so reports from an earlier test must
    // be dropped here.
    events_.clear();
    promises_.clear();
    isolate()->SetPromiseRejectCallback(Track);
  }
  void TearDown() override {
    // The handles belong to the isolate, so they are released before the base fixture tears down.
    promises_.clear();
    AdapterTest::TearDown();
  }

  static inline std::vector<Event> events_;
  static inline std::vector<v8::Global<Promise>> promises_;
};

TEST_F(PromiseTest, ResolverSettlesOnceAndReactionsRunAtTheCheckpoint) {
  Local<Promise::Resolver> resolver =
      Promise::Resolver::New(context()).ToLocalChecked();
  Local<Promise> promise = resolver->GetPromise();
  EXPECT_EQ(promise->State(), Promise::kPending);
  EXPECT_TRUE(promise->Result()->IsUndefined());

  // Stores its argument and returns twice that, so one run shows both when the reaction ran (got
  // is 21) and what the derived promise receives (42).
  Local<v8::Function> record =
      Run("(v) => { globalThis.got = v; return v * 2; }").As<v8::Function>();
  Local<Promise> derived = promise->Then(context(), record).ToLocalChecked();
  EXPECT_TRUE(promise->HasHandler());

  // True from Resolve or Reject means the call completed without an exception, not that it changed
  // the state.
  EXPECT_TRUE(
      resolver->Resolve(context(), v8::Integer::New(isolate(), 21)).FromJust());
  // A settled promise stays as it is.
  EXPECT_TRUE(resolver->Reject(context(), Str("late")).FromJust());
  EXPECT_EQ(promise->State(), Promise::kFulfilled);
  EXPECT_EQ(promise->Result()->Int32Value(context()).FromJust(), 21);

  // The reaction is only queued so far. The property is read through globalThis because a bare
  // `got` would throw while it does not exist.
  EXPECT_TRUE(Run("globalThis.got")->IsUndefined());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(Run("got")->Int32Value(context()).FromJust(), 21);
  EXPECT_EQ(derived->State(), Promise::kFulfilled);
  EXPECT_EQ(derived->Result()->Int32Value(context()).FromJust(), 42);

  // Resolving with a thenable adopts its state.
  Local<Promise::Resolver> adopting =
      Promise::Resolver::New(context()).ToLocalChecked();
  EXPECT_TRUE(
      adopting->Resolve(context(), Run("Promise.reject(new Error('inner'))"))
          .FromJust());
  // Still pending (the thenable has not run), but already resolved: a
  // second settlement changes nothing.
  EXPECT_EQ(adopting->GetPromise()->State(), Promise::kPending);
  EXPECT_TRUE(adopting->Resolve(context(), Str("second")).FromJust());
  Local<Promise> caught =
      adopting->GetPromise()
          ->Catch(context(), Run("(e) => e.message").As<v8::Function>())
          .ToLocalChecked();
  // One checkpoint carries the whole chain, since jobs queued by running jobs belong to it too:
  // the inner promise's then is called, adopting is rejected, and the catch callback returns the
  // message.
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(adopting->GetPromise()->State(), Promise::kRejected);
  EXPECT_EQ(ToStdString(caught->Result()), "inner");
}

TEST_F(PromiseTest, RejectionEvents) {
  struct Case {
    const char* script;
    std::vector<v8::PromiseRejectEvent> expected;
  } cases[] = {
      {"Promise.resolve(1)", {}},
      {"Promise.reject(new Error('no handler'))",
       {v8::kPromiseRejectWithNoHandler}},
      // A handler in the same turn: V8 reports both, and so does this.
      {"Promise.reject(2).catch(() => {})",
       {v8::kPromiseRejectWithNoHandler, v8::kPromiseHandlerAddedAfterReject}},
      {"new Promise((_, reject) => reject(3)).then(() => {}, () => {})",
       {v8::kPromiseRejectWithNoHandler, v8::kPromiseHandlerAddedAfterReject}},
      {"(async () => { throw new Error('async'); })()",
       {v8::kPromiseRejectWithNoHandler}},
      // Awaiting a rejected promise handles it after the fact, in V8 too.
      {"(async () => { try { await Promise.reject(4); } catch {} })()",
       {v8::kPromiseRejectWithNoHandler, v8::kPromiseHandlerAddedAfterReject}},
      {"(async () => { await null; throw 5; })().catch(() => {})", {}},
  };
  // In the last row the await suspends the function, so the catch is attached before the throw
  // happens in the checkpoint, and no event is due.
  for (const Case& c : cases) {
    events_.clear();
    Run(c.script);
    isolate()->PerformMicrotaskCheckpoint();
    std::vector<v8::PromiseRejectEvent> seen;
    for (const Event& e : events_) seen.push_back(e.event);
    EXPECT_EQ(seen, c.expected) << c.script;
  }
}

TEST_F(PromiseTest, HandlerAddedLaterIsReportedWithThePromise) {
  Run("globalThis.p = Promise.reject(new Error('later'));");
  isolate()->PerformMicrotaskCheckpoint();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].event, v8::kPromiseRejectWithNoHandler);
  EXPECT_EQ(events_[0].value, "Error: later");
  Local<Promise> first = promises_[0].Get(isolate());
  EXPECT_EQ(first->State(), Promise::kRejected);
  EXPECT_FALSE(first->HasHandler());

  // No checkpoint follows: the event is raised as soon as the handler is attached.
  Run("p.catch(() => {});");
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].event, v8::kPromiseHandlerAddedAfterReject);
  EXPECT_TRUE(promises_[1].Get(isolate())->StrictEquals(first));
  EXPECT_TRUE(first->HasHandler());
}

TEST_F(PromiseTest, HandledPromiseRaisesNoEvent) {
  Local<Promise::Resolver> resolver =
      Promise::Resolver::New(context()).ToLocalChecked();
  // Marking comes before the rejection, so the promise counts as handled at the moment it is
  // rejected.
  resolver->GetPromise()->MarkAsHandled();
  EXPECT_TRUE(resolver->Reject(context(), Str("quiet")).FromJust());
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(resolver->GetPromise()->State(), Promise::kRejected);
}

TEST_F(PromiseTest, BeforeAndAfterHooksSurroundEachJob) {
  Run("globalThis.log = [];");
  // The order is init, before, after, resolve; an empty function leaves that hook out.
  context()->SetPromiseHooks(
      Local<v8::Function>(),
      Run("(p) => log.push('before')").As<v8::Function>(),
      Run("(p) => log.push('after')").As<v8::Function>(),
      Local<v8::Function>());
  Run("Promise.resolve().then(() => log.push('job'));");
  isolate()->PerformMicrotaskCheckpoint();
  context()->SetPromiseHooks({}, {}, {}, {});
  EXPECT_EQ(RunString("log.join()"), "before,job,after");
}

TEST_F(PromiseTest, InitAndResolveHooksSeeEveryPromiseWhileSet) {
  // Numbers promises in the order a hook first sees them, which gives the log stable names.
  Run("globalThis.log = []; globalThis.ids = new Map();"
      "globalThis.id = (p) => { if (!ids.has(p)) ids.set(p, ids.size); return ids.get(p); };");
  Local<v8::Function> init =
      Run("(p, parent) => log.push('init ' + id(p) + (parent ? ' from ' + id(parent) : ''))")
          .As<v8::Function>();
  Local<v8::Function> before = Run("(p) => log.push('before ' + id(p))").As<v8::Function>();
  Local<v8::Function> after = Run("(p) => log.push('after ' + id(p))").As<v8::Function>();
  Local<v8::Function> resolve = Run("(p) => log.push('resolve ' + id(p))").As<v8::Function>();
  context()->SetPromiseHooks(init, before, after, resolve);
  // p (0) resolved at once; q (1) from .then; r (2) made inside q's job,
  // with q as its parent.
  Run("const p = Promise.resolve(1);"
      "p.then(() => { log.push('job'); Promise.resolve(2); });");
  isolate()->PerformMicrotaskCheckpoint();
  // The promise q is resolved with its callback's result while the job is still running, so
  // "resolve 1" comes ahead of "after 1".
  EXPECT_EQ(RunString("log.join()"),
            "init 0,resolve 0,init 1,before 1,job,init 2 from 1,resolve 2,resolve 1,after 1");

  // Jobs a hook queues run with the program's, after those already queued.
  Local<v8::Function> queuing =
      Run("(p) => { if (!globalThis.queued) { globalThis.queued = true;"
          "  Promise.resolve().then(() => log.push('from hook')); } }")
          .As<v8::Function>();
  // Hooks are off while 'first' is queued, so the queuing hook cannot get its job in earlier. Its
  // flag is set before it makes a promise of its own, which would otherwise call the hook again
  // without end.
  context()->SetPromiseHooks({}, {}, {}, {});
  Run("log.length = 0; Promise.resolve().then(() => log.push('first'));");
  context()->SetPromiseHooks(queuing, {}, {}, {});
  Run("new Promise(() => {}); log.push('sync');");
  EXPECT_EQ(RunString("log.join()"), "sync");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("log.join()"), "sync,first,from hook");

  // Removed: nothing more, and hooks set again report again.
  context()->SetPromiseHooks({}, {}, {}, {});
  Run("log.length = 0; Promise.resolve(3).then(() => {});");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("log.join()"), "");
  context()->SetPromiseHooks({}, {}, {}, resolve);
  Run("new Promise((r) => r());");
  context()->SetPromiseHooks({}, {}, {}, {});
  EXPECT_EQ(RunString("log.length"), "1");
}

TEST_F(PromiseTest, NativeHookSeesAllKinds) {
  // Static, so the lambda needs no capture and converts to the plain function pointer the isolate
  // takes.
  static std::vector<v8::PromiseHookType> kinds;
  kinds.clear();
  isolate()->SetPromiseHook([](v8::PromiseHookType type, Local<Promise>, Local<v8::Value>) {
    kinds.push_back(type);
  });
  Run("Promise.resolve(1).then(() => {});");
  isolate()->PerformMicrotaskCheckpoint();
  isolate()->SetPromiseHook(nullptr);
  Run("Promise.resolve(1).then(() => {});");
  isolate()->PerformMicrotaskCheckpoint();
  using T = v8::PromiseHookType;
  // Init and resolve come from Promise.resolve, the second init from then, and the last three from
  // the job. The script run after removal adds nothing.
  EXPECT_EQ(kinds, (std::vector<T>{T::kInit, T::kResolve, T::kInit, T::kBefore, T::kResolve,
                                   T::kAfter}));
}

}  // namespace
