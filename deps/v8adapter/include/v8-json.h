// JSON parsing and serialisation.
#ifndef V8ADAPTER_V8_JSON_H_
#define V8ADAPTER_V8_JSON_H_

#include "v8-forward.h"
#include "v8-local-handle.h"

namespace v8 {

// Static entry points between JSON text and engine values, working in the context passed in.
// Failure comes back as an empty MaybeLocal; omitting `gap` passes an empty Local, so Stringify
// must accept a null slot.
class JSON {
 public:
  V8_WARN_UNUSED_RESULT static MaybeLocal<Value> Parse(Local<Context> context,
                                                       Local<String> json_string);
  V8_WARN_UNUSED_RESULT static MaybeLocal<String> Stringify(Local<Context> context,
                                                            Local<Value> json_object,
                                                            Local<String> gap = Local<String>());
};

}  // namespace v8

#endif  // V8ADAPTER_V8_JSON_H_
