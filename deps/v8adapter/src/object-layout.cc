// ObjectLayout: objects made from a copy of a kept object's shape.
//
// A layout is a holder object of its own class: reserved slot 0 is the
// template, a plain object with the layout's prototype and names whose
// values are Int32(i); slot 1 is the number of names. An instance is a new
// plain object with the same prototype, given the template's shape and
// slots by JS_InitializePropertiesFromCompatibleNativeObject, whose slot i
// then takes value i.
//
// That name i lives in slot i is the engine's rule for an object whose
// shape is shared: a plain object (no reserved slots) gets its first
// property in slot 0 and each new data property in the next slot. New
// makes sure it holds for the template: distinct names that are not
// integers (which may become elements instead), a shape shared with a
// second object built the same way (an object in dictionary form has a
// shape of its own, whose slots need not follow the order), and each
// template slot holding its marker. Anything else gets no layout.
#include "internal.h"
#include "v8-object-layout.h"

namespace v8 {
namespace internal {
namespace {

constexpr uint32_t kTemplateSlot = 0;
constexpr uint32_t kLengthSlot = 1;
const JSClass kObjectLayoutClass = {
    "ObjectLayout", JSCLASS_HAS_RESERVED_SLOTS(2), nullptr, nullptr, nullptr,
    nullptr};

JSObject* HolderOf(const ObjectLayout* layout) {
  JSObject* holder = ObjectOf(layout);
  if (JS::GetClass(holder) != &kObjectLayoutClass)
    Fatal("v8::ObjectLayout", "not an object layout");
  return holder;
}

JSObject* NewTemplate(JSContext* cx, JS::HandleObject prototype,
                      JS::HandleIdVector ids) {
  JS::RootedObject object(cx,
                          JS_NewObjectWithoutMetadata(cx, nullptr, prototype));
  if (object == nullptr) return nullptr;
  JS::RootedValue marker(cx);
  for (size_t i = 0; i < ids.length(); ++i) {
    marker.setInt32(static_cast<int32_t>(i));
    if (!JS_DefinePropertyById(cx, object, ids[i], marker, JSPROP_ENUMERATE))
      return nullptr;
  }
  return object;
}

const JS::shadow::Object* ShadowOf(JSObject* object) {
  return reinterpret_cast<const JS::shadow::Object*>(object);
}

}  // namespace
}  // namespace internal

MaybeLocal<ObjectLayout> ObjectLayout::New(Isolate* isolate,
                                           Local<Value> prototype_or_null,
                                           Local<Name>* names, size_t length) {
  using namespace internal;
  if (length > kMaxLength) return MaybeLocal<ObjectLayout>();
  IsolateImpl* impl = ImplOf(isolate);
  AnyRealmScope realm(impl);
  JSContext* cx = impl->cx;
  const JS::Value& proto_value = ValueOf(prototype_or_null);
  JS::RootedObject prototype(
      cx, proto_value.isObject() ? &proto_value.toObject() : nullptr);
  JS::RootedIdVector ids(cx);
  JS::RootedId id(cx);
  for (size_t i = 0; i < length; ++i) {
    if (!JS_ValueToId(cx, HandleOf(names[i]), &id) || !ids.append(id))
      Fatal("v8::ObjectLayout::New", "out of memory");
    if (id.isInt()) return MaybeLocal<ObjectLayout>();
    for (size_t j = 0; j < i; ++j) {
      if (ids[j] == id) return MaybeLocal<ObjectLayout>();
    }
  }
  JS::RootedObject layout_template(cx, NewTemplate(cx, prototype, ids));
  JS::RootedObject twin(cx, NewTemplate(cx, prototype, ids));
  if (layout_template == nullptr || twin == nullptr)
    Fatal("v8::ObjectLayout::New", "out of memory");
  if (ShadowOf(layout_template)->shape != ShadowOf(twin)->shape)
    return MaybeLocal<ObjectLayout>();
  for (size_t i = 0; i < length; ++i) {
    const JS::Value& slot = ShadowOf(layout_template)->slotRef(i);
    if (!slot.isInt32() || slot.toInt32() != static_cast<int32_t>(i))
      return MaybeLocal<ObjectLayout>();
  }
  JSObject* holder =
      JS_NewObjectWithGivenProto(cx, &kObjectLayoutClass, nullptr);
  if (holder == nullptr) Fatal("v8::ObjectLayout::New", "out of memory");
  JS::SetReservedSlot(holder, kTemplateSlot, JS::ObjectValue(*layout_template));
  JS::SetReservedSlot(holder, kLengthSlot,
                      JS::Int32Value(static_cast<int32_t>(length)));
  return NewLocal<ObjectLayout>(impl, JS::ObjectValue(*holder));
}

size_t ObjectLayout::Length() const {
  return static_cast<size_t>(
      JS::GetReservedSlot(internal::HolderOf(this), internal::kLengthSlot)
          .toInt32());
}

Local<Object> ObjectLayout::NewInstance(Isolate* isolate, Local<Value>* values,
                                        size_t length) const {
  using namespace internal;
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  JSObject* holder = HolderOf(this);
  if (length !=
      static_cast<size_t>(JS::GetReservedSlot(holder, kLengthSlot).toInt32()))
    Fatal("v8::ObjectLayout::NewInstance", "wrong number of values");
  JS::RootedObject layout_template(
      cx, &JS::GetReservedSlot(holder, kTemplateSlot).toObject());
  JSAutoRealm realm(cx, layout_template);
  JS::RootedObject prototype(cx, js::GetStaticPrototype(layout_template));
  JS::RootedObject object(cx,
                          JS_NewObjectWithGivenProto(cx, nullptr, prototype));
  if (object == nullptr || !JS_InitializePropertiesFromCompatibleNativeObject(
                               cx, object, layout_template)) {
    Fatal("v8::ObjectLayout::NewInstance", "out of memory");
  }
  // The slots hold the template's markers, which are not cells: only a
  // value that is one needs the engine's barriered store.
  for (size_t i = 0; i < length; ++i) {
    const JS::Value& value = ValueOf(values[i]);
    if (value.isGCThing())
      JS::detail::SetReservedSlotWithBarrier(object, i, value);
    else
      ShadowOf(object)->slotRef(i) = value;
  }
  return NewLocal<Object>(impl, JS::ObjectValue(*object));
}

}  // namespace v8
