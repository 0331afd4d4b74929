// The state of one isolate (IsolateData) and of one script environment
// (Environment): loop handles, immediates and interrupts, timers, async ids
// and hooks, the cleanup queue and the stop state. An Environment belongs
// to the thread that runs its isolate's loop; other threads reach it only
// through its thread-safe immediates and interrupts and the stop flags.
#ifndef SRC_ENV_H_
#define SRC_ENV_H_

#include <uv.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "aliased_buffer.h"
#include "async_wrap.h"
#include "callback_queue.h"
#include "cleanup_queue.h"
#include "compile_cache.h"
#include "debug_utils.h"
#include "env_properties.h"
#include "intrusive_list.h"
#include "memory_tracker.h"
#include "util.h"
#include "v8.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_options.h"

namespace vorn {

class ArrayBufferAllocator;
class Environment;
class KVStore;
class MultiIsolatePlatform;
class PrincipalRealm;
class Realm;
struct SnapshotData;
// The process exit codes; defined with the process entry.
enum class ExitCode : int;

namespace worker {
class Worker;
}
namespace inspector {
class Agent;
}

// Builds without the inspector compile its call sites out; the
// environment then has no agent and scripts see config.hasInspector false.
#ifndef VORN_HAVE_INSPECTOR
#define VORN_HAVE_INSPECTOR 0
#endif
namespace shadow_realm {
class ShadowRealm;
}
namespace permission {
class Permission;
}

// Embedder-data slots of a runtime context. Other layers use the slots in
// between (contextify records, code-generation switches).
namespace ContextEmbedderIndex {
enum : int {
  kEnvironment = 32,
  kAllowWasmCodeGeneration = 34,
  kAllowCodeGenerationFromStrings = 36,
  kContextifyContext = 37,
  kRealm = 38,
  kContextTag = 39,
};
}  // namespace ContextEmbedderIndex

// A context is the runtime's when slot kContextTag holds this address.
// What the inspector is told about a context.
struct ContextInfo {
  std::string name;
  std::string origin;
  bool is_default = false;
};

class ContextEmbedderTag {
 public:
  static int* const kVornContextTagPtr;

 private:
  static int kVornContextTag;
};

// The marks in internal field 0 by which the runtime recognises its own
// script objects. One process-wide pair, shared by every isolate.
struct PerIsolateWrapperData {
  uint16_t cppgc_wrapper_id;
  uint16_t base_object_wrapper_id;
};

// ---------------------------------------------------------------------------
// Snapshot records. The engine restores no contexts, so these are carried
// in the snapshot container only; see the notes at Environment::Serialize.

struct PropInfo {
  std::string name;
  uint32_t id;
  size_t index;
};

struct IsolateDataSerializeInfo {
  std::vector<size_t> primitives;
  std::vector<PropInfo> template_values;
};

enum class SnapshotFlags : uint32_t {
  kDefault = 0,
  kWithoutCodeCache = 1 << 0,
};

struct SnapshotMetadata {
  enum class Type : uint8_t { kDefault, kFullyCustomized };
  Type type;
  std::string vorn_version;
  std::string vorn_arch;
  std::string vorn_platform;
  SnapshotFlags flags;
};

std::ostream& operator<<(std::ostream& output, const std::vector<size_t>& vec);
std::ostream& operator<<(std::ostream& output,
                         const std::vector<PropInfo>& vec);
std::ostream& operator<<(std::ostream& output,
                         const IsolateDataSerializeInfo& info);
std::ostream& operator<<(std::ostream& output, const SnapshotFlags& flags);
std::ostream& operator<<(std::ostream& output, const SnapshotMetadata& meta);

// ---------------------------------------------------------------------------
// IsolateData: what the environments of one isolate share.

class IsolateData : public MemoryRetainer {
 public:
  IsolateData(v8::Isolate* isolate, uv_loop_t* event_loop,
              MultiIsolatePlatform* platform = nullptr,
              ArrayBufferAllocator* allocator = nullptr,
              const SnapshotData* snapshot_data = nullptr,
              std::shared_ptr<PerIsolateOptions> options = nullptr);
  ~IsolateData() override;
  IsolateData(const IsolateData&) = delete;
  IsolateData& operator=(const IsolateData&) = delete;

  // Without options, a deep copy of the process's per-isolate options.
  static IsolateData* CreateIsolateData(
      v8::Isolate* isolate, uv_loop_t* loop, MultiIsolatePlatform* platform,
      ArrayBufferAllocator* allocator, const SnapshotData* snapshot_data,
      std::shared_ptr<PerIsolateOptions> options);

  SET_MEMORY_INFO_NAME(IsolateData)
  SET_SELF_SIZE(IsolateData)
  void MemoryInfo(MemoryTracker* tracker) const override;

  // Young-generation limit in bytes; 1 until a worker set-up stores it.
  uint64_t max_young_gen_size = 1;
  // Fixed native texts turned into script strings once per isolate.
  std::unordered_map<const char*, v8::Eternal<v8::String>> static_string_cache;

  v8::Isolate* isolate() const { return isolate_; }
  uv_loop_t* event_loop() const { return event_loop_; }
  MultiIsolatePlatform* platform() const { return platform_; }
  ArrayBufferAllocator* allocator() const { return allocator_; }
  const SnapshotData* snapshot_data() const { return snapshot_data_; }
  std::shared_ptr<PerIsolateOptions> options() const { return options_; }
  worker::Worker* worker_context() const { return worker_context_; }
  void set_worker_context(worker::Worker* context);
  bool builds_snapshot() const { return builds_snapshot_; }
  void set_builds_snapshot(bool value) { builds_snapshot_ = value; }

  uint16_t* cppgc_wrapper_id_ptr() const {
    return &wrapper_data_->cppgc_wrapper_id;
  }
  uint16_t* base_object_wrapper_id_ptr() const {
    return &wrapper_data_->base_object_wrapper_id;
  }

#define VP(PropertyName, StringValue) V(v8::Private, PropertyName)
#define VY(PropertyName, StringValue) V(v8::Symbol, PropertyName)
#define VR(PropertyName) V(v8::Private, PropertyName)
#define V(TypeName, PropertyName)                 \
  v8::Local<TypeName> PropertyName() const {      \
    return PropertyName##_.Get(isolate_);         \
  }
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(VP)
  PER_ISOLATE_SYMBOL_PROPERTIES(VY)
  PER_REALM_KEY_PROPERTIES(VR)
#undef V
#undef VR
#undef VY
#undef VP
  // Strings are made when first asked for: a start uses few of them, and
  // each is an atom to make.
#define VS(PropertyName, StringValue)                                  \
  v8::Local<v8::String> PropertyName() const {                         \
    if (PropertyName##_.IsEmpty()) {                                   \
      PropertyName##_.Set(                                             \
          isolate_,                                                    \
          v8::String::NewFromOneByte(                                  \
              isolate_, reinterpret_cast<const uint8_t*>(StringValue), \
              v8::NewStringType::kInternalized,                        \
              static_cast<int>(sizeof(StringValue) - 1))               \
              .ToLocalChecked());                                      \
    }                                                                  \
    return PropertyName##_.Get(isolate_);                              \
  }
  PER_ISOLATE_STRING_PROPERTIES(VS)
#undef VS

  // Templates: set once, by the code that owns the class.
#define V(PropertyName, TypeName)                              \
  v8::Local<TypeName> PropertyName() const {                   \
    return PropertyName##_.Get(isolate_);                      \
  }                                                            \
  void set_##PropertyName(v8::Local<TypeName> value) {         \
    CHECK(PropertyName##_.IsEmpty());                          \
    PropertyName##_.Set(isolate_, value);                      \
  }
  PER_ISOLATE_TEMPLATE_PROPERTIES(V)
#undef V
#define V(BindingName)                                                        \
  v8::Local<v8::ObjectTemplate> BindingName##_binding_template() const {      \
    return BindingName##_binding_template_.Get(isolate_);                     \
  }                                                                           \
  void set_##BindingName##_binding_template(                                  \
      v8::Local<v8::ObjectTemplate> value) {                                  \
    CHECK(BindingName##_binding_template_.IsEmpty());                         \
    BindingName##_binding_template_.Set(isolate_, value);                     \
  }
  PER_ISOLATE_BINDING_TEMPLATES(V)
#undef V

  // The name of an async provider, as the init hook receives it.
  v8::Local<v8::String> provider_string(AsyncWrap::ProviderType index) const {
    return async_wrap_providers_[index].Get(isolate_);
  }

  // The process-wide wrapper-id record and its guard.
  static std::mutex isolate_data_mutex_;
  static std::unordered_map<uint16_t, std::unique_ptr<PerIsolateWrapperData>>
      wrapper_data_map_;

 private:
  void CreateProperties();

#define VP(PropertyName, StringValue) V(v8::Private, PropertyName)
#define VY(PropertyName, StringValue) V(v8::Symbol, PropertyName)
#define VS(PropertyName, StringValue) V(v8::String, PropertyName)
#define VR(PropertyName) V(v8::Private, PropertyName)
#define VT(PropertyName, TypeName) V(TypeName, PropertyName)
#define VB(BindingName) V(v8::ObjectTemplate, BindingName##_binding_template)
#define V(TypeName, PropertyName) v8::Eternal<TypeName> PropertyName##_;
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(VP)
  PER_ISOLATE_SYMBOL_PROPERTIES(VY)
#undef VS
#define VS(PropertyName, StringValue) \
  mutable v8::Eternal<v8::String> PropertyName##_;
  PER_ISOLATE_STRING_PROPERTIES(VS)
  PER_ISOLATE_TEMPLATE_PROPERTIES(VT)
  PER_REALM_KEY_PROPERTIES(VR)
  PER_ISOLATE_BINDING_TEMPLATES(VB)
#undef V
#undef VB
#undef VT
#undef VR
#undef VS
#undef VY
#undef VP

  v8::Eternal<v8::String> async_wrap_providers_[AsyncWrap::PROVIDERS_LENGTH];

  v8::Isolate* const isolate_;
  uv_loop_t* const event_loop_;
  ArrayBufferAllocator* const allocator_;
  MultiIsolatePlatform* platform_;
  const SnapshotData* snapshot_data_;
  bool builds_snapshot_ = false;
  std::shared_ptr<PerIsolateOptions> options_;
  worker::Worker* worker_context_ = nullptr;
  PerIsolateWrapperData* wrapper_data_;
};

// ---------------------------------------------------------------------------
// AsyncHooks: which asynchronous resource runs now and which caused it. Its
// hot state lives in arrays shared with the script side, which reads and
// writes them without calling native code.

class AsyncHooks : public MemoryRetainer {
 public:
  SET_MEMORY_INFO_NAME(AsyncHooks)
  SET_SELF_SIZE(AsyncHooks)
  void MemoryInfo(MemoryTracker* tracker) const override;

  // Counter indices; the script side uses the same ones.
  enum Fields {
    kInit,
    kBefore,
    kAfter,
    kDestroy,
    kPromiseResolve,
    kTotals,
    kCheck,
    kStackLength,
    kUsesExecutionAsyncResource,
    kFieldsCount,
  };

  enum UidFields {
    kExecutionAsyncId,
    kTriggerAsyncId,
    kAsyncIdCounter,
    kDefaultTriggerAsyncId,
    kUidFieldsCount,
  };

  struct SerializeInfo {
    AliasedBufferIndex async_ids_stack;
    AliasedBufferIndex fields;
    AliasedBufferIndex async_id_fields;
    size_t js_execution_async_resources;
    std::vector<size_t> native_execution_async_resources;
  };

  AsyncHooks(v8::Isolate* isolate, const SerializeInfo* info);
  ~AsyncHooks() override = default;

  AliasedUint32Array& fields() { return fields_; }
  AliasedFloat64Array& async_id_fields() { return async_id_fields_; }
  AliasedFloat64Array& async_ids_stack() { return async_ids_stack_; }
  v8::Local<v8::Array> js_execution_async_resources();
  // Empty when no resource is recorded at that level.
  v8::Local<v8::Object> native_execution_async_resource(size_t index);

  void ResetPromiseHooks(v8::Local<v8::Function> init,
                         v8::Local<v8::Function> before,
                         v8::Local<v8::Function> after,
                         v8::Local<v8::Function> resolve);
  // Hands the current promise hooks to the engine for `context`.
  void InstallPromiseHooks(v8::Local<v8::Context> context);
  // [init, before, after, resolve], undefined where unset.
  v8::Local<v8::Array> GetPromiseHooks(v8::Isolate* isolate) const;

  // A resource is a pointer to a local or a persistent handle that must
  // outlive the stack level; null records none.
  using ResourceRef =
      std::variant<v8::Local<v8::Object>*, v8::Global<v8::Object>*>;

  void push_async_context(double async_id, double trigger_async_id,
                          v8::Local<v8::Object>* resource);
  // Without a resource.
  void push_async_context(double async_id, double trigger_async_id,
                          std::nullptr_t = nullptr) {
    push_async_context(async_id, trigger_async_id,
                       static_cast<v8::Local<v8::Object>*>(nullptr));
  }
  void push_async_context(double async_id, double trigger_async_id,
                          v8::Global<v8::Object>* resource);
  // True while levels remain after the pop.
  bool pop_async_context(double async_id);
  void clear_async_id_stack();
  // Triples the stack and rebinds the script property to the new array.
  void grow_async_ids_stack();

  [[noreturn]] void FailWithCorruptedAsyncStack(double expected_async_id);

  SerializeInfo Serialize(v8::Local<v8::Context> context);
  void Deserialize(v8::Local<v8::Context> context);

  // Overrides the trigger id given to resources created in the scope.
  class DefaultTriggerAsyncIdScope {
   public:
    DefaultTriggerAsyncIdScope() = delete;
    explicit DefaultTriggerAsyncIdScope(Environment* env,
                                        double default_trigger_async_id);
    explicit DefaultTriggerAsyncIdScope(AsyncWrap* async_wrap);
    ~DefaultTriggerAsyncIdScope();

    DefaultTriggerAsyncIdScope(const DefaultTriggerAsyncIdScope&) = delete;
    DefaultTriggerAsyncIdScope& operator=(const DefaultTriggerAsyncIdScope&) =
        delete;

   private:
    AsyncHooks* async_hooks_;
    double old_default_trigger_async_id_;
  };

 private:
  friend class Environment;
  inline Environment* env();
  void push_async_context(double async_id, double trigger_async_id,
                          ResourceRef resource, bool has_resource);

  AliasedFloat64Array async_ids_stack_;
  AliasedUint32Array fields_;
  AliasedFloat64Array async_id_fields_;
  v8::Global<v8::Array> js_execution_async_resources_;
  std::deque<ResourceRef> native_execution_async_resources_;
  std::array<v8::Global<v8::Function>, 4> js_promise_hooks_;
  const SerializeInfo* info_;
};

std::ostream& operator<<(std::ostream& output,
                         const AsyncHooks::SerializeInfo& info);

// ---------------------------------------------------------------------------
// Counters and flags shared with the script side of immediates and ticks.

class ImmediateInfo : public MemoryRetainer {
 public:
  enum Fields { kCount, kRefCount, kHasOutstanding, kFieldsCount };

  struct SerializeInfo {
    AliasedBufferIndex fields;
  };

  ImmediateInfo(v8::Isolate* isolate, const SerializeInfo* info);
  ImmediateInfo(const ImmediateInfo&) = delete;
  ImmediateInfo& operator=(const ImmediateInfo&) = delete;

  AliasedUint32Array& fields() { return fields_; }
  uint32_t count() const { return fields_[kCount]; }
  uint32_t ref_count() const { return fields_[kRefCount]; }
  bool has_outstanding() const { return fields_[kHasOutstanding] == 1; }

  void ref_count_inc(uint32_t increment) { fields_[kRefCount] += increment; }
  void ref_count_dec(uint32_t decrement) { fields_[kRefCount] -= decrement; }

  SerializeInfo Serialize(v8::Local<v8::Context> context);
  void Deserialize(v8::Local<v8::Context> context);

  SET_MEMORY_INFO_NAME(ImmediateInfo)
  SET_SELF_SIZE(ImmediateInfo)
  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("fields", fields_);
  }

 private:
  AliasedUint32Array fields_;
};

std::ostream& operator<<(std::ostream& output,
                         const ImmediateInfo::SerializeInfo& info);

// The flags the tick queue shares with native code, and the queue's drain
// count: it goes up each time the tick queue is found empty where ticks
// would run (a callback scope's close, a tick pass), so that script can
// tell whether a tick it owes but never queued would have run by now
// (deferred ticks, lib/internal/process/task_queues.js). A double counts
// every drain exactly for as long as a process can run.
class TickInfo : public MemoryRetainer {
 public:
  enum Fields {
    kHasTickScheduled = 0,
    kHasRejectionToWarn,
    kDrainCount,
    kFieldsCount
  };

  struct SerializeInfo {
    AliasedBufferIndex fields;
  };

  TickInfo(v8::Isolate* isolate, const SerializeInfo* info);
  TickInfo(const TickInfo&) = delete;
  TickInfo& operator=(const TickInfo&) = delete;

  AliasedFloat64Array& fields() { return fields_; }
  bool has_tick_scheduled() const { return fields_[kHasTickScheduled] == 1; }
  // The tick queue was found empty where ticks would run.
  void CountDrain() { fields_[kDrainCount] = fields_[kDrainCount] + 1; }
  bool has_rejection_to_warn() const {
    return fields_[kHasRejectionToWarn] == 1;
  }

  SerializeInfo Serialize(v8::Local<v8::Context> context);
  void Deserialize(v8::Local<v8::Context> context);

  SET_MEMORY_INFO_NAME(TickInfo)
  SET_SELF_SIZE(TickInfo)
  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("fields", fields_);
  }

 private:
  AliasedFloat64Array fields_;
};

std::ostream& operator<<(std::ostream& output,
                         const TickInfo::SerializeInfo& info);

// The environment's part of a snapshot: indices of its script-visible
// arrays. The realm's part is kept opaque here.
struct EnvSerializeInfo {
  AsyncHooks::SerializeInfo async_hooks;
  TickInfo::SerializeInfo tick_info;
  ImmediateInfo::SerializeInfo immediate_info;
  AliasedBufferIndex timeout_info;
  AliasedBufferIndex exit_info;
  AliasedBufferIndex stream_base_state;
  AliasedBufferIndex should_abort_on_uncaught_toggle;
};

// ---------------------------------------------------------------------------
// What cleanup waits for.

// Objects with work to undo at cleanup (external buffers with release
// callbacks, ...). They link themselves in and out.
class Cleanable : public ListNode<Cleanable> {
 public:
  virtual ~Cleanable() = default;

 protected:
  friend class Environment;
  virtual void Clean() = 0;
};

// The wrapper of a libuv handle, as cleanup sees it: it links itself into
// the environment's handle queue while open and leaves it once its close
// callback has run.
class HandleWrapBase : public ListNode<HandleWrapBase> {
 public:
  virtual ~HandleWrapBase() = default;
  // Starts closing; the wrapper leaves the queue when the close completes.
  virtual void CloseForCleanup() = 0;
};

// The wrapper of a libuv request: linked in while the request is in
// flight, unlinked when its completion has run (usually by its
// destructor).
class ReqWrapBase : public ListNode<ReqWrapBase> {
 public:
  virtual ~ReqWrapBase() = default;
  // Asks libuv to cancel; work already running on the thread pool cannot be
  // cancelled and completes normally.
  virtual void Cancel() = 0;
};

// ---------------------------------------------------------------------------
// Stop requests and the environment flags.

namespace StopFlags {
enum Flags : uint32_t {
  kNoFlags = 0,
  // Leave the running script alone; only stop the loop.
  kNoTerminateExecution = 1 << 0,
};
}  // namespace StopFlags

// The bits given at creation (the embedder interface names them too).
namespace EnvironmentFlag {
enum : uint64_t {
  kStandard = 1 << 0,
  kOwnsProcessState = 1 << 1,
  kOwnsInspector = 1 << 2,
  kNoRegisterESMLoader = 1 << 3,
  kTrackUnmanagedFds = 1 << 4,
  kHideConsoleWindows = 1 << 5,
  kNoNativeAddons = 1 << 6,
  kNoGlobalSearchPaths = 1 << 7,
  kNoBrowserGlobals = 1 << 8,
  kNoCreateInspector = 1 << 9,
  kNoStartDebugSignalHandler = 1 << 10,
  kNoWaitForInspectorFrontend = 1 << 11,
};
}  // namespace EnvironmentFlag

// All bits set: let the environment draw a fresh thread id.
constexpr uint64_t kNoThreadId = ~uint64_t{0};

class Environment;
// The number --trace-promises gave `promise`, if it has one.
std::optional<uint32_t> GetPromiseId(Environment* env,
                                     v8::Local<v8::Promise> promise);

class Environment final : public MemoryRetainer {
 public:
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  Environment(Environment&&) = delete;
  Environment& operator=(Environment&&) = delete;

  SET_MEMORY_INFO_NAME(Environment)
  SET_SELF_SIZE(Environment)
  void MemoryInfo(MemoryTracker* tracker) const override;
  bool IsRootNode() const override { return true; }

  // `thread_id` kNoThreadId draws the next id from the process counter.
  Environment(IsolateData* isolate_data, v8::Isolate* isolate,
              const std::vector<std::string>& args,
              const std::vector<std::string>& exec_args,
              const EnvSerializeInfo* env_info, uint64_t flags,
              uint64_t thread_id, std::string_view thread_name = {});
  // Only after the environment was stopped.
  ~Environment() override;

  // Makes the principal realm for `context`; given a record, also restores
  // what this engine can restore of it.
  void InitializeMainContext(v8::Local<v8::Context> context,
                             const EnvSerializeInfo* env_info);
  void DeserializeProperties(const EnvSerializeInfo* info);
  EnvSerializeInfo Serialize();

  // The environment of the given or the current context; null when the
  // context is not the runtime's.
  static Environment* GetCurrent(v8::Isolate* isolate);
  // The environment created last on this thread and still alive: for work
  // that runs outside any context, such as reading a blob cloned in from
  // another thread.
  static Environment* ForCurrentThread();
  static Environment* GetCurrent(v8::Local<v8::Context> context);
  static Environment* GetCurrent(
      const v8::FunctionCallbackInfo<v8::Value>& info);
  template <typename T>
  static Environment* GetCurrent(const v8::PropertyCallbackInfo<T>& info) {
    return GetCurrent(info.GetIsolate());
  }

  // Binding contexts to this environment (slots 32, 37, 38, 39).
  void AssignToContext(v8::Local<v8::Context> context, Realm* realm);
  // The same, announcing the context to the inspector.
  void AssignToContext(v8::Local<v8::Context> context, Realm* realm,
                       const ContextInfo& info);
  void UnassignFromContext(v8::Local<v8::Context> context);
  void TrackShadowRealm(shadow_realm::ShadowRealm* realm);
  void UntrackShadowRealm(shadow_realm::ShadowRealm* realm);
  void ResetPromiseHooks(v8::Local<v8::Function> init,
                         v8::Local<v8::Function> before,
                         v8::Local<v8::Function> after,
                         v8::Local<v8::Function> resolve);

  // --- Loop handles, immediates and interrupts.
  void InitializeLibuv();
  void StartProfilerIdleNotifier();
  static void CheckImmediate(uv_check_t* handle);

  // Environment thread only. A referenced callback keeps the loop alive.
  template <typename Fn>
  void SetImmediate(Fn&& cb, CallbackFlags::Flags flags =
                                 CallbackFlags::kRefedCallback);
  // Any thread. Runs at the loop's next wake-up.
  template <typename Fn>
  void SetImmediateThreadsafe(Fn&& cb, CallbackFlags::Flags flags =
                                           CallbackFlags::kRefedCallback);
  template <typename Fn>
  void QueueThreadsafeImmediate(Fn&& cb, CallbackFlags::Flags flags =
                                             CallbackFlags::kRefedCallback) {
    SetImmediateThreadsafe(std::forward<Fn>(cb), flags);
  }
  // Any thread. Runs at the loop's wake-up or inside running script,
  // whichever comes first.
  template <typename Fn>
  void RequestInterrupt(Fn&& cb);
  template <typename Fn>
  void QueueInterrupt(Fn&& cb) {
    RequestInterrupt(std::forward<Fn>(cb));
  }
  void RunAndClearNativeImmediates(bool only_refed = false);
  void RunAndClearInterrupts();
  bool HasNativeImmediates() const;
  void ToggleImmediateRef(bool ref);
  void RequestInterruptFromV8();

  // Task-queue wake-up references (workers hold the loop through them).
  void add_refs(int64_t by);

  // --- Timers and the loop clock.
  void ScheduleTimer(int64_t duration);
  void ToggleTimerRef(bool ref);
  static void RunTimers(uv_timer_t* handle);
  v8::Local<v8::Value> GetNow() const;
  uint64_t GetNowUint64() const;
  uint64_t timer_base() const { return timer_base_; }

  // --- Stop, cleanup and at-exit callbacks.
  void ExitEnv(StopFlags::Flags flags);
  void RunCleanup();
  void ClosePerEnvHandles();
  void CleanupHandles();
  // Closes a handle of this environment's loop and counts it until its
  // close callback has run.
  template <typename T, typename OnCloseCallback>
  void CloseHandle(T* handle, OnCloseCallback callback);
  void AtExit(void (*cb)(void* arg), void* arg);
  void RunAtExitCallbacks();
  void AddCleanupHook(CleanupQueue::Callback cb, void* arg) {
    cleanup_queue_.Add(cb, arg);
  }
  void RemoveCleanupHook(CleanupQueue::Callback cb, void* arg) {
    cleanup_queue_.Erase(cb, arg);
  }
  v8::MaybeLocal<v8::Value> RunSnapshotSerializeCallback() const;
  v8::MaybeLocal<v8::Value> RunSnapshotDeserializeMain() const;

  // --- Compile cache. Once enabled, the handler stays for the
  // environment's lifetime and is written out by an at-exit callback.
  void InitializeCompileCache();
  CompileCacheEnableResult EnableCompileCache(const std::string& cache_dir,
                                              EnableOption option);
  void FlushCompileCache();
  CompileCacheHandler* compile_cache_handler() const {
    return compile_cache_.get();
  }

  // --- Exit.
  void Exit(ExitCode code);
  void set_process_exit_handler(
      std::function<void(Environment*, ExitCode)>&& handler) {
    process_exit_handler_ = std::move(handler);
  }
  const std::function<void(Environment*, ExitCode)>& process_exit_handler()
      const {
    return process_exit_handler_;
  }
  void stop_sub_worker_contexts();
  void add_sub_worker_context(worker::Worker* context) {
    sub_worker_contexts_.insert(context);
  }
  void remove_sub_worker_context(worker::Worker* context) {
    sub_worker_contexts_.erase(context);
  }
  const std::unordered_set<worker::Worker*>& sub_worker_contexts() const {
    return sub_worker_contexts_;
  }
  Environment* worker_parent_env() const;

  // Linked bindings the embedder added to this environment, chained
  // through zm_link in insertion order; guarded by the mutex, since an
  // embedder thread may add one while scripts look them up.
  std::list<vorn_module>* extra_linked_bindings() {
    return &extra_linked_bindings_;
  }
  vorn_module* extra_linked_bindings_head() {
    return extra_linked_bindings_.empty() ? nullptr
                                          : &extra_linked_bindings_.front();
  }
  std::mutex& extra_linked_bindings_mutex() {
    return extra_linked_bindings_mutex_;
  }

  // --- Inspector. Null when the build has no inspector.
  inspector::Agent* inspector_agent() const {
#if VORN_HAVE_INSPECTOR
    return inspector_agent_.get();
#else
    return nullptr;
#endif
  }
  bool is_in_inspector_console_call() const {
    return is_in_inspector_console_call_;
  }
  void set_is_in_inspector_console_call(bool value) {
    is_in_inspector_console_call_ = value;
  }

  // --- Services.
  static std::string GetCwd(const std::string& exec_path);
  static std::string GetExecPath(const std::vector<std::string>& argv);
  void AddUnmanagedFd(int fd);
  void RemoveUnmanagedFd(int fd);
  uv_buf_t allocate_managed_buffer(size_t suggested_size);
  std::unique_ptr<v8::BackingStore> release_managed_buffer(const uv_buf_t& buf);
  void RunWeakRefCleanup();
  void PrintSyncTrace() const;
  int stack_trace_limit() const;
  // --trace-promises: the isolate's promise hook; prints each promise made
  // and resolved, numbered in order of creation.
  static void TracePromises(v8::PromiseHookType type,
                            v8::Local<v8::Promise> promise,
                            v8::Local<v8::Value> parent);
  // The environment's permission model, configured from its options when
  // the environment is made (defined with the model).
  permission::Permission* permission();
  void add_flags(uint64_t flags) { flags_ |= flags; }

  // --- Accessors.
  v8::Isolate* isolate() const { return isolate_; }
  IsolateData* isolate_data() const { return isolate_data_; }
  uv_loop_t* event_loop() const { return isolate_data_->event_loop(); }
  v8::Local<v8::Context> context() const;
  PrincipalRealm* principal_realm() const { return principal_realm_.get(); }
  const std::shared_ptr<EnvironmentOptions>& options() const {
    return options_;
  }
  const std::vector<std::string>& argv() const { return argv_; }
  const std::vector<std::string>& exec_argv() const { return exec_argv_; }
  const std::string& exec_path() const { return exec_path_; }
  uint64_t flags() const { return flags_; }
  uint64_t thread_id() const { return thread_id_; }
  // Heap snapshots the near-heap-limit handler may still write; 0 when the
  // handler is not installed.
  uint32_t& heap_snapshot_near_heap_limit_remaining() {
    return heap_snapshot_near_heap_limit_remaining_;
  }
  const std::string& thread_name() const { return thread_name_; }
  builtins::BuiltinLoader* builtin_loader() { return &builtin_loader_; }
  EnabledDebugList* enabled_debug_list() { return &enabled_debug_list_; }
  std::shared_ptr<KVStore> env_vars() const { return env_vars_; }
  void set_env_vars(std::shared_ptr<KVStore> env_vars) {
    env_vars_ = std::move(env_vars);
  }
  bool has_serialized_options() const { return has_serialized_options_; }
  void set_has_serialized_options(bool value) {
    has_serialized_options_ = value;
  }
  bool printed_error() const { return printed_error_; }
  void set_printed_error(bool value) { printed_error_ = value; }
  void set_trace_sync_io(bool value) { trace_sync_io_ = value; }
  bool source_maps_enabled() const { return source_maps_enabled_; }
  void set_source_maps_enabled(bool value) { source_maps_enabled_ = value; }
  bool emit_env_nonstring_warning() const {
    return emit_env_nonstring_warning_;
  }
  void set_emit_env_nonstring_warning(bool value) {
    emit_env_nonstring_warning_ = value;
  }
  bool emit_err_name_warning() const { return emit_err_name_warning_; }
  void set_emit_err_name_warning(bool value) {
    emit_err_name_warning_ = value;
  }

  bool owns_process_state() const {
    return flags_ & EnvironmentFlag::kOwnsProcessState;
  }
  bool owns_inspector() const { return flags_ & EnvironmentFlag::kOwnsInspector; }
  bool tracks_unmanaged_fds() const {
    return flags_ & EnvironmentFlag::kTrackUnmanagedFds;
  }
  bool hide_console_windows() const {
    return flags_ & EnvironmentFlag::kHideConsoleWindows;
  }
  bool no_native_addons() const {
    return flags_ & EnvironmentFlag::kNoNativeAddons;
  }
  bool no_global_search_paths() const {
    return flags_ & EnvironmentFlag::kNoGlobalSearchPaths;
  }
  bool no_browser_globals() const {
    return flags_ & EnvironmentFlag::kNoBrowserGlobals;
  }
  bool should_create_inspector() const;
  bool is_main_thread() const { return worker_context() == nullptr; }
  worker::Worker* worker_context() const {
    return isolate_data_->worker_context();
  }

  // Read afresh at every use, from any thread.
  bool is_stopping() const { return stopping_.load(); }
  bool can_call_into_js() const {
    return js_calls_allowed_.load() && !stopping_.load();
  }
  void set_stopping(bool value) { stopping_.store(value); }
  void set_can_call_into_js(bool value) { js_calls_allowed_.store(value); }
  bool cleanup_started() const { return cleanup_started_; }

  AsyncHooks* async_hooks() { return &async_hooks_; }
  ImmediateInfo* immediate_info() { return &immediate_info_; }
  AliasedInt32Array& timeout_info() { return timeout_info_; }
  TickInfo* tick_info() { return &tick_info_; }
  AliasedInt32Array& exit_info() { return exit_info_; }
  AliasedUint32Array& should_abort_on_uncaught_toggle() {
    return should_abort_on_uncaught_toggle_;
  }
  AliasedInt32Array& stream_base_state() { return stream_base_state_; }
  // Element 0 is 1 while the environment runs a start-up snapshot's entry
  // script (scripts see it through the mksnapshot binding).
  AliasedUint8Array& is_building_snapshot_buffer() {
    return is_building_snapshot_buffer_;
  }
  bool loop_handles_initialized() const { return loop_handles_initialized_; }
  // The main instance's bootstrap runs with the engine's warm-up thresholds
  // raised; the environment puts them back once, when bootstrap completes
  // (or when the main script starts, for scripts that never mark it).
  void HoldStartUpTiering() { holds_start_up_tiering_ = true; }
  void EndStartUpTiering();
  bool is_building_snapshot() const {
    return is_building_snapshot_buffer_[0] != 0;
  }
  int32_t should_not_abort_scope_counter() const {
    return should_not_abort_scope_counter_;
  }
  void add_should_not_abort_scope(int32_t by) {
    should_not_abort_scope_counter_ += by;
  }
  enum ExitInfoField { kExiting = 0, kExitCode, kHasExitCode };

  // Callback-scope nesting (the scope runs microtasks and ticks only when
  // the outermost one closes).
  uint64_t callback_scope_depth() const { return callback_scope_depth_; }
  void PushAsyncCallbackScope() { callback_scope_depth_++; }
  void PopAsyncCallbackScope() {
    CHECK_GT(callback_scope_depth_, 0);
    callback_scope_depth_--;
  }
  // The running resource's ids, and the next id from the shared counter.
  double execution_async_id() {
    return async_hooks_.async_id_fields()[AsyncHooks::kExecutionAsyncId];
  }
  double trigger_async_id() {
    return async_hooks_.async_id_fields()[AsyncHooks::kTriggerAsyncId];
  }
  double get_default_trigger_async_id() {
    double default_trigger_async_id =
        async_hooks_.async_id_fields()[AsyncHooks::kDefaultTriggerAsyncId];
    // A negative default means none: use the running resource.
    if (default_trigger_async_id < 0)
      default_trigger_async_id = execution_async_id();
    return default_trigger_async_id;
  }
  double new_async_id() {
    async_hooks_.async_id_fields()[AsyncHooks::kAsyncIdCounter] += 1;
    return async_hooks_.async_id_fields()[AsyncHooks::kAsyncIdCounter];
  }
  std::vector<double>* destroy_async_id_list() {
    return &destroy_async_id_list_;
  }

  uint64_t time_origin() const { return time_origin_; }
  double time_origin_timestamp() const { return time_origin_timestamp_; }
  uint64_t environment_start() const { return environment_start_; }

  ListHead<HandleWrapBase>* handle_wrap_queue() { return &handle_wrap_queue_; }
  ListHead<ReqWrapBase>* req_wrap_queue() { return &req_wrap_queue_; }
  ListHead<Cleanable>* cleanable_queue() { return &cleanable_queue_; }
  void IncreaseWaitingRequestCounter() { request_waiting_++; }
  void DecreaseWaitingRequestCounter() {
    request_waiting_--;
    CHECK_GE(request_waiting_, 0);
  }

  uv_timer_t* timer_handle() { return &timer_handle_; }
  uv_check_t* immediate_check_handle() { return &immediate_check_handle_; }
  uv_idle_t* immediate_idle_handle() { return &immediate_idle_handle_; }

 private:
  void TrackContext(v8::Local<v8::Context> context);
  void UntrackContext(v8::Local<v8::Context> context);
  void PurgeTrackedEmptyContexts();

  v8::Isolate* const isolate_;
  IsolateData* const isolate_data_;

  uv_timer_t timer_handle_;
  uv_check_t immediate_check_handle_;
  uv_idle_t immediate_idle_handle_;
  uv_prepare_t idle_prepare_handle_;
  uv_check_t idle_check_handle_;
  uv_async_t task_queues_async_;
  int64_t task_queues_async_refs_ = 0;
  bool loop_handles_initialized_ = false;
  bool holds_start_up_tiering_ = false;

  std::atomic_bool stopping_{false};
  std::atomic_bool js_calls_allowed_{true};

  AsyncHooks async_hooks_;
  ImmediateInfo immediate_info_;
  AliasedInt32Array timeout_info_;
  TickInfo tick_info_;
  const uint64_t timer_base_;
  std::shared_ptr<KVStore> env_vars_;
  bool printed_error_ = false;
  bool trace_sync_io_ = false;
  bool emit_env_nonstring_warning_ = true;
  bool emit_err_name_warning_ = true;
  bool source_maps_enabled_ = false;
  uint64_t callback_scope_depth_ = 0;
  std::vector<double> destroy_async_id_list_;
  std::unordered_set<shadow_realm::ShadowRealm*> shadow_realms_;

  std::shared_ptr<EnvironmentOptions> options_;
  std::vector<std::string> exec_argv_;
  std::vector<std::string> argv_;
  std::string exec_path_;

  AliasedInt32Array exit_info_;
  AliasedUint32Array should_abort_on_uncaught_toggle_;
  int32_t should_not_abort_scope_counter_ = 0;
  AliasedInt32Array stream_base_state_;
  AliasedUint8Array is_building_snapshot_buffer_;

  uint64_t time_origin_;
  double time_origin_timestamp_;
  uint64_t environment_start_;
  bool has_serialized_options_ = false;

  uint64_t flags_;
  uint64_t thread_id_;
  uint32_t heap_snapshot_near_heap_limit_remaining_ = 0;
  std::string thread_name_;
  std::unordered_set<worker::Worker*> sub_worker_contexts_;

  ListHead<Cleanable> cleanable_queue_;
  ListHead<HandleWrapBase> handle_wrap_queue_;
  ListHead<ReqWrapBase> req_wrap_queue_;
  int32_t pending_handle_closes_ = 0;
  int32_t request_waiting_ = 0;

  EnabledDebugList enabled_debug_list_;
  std::vector<v8::Global<v8::Context>> contexts_;

  std::list<std::pair<void (*)(void*), void*>> at_exit_functions_;

  typedef CallbackQueue<void, Environment*> NativeImmediateQueue;
  NativeImmediateQueue native_immediates_;
  std::mutex native_immediates_threadsafe_mutex_;
  NativeImmediateQueue native_immediates_threadsafe_;
  NativeImmediateQueue native_immediates_interrupts_;
  bool task_queues_async_initialized_ = false;
  std::atomic<Environment**> interrupt_data_{nullptr};

  CleanupQueue cleanup_queue_;
  bool cleanup_started_ = false;

  std::list<vorn_module> extra_linked_bindings_;
  std::mutex extra_linked_bindings_mutex_;

  std::unordered_set<int> unmanaged_fds_;
  uint32_t trace_promise_id_counter_ = 0;

  std::function<void(Environment*, ExitCode)> process_exit_handler_;

  std::unique_ptr<CompileCacheHandler> compile_cache_;
#if VORN_HAVE_INSPECTOR
  std::unique_ptr<inspector::Agent> inspector_agent_;
#endif
  bool is_in_inspector_console_call_ = false;

  std::unique_ptr<PrincipalRealm> principal_realm_;
  std::shared_ptr<permission::Permission> permission_;
  builtins::BuiltinLoader builtin_loader_;
  std::unordered_map<char*, std::unique_ptr<v8::BackingStore>>
      released_allocated_buffers_;

  friend class AsyncHooks;
};

}  // namespace vorn

#endif  // SRC_ENV_H_
