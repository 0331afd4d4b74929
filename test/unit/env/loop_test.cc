// Loop handles: immediates, interrupts from other threads, stopping, and
// the timer behind script timers.
#include <atomic>
#include <thread>
#include <vector>

#include "env_fixture.h"

namespace {

using vorn::CallbackFlags::kRefedCallback;
using vorn::CallbackFlags::kUnrefedCallback;
using vorn::Environment;

TEST_F(EnvironmentTest, AnEnvironmentAloneDoesNotKeepTheLoopAlive) {
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
}

TEST_F(EnvironmentTest, UnrefedImmediateDoesNotKeepTheLoopAlive) {
  std::vector<std::string> log;
  env_->SetImmediate([&](Environment*) { log.push_back("unref"); },
                     kUnrefedCallback);
  // Nothing holds the loop: it ends without running the check phase.
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(env_->immediate_info()->ref_count(), 0u);

  // A referenced one holds it; the unreferenced one runs since the loop
  // turns anyway, and an immediate queued from an immediate runs in the
  // same drain.
  env_->SetImmediate([&](Environment* env) {
    log.push_back("ref");
    env->SetImmediate([&](Environment*) { log.push_back("nested"); });
  });
  EXPECT_EQ(env_->immediate_info()->ref_count(), 1u);
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"unref", "ref", "nested"}));
  EXPECT_EQ(env_->immediate_info()->ref_count(), 0u);
}

TEST_F(EnvironmentTest, ThrowingImmediateDoesNotStopTheQueue) {
  std::vector<std::string> log;
  env_->SetImmediate([&](Environment* env) {
    log.push_back("throws");
    env->isolate()->ThrowException(v8::Integer::New(env->isolate(), 1));
  });
  env_->SetImmediate([&](Environment*) { log.push_back("after"); });
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"throws", "after"}));
  EXPECT_EQ(env_->immediate_info()->ref_count(), 0u);
}

TEST_F(EnvironmentTest, InterruptFromAnotherThreadRunsOnce) {
  std::atomic<int> runs{0};
  env_->add_refs(1);  // holds the loop until the interrupt ran
  std::thread other([&] {
    env_->RequestInterrupt([&](Environment* env) {
      runs++;
      env->add_refs(-1);
    });
  });
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  other.join();
  EXPECT_EQ(runs.load(), 1);
  // The engine's interrupt, still pending, finds the queue empty.
  Run("for (let i = 0; i < 100000; i++) {}");
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(EnvironmentTest, InterruptRunsInsideBusyScript) {
  std::atomic<bool> started{false};
  std::atomic<int> runs{0};
  SetGlobal("flag", v8::Object::New(isolate()));
  std::thread other([&] {
    while (!started.load()) std::this_thread::yield();
    env_->RequestInterrupt([&](Environment* env) {
      runs++;
      // Ends the script's loop from inside it.
      (void)Environment::GetCurrent(env->isolate())
          ->context()
          ->Global()
          ->Set(env->context(), v8::String::NewFromUtf8Literal(env->isolate(), "stop"),
                v8::True(env->isolate()))
          .IsJust();
    });
  });
  SetGlobal("stop", v8::False(isolate()));
  v8::Local<v8::Function> mark = v8::Function::New(
      context(), [](const v8::FunctionCallbackInfo<v8::Value>& args) {
        static_cast<std::atomic<bool>*>(args.Data().As<v8::External>()->Value())
            ->store(true);
      }, v8::External::New(isolate(), &started)).ToLocalChecked();
  SetGlobal("mark", mark);
  // Bounded, so that a lost interrupt fails the test instead of hanging it.
  Run("mark(); const end = Date.now() + 5000; while (!stop && Date.now() < end) {}");
  other.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(RunToString("stop"), "true");
  // The loop's wake-up finds nothing left to run.
  uv_run(loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(EnvironmentTest, StopFromAnotherThreadEndsTheLoop) {
  env_->add_refs(1);  // the loop would never end by itself
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    env_->ExitEnv(vorn::StopFlags::kNoTerminateExecution);
  });
  uv_run(loop(), UV_RUN_DEFAULT);
  other.join();
  EXPECT_TRUE(env_->is_stopping());
  EXPECT_FALSE(env_->can_call_into_js());
  env_->add_refs(-1);
}

// A script timer list: expiry times in the loop clock, run in order.
constexpr char kTimerScript[] = R"(({
  timers: [{ at: 30, name: 'b' }, { at: 10, name: 'a' }, { at: 50, name: 'c' }],
  fired: [],
  run(now) {
    this.timers.sort((x, y) => x.at - y.at);
    while (this.timers.length && this.timers[0].at <= now) {
      const t = this.timers.shift();
      this.fired.push(t.name + (now >= t.at ? '' : '!early'));
    }
    if (!this.timers.length) return 0;
    return this.unref ? -this.timers[0].at : this.timers[0].at;
  },
}))";

TEST_F(EnvironmentTest, TimersFireInOrderWithTheLoopClock) {
  v8::Local<v8::Object> list = Run(kTimerScript).As<v8::Object>();
  SetGlobal("list", list);
  realm()->set_timers_callback_function(
      Function("(now) => list.run(now)"));
  env_->ScheduleTimer(10);
  env_->ToggleTimerRef(true);
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_EQ(RunToString("list.fired.join()"), "a,b,c");
  EXPECT_GE(env_->GetNowUint64(), 50u);
  EXPECT_TRUE(env_->GetNow()->IsUint32());
}

TEST_F(EnvironmentTest, NegativeAnswerLetsTheLoopEnd) {
  v8::Local<v8::Object> list = Run(kTimerScript).As<v8::Object>();
  SetGlobal("list", list);
  Run("list.unref = true; list.timers = [{ at: 10, name: 'a' }, "
      "{ at: 60000, name: 'b' }];");
  realm()->set_timers_callback_function(
      Function("(now) => list.run(now)"));
  env_->ScheduleTimer(10);
  env_->ToggleTimerRef(true);
  // After the first timer the answer is negative: the timer stays armed
  // but unreferenced, and the loop ends.
  EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
  EXPECT_EQ(RunToString("list.fired.join()"), "a");
  EXPECT_TRUE(uv_is_active(reinterpret_cast<uv_handle_t*>(env_->timer_handle())));
}

TEST_F(EnvironmentTest, TimersDoNothingOnceCleanupStarted) {
  FreeEnvironment();
  CreateEnvironment(vorn::EnvironmentFlag::kStandard);
  env_->set_stopping(true);
  env_->RunCleanup();
  env_->ScheduleTimer(5);
  EXPECT_FALSE(uv_is_active(reinterpret_cast<uv_handle_t*>(env_->timer_handle())));
}

}  // namespace
