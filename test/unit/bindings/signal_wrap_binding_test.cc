/*
 * Drives signal handles from script and checks them against the native count behind
 * vorn::HasSignalJSHandler: starts add to it, stops and closes take back what was added, and a
 * refused start leaves it alone. One test raises a real signal and turns the loop until onsignal
 * runs. Tests close their wrappers and then drain the loop, since libuv finishes a close in a loop
 * turn.
 */
#include <signal.h>
#include <uv.h>

#include "env_fixture.h"
#include "signal_wrap.h"

namespace {

class SignalWrapTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::SignalWrap::Initialize(binding, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("Signal", binding->Get(context(), Str("Signal")).ToLocalChecked());
  }
  // Lets libuv close what the scripts closed.
  void Drain() { uv_run(loop(), UV_RUN_NOWAIT); }
};

TEST_F(SignalWrapTest, CountsStartedHandlesAcrossWrappers) {
  ASSERT_FALSE(vorn::HasSignalJSHandler(SIGUSR2));
  EXPECT_EQ("0,0", RunToString("globalThis.a = new Signal(); globalThis.b = new Signal();"
                               "[a.start(" + std::to_string(SIGUSR2) + "), b.start(" +
                               std::to_string(SIGUSR2) + ")].join()"));
  EXPECT_TRUE(vorn::HasSignalJSHandler(SIGUSR2));
  EXPECT_EQ("0", RunToString("a.stop()"));
  // Two starts made the count 2, so a.stop() leaves 1 and the signal still has a handler until b
  // stops too.
  EXPECT_TRUE(vorn::HasSignalJSHandler(SIGUSR2));
  EXPECT_EQ("0", RunToString("b.stop()"));
  EXPECT_FALSE(vorn::HasSignalJSHandler(SIGUSR2));
  // Stopping again, or a wrapper never started, changes no count.
  EXPECT_EQ("0,0", RunToString("const c = new Signal(); [a.stop(), c.stop()].join()"));
  EXPECT_FALSE(vorn::HasSignalJSHandler(SIGUSR2));
  // Started again after a stop, then closed without stop: the count goes back.
  EXPECT_EQ("0", RunToString("a.start(" + std::to_string(SIGUSR2) + ")"));
  EXPECT_TRUE(vorn::HasSignalJSHandler(SIGUSR2));
  // Of the three, a alone is started here, so its close must bring the count from 1 to 0 and the
  // other two must not lower it.
  Run("a.close(); b.close(); c.close()");
  EXPECT_FALSE(vorn::HasSignalJSHandler(SIGUSR2));
  Drain();
}

TEST_F(SignalWrapTest, DeliveryCallsOnsignalWithTheNumber) {
  Run("globalThis.got = []; globalThis.s = new Signal();"
      "s.onsignal = (n) => got.push(n);"
      "s.start(" + std::to_string(SIGUSR1) + ")");
  ASSERT_EQ(0, raise(SIGUSR1));
  // A turn may serve other events first, so this retries, up to 100 turns.
  for (int i = 0; i < 100 && RunToString("got.length") == "0"; i++) uv_run(loop(), UV_RUN_ONCE);
  EXPECT_EQ(std::to_string(SIGUSR1), RunToString("got.join()"));
  // Without a function to call, a delivery does nothing.
  Run("s.onsignal = 42");
  // The handle is still started, which matters: the default action of SIGUSR1 would end the test
  // process.
  ASSERT_EQ(0, raise(SIGUSR1));
  uv_run(loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(std::to_string(SIGUSR1), RunToString("got.join()"));
  Run("s.close()");
  Drain();
}

TEST_F(SignalWrapTest, BadSignalNumberIsReturnedNotCounted) {
  EXPECT_EQ(std::to_string(UV_EINVAL), RunToString("globalThis.s = new Signal(); s.start(-5)"));
  EXPECT_FALSE(vorn::HasSignalJSHandler(-5));
  Run("s.close()");
  Drain();
}

}  // namespace
