// The all-in-one set-up, its snapshot forms, start failures and the
// cleanup work an embedder registers.
#include <uv.h>

#include <string>
#include <thread>
#include <vector>

#include "embedder_fixture.h"

namespace {

// Takes environments through their whole life: creation, a main script, the event loop, and the
// cleanup that runs at tear-down. Most checks compare an ordered list of events, kept in a script
// array or in a native log, with the expected sequence. Tests that look at cleanup call Dispose
// themselves, because the results have to be read before the test body returns. Other tests cover
// the failure paths, where creation gives null and leaves either an error text or a pending
// exception.
TEST_F(EmbedderTest, SetupRunsATimerScriptThenTearsDown) {
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(vorn::GetEnvironmentIsolateData(env_), setup_->isolate_data());
  EXPECT_EQ(vorn::GetCurrentEventLoop(isolate_), setup_->event_loop());
  EXPECT_EQ(vorn::GetMainContext(env_), setup_->context());
  EXPECT_EQ(vorn::GetCurrentEnvironment(context_), env_);
  EXPECT_NE(setup_->array_buffer_allocator(), nullptr);
  EXPECT_EQ(setup_->snapshot_creator(), nullptr);
  EXPECT_NE(setup_->event_loop(), uv_default_loop());

  // The timer sets exitCode to 3 before the loop runs dry, so both exit events report 3 and
  // SpinEventLoop returns it.
  Load(R"(
    globalThis.order = ['main'];
    setTimeout(() => { order.push('timer'); process.exitCode = 3; }, 5);
    process.on('beforeExit', (code) => order.push('beforeExit:' + code));
    process.on('exit', (code) => order.push('exit:' + code));
  )");
  // Loading runs only the synchronous part of the script; the timer has to wait for the loop to
  // spin.
  EXPECT_EQ(EvalToString("order.join()"), "main");
  v8::Maybe<int> code = vorn::SpinEventLoop(env_);
  ASSERT_TRUE(code.IsJust());
  EXPECT_EQ(code.FromJust(), 3);
  EXPECT_EQ(EvalToString("order.join()"), "main,timer,beforeExit:3,exit:3");
  // The destructor closes the loop with the verifying close: a handle left
  // open would abort here.
  Dispose();
}

TEST_F(EmbedderTest, EmbeddedMainScriptSeesBuiltinsOnly) {
  // The relative path names no builtin, so require throws, and the error's code becomes the fifth
  // entry of the list.
  Load(R"(
    let unknown;
    try { require('./local.js'); } catch (e) { unknown = e.code; }
    globalThis.seen = [
      __filename === process.execPath,
      require.main === module,
      typeof require('path').join,
      typeof require('vorn:path').join,
      unknown,
    ].join();
  )");
  EXPECT_EQ(EvalToString("seen"),
            "true,true,function,function,ERR_UNKNOWN_BUILTIN_MODULE");
}

TEST_F(EmbedderTest, EmptyMainScriptIsAllowed) {
  // LoadEnvironment is called directly, not through Load, so that the test can see for itself that
  // nothing was thrown.
  v8::TryCatch try_catch(isolate_);
  EXPECT_FALSE(vorn::LoadEnvironment(env_, "").IsEmpty());
  EXPECT_FALSE(try_catch.HasCaught());
  EXPECT_EQ(vorn::SpinEventLoop(env_).FromJust(), 0);
}

TEST_F(EmbedderTest, SnapshotFormsSayTheyAreUnsupported) {
  std::vector<std::string> errors;
  EXPECT_EQ(vorn::CommonEnvironmentSetup::CreateForSnapshotting(
                init_->platform(), &errors, {"vorn"}, {}),
            nullptr);
  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Start-up snapshots are not supported by this build");

  // Without this, the message from the first call would be counted again below.
  errors.clear();
  EXPECT_EQ(vorn::CommonEnvironmentSetup::CreateFromSnapshot(
                init_->platform(), &errors, nullptr,
                std::vector<std::string>{"vorn"}, std::vector<std::string>{}),
            nullptr);
  EXPECT_EQ(errors.size(), 1u);

  EXPECT_EQ(vorn::EmbedderSnapshotData::BuiltinSnapshotData(), nullptr);
  EXPECT_EQ(vorn::EmbedderSnapshotData::FromBlob(std::string_view("garbage")),
            nullptr);
  EXPECT_EQ(vorn::EmbedderSnapshotData::FromBlob(std::vector<char>(64, 'x')),
            nullptr);
  EXPECT_FALSE(vorn::EmbedderSnapshotData::CanUseCustomSnapshotPerIsolate());
}

TEST_F(EmbedderTest, ThrowingBootstrapGivesNoEnvironmentAndKeepsTheError) {
  // Bootstrapping installs URL on the global; a fixed property of that
  // name makes it throw half-way.
  v8::Local<v8::Context> context = vorn::NewContext(isolate_);
  ASSERT_FALSE(context.IsEmpty());
  v8::Context::Scope context_scope(context);
  // Read-only and non-deletable together make the property impossible to redefine, which is what
  // turns the later installation of URL into a TypeError.
  ASSERT_TRUE(context->Global()
                  ->DefineOwnProperty(context, Str("URL"), v8::Null(isolate_),
                                      static_cast<v8::PropertyAttribute>(
                                          v8::ReadOnly | v8::DontDelete))
                  .FromJust());
  // Opened just before the call under test. The null result carries no reason, so the exception
  // caught here is the only account of the failure.
  v8::TryCatch try_catch(isolate_);
  vorn::Environment* env = vorn::CreateEnvironment(
      setup_->isolate_data(), context, {"vorn"}, {},
      vorn::EnvironmentFlags::kNoFlags);
  EXPECT_EQ(env, nullptr);
  ASSERT_TRUE(try_catch.HasCaught());
  std::string text = vorn::Utf8Value(isolate_, try_catch.Exception()).ToString();
  EXPECT_NE(text.find("TypeError"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Cleanup work: synchronous and asynchronous hooks, at-exit callbacks.

struct CleanupLog {
  std::vector<std::string> entries;
  // Kept in the log so that the hook can remove itself while it is already running.
  vorn::AsyncCleanupHookHandle started_handle;
  // Its data field first carries the loop into the hook, and from then on points back to this log.
  uv_timer_t timer;
  // The completion callback and its argument are stored because they are called from a later loop
  // turn, after the hook has returned.
  void (*done)(void*) = nullptr;
  void* done_arg = nullptr;
};

// Finishes on a later turn of the loop, after its timer has fully closed.
void AsyncHookWithTimer(void* arg, void (*done)(void*), void* done_arg) {
  CleanupLog* log = static_cast<CleanupLog*>(arg);
  log->entries.push_back("async-start");
  // Removing a started hook changes nothing; its completion still counts.
  vorn::RemoveEnvironmentCleanupHook(std::move(log->started_handle));
  log->done = done;
  log->done_arg = done_arg;
  // Read before the data field is overwritten with the log below.
  uv_loop_t* loop = static_cast<uv_loop_t*>(log->timer.data);
  uv_timer_init(loop, &log->timer);
  log->timer.data = log;
  uv_timer_start(
      &log->timer,
      [](uv_timer_t* timer) {
        // Completion is signalled from the close callback, because libuv may use the handle's
        // memory until then and a handle still closing would keep the loop from being closed.
        uv_close(reinterpret_cast<uv_handle_t*>(timer), [](uv_handle_t* h) {
          CleanupLog* log = static_cast<CleanupLog*>(h->data);
          log->entries.push_back("async-done");
          log->done(log->done_arg);
        });
      },
      1, 0);
}

TEST_F(EmbedderTest, CleanupWaitsForAsyncHooksThenRunsAtExitCallbacks) {
  CleanupLog log;
  log.timer.data = setup_->event_loop();
  vorn::AtExit(
      env_,
      [](void* arg) {
        static_cast<CleanupLog*>(arg)->entries.push_back("at-exit");
      },
      &log);
  vorn::AddEnvironmentCleanupHook(
      isolate_,
      [](void* arg) {
        static_cast<CleanupLog*>(arg)->entries.push_back("sync");
      },
      &log);
  // Registered after the sync hook, so it starts before it: the log gets async-start, then sync.
  // Its timer fires only once the loop turns again, which puts async-done third.
  log.started_handle =
      vorn::AddEnvironmentCleanupHook(isolate_, AsyncHookWithTimer, &log);
  // A hook removed before cleanup never runs.
  vorn::AsyncCleanupHookHandle removed = vorn::AddEnvironmentCleanupHook(
      isolate_,
      [](void* arg, void (*done)(void*), void* done_arg) {
        static_cast<CleanupLog*>(arg)->entries.push_back("removed-ran");
        done(done_arg);
      },
      &log);
  vorn::RemoveEnvironmentCleanupHook(std::move(removed));

  // Called here and not left to TearDown, because the hooks write to a log that lives on this
  // function's stack.
  Dispose();
  // Newest first; the environment waits for the async hook's completion
  // before the at-exit callbacks.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"async-start", "sync",
                                                   "async-done", "at-exit"}));
}

TEST_F(EmbedderTest, RemovedSyncHookMayBeAddedAgainAndRunsOnce) {
  // Static storage lets the lambda use the counter without a capture, and only a lambda without
  // captures converts to a plain function pointer. The separate reset gives a repeated run of the
  // test a fresh count.
  static int runs = 0;
  runs = 0;
  auto hook = [](void*) { runs++; };
  vorn::AddEnvironmentCleanupHook(isolate_, hook, &runs);
  // Hook and argument together name the registration, so both must match those given when it was
  // added.
  vorn::RemoveEnvironmentCleanupHook(isolate_, hook, &runs);
  // Removing twice is no error.
  vorn::RemoveEnvironmentCleanupHook(isolate_, hook, &runs);
  vorn::AddEnvironmentCleanupHook(isolate_, hook, &runs);
  Dispose();
  // One add was undone and one stands, so a count of 2 would mean the removal had no effect, and 0
  // that the second add was lost.
  EXPECT_EQ(runs, 1);
}

TEST_F(EmbedderTest, InterruptFromAnotherThreadRunsOnTheLoopThread) {
  struct State {
    std::thread::id ran_on;
    bool ran = false;
  } state;
  // The pending timer keeps the loop alive, so there is a running loop for the interrupt to arrive
  // in.
  Load("setTimeout(() => {}, 200);");
  std::thread requester([&] {
    vorn::RequestInterrupt(
        env_,
        [](void* arg) {
          State* state = static_cast<State*>(arg);
          state->ran = true;
          state->ran_on = std::this_thread::get_id();
        },
        &state);
  });
  // Joining first means that the request has been made before the loop starts, and that the
  // requesting thread is gone by the time the state is read.
  requester.join();
  ASSERT_TRUE(vorn::SpinEventLoop(env_).IsJust());
  EXPECT_TRUE(state.ran);
  EXPECT_EQ(state.ran_on, std::this_thread::get_id());
}

}  // namespace
