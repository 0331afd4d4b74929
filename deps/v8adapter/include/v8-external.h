// External: a script value carrying a native pointer.
#ifndef V8ADAPTER_V8_EXTERNAL_H_
#define V8ADAPTER_V8_EXTERNAL_H_

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-value.h"

namespace v8 {

class External : public Value {
 public:
  static Local<External> New(Isolate* isolate, void* value);
  void* Value() const;
  static External* Cast(v8::Value* value) { return static_cast<External*>(value); }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_EXTERNAL_H_
