// The native side of a `vm` script context: owns the context (and its own
// microtask queue, when asked for) and is found from the sandbox.
#ifndef SRC_VORN_CONTEXTIFY_CONTEXT_H_
#define SRC_VORN_CONTEXTIFY_CONTEXT_H_

#include <memory>

#include "base_object.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;

namespace contextify {

class ContextifyContext : public BaseObject {
 public:
  ContextifyContext(Environment* env, v8::Local<v8::Object> wrapper,
                    v8::Local<v8::Context> context,
                    std::unique_ptr<v8::MicrotaskQueue> queue);
  ~ContextifyContext() override;

  // The script context of a contextified sandbox (or of a vanilla
  // context's global), or null.
  static ContextifyContext* ContextFromContextifiedSandbox(
      Environment* env, v8::Local<v8::Object> sandbox);

  v8::Local<v8::Context> context() const;
  v8::MicrotaskQueue* microtask_queue() const { return microtask_queue_.get(); }

  // Calls `on_global_added` (from a microtask) after code of the context
  // added globals, whenever that happens: the vm module copies them to the
  // sandbox. `resolver`, when given, is asked (with the name) for each
  // name the global lacks, and defines the sandbox's property there.
  void WatchGlobal(v8::Local<v8::Function> on_global_added,
                   v8::Local<v8::Function> resolver);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(ContextifyContext)
  SET_SELF_SIZE(ContextifyContext)

 private:
  static void OnGlobalAdded(v8::Isolate* isolate, void* data);
  static void RunGlobalAdded(void* data);

  v8::Global<v8::Context> context_;
  std::unique_ptr<v8::MicrotaskQueue> microtask_queue_;
  v8::Global<v8::Function> on_global_added_;
  bool global_added_pending_ = false;
};

// The context a script runs in: the main context for a non-object, the
// script context of a contextified object, or empty when the object is not
// contextified.
v8::Local<v8::Context> ContextFromValue(Environment* env,
                                        v8::Local<v8::Value> value);

void CreateContextPerIsolateProperties(IsolateData* isolate_data,
                                       v8::Local<v8::ObjectTemplate> target);

}  // namespace contextify
}  // namespace vorn

#endif  // SRC_VORN_CONTEXTIFY_CONTEXT_H_
