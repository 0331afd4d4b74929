// The event-loop driver with the process's end-of-life events.
#include "async_wrap.h"
#include "env-inl.h"
#include "vorn.h"
#include "vorn_perf.h"
#include "vorn_realm.h"

namespace vorn {

// ---------------------------------------------------------------------------
// The event-loop driver.

namespace {

// process.emit(name, code); nothing to emit to before the bootstrap has
// made the process object.
v8::MaybeLocal<v8::Value> ProcessEmit(Environment* env, const char* name,
                                      int code) {
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> process = env->principal_realm()->process_object();
  if (process.IsEmpty()) return v8::Undefined(isolate);
  v8::Local<v8::Value> emit;
  if (!process->Get(context, OneByteString(isolate, "emit")).ToLocal(&emit))
    return {};
  if (!emit->IsFunction()) return v8::Undefined(isolate);
  v8::Local<v8::Value> argv[] = {OneByteString(isolate, name),
                                 v8::Integer::New(isolate, code)};
  return emit.As<v8::Function>()->Call(context, process, 2, argv);
}

int32_t ExitCodeOrDefault(Environment* env, int32_t default_code) {
  AliasedInt32Array& exit_info = env->exit_info();
  return exit_info[Environment::kHasExitCode] != 0
             ? exit_info[Environment::kExitCode]
             : default_code;
}

}  // namespace

v8::Maybe<bool> EmitProcessBeforeExit(Environment* env) {
  if (!env->destroy_async_id_list()->empty())
    AsyncWrap::DestroyAsyncIdsCallback(env);
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  if (!env->can_call_into_js()) return v8::Nothing<bool>();
  if (ProcessEmit(env, "beforeExit", ExitCodeOrDefault(env, 0)).IsEmpty())
    return v8::Nothing<bool>();
  return v8::Just(true);
}

v8::Maybe<int> EmitProcessExit(Environment* env) {
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  env->exit_info()[Environment::kExiting] = 1;
  if (!env->can_call_into_js()) return v8::Nothing<int>();
  // Modules with top-level await come with the ES module loader; until
  // then no module can be left unsettled, and code 13 does not arise.
  const int32_t code = ExitCodeOrDefault(env, 0);
  if (ProcessEmit(env, "exit", code).IsEmpty()) return v8::Nothing<int>();
  // A listener may have changed the code.
  return v8::Just(static_cast<int>(ExitCodeOrDefault(env, code)));
}

v8::Maybe<int> SpinEventLoop(Environment* env) {
  CHECK_NOT_NULL(env);
  MultiIsolatePlatform* platform = GetMultiIsolatePlatform(env);
  CHECK_NOT_NULL(platform);
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(env->context());
  v8::SealHandleScope seal(isolate);

  if (env->is_stopping()) return v8::Nothing<int>();
  env->set_trace_sync_io(env->options()->trace_sync_io);
  performance::MarkMilestone(env,
                             performance::VORN_PERFORMANCE_MILESTONE_LOOP_START);
  {
    bool more;
    do {
      if (env->is_stopping()) break;
      uv_run(env->event_loop(), UV_RUN_DEFAULT);
      if (env->is_stopping()) break;
      platform->DrainTasks(isolate);
      more = uv_loop_alive(env->event_loop());
      if (more && !env->is_stopping()) continue;
      if (EmitProcessBeforeExit(env).IsNothing()) break;
      {
        v8::HandleScope inner_scope(isolate);
        if (env->RunSnapshotSerializeCallback().IsEmpty()) break;
      }
      // "beforeExit" may have scheduled more work.
      more = uv_loop_alive(env->event_loop());
    } while (more && !env->is_stopping());
  }
  if (env->is_stopping()) return v8::Nothing<int>();
  performance::MarkMilestone(env,
                             performance::VORN_PERFORMANCE_MILESTONE_LOOP_EXIT);
  env->set_trace_sync_io(false);
  return EmitProcessExit(env);
}

void RunAtExit(Environment* env) { env->RunAtExitCallbacks(); }

}  // namespace vorn
