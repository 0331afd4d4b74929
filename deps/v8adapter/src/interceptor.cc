// Named and indexed property interceptors.
//
// An instance of an ObjectTemplate with interceptors is a proxy whose
// handler asks the template's callbacks first and, when they decline, acts
// on a plain backing object (the proxy target) that holds the instance's
// real properties and its prototype. Integer keys (array indices) go to the
// indexed callbacks, other strings and symbols to the named ones.
#include <optional>

#include "internal.h"
#include "template_records.h"

namespace v8::internal {

namespace {

// kNone means that no callback sees the key, so the handler methods act directly on the backing
// object.
enum class KeyKind : uint8_t { kNone, kNamed, kIndexed };

// `index` has meaning for kIndexed alone. A named key leaves it 0 and the property id travels
// separately, because the named callbacks need the name itself.
struct Key {
  KeyKind kind = KeyKind::kNone;
  uint32_t index = 0;
};

// The cast goes from the embedded JSClass back to the TemplateClass around it, so js_class must
// sit at the very start of TemplateClass. It is valid just for proxies whose class came from a
// TemplateClass, as NewInterceptorObject arranges.
ObjectTemplateRecord* TemplateOfProxy(JSObject* proxy) {
  return reinterpret_cast<const TemplateClass*>(JS::GetClass(proxy))
      ->object_template;
}

bool HasFlag(PropertyHandlerFlags flags, PropertyHandlerFlags flag) {
  return (static_cast<int>(flags) & static_cast<int>(flag)) != 0;
}

// Which interceptor, if any, sees `id`. Array indices never reach the named
// interceptor, even when there is no indexed one.
Key Classify(const ObjectTemplateRecord* tmpl, JS::HandleId id) {
  // Small indices arrive as int ids: obj[7] becomes {kIndexed, 7} without parsing a string.
  if (id.isInt()) {
    if (tmpl->indexed)
      return {KeyKind::kIndexed, static_cast<uint32_t>(id.toInt())};
    // With no indexed interceptor the answer is kNone, not a fall back to the named one, so obj[7]
    // then reads the backing object.
    return {};
  }
  if (id.isString()) {
    uint32_t index;
    // Indices too large for an int id arrive as strings. "3000000000" is still an array index and
    // is treated as one, while "4294967295" is one past the largest array index and so counts as a
    // name.
    if (js::StringIsArrayIndex(id.toLinearString(), &index)) {
      if (tmpl->indexed) return {KeyKind::kIndexed, index};
      return {};
    }
    if (tmpl->named) return {KeyKind::kNamed, 0};
    return {};
  }
  // Symbols reach the named interceptor unless its flags limit it to strings. Without a named
  // interceptor they go to the backing object.
  if (id.isSymbol() && tmpl->named &&
      !HasFlag(tmpl->named->flags, PropertyHandlerFlags::kOnlyInterceptStrings))
    return {KeyKind::kNamed, 0};
  return {};
}

// The frame of one interceptor call: rooted slots for the callback info and
// a handle scope for what the callback makes.
class InterceptorCall {
 public:
  // `receiver` becomes `this` and the proxy becomes the holder; the two differ when the access
  // started on an object that inherits from the proxy. `default_result` is what callers read back
  // if the callback sets no return value.
  InterceptorCall(JSContext* cx, JS::HandleObject proxy,
                  JS::HandleValue receiver, const Global<Value>& data,
                  const JS::Value& default_result)
      : cx_(cx),
        isolate_(IsolateOf(cx)),
        scope_(isolate_),
        depth_(ImplOf(cx)),
        this_(cx, receiver),
        holder_(cx, JS::ObjectValue(*proxy)),
        data_(cx, data.IsEmpty() ? JS::UndefinedValue()
                                 : ValueOf(data.Get(isolate_))),
        name_(cx),
        result_(cx, default_result) {}

  template <class T>
  void Fill(PropertyCallbackInfo<T>& info) {
    // `info` is given the addresses of this object's rooted slots, so it must not be used after
    // this object is gone. What the callback returns through it ends up in result_.
    CallbackInfoAccess::Fill(info, isolate_, this_.address(), holder_.address(),
                             data_.address(), result_.address());
  }
  Local<v8::Name> NameOf(JS::HandleId id) {
    // The name is stored on demand, so indexed calls skip the conversion. There is one slot per
    // call object, and a second NameOf would overwrite the name behind the first Local.
    name_ = js::IdToValue(id);
    return LocalFromSlot<v8::Name>(name_.address());
  }
  // The handle refers to a member, so callers copy the value out before the call object goes out
  // of scope.
  JS::HandleValue result() const { return result_; }
  Isolate* isolate() const { return isolate_; }

 private:
  JSContext* cx_;
  Isolate* isolate_;
  // Member order matters. The scope must be open before data_ is initialised, since data.Get
  // creates a Local, and the rooted values must be destroyed in reverse order of creation, which
  // member destruction guarantees.
  HandleScope scope_;
  NativeCallbackScope depth_;  // exceptions go back to the engine
  JS::RootedValue this_;
  JS::RootedValue holder_;
  JS::RootedValue data_;
  JS::RootedValue name_;
  JS::RootedValue result_;
};

// T is the kind of result the callback may set: Value for getters and descriptors, Integer for
// queries, Boolean for deleters, Array for enumerators, void for setters and definers.
template <class T>
PropertyCallbackInfo<T> NewInfo() {
  return CallbackInfoAccess::MakePropertyInfo<T>();
}

// Each Call* runs one kind of interceptor for `key`. They return false when
// the callback threw; *intercepted says whether it answered, and the answer
// is left in `out`.
V8ADAPTER_JSAPI_RESULT bool CallGetter(JSContext* cx,
                                       ObjectTemplateRecord* tmpl, Key key,
                                       JS::HandleObject proxy,
                                       JS::HandleValue receiver,
                                       JS::HandleId id, bool* intercepted,
                                       JS::MutableHandleValue out) {
  *intercepted = false;
  // Starting from kNo makes a missing getter look like one that declined, so `get` can call this
  // without testing HasGetter first.
  Intercepted answer = Intercepted::kNo;
  if (key.kind == KeyKind::kNamed && tmpl->named->getter != nullptr) {
    InterceptorCall call(cx, proxy, receiver, tmpl->named->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Value>();
    call.Fill(info);
    answer = tmpl->named->getter(call.NameOf(id), info);
    // Copied while `call` is still alive, because its result slot dies at the end of this block.
    // The copy is made even when the getter declines; `get` then lets the forwarded read fill the
    // same handle.
    out.set(call.result());
  } else if (key.kind == KeyKind::kIndexed &&
             tmpl->indexed->getter != nullptr) {
    InterceptorCall call(cx, proxy, receiver, tmpl->indexed->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Value>();
    call.Fill(info);
    answer = tmpl->indexed->getter(key.index, info);
    out.set(call.result());
  }
  // Tested after the block has ended, so the callback's handle scope and NativeCallbackScope are
  // already closed when the failure is passed to the engine.
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes;
  return true;
}

// `key` must not be kNone: the else branch would then dereference tmpl->indexed, which may be
// absent. Classify returns kNamed or kIndexed only when the matching interceptor exists, which is
// what makes these dereferences valid.
bool HasGetter(const ObjectTemplateRecord* tmpl, Key key) {
  return key.kind == KeyKind::kNamed ? tmpl->named->getter != nullptr
                                     : tmpl->indexed->getter != nullptr;
}
// CallQuery invokes the callback pointer without a null test, so callers must check this first.
bool HasQuery(const ObjectTemplateRecord* tmpl, Key key) {
  return key.kind == KeyKind::kNamed ? tmpl->named->query != nullptr
                                     : tmpl->indexed->query != nullptr;
}
// The same precondition holds for CallDescriptor, which does not test its callback pointer either.
bool HasDescriptor(const ObjectTemplateRecord* tmpl, Key key) {
  return key.kind == KeyKind::kNamed ? tmpl->named->descriptor != nullptr
                                     : tmpl->indexed->descriptor != nullptr;
}

// On success *attributes holds the V8 attributes the query reported.
V8ADAPTER_JSAPI_RESULT bool CallQuery(JSContext* cx, ObjectTemplateRecord* tmpl,
                                      Key key, JS::HandleObject proxy,
                                      JS::HandleId id, bool* intercepted,
                                      int* attributes) {
  *intercepted = false;
  // A query has no separate receiver, so the proxy serves as both `this` and holder.
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  JS::RootedValue result(cx);
  Intercepted answer = Intercepted::kNo;
  if (key.kind == KeyKind::kNamed) {
    InterceptorCall call(cx, proxy, receiver, tmpl->named->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Integer>();
    call.Fill(info);
    answer = tmpl->named->query(call.NameOf(id), info);
    result = call.result();
  } else {
    InterceptorCall call(cx, proxy, receiver, tmpl->indexed->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Integer>();
    call.Fill(info);
    answer = tmpl->indexed->query(key.index, info);
    result = call.result();
  }
  // A result that is not an int32 counts as None, meaning no restrictions. An answer of 3, for
  // example, is ReadOnly (1) plus DontEnum (2).
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes;
  *attributes = result.isInt32() ? result.toInt32() : None;
  return true;
}

// Follows the pattern of CallQuery, but `out` receives the descriptor object as the callback built
// it; turning it into an engine descriptor is left to getOwnPropertyDescriptor.
V8ADAPTER_JSAPI_RESULT bool CallDescriptor(JSContext* cx,
                                           ObjectTemplateRecord* tmpl, Key key,
                                           JS::HandleObject proxy,
                                           JS::HandleId id, bool* intercepted,
                                           JS::MutableHandleValue out) {
  *intercepted = false;
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  Intercepted answer = Intercepted::kNo;
  if (key.kind == KeyKind::kNamed) {
    InterceptorCall call(cx, proxy, receiver, tmpl->named->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Value>();
    call.Fill(info);
    answer = tmpl->named->descriptor(call.NameOf(id), info);
    out.set(call.result());
  } else {
    InterceptorCall call(cx, proxy, receiver, tmpl->indexed->data,
                         JS::UndefinedValue());
    auto info = NewInfo<Value>();
    call.Fill(info);
    answer = tmpl->indexed->descriptor(key.index, info);
    out.set(call.result());
  }
  // An answer of kYes counts only if the callback also supplied an object. With undefined or a
  // number it is treated as declined, so the conversion in getOwnPropertyDescriptor sees nothing
  // but objects.
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes && out.isObject();
  return true;
}

// Setter, definer and deleter answer with a boolean result: true unless the
// callback set false.
bool Succeeded(JS::HandleValue result) {
  // An unset result is undefined and so means success. The test is for the boolean false, not for
  // falsy values: 0 or null also count as success.
  return !(result.isBoolean() && !result.toBoolean());
}

// Unlike the query, deleter and definer calls, this one takes the receiver from its caller. `set`
// calls it only when the receiver is the proxy itself.
V8ADAPTER_JSAPI_RESULT bool CallSetter(JSContext* cx,
                                       ObjectTemplateRecord* tmpl, Key key,
                                       JS::HandleObject proxy,
                                       JS::HandleValue receiver,
                                       JS::HandleId id, JS::HandleValue value,
                                       bool* intercepted, bool* succeeded) {
  *intercepted = false;
  JS::RootedValue result(cx);
  // The callback's Local is built on the address of a slot, so the value gets a rooted one here
  // that outlives the call.
  JS::RootedValue value_slot(cx, value);
  Intercepted answer = Intercepted::kNo;
  if (key.kind == KeyKind::kNamed && tmpl->named->setter != nullptr) {
    InterceptorCall call(cx, proxy, receiver, tmpl->named->data,
                         JS::UndefinedValue());
    auto info = NewInfo<void>();
    call.Fill(info);
    answer = tmpl->named->setter(
        call.NameOf(id), LocalFromSlot<Value>(value_slot.address()), info);
    result = call.result();
  } else if (key.kind == KeyKind::kIndexed &&
             tmpl->indexed->setter != nullptr) {
    InterceptorCall call(cx, proxy, receiver, tmpl->indexed->data,
                         JS::UndefinedValue());
    auto info = NewInfo<void>();
    call.Fill(info);
    answer = tmpl->indexed->setter(
        key.index, LocalFromSlot<Value>(value_slot.address()), info);
    result = call.result();
  }
  // With no setter, `answer` is still kNo and `result` undefined, so the caller sees "not
  // intercepted" and carries on with an ordinary write.
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes;
  *succeeded = Succeeded(result);
  return true;
}

V8ADAPTER_JSAPI_RESULT bool CallDeleter(JSContext* cx,
                                        ObjectTemplateRecord* tmpl, Key key,
                                        JS::HandleObject proxy, JS::HandleId id,
                                        bool* intercepted, bool* succeeded) {
  *intercepted = false;
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  JS::RootedValue result(cx);
  Intercepted answer = Intercepted::kNo;
  if (key.kind == KeyKind::kNamed && tmpl->named->deleter != nullptr) {
    // The result starts out as true, so a deleter that answers kYes without setting anything
    // reports a successful delete.
    InterceptorCall call(cx, proxy, receiver, tmpl->named->data,
                         JS::TrueValue());
    auto info = NewInfo<Boolean>();
    call.Fill(info);
    answer = tmpl->named->deleter(call.NameOf(id), info);
    result = call.result();
  } else if (key.kind == KeyKind::kIndexed &&
             tmpl->indexed->deleter != nullptr) {
    InterceptorCall call(cx, proxy, receiver, tmpl->indexed->data,
                         JS::TrueValue());
    auto info = NewInfo<Boolean>();
    call.Fill(info);
    answer = tmpl->indexed->deleter(key.index, info);
    result = call.result();
  }
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes;
  *succeeded = Succeeded(result);
  return true;
}

// The engine descriptor as the definer callbacks take it.
void MakeDescriptor(JSContext* cx, JS::Handle<JS::PropertyDescriptor> desc,
                    std::optional<PropertyDescriptor>& out) {
  // These Locals belong to the handle scope that is open at the time. CallDefiner creates its
  // InterceptorCall first for that reason.
  auto local = [cx](const JS::Value& value) {
    return NewLocal<Value>(cx, value);
  };
  // An absent accessor half stays an empty Local, while one given as undefined becomes the
  // undefined value. For {get: undefined}, `get` holds undefined and `set` is empty, so the
  // definer can tell the two apart.
  if (desc.isAccessorDescriptor()) {
    Local<Value> get, set;
    if (desc.hasGetter())
      get = local(desc.getter() ? JS::ObjectValue(*desc.getter())
                                : JS::UndefinedValue());
    if (desc.hasSetter())
      set = local(desc.setter() ? JS::ObjectValue(*desc.setter())
                                : JS::UndefinedValue());
    out.emplace(get, set);
  } else if (desc.hasValue() && desc.hasWritable()) {
    out.emplace(local(desc.value()), desc.writable());
  } else if (desc.hasValue()) {
    out.emplace(local(desc.value()));
  } else if (desc.hasWritable()) {
    out.emplace(local(JS::UndefinedValue()), desc.writable());
  } else {
    // Neither a value, writable nor accessor was given, as in {enumerable: false}; the flags below
    // are then the whole content.
    out.emplace();
  }
  // Copied only when present, so that a partial redefinition stays partial. {enumerable: false}
  // sets enumerable and leaves configurable unspecified.
  if (desc.hasEnumerable()) out->set_enumerable(desc.enumerable());
  if (desc.hasConfigurable()) out->set_configurable(desc.configurable());
}

V8ADAPTER_JSAPI_RESULT bool CallDefiner(JSContext* cx,
                                        ObjectTemplateRecord* tmpl, Key key,
                                        JS::HandleObject proxy, JS::HandleId id,
                                        JS::Handle<JS::PropertyDescriptor> desc,
                                        bool* intercepted, bool* succeeded) {
  *intercepted = false;
  bool named = key.kind == KeyKind::kNamed;
  // Without a definer this returns with *intercepted false and *succeeded untouched, which is why
  // defineProperty initialises its own variable to true.
  if (named ? tmpl->named->definer == nullptr
            : tmpl->indexed->definer == nullptr)
    return true;
  JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
  JS::RootedValue result(cx);
  Intercepted answer;
  {
    InterceptorCall call(cx, proxy, receiver,
                         named ? tmpl->named->data : tmpl->indexed->data,
                         JS::UndefinedValue());
    // Declared after `call` so that it is destroyed first, before the handle scope holding its
    // Locals closes. It is optional because each branch of MakeDescriptor picks a different
    // constructor.
    std::optional<PropertyDescriptor> descriptor;
    MakeDescriptor(cx, desc, descriptor);
    auto info = NewInfo<void>();
    call.Fill(info);
    answer = named ? tmpl->named->definer(call.NameOf(id), *descriptor, info)
                   : tmpl->indexed->definer(key.index, *descriptor, info);
    result = call.result();
  }
  if (CallbackFailed(cx)) return false;
  *intercepted = answer == Intercepted::kYes;
  *succeeded = Succeeded(result);
  return true;
}

// Appends the keys listed in `list` (an array) that `keys` lacks.
V8ADAPTER_JSAPI_RESULT bool AppendListedKeys(JSContext* cx,
                                             JS::HandleValue list,
                                             JS::MutableHandleIdVector keys) {
  // The list is undefined when there is no enumerator or it returned nothing; that adds no keys
  // and is not an error.
  if (!list.isObject()) return true;
  JS::RootedObject array(cx, &list.toObject());
  uint32_t length = 0;
  if (!JS::GetArrayLength(cx, array, &length)) return false;
  JS::RootedValue element(cx);
  JS::RootedId id(cx);
  for (uint32_t i = 0; i < length; ++i) {
    // Reading an element or converting it to an id can fail, and the error is passed on.
    // Conversion also makes the number 3 and the string "3" the same id, so the comparison below
    // catches them as duplicates.
    if (!JS_GetElement(cx, array, i, &element) ||
        !JS_ValueToId(cx, element, &id))
      return false;
    bool present = false;
    // `keys` is searched again for each element, so repeats inside the list are dropped too: keys
    // 0, 1 and list [1, 2, 2] give 0, 1, 2. The cost grows with the product of both lengths.
    for (size_t k = 0; k < keys.length() && !present; ++k)
      present = keys[k] == id;
    if (!present && !keys.append(id)) return false;
  }
  return true;
}

// The handler holds no state of its own. Each operation finds the template through the proxy's
// class, classifies the key, asks the matching callback and falls back to the backing object, so
// one const instance serves every interceptor object.
class InterceptorHandler final : public js::ForwardingProxyHandler {
 public:
  constexpr InterceptorHandler()
      : js::ForwardingProxyHandler(&kEmbedderProxyFamily) {}

  // One source is chosen: the descriptor callback if present, else the query (with the getter
  // supplying the value), else the getter alone. If the chosen one declines, the others are not
  // tried and the backing object answers.
  V8ADAPTER_JSAPI_RESULT bool getOwnPropertyDescriptor(
      JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
      JS::MutableHandle<mozilla::Maybe<JS::PropertyDescriptor>> desc)
      const override {
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind != KeyKind::kNone) {
      bool intercepted = false;
      JS::RootedValue value(cx);
      JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
      if (HasDescriptor(tmpl, key)) {
        if (!CallDescriptor(cx, tmpl, key, proxy, id, &intercepted, &value))
          return false;
        if (intercepted) {
          // Completing the descriptor fills in absent fields with the language defaults: {value:
          // 1} becomes a property that is not writable, enumerable or configurable.
          JS::Rooted<JS::PropertyDescriptor> complete(cx);
          if (!JS::ObjectToCompletePropertyDescriptor(cx, proxy, value,
                                                      &complete))
            return false;
          desc.set(mozilla::Some(complete.get()));
          return true;
        }
      } else if (HasQuery(tmpl, key)) {
        int attributes = None;
        if (!CallQuery(cx, tmpl, key, proxy, id, &intercepted, &attributes))
          return false;
        if (intercepted) {
          // The query alone decides that the property exists. `has_value` is not looked at
          // afterwards, so a getter that declines does not hide the property, while one that
          // throws still fails the lookup.
          bool has_value = false;
          if (HasGetter(tmpl, key) &&
              !CallGetter(cx, tmpl, key, proxy, receiver, id, &has_value,
                          &value))
            return false;
          desc.set(mozilla::Some(JS::PropertyDescriptor::Data(
              value,
              EngineAttributes(static_cast<PropertyAttribute>(attributes)))));
          return true;
        }
      } else if (HasGetter(tmpl, key)) {
        if (!CallGetter(cx, tmpl, key, proxy, receiver, id, &intercepted,
                        &value))
          return false;
        if (intercepted) {
          // A getter supplies no attributes, so the property is reported as enumerable, writable
          // and configurable; JSPROP_ENUMERATE carries neither the read-only nor the permanent
          // flag.
          desc.set(mozilla::Some(
              JS::PropertyDescriptor::Data(value, JSPROP_ENUMERATE)));
          return true;
        }
      }
    }
    return ForwardingProxyHandler::getOwnPropertyDescriptor(cx, proxy, id,
                                                            desc);
  }

  V8ADAPTER_JSAPI_RESULT bool defineProperty(
      JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
      JS::Handle<JS::PropertyDescriptor> desc,
      JS::ObjectOpResult& result) const override {
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind != KeyKind::kNone) {
      bool intercepted = false, succeeded = true;
      if (!CallDefiner(cx, tmpl, key, proxy, id, desc, &intercepted,
                       &succeeded))
        return false;
      // The fail methods record the refusal in `result` and return true. No exception is pending
      // at this point; the engine decides whether to throw, as it does in strict mode code.
      if (intercepted)
        return succeeded ? result.succeed() : result.failCantRedefineProp();
    }
    return ForwardingProxyHandler::defineProperty(cx, proxy, id, desc, result);
  }

  // Real indices, then the indexed enumerator's; real string keys, then the
  // named enumerator's; real symbols last.
  V8ADAPTER_JSAPI_RESULT bool ownPropertyKeys(
      JSContext* cx, JS::HandleObject proxy,
      JS::MutableHandleIdVector keys) const override {
    // The backing object's keys are collected apart from `keys` because they are added in three
    // passes with the enumerators' keys in between. They are read before any enumerator runs, so a
    // property an enumerator adds to the object is not among them.
    JS::RootedIdVector real(cx);
    if (!ForwardingProxyHandler::ownPropertyKeys(cx, proxy, &real))
      return false;
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    // Must agree with Classify on what an index is, including large indices held as strings, so
    // that keys are listed in the group whose callbacks handle them.
    auto is_index = [](jsid id) {
      uint32_t index;
      return id.isInt() || (id.isString() && js::StringIsArrayIndex(
                                                 id.toLinearString(), &index));
    };
    auto append_real = [&](auto&& wanted) {
      for (size_t i = 0; i < real.length(); ++i) {
        if (!wanted(real[i])) continue;
        bool listed = false;
        // An enumerator may already have listed a real key. If the indexed enumerator returned
        // "x", the real "x" is skipped here.
        for (size_t k = 0; k < keys.length() && !listed; ++k)
          listed = keys[k] == real[i];
        if (!listed && !keys.append(real[i])) return false;
      }
      return true;
    };
    JS::RootedValue list(cx);
    // Example: real keys 0, "a" and a symbol, an indexed enumerator giving [0, 5] and a named one
    // giving ["a", "b"] produce 0, 5, "a", "b", symbol. The || chain stops at the first failure,
    // so later callbacks do not run with an exception pending.
    if (!append_real(is_index) ||
        (tmpl->indexed && !Enumerate(cx, proxy, tmpl->indexed->enumerator,
                                     tmpl->indexed->data, &list)) ||
        !AppendListedKeys(cx, list, keys) ||
        !append_real([&](jsid id) { return id.isString() && !is_index(id); }))
      return false;
    // Without a named interceptor Enumerate is not called to clear `list`, and the indexed
    // enumerator's array would be walked a second time.
    list.setUndefined();
    if ((tmpl->named && !Enumerate(cx, proxy, tmpl->named->enumerator,
                                   tmpl->named->data, &list)) ||
        !AppendListedKeys(cx, list, keys) ||
        !append_real([](jsid id) { return id.isSymbol(); }))
      return false;
    return true;
  }

  V8ADAPTER_JSAPI_RESULT bool delete_(
      JSContext* cx, JS::HandleObject proxy, JS::HandleId id,
      JS::ObjectOpResult& result) const override {
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind != KeyKind::kNone) {
      bool intercepted = false, succeeded = true;
      // The deleter is asked before the backing object is touched. If it answers, a real property
      // of the same name stays in place.
      if (!CallDeleter(cx, tmpl, key, proxy, id, &intercepted, &succeeded))
        return false;
      if (intercepted)
        return succeeded ? result.succeed() : result.failCantDelete();
    }
    return ForwardingProxyHandler::delete_(cx, proxy, id, result);
  }

  V8ADAPTER_JSAPI_RESULT bool has(JSContext* cx, JS::HandleObject proxy,
                                  JS::HandleId id, bool* bp) const override {
    bool intercepted = false;
    // An intercepted answer means present. A callback that declines does not mean absent: the
    // backing object and its prototype chain are then searched.
    if (!HasIntercepted(cx, proxy, id, &intercepted)) return false;
    if (intercepted) {
      *bp = true;
      return true;
    }
    return ForwardingProxyHandler::has(cx, proxy, id, bp);
  }

  V8ADAPTER_JSAPI_RESULT bool hasOwn(JSContext* cx, JS::HandleObject proxy,
                                     JS::HandleId id, bool* bp) const override {
    bool intercepted = false;
    // The same callbacks as for `has`, but the fallback looks at the backing object's own
    // properties and not at its prototypes.
    if (!HasIntercepted(cx, proxy, id, &intercepted)) return false;
    if (intercepted) {
      *bp = true;
      return true;
    }
    return ForwardingProxyHandler::hasOwn(cx, proxy, id, bp);
  }

  V8ADAPTER_JSAPI_RESULT bool get(JSContext* cx, JS::HandleObject proxy,
                                  JS::HandleValue receiver, JS::HandleId id,
                                  JS::MutableHandleValue vp) const override {
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind != KeyKind::kNone) {
      bool intercepted = false;
      // The getter runs before the real property is looked up, so an answer hides a real property
      // of the same name. The original receiver is passed on, which may be an object inheriting
      // from the proxy.
      if (!CallGetter(cx, tmpl, key, proxy, receiver, id, &intercepted, vp))
        return false;
      if (intercepted) return true;
    }
    return ForwardingProxyHandler::get(cx, proxy, receiver, id, vp);
  }

  V8ADAPTER_JSAPI_RESULT bool set(JSContext* cx, JS::HandleObject proxy,
                                  JS::HandleId id, JS::HandleValue value,
                                  JS::HandleValue receiver,
                                  JS::ObjectOpResult& result) const override {
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind != KeyKind::kNone) {
      // The setter stores into its own object only. Met on the way up from
      // another receiver (an object that inherits from this one), the
      // interceptor can only refuse the write as read-only; otherwise the
      // write goes on as an ordinary one and lands on the receiver.
      if (!receiver.isObject() || &receiver.toObject() != proxy) {
        bool intercepted = false;
        int attributes = None;
        if (HasQuery(tmpl, key) &&
            !CallQuery(cx, tmpl, key, proxy, id, &intercepted, &attributes))
          return false;
        // Example: attributes 3 (ReadOnly and DontEnum) masked with ReadOnly leaves 1, and the
        // write is refused. With 2 the write goes on to the receiver.
        if (intercepted && (attributes & ReadOnly) != 0)
          return result.failReadOnly();
        return SetOnTarget(cx, proxy, id, value, receiver, result);
      }
      bool intercepted = false, succeeded = true;
      if (!CallSetter(cx, tmpl, key, proxy, receiver, id, value, &intercepted,
                      &succeeded))
        return false;
      if (intercepted)
        return succeeded ? result.succeed() : result.failReadOnly();
    }
    // Reached for keys no interceptor sees and for writes the setter declined or that have no
    // setter.
    return SetOnTarget(cx, proxy, id, value, receiver, result);
  }

  // Key listings go through ownPropertyKeys and getOwnPropertyDescriptor,
  // so they include what the interceptors report.
  V8ADAPTER_JSAPI_RESULT bool getOwnEnumerablePropertyKeys(
      JSContext* cx, JS::HandleObject proxy,
      JS::MutableHandleIdVector keys) const override {
    // The base class is named explicitly because the ForwardingProxyHandler version would list the
    // backing object directly and miss keys that exist only through the callbacks.
    return BaseProxyHandler::getOwnEnumerablePropertyKeys(cx, proxy, keys);
  }
  V8ADAPTER_JSAPI_RESULT bool enumerate(
      JSContext* cx, JS::HandleObject proxy,
      JS::MutableHandleIdVector keys) const override {
    return BaseProxyHandler::enumerate(cx, proxy, keys);
  }

 private:
  // Runs an enumerator (if any); its array, or undefined, lands in `list`.
  V8ADAPTER_JSAPI_RESULT static bool Enumerate(
      JSContext* cx, JS::HandleObject proxy,
      void (*enumerator)(const PropertyCallbackInfo<Array>&),
      const Global<Value>& data, JS::MutableHandleValue list) {
    // Cleared first so that a missing enumerator leaves undefined and not the previous contents of
    // the handle.
    list.setUndefined();
    if (enumerator == nullptr) return true;
    JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
    {
      InterceptorCall call(cx, proxy, receiver, data, JS::UndefinedValue());
      auto info = NewInfo<Array>();
      call.Fill(info);
      enumerator(info);
      // Enumerators return no Intercepted value. One that sets no result leaves undefined, which
      // AppendListedKeys takes as an empty list.
      list.set(call.result());
    }
    return !CallbackFailed(cx);
  }

  // `in` and hasOwnProperty: the query answers, else the getter.
  V8ADAPTER_JSAPI_RESULT static bool HasIntercepted(JSContext* cx,
                                                    JS::HandleObject proxy,
                                                    JS::HandleId id,
                                                    bool* intercepted) {
    *intercepted = false;
    ObjectTemplateRecord* tmpl = TemplateOfProxy(proxy);
    Key key = Classify(tmpl, id);
    if (key.kind == KeyKind::kNone) return true;
    // When a query exists its word is final: if it declines, the getter is not asked. The
    // attributes are dropped, since presence is all that matters here.
    if (HasQuery(tmpl, key)) {
      int attributes = None;
      return CallQuery(cx, tmpl, key, proxy, id, intercepted, &attributes);
    }
    // The getter really runs and its value is thrown away, so `in` and hasOwnProperty can trigger
    // its side effects when there is no query.
    if (HasGetter(tmpl, key)) {
      JS::RootedValue receiver(cx, JS::ObjectValue(*proxy));
      JS::RootedValue ignored(cx);
      return CallGetter(cx, tmpl, key, proxy, receiver, id, intercepted,
                        &ignored);
    }
    return true;
  }

  // An ordinary [[Set]] on the backing object that runs inherited setters
  // with the proxy as `this` but never comes back through the interceptors
  // (which a plain forward would do to define the new property).
  V8ADAPTER_JSAPI_RESULT static bool SetOnTarget(JSContext* cx,
                                                 JS::HandleObject proxy,
                                                 JS::HandleId id,
                                                 JS::HandleValue value,
                                                 JS::HandleValue receiver,
                                                 JS::ObjectOpResult& result) {
    JS::RootedObject target(cx, js::GetProxyTargetObject(proxy));
    // For `child = Object.create(proxy); child.x = 1` the receiver is child, so an ordinary set
    // starting at the backing object cannot re-enter this proxy, and a new property is defined on
    // child.
    if (!receiver.isObject() || &receiver.toObject() != proxy)
      return JS_ForwardSetPropertyTo(cx, target, id, value, receiver, result);
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
    JS::RootedObject holder(cx);
    // The lookup includes the backing object's prototype chain, so inherited accessors are found
    // as well as own ones.
    if (!JS_GetPropertyDescriptorById(cx, target, id, &desc, &holder))
      return false;
    // Setters have to be called here. The forward at the end uses the backing object as receiver,
    // and a setter run from there would see that object as `this` instead of the proxy.
    if (desc.isSome() && desc->isAccessorDescriptor()) {
      if (!desc->hasSetter() || desc->setter() == nullptr)
        return result.failGetterOnly();
      JS::RootedValue setter(cx, JS::ObjectValue(*desc->setter()));
      JS::RootedValue ignored(cx);
      if (!JS::Call(cx, receiver, setter, JS::HandleValueArray(value),
                    &ignored))
        return false;
      return result.succeed();
    }
    // With the backing object as receiver, a new property is defined there and not through the
    // proxy's defineProperty, which would call the definer. Ordinary rules such as refusing a
    // read-only property still apply.
    JS::RootedValue target_value(cx, JS::ObjectValue(*target));
    return JS_ForwardSetPropertyTo(cx, target, id, value, target_value, result);
  }
};

// The address of this single instance also serves as the mark by which IsInterceptorObject
// recognises these proxies.
const InterceptorHandler kInterceptorHandler;

// Proxies keep their private value and expando beside the reserved slots,
// all inline in the object.
constexpr int kMaxProxyReservedSlots = 14;

}  // namespace

// The class keeps the `name` pointer without copying the text, so the string must live as long as
// the class.
void InitInterceptorClass(JSClass* cls, const char* name, int slots) {
  // Examples: 0 slots are raised to 1 below, 3 stay 3, and 15 fail this check because they would
  // not fit inline.
  V8ADAPTER_CHECK(slots <= kMaxProxyReservedSlots);
  // Proxy classes need at least one reserved slot.
  int reserved = slots < 1 ? 1 : slots;
  *cls = JSClass{name,
                 JSClass::NON_NATIVE | JSCLASS_IS_PROXY |
                     JSCLASS_DELAY_METADATA_BUILDER |
                     JSCLASS_HAS_RESERVED_SLOTS(reserved),
                 &js::ProxyClassOps,
                 nullptr,
                 &js::ProxyClassExtension,
                 &js::ProxyObjectOps};
}

// The proxy test must come first, since only a proxy has a handler to read. Comparing the handler
// then excludes other proxies, such as those created by script with `new Proxy`.
bool IsInterceptorObject(JSObject* object) {
  return js::IsProxy(object) &&
         js::GetProxyHandler(object) == &kInterceptorHandler;
}

// The new object points at cls->js_class, and TemplateOfProxy later reads the template through it,
// so `cls` must outlive every object created here. Returns null on failure.
JSObject* NewInterceptorObject(JSContext* cx, const TemplateClass* cls,
                               JS::HandleObject prototype) {
  // The backing object is plain and carries the prototype, so inherited lookups work once a
  // callback declines. A null `prototype` gives an object without one.
  JS::RootedObject target(cx,
                          JS_NewObjectWithGivenProto(cx, nullptr, prototype));
  if (target == nullptr) return nullptr;
  JS::RootedValue target_value(cx, JS::ObjectValue(*target));
  js::ProxyOptions options;
  // Using the template's own class is what links the proxy to its callbacks; with the default
  // proxy class TemplateOfProxy would read unrelated memory.
  options.setClass(&cls->js_class);
  // The prototype is the backing object's, so SetPrototype works as usual.
  options.setLazyProto(true);
  return js::NewProxyObject(cx, &kInterceptorHandler, target_value, nullptr,
                            options);
}

}  // namespace v8::internal
