// The embedder interface: process start-up and tear-down, isolates,
// allocators, environments and their loading, the event loop, contexts,
// cleanup hooks, linked bindings, callback scopes and async resources, the
// all-in-one environment set-up and the error builders.
#ifndef SRC_VORN_H_
#define SRC_VORN_H_

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "v8.h"
#include "v8-platform.h"
#include "string_bytes.h"
#include "vorn_binding.h"
#include "vorn_exit_code.h"

namespace v8 {
class SnapshotCreator;
}  // namespace v8

namespace vorn {

class Environment;
class InternalCallbackScope;
class IsolateData;
struct SnapshotData;

int Start(int argc, char** argv);

namespace ProcessInitializationFlags {
enum Flags : uint32_t {
  kNoFlags = 0,
  kKeepStdioInheritable = 1 << 0,
  kDisableVornOptionsEnv = 1 << 1,
  kSkipCommandLineOptions = 1 << 2,
  kSkipIcuSetup = 1 << 3,
  kSkipStdioSetup = 1 << 4,
  kSkipSignalSetup = 1 << 5,
  kSkipEngineInit = 1 << 6,
  kSkipPlatformInit = 1 << 7,
  kSkipOpenSslInit = 1 << 8,
  kSkipDebugListParse = 1 << 9,
  kSkipFileLimitRaise = 1 << 10,
  kSkipLargePages = 1 << 11,
  kSkipInfoOutput = 1 << 12,
  kSkipCppgcInit = 1 << 13,
  kPredictableSnapshot = 1 << 14,
};
}  // namespace ProcessInitializationFlags

class IsolatePlatformDelegate;

// The platform through which the runtime registers isolates with their
// loops and drains their foreground tasks.
class MultiIsolatePlatform : public v8::Platform {
 public:
  ~MultiIsolatePlatform() override = default;
  // Runs the isolate's due foreground work once; whether there was any.
  virtual bool FlushForegroundTasks(v8::Isolate* isolate) = 0;
  // Waits for user-blocking worker tasks and runs the isolate's foreground
  // tasks until a pass finds nothing.
  virtual void DrainTasks(v8::Isolate* isolate) = 0;
  virtual void RegisterIsolate(v8::Isolate* isolate, uv_loop_t* loop) = 0;
  // An embedder's own runner for the isolate (not owned).
  virtual void RegisterIsolate(v8::Isolate* isolate,
                               IsolatePlatformDelegate* delegate) = 0;
  virtual void UnregisterIsolate(v8::Isolate* isolate) = 0;
  // Calls callback(data) once the platform holds nothing more of the
  // isolate: at once when it is not registered, otherwise on its loop after
  // it was unregistered.
  virtual void AddIsolateFinishedCallback(v8::Isolate* isolate,
                                          void (*callback)(void*),
                                          void* data) = 0;
  // Stops the worker threads and forgets every isolate; once.
  virtual void Shutdown() = 0;

  // Tears the isolate down in the safe order: the engine's part, then the
  // platform's, then its memory.
  void DisposeIsolate(v8::Isolate* isolate);

  static std::unique_ptr<MultiIsolatePlatform> Create(
      int thread_pool_size, v8::TracingController* tracing_controller = nullptr,
      v8::PageAllocator* page_allocator = nullptr);
};

class InitializationResult {
 public:
  virtual ~InitializationResult() = default;
  virtual ExitCode exit_code() const = 0;
  virtual bool early_return() const = 0;
  virtual const std::vector<std::string>& args() const = 0;
  virtual const std::vector<std::string>& exec_args() const = 0;
  virtual const std::vector<std::string>& errors() const = 0;
  virtual MultiIsolatePlatform* platform() const = 0;
};

std::shared_ptr<InitializationResult> InitializeOncePerProcess(
    const std::vector<std::string>& args,
    ProcessInitializationFlags::Flags flags =
        ProcessInitializationFlags::kNoFlags);
void TearDownOncePerProcess();

// Restores descriptors 0 to 2 as start-up found them; signal-safe.
void ResetStdio();

int ProcessGlobalArgs(std::vector<std::string>* args,
                      std::vector<std::string>* exec_args,
                      std::vector<std::string>* errors, int settings);

// --- Array buffer allocators.

class VornArrayBufferAllocator;

class ArrayBufferAllocator : public v8::ArrayBuffer::Allocator {
 public:
  static std::unique_ptr<ArrayBufferAllocator> Create(
      bool always_debug = false);
  virtual VornArrayBufferAllocator* GetImpl() = 0;
};

ArrayBufferAllocator* CreateArrayBufferAllocator();
void FreeArrayBufferAllocator(ArrayBufferAllocator* allocator);

// --- Isolates.

struct IsolateSettings {
  enum Flags : uint64_t {
    kMessageListenerWithErrorLevel = 1 << 0,
    kDetailedSourcePositionsForProfiling = 1 << 1,
    kNoPromiseRejectCallback = 1 << 2,
    kNoPrepareStackTraceCallback = 1 << 3,
  };
  uint64_t flags =
      kMessageListenerWithErrorLevel | kDetailedSourcePositionsForProfiling;
  v8::MicrotasksPolicy microtasks_policy = v8::MicrotasksPolicy::kExplicit;
  v8::AbortOnUncaughtExceptionCallback abort_on_uncaught_exception_callback =
      nullptr;
  v8::FatalErrorCallback fatal_error_handler = nullptr;
  v8::OOMErrorCallback oom_error_handler = nullptr;
  v8::PrepareStackTraceCallback prepare_stack_trace_callback = nullptr;
  v8::PromiseRejectCallback promise_reject_callback = nullptr;
  v8::AllowWasmCodeGenerationCallback allow_wasm_code_generation_callback =
      nullptr;
  v8::ModifyCodeGenerationFromStringsCallback2
      modify_code_generation_from_strings_callback = nullptr;
  v8::CppHeap* cpp_heap = nullptr;
};

void SetIsolateCreateParamsForVorn(v8::Isolate::CreateParams* params);
void SetIsolateErrorHandlers(v8::Isolate* isolate,
                             const IsolateSettings& settings);
void SetIsolateMiscHandlers(v8::Isolate* isolate,
                            const IsolateSettings& settings);
void SetIsolateUpForVorn(v8::Isolate* isolate,
                         const IsolateSettings& settings);
void SetIsolateUpForVorn(v8::Isolate* isolate);

v8::Isolate* NewIsolate(v8::Isolate::CreateParams* params,
                        uv_loop_t* event_loop, MultiIsolatePlatform* platform,
                        const SnapshotData* snapshot_data = nullptr,
                        const IsolateSettings& settings = {});
v8::Isolate* NewIsolate(ArrayBufferAllocator* allocator,
                        uv_loop_t* event_loop, MultiIsolatePlatform* platform,
                        const IsolateSettings& settings = {});

bool ShouldAbortOnUncaughtException(v8::Isolate* isolate);
bool AllowWasmCodeGenerationCallback(v8::Local<v8::Context> context,
                                     v8::Local<v8::String> source);

// --- Environments.

namespace EnvironmentFlags {
enum Flags : uint64_t {
  kNoFlags = 0,
  kDefaultFlags = 1 << 0,
  kStandard = kDefaultFlags,
  kOwnsProcessState = 1 << 1,
  kInspectorOwner = 1 << 2,
  kShouldNotRegisterESMLoader = 1 << 3,
  kTrackRawFds = 1 << 4,
  kHideChildWindows = 1 << 5,
  kAddonsDisabled = 1 << 6,
  kNoGlobalSearchPaths = 1 << 7,
  kNoBrowserGlobals = 1 << 8,
  kInspectorDisabled = 1 << 9,
  kSkipDebugSignal = 1 << 10,
  kNoFrontendWait = 1 << 11,
};
}  // namespace EnvironmentFlags

struct ThreadId {
  uint64_t id = static_cast<uint64_t>(-1);
};
ThreadId AllocateEnvironmentThreadId();

IsolateData* CreateIsolateData(v8::Isolate* isolate, uv_loop_t* loop,
                               MultiIsolatePlatform* platform = nullptr,
                               ArrayBufferAllocator* allocator = nullptr);
void FreeIsolateData(IsolateData* isolate_data);

Environment* CreateEnvironment(IsolateData* isolate_data,
                               v8::Local<v8::Context> context,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& exec_args,
                               EnvironmentFlags::Flags flags =
                                   EnvironmentFlags::kDefaultFlags,
                               ThreadId thread_id = {},
                               std::string_view thread_name = {});

// The link through which a child environment's debugger attaches under its
// parent's; opaque, destroyed by its owner when not used.
class InspectorParentHandle {
 public:
  virtual ~InspectorParentHandle() = default;
};
// Null when the parent environment has no inspector.
std::unique_ptr<InspectorParentHandle> GetInspectorParentHandle(
    Environment* parent_env, ThreadId thread_id, std::string_view url,
    std::string_view name);
// As above, for a child environment: the parent handle is consumed.
Environment* CreateEnvironment(
    IsolateData* isolate_data, v8::Local<v8::Context> context,
    const std::vector<std::string>& args,
    const std::vector<std::string>& exec_args, EnvironmentFlags::Flags flags,
    ThreadId thread_id,
    std::unique_ptr<InspectorParentHandle> inspector_parent_handle,
    std::string_view thread_name = {});
void FreeEnvironment(Environment* env);

// What an embedder's start callback gets: the process object, a require
// that loads built-in modules, and a function (code, format, filename)
// that runs a main script (format 0: CommonJS).
class StartExecutionCallbackInfoWithModule {
 public:
  Environment* env() const { return env_; }
  v8::Local<v8::Object> process() const { return process_; }
  v8::Local<v8::Function> native_require() const { return native_require_; }
  v8::Local<v8::Function> run_module() const { return run_module_; }

  void set_env(Environment* env) { env_ = env; }
  void set_process(v8::Local<v8::Object> process) { process_ = process; }
  void set_native_require(v8::Local<v8::Function> require) {
    native_require_ = require;
  }
  void set_run_module(v8::Local<v8::Function> run_module) {
    run_module_ = run_module;
  }

 private:
  Environment* env_ = nullptr;
  v8::Local<v8::Object> process_;
  v8::Local<v8::Function> native_require_;
  v8::Local<v8::Function> run_module_;
};
using StartExecutionCallbackWithModule =
    std::function<v8::MaybeLocal<v8::Value>(
        const StartExecutionCallbackInfoWithModule&)>;

// Runs the main script the options choose; with a callback, the embedding
// main script runs and hands the callback its record; with a source text,
// that text runs as a CommonJS main script named after the executable.
// Empty when starting it threw.
v8::MaybeLocal<v8::Value> LoadEnvironment(Environment* env);
v8::MaybeLocal<v8::Value> LoadEnvironment(
    Environment* env, StartExecutionCallbackWithModule cb);
v8::MaybeLocal<v8::Value> LoadEnvironment(Environment* env,
                                          std::string_view main_script_source);

Environment* GetCurrentEnvironment(v8::Local<v8::Context> context);
IsolateData* GetEnvironmentIsolateData(Environment* env);
MultiIsolatePlatform* GetMultiIsolatePlatform(Environment* env);
MultiIsolatePlatform* GetMultiIsolatePlatform(IsolateData* isolate_data);
uv_loop_t* GetCurrentEventLoop(v8::Isolate* isolate);
v8::Local<v8::Context> GetMainContext(Environment* env);

void SetProcessExitHandler(
    Environment* env, std::function<void(Environment*, int)>&& handler);
void DefaultProcessExitHandler(Environment* env, int exit_code);
[[noreturn]] void Exit(ExitCode exit_code);
int Stop(Environment* env, uint32_t flags = 0);

// --- The event loop.

v8::Maybe<int> SpinEventLoop(Environment* env);
v8::Maybe<bool> EmitProcessBeforeExit(Environment* env);
v8::Maybe<int> EmitProcessExit(Environment* env);
void RunAtExit(Environment* env);

// --- Contexts.

v8::Local<v8::Context> NewContext(
    v8::Isolate* isolate,
    v8::Local<v8::ObjectTemplate> object_template = {});
v8::Maybe<bool> InitializeContext(v8::Local<v8::Context> context);
// The per-context exports object with the primordials, made on first use
// (which needs the isolate data).
v8::MaybeLocal<v8::Object> GetPerContextExports(
    v8::Local<v8::Context> context, IsolateData* isolate_data = nullptr);

// --- Cleanup hooks, at-exit callbacks, interrupts.

void AtExit(Environment* env, void (*cb)(void* arg), void* arg);
void AddEnvironmentCleanupHook(v8::Isolate* isolate, void (*fun)(void* arg),
                               void* arg);
void RemoveEnvironmentCleanupHook(v8::Isolate* isolate,
                                  void (*fun)(void* arg), void* arg);
void RequestInterrupt(Environment* env, void (*fun)(void* arg), void* arg);
const char* signo_string(int signo);

// Asynchronous cleanup hooks: at environment cleanup `fun(arg, done,
// done_arg)` runs, and cleanup waits until `done(done_arg)` has been called
// on the environment's thread.
using AsyncCleanupHook = void (*)(void* arg, void (*done)(void*),
                                  void* done_arg);
struct ACHHandle;
struct DeleteACHHandle {
  void operator()(ACHHandle* handle) const;
};
using AsyncCleanupHookHandle = std::unique_ptr<ACHHandle, DeleteACHHandle>;

ACHHandle* AddEnvironmentCleanupHookInternal(v8::Isolate* isolate,
                                             AsyncCleanupHook fun, void* arg);
// A hook that has started is left to finish through its completion.
void RemoveEnvironmentCleanupHookInternal(ACHHandle* holder);

inline AsyncCleanupHookHandle AddEnvironmentCleanupHook(v8::Isolate* isolate,
                                                        AsyncCleanupHook fun,
                                                        void* arg) {
  return AsyncCleanupHookHandle(
      AddEnvironmentCleanupHookInternal(isolate, fun, arg));
}
inline void RemoveEnvironmentCleanupHook(AsyncCleanupHookHandle holder) {
  RemoveEnvironmentCleanupHookInternal(holder.get());
}

// --- Linked bindings an embedder adds to one environment; scripts reach
// them with process._linkedBinding(name). The name and private data must
// outlive the environment.

void AddLinkedBinding(Environment* env, const vorn_module& mod);
void AddLinkedBinding(Environment* env, const char* name,
                      addon_context_register_func fn, void* priv);

// --- Encodings.

enum encoding ParseEncoding(const char* encoding,
                            enum encoding default_encoding = LATIN1);
enum encoding ParseEncoding(v8::Isolate* isolate,
                            v8::Local<v8::Value> encoding_v,
                            enum encoding default_encoding = LATIN1);
// A numeric id wins over the name.
enum encoding ParseEncoding(v8::Isolate* isolate,
                            v8::Local<v8::Value> encoding_v,
                            v8::Local<v8::Value> encoding_id,
                            enum encoding default_encoding);
v8::MaybeLocal<v8::Value> TryEncode(v8::Isolate* isolate, const char* buf,
                                    size_t len, enum encoding encoding);
v8::MaybeLocal<v8::Value> TryEncode(v8::Isolate* isolate, const uint16_t* buf,
                                    size_t len);
v8::Local<v8::Value> Encode(v8::Isolate* isolate, const char* buf, size_t len,
                            enum encoding encoding = LATIN1);
v8::Local<v8::Value> Encode(v8::Isolate* isolate, const uint16_t* buf,
                            size_t len);
ssize_t DecodeBytes(v8::Isolate* isolate, v8::Local<v8::Value> val,
                    enum encoding encoding = LATIN1);
ssize_t DecodeWrite(v8::Isolate* isolate, char* buf, size_t buflen,
                    v8::Local<v8::Value> val, enum encoding encoding = LATIN1);
bool StringEqualNoCase(const char* a, const char* b);

// --- Error builders.

v8::Local<v8::Value> ErrnoException(v8::Isolate* isolate, int errorno,
                                    const char* syscall = nullptr,
                                    const char* message = nullptr,
                                    const char* path = nullptr);
v8::Local<v8::Value> UVException(v8::Isolate* isolate, int errorno,
                                 const char* syscall = nullptr,
                                 const char* message = nullptr,
                                 const char* path = nullptr,
                                 const char* dest = nullptr);

// --- Calls from native code into scripts.

// The ids of the resource on whose behalf native code calls into scripts.
// An async_id of 0 means no resource: no before or after events.
struct async_context {
  double async_id;
  double trigger_async_id;
};

// Re-entry into scripts for embedders and add-ons: emits the async hooks'
// before/after events and, when the outermost scope closes, runs the
// microtasks and the next-tick queue. What the wrapped code throws is
// caught and reported as uncaught.
class CallbackScope {
 public:
  CallbackScope(v8::Isolate* isolate, v8::Local<v8::Object> resource,
                async_context asyncContext);
  CallbackScope(Environment* env, v8::Local<v8::Object> resource,
                async_context asyncContext);
  CallbackScope(Environment* env, v8::Global<v8::Object>* resource,
                async_context asyncContext);
  ~CallbackScope();

  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  CallbackScope(CallbackScope&&) = delete;
  CallbackScope& operator=(CallbackScope&&) = delete;

 private:
  std::variant<v8::Local<v8::Object>, v8::Global<v8::Object>*>
      resource_storage_;
  InternalCallbackScope* private_;
  v8::TryCatch try_catch_;
};

v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       v8::Local<v8::Function> callback,
                                       int argc, v8::Local<v8::Value> argv[],
                                       async_context asyncContext);
// A property that is not a function gives undefined, not an error.
v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       v8::Local<v8::String> method, int argc,
                                       v8::Local<v8::Value> argv[],
                                       async_context asyncContext);
v8::MaybeLocal<v8::Value> MakeCallback(v8::Isolate* isolate,
                                       v8::Local<v8::Object> recv,
                                       const char* method, int argc,
                                       v8::Local<v8::Value> argv[],
                                       async_context asyncContext);

// --- Async ids for embedders.

using async_id = double;
async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource,
                            v8::Local<v8::String> name,
                            async_id trigger_async_id = -1);
async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource,
                            std::string_view name,
                            async_id trigger_async_id = -1);
async_context EmitAsyncInit(v8::Isolate* isolate,
                            v8::Local<v8::Object> resource, const char* name,
                            async_id trigger_async_id = -1);
// Without an environment (none given, or none for the isolate's current
// context) nothing is emitted.
void EmitAsyncDestroy(Environment* env, async_context asyncContext);
void EmitAsyncDestroy(v8::Isolate* isolate, async_context asyncContext);
async_id AsyncHooksGetExecutionAsyncId(v8::Isolate* isolate);
async_id AsyncHooksGetExecutionAsyncId(v8::Local<v8::Context> context);
async_id AsyncHooksGetTriggerAsyncId(v8::Isolate* isolate);

// One embedder-made asynchronous resource: construction emits its "init"
// event, destruction its "destroy" event, and its callbacks run with its
// ids and the async context frame current at construction.
class AsyncResource {
 public:
  AsyncResource(v8::Isolate* isolate, v8::Local<v8::Object> resource,
                std::string_view name, async_id trigger_async_id = -1);
  AsyncResource(v8::Isolate* isolate, v8::Local<v8::Object> resource,
                const char* name, async_id trigger_async_id = -1);
  virtual ~AsyncResource();

  AsyncResource(const AsyncResource&) = delete;
  AsyncResource& operator=(const AsyncResource&) = delete;
  AsyncResource(AsyncResource&&) = delete;
  AsyncResource& operator=(AsyncResource&&) = delete;

  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Function> callback,
                                         int argc,
                                         v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(const char* method, int argc,
                                         v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::String> method,
                                         int argc,
                                         v8::Local<v8::Value>* argv);

  v8::Local<v8::Object> get_resource();
  async_id get_async_id() const;
  async_id get_trigger_async_id() const;

  // A callback scope with this resource's ids.
  class CallbackScope : public vorn::CallbackScope {
   public:
    explicit CallbackScope(AsyncResource* res);
  };

 private:
  Environment* env_;
  v8::Global<v8::Object> resource_;
  v8::Global<v8::Value> context_frame_;
  async_context async_context_;
};

// --- The all-in-one environment set-up for embedders.

// The public handle on a start-up snapshot. This engine cannot serialise
// or restore contexts, so no snapshot data exists: every factory returns
// null.
class EmbedderSnapshotData {
 public:
  struct DeleteSnapshotData {
    void operator()(const EmbedderSnapshotData* data) const;
  };
  using Pointer =
      std::unique_ptr<const EmbedderSnapshotData, DeleteSnapshotData>;

  static Pointer BuiltinSnapshotData();
  static Pointer FromBlob(const std::vector<char>& in);
  static Pointer FromBlob(std::string_view in);
  static Pointer FromFile(FILE* in);

  std::vector<char> ToBlob() const;
  void ToFile(FILE* out) const;
  static bool CanUseCustomSnapshotPerIsolate();

  EmbedderSnapshotData(const EmbedderSnapshotData&) = delete;
  EmbedderSnapshotData& operator=(const EmbedderSnapshotData&) = delete;

 private:
  EmbedderSnapshotData(const SnapshotData* impl, bool owns_impl);

  const SnapshotData* impl_;
  bool owns_impl_;
};

// Brings up a loop, an allocator, an isolate registered with the platform,
// its isolate data, a context and an environment, collecting start-up
// errors as texts; destruction tears them down in reverse order.
class CommonEnvironmentSetup {
 public:
  ~CommonEnvironmentSetup();

  // The arguments after `errors` are those of CreateEnvironment after its
  // context. Null, with `errors` filled, on failure.
  template <typename... EnvironmentArgs>
  static std::unique_ptr<CommonEnvironmentSetup> Create(
      MultiIsolatePlatform* platform, std::vector<std::string>* errors,
      EnvironmentArgs&&... env_args);
  // Always null, with the reason in `errors`: no snapshot data can exist
  // (see EmbedderSnapshotData).
  template <typename... EnvironmentArgs>
  static std::unique_ptr<CommonEnvironmentSetup> CreateFromSnapshot(
      MultiIsolatePlatform* platform, std::vector<std::string>* errors,
      const EmbedderSnapshotData* snapshot_data,
      EnvironmentArgs&&... env_args);
  // Always null, with the reason in `errors`: the engine cannot build
  // start-up snapshots.
  static std::unique_ptr<CommonEnvironmentSetup> CreateForSnapshotting(
      MultiIsolatePlatform* platform, std::vector<std::string>* errors,
      const std::vector<std::string>& args = {},
      const std::vector<std::string>& exec_args = {});
  // Only on a set-up made for snapshotting, which cannot exist here.
  EmbedderSnapshotData::Pointer CreateSnapshot();

  uv_loop_t* event_loop() const;
  std::shared_ptr<ArrayBufferAllocator> array_buffer_allocator() const;
  v8::Isolate* isolate() const;
  IsolateData* isolate_data() const;
  Environment* env() const;
  v8::Local<v8::Context> context() const;
  v8::SnapshotCreator* snapshot_creator();

  CommonEnvironmentSetup(const CommonEnvironmentSetup&) = delete;
  CommonEnvironmentSetup& operator=(const CommonEnvironmentSetup&) = delete;
  CommonEnvironmentSetup(CommonEnvironmentSetup&&) = delete;
  CommonEnvironmentSetup& operator=(CommonEnvironmentSetup&&) = delete;

 private:
  struct Impl;
  Impl* impl_;

  CommonEnvironmentSetup(
      MultiIsolatePlatform* platform, std::vector<std::string>* errors,
      std::function<Environment*(const CommonEnvironmentSetup*)> make_env);
  static void AddNoSnapshotError(std::vector<std::string>* errors);
};

template <typename... EnvironmentArgs>
std::unique_ptr<CommonEnvironmentSetup> CommonEnvironmentSetup::Create(
    MultiIsolatePlatform* platform, std::vector<std::string>* errors,
    EnvironmentArgs&&... env_args) {
  std::unique_ptr<CommonEnvironmentSetup> ret(new CommonEnvironmentSetup(
      platform, errors,
      [&](const CommonEnvironmentSetup* setup) -> Environment* {
        return CreateEnvironment(setup->isolate_data(), setup->context(),
                                 std::forward<EnvironmentArgs>(env_args)...);
      }));
  if (!errors->empty()) ret.reset();
  return ret;
}

template <typename... EnvironmentArgs>
std::unique_ptr<CommonEnvironmentSetup>
CommonEnvironmentSetup::CreateFromSnapshot(MultiIsolatePlatform* platform,
                                           std::vector<std::string>* errors,
                                           const EmbedderSnapshotData*,
                                           EnvironmentArgs&&...) {
  CHECK_NOT_NULL(platform);
  CHECK_NOT_NULL(errors);
  AddNoSnapshotError(errors);
  return nullptr;
}

}  // namespace vorn

#endif  // SRC_VORN_H_
