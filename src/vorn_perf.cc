// The "performance" binding and the per-environment performance state:
// milestones, observer counts, garbage-collection entries and the
// event-loop-delay histograms. The libuv loop counters are not offered:
// this libuv has no loop metrics query.
#include "tracing/trace_event.h"
#include "vorn_perf.h"

#include <sys/time.h>
#include <uv.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "env-inl.h"
#include "histogram.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {
namespace performance {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::GCCallbackFlags;
using v8::GCType;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::Value;

namespace {

// Wall-clock time since the Unix epoch in microseconds: 2 s and 500 us give 2000500. This clock
// can be set back or forward, so durations here are taken from uv_hrtime instead.
double TimestampMicros() {
  uv_timeval64_t tv;
  uv_gettimeofday(&tv);
  return static_cast<double>(tv.tv_sec) * 1e6 + static_cast<double>(tv.tv_usec);
}

}  // namespace

// Read during static initialization, the same instant on two clocks: monotonic nanoseconds here,
// wall-clock microseconds below. The two must not be mixed in one subtraction.
const uint64_t performance_process_start = uv_hrtime();
const double performance_process_start_timestamp = TimestampMicros();
// 0 stands for "not recorded"; GetPerformanceState then leaves the V8 milestone at -1.
uint64_t performance_v8_start = 0;

// Each V line becomes one case, so a new milestone needs a line here as well as a name in
// Initialize. A value outside the list ends in UNREACHABLE.
const char* GetPerformanceMilestoneName(PerformanceMilestone milestone) {
  switch (milestone) {
#define V(constant, name)                             \
  case VORN_PERFORMANCE_MILESTONE_##constant:         \
    return name;
    V(TIME_ORIGIN_TIMESTAMP, "timeOriginTimestamp")
    V(TIME_ORIGIN, "timeOrigin")
    V(ENVIRONMENT, "environment")
    V(VORN_START, "vornStart")
    V(V8_START, "v8Start")
    V(LOOP_START, "loopStart")
    V(LOOP_EXIT, "loopExit")
    V(BOOTSTRAP_COMPLETE, "bootstrapComplete")
#undef V
    default:
      UNREACHABLE();
  }
}

// One buffer of 88 bytes backs both arrays: eight milestones of 8 bytes fill 0 to 63, and six
// observer counts of 4 bytes fill 64 to 87. Adding a milestone or an entry type changes these
// numbers. The class has to declare root before the two arrays, since members are built in
// declaration order and both are laid over it.
PerformanceState::PerformanceState(Isolate* isolate, uint64_t time_origin,
                                   double time_origin_timestamp)
    : root(isolate, 88),
      milestones(isolate, 0, VORN_PERFORMANCE_MILESTONE_COUNT, root),
      observers(isolate, 64, VORN_PERFORMANCE_ENTRY_TYPE_COUNT, root) {
  // -1 marks a milestone not reached yet.
  for (size_t i = 0; i < VORN_PERFORMANCE_MILESTONE_COUNT; i++) {
    milestones[i] = -1.;
  }
  // The two origins are stored directly, not through Mark, so they cause no trace event.
  milestones[VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN] =
      static_cast<double>(time_origin);
  milestones[VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN_TIMESTAMP] =
      time_origin_timestamp;
}

// Stores the time, overwriting an earlier mark, and reports it to tracing if the category is on.
// Nanoseconds as a double are exact up to 2^53, about 104 days of clock; past that they round
// slightly.
void PerformanceState::Mark(PerformanceMilestone milestone, uint64_t ts) {
  milestones[milestone] = static_cast<double>(ts);
  // Looked up once per process and shared by the environments that mark milestones.
  static tracing::TraceCategory bootstrap("vorn,vorn.bootstrap");
  if (bootstrap.enabled()) {
    // 7 is the index of the last milestone; the bound has to grow with the list.
    CHECK_LE(static_cast<int>(milestone), 7);
    // Trace timestamps are in microseconds, so 1234567 ns is passed as 1234.
    tracing::AddTraceEventWithTimestamp(
        'I', bootstrap.flag(), GetPerformanceMilestoneName(milestone), 0, 16,
        nullptr, static_cast<int64_t>(ts / 1000));
  }
}

namespace {

// Environments come and go on their own threads; the table only maps them.
std::mutex states_mutex;
// Owns the states. Holding them through unique_ptr keeps their addresses fixed when the table
// grows, so pointers from GetPerformanceState stay good until FreeState runs.
std::unordered_map<Environment*, std::unique_ptr<PerformanceState>> states;

// Cleanup hook, run when the environment goes away. Pointers to its state must not be used
// afterwards, and a later GetPerformanceState would build a new state.
void FreeState(void* data) {
  std::lock_guard<std::mutex> lock(states_mutex);
  states.erase(static_cast<Environment*>(data));
}

}  // namespace

// Finds the environment's state or builds it on first use. The lock is released between the lookup
// and the insertion, so V8 allocation and tracing do not run under it; this relies on one
// environment not being asked for from two threads at once.
PerformanceState* GetPerformanceState(Environment* env) {
  {
    std::lock_guard<std::mutex> lock(states_mutex);
    auto it = states.find(env);
    if (it != states.end()) return it->second.get();
  }
  auto state = std::make_unique<PerformanceState>(
      env->isolate(), env->time_origin(), env->time_origin_timestamp());
  // These moments passed before the state existed, so they are filled in from recorded times
  // rather than from the clock.
  state->Mark(VORN_PERFORMANCE_MILESTONE_ENVIRONMENT, env->environment_start());
  state->Mark(VORN_PERFORMANCE_MILESTONE_VORN_START, performance_process_start);
  if (performance_v8_start != 0) {
    state->Mark(VORN_PERFORMANCE_MILESTONE_V8_START, performance_v8_start);
  }
  // Taken before the move below leaves state empty.
  PerformanceState* result = state.get();
  {
    std::lock_guard<std::mutex> lock(states_mutex);
    states.emplace(env, std::move(state));
  }
  // Reached only when a state was built, so the hook is added once per state.
  env->AddCleanupHook(FreeState, env);
  return result;
}

void MarkMilestone(Environment* env, PerformanceMilestone milestone) {
  GetPerformanceState(env)->Mark(milestone, uv_hrtime());
}

namespace {
// Declared ahead because DeliverEntry needs it, while the definition stands further down beside
// the table of type names it uses.
void CallEntryCallback(Environment* env, int type, Local<Value> name,
                       Local<Value> start, Local<Value> duration,
                       Local<Value> details);
}  // namespace

// Reads a count that script code changes directly through the observerCounts array, so asking
// costs no call into JavaScript.
bool HasObservers(Environment* env, PerformanceEntryType type) {
  return GetPerformanceState(env)->observers[type] != 0;
}

// Entry point for entries made by native code; scripts use Notify. Both end in CallEntryCallback.
void DeliverEntry(Environment* env, PerformanceEntryType type, const char* name,
                  double start, double duration,
                  std::initializer_list<EntryDetail> details) {
  // Tested before anything is allocated, so an entry nobody observes costs little more than a
  // lookup.
  if (!HasObservers(env, type) ||
      env->principal_realm()->performance_entry_callback().IsEmpty()) {
    return;
  }
  Isolate* isolate = env->isolate();
  // Callers may come from native code with no handle scope or entered context, so both are set up
  // here.
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  Local<Object> object = Object::New(isolate);
  for (const EntryDetail& detail : details) {
    // A detail is text when its text pointer is set and a number otherwise.
    Local<Value> value = detail.text != nullptr
                             ? OneByteString(isolate, detail.text).As<Value>()
                             : Number::New(isolate, detail.number).As<Value>();
    if (object->Set(context, OneByteString(isolate, detail.name), value)
            .IsNothing()) {
      // The store threw: the entry is dropped and the exception left pending for the caller.
      return;
    }
  }
  CallEntryCallback(env, type, OneByteString(isolate, name),
                    Number::New(isolate, start), Number::New(isolate, duration),
                    object);
}

namespace {

// The callback is kept on the principal realm, where CallEntryCallback looks for it, so a call
// from another realm stops at the CHECK. A second call replaces the callback.
void SetupPerformanceObservers(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK_EQ(realm->kind(), Realm::Kind::kPrincipal);
  CHECK(args[0]->IsFunction());
  realm->set_performance_entry_callback(args[0].As<Function>());
}

// Indexed by PerformanceEntryType, so the order has to follow the enum.
const char* const kEntryTypeNames[] = {"gc",  "http", "http2",
                                       "net", "dns",  "quic"};
// Catches a missing or extra name, but not two names in the wrong order.
static_assert(arraysize(kEntryTypeNames) == VORN_PERFORMANCE_ENTRY_TYPE_COUNT);

// The index found serves as both entry type and observer slot: "net" gives 3. Unknown names give
// -1.
int EntryTypeIndex(const std::string& type) {
  for (int i = 0; i < VORN_PERFORMANCE_ENTRY_TYPE_COUNT; i++) {
    if (type == kEntryTypeNames[i]) return i;
  }
  return -1;
}

// Every entry reaches the callback here, in its one shape: name, type,
// start, duration, details. The result is dropped; a throw stays pending.
void CallEntryCallback(Environment* env, int type, Local<Value> name,
                       Local<Value> start, Local<Value> duration,
                       Local<Value> details) {
  Local<Function> callback =
      env->principal_realm()->performance_entry_callback();
  // The last observer may have gone since the entry was made.
  if (callback.IsEmpty() || GetPerformanceState(env)->observers[type] == 0) {
    return;
  }
  Local<Context> context = env->context();
  Local<Value> argv[] = {name,
                         OneByteString(env->isolate(), kEntryTypeNames[type]),
                         start, duration, details};
  if (callback->Call(context, context->Global(), arraysize(argv), argv)
          .IsEmpty()) {
    return;
  }
}

// notify(name, type, start, duration, details): an entry made by a script.
void Notify(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Utf8Value type(env->isolate(), args[1]);
  int index = EntryTypeIndex(*type);
  // An unknown type is ignored without an error. The check also keeps -1 from being used as an
  // index in CallEntryCallback.
  if (index < 0) return;
  CallEntryCallback(env, index, args[0], args[2], args[3], args[4]);
}

// Nanoseconds to milliseconds: 2500000 becomes 2.5. libuv counts idle time only on a loop
// configured with UV_METRICS_IDLE_TIME and otherwise reports 0.
void LoopIdleTime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uint64_t idle_time = uv_metrics_idle_time(env->event_loop());
  args.GetReturnValue().Set(1.0 * idle_time / 1e6);
}

void MarkBootstrapComplete(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  // Another realm of the same environment would overwrite the milestone, as they share one state.
  CHECK_EQ(realm->kind(), Realm::Kind::kPrincipal);
  MarkMilestone(realm->env(), VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE);
}

// Collections nested in a tracked one are not reported on their own.
void GarbageCollectionPrologue(Isolate* isolate, GCType type,
                               GCCallbackFlags flags, void* data) {
  auto* env = static_cast<Environment*>(data);
  // Only a lookup at this point, since installing the tracking has already built the state.
  // Building it here would allocate on the V8 heap in the middle of a collection.
  PerformanceState* state = GetPerformanceState(env);
  // 0 means no collection is being tracked. Otherwise the outer one keeps its start time and type.
  if (state->gc_type_in_progress != 0) return;
  state->gc_start_time = uv_hrtime();
  state->gc_type_in_progress = static_cast<uint16_t>(type);
}

// Runs on the environment's thread from the immediate queue, outside the
// collection: only here may scripts run. A throw is reported by the
// immediate queue like any callback's.
void DeliverGarbageCollectionEntry(Environment* env, double start,
                                   double duration, uint32_t kind,
                                   uint32_t flags) {
  DeliverEntry(env, VORN_PERFORMANCE_ENTRY_TYPE_GC, "gc", start, duration,
               {{"kind", static_cast<double>(kind)},
                {"flags", static_cast<double>(flags)}});
}

void GarbageCollectionEpilogue(Isolate* isolate, GCType type,
                               GCCallbackFlags flags, void* data) {
  auto* env = static_cast<Environment*>(data);
  PerformanceState* state = GetPerformanceState(env);
  // The end of a nested collection of another type; the tracked one is still running.
  if (static_cast<uint16_t>(type) != state->gc_type_in_progress) return;
  // Cleared before the observer test. If it were left set when nobody observes, the prologue would
  // take each later collection for a nested one.
  state->gc_type_in_progress = 0;
  if (state->observers[VORN_PERFORMANCE_ENTRY_TYPE_GC] == 0) return;
  uint64_t now = uv_hrtime();
  // Milliseconds since the environment's time origin: an origin of 1000000000 ns and a start of
  // 1005000000 ns give 5.
  double start =
      static_cast<double>(state->gc_start_time - env->time_origin()) / 1e6;
  double duration = static_cast<double>(now) / 1e6 -
                    static_cast<double>(state->gc_start_time) / 1e6;
  // Copied into locals so that the callback captures plain values and depends on neither this call
  // nor the state, whose times the next collection may overwrite.
  uint32_t kind = static_cast<uint32_t>(type);
  uint32_t callback_flags = static_cast<uint32_t>(flags);
  // Unreferenced: a pending entry never keeps the loop alive.
  env->SetImmediate(
      [start, duration, kind, callback_flags](Environment* env) {
        // Whether anyone still observes is asked again in DeliverEntry, as that may have changed
        // while the immediate was waiting.
        DeliverGarbageCollectionEntry(env, start, duration, kind,
                                      callback_flags);
      },
      CallbackFlags::kUnrefedCallback);
}

// A nursery collection, handed over after it ran with its own times.
void NurseryCollectionRecord(Isolate* isolate,
                             const Isolate::GCRecord& record, void* data) {
  auto* env = static_cast<Environment*>(data);
  PerformanceState* state = GetPerformanceState(env);
  // Dropped if it ran inside a tracked collection, by the same rule as in the prologue, or if
  // nobody observes collections.
  if (state->gc_type_in_progress != 0 ||
      state->observers[VORN_PERFORMANCE_ENTRY_TYPE_GC] == 0) {
    return;
  }
  double start =
      static_cast<double>(record.start_ns - env->time_origin()) / 1e6;
  // Subtracted as integers first, so no nanoseconds are lost: 7250000 - 7000000 = 250000 ns, which
  // is 0.25 ms.
  double duration = static_cast<double>(record.end_ns - record.start_ns) / 1e6;
  uint32_t kind = static_cast<uint32_t>(record.type);
  uint32_t callback_flags = static_cast<uint32_t>(record.flags);
  // Deferred like the epilogue's entry, so that scripts run later from the immediate queue.
  env->SetImmediate(
      [start, duration, kind, callback_flags](Environment* env) {
        DeliverGarbageCollectionEntry(env, start, duration, kind,
                                      callback_flags);
      },
      CallbackFlags::kUnrefedCallback);
}

// Serves both as cleanup hook and as the body of RemoveGarbageCollectionTracking. The function and
// data pairs have to match those passed when adding, or V8 would not find the callbacks to remove.
void StopGarbageCollectionTracking(void* data) {
  auto* env = static_cast<Environment*>(data);
  // Forgets a collection that is under way, as its epilogue will no longer arrive to clear the
  // mark.
  GetPerformanceState(env)->gc_type_in_progress = 0;
  env->isolate()->RemoveGCPrologueCallback(GarbageCollectionPrologue, env);
  env->isolate()->RemoveGCEpilogueCallback(GarbageCollectionEpilogue, env);
  env->isolate()->RemoveGCRecordCallback(NurseryCollectionRecord, env);
}

// Expects to be paired with one removal.
void InstallGarbageCollectionTracking(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  GetPerformanceState(env)->gc_type_in_progress = 0;
  env->isolate()->AddGCPrologueCallback(GarbageCollectionPrologue, env);
  env->isolate()->AddGCEpilogueCallback(GarbageCollectionEpilogue, env);
  env->isolate()->AddGCRecordCallback(NurseryCollectionRecord, env);
  // The callbacks hold a bare env pointer, so they have to be gone before the environment is.
  env->AddCleanupHook(StopGarbageCollectionTracking, env);
}

void RemoveGarbageCollectionTracking(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The hook is withdrawn first and its function then called by hand, so it does not run a second
  // time at cleanup.
  env->RemoveCleanupHook(StopGarbageCollectionTracking, env);
  StopGarbageCollectionTracking(env);
}

// The event-loop-delay monitor: either a timer that records the gaps
// between its ticks, or one sample per loop iteration.
void CreateELDHistogram(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int64_t interval = args[0].As<Integer>()->Value();
  // Checked in both modes, though the per-iteration histogram makes no further use of the
  // interval.
  CHECK_GT(interval, 0);
  Histogram::Options options;
  if (args[1]->IsTrue()) {
    options.lowest = 1;
    BaseObjectPtr<IterationHistogram> histogram =
        IterationHistogram::Create(env, options);
    // If creation failed, the pointer is empty and the script gets undefined.
    if (histogram) args.GetReturnValue().Set(histogram->object());
    return;
  }
  options.lowest = 1000;
  BaseObjectPtr<IntervalHistogram> histogram = IntervalHistogram::Create(
      env, static_cast<int32_t>(interval),
      [](Histogram& histogram) {
        // Comes before the tracing test, so the histogram fills whether or not anyone traces.
        const uint64_t delta = histogram.RecordDelta();
        static tracing::TraceCategory event_loop(
            "vorn,vorn.perf,vorn.perf.event_loop");
        if (!event_loop.enabled()) return;
        // Counters as whole 64-bit values: a delay above 2.1 s in
        // nanoseconds would wrap a 32-bit one.
        const struct {
          const char* name;
          // Mean and standard deviation are computed with fractions and cut to whole nanoseconds
          // here: 1500.7 is traced as 1500.
          int64_t value;
        } counters[] = {
            {"delay", static_cast<int64_t>(delta)},
            {"min", histogram.Min()},
            {"max", histogram.Max()},
            {"mean", static_cast<int64_t>(histogram.Mean())},
            {"stddev", static_cast<int64_t>(histogram.Stddev())},
        };
        // Each figure becomes a counter event of its own name with a single argument, "value", so
        // five events go out per tick.
        for (const auto& counter : counters) {
          tracing::TraceArgs args;
          args.Int("value", counter.value);
          tracing::AddTraceEvent('C', event_loop.flag(), counter.name, 0, 0,
                                 &args);
        }
      },
      options);
  if (histogram) args.GetReturnValue().Set(histogram->object());
}

void SlowPerformanceNow(const FunctionCallbackInfo<Value>& args) {
  // Subtracted as integers before the conversion, which keeps the full precision: 1500000 ns gives
  // 1.5 ms. It counts from the process start, not from the environment's own time origin.
  double now = static_cast<double>(uv_hrtime() - performance_process_start);
  args.GetReturnValue().Set(now / 1e6);
}

// Defines a number that scripts can neither change nor delete. Non-enumerable ones can still be
// read by name but do not show up when the object's keys are listed.
void DefineConstant(Local<Context> context, Local<Object> target,
                    const char* name, double value, bool enumerable) {
  Isolate* isolate = context->GetIsolate();
  int attributes = v8::ReadOnly | v8::DontDelete;
  if (!enumerable) attributes |= v8::DontEnum;
  target
      ->DefineOwnProperty(context,
                          v8::String::NewFromUtf8(isolate, name).ToLocalChecked(),
                          Number::New(isolate, value),
                          static_cast<PropertyAttribute>(attributes))
      .Check();
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  // Builds the state if this is its first use, which also fills in the early milestones.
  PerformanceState* state = GetPerformanceState(env);

  HistogramBase::Initialize(env->isolate_data(), target);
  SetMethod(context, target, "setupObservers", SetupPerformanceObservers);
  SetMethod(context, target, "installGarbageCollectionTracking",
            InstallGarbageCollectionTracking);
  SetMethod(context, target, "removeGarbageCollectionTracking",
            RemoveGarbageCollectionTracking);
  SetMethod(context, target, "createELDHistogram", CreateELDHistogram);
  SetMethod(context, target, "notify", Notify);
  SetMethod(context, target, "loopIdleTime", LoopIdleTime);
  SetMethod(context, target, "markBootstrapComplete", MarkBootstrapComplete);
  SetMethodNoSideEffect(context, target, "now", SlowPerformanceNow);

  // The script raises and lowers the counts through this array, and native code here only reads
  // them.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "observerCounts"),
            state->observers.GetJSArray())
      .Check();
  // Shares memory with the state, so milestones marked later show up without another call.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "milestones"),
            state->milestones.GetJSArray())
      .Check();

  Local<Object> constants = Object::New(isolate);
  // Entries carry V8's collection type and flags as raw numbers, so these have to equal the bits
  // in GCType and GCCallbackFlags. Flags can be combined: 20 is FORCED (4) plus
  // ALL_AVAILABLE_GARBAGE (16).
  static const struct {
    const char* name;
    double value;
  } kGcConstants[] = {
      {"VORN_PERFORMANCE_GC_MAJOR", 4},
      {"VORN_PERFORMANCE_GC_MINOR", 1},
      {"VORN_PERFORMANCE_GC_MINOR_MARK_SWEEP", 2},
      {"VORN_PERFORMANCE_GC_INCREMENTAL", 8},
      {"VORN_PERFORMANCE_GC_WEAKCB", 16},
      {"VORN_PERFORMANCE_GC_FLAGS_NO", 0},
      {"VORN_PERFORMANCE_GC_FLAGS_CONSTRUCT_RETAINED", 2},
      {"VORN_PERFORMANCE_GC_FLAGS_FORCED", 4},
      {"VORN_PERFORMANCE_GC_FLAGS_SYNCHRONOUS_PHANTOM_PROCESSING", 8},
      {"VORN_PERFORMANCE_GC_FLAGS_ALL_AVAILABLE_GARBAGE", 16},
      {"VORN_PERFORMANCE_GC_FLAGS_ALL_EXTERNAL_MEMORY", 32},
      {"VORN_PERFORMANCE_GC_FLAGS_SCHEDULE_IDLE", 64},
  };
  for (const auto& c : kGcConstants) {
    DefineConstant(context, constants, c.name, c.value, true);
  }
// The name is turned into a string and the value is taken from the enum, so these constants follow
// the enum by themselves.
#define V(name, value) \
  DefineConstant(context, constants, #name, value, false);
  V(VORN_PERFORMANCE_ENTRY_TYPE_GC, VORN_PERFORMANCE_ENTRY_TYPE_GC)
  V(VORN_PERFORMANCE_ENTRY_TYPE_HTTP, VORN_PERFORMANCE_ENTRY_TYPE_HTTP)
  V(VORN_PERFORMANCE_ENTRY_TYPE_HTTP2, VORN_PERFORMANCE_ENTRY_TYPE_HTTP2)
  V(VORN_PERFORMANCE_ENTRY_TYPE_NET, VORN_PERFORMANCE_ENTRY_TYPE_NET)
  V(VORN_PERFORMANCE_ENTRY_TYPE_DNS, VORN_PERFORMANCE_ENTRY_TYPE_DNS)
  V(VORN_PERFORMANCE_ENTRY_TYPE_QUIC, VORN_PERFORMANCE_ENTRY_TYPE_QUIC)
  for (int i = 0; i < VORN_PERFORMANCE_MILESTONE_COUNT; i++) {
    // Indexed by the milestone's value, which is also its slot in the milestones array, so the
    // order has to match the enum. Nothing here checks that.
    static const char* const kNames[] = {
        "VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN_TIMESTAMP",
        "VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN",
        "VORN_PERFORMANCE_MILESTONE_ENVIRONMENT",
        "VORN_PERFORMANCE_MILESTONE_VORN_START",
        "VORN_PERFORMANCE_MILESTONE_V8_START",
        "VORN_PERFORMANCE_MILESTONE_LOOP_START",
        "VORN_PERFORMANCE_MILESTONE_LOOP_EXIT",
        "VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE"};
    DefineConstant(context, constants, kNames[i], i, false);
  }
#undef V
  // The attributes protect the property on the binding object, so it cannot be replaced or
  // deleted.
  target
      ->DefineOwnProperty(context, FIXED_ONE_BYTE_STRING(isolate, "constants"),
                          constants,
                          static_cast<PropertyAttribute>(v8::ReadOnly |
                                                         v8::DontDelete))
      .Check();
}

// Has to name each callback that Initialize installs, for the startup snapshot. The histogram
// classes register their own methods, which is why they are called here too.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetupPerformanceObservers);
  registry->Register(InstallGarbageCollectionTracking);
  registry->Register(RemoveGarbageCollectionTracking);
  registry->Register(Notify);
  registry->Register(LoopIdleTime);
  registry->Register(CreateELDHistogram);
  registry->Register(MarkBootstrapComplete);
  registry->Register(SlowPerformanceNow);
  HistogramBase::RegisterExternalReferences(registry);
  IntervalHistogram::RegisterExternalReferences(registry);
  IterationHistogram::RegisterExternalReferences(registry);
}

}  // namespace
}  // namespace performance

VORN_BINDING_CONTEXT_AWARE_INTERNAL(performance, performance::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(performance,
                                performance::RegisterExternalReferences)

}  // namespace vorn
