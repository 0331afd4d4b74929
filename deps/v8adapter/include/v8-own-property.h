// One own property read whole (not part of V8's interface).
//
// Object::GetOwnPropertyDescriptor makes a descriptor object, whose fields
// then take one Get each. Code that walks many properties (copying every
// member of the language's constructors) reads them here instead, in one
// engine call.
#ifndef V8ADAPTER_V8_OWN_PROPERTY_H_
#define V8ADAPTER_V8_OWN_PROPERTY_H_

#include "v8-local-handle.h"
#include "v8-maybe.h"

namespace v8 {

class Context;
class Function;
class Name;
class Object;
class Value;

struct OwnProperty {
  enum class Kind { kAbsent, kData, kAccessor };
  Kind kind = Kind::kAbsent;
  Local<Value> value;   // a data property's value
  Local<Value> getter;  // an accessor's functions; undefined when missing
  Local<Value> setter;
  bool writable = false;  // data properties only
  bool enumerable = false;
  bool configurable = false;

  // Fills `out` from `object`'s own property `key`; Nothing (with the
  // exception pending) when the object throws (a proxy's trap).
  V8_WARN_UNUSED_RESULT static Maybe<void> Read(Local<Context> context, Local<Object> object,
                                                Local<Name> key, OwnProperty* out);
};

// Object.defineProperty (or Reflect.defineProperty) as the embedder's own
// scripts call it, quicker: a descriptor that is an ordinary object without
// a prototype, whose members are plain data, is read in one native pass,
// where the language's reading takes a lookup and a read per field. Any
// other call is handed to the engine's function of `context` as it was when
// this was made, so results and errors are the same. The function has that
// one's name and length.
enum class QuickDefineOf { kObject, kReflect };
V8_WARN_UNUSED_RESULT MaybeLocal<Function> NewQuickDefineProperty(
    Local<Context> context, QuickDefineOf of = QuickDefineOf::kObject);

}  // namespace v8

#endif  // V8ADAPTER_V8_OWN_PROPERTY_H_
