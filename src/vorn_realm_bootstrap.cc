// Bootstrapping a fresh realm: its per-context values, then the bootstrap
// scripts in their fixed order, then the mark that bootstrapping is done.

#include "env-inl.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_process.h"
#include "vorn_realm.h"

namespace vorn {

v8::Maybe<void> Realm::CreateProperties() {
  v8::HandleScope handle_scope(isolate_);
  v8::Local<v8::Context> ctx = context();
  IsolateData* data = isolate_data();

  // Scripts run here already: with a stack or heap too small they throw,
  // and bootstrapping fails with that exception pending.
  v8::Local<v8::Object> per_context_exports;
  v8::Local<v8::Value> primordials;
  if (!GetPerContextExports(ctx, data).ToLocal(&per_context_exports) ||
      !per_context_exports->Get(ctx, data->primordials_string())
           .ToLocal(&primordials)) {
    return v8::Nothing<void>();
  }
  CHECK(primordials->IsObject());
  set_primordials(primordials.As<v8::Object>());

  v8::Local<v8::String> prototype_string = data->prototype_string();
#define V(PrototypeName, ConstructorName)                                     \
  {                                                                           \
    v8::Local<v8::Value> ctor;                                                \
    v8::Local<v8::Value> prototype;                                           \
    if (!primordials.As<v8::Object>()                                         \
             ->Get(ctx, FIXED_ONE_BYTE_STRING(isolate_, ConstructorName))     \
             .ToLocal(&ctor) ||                                               \
        !ctor->IsObject() ||                                                  \
        !ctor.As<v8::Object>()->Get(ctx, prototype_string)                    \
             .ToLocal(&prototype)) {                                          \
      return v8::Nothing<void>();                                             \
    }                                                                         \
    CHECK(prototype->IsObject());                                             \
    set_##PrototypeName(prototype.As<v8::Object>());                          \
  }
  V(primordials_safe_map_prototype_object, "SafeMap")
  V(primordials_safe_set_prototype_object, "SafeSet")
  V(primordials_safe_weak_map_prototype_object, "SafeWeakMap")
  V(primordials_safe_weak_set_prototype_object, "SafeWeakSet")
#undef V

  v8::Local<v8::Object> process_object;
  if (!CreateProcessObject(this).ToLocal(&process_object)) {
    // The value stays empty; bootstrapping refuses to run on it.
    set_process_object(v8::Local<v8::Object>());
    return v8::Nothing<void>();
  }
  set_process_object(process_object);
  return v8::JustVoid();
}

v8::MaybeLocal<v8::Value> Realm::ExecuteBootstrapper(const char* id) {
  v8::EscapableHandleScope scope(isolate_);
  v8::Local<v8::Context> ctx = context();
  builtins::BuiltinLoader* loader = env_->builtin_loader();
  v8::Local<v8::Object> process = process_object();
  CHECK(!process.IsEmpty());

  v8::Local<v8::Value> arguments[4];
  if (std::string_view(id) == "internal/bootstrap/realm") {
    v8::Local<v8::Function> get_linked_binding;
    v8::Local<v8::Function> get_internal_binding;
    if (!v8::Function::New(ctx, binding::GetLinkedBinding)
             .ToLocal(&get_linked_binding) ||
        !v8::Function::New(ctx, binding::GetInternalBinding)
             .ToLocal(&get_internal_binding)) {
      return {};
    }
    arguments[0] = process;
    arguments[1] = get_linked_binding;
    arguments[2] = get_internal_binding;
    arguments[3] = primordials();
  } else {
    // Bootstrap and main scripts get the loaders the realm script made.
    v8::Local<v8::Function> require = builtin_module_require();
    v8::Local<v8::Function> internal_binding = internal_binding_loader();
    CHECK(!require.IsEmpty());
    CHECK(!internal_binding.IsEmpty());
    arguments[0] = process;
    arguments[1] = require;
    arguments[2] = internal_binding;
    arguments[3] = primordials();
  }

  v8::Local<v8::Value> result;
  if (!loader->CompileAndCallWith(ctx, id, 4, arguments, this).ToLocal(&result)) {
    // No async context entered by the failed script may survive it.
    env_->async_hooks()->clear_async_id_stack();
    return {};
  }
  return scope.Escape(result);
}

v8::MaybeLocal<v8::Value> Realm::RunBootstrapping() {
  v8::EscapableHandleScope scope(isolate_);
  CHECK(!has_run_bootstrapping_code());

  // A realm made without its properties gets them now; a process object
  // that could not be made stops here with its exception pending, so no
  // script ever receives an empty process.
  if (primordials().IsEmpty() && CreateProperties().IsNothing()) return {};
  if (process_object().IsEmpty()) return {};

  if (ExecuteBootstrapper("internal/bootstrap/realm").IsEmpty()) return {};
  v8::Local<v8::Value> result;
  if (!BootstrapRealm().ToLocal(&result)) return {};
  DoneBootstrapping();
  return scope.Escape(result);
}

void Realm::DoneBootstrapping() {
  // Bootstrap scripts start no asynchronous work: their results must be
  // independent of run-time state.
  if (kind_ == kPrincipal) {
    CHECK(env_->req_wrap_queue()->IsEmpty());
    CHECK(env_->handle_wrap_queue()->IsEmpty());
  }
  has_run_bootstrapping_code_ = true;
}

v8::MaybeLocal<v8::Value> PrincipalRealm::BootstrapRealm() {
  v8::HandleScope scope(isolate_);

  if (ExecuteBootstrapper("internal/bootstrap/vorn").IsEmpty()) return {};

  if (!env_->no_browser_globals()) {
    if (ExecuteBootstrapper("internal/bootstrap/web/exposed-wildcard").IsEmpty() ||
        ExecuteBootstrapper("internal/bootstrap/web/exposed-window-or-worker")
            .IsEmpty()) {
      return {};
    }
  }

  const char* thread_switch = env_->is_main_thread()
                                  ? "internal/bootstrap/switches/is_main_thread"
                                  : "internal/bootstrap/switches/is_not_main_thread";
  if (ExecuteBootstrapper(thread_switch).IsEmpty()) return {};

  const char* process_state_switch =
      env_->owns_process_state()
          ? "internal/bootstrap/switches/does_own_process_state"
          : "internal/bootstrap/switches/does_not_own_process_state";
  if (ExecuteBootstrapper(process_state_switch).IsEmpty()) return {};

  v8::Local<v8::Context> ctx = context();
  v8::Local<v8::String> env_string = FIXED_ONE_BYTE_STRING(isolate_, "env");
  v8::Local<v8::ObjectTemplate> env_proxy_template =
      isolate_data()->env_proxy_template();
  // Without the environment-variable store's template this build has no
  // process.env; everything else works without it.
  if (env_proxy_template.IsEmpty()) return v8::True(isolate_);
  v8::Local<v8::Object> env_proxy;
  if (!env_proxy_template->NewInstance(ctx).ToLocal(&env_proxy) ||
      process_object()->Set(ctx, env_string, env_proxy).IsNothing()) {
    return {};
  }
  return v8::True(isolate_);
}

}  // namespace vorn
