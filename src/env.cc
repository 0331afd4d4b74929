// Environment: construction and destruction, the binding of contexts, exit
// and the small services (working directory, executable path, unmanaged
// descriptors, managed buffers).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <tuple>

#include "heap_utils.h"
#include "tracing/trace_event.h"
#include "tracing/traced_value.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#endif
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_exit_code.h"
#include "vorn_worker.h"
#include "v8-start-up-tiering.h"
#include "vorn_realm.h"

namespace vorn {

int ContextEmbedderTag::kVornContextTag = 0x6e6f64;
int* const ContextEmbedderTag::kVornContextTagPtr =
    &ContextEmbedderTag::kVornContextTag;

namespace {
std::atomic<uint64_t> next_thread_id{0};
}  // namespace

ThreadId AllocateEnvironmentThreadId() { return ThreadId{next_thread_id++}; }

namespace {

// Wall-clock microseconds, paired with the monotonic start time.
double NowTimestampMicros() {
  uv_timeval64_t tv;
  CHECK_EQ(0, uv_gettimeofday(&tv));
  return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
}
}  // namespace

namespace {
// The environment's own life and its loop steps (env_loop.cc).
tracing::TraceCategory environment_category("vorn,vorn.environment");
thread_local Environment* thread_environment = nullptr;
}  // namespace

Environment* Environment::ForCurrentThread() { return thread_environment; }

Environment::Environment(IsolateData* isolate_data, v8::Isolate* isolate,
                         const std::vector<std::string>& args,
                         const std::vector<std::string>& exec_args,
                         const EnvSerializeInfo* env_info, uint64_t flags,
                         uint64_t thread_id, std::string_view thread_name)
    : isolate_(isolate),
      isolate_data_(isolate_data),
      async_hooks_(isolate, env_info ? &env_info->async_hooks : nullptr),
      immediate_info_(isolate,
                      env_info ? &env_info->immediate_info : nullptr),
      timeout_info_(isolate, 1, env_info ? &env_info->timeout_info : nullptr),
      tick_info_(isolate, env_info ? &env_info->tick_info : nullptr),
      timer_base_(uv_now(isolate_data->event_loop())),
      exec_argv_(exec_args),
      argv_(args),
      exec_path_(GetExecPath(args)),
      exit_info_(isolate, 3, env_info ? &env_info->exit_info : nullptr),
      should_abort_on_uncaught_toggle_(
          isolate, 1,
          env_info ? &env_info->should_abort_on_uncaught_toggle : nullptr),
      stream_base_state_(isolate, 4,
                         env_info ? &env_info->stream_base_state : nullptr),
      is_building_snapshot_buffer_(isolate, 1),
      time_origin_(uv_hrtime()),
      time_origin_timestamp_(NowTimestampMicros()),
      environment_start_(uv_hrtime()),
      flags_(flags),
      thread_id_(thread_id == kNoThreadId ? AllocateEnvironmentThreadId().id
                                          : thread_id),
      thread_name_(thread_name) {
  thread_environment = this;
  // Only the main thread's loader starts from the built-in table; a worker
  // shares its parent's sources and code cache (set up by the worker layer).
  // No heap image exists on this engine: every start compiles the
  // bootstrap, and the code cache built into the executable makes that a
  // decode instead of a parse. A snapshot build or replay runs the same
  // bootstrap, only with "is building snapshot" set.
  builtin_loader_.UseEmbeddedCodeCache();
  is_building_snapshot_buffer_[0] = isolate_data->builds_snapshot() ? 1 : 0;

  v8::HandleScope handle_scope(isolate);

  if (flags_ & EnvironmentFlag::kStandard) {
    flags_ |= EnvironmentFlag::kOwnsProcessState |
              EnvironmentFlag::kOwnsInspector;
  }

  // The process's own variables until a worker is given a private store.
  env_vars_ = per_process::system_environment;

  // A private copy, so that scripts and the inspector can change it.
  options_ = std::make_shared<EnvironmentOptions>(
      *isolate_data->options()->per_env);

  enabled_debug_list_.Parse(this);

  // Only the process owner may abort the whole process on an uncaught
  // exception.
  if (!owns_process_state()) options_->abort_on_uncaught_exception = false;

  destroy_async_id_list_.reserve(512);

  // Decided once, before any script runs.
  permission();

  if (environment_category.enabled()) {
    tracing::TraceArgs trace_args;
    trace_args.Convertable(
        "args", std::make_unique<tracing::EnvironmentArgs>(argv_, exec_argv_));
    tracing::AddTraceEvent('b', environment_category.flag(), "Environment",
                           reinterpret_cast<uintptr_t>(this),
                           tracing::kFlagHasId, &trace_args);
  }

#if VORN_HAVE_INSPECTOR
  inspector_agent_ = std::make_unique<inspector::Agent>(this);
#endif
  // Heap snapshots show this environment's native objects.
  isolate->GetHeapProfiler()->AddBuildEmbedderGraphCallback(
      heap::BuildEmbedderGraph, this);
}

Environment::~Environment() {
  if (thread_environment == this) thread_environment = nullptr;
  // An environment torn down before its bootstrap completed (a worker
  // stopped early) still gives back the raised thresholds it held.
  EndStartUpTiering();
  isolate()->GetHeapProfiler()->RemoveBuildEmbedderGraphCallback(
      heap::BuildEmbedderGraph, this);
  v8_utils::RemoveNearHeapLimitHandler(this);
  v8::HandleScope handle_scope(isolate());
  if (environment_category.enabled()) {
    tracing::AddTraceEvent('e', environment_category.flag(), "Environment",
                           reinterpret_cast<uintptr_t>(this),
                           tracing::kFlagHasId);
  }

#if VORN_HAVE_INSPECTOR
  // The agent goes first: it may still refer to the realm's contexts.
  inspector_agent_.reset();
#endif

  // A pending engine interrupt must not find a freed environment: clear its
  // back pointer, then let the engine run (and release) it.
  if (Environment** interrupt_data = interrupt_data_.load()) {
    *interrupt_data = nullptr;
    if (principal_realm_ != nullptr) {
      v8::Local<v8::Context> ctx = context();
      v8::Context::Scope context_scope(ctx);
      v8::TryCatch try_catch(isolate());
      v8::Local<v8::Script> script;
      if (v8::Script::Compile(ctx, v8::String::Empty(isolate()))
              .ToLocal(&script)) {
        // Only the interrupt matters; try_catch drops what the run threw.
        std::ignore = script->Run(ctx);
      }
    }
  }

  CHECK(is_stopping());

  principal_realm_.reset();

  // Memory handed out as managed buffers and never claimed.
  released_allocated_buffers_.clear();
}

void Environment::InitializeMainContext(v8::Local<v8::Context> context,
                                        const EnvSerializeInfo* env_info) {
  principal_realm_ = std::make_unique<PrincipalRealm>(this, context, nullptr);
  if (env_info != nullptr) DeserializeProperties(env_info);

  // Integrity checks are off by default; scripts turn them on with hooks.
  if (!options_->force_async_hooks_checks) {
    async_hooks_.fields()[AsyncHooks::kCheck] -= 1;
  }

  should_abort_on_uncaught_toggle_[0] = 1;
  exit_info_[kExiting] = 0;
}

void Environment::DeserializeProperties(const EnvSerializeInfo* info) {
  v8::Local<v8::Context> ctx = context();
  if (enabled_debug_list()->is_enabled(NativeDebugCategory::MKSNAPSHOT)) {
    fprintf(stderr, "deserializing EnvSerializeInfo...\n");
  }
  // The engine restores no context data: every array was created fresh by
  // the constructor, and only the records' bookkeeping is consumed here.
  async_hooks_.Deserialize(ctx);
  immediate_info_.Deserialize(ctx);
  timeout_info_.Deserialize(ctx);
  tick_info_.Deserialize(ctx);
  exit_info_.Deserialize(ctx);
  stream_base_state_.Deserialize(ctx);
  should_abort_on_uncaught_toggle_.Deserialize(ctx);
}

EnvSerializeInfo Environment::Serialize() {
  EnvSerializeInfo info;
  v8::Local<v8::Context> ctx = context();
  info.async_hooks = async_hooks_.Serialize(ctx);
  info.immediate_info = immediate_info_.Serialize(ctx);
  info.timeout_info = timeout_info_.Serialize(ctx);
  info.tick_info = tick_info_.Serialize(ctx);
  info.exit_info = exit_info_.Serialize(ctx);
  info.stream_base_state = stream_base_state_.Serialize(ctx);
  info.should_abort_on_uncaught_toggle =
      should_abort_on_uncaught_toggle_.Serialize(ctx);
  // A snapshot can be made only while the main context is the sole one.
  CHECK_EQ(contexts_.size(), 1);
  CHECK_EQ(contexts_[0], ctx);
  return info;
}

v8::Local<v8::Context> Environment::context() const {
  return principal_realm_ != nullptr ? principal_realm_->context()
                                     : v8::Local<v8::Context>();
}

// ---------------------------------------------------------------------------
// Contexts

Environment* Environment::GetCurrent(v8::Isolate* isolate) {
  if (!isolate->InContext()) return nullptr;
  v8::HandleScope handle_scope(isolate);
  return GetCurrent(isolate->GetCurrentContext());
}

Environment* Environment::GetCurrent(v8::Local<v8::Context> context) {
  if (context.IsEmpty()) return nullptr;
  if (context->GetNumberOfEmbedderDataFields() <=
      ContextEmbedderIndex::kContextTag) {
    return nullptr;
  }
  if (context->GetAlignedPointerFromEmbedderData(
          ContextEmbedderIndex::kContextTag) !=
      ContextEmbedderTag::kVornContextTagPtr) {
    return nullptr;
  }
  return static_cast<Environment*>(context->GetAlignedPointerFromEmbedderData(
      ContextEmbedderIndex::kEnvironment));
}

Environment* Environment::GetCurrent(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  return GetCurrent(info.GetIsolate());
}

void Environment::EndStartUpTiering() {
  if (!holds_start_up_tiering_) return;
  holds_start_up_tiering_ = false;
  v8::StartUpTiering::End(isolate());
}

void Environment::AssignToContext(v8::Local<v8::Context> context,
                                  Realm* realm) {
  context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kEnvironment,
                                           this);
  context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kRealm, realm);
  context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kContextifyContext, nullptr);
  context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kContextTag,
      ContextEmbedderTag::kVornContextTagPtr);
  // New contexts inherit the promise hooks scripts installed.
  async_hooks_.InstallPromiseHooks(context);
  TrackContext(context);
}

void Environment::AssignToContext(v8::Local<v8::Context> context,
                                  Realm* realm, const ContextInfo& info) {
  AssignToContext(context, realm);
#if VORN_HAVE_INSPECTOR
  if (inspector_agent() != nullptr)
    inspector_agent()->ContextCreated(context, info);
#endif
}

void Environment::UnassignFromContext(v8::Local<v8::Context> context) {
  if (!context.IsEmpty()) {
    context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kEnvironment,
                                             nullptr);
    context->SetAlignedPointerInEmbedderData(ContextEmbedderIndex::kRealm,
                                             nullptr);
    context->SetAlignedPointerInEmbedderData(
        ContextEmbedderIndex::kContextifyContext, nullptr);
  }
  UntrackContext(context);
}

void Environment::PurgeTrackedEmptyContexts() {
  std::erase_if(contexts_, [](const v8::Global<v8::Context>& context) {
    return context.IsEmpty();
  });
}

void Environment::TrackContext(v8::Local<v8::Context> context) {
  PurgeTrackedEmptyContexts();
  contexts_.emplace_back(isolate_, context);
  contexts_.back().SetWeak();
}

void Environment::UntrackContext(v8::Local<v8::Context> context) {
  v8::HandleScope handle_scope(isolate_);
  PurgeTrackedEmptyContexts();
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
    if (it->Get(isolate_) == context) {
      it->Reset();
      contexts_.erase(it);
      break;
    }
  }
}

void Environment::TrackShadowRealm(shadow_realm::ShadowRealm* realm) {
  shadow_realms_.insert(realm);
}

void Environment::UntrackShadowRealm(shadow_realm::ShadowRealm* realm) {
  shadow_realms_.erase(realm);
}

void Environment::ResetPromiseHooks(v8::Local<v8::Function> init,
                                    v8::Local<v8::Function> before,
                                    v8::Local<v8::Function> after,
                                    v8::Local<v8::Function> resolve) {
  async_hooks_.ResetPromiseHooks(init, before, after, resolve);
  for (auto it = contexts_.begin(); it != contexts_.end();) {
    if (it->IsEmpty()) {
      it = contexts_.erase(it);
      continue;
    }
    v8::Local<v8::Context> ctx = it->Get(isolate_);
    ctx->SetPromiseHooks(init, before, after, resolve);
    ++it;
  }
}

bool Environment::should_create_inspector() const {
  return (flags_ & EnvironmentFlag::kNoCreateInspector) == 0 &&
         !(options_->test && options_->test_isolation == "process") &&
         !options_->watch;
}

// ---------------------------------------------------------------------------
// Exit

void Environment::Exit(ExitCode exit_code) {
  if (options_->trace_exit) {
    v8::HandleScope handle_scope(isolate());
    // Printing the stack must not run scripts.
    v8::Isolate::DisallowJavascriptExecutionScope disallow_js(
        isolate(), v8::Isolate::DisallowJavascriptExecutionScope::CRASH_ON_FAILURE);
    if (is_main_thread()) {
      fprintf(stderr, "(vorn:%d) ", uv_os_getpid());
    } else {
      fprintf(stderr, "(vorn:%d, thread:%" PRIu64 ") ", uv_os_getpid(),
              thread_id());
    }
    fprintf(stderr, "WARNING: Exited the environment with code %d\n",
            static_cast<int>(exit_code));
    v8::Local<v8::StackTrace> stack;
    if (GetCurrentStackTrace(isolate(), stack_trace_limit()).ToLocal(&stack)) {
      PrintStackTrace(isolate(), stack);
    }
  }
  process_exit_handler_(this, exit_code);
}

void Environment::stop_sub_worker_contexts() {
  // One at a time: each worker is stopped and joined before the next is
  // taken, and a worker's own sub-workers stop when its environment is
  // freed on its thread.
  while (!sub_worker_contexts_.empty()) {
    worker::Worker* w = *sub_worker_contexts_.begin();
    sub_worker_contexts_.erase(w);
    w->Exit(ExitCode::kGenericUserError);
    w->JoinThread();
  }
}

Environment* Environment::worker_parent_env() const {
  worker::Worker* w = worker_context();
  return w == nullptr ? nullptr : w->env();
}

// ---------------------------------------------------------------------------
// Services

std::string Environment::GetCwd(const std::string& exec_path) {
  char cwd[4096];
  size_t size = sizeof(cwd);
  if (uv_cwd(cwd, &size) == 0) {
    CHECK_GT(size, 0);
    return cwd;
  }
  // The directory is gone: fall back to the executable's directory.
  size_t slash = exec_path.rfind('/');
  return slash == std::string::npos ? exec_path : exec_path.substr(0, slash);
}

std::string Environment::GetExecPath(const std::vector<std::string>& argv) {
  char exec_path_buf[8192];
  size_t exec_path_len = sizeof(exec_path_buf);
  if (uv_exepath(exec_path_buf, &exec_path_len) == 0)
    return std::string(exec_path_buf, exec_path_len);
  return argv.empty() ? std::string() : argv[0];
}

std::optional<uint32_t> GetPromiseId(Environment* env,
                                     v8::Local<v8::Promise> promise) {
  v8::Local<v8::Value> id;
  if (!promise
           ->GetPrivate(env->context(),
                        env->isolate_data()->promise_trace_id())
           .ToLocal(&id) ||
      !id->IsUint32()) {
    return std::nullopt;
  }
  return id.As<v8::Uint32>()->Value();
}

void Environment::TracePromises(v8::PromiseHookType type,
                                v8::Local<v8::Promise> promise,
                                v8::Local<v8::Value> parent) {
  if (type == v8::PromiseHookType::kBefore ||
      type == v8::PromiseHookType::kAfter) {
    return;
  }
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  if (context.IsEmpty()) return;
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return;

  std::optional<uint32_t> parent_id;
  if (!parent.IsEmpty() && parent->IsPromise())
    parent_id = GetPromiseId(env, parent.As<v8::Promise>());

  uint32_t id = 0;
  const char* action;
  switch (type) {
    case v8::PromiseHookType::kInit: {
      id = env->trace_promise_id_counter_++;
      promise
          ->SetPrivate(env->context(), env->isolate_data()->promise_trace_id(),
                       v8::Uint32::New(isolate, id))
          .Check();
      action = "created";
      break;
    }
    case v8::PromiseHookType::kResolve: {
      std::optional<uint32_t> known = GetPromiseId(env, promise);
      // Made before tracing began.
      if (!known.has_value()) return;
      id = *known;
      action = "resolved";
      break;
    }
    default:
      UNREACHABLE();
  }

  fprintf(stderr, "[--trace-promises] ");
  if (parent_id.has_value()) fprintf(stderr, "promise #%u ", *parent_id);
  fprintf(stderr, "%s promise #%u\n", action, id);
  PrintCurrentStackTrace(isolate);
}

void Environment::add_refs(int64_t by) {
  task_queues_async_refs_ += by;
  CHECK_GE(task_queues_async_refs_, 0);
  if (task_queues_async_refs_ == 0)
    uv_unref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));
  else
    uv_ref(reinterpret_cast<uv_handle_t*>(&task_queues_async_));
}

void Environment::AddUnmanagedFd(int fd) {
  if (!tracks_unmanaged_fds()) return;
  auto result = unmanaged_fds_.insert(fd);
  if (!result.second) {
    fprintf(stderr, "(vorn:%d) Warning: File descriptor %d opened in "
            "unmanaged mode twice\n", uv_os_getpid(), fd);
  }
}

void Environment::RemoveUnmanagedFd(int fd) {
  if (!tracks_unmanaged_fds()) return;
  size_t removed_count = unmanaged_fds_.erase(fd);
  if (removed_count == 0) {
    fprintf(stderr, "(vorn:%d) Warning: File descriptor %d closed but not "
            "opened in unmanaged mode\n", uv_os_getpid(), fd);
  }
}

uv_buf_t Environment::allocate_managed_buffer(size_t suggested_size) {
  std::unique_ptr<v8::BackingStore> bs = v8::ArrayBuffer::NewBackingStore(
      isolate(), suggested_size,
      v8::BackingStoreInitializationMode::kUninitialized);
  uv_buf_t buf = uv_buf_init(static_cast<char*>(bs->Data()),
                             static_cast<unsigned int>(bs->ByteLength()));
  released_allocated_buffers_.emplace(buf.base, std::move(bs));
  return buf;
}

std::unique_ptr<v8::BackingStore> Environment::release_managed_buffer(
    const uv_buf_t& buf) {
  std::unique_ptr<v8::BackingStore> bs;
  if (buf.base != nullptr) {
    auto it = released_allocated_buffers_.find(buf.base);
    CHECK_NE(it, released_allocated_buffers_.end());
    bs = std::move(it->second);
    released_allocated_buffers_.erase(it);
  }
  return bs;
}

// The engine keeps WeakRef targets read during a turn alive until they are
// cleared; the adapter clears them at the end of every microtask checkpoint,
// which the closing callback scope runs (directly or through the tick
// callback), so there is nothing left to do here.
void Environment::RunWeakRefCleanup() {}

int Environment::stack_trace_limit() const {
  return static_cast<int>(isolate_data_->options()->stack_trace_limit);
}

void Environment::PrintSyncTrace() const {
  if (!trace_sync_io_) return;
  v8::HandleScope handle_scope(isolate());
  fprintf(stderr, "(vorn:%d) WARNING: Detected use of sync API\n",
          uv_os_getpid());
  DumpJavaScriptBacktrace(stderr);
}

void Environment::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("isolate_data", isolate_data_);
  tracker->TrackContainer("destroy_async_id_list", destroy_async_id_list_);
  tracker->TrackContainer("exec_argv", exec_argv_);
  tracker->TrackField("exit_info", exit_info_);
  tracker->TrackField("should_abort_on_uncaught_toggle",
                      should_abort_on_uncaught_toggle_);
  tracker->TrackField("stream_base_state", stream_base_state_);
  tracker->TrackField("cleanup_queue", cleanup_queue_);
  tracker->TrackField("async_hooks", async_hooks_);
  tracker->TrackField("immediate_info", immediate_info_);
  tracker->TrackField("timeout_info", timeout_info_);
  tracker->TrackField("tick_info", tick_info_);
  tracker->TrackField("principal_realm", principal_realm_);
}

}  // namespace vorn
