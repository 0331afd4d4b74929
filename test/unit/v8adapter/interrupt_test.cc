// Interrupts and termination requested from other threads.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "adapter_fixture.h"

namespace {

// Script that would never end by itself is stopped through the isolate by a helper thread, and the
// isolate is then shown to run script again. The helper sleeps first, so that the loop is normally
// spinning when its request lands. A termination stays in force until it is cancelled, so the
// tests join the helper before they cancel; a request landing later would end the script that
// follows. The Atomics.wait test instead gives its second thread an isolate of its own.
class InterruptTest : public AdapterTest {};

TEST_F(InterruptTest, TerminationEndsAnEndlessLoopAndTheIsolateRecovers) {
  Run("globalThis.cleanup = 'none';");
  std::thread killer([isolate = isolate()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    isolate->TerminateExecution();
  });
  {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script =
        v8::Script::Compile(
            context(),
            Str("try { for (;;) {} } catch (e) { cleanup = 'catch'; }"
                " finally { cleanup += '+finally'; }"))
            .ToLocalChecked();
    // Termination is not an ordinary exception: script cannot catch it, and Run comes back empty,
    // with HasTerminated telling the two apart.
    EXPECT_TRUE(script->Run(context()).IsEmpty());
    EXPECT_TRUE(try_catch.HasTerminated());
    EXPECT_FALSE(try_catch.CanContinue());
    EXPECT_TRUE(isolate()->IsExecutionTerminating());
  }
  killer.join();
  isolate()->CancelTerminateExecution();
  EXPECT_FALSE(isolate()->IsExecutionTerminating());
  // Neither the catch nor the finally block ran, and script runs again.
  EXPECT_EQ(RunString("cleanup"), "none");
  EXPECT_EQ(Run("6 * 7")->Int32Value(context()).FromJust(), 42);
}

// Atomics.wait blocks unless the isolate was created without it; the
// embedder can allow it later.
TEST_F(InterruptTest, AtomicsWaitFollowsTheIsolateSetting) {
  // The cell holds 0 and 0 is the value expected, so the call really waits and its 1 ms timeout
  // gives 'timed-out'. Another expected value would give 'not-equal' without blocking.
  static const char* const kWait =
      "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1)";
  EXPECT_EQ(RunString(kWait), "timed-out");

  std::string refused, allowed;
  std::thread other([&refused, &allowed] {
    v8::Isolate::CreateParams params;
    params.allow_atomics_wait = false;
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
      // The scopes close with this block, because the isolate has to be exited and its handles
      // gone before Dispose.
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope scope(isolate);
      v8::Local<v8::Context> context = v8::Context::New(isolate);
      v8::Context::Scope context_scope(context);
      auto run = [&]() -> std::string {
        v8::TryCatch try_catch(isolate);
        v8::Local<v8::String> source =
            v8::String::NewFromUtf8(isolate, kWait).ToLocalChecked();
        v8::Local<v8::Value> result;
        if (!v8::Script::Compile(context, source).ToLocalChecked()->Run(context).ToLocal(&result))
          return "threw";
        v8::String::Utf8Value text(isolate, result);
        return *text;
      };
      refused = run();
      isolate->SetAllowAtomicsWait(true);
      allowed = run();
    }
    isolate->Dispose();
  });
  other.join();
  EXPECT_EQ(refused, "threw");
  EXPECT_EQ(allowed, "timed-out");
}

TEST_F(InterruptTest, RequestedClosureRunsOnTheIsolateThreadWhileScriptSpins) {
  // Static because the interrupt callback is a plain function pointer and its lambda cannot
  // capture; the flag is cleared below for repeated runs in one process.
  static std::atomic<bool> ran;
  static std::thread::id ran_on;
  ran = false;
  std::thread requester([isolate = isolate()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    isolate->RequestInterrupt(
        [](v8::Isolate* isolate, void* data) {
          ran_on = std::this_thread::get_id();
          ran = true;
          // Stop the loop below from inside the interrupt.
          isolate->TerminateExecution();
        },
        nullptr);
  });
  {
    v8::TryCatch try_catch(isolate());
    v8::Local<v8::Script> script =
        v8::Script::Compile(context(), Str("for (;;) {}")).ToLocalChecked();
    EXPECT_TRUE(script->Run(context()).IsEmpty());
  }
  requester.join();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(Run("1 + 1")->Int32Value(context()).FromJust(), 2);
}

TEST_F(InterruptTest, TerminationInsideAJobDropsTheRestOfTheQueue) {
  Run("globalThis.log = [];"
      "Promise.resolve().then(() => { log.push(1); for (;;) {} });"
      "Promise.resolve().then(() => log.push(2));");
  std::thread killer([isolate = isolate()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    isolate->TerminateExecution();
  });
  // The first job logs 1 and spins until it is terminated. Had the second merely been put off, the
  // later checkpoint would log 2 before 3 and give 1,2,3.
  isolate()->PerformMicrotaskCheckpoint();
  killer.join();
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(RunString("log.join()"), "1");
  Run("Promise.resolve().then(() => log.push(3));");
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("log.join()"), "1,3");
}

}  // namespace
