// Native functions: the trampolines through which the engine calls
// FunctionCallbacks and accessor callbacks, ReturnValue, and Function.
//
// A native function made here is an engine function with two reserved
// slots: slot 0 holds what to call (the template record, or the callback
// itself for Function::New) and slot 1 the callback data. The trampoline
// builds the callback info on its own frame from the engine's call frame,
// so a call allocates nothing beyond what the callback itself makes.
#include "internal.h"
#include "scripting.h"
#include "template_records.h"

namespace v8::internal {

namespace {

constexpr size_t kTargetSlot = 0;
// In accessor functions this slot holds the shared accessor record object instead of the bare
// callback data, which then sits in the record's own slot.
constexpr size_t kDataSlot = 1;

// Accessor records: what an accessor's getter and setter functions share.
enum AccessorRecordSlot : uint32_t {
  // Kept as a value, not a property id, because the callback receives it as a Local<Name>;
  // SettleLazyProperty converts it back to an id.
  kAccessorName,
  kAccessorData,
  // The object the accessor was defined on. It can differ from the receiver when the property is
  // reached through a prototype chain.
  kAccessorHolder,
  // The attributes as the caller asked for them, stored as an int32. DefineNativeAccessor drops
  // some bits from the accessor it installs, so a lazy property needs the full set from here when
  // it settles.
  kAccessorAttributes,
  kAccessorSlotCount
};
// The class needs no trace or finalize hooks: the engine traces reserved slots itself, and the
// record owns nothing outside them.
const JSClass kAccessorRecordClass = {
    "NativeAccessor", JSCLASS_HAS_RESERVED_SLOTS(kAccessorSlotCount),
    nullptr,          nullptr,
    nullptr,          nullptr};

// Reads slot 0 back as the type that was stored there. Nothing checks the type, so each trampoline
// must name exactly the type its creator wrapped: a FunctionTemplateRecord* for
// TemplateTrampoline, a callback pointer for the others.
template <class F>
F TargetOf(JSObject* callee) {
  return reinterpret_cast<F>(
      js::GetFunctionNativeReserved(callee, kTargetSlot).toPrivate());
}

// Callbacks run in their function's realm, as the context a V8 callback sees
// is the one its function was made in.
class CalleeRealm {
 public:
  CalleeRealm(JSContext* cx, JSObject* callee) {
    // Entering a realm is skipped when the callee's realm is already current, which is the usual
    // case for calls within one context. The comparison also handles a current realm of null,
    // since the callee's realm is never null.
    if (JS::GetCurrentRealmOrNull(cx) != js::GetNonCCWObjectRealm(callee))
      realm_.emplace(cx, callee);
  }

 private:
  // Left empty when no switch was needed; otherwise its destructor restores the caller's realm
  // when the trampoline returns.
  std::optional<JSAutoRealm> realm_;
};

// The receiver as a sloppy-mode function sees it: null and undefined become
// the global, primitives are boxed.
V8ADAPTER_JSAPI_RESULT bool BoxedReceiver(JSContext* cx, JS::HandleValue thisv,
                                          JS::MutableHandleValue out) {
  // Objects pass through unchanged, so identity with the script's `this` is kept.
  if (thisv.isObject()) {
    out.set(thisv);
  } else if (thisv.isNullOrUndefined()) {
    // The global is that of the current realm, so the trampolines construct CalleeRealm before
    // calling this. In the other order, a call across realms would hand the callback the caller's
    // global.
    out.setObject(*JS::CurrentGlobalOrNull(cx));
  } else {
    // For a receiver of 5 this makes a Number wrapper object. Failure leaves the engine's
    // exception pending, and the caller only has to return false.
    JSObject* boxed = JS::ToObject(cx, thisv);
    if (boxed == nullptr) return false;
    out.setObject(*boxed);
  }
  return true;
}

// Finds the prototype for an object made by `new`. With `class B extends A`, `new B` reaches A's
// native function with B as new.target, so the object gets B.prototype rather than A.prototype.
// The property read can run script through a getter or proxy, so it can fail with an exception.
V8ADAPTER_JSAPI_RESULT bool PrototypeFromNewTarget(
    JSContext* cx, JS::HandleValue new_target,
    JS::MutableHandleObject prototype) {
  JS::RootedValue value(cx);
  if (new_target.isObject()) {
    JS::RootedObject target(cx, &new_target.toObject());
    if (!JS_GetProperty(cx, target, "prototype", &value)) return false;
  }
  // `value` starts out undefined, so a new.target that isn't an object and a `prototype` that
  // holds a primitive both end at the current realm's Object.prototype, as ordinary construction
  // does.
  prototype.set(value.isObject() ? &value.toObject()
                                 : JS::GetRealmObjectPrototype(cx));
  return true;
}

// The `this` of a construct call of a template's function: an instance of
// its instance template whose prototype follows new.target, so script
// subclasses of the template's function get internal fields too.
V8ADAPTER_JSAPI_RESULT JSObject* NewInstanceForConstructor(
    JSContext* cx, FunctionTemplateRecord* tmpl, const JS::CallArgs& args) {
  ObjectTemplateRecord* instance_template = InstanceTemplateOf(tmpl);
  const TemplateClass* cls = InstanceClassOf(instance_template);
  JS::RootedObject object(cx);
  // The two branches differ in who works out the prototype: NewInterceptorObject has to be given
  // one, while JS_NewObjectForConstructor derives it from new.target in `args` by itself.
  if (instance_template->has_interceptors()) {
    JS::RootedObject prototype(cx);
    if (!PrototypeFromNewTarget(cx, args.newTarget(), &prototype))
      return nullptr;
    object = NewInterceptorObject(cx, cls, prototype);
  } else {
    object = JS_NewObjectForConstructor(cx, &cls->js_class, args);
  }
  // ConfigureInstance runs for both kinds of object and before the callback sees it. If it fails,
  // the half-configured object is dropped and the construct call fails.
  if (object == nullptr || !ConfigureInstance(cx, instance_template, object))
    return nullptr;
  return object;
}

// Runs a callback against the engine's own frame. The info object is given addresses, not copies:
// the arguments, the receiver, the data and the result slot are read and written in place. The
// receiver and data must therefore be rooted by the caller for the whole call, which is why they
// arrive as handles.
V8ADAPTER_JSAPI_RESULT bool InvokeFunctionCallback(
    JSContext* cx, FunctionCallback callback, const JS::CallArgs& args,
    bool construct_call, JS::MutableHandleValue receiver,
    JS::MutableHandleValue data) {
  IsolateImpl* isolate = ImplOf(cx);
  // Local handles the callback creates are released when this scope closes. The result survives
  // because it is stored as a value in args.rval(), which lies outside the scope.
  HandleScope scope(ApiOf(isolate));
  NativeCallbackScope depth(isolate);
  FunctionCallbackInfo<Value> info =
      CallbackInfoAccess::MakeFunctionInfo<Value>();
  // A plain call has no new.target, so the info points at the isolate's shared undefined slot
  // instead. Nothing may write through this pointer, as that slot also serves other calls.
  JS::Value* new_target =
      construct_call ? args.newTarget().address() : &isolate->undefined_slot;
  CallbackInfoAccess::Fill(info, ApiOf(isolate), args.array(),
                           static_cast<int>(args.length()), construct_call,
                           receiver.address(), new_target, data.address(),
                           args.rval().address(), &isolate->undefined_slot);
  callback(info);
  // The callback returns void, so the context is the only place to learn that it threw or was
  // terminated.
  return !CallbackFailed(cx);
}

// Entry point for functions made from a FunctionTemplate. The order is: switch realm, read the
// reserved slots, settle the receiver, clear the result, run the callback, then pick the construct
// result. The slots must be read first because the result overwrites the callee in the frame.
V8ADAPTER_JSAPI_RESULT bool TemplateTrampoline(JSContext* cx, unsigned argc,
                                               JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* callee = &args.callee();
  CalleeRealm realm(cx, callee);
  // The slot is a raw pointer that the garbage collector doesn't follow, so the record has to
  // outlive every function made from it.
  auto* tmpl = TargetOf<FunctionTemplateRecord*>(callee);
  // Rooted because creating the instance, boxing the receiver and the callback itself can all
  // trigger a collection.
  JS::RootedValue data(cx, js::GetFunctionNativeReserved(callee, kDataSlot));
  bool construct_call = args.isConstructing();

  JS::RootedValue receiver(cx);
  if (construct_call) {
    JSObject* instance = NewInstanceForConstructor(cx, tmpl, args);
    if (instance == nullptr) return false;
    receiver.setObject(*instance);
  } else {
    // Boxing comes before the signature check, so the check sees the object the callback would
    // get. An undefined receiver is tested as the global object, and a primitive as its wrapper.
    if (!BoxedReceiver(cx, args.thisv(), &receiver)) return false;
    // Native code behind a signature may read internal fields from the receiver without looking at
    // its type, so foreign receivers are refused before it runs. A construct call skips this
    // because its receiver was just built from the template's own instance template.
    if (tmpl->signature != nullptr &&
        !IsTemplateInstance(&receiver.toObject(), tmpl->signature))
      return ThrowTypeError(cx, "Illegal invocation");
  }

  // From here on the callee slot is the result slot.
  args.rval().setUndefined();
  // A template may have no callback. A plain call then returns undefined, and a construct call
  // returns the configured instance.
  if (tmpl->callback != nullptr &&
      !InvokeFunctionCallback(cx, tmpl->callback, args, construct_call,
                              &receiver, &data))
    return false;
  // A constructor's result is the new object unless the callback returned
  // another object.
  if (construct_call && !args.rval().isObject()) args.rval().set(receiver);
  return true;
}

// Entry point for functions made by Function::New. It follows the same order as
// TemplateTrampoline, but slot 0 is the callback itself, there is no signature to check, and a
// construct call receives a plain object with no internal fields.
V8ADAPTER_JSAPI_RESULT bool PlainTrampoline(JSContext* cx, unsigned argc,
                                            JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* callee = &args.callee();
  CalleeRealm realm(cx, callee);
  auto callback = TargetOf<FunctionCallback>(callee);
  JS::RootedValue data(cx, js::GetFunctionNativeReserved(callee, kDataSlot));
  bool construct_call = args.isConstructing();

  JS::RootedValue receiver(cx);
  if (construct_call) {
    JS::RootedObject prototype(cx);
    if (!PrototypeFromNewTarget(cx, args.newTarget(), &prototype)) return false;
    // A null class asks the engine for an ordinary object; only the prototype ties it to
    // new.target.
    JSObject* instance = JS_NewObjectWithGivenProto(cx, nullptr, prototype);
    if (instance == nullptr) return false;
    receiver.setObject(*instance);
  } else if (!BoxedReceiver(cx, args.thisv(), &receiver)) {
    return false;
  }

  // This overwrites the callee in the frame, so `callback` and `data` must already have been read.
  // It also makes undefined the result of a callback that sets none.
  args.rval().setUndefined();
  if (!InvokeFunctionCallback(cx, callback, args, construct_call, &receiver,
                              &data))
    return false;
  // If the callback sets 5 during `new F()`, the 5 is discarded and the new object is returned. If
  // it sets an object, that object wins, as with script constructors.
  if (construct_call && !args.rval().isObject()) args.rval().set(receiver);
  return true;
}

// Shared by the accessor trampolines: reads the record and the receiver.
struct AccessorCall {
  // Reads the callee, so it must be constructed before anything writes args.rval(). `record` has
  // to stay the first member: members initialize in declaration order, and the name, data and
  // holder are read out of it. The receiver is left undefined for the trampoline to fill with
  // BoxedReceiver.
  AccessorCall(JSContext* cx, const JS::CallArgs& args)
      : record(cx, &js::GetFunctionNativeReserved(&args.callee(), kDataSlot)
                        .toObject()),
        name(cx, JS::GetReservedSlot(record, kAccessorName)),
        data(cx, JS::GetReservedSlot(record, kAccessorData)),
        holder(cx, JS::GetReservedSlot(record, kAccessorHolder)),
        receiver(cx) {}

  PropertyAttribute attributes() const {
    return static_cast<PropertyAttribute>(
        JS::GetReservedSlot(record, kAccessorAttributes).toInt32());
  }
  // The handle points at this struct's rooted `name` and makes no new slot, so it is valid only
  // while the AccessorCall lives.
  Local<Name> name_local() { return LocalFromSlot<Name>(name.address()); }

  JS::RootedObject record;
  JS::RootedValue name;
  JS::RootedValue data;
  JS::RootedValue holder;
  JS::RootedValue receiver;
};

// Calls the getter; the value ends up in args.rval().
V8ADAPTER_JSAPI_RESULT bool CallNativeGetter(
    JSContext* cx, const JS::CallArgs& args, AccessorCall& call,
    AccessorNameGetterCallback getter) {
  // `call` has already copied what it needs out of the callee, so clearing the result slot on the
  // next line loses nothing.
  if (!BoxedReceiver(cx, args.thisv(), &call.receiver)) return false;
  args.rval().setUndefined();
  IsolateImpl* isolate = ImplOf(cx);
  HandleScope scope(ApiOf(isolate));
  NativeCallbackScope depth(isolate);
  PropertyCallbackInfo<Value> info =
      CallbackInfoAccess::MakePropertyInfo<Value>();
  CallbackInfoAccess::Fill(info, ApiOf(isolate), call.receiver.address(),
                           call.holder.address(), call.data.address(),
                           args.rval().address());
  getter(call.name_local(), info);
  return !CallbackFailed(cx);
}

V8ADAPTER_JSAPI_RESULT bool NativeGetterTrampoline(JSContext* cx, unsigned argc,
                                                   JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CalleeRealm realm(cx, &args.callee());
  auto getter = TargetOf<AccessorNameGetterCallback>(&args.callee());
  AccessorCall call(cx, args);
  return CallNativeGetter(cx, args, call, getter);
}

// Same shape as the getter path, except that the assigned value is an argument and the callback
// has no result to give.
V8ADAPTER_JSAPI_RESULT bool NativeSetterTrampoline(JSContext* cx, unsigned argc,
                                                   JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CalleeRealm realm(cx, &args.callee());
  auto setter = TargetOf<AccessorNameSetterCallback>(&args.callee());
  AccessorCall call(cx, args);
  if (!BoxedReceiver(cx, args.thisv(), &call.receiver)) return false;
  // args.get(0) yields undefined when the setter function is called with no arguments, for example
  // directly from script through its property descriptor.
  JS::RootedValue value(cx, args.get(0));
  // The info needs a result address even for a setter. This throwaway value keeps anything written
  // there out of the frame's real result.
  JS::RootedValue ignored(cx);
  {
    IsolateImpl* isolate = ImplOf(cx);
    HandleScope scope(ApiOf(isolate));
    NativeCallbackScope depth(isolate);
    PropertyCallbackInfo<void> info =
        CallbackInfoAccess::MakePropertyInfo<void>();
    CallbackInfoAccess::Fill(info, ApiOf(isolate), call.receiver.address(),
                             call.holder.address(), call.data.address(),
                             ignored.address());
    setter(call.name_local(), LocalFromSlot<Value>(value.address()), info);
  }
  args.rval().setUndefined();
  return !CallbackFailed(cx);
}

// Replaces the lazy accessor with a data property holding `value`.
V8ADAPTER_JSAPI_RESULT bool SettleLazyProperty(JSContext* cx,
                                               AccessorCall& call,
                                               JS::HandleObject target,
                                               JS::HandleValue value) {
  // Redefining is possible only because DefineNativeAccessor left the lazy accessor configurable.
  // The requested attributes take effect here: a property asked for as ReadOnly | DontDelete
  // becomes fixed at this moment, not earlier.
  JS::RootedId id(cx);
  if (!JS_ValueToId(cx, call.name, &id)) return false;
  return JS_DefinePropertyById(cx, target, id, value,
                               EngineAttributes(call.attributes()));
}

V8ADAPTER_JSAPI_RESULT bool LazyGetterTrampoline(JSContext* cx, unsigned argc,
                                                 JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CalleeRealm realm(cx, &args.callee());
  auto getter = TargetOf<AccessorNameGetterCallback>(&args.callee());
  AccessorCall call(cx, args);
  // If the getter throws, the property is not settled, so the accessor stays in place and the next
  // read calls the getter again.
  if (!CallNativeGetter(cx, args, call, getter)) return false;
  // A read settles on the recorded holder, not the receiver. When an inheriting object triggers
  // the read, the value lands on the prototype that owns the property, and later reads through any
  // inheriting object find it there.
  JS::RootedObject holder(cx, &call.holder.toObject());
  return SettleLazyProperty(cx, call, holder, args.rval());
}

// Writing before the first read also settles the property, with the
// written value.
V8ADAPTER_JSAPI_RESULT bool LazySetterTrampoline(JSContext* cx, unsigned argc,
                                                 JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CalleeRealm realm(cx, &args.callee());
  AccessorCall call(cx, args);
  if (!BoxedReceiver(cx, args.thisv(), &call.receiver)) return false;
  // A write settles on the receiver, unlike a read. Assigning through an object that inherits the
  // lazy property gives that object its own data property and leaves the holder's accessor unread,
  // much as assignment to an inherited data property would.
  JS::RootedObject target(cx, &call.receiver.toObject());
  // Copied out before the result slot is cleared and rooted across the property definition, which
  // can allocate.
  JS::RootedValue value(cx, args.get(0));
  args.rval().setUndefined();
  return SettleLazyProperty(cx, call, target, value);
}

// Creates the engine function and fills both reserved slots, which exist only on functions made by
// the WithReserved calls. `target` can be a plain reference because it is a private value the
// collector ignores; `data` may hold a garbage-collected thing and creating the function can
// collect, so it must come as a handle. A void id gives an anonymous function.
V8ADAPTER_JSAPI_RESULT JSFunction* NewNativeFunction(
    JSContext* cx, JSNative native, JS::HandleId id, unsigned nargs,
    unsigned flags, const JS::Value& target, JS::HandleValue data) {
  JSFunction* function =
      id.isVoid()
          ? js::NewFunctionWithReserved(cx, native, nargs, flags, nullptr)
          : js::NewFunctionByIdWithReserved(cx, native, nargs, flags, id);
  if (function == nullptr) return nullptr;
  JSObject* object = JS_GetFunctionObject(function);
  js::SetFunctionNativeReserved(object, kTargetSlot, target);
  js::SetFunctionNativeReserved(object, kDataSlot, data);
  return function;
}

// Clamps a declared length to what a 16-bit argument count holds: -1 becomes 0, 3 stays 3 and
// 70000 becomes 65535.
unsigned ArgumentCount(int length) {
  return length < 0            ? 0
         : length > UINT16_MAX ? UINT16_MAX
                               : static_cast<unsigned>(length);
}

// The `prototype` object a constructor made by Function::New carries.
V8ADAPTER_JSAPI_RESULT bool DefinePlainPrototype(JSContext* cx,
                                                 JS::HandleObject function) {
  // Native constructors get no `prototype` from the engine. Without this one,
  // PrototypeFromNewTarget would fall back to Object.prototype and `instanceof` would throw. The
  // link from function to prototype can't be deleted but is writable, while `constructor` is
  // writable and deletable; neither is enumerable.
  JS::RootedObject prototype(cx, JS_NewPlainObject(cx));
  return prototype != nullptr &&
         JS_DefineProperty(cx, function, "prototype", prototype,
                           JSPROP_PERMANENT) &&
         JS_DefineProperty(cx, prototype, "constructor", function, 0);
}

}  // namespace

// The trampolines return this result as their own, so it has to be false with the exception left
// pending.
bool ThrowTypeError(JSContext* cx, const char* message) {
  return ThrowErrorOfKind(cx, JSProto_TypeError, message);
}

// A termination unwinding through the callback (a nested call failed with
// nothing pending) must keep unwinding: returning false with nothing pending
// is the engine's uncatchable error.
bool CallbackFailed(JSContext* cx) {
  return JS_IsExceptionPending(cx) || IsTerminating(ImplOf(cx));
}

JSFunction* NewTemplateFunction(JSContext* cx, FunctionTemplateRecord* tmpl,
                                JS::HandleId name) {
  // Only string names carry over; a symbol or integer key starts as void. A class name on the
  // template then takes precedence over the property name, and with neither the function is
  // anonymous.
  JS::RootedId id(cx, name.isString() ? name.get() : JS::PropertyKey::Void());
  if (!tmpl->class_name.IsEmpty()) {
    JS::RootedValue name(cx, ValueOf(tmpl->class_name.Get(IsolateOf(cx))));
    if (!JS_ValueToId(cx, name, &id)) return nullptr;
  }
  JS::RootedValue data(cx, tmpl->data.IsEmpty()
                               ? JS::UndefinedValue()
                               : ValueOf(tmpl->data.Get(IsolateOf(cx))));
  // The record pointer goes into slot 0 unowned. Without JSFUN_CONSTRUCTOR the engine itself
  // rejects `new`, so the trampoline never sees a construct call for such a template.
  return NewNativeFunction(cx, TemplateTrampoline, id,
                           ArgumentCount(tmpl->length),
                           tmpl->allow_construct ? JSFUN_CONSTRUCTOR : 0,
                           JS::PrivateValue(tmpl), data);
}

// Installs a native-backed property as an engine accessor whose getter and setter functions share
// one record. With `lazy`, the functions also replace the accessor by a plain data property on
// first use. Returns false if any allocation or the definition fails; the object is touched only
// by the last step, so an earlier failure leaves it unchanged.
bool DefineNativeAccessor(JSContext* cx, JS::HandleObject object,
                          JS::HandleId id, JS::HandleValue name,
                          AccessorNameGetterCallback getter,
                          AccessorNameSetterCallback setter,
                          JS::HandleValue data, PropertyAttribute attributes,
                          bool lazy) {
  JS::RootedObject record(cx, JS_NewObject(cx, &kAccessorRecordClass));
  if (record == nullptr) return false;
  JS::SetReservedSlot(record, kAccessorName, name);
  JS::SetReservedSlot(record, kAccessorData, data);
  JS::SetReservedSlot(record, kAccessorHolder, JS::ObjectValue(*object));
  JS::SetReservedSlot(record, kAccessorAttributes, JS::Int32Value(attributes));
  // Both functions store this same value in slot 1, so getter and setter agree on name, data,
  // holder and attributes.
  JS::RootedValue record_value(cx, JS::ObjectValue(*record));

  JS::RootedObject getter_function(cx);
  JS::RootedObject setter_function(cx);
  if (getter != nullptr) {
    JSFunction* made = NewNativeFunction(
        cx, lazy ? LazyGetterTrampoline : NativeGetterTrampoline, id, 0, 0,
        JS::PrivateValue(reinterpret_cast<void*>(getter)), record_value);
    if (made == nullptr) return false;
    getter_function = JS_GetFunctionObject(made);
  }
  // A read-only lazy property gets no setter: writes then fail as they
  // would on the data property it stands for (thrown in strict code).
  bool lazy_setter = lazy && (attributes & ReadOnly) == 0;
  // A lazy property gets a setter even when `setter` is null, because LazySetterTrampoline only
  // settles the written value and never reads slot 0. An ordinary accessor with a null setter gets
  // no setter function at all.
  if (lazy_setter || (!lazy && setter != nullptr)) {
    JSFunction* made = NewNativeFunction(
        cx, lazy ? LazySetterTrampoline : NativeSetterTrampoline, id, 1, 0,
        JS::PrivateValue(reinterpret_cast<void*>(setter)), record_value);
    if (made == nullptr) return false;
    setter_function = JS_GetFunctionObject(made);
  }
  // Accessors have no writable flag, so the read-only bit can't be passed with a getter or setter.
  // For a lazy property the original bits remain in the record and are applied by
  // SettleLazyProperty.
  unsigned engine_attributes = EngineAttributes(attributes) & ~JSPROP_READONLY;
  // A lazy property must stay replaceable until it settles.
  if (lazy) engine_attributes &= ~JSPROP_PERMANENT;
  return JS_DefinePropertyById(cx, object, id, getter_function, setter_function,
                               engine_attributes);
}

// The slot behind these setters is a JS::Value that a trampoline owns, usually the call frame's
// result, so writing it is all it takes to return a value.
void ReturnValueSetBool(void* slot, bool value) {
  static_cast<JS::Value*>(slot)->setBoolean(value);
}
void ReturnValueSetInt32(void* slot, int32_t value) {
  static_cast<JS::Value*>(slot)->setInt32(value);
}
// setNumber chooses the representation: 7 is stored as an int32, while 3000000000 exceeds the
// int32 range and is stored as a double. Using setInt32 here would turn the latter negative.
void ReturnValueSetUint32(void* slot, uint32_t value) {
  static_cast<JS::Value*>(slot)->setNumber(value);
}
// A double with an exact int32 value, such as 3.0, is stored as an int32; 1.5 and negative zero
// stay doubles. Script can't tell the two forms apart.
void ReturnValueSetDouble(void* slot, double value) {
  static_cast<JS::Value*>(slot)->setNumber(value);
}
void ReturnValueSetUndefined(void* slot) {
  static_cast<JS::Value*>(slot)->setUndefined();
}
void ReturnValueSetNull(void* slot) {
  static_cast<JS::Value*>(slot)->setNull();
}
void ReturnValueSetEmptyString(Isolate* isolate, void* slot) {
  *static_cast<JS::Value*>(slot) = JS_GetEmptyStringValue(CxOf(isolate));
}

}  // namespace v8::internal

namespace v8 {

using internal::ContextScope;
using internal::HandleOf;
using internal::NewLocal;
using internal::ObjectOf;
using internal::ValueOf;

const int Function::kLineOffsetNotFound = -1;

// Makes a function directly from a callback, with no template behind it. An empty `data` reads as
// undefined in the callback. Only kAllow makes the function constructible and gives it a
// `prototype` object; otherwise `new` on it throws.
MaybeLocal<Function> Function::New(Local<Context> context,
                                   FunctionCallback callback, Local<Value> data,
                                   int length, ConstructorBehavior behavior,
                                   SideEffectType) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedId no_name(cx, JS::PropertyKey::Void());
  JS::RootedValue data_value(
      cx, data.IsEmpty() ? JS::UndefinedValue() : ValueOf(data));
  bool constructor = behavior == ConstructorBehavior::kAllow;
  JSFunction* made = internal::NewNativeFunction(
      cx, internal::PlainTrampoline, no_name, internal::ArgumentCount(length),
      constructor ? JSFUN_CONSTRUCTOR : 0,
      JS::PrivateValue(reinterpret_cast<void*>(callback)), data_value);
  if (made == nullptr) return MaybeLocal<Function>();
  // Rooted before the prototype is defined, since that step allocates and could otherwise collect
  // or move the new function.
  JS::RootedObject function(cx, JS_GetFunctionObject(made));
  if (constructor && !internal::DefinePlainPrototype(cx, function))
    return MaybeLocal<Function>();
  return NewLocal<Function>(cx, JS::ObjectValue(*function));
}

namespace {

// Handle arguments as one rooted run of values (empty handles read as
// undefined). Up to kInline of them live on the stack: native callers pass a
// handful, and a parser's headers callback nine, so the common call makes no
// heap allocation.
class CallArguments {
 public:
  // The whole run lives in one place or the other, never split: 16 arguments stay inline and 17
  // all go to the vector, because the engine needs them contiguous.
  static constexpr int kInline = 16;

  explicit CallArguments(JSContext* cx) : inline_(cx), spilled_(cx) {}

  // Must succeed before Get is called. A negative count is treated as zero, and false means the
  // vector could not grow.
  bool Copy(int argc, Local<Value> argv[]) {
    argc_ = argc < 0 ? 0 : argc;
    if (argc_ > kInline && !spilled_.resize(static_cast<size_t>(argc_)))
      return false;
    for (int i = 0; i < argc_; ++i) {
      JS::Value value =
          argv[i].IsEmpty() ? JS::UndefinedValue() : ValueOf(argv[i]);
      if (argc_ > kInline)
        spilled_[i].set(value);
      else
        inline_[i].set(value);
    }
    return true;
  }

  // Returns a view into this object's storage, so the CallArguments must outlive the call it is
  // passed to.
  JS::HandleValueArray Get() const {
    if (argc_ > kInline) return JS::HandleValueArray(spilled_);
    return JS::HandleValueArray::subarray(inline_, 0,
                                          static_cast<size_t>(argc_));
  }

 private:
  JS::RootedValueArray<kInline> inline_;
  JS::RootedValueVector spilled_;
  int argc_ = 0;
};

}  // namespace

// Calls the function with copied arguments. A failed copy and a throwing callee take the same
// path: the error goes to ReportIfNoTryCatch and the caller gets an empty result. An empty `recv`
// is passed as undefined, which the callee then treats by its own strictness.
MaybeLocal<Value> Function::Call(Local<Context> context, Local<Value> recv,
                                 int argc, Local<Value> argv[]) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  CallArguments arguments(cx);
  JS::RootedValue function(cx, ValueOf(this));
  JS::RootedValue receiver(
      cx, recv.IsEmpty() ? JS::UndefinedValue() : ValueOf(recv));
  JS::Value* result_slot;
  // The handle slot is made before the call so that the engine writes the result straight into it,
  // and the returned Local just points there.
  JS::MutableHandleValue result =
      internal::NewResultSlot(scope.isolate(), &result_slot);
  if (!arguments.Copy(argc, argv) ||
      !JS::Call(cx, receiver, function, arguments.Get(), result)) {
    internal::ReportIfNoTryCatch(internal::IsolateOf(cx));
    return MaybeLocal<Value>();
  }
  return internal::LocalFromSlot<Value>(result_slot);
}

MaybeLocal<Object> Function::NewInstance(Local<Context> context, int argc,
                                         Local<Value> argv[]) const {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedValue function(cx, ValueOf(this));
  CallArguments arguments(cx);
  JS::RootedObject instance(cx);
  bool ok = arguments.Copy(argc, argv);
  // JS::Construct requires a constructor, so the check has to come first and raises the TypeError
  // itself. `ok` then sends this case, a failed copy and a throwing constructor to one report.
  if (ok && !JS::IsConstructor(&function.toObject())) {
    internal::ThrowTypeError(cx, "not a constructor");
    ok = false;
  }
  if (!ok || !JS::Construct(cx, function, arguments.Get(), &instance)) {
    internal::ReportIfNoTryCatch(internal::IsolateOf(cx));
    return MaybeLocal<Object>();
  }
  return NewLocal<Object>(cx, JS::ObjectValue(*instance));
}

void Function::SetName(Local<String> name) {
  internal::AnyRealmScope scope(internal::ImplOf(internal::CurrentIsolate()));
  JSContext* cx = scope.cx();
  JS::RootedObject function(cx, ObjectOf(this));
  // Read-only, not enumerable but still configurable, like the standard `name` of a function, so a
  // second SetName can replace it. The method returns nothing, so a failed definition is dropped
  // instead of leaving an exception for unrelated code to hit.
  if (!JS_DefineProperty(cx, function, "name", HandleOf(name), JSPROP_READONLY))
    JS_ClearPendingException(cx);
}

namespace {

// The function's `name` as an own data property, else its engine name.
JS::Value FunctionName(JSContext* cx, JS::HandleObject function) {
  // Looking at the descriptor avoids running script: a class with a `static get name()` has no
  // value in its descriptor, so the getter is not called and the engine name is used. A `name`
  // that isn't a string, such as `static name = 5`, falls through the same way.
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
  if (JS_GetOwnPropertyDescriptor(cx, function, "name", &descriptor) &&
      descriptor.isSome() && descriptor->hasValue() &&
      descriptor->value().isString())
    return descriptor->value();
  // The lookup itself can throw, for instance from a proxy's trap, and this query must leave no
  // exception behind.
  JS_ClearPendingException(cx);
  // Null for callables that are not function objects, such as proxies; those end with an empty
  // string.
  JSFunction* fun = JS_GetObjectFunction(function);
  JSString* id = fun != nullptr ? JS_GetFunctionId(fun) : nullptr;
  return id != nullptr ? JS::StringValue(id) : JS_GetEmptyStringValue(cx);
}

}  // namespace

Local<Value> Function::GetName() const {
  Isolate* isolate = internal::CurrentIsolate();
  internal::AnyRealmScope scope(isolate);
  JSContext* cx = scope.cx();
  JS::RootedObject function(cx, ObjectOf(this));
  return NewLocal<Value>(cx, FunctionName(cx, function));
}

Local<Value> Function::GetInferredName() const {
  Isolate* isolate = internal::CurrentIsolate();
  JSContext* cx = internal::CxOf(isolate);
  // Unlike GetName, this ignores the `name` property and asks only the engine, so a name set by
  // SetName does not show here.
  JSFunction* fun = JS_GetObjectFunction(ObjectOf(this));
  JSString* name = fun != nullptr ? JS_GetFunctionDisplayId(fun) : nullptr;
  return NewLocal<Value>(
      cx, name != nullptr ? JS::StringValue(name) : JS_GetEmptyStringValue(cx));
}

Local<Value> Function::GetDebugName() const {
  Local<Value> name = GetName();
  // The cast holds because each path through FunctionName yields a string.
  if (name.As<String>()->Length() > 0) return name;
  return GetInferredName();
}

int Function::GetScriptLineNumber() const {
  Isolate* isolate = internal::CurrentIsolate();
  internal::AnyRealmScope scope(isolate);
  JSContext* cx = scope.cx();
  JS::RootedFunction fun(cx, JS_GetObjectFunction(ObjectOf(this)));
  // A bound function has no script of its own, so it reports no position, not its target's.
  if (fun == nullptr || JS_IsFunctionBound(fun)) return kLineOffsetNotFound;
  // Null (and nothing pending) for natives.
  JSScript* script = JS_GetFunctionScript(cx, fun);
  // Fetching a script may have to compile a lazily parsed function and can fail, so a null script
  // may come with an exception that must be cleared.
  if (script == nullptr) {
    JS_ClearPendingException(cx);
    return kLineOffsetNotFound;
  }
  // The engine counts lines from 1 and this API from 0, so a function on the script's first line
  // gives 0. That keeps real positions apart from kLineOffsetNotFound, which is -1.
  return static_cast<int>(JS_GetScriptBaseLineNumber(cx, script)) - 1;
}

// The engine has no public call for a function's start column.
int Function::GetScriptColumnNumber() const {
  // Delegating to the line lookup makes both calls agree on which functions have a position.
  return GetScriptLineNumber() == kLineOffsetNotFound ? kLineOffsetNotFound : 0;
}

// The origin the function's script was compiled with, from the script's
// record; functions without one (natives, engine-internal code) get only
// their file name.
ScriptOrigin Function::GetScriptOrigin() const {
  Isolate* isolate = internal::CurrentIsolate();
  internal::AnyRealmScope scope(isolate);
  JSContext* cx = scope.cx();
  JS::RootedObject function(cx, ObjectOf(this));
  JS::RootedObject record(cx, internal::ScriptRecordOfFunction(cx, function));
  if (record != nullptr) {
    // Each read goes through the rooted record, so values stay current even if creating one of the
    // handles below triggers a collection.
    auto slot = [&](uint32_t index) {
      return JS::GetReservedSlot(record, index);
    };
    // Undefined slots become empty handles, so callers can tell an absent field from a present
    // one.
    auto local = [&](uint32_t index) -> Local<Value> {
      return slot(index).isUndefined() ? Local<Value>()
                                       : NewLocal<Value>(cx, slot(index));
    };
    // A slot without an int32 counts as 0, which means no offset or no option flags. The script id
    // is handled separately below because its absent value is -1.
    auto number = [&](uint32_t index) {
      return slot(index).isInt32() ? slot(index).toInt32() : 0;
    };
    ScriptOriginOptions options(number(internal::kRecordOptionFlags));
    return ScriptOrigin(
        local(internal::kRecordResourceName),
        number(internal::kRecordLineOffset),
        number(internal::kRecordColumnOffset), options.IsSharedCrossOrigin(),
        slot(internal::kRecordScriptId).isInt32()
            ? slot(internal::kRecordScriptId).toInt32()
            : -1,
        local(internal::kRecordSourceMapUrl), options.IsOpaque(),
        options.IsWasm(), options.IsModule(),
        local(internal::kRecordHostDefinedOptions).As<Data>());
  }
  JSFunction* fun = JS_GetObjectFunction(function);
  // Bound functions are excluded here, as in GetScriptLineNumber, so their origin has an undefined
  // name.
  JSScript* script = fun != nullptr && !JS_IsFunctionBound(fun)
                         ? JS_GetFunctionScript(cx, JS::RootedFunction(cx, fun))
                         : nullptr;
  JS_ClearPendingException(cx);
  const char* file = script != nullptr ? JS_GetScriptFilename(script) : nullptr;
  // Undefined remains the resource name when there is no script or the script has no file name.
  Local<Value> name = Undefined(isolate);
  if (file != nullptr)
    name = String::NewFromUtf8(isolate, file).ToLocalChecked();
  return ScriptOrigin(name);
}

Local<Value> Function::GetBoundFunction() const {
  Isolate* isolate = internal::CurrentIsolate();
  JSContext* cx = internal::CxOf(isolate);
  JSFunction* fun = JS_GetObjectFunction(ObjectOf(this));
  // Gives the bound function's target; functions that aren't bound, and callables that aren't
  // function objects, give undefined.
  if (fun != nullptr && JS_IsFunctionBound(fun))
    return NewLocal<Value>(cx,
                           JS::ObjectValue(*JS_GetBoundFunctionTarget(fun)));
  return NewLocal<Value>(cx, JS::UndefinedValue());
}

// --- Object accessors ---

void Object::SetAccessorProperty(Local<Name> name, Local<Function> getter,
                                 Local<Function> setter,
                                 PropertyAttribute attributes) {
  internal::AnyRealmScope scope(internal::CurrentIsolate());
  JSContext* cx = scope.cx();
  JS::RootedObject object(cx, ObjectOf(this));
  JS::RootedId id(cx);
  // An empty getter or setter handle becomes null, which leaves that half out of the definition.
  JS::RootedObject getter_object(cx,
                                 getter.IsEmpty() ? nullptr : ObjectOf(getter));
  JS::RootedObject setter_object(cx,
                                 setter.IsEmpty() ? nullptr : ObjectOf(setter));
  // The read-only bit is masked off because it has no meaning on an accessor. With no return value
  // to carry a failure, exceptions from the key conversion or the definition are cleared.
  if (!JS_ValueToId(cx, HandleOf(name), &id) ||
      !JS_DefinePropertyById(
          cx, object, id, getter_object, setter_object,
          internal::EngineAttributes(attributes) & ~JSPROP_READONLY))
    JS_ClearPendingException(cx);
}

namespace {

// Common path of the native and lazy data properties. `target` arrives as a raw pointer and must
// be rooted before the key conversion, which can allocate. On failure the error goes to
// ReportIfNoTryCatch and the caller gets Nothing, never Just(false).
Maybe<bool> DefineNativeDataProperty(Local<Context> context, JSObject* target,
                                     Local<Name> name,
                                     AccessorNameGetterCallback getter,
                                     AccessorNameSetterCallback setter,
                                     Local<Value> data,
                                     PropertyAttribute attributes, bool lazy) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject object(cx, target);
  JS::RootedId id(cx);
  JS::RootedValue data_value(
      cx, data.IsEmpty() ? JS::UndefinedValue() : ValueOf(data));
  if (!JS_ValueToId(cx, HandleOf(name), &id) ||
      !internal::DefineNativeAccessor(cx, object, id, HandleOf(name), getter,
                                      setter, data_value, attributes, lazy)) {
    internal::ReportIfNoTryCatch(internal::IsolateOf(cx));
    return Nothing<bool>();
  }
  return Just(true);
}

}  // namespace

Maybe<bool> Object::SetNativeDataProperty(
    Local<Context> context, Local<Name> name, AccessorNameGetterCallback getter,
    AccessorNameSetterCallback setter, Local<Value> data,
    PropertyAttribute attributes, SideEffectType, SideEffectType) {
  // The final false selects the plain accessor: the callbacks run on each read and write, and the
  // property never turns into a stored value.
  return DefineNativeDataProperty(context, ObjectOf(this), name, getter, setter,
                                  data, attributes, false);
}

Maybe<bool> Object::SetLazyDataProperty(Local<Context> context,
                                        Local<Name> name,
                                        AccessorNameGetterCallback getter,
                                        Local<Value> data,
                                        PropertyAttribute attributes,
                                        SideEffectType, SideEffectType) {
  // No setter callback is passed because a write simply stores the written value; the getter runs
  // until one read succeeds or a write replaces the property.
  return DefineNativeDataProperty(context, ObjectOf(this), name, getter,
                                  nullptr, data, attributes, true);
}

}  // namespace v8
