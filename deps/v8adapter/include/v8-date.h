// Date objects.
#ifndef V8ADAPTER_V8_DATE_H_
#define V8ADAPTER_V8_DATE_H_

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-object.h"

namespace v8 {

class Date : public Object {
 public:
  V8_WARN_UNUSED_RESULT static MaybeLocal<Value> New(Local<Context> context, double time);
  // Milliseconds since the epoch (NaN for an invalid date).
  double ValueOf() const;
  static Date* Cast(Value* value) { return static_cast<Date*>(value); }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_DATE_H_
