// An assertion that fails inside a native function called from a script
// prints the script stack after the native one.
#include "engine_fixture.h"
#include "util.h"

namespace {

void FailInsideScript(const v8::FunctionCallbackInfo<v8::Value>& args) {
  CHECK(args.Length() == 42);
}

using CrashReportDeathTest = EngineTest;

TEST_F(CrashReportDeathTest, AssertionPrintsTheScriptStack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vorn::SetMethod(context(), context()->Global(), "fail", FailInsideScript);
  EXPECT_DEATH(Run("function inner() { fail(); }\n"
                   "function outer() { inner(); }\n"
                   "outer();"),
               "Assertion failed: args.Length\\(\\) == 42\n\n"
               "----- Native stack trace -----\n\n"
               "(.|\n)*"
               "\n----- JavaScript stack trace -----\n\n"
               "1: inner \\([^\n]*:1:[0-9]+\\)\n"
               "2: outer \\([^\n]*:2:[0-9]+\\)\n"
               "3: [^\n]*:3:1\n");
}

}  // namespace
