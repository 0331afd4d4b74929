// IsolateData: the per-isolate property tables, made once per isolate, and
// the printers of the isolate's snapshot record.
#include <ostream>

#include "env-inl.h"
#include "vorn_env_var.h"

namespace vorn {

// Fills the tables of engine handles that belong to one isolate and prints snapshot records as C++
// source text. CreateIsolateData settles the options, then the constructor stores its arguments,
// picks up the wrapper ids and ends with CreateProperties, which makes the symbols, provider names
// and templates. The wrapper map and its mutex are static, so isolates of one process share them
// and lookups must hold the lock. The stream operators at the end need no isolate and only write
// to the stream they are given.
std::mutex IsolateData::isolate_data_mutex_;
std::unordered_map<uint16_t, std::unique_ptr<PerIsolateWrapperData>>
    IsolateData::wrapper_data_map_;

namespace {
// The id pair that marks the runtime's script objects in internal field 0.
constexpr uint16_t kDefaultCppGCEmbedderID = 0x90de;
}  // namespace

IsolateData::IsolateData(v8::Isolate* isolate, uv_loop_t* event_loop,
                         MultiIsolatePlatform* platform,
                         ArrayBufferAllocator* allocator,
                         const SnapshotData* snapshot_data,
                         std::shared_ptr<PerIsolateOptions> options)
    : isolate_(isolate),
      event_loop_(event_loop),
      allocator_(allocator),
      platform_(platform),
      snapshot_data_(snapshot_data),
      options_(std::move(options)) {
  {
    // The map is shared by isolates that may start on different threads, so lookup and insertion
    // happen under one lock. The block ends before CreateProperties() runs, which keeps engine
    // work outside the lock.
    std::lock_guard<std::mutex> lock(isolate_data_mutex_);
    auto it = wrapper_data_map_.find(kDefaultCppGCEmbedderID);
    if (it == wrapper_data_map_.end()) {
      // The first isolate makes the entry with the ids 0x90de and 0x90df; later ones find it and
      // reuse the same object.
      auto pair = wrapper_data_map_.emplace(
          kDefaultCppGCEmbedderID,
          new PerIsolateWrapperData{kDefaultCppGCEmbedderID,
                                    static_cast<uint16_t>(
                                        kDefaultCppGCEmbedderID + 1)});
      it = pair.first;
    }
    // The raw pointer stays valid when the map grows, because the map holds a unique_ptr and the
    // object itself does not move.
    wrapper_data_ = it->second.get();
  }
  // Contexts are never restored from a snapshot on this engine, so the
  // properties are always made afresh.
  CreateProperties();
}

IsolateData::~IsolateData() = default;

// The caller owns the returned object. Null options are replaced by a clone of the process-wide
// defaults, so the isolate gets an object of its own. The options lock is released before the
// constructor takes the wrapper map's lock, so the two are not nested here.
IsolateData* IsolateData::CreateIsolateData(
    v8::Isolate* isolate, uv_loop_t* loop, MultiIsolatePlatform* platform,
    ArrayBufferAllocator* allocator, const SnapshotData* snapshot_data,
    std::shared_ptr<PerIsolateOptions> options) {
  if (!options) {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    options = per_process::cli_options->per_isolate->Clone();
  }
  return new IsolateData(isolate, loop, platform, allocator, snapshot_data,
                         std::move(options));
}

void IsolateData::set_worker_context(worker::Worker* context) {
  // The worker can be set once; a second call after a non-null one fails this check.
  CHECK_EQ(worker_context_, nullptr);
  worker_context_ = context;
}

// Each list macro is expanded with a V that sets one member per entry, so a property added to a
// list is created here without further edits. V must be undefined before the next list redefines
// it.
void IsolateData::CreateProperties() {
  v8::Isolate::Scope isolate_scope(isolate_);
  // The strings, symbols and template made below are local handles that end with this scope; what
  // has to last is stored through Set() or the template setter.
  v8::HandleScope handle_scope(isolate_);

#define V(PropertyName, StringValue)                                        \
  PropertyName##_.Set(                                                      \
      isolate_, v8::Private::New(isolate_, OneByteString(isolate_, StringValue)));
  PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V)
#undef V
#define V(PropertyName)                                                     \
  PropertyName##_.Set(                                                      \
      isolate_, v8::Private::New(isolate_, OneByteString(isolate_, #PropertyName)));
  PER_REALM_KEY_PROPERTIES(V)
#undef V
#define V(PropertyName, StringValue)                                        \
  PropertyName##_.Set(                                                      \
      isolate_, v8::Symbol::New(isolate_, OneByteString(isolate_, StringValue)));
  PER_ISOLATE_SYMBOL_PROPERTIES(V)
#undef V
  // The per-isolate strings are made on first use (env.h).

  int index = 0;
// Slots are filled in list order, the first provider at index 0, so the array needs at least as
// many slots as the list has entries.
#define V(Provider)                                                       \
  async_wrap_providers_[index++].Set(isolate_,                           \
                                     OneByteString(isolate_, #Provider));
  VORN_ASYNC_PROVIDER_TYPES(V)
#undef V

  // Plain binding objects carry the two base-object fields.
  v8::Local<v8::ObjectTemplate> templ = v8::ObjectTemplate::New(isolate_);
  templ->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  set_binding_data_default_template(templ);

  CreateEnvProxyTemplate(this);
}

void IsolateData::MemoryInfo(MemoryTracker* tracker) const {
// Strings that have not been used yet are still empty and are skipped, so the report covers what
// exists and asks for nothing else.
#define V(PropertyName, StringValue)                                 \
  if (!PropertyName##_.IsEmpty())                                    \
    tracker->TrackField(#PropertyName, PropertyName());
  PER_ISOLATE_SYMBOL_PROPERTIES(V)
  PER_ISOLATE_STRING_PROPERTIES(V)
#undef V
  tracker->TrackFieldWithSize("async_wrap_providers",
                              sizeof(async_wrap_providers_),
                              "async_wrap_providers");
  tracker->TrackFieldWithSize("platform", sizeof(void*),
                              "MultiIsolatePlatform");
}

// ---------------------------------------------------------------------------
// Printers of the snapshot records, in the initializer form of generated
// snapshot sources.

std::ostream& operator<<(std::ostream& output, const std::vector<size_t>& vec) {
  // The values 1 and 2 print as "{ 1, 2,  }"; the comma after the last value is legal in a C++
  // initializer. An empty vector gives just the braces.
  output << "{ ";
  for (size_t value : vec) output << value << ", ";
  output << " }";
  return output;
}

std::ostream& operator<<(std::ostream& output,
                         const std::vector<PropInfo>& vec) {
  output << "{\n";
  for (const PropInfo& info : vec) {
    // The name is written between quotes as it stands, without escaping, so it must be valid
    // inside a string literal.
    output << "  { \"" << info.name << "\", " << info.id << ", " << info.index
           << " },\n";
  }
  output << "}";
  return output;
}

std::ostream& operator<<(std::ostream& output,
                         const IsolateDataSerializeInfo& info) {
  // Each marker is a line comment in the output and needs its newline, or it would swallow the
  // values that follow.
  output << "{\n"
         << "// -- primitive begins --\n"
         << info.primitives << ",\n"
         << "// -- primitive ends --\n"
         << "// -- template_values begins --\n"
         << info.template_values << ",\n"
         << "// -- template_values ends --\n"
         << "}";
  return output;
}

std::ostream& operator<<(std::ostream& output, const SnapshotFlags& flags) {
  // The cast is part of the printed text, since a plain number does not convert to an enum in an
  // initializer. A value of 3 prints as static_cast<SnapshotFlags>(3).
  output << "static_cast<SnapshotFlags>(" << static_cast<uint32_t>(flags)
         << ")";
  return output;
}

std::ostream& operator<<(std::ostream& output, const SnapshotMetadata& meta) {
  // Fields are printed by position, so their order has to match the struct. Each comma comes
  // before the trailing comment, where it still counts as code. A type other than kDefault prints
  // as kFullyCustomized.
  output << "{\n"
         << "  "
         << (meta.type == SnapshotMetadata::Type::kDefault
                 ? "SnapshotMetadata::Type::kDefault"
                 : "SnapshotMetadata::Type::kFullyCustomized")
         << ", // type\n"
         << "  \"" << meta.vorn_version << "\", // vorn_version\n"
         << "  \"" << meta.vorn_arch << "\", // vorn_arch\n"
         << "  \"" << meta.vorn_platform << "\", // vorn_platform\n"
         << "  " << meta.flags << ", // flags\n"
         << "}";
  return output;
}

}  // namespace vorn
