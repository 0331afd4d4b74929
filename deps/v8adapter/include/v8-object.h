// Object: properties, prototypes, privates and internal fields.
#ifndef V8ADAPTER_V8_OBJECT_H_
#define V8ADAPTER_V8_OBJECT_H_

#include <cstddef>
#include <cstdint>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-persistent-handle.h"
#include "v8-primitive.h"
#include "v8-value.h"

namespace v8 {

// Declares the handle type through which the embedder reads, defines, lists and deletes an
// object's properties, and reaches its prototype, private values and internal fields, along with
// the flags and modes those calls take. A caller can describe a property either with
// PropertyAttribute bits, for DefineOwnProperty, or with a PropertyDescriptor, for DefineProperty,
// which can also leave an attribute unstated. Calls that may run script or fail mostly return
// Maybe or MaybeLocal, and the result must be checked before it is used.
enum PropertyAttribute {
  // The bits take rights away, so zero means writable, enumerable and configurable.
  // PropertyDescriptor uses the opposite sense, where a set bit grants the right.
  None = 0,
  ReadOnly = 1 << 0,
  DontEnum = 1 << 1,
  DontDelete = 1 << 2,
};

// Bits to be combined. Each ONLY_ value sits on the same bit as the attribute it rules out:
// ONLY_ENUMERABLE and DontEnum are both 2.
enum PropertyFilter {
  ALL_PROPERTIES = 0,
  ONLY_WRITABLE = 1,
  ONLY_ENUMERABLE = 2,
  ONLY_CONFIGURABLE = 4,
  // Property keys are either strings or symbols, so setting both SKIP_ bits (8 | 16 = 24) leaves
  // nothing to list.
  SKIP_STRINGS = 8,
  SKIP_SYMBOLS = 16,
};

// Native accessors (functions and templates). The side-effect type is
// accepted for the debugger's benefit and otherwise ignored.
enum class SideEffectType { kHasSideEffect, kHasNoSideEffect, kHasSideEffectToReceiver };
using AccessorNameGetterCallback = void (*)(Local<Name> property,
                                            const PropertyCallbackInfo<Value>& info);
using AccessorNameSetterCallback = void (*)(Local<Name> property, Local<Value> value,
                                            const PropertyCallbackInfo<void>& info);

enum class KeyCollectionMode { kOwnOnly, kIncludePrototypes };
enum class IndexFilter { kIncludeIndices, kSkipIndices };
enum class KeyConversionMode { kConvertToString, kKeepNumbers, kNoNumbers };
// By the language's rules both levels stop additions and deletions; freezing also makes data
// properties read-only, while sealing leaves their values writable.
enum class IntegrityLevel { kFrozen, kSealed };

// A property descriptor as Object.defineProperty takes it. The handles it
// holds belong to the handle scope that made them.
class PropertyDescriptor {
 public:
  // Starts with no field present. Under the defineProperty rules an absent field keeps its current
  // setting on an existing property and defaults to false or undefined on a new one.
  PropertyDescriptor() = default;
  // Leaves writable unstated, which differs from passing false to the next constructor:
  // has_writable() is false here and true there.
  explicit PropertyDescriptor(Local<Value> value) : value_(value), flags_(kHasValue) {}
  // Records writable as present even when it is false: true gives flags 1 + 8 + 16 = 25, false
  // gives 1 + 8 = 9.
  PropertyDescriptor(Local<Value> value, bool writable)
      : value_(value), flags_(kHasValue | kHasWritable | (writable ? unsigned{kWritable} : 0u)) {}
  // An empty handle means that the accessor is absent, so a getter alone gives flags 2. A handle
  // to the undefined value is not empty and counts as present.
  PropertyDescriptor(Local<Value> get, Local<Value> set)
      : get_(get), set_(set),
        flags_((get.IsEmpty() ? 0u : unsigned{kHasGet}) | (set.IsEmpty() ? 0u : unsigned{kHasSet})) {}
  ~PropertyDescriptor() = default;
  // Not copyable, so a descriptor is built in place and passed to DefineProperty by reference.
  PropertyDescriptor(const PropertyDescriptor&) = delete;
  void operator=(const PropertyDescriptor&) = delete;

  // Empty when no value was given; has_value() tells that apart. The same goes for get() and
  // set().
  Local<Value> value() const { return value_; }
  bool has_value() const { return flags_ & kHasValue; }
  Local<Value> get() const { return get_; }
  bool has_get() const { return flags_ & kHasGet; }
  Local<Value> set() const { return set_; }
  bool has_set() const { return flags_ & kHasSet; }

  void set_enumerable(bool enumerable) { SetFlag(kHasEnumerable, kEnumerable, enumerable); }
  // False both when set to false and when never set, so ask has_enumerable() first if the
  // difference matters. configurable() and writable() read the same way.
  bool enumerable() const { return flags_ & kEnumerable; }
  bool has_enumerable() const { return flags_ & kHasEnumerable; }
  void set_configurable(bool configurable) {
    SetFlag(kHasConfigurable, kConfigurable, configurable);
  }
  bool configurable() const { return flags_ & kConfigurable; }
  bool has_configurable() const { return flags_ & kHasConfigurable; }
  // There is no setter for this one: writable is fixed by the constructor that was used.
  bool writable() const { return flags_ & kWritable; }
  bool has_writable() const { return flags_ & kHasWritable; }

 private:
  // The boolean attributes take two bits each, one for being stated and one for the setting.
  // Value, getter and setter need only the first, as their content is in the handles.
  enum : unsigned {
    kHasValue = 1 << 0, kHasGet = 1 << 1, kHasSet = 1 << 2,
    kHasWritable = 1 << 3, kWritable = 1 << 4,
    kHasEnumerable = 1 << 5, kEnumerable = 1 << 6,
    kHasConfigurable = 1 << 7, kConfigurable = 1 << 8,
  };
  // Marks an attribute as stated and stores its setting. The value bit is cleared first so that a
  // later call can turn true back into false. From flags 1, set_enumerable(true) gives 33 and then
  // 97; set_enumerable(false) after that gives 33 again.
  void SetFlag(unsigned has, unsigned bit, bool on) {
    flags_ = (flags_ | has) & ~bit;
    if (on) flags_ |= bit;
  }
  Local<Value> value_;
  Local<Value> get_;
  Local<Value> set_;
  unsigned flags_ = 0;
};

// Adds no data members and has a deleted constructor, so it is never created as a C++ object: code
// gets one through a handle, from New, Clone or a cast.
class Object : public Value {
 public:
  // Nothing means that an exception is pending, which is a different outcome from a contained
  // false. This is ordinary assignment, so a setter on the prototype chain may run script.
  V8_WARN_UNUSED_RESULT Maybe<bool> Set(Local<Context> context, Local<Value> key,
                                        Local<Value> value);
  // The receiver plays the part it has in Reflect.set: the lookup starts at this object, but
  // setters see the receiver as their this value.
  V8_WARN_UNUSED_RESULT Maybe<bool> Set(Local<Context> context, Local<Value> key,
                                        Local<Value> value, MaybeLocal<Object> receiver);
  // Takes the index as a plain integer, so no key handle is needed. In the language 4294967295 is
  // not an array index, only an ordinary property name.
  V8_WARN_UNUSED_RESULT Maybe<bool> Set(Local<Context> context, uint32_t index,
                                        Local<Value> value);

  // Defines an own enumerable, configurable, writable data property,
  // ignoring setters on the prototype chain.
  V8_WARN_UNUSED_RESULT Maybe<bool> CreateDataProperty(Local<Context> context,
                                                       Local<Name> key, Local<Value> value);
  V8_WARN_UNUSED_RESULT Maybe<bool> CreateDataProperty(Local<Context> context,
                                                       uint32_t index, Local<Value> value);
  // The default of None defines a fully open property. ReadOnly | DontDelete is 5, but as an int
  // it must be cast back to PropertyAttribute.
  V8_WARN_UNUSED_RESULT Maybe<bool> DefineOwnProperty(Local<Context> context, Local<Name> key,
                                                      Local<Value> value,
                                                      PropertyAttribute attributes = None);
  // The non-const reference does not bind to a temporary, so the descriptor must be a named
  // variable.
  V8_WARN_UNUSED_RESULT Maybe<bool> DefineProperty(Local<Context> context, Local<Name> key,
                                                   PropertyDescriptor& descriptor);

  // A missing property reads as undefined, while an empty result means that the lookup threw, for
  // example in a getter.
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Get(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Get(Local<Context> context, Local<Value> key,
                                              MaybeLocal<Object> receiver);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> Get(Local<Context> context, uint32_t index);

  V8_WARN_UNUSED_RESULT Maybe<PropertyAttribute> GetPropertyAttributes(Local<Context> context,
                                                                       Local<Value> key);
  // The descriptor object, or undefined when there is no such own property.
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> GetOwnPropertyDescriptor(Local<Context> context,
                                                                   Local<Name> key);

  // Looks along the prototype chain as the in operator does; HasOwnProperty stops at the object
  // itself.
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Has(Local<Context> context, uint32_t index);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context, Local<Value> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> Delete(Local<Context> context, uint32_t index);

  V8_WARN_UNUSED_RESULT Maybe<bool> HasOwnProperty(Local<Context> context, Local<Name> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> HasOwnProperty(Local<Context> context, uint32_t index);
  V8_WARN_UNUSED_RESULT Maybe<bool> HasRealNamedProperty(Local<Context> context,
                                                         Local<Name> key);
  V8_WARN_UNUSED_RESULT Maybe<bool> HasRealIndexedProperty(Local<Context> context,
                                                           uint32_t index);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> GetRealNamedProperty(Local<Context> context,
                                                               Local<Name> key);

  // Enumerable string keys, own and inherited (for-in order).
  V8_WARN_UNUSED_RESULT MaybeLocal<Array> GetPropertyNames(Local<Context> context);
  // To list what Object.keys does, pass kOwnOnly, ONLY_ENUMERABLE | SKIP_SYMBOLS (2 | 16 = 18,
  // cast to PropertyFilter) and kIncludeIndices. The default conversion keeps indices as numbers,
  // so ask for kConvertToString when each key must be a string.
  V8_WARN_UNUSED_RESULT MaybeLocal<Array> GetPropertyNames(
      Local<Context> context, KeyCollectionMode mode, PropertyFilter property_filter,
      IndexFilter index_filter,
      KeyConversionMode key_conversion = KeyConversionMode::kKeepNumbers);
  // Own enumerable string keys.
  V8_WARN_UNUSED_RESULT MaybeLocal<Array> GetOwnPropertyNames(Local<Context> context);
  V8_WARN_UNUSED_RESULT MaybeLocal<Array> GetOwnPropertyNames(
      Local<Context> context, PropertyFilter filter,
      KeyConversionMode key_conversion = KeyConversionMode::kKeepNumbers);

  Local<Value> GetPrototype();
  Local<Value> GetPrototypeV2();
  // The language refuses a prototype that would form a cycle, and a change of prototype on a
  // non-extensible object, so the result needs checking.
  V8_WARN_UNUSED_RESULT Maybe<bool> SetPrototype(Local<Context> context,
                                                 Local<Value> prototype);
  V8_WARN_UNUSED_RESULT Maybe<bool> SetPrototypeV2(Local<Context> context,
                                                   Local<Value> prototype);

  V8_WARN_UNUSED_RESULT MaybeLocal<String> ObjectProtoToString(Local<Context> context);
  Local<String> GetConstructorName();
  V8_WARN_UNUSED_RESULT Maybe<bool> SetIntegrityLevel(Local<Context> context,
                                                      IntegrityLevel level);

  // Accessors (functions and templates). A native data property reads as a
  // getter/setter pair on this engine; a lazy one becomes a plain data
  // property on first read.
  void SetAccessorProperty(Local<Name> name, Local<Function> getter,
                           Local<Function> setter = Local<Function>(),
                           PropertyAttribute attributes = None);
  // The callbacks return void: a getter hands back its value through its info argument, which also
  // carries the data given here.
  V8_WARN_UNUSED_RESULT Maybe<bool> SetNativeDataProperty(
      Local<Context> context, Local<Name> name, AccessorNameGetterCallback getter,
      AccessorNameSetterCallback setter = nullptr, Local<Value> data = Local<Value>(),
      PropertyAttribute attributes = None,
      SideEffectType getter_side_effect_type = SideEffectType::kHasSideEffect,
      SideEffectType setter_side_effect_type = SideEffectType::kHasSideEffect);
  // Takes no setter, since after the first read the property is plain data and assignments no
  // longer involve native code.
  V8_WARN_UNUSED_RESULT Maybe<bool> SetLazyDataProperty(
      Local<Context> context, Local<Name> name, AccessorNameGetterCallback getter,
      Local<Value> data = Local<Value>(), PropertyAttribute attributes = None,
      SideEffectType getter_side_effect_type = SideEffectType::kHasSideEffect,
      SideEffectType setter_side_effect_type = SideEffectType::kHasSideEffect);

  // Private properties: one WeakMap per Private, so scripts never see them.
  V8_WARN_UNUSED_RESULT Maybe<bool> HasPrivate(Local<Context> context,
                                               Local<Private> key);
  // A WeakMap entry is not a property, so freezing the object does not block it, and the entry
  // does not keep the object alive.
  V8_WARN_UNUSED_RESULT Maybe<bool> SetPrivate(Local<Context> context,
                                               Local<Private> key,
                                               Local<Value> value);
  V8_WARN_UNUSED_RESULT Maybe<bool> DeletePrivate(Local<Context> context,
                                                  Local<Private> key);
  V8_WARN_UNUSED_RESULT MaybeLocal<Value> GetPrivate(Local<Context> context,
                                                     Local<Private> key);

  // Internal fields exist on objects made from templates with a field count.
  int InternalFieldCount() const;
  // Works from a persistent handle directly, so the caller need not open a handle scope to make a
  // Local.
  static int InternalFieldCount(const PersistentBase<Object>& object);
  // Valid indices run from 0 to InternalFieldCount() - 1. The result is Data, not Value, so check
  // its kind before using it as a script value.
  Local<Data> GetInternalField(int index);
  void SetInternalField(int index, Local<Data> data);
  void* GetAlignedPointerFromInternalField(int index);
  // The isolate is ignored; this form only forwards.
  void* GetAlignedPointerFromInternalField(Isolate* isolate, int index) {
    return GetAlignedPointerFromInternalField(index);
  }
  static void* GetAlignedPointerFromInternalField(const PersistentBase<Object>& object,
                                                  int index);
  // A void pointer carries no type and no deleter: the caller keeps the pointee alive and must
  // cast back to the type that was stored. V8's contract asks for a pointer whose lowest bit is
  // clear.
  void SetAlignedPointerInInternalField(int index, void* value);
  // argc is the length of both arrays, and values[i] goes into field indices[i].
  void SetAlignedPointerInInternalFields(int argc, int indices[], void* values[]);

  // Stable for the object's lifetime, not unique.
  int GetIdentityHash();
  // The copy is shallow: nested objects are shared with the original.
  Local<Object> Clone();

  V8_WARN_UNUSED_RESULT MaybeLocal<Context> GetCreationContext();
  MaybeLocal<Context> GetCreationContext(Isolate* isolate) { return GetCreationContext(); }
  // Returns a plain Local, so it cannot report a missing context. Use GetCreationContext where
  // there may be none.
  Local<Context> GetCreationContextChecked();
  Local<Context> GetCreationContextChecked(Isolate* isolate) {
    return GetCreationContextChecked();
  }

  bool IsCallable() const;
  bool IsConstructor() const;
  bool IsApiWrapper() const;
  // Constant, so callers that test for this trait, which document.all has in browsers, always take
  // the ordinary path.
  bool IsUndetectable() const { return false; }

  // Entries of a Map, Set, WeakMap or WeakSet (or their iterators) as a flat
  // array; *is_key_value says whether it alternates keys and values.
  V8_WARN_UNUSED_RESULT MaybeLocal<Array> PreviewEntries(bool* is_key_value);

  Isolate* GetIsolate();

  static Local<Object> New(Isolate* isolate);
  // An object with the given prototype (null allowed) and data properties.
  static Local<Object> New(Isolate* isolate, Local<Value> prototype_or_null,
                           Local<Name>* names, Local<Value>* values, size_t length);

  // An unchecked static cast: test IsObject() first, because a primitive passed here still yields
  // a pointer that is then used as an object.
  static Object* Cast(Value* value) { return static_cast<Object*>(value); }
  static Object* Cast(Data* data) { return static_cast<Object*>(data); }

 private:
  Object() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_OBJECT_H_
