// The "trace_events" binding: category sets that the trace_events module's
// tracing objects enable and disable on the trace agent, the enabled
// categories, a live flag byte per category group, the state-update
// handler, and the two script trace functions (the engine has none, so
// they are the runtime's own).
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "base_object-inl.h"
#include "env-inl.h"
#include "permission/permission.h"
#include "string_bytes.h"
#include "vorn_errors.h"
#include "tracing/agent.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Uint8Array;
using v8::Value;

class VornCategorySet : public BaseObject {
 public:
  static void New(const FunctionCallbackInfo<Value>& args);
  static void Enable(const FunctionCallbackInfo<Value>& args);
  static void Disable(const FunctionCallbackInfo<Value>& args);

  const std::set<std::string>& GetCategories() const { return categories_; }

  void MemoryInfo(MemoryTracker* tracker) const override {
    for (const std::string& name : categories_)
      tracker->TrackField("categories", name);
  }
  SET_MEMORY_INFO_NAME(VornCategorySet)
  SET_SELF_SIZE(VornCategorySet)

 private:
  VornCategorySet(Environment* env, Local<Object> wrap,
                  std::set<std::string>&& categories)
      : BaseObject(env, wrap), categories_(std::move(categories)) {
    MakeWeak();
  }

  bool enabled_ = false;
  const std::set<std::string> categories_;
};

namespace {

void GetEnabledCategories(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  tracing::Agent* agent = tracing::Agent::GetInstance();
  if (agent == nullptr) return;
  const std::string categories = agent->GetEnabledCategories();
  if (categories.empty()) return;
  Local<Value> result;
  if (ToV8Value(env->context(), categories, env->isolate()).ToLocal(&result))
    args.GetReturnValue().Set(result);
}

// Calls the principal realm's trace-category state function with whether
// "vorn,vorn.async_hooks" is recorded, so the async-hook trace events
// follow their category.
void CallTraceStateHandler(Environment* env) {
  if (!env->owns_process_state() || !env->can_call_into_js()) return;
  PrincipalRealm* realm = env->principal_realm();
  if (realm == nullptr) return;
  Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  Local<Function> handler = realm->trace_category_state_function();
  if (handler.IsEmpty()) return;
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  static tracing::TraceCategory async_hooks("vorn,vorn.async_hooks");
  Local<Value> enabled = v8::Boolean::New(isolate, async_hooks.enabled());
  v8::TryCatch try_catch(isolate);
  if (handler->Call(context, v8::Undefined(isolate), 1, &enabled).IsEmpty() &&
      try_catch.HasCaught() && !try_catch.HasTerminated()) {
    PrintCaughtException(isolate, context, try_catch);
  }
}

// One per environment that registered a handler. The controller calls it on
// the thread that starts or stops recording: only the environment's own
// thread calls into its scripts.
class TraceStateObserver : public v8::TracingController::TraceStateObserver {
 public:
  explicit TraceStateObserver(Environment* env) : env_(env) {}
  void OnTraceEnabled() override { Update(); }
  void OnTraceDisabled() override { Update(); }

 private:
  void Update() {
    if (Isolate::TryGetCurrent() != env_->isolate()) return;
    CallTraceStateHandler(env_);
  }
  Environment* env_;
};

std::mutex observers_mutex;
std::unordered_map<Environment*, std::unique_ptr<TraceStateObserver>>
    observers;

void RemoveTraceStateObserver(void* data) {
  auto* env = static_cast<Environment*>(data);
  std::unique_ptr<TraceStateObserver> observer;
  {
    std::lock_guard<std::mutex> lock(observers_mutex);
    auto it = observers.find(env);
    if (it == observers.end()) return;
    observer = std::move(it->second);
    observers.erase(it);
  }
  if (tracing::Agent* agent = tracing::Agent::GetInstance())
    agent->RemoveTraceStateObserver(observer.get());
}

void SetTraceCategoryStateUpdateHandler(
    const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  Environment* env = realm->env();
  env->principal_realm()->set_trace_category_state_function(
      args[0].As<Function>());
  tracing::Agent* agent = tracing::Agent::GetInstance();
  if (agent == nullptr || !env->owns_process_state()) return;
  TraceStateObserver* observer;
  {
    std::lock_guard<std::mutex> lock(observers_mutex);
    auto& slot = observers[env];
    if (slot) return;
    slot = std::make_unique<TraceStateObserver>(env);
    observer = slot.get();
  }
  env->AddCleanupHook(RemoveTraceStateObserver, env);
  // Recording already on (from the command line) calls it at once.
  agent->AddTraceStateObserver(observer);
}

// A one-byte view of the group's flag: scripts test it without calling
// into native code, and it changes in place as recording starts and stops.
void GetCategoryEnabledBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Isolate* isolate = args.GetIsolate();
  Utf8Value name(isolate, args[0]);
  const uint8_t* flag =
      tracing::TraceEventHelper::GetCategoryGroupEnabled(*name);
  // The byte belongs to the controller for the life of the process.
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      const_cast<uint8_t*>(flag), 1, BackingStore::EmptyDeleter, nullptr);
  Local<ArrayBuffer> buffer = ArrayBuffer::New(isolate, std::move(store));
  args.GetReturnValue().Set(Uint8Array::New(buffer, 0, 1));
}

// The flag byte of a category group named by a script. Groups are few and
// named again and again: each is looked up once per thread.
const uint8_t* ScriptCategoryFlag(Isolate* isolate, Local<Value> name) {
  // A flag buffer from getCategoryEnabledBuffer is the flag itself: the
  // built-in scripts' hot trace points pass that instead of the name.
  if (name->IsUint8Array()) {
    // The flag's own address: the byte lives outside the engine's cells,
    // so it is not copied (a copy means some other one-byte array).
    uint8_t copy[1];
    v8::MemorySpan<uint8_t> flag = name.As<Uint8Array>()->GetContents(copy);
    if (flag.size() == 1 && flag.data() != copy) return flag.data();
  }
  if (!name->IsString()) return nullptr;
  thread_local std::unordered_map<std::string, const uint8_t*> cache;
  Utf8Value text(isolate, name);
  std::string key(*text, text.length());
  const uint8_t* flag;
  auto it = cache.find(key);
  if (it != cache.end()) {
    flag = it->second;
  } else {
    flag = tracing::TraceEventHelper::GetCategoryGroupEnabled(key.c_str());
    if (tracing::TraceEventHelper::GetTracingController() == nullptr)
      return flag;
    cache.emplace(std::move(key), flag);
  }
  return flag;
}

void IsTraceCategoryEnabled(const FunctionCallbackInfo<Value>& args) {
  const uint8_t* flag = ScriptCategoryFlag(args.GetIsolate(), args[0]);
  args.GetReturnValue().Set(flag != nullptr &&
                            (*flag & tracing::kEnabledMask) != 0);
}

// The data argument of a script event: its JSON text, written as is.
class ScriptTraceData : public v8::ConvertableToTraceFormat {
 public:
  explicit ScriptTraceData(std::string json) : json_(std::move(json)) {}
  void AppendAsTraceFormat(std::string* out) const override { *out += json_; }

 private:
  std::string json_;
};

// trace(phase, category, name, id, data[, timestamp]): records one event
// when the category (a group name, or its flag buffer) is on. The id is a number (0 for none); data, when
// an object, is the argument "data"; the timestamp, when a number, is in
// milliseconds of the environment's performance clock.
void Trace(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  const uint8_t* flag = ScriptCategoryFlag(isolate, args[1]);
  if (flag == nullptr || (*flag & tracing::kEnabledMask) == 0) return;
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();

  int32_t phase = 0;
  if (args[0]->IsInt32()) {
    phase = args[0].As<v8::Int32>()->Value();
  } else if (!args[0]->Int32Value(context).To(&phase)) {
    return;
  }
  Utf8Value name(isolate, args[2]);
  uint64_t id = 0;
  unsigned int flags = tracing::kFlagCopy;
  if (args[3]->IsNumber()) {
    id = static_cast<uint64_t>(
        static_cast<int64_t>(args[3].As<v8::Number>()->Value()));
    flags |= tracing::kFlagHasId;
  }
  tracing::TraceArgs trace_args;
  if (args[4]->IsObject()) {
    Local<String> json;
    if (!v8::JSON::Stringify(context, args[4]).ToLocal(&json)) return;
    trace_args.Convertable(
        "data", std::make_unique<ScriptTraceData>(*Utf8Value(isolate, json)));
  }
  if (args[5]->IsNumber()) {
    const double ms = args[5].As<v8::Number>()->Value();
    const int64_t timestamp_us =
        static_cast<int64_t>(env->time_origin() / 1000) +
        static_cast<int64_t>(ms * 1000);
    tracing::AddTraceEventWithTimestamp(static_cast<char>(phase), flag,
                                        *name, id, flags, &trace_args,
                                        timestamp_us);
  } else {
    tracing::AddTraceEvent(static_cast<char>(phase), flag, *name, id, flags,
                           &trace_args);
  }
}

}  // namespace

void VornCategorySet::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  CHECK(args[0]->IsArray());
  Local<Array> array = args[0].As<Array>();
  std::set<std::string> categories;
  for (uint32_t i = 0; i < array->Length(); i++) {
    Local<Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return;
    Local<String> text;
    if (!element->ToString(context).ToLocal(&text)) return;
    Utf8Value utf8(isolate, text);
    categories.emplace(*utf8, utf8.length());
  }
  CHECK_NOT_NULL(tracing::Agent::GetInstance());
  new VornCategorySet(env, args.This(), std::move(categories));
}

void VornCategorySet::Enable(const FunctionCallbackInfo<Value>& args) {
  VornCategorySet* set;
  ASSIGN_OR_RETURN_UNWRAP(&set, args.This());
  if (set->enabled_ || set->categories_.empty()) return;
  Environment* env = set->env();
  std::string pattern, categories;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    pattern = per_process::cli_options->trace_event_file_pattern;
    categories = per_process::cli_options->trace_event_categories;
  }
  // The first trace file is where the events will go: writing it needs
  // the same grant as writing any file.
  const std::string first_file = tracing::GetTraceFilePath(pattern, 1);
  if (env->permission()->enabled() &&
      !env->permission()->is_granted(
          env, permission::PermissionScope::kFileSystemWrite, first_file) &&
      !env->permission()->warning_only()) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kFileSystemWrite, first_file);
    return;
  }
  tracing::Agent* agent = tracing::Agent::GetInstance();
  agent->StartTracing(categories);
  agent->GetDefaultWriterHandle()->Enable(set->categories_);
  set->enabled_ = true;
}

void VornCategorySet::Disable(const FunctionCallbackInfo<Value>& args) {
  VornCategorySet* set;
  ASSIGN_OR_RETURN_UNWRAP(&set, args.This());
  if (!set->enabled_ || set->categories_.empty()) return;
  if (tracing::Agent* agent = tracing::Agent::GetInstance())
    agent->GetDefaultWriterHandle()->Disable(set->categories_);
  set->enabled_ = false;
}

namespace {

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "getEnabledCategories", GetEnabledCategories);
  SetMethod(context, target, "setTraceCategoryStateUpdateHandler",
            SetTraceCategoryStateUpdateHandler);
  SetMethod(context, target, "getCategoryEnabledBuffer",
            GetCategoryEnabledBuffer);

  Local<FunctionTemplate> category_set =
      NewFunctionTemplate(isolate, VornCategorySet::New);
  category_set->InstanceTemplate()->SetInternalFieldCount(
      BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, category_set, "enable", VornCategorySet::Enable);
  SetProtoMethod(isolate, category_set, "disable", VornCategorySet::Disable);
  SetConstructorFunction(context, target, "CategorySet", category_set);

  SetMethodNoSideEffect(context, target, "isTraceCategoryEnabled",
                        IsTraceCategoryEnabled);
  SetMethod(context, target, "trace", Trace);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "usePerfetto"),
            v8::False(isolate))
      .Check();
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetEnabledCategories);
  registry->Register(SetTraceCategoryStateUpdateHandler);
  registry->Register(GetCategoryEnabledBuffer);
  registry->Register(VornCategorySet::New);
  registry->Register(VornCategorySet::Enable);
  registry->Register(VornCategorySet::Disable);
  registry->Register(IsTraceCategoryEnabled);
  registry->Register(Trace);
}

}  // namespace

VORN_BINDING_CONTEXT_AWARE_INTERNAL(trace_events, Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(trace_events, RegisterExternalReferences)

}  // namespace vorn
