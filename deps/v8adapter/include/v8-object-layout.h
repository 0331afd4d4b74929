// Objects made in one step from a kept layout (not part of V8's interface).
//
// Object::New defines an object's properties one by one, each a lookup and
// a step to the next shape. Code that makes many objects with the same keys
// (the rows of a query, iterator results) makes a layout once and each
// object from it: the engine copies the layout's shape, and the values go
// straight into their slots.
#ifndef V8ADAPTER_V8_OBJECT_LAYOUT_H_
#define V8ADAPTER_V8_OBJECT_LAYOUT_H_

#include <cstddef>

#include "v8-data.h"
#include "v8-local-handle.h"

namespace v8 {

class Isolate;
class Name;
class Object;
class Value;

class ObjectLayout : public Data {
 public:
  // More keys than this never share a layout: the engine keeps objects
  // with many properties in a form of their own, one per object.
  static constexpr size_t kMaxLength = 64;

  // A layout of objects whose prototype is `prototype_or_null` and whose
  // own properties are the writable, enumerable, configurable data
  // properties `names`, in that order, made in the current realm. Empty
  // when the names cannot share one layout: a repeated name, an array
  // index, more than kMaxLength names. Object::New makes such objects.
  static MaybeLocal<ObjectLayout> New(Isolate* isolate,
                                      Local<Value> prototype_or_null,
                                      Local<Name>* names, size_t length);

  // The number of names.
  size_t Length() const;

  // A new object of this layout, in the layout's realm: values[i] is the
  // value of names[i]. `length` must be the layout's. The object is the
  // one Object::New makes from the same prototype, names and values.
  Local<Object> NewInstance(Isolate* isolate, Local<Value>* values,
                            size_t length) const;

  static ObjectLayout* Cast(Data* data) {
    return static_cast<ObjectLayout*>(data);
  }

 private:
  ObjectLayout() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_OBJECT_LAYOUT_H_
