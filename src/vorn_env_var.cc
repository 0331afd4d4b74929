// Environment-variable stores, their copies, process.env and --trace-env.
#include "vorn_env_var.h"

#include <ctime>
#include <unordered_map>

#include <uv.h>

#include "debug_utils.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_environ.h"
#include "vorn_errors.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::HandleScope;
using v8::Integer;
using v8::Intercepted;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Name;
using v8::Nothing;
using v8::Object;
using v8::ObjectTemplate;
using v8::PropertyCallbackInfo;
using v8::PropertyDescriptor;
using v8::PropertyHandlerFlags;
using v8::String;
using v8::Value;

namespace per_process {
std::mutex env_var_mutex;
std::shared_ptr<KVStore> system_environment = std::make_shared<RealEnvStore>();
}  // namespace per_process

namespace {

// A private store: a worker given its own environment, or a copy.
class MapKVStore final : public KVStore {
 public:
  MapKVStore() = default;
  MapKVStore(const MapKVStore& other) : KVStore() {
    std::lock_guard<std::mutex> lock(other.mutex_);
    map_ = other.map_;
  }

  MaybeLocal<String> Get(Isolate* isolate,
                         Local<String> key) const override {
    Utf8Value name(isolate, key);
    std::optional<std::string> value = Get(*name);
    if (!value.has_value()) return {};
    Local<Value> result;
    if (!ToV8Value(isolate->GetCurrentContext(), *value, isolate)
             .ToLocal(&result)) {
      return {};
    }
    return result.As<String>();
  }

  std::optional<std::string> Get(const char* key) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }

  void Set(Isolate* isolate, Local<String> key,
           Local<String> value) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Utf8Value name(isolate, key);
    Utf8Value text(isolate, value);
    if (*name == nullptr || *text == nullptr || name.length() == 0) return;
    map_[name.ToString()] = text.ToString();
  }

  int32_t Query(Isolate* isolate, Local<String> key) const override {
    Utf8Value name(isolate, key);
    return Query(*name);
  }

  int32_t Query(const char* key) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_.find(key) == map_.end() ? -1 : 0;
  }

  void Delete(Isolate* isolate, Local<String> key) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Utf8Value name(isolate, key);
    map_.erase(name.ToString());
  }

  MaybeLocal<Array> Enumerate(Isolate* isolate) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    Local<Context> context = isolate->GetCurrentContext();
    std::vector<Local<Value>> names;
    names.reserve(map_.size());
    for (const auto& [name, value] : map_) {
      Local<Value> item;
      if (!ToV8Value(context, name, isolate).ToLocal(&item)) return {};
      names.push_back(item);
    }
    return Array::New(isolate, names.data(), names.size());
  }

  void SetMissing(Isolate* isolate,
                  const std::map<std::string, std::string>& entries) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [name, value] : entries) {
      if (!name.empty()) map_.emplace(name, value);
    }
  }

  std::shared_ptr<KVStore> Clone(Isolate* isolate) const override {
    return std::make_shared<MapKVStore>(*this);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> map_;
};

// Changing TZ must reach both the C library and the engine's date cache.
void DateTimeConfigurationChangeNotification(Isolate* isolate,
                                             const Utf8Value& key) {
  if (key.length() == 2 && key[0] == 'T' && key[1] == 'Z') {
    tzset();
    isolate->DateTimeConfigurationChangeNotification(
        Isolate::TimeZoneDetection::kRedetect);
  }
}

}  // namespace

// --- RealEnvStore.

std::optional<std::string> RealEnvStore::Get(const char* key) const {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  MaybeStackBuffer<char, 256> value;
  size_t size = value.capacity();
  int ret = uv_os_getenv(key, *value, &size);
  if (ret == UV_ENOBUFS) {
    // `size` now holds the length the value needs, with its NUL.
    value.AllocateSufficientStorage(size);
    ret = uv_os_getenv(key, *value, &size);
  }
  if (ret < 0) return std::nullopt;
  return std::string(*value, size);
}

MaybeLocal<String> RealEnvStore::Get(Isolate* isolate,
                                     Local<String> key) const {
  Utf8Value name(isolate, key);
  std::optional<std::string> value = Get(*name);
  if (!value.has_value()) return {};
  Local<Value> result;
  if (!ToV8Value(isolate->GetCurrentContext(), *value, isolate)
           .ToLocal(&result)) {
    return {};
  }
  return result.As<String>();
}

void RealEnvStore::Set(Isolate* isolate, Local<String> key,
                       Local<String> value) {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  Utf8Value name(isolate, key);
  Utf8Value text(isolate, value);
  // The C library refuses empty names and names with "="; that is not an
  // error for scripts.
  if (*name != nullptr && *text != nullptr) uv_os_setenv(*name, *text);
  DateTimeConfigurationChangeNotification(isolate, name);
}

void RealEnvStore::SetMissing(
    Isolate* isolate, const std::map<std::string, std::string>& entries) {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  if (AddMissingToEnviron(entries) != 0 && entries.count("TZ") != 0) {
    tzset();
    isolate->DateTimeConfigurationChangeNotification(
        Isolate::TimeZoneDetection::kRedetect);
  }
}

int32_t RealEnvStore::Query(const char* key) const {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  // Two bytes are enough to learn that the variable exists.
  char value[2];
  size_t size = sizeof(value);
  int ret = uv_os_getenv(key, value, &size);
  return ret == UV_ENOENT ? -1 : 0;
}

int32_t RealEnvStore::Query(Isolate* isolate, Local<String> key) const {
  Utf8Value name(isolate, key);
  return Query(*name);
}

void RealEnvStore::Delete(Isolate* isolate, Local<String> key) {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  Utf8Value name(isolate, key);
  if (*name != nullptr) uv_os_unsetenv(*name);
  DateTimeConfigurationChangeNotification(isolate, name);
}

MaybeLocal<Array> RealEnvStore::Enumerate(Isolate* isolate) const {
  std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
  uv_env_item_t* items;
  int count;
  CHECK_EQ(uv_os_environ(&items, &count), 0);
  MaybeStackBuffer<Local<Value>, 256> names(count);
  bool ok = true;
  for (int i = 0; i < count; i++) {
    MaybeLocal<String> name = String::NewFromUtf8(isolate, items[i].name);
    if (name.IsEmpty()) {
      ThrowErrStringTooLong(isolate);
      ok = false;
      break;
    }
    names[i] = name.ToLocalChecked();
  }
  uv_os_free_environ(items, count);
  if (!ok) return {};
  return Array::New(isolate, names.out(), count);
}

// --- Copies between stores and objects.

std::shared_ptr<KVStore> KVStore::Clone(Isolate* isolate) const {
  HandleScope handle_scope(isolate);
  Local<Context> context = isolate->GetCurrentContext();
  std::shared_ptr<KVStore> copy = KVStore::CreateMapKVStore();
  Local<Array> names;
  if (!Enumerate(isolate).ToLocal(&names)) return {};
  uint32_t length = names->Length();
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> name;
    if (!names->Get(context, i).ToLocal(&name)) return {};
    CHECK(name->IsString());
    Local<String> value;
    // A variable removed meanwhile makes the whole copy fail rather than
    // come out partial.
    if (!Get(isolate, name.As<String>()).ToLocal(&value)) return {};
    copy->Set(isolate, name.As<String>(), value);
  }
  return copy;
}

std::shared_ptr<KVStore> KVStore::CreateMapKVStore() {
  return std::make_shared<MapKVStore>();
}

Maybe<void> KVStore::AssignFromObject(Local<Context> context,
                                      Local<Object> object) {
  Isolate* isolate = context->GetIsolate();
  HandleScope handle_scope(isolate);
  Local<Array> names;
  if (!object->GetOwnPropertyNames(context).ToLocal(&names))
    return Nothing<void>();
  uint32_t length = names->Length();
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> name;
    if (!names->Get(context, i).ToLocal(&name)) return Nothing<void>();
    // Integer indices come back as numbers; they are not variable names.
    if (!name->IsString()) continue;
    Local<Value> value;
    Local<String> text;
    if (!object->Get(context, name).ToLocal(&value) ||
        !value->ToString(context).ToLocal(&text)) {
      return Nothing<void>();
    }
    Set(isolate, name.As<String>(), text);
  }
  return JustVoid();
}

Maybe<void> KVStore::AssignToObject(Isolate* isolate, Local<Context> context,
                                    Local<Object> object) {
  HandleScope handle_scope(isolate);
  Local<Array> names;
  if (!Enumerate(isolate).ToLocal(&names)) return Nothing<void>();
  uint32_t length = names->Length();
  for (uint32_t i = 0; i < length; i++) {
    Local<Value> name;
    if (!names->Get(context, i).ToLocal(&name)) return Nothing<void>();
    if (!name->IsString()) return Nothing<void>();
    Local<String> value;
    if (!Get(isolate, name.As<String>()).ToLocal(&value)) return Nothing<void>();
    if (object->Set(context, name, value).IsNothing()) return Nothing<void>();
  }
  return JustVoid();
}

// --- Tracing.

TraceEnvVarOptions GetTraceEnvVarOptions(Environment* env) {
  TraceEnvVarOptions options;
  if (env != nullptr) {
    const auto& env_options = env->options();
    options.print_message = env_options->trace_env;
    options.print_js_stack = env_options->trace_env_js_stack;
    options.print_native_stack = env_options->trace_env_native_stack;
    return options;
  }
  std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
  if (per_process::cli_options == nullptr) return options;
  const auto& env_options = per_process::cli_options->per_isolate->per_env;
  options.print_message = env_options->trace_env;
  options.print_js_stack = env_options->trace_env_js_stack;
  options.print_native_stack = env_options->trace_env_native_stack;
  return options;
}

namespace {

void PrintTraceStacks(TraceEnvVarOptions options) {
  if (options.print_native_stack) DumpNativeBacktrace(stderr);
  if (options.print_js_stack) DumpJavaScriptBacktrace(stderr);
}

}  // namespace

void TraceEnvVar(Environment* env, const char* message) {
  TraceEnvVarOptions options = GetTraceEnvVarOptions(env);
  if (options.print_message) fprintf(stderr, "[--trace-env] %s\n", message);
  PrintTraceStacks(options);
}

void TraceEnvVar(Environment* env, const char* message, const char* key) {
  TraceEnvVarOptions options = GetTraceEnvVarOptions(env);
  if (options.print_message)
    fprintf(stderr, "[--trace-env] %s \"%s\"\n", message, key);
  PrintTraceStacks(options);
}

void TraceEnvVar(Environment* env, const char* message, Local<String> key) {
  TraceEnvVarOptions options = GetTraceEnvVarOptions(env);
  if (!options.print_message) return;
  Utf8Value name(env->isolate(), key);
  fprintf(stderr, "[--trace-env] %s \"%.*s\"\n", message,
          static_cast<int>(name.length()), *name);
  PrintTraceStacks(options);
}

// --- process.env.

namespace {

Environment* BootstrappedEnvironment(Isolate* isolate) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  CHECK(env->principal_realm()->has_run_bootstrapping_code());
  return env;
}

// process.emitWarning(message, "DeprecationWarning", code); Nothing when it
// threw.
Maybe<void> EmitDeprecationWarning(Environment* env, const char* message,
                                   const char* code) {
  Isolate* isolate = env->isolate();
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Local<Object> process = env->principal_realm()->process_object();
  Local<Value> emit_warning;
  if (!process->Get(context, FIXED_ONE_BYTE_STRING(isolate, "emitWarning"))
           .ToLocal(&emit_warning)) {
    return Nothing<void>();
  }
  if (!emit_warning->IsFunction()) return JustVoid();
  Local<Value> args[] = {OneByteString(isolate, message),
                         FIXED_ONE_BYTE_STRING(isolate, "DeprecationWarning"),
                         OneByteString(isolate, code)};
  if (emit_warning.As<v8::Function>()
          ->Call(context, process, arraysize(args), args)
          .IsEmpty()) {
    return Nothing<void>();
  }
  return JustVoid();
}

Intercepted SetEnvValue(Local<Name> property, Local<Value> value,
                        Isolate* isolate) {
  Environment* env = BootstrappedEnvironment(isolate);
  if (env->options()->pending_deprecation && !value->IsString() &&
      !value->IsNumber() && !value->IsBoolean() &&
      env->emit_env_nonstring_warning()) {
    env->set_emit_env_nonstring_warning(false);
    if (EmitDeprecationWarning(
            env,
            "Assigning any value other than a string, number, or boolean to a "
            "process.env property is deprecated. Please make sure to convert "
            "the value to a string before setting process.env with it.",
            "DEP0104")
            .IsNothing()) {
      return Intercepted::kNo;
    }
  }
  Local<Context> context = env->context();
  Local<String> key;
  Local<String> text;
  // A symbol name or value throws here, and nothing is stored.
  if (!property->ToString(context).ToLocal(&key) ||
      !value->ToString(context).ToLocal(&text)) {
    return Intercepted::kNo;
  }
  std::shared_ptr<KVStore> store = env->env_vars();
  store->Set(isolate, key, text);
  TraceEnvVar(env, "set", key);
  return Intercepted::kYes;
}

Local<String> IndexName(Isolate* isolate, uint32_t index) {
  return Integer::NewFromUnsigned(isolate, index)
      ->ToString(isolate->GetCurrentContext())
      .ToLocalChecked();
}

}  // namespace

Intercepted EnvGetter(Local<Name> property,
                      const PropertyCallbackInfo<Value>& info) {
  Isolate* isolate = info.GetIsolate();
  Environment* env = BootstrappedEnvironment(isolate);
  if (property->IsSymbol()) {
    info.GetReturnValue().SetUndefined();
    return Intercepted::kYes;
  }
  CHECK(property->IsString());
  std::shared_ptr<KVStore> store = env->env_vars();
  Local<String> key = property.As<String>();
  MaybeLocal<String> value = store->Get(isolate, key);
  TraceEnvVar(env, "get", key);
  Local<String> result;
  if (value.ToLocal(&result)) {
    info.GetReturnValue().Set(result);
    return Intercepted::kYes;
  }
  return Intercepted::kNo;
}

Intercepted EnvSetter(Local<Name> property, Local<Value> value,
                      const PropertyCallbackInfo<void>& info) {
  return SetEnvValue(property, value, info.GetIsolate());
}

Intercepted EnvQuery(Local<Name> property,
                     const PropertyCallbackInfo<Integer>& info) {
  Isolate* isolate = info.GetIsolate();
  Environment* env = BootstrappedEnvironment(isolate);
  if (!property->IsString()) return Intercepted::kNo;
  std::shared_ptr<KVStore> store = env->env_vars();
  Local<String> key = property.As<String>();
  int32_t rc = store->Query(isolate, key);
  TraceEnvVar(env, "query", key);
  if (rc == -1) return Intercepted::kNo;
  // Writable, enumerable and configurable.
  info.GetReturnValue().Set(Integer::New(isolate, 0));
  return Intercepted::kYes;
}

Intercepted EnvDeleter(Local<Name> property,
                       const PropertyCallbackInfo<Boolean>& info) {
  Isolate* isolate = info.GetIsolate();
  Environment* env = BootstrappedEnvironment(isolate);
  if (property->IsString()) {
    std::shared_ptr<KVStore> store = env->env_vars();
    Local<String> key = property.As<String>();
    store->Delete(isolate, key);
    TraceEnvVar(env, "delete", key);
  }
  // Deleting a variable that does not exist still succeeds.
  info.GetReturnValue().Set(true);
  return Intercepted::kYes;
}

void EnvEnumerator(const PropertyCallbackInfo<Array>& info) {
  Isolate* isolate = info.GetIsolate();
  Environment* env = BootstrappedEnvironment(isolate);
  TraceEnvVar(env, "enumerate environment variables");
  std::shared_ptr<KVStore> store = env->env_vars();
  Local<Array> names;
  if (store->Enumerate(isolate).ToLocal(&names))
    info.GetReturnValue().Set(names);
}

Intercepted EnvDefiner(Local<Name> property, const PropertyDescriptor& desc,
                       const PropertyCallbackInfo<void>& info) {
  Isolate* isolate = info.GetIsolate();
  if (desc.has_value()) {
    if (desc.has_writable() && desc.has_enumerable() &&
        desc.has_configurable() && desc.writable() && desc.enumerable() &&
        desc.configurable()) {
      return SetEnvValue(property, desc.value(), isolate);
    }
    THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
        isolate,
        "'process.env' only accepts a configurable, writable, and enumerable "
        "data descriptor");
  } else if (desc.has_get() || desc.has_set()) {
    THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
        isolate,
        "'process.env' does not accept an accessor(getter/setter) descriptor");
  } else {
    THROW_ERR_INVALID_OBJECT_DEFINE_PROPERTY(
        isolate,
        "'process.env' only accepts a configurable, writable, and enumerable "
        "data descriptor");
  }
  return Intercepted::kYes;
}

Intercepted EnvGetterIndexed(uint32_t index,
                             const PropertyCallbackInfo<Value>& info) {
  return EnvGetter(IndexName(info.GetIsolate(), index), info);
}

Intercepted EnvSetterIndexed(uint32_t index, Local<Value> value,
                             const PropertyCallbackInfo<void>& info) {
  return EnvSetter(IndexName(info.GetIsolate(), index), value, info);
}

Intercepted EnvQueryIndexed(uint32_t index,
                            const PropertyCallbackInfo<Integer>& info) {
  return EnvQuery(IndexName(info.GetIsolate(), index), info);
}

Intercepted EnvDeleterIndexed(uint32_t index,
                              const PropertyCallbackInfo<Boolean>& info) {
  return EnvDeleter(IndexName(info.GetIsolate(), index), info);
}

Intercepted EnvDefinerIndexed(uint32_t index, const PropertyDescriptor& desc,
                              const PropertyCallbackInfo<void>& info) {
  return EnvDefiner(IndexName(info.GetIsolate(), index), desc, info);
}

void CreateEnvProxyTemplate(IsolateData* isolate_data) {
  Isolate* isolate = isolate_data->isolate();
  HandleScope handle_scope(isolate);
  if (!isolate_data->env_proxy_template().IsEmpty()) return;
  Local<v8::FunctionTemplate> env_proxy_ctor_template =
      v8::FunctionTemplate::New(isolate);
  Local<ObjectTemplate> env_proxy_template =
      ObjectTemplate::New(isolate, env_proxy_ctor_template);
  env_proxy_template->SetHandler(v8::NamedPropertyHandlerConfiguration(
      EnvGetter, EnvSetter, EnvQuery, EnvDeleter, EnvEnumerator, EnvDefiner,
      nullptr, Local<Value>(), PropertyHandlerFlags::kHasNoSideEffect));
  env_proxy_template->SetHandler(v8::IndexedPropertyHandlerConfiguration(
      EnvGetterIndexed, EnvSetterIndexed, EnvQueryIndexed, EnvDeleterIndexed,
      nullptr, EnvDefinerIndexed, nullptr, Local<Value>(),
      PropertyHandlerFlags::kHasNoSideEffect));
  isolate_data->set_env_proxy_template(env_proxy_template);
  isolate_data->set_env_proxy_ctor_template(env_proxy_ctor_template);
}

}  // namespace vorn
