// Object: properties, prototypes, keys, privates, internal fields.
#include <cstring>

#include "internal.h"
#include "template_records.h"
#include "v8-own-property.h"

namespace v8 {
namespace internal {

// Implements V8's object API on SpiderMonkey. A method that takes a context opens an ObjectScope,
// turns its key into a property id, makes one or more JSAPI calls, and returns the answer in a
// Maybe or Local; an engine failure goes through ReportFailure and comes back empty. Methods
// without a context use current_isolate and AnyRealmScope instead. Private values and identity
// hashes live in weak maps keyed by the object, and internal fields in reserved slots. The last
// part builds a replacement defineProperty function that reads simple descriptors directly and
// hands everything else to the engine's original.
const js::ClassExtension kEmbedderClassExtension = {nullptr};
// Like the class extension above, this is a marker compared by address, so there must be one
// instance of each and its contents play no part in the test.
const char kEmbedderProxyFamily = 0;

// Counts reserved slots as internal fields only when the class or proxy handler carries an
// embedder marker. The engine's own objects use reserved slots too, as the Map and Set iterators
// further down do, and counting those would let embedder calls overwrite engine state. Such
// objects give 0.
int InternalFieldCountOf(JSObject* object) {
  const JSClass* clasp = JS::GetClass(object);
  if (js::IsProxy(object)) {
    return js::GetProxyHandler(object)->family() == &kEmbedderProxyFamily
               ? static_cast<int>(JSCLASS_RESERVED_SLOTS(clasp))
               : 0;
  }
  return clasp->ext == &kEmbedderClassExtension ? static_cast<int>(JSCLASS_RESERVED_SLOTS(clasp))
                                                : 0;
}

namespace {

// Proxies keep their reserved slots in a different place from other objects, so each kind needs
// its own accessor. There is no bounds check here; callers run CheckField first.
JS::Value ReadField(JSObject* object, int index) {
  return js::IsProxy(object) ? js::GetProxyReservedSlot(object, index)
                             : JS::GetReservedSlot(object, index);
}

// The counterpart of ReadField, with the same split and the same need for an earlier CheckField.
void WriteField(JSObject* object, int index, const JS::Value& value) {
  if (js::IsProxy(object))
    js::SetProxyReservedSlot(object, index, value);
  else
    JS::SetReservedSlot(object, index, value);
}

// Valid indices run from 0 to the count less one. An object with two fields accepts 0 and 1, while
// an object without an embedder marker has a count of 0 and so rejects every index.
void CheckField(JSObject* object, int index) {
  if (index < 0 || index >= InternalFieldCountOf(object))
    Fatal("v8::Object::InternalField", "Internal field out of bounds");
}

// Everything an Object method needs: the realm entered, the receiver rooted.
class ObjectScope {
 public:
  // The receiver is rooted through scope_.cx(), so the context has to be entered before object_ is
  // built.
  ObjectScope(Local<Context> context, const Object* self)
      : scope_(context), object_(scope_.cx(), ObjectOf(self)) {}
  JSContext* cx() const { return scope_.cx(); }
  IsolateImpl* isolate() const { return scope_.isolate(); }
  JS::HandleObject object() { return object_; }

 private:
  // Declaration order matters: scope_ is constructed first because object_ uses its cx, and it is
  // destroyed last, so the root is removed while the realm is still entered.
  ContextScope scope_;
  JS::RootedObject object_;
};

// Lets a method leave in one statement when a JSAPI call has returned false. The failure is
// reported before the empty Maybe goes back, and the caller's scope is still open at that point.
template <class T>
Maybe<T> Fail(IsolateImpl* impl) {
  ReportFailure(impl);
  return Nothing<T>();
}

// The same exit as Fail for methods that return a handle.
template <class T>
MaybeLocal<T> FailLocal(IsolateImpl* impl) {
  ReportFailure(impl);
  return MaybeLocal<T>();
}

// Converts a V8 key to an engine property id. An object key can run user code through its toString
// or valueOf, so this may fail with an exception, and callers do it before they touch the
// property.
V8ADAPTER_JSAPI_RESULT bool KeyToId(JSContext* cx, Local<Value> key,
                                    JS::MutableHandleId id) {
  const JS::Value& value = ValueOf(key);
  // Integer ids hold only non-negative values. A key of 5 takes this short way, while -1 goes
  // through JS_ValueToId and becomes the string id "-1".
  if (value.isInt32() && value.toInt32() >= 0) {
    id.set(JS::PropertyKey::Int(value.toInt32()));
    return true;
  }
  return JS_ValueToId(cx, HandleOf(key), id);
}

// V8 names what is forbidden, and the engine's flags name enumerability positively, so that one
// bit is inverted. None gives JSPROP_ENUMERATE alone, and ReadOnly | DontEnum gives
// JSPROP_READONLY alone.
unsigned AttributesToFlags(PropertyAttribute attributes) {
  unsigned flags = 0;
  if (!(attributes & DontEnum)) flags |= JSPROP_ENUMERATE;
  if (attributes & ReadOnly) flags |= JSPROP_READONLY;
  if (attributes & DontDelete) flags |= JSPROP_PERMANENT;
  return flags;
}

// The reverse of AttributesToFlags, starting from a descriptor.
PropertyAttribute DescriptorToAttributes(const JS::PropertyDescriptor& desc) {
  int attributes = None;
  if (!desc.enumerable()) attributes |= DontEnum;
  if (!desc.configurable()) attributes |= DontDelete;
  // An accessor has no writable attribute, so ReadOnly is reported for data properties alone, even
  // when the accessor lacks a setter.
  if (desc.isDataDescriptor() && !desc.writable()) attributes |= ReadOnly;
  return static_cast<PropertyAttribute>(attributes);
}

// Shared last step of the named define methods. A definition the object refuses, such as changing
// a non-configurable property, comes back as Just(false) with no exception, because the outcome is
// collected in an ObjectOpResult. Nothing is kept for a key conversion or an engine call that
// threw.
Maybe<bool> DefineWith(ObjectScope& scope, Local<Name> key, JS::Handle<JS::PropertyDescriptor> desc) {
  JS::RootedId id(scope.cx());
  if (!KeyToId(scope.cx(), key, &id)) return Fail<bool>(scope.isolate());
  JS::ObjectOpResult result;
  if (!JS_DefinePropertyById(scope.cx(), scope.object(), id, desc, result))
    return Fail<bool>(scope.isolate());
  return Just(result.ok());
}

// Keys of `object` as V8's key collector gives them.
MaybeLocal<Array> CollectKeys(Local<Context> context, const Object* self, KeyCollectionMode mode,
                              PropertyFilter filter, IndexFilter index_filter,
                              KeyConversionMode conversion) {
  ObjectScope scope(context, self);
  JSContext* cx = scope.cx();
  // The engine's default is enumerable string keys along the whole prototype chain, and each flag
  // departs from that. kIncludePrototypes with ONLY_ENUMERABLE | SKIP_SYMBOLS therefore leaves
  // flags at 0, which gives the keys a for-in loop would visit.
  unsigned flags = 0;
  if (mode == KeyCollectionMode::kOwnOnly) flags |= JSITER_OWNONLY;
  // JSITER_HIDDEN adds the non-enumerable keys, so it is set when the filter does not ask for
  // enumerable ones only.
  if (!(filter & ONLY_ENUMERABLE)) flags |= JSITER_HIDDEN;
  if (!(filter & SKIP_SYMBOLS)) flags |= JSITER_SYMBOLS;
  if (filter & SKIP_STRINGS) flags |= JSITER_SYMBOLSONLY;
  JS::RootedIdVector ids(cx);
  if (!js::GetPropertyKeys(cx, scope.object(), flags, &ids))
    return FailLocal<Array>(scope.isolate());
  // The key listing can filter by enumerability but not by writability or configurability. Those
  // two need a descriptor for each key, which is fetched only when the filter asks for it.
  bool need_descriptor = (filter & (ONLY_WRITABLE | ONLY_CONFIGURABLE)) != 0;
  JS::RootedValueVector keys(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::RootedObject holder(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    JS::HandleId id = ids[i];
    if (id.isInt() && index_filter == IndexFilter::kSkipIndices) continue;
    if (need_descriptor) {
      // This lookup follows the prototype chain, since with kIncludePrototypes a listed key may
      // belong to a prototype and not to the object itself.
      if (!JS_GetPropertyDescriptorById(cx, scope.object(), id, &desc, &holder))
        return FailLocal<Array>(scope.isolate());
      // A key can be listed and yet have no descriptor, for example when a proxy trap removes the
      // property in the meantime. It is left out.
      if (desc.isNothing()) continue;
      if ((filter & ONLY_CONFIGURABLE) && !desc->configurable()) continue;
      // Accessor properties are dropped under ONLY_WRITABLE, because only a data property can be
      // writable.
      if ((filter & ONLY_WRITABLE) && !(desc->isDataDescriptor() && desc->writable())) continue;
    }
    JS::RootedValue key(cx);
    if (id.isInt() && conversion == KeyConversionMode::kKeepNumbers) {
      key.setInt32(id.toInt());
    } else if (!JS_IdToValue(cx, id, &key)) {
      return FailLocal<Array>(scope.isolate());
    } else if (id.isInt()) {
      // The JS_IdToValue call in the condition above has already turned an integer id into a
      // number, so index 7 arrives here as 7 and leaves as the string "7".
      JSString* string = JS::ToString(cx, key);
      if (string == nullptr) return FailLocal<Array>(scope.isolate());
      key.setString(string);
    }
    if (!keys.append(key)) return FailLocal<Array>(scope.isolate());
  }
  JSObject* array = JS::NewArrayObject(cx, keys);
  if (array == nullptr) return FailLocal<Array>(scope.isolate());
  return NewLocal<Array>(scope.isolate(), JS::ObjectValue(*array));
}

// "undefined" is stored as this sentinel so HasPrivate can tell a private
// set to undefined from one never set.
V8ADAPTER_JSAPI_RESULT bool PrivateEntry(JSContext* cx, IsolateImpl* impl,
                                         Local<Private> key,
                                         JS::HandleObject object,
                                         JS::MutableHandleValue out) {
  // The key is itself a weak map, and the object is the key within it. The stored value is thus
  // invisible to property listing and proxy traps, and the entry does not keep the object alive.
  JS::RootedObject map(cx, ObjectOf(key));
  return JS::GetWeakMapEntry(cx, map, object, out);
}

}  // namespace

}  // namespace internal

using namespace internal;

// --- Set / define -----------------------------------------------------------------

Maybe<bool> Object::Set(Local<Context> context, Local<Value> key, Local<Value> value) {
  // The object is searched along its prototype chain as an ordinary assignment would be, so a
  // setter or a proxy trap may run.
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_SetPropertyById(scope.cx(), scope.object(), id, HandleOf(value)))
    return Fail<bool>(scope.isolate());
  return Just(true);
}

// The property search starts at this object, but the receiver is what a setter sees as its this
// value and where a plain data property is stored. An empty receiver falls back to the ordinary
// Set.
Maybe<bool> Object::Set(Local<Context> context, Local<Value> key, Local<Value> value,
                        MaybeLocal<Object> receiver) {
  Local<Object> target;
  if (!receiver.ToLocal(&target)) return Set(context, key, value);
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  JS::ObjectOpResult result;
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_ForwardSetPropertyTo(scope.cx(), scope.object(), id, HandleOf(value), HandleOf(target),
                               result))
    return Fail<bool>(scope.isolate());
  // The ObjectOpResult is not consulted, so true means that nothing threw. A write refused without
  // an exception, such as one to a read-only property, gives true as well; the define and delete
  // methods do report refusal.
  return Just(true);
}

Maybe<bool> Object::Set(Local<Context> context, uint32_t index, Local<Value> value) {
  ObjectScope scope(context, this);
  if (!JS_SetElement(scope.cx(), scope.object(), index, HandleOf(value)))
    return Fail<bool>(scope.isolate());
  return Just(true);
}

// Defines an own property and does not assign, so setters on the prototype chain are not called
// and an existing own property is redefined with all three attributes on.
Maybe<bool> Object::CreateDataProperty(Local<Context> context, Local<Name> key,
                                       Local<Value> value) {
  ObjectScope scope(context, this);
  JS::Rooted<JS::PropertyDescriptor> desc(
      scope.cx(), JS::PropertyDescriptor::Data(
                      ValueOf(value), {JS::PropertyAttribute::Configurable,
                                       JS::PropertyAttribute::Enumerable,
                                       JS::PropertyAttribute::Writable}));
  return DefineWith(scope, key, desc);
}

// Takes the index through JS_IndexToId, which covers the whole uint32_t range, where KeyToId's
// short way stops at the int32 maximum. Since DefineWith expects a Name, the define step is
// repeated here with the same meaning for Just(false).
Maybe<bool> Object::CreateDataProperty(Local<Context> context, uint32_t index,
                                       Local<Value> value) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::RootedId id(cx);
  if (!JS_IndexToId(cx, index, &id)) return Fail<bool>(scope.isolate());
  JS::Rooted<JS::PropertyDescriptor> desc(
      cx, JS::PropertyDescriptor::Data(ValueOf(value), {JS::PropertyAttribute::Configurable,
                                                        JS::PropertyAttribute::Enumerable,
                                                        JS::PropertyAttribute::Writable}));
  JS::ObjectOpResult result;
  if (!JS_DefinePropertyById(cx, scope.object(), id, desc, result))
    return Fail<bool>(scope.isolate());
  return Just(result.ok());
}

// The descriptor is complete: the value and all three attributes are given. Redefining an existing
// property thus resets attributes that the caller left out of the mask; with None it becomes
// writable, enumerable and configurable.
Maybe<bool> Object::DefineOwnProperty(Local<Context> context, Local<Name> key, Local<Value> value,
                                      PropertyAttribute attributes) {
  ObjectScope scope(context, this);
  JS::Rooted<JS::PropertyDescriptor> desc(
      scope.cx(), JS::PropertyDescriptor::Data(ValueOf(value), AttributesToFlags(attributes)));
  return DefineWith(scope, key, desc);
}

// Copies only the fields the caller has set. A field left absent keeps its present state on an
// existing property and takes the language default, false or undefined, on a new one, so filling
// in defaults here would change the result.
Maybe<bool> Object::DefineProperty(Local<Context> context, Local<Name> key,
                                   PropertyDescriptor& descriptor) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::Rooted<JS::PropertyDescriptor> desc(cx);
  if (descriptor.has_value()) desc.setValue(HandleOf(descriptor.value()));
  if (descriptor.has_writable()) desc.setWritable(descriptor.writable());
  if (descriptor.has_get()) {
    const JS::Value& getter = ValueOf(descriptor.get());
    // A getter that is not an object, such as undefined, is still set, as null. The field then
    // counts as present and removes an existing getter, which differs from leaving it absent.
    desc.setGetter(getter.isObject() ? &getter.toObject() : nullptr);
  }
  if (descriptor.has_set()) {
    const JS::Value& setter = ValueOf(descriptor.set());
    // As with the getter, null marks the setter as present but undefined.
    desc.setSetter(setter.isObject() ? &setter.toObject() : nullptr);
  }
  if (descriptor.has_enumerable()) desc.setEnumerable(descriptor.enumerable());
  if (descriptor.has_configurable()) desc.setConfigurable(descriptor.configurable());
  return DefineWith(scope, key, desc);
}

// --- Get / has / delete -------------------------------------------------------------

MaybeLocal<Value> Object::Get(Local<Context> context, Local<Value> key) {
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  // The engine writes its answer through result into the slot, and the slot itself becomes the
  // returned Local, so no second handle is made. On failure the slot is simply not handed out.
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_GetPropertyById(scope.cx(), scope.object(), id, result))
    return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

// The lookup starts at this object, while a getter runs with the receiver as its this value.
// Without a receiver the two are the same and the plain Get serves.
MaybeLocal<Value> Object::Get(Local<Context> context, Local<Value> key,
                              MaybeLocal<Object> receiver) {
  Local<Object> target;
  if (!receiver.ToLocal(&target)) return Get(context, key);
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_ForwardGetPropertyTo(scope.cx(), scope.object(), id, HandleOf(target), result))
    return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

MaybeLocal<Value> Object::Get(Local<Context> context, uint32_t index) {
  ObjectScope scope(context, this);
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  if (!JS_GetElement(scope.cx(), scope.object(), index, result))
    return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

// Looks along the prototype chain as well, so the attributes may be those of an inherited
// property.
Maybe<PropertyAttribute> Object::GetPropertyAttributes(Local<Context> context, Local<Value> key) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::RootedId id(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::RootedObject holder(cx);
  if (!KeyToId(cx, key, &id) ||
      !JS_GetPropertyDescriptorById(cx, scope.object(), id, &desc, &holder))
    return Fail<PropertyAttribute>(scope.isolate());
  // A missing property gives None, the same answer as a writable, enumerable, configurable one.
  // Callers who need to tell them apart must ask Has.
  if (desc.isNothing()) return Just(None);
  return Just(DescriptorToAttributes(*desc));
}

MaybeLocal<Value> Object::GetOwnPropertyDescriptor(Local<Context> context, Local<Name> key) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::RootedId id(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  // When the property does not exist the descriptor is empty, and FromPropertyDescriptor turns
  // that into undefined. The caller gets a handle to undefined and not an empty MaybeLocal, which
  // is kept for exceptions.
  if (!KeyToId(cx, key, &id) || !JS_GetOwnPropertyDescriptorById(cx, scope.object(), id, &desc) ||
      !JS::FromPropertyDescriptor(cx, desc, result))
    return FailLocal<Value>(scope.isolate());
  return LocalFromSlot<Value>(slot);
}

// Answers as the in operator does, prototypes included; HasOwnProperty stops at the object itself.
Maybe<bool> Object::Has(Local<Context> context, Local<Value> key) {
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  bool found = false;
  if (!KeyToId(scope.cx(), key, &id) || !JS_HasPropertyById(scope.cx(), scope.object(), id, &found))
    return Fail<bool>(scope.isolate());
  return Just(found);
}

Maybe<bool> Object::Has(Local<Context> context, uint32_t index) {
  ObjectScope scope(context, this);
  bool found = false;
  if (!JS_HasElement(scope.cx(), scope.object(), index, &found)) return Fail<bool>(scope.isolate());
  return Just(found);
}

// A property that may not be deleted gives Just(false) without an exception, and deleting a
// missing one gives Just(true), as the language's delete does outside strict mode.
Maybe<bool> Object::Delete(Local<Context> context, Local<Value> key) {
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  JS::ObjectOpResult result;
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_DeletePropertyById(scope.cx(), scope.object(), id, result))
    return Fail<bool>(scope.isolate());
  return Just(result.ok());
}

Maybe<bool> Object::Delete(Local<Context> context, uint32_t index) {
  ObjectScope scope(context, this);
  JS::ObjectOpResult result;
  if (!JS_DeleteElement(scope.cx(), scope.object(), index, result))
    return Fail<bool>(scope.isolate());
  return Just(result.ok());
}

Maybe<bool> Object::HasOwnProperty(Local<Context> context, Local<Name> key) {
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  bool found = false;
  if (!KeyToId(scope.cx(), key, &id) ||
      !JS_HasOwnPropertyById(scope.cx(), scope.object(), id, &found))
    return Fail<bool>(scope.isolate());
  return Just(found);
}

// JS_IndexToId can fail for want of memory, since large indices need a string id, so it shares the
// failure exit with the lookup.
Maybe<bool> Object::HasOwnProperty(Local<Context> context, uint32_t index) {
  ObjectScope scope(context, this);
  JS::RootedId id(scope.cx());
  bool found = false;
  if (!JS_IndexToId(scope.cx(), index, &id) ||
      !JS_HasOwnPropertyById(scope.cx(), scope.object(), id, &found))
    return Fail<bool>(scope.isolate());
  return Just(found);
}

// An own-property test: a key found only on a prototype gives false here, although
// GetRealNamedProperty would find it.
Maybe<bool> Object::HasRealNamedProperty(Local<Context> context, Local<Name> key) {
  return HasOwnProperty(context, key);
}

Maybe<bool> Object::HasRealIndexedProperty(Local<Context> context, uint32_t index) {
  return HasOwnProperty(context, index);
}

// Asks Has first so that an absent property gives an empty result while a property holding
// undefined gives a handle to undefined. Empty therefore has two meanings: nothing was found and
// no exception exists, or one of the two steps failed and has reported it. Both steps follow the
// prototype chain, and on a proxy each runs its own trap.
MaybeLocal<Value> Object::GetRealNamedProperty(Local<Context> context, Local<Name> key) {
  Maybe<bool> found = Has(context, key);
  if (found.IsNothing() || !found.FromJust()) return MaybeLocal<Value>();
  return Get(context, key);
}

// --- Keys ------------------------------------------------------------------------------

MaybeLocal<Array> Object::GetPropertyNames(Local<Context> context) {
  // The defaults match a for-in loop: enumerable string keys, inherited ones included, with
  // indices kept.
  return GetPropertyNames(context, KeyCollectionMode::kIncludePrototypes,
                          static_cast<PropertyFilter>(ONLY_ENUMERABLE | SKIP_SYMBOLS),
                          IndexFilter::kIncludeIndices);
}

MaybeLocal<Array> Object::GetPropertyNames(Local<Context> context, KeyCollectionMode mode,
                                           PropertyFilter property_filter,
                                           IndexFilter index_filter,
                                           KeyConversionMode key_conversion) {
  return CollectKeys(context, this, mode, property_filter, index_filter, key_conversion);
}

MaybeLocal<Array> Object::GetOwnPropertyNames(Local<Context> context) {
  return GetOwnPropertyNames(context, static_cast<PropertyFilter>(ONLY_ENUMERABLE | SKIP_SYMBOLS));
}

// Fixes the mode to own keys and keeps indices; the filter and the number conversion pass through
// to CollectKeys.
MaybeLocal<Array> Object::GetOwnPropertyNames(Local<Context> context, PropertyFilter filter,
                                              KeyConversionMode key_conversion) {
  return CollectKeys(context, this, KeyCollectionMode::kOwnOnly, filter,
                     IndexFilter::kIncludeIndices, key_conversion);
}

// --- Prototypes and names ---------------------------------------------------------------

Local<Value> Object::GetPrototypeV2() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedObject object(cx, ObjectOf(this));
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, object, &proto)) {
    ReportFailure(impl);
    return Local<Value>();
  }
  return NewLocal<Value>(impl, proto != nullptr ? JS::ObjectValue(*proto) : JS::NullValue());
}

Local<Value> Object::GetPrototype() { return GetPrototypeV2(); }

// A prototype that is neither an object nor null gives Just(false) with no exception, before any
// scope is opened. A change the object itself refuses, such as a cycle or a non-extensible
// receiver, makes JS_SetPrototype throw and comes back as Nothing.
Maybe<bool> Object::SetPrototypeV2(Local<Context> context, Local<Value> prototype) {
  const JS::Value& value = ValueOf(prototype);
  if (!value.isObjectOrNull()) return Just(false);
  ObjectScope scope(context, this);
  JS::RootedObject proto(scope.cx(), value.toObjectOrNull());
  if (!JS_SetPrototype(scope.cx(), scope.object(), proto)) return Fail<bool>(scope.isolate());
  return Just(true);
}

Maybe<bool> Object::SetPrototype(Local<Context> context, Local<Value> prototype) {
  return SetPrototypeV2(context, prototype);
}

MaybeLocal<String> Object::ObjectProtoToString(Local<Context> context) {
  // Object.prototype.toString's algorithm, without looking the builtin up
  // where user code could have replaced it.
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  const char* builtin = "Object";
  js::ESClass cls = js::ESClass::Other;
  // The builtin class is found before the tag is read, in the language's order. It sees through
  // proxies, so a proxy for an array counts as "Array", and it throws for a revoked proxy.
  if (!JS::GetBuiltinClass(cx, scope.object(), &cls)) return FailLocal<String>(scope.isolate());
  switch (cls) {
    case js::ESClass::Array: builtin = "Array"; break;
    case js::ESClass::Arguments: builtin = "Arguments"; break;
    case js::ESClass::Error: builtin = "Error"; break;
    case js::ESClass::Boolean: builtin = "Boolean"; break;
    case js::ESClass::Number: builtin = "Number"; break;
    case js::ESClass::String: builtin = "String"; break;
    case js::ESClass::Date: builtin = "Date"; break;
    case js::ESClass::RegExp: builtin = "RegExp"; break;
    // Classes without a name of their own here stay "Object" unless callable. A Map takes this
    // path and still prints as "[object Map]", because its prototype carries a toStringTag.
    default:
      if (JS::IsCallable(scope.object())) builtin = "Function";
  }
  JS::RootedValue tag(cx);
  JS::RootedId tag_id(cx, JS::PropertyKey::Symbol(
                              JS::GetWellKnownSymbol(cx, JS::SymbolCode::toStringTag)));
  // This is an ordinary property read and can run a getter or a proxy trap, hence the rooted
  // values around it and the failure exit.
  if (!JS_GetPropertyById(cx, scope.object(), tag_id, &tag)) return FailLocal<String>(scope.isolate());
  // Only a string tag replaces the builtin name; a tag of 5 on a plain object is ignored and the
  // result is "[object Object]".
  JS::RootedString name(cx, tag.isString() ? tag.toString() : JS_NewStringCopyZ(cx, builtin));
  JS::RootedString left(cx, JS_NewStringCopyZ(cx, "[object "));
  JS::RootedString right(cx, JS_NewStringCopyZ(cx, "]"));
  if (name == nullptr || left == nullptr || right == nullptr)
    return FailLocal<String>(scope.isolate());
  JS::RootedString joined(cx, JS_ConcatStrings(cx, left, name));
  if (joined == nullptr || (joined = JS_ConcatStrings(cx, joined, right)) == nullptr)
    return FailLocal<String>(scope.isolate());
  return NewLocal<String>(scope.isolate(), JS::StringValue(joined));
}

// Works without a context and never reports failure: whatever goes wrong in the constructor lookup
// leads to the class name instead. Proxies skip the lookup because it would run their traps.
Local<String> Object::GetConstructorName() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedObject object(cx, ObjectOf(this));
  // The "constructor" found as plain data on the object or its prototypes
  // (no getter runs), else the engine's class name.
  if (!js::IsProxy(object)) {
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    JS::RootedObject holder(cx);
    // hasValue leaves out accessor properties, so a constructor defined by a getter is not called.
    // An anonymous function has no usable name and falls through as well.
    if (JS_GetPropertyDescriptor(cx, object, "constructor", &desc, &holder) && desc.isSome() &&
        desc->hasValue() && desc->value().isObject() && JS_ObjectIsFunction(&desc->value().toObject())) {
      JSString* name = JS_GetFunctionId(JS_GetObjectFunction(&desc->value().toObject()));
      if (name != nullptr && JS_GetStringLength(name) > 0)
        return NewLocal<String>(impl, JS::StringValue(name));
    }
    // A failed lookup may have left an exception pending. It is dropped here, since the caller has
    // no way to learn of it and it would otherwise surface in a later, unrelated call.
    JS_ClearPendingException(cx);
  }
  JSString* name = JS_NewStringCopyZ(cx, JS::GetClass(object)->name);
  return NewLocal<String>(impl, name != nullptr ? JS::StringValue(name)
                                                : impl->empty_string_slot);
}

// Freezing goes to the engine in one call, while sealing is built from steps. Extensions are
// prevented first, so no property can be added after the key list is taken.
Maybe<bool> Object::SetIntegrityLevel(Local<Context> context, IntegrityLevel level) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  if (level == IntegrityLevel::kFrozen) {
    if (!JS_FreezeObject(cx, scope.object())) return Fail<bool>(scope.isolate());
    return Just(true);
  }
  // Sealing: no new properties, none configurable.
  JS::ObjectOpResult result;
  if (!JS_PreventExtensions(cx, scope.object(), result)) return Fail<bool>(scope.isolate());
  // The object refused to become non-extensible, as a proxy trap can decide. This is told as
  // Just(false), before any property has been changed.
  if (!result.ok()) return Just(false);
  JS::RootedIdVector ids(cx);
  if (!js::GetPropertyKeys(cx, scope.object(), JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS,
                           &ids))
    return Fail<bool>(scope.isolate());
  JS::Rooted<JS::PropertyDescriptor> desc(cx);
  // Only the configurable field is present in this descriptor, so each property keeps its value,
  // accessors, writability and enumerability.
  desc.setConfigurable(false);
  for (size_t i = 0; i < ids.length(); ++i) {
    JS::ObjectOpResult define;
    if (!JS_DefinePropertyById(cx, scope.object(), ids[i], desc, define))
      return Fail<bool>(scope.isolate());
  }
  return Just(true);
}

// --- Privates ------------------------------------------------------------------------------

Maybe<bool> Object::HasPrivate(Local<Context> context, Local<Private> key) {
  ObjectScope scope(context, this);
  JS::RootedValue value(scope.cx());
  if (!PrivateEntry(scope.cx(), scope.isolate(), key, scope.object(), &value))
    return Fail<bool>(scope.isolate());
  // The map read gives undefined both for an object never entered and for one cleared by
  // DeletePrivate. A private set to undefined holds the sentinel object, so it counts as present.
  return Just(!value.isUndefined());
}

Maybe<bool> Object::SetPrivate(Local<Context> context, Local<Private> key, Local<Value> value) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::RootedObject map(cx, ObjectOf(key));
  JS::RootedValue stored(cx, ValueOf(value));
  // The swap must happen before the store, and GetPrivate must undo it. Any other reader of these
  // maps would see the sentinel in place of undefined.
  if (stored.isUndefined()) stored.setObject(*scope.isolate()->roots->get().undefined_sentinel);
  if (!JS::SetWeakMapEntry(cx, map, scope.object(), stored)) return Fail<bool>(scope.isolate());
  return Just(true);
}

// Storing undefined stands for removal: the entry may remain in the map, but HasPrivate and
// GetPrivate treat it as absent. Deleting a private that was never set also gives true.
Maybe<bool> Object::DeletePrivate(Local<Context> context, Local<Private> key) {
  ObjectScope scope(context, this);
  JSContext* cx = scope.cx();
  JS::RootedObject map(cx, ObjectOf(key));
  if (!JS::SetWeakMapEntry(cx, map, scope.object(), JS::UndefinedHandleValue))
    return Fail<bool>(scope.isolate());
  return Just(true);
}

MaybeLocal<Value> Object::GetPrivate(Local<Context> context, Local<Private> key) {
  ObjectScope scope(context, this);
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  if (!PrivateEntry(scope.cx(), scope.isolate(), key, scope.object(), result))
    return FailLocal<Value>(scope.isolate());
  // Compares by identity with the one sentinel of the isolate and writes undefined back into the
  // same slot, so the sentinel never reaches the caller. An absent private gives undefined too;
  // HasPrivate tells the two apart.
  if (result.isObject() && &result.toObject() == scope.isolate()->roots->get().undefined_sentinel)
    result.setUndefined();
  return LocalFromSlot<Value>(slot);
}

// --- Internal fields ------------------------------------------------------------------------

int Object::InternalFieldCount() const { return InternalFieldCountOf(ObjectOf(this)); }

int Object::InternalFieldCount(const PersistentBase<Object>& object) {
  const void* node = HandleHelper::SlotOf(Local<Object>::New(nullptr, object));
  return InternalFieldCountOf(&static_cast<const JS::Value*>(node)->toObject());
}

Local<Data> Object::GetInternalField(int index) {
  JSObject* object = ObjectOf(this);
  CheckField(object, index);
  return NewLocal<Data>(current_isolate, ReadField(object, index));
}

void Object::SetInternalField(int index, Local<Data> data) {
  JSObject* object = ObjectOf(this);
  CheckField(object, index);
  // An empty handle clears the field to undefined, which is also what a reserved slot holds before
  // its first write.
  WriteField(object, index, data.IsEmpty() ? JS::UndefinedValue() : ValueOf(data));
}

void* Object::GetAlignedPointerFromInternalField(int index) {
  JSObject* object = ObjectOf(this);
  CheckField(object, index);
  JS::Value value = ReadField(object, index);
  // Undefined stands for a null pointer, whether the field was never written or was set to null.
  // Otherwise the field must have been stored by SetAlignedPointerInInternalField, since toPrivate
  // only makes sense on a private value.
  return value.isUndefined() ? nullptr : value.toPrivate();
}

void* Object::GetAlignedPointerFromInternalField(const PersistentBase<Object>& object, int index) {
  // The Local made for the persistent handle is needed only during this call. What is returned is
  // a raw pointer, so it outlives the scope.
  HandleScope scope(CurrentIsolate());
  return Local<Object>::New(CurrentIsolate(), object)->GetAlignedPointerFromInternalField(index);
}

void Object::SetAlignedPointerInInternalField(int index, void* value) {
  JSObject* object = ObjectOf(this);
  CheckField(object, index);
  // The lowest bit has to be clear: 0x1000 passes and 0x1001 stops the program.
  V8ADAPTER_CHECK((reinterpret_cast<uintptr_t>(value) & 1) == 0);
  WriteField(object, index, value == nullptr ? JS::UndefinedValue() : JS::PrivateValue(value));
}

void Object::SetAlignedPointerInInternalFields(int argc, int indices[], void* values[]) {
  // Fields are written one by one in the given order, so when an index occurs twice the later
  // value stays.
  for (int i = 0; i < argc; ++i) SetAlignedPointerInInternalField(indices[i], values[i]);
}

// --- Identity, creation context, misc -----------------------------------------------------

int Object::GetIdentityHash() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  IsolateRoots& roots = impl->roots->get();
  JS::RootedObject map(cx, roots.identity_hashes);
  JS::RootedObject key(cx, ObjectOf(this));
  JS::RootedValue hash(cx);
  if (JS::GetWeakMapEntry(cx, map, key, &hash) && hash.isInt32()) return hash.toInt32();
  // Golden-ratio steps spread consecutive ids; never zero.
  impl->next_identity_hash += 0x9E3779B9u;
  // Dropping two bits of the 32-bit step leaves a 30-bit number that is never negative as an int.
  // From a counter of 0 the first step is 0x9E3779B9, which gives 0x278DDE6E.
  int value = static_cast<int>((impl->next_identity_hash >> 2) & 0x3fffffff);
  if (value == 0) value = 1;
  hash.setInt32(value);
  if (!JS::SetWeakMapEntry(cx, map, key, hash)) JS_ClearPendingException(cx);
  return value;
}

// Makes a shallow copy: same prototype, same own properties including hidden and symbol ones, with
// values shared and not copied. Accessors are carried over as accessors, so no getter of an
// ordinary object runs. Internal fields, privates and the identity hash are not part of it.
Local<Object> Object::Clone() {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedObject source(cx, ObjectOf(this));
  JS::RootedObject proto(cx);
  if (!JS_GetPrototype(cx, source, &proto)) return Local<Object>();
  // A null class asks for a plain object whatever the source was, so cloning an array yields an
  // ordinary object with the array's prototype.
  JS::RootedObject copy(cx, JS_NewObjectWithGivenProto(cx, nullptr, proto));
  JS::RootedIdVector ids(cx);
  if (copy == nullptr ||
      !js::GetPropertyKeys(cx, source, JSITER_OWNONLY | JSITER_HIDDEN | JSITER_SYMBOLS, &ids)) {
    ReportFailure(impl);
    return Local<Object>();
  }
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    if (!JS_GetOwnPropertyDescriptorById(cx, source, ids[i], &desc)) {
      ReportFailure(impl);
      return Local<Object>();
    }
    // The property went away after the keys were listed, so there is nothing to copy.
    if (desc.isNothing()) continue;
    JS::Rooted<JS::PropertyDescriptor> plain(cx, *desc);
    if (!JS_DefinePropertyById(cx, copy, ids[i], plain)) {
      ReportFailure(impl);
      return Local<Object>();
    }
  }
  return NewLocal<Object>(impl, JS::ObjectValue(*copy));
}

// Finds the context through the global of the object's realm. GetNonCCWObjectGlobal requires an
// object that is not a cross-compartment wrapper.
MaybeLocal<Context> Object::GetCreationContext() {
  JSObject* global = JS::GetNonCCWObjectGlobal(ObjectOf(this));
  ContextData* data = ContextDataOf(global);
  // The isolate's root global is not a context the embedder made, so objects living there have no
  // creation context and the result is empty. GetCreationContextChecked must not be used on them.
  if (global == data->isolate->roots->get().root_global) return MaybeLocal<Context>();
  return NewLocal<Context>(data->isolate, JS::ObjectValue(*global));
}

Local<Context> Object::GetCreationContextChecked() {
  return GetCreationContext().ToLocalChecked();
}

bool Object::IsCallable() const { return JS::IsCallable(ObjectOf(this)); }
bool Object::IsConstructor() const { return JS::IsConstructor(ObjectOf(this)); }
// Goes by the field count, so an embedder object declared with no internal fields is not counted
// as a wrapper.
bool Object::IsApiWrapper() const { return InternalFieldCount() > 0; }

Isolate* Object::GetIsolate() {
  return ApiOf(ContextDataOf(JS::GetNonCCWObjectGlobal(ObjectOf(this)))->isolate);
}

namespace {

// The engine's Map and Set iterators keep their collection, their place
// and their kind in reserved slots; the place is a range whose `count`
// says how many live entries lie behind it. Nothing public reads them.
enum IteratorSlot { kIteratorTarget = 0, kIteratorRange = 1, kIteratorKind = 2 };
// These numbers are compared with what the engine stores in the kind slot, so they must follow the
// engine's numbering.
enum IteratorKind { kIteratorKeys = 0, kIteratorValues = 1, kIteratorEntries = 2 };
// Laid over the engine's own range through a cast. Only count is read, but table and index must
// stay in front of it so that it falls at the right offset; a change to the engine's layout has to
// be repeated here.
struct IteratorRange {
  void* table;
  uint32_t index;
  uint32_t count;
};

// What a Map or Set iterator has left to give, without advancing it: keys
// or values one a slot, entries as key and value. A finished iterator has
// nothing left.
V8ADAPTER_JSAPI_RESULT bool PreviewIterator(JSContext* cx,
                                            JS::HandleObject iterator,
                                            bool is_map,
                                            JS::MutableHandleValueVector items,
                                            bool* is_key_value) {
  JS::Value kind_value = JS::GetReservedSlot(iterator, kIteratorKind);
  int kind = kind_value.isInt32() ? kind_value.toInt32() : kIteratorValues;
  *is_key_value = kind == kIteratorEntries;
  JS::Value target_value = JS::GetReservedSlot(iterator, kIteratorTarget);
  JS::Value range_value = JS::GetReservedSlot(iterator, kIteratorRange);
  // A pointer stored as a private value reads back as a double, which is why the range slot is
  // tested that way before toPrivate. With either slot unset the preview succeeds with no items.
  if (!target_value.isObject() || !range_value.isDouble()) return true;
  const auto* range = static_cast<const IteratorRange*>(range_value.toPrivate());
  if (range == nullptr) return true;
  // The count is copied before the walk starts, because the calls below can run the collector and
  // the range belongs to the engine.
  uint32_t skip = range->count;
  JS::RootedObject target(cx, &target_value.toObject());
  // The walk uses a new iterator over the whole collection, so the one being previewed keeps its
  // place. For a Map of three entries whose iterator has given one, count is 1: position 0 is
  // skipped and the last two entries are collected.
  JS::RootedValue iterable(cx);
  if (!(is_map ? JS::MapEntries(cx, target, &iterable) : JS::SetValues(cx, target, &iterable))) {
    return false;
  }
  JS::ForOfIterator walk(cx);
  if (!walk.init(iterable)) return false;
  JS::RootedValue item(cx), key(cx), value(cx);
  for (uint32_t position = 0;; ++position) {
    bool done = false;
    if (!walk.next(&item, &done)) return false;
    if (done) return true;
    if (position < skip) continue;
    if (is_map) {
      JS::RootedObject pair(cx, &item.toObject());
      if (!JS_GetElement(cx, pair, 0, &key) || !JS_GetElement(cx, pair, 1, &value)) return false;
    } else {
      // A Set has no separate keys, so an entries iterator over {5} yields 5 twice, as the
      // language's Set entries do.
      key = item;
      value = item;
    }
    bool ok = kind == kIteratorKeys     ? items.append(key)
              : kind == kIteratorValues ? items.append(value)
                                        : items.append(key) && items.append(value);
    if (!ok) return false;
  }
}

}  // namespace

// Flattens a collection's contents into one array and says through is_key_value whether the items
// come in pairs. For objects that are neither collections nor their iterators the result is empty,
// with no exception and is_key_value untouched.
MaybeLocal<Array> Object::PreviewEntries(bool* is_key_value) {
  IsolateImpl* impl = current_isolate;
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  JS::RootedObject object(cx, ObjectOf(this));
  JS::RootedValueVector items(cx);
  js::ESClass cls = js::ESClass::Other;
  if (!JS::GetBuiltinClass(cx, object, &cls)) {
    ReportFailure(impl);
    return MaybeLocal<Array>();
  }
  const char* name = JS::GetClass(object)->name;
  bool ok = true;
  if (cls == js::ESClass::Map || cls == js::ESClass::Set) {
    *is_key_value = cls == js::ESClass::Map;
    JS::RootedValue iterable(cx);
    ok = cls == js::ESClass::Map ? JS::MapEntries(cx, object, &iterable)
                                 : JS::SetValues(cx, object, &iterable);
    JS::ForOfIterator iterator(cx);
    // The iterator is initialised only if the iterable was obtained; every later step hangs on ok
    // in the same way, so the first failure ends the work and reaches the shared exit below.
    ok = ok && iterator.init(iterable);
    JS::RootedValue item(cx), part(cx);
    JS::RootedObject pair(cx);
    while (ok) {
      bool done = false;
      if (!iterator.next(&item, &done)) { ok = false; break; }
      if (done) break;
      if (*is_key_value) {
        // Each item from MapEntries is a two-element array. A Map of a to 1 and b to 2 comes out
        // as a, 1, b, 2, while a Set gives one item for each member.
        pair = &item.toObject();
        ok = JS_GetElement(cx, pair, 0, &part) && items.append(part) &&
             JS_GetElement(cx, pair, 1, &part) && items.append(part);
      } else {
        ok = items.append(item);
      }
    }
  } else if (std::strcmp(name, "WeakMap") == 0 || std::strcmp(name, "WeakSet") == 0) {
    bool is_map = name[4] == 'M';
    *is_key_value = is_map;
    JS::RootedObject keys(cx);
    // Weak collections cannot be iterated by script, so the engine's listing of live keys is used.
    // Its order and contents depend on what the collector has done so far.
    ok = is_map ? JS_NondeterministicGetWeakMapKeys(cx, object, &keys)
                : JS_NondeterministicGetWeakSetKeys(cx, object, &keys);
    uint32_t length = 0;
    ok = ok && keys != nullptr && JS::GetArrayLength(cx, keys, &length);
    JS::RootedValue key(cx), value(cx);
    for (uint32_t i = 0; ok && i < length; ++i) {
      ok = JS_GetElement(cx, keys, i, &key) && items.append(key);
      if (ok && is_map) {
        // The keys array holds every listed key strongly, so no entry can be collected between the
        // listing and this lookup.
        JS::RootedObject key_object(cx, &key.toObject());
        ok = JS::GetWeakMapEntry(cx, object, key_object, &value) && items.append(value);
      }
    }
  } else if (cls == js::ESClass::MapIterator || cls == js::ESClass::SetIterator) {
    ok = PreviewIterator(cx, object, cls == js::ESClass::MapIterator, &items, is_key_value);
  } else {
    // Other objects have no preview.
    return MaybeLocal<Array>();
  }
  JSObject* array = ok ? JS::NewArrayObject(cx, items) : nullptr;
  if (array == nullptr) {
    ReportFailure(impl);
    return MaybeLocal<Array>();
  }
  return NewLocal<Array>(impl, JS::ObjectValue(*array));
}

// Has no way to return failure, so running out of memory ends the program.
Local<Object> Object::New(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSObject* object = JS_NewPlainObject(impl->cx);
  if (object == nullptr) Fatal("v8::Object::New", "out of memory");
  return NewLocal<Object>(impl, JS::ObjectValue(*object));
}

Local<Object> Object::New(Isolate* isolate, Local<Value> prototype_or_null, Local<Name>* names,
                          Local<Value>* values, size_t length) {
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  const JS::Value& proto_value = ValueOf(prototype_or_null);
  // Anything that is not an object, null included, gives an object without a prototype.
  JS::RootedObject proto(cx, proto_value.isObject() ? &proto_value.toObject() : nullptr);
  JS::RootedObject object(cx, JS_NewObjectWithGivenProto(cx, nullptr, proto));
  if (object == nullptr) Fatal("v8::Object::New", "out of memory");
  JS::RootedId id(cx);
  for (size_t i = 0; i < length; ++i) {
    // JSPROP_ENUMERATE alone makes the property enumerable, writable and configurable. A name that
    // occurs twice is therefore redefined, and the last value stays. names and values must both
    // hold length entries.
    if (!KeyToId(cx, names[i], &id) ||
        !JS_DefinePropertyById(cx, object, id, HandleOf(values[i]), JSPROP_ENUMERATE)) {
      ReportFailure(impl);
      return Local<Object>();
    }
  }
  return NewLocal<Object>(impl, JS::ObjectValue(*object));
}

}  // namespace v8

namespace v8 {

// Reads an own property into a plain struct without building a descriptor object for script. On
// failure out is left as it was; on success it is reset first, so a missing property leaves it in
// its default state and nothing from an earlier read remains.
Maybe<void> OwnProperty::Read(Local<Context> context, Local<Object> object, Local<Name> key,
                              OwnProperty* out) {
  internal::ObjectScope scope(context, *object);
  JSContext* cx = scope.cx();
  JS::RootedId id(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  if (!internal::KeyToId(cx, key, &id) ||
      !JS_GetOwnPropertyDescriptorById(cx, scope.object(), id, &desc)) {
    internal::ReportFailure(scope.isolate());
    return Nothing<void>();
  }
  *out = OwnProperty();
  if (desc.isNothing()) return JustVoid();
  const JS::PropertyDescriptor& found = *desc;
  out->enumerable = found.enumerable();
  out->configurable = found.configurable();
  // An accessor may lack one half, for example a getter without a setter. The missing half is
  // given as undefined, so getter and setter both receive a handle.
  auto function = [&](JSObject* fn) {
    return internal::NewLocal<Value>(cx, fn != nullptr ? JS::ObjectValue(*fn)
                                                       : JS::UndefinedValue());
  };
  if (found.isAccessorDescriptor()) {
    out->kind = Kind::kAccessor;
    out->getter = function(found.getter());
    out->setter = function(found.setter());
  } else {
    out->kind = Kind::kData;
    out->value = internal::NewLocal<Value>(cx, found.value());
    out->writable = found.writable();
  }
  return JustVoid();
}

namespace internal {
namespace {

// The order is shared by three places: the name table below, the isolate's descriptor_fields and
// the switch in ReadPlainDescriptor. A new field has to be added before kFieldCount and at the
// same position in the names.
enum DescriptorField {
  kEnumerable,
  kConfigurable,
  kValue,
  kWritable,
  kGet,
  kSet,
  kFieldCount
};
constexpr const char* kDescriptorFieldNames[kFieldCount] = {
    "enumerable", "configurable", "value", "writable", "get", "set"};
// The two reserved slots of the replacement function: the original defineProperty to fall back on,
// and which flavour of result to give.
constexpr size_t kOriginalDefineSlot = 0;
constexpr size_t kReportsSuccessSlot = 1;  // true: Reflect's (a boolean)

// Prepares the property ids for the descriptor field names once for each isolate. The atoms are
// pinned, so the collector neither frees nor moves them and the ids can be stored without tracing.
// The flag is set only after the whole loop, so a failed attempt starts again next time.
V8ADAPTER_JSAPI_RESULT bool MakeDescriptorFields(JSContext* cx,
                                                 IsolateImpl* isolate) {
  if (isolate->descriptor_fields_made) return true;
  for (int i = 0; i < kFieldCount; ++i) {
    JSString* atom = JS_AtomizeAndPinString(cx, kDescriptorFieldNames[i]);
    if (atom == nullptr) return false;
    isolate->descriptor_fields[i] = JS::PropertyKey::fromPinnedString(atom);
  }
  isolate->descriptor_fields_made = true;
  return true;
}

// Fills `out` from a descriptor object whose fields cannot run code: an
// ordinary object without a prototype, each field absent or a data member.
// Reading those in any order gives what the language's reading gives. False
// (nothing pending) for any other object, and for a descriptor the language
// rejects (a getter that cannot be called, both a value and an accessor):
// the engine's own function then reads it, and throws.
bool ReadPlainDescriptor(JSContext* cx, JS::HandleObject object,
                         JS::MutableHandle<JS::PropertyDescriptor> out) {
  bool ordinary = false;
  JS::RootedObject proto(cx);
  if (!JS_GetPrototypeIfOrdinary(cx, object, &ordinary, &proto)) {
    JS_ClearPendingException(cx);
    return false;
  }
  // With a prototype, an absent field might be inherited, for example from a changed
  // Object.prototype, and own lookups would miss it. Only descriptors such as { __proto__: null,
  // value: 1 } get past this line.
  if (!ordinary || proto != nullptr) return false;
  const jsid* fields = ImplOf(cx)->descriptor_fields;
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> field(cx);
  JS::RootedId id(cx);
  // Starts with every field absent, so only fields found on the object become present. {
  // __proto__: null, value: 1 } leaves writable absent, which keeps the attribute of an existing
  // property and means false for a new one.
  out.set(JS::PropertyDescriptor::Empty());
  for (int i = 0; i < kFieldCount; ++i) {
    id = fields[i];
    if (!JS_GetOwnPropertyDescriptorById(cx, object, id, &field)) {
      JS_ClearPendingException(cx);
      return false;
    }
    if (field.isNothing()) continue;
    // An accessor field would have to be called to get its value, and calls are what this path
    // avoids.
    if (!field->isDataDescriptor()) return false;
    JS::Value value = field->value();
    switch (i) {
      case kEnumerable:
        out.setEnumerable(
            JS::ToBoolean(JS::HandleValue::fromMarkedLocation(&value)));
        break;
      case kConfigurable:
        out.setConfigurable(
            JS::ToBoolean(JS::HandleValue::fromMarkedLocation(&value)));
        break;
      case kValue:
        out.setValue(JS::HandleValue::fromMarkedLocation(&value));
        break;
      case kWritable:
        out.setWritable(
            JS::ToBoolean(JS::HandleValue::fromMarkedLocation(&value)));
        break;
      case kGet:
      case kSet: {
        JSObject* function = nullptr;
        if (value.isObject() && JS::IsCallable(&value.toObject())) {
          // A value of undefined passes with a null function and still marks the field as present,
          // so get: undefined beside a value is rejected by the final test.
          function = &value.toObject();
        } else if (!value.isUndefined()) {
          return false;
        }
        if (i == kGet) {
          out.setGetter(function);
        } else {
          out.setSetter(function);
        }
        break;
      }
    }
  }
  // A descriptor may not mix an accessor with a value or writable. Returning false leaves the
  // TypeError to the engine's own function.
  return !((out.hasGetter() || out.hasSetter()) &&
           (out.hasValue() || out.hasWritable()));
}

// The native behind the replacement function. It defines the property itself when target and
// descriptor are simple enough, and otherwise calls the original with the same arguments, so
// errors come from the engine's own code. The argument list is padded with undefined to three.
V8ADAPTER_JSAPI_RESULT bool QuickDefineProperty(JSContext* cx, unsigned argc,
                                                JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValueArray<3> forwarded(cx);
  for (unsigned i = 0; i < 3; ++i) forwarded[i].set(args.get(i));
  if (args.get(0).isObject()) {
    // The key first, as the language converts it (its toString may change
    // the descriptor); the engine's function then gets the converted key,
    // which converts again without running anything.
    JS::RootedId id(cx);
    if (!JS_ValueToId(cx, args.get(1), &id) ||
        !JS_IdToValue(cx, id, forwarded[1]))
      return false;
    JS::Rooted<JS::PropertyDescriptor> descriptor(cx);
    if (args.get(2).isObject()) {
      JS::RootedObject target(cx, &args[0].toObject());
      JS::RootedObject descriptor_object(cx, &args[2].toObject());
      if (ReadPlainDescriptor(cx, descriptor_object, &descriptor)) {
        if (js::GetFunctionNativeReserved(&args.callee(), kReportsSuccessSlot)
                .isTrue()) {
          // Reflect.defineProperty reports a refused definition as false, so the outcome is
          // collected and returned instead of thrown.
          JS::ObjectOpResult result;
          if (!JS_DefinePropertyById(cx, target, id, descriptor, result))
            return false;
          args.rval().setBoolean(result.ok());
          return true;
        }
        // Without an ObjectOpResult a refused definition throws, which is what
        // Object.defineProperty must do; on success it returns the target.
        if (!JS_DefinePropertyById(cx, target, id, descriptor)) return false;
        args.rval().setObject(*target);
        return true;
      }
    }
  }
  // Reached for a target or descriptor that is not an object and for descriptors
  // ReadPlainDescriptor declined. When the target is not an object the key has not been converted,
  // so the original throws before any key code runs, as the language orders it.
  JS::RootedValue original(
      cx, js::GetFunctionNativeReserved(&args.callee(), kOriginalDefineSlot));
  return JS::Call(cx, JS::UndefinedHandleValue, original, forwarded,
                  args.rval());
}

}  // namespace

// The field ids must exist before the function can be called, since ReadPlainDescriptor reads them
// without checking; creating them here guarantees that. Null means failure, which the caller
// reports.
JSObject* NewQuickDefineFunction(JSContext* cx, JS::HandleValue original,
                                 bool reflect) {
  if (!MakeDescriptorFields(cx, ImplOf(cx))) return nullptr;
  JSFunction* function = js::NewFunctionWithReserved(cx, QuickDefineProperty, 3,
                                                     0, "defineProperty");
  if (function == nullptr) return nullptr;
  JSObject* function_object = JS_GetFunctionObject(function);
  js::SetFunctionNativeReserved(function_object, kOriginalDefineSlot, original);
  js::SetFunctionNativeReserved(function_object, kReportsSuccessSlot,
                                JS::BooleanValue(reflect));
  return function_object;
}

}  // namespace internal

// Builds the replacement from what the context's Object or Reflect holds at the time of the call.
// The original is captured then, so later changes to that property do not affect the fallback.
// Nothing is installed: the caller receives the function.
MaybeLocal<Function> NewQuickDefineProperty(Local<Context> context,
                                            QuickDefineOf of) {
  internal::ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  bool reflect = of == QuickDefineOf::kReflect;
  JS::RootedValue holder(cx);
  JS::RootedValue original(cx);
  // A context whose Object, Reflect or their defineProperty is gone gets a
  // TypeError, not a failure without an exception.
  if (!JS_GetProperty(cx, global, reflect ? "Reflect" : "Object", &holder) ||
      (!holder.isObject() &&
       !internal::ThrowTypeError(cx, reflect ? "Reflect is not an object"
                                             : "Object is not an object"))) {
    internal::ReportFailure(scope.isolate());
    return {};
  }
  // The test above has returned for anything but an object, so toObject is valid here; it relies
  // on ThrowTypeError returning false so that its negation enters the failure branch.
  JS::RootedObject holder_object(cx, &holder.toObject());
  if (!JS_GetProperty(cx, holder_object, "defineProperty", &original) ||
      (!original.isObject() &&
       !internal::ThrowTypeError(cx, "defineProperty is not a function"))) {
    internal::ReportFailure(scope.isolate());
    return {};
  }
  JSObject* function = internal::NewQuickDefineFunction(cx, original, reflect);
  if (function == nullptr) {
    internal::ReportFailure(scope.isolate());
    return {};
  }
  return internal::NewLocal<Function>(cx, JS::ObjectValue(*function));
}

}  // namespace v8
