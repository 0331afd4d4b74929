// Context: one global object and its built-ins (an engine realm).
#ifndef V8ADAPTER_V8_CONTEXT_H_
#define V8ADAPTER_V8_CONTEXT_H_

#include <cstdint>

#include "v8-data.h"
#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

class ExtensionConfiguration {};

// Snapshots do not exist on this engine; accepted and ignored.
struct DeserializeInternalFieldsCallback {
  using CallbackFunction = void (*)(Local<Object> holder, int index, StartupData payload,
                                    void* data);
  DeserializeInternalFieldsCallback(CallbackFunction function = nullptr, void* data = nullptr)
      : callback(function), data(data) {}
  CallbackFunction callback;
  void* data;
};

class Context : public Data {
 public:
  // A new realm sharing the isolate's single compartment, so objects pass
  // between contexts without wrappers. `global_object` cannot be reused on
  // this engine and is ignored.
  static Local<Context> New(
      Isolate* isolate, ExtensionConfiguration* extensions = nullptr,
      MaybeLocal<ObjectTemplate> global_template = MaybeLocal<ObjectTemplate>(),
      MaybeLocal<Value> global_object = MaybeLocal<Value>(),
      DeserializeInternalFieldsCallback internal_fields_deserializer =
          DeserializeInternalFieldsCallback(),
      MicrotaskQueue* microtask_queue = nullptr);

  Local<Object> Global();
  Isolate* GetIsolate();

  void Enter();
  void Exit();

  // Embedder data slots grow on demand and are traced with the context.
  uint32_t GetNumberOfEmbedderDataFields();
  Local<Value> GetEmbedderData(int index);
  void SetEmbedderData(int index, Local<Value> value);
  void* GetAlignedPointerFromEmbedderData(int index);
  void* GetAlignedPointerFromEmbedderData(Isolate* isolate, int index) {
    return GetAlignedPointerFromEmbedderData(index);
  }
  void SetAlignedPointerInEmbedderData(int index, void* value);

  // eval and new Function (and WebAssembly compilation) in this context.
  void AllowCodeGenerationFromStrings(bool allow);
  bool IsCodeGenerationFromStringsAllowed() const;
  void SetErrorMessageForCodeGenerationFromStrings(Local<String> message);
  void SetErrorMessageForWasmCodeGeneration(Local<String> message);

  // One compartment per isolate: every context can reach every other, so
  // tokens are stored but never consulted.
  void SetSecurityToken(Local<Value> token);
  void UseDefaultSecurityToken();
  Local<Value> GetSecurityToken();

  class Scope {
   public:
    explicit Scope(Local<Context> context) : context_(context) { context_->Enter(); }
    ~Scope() { context_->Exit(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Local<Context> context_;
  };

  // --- Runtime services (microtask.cc, promise.cc).
  // The queue this context's promise jobs go to; null means the isolate's.
  MicrotaskQueue* GetMicrotaskQueue();
  void SetMicrotaskQueue(MicrotaskQueue* queue);
  // Only the before and after hooks are raised (around each promise job);
  // the engine reports neither promise creation nor resolution.
  void SetPromiseHooks(Local<Function> init_hook, Local<Function> before_hook,
                       Local<Function> after_hook, Local<Function> resolve_hook);
  // An object of this context holding getContinuationPreservedEmbedderData
  // and setContinuationPreservedEmbedderData.
  Local<Object> GetExtrasBindingObject();

  static Context* Cast(Data* data) { return static_cast<Context*>(data); }

 private:
  Context() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_CONTEXT_H_
