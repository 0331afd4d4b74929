// Leaving an environment: Exit() hands the code to the installed handler,
// with --trace-exit after a warning and the script stack; the environment's
// side of sub-workers and the inspector on a build that has neither.
#include <unistd.h>

#include "env_fixture.h"
#include "inspector/inspector_agent.h"
#include "vorn_exit_code.h"

namespace {

using vorn::Environment;

void ExitFromScript(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment::GetCurrent(args)->Exit(
      static_cast<vorn::ExitCode>(args[0].As<v8::Int32>()->Value()));
}

class ExitTest : public EnvironmentTest {
 protected:
  // Calls exit(code) from inside two script functions; returns stderr.
  std::string ExitFromNestedScript(int code) {
    SetGlobal("exit",
              v8::Function::New(context(), ExitFromScript).ToLocalChecked());
    testing::internal::CaptureStderr();
    Run("function leaveNow(c) { exit(c); }\n"
        "function outer(c) { leaveNow(c); }\n"
        "outer(" + std::to_string(code) + ");");
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ExitTest, WithoutTraceExitOnlyTheHandlerRuns) {
  EXPECT_EQ(ExitFromNestedScript(3), "");
  EXPECT_EQ(exit_code_, 3);
}

TEST_F(ExitTest, TraceExitPrintsTheWarningAndTheStack) {
  env_->options()->trace_exit = true;
  std::string err = ExitFromNestedScript(3);
  EXPECT_EQ(exit_code_, 3);
  const std::string first_line = "(vorn:" + std::to_string(getpid()) +
                                 ") WARNING: Exited the environment with "
                                 "code 3\n";
  ASSERT_EQ(err.substr(0, first_line.size()), first_line) << err;
  // The innermost frames first.
  size_t leave = err.find("leaveNow");
  size_t outer = err.find("outer");
  EXPECT_NE(leave, std::string::npos) << err;
  EXPECT_NE(outer, std::string::npos) << err;
  EXPECT_LT(leave, outer) << err;
}

TEST_F(ExitTest, TraceExitStackHonoursTheStackTraceLimit) {
  env_->options()->trace_exit = true;
  isolate_data_->options()->stack_trace_limit = 1;
  std::string err = ExitFromNestedScript(5);
  EXPECT_NE(err.find("leaveNow"), std::string::npos) << err;
  EXPECT_EQ(err.find("outer"), std::string::npos) << err;
}

TEST_F(ExitTest, NoWorkersNoParentNoInspector) {
  // Nothing was started: stopping sub-workers returns at once, also twice.
  env_->stop_sub_worker_contexts();
  env_->stop_sub_worker_contexts();
  EXPECT_EQ(env_->worker_parent_env(), nullptr);
  EXPECT_TRUE(env_->is_main_thread());
  // The agent exists with the environment but was never started: it is
  // neither listening nor active, and the stop must not wait on it.
  ASSERT_NE(env_->inspector_agent(), nullptr);
  EXPECT_FALSE(env_->inspector_agent()->IsListening());
  EXPECT_FALSE(env_->inspector_agent()->IsActive());
  EXPECT_FALSE(env_->is_in_inspector_console_call());
  env_->ExitEnv(vorn::StopFlags::kNoTerminateExecution);
  EXPECT_TRUE(env_->is_stopping());
  uv_run(loop(), UV_RUN_NOWAIT);
  EXPECT_FALSE(env_->can_call_into_js());
}

}  // namespace
