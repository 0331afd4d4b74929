// The base of every native object with an asynchronous identity: handle and
// request wrappers, file handles, jobs, parsers, sessions. It adds a
// provider type, an async id and a trigger id to BaseObject, emits the
// async-hook events and calls into scripts through MakeCallback.
#ifndef SRC_ASYNC_WRAP_H_
#define SRC_ASYNC_WRAP_H_

#include <cstdint>
#include <string>

#include "async_provider_types.h"
#include "base_object.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;
class ExternalReferenceRegistry;

class AsyncWrap : public BaseObject {
 public:
  enum ProviderType : int32_t {
#define V(PROVIDER) PROVIDER_##PROVIDER,
    VORN_ASYNC_PROVIDER_TYPES(V)
#undef V
    PROVIDERS_LENGTH,
  };

  // Internal field 2 of the wrapped object: the async context frame
  // captured at construction or reset.
  enum InternalFields {
    kAsyncContextFrame = BaseObject::kInternalFieldCount,
    kInternalFieldCount,
  };

  // `execution_async_id` -1 draws a new id from the shared counter.
  AsyncWrap(Environment* env, v8::Local<v8::Object> object,
            ProviderType provider, double execution_async_id = -1);
  // Without identity: the subclass sets the provider and calls AsyncReset
  // later.
  AsyncWrap(Environment* env, v8::Local<v8::Object> object);
  ~AsyncWrap() override;

  AsyncWrap() = delete;

  static constexpr double kInvalidAsyncId = -1;

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      IsolateData* isolate_data);
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);

  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);
  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);

  // Script-callable functions of the async_wrap binding.
  static void GetAsyncId(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PushAsyncContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void PopAsyncContext(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ExecutionAsyncResource(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void ClearAsyncIdStack(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AsyncReset(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetProviderType(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void QueueDestroyAsyncId(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCallbackTrampoline(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetAsyncContextFrame(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // Hook events. Init, before, after and promise-resolve call the script
  // hooks at once; destroy ids are batched and delivered from an immediate.
  static void EmitAsyncInit(Environment* env, v8::Local<v8::Object> object,
                            v8::Local<v8::String> type, double async_id,
                            double trigger_async_id);
  static void EmitDestroy(Environment* env, double async_id);
  static void EmitBefore(Environment* env, double async_id);
  static void EmitAfter(Environment* env, double async_id);
  static void EmitPromiseResolve(Environment* env, double async_id);
  static void DestroyAsyncIdsCallback(Environment* env);

  // Ends the current identity: queues its destroy and forgets the id.
  void EmitDestroy(bool from_gc = false);

  void EmitTraceAsyncStart() const;
  void EmitTraceEventBefore();
  static void EmitTraceEventAfter(ProviderType type, double async_id);
  void EmitTraceEventDestroy();

  inline ProviderType provider_type() const { return provider_type_; }
  inline ProviderType set_provider_type(ProviderType provider) {
    provider_type_ = provider;
    return provider_type_;
  }
  inline double get_async_id() const { return async_id_; }
  inline double get_trigger_async_id() const { return trigger_async_id_; }

  // A new identity: destroy for the old one (if any), a new id, init.
  void AsyncReset(v8::Local<v8::Object> resource,
                  double execution_async_id = kInvalidAsyncId);
  // The same with the wrapped object as resource.
  void AsyncReset(double execution_async_id = kInvalidAsyncId);

  // Calls `cb` on the wrapped object under this object's identity, inside a
  // callback scope. Empty when the callback threw.
  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Function> cb, int argc,
                                         v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::Symbol> symbol,
                                         int argc, v8::Local<v8::Value>* argv);
  v8::MaybeLocal<v8::Value> MakeCallback(v8::Local<v8::String> method,
                                         int argc, v8::Local<v8::Value>* argv);

  // The script object at the end of the owner_symbol chain.
  v8::Local<v8::Object> GetOwner();
  static v8::Local<v8::Object> GetOwner(Environment* env,
                                        v8::Local<v8::Object> obj);

  // "<MemoryInfoName> (<thread id>:<async id>)".
  virtual std::string diagnostic_name() const;
  const char* MemoryInfoName() const override;
  bool IsDoneInitializing() const override { return init_hook_ran_; }

  // The frame stored in internal field 2 (the sentinel maps to empty).
  v8::Local<v8::Value> context_frame() const;

  static void WeakCallback(const v8::WeakCallbackInfo<struct DestroyParam>& info);

 private:
  friend class PromiseWrap;

  ProviderType provider_type_ = PROVIDER_NONE;
  bool init_hook_ran_ = false;
  double async_id_ = kInvalidAsyncId;
  double trigger_async_id_ = kInvalidAsyncId;
};

// The provider names, indexed by provider value.
extern const char* const provider_names[AsyncWrap::PROVIDERS_LENGTH];

// Makes collecting an arbitrary script object emit a destroy event.
struct DestroyParam {
  double asyncId;
  Environment* env;
  v8::Global<v8::Object> target;
  v8::Global<v8::Object> propBag;
};

void DestroyParamCleanupHook(void* ptr);

}  // namespace vorn

#endif  // SRC_ASYNC_WRAP_H_
