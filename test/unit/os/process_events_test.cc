// Native process events and warnings, with process.emit and
// process.emitWarning replaced by recorders.

#include "env_fixture.h"
#include "vorn_process_events.h"

namespace {

class ProcessEventsTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    SetGlobal("process", process_);
    Run("globalThis.calls = [];"
        "process.emitWarning = function(...args) {"
        "  calls.push(JSON.stringify([this === process, ...args])); };"
        "process.emit = function(event, message) {"
        "  calls.push(event + ':' + message);"
        "  Promise.resolve().then(() => calls.push('microtask'));"
        "  return 'emitted'; };");
  }
  std::string Calls() { return RunToString("calls.join('\\n')"); }
};

TEST_F(ProcessEventsTest, WarningArgumentsFollowTypeAndCode) {
  EXPECT_TRUE(vorn::ProcessEmitWarningGeneric(env_, "only text", "", "C1").FromJust());
  EXPECT_TRUE(vorn::ProcessEmitWarningGeneric(env_, "typed", "MyWarning", "").FromJust());
  EXPECT_TRUE(vorn::ProcessEmitDeprecationWarning(env_, "old", "DEP0104").FromJust());
  EXPECT_EQ("[true,\"only text\"]\n"
            "[true,\"typed\",\"MyWarning\"]\n"
            "[true,\"old\",\"DeprecationWarning\",\"DEP0104\"]",
            Calls());
}

TEST_F(ProcessEventsTest, ExperimentalWarningsOncePerFeature) {
  EXPECT_TRUE(vorn::ProcessEmitExperimentalWarning(env_, "Feature X").FromJust());
  EXPECT_TRUE(vorn::ProcessEmitExperimentalWarning(env_, "Feature X").IsNothing());
  EXPECT_EQ("[true,\"Feature X is an experimental feature and might change at "
            "any time\",\"ExperimentalWarning\"]",
            Calls());
  // The text ends at its first NUL byte.
  EXPECT_TRUE(vorn::ProcessEmitExperimentalWarning(
                  env_, std::string("Cut\0here", 8)).FromJust());
  EXPECT_EQ("Cut is an experimental feature and might change at any time",
            RunToString("JSON.parse(calls[1])[1]"));
}

TEST_F(ProcessEventsTest, UnreachableScriptsDropWarnings) {
  Run("process.emitWarning = 42;");
  EXPECT_FALSE(vorn::ProcessEmitWarningGeneric(env_, "lost").FromJust());
  Run("process.emitWarning = () => { throw new Error('inside'); };");
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(vorn::ProcessEmitWarningGeneric(env_, "throws").IsNothing());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  Run("process.emitWarning = () => calls.push('called');");
  env_->set_stopping(true);
  EXPECT_FALSE(vorn::ProcessEmitWarningGeneric(env_, "late").FromJust());
  env_->set_stopping(false);
  EXPECT_EQ("", Calls());
}

TEST_F(ProcessEventsTest, EmitIsAnOutermostCallback) {
  v8::Local<v8::Value> result;
  ASSERT_TRUE(vorn::ProcessEmit(env_, "beforeExit", v8::Integer::New(isolate(), 3))
                  .ToLocal(&result));
  EXPECT_EQ("emitted", vorn::Utf8Value(isolate(), result).ToString());
  EXPECT_EQ("beforeExit:3\nmicrotask", Calls());
}

TEST_F(ProcessEventsTest, SyncWarningCallsTheRealmFunction) {
  realm()->set_process_emit_warning_sync(
      Function("function(message) { 'use strict'; calls.push(`${this}|${message}`); }"));
  EXPECT_TRUE(vorn::ProcessEmitWarningSync(env_, "now").IsJust());
  EXPECT_EQ("undefined|now", Calls());
}

}  // namespace
