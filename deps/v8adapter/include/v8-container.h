// Array, Map and Set.
#ifndef V8ADAPTER_V8_CONTAINER_H_
#define V8ADAPTER_V8_CONTAINER_H_

#include <cstddef>
#include <cstdint>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-object.h"

namespace v8 {

// Gives embedders typed access to script arrays, maps and sets through handles. None of the three
// classes adds a data member; objects come from the static New functions or from Cast on an
// existing value. Operations that take a context report failure through an empty MaybeLocal or
// Nothing, while the size, Clear and AsArray calls have no such channel.
class Array : public Object {
 public:
  uint32_t Length() const;
  // The signed length caps a request at 2147483647, although Length() can report larger values as
  // uint32_t.
  static Local<Array> New(Isolate* isolate, int length = 0);
  static Local<Array> New(Isolate* isolate, Local<Value>* elements, size_t length);

  enum class CallbackResult { kException, kBreak, kContinue };
  using IterationCallback = CallbackResult (*)(uint32_t index, Local<Value> element, void* data);
  // Calls `callback` for each element (no holes skipped), stopping at kBreak
  // or kException (which leaves Nothing).
  V8_WARN_UNUSED_RESULT Maybe<void> Iterate(Local<Context> context,
                                            IterationCallback callback,
                                            void* callback_data);

  // An unchecked downcast: the caller must already know that the value is an array.
  static Array* Cast(Value* value) { return static_cast<Array*>(value); }
};

class Map : public Object {
 public:
  // Counts entries, not array slots: a map of 3 entries gives an AsArray() of 6 elements.
  size_t Size() const;
  void Clear();
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Get(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT MaybeLocal<Map> Set(Local<Context> context, Local<Value> key,
                                            Local<Value> value);
  // Three outcomes: Nothing for failure, otherwise true or false, so test for Nothing before
  // reading the answer.
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context, Local<Value> key);
  // Keys and values alternating.
  Local<Array> AsArray() const;
  static Local<Map> New(Isolate* isolate);
  static Map* Cast(Value* value) { return static_cast<Map*>(value); }
};

class Set : public Object {
 public:
  size_t Size() const;
  void Clear();
  V8_WARN_UNUSED_RESULT MaybeLocal<Set> Add(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context, Local<Value> key);
  Local<Array> AsArray() const;
  static Local<Set> New(Isolate* isolate);
  static Set* Cast(Value* value) { return static_cast<Set*>(value); }
};

}  // namespace v8

#endif  // V8ADAPTER_V8_CONTAINER_H_
