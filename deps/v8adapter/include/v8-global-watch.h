// Contexts whose global reports new properties (not part of V8's
// interface).
//
// V8 lets an embedder intercept every access to a context's global; this
// engine cannot. A watched context's global is an ordinary object that
// calls back whenever a property is added to it, whenever that happens: during
// a run, or later in a timer or promise callback of the context's code. The
// callback runs while the engine adds the property and must not call into
// scripts; it may queue work (a microtask) that does. A watched global may also
// ask a resolver for the properties it lacks, so names its embedder keeps
// elsewhere are found when first looked up.
#ifndef V8ADAPTER_V8_GLOBAL_WATCH_H_
#define V8ADAPTER_V8_GLOBAL_WATCH_H_

#include "v8-forward.h"
#include "v8-local-handle.h"

namespace v8 {

class MicrotaskQueue;

class GlobalWatch {
 public:
  using Callback = void (*)(Isolate* isolate, void* data);

  // Context::New without a global template, with a watched global that
  // reports nothing until Watch is called.
  static Local<Context> NewContext(Isolate* isolate, MicrotaskQueue* microtask_queue);
  // From now on every property added to the context's global calls
  // `callback` with `data`, which the caller keeps alive until Clear.
  static void Watch(Local<Context> context, Callback callback, void* data);
  // From now on a lookup of a string-named property the global lacks as its
  // own (before its prototype is searched) first calls `resolver` with the
  // name, in the middle of the engine's lookup (it may run script). When it
  // answers true and has defined the property on the global, the lookup
  // finds that property.
  static void SetResolver(Local<Context> context, Local<Function> resolver);
  // No further calls for this context, neither callback nor resolver.
  static void Clear(Local<Context> context);
};

}  // namespace v8

#endif  // V8ADAPTER_V8_GLOBAL_WATCH_H_
