// Embedder hooks: at-exit callbacks, cleanup hooks, interrupts, async ids
// and async events of embedder-made resources, signal names.
#include <mutex>
#include <unordered_set>

#include "async_wrap.h"
#include "env-inl.h"
#include "vorn.h"
#include "vorn_internals.h"

namespace vorn {

void AtExit(Environment* env, void (*cb)(void* arg), void* arg) {
  CHECK_NOT_NULL(env);
  env->AtExit(cb, arg);
}

namespace {

struct CleanupHookThunk {
  v8::Isolate* isolate;
  Environment* env;
  void (*fun)(void*);
  void* arg;
  bool operator==(const CleanupHookThunk& other) const {
    return isolate == other.isolate && fun == other.fun && arg == other.arg;
  }
};

struct CleanupHookThunkHash {
  size_t operator()(const CleanupHookThunk& thunk) const {
    return std::hash<void*>()(thunk.arg);
  }
};

// Elements of an unordered set keep their addresses, which serve as the
// data pointers registered with the environments' cleanup queues.
std::mutex cleanup_hook_registry_mutex;
std::unordered_set<CleanupHookThunk, CleanupHookThunkHash>
    cleanup_hook_registry;

void CleanupHookThunkRun(void* data) {
  CleanupHookThunk thunk = *static_cast<CleanupHookThunk*>(data);
  thunk.fun(thunk.arg);
  RemoveEnvironmentCleanupHook(thunk.isolate, thunk.fun, thunk.arg);
}

}  // namespace

void AddEnvironmentCleanupHook(v8::Isolate* isolate, void (*fun)(void* arg),
                               void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  const CleanupHookThunk* stored;
  {
    std::lock_guard<std::mutex> lock(cleanup_hook_registry_mutex);
    auto result = cleanup_hook_registry.insert({isolate, env, fun, arg});
    CHECK(result.second);
    stored = &*result.first;
  }
  env->AddCleanupHook(CleanupHookThunkRun, const_cast<CleanupHookThunk*>(stored));
}

void RemoveEnvironmentCleanupHook(v8::Isolate* isolate,
                                  void (*fun)(void* arg), void* arg) {
  Environment* env;
  const CleanupHookThunk* stored;
  {
    std::lock_guard<std::mutex> lock(cleanup_hook_registry_mutex);
    auto it = cleanup_hook_registry.find({isolate, nullptr, fun, arg});
    if (it == cleanup_hook_registry.end()) return;
    env = it->env;
    stored = &*it;
    cleanup_hook_registry.erase(it);
  }
  // Only the address is used: it is the key the queue registered.
  env->RemoveCleanupHook(CleanupHookThunkRun,
                         const_cast<CleanupHookThunk*>(stored));
}

void RequestInterrupt(Environment* env, void (*fun)(void* arg), void* arg) {
  env->RequestInterrupt([fun, arg](Environment* env) {
    // The engine has no guard against script here; the callback must not
    // call into scripts.
    fun(arg);
  });
}

const char* signo_string(int signo) {
  static const char* const names[] = {
      "",          "SIGHUP",  "SIGINT",    "SIGQUIT", "SIGILL",   "SIGTRAP",
      "SIGABRT",   "SIGBUS",  "SIGFPE",    "SIGKILL", "SIGUSR1",  "SIGSEGV",
      "SIGUSR2",   "SIGPIPE", "SIGALRM",   "SIGTERM", "SIGSTKFLT", "SIGCHLD",
      "SIGCONT",   "SIGSTOP", "SIGTSTP",   "SIGTTIN", "SIGTTOU",  "SIGURG",
      "SIGXCPU",   "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGWINCH", "SIGIO",
      "SIGPWR",    "SIGSYS"};
  return signo > 0 && signo < 32 ? names[signo] : "";
}

// ---------------------------------------------------------------------------
// Async ids and events of embedder-made resources. Without an environment
// the getters answer -1 and destroy is a no-op, never a null dereference.

async_id AsyncHooksGetExecutionAsyncId(v8::Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  return env == nullptr ? -1 : env->execution_async_id();
}

async_id AsyncHooksGetExecutionAsyncId(v8::Local<v8::Context> context) {
  Environment* env = Environment::GetCurrent(context);
  return env == nullptr ? -1 : env->execution_async_id();
}

async_id AsyncHooksGetTriggerAsyncId(v8::Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  return env == nullptr ? -1 : env->trigger_async_id();
}

async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource,
                            v8::Local<v8::String> name,
                            async_id trigger_async_id) {
  v8::HandleScope handle_scope(isolate);
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  if (trigger_async_id == -1)
    trigger_async_id = env->get_default_trigger_async_id();
  async_context context = {env->new_async_id(), trigger_async_id};
  AsyncWrap::EmitAsyncInit(env, resource, name, context.async_id,
                           context.trigger_async_id);
  return context;
}

async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource, const char* name,
                            async_id trigger_async_id) {
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::String> type =
      v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized)
          .ToLocalChecked();
  return EmitAsyncInit(isolate, resource, type, trigger_async_id);
}

void EmitAsyncDestroy(Environment* env, async_context asyncContext) {
  if (env == nullptr) return;
  AsyncWrap::EmitDestroy(env, asyncContext.async_id);
}

void EmitAsyncDestroy(v8::Isolate* isolate, async_context asyncContext) {
  EmitAsyncDestroy(Environment::GetCurrent(isolate), asyncContext);
}

}  // namespace vorn
