// Records behind FunctionTemplate, ObjectTemplate, Signature and
// DictionaryTemplate, shared by function.cc, template.cc and interceptor.cc.
//
// A Local to a template holds JS::PrivateValue(record). Records belong to a
// per-isolate registry: the script values they keep (names, data, class
// names) are released by a teardown hook before the engine context goes
// away; the records themselves, and the JSClasses made for instances, are
// freed only with the IsolateImpl, because the final collection of
// JS_DestroyContext still reads the classes of the objects it sweeps.
#ifndef V8ADAPTER_SRC_TEMPLATE_RECORDS_H_
#define V8ADAPTER_SRC_TEMPLATE_RECORDS_H_

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "internal.h"

namespace v8::internal {

enum class TemplateKind : uint8_t {
  kFunction,
  kObject,
  kSignature,
  kDictionary
};

struct TemplateRecord {
  TemplateRecord(TemplateKind kind, IsolateImpl* isolate)
      : kind(kind), isolate(isolate) {}
  virtual ~TemplateRecord() = default;
  // Drops every script value the record holds (isolate teardown).
  virtual void ReleaseValues() {}

  const TemplateKind kind;
  IsolateImpl* const isolate;
};

struct FunctionTemplateRecord;
struct ObjectTemplateRecord;

// One property a template puts on what it instantiates.
struct TemplateProperty {
  enum class Kind : uint8_t {
    kValue,             // a primitive
    kFunctionTemplate,  // the template's function in the instantiating context
    kObjectTemplate,    // a new instance per instantiation
    kAccessor,          // getter/setter functions from templates
    kNativeData,        // native getter/setter called on each access
    kLazyData,          // native getter called once, then a data property
  };
  Kind kind = Kind::kValue;
  bool is_private = false;
  PropertyAttribute attributes = None;
  Global<Data> name;  // a Name, or a Private when is_private
  Global<Value> value;
  TemplateRecord* template_value = nullptr;
  FunctionTemplateRecord* getter = nullptr;
  FunctionTemplateRecord* setter = nullptr;
  AccessorNameGetterCallback native_getter = nullptr;
  AccessorNameSetterCallback native_setter = nullptr;
  Global<Value> data;
};

struct TemplateWithProperties : TemplateRecord {
  using TemplateRecord::TemplateRecord;
  void ReleaseValues() override;
  std::vector<std::unique_ptr<TemplateProperty>> properties;
};

struct FunctionTemplateRecord : TemplateWithProperties {
  explicit FunctionTemplateRecord(IsolateImpl* isolate)
      : TemplateWithProperties(TemplateKind::kFunction, isolate) {}
  void ReleaseValues() override;

  FunctionCallback callback = nullptr;
  Global<Value> data;
  FunctionTemplateRecord* signature = nullptr;  // required receiver template
  int length = 0;
  bool allow_construct = true;
  bool remove_prototype = false;
  bool read_only_prototype = false;
  Global<String> class_name;
  FunctionTemplateRecord* parent = nullptr;
  ObjectTemplateRecord* instance_template = nullptr;   // made on demand
  ObjectTemplateRecord* prototype_template = nullptr;  // made on demand
};

// A JSClass made at run time for one ObjectTemplate's instances. The
// JSClass comes first, so JS::GetClass(instance) leads back to the template.
struct TemplateClass {
  JSClass js_class;
  ObjectTemplateRecord* object_template;
  std::string name;
};

struct NamedInterceptor {
  NamedPropertyGetterCallback getter = nullptr;
  NamedPropertySetterCallback setter = nullptr;
  NamedPropertyQueryCallback query = nullptr;
  NamedPropertyDeleterCallback deleter = nullptr;
  NamedPropertyEnumeratorCallback enumerator = nullptr;
  NamedPropertyDefinerCallback definer = nullptr;
  NamedPropertyDescriptorCallback descriptor = nullptr;
  Global<Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

struct IndexedInterceptor {
  IndexedPropertyGetterCallbackV2 getter = nullptr;
  IndexedPropertySetterCallbackV2 setter = nullptr;
  IndexedPropertyQueryCallbackV2 query = nullptr;
  IndexedPropertyDeleterCallbackV2 deleter = nullptr;
  IndexedPropertyEnumeratorCallback enumerator = nullptr;
  IndexedPropertyDefinerCallbackV2 definer = nullptr;
  IndexedPropertyDescriptorCallbackV2 descriptor = nullptr;
  Global<Value> data;
  PropertyHandlerFlags flags = PropertyHandlerFlags::kNone;
};

struct ObjectTemplateRecord : TemplateWithProperties {
  explicit ObjectTemplateRecord(IsolateImpl* isolate)
      : TemplateWithProperties(TemplateKind::kObject, isolate) {}
  void ReleaseValues() override;
  bool has_interceptors() const { return named || indexed; }

  FunctionTemplateRecord* constructor = nullptr;
  int internal_field_count = 0;
  bool immutable_proto = false;
  std::unique_ptr<NamedInterceptor> named;
  std::unique_ptr<IndexedInterceptor> indexed;
  const TemplateClass* instance_class = nullptr;  // fixed at first use
};

struct SignatureRecord : TemplateRecord {
  SignatureRecord(IsolateImpl* isolate, FunctionTemplateRecord* receiver)
      : TemplateRecord(TemplateKind::kSignature, isolate), receiver(receiver) {}
  FunctionTemplateRecord* receiver;
};

struct DictionaryTemplateRecord : TemplateRecord {
  explicit DictionaryTemplateRecord(IsolateImpl* isolate)
      : TemplateRecord(TemplateKind::kDictionary, isolate) {}
  void ReleaseValues() override;
  std::vector<Global<String>> keys;  // internalized
};

struct TemplateRegistry {
  std::vector<std::unique_ptr<TemplateRecord>> records;
  std::vector<std::unique_ptr<TemplateClass>> classes;
  // Private values share their bits with doubles; this set tells a
  // template's slot from a number's.
  std::unordered_set<const void*> known;
};

// The isolate's registry, made on first use.
TemplateRegistry& TemplatesOf(IsolateImpl* isolate);

template <class R>
R* AddTemplate(IsolateImpl* isolate, std::unique_ptr<R> record) {
  R* raw = record.get();
  TemplateRegistry& registry = TemplatesOf(isolate);
  registry.known.insert(raw);
  registry.records.push_back(std::move(record));
  return raw;
}

template <class R, class T>
R* RecordOf(Local<T> handle) {
  return handle.IsEmpty() ? nullptr : PrivateOf<R>(handle);
}

// --- template.cc ---

// The template class of `object` (plain instance or interceptor proxy), or
// null for objects not made from a template.
const TemplateClass* TemplateClassOf(JSObject* object);
// True when `object` was made from `tmpl` or a template inheriting from it.
bool IsTemplateInstance(JSObject* object, const FunctionTemplateRecord* tmpl);
ObjectTemplateRecord* InstanceTemplateOf(FunctionTemplateRecord* tmpl);
const TemplateClass* InstanceClassOf(ObjectTemplateRecord* tmpl);
// The template's function and prototype in the current realm (cached per
// realm). Null with an exception pending on failure; the prototype is null
// without exception for templates that have none. A function made for a
// template property is named after the property unless its template has a
// class name.
V8ADAPTER_JSAPI_RESULT JSObject* TemplateFunction(
    JSContext* cx, FunctionTemplateRecord* tmpl,
    JS::HandleId name = JS::VoidHandlePropertyKey);
V8ADAPTER_JSAPI_RESULT bool TemplatePrototype(
    JSContext* cx, FunctionTemplateRecord* tmpl,
    JS::MutableHandleObject prototype);
// A configured instance of `tmpl` with the given prototype.
V8ADAPTER_JSAPI_RESULT JSObject* NewTemplateInstance(
    JSContext* cx, ObjectTemplateRecord* tmpl, JS::HandleObject prototype);
// Applies the instance templates of `constructor`'s chain (base first), or
// only `tmpl`'s when there is no constructor.
V8ADAPTER_JSAPI_RESULT bool ConfigureInstance(JSContext* cx,
                                              ObjectTemplateRecord* tmpl,
                                              JS::HandleObject object);
V8ADAPTER_JSAPI_RESULT bool ApplyTemplateProperties(
    JSContext* cx, TemplateWithProperties* tmpl, JS::HandleObject object);
// Property attributes in engine form.
unsigned EngineAttributes(PropertyAttribute attributes);

// --- function.cc ---

// A new, uncached function calling the template's callback, named after
// the template's class name, else `name` (void: unnamed).
V8ADAPTER_JSAPI_RESULT JSFunction* NewTemplateFunction(
    JSContext* cx, FunctionTemplateRecord* tmpl, JS::HandleId name);
// Defines an accessor whose getter/setter call native accessor callbacks.
// `lazy` turns the property into a data property on first read.
V8ADAPTER_JSAPI_RESULT bool DefineNativeAccessor(
    JSContext* cx, JS::HandleObject object, JS::HandleId id,
    JS::HandleValue name, AccessorNameGetterCallback getter,
    AccessorNameSetterCallback setter, JS::HandleValue data,
    PropertyAttribute attributes, bool lazy);
// Throws a TypeError of the current realm with `message`. Always false,
// with the error pending; not marked, as ThrowErrorOfKind is not.
bool ThrowTypeError(JSContext* cx, const char* message);
// True when a callback left an exception pending or asked for termination.
bool CallbackFailed(JSContext* cx);

// --- interceptor.cc ---

// A proxy whose property operations go through the template's interceptors
// first, then to a plain backing object with the given prototype.
V8ADAPTER_JSAPI_RESULT JSObject* NewInterceptorObject(
    JSContext* cx, const TemplateClass* cls, JS::HandleObject prototype);
// Fills a JSClass for proxy instances with `slots` reserved slots.
void InitInterceptorClass(JSClass* cls, const char* name, int slots);
bool IsInterceptorObject(JSObject* object);

// Fills the slots of a callback info.
struct CallbackInfoAccess {
  template <class T>
  static void Fill(PropertyCallbackInfo<T>& info, Isolate* isolate,
                   JS::Value* this_slot, JS::Value* holder_slot,
                   JS::Value* data_slot, JS::Value* result_slot) {
    info.isolate_ = isolate;
    info.this_ = this_slot;
    info.holder_ = holder_slot;
    info.data_ = data_slot;
    info.return_value_ = result_slot;
  }
  template <class T>
  static void Fill(FunctionCallbackInfo<T>& info, Isolate* isolate,
                   JS::Value* args, int length, bool construct_call,
                   JS::Value* this_slot, JS::Value* new_target_slot,
                   JS::Value* data_slot, JS::Value* result_slot,
                   JS::Value* undefined_slot) {
    info.args_ = args;
    info.length_ = length;
    info.is_construct_call_ = construct_call;
    info.isolate_ = isolate;
    info.this_ = this_slot;
    info.new_target_ = new_target_slot;
    info.data_ = data_slot;
    info.return_value_ = result_slot;
    info.undefined_ = undefined_slot;
  }
  template <class T>
  static FunctionCallbackInfo<T> MakeFunctionInfo() {
    return FunctionCallbackInfo<T>();
  }
  template <class T>
  static PropertyCallbackInfo<T> MakePropertyInfo() {
    return PropertyCallbackInfo<T>();
  }
};

}  // namespace v8::internal

#endif  // V8ADAPTER_SRC_TEMPLATE_RECORDS_H_
