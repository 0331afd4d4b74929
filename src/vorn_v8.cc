// The "v8" binding: heap, space and code statistics through shared arrays,
// the managed C++ heap's (empty) statistics, engine flags, the code-cache
// version tag, the near-heap-limit snapshot handler and the GC profiler.
#include <sys/time.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "aliased_buffer.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "heap_utils.h"
#include "json_writer.h"
#include "memory_tracker.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_diagnostic_filename.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_profiling.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace v8_utils {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::HeapCodeStatistics;
using v8::HeapSpaceStatistics;
using v8::HeapStatistics;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Number;
using v8::Object;
using v8::PropertyAttribute;
using v8::ReadOnly;
using v8::DontDelete;
using v8::String;
using v8::Uint32;
using v8::Value;

// Each row holds a slot number, the HeapStatistics accessor that fills it, and the constant
// scripts use to find it. The table is expanded twice, so both sides agree: V(4, used_heap_size,
// kUsedHeapSizeIndex) makes the update write buffer[4] and makes Initialize set kUsedHeapSizeIndex
// to 4 on the binding.
#define HEAP_STATISTICS_PROPERTIES(V)                                    \
  V(0, total_heap_size, kTotalHeapSizeIndex)                             \
  V(1, total_heap_size_executable, kTotalHeapSizeExecutableIndex)        \
  V(2, total_physical_size, kTotalPhysicalSizeIndex)                     \
  V(3, total_available_size, kTotalAvailableSize)                        \
  V(4, used_heap_size, kUsedHeapSizeIndex)                               \
  V(5, heap_size_limit, kHeapSizeLimitIndex)                             \
  V(6, malloced_memory, kMallocedMemoryIndex)                            \
  V(7, peak_malloced_memory, kPeakMallocedMemoryIndex)                   \
  V(8, does_zap_garbage, kDoesZapGarbageIndex)                           \
  V(9, number_of_native_contexts, kNumberOfNativeContextsIndex)          \
  V(10, number_of_detached_contexts, kNumberOfDetachedContextsIndex)     \
  V(11, total_global_handles_size, kTotalGlobalHandlesSizeIndex)         \
  V(12, used_global_handles_size, kUsedGlobalHandlesSizeIndex)           \
  V(13, external_memory, kExternalMemoryIndex)                           \
  V(14, total_allocated_bytes, kTotalAllocatedBytes)
// Has to equal the number of rows above, here 0 to 14. It sizes the shared array, so with a
// smaller value the last rows would write past its end.
constexpr size_t kHeapStatisticsCount = 15;

// Same scheme for a single heap space. The buffer has room for one space only, so scripts must
// copy the values out before they ask for the next.
#define HEAP_SPACE_STATISTICS_PROPERTIES(V)              \
  V(0, space_size, kSpaceSizeIndex)                      \
  V(1, space_used_size, kSpaceUsedSizeIndex)             \
  V(2, space_available_size, kSpaceAvailableSizeIndex)   \
  V(3, physical_space_size, kPhysicalSpaceSizeIndex)
constexpr size_t kHeapSpaceStatisticsCount = 4;

// Same scheme for code statistics. The slot numbers start at 0 again, as each table has a buffer
// of its own.
#define HEAP_CODE_STATISTICS_PROPERTIES(V)                          \
  V(0, code_and_metadata_size, kCodeAndMetadataSizeIndex)           \
  V(1, bytecode_and_metadata_size, kBytecodeAndMetadataSizeIndex)   \
  V(2, external_script_source_size, kExternalScriptSourceSizeIndex) \
  V(3, cpu_profiler_metadata_size, kCPUProfilerMetaDataSizeIndex)
constexpr size_t kHeapCodeStatisticsCount = 4;

// Holds three arrays of doubles whose memory is shared between native code and scripts. The update
// functions overwrite them in place and return nothing; scripts then read the slots by the
// exported index constants. That way no result object has to be made for each reading.
class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::v8_binding_data;

  BindingData(Realm* realm, Local<Object> object)
      : BaseObject(realm, object),
        heap_statistics_buffer(realm->isolate(), kHeapStatisticsCount),
        heap_space_statistics_buffer(realm->isolate(), kHeapSpaceStatisticsCount),
        heap_code_statistics_buffer(realm->isolate(), kHeapCodeStatisticsCount) {
    Local<Context> context = realm->context();
    Isolate* isolate = realm->isolate();
    // The arrays are put on the binding object once, here, so scripts can keep a reference to them
    // and see later updates through it. A failing Set ends the process through Check.
    object->Set(context, FIXED_ONE_BYTE_STRING(isolate, "heapStatisticsBuffer"),
                heap_statistics_buffer.GetJSArray()).Check();
    object->Set(context, FIXED_ONE_BYTE_STRING(isolate, "heapSpaceStatisticsBuffer"),
                heap_space_statistics_buffer.GetJSArray()).Check();
    object->Set(context, FIXED_ONE_BYTE_STRING(isolate, "heapCodeStatisticsBuffer"),
                heap_code_statistics_buffer.GetJSArray()).Check();
    MakeWeak();
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("heap_statistics_buffer", &heap_statistics_buffer);
    tracker->TrackField("heap_space_statistics_buffer", &heap_space_statistics_buffer);
    tracker->TrackField("heap_code_statistics_buffer", &heap_code_statistics_buffer);
  }
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

  AliasedFloat64Array heap_statistics_buffer;
  AliasedFloat64Array heap_space_statistics_buffer;
  AliasedFloat64Array heap_code_statistics_buffer;
};

namespace {

// The data value is the binding object itself, which Initialize passes along with each function it
// creates. Callers have to allow for null and then leave the buffers as they are.
BindingData* DataOf(const FunctionCallbackInfo<Value>& args) {
  return BaseObject::FromJSObject<BindingData>(args.Data());
}

// The tag depends on the engine's version and flags, so code cached under one tag can be told
// apart from what the running engine would accept.
void CachedDataVersionTag(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(Uint32::NewFromUnsigned(
      args.GetIsolate(), v8::ScriptCompiler::CachedDataVersionTag()));
}

void UpdateHeapStatisticsBuffer(const FunctionCallbackInfo<Value>& args) {
  BindingData* data = DataOf(args);
  if (data == nullptr) return;
  HeapStatistics s;
  args.GetIsolate()->GetHeapStatistics(&s);
  AliasedFloat64Array& buffer = data->heap_statistics_buffer;
// Everything is stored as a double: whole numbers are exact up to 2^53, and does_zap_garbage
// arrives as 0 or 1.
#define V(index, name, _) buffer[index] = static_cast<double>(s.name());
  HEAP_STATISTICS_PROPERTIES(V)
#undef V
}

void UpdateHeapSpaceStatisticsBuffer(const FunctionCallbackInfo<Value>& args) {
  BindingData* data = DataOf(args);
  if (data == nullptr) return;
  // A wrong argument type ends the process here and raises no exception, so the calling script has
  // to pass an unsigned 32-bit integer.
  CHECK(args[0]->IsUint32());
  uint32_t index = args[0].As<Uint32>()->Value();
  HeapSpaceStatistics s;
  bool known = args.GetIsolate()->GetHeapSpaceStatistics(&s, index);
  AliasedFloat64Array& buffer = data->heap_space_statistics_buffer;
// An index the engine doesn't know clears all four slots. Otherwise the numbers of the space read
// before would stay in the buffer and look like an answer.
#define V(i, name, _) buffer[i] = known ? static_cast<double>(s.name()) : 0;
  HEAP_SPACE_STATISTICS_PROPERTIES(V)
#undef V
}

void UpdateHeapCodeStatisticsBuffer(const FunctionCallbackInfo<Value>& args) {
  BindingData* data = DataOf(args);
  if (data == nullptr) return;
  HeapCodeStatistics s;
  args.GetIsolate()->GetHeapCodeAndMetadataStatistics(&s);
  AliasedFloat64Array& buffer = data->heap_code_statistics_buffer;
#define V(index, name, _) buffer[index] = static_cast<double>(s.name());
  HEAP_CODE_STATISTICS_PROPERTIES(V)
#undef V
}

// There is no managed C++ heap: its documented shape, all zeros, as plain
// 64-bit-safe numbers.
void GetCppHeapStatistics(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  CHECK_EQ(args.Length(), 1);
  // The argument is checked for its type only; its value has no influence on the result.
  CHECK(args[0]->IsUint32());
  Local<Object> result = Object::New(isolate);
  // The null prototype leaves just the keys set below. If this or a later Set fails, the function
  // returns without a value and leaves the exception pending.
  if (result->SetPrototypeV2(context, v8::Null(isolate)).IsNothing()) return;
  const char* const zeros[] = {"committed_size_bytes", "resident_size_bytes",
                               "used_size_bytes"};
  for (const char* key : zeros) {
    if (result->Set(context, OneByteString(isolate, key), Number::New(isolate, 0))
            .IsNothing())
      return;
  }
  if (result->Set(context, OneByteString(isolate, "space_statistics"),
                  Array::New(isolate, 0)).IsNothing() ||
      result->Set(context, OneByteString(isolate, "type_names"),
                  Array::New(isolate, 0)).IsNothing())
    return;
  args.GetReturnValue().Set(result);
}

// One sampling heap profile per isolate.
void StartHeapProfile(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  HeapProfileOptions options = ParseHeapProfileOptions(args);
  // The engine returns false when sampling is already running in this isolate. The running profile
  // is left alone and the caller gets an error.
  if (!isolate->GetHeapProfiler()->StartSamplingHeapProfiler(
          options.sample_interval, options.stack_depth,
          static_cast<v8::HeapProfiler::SamplingFlags>(options.flags))) {
    THROW_ERR_HEAP_PROFILE_HAVE_BEEN_STARTED(isolate,
                                             "Heap profile has been started");
  }
}

void StopHeapProfile(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  std::ostringstream out;
  // A false result is reported to the script as a profile that was never started, and nothing is
  // returned.
  if (!SerializeHeapProfile(isolate, out)) {
    THROW_ERR_HEAP_PROFILE_NOT_STARTED(isolate);
    return;
  }
  std::string text = out.str();
  Local<String> result;
  // If the engine can't make a string of the text, no return value is set and the script sees
  // undefined.
  if (String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                          static_cast<int>(text.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void SetFlagsFromString(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Utf8Value flags(args.GetIsolate(), args[0]);
  // Engine flags belong to the whole process, so a change made by one thread also applies to the
  // isolates of the others.
  v8::V8::SetFlagsFromString(*flags, flags.length());
}

void IsStringOneByteRepresentation(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  // Asks how the string is stored and doesn't scan its characters. A string held in two-byte form
  // gives false even if each of its characters would fit into one byte.
  args.GetReturnValue().Set(args[0].As<String>()->IsOneByte());
}

// Environments whose near-limit snapshot is queued (each on its own
// thread).
thread_local std::unordered_set<Environment*> snapshot_queued;

// Second half of the near-limit handling: NearHeapLimitCallback raises the limit and queues this
// function, which then runs outside the collection.
void WriteNearLimitSnapshot(Environment* env) {
  // Done before any return, so that a later approach to the limit can queue a snapshot again.
  snapshot_queued.erase(env);
  uint32_t& remaining = env->heap_snapshot_near_heap_limit_remaining();
  // The count may have dropped to zero between queuing and running, for example through
  // RemoveNearHeapLimitHandler; then nothing is written.
  if (remaining == 0) return;
  // Counted before the write, so an attempt that fails uses up its turn too. With one left, the
  // count is already 0 while the snapshot is written, and reaching the limit again in that time
  // queues no further one.
  remaining--;
  std::string directory = env->options()->diagnostic_dir;
  // The same choice of directory as in SetHeapSnapshotNearHeapLimitJS, where write permission is
  // checked for it. The two have to change together, or the check would cover a different
  // directory from the one written to.
  if (directory.empty()) directory = Environment::GetCwd(env->exec_path());
  std::string path = heap::WriteSnapshotToDirectory(env, directory);
  // An empty path means that no snapshot was written; the message is then left out.
  if (!path.empty()) fprintf(stderr, "Wrote snapshot to %s\n", path.c_str());
  // The raised limit is given back once the heap is small again.
  env->isolate()->AutomaticallyRestoreInitialHeapLimit(0.95);
}

// Near the heap limit: room for the snapshot (the young generation's
// size), which is taken at the next safe point (this runs inside a
// collection, where nothing may allocate), until the number of snapshots
// asked for is used up.
size_t NearHeapLimitCallback(void* data, size_t current_heap_limit,
                             size_t initial_heap_limit) {
  auto* env = static_cast<Environment*>(data);
  // Handing back the current limit means no extra room. This happens when no snapshots are left,
  // and also while one is queued, so the limit goes up only once for each queued snapshot.
  if (env->heap_snapshot_near_heap_limit_remaining() == 0 ||
      snapshot_queued.count(env) != 0)
    return current_heap_limit;
  snapshot_queued.insert(env);
  env->RequestInterrupt(WriteNearLimitSnapshot);
  // With a limit of 100 MB and a young generation of at most 16 MB, the engine may now grow to 116
  // MB.
  return current_heap_limit + env->isolate_data()->max_young_gen_size;
}

void SetHeapSnapshotNearHeapLimitJS(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsUint32());
  uint32_t limit = args[0].As<Uint32>()->Value();
  // The limit is a number of snapshots. Zero would install a handler that never does anything, so
  // it is treated as a mistake by the caller and ends the process.
  CHECK_GT(limit, 0);
  std::string directory = env->options()->diagnostic_dir;
  if (directory.empty()) directory = Environment::GetCwd(env->exec_path());
  permission::Permission* permission = env->permission();
  // Permission is checked now, while there is a script call to throw into. The snapshot itself is
  // written later, from an interrupt.
  if (!permission->Allows(env, permission::PermissionScope::kFileSystemWrite,
                          directory)) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kFileSystemWrite, directory);
    return;
  }
  InstallNearHeapLimitHandler(env, limit);
}

// --- GC profiler ---------------------------------------------------------

const char* GCTypeName(uint8_t type) {
  // The cases are the engine's collection kinds, each a single bit. Callbacks get one kind at a
  // time; a combined value such as 3 would come out as "Unknown".
  switch (type) {
    case 1: return "Scavenge";
    case 2: return "MinorMarkSweep";
    case 4: return "MarkSweepCompact";
    case 8: return "IncrementalMarking";
    case 16: return "ProcessWeakCallbacks";
    default: return "Unknown";
  }
}

int64_t WallClockMillis() {
  struct timeval tv;
  // A failed clock reading gives 0, not an error, so the report is still complete.
  if (gettimeofday(&tv, nullptr) != 0) return 0;
  // Widened before the multiplication, so the product is computed in 64 bits. A reading of 5 s and
  // 250999 µs gives 5250; the rest of the millisecond is cut off.
  return static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// Adds two keys, heapStatistics and heapSpaceStatistics, to whatever object the writer has open.
// Both live readings and stored nursery records pass through here, which gives all entries of a
// report the same shape. The caller opens and closes the surrounding object.
void WriteHeapStatistics(JSONWriter* writer, HeapStatistics& s,
                         HeapSpaceStatistics* spaces, size_t space_count) {
  writer->json_objectstart("heapStatistics");
  writer->json_keyvalue("totalHeapSize", static_cast<uint64_t>(s.total_heap_size()));
  writer->json_keyvalue("totalHeapSizeExecutable",
                        static_cast<uint64_t>(s.total_heap_size_executable()));
  writer->json_keyvalue("totalPhysicalSize", static_cast<uint64_t>(s.total_physical_size()));
  writer->json_keyvalue("totalAvailableSize",
                        static_cast<uint64_t>(s.total_available_size()));
  writer->json_keyvalue("totalGlobalHandlesSize",
                        static_cast<uint64_t>(s.total_global_handles_size()));
  writer->json_keyvalue("usedGlobalHandlesSize",
                        static_cast<uint64_t>(s.used_global_handles_size()));
  writer->json_keyvalue("usedHeapSize", static_cast<uint64_t>(s.used_heap_size()));
  writer->json_keyvalue("heapSizeLimit", static_cast<uint64_t>(s.heap_size_limit()));
  writer->json_keyvalue("mallocedMemory", static_cast<uint64_t>(s.malloced_memory()));
  writer->json_keyvalue("externalMemory", static_cast<uint64_t>(s.external_memory()));
  writer->json_keyvalue("peakMallocedMemory",
                        static_cast<uint64_t>(s.peak_malloced_memory()));
  writer->json_objectend();
  writer->json_arraystart("heapSpaceStatistics");
  for (size_t i = 0; i < space_count; i++) {
    HeapSpaceStatistics& space = spaces[i];
    writer->json_start();
    writer->json_keyvalue("spaceName", std::string(space.space_name()));
    writer->json_keyvalue("spaceSize", static_cast<uint64_t>(space.space_size()));
    writer->json_keyvalue("spaceUsedSize", static_cast<uint64_t>(space.space_used_size()));
    writer->json_keyvalue("spaceAvailableSize",
                          static_cast<uint64_t>(space.space_available_size()));
    writer->json_keyvalue("physicalSpaceSize",
                          static_cast<uint64_t>(space.physical_space_size()));
    writer->json_end();
  }
  writer->json_arrayend();
}

// Takes a live reading of the isolate at the moment of the call and writes it out. It therefore
// has to be called at the very point it is meant to describe, before or after the collection.
void SetHeapStatistics(JSONWriter* writer, Isolate* isolate) {
  HeapStatistics heap;
  isolate->GetHeapStatistics(&heap);
  std::vector<HeapSpaceStatistics> spaces(isolate->NumberOfHeapSpaces());
  for (size_t i = 0; i < spaces.size(); i++)
    isolate->GetHeapSpaceStatistics(&spaces[i], i);
  WriteHeapStatistics(writer, heap, spaces.data(), spaces.size());
}

// Writes a JSON report of collections while they happen. Start opens the outer object and its
// "statistics" array, the engine's callbacks append one entry per collection, and Stop closes both
// and returns the text. The state only moves forward, from kInitialized through kStarted to
// kStopped, so one object yields one report.
class GCProfiler : public BaseObject {
 public:
  enum class State { kInitialized, kStarted, kStopped };

  GCProfiler(Environment* env, Local<Object> object)
      : BaseObject(env, object), writer_(out_, false) {
    MakeWeak();
  }

  ~GCProfiler() override {
    // The engine holds bare pointers to this object, so the callbacks must be gone before its
    // memory is. In kInitialized none have been registered yet and there is nothing to remove.
    if (state_ != State::kInitialized) {
      env()->isolate()->RemoveGCPrologueCallback(BeforeGC, this);
      env()->isolate()->RemoveGCEpilogueCallback(AfterGC, this);
      env()->isolate()->RemoveGCRecordCallback(OnNurseryGC, this);
    }
  }

  static void New(const FunctionCallbackInfo<Value>& args) {
    CHECK(args.IsConstructCall());
    new GCProfiler(Environment::GetCurrent(args), args.This());
  }

  static void Start(const FunctionCallbackInfo<Value>& args) {
    GCProfiler* profiler;
    ASSIGN_OR_RETURN_UNWRAP(&profiler, args.This());
    // A second start is ignored, and so is one after Stop, because the JSON text can't be opened
    // twice.
    if (profiler->state_ != State::kInitialized) return;
    // The object and the array opened here stay open until Stop; entries written by the callbacks
    // land inside the array.
    profiler->writer_.json_start();
    profiler->writer_.json_keyvalue("version", 1);
    profiler->writer_.json_keyvalue("startTime", WallClockMillis());
    profiler->writer_.json_arraystart("statistics");
    Isolate* isolate = args.GetIsolate();
    // 31 is 1 + 2 + 4 + 8 + 16, the kinds that GCTypeName knows. The profiler is passed as data,
    // since the callbacks are static.
    isolate->AddGCPrologueCallback(BeforeGC, profiler,
                                   static_cast<v8::GCType>(31));
    isolate->AddGCEpilogueCallback(AfterGC, profiler,
                                   static_cast<v8::GCType>(31));
    // Nursery collections arrive afterwards, taken down as they ran.
    isolate->AddGCRecordCallback(OnNurseryGC, profiler);
    profiler->state_ = State::kStarted;
  }

  static void Stop(const FunctionCallbackInfo<Value>& args) {
    GCProfiler* profiler;
    ASSIGN_OR_RETURN_UNWRAP(&profiler, args.This());
    // Without a running profile, or on a second call, no value is set and the script gets
    // undefined.
    if (profiler->state_ != State::kStarted) return;
    // Nursery records that are still waiting are written now. They must come before the array is
    // closed, or their entries would end up outside it.
    args.GetIsolate()->DeliverGCRecords();
    profiler->writer_.json_arrayend();
    profiler->writer_.json_keyvalue("endTime", WallClockMillis());
    profiler->writer_.json_end();
    profiler->state_ = State::kStopped;
    std::string text = profiler->out_.str();
    Local<String> result;
    if (String::NewFromUtf8(args.GetIsolate(), text.data(), v8::NewStringType::kNormal,
                            static_cast<int>(text.size()))
            .ToLocal(&result))
      args.GetReturnValue().Set(result);
  }

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(GCProfiler)
  SET_SELF_SIZE(GCProfiler)

 private:
  static void BeforeGC(Isolate* isolate, v8::GCType type,
                       v8::GCCallbackFlags flags, void* data) {
    auto* profiler = static_cast<GCProfiler*>(data);
    // A collection can begin inside another one. The entry of the outer one is still open then, so
    // the inner one gets no entry of its own.
    if (profiler->current_gc_type_ != 0) return;
    JSONWriter& writer = profiler->writer_;
    writer.json_start();
    writer.json_keyvalue("gcType", GCTypeName(static_cast<uint8_t>(type)));
    writer.json_objectstart("beforeGC");
    SetHeapStatistics(&writer, isolate);
    writer.json_objectend();
    // The entry is left open on purpose: this marks which kind opened it, and AfterGC adds the
    // remaining keys and closes it.
    profiler->current_gc_type_ = static_cast<uint8_t>(type);
    // Taken last, so that the time spent gathering and writing statistics doesn't count towards
    // the cost.
    profiler->start_time_ = uv_hrtime();
  }

  static void AfterGC(Isolate* isolate, v8::GCType type,
                      v8::GCCallbackFlags flags, void* data) {
    auto* profiler = static_cast<GCProfiler*>(data);
    // Only the kind that opened the entry may close it. If 4 is open and 16 runs inside it,
    // BeforeGC skips the 16, its end is ignored here because 16 is not 4, and the end of 4 closes
    // the entry.
    if (static_cast<uint8_t>(type) != profiler->current_gc_type_) return;
    profiler->current_gc_type_ = 0;
    JSONWriter& writer = profiler->writer_;
    // Nanoseconds divided by 1000 give microseconds: 2500000 ns is written as 2500. The clock is
    // read before the second round of statistics, which is thus left out of the cost.
    writer.json_keyvalue("cost", (uv_hrtime() - profiler->start_time_) / 1000.0);
    profiler->start_time_ = 0;
    writer.json_objectstart("afterGC");
    SetHeapStatistics(&writer, isolate);
    writer.json_objectend();
    writer.json_end();
  }

  // A whole entry at once, from what the engine's nursery callback took down
  // inside the collection.
  static void OnNurseryGC(Isolate* isolate, const Isolate::GCRecord& record,
                          void* data) {
    auto* profiler = static_cast<GCProfiler*>(data);
    // While an entry is open, a whole new one would be nested inside it and spoil the report, so
    // the record is passed over.
    if (profiler->current_gc_type_ != 0) return;
    // WriteHeapStatistics takes its arguments as non-const, while the record is const; hence the
    // local copy.
    Isolate::GCRecord copy = record;
    JSONWriter& writer = profiler->writer_;
    writer.json_start();
    writer.json_keyvalue("gcType", GCTypeName(static_cast<uint8_t>(copy.type)));
    writer.json_objectstart("beforeGC");
    WriteHeapStatistics(&writer, copy.heap_before, copy.spaces_before,
                        copy.space_count);
    writer.json_objectend();
    // Uses the two times stored in the record, not the current clock, because this runs after the
    // collection is over. The unit is the same as in AfterGC.
    writer.json_keyvalue("cost", (copy.end_ns - copy.start_ns) / 1000.0);
    writer.json_objectstart("afterGC");
    WriteHeapStatistics(&writer, copy.heap_after, copy.spaces_after,
                        copy.space_count);
    writer.json_objectend();
    writer.json_end();
  }

  uint64_t start_time_ = 0;
  // Zero means that no entry is open; otherwise it holds the kind whose end will close the entry.
  uint8_t current_gc_type_ = 0;
  State state_ = State::kInitialized;
  // Must be declared before writer_, which is constructed with a reference to it: members are
  // built in the order of declaration.
  std::ostringstream out_;
  JSONWriter writer_;
};

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Realm* realm = Realm::GetCurrent(context);
  Environment* env = realm->env();
  Isolate* isolate = realm->isolate();
  // Weak: lives as long as the binding object the scripts keep.
  realm->AddBindingData<BindingData>(target);

  // The binding object goes along as the data of each function, and DataOf finds the shared
  // buffers through it. Functions made without it would leave the buffers untouched.
  auto method = [&](const char* name, v8::FunctionCallback callback) {
    Local<v8::Function> fn =
        v8::Function::New(context, callback, target).ToLocalChecked();
    target->Set(context, OneByteString(isolate, name), fn).Check();
  };
  method("cachedDataVersionTag", CachedDataVersionTag);
  method("setHeapSnapshotNearHeapLimit", SetHeapSnapshotNearHeapLimitJS);
  method("updateHeapStatisticsBuffer", UpdateHeapStatisticsBuffer);
  method("updateHeapCodeStatisticsBuffer", UpdateHeapCodeStatisticsBuffer);
  method("getCppHeapStatistics", GetCppHeapStatistics);

  size_t spaces = isolate->NumberOfHeapSpaces();
  Local<Array> names = Array::New(isolate, static_cast<int>(spaces));
  // The position of a name is the index that updateHeapSpaceStatisticsBuffer expects, so scripts
  // can walk this list and request each space by its position.
  for (size_t i = 0; i < spaces; i++) {
    HeapSpaceStatistics space;
    isolate->GetHeapSpaceStatistics(&space, i);
    names->Set(context, static_cast<uint32_t>(i),
               OneByteString(isolate, space.space_name())).Check();
  }
  target->Set(context, OneByteString(isolate, "kHeapSpaces"), names).Check();
  method("updateHeapSpaceStatisticsBuffer", UpdateHeapSpaceStatisticsBuffer);

// Publishes the slot numbers of all three tables on one object. Constant names must differ between
// tables, but numbers may repeat: kTotalHeapSizeIndex and kSpaceSizeIndex are both 0, each for its
// own buffer.
#define V(index, name, constant)                                          \
  target->Set(context, OneByteString(isolate, #constant),                 \
              Integer::New(isolate, index)).Check();
  HEAP_STATISTICS_PROPERTIES(V)
  HEAP_CODE_STATISTICS_PROPERTIES(V)
  HEAP_SPACE_STATISTICS_PROPERTIES(V)
#undef V

  method("startHeapProfile", StartHeapProfile);
  method("stopHeapProfile", StopHeapProfile);
  method("setFlagsFromString", SetFlagsFromString);
  method("isStringOneByteRepresentation", IsStringOneByteRepresentation);

  // Constants made this way can be neither overwritten nor deleted by scripts, unlike the methods
  // and index constants above, which are set as ordinary properties.
  auto constant = [&](Local<Object> on, const char* name, int value) {
    on->DefineOwnProperty(context, OneByteString(isolate, name),
                          Integer::New(isolate, value),
                          static_cast<PropertyAttribute>(ReadOnly | DontDelete))
        .Check();
  };
  // The values are bits and can be combined, for instance 1 | 4 = 5. StartHeapProfile casts the
  // flags to the engine's enum without translating them, so the numbers have to equal the engine's
  // own.
  constant(target, "kSamplingNoFlags", 0);
  constant(target, "kSamplingForceGC", 1);
  constant(target, "kSamplingIncludeObjectsCollectedByMajorGC", 2);
  constant(target, "kSamplingIncludeObjectsCollectedByMinorGC", 4);

  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, GCProfiler::New);
  // Needed before the first instance is made: the internal fields link the script object to its
  // GCProfiler, and start and stop unwrap it from there.
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "start", GCProfiler::Start);
  SetProtoMethod(isolate, t, "stop", GCProfiler::Stop);
  SetConstructorFunction(context, target, "GCProfiler", t);

  Local<Object> levels = Object::New(isolate);
  constant(levels, "DETAILED", 1);
  constant(levels, "BRIEF", 0);
  target->DefineOwnProperty(context, OneByteString(isolate, "detailLevel"), levels,
                            ReadOnly).Check();
  (void)env;
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // Names each callback that Initialize exposes to scripts, so that a startup snapshot can refer
  // to its address. The collection callbacks of GCProfiler are absent because they are registered
  // only when a profile starts.
  registry->Register(CachedDataVersionTag);
  registry->Register(SetHeapSnapshotNearHeapLimitJS);
  registry->Register(UpdateHeapStatisticsBuffer);
  registry->Register(UpdateHeapCodeStatisticsBuffer);
  registry->Register(UpdateHeapSpaceStatisticsBuffer);
  registry->Register(GetCppHeapStatistics);
  registry->Register(StartHeapProfile);
  registry->Register(StopHeapProfile);
  registry->Register(SetFlagsFromString);
  registry->Register(IsStringOneByteRepresentation);
  registry->Register(GCProfiler::New);
  registry->Register(GCProfiler::Start);
  registry->Register(GCProfiler::Stop);
}

}  // namespace

void InstallNearHeapLimitHandler(Environment* env, uint32_t limit) {
  // Removing first keeps a repeated call from registering the callback twice. The 0 tells the
  // engine to leave the present heap limit as it is.
  env->isolate()->RemoveNearHeapLimitCallback(NearHeapLimitCallback, 0);
  env->isolate()->AddNearHeapLimitCallback(NearHeapLimitCallback, env);
  // Replaces what was left from an earlier call instead of adding to it: installing with 3 after
  // one of 2 snapshots was taken allows 3 more.
  env->heap_snapshot_near_heap_limit_remaining() = limit;
}

void RemoveNearHeapLimitHandler(Environment* env) {
  // An interrupt that is already queued can still run after this; it finds the count at 0 and
  // returns without writing.
  env->heap_snapshot_near_heap_limit_remaining() = 0;
  // The set is keyed by address, so a leftover entry would make a later environment at the same
  // address look as if its snapshot were already queued.
  snapshot_queued.erase(env);
  env->isolate()->RemoveNearHeapLimitCallback(NearHeapLimitCallback, 0);
}

}  // namespace v8_utils

VORN_BINDING_CONTEXT_AWARE_INTERNAL(v8, v8_utils::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(v8, v8_utils::RegisterExternalReferences)

}  // namespace vorn
