// Environment-variable stores and process.env.
//
// Every environment reads and writes its variables through one KVStore:
// the process environment itself (RealEnvStore, one per process) or a
// private in-memory copy (MapKVStore, for workers given their own env).
// process.env is an interceptor object whose every property operation goes
// to the current environment's store.
#ifndef SRC_VORN_ENV_VAR_H_
#define SRC_VORN_ENV_VAR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;

class KVStore {
 public:
  KVStore() = default;
  virtual ~KVStore() = default;
  KVStore(const KVStore&) = delete;
  KVStore& operator=(const KVStore&) = delete;

  // Empty when absent or when the value cannot be made into a string.
  virtual v8::MaybeLocal<v8::String> Get(v8::Isolate* isolate,
                                         v8::Local<v8::String> key) const = 0;
  virtual std::optional<std::string> Get(const char* key) const = 0;
  virtual void Set(v8::Isolate* isolate, v8::Local<v8::String> key,
                   v8::Local<v8::String> value) = 0;
  // 0 when present, -1 when absent.
  virtual int32_t Query(v8::Isolate* isolate,
                        v8::Local<v8::String> key) const = 0;
  virtual int32_t Query(const char* key) const = 0;
  virtual void Delete(v8::Isolate* isolate, v8::Local<v8::String> key) = 0;
  // The names; empty with an exception pending when one cannot be made.
  virtual v8::MaybeLocal<v8::Array> Enumerate(v8::Isolate* isolate) const = 0;
  // Sets each entry whose name is not set yet (a .env file's variables),
  // in time linear in the number of entries and variables.
  virtual void SetMissing(v8::Isolate* isolate,
                          const std::map<std::string, std::string>& entries) = 0;

  // A private copy; empty when listing or reading a variable failed (never
  // a partial copy).
  virtual std::shared_ptr<KVStore> Clone(v8::Isolate* isolate) const;
  // Copies the object's own string-named properties, converted to strings.
  // Nothing means an exception is pending; what was stored before stays.
  virtual v8::Maybe<void> AssignFromObject(v8::Local<v8::Context> context,
                                           v8::Local<v8::Object> object);
  v8::Maybe<void> AssignToObject(v8::Isolate* isolate,
                                 v8::Local<v8::Context> context,
                                 v8::Local<v8::Object> object);

  static std::shared_ptr<KVStore> CreateMapKVStore();
};

// The process environment. Every access holds per_process::env_var_mutex.
class RealEnvStore final : public KVStore {
 public:
  v8::MaybeLocal<v8::String> Get(v8::Isolate* isolate,
                                 v8::Local<v8::String> key) const override;
  std::optional<std::string> Get(const char* key) const override;
  void Set(v8::Isolate* isolate, v8::Local<v8::String> key,
           v8::Local<v8::String> value) override;
  int32_t Query(v8::Isolate* isolate,
                v8::Local<v8::String> key) const override;
  int32_t Query(const char* key) const override;
  void Delete(v8::Isolate* isolate, v8::Local<v8::String> key) override;
  v8::MaybeLocal<v8::Array> Enumerate(v8::Isolate* isolate) const override;
  void SetMissing(v8::Isolate* isolate,
                  const std::map<std::string, std::string>& entries) override;
};

namespace per_process {
extern std::mutex env_var_mutex;
extern std::shared_ptr<KVStore> system_environment;
}  // namespace per_process

struct TraceEnvVarOptions {
  uint8_t print_message : 1 = 0;
  uint8_t print_js_stack : 1 = 0;
  uint8_t print_native_stack : 1 = 0;
};

// The --trace-env flags of `env`, or of the process's options without one.
TraceEnvVarOptions GetTraceEnvVarOptions(Environment* env);
void TraceEnvVar(Environment* env, const char* message);
void TraceEnvVar(Environment* env, const char* message, const char* key);
void TraceEnvVar(Environment* env, const char* message,
                 v8::Local<v8::String> key);

// The process.env object template, made once per isolate.
void CreateEnvProxyTemplate(IsolateData* isolate_data);

v8::Intercepted EnvGetter(v8::Local<v8::Name> property,
                          const v8::PropertyCallbackInfo<v8::Value>& info);
v8::Intercepted EnvSetter(v8::Local<v8::Name> property,
                          v8::Local<v8::Value> value,
                          const v8::PropertyCallbackInfo<void>& info);
v8::Intercepted EnvQuery(v8::Local<v8::Name> property,
                         const v8::PropertyCallbackInfo<v8::Integer>& info);
v8::Intercepted EnvDeleter(v8::Local<v8::Name> property,
                           const v8::PropertyCallbackInfo<v8::Boolean>& info);
void EnvEnumerator(const v8::PropertyCallbackInfo<v8::Array>& info);
v8::Intercepted EnvDefiner(v8::Local<v8::Name> property,
                           const v8::PropertyDescriptor& desc,
                           const v8::PropertyCallbackInfo<void>& info);
v8::Intercepted EnvGetterIndexed(
    uint32_t index, const v8::PropertyCallbackInfo<v8::Value>& info);
v8::Intercepted EnvSetterIndexed(uint32_t index, v8::Local<v8::Value> value,
                                 const v8::PropertyCallbackInfo<void>& info);
v8::Intercepted EnvQueryIndexed(
    uint32_t index, const v8::PropertyCallbackInfo<v8::Integer>& info);
v8::Intercepted EnvDeleterIndexed(
    uint32_t index, const v8::PropertyCallbackInfo<v8::Boolean>& info);
v8::Intercepted EnvDefinerIndexed(uint32_t index,
                                  const v8::PropertyDescriptor& desc,
                                  const v8::PropertyCallbackInfo<void>& info);

}  // namespace vorn

#endif  // SRC_VORN_ENV_VAR_H_
