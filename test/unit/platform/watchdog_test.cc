// Execution watchdogs: the time limit ends a runaway script and leaves the
// isolate usable; SIGINT reaches only the newest watchdog, and a SIGINT
// with nobody to take it is remembered.
#include <signal.h>

#include <thread>

#include "../startup/startup_fixture.h"
#include "gtest/gtest.h"
#include "vorn_watchdog.h"

namespace {

using vorn::ExecutionBound;
using vorn::SigintWatchdog;
using vorn::SigintWatchdogHelper;
using vorn::Watchdog;

class WatchdogTest : public StartupTest {};

TEST_F(WatchdogTest, TimeoutTerminatesARunawayScriptAndTheIsolateGoesOn) {
  bool timed_out = false;
  {
    Watchdog watchdog(isolate_, 20, &timed_out);
    v8::TryCatch try_catch(isolate_);
    EXPECT_TRUE(Run("for (;;) {}").IsEmpty());
  }
  EXPECT_TRUE(timed_out);
  isolate_->CancelTerminateExecution();
  v8::Local<v8::Value> result;
  ASSERT_TRUE(Run("6 * 7").ToLocal(&result));
  EXPECT_EQ(result->Int32Value(context_).FromJust(), 42);
}

TEST_F(WatchdogTest, ADestroyedWatchdogTerminatesNothing) {
  for (uint64_t ms : {0u, 10000u}) {
    bool timed_out = false;
    {
      Watchdog watchdog(isolate_, ms, &timed_out);
      if (ms == 0) {
        // Give the watchdog thread its turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_EQ(timed_out, ms == 0) << ms;
    isolate_->CancelTerminateExecution();
  }
}

// Waits until some open bound on this thread has fired.
bool AwaitFired() {
  for (int i = 0; i < 2500 && !ExecutionBound::EnclosingFired(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ExecutionBound::EnclosingFired();
}

// What a run sees once its own bound is gone: whether the enclosing run's
// bound fired, so that the enclosing run's termination is kept.
TEST_F(WatchdogTest, ABoundThatFiredIsSeenUntilItsOwnRunEnds) {
  struct Case {
    uint64_t outer_ms, inner_ms;
    bool seen_after_inner;
  };
  for (const Case& c : {Case{0, 10000, true}, Case{10000, 0, false}}) {
    bool outer_timed_out = false, inner_timed_out = false;
    {
      Watchdog outer(isolate_, c.outer_ms, &outer_timed_out);
      {
        Watchdog inner(isolate_, c.inner_ms, &inner_timed_out);
        EXPECT_TRUE(AwaitFired()) << c.outer_ms << "/" << c.inner_ms;
      }
      EXPECT_EQ(ExecutionBound::EnclosingFired(), c.seen_after_inner)
          << c.outer_ms << "/" << c.inner_ms;
    }
    EXPECT_FALSE(ExecutionBound::EnclosingFired());
    isolate_->CancelTerminateExecution();
  }
}

TEST_F(WatchdogTest, SigintGoesToTheNewestWatchdogOnly) {
  bool older = false, newer = false;
  {
    SigintWatchdog first(isolate_, &older);
    SigintWatchdog second(isolate_, &newer);
    raise(SIGINT);
    for (int i = 0; i < 500 && !newer; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(newer);
  EXPECT_FALSE(older);
  isolate_->CancelTerminateExecution();
}

TEST_F(WatchdogTest, ASigintWithNoWatchdogIsRemembered) {
  SigintWatchdogHelper* helper = SigintWatchdogHelper::GetInstance();
  ASSERT_EQ(helper->Start(), 0);
  raise(SIGINT);
  for (int i = 0; i < 500 && !helper->HasPendingSignal(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(helper->HasPendingSignal());
  EXPECT_TRUE(helper->Stop());
  EXPECT_FALSE(helper->HasPendingSignal());
}

// A SIGINT landing while the watcher is being stopped, after the stop
// request and before the watcher wakes, shares the wake-up with the stop;
// it must still be reported, and only then.
TEST_F(WatchdogTest, ASigintWhileStoppingIsReportedByStop) {
  struct Case {
    const char* name;
    void (*hook)();
    bool pending;
  };
  const Case cases[] = {
      {"no signal", [] {}, false},
      {"signal before the wake-up", [] { raise(SIGINT); }, true},
  };
  SigintWatchdogHelper* helper = SigintWatchdogHelper::GetInstance();
  for (const Case& c : cases) {
    ASSERT_EQ(helper->Start(), 0);
    SigintWatchdogHelper::before_stop_wakeup_for_testing = c.hook;
    const bool pending = helper->Stop();
    SigintWatchdogHelper::before_stop_wakeup_for_testing = nullptr;
    EXPECT_EQ(pending, c.pending) << c.name;
    EXPECT_FALSE(helper->HasPendingSignal()) << c.name;
  }
}

// A signal the watchdog took ends its run and is not delivered again; one
// that came as the run ended reaches the process's own SIGINT handling.
TEST_F(WatchdogTest, ASigintAtTheEndOfAGuardedRunIsNotLost) {
  bool received = false;
  {
    SigintWatchdog watchdog(isolate_, &received);
    raise(SIGINT);
    for (int i = 0; i < 500 && !received; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(received);
  isolate_->CancelTerminateExecution();

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool late = false;
        {
          SigintWatchdog watchdog(isolate_, &late);
          SigintWatchdogHelper::before_stop_wakeup_for_testing = [] {
            raise(SIGINT);
          };
        }
        _exit(late ? 2 : 0);
      },
      testing::KilledBySignal(SIGINT), "");
}

}  // namespace
