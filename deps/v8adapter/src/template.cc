// FunctionTemplate, ObjectTemplate, Signature and DictionaryTemplate: the
// records, their per-realm functions and prototypes, and instantiation.
#include <string>

#include "internal.h"
#include "template_records.h"

namespace v8::internal {

namespace {

// Marks the classes of template instances (all hooks empty): an object whose
// class has these ops is a TemplateClass.
const JSClassOps kTemplateClassOps = {};

// Runs as an isolate teardown hook, registered by TemplatesOf. It drops the handles held by the
// records but leaves the records themselves to the registry that owns them.
void ReleaseTemplateValues(IsolateImpl* isolate, void*) {
  if (!isolate->templates) return;
  for (auto& record : isolate->templates->records) record->ReleaseValues();
}

void DeleteRegistry(TemplateRegistry* registry) { delete registry; }

Isolate* ApiIsolate(const TemplateRecord* record) {
  return ApiOf(record->isolate);
}

// The TemplateRecord a Local<Data> stands for, or null for script values.
// Private values share their bits with doubles, so the registry decides.
TemplateRecord* TemplateOfData(IsolateImpl* isolate, Local<Data> data) {
  const JS::Value& value = ValueOf(data);
  if (!value.isDouble() || !isolate->templates) return nullptr;
  void* pointer = value.toPrivate();
  // A script number can reach this point, and its bits then form an arbitrary pointer. It is only
  // compared with the known records, and is used as a record once a match is found.
  if (!isolate->templates->known.count(pointer)) return nullptr;
  return static_cast<TemplateRecord*>(pointer);
}

ContextData* CurrentContextData(JSContext* cx) {
  JSObject* global = JS::CurrentGlobalOrNull(cx);
  V8ADAPTER_CHECK(global != nullptr);
  return ContextDataOf(global);
}

// The returned pointer stays valid while the list grows, because the vector moves the unique_ptrs
// and not the properties. List order matters: properties are later defined in the order they were
// added.
TemplateProperty* AddProperty(TemplateWithProperties* tmpl, Local<Data> name,
                              PropertyAttribute attributes) {
  auto property = std::make_unique<TemplateProperty>();
  property->name.Reset(ApiIsolate(tmpl), name);
  property->attributes = attributes;
  TemplateProperty* raw = property.get();
  tmpl->properties.push_back(std::move(property));
  return raw;
}

// Falls back to "Object" when there is no constructor, no class name, or no usable text.
// InstanceClassOf calls it once per object template, so a class name set after the first instance
// does not reach that class.
std::string ClassNameOf(FunctionTemplateRecord* tmpl) {
  if (tmpl == nullptr || tmpl->class_name.IsEmpty()) return "Object";
  Isolate* isolate = ApiIsolate(tmpl);
  HandleScope scope(isolate);
  String::Utf8Value name(isolate, tmpl->class_name.Get(isolate));
  return *name != nullptr && name.length() > 0
             ? std::string(*name, name.length())
             : "Object";
}

// The name a function gets from the property key it is installed under:
// the key itself, or "[description]" for a symbol.
V8ADAPTER_JSAPI_RESULT bool FunctionNameFor(JSContext* cx, JS::HandleValue key,
                                            JS::MutableHandleId name) {
  // A string key is used as it stands, and a symbol described as "foo" gives "[foo]". Any other
  // key returns true with `name` untouched, so the function is made without a name from its key.
  if (key.isString()) return JS_ValueToId(cx, key, name);
  if (!key.isSymbol()) return true;
  JS::RootedSymbol symbol(cx, key.toSymbol());
  JS::RootedString description(cx, JS::GetSymbolDescription(symbol));
  if (description == nullptr) description = JS_GetEmptyString(cx);
  JS::RootedString open(cx, JS_NewStringCopyZ(cx, "["));
  JS::RootedString close(cx, JS_NewStringCopyZ(cx, "]"));
  if (open == nullptr || close == nullptr) return false;
  JS::RootedString text(cx, JS_ConcatStrings(cx, open, description));
  if (text == nullptr || !(text = JS_ConcatStrings(cx, text, close)))
    return false;
  return JS_StringToId(cx, text, name);
}

// Accessor and native-data kinds define the property themselves and return inside the switch. The
// other kinds only compute `value`, which the shared ending installs as a private or as an
// ordinary property. It creates handles, so it relies on the HandleScope opened by
// ApplyTemplateProperties.
V8ADAPTER_JSAPI_RESULT bool DefineTemplateProperty(JSContext* cx,
                                                   TemplateProperty* property,
                                                   JS::HandleObject object) {
  Isolate* isolate = IsolateOf(cx);
  Local<Data> name = property->name.Get(isolate);
  JS::RootedValue name_value(cx, ValueOf(name));
  unsigned attributes = EngineAttributes(property->attributes);

  JS::RootedValue value(cx);
  switch (property->kind) {
    case TemplateProperty::Kind::kValue:
      value = ValueOf(property->value.Get(isolate));
      break;
    case TemplateProperty::Kind::kFunctionTemplate: {
      JS::RootedId function_name(cx);
      if (!FunctionNameFor(cx, name_value, &function_name)) return false;
      // The name counts only when this call creates the function. If the template already has a
      // function in this realm, the cached one is returned and keeps the name it got first.
      JSObject* function = TemplateFunction(
          cx, static_cast<FunctionTemplateRecord*>(property->template_value),
          function_name);
      if (function == nullptr) return false;
      value.setObject(*function);
      break;
    }
    case TemplateProperty::Kind::kObjectTemplate: {
      auto* tmpl = static_cast<ObjectTemplateRecord*>(property->template_value);
      JS::RootedObject prototype(cx);
      if (tmpl->constructor != nullptr) {
        if (TemplateFunction(cx, tmpl->constructor) == nullptr ||
            !TemplatePrototype(cx, tmpl->constructor, &prototype))
          return false;
      }
      // The prototype stays null without a constructor, or with one whose prototype was removed;
      // both use the realm's Object.prototype. Unlike functions, instances are not cached, so each
      // object the template is applied to gets its own nested object.
      if (prototype == nullptr) prototype = JS::GetRealmObjectPrototype(cx);
      JSObject* instance = NewTemplateInstance(cx, tmpl, prototype);
      if (instance == nullptr) return false;
      value.setObject(*instance);
      break;
    }
    case TemplateProperty::Kind::kAccessor: {
      JS::RootedId id(cx);
      if (!JS_ValueToId(cx, name_value, &id)) return false;
      JS::RootedObject getter(cx);
      JS::RootedObject setter(cx);
      if (property->getter != nullptr &&
          (getter = TemplateFunction(cx, property->getter)) == nullptr)
        return false;
      if (property->setter != nullptr &&
          (setter = TemplateFunction(cx, property->setter)) == nullptr)
        return false;
      // An accessor has no writable flag in JavaScript, so the read-only bit is removed before the
      // definition; the presence of a setter decides whether assignment works.
      return JS_DefinePropertyById(cx, object, id, getter, setter,
                                   attributes & ~JSPROP_READONLY);
    }
    case TemplateProperty::Kind::kNativeData:
    case TemplateProperty::Kind::kLazyData: {
      JS::RootedId id(cx);
      if (!JS_ValueToId(cx, name_value, &id)) return false;
      JS::RootedValue data(cx, property->data.IsEmpty()
                                   ? JS::UndefinedValue()
                                   : ValueOf(property->data.Get(isolate)));
      // Passes the V8 attributes, not the converted engine flags computed above. The last argument
      // is what separates a lazy property from an ordinary native one.
      return DefineNativeAccessor(
          cx, object, id, name_value, property->native_getter,
          property->native_setter, data, property->attributes,
          property->kind == TemplateProperty::Kind::kLazyData);
    }
  }

  // A private is an object and not a property key, so it must not reach JS_ValueToId below. It
  // goes through SetPrivate, which takes no attributes, and an empty result counts as failure.
  if (property->is_private) {
    Local<Context> context =
        NewLocal<Context>(cx, JS::ObjectValue(*JS::CurrentGlobalOrNull(cx)));
    Local<Object> target = NewLocal<Object>(cx, JS::ObjectValue(*object));
    return target
        ->SetPrivate(context, name.As<Private>(), NewLocal<Value>(cx, value))
        .FromMaybe(false);
  }
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, name_value, &id)) return false;
  return JS_DefinePropertyById(cx, object, id, value, attributes);
}

}  // namespace

void TemplateWithProperties::ReleaseValues() {
  for (auto& property : properties) {
    property->name.Reset();
    property->value.Reset();
    property->data.Reset();
  }
}

void FunctionTemplateRecord::ReleaseValues() {
  TemplateWithProperties::ReleaseValues();
  data.Reset();
  class_name.Reset();
}

void ObjectTemplateRecord::ReleaseValues() {
  TemplateWithProperties::ReleaseValues();
  if (named) named->data.Reset();
  if (indexed) indexed->data.Reset();
}

void DictionaryTemplateRecord::ReleaseValues() {
  for (auto& key : keys) key.Reset();
}

TemplateRegistry& TemplatesOf(IsolateImpl* isolate) {
  if (!isolate->templates) {
    isolate->templates = {new TemplateRegistry(), DeleteRegistry};
    // Registered together with the registry's creation, so the release hook is added once however
    // often this is called.
    isolate->teardown_hooks.emplace_back(ReleaseTemplateValues, nullptr);
  }
  return *isolate->templates;
}

// The enumerable bit has the opposite sense in the two APIs. No attributes at all gives
// JSPROP_ENUMERATE, while ReadOnly with DontEnum gives JSPROP_READONLY alone.
unsigned EngineAttributes(PropertyAttribute attributes) {
  unsigned result = 0;
  if (!(attributes & DontEnum)) result |= JSPROP_ENUMERATE;
  if (attributes & ReadOnly) result |= JSPROP_READONLY;
  if (attributes & DontDelete) result |= JSPROP_PERMANENT;
  return result;
}

const TemplateClass* TemplateClassOf(JSObject* object) {
  const JSClass* cls = JS::GetClass(object);
  // The address of the ops table acts as the type mark, which is why its hooks can be empty. The
  // cast relies on js_class sitting at the very start of TemplateClass, so nothing may be placed
  // before it.
  if (cls->cOps == &kTemplateClassOps || IsInterceptorObject(object))
    return reinterpret_cast<const TemplateClass*>(cls);
  return nullptr;
}

bool IsTemplateInstance(JSObject* object, const FunctionTemplateRecord* tmpl) {
  const TemplateClass* cls = TemplateClassOf(object);
  if (cls == nullptr) return false;
  // Walks from the template that made the object up through its ancestors. If B inherits from A,
  // an instance of B matches both, while an instance of A does not match B. An object template
  // without a constructor matches nothing.
  for (const FunctionTemplateRecord* t = cls->object_template->constructor;
       t != nullptr; t = t->parent) {
    if (t == tmpl) return true;
  }
  return false;
}

ObjectTemplateRecord* InstanceTemplateOf(FunctionTemplateRecord* tmpl) {
  if (tmpl->instance_template == nullptr) {
    auto record = std::make_unique<ObjectTemplateRecord>(tmpl->isolate);
    // The back link lets an instance lead to its function template, which IsTemplateInstance,
    // ClassNameOf and ConfigureInstance depend on.
    record->constructor = tmpl;
    tmpl->instance_template = AddTemplate(tmpl->isolate, std::move(record));
  }
  return tmpl->instance_template;
}

// The class is built at the first instance and then reused. Its name, internal field count and
// choice of interceptor class are fixed from then on, so handlers and field counts must be set on
// the template before anything is instantiated.
const TemplateClass* InstanceClassOf(ObjectTemplateRecord* tmpl) {
  if (tmpl->instance_class != nullptr) return tmpl->instance_class;
  auto cls = std::make_unique<TemplateClass>();
  cls->object_template = tmpl;
  // Filled in before the class is initialised, because js_class keeps a pointer into this string.
  // The heap-allocated TemplateClass does not move when its owner goes into the registry, so that
  // pointer stays good.
  cls->name = ClassNameOf(tmpl->constructor);
  if (tmpl->has_interceptors()) {
    InitInterceptorClass(&cls->js_class, cls->name.c_str(),
                         tmpl->internal_field_count);
  } else {
    cls->js_class =
        JSClass{cls->name.c_str(),
                JSCLASS_HAS_RESERVED_SLOTS(tmpl->internal_field_count),
                &kTemplateClassOps,
                nullptr,
                &kEmbedderClassExtension,
                nullptr};
  }
  tmpl->instance_class = cls.get();
  TemplatesOf(tmpl->isolate).classes.push_back(std::move(cls));
  return tmpl->instance_class;
}

// Gives the template's single function in the current realm, building it on first use. Parent
// links and properties are read from the record during that build, so changes made afterwards show
// up only in realms that have not built it yet.
JSObject* TemplateFunction(JSContext* cx, FunctionTemplateRecord* tmpl,
                           JS::HandleId name) {
  ContextData* context_data = CurrentContextData(cx);
  auto cached = context_data->function_cache.find(tmpl);
  if (cached != context_data->function_cache.end()) return cached->second.get();

  JSFunction* made = NewTemplateFunction(cx, tmpl, name);
  if (made == nullptr) return nullptr;
  JS::RootedObject function(cx, JS_GetFunctionObject(made));
  // Cached before its properties are made, so templates that refer back to
  // this one find it instead of recursing.
  context_data->function_cache[tmpl] = function;

  if (tmpl->parent != nullptr) {
    // Makes the parent's function the prototype of this one, so static properties are inherited as
    // with `class B extends A`. The recursion builds missing ancestors first.
    JS::RootedObject parent(cx, TemplateFunction(cx, tmpl->parent));
    if (parent == nullptr || !JS_SetPrototype(cx, function, parent))
      return nullptr;
  }

  // Either flag suppresses the prototype object. TemplatePrototype then reports null, and an
  // inheriting template uses Object.prototype in its place.
  if (tmpl->allow_construct && !tmpl->remove_prototype) {
    JS::RootedObject parent_prototype(cx);
    if (tmpl->parent != nullptr &&
        !TemplatePrototype(cx, tmpl->parent, &parent_prototype))
      return nullptr;
    if (parent_prototype == nullptr)
      parent_prototype = JS::GetRealmObjectPrototype(cx);
    JS::RootedObject prototype(
        cx, JS_NewObjectWithGivenProto(cx, nullptr, parent_prototype));
    if (prototype == nullptr) return nullptr;
    // Stored before any properties are applied, for the same reason as the function: a template
    // met while filling in this prototype may ask for it.
    context_data->prototype_cache[tmpl] = prototype;
    unsigned prototype_attributes =
        JSPROP_PERMANENT | (tmpl->read_only_prototype ? JSPROP_READONLY : 0);
    // "prototype" is neither enumerable nor configurable, and it is writable unless
    // ReadOnlyPrototype was called. "constructor" passes no flags, which leaves it writable and
    // configurable but not enumerable, like on an ordinary function.
    if (!JS_DefineProperty(cx, function, "prototype", prototype,
                           prototype_attributes) ||
        !JS_DefineProperty(cx, prototype, "constructor", function, 0))
      return nullptr;
    if (tmpl->prototype_template != nullptr &&
        !ApplyTemplateProperties(cx, tmpl->prototype_template, prototype))
      return nullptr;
  }

  // Comes after "prototype" is in place, so the template's own properties are defined on an
  // otherwise complete function.
  if (!ApplyTemplateProperties(cx, tmpl, function)) return nullptr;
  return function;
}

bool TemplatePrototype(JSContext* cx, FunctionTemplateRecord* tmpl,
                       JS::MutableHandleObject prototype) {
  // Called for its side effect: building the function is what fills the prototype cache. False
  // means the build failed, whereas true with a null `prototype` means the template has none, so
  // callers must check both.
  if (TemplateFunction(cx, tmpl) == nullptr) return false;
  ContextData* context_data = CurrentContextData(cx);
  auto cached = context_data->prototype_cache.find(tmpl);
  prototype.set(cached == context_data->prototype_cache.end()
                    ? nullptr
                    : cached->second.get());
  return true;
}

JSObject* NewTemplateInstance(JSContext* cx, ObjectTemplateRecord* tmpl,
                              JS::HandleObject prototype) {
  const TemplateClass* cls = InstanceClassOf(tmpl);
  JS::RootedObject object(cx);
  if (tmpl->has_interceptors())
    object = NewInterceptorObject(cx, cls, prototype);
  else
    object = JS_NewObjectWithGivenProto(cx, &cls->js_class, prototype);
  // Properties go on before the prototype is frozen. Because ConfigureInstance reads the property
  // list each time, properties added to the template later appear on instances made after that.
  if (object == nullptr || !ConfigureInstance(cx, tmpl, object)) return nullptr;
  if (tmpl->immutable_proto) {
    bool succeeded = false;
    if (!JS_SetImmutablePrototype(cx, object, &succeeded)) return nullptr;
  }
  return object;
}

bool ConfigureInstance(JSContext* cx, ObjectTemplateRecord* tmpl,
                       JS::HandleObject object) {
  // Base templates first, so a derived template's properties win.
  std::vector<ObjectTemplateRecord*> chain;
  chain.push_back(tmpl);
  if (tmpl->constructor != nullptr) {
    // Starts at the parent because `tmpl` itself is already in the chain. The field is read
    // directly, not through InstanceTemplateOf, so ancestors without an instance template are
    // skipped and none is created for them.
    for (FunctionTemplateRecord* t = tmpl->constructor->parent; t != nullptr;
         t = t->parent)
      if (t->instance_template != nullptr)
        chain.push_back(t->instance_template);
  }
  // With C inheriting from B and B from A, the chain is C, B, A and is applied as A, B, C. A name
  // set in both A and C therefore ends up with C's definition.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (!ApplyTemplateProperties(cx, *it, object)) return false;
  return true;
}

bool ApplyTemplateProperties(JSContext* cx, TemplateWithProperties* tmpl,
                             JS::HandleObject object) {
  if (tmpl->properties.empty()) return true;
  // Frees the handles made for this template's properties when it returns. A failure ends the loop
  // at once, leaving the properties defined so far on the object.
  HandleScope scope(IsolateOf(cx));
  for (auto& property : tmpl->properties)
    if (!DefineTemplateProperty(cx, property.get(), object)) return false;
  return true;
}

// Properties only. A global cannot be a proxy, so interceptors on a global
// template need the window-proxy arrangement of script contexts, which
// Context::New does not set up yet; until then they are not applied.
bool ApplyGlobalTemplate(JSContext* cx, Local<ObjectTemplate> global_template,
                         JS::HandleObject global) {
  auto* tmpl = RecordOf<ObjectTemplateRecord>(global_template);
  // A context created without a global template has nothing to apply, which counts as success.
  if (tmpl == nullptr) return true;
  return ConfigureInstance(cx, tmpl, global);
}

}  // namespace v8::internal

namespace v8 {

using internal::AddProperty;
using internal::AddTemplate;
using internal::FunctionTemplateRecord;
using internal::ImplOf;
using internal::NewLocalPrivate;
using internal::ObjectTemplateRecord;
using internal::PrivateOf;
using internal::RecordOf;
using internal::TemplateProperty;
using internal::TemplateWithProperties;

// --- Template ---

void Template::Set(Local<Name> name, Local<Data> value,
                   PropertyAttribute attributes) {
  auto* tmpl = PrivateOf<TemplateWithProperties>(this);
  TemplateProperty* property = AddProperty(tmpl, name, attributes);
  // For a template only the record is remembered; the function or object is made when the property
  // is applied, since each realm needs its own. Any other value is held in a persistent handle and
  // shared by all the objects that receive it.
  if (internal::TemplateRecord* record =
          internal::TemplateOfData(tmpl->isolate, value)) {
    property->kind = record->kind == internal::TemplateKind::kFunction
                         ? TemplateProperty::Kind::kFunctionTemplate
                         : TemplateProperty::Kind::kObjectTemplate;
    property->template_value = record;
  } else {
    property->value.Reset(internal::ApiIsolate(tmpl), value.As<Value>());
  }
}

void Template::SetPrivate(Local<Private> name, Local<Data> value,
                          PropertyAttribute attributes) {
  auto* tmpl = PrivateOf<TemplateWithProperties>(this);
  TemplateProperty* property = AddProperty(tmpl, name, attributes);
  // Tells DefineTemplateProperty to use the name as a private. The attributes are recorded, but
  // the private path does not use them.
  property->is_private = true;
  property->value.Reset(internal::ApiIsolate(tmpl), value.As<Value>());
}

void Template::Set(Isolate* isolate, const char* name, Local<Data> value,
                   PropertyAttribute attributes) {
  Set(String::NewFromUtf8(isolate, name, NewStringType::kInternalized)
          .ToLocalChecked(),
      value, attributes);
}

void Template::SetAccessorProperty(Local<Name> name,
                                   Local<FunctionTemplate> getter,
                                   Local<FunctionTemplate> setter,
                                   PropertyAttribute attribute) {
  auto* tmpl = PrivateOf<TemplateWithProperties>(this);
  TemplateProperty* property = AddProperty(tmpl, name, attribute);
  property->kind = TemplateProperty::Kind::kAccessor;
  // Either side may be left out: DefineTemplateProperty tests for a null record and then defines
  // only the accessor that is there.
  property->getter = RecordOf<FunctionTemplateRecord>(getter);
  property->setter = RecordOf<FunctionTemplateRecord>(setter);
}

void Template::SetNativeDataProperty(Local<Name> name,
                                     AccessorNameGetterCallback getter,
                                     AccessorNameSetterCallback setter,
                                     Local<Value> data,
                                     PropertyAttribute attribute,
                                     SideEffectType, SideEffectType) {
  auto* tmpl = PrivateOf<TemplateWithProperties>(this);
  TemplateProperty* property = AddProperty(tmpl, name, attribute);
  property->kind = TemplateProperty::Kind::kNativeData;
  property->native_getter = getter;
  property->native_setter = setter;
  if (!data.IsEmpty()) property->data.Reset(internal::ApiIsolate(tmpl), data);
}

void Template::SetLazyDataProperty(Local<Name> name,
                                   AccessorNameGetterCallback getter,
                                   Local<Value> data,
                                   PropertyAttribute attribute, SideEffectType,
                                   SideEffectType) {
  auto* tmpl = PrivateOf<TemplateWithProperties>(this);
  TemplateProperty* property = AddProperty(tmpl, name, attribute);
  property->kind = TemplateProperty::Kind::kLazyData;
  property->native_getter = getter;
  // No setter is recorded for a lazy property; otherwise the entry is shaped like native data and
  // takes the same path when applied.
  if (!data.IsEmpty()) property->data.Reset(internal::ApiIsolate(tmpl), data);
}

// --- FunctionTemplate ---

Local<FunctionTemplate> FunctionTemplate::New(
    Isolate* isolate, FunctionCallback callback, Local<Value> data,
    Local<Signature> signature, int length, ConstructorBehavior behavior,
    SideEffectType, const CFunction*, uint16_t, uint16_t, uint16_t) {
  auto record = std::make_unique<FunctionTemplateRecord>(ImplOf(isolate));
  record->callback = callback;
  if (!data.IsEmpty()) record->data.Reset(isolate, data);
  if (auto* sig = RecordOf<internal::SignatureRecord>(signature))
    record->signature = sig->receiver;
  record->length = length;
  if (behavior == ConstructorBehavior::kThrow) {
    // kThrow turns off both construction and the prototype. RemovePrototype below sets only the
    // second flag, so the two are not interchangeable.
    record->allow_construct = false;
    record->remove_prototype = true;
  }
  return NewLocalPrivate<FunctionTemplate>(
      isolate, AddTemplate(ImplOf(isolate), std::move(record)));
}

Local<FunctionTemplate> FunctionTemplate::NewWithCFunctionOverloads(
    Isolate* isolate, FunctionCallback callback, Local<Value> data,
    Local<Signature> signature, int length, ConstructorBehavior behavior,
    SideEffectType side_effect_type, const MemorySpan<const CFunction>&) {
  return New(isolate, callback, data, signature, length, behavior,
             side_effect_type);
}

MaybeLocal<Function> FunctionTemplate::GetFunction(Local<Context> context) {
  internal::ContextScope scope(context);
  // Repeated calls in one context return the same function, because TemplateFunction caches it per
  // realm; another context gets its own. No key is involved here, so no name is passed.
  JSObject* function = internal::TemplateFunction(
      scope.cx(), PrivateOf<FunctionTemplateRecord>(this));
  if (function == nullptr) return MaybeLocal<Function>();
  return internal::NewLocal<Function>(scope.cx(), JS::ObjectValue(*function));
}

void FunctionTemplate::SetCallHandler(FunctionCallback callback,
                                      Local<Value> data, SideEffectType,
                                      const MemorySpan<const CFunction>&) {
  auto* tmpl = PrivateOf<FunctionTemplateRecord>(this);
  tmpl->callback = callback;
  // Cleared first, so that a call without data does not leave the previous handler's data attached
  // to the new callback.
  tmpl->data.Reset();
  if (!data.IsEmpty()) tmpl->data.Reset(internal::ApiIsolate(tmpl), data);
}

void FunctionTemplate::SetLength(int length) {
  PrivateOf<FunctionTemplateRecord>(this)->length = length;
}

Local<ObjectTemplate> FunctionTemplate::InstanceTemplate() {
  auto* tmpl = PrivateOf<FunctionTemplateRecord>(this);
  return NewLocalPrivate<ObjectTemplate>(internal::ApiIsolate(tmpl),
                                         internal::InstanceTemplateOf(tmpl));
}

Local<ObjectTemplate> FunctionTemplate::PrototypeTemplate() {
  auto* tmpl = PrivateOf<FunctionTemplateRecord>(this);
  if (tmpl->prototype_template == nullptr) {
    // Made on first request. Unlike the instance template it gets no back link to the function
    // template; TemplateFunction applies its properties to a plain object it creates as the
    // prototype.
    tmpl->prototype_template = AddTemplate(
        tmpl->isolate, std::make_unique<ObjectTemplateRecord>(tmpl->isolate));
  }
  return NewLocalPrivate<ObjectTemplate>(internal::ApiIsolate(tmpl),
                                         tmpl->prototype_template);
}

void FunctionTemplate::Inherit(Local<FunctionTemplate> parent) {
  // Should be set before the function is first built, since TemplateFunction links the prototypes
  // only then. IsTemplateInstance reads the parent on every check, so a later change would affect
  // type tests but not existing prototype chains.
  PrivateOf<FunctionTemplateRecord>(this)->parent =
      RecordOf<FunctionTemplateRecord>(parent);
}

void FunctionTemplate::SetClassName(Local<String> name) {
  auto* tmpl = PrivateOf<FunctionTemplateRecord>(this);
  tmpl->class_name.Reset(internal::ApiIsolate(tmpl), name);
}

void FunctionTemplate::SetAcceptAnyReceiver(bool) {}

void FunctionTemplate::ReadOnlyPrototype() {
  PrivateOf<FunctionTemplateRecord>(this)->read_only_prototype = true;
}

void FunctionTemplate::RemovePrototype() {
  PrivateOf<FunctionTemplateRecord>(this)->remove_prototype = true;
}

bool FunctionTemplate::HasInstance(Local<Value> object) {
  const JS::Value& value = internal::ValueOf(object);
  return value.isObject() &&
         internal::IsTemplateInstance(&value.toObject(),
                                      PrivateOf<FunctionTemplateRecord>(this));
}

bool FunctionTemplate::IsLeafTemplateForApiObject(Local<Value> object) const {
  const JS::Value& value = internal::ValueOf(object);
  if (!value.isObject()) return false;
  const internal::TemplateClass* cls =
      internal::TemplateClassOf(&value.toObject());
  // Compares only the template that directly made the object, without the walk over parents that
  // HasInstance does. For B inheriting from A, an instance of B is a leaf for B and not for A.
  return cls != nullptr && cls->object_template->constructor ==
                               PrivateOf<FunctionTemplateRecord>(this);
}

// --- ObjectTemplate ---

Local<ObjectTemplate> ObjectTemplate::New(Isolate* isolate,
                                          Local<FunctionTemplate> constructor) {
  auto record = std::make_unique<ObjectTemplateRecord>(ImplOf(isolate));
  record->constructor = RecordOf<FunctionTemplateRecord>(constructor);
  return NewLocalPrivate<ObjectTemplate>(
      isolate, AddTemplate(ImplOf(isolate), std::move(record)));
}

MaybeLocal<Object> ObjectTemplate::NewInstance(Local<Context> context) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  auto* tmpl = PrivateOf<ObjectTemplateRecord>(this);
  JS::RootedObject prototype(cx);
  if (tmpl->constructor != nullptr &&
      !internal::TemplatePrototype(cx, tmpl->constructor, &prototype))
    return MaybeLocal<Object>();
  if (prototype == nullptr) prototype = JS::GetRealmObjectPrototype(cx);
  JSObject* object = internal::NewTemplateInstance(cx, tmpl, prototype);
  if (object == nullptr) return MaybeLocal<Object>();
  return internal::NewLocal<Object>(cx, JS::ObjectValue(*object));
}

void ObjectTemplate::SetHandler(
    const NamedPropertyHandlerConfiguration& configuration) {
  auto* tmpl = PrivateOf<ObjectTemplateRecord>(this);
  auto handler = std::make_unique<internal::NamedInterceptor>();
  handler->getter = configuration.getter;
  handler->setter = configuration.setter;
  handler->query = configuration.query;
  handler->deleter = configuration.deleter;
  handler->enumerator = configuration.enumerator;
  handler->definer = configuration.definer;
  handler->descriptor = configuration.descriptor;
  if (!configuration.data.IsEmpty())
    handler->data.Reset(internal::ApiIsolate(tmpl), configuration.data);
  handler->flags = configuration.flags;
  // Replaces any earlier named handler as a whole; nothing is merged, so a callback missing from
  // the new configuration is gone. Named and indexed handlers are kept apart and can be set
  // independently.
  tmpl->named = std::move(handler);
}

void ObjectTemplate::SetHandler(
    const IndexedPropertyHandlerConfiguration& configuration) {
  auto* tmpl = PrivateOf<ObjectTemplateRecord>(this);
  auto handler = std::make_unique<internal::IndexedInterceptor>();
  handler->getter = configuration.getter;
  handler->setter = configuration.setter;
  handler->query = configuration.query;
  handler->deleter = configuration.deleter;
  handler->enumerator = configuration.enumerator;
  handler->definer = configuration.definer;
  handler->descriptor = configuration.descriptor;
  if (!configuration.data.IsEmpty())
    handler->data.Reset(internal::ApiIsolate(tmpl), configuration.data);
  handler->flags = configuration.flags;
  tmpl->indexed = std::move(handler);
}

int ObjectTemplate::InternalFieldCount() const {
  return PrivateOf<ObjectTemplateRecord>(this)->internal_field_count;
}

void ObjectTemplate::SetInternalFieldCount(int value) {
  // Takes effect only if no instance exists yet, because InstanceClassOf reads the count when it
  // builds the class.
  PrivateOf<ObjectTemplateRecord>(this)->internal_field_count = value;
}

bool ObjectTemplate::IsImmutableProto() const {
  return PrivateOf<ObjectTemplateRecord>(this)->immutable_proto;
}

void ObjectTemplate::SetImmutableProto() {
  // Checked for each new instance and not stored in the class, so it also applies when set after
  // earlier instances were made; those keep their mutable prototype.
  PrivateOf<ObjectTemplateRecord>(this)->immutable_proto = true;
}

// --- Signature ---

Local<Signature> Signature::New(Isolate* isolate,
                                Local<FunctionTemplate> receiver) {
  auto record = std::make_unique<internal::SignatureRecord>(
      ImplOf(isolate), RecordOf<FunctionTemplateRecord>(receiver));
  return NewLocalPrivate<Signature>(
      isolate, AddTemplate(ImplOf(isolate), std::move(record)));
}

// --- DictionaryTemplate ---

Local<DictionaryTemplate> DictionaryTemplate::New(
    Isolate* isolate, MemorySpan<const std::string_view> names) {
  auto record =
      std::make_unique<internal::DictionaryTemplateRecord>(ImplOf(isolate));
  record->keys.reserve(names.size());
  for (std::string_view name : names) {
    // The length is passed explicitly because a string_view need not be NUL-terminated. Interning
    // suits names that serve as property keys for each instance.
    Local<String> key =
        String::NewFromUtf8(isolate, name.data(), NewStringType::kInternalized,
                            static_cast<int>(name.size()))
            .ToLocalChecked();
    record->keys.emplace_back(isolate, key);
  }
  return NewLocalPrivate<DictionaryTemplate>(
      isolate, AddTemplate(ImplOf(isolate), std::move(record)));
}

Local<Object> DictionaryTemplate::NewInstance(
    Local<Context> context, MemorySpan<MaybeLocal<Value>> property_values) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  Isolate* isolate = internal::IsolateOf(cx);
  auto* tmpl = PrivateOf<internal::DictionaryTemplateRecord>(this);
  JS::RootedObject object(cx, JS_NewPlainObject(cx));
  if (object == nullptr)
    internal::Fatal("DictionaryTemplate::NewInstance", "out of memory");
  JS::RootedId id(cx);
  JS::RootedValue key(cx);
  // Values pair with keys by position, and the shorter list decides how many are used.
  size_t count = std::min(tmpl->keys.size(), property_values.size());
  for (size_t i = 0; i < count; ++i) {
    Local<Value> value;
    // An empty entry leaves the property off the object instead of setting it to undefined. With
    // keys a, b, c and values 1, empty, 3 the result has only a and c.
    if (!property_values[i].ToLocal(&value)) continue;
    key = internal::ValueOf(tmpl->keys[i].Get(isolate));
    if (!JS_ValueToId(cx, key, &id) ||
        !JS_DefinePropertyById(cx, object, id, internal::HandleOf(value),
                               JSPROP_ENUMERATE))
      internal::Fatal("DictionaryTemplate::NewInstance", "out of memory");
  }
  return internal::NewLocal<Object>(cx, JS::ObjectValue(*object));
}

}  // namespace v8
