// Value: type checks, conversions, equality; primitive value classes.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "internal.h"
#include "template_records.h"

namespace v8 {
namespace internal {

// Passes a failed engine call on to ReportIfNoTryCatch. The conversions in this file, and the
// serializer, call it right after the failure and then return an empty result. The type checks and
// the comparisons without a context take the other way: they clear the exception and answer false.
void ReportFailure(IsolateImpl* impl) { ReportIfNoTryCatch(ApiOf(impl)); }

namespace {

// Answers Other when there is no current isolate or the lookup fails, and leaves no exception
// pending, so the Is... checks built on it can be plain yes-or-no questions.
js::ESClass BuiltinClassOf(JSObject* object) {
  JSContext* cx = current_isolate != nullptr ? current_isolate->cx : nullptr;
  if (cx == nullptr) return js::ESClass::Other;
  JS::RootedObject rooted(cx, object);
  js::ESClass cls = js::ESClass::Other;
  if (!JS::GetBuiltinClass(cx, rooted, &cls)) {
    JS_ClearPendingException(cx);
    return js::ESClass::Other;
  }
  return cls;
}

bool IsObjectOfClass(const JS::Value& value, js::ESClass expected) {
  return value.isObject() && BuiltinClassOf(&value.toObject()) == expected;
}

// Compares the engine's own class name, which script cannot change. It serves types that are told
// apart here by name and not by an ESClass value.
bool HasClassName(const JS::Value& value, const char* name) {
  return value.isObject() && std::strcmp(JS::GetClass(&value.toObject())->name, name) == 0;
}

// The typed-array test must come first: a DataView is also a buffer view, but has no element type
// to compare.
bool IsTypedArrayOf(const JS::Value& value, JS::Scalar::Type type) {
  if (!value.isObject()) return false;
  JSObject* object = &value.toObject();
  return JS_IsTypedArrayObject(object) && JS_GetArrayBufferViewType(object) == type;
}

// The @@toStringTag of a function's prototype tells its kind (the engine
// exposes no kind query).
bool FunctionKindTagIs(const JS::Value& value, std::initializer_list<const char*> tags) {
  if (!value.isObject() || current_isolate == nullptr) return false;
  JSContext* cx = current_isolate->cx;
  JS::RootedObject function(cx, &value.toObject());
  if (!JS_ObjectIsFunction(function)) return false;
  JS::RootedObject proto(cx);
  // A function without a prototype object has no tag to look at and simply does not match.
  if (!JS_GetPrototype(cx, function, &proto) || proto == nullptr) {
    JS_ClearPendingException(cx);
    return false;
  }
  JS::RootedId tag_id(cx, JS::PropertyKey::Symbol(
                              JS::GetWellKnownSymbol(cx, JS::SymbolCode::toStringTag)));
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  // Reads the descriptor of an own property instead of getting the value, so an accessor placed
  // there is not called.
  if (!JS_GetOwnPropertyDescriptorById(cx, proto, tag_id, &desc)) {
    JS_ClearPendingException(cx);
    return false;
  }
  // Accepts only a string stored as plain data; an accessor or a missing tag means the kind is not
  // recognized.
  if (desc.isNothing() || !desc->hasValue() || !desc->value().isString()) return false;
  JSString* tag = desc->value().toString();
  for (const char* expected : tags) {
    bool match = false;
    if (JS_StringEqualsAscii(cx, tag, expected, &match) && match) return true;
  }
  return false;
}

// Succeeds only for whole numbers in the int32 range and sets *out only then: 5.0 passes, 5.5 and
// 2147483648.0 do not. -0.0 passes as 0, because the two compare equal.
bool IsExactInt32(double number, int32_t* out) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected as
  // well. It must precede the cast, which is undefined for values out of range.
  if (!(number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()))
    return false;
  int32_t truncated = static_cast<int32_t>(number);
  if (static_cast<double>(truncated) != number) return false;
  *out = truncated;
  return true;
}

// Drops the fraction and clamps instead of wrapping: 1e19 gives the largest int64, -Infinity the
// smallest, and NaN gives 0.
int64_t SaturatingInt64(double number) {
  if (std::isnan(number)) return 0;
  // The literal is rounded to 2^63 as a double, the first value that no longer fits, so >= is
  // needed to keep the cast below in range.
  if (number >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (number <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(number);
}

const char* TypeName(JSType type) {
  switch (type) {
    case JSTYPE_UNDEFINED: return "undefined";
    case JSTYPE_OBJECT: return "object";
    case JSTYPE_FUNCTION: return "function";
    case JSTYPE_STRING: return "string";
    case JSTYPE_NUMBER: return "number";
    case JSTYPE_BOOLEAN: return "boolean";
    case JSTYPE_SYMBOL: return "symbol";
    case JSTYPE_BIGINT: return "bigint";
    default: return "object";
  }
}

}  // namespace

// Mixes in one byte at a time with xor and multiply, wrapping modulo 2^32. The hash argument is
// the starting value, so a result can be fed into a further call; with length 0 it comes back
// unchanged.
uint32_t HashBytes(const void* data, size_t length, uint32_t hash) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

}  // namespace internal

using namespace internal;

// --- Data -------------------------------------------------------------------------

bool Data::IsValue() const { return !ValueOf(this).isDouble() || !ValueOf(this).isGCThing(); }
bool Data::IsModule() const {
  return ValueOf(this).isObject() && IsModuleObject(&ValueOf(this).toObject());
}
bool Data::IsModuleRequest() const {
  return ValueOf(this).isObject() && IsModuleRequestObject(&ValueOf(this).toObject());
}
bool Data::IsFixedArray() const {
  return ValueOf(this).isObject() && IsFixedArrayObject(&ValueOf(this).toObject());
}
bool Data::IsPrivate() const { return false; }
bool Data::IsObjectTemplate() const { return false; }
bool Data::IsFunctionTemplate() const { return false; }
bool Data::IsContext() const {
  const JS::Value& value = ValueOf(this);
  // Compares the class pointer, so a context is recognized by its global object having the
  // adapter's global class.
  return value.isObject() && JS::GetClass(&value.toObject()) == DefaultGlobalClass();
}

// --- Value: type checks -------------------------------------------------------------

bool Value::IsUndefined() const { return ValueOf(this).isUndefined(); }
bool Value::IsNull() const { return ValueOf(this).isNull(); }
bool Value::IsNullOrUndefined() const { return ValueOf(this).isNullOrUndefined(); }
bool Value::IsTrue() const { return ValueOf(this).isTrue(); }
bool Value::IsFalse() const { return ValueOf(this).isFalse(); }
bool Value::IsName() const { return ValueOf(this).isString() || ValueOf(this).isSymbol(); }
bool Value::IsString() const { return ValueOf(this).isString(); }
bool Value::IsSymbol() const { return ValueOf(this).isSymbol(); }
bool Value::IsFunction() const {
  // Goes by callability, so callable proxies and other callable objects count as functions too.
  return ValueOf(this).isObject() && JS::IsCallable(&ValueOf(this).toObject());
}
// Like the other checks built on IsObjectOfClass, this asks the engine for the built-in class, so
// an object that merely inherits from Array.prototype does not pass.
bool Value::IsArray() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Array); }
bool Value::IsObject() const { return ValueOf(this).isObject(); }
bool Value::IsBigInt() const { return ValueOf(this).isBigInt(); }
bool Value::IsBoolean() const { return ValueOf(this).isBoolean(); }
bool Value::IsNumber() const { return ValueOf(this).isNumber(); }
bool Value::IsExternal() const {
  return ValueOf(this).isObject() && IsExternalObject(&ValueOf(this).toObject());
}
// -0 counts as the integer 0: the native layer checks integer arguments
// with these, and a script passing -0 means 0 (it must not end the process
// in an assertion).
bool Value::IsInt32() const {
  const JS::Value& value = ValueOf(this);
  int32_t unused;
  // A whole number may be held as a double, so the storage form alone does not decide.
  return value.isInt32() || (value.isDouble() && IsExactInt32(value.toDouble(), &unused));
}
bool Value::IsUint32() const {
  const JS::Value& value = ValueOf(this);
  if (value.isInt32()) return value.toInt32() >= 0;
  if (!value.isDouble()) return false;
  double number = value.toDouble();
  // NaN fails the first comparison and infinity the second, so trunc sees finite numbers only.
  // 4294967295 is still accepted; -0.0 >= 0 holds, so -0 passes.
  return number >= 0 && number <= 4294967295.0 && std::trunc(number) == number;
}
bool Value::IsDate() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Date); }
bool Value::IsArgumentsObject() const {
  return IsObjectOfClass(ValueOf(this), js::ESClass::Arguments);
}
// True for wrapper objects such as Object(1n) and not for the primitive, which IsBigInt covers.
// The boolean, number, string and symbol versions below split in the same way.
bool Value::IsBigIntObject() const { return IsObjectOfClass(ValueOf(this), js::ESClass::BigInt); }
bool Value::IsBooleanObject() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Boolean); }
bool Value::IsNumberObject() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Number); }
bool Value::IsStringObject() const { return IsObjectOfClass(ValueOf(this), js::ESClass::String); }
bool Value::IsSymbolObject() const { return HasClassName(ValueOf(this), "Symbol"); }
bool Value::IsNativeError() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Error); }
bool Value::IsRegExp() const { return IsObjectOfClass(ValueOf(this), js::ESClass::RegExp); }
bool Value::IsAsyncFunction() const {
  // Async generators are both async and generators, so their tag is in this list and in the one of
  // IsGeneratorFunction.
  return FunctionKindTagIs(ValueOf(this), {"AsyncFunction", "AsyncGeneratorFunction"});
}
bool Value::IsGeneratorFunction() const {
  return FunctionKindTagIs(ValueOf(this), {"GeneratorFunction", "AsyncGeneratorFunction"});
}
// This is about the object a generator function returns when called, not about the function.
bool Value::IsGeneratorObject() const {
  return HasClassName(ValueOf(this), "Generator") ||
         HasClassName(ValueOf(this), "AsyncGenerator");
}
bool Value::IsPromise() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Promise); }
bool Value::IsMap() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Map); }
bool Value::IsSet() const { return IsObjectOfClass(ValueOf(this), js::ESClass::Set); }
bool Value::IsMapIterator() const { return IsObjectOfClass(ValueOf(this), js::ESClass::MapIterator); }
bool Value::IsSetIterator() const { return IsObjectOfClass(ValueOf(this), js::ESClass::SetIterator); }
bool Value::IsWeakMap() const { return HasClassName(ValueOf(this), "WeakMap"); }
bool Value::IsWeakSet() const { return HasClassName(ValueOf(this), "WeakSet"); }
bool Value::IsWeakRef() const { return HasClassName(ValueOf(this), "WeakRef"); }
bool Value::IsArrayBuffer() const {
  return ValueOf(this).isObject() && JS::IsArrayBufferObject(&ValueOf(this).toObject());
}
bool Value::IsArrayBufferView() const {
  return ValueOf(this).isObject() && JS_IsArrayBufferViewObject(&ValueOf(this).toObject());
}
bool Value::IsTypedArray() const {
  return ValueOf(this).isObject() && JS_IsTypedArrayObject(&ValueOf(this).toObject());
}
bool Value::IsUint8Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Uint8); }
bool Value::IsUint8ClampedArray() const {
  return IsTypedArrayOf(ValueOf(this), JS::Scalar::Uint8Clamped);
}
bool Value::IsInt8Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Int8); }
bool Value::IsUint16Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Uint16); }
bool Value::IsInt16Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Int16); }
bool Value::IsUint32Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Uint32); }
bool Value::IsInt32Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Int32); }
bool Value::IsFloat16Array() const { return false; }  // not in this engine
bool Value::IsFloat32Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Float32); }
bool Value::IsFloat64Array() const { return IsTypedArrayOf(ValueOf(this), JS::Scalar::Float64); }
bool Value::IsBigInt64Array() const {
  return IsTypedArrayOf(ValueOf(this), JS::Scalar::BigInt64);
}
bool Value::IsBigUint64Array() const {
  return IsTypedArrayOf(ValueOf(this), JS::Scalar::BigUint64);
}
bool Value::IsDataView() const {
  if (!ValueOf(this).isObject()) return false;
  JSObject* object = &ValueOf(this).toObject();
  // Found by elimination: a buffer view that is not a typed array.
  return JS_IsArrayBufferViewObject(object) && !JS_IsTypedArrayObject(object);
}
bool Value::IsSharedArrayBuffer() const {
  return ValueOf(this).isObject() && JS::IsSharedArrayBufferObject(&ValueOf(this).toObject());
}
bool Value::IsProxy() const {
  // Only script-made proxies; the adapter's interceptor objects are proxies
  // inside the engine but ordinary objects to the embedder.
  return ValueOf(this).isObject() && js::IsScriptedProxy(&ValueOf(this).toObject());
}
bool Value::IsWasmMemoryObject() const { return HasClassName(ValueOf(this), "WebAssembly.Memory"); }
bool Value::IsWasmModuleObject() const { return HasClassName(ValueOf(this), "WebAssembly.Module"); }
bool Value::IsModuleNamespaceObject() const {
  // The engine makes namespaces as proxies of the plain "Proxy" class with a
  // handler it does not export. Of the proxies scripts can reach, they are
  // the ones that are neither script-made, wrappers, dead wrappers nor the
  // adapter's own embedder objects.
  if (!ValueOf(this).isObject()) return false;
  JSObject* object = &ValueOf(this).toObject();
  // Being a proxy is tested first because GetProxyHandler at the end may be used on proxies only.
  return js::IsProxy(object) && !js::IsScriptedProxy(object) && !js::IsWrapper(object) &&
         !JS_IsDeadWrapper(object) && !IsInterceptorObject(object) &&
         js::GetProxyHandler(object)->family() != &kEmbedderProxyFamily;
}

// --- Value: conversions -------------------------------------------------------------

namespace {

template <class T>
MaybeLocal<T> Converted(ContextScope& scope, bool ok, const JS::Value& result) {
  // Shared tail of the conversions: on failure it reports the pending exception and returns empty,
  // without looking at result. It needs the caller's ContextScope to be still open.
  if (!ok) {
    ReportFailure(scope.isolate());
    return MaybeLocal<T>();
  }
  return NewLocal<T>(scope.isolate(), result);
}

}  // namespace

MaybeLocal<Primitive> Value::ToPrimitive(Local<Context> context) const {
  // A primitive is its own result, so this returns without entering the context or running script.
  if (!ValueOf(this).isObject())
    return NewLocal<Primitive>(ContextDataOf(context)->isolate, ValueOf(this));
  ContextScope scope(context);
  JS::RootedObject object(scope.cx(), &ValueOf(this).toObject());
  JS::RootedValue result(scope.cx());
  // JSTYPE_UNDEFINED states no preference between string and number. The object's own conversion
  // methods may run here and may throw.
  bool ok = JS::ToPrimitive(scope.cx(), object, JSTYPE_UNDEFINED, &result);
  return Converted<Primitive>(scope, ok, result);
}

MaybeLocal<Numeric> Value::ToNumeric(Local<Context> context) const {
  // Numeric means a number or a BigInt, and BigInts must not reach ToNumber, which throws a
  // TypeError for them.
  if (ValueOf(this).isBigInt())
    return NewLocal<Numeric>(ContextDataOf(context)->isolate, ValueOf(this));
  Local<Primitive> primitive;
  if (!ToPrimitive(context).ToLocal(&primitive)) return MaybeLocal<Numeric>();
  // An object can turn into a BigInt only now: Object(5n) becomes 5n here and is returned as it
  // is. Anything else goes on to ToNumber.
  if (ValueOf(primitive).isBigInt()) return primitive.As<Numeric>();
  Local<Number> number;
  if (!primitive->ToNumber(context).ToLocal(&number)) return MaybeLocal<Numeric>();
  return number;
}

MaybeLocal<BigInt> Value::ToBigInt(Local<Context> context) const {
  ContextScope scope(context);
  JS::BigInt* result = JS::ToBigInt(scope.cx(), HandleOf(this));
  // The argument is built before Converted looks at ok, so the null case has to be replaced by
  // undefined here. ToString and ToObject do the same.
  return Converted<BigInt>(scope, result != nullptr,
                           result != nullptr ? JS::BigIntValue(result) : JS::UndefinedValue());
}

MaybeLocal<Number> Value::ToNumber(Local<Context> context) const {
  // Numbers come back unchanged in a new handle. Other values may run script through valueOf or
  // toString, and symbols and BigInts throw.
  if (ValueOf(this).isNumber())
    return NewLocal<Number>(ContextDataOf(context)->isolate, ValueOf(this));
  ContextScope scope(context);
  double number = 0;
  bool ok = JS::ToNumber(scope.cx(), HandleOf(this), &number);
  return Converted<Number>(scope, ok, JS::NumberValue(number));
}

MaybeLocal<String> Value::ToString(Local<Context> context) const {
  // The shortcut also keeps the string itself, with no copy and no entry into the context.
  if (ValueOf(this).isString())
    return NewLocal<String>(ContextDataOf(context)->isolate, ValueOf(this));
  ContextScope scope(context);
  JSString* string = JS::ToString(scope.cx(), HandleOf(this));
  return Converted<String>(scope, string != nullptr,
                           string != nullptr ? JS::StringValue(string) : JS::UndefinedValue());
}

// Unlike ToString, this gives text even for symbols and for objects whose toString throws; such an
// object becomes "#<Object>". The result is empty only if the fallback string cannot be made
// either.
MaybeLocal<String> Value::ToDetailString(Local<Context> context) const {
  const JS::Value& value = ValueOf(this);
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JSString* string = nullptr;
  if (value.isSymbol()) {
    // "Symbol(description)", which ToString refuses to produce.
    JS::RootedSymbol symbol(cx, value.toSymbol());
    JS::RootedString description(cx, JS::GetSymbolDescription(symbol));
    JS::RootedString left(cx, JS_NewStringCopyZ(cx, "Symbol("));
    JS::RootedString right(cx, JS_NewStringCopyZ(cx, ")"));
    // A symbol without a description is shown as "Symbol()".
    if (description == nullptr) description = JS_GetEmptyString(cx);
    if (left != nullptr && right != nullptr) {
      JS::RootedString joined(cx, JS_ConcatStrings(cx, left, description));
      if (joined != nullptr) string = JS_ConcatStrings(cx, joined, right);
    }
  } else {
    string = JS::ToString(cx, HandleOf(this));
  }
  if (string == nullptr) {
    // Detail strings are for messages: never fail because of user code.
    JS_ClearPendingException(cx);
    // Other values whose conversion failed get an empty string. The exception has to be cleared
    // first, or it would still be pending after a successful return.
    string = JS_NewStringCopyZ(cx, value.isObject() ? "#<Object>" : "");
  }
  return Converted<String>(scope, string != nullptr,
                           string != nullptr ? JS::StringValue(string) : JS::UndefinedValue());
}

MaybeLocal<Object> Value::ToObject(Local<Context> context) const {
  // Objects are returned as they are and primitives are wrapped. null and undefined have no
  // wrapper, so the engine throws and the result is empty.
  if (ValueOf(this).isObject())
    return NewLocal<Object>(ContextDataOf(context)->isolate, ValueOf(this));
  ContextScope scope(context);
  JSObject* object = JS::ToObject(scope.cx(), HandleOf(this));
  return Converted<Object>(scope, object != nullptr,
                           object != nullptr ? JS::ObjectValue(*object) : JS::UndefinedValue());
}

MaybeLocal<Integer> Value::ToInteger(Local<Context> context) const {
  Local<Number> number;
  if (!ToNumber(context).ToLocal(&number)) return MaybeLocal<Integer>();
  double value = ValueOf(number).toNumber();
  // NaN counts as 0, while infinities pass through unchanged.
  if (std::isnan(value)) value = 0;
  value = std::trunc(value);
  // Adding 0.0 turns -0 into +0: -0.5 is truncated to -0.0, and -0.0 + 0.0 is 0.
  return NewLocal<Integer>(ContextDataOf(context)->isolate, JS::NumberValue(value + 0.0));
}

MaybeLocal<Uint32> Value::ToUint32(Local<Context> context) const {
  ContextScope scope(context);
  uint32_t result = 0;
  // Wraps modulo 2^32 instead of clamping, so -1 becomes 4294967295. Such results exceed int32,
  // hence NumberValue below.
  bool ok = JS::ToUint32(scope.cx(), HandleOf(this), &result);
  return Converted<Uint32>(scope, ok, JS::NumberValue(result));
}

MaybeLocal<Int32> Value::ToInt32(Local<Context> context) const {
  ContextScope scope(context);
  int32_t result = 0;
  // Wraps into the signed range: 4294967295 becomes -1. NaN and infinities become 0.
  bool ok = JS::ToInt32(scope.cx(), HandleOf(this), &result);
  return Converted<Int32>(scope, ok, JS::Int32Value(result));
}

// Gives a value only for canonical array indices, 0 to 4294967294. An empty result has two
// meanings: with an exception if ToString failed, and without one if the text is simply no index.
MaybeLocal<Uint32> Value::ToArrayIndex(Local<Context> context) const {
  if (IsUint32() && ValueOf(this).toNumber() < 4294967295.0)
    return NewLocal<Uint32>(ContextDataOf(context)->isolate, JS::NumberValue(ValueOf(this).toNumber()));
  Local<String> string;
  if (!ToString(context).ToLocal(&string)) return MaybeLocal<Uint32>();
  String::Utf8Value text(ApiOf(ContextDataOf(context)->isolate), string);
  const char* chars = *text;
  // The largest index has ten digits, so longer text cannot be one, and ten digits cannot overflow
  // the 64-bit sum below.
  if (text.length() == 0 || text.length() > 10) return MaybeLocal<Uint32>();
  // "0" is an index but "01" is not, because an index has to read the same when turned back into a
  // string.
  if (text.length() > 1 && chars[0] == '0') return MaybeLocal<Uint32>();
  uint64_t index = 0;
  for (int i = 0; i < text.length(); ++i) {
    // Also rejects signs, points and exponents, so "-1" and "1.5" end here.
    if (chars[i] < '0' || chars[i] > '9') return MaybeLocal<Uint32>();
    index = index * 10 + static_cast<uint64_t>(chars[i] - '0');
  }
  // 4294967295 is the largest possible array length, so it lies one past the last index.
  if (index >= 4294967295u) return MaybeLocal<Uint32>();
  return NewLocal<Uint32>(ContextDataOf(context)->isolate, JS::NumberValue(static_cast<double>(index)));
}

Local<Boolean> Value::ToBoolean(Isolate* isolate) const {
  return Boolean::New(isolate, BooleanValue(isolate));
}

// Truthiness runs no script and cannot fail, so no context is needed and the result is a plain
// bool.
bool Value::BooleanValue(Isolate* isolate) const { return JS::ToBoolean(HandleOf(this)); }

Maybe<double> Value::NumberValue(Local<Context> context) const {
  // Numbers skip the realm switch. For the rest, Nothing means the conversion threw.
  if (ValueOf(this).isNumber()) return Just(ValueOf(this).toNumber());
  ContextScope scope(context);
  double number = 0;
  if (!JS::ToNumber(scope.cx(), HandleOf(this), &number)) {
    ReportFailure(scope.isolate());
    return Nothing<double>();
  }
  return Just(number);
}

Maybe<int64_t> Value::IntegerValue(Local<Context> context) const {
  if (ValueOf(this).isInt32()) return Just<int64_t>(ValueOf(this).toInt32());
  double number = 0;
  if (!NumberValue(context).To(&number)) return Nothing<int64_t>();
  // Clamps where Uint32Value and Int32Value wrap: 1e19 gives the largest int64 here.
  return Just(SaturatingInt64(number));
}

Maybe<uint32_t> Value::Uint32Value(Local<Context> context) const {
  // The cast wraps just as the engine's conversion does, so -1 gives 4294967295 on this short path
  // too.
  if (ValueOf(this).isInt32()) return Just(static_cast<uint32_t>(ValueOf(this).toInt32()));
  ContextScope scope(context);
  uint32_t result = 0;
  if (!JS::ToUint32(scope.cx(), HandleOf(this), &result)) {
    ReportFailure(scope.isolate());
    return Nothing<uint32_t>();
  }
  return Just(result);
}

Maybe<int32_t> Value::Int32Value(Local<Context> context) const {
  if (ValueOf(this).isInt32()) return Just(ValueOf(this).toInt32());
  ContextScope scope(context);
  int32_t result = 0;
  if (!JS::ToInt32(scope.cx(), HandleOf(this), &result)) {
    ReportFailure(scope.isolate());
    return Nothing<int32_t>();
  }
  return Just(result);
}

Maybe<bool> Value::Equals(Local<Context> context, Local<Value> that) const {
  ContextScope scope(context);
  bool equal = false;
  // Loose equality may convert an object operand and so run script, which is why this comparison
  // takes a context and can return Nothing.
  if (!JS::LooselyEqual(scope.cx(), HandleOf(this), HandleOf(that), &equal)) {
    ReportFailure(scope.isolate());
    return Nothing<bool>();
  }
  return Just(equal);
}

bool Value::StrictEquals(Local<Value> that) const {
  // The signature has no context, so any realm of the current isolate serves. Strict comparison
  // runs no script, but the engine call can still fail; that counts as not equal.
  AnyRealmScope scope(current_isolate);
  bool equal = false;
  if (!JS::StrictlyEqual(scope.cx(), HandleOf(this), HandleOf(that), &equal)) {
    JS_ClearPendingException(scope.cx());
    return false;
  }
  return equal;
}

bool Value::SameValue(Local<Value> that) const {
  AnyRealmScope scope(current_isolate);
  bool same = false;
  // Differs from StrictEquals in two cases: NaN is the same as NaN, and 0 is not the same as -0.
  if (!JS::SameValue(scope.cx(), HandleOf(this), HandleOf(that), &same)) {
    JS_ClearPendingException(scope.cx());
    return false;
  }
  return same;
}

Local<String> Value::TypeOf(Isolate* isolate) {
  AnyRealmScope scope(isolate);
  // Follows the typeof operator, so null gives "object" and callable objects give "function".
  JSType type = JS_TypeOfValue(scope.cx(), HandleOf(this));
  JSString* name = JS_AtomizeString(scope.cx(), TypeName(type));
  return NewLocal<String>(isolate, name != nullptr ? JS::StringValue(name) : JS::UndefinedValue());
}

Maybe<bool> Value::InstanceOf(Local<Context> context, Local<Object> object) {
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject constructor(cx, ObjectOf(object));
  // The instanceof operator: @@hasInstance first, then the ordinary check.
  JS::RootedValue has_instance(cx);
  JS::RootedId id(cx, JS::PropertyKey::Symbol(
                          JS::GetWellKnownSymbol(cx, JS::SymbolCode::hasInstance)));
  bool result = false;
  bool ok = JS_GetPropertyById(cx, constructor, id, &has_instance);
  // Functions normally inherit a @@hasInstance method, so this branch is the usual one. The answer
  // may be any value and is reduced to true or false.
  if (ok && !has_instance.isNullOrUndefined()) {
    JS::RootedValue verdict(cx);
    JS::RootedValue receiver(cx, JS::ObjectValue(*constructor));
    ok = JS::Call(cx, receiver, has_instance, JS::HandleValueArray(HandleOf(this)), &verdict);
    result = ok && JS::ToBoolean(verdict);
  } else if (ok) {
    if (!JS::IsCallable(constructor)) {
      // Raised here so that the shared failure path below finds a pending exception to report.
      JS_ReportErrorASCII(cx, "Right-hand side of 'instanceof' is not callable");
      ok = false;
    } else {
      // Walks the prototype chain of the value, looking for the constructor's prototype property.
      ok = JS::OrdinaryHasInstance(cx, constructor, HandleOf(this), &result);
    }
  }
  if (!ok) {
    ReportFailure(scope.isolate());
    return Nothing<bool>();
  }
  return Just(result);
}

uint32_t Value::GetHash() {
  const JS::Value& value = ValueOf(this);
  // Objects, strings and symbols bring their own identity hash. Numbers, booleans, null and
  // undefined have none and are hashed from the raw bits of the engine value.
  if (value.isObject()) return static_cast<uint32_t>(Object::Cast(this)->GetIdentityHash());
  if (value.isString() || value.isSymbol()) return static_cast<uint32_t>(Name::Cast(this)->GetIdentityHash());
  uint64_t bits = value.asRawBits();
  return HashBytes(&bits, sizeof(bits), 2166136261u);
}

// --- Primitives ---------------------------------------------------------------------

Local<Primitive> Undefined(Isolate* isolate) {
  // Points at a slot kept in the isolate instead of making a new handle through NewLocal. Null,
  // True and False do the same with their own slots.
  return LocalFromSlot<Primitive>(&ImplOf(isolate)->undefined_slot);
}
Local<Primitive> Null(Isolate* isolate) {
  return LocalFromSlot<Primitive>(&ImplOf(isolate)->null_slot);
}
Local<Boolean> True(Isolate* isolate) {
  return LocalFromSlot<Boolean>(&ImplOf(isolate)->true_slot);
}
Local<Boolean> False(Isolate* isolate) {
  return LocalFromSlot<Boolean>(&ImplOf(isolate)->false_slot);
}

bool Boolean::Value() const { return ValueOf(this).toBoolean(); }
Local<Boolean> Boolean::New(Isolate* isolate, bool value) {
  // Yields one of the two shared slots, so no new handle is made for a boolean.
  return value ? True(isolate) : False(isolate);
}

double Number::Value() const { return ValueOf(this).toNumber(); }
Local<Number> Number::New(Isolate* isolate, double value) {
  return NewLocal<Number>(isolate, JS::NumberValue(value));
}

Local<Integer> Integer::New(Isolate* isolate, int32_t value) {
  return NewLocal<Integer>(isolate, JS::Int32Value(value));
}
Local<Integer> Integer::NewFromUnsigned(Isolate* isolate, uint32_t value) {
  // NumberValue is needed because values above 2147483647 do not fit the int32 form and are held
  // as doubles.
  return NewLocal<Integer>(isolate, JS::NumberValue(value));
}
int64_t Integer::Value() const {
  const JS::Value& value = ValueOf(this);
  // An Integer can hold more than int64 can, since ToInteger passes on values such as 1e20 or
  // Infinity; these are clamped.
  return value.isInt32() ? value.toInt32() : SaturatingInt64(value.toNumber());
}

int32_t Int32::Value() const {
  const JS::Value& value = ValueOf(this);
  // The value may be held as a double, for example -0.0, which becomes 0. The cast relies on the
  // value being in the int32 range, as IsInt32 requires.
  return value.isInt32() ? value.toInt32() : static_cast<int32_t>(value.toNumber());
}

uint32_t Uint32::Value() const {
  const JS::Value& value = ValueOf(this);
  // Values up to 2147483647 use the int32 form; a larger one such as 3000000000 is held as a
  // double and takes the cast below, which needs it to be in the uint32 range.
  return value.isInt32() ? static_cast<uint32_t>(value.toInt32())
                         : static_cast<uint32_t>(value.toNumber());
}

}  // namespace v8
