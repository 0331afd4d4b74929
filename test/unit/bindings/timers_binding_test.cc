/*
 * Tests the timers binding and the native TimerWrapHandle on a real libuv loop. Script calls go
 * through the global `binding`, and their effect is read from the environment's own uv timer
 * handle: whether it is active, referenced and how soon it is due. The last two tests use
 * TimerWrapHandle directly, closing it by hand or through the environment's cleanup.
 */
#include <uv.h>

#include "env_fixture.h"
#include "timers.h"

namespace {

class TimersBindingTest : public EnvironmentTest {
 protected:
  // A fresh "timers" binding object, made as the registry makes it.
  v8::Local<v8::Object> Binding() {
    v8::Local<v8::Object> binding =
        MakeBinding(&vorn::timers::BindingData::CreatePerIsolateProperties,
                    &vorn::timers::BindingData::CreatePerContextProperties);
    SetGlobal("binding", binding);
    return binding;
  }
  bool TimerRefed() {
    return uv_has_ref(reinterpret_cast<uv_handle_t*>(env_->timer_handle()));
  }
};

TEST_F(TimersBindingTest, ExposesTheSharedCounters) {
  Binding();
  EXPECT_EQ("true,3", RunToString("[binding.immediateInfo instanceof "
                                  "Uint32Array, binding.immediateInfo.length]"
                                  ".join()"));
  EXPECT_EQ("true,1", RunToString("[binding.timeoutInfo instanceof "
                                  "Int32Array, binding.timeoutInfo.length]"
                                  ".join()"));
}

TEST_F(TimersBindingTest, ClockIsSmallAndNeverGoesBack) {
  Binding();
  // The limit of 60000 ms holds only for a clock that counts from a recent start; libuv's raw loop
  // time starts at an arbitrary point.
  EXPECT_EQ("true", RunToString(
                        "const a = binding.getLibuvNow();"
                        "const b = binding.getLibuvNow();"
                        "String(a >= 0 && a < 60000 && b >= a)"));
}

TEST_F(TimersBindingTest, OnlyTrueReferencesTheTimer) {
  Binding();
  struct Case {
    const char* arg;
    bool refed;
  };
  // The order matters: 1 and 'yes' each follow a true, so they must drop a reference that is
  // there. The empty argument comes last and must leave it dropped.
  for (const Case& c : {Case{"true", true}, Case{"1", false},
                        Case{"true", true}, Case{"'yes'", false},
                        Case{"", false}}) {
    Run(std::string("binding.toggleTimerRef(") + c.arg + ")");
    EXPECT_EQ(c.refed, TimerRefed()) << c.arg;
  }
}

TEST_F(TimersBindingTest, LatestScheduleWins) {
  Binding();
  Run("binding.scheduleTimer(100000); binding.scheduleTimer(5000)");
  // Checked before the due time, because a timer that was never armed reports 0 and would pass
  // that limit.
  EXPECT_TRUE(uv_is_active(
      reinterpret_cast<uv_handle_t*>(env_->timer_handle())));
  // An upper limit, since passing time shortens the wait; had the first schedule stayed, about
  // 100000 would be left.
  EXPECT_LE(uv_timer_get_due_in(env_->timer_handle()), 5000u);
}

TEST_F(TimersBindingTest, ScheduleWithThrowingConversionSchedulesNothing) {
  Binding();
  EXPECT_EQ("boom", RunToString(
                        "let m; try { binding.scheduleTimer({ valueOf() {"
                        " throw new Error('boom'); } }); } catch (e) {"
                        " m = e.message; } m"));
  EXPECT_FALSE(uv_is_active(
      reinterpret_cast<uv_handle_t*>(env_->timer_handle())));
}

TEST_F(TimersBindingTest, TimerWrapHandleFiresAndClosesOnce) {
  // Lives outside the block because the callback holds it by reference and it is read after the
  // handle is gone.
  int fired = 0;
  {
    vorn::TimerWrapHandle handle(env_, [&fired] { ++fired; });
    handle.Update(1);
    uv_run(loop(), UV_RUN_DEFAULT);
    EXPECT_EQ(1, fired);
    handle.Close();
    EXPECT_TRUE(handle.is_closed());
    handle.Update(1);  // Closed: starts nothing.
    handle.Close();
  }  // Destructor after Close does nothing more.
  // Lets libuv finish the close; a timer wrongly armed by the Update after Close would fire here
  // and make the count 2.
  uv_run(loop(), UV_RUN_DEFAULT);
  EXPECT_EQ(1, fired);
}

TEST_F(TimersBindingTest, CleanupClosesAnOpenTimerWrapHandle) {
  auto handle = std::make_unique<vorn::TimerWrapHandle>(env_, [] {});
  // Long enough that the timer is still pending when the environment goes away.
  handle->Update(100000);
  FreeEnvironment();  // Its cleanup closes the timer first.
  EXPECT_TRUE(handle->is_closed());
  // The destructor runs after the environment is freed, so it must cope with a handle that cleanup
  // has already closed.
  handle.reset();
}

}  // namespace
