// Environments made and freed one after another on one isolate: each runs a
// script that arms a timer and an immediate, spins its loop until both
// fired, and is torn down. The sanitizer build runs the same test and
// reports anything the 1,000 rounds leave behind.
#include "env_fixture.h"

namespace {

using vorn::Environment;

// What the script side of timers and immediates reaches natively.
void ScheduleTimer(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  env->ScheduleTimer(args[0].As<v8::Integer>()->Value());
  env->ToggleTimerRef(true);
}

void ToggleImmediateRef(const v8::FunctionCallbackInfo<v8::Value>& args) {
  Environment::GetCurrent(args)->ToggleImmediateRef(args[0]->IsTrue());
}

constexpr char kScript[] = R"((function(native) {
  const log = [];
  const info = native.immediateInfo;  // [count, refCount, hasOutstanding]
  native.setTimersCallback((now) => { log.push('timer'); return 0; });
  native.setImmediateCallback(() => {
    log.push('immediate');
    info[0] = 0;
    info[1] = 0;
  });
  native.scheduleTimer(1);
  info[0] = 1;
  info[1] = 1;
  native.toggleImmediateRef(true);
  // The loop may reach the timer or the immediate first.
  return { toString() { return log.slice().sort().join(); } };
}))";

class ManyEnvironmentsTest : public EnvironmentTest {
 protected:
  // Runs one environment's life; returns the script's log.
  std::string RunOneEnvironment() {
    v8::HandleScope handle_scope(isolate());
    CreateEnvironment(vorn::EnvironmentFlag::kStandard);
    v8::Local<v8::Object> native = v8::Object::New(isolate());
    auto set = [&](const char* name, v8::Local<v8::Value> value) {
      native->Set(context(), Str(name), value).Check();
    };
    auto fn = [&](v8::FunctionCallback cb) {
      return v8::Function::New(context(), cb, v8::External::New(isolate(), env_))
          .ToLocalChecked();
    };
    set("scheduleTimer", fn(ScheduleTimer));
    set("toggleImmediateRef", fn(ToggleImmediateRef));
    set("immediateInfo", env_->immediate_info()->fields().GetJSArray());
    set("setTimersCallback", fn([](const v8::FunctionCallbackInfo<v8::Value>& a) {
          Environment::GetCurrent(a)->principal_realm()
              ->set_timers_callback_function(a[0].As<v8::Function>());
        }));
    set("setImmediateCallback",
        fn([](const v8::FunctionCallbackInfo<v8::Value>& a) {
          Environment::GetCurrent(a)->principal_realm()
              ->set_immediate_callback_function(a[0].As<v8::Function>());
        }));

    v8::Local<v8::Value> argv[] = {native};
    v8::Local<v8::Value> log =
        Function(kScript)->Call(context(), v8::Undefined(isolate()), 1, argv)
            .ToLocalChecked();
    EXPECT_EQ(uv_run(loop(), UV_RUN_DEFAULT), 0);
    std::string result = vorn::Utf8Value(isolate(), log).ToString();
    FreeEnvironment();
    return result;
  }
};

TEST_F(ManyEnvironmentsTest, AThousandEnvironmentsComeAndGoCleanly) {
  FreeEnvironment();  // the fixture's own
  for (int i = 0; i < 1000; i++) {
    std::string log = RunOneEnvironment();
    ASSERT_EQ(log, "immediate,timer") << "round " << i;
    // Freed contexts are reclaimed as the rounds go on, not only at the end.
    if (i % 100 == 99) CollectGarbage();
  }
  // The fixture's tear-down checks that every loop handle was closed.
}

}  // namespace
