// Embedder life cycle of isolates and environments: allocators, isolate
// creation and settings, isolate data, environment creation, loading and
// release, contexts and their per-context set-up.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "tracing/agent.h"
#include "async_wrap.h"
#include "env-inl.h"
#include "vorn_profiling.h"
#include "vorn.h"
#include "vorn_array_buffer_allocator.h"
#include "vorn_binding.h"
#include "vorn_dotenv.h"
#include "vorn_errors.h"
#include "vorn_internals.h"
#include "vorn_perf.h"
#include "vorn_realm.h"
#include "vorn_task_queue.h"
#include "vorn_wasm_web_api.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#include "inspector/worker_inspector.h"
#endif

namespace vorn {

// ---------------------------------------------------------------------------
// Array buffer allocators.

namespace {

constexpr size_t kLargePage = size_t{2} << 20;
// How much address space the heap takes each time it grows.
constexpr size_t kHeapRoom = size_t{128} << 20;

// The first round of buffers faults its pages in, a few microseconds each
// on a virtual machine, so the room the heap grows into is backed by 2 MiB
// pages where the kernel allows it: one fault instead of 512. Best effort:
// a heap that cannot grow in place, or a kernel without large pages, keeps
// small ones. The room's first kSmallPageRoom keeps small pages: a process
// that moves little memory (a proxy relaying through one slab) would
// otherwise keep up to a large page more than it touches for each of its
// few megabytes, and one that moves a lot faults that part in only once.
constexpr size_t kSmallPageRoom = size_t{12} << 20;

void BackHeapRoomWithLargePages() {
  auto top = [] { return reinterpret_cast<uintptr_t>(sbrk(0)); };
  uintptr_t before = top();
  if (before == static_cast<uintptr_t>(-1)) return;
  // A block bigger than the free room makes the heap grow now, before any
  // of the new room is touched. (Through a volatile pointer, or the
  // compiler drops the pair.)
  void* volatile block = malloc(kLargePage);
  free(block);
  uintptr_t start =
      (before + kSmallPageRoom + kLargePage - 1) & ~(kLargePage - 1);
  uintptr_t end = top() & ~(kLargePage - 1);
  if (end > start)
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Buffer memory comes back to malloc in bursts, when a collection frees
// the buffers that died since the last one. By default malloc hands such
// bursts back to the kernel (and maps every block of a megabyte or so on
// its own), so the next buffers fault in fresh zeroed pages one by one.
// Keeping that much memory mapped lets them reuse it instead: trimming
// waits until twice the room is free at the top, more than one burst (see
// kBufferAllowance in the adapter) adds to it.
//
// For the same reason no arena ever gives memory back, so each thread with
// an arena of its own keeps the most it ever held. The number of arenas is
// still left to the allocator: capping it would make worker threads that
// allocate in parallel queue on one arena's lock (four such workers ran
// 2-3 times slower with two arenas; bench/workers/parallel_malloc.js).
void KeepFreedBufferMemory() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 2 * kHeapRoom);
    mallopt(M_TOP_PAD, kHeapRoom);
    BackHeapRoomWithLargePages();
  });
}

}  // namespace

std::unique_ptr<ArrayBufferAllocator> ArrayBufferAllocator::Create(
    bool always_debug) {
  KeepFreedBufferMemory();
  if (always_debug || per_process::cli_options->debug_arraybuffer_allocations)
    return std::make_unique<DebuggingArrayBufferAllocator>();
  return std::make_unique<VornArrayBufferAllocator>();
}

ArrayBufferAllocator* CreateArrayBufferAllocator() {
  return ArrayBufferAllocator::Create().release();
}

void FreeArrayBufferAllocator(ArrayBufferAllocator* allocator) {
  delete allocator;
}

// ---------------------------------------------------------------------------
// Isolates.

bool ShouldAbortOnUncaughtException(v8::Isolate* isolate) {
  v8::HandleScope scope(isolate);
  Environment* env = Environment::GetCurrent(isolate);
  return env != nullptr && (env->is_main_thread() || !env->is_stopping()) &&
         env->options()->abort_on_uncaught_exception &&
         env->should_abort_on_uncaught_toggle()[0] != 0 &&
         env->should_not_abort_scope_counter() <= 0;
}

bool AllowWasmCodeGenerationCallback(v8::Local<v8::Context> context,
                                     v8::Local<v8::String>) {
  v8::Local<v8::Value> wasm_code_gen = context->GetEmbedderData(
      ContextEmbedderIndex::kAllowWasmCodeGeneration);
  return wasm_code_gen->IsUndefined() || wasm_code_gen->IsTrue();
}

void SetIsolateCreateParamsForVorn(v8::Isolate::CreateParams* params) {
  const uint64_t constrained_memory = uv_get_constrained_memory();
  const uint64_t total_memory = constrained_memory > 0
                                    ? std::min(uv_get_total_memory(),
                                               constrained_memory)
                                    : uv_get_total_memory();
  if (total_memory > 0 &&
      params->constraints.max_old_generation_size_in_bytes() == 0) {
    params->constraints.ConfigureDefaults(total_memory, 0);
  }
}

void SetIsolateErrorHandlers(v8::Isolate* isolate,
                             const IsolateSettings& s) {
  // The runtime's message listener and stack-trace hook come with the
  // script-side error reporting; until then the engine's defaults apply.
  isolate->SetAbortOnUncaughtExceptionCallback(
      s.abort_on_uncaught_exception_callback != nullptr
          ? s.abort_on_uncaught_exception_callback
          : ShouldAbortOnUncaughtException);
  isolate->SetFatalErrorHandler(s.fatal_error_handler != nullptr
                                    ? s.fatal_error_handler
                                    : OnFatalError);
  isolate->SetOOMErrorHandler(s.oom_error_handler != nullptr
                                  ? s.oom_error_handler
                                  : OOMErrorHandler);
  if (!(s.flags & IsolateSettings::kNoPrepareStackTraceCallback) &&
      s.prepare_stack_trace_callback != nullptr) {
    isolate->SetPrepareStackTraceCallback(s.prepare_stack_trace_callback);
  }
  if ((s.flags & IsolateSettings::kMessageListenerWithErrorLevel) == 0) return;
  isolate->AddMessageListenerWithErrorLevel(
      errors::PerIsolateMessageListener,
      v8::Isolate::kMessageError | v8::Isolate::kMessageWarning);
}

void SetIsolateMiscHandlers(v8::Isolate* isolate, const IsolateSettings& s) {
  isolate->SetMicrotasksPolicy(s.microtasks_policy);
  isolate->SetAllowWasmCodeGenerationCallback(
      s.allow_wasm_code_generation_callback != nullptr
          ? s.allow_wasm_code_generation_callback
          : AllowWasmCodeGenerationCallback);
  isolate->SetModifyCodeGenerationFromStringsCallback(
      s.modify_code_generation_from_strings_callback != nullptr
          ? s.modify_code_generation_from_strings_callback
          : ModifyCodeGenerationFromStrings);
  isolate->SetWasmStreamingCallback(wasm_web_api::StartStreamingCompilation);
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  if (!(s.flags & IsolateSettings::kNoPromiseRejectCallback)) {
    isolate->SetPromiseRejectCallback(s.promise_reject_callback != nullptr
                                          ? s.promise_reject_callback
                                          : PromiseRejectCallback);
  }
}

void SetIsolateUpForVorn(v8::Isolate* isolate,
                         const IsolateSettings& settings) {
  v8::Isolate::Scope isolate_scope(isolate);
  SetIsolateErrorHandlers(isolate, settings);
  SetIsolateMiscHandlers(isolate, settings);
}

void SetIsolateUpForVorn(v8::Isolate* isolate) {
  SetIsolateUpForVorn(isolate, IsolateSettings{});
}

v8::Isolate* NewIsolate(v8::Isolate::CreateParams* params,
                        uv_loop_t* event_loop, MultiIsolatePlatform* platform,
                        const SnapshotData* snapshot_data,
                        const IsolateSettings& settings) {
  v8::Isolate* isolate = v8::Isolate::Allocate();
  if (isolate == nullptr) return nullptr;
  // Registered before initialisation, which may already post tasks.
  if (platform != nullptr) platform->RegisterIsolate(isolate, event_loop);
  SetIsolateCreateParamsForVorn(params);
  v8::Isolate::Initialize(isolate, *params);
  // The engine could not start its context (threads or memory ran out).
  if (isolate->IsDead()) {
    if (platform != nullptr) platform->UnregisterIsolate(isolate);
    v8::Isolate::Free(isolate);
    return nullptr;
  }
  // No snapshot restores contexts here, so the error handlers go on now.
  SetIsolateUpForVorn(isolate, settings);
  return isolate;
}

v8::Isolate* NewIsolate(ArrayBufferAllocator* allocator,
                        uv_loop_t* event_loop, MultiIsolatePlatform* platform,
                        const IsolateSettings& settings) {
  v8::Isolate::CreateParams params;
  if (allocator != nullptr) params.array_buffer_allocator = allocator;
  return NewIsolate(&params, event_loop, platform, nullptr, settings);
}

// ---------------------------------------------------------------------------
// Isolate data.

IsolateData* CreateIsolateData(v8::Isolate* isolate, uv_loop_t* loop,
                               MultiIsolatePlatform* platform,
                               ArrayBufferAllocator* allocator) {
  IsolateData* isolate_data = IsolateData::CreateIsolateData(
      isolate, loop, platform, allocator, nullptr, nullptr);
  binding::CreateInternalBindingTemplates(isolate_data);
  return isolate_data;
}

void FreeIsolateData(IsolateData* isolate_data) { delete isolate_data; }

// ---------------------------------------------------------------------------
// Environments.

#if VORN_HAVE_INSPECTOR
namespace {
class InspectorParentHandleImpl : public InspectorParentHandle {
 public:
  explicit InspectorParentHandleImpl(
      std::unique_ptr<inspector::ParentInspectorHandle> impl)
      : impl_(std::move(impl)) {}
  std::unique_ptr<inspector::ParentInspectorHandle> take() {
    return std::move(impl_);
  }

 private:
  std::unique_ptr<inspector::ParentInspectorHandle> impl_;
};
}  // namespace
#endif

std::unique_ptr<InspectorParentHandle> GetInspectorParentHandle(
    Environment* parent_env, ThreadId thread_id, std::string_view url,
    std::string_view name) {
  CHECK_NOT_NULL(parent_env);
  CHECK_NE(thread_id.id, static_cast<uint64_t>(-1));
#if VORN_HAVE_INSPECTOR
  if (!parent_env->should_create_inspector()) return nullptr;
  inspector::Agent* agent = parent_env->inspector_agent();
  if (agent == nullptr || agent->client() == nullptr) return nullptr;
  std::unique_ptr<inspector::ParentInspectorHandle> handle =
      agent->GetParentHandle(thread_id.id, url, name);
  if (handle == nullptr) return nullptr;
  return std::make_unique<InspectorParentHandleImpl>(std::move(handle));
#else
  return nullptr;
#endif
}

Environment* CreateEnvironment(IsolateData* isolate_data,
                               v8::Local<v8::Context> context,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& exec_args,
                               EnvironmentFlags::Flags flags,
                               ThreadId thread_id,
                               std::string_view thread_name) {
  return CreateEnvironment(isolate_data, context, args, exec_args, flags,
                           thread_id, nullptr, thread_name);
}

Environment* CreateEnvironment(
    IsolateData* isolate_data, v8::Local<v8::Context> context,
    const std::vector<std::string>& args,
    const std::vector<std::string>& exec_args, EnvironmentFlags::Flags flags,
    ThreadId thread_id,
    std::unique_ptr<InspectorParentHandle> inspector_parent_handle,
    std::string_view thread_name) {
  v8::Isolate* isolate = isolate_data->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  // Without a start-up snapshot of a context, the caller's context is the
  // only source of a main context.
  CHECK(!context.IsEmpty());

  Environment* env = new Environment(isolate_data, isolate, args, exec_args,
                                     nullptr, flags, thread_id.id,
                                     thread_name);
  // Every environment starts with the handler that ends the process.
  env->set_process_exit_handler([](Environment* env, ExitCode code) {
    DefaultProcessExitHandler(env, static_cast<int>(code));
  });
  v8::Context::Scope context_scope(context);
  env->InitializeMainContext(context, nullptr);
#if VORN_HAVE_INSPECTOR
  if (env->should_create_inspector()) {
    std::unique_ptr<inspector::ParentInspectorHandle> parent_handle;
    if (inspector_parent_handle) {
      parent_handle = static_cast<InspectorParentHandleImpl*>(
                          inspector_parent_handle.get())
                          ->take();
    }
    inspector::InitializeInspector(env, std::move(parent_handle));
  }
#endif
  // An unused parent handle goes here: the parent learns the worker ended.
  inspector_parent_handle.reset();
  // After the inspector: its agent exists when the profilers start.
  profiler::StartProfilers(env);

  if (env->principal_realm()->RunBootstrapping().IsEmpty()) {
    FreeEnvironment(env);
    return nullptr;
  }
  return env;
}

void FreeEnvironment(Environment* env) {
  v8::Isolate* isolate = env->isolate();
  v8::Isolate::DisallowJavascriptExecutionScope disallow_js(
      isolate, v8::Isolate::DisallowJavascriptExecutionScope::THROW_ON_FAILURE);
  {
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(env->context());
    v8::SealHandleScope seal_handle_scope(isolate);
    env->set_can_call_into_js(false);
    env->set_stopping(true);
    env->stop_sub_worker_contexts();
    env->RunCleanup();
    RunAtExit(env);
  }
  delete env;
}

namespace {

v8::MaybeLocal<v8::Value> StartExecution(Environment* env,
                                         const char* main_script_id) {
  CHECK_NOT_NULL(main_script_id);
  v8::EscapableHandleScope scope(env->isolate());
  v8::Local<v8::Value> result;
  if (!env->principal_realm()->ExecuteBootstrapper(main_script_id)
           .ToLocal(&result)) {
    return {};
  }
  return scope.Escape(result);
}

const char* SelectMainScript(Environment* env) {
  if (!env->is_main_thread()) return "internal/main/worker_thread";
  const std::string first_argv =
      env->argv().size() > 1 ? env->argv()[1] : std::string();
  const EnvironmentOptions& options = *env->options();
  if (first_argv == "inspect") return "internal/main/inspect";
  if (per_process::cli_options->help) return "internal/main/print_help";
  if (options.prof_process) return "internal/main/prof_process";
  if (options.has_eval_string && !options.interactive)
    return "internal/main/eval_string";
  if (options.check) return "internal/main/check_syntax";
  if (options.test) return "internal/main/test_runner";
  if (options.watch) return "internal/main/watch_mode";
  if (!first_argv.empty() && first_argv != "-")
    return "internal/main/run_main_module";
  if (options.interactive || uv_guess_handle(STDIN_FILENO) == UV_TTY)
    return "internal/main/repl";
  return "internal/main/eval_stdin";
}

// Main scripts that mark bootstrap complete before running user code; the
// others run theirs at the usual thresholds from the start.
bool MarksBootstrapComplete(std::string_view main_script_id) {
  for (std::string_view id :
       {"internal/main/run_main_module", "internal/main/eval_string",
        "internal/main/eval_stdin", "internal/main/repl",
        "internal/main/check_syntax", "internal/main/print_help",
        "internal/main/test_runner", "internal/main/watch_mode",
        "internal/main/worker_thread"}) {
    if (id == main_script_id) return true;
  }
  return false;
}

// The embedding main script's [process, require, runEntryPoint].
std::optional<StartExecutionCallbackInfoWithModule> CallbackInfoFromArray(
    Environment* env, v8::Local<v8::Value> result) {
  v8::Local<v8::Context> context = env->context();
  CHECK(result->IsArray());
  v8::Local<v8::Array> array = result.As<v8::Array>();
  CHECK_EQ(array->Length(), 3u);
  v8::Local<v8::Value> process;
  v8::Local<v8::Value> require;
  v8::Local<v8::Value> run_module;
  if (!array->Get(context, 0).ToLocal(&process) ||
      !array->Get(context, 1).ToLocal(&require) ||
      !array->Get(context, 2).ToLocal(&run_module)) {
    return std::nullopt;
  }
  CHECK(process->IsObject());
  CHECK(require->IsFunction());
  CHECK(run_module->IsFunction());
  StartExecutionCallbackInfoWithModule info;
  info.set_env(env);
  info.set_process(process.As<v8::Object>());
  info.set_native_require(require.As<v8::Function>());
  info.set_run_module(run_module.As<v8::Function>());
  return info;
}

}  // namespace

v8::MaybeLocal<v8::Value> LoadEnvironment(
    Environment* env, StartExecutionCallbackWithModule cb) {
  // A start from a snapshot loads twice: the entry script, then the main.
  if (!env->loop_handles_initialized()) env->InitializeLibuv();
  v8::Isolate* isolate = env->isolate();
  // --trace-uncaught: an uncaught exception keeps the frames of its throw,
  // printed under "Thrown at:".
  if (env->options()->trace_uncaught) {
    isolate->SetCaptureStackTraceForUncaughtExceptions(
        true, 10, v8::StackTrace::kDetailed);
  }
  if (env->options()->trace_promises)
    isolate->SetPromiseHook(Environment::TracePromises);
  // The main script runs in a callback scope, so that microtasks and ticks
  // run after it returns.
  InternalCallbackScope callback_scope(
      env, v8::Object::New(isolate), {1, 0},
      InternalCallbackScope::kSkipHookEvents);
  if (cb) {
    env->InitializeCompileCache();
    v8::EscapableHandleScope scope(isolate);
    v8::Local<v8::Value> result;
    const char* main_script_id = env->is_building_snapshot()
                                     ? "internal/main/mksnapshot"
                                     : "internal/main/embedding";
    if (!StartExecution(env, main_script_id).ToLocal(&result)) return {};
    std::optional<StartExecutionCallbackInfoWithModule> info =
        CallbackInfoFromArray(env, result);
    if (!info.has_value()) return {};
    performance::MarkMilestone(
        env, performance::VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE);
    env->EndStartUpTiering();
    v8::Local<v8::Value> ret;
    if (!cb(*info).ToLocal(&ret)) return {};
    return scope.Escape(ret);
  }
  // Variables from --env-file fill in what the process environment lacks.
  if (env->options()->has_env_file_string && !env->options()->watch)
    per_process::dotenv_file.SetEnvironment(env);
  env->InitializeCompileCache();
  // Started from a snapshot whose entry script named a main function: that
  // function is the program.
  if (!env->is_building_snapshot() &&
      !env->principal_realm()->snapshot_deserialize_main().IsEmpty()) {
    return env->RunSnapshotDeserializeMain();
  }
  const char* main_script_id = SelectMainScript(env);
  if (!MarksBootstrapComplete(main_script_id)) env->EndStartUpTiering();
  return StartExecution(env, main_script_id);
}

v8::MaybeLocal<v8::Value> LoadEnvironment(Environment* env) {
  return LoadEnvironment(env, StartExecutionCallbackWithModule());
}

v8::MaybeLocal<v8::Value> LoadEnvironment(
    Environment* env, std::string_view main_script_source) {
  // An empty text is allowed: it runs as an empty main script.
  return LoadEnvironment(
      env,
      [env, main_script_source](const StartExecutionCallbackInfoWithModule&
                                    info) -> v8::MaybeLocal<v8::Value> {
        v8::Isolate* isolate = env->isolate();
        v8::Local<v8::Context> context = env->context();
        v8::Local<v8::Value> argv[3];
        if (!ToV8Value(context, main_script_source, isolate)
                 .ToLocal(&argv[0]) ||
            !ToV8Value(context, env->exec_path(), isolate).ToLocal(&argv[2])) {
          return {};
        }
        argv[1] = v8::Integer::New(isolate, 0);  // CommonJS
        return info.run_module()->Call(context, v8::Null(isolate), 3, argv);
      });
}

// ---------------------------------------------------------------------------
// Getters and exit handlers.

Environment* GetCurrentEnvironment(v8::Local<v8::Context> context) {
  return Environment::GetCurrent(context);
}

IsolateData* GetEnvironmentIsolateData(Environment* env) {
  return env->isolate_data();
}

MultiIsolatePlatform* GetMultiIsolatePlatform(Environment* env) {
  return GetMultiIsolatePlatform(env->isolate_data());
}

MultiIsolatePlatform* GetMultiIsolatePlatform(IsolateData* isolate_data) {
  return isolate_data->platform();
}

uv_loop_t* GetCurrentEventLoop(v8::Isolate* isolate) {
  v8::HandleScope handle_scope(isolate);
  if (!isolate->InContext()) return nullptr;
  Environment* env = Environment::GetCurrent(isolate->GetCurrentContext());
  return env == nullptr ? nullptr : env->event_loop();
}

v8::Local<v8::Context> GetMainContext(Environment* env) {
  return env->context();
}

void SetProcessExitHandler(Environment* env,
                           std::function<void(Environment*, int)>&& handler) {
  env->set_process_exit_handler(
      [handler = std::move(handler)](Environment* env, ExitCode code) {
        handler(env, static_cast<int>(code));
      });
}

void DefaultProcessExitHandler(Environment* env, int exit_code) {
  env->set_stopping(true);
  env->set_can_call_into_js(false);
  env->stop_sub_worker_contexts();
  // The last trace file is completed before the process goes.
  if (tracing::Agent* agent = tracing::Agent::GetInstance())
    agent->StopTracing();
  uv_library_shutdown();
  Exit(static_cast<ExitCode>(exit_code));
}

void Exit(ExitCode exit_code) {
  // Exit comes from inside running script code, where the engine library
  // may hold its process-wide locks: its static destructors would then
  // fail (and crash). What the runtime must do at exit has been done by
  // now; only the C library's buffers and the terminal state are left.
  ResetStdio();
  fflush(nullptr);
  _exit(static_cast<int>(exit_code));
}

int Stop(Environment* env, uint32_t flags) {
  env->ExitEnv(static_cast<StopFlags::Flags>(flags));
  return 0;
}

}  // namespace vorn
