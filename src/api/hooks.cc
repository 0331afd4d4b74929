// Embedder hooks: at-exit callbacks, cleanup hooks, interrupts, async ids
// and async events of embedder-made resources, signal names.
#include <memory>
#include <mutex>
#include <unordered_set>

#include "async_wrap.h"
#include "env-inl.h"
#include "vorn.h"
#include "vorn_internals.h"

namespace vorn {

// Lets embedders attach callbacks to an environment's shutdown, interrupt its thread and report
// async resources. Synchronous cleanup hooks live in a process-wide set under a mutex, and the
// address of each element is the key given to the environment's queue. Asynchronous hooks instead
// use a shared record that owns itself until it finishes or is removed, and they hold the
// environment's waiting-request counter up while running. The async event functions mostly resolve
// the current environment and forward to it or to AsyncWrap.
void AtExit(Environment* env, void (*cb)(void* arg), void* arg) {
  CHECK_NOT_NULL(env);
  env->AtExit(cb, arg);
}

namespace {

// Identity is isolate, fun and arg. env is left out of the comparison because removal has to find
// the entry without knowing its environment, and reads env from the entry it finds.
struct CleanupHookThunk {
  v8::Isolate* isolate;
  Environment* env;
  void (*fun)(void*);
  void* arg;
  bool operator==(const CleanupHookThunk& other) const {
    return isolate == other.isolate && fun == other.fun && arg == other.arg;
  }
};

// Hashing arg alone agrees with operator==, since equal thunks have equal args. Hooks sharing an
// arg merely collide and are told apart by the comparison.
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
  // Works on a copy because fun may remove its own hook, which erases the element data points to.
  CleanupHookThunk thunk = *static_cast<CleanupHookThunk*>(data);
  thunk.fun(thunk.arg);
  // The entry stays in the set while fun runs, so adding the same hook again from inside fun fails
  // the duplicate check. If fun already removed it, this call finds nothing and returns.
  RemoveEnvironmentCleanupHook(thunk.isolate, thunk.fun, thunk.arg);
}

}  // namespace

void AddEnvironmentCleanupHook(v8::Isolate* isolate, void (*fun)(void* arg),
                               void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  const CleanupHookThunk* stored;
  {
    // The lock covers only the set. It is released before calling into the environment, so the
    // non-recursive mutex is never held across that call.
    std::lock_guard<std::mutex> lock(cleanup_hook_registry_mutex);
    auto result = cleanup_hook_registry.insert({isolate, env, fun, arg});
    // Aborts when the same fun and arg are already registered for this isolate, even under a
    // different environment.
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
    // Removing an unknown or already removed hook is a no-op.
    if (it == cleanup_hook_registry.end()) return;
    // Both values must be read before erase, which invalidates the iterator and frees the element.
    env = it->env;
    stored = &*it;
    cleanup_hook_registry.erase(it);
  }
  // Only the address is used: it is the key the queue registered.
  env->RemoveCleanupHook(CleanupHookThunkRun,
                         const_cast<CleanupHookThunk*>(stored));
}

// ---------------------------------------------------------------------------
// Asynchronous cleanup hooks.

struct AsyncCleanupHookInfo final {
  Environment* env;
  AsyncCleanupHook fun;
  void* arg;
  bool started = false;
  // Keeps the record alive while it is registered or running.
  std::shared_ptr<AsyncCleanupHookInfo> self;
};

// What the embedder holds: one more reference to the record. Deleting the handle drops that
// reference but does not unregister the hook, because the record's self pointer still keeps it
// alive.
struct ACHHandle final {
  std::shared_ptr<AsyncCleanupHookInfo> info;
};

void DeleteACHHandle::operator()(ACHHandle* handle) const { delete handle; }

namespace {

// Passed to the hook as its completion callback, with the record as argument. It must run once per
// started hook: until then the counter stays raised, and a second call would lower it again.
void FinishAsyncCleanupHook(void* arg) {
  AsyncCleanupHookInfo* info = static_cast<AsyncCleanupHookInfo*>(arg);
  // Without this extra reference, resetting self could destroy the record, and self with it, in
  // the middle of the reset.
  std::shared_ptr<AsyncCleanupHookInfo> keep_alive = info->self;
  info->env->DecreaseWaitingRequestCounter();
  info->self.reset();
}

void RunAsyncCleanupHook(void* arg) {
  AsyncCleanupHookInfo* info = static_cast<AsyncCleanupHookInfo*>(arg);
  // The counter and the started flag must be set before fun is called, since fun may complete
  // synchronously. In that case the record may already be freed when fun returns, so nothing
  // touches it afterwards.
  info->env->IncreaseWaitingRequestCounter();
  info->started = true;
  info->fun(info->arg, FinishAsyncCleanupHook, info);
}

}  // namespace

ACHHandle* AddEnvironmentCleanupHookInternal(v8::Isolate* isolate,
                                             AsyncCleanupHook fun,
                                             void* arg) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  auto info = std::make_shared<AsyncCleanupHookInfo>();
  info->env = env;
  info->fun = fun;
  info->arg = arg;
  // A deliberate reference cycle: the queue holds just a raw pointer, so the record has to own
  // itself. Finishing or removing the hook breaks the cycle.
  info->self = info;
  env->AddCleanupHook(RunAsyncCleanupHook, info.get());
  return new ACHHandle{info};
}

void RemoveEnvironmentCleanupHookInternal(ACHHandle* handle) {
  // Once the hook has started, only its completion callback may release the record, so removal
  // then does nothing.
  if (handle == nullptr || handle->info->started) return;
  // The handle's own reference keeps the record valid for the call below. The handle itself is not
  // deleted here.
  handle->info->self.reset();
  handle->info->env->RemoveCleanupHook(RunAsyncCleanupHook,
                                       handle->info.get());
}

void RequestInterrupt(Environment* env, void (*fun)(void* arg), void* arg) {
  // fun and arg are captured by value, so whatever arg points to must stay valid until the
  // interrupt runs.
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
  // The table is indexed by signal number: 2 gives "SIGINT" and 31 gives "SIGSYS", while 0,
  // negatives and 32 or above give an empty string.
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

// The other overloads end up here. An environment is required, unlike in the getters. The returned
// context holds plain ids, not handles, so it outlives the handle scope; keep it to pass to
// EmitAsyncDestroy.
async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource,
                            v8::Local<v8::String> name,
                            async_id trigger_async_id) {
  v8::HandleScope handle_scope(isolate);
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  // -1 means the caller named no trigger, so the environment's current default is used.
  if (trigger_async_id == -1)
    trigger_async_id = env->get_default_trigger_async_id();
  async_context context = {env->new_async_id(), trigger_async_id};
  AsyncWrap::EmitAsyncInit(env, resource, name, context.async_id,
                           context.trigger_async_id);
  return context;
}

async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource,
                            std::string_view name,
                            async_id trigger_async_id) {
  v8::HandleScope handle_scope(isolate);
  // A longer name would reach the engine as a negative length.
  CHECK_LE(name.size(), static_cast<size_t>(v8::String::kMaxLength));
  // The length is passed explicitly, so name need not be NUL-terminated. Internalizing lets
  // repeated type names share one string.
  v8::Local<v8::String> type =
      v8::String::NewFromUtf8(isolate, name.data(),
                              v8::NewStringType::kInternalized,
                              static_cast<int>(name.size()))
          .ToLocalChecked();
  return EmitAsyncInit(isolate, resource, type, trigger_async_id);
}

async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource, const char* name,
                            async_id trigger_async_id) {
  // name must be non-null and NUL-terminated, because string_view measures it. The explicit
  // conversion selects the overload above instead of recursing.
  return EmitAsyncInit(isolate, resource, std::string_view(name),
                       trigger_async_id);
}

void EmitAsyncDestroy(Environment* env, async_context asyncContext) {
  if (env == nullptr) return;
  AsyncWrap::EmitDestroy(env, asyncContext.async_id);
}

void EmitAsyncDestroy(v8::Isolate* isolate, async_context asyncContext) {
  // The lookup may yield null, which the overload above accepts.
  EmitAsyncDestroy(Environment::GetCurrent(isolate), asyncContext);
}

}  // namespace vorn
