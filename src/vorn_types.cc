/*
 * Answers value-kind questions for scripts by forwarding each one to a V8 type test. One macro
 * list is expanded three times: to define a slow callback, a fast callback and a CFunction per
 * predicate, to install them on the binding object, and to register their addresses. Two combined
 * predicates are written by hand and added to the last two expansions. No state is kept between
 * calls, and both versions of a predicate give the same answer, so V8 may pick either.
 */
#include "vorn_types.h"

#include "util.h"
#include "v8-fast-api-calls.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// The predicates, in the binding's export order. Each is one engine test.
#define VALUE_METHOD_MAP(V)                                                  \
  V(isArgumentsObject, IsArgumentsObject)                                    \
  V(isArrayBuffer, IsArrayBuffer)                                            \
  V(isAsyncFunction, IsAsyncFunction)                                        \
  V(isBigIntObject, IsBigIntObject)                                          \
  V(isBooleanObject, IsBooleanObject)                                        \
  V(isDate, IsDate)                                                          \
  V(isExternal, IsExternal)                                                  \
  V(isGeneratorFunction, IsGeneratorFunction)                                \
  V(isGeneratorObject, IsGeneratorObject)                                    \
  V(isMap, IsMap)                                                            \
  V(isMapIterator, IsMapIterator)                                            \
  V(isModuleNamespaceObject, IsModuleNamespaceObject)                        \
  V(isNativeError, IsNativeError)                                            \
  V(isNumberObject, IsNumberObject)                                          \
  V(isPromise, IsPromise)                                                    \
  V(isProxy, IsProxy)                                                        \
  V(isRegExp, IsRegExp)                                                      \
  V(isSet, IsSet)                                                            \
  V(isSetIterator, IsSetIterator)                                            \
  V(isSharedArrayBuffer, IsSharedArrayBuffer)                                \
  V(isStringObject, IsStringObject)                                          \
  V(isSymbolObject, IsSymbolObject)                                          \
  V(isWeakMap, IsWeakMap)                                                    \
  V(isWeakSet, IsWeakSet)

// The slow version reads args[0], which V8 reports as undefined when the script passes nothing, so
// a call without arguments returns false. The fast version is for direct calls from optimized code
// and receives the value already unpacked. Both must keep running the same test, or a result could
// change once the caller is optimized.
#define V(type, name)                                                        \
  void type(const FunctionCallbackInfo<Value>& args) {                       \
    args.GetReturnValue().Set(args[0]->name());                              \
  }                                                                          \
  bool Fast_##type(Local<Value> /*receiver*/, Local<Value> value) {          \
    return value->name();                                                    \
  }                                                                          \
  v8::CFunction fast_##type(v8::CFunction::Make(Fast_##type));
VALUE_METHOD_MAP(V)
#undef V

bool IsAnyArrayBufferValue(Local<Value> value) {
  // A buffer passes exactly one of the two tests; a view such as a Uint8Array passes neither.
  return value->IsArrayBuffer() || value->IsSharedArrayBuffer();
}

// True for wrapper objects, not for the primitives inside them: Object(1) passes IsNumberObject,
// while plain 1 fails all five tests.
bool IsBoxedPrimitiveValue(Local<Value> value) {
  return value->IsNumberObject() || value->IsStringObject() ||
         value->IsBooleanObject() || value->IsBigIntObject() ||
         value->IsSymbolObject();
}

void isAnyArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(IsAnyArrayBufferValue(args[0]));
}
bool Fast_isAnyArrayBuffer(Local<Value> /*receiver*/, Local<Value> value) {
  return IsAnyArrayBufferValue(value);
}
v8::CFunction fast_isAnyArrayBuffer(v8::CFunction::Make(Fast_isAnyArrayBuffer));

void isBoxedPrimitive(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(IsBoxedPrimitiveValue(args[0]));
}
bool Fast_isBoxedPrimitive(Local<Value> /*receiver*/, Local<Value> value) {
  return IsBoxedPrimitiveValue(value);
}
v8::CFunction fast_isBoxedPrimitive(v8::CFunction::Make(Fast_isBoxedPrimitive));

}  // namespace

void InitializeTypes(Local<Object> target, Local<Value> /*unused*/,
                     Local<Context> context, void* /*priv*/) {
// The stringized identifier becomes the script-visible name, so renaming a predicate in C++
// renames it for scripts. The second macro argument is unused here, which is why the hand-written
// predicates can pass a bare underscore.
#define V(type, name) \
  SetFastMethodNoSideEffect(context, target, #type, type, &fast_##type);
  VALUE_METHOD_MAP(V)
  V(isAnyArrayBuffer, _)
  V(isBoxedPrimitive, _)
#undef V
}

// Must cover the same predicates as InitializeTypes, because a V8 startup snapshot can only refer
// to native addresses found in its external reference table.
void RegisterTypesExternalReferences(ExternalReferenceRegistry* registry) {
#define V(type, name)          \
  registry->Register(type);    \
  registry->Register(fast_##type);
  VALUE_METHOD_MAP(V)
  V(isAnyArrayBuffer, _)
  V(isBoxedPrimitive, _)
#undef V
}

}  // namespace vorn

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(types, InitializeTypes)
VORN_BINDING_EXTERNAL_REFERENCE(types, RegisterTypesExternalReferences)
}  // namespace vorn
