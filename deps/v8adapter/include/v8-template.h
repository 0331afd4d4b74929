// Templates: per-isolate blueprints from which each context makes its own
// functions and objects (FunctionTemplate, ObjectTemplate), receiver checks
// (Signature), property interceptors and dictionary-shaped records.
//
// Templates are never collected: they live until their isolate is disposed,
// so a Local<…Template> stays usable after its handle scope as long as the
// isolate lives (keep them in Eternal or Global handles all the same).
#ifndef V8ADAPTER_V8_TEMPLATE_H_
#define V8ADAPTER_V8_TEMPLATE_H_

#include <cstdint>
#include <string_view>

#include "v8-data.h"
#include "v8-fast-api-calls.h"
#include "v8-forward.h"
#include "v8-function-callback.h"
#include "v8-local-handle.h"
#include "v8-memory-span.h"
#include "v8-object.h"
#include "v8config.h"

namespace v8 {

// Describes functions and objects once per isolate, so that each context can stamp out its own
// copies. Embedders fill a template with properties, accessors and interceptor configurations,
// then call GetFunction or NewInstance with a context to get the real thing. A FunctionTemplate
// ties together a callback, the template for the objects it constructs and the template for their
// prototype; a Signature narrows the receivers it accepts. Configuration belongs before the first
// instantiation, because GetFunction hands back the same function for a context each time.
// DictionaryTemplate stands apart: it derives from Data and takes its keys up front and its values
// at instantiation.
class Template : public Data {
 public:
  // `value` is a primitive, a FunctionTemplate (one function per context) or
  // an ObjectTemplate (a new object per instantiation).
  void Set(Local<Name> name, Local<Data> value,
           PropertyAttribute attributes = None);
  // The key is a Private rather than a Name, so script cannot look the property up or list it.
  void SetPrivate(Local<Private> name, Local<Data> value,
                  PropertyAttribute attributes = None);
  // Takes the isolate explicitly because a C string, unlike a Local<Name>, belongs to none.
  void Set(Isolate* isolate, const char* name, Local<Data> value,
           PropertyAttribute attributes = None);

  // Getter and setter are templates, not raw callbacks, so they become function objects that
  // script can see in the property's descriptor. Either may be left as an empty handle for a
  // one-sided accessor.
  void SetAccessorProperty(
      Local<Name> name,
      Local<FunctionTemplate> getter = Local<FunctionTemplate>(),
      Local<FunctionTemplate> setter = Local<FunctionTemplate>(),
      PropertyAttribute attribute = None);

  // Takes raw callbacks instead of function templates: script sees what looks like a data
  // property, with no getter or setter function to extract. `data` reaches the callbacks through
  // their info argument.
  void SetNativeDataProperty(
      Local<Name> name, AccessorNameGetterCallback getter,
      AccessorNameSetterCallback setter = nullptr,
      Local<Value> data = Local<Value>(), PropertyAttribute attribute = None,
      SideEffectType getter_side_effect_type = SideEffectType::kHasSideEffect,
      SideEffectType setter_side_effect_type = SideEffectType::kHasSideEffect);

  // The getter runs on first read; its result then replaces the property.
  void SetLazyDataProperty(
      Local<Name> name, AccessorNameGetterCallback getter,
      Local<Value> data = Local<Value>(), PropertyAttribute attribute = None,
      SideEffectType getter_side_effect_type = SideEffectType::kHasSideEffect,
      SideEffectType setter_side_effect_type = SideEffectType::kHasSideEffect);

 private:
  // Never constructed from C++: templates are reached only through handles, which the static New
  // functions of the derived classes return.
  Template() = delete;
};

// What an interceptor tells the engine: it handled the operation, or the
// engine should carry on with the object's ordinary behaviour.
enum class Intercepted : uint8_t { kNo = 0, kYes = 1 };

using NamedPropertyGetterCallback = Intercepted (*)(
    Local<Name> property, const PropertyCallbackInfo<Value>& info);
using NamedPropertySetterCallback =
    Intercepted (*)(Local<Name> property, Local<Value> value,
                    const PropertyCallbackInfo<void>& info);
using NamedPropertyQueryCallback = Intercepted (*)(
    Local<Name> property, const PropertyCallbackInfo<Integer>& info);
using NamedPropertyDeleterCallback = Intercepted (*)(
    Local<Name> property, const PropertyCallbackInfo<Boolean>& info);
using NamedPropertyEnumeratorCallback =
    void (*)(const PropertyCallbackInfo<Array>& info);
using NamedPropertyDefinerCallback =
    Intercepted (*)(Local<Name> property, const PropertyDescriptor& desc,
                    const PropertyCallbackInfo<void>& info);
using NamedPropertyDescriptorCallback = Intercepted (*)(
    Local<Name> property, const PropertyCallbackInfo<Value>& info);

using IndexedPropertyGetterCallbackV2 =
    Intercepted (*)(uint32_t index, const PropertyCallbackInfo<Value>& info);
using IndexedPropertySetterCallbackV2 = Intercepted (*)(
    uint32_t index, Local<Value> value, const PropertyCallbackInfo<void>& info);
using IndexedPropertyQueryCallbackV2 =
    Intercepted (*)(uint32_t index, const PropertyCallbackInfo<Integer>& info);
using IndexedPropertyDeleterCallbackV2 =
    Intercepted (*)(uint32_t index, const PropertyCallbackInfo<Boolean>& info);
using IndexedPropertyEnumeratorCallback =
    void (*)(const PropertyCallbackInfo<Array>& info);
using IndexedPropertyDefinerCallbackV2 =
    Intercepted (*)(uint32_t index, const PropertyDescriptor& desc,
                    const PropertyCallbackInfo<void>& info);
using IndexedPropertyDescriptorCallbackV2 =
    Intercepted (*)(uint32_t index, const PropertyCallbackInfo<Value>& info);

// Each flag is a single bit, so a combination keeps its parts apart: kOnlyInterceptStrings (2)
// with kHasNoSideEffect (4) makes 6. An enum class has no built-in `|`, so combining takes a cast
// or an overloaded operator.
enum class PropertyHandlerFlags {
  kNone = 0,
  // Accepted but not honoured: interceptors are always asked first.
  kNonMasking = 1,
  // Symbols bypass the named interceptor.
  kOnlyInterceptStrings = 1 << 1,
  kHasNoSideEffect = 1 << 2,
};

// Carries a set of callbacks to ObjectTemplate::SetHandler. The three constructors differ in which
// callbacks they accept and in what order, so check positions when switching from one to another.
struct NamedPropertyHandlerConfiguration {
  // The full form: all seven callbacks must be written out, with nullptr for unused ones. Getter
  // and descriptor have the same function type, so the compiler does not notice if they are
  // swapped.
  NamedPropertyHandlerConfiguration(
      NamedPropertyGetterCallback getter, NamedPropertySetterCallback setter,
      NamedPropertyQueryCallback query, NamedPropertyDeleterCallback deleter,
      NamedPropertyEnumeratorCallback enumerator,
      NamedPropertyDefinerCallback definer,
      NamedPropertyDescriptorCallback descriptor,
      Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        query(query),
        deleter(deleter),
        enumerator(enumerator),
        definer(definer),
        descriptor(descriptor),
        data(data),
        flags(flags) {}

  // With a default for every argument this is also the default constructor. Being explicit, it
  // keeps a lone getter from turning silently into a configuration. Definer and descriptor stay
  // null.
  explicit NamedPropertyHandlerConfiguration(
      NamedPropertyGetterCallback getter = nullptr,
      NamedPropertySetterCallback setter = nullptr,
      NamedPropertyQueryCallback query = nullptr,
      NamedPropertyDeleterCallback deleter = nullptr,
      NamedPropertyEnumeratorCallback enumerator = nullptr,
      Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        query(query),
        deleter(deleter),
        enumerator(enumerator),
        data(data),
        flags(flags) {}

  // The descriptor form: it takes the third place, where the form above has query, and query stays
  // null. The callback types tell the two apart, since a descriptor's info is for a Value and a
  // query's for an Integer. At least six arguments are needed, so shorter calls go to the form
  // above.
  NamedPropertyHandlerConfiguration(
      NamedPropertyGetterCallback getter, NamedPropertySetterCallback setter,
      NamedPropertyDescriptorCallback descriptor,
      NamedPropertyDeleterCallback deleter,
      NamedPropertyEnumeratorCallback enumerator,
      NamedPropertyDefinerCallback definer, Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        deleter(deleter),
        enumerator(enumerator),
        definer(definer),
        descriptor(descriptor),
        data(data),
        flags(flags) {}

  // The null initialisers here and below cover the callbacks that a constructor's list omits.
  NamedPropertyGetterCallback getter = nullptr;
  // Its info is for void, so the returned Intercepted is the whole answer.
  NamedPropertySetterCallback setter = nullptr;
  // Answers with an Integer holding PropertyAttribute bits, not with the property's value.
  NamedPropertyQueryCallback query = nullptr;
  NamedPropertyDeleterCallback deleter = nullptr;
  // Returns no Intercepted: it can only supply an array of keys.
  NamedPropertyEnumeratorCallback enumerator = nullptr;
  NamedPropertyDefinerCallback definer = nullptr;
  NamedPropertyDescriptorCallback descriptor = nullptr;
  // One value shared by all the callbacks of this configuration; an empty handle when none was
  // given.
  Local<Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

// The counterpart for integer keys: callbacks get a uint32_t index in place of a Name, so a read
// of `obj[7]` arrives as 7. An object that needs both kinds of key intercepted needs both
// configurations.
struct IndexedPropertyHandlerConfiguration {
  // As in the named version, getter and descriptor share one type here, so their order is the
  // caller's responsibility.
  IndexedPropertyHandlerConfiguration(
      IndexedPropertyGetterCallbackV2 getter,
      IndexedPropertySetterCallbackV2 setter,
      IndexedPropertyQueryCallbackV2 query,
      IndexedPropertyDeleterCallbackV2 deleter,
      IndexedPropertyEnumeratorCallback enumerator,
      IndexedPropertyDefinerCallbackV2 definer,
      IndexedPropertyDescriptorCallbackV2 descriptor,
      Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        query(query),
        deleter(deleter),
        enumerator(enumerator),
        definer(definer),
        descriptor(descriptor),
        data(data),
        flags(flags) {}

  // Leaves definer and descriptor null, and serves as the default constructor too.
  explicit IndexedPropertyHandlerConfiguration(
      IndexedPropertyGetterCallbackV2 getter = nullptr,
      IndexedPropertySetterCallbackV2 setter = nullptr,
      IndexedPropertyQueryCallbackV2 query = nullptr,
      IndexedPropertyDeleterCallbackV2 deleter = nullptr,
      IndexedPropertyEnumeratorCallback enumerator = nullptr,
      Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        query(query),
        deleter(deleter),
        enumerator(enumerator),
        data(data),
        flags(flags) {}

  // Descriptor replaces query in third place and definer comes last, unlike the order of the full
  // form.
  IndexedPropertyHandlerConfiguration(
      IndexedPropertyGetterCallbackV2 getter,
      IndexedPropertySetterCallbackV2 setter,
      IndexedPropertyDescriptorCallbackV2 descriptor,
      IndexedPropertyDeleterCallbackV2 deleter,
      IndexedPropertyEnumeratorCallback enumerator,
      IndexedPropertyDefinerCallbackV2 definer,
      Local<Value> data = Local<Value>(),
      PropertyHandlerFlags flags = PropertyHandlerFlags::kNone)
      : getter(getter),
        setter(setter),
        deleter(deleter),
        enumerator(enumerator),
        definer(definer),
        descriptor(descriptor),
        data(data),
        flags(flags) {}

  IndexedPropertyGetterCallbackV2 getter = nullptr;
  IndexedPropertySetterCallbackV2 setter = nullptr;
  IndexedPropertyQueryCallbackV2 query = nullptr;
  IndexedPropertyDeleterCallbackV2 deleter = nullptr;
  IndexedPropertyEnumeratorCallback enumerator = nullptr;
  IndexedPropertyDefinerCallbackV2 definer = nullptr;
  IndexedPropertyDescriptorCallbackV2 descriptor = nullptr;
  Local<Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

// Whether a template's function may be called with `new`.
enum class ConstructorBehavior { kThrow, kAllow };

// Blueprint for a function and, when it is used as a constructor, for the objects it makes and
// their prototype.
class FunctionTemplate : public Template {
 public:
  // `c_function` is accepted and ignored: calls always take `callback`.
  static Local<FunctionTemplate> New(
      Isolate* isolate, FunctionCallback callback = nullptr,
      Local<Value> data = Local<Value>(),
      Local<Signature> signature = Local<Signature>(), int length = 0,
      ConstructorBehavior behavior = ConstructorBehavior::kAllow,
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect,
      const CFunction* c_function = nullptr, uint16_t instance_type = 0,
      uint16_t allowed_receiver_instance_type_range_start = 0,
      uint16_t allowed_receiver_instance_type_range_end = 0);

  // The default `{}` span is a temporary bound to a reference; it lasts only until the call ends.
  static Local<FunctionTemplate> NewWithCFunctionOverloads(
      Isolate* isolate, FunctionCallback callback = nullptr,
      Local<Value> data = Local<Value>(),
      Local<Signature> signature = Local<Signature>(), int length = 0,
      ConstructorBehavior behavior = ConstructorBehavior::kAllow,
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect,
      const MemorySpan<const CFunction>& c_function_overloads = {});

  // One function per context: later calls return the same function.
  V8_WARN_UNUSED_RESULT MaybeLocal<Function> GetFunction(
      Local<Context> context);

  // Supplies the callback after creation, for templates made with New's null default. Signature
  // and length are not arguments here: they come from New or, for length, SetLength.
  void SetCallHandler(
      FunctionCallback callback, Local<Value> data = Local<Value>(),
      SideEffectType side_effect_type = SideEffectType::kHasSideEffect,
      const MemorySpan<const CFunction>& c_function_overloads = {});
  // The number script reads as the function's `length`; it does not limit how many arguments a
  // call may pass.
  void SetLength(int length);

  // Properties set on this template become own properties of every instance.
  Local<ObjectTemplate> InstanceTemplate();
  // Properties set here land on the prototype object, which instances in a context share; methods
  // usually belong here.
  Local<ObjectTemplate> PrototypeTemplate();
  // Instances and the prototype chain extend the parent's.
  void Inherit(Local<FunctionTemplate> parent);
  void SetClassName(Local<String> name);
  // The empty body discards the name, so calling it changes nothing; SetClassName is the one that
  // takes effect.
  void SetInterfaceName(Local<String> name) {}
  void SetAcceptAnyReceiver(bool value);
  void ReadOnlyPrototype();
  // Takes no argument and has no opposite in this class, so it cannot be switched off again.
  void RemovePrototype();

  // True for objects made from this template or one inheriting from it.
  bool HasInstance(Local<Value> object);
  // Stricter than HasInstance: an object made from an inheriting template does not count.
  bool IsLeafTemplateForApiObject(Local<Value> value) const;

  // Takes Data rather than Value because templates are not script values. The cast is unchecked.
  static FunctionTemplate* Cast(Data* data) {
    return static_cast<FunctionTemplate*>(data);
  }

 private:
  FunctionTemplate() = delete;
};

// Blueprint for objects, used on its own or as the instance or prototype part of a
// FunctionTemplate.
class ObjectTemplate : public Template {
 public:
  static Local<ObjectTemplate> New(
      Isolate* isolate,
      Local<FunctionTemplate> constructor = Local<FunctionTemplate>());

  // Makes a new object on each call, unlike GetFunction. The result is empty on failure, so test
  // it before use.
  V8_WARN_UNUSED_RESULT MaybeLocal<Object> NewInstance(Local<Context> context);

  // The configuration's type picks the overload; named and indexed handlers are set by separate
  // calls.
  void SetHandler(const NamedPropertyHandlerConfiguration& configuration);
  void SetHandler(const IndexedPropertyHandlerConfiguration& configuration);

  int InternalFieldCount() const;
  // Internal fields are slots script cannot reach, typically holding pointers to C++ state. Set
  // the count before making instances, since it shapes objects as they are created.
  void SetInternalFieldCount(int value);

  bool IsImmutableProto() const;
  // Instances then refuse a change of prototype, for example through Object.setPrototypeOf. There
  // is no way to undo it here.
  void SetImmutableProto();

  static ObjectTemplate* Cast(Data* data) {
    return static_cast<ObjectTemplate*>(data);
  }

 private:
  ObjectTemplate() = delete;
};

// Plain data records with a fixed set of keys, made fast to instantiate.
class DictionaryTemplate : public Data {
 public:
  // The order of `names` matters, as values are matched by position: names {"a", "b"} with values
  // {1, empty} give an object with only `a`.
  static Local<DictionaryTemplate> New(
      Isolate* isolate, MemorySpan<const std::string_view> names);

  // Values pair with the names by position; an empty value leaves its key
  // out.
  Local<Object> NewInstance(Local<Context> context,
                            MemorySpan<MaybeLocal<Value>> property_values);

  static DictionaryTemplate* Cast(Data* data) {
    return static_cast<DictionaryTemplate*>(data);
  }

 private:
  DictionaryTemplate() = delete;
};

// Restricts the receivers a function template's function accepts to
// instances of one template (and those inheriting from it).
class Signature : public Data {
 public:
  // Make the signature before the function template that uses it: FunctionTemplate accepts one
  // only in its New functions and has no setter for it.
  static Local<Signature> New(
      Isolate* isolate,
      Local<FunctionTemplate> receiver = Local<FunctionTemplate>());

  static Signature* Cast(Data* data) { return static_cast<Signature*>(data); }

 private:
  Signature() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_TEMPLATE_H_
