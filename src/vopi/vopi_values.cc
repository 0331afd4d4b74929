// The add-on interface's values: primitives, strings, objects, functions,
// classes, errors, references, handle scopes, wraps and type tags.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vopi/vopi_internal.h"

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::External;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Name;
using v8::Object;
using v8::String;
using v8::Value;

namespace v8impl {

namespace {

// Turns an add-on's C calls into V8 operations and hands V8 values back as opaque vopi_value
// handles. A typical call checks the environment and its arguments, turns handles into Local
// values, does the engine work, writes the result and returns a status. Calls the other way start
// in Invoke, which finds the add-on's callback in the bundle attached to the function and passes a
// thrown value on to the engine. Native data tied to a JavaScript value hangs off a Reference,
// whose ownership says who deletes it. Handle scopes must be closed in the reverse order of
// opening.
struct CallbackBundle {
  // NewBundle allocates one bundle per function or template and gives it to V8 as the function's
  // data, which is where Invoke finds it again.
  vopi_env env;
  void* cb_data;
  vopi_native_callback cb;
  // Has the shape of an add-on finalizer so that NewBundle can register it with a reference: the
  // bundle arrives as data, and hint is unused.
  static void Delete(vopi_env env, void* data, void* hint) {
    delete static_cast<CallbackBundle*>(data);
  }
};

}  // namespace

}  // namespace v8impl

// What the add-on gets as its opaque callback info. Invoke builds it on its own stack, so the
// pointer is good only until the callback returns; vopi_get_cb_info and vopi_get_new_target must
// be called within that time.
struct vopi_callback_info__ {
  const FunctionCallbackInfo<Value>* info;
  v8impl::CallbackBundle* bundle;
};

namespace v8impl {

namespace {

// The single V8 entry point behind the functions and templates made here. V8 passes the bundle
// back as the call's data, and that tells which add-on callback to run.
void Invoke(const FunctionCallbackInfo<Value>& info) {
  CallbackBundle* bundle =
      static_cast<CallbackBundle*>(info.Data().As<External>()->Value());
  vopi_callback_info__ cbinfo{&info, bundle};
  vopi_env env = bundle->env;
  // Stays null if the callback returns nothing; the return value is then not set, and JavaScript
  // sees undefined.
  vopi_value result = nullptr;
  bool exception_thrown = false;
  // The first lambda runs the add-on's code; the second receives the value when that code ended
  // with an exception, and rethrows it into the engine. It also sets the flag, because a return
  // value must not be stored beside an exception on its way out.
  env->CallIntoModule(
      [&](vopi_env e) { result = bundle->cb(e, &cbinfo); },
      [&](vopi_env e, Local<Value> value) {
        exception_thrown = true;
        vopi_env__::RethrowPending(e, value);
      });
  if (!exception_thrown && result != nullptr)
    info.GetReturnValue().Set(V8LocalValueFromJsValue(result));
}

// Wraps callback, data and environment in an External that V8 can carry as function data. The
// result is empty on failure, which NewFunction and NewTemplate turn into an error status.
Local<Value> NewBundle(vopi_env env, vopi_native_callback cb, void* data) {
  CallbackBundle* bundle = new CallbackBundle{env, data, cb};
  Local<Value> external = External::New(env->isolate, bundle);
  if (!external.IsEmpty()) {
    // The count of 0 keeps the reference from holding the external alive, so the bundle can die
    // with the function that uses it. It is owned by the runtime because no add-on ever gets a
    // handle to it.
    ReferenceWithFinalizer::New(env, external, 0, Ownership::kRuntime,
                                CallbackBundle::Delete, bundle, nullptr);
  } else {
    // Without an external there is no reference to run Delete later, so the bundle is freed here.
    delete bundle;
  }
  return external;
}

// Makes a plain function for vopi_create_function and vopi_define_properties. Class members go
// through NewTemplate instead, since they must exist before the class function does.
vopi_status NewFunction(vopi_env env, vopi_native_callback cb, void* data,
                        Local<Function>* result) {
  Local<Value> external = NewBundle(env, cb, data);
  RETURN_STATUS_IF_FALSE(env, !external.IsEmpty(), vopi_unknown_failure);
  // The declared length is 0 whatever number of arguments the callback reads. kAllow lets
  // JavaScript call the function with new, which vopi_get_new_target can then detect.
  MaybeLocal<Function> maybe =
      Function::New(env->context(), Invoke, external, 0,
                    v8::ConstructorBehavior::kAllow,
                    v8::SideEffectType::kHasSideEffect);
  CHECK_MAYBE_EMPTY(env, maybe, vopi_unknown_failure);
  *result = maybe.ToLocalChecked();
  return vopi_clear_last_error(env);
}

// Like NewFunction, but yields a template for use inside vopi_define_class. The default empty
// signature accepts any receiver; a filled one limits calls to objects made from the given class
// template.
vopi_status NewTemplate(vopi_env env, vopi_native_callback cb, void* data,
                        Local<FunctionTemplate>* result,
                        Local<v8::Signature> sig = Local<v8::Signature>()) {
  Local<Value> external = NewBundle(env, cb, data);
  RETURN_STATUS_IF_FALSE(env, !external.IsEmpty(), vopi_unknown_failure);
  *result = FunctionTemplate::New(env->isolate, Invoke, external, sig, 0,
                                  v8::ConstructorBehavior::kAllow,
                                  v8::SideEffectType::kHasSideEffect);
  return vopi_clear_last_error(env);
}

// Finds the key of a descriptor, either as C text or as a JavaScript string or symbol. It returns
// vopi_ok without clearing the last error, which is left to the calling function.
vopi_status NameFromDescriptor(vopi_env env,
                               const vopi_property_descriptor* p,
                               Local<Name>* result) {
  // The C text wins when both names are given; name is then not looked at.
  if (p->utf8_name != nullptr) {
    CHECK_NEW_FROM_UTF8(env, *result, p->utf8_name);
  } else {
    // With neither form of name there is no key to define, and that is reported in the same way as
    // a name of the wrong type.
    RETURN_STATUS_IF_FALSE(env, p->name != nullptr,
                           vopi_string_or_symbol_expected);
    Local<Value> name = V8LocalValueFromJsValue(p->name);
    // Numbers are refused here: an add-on that wants the key 1 must pass the string "1".
    RETURN_STATUS_IF_FALSE(env, name->IsName(),
                           vopi_string_or_symbol_expected);
    *result = name.As<Name>();
  }
  return vopi_ok;
}

// Turns the add-on's positive flags into V8's negative ones for template members: a flag that is
// absent sets a restriction. For a method with no flags the result is ReadOnly, DontEnum and
// DontDelete together, 1 + 2 + 4 = 7; with all three flags it is None.
v8::PropertyAttribute AttributesFromDescriptor(
    const vopi_property_descriptor* p) {
  unsigned attributes = v8::None;
  // An accessor has no writable bit in JavaScript, so ReadOnly is added only when there is neither
  // a getter nor a setter.
  if (p->getter == nullptr && p->setter == nullptr &&
      (p->attributes & vopi_property_writable) == 0)
    attributes |= v8::ReadOnly;
  if ((p->attributes & vopi_property_enumerable) == 0)
    attributes |= v8::DontEnum;
  if ((p->attributes & vopi_property_configurable) == 0)
    attributes |= v8::DontDelete;
  return static_cast<v8::PropertyAttribute>(attributes);
}

// What an external value made by vopi_create_external points at.
class ExternalWrapper {
 public:
  // The external and its wrapper live and die together: the external points at the wrapper, and
  // the wrapper holds a weak handle to the external to learn of its collection. The caller's data
  // pointer is only stored, not freed, by the wrapper.
  static Local<Value> New(vopi_env env, void* data) {
    ExternalWrapper* wrapper = new ExternalWrapper(data);
    Local<Value> external = External::New(env->isolate, wrapper);
    wrapper->self_.Reset(env->isolate, external);
    // Weak, so that the wrapper does not keep its own external alive. V8 passes the wrapper itself
    // to WeakCallback as the parameter.
    wrapper->self_.SetWeak(wrapper, WeakCallback,
                           v8::WeakCallbackType::kParameter);
    return external;
  }
  void* data() const { return data_; }
  // A tag can be set once. A second attempt returns false and leaves the first tag in place, even
  // if both are equal.
  bool TypeTag(const vopi_type_tag* tag) {
    // A separate flag is needed because a tag of two zero words is a valid tag and must differ
    // from having none.
    if (tagged_) return false;
    tag_ = *tag;
    tagged_ = true;
    return true;
  }
  // An untagged wrapper matches nothing, not even a tag of zeros.
  bool CheckTypeTag(const vopi_type_tag* tag) const {
    return tagged_ && tag->lower == tag_.lower && tag->upper == tag_.upper;
  }

 private:
  explicit ExternalWrapper(void* data) : data_(data) {}
  static void WeakCallback(const v8::WeakCallbackInfo<ExternalWrapper>& info) {
    ExternalWrapper* wrapper = info.GetParameter();
    // V8 requires a weak callback to reset its handle before returning, so this comes before the
    // delete.
    wrapper->self_.Reset();
    delete wrapper;
  }
  // Weak handle whose sole use is to trigger WeakCallback.
  v8::Global<Value> self_;
  void* data_;
  vopi_type_tag tag_{0, 0};
  bool tagged_ = false;
};

enum class UnwrapAction { kKeep, kRemove };

// Shared by vopi_unwrap and vopi_remove_wrap. It follows the private property set by vopi_wrap to
// the Reference and reads the native pointer from it; with kRemove it also undoes the link.
vopi_status Unwrap(vopi_env env, vopi_value js_object, void** result,
                   UnwrapAction action) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, js_object);
  // An unwrap without a place for the answer makes no sense, but a removal does, so result may be
  // null for kRemove.
  if (action == UnwrapAction::kKeep) CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Value> value = V8LocalValueFromJsValue(js_object);
  RETURN_STATUS_IF_FALSE(env, value->IsObject(), vopi_invalid_argument);
  Local<Object> obj = value.As<Object>();
  // An object that was never wrapped gives undefined, and a failed lookup gives an empty handle.
  // The check below turns both into vopi_invalid_argument.
  Local<Value> link =
      obj->GetPrivate(context, env->runtime_env->isolate_data()->vopi_wrapper())
          .FromMaybe(Local<Value>());
  RETURN_STATUS_IF_FALSE(env, !link.IsEmpty() && link->IsExternal(),
                         vopi_invalid_argument);
  Reference* reference =
      static_cast<Reference*>(link.As<External>()->Value());
  // Must come before the removal, which may delete the reference.
  if (result != nullptr) *result = reference->Data();
  if (action == UnwrapAction::kRemove) {
    // Cutting the link first means a later unwrap finds no External and never sees a deleted
    // reference. After this the object may be wrapped again.
    CHECK(obj->DeletePrivate(context,
                             env->runtime_env->isolate_data()->vopi_wrapper())
              .FromJust());
    // The add-on that asked vopi_wrap for a handle still holds it, so the reference has to stay
    // valid; only its finalizer is dropped, and the add-on deletes it later with
    // vopi_delete_reference. A reference owned by the runtime has no other holder and is deleted
    // at once.
    if (reference->ownership() == Ownership::kUserland) {
      reference->ResetFinalizer();
    } else {
      delete reference;
    }
  }
  return GET_RETURN_STATUS(env);
}

}  // namespace

}  // namespace v8impl

// Puts a scope on the heap so that it can outlive the C call that opens it. V8 does not allow
// operator new on HandleScope itself, hence the struct around it.
struct vopi_handle_scope_record {
  explicit vopi_handle_scope_record(Isolate* isolate) : scope(isolate) {}
  v8::HandleScope scope;
};

// The heap form of an escapable scope, with a note of whether its single escape has been used.
struct vopi_escapable_scope_record {
  explicit vopi_escapable_scope_record(Isolate* isolate) : scope(isolate) {}
  EscapableHandleScope scope;
  // V8 treats a second Escape on one scope as a fatal error; vopi_escape_handle looks at this flag
  // first and returns a status instead.
  bool escape_called = false;
};

extern "C" {

// ---------------------------------------------------------------------------
// Primitive values

VOPI_EXTERN vopi_status vopi_get_undefined(vopi_env env, vopi_value* result) {
  // The simple getters and makers below share this shape: check the environment, check the result
  // pointer, write, then clear the last error. When a check fails, the function returns before
  // *result is written.
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(v8::Undefined(env->isolate));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_null(vopi_env env, vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(v8::Null(env->isolate));
  return vopi_clear_last_error(env);
}

// The global object is that of the environment's own context, not of whichever context happens to
// be running.
VOPI_EXTERN vopi_status vopi_get_global(vopi_env env, vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(env->context()->Global());
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_boolean(vopi_env env, bool value,
                                         vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(Boolean::New(env->isolate, value));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_object(vopi_env env, vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(Object::New(env->isolate));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_array(vopi_env env, vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(Array::New(env->isolate));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_array_with_length(vopi_env env,
                                                      size_t length,
                                                      vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  // Only the low 32 bits of the length count, read as signed. A length of 3000000000 becomes
  // -1294967296 and then 0. The length is a starting size, and the array can still grow.
  int32_t count = static_cast<int32_t>(static_cast<uint32_t>(length));
  if (count < 0) count = 0;
  *result = JsValueFromV8LocalValue(Array::New(env->isolate, count));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_double(vopi_env env, double value,
                                           vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(v8::Number::New(env->isolate, value));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_int32(vopi_env env, int32_t value,
                                          vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(v8::Integer::New(env->isolate, value));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_uint32(vopi_env env, uint32_t value,
                                           vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(
      v8::Integer::NewFromUnsigned(env->isolate, value));
  return vopi_clear_last_error(env);
}

// The value becomes a JavaScript number, that is a double, so integers beyond 2^53 may be rounded:
// 9007199254740993 arrives as 9007199254740992. Use vopi_create_bigint_int64 when each bit
// matters.
VOPI_EXTERN vopi_status vopi_create_int64(vopi_env env, int64_t value,
                                          vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(
      v8::Number::New(env->isolate, static_cast<double>(value)));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_bigint_int64(vopi_env env, int64_t value,
                                                 vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(v8::BigInt::New(env->isolate, value));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_create_bigint_uint64(vopi_env env,
                                                  uint64_t value,
                                                  vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = JsValueFromV8LocalValue(
      v8::BigInt::NewFromUnsigned(env->isolate, value));
  return vopi_clear_last_error(env);
}

// Builds a BigInt from 64-bit words, least significant first, with a nonzero sign_bit for
// negative. The words {0, 1} with sign 0 give 2^64, 18446744073709551616.
VOPI_EXTERN vopi_status vopi_create_bigint_words(vopi_env env, int sign_bit,
                                                 size_t word_count,
                                                 const uint64_t* words,
                                                 vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, words);
  CHECK_ARG(env, result);
  // V8 takes the count as an int, so a larger one has to be refused before the cast. The engine
  // has a lower limit of its own, and crossing it gives the empty result checked below.
  RETURN_STATUS_IF_FALSE(env, word_count <= INT_MAX, vopi_invalid_argument);
  MaybeLocal<v8::BigInt> b = v8::BigInt::NewFromWords(
      env->context(), sign_bit, static_cast<int>(word_count), words);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, b, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(b.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_create_symbol(vopi_env env,
                                           vopi_value description,
                                           vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  // A missing description is allowed and makes a symbol without one; a description that is present
  // must be a string, since it is not converted.
  if (description == nullptr) {
    *result = JsValueFromV8LocalValue(v8::Symbol::New(env->isolate));
  } else {
    Local<Value> desc = V8LocalValueFromJsValue(description);
    RETURN_STATUS_IF_FALSE(env, desc->IsString(), vopi_string_expected);
    *result = JsValueFromV8LocalValue(
        v8::Symbol::New(env->isolate, desc.As<String>()));
  }
  return vopi_clear_last_error(env);
}

// Looks the symbol up in the registry behind Symbol.for, so two calls with the same text give the
// same symbol, unlike vopi_create_symbol, which makes a fresh one each time.
VOPI_EXTERN vopi_status vorn_api_symbol_for(vopi_env env,
                                            const char* utf8description,
                                            size_t length,
                                            vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  // Null text is accepted only with a length of 0 and then stands for the empty string. With the
  // auto-length marker there would be nothing to measure, so that pair is refused too.
  RETURN_STATUS_IF_FALSE(env, length == 0 || utf8description != nullptr,
                         vopi_invalid_argument);
  RETURN_STATUS_IF_FALSE(env, length == VOPI_AUTO_LENGTH || length <= INT_MAX,
                         vopi_invalid_argument);
  // V8 measures the text itself when the length is negative. The code relies on the auto-length
  // marker becoming negative in the cast to int, which is why the check above lets it through.
  MaybeLocal<String> text = String::NewFromUtf8(
      env->isolate, utf8description == nullptr ? "" : utf8description,
      v8::NewStringType::kNormal, static_cast<int>(length));
  CHECK_MAYBE_EMPTY(env, text, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(
      v8::Symbol::For(env->isolate, text.ToLocalChecked()));
  return vopi_clear_last_error(env);
}

// Sorts a value into the kinds known to add-ons. Arrays, dates and other objects without a kind of
// their own come out as objects, and null has its own kind, unlike in JavaScript's typeof.
VOPI_EXTERN vopi_status vopi_typeof(vopi_env env, vopi_value value,
                                    vopi_value_kind* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  // The order matters further down: V8 answers IsObject with true for functions and externals as
  // well, so both must be tested before the general object case.
  if (v->IsNumber()) {
    *result = vopi_kind_number;
  } else if (v->IsBigInt()) {
    *result = vopi_kind_bigint;
  } else if (v->IsString()) {
    *result = vopi_kind_string;
  } else if (v->IsFunction()) {
    *result = vopi_kind_function;
  } else if (v->IsExternal()) {
    *result = vopi_kind_external;
  } else if (v->IsObject()) {
    *result = vopi_kind_object;
  } else if (v->IsBoolean()) {
    *result = vopi_kind_boolean;
  } else if (v->IsUndefined()) {
    *result = vopi_kind_undefined;
  } else if (v->IsSymbol()) {
    *result = vopi_kind_symbol;
  } else if (v->IsNull()) {
    *result = vopi_kind_null;
  } else {
    // Reached if a value fits none of the kinds above; *result is left unwritten.
    return vopi_set_last_error(env, vopi_invalid_argument);
  }
  return vopi_clear_last_error(env);
}

// No conversion takes place: the string "1" is refused, not parsed. vopi_coerce_to_number is the
// converting call.
VOPI_EXTERN vopi_status vopi_get_value_double(vopi_env env, vopi_value value,
                                              double* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vopi_number_expected);
  *result = v.As<v8::Number>()->Value();
  return vopi_clear_last_error(env);
}

namespace {

// ToInt32 / ToUint32 on a plain double.
uint32_t WrapToUint32(double d) {
  // NaN and both infinities give 0, as in JavaScript. Without this test fmod would return NaN for
  // them, and casting NaN to an integer is undefined in C++.
  if (!std::isfinite(d)) return 0;
  // Dropping the fraction toward zero must come first: -1.5 becomes -1, not -2.
  double t = std::trunc(d);
  // The divisor is 2^32, so the remainder lies strictly between -2^32 and 2^32. fmod keeps the
  // sign of its first operand.
  double m = std::fmod(t, 4294967296.0);
  // Moves a negative remainder into the range of uint32_t: -1 becomes 4294967295, which
  // vopi_get_value_int32 reads back as -1. For 4294967301 the remainder is 5 and no shift is
  // needed.
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

}  // namespace

// Numbers out of range wrap and do not fail: 2147483648 gives -2147483648. Fractions are cut, so
// 3.9 gives 3.
VOPI_EXTERN vopi_status vopi_get_value_int32(vopi_env env, vopi_value value,
                                             int32_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vopi_number_expected);
  *result = static_cast<int32_t>(WrapToUint32(v.As<v8::Number>()->Value()));
  return vopi_clear_last_error(env);
}

// A negative number wraps as well, so -1 gives 4294967295 with a success status. A caller that
// must reject such input has to check the double first.
VOPI_EXTERN vopi_status vopi_get_value_uint32(vopi_env env, vopi_value value,
                                              uint32_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vopi_number_expected);
  *result = WrapToUint32(v.As<v8::Number>()->Value());
  return vopi_clear_last_error(env);
}

// Differs from the 32-bit getters: a number out of range is clamped to the nearest limit, not
// wrapped.
VOPI_EXTERN vopi_status vopi_get_value_int64(vopi_env env, vopi_value value,
                                             int64_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsNumber(), vopi_number_expected);
  double d = v.As<v8::Number>()->Value();
  // Casting a double outside the range of int64_t is undefined in C++, so these cases are sorted
  // out before the cast. The limits are 2^63 and -2^63, both exact as doubles; INT64_MAX is not,
  // which is why the upper test is written with >= against 2^63.
  if (!std::isfinite(d)) {
    *result = 0;
  } else if (d >= 9223372036854775808.0) {
    *result = INT64_MAX;
  } else if (d <= -9223372036854775808.0) {
    *result = INT64_MIN;
  } else {
    *result = static_cast<int64_t>(d);
  }
  return vopi_clear_last_error(env);
}

// A BigInt that does not fit is cut to its low 64 bits, and lossless tells of it: 2^64 + 1 gives 1
// with lossless false. The status is a success either way, so the caller has to look at the flag.
VOPI_EXTERN vopi_status vopi_get_value_bigint_int64(vopi_env env,
                                                    vopi_value value,
                                                    int64_t* result,
                                                    bool* lossless) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  CHECK_ARG(env, lossless);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vopi_bigint_expected);
  *result = v.As<v8::BigInt>()->Int64Value(lossless);
  return vopi_clear_last_error(env);
}

// Negative values wrap and clear the flag: -1 gives 18446744073709551615 with lossless false.
VOPI_EXTERN vopi_status vopi_get_value_bigint_uint64(vopi_env env,
                                                     vopi_value value,
                                                     uint64_t* result,
                                                     bool* lossless) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  CHECK_ARG(env, lossless);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vopi_bigint_expected);
  *result = v.As<v8::BigInt>()->Uint64Value(lossless);
  return vopi_clear_last_error(env);
}

// Meant to be called twice: first with sign_bit and words both null to learn the number of words,
// then with a buffer of that size and its capacity in *word_count.
VOPI_EXTERN vopi_status vopi_get_value_bigint_words(vopi_env env,
                                                    vopi_value value,
                                                    int* sign_bit,
                                                    size_t* word_count,
                                                    uint64_t* words) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, word_count);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBigInt(), vopi_bigint_expected);
  Local<v8::BigInt> big = v.As<v8::BigInt>();
  int needed = big->WordCount();
  // Both pointers must be null for the size query. If just one is null, the checks in the other
  // branch refuse the call.
  if (sign_bit == nullptr && words == nullptr) {
    *word_count = needed;
  } else {
    CHECK_ARG(env, sign_bit);
    CHECK_ARG(env, words);
    // V8 wants the capacity as an int. A value whose low 32 bits read as negative is taken as a
    // very large buffer and set to INT_MAX, since a negative capacity would have no meaning.
    int capacity = static_cast<int>(static_cast<uint32_t>(*word_count));
    if (capacity < 0) capacity = INT_MAX;
    // Writes no more words than the capacity allows. The count stored afterwards is the full
    // number needed, so a value above the capacity passed in tells the caller that the high words
    // are missing.
    big->ToWordsArray(sign_bit, &capacity, words);
    *word_count = needed;
  }
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_value_bool(vopi_env env, vopi_value value,
                                            bool* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsBoolean(), vopi_boolean_expected);
  *result = v.As<Boolean>()->Value();
  return vopi_clear_last_error(env);
}

// Truthiness is defined for each JavaScript value and runs no script, so unlike the conversions
// below there is no empty result to check.
VOPI_EXTERN vopi_status vopi_coerce_to_bool(vopi_env env, vopi_value value,
                                            vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  *result = JsValueFromV8LocalValue(
      Boolean::New(env->isolate, v->BooleanValue(env->isolate)));
  return GET_RETURN_STATUS(env);
}

// Defines one converting function per use. ToNumber, ToObject and ToString can fail or run script
// such as valueOf or toString, so each works under VOPI_PREAMBLE and checks for an empty result,
// which it reports with the status given as the last argument.
#define VOPI_COERCE(name, Method, Type, status)                           \
  VOPI_EXTERN vopi_status vopi_coerce_to_##name(                          \
      vopi_env env, vopi_value value, vopi_value* result) {               \
    VOPI_PREAMBLE(env);                                                   \
    CHECK_ARG(env, value);                                                \
    CHECK_ARG(env, result);                                               \
    MaybeLocal<Type> maybe =                                              \
        V8LocalValueFromJsValue(value)->Method(env->context());           \
    CHECK_MAYBE_EMPTY(env, maybe, status);                                \
    *result = JsValueFromV8LocalValue(maybe.ToLocalChecked());            \
    return GET_RETURN_STATUS(env);                                        \
  }
// Typical failures: a symbol has no number or string form, and null and undefined have no object
// form.
VOPI_COERCE(number, ToNumber, v8::Number, vopi_number_expected)
VOPI_COERCE(object, ToObject, Object, vopi_object_expected)
VOPI_COERCE(string, ToString, String, vopi_string_expected)
#undef VOPI_COERCE

// ---------------------------------------------------------------------------
// Strings and property keys

}  // extern "C"

namespace {

// Common part of the string makers: checks the arguments, lets make call the right V8 factory, and
// stores the result. Char is the add-on's character type, and length counts Char units, not bytes.
template <typename Char, typename Make>
vopi_status NewString(vopi_env env, const Char* str, size_t length,
                      vopi_value* result, Make&& make) {
  CHECK_ENV_NOT_IN_GC(env);
  // Null text is fine for length 0 only. The auto-length marker also counts as greater than 0, so
  // it needs real text.
  if (length > 0) CHECK_ARG(env, str);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, length == VOPI_AUTO_LENGTH || length <= INT_MAX,
                         vopi_invalid_argument);
  // Gives the factory a valid pointer when the text is null, which can happen here only with a
  // length of 0.
  static const Char empty[1] = {0};
  MaybeLocal<String> s = make(str == nullptr ? empty : str);
  CHECK_MAYBE_EMPTY(env, s, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(s.ToLocalChecked());
  return vopi_clear_last_error(env);
}

}  // namespace

extern "C" {

// The lambda captures length by reference and narrows it to int only when NewString calls it,
// after the range check there. Cast bridges the add-on's character type and the one V8 expects.
#define VOPI_STRING_MAKER(fname, Char, Factory, Cast, kind)                 \
  VOPI_EXTERN vopi_status fname(vopi_env env, const Char* str,             \
                                size_t length, vopi_value* result) {       \
    return NewString(env, str, length, result, [&](const Char* s) {        \
      return String::Factory(env->isolate, reinterpret_cast<Cast>(s),      \
                             v8::NewStringType::kind,                       \
                             static_cast<int>(length));                     \
    });                                                                     \
  }
// The makers of property keys ask for internalized strings: V8 keeps one copy per content, which
// makes such strings quicker to use as keys but costs a table lookup when they are made.
VOPI_STRING_MAKER(vopi_create_string_latin1, char, NewFromOneByte,
                  const uint8_t*, kNormal)
VOPI_STRING_MAKER(vopi_create_string_utf8, char, NewFromUtf8, const char*,
                  kNormal)
VOPI_STRING_MAKER(vopi_create_string_utf16, char16_t, NewFromTwoByte,
                  const uint16_t*, kNormal)
VOPI_STRING_MAKER(vorn_api_create_property_key_latin1, char, NewFromOneByte,
                  const uint8_t*, kInternalized)
VOPI_STRING_MAKER(vorn_api_create_property_key_utf8, char, NewFromUtf8,
                  const char*, kInternalized)
VOPI_STRING_MAKER(vorn_api_create_property_key_utf16, char16_t,
                  NewFromTwoByte, const uint16_t*, kInternalized)
#undef VOPI_STRING_MAKER

// The engine has no external one-byte strings: Latin-1 text is copied, and
// the add-on's finalizer runs at once since its buffer is no longer used.
VOPI_EXTERN vopi_status vorn_api_create_external_string_latin1(
    vopi_env env, char* str, size_t length, vopi_finalize finalize_callback,
    void* finalize_hint, vopi_value* result, bool* copied) {
  // On failure the finalizer is not called and *copied is not written, so the buffer still belongs
  // to the add-on.
  vopi_status status =
      vopi_create_string_latin1(env, str, length, result);
  if (status == vopi_ok) {
    if (copied != nullptr) *copied = true;
    if (finalize_callback != nullptr)
      env->CallFinalizer(finalize_callback, str, finalize_hint);
  }
  return status;
}

}  // extern "C"

namespace {

// The add-on's UTF-16 text, used in place by an external string. Linked in
// its environment's lists while both live; the engine disposes of it when
// the string dies, and the add-on's finalizer then learns its buffer is
// free. A string may outlive its environment, and a worker's add-ons are
// unloaded with their environment: the library holding the finalizer stays
// loaded until the finalizer has run.
class ExternalStringResource final : public String::ExternalStringResource,
                                     public v8impl::RefTracker {
 public:
  // Takes over no memory: text must stay unchanged and allocated until the finalizer reports that
  // the string is done with it.
  ExternalStringResource(vopi_env env, char16_t* text, size_t length,
                         vopi_finalize cb, void* hint)
      : text_(text), length_(length), finalizer_(env, cb, text, hint) {
    // Linking lets the environment reach this object when it ends first, through Finalize.
    // Resources with a finalizer go on a list of their own.
    Link(cb != nullptr ? &env->finalizing_references : &env->references);
    Dl_info info;
    // dladdr finds the loaded file that contains the finalizer's code. If it cannot tell, library_
    // stays null and no library is held.
    if (cb != nullptr && dladdr(reinterpret_cast<void*>(cb), &info) != 0 &&
        info.dli_fname != nullptr) {
      // RTLD_NOLOAD loads nothing new; for a library already in memory it returns a handle and
      // adds one to its use count. That extra count keeps the finalizer's code mapped after others
      // close the library.
      library_ = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    }
  }
  ~ExternalStringResource() override {
    // Gives back the use count taken in the constructor. This may unmap the library, so the
    // finalizer must not be executing or still be called by this object afterwards.
    if (library_ != nullptr) dlclose(library_);
  }

  const uint16_t* data() const override {
    return reinterpret_cast<const uint16_t*>(text_);
  }
  size_t length() const override { return length_; }

  // The environment ends before the string: the finalizer runs later,
  // without an environment.
  void Finalize() override {
    // The environment is going away, so its list must no longer point here. The object itself
    // stays, because the string still reads its text.
    Unlink();
    // Leaves the finalizer without an environment; Dispose later sees the null and calls it
    // directly.
    finalizer_.ResetEnv();
  }

  // The engine refused the string: the add-on still owns its buffer.
  void Discard() {
    // Deletes without calling the finalizer, so the add-on may free or reuse the buffer after the
    // error status.
    Unlink();
    delete this;
  }

 protected:
  // Reached after a collection: script may not run here, so the add-on's
  // finalizer goes the way of those of collected references.
  void Dispose() override {
    Unlink();
    // The values are copied out because this object is deleted at the end, while the finalizer may
    // run later from its own record.
    vopi_env env = finalizer_.env();
    vopi_finalize cb = finalizer_.callback();
    // With a live environment the callback is moved into a TrackedFinalizer, which no longer
    // depends on this resource.
    if (cb != nullptr && env != nullptr) {
      env->InvokeFinalizerFromGC(v8impl::TrackedFinalizer::New(
          env, cb, finalizer_.data(), finalizer_.hint()));
    } else {
      // With the environment gone there is nothing to hand the work to, so it is done here. It has
      // to finish before the delete below, which gives up the hold on the library.
      finalizer_.CallFinalizer();
    }
    delete this;
  }

 private:
  char16_t* text_;
  size_t length_;
  v8impl::Finalizer finalizer_;
  // Handle from dlopen, or null when there is no finalizer or its library was not found.
  void* library_ = nullptr;
};

}  // namespace

extern "C" {

// Makes a string that reads the add-on's own buffer. On success the finalizer receives the buffer
// when it is free again; on an error status it is not called.
VOPI_EXTERN vopi_status vorn_api_create_external_string_utf16(
    vopi_env env, char16_t* str, size_t length, vopi_finalize finalize_callback,
    void* finalize_hint, vopi_value* result, bool* copied) {
  CHECK_ENV_NOT_IN_GC(env);
  if (length > 0) CHECK_ARG(env, str);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, length == VOPI_AUTO_LENGTH || length <= INT_MAX,
                         vopi_invalid_argument);
  // External strings need their length up front, so it is counted here in 16-bit units up to the
  // terminating zero.
  if (length == VOPI_AUTO_LENGTH) {
    length = 0;
    while (str[length] != 0) ++length;
  }
  if (length == 0) {
    // The shared empty string: the text is never used.
    *result = JsValueFromV8LocalValue(String::Empty(env->isolate));
    if (copied != nullptr) *copied = false;
    // Nothing will refer to the buffer, so the add-on gets it back before this call returns. It
    // must therefore be ready for its finalizer to run inside the call.
    if (finalize_callback != nullptr)
      env->CallFinalizer(finalize_callback, str, finalize_hint);
    return vopi_clear_last_error(env);
  }
  auto* resource = new ExternalStringResource(env, str, length,
                                              finalize_callback, finalize_hint);
  Local<String> string;
  // V8 refuses a string beyond its maximum length. No string then exists to dispose of the
  // resource, hence the explicit Discard.
  if (!String::NewExternalTwoByte(env->isolate, resource).ToLocal(&string)) {
    resource->Discard();
    return vopi_set_last_error(env, vopi_unknown_failure);
  }
  *result = JsValueFromV8LocalValue(string);
  if (copied != nullptr) *copied = false;
  return vopi_clear_last_error(env);
}

// With a null buf it reports the length needed, without the terminator. Otherwise bufsize counts
// the terminator too, so a caller allocates the reported length plus one.
VOPI_EXTERN vopi_status vopi_get_value_string_latin1(vopi_env env,
                                                     vopi_value value,
                                                     char* buf,
                                                     size_t bufsize,
                                                     size_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsString(), vopi_string_expected);
  Local<String> s = v.As<String>();
  if (buf == nullptr) {
    CHECK_ARG(env, result);
    *result = s->Length();
  } else if (bufsize != 0) {
    // One place is kept for the terminator. For "hello" and bufsize 4, n is min(5, 3) = 3, the
    // buffer gets "hel" and a zero, and *result is 3. With bufsize 0 the subtraction would wrap
    // around, which the branch condition rules out.
    size_t n = std::min(static_cast<size_t>(s->Length()), bufsize - 1);
    int copied = s->WriteOneByte(env->isolate,
                                 reinterpret_cast<uint8_t*>(buf), 0,
                                 static_cast<int>(n),
                                 String::NO_NULL_TERMINATION);
    buf[copied] = '\0';
    // Here result is optional, unlike in the length query, where it is the whole answer.
    if (result != nullptr) *result = copied;
  } else if (result != nullptr) {
    *result = 0;
  }
  return vopi_clear_last_error(env);
}

// Same contract as the Latin-1 getter, but lengths are in UTF-8 bytes, which may be more than the
// number of characters: "é" needs 2 bytes plus the terminator.
VOPI_EXTERN vopi_status vopi_get_value_string_utf8(vopi_env env,
                                                   vopi_value value, char* buf,
                                                   size_t bufsize,
                                                   size_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsString(), vopi_string_expected);
  Local<String> s = v.As<String>();
  if (buf == nullptr) {
    CHECK_ARG(env, result);
    *result = s->Utf8LengthV2(env->isolate);
  } else if (bufsize != 0) {
    // V8 writes whole characters only, so the copy can stop short of bufsize - 1: "é" with bufsize
    // 2 leaves room for one byte, nothing is written and *result is 0. Lone surrogates have no
    // UTF-8 form and are replaced by U+FFFD.
    size_t copied = s->WriteUtf8V2(env->isolate, buf, bufsize - 1,
                                   String::WriteFlags::kReplaceInvalidUtf8);
    buf[copied] = '\0';
    if (result != nullptr) *result = copied;
  } else if (result != nullptr) {
    *result = 0;
  }
  return vopi_clear_last_error(env);
}

// Lengths and bufsize are in 16-bit units, not bytes. A character outside the basic plane takes
// two units.
VOPI_EXTERN vopi_status vopi_get_value_string_utf16(vopi_env env,
                                                    vopi_value value,
                                                    char16_t* buf,
                                                    size_t bufsize,
                                                    size_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsString(), vopi_string_expected);
  Local<String> s = v.As<String>();
  if (buf == nullptr) {
    CHECK_ARG(env, result);
    *result = s->Length();
  } else if (bufsize != 0) {
    // Cuts by units, so a short buffer can end in the middle of a surrogate pair. For 5 units and
    // bufsize 3, two units and the zero are written.
    size_t n = std::min(static_cast<size_t>(s->Length()), bufsize - 1);
    int copied = s->Write(env->isolate, reinterpret_cast<uint16_t*>(buf), 0,
                          static_cast<int>(n), String::NO_NULL_TERMINATION);
    buf[copied] = 0;
    if (result != nullptr) *result = copied;
  } else if (result != nullptr) {
    *result = 0;
  }
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Objects and properties

VOPI_EXTERN vopi_status vopi_get_all_property_names(
    vopi_env env, vopi_value object, vopi_key_scope key_mode,
    vopi_key_filter_bits key_filter, vopi_key_number_form key_conversion,
    vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::KeyCollectionMode collection_mode;
  // The enums come from C code and may hold any number, so unknown values are refused and not
  // passed on to V8.
  switch (key_mode) {
    case vopi_key_scope_with_prototypes:
      collection_mode = v8::KeyCollectionMode::kIncludePrototypes;
      break;
    case vopi_key_scope_own_only:
      collection_mode = v8::KeyCollectionMode::kOwnOnly;
      break;
    default:
      return vopi_set_last_error(env, vopi_invalid_argument);
  }
  v8::KeyConversionMode conversion_mode;
  switch (key_conversion) {
    case vopi_key_numbers_kept:
      conversion_mode = v8::KeyConversionMode::kKeepNumbers;
      break;
    case vopi_key_numbers_as_strings:
      conversion_mode = v8::KeyConversionMode::kConvertToString;
      break;
    default:
      return vopi_set_last_error(env, vopi_invalid_argument);
  }
  // The mask 31 keeps the five low bits, which are the filters V8 knows: writable, enumerable,
  // configurable, skip strings and skip symbols, 1 + 2 + 4 + 8 + 16. The cast relies on the
  // add-on's bits having the same values.
  MaybeLocal<Array> names = obj->GetPropertyNames(
      context, collection_mode,
      static_cast<v8::PropertyFilter>(key_filter & 31),
      v8::IndexFilter::kIncludeIndices, conversion_mode);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, names, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(names.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// Gives the keys a for-in loop would visit: enumerable, inherited ones included, symbols left out,
// and array indices as strings, so [7] yields "0" and not 0.
VOPI_EXTERN vopi_status vopi_get_property_names(vopi_env env,
                                                vopi_value object,
                                                vopi_value* result) {
  return vopi_get_all_property_names(
      env, object, vopi_key_scope_with_prototypes,
      static_cast<vopi_key_filter_bits>(vopi_key_only_enumerable |
                                        vopi_key_skip_symbols),
      vopi_key_numbers_as_strings, result);
}

// The key may be any value, and V8 converts it as obj[key] would. Setters and proxies can run
// script here, hence the preamble.
VOPI_EXTERN vopi_status vopi_set_property(vopi_env env, vopi_value object,
                                          vopi_value key, vopi_value value) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, value);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> set = obj->Set(context, V8LocalValueFromJsValue(key),
                                 V8LocalValueFromJsValue(value));
  // FromMaybe(false) treats an empty answer, left by an exception, like a refused write, so one
  // check covers both.
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, set.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

// Follows the prototype chain, as the in operator does. Use vopi_has_own_property to look at the
// object alone.
VOPI_EXTERN vopi_status vopi_has_property(vopi_env env, vopi_value object,
                                          vopi_value key, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, key);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> has = obj->Has(context, V8LocalValueFromJsValue(key));
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, has, vopi_unknown_failure);
  *result = has.FromJust();
  return GET_RETURN_STATUS(env);
}

// A missing property is no error: the result is undefined with a success status. An empty answer
// means that a getter or proxy threw.
VOPI_EXTERN vopi_status vopi_get_property(vopi_env env, vopi_value object,
                                          vopi_value key, vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  MaybeLocal<Value> got = obj->Get(context, V8LocalValueFromJsValue(key));
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, got, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(got.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// A property that cannot be deleted gives false in *result, not an error status; the status tells
// only of exceptions and bad arguments.
VOPI_EXTERN vopi_status vopi_delete_property(vopi_env env, vopi_value object,
                                             vopi_value key, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, key);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> deleted =
      obj->Delete(context, V8LocalValueFromJsValue(key));
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, deleted, vopi_unknown_failure);
  // Optional, so a caller who leaves it null cannot learn that the deletion was refused.
  if (result != nullptr) *result = deleted.FromJust();
  return GET_RETURN_STATUS(env);
}

// Looks at the object alone, not at its prototypes.
VOPI_EXTERN vopi_status vopi_has_own_property(vopi_env env, vopi_value object,
                                              vopi_value key, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, key);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  Local<Value> k = V8LocalValueFromJsValue(key);
  // Stricter than the other property calls: V8 wants a Name here, so a number as key is refused
  // and must be passed as a string.
  RETURN_STATUS_IF_FALSE(env, k->IsName(), vopi_string_or_symbol_expected);
  v8::Maybe<bool> has = obj->HasOwnProperty(context, k.As<Name>());
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, has, vopi_unknown_failure);
  *result = has.FromJust();
  return GET_RETURN_STATUS(env);
}

// Saves the add-on from making a key handle. The name is turned into a new JavaScript string on
// each call, so code that uses one key often does better with a stored key and vopi_set_property.
VOPI_EXTERN vopi_status vopi_set_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                vopi_value value) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  Local<Name> key;
  CHECK_NEW_FROM_UTF8(env, key, utf8name);
  v8::Maybe<bool> set = obj->Set(context, key, V8LocalValueFromJsValue(value));
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, set.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_has_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  Local<Name> key;
  CHECK_NEW_FROM_UTF8(env, key, utf8name);
  v8::Maybe<bool> has = obj->Has(context, key);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, has, vopi_unknown_failure);
  *result = has.FromJust();
  return GET_RETURN_STATUS(env);
}

// As with vopi_get_property, an absent name gives undefined.
VOPI_EXTERN vopi_status vopi_get_named_property(vopi_env env,
                                                vopi_value object,
                                                const char* utf8name,
                                                vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  // The key is made before the object is converted, the other way round from
  // vopi_set_named_property. This decides which error is reported when both arguments are bad.
  Local<Name> key;
  CHECK_NEW_FROM_UTF8(env, key, utf8name);
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  MaybeLocal<Value> got = obj->Get(context, key);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, got, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(got.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// Uses V8's overloads for integer indices, so no key string has to be made. The object need not be
// an array.
VOPI_EXTERN vopi_status vopi_set_element(vopi_env env, vopi_value object,
                                         uint32_t index, vopi_value value) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> set =
      obj->Set(context, index, V8LocalValueFromJsValue(value));
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, set.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_has_element(vopi_env env, vopi_value object,
                                         uint32_t index, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> has = obj->Has(context, index);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, has, vopi_unknown_failure);
  *result = has.FromJust();
  return GET_RETURN_STATUS(env);
}

// Reading past the end of an array gives undefined, not an error.
VOPI_EXTERN vopi_status vopi_get_element(vopi_env env, vopi_value object,
                                         uint32_t index, vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  MaybeLocal<Value> got = obj->Get(context, index);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, got, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(got.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// Deleting from an array leaves a hole: the length stays and later elements do not move.
VOPI_EXTERN vopi_status vopi_delete_element(vopi_env env, vopi_value object,
                                            uint32_t index, bool* result) {
  VOPI_PREAMBLE(env);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> deleted = obj->Delete(context, index);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, deleted, vopi_unknown_failure);
  if (result != nullptr) *result = deleted.FromJust();
  return GET_RETURN_STATUS(env);
}

// Defines properties on an existing object; vopi_define_class uses it for static members. Missing
// attribute bits mean not writable, not enumerable and not configurable, as with
// Object.defineProperty.
VOPI_EXTERN vopi_status vopi_define_properties(
    vopi_env env, vopi_value object, size_t property_count,
    const vopi_property_descriptor* properties) {
  VOPI_PREAMBLE(env);
  if (property_count > 0) CHECK_ARG(env, properties);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  // Descriptors are applied in order, and the first failure ends the call. Properties defined
  // before it stay on the object, so a failure does not mean that nothing has changed.
  for (size_t i = 0; i < property_count; i++) {
    const vopi_property_descriptor* p = &properties[i];
    Local<Name> name;
    vopi_status status = v8impl::NameFromDescriptor(env, p, &name);
    if (status != vopi_ok) return status;
    // Accessors come first, then a method, then a value. If a descriptor fills in several, the
    // later ones are ignored.
    if (p->getter != nullptr || p->setter != nullptr) {
      Local<Function> getter;
      Local<Function> setter;
      if (p->getter != nullptr) {
        status = v8impl::NewFunction(env, p->getter, p->data, &getter);
        if (status != vopi_ok) return status;
      }
      if (p->setter != nullptr) {
        status = v8impl::NewFunction(env, p->setter, p->data, &setter);
        if (status != vopi_ok) return status;
      }
      // A missing getter or setter stays an empty handle and is left out of the descriptor. The
      // writable attribute plays no part, since accessors have none.
      v8::PropertyDescriptor descriptor(getter, setter);
      descriptor.set_enumerable((p->attributes & vopi_property_enumerable) !=
                                0);
      descriptor.set_configurable(
          (p->attributes & vopi_property_configurable) != 0);
      v8::Maybe<bool> defined = obj->DefineProperty(context, name, descriptor);
      // Typical cause: the object is frozen, or already has a property of this name that cannot be
      // configured. V8 then answers false without throwing.
      RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, defined.FromMaybe(false),
                                           vopi_invalid_argument);
    } else if (p->method != nullptr) {
      Local<Function> method;
      status = v8impl::NewFunction(env, p->method, p->data, &method);
      if (status != vopi_ok) return status;
      // A method is an ordinary data property whose value is a new function, so writable does
      // apply.
      v8::PropertyDescriptor descriptor(
          method, (p->attributes & vopi_property_writable) != 0);
      descriptor.set_enumerable((p->attributes & vopi_property_enumerable) !=
                                0);
      descriptor.set_configurable(
          (p->attributes & vopi_property_configurable) != 0);
      v8::Maybe<bool> defined = obj->DefineProperty(context, name, descriptor);
      RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, defined.FromMaybe(false),
                                           vopi_unknown_failure);
    } else {
      bool writable = (p->attributes & vopi_property_writable) != 0;
      bool enumerable = (p->attributes & vopi_property_enumerable) != 0;
      bool configurable = (p->attributes & vopi_property_configurable) != 0;
      // Starts as empty, and each branch below replaces it before the common check at the end.
      v8::Maybe<bool> defined = v8::Nothing<bool>();
      // CreateDataProperty makes a property with just these three attributes, as a plain
      // assignment on a new object would, so no descriptor is needed.
      if (p->value != nullptr && writable && enumerable && configurable) {
        defined = obj->CreateDataProperty(context, name,
                                          V8LocalValueFromJsValue(p->value));
      } else if (p->value != nullptr) {
        v8::PropertyDescriptor descriptor(V8LocalValueFromJsValue(p->value),
                                          writable);
        descriptor.set_enumerable(enumerable);
        descriptor.set_configurable(configurable);
        defined = obj->DefineProperty(context, name, descriptor);
      } else {
        v8::PropertyDescriptor descriptor;
        descriptor.set_enumerable(enumerable);
        descriptor.set_configurable(configurable);
        // A descriptor without value: writable alone is not expressible,
        // so a fresh property gets undefined with the requested bits.
        v8::PropertyDescriptor with_value(v8::Undefined(env->isolate),
                                          writable);
        with_value.set_enumerable(enumerable);
        with_value.set_configurable(configurable);
        // Chooses between two meanings of a missing value. If x already exists as 5, only its
        // enumerable and configurable bits are set and the 5 stays; if x is new, it is created as
        // undefined. A failed lookup counts as new.
        bool exists = obj->HasOwnProperty(context, name).FromMaybe(false);
        defined = obj->DefineProperty(context, name,
                                      exists ? descriptor : with_value);
      }
      RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, defined.FromMaybe(false),
                                           vopi_invalid_argument);
    }
  }
  return GET_RETURN_STATUS(env);
}

// Shallow, like Object.freeze: objects held in properties can still change.
VOPI_EXTERN vopi_status vopi_object_freeze(vopi_env env, vopi_value object) {
  VOPI_PREAMBLE(env);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> done =
      obj->SetIntegrityLevel(context, v8::IntegrityLevel::kFrozen);
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, done.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

// Weaker than freezing: no property can be added, removed or reconfigured, but writable values can
// still be changed.
VOPI_EXTERN vopi_status vopi_object_seal(vopi_env env, vopi_value object) {
  VOPI_PREAMBLE(env);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> done =
      obj->SetIntegrityLevel(context, v8::IntegrityLevel::kSealed);
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, done.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_is_array(vopi_env env, vopi_value value,
                                      bool* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = V8LocalValueFromJsValue(value)->IsArray();
  return vopi_clear_last_error(env);
}

// Works for real arrays only; an object that merely has a length property is refused.
VOPI_EXTERN vopi_status vopi_get_array_length(vopi_env env, vopi_value value,
                                              uint32_t* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsArray(), vopi_array_expected);
  *result = v.As<Array>()->Length();
  return GET_RETURN_STATUS(env);
}

// The === comparison: nothing is converted, NaN does not equal itself, and +0 equals -0.
VOPI_EXTERN vopi_status vopi_strict_equals(vopi_env env, vopi_value lhs,
                                           vopi_value rhs, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, lhs);
  CHECK_ARG(env, rhs);
  CHECK_ARG(env, result);
  *result =
      V8LocalValueFromJsValue(lhs)->StrictEquals(V8LocalValueFromJsValue(rhs));
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_get_prototype(vopi_env env, vopi_value object,
                                           vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  *result = JsValueFromV8LocalValue(obj->GetPrototypeV2());
  return GET_RETURN_STATUS(env);
}

// Takes an object or null as the new prototype. The engine refuses a change that would make a
// cycle or that touches an object which is not extensible.
VOPI_EXTERN vopi_status vorn_api_set_prototype(vopi_env env,
                                               vopi_value object,
                                               vopi_value value) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, value);
  Local<Context> context = env->context();
  Local<Object> obj;
  CHECK_TO_OBJECT(env, context, obj, object);
  v8::Maybe<bool> set =
      obj->SetPrototypeV2(context, V8LocalValueFromJsValue(value));
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, set.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

// Makes an object with its prototype and properties in one engine call, which avoids a separate
// set per property. A null prototype argument means an object without a prototype, not one based
// on Object.prototype.
VOPI_EXTERN vopi_status vorn_api_create_object_with_properties(
    vopi_env env, vopi_value prototype_or_null,
    const vopi_value* property_names, const vopi_value* property_values,
    size_t property_count, vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  if (property_count > 0) {
    CHECK_ARG(env, property_names);
    CHECK_ARG(env, property_values);
  }
  Local<Value> proto = prototype_or_null == nullptr
                           ? Local<Value>(v8::Null(env->isolate))
                           : V8LocalValueFromJsValue(prototype_or_null);
  // The engine takes an object or null; anything else is the caller's
  // mistake, not a crash.
  RETURN_STATUS_IF_FALSE(env, proto->IsObject() || proto->IsNull(),
                         vopi_invalid_argument);
  // V8 wants names and values as two arrays of equal length, so they are gathered first. As the
  // checks run during the gathering, bad input is found before any object is made.
  std::vector<Local<Name>> names(property_count);
  std::vector<Local<Value>> values(property_count);
  for (size_t i = 0; i < property_count; i++) {
    // The entry is tested for null before it is turned into a handle, because the type check that
    // follows calls a method on it.
    RETURN_STATUS_IF_FALSE(env, property_names[i] != nullptr,
                           vopi_string_or_symbol_expected);
    Local<Value> name = V8LocalValueFromJsValue(property_names[i]);
    RETURN_STATUS_IF_FALSE(env, name->IsName(),
                           vopi_string_or_symbol_expected);
    names[i] = name.As<Name>();
    // A null value is taken as undefined, while a null name is an error: a property can lack a
    // value but not a key.
    values[i] = property_values[i] == nullptr
                    ? Local<Value>(v8::Undefined(env->isolate))
                    : V8LocalValueFromJsValue(property_values[i]);
  }
  Local<Object> obj = Object::New(env->isolate, proto, names.data(),
                                  values.data(), property_count);
  RETURN_STATUS_IF_FALSE(env, !obj.IsEmpty(), vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(obj);
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Functions and classes

VOPI_EXTERN vopi_status vopi_create_function(vopi_env env, const char* utf8name,
                                             size_t length,
                                             vopi_native_callback cb,
                                             void* callback_data,
                                             vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, cb);
  // Frees the temporary handles, such as the bundle's external and the name, when the call ends.
  // Only the function is carried out to the caller's scope by Escape.
  EscapableHandleScope scope(env->isolate);
  Local<Function> fn;
  vopi_status status = v8impl::NewFunction(env, cb, callback_data, &fn);
  if (status != vopi_ok) return status;
  // The name is optional; without one the function stays anonymous, and length is not used.
  if (utf8name != nullptr) {
    Local<String> name;
    CHECK_NEW_FROM_UTF8_LEN(env, name, utf8name, length);
    fn->SetName(name);
  }
  *result = JsValueFromV8LocalValue(scope.Escape(fn));
  return GET_RETURN_STATUS(env);
}

// Gives a callback its arguments, receiver and data. Each output may be null if it is not wanted,
// except that argv needs argc.
VOPI_EXTERN vopi_status vopi_get_cb_info(vopi_env env,
                                         vopi_callback_info cbinfo,
                                         size_t* argc, vopi_value* argv,
                                         vopi_value* this_arg, void** data) {
  CHECK_ENV(env);
  CHECK_ARG(env, cbinfo);
  const FunctionCallbackInfo<Value>& info = *cbinfo->info;
  size_t given = static_cast<size_t>(info.Length());
  if (argv != nullptr) {
    CHECK_ARG(env, argc);
    // *argc goes in as the capacity of argv and comes out as the number of arguments really
    // passed, so the capacity must be read before the count is written.
    size_t capacity = *argc;
    size_t i = 0;
    for (; i < capacity && i < given; i++)
      argv[i] = JsValueFromV8LocalValue(info[static_cast<int>(i)]);
    // Fills the rest of argv so that the add-on never reads unset entries. With capacity 4 and 2
    // arguments, argv[2] and argv[3] become undefined and *argc becomes 2.
    if (i < capacity) {
      vopi_value undefined = JsValueFromV8LocalValue(v8::Undefined(env->isolate));
      for (; i < capacity; i++) argv[i] = undefined;
    }
  }
  // May exceed the capacity: with room for 1 and 3 arguments passed, only argv[0] is filled, and
  // the 3 tells the callback that it missed two.
  if (argc != nullptr) *argc = given;
  if (this_arg != nullptr) *this_arg = JsValueFromV8LocalValue(info.This());
  // The pointer given when the function was created, carried here by the bundle.
  if (data != nullptr) *data = cbinfo->bundle->cb_data;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_new_target(vopi_env env,
                                            vopi_callback_info cbinfo,
                                            vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, cbinfo);
  CHECK_ARG(env, result);
  const FunctionCallbackInfo<Value>& info = *cbinfo->info;
  // A null result with a success status means a plain call without new; callbacks use this to tell
  // the two uses apart.
  if (info.IsConstructCall()) {
    *result = JsValueFromV8LocalValue(info.NewTarget());
  } else {
    *result = nullptr;
  }
  return vopi_clear_last_error(env);
}

// Calls from the add-on into JavaScript. A receiver is required; for a plain call the add-on
// passes undefined or the global object itself.
VOPI_EXTERN vopi_status vopi_call_function(vopi_env env, vopi_value recv,
                                           vopi_value func, size_t argc,
                                           const vopi_value* argv,
                                           vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, recv);
  if (argc > 0) CHECK_ARG(env, argv);
  CHECK_ARG(env, func);
  // The engine counts arguments in a signed 32-bit int.
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vopi_invalid_argument);
  Local<Value> f = V8LocalValueFromJsValue(func);
  RETURN_STATUS_IF_FALSE(env, f->IsFunction(), vopi_invalid_argument);
  // The arguments are passed without copying, which relies on vopi_value and Local<Value> having
  // the same representation. The const_cast is there because V8's parameter is not const.
  MaybeLocal<Value> called = f.As<Function>()->Call(
      env->context(), V8LocalValueFromJsValue(recv), static_cast<int>(argc),
      reinterpret_cast<Local<Value>*>(const_cast<vopi_value*>(argv)));
  // Tells a thrown exception apart from other failures. try_catch comes from VOPI_PREAMBLE.
  if (called.IsEmpty()) {
    return vopi_set_last_error(env, try_catch.HasCaught()
                                        ? vopi_exception_pending
                                        : vopi_unknown_failure);
  }
  // A caller who does not need the return value passes null.
  if (result != nullptr)
    *result = JsValueFromV8LocalValue(called.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// The counterpart of new in JavaScript. Unlike vopi_call_function it insists on a result pointer,
// since the new object is the point of the call.
VOPI_EXTERN vopi_status vopi_new_instance(vopi_env env, vopi_value constructor,
                                          size_t argc, const vopi_value* argv,
                                          vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, constructor);
  if (argc > 0) CHECK_ARG(env, argv);
  CHECK_ARG(env, result);
  RETURN_STATUS_IF_FALSE(env, argc <= INT_MAX, vopi_invalid_argument);
  Local<Value> ctor = V8LocalValueFromJsValue(constructor);
  RETURN_STATUS_IF_FALSE(env, ctor->IsFunction(), vopi_invalid_argument);
  // Runs the constructor, which may throw; that leaves the result empty. The arguments are passed
  // in place, as in vopi_call_function.
  MaybeLocal<Object> made = ctor.As<Function>()->NewInstance(
      env->context(), static_cast<int>(argc),
      reinterpret_cast<Local<Value>*>(const_cast<vopi_value*>(argv)));
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(made.ToLocalChecked());
  return GET_RETURN_STATUS(env);
}

// Evaluates object instanceof constructor. *result is set to false early, so it holds a definite
// answer on the error paths that follow.
VOPI_EXTERN vopi_status vopi_instanceof(vopi_env env, vopi_value object,
                                        vopi_value constructor, bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, object);
  CHECK_ARG(env, result);
  *result = false;
  Local<Context> context = env->context();
  Local<Object> ctor;
  CHECK_TO_OBJECT(env, context, ctor, constructor);
  if (!ctor->IsFunction()) {
    // The JavaScript side gets a TypeError and the C caller gets a status. The order counts: the
    // throwing call ends by clearing the last error, so the status must be recorded after it.
    vopi_throw_type_error(env, "ERR_VOPI_CONS_FUNCTION",
                          "Constructor must be a function");
    return vopi_set_last_error(env, vopi_function_expected);
  }
  // Can run script, because a class may define its own Symbol.hasInstance; the answer is empty if
  // that throws.
  v8::Maybe<bool> is =
      V8LocalValueFromJsValue(object)->InstanceOf(context, ctor);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, is, vopi_unknown_failure);
  *result = is.FromJust();
  return GET_RETURN_STATUS(env);
}

// Builds a class in two steps. Instance members go on the prototype template before the class
// function exists; static members are properties of the function itself and can be added only once
// it has been made.
VOPI_EXTERN vopi_status vopi_define_class(
    vopi_env env, const char* utf8name, size_t length,
    vopi_native_callback constructor, void* callback_data,
    size_t property_count, const vopi_property_descriptor* properties,
    vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  CHECK_ARG(env, constructor);
  if (property_count > 0) CHECK_ARG(env, properties);
  Isolate* isolate = env->isolate;
  EscapableHandleScope scope(isolate);
  Local<FunctionTemplate> tpl;
  vopi_status status =
      v8impl::NewTemplate(env, constructor, callback_data, &tpl);
  if (status != vopi_ok) return status;
  Local<String> name_string;
  CHECK_NEW_FROM_UTF8_LEN(env, name_string, utf8name, length);
  // This is the name shown for the constructor and its instances, for example in stack traces.
  tpl->SetClassName(name_string);

  // Counted in the first pass so that the second one can be skipped for classes without static
  // members.
  size_t static_count = 0;
  for (size_t i = 0; i < property_count; i++) {
    const vopi_property_descriptor* p = &properties[i];
    if (p->attributes & vopi_property_static) {
      static_count++;
      continue;
    }
    Local<Name> name;
    status = v8impl::NameFromDescriptor(env, p, &name);
    if (status != vopi_ok) return status;
    v8::PropertyAttribute attributes = v8impl::AttributesFromDescriptor(p);
    // Same precedence as in vopi_define_properties: accessors, then method, then value.
    if (p->getter != nullptr || p->setter != nullptr) {
      Local<FunctionTemplate> getter;
      Local<FunctionTemplate> setter;
      if (p->getter != nullptr) {
        status = v8impl::NewTemplate(env, p->getter, p->data, &getter);
        if (status != vopi_ok) return status;
      }
      if (p->setter != nullptr) {
        status = v8impl::NewTemplate(env, p->setter, p->data, &setter);
        if (status != vopi_ok) return status;
      }
      // Accessors are shared through the prototype, so the receiver they see is the instance. A
      // half that was not given stays an empty template handle.
      tpl->PrototypeTemplate()->SetAccessorProperty(name, getter, setter,
                                                    attributes);
    } else if (p->method != nullptr) {
      Local<FunctionTemplate> method;
      // The signature makes V8 check the receiver before the callback runs: calling the method on
      // an object that was not made from this template throws a TypeError. Native code can then
      // expect an instance of its own class.
      status = v8impl::NewTemplate(env, p->method, p->data, &method,
                                   v8::Signature::New(isolate, tpl));
      if (status != vopi_ok) return status;
      tpl->PrototypeTemplate()->Set(name, method, attributes);
    } else {
      // Templates hold only primitives: an object value has no safe place
      // there, so it is refused.
      RETURN_STATUS_IF_FALSE(env, p->value != nullptr, vopi_invalid_argument);
      // Unlike vopi_define_properties, which turns a missing value into undefined, a class member
      // without accessor, method or value is an error.
      Local<Value> value = V8LocalValueFromJsValue(p->value);
      RETURN_STATUS_IF_FALSE(env, !value->IsObject(), vopi_invalid_argument);
      tpl->PrototypeTemplate()->Set(name, value, attributes);
    }
  }

  // Instantiates the template for this context. Members must be on the template by now, since V8
  // does not expect one to change after it has been instantiated.
  MaybeLocal<Function> made = tpl->GetFunction(env->context());
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, made, vopi_unknown_failure);
  *result = JsValueFromV8LocalValue(scope.Escape(made.ToLocalChecked()));

  if (static_count > 0) {
    // vopi_define_properties needs its descriptors in one unbroken array, so the static ones are
    // copied together. The copies are shallow and live only for that call.
    std::vector<vopi_property_descriptor> statics;
    statics.reserve(static_count);
    for (size_t i = 0; i < property_count; i++) {
      if (properties[i].attributes & vopi_property_static)
        statics.push_back(properties[i]);
    }
    // *result was already written above, so on a failure here it holds the class function although
    // the status is an error.
    status = vopi_define_properties(env, *result, statics.size(),
                                    statics.data());
    if (status != vopi_ok) return status;
  }
  return GET_RETURN_STATUS(env);
}

// ---------------------------------------------------------------------------
// Errors and exceptions

}  // extern "C"

namespace {

// Sets the code property that lets JavaScript tell errors apart without reading messages. The code
// comes as a JavaScript value from CreateError or as C text from ThrowError, and the value wins if
// both are given.
vopi_status SetErrorCode(vopi_env env, Local<Value> error, vopi_value code,
                         const char* code_cstring) {
  // A code is optional. Without one the error gets no code property at all, so that "code" in
  // error is false.
  if (code == nullptr && code_cstring == nullptr) return vopi_ok;
  Local<Context> context = env->context();
  Local<Value> code_value;
  if (code != nullptr) {
    code_value = V8LocalValueFromJsValue(code);
    // A code of another type, such as a number, is refused and not converted.
    RETURN_STATUS_IF_FALSE(env, code_value->IsString(), vopi_string_expected);
  } else {
    MaybeLocal<String> s = String::NewFromUtf8(env->isolate, code_cstring);
    CHECK_MAYBE_EMPTY(env, s, vopi_unknown_failure);
    code_value = s.ToLocalChecked();
  }
  Local<String> key = String::NewFromUtf8Literal(env->isolate, "code");
  // An ordinary property write, so JavaScript sees code as an enumerable, changeable property.
  v8::Maybe<bool> set = error.As<Object>()->Set(context, key, code_value);
  RETURN_STATUS_IF_FALSE(env, set.FromMaybe(false), vopi_unknown_failure);
  return vopi_ok;
}

using ErrorFactory = Local<Value> (*)(Local<String>, Local<Value>);

// Makes an error object without throwing it. The factory picks the error class, which lets the
// four public makers share these checks.
vopi_status CreateError(vopi_env env, vopi_value code, vopi_value msg,
                        vopi_value* result, ErrorFactory factory) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, msg);
  CHECK_ARG(env, result);
  Local<Value> message = V8LocalValueFromJsValue(msg);
  RETURN_STATUS_IF_FALSE(env, message->IsString(), vopi_string_expected);
  // The empty second argument means no options, so the error has no cause.
  Local<Value> error = factory(message.As<String>(), Local<Value>());
  vopi_status status = SetErrorCode(env, error, code, nullptr);
  // A bad code means that *result is not written, even though the error object was already made.
  if (status != vopi_ok) return status;
  *result = JsValueFromV8LocalValue(error);
  return vopi_clear_last_error(env);
}

// Makes an error from C text and throws it. JavaScript sees it only once the add-on's callback has
// returned, so the add-on should return soon after calling this.
vopi_status ThrowError(vopi_env env, const char* code, const char* msg,
                       ErrorFactory factory) {
  VOPI_PREAMBLE(env);
  Local<String> message;
  CHECK_NEW_FROM_UTF8(env, message, msg);
  Local<Value> error = factory(message, Local<Value>());
  vopi_status status = SetErrorCode(env, error, nullptr, code);
  // If the code cannot be set, nothing is thrown and the caller gets only the status.
  if (status != vopi_ok) return status;
  env->isolate->ThrowException(error);
  // The exception is pending now: the catch scope hands it to the
  // environment, and this call itself succeeded.
  return vopi_clear_last_error(env);
}

}  // namespace

extern "C" {

VOPI_EXTERN vopi_status vopi_create_error(vopi_env env, vopi_value code,
                                          vopi_value msg, vopi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::Error);
}
VOPI_EXTERN vopi_status vopi_create_type_error(vopi_env env, vopi_value code,
                                               vopi_value msg,
                                               vopi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::TypeError);
}
VOPI_EXTERN vopi_status vopi_create_range_error(vopi_env env, vopi_value code,
                                                vopi_value msg,
                                                vopi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::RangeError);
}
VOPI_EXTERN vopi_status vorn_api_create_syntax_error(vopi_env env,
                                                     vopi_value code,
                                                     vopi_value msg,
                                                     vopi_value* result) {
  return CreateError(env, code, msg, result, v8::Exception::SyntaxError);
}

// Throws any value, not just error objects, as JavaScript's throw does. The return value reports a
// success because the throw itself worked; the native code goes on running and has to return by
// itself.
VOPI_EXTERN vopi_status vopi_throw(vopi_env env, vopi_value error) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, error);
  env->isolate->ThrowException(V8LocalValueFromJsValue(error));
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_throw_error(vopi_env env, const char* code,
                                         const char* msg) {
  return ThrowError(env, code, msg, v8::Exception::Error);
}
VOPI_EXTERN vopi_status vopi_throw_type_error(vopi_env env, const char* code,
                                              const char* msg) {
  return ThrowError(env, code, msg, v8::Exception::TypeError);
}
VOPI_EXTERN vopi_status vopi_throw_range_error(vopi_env env, const char* code,
                                               const char* msg) {
  return ThrowError(env, code, msg, v8::Exception::RangeError);
}
VOPI_EXTERN vopi_status vorn_api_throw_syntax_error(vopi_env env,
                                                    const char* code,
                                                    const char* msg) {
  return ThrowError(env, code, msg, v8::Exception::SyntaxError);
}

// True for objects the engine made as errors, whatever their class. An object that merely has
// Error.prototype as its prototype does not count.
VOPI_EXTERN vopi_status vopi_is_error(vopi_env env, vopi_value value,
                                      bool* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  *result = V8LocalValueFromJsValue(value)->IsNativeError();
  return vopi_clear_last_error(env);
}

// Only looks: the exception stays pending until vopi_get_and_clear_last_exception takes it.
VOPI_EXTERN vopi_status vopi_is_exception_pending(vopi_env env, bool* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  *result = !env->last_exception.IsEmpty();
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_get_and_clear_last_exception(vopi_env env,
                                                          vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  // With nothing pending the answer is undefined, which is also what a thrown undefined gives.
  // vopi_is_exception_pending tells the two apart if it is asked first.
  if (env->last_exception.IsEmpty()) return vopi_get_undefined(env, result);
  *result = JsValueFromV8LocalValue(env->last_exception.Get(env->isolate));
  // Comes after the handle has been taken, because the reset drops the environment's hold on the
  // exception. The local handle keeps it alive for the caller.
  env->last_exception.Reset();
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// Wraps, externals, type tags, finalizers

VOPI_EXTERN vopi_status vopi_wrap(vopi_env env, vopi_value js_object,
                                  void* native_object,
                                  vopi_finalize finalize_cb,
                                  void* finalize_hint, vopi_ref* result) {
  // Ties a native pointer to an object: a Reference holds the pointer, and a private property,
  // which script cannot see, leads from the object to the Reference. Unwrap follows the same path
  // back.
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, js_object);
  Local<Context> context = env->context();
  Local<Value> value = V8LocalValueFromJsValue(js_object);
  RETURN_STATUS_IF_FALSE(env, value->IsObject(), vopi_invalid_argument);
  Local<Object> obj = value.As<Object>();
  Local<v8::Private> key = env->runtime_env->isolate_data()->vopi_wrapper();
  // An object can carry one wrap at a time; remove the first before adding another.
  // FromMaybe(true) makes a failed lookup count as already wrapped, so a link is never overwritten
  // in doubt.
  RETURN_STATUS_IF_FALSE(env, !obj->HasPrivate(context, key).FromMaybe(true),
                         vopi_invalid_argument);
  v8impl::Reference* reference;
  if (result != nullptr) {
    // An add-on that asks for a handle must also give a finalizer, while without a handle the
    // finalizer is optional.
    CHECK_ARG(env, finalize_cb);
    // The add-on now owns this reference and must delete it with vopi_delete_reference. The
    // initial count is 0 in all three cases, so wrapping does not keep the object alive.
    reference = v8impl::ReferenceWithFinalizer::New(
        env, obj, 0, v8impl::Ownership::kUserland, finalize_cb, native_object,
        finalize_hint);
    *result = reinterpret_cast<vopi_ref>(reference);
  } else if (finalize_cb != nullptr) {
    // No handle is given out, so the runtime owns the reference.
    reference = v8impl::ReferenceWithFinalizer::New(
        env, obj, 0, v8impl::Ownership::kRuntime, finalize_cb, native_object,
        finalize_hint);
  } else {
    // With nothing to call at the end, a reference that just carries the pointer is enough.
    reference = v8impl::ReferenceWithData::New(
        env, obj, 0, v8impl::Ownership::kRuntime, native_object);
  }
  // CHECK ends the process if the link cannot be stored; by then the reference exists, and the
  // caller may hold it.
  CHECK(obj->SetPrivate(context, key, External::New(env->isolate, reference))
            .FromJust());
  return GET_RETURN_STATUS(env);
}

VOPI_EXTERN vopi_status vopi_unwrap(vopi_env env, vopi_value obj,
                                    void** result) {
  return v8impl::Unwrap(env, obj, result, v8impl::UnwrapAction::kKeep);
}

// Returns the native pointer, if wanted, and leaves it to the caller to free: once removed, the
// wrap no longer takes care of it.
VOPI_EXTERN vopi_status vopi_remove_wrap(vopi_env env, vopi_value obj,
                                         void** result) {
  return v8impl::Unwrap(env, obj, result, v8impl::UnwrapAction::kRemove);
}

VOPI_EXTERN vopi_status vopi_create_external(vopi_env env, void* data,
                                             vopi_finalize finalize_cb,
                                             void* finalize_hint,
                                             vopi_value* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, result);
  // The external holds a wrapper and not the data pointer itself, which gives vopi_type_tag_object
  // a place to keep a tag.
  Local<Value> external = v8impl::ExternalWrapper::New(env, data);
  // The finalizer hangs on a separate reference and gets the add-on's own data pointer. The
  // wrapper is freed by its own weak callback, whether or not there is a finalizer.
  if (finalize_cb != nullptr) {
    v8impl::ReferenceWithFinalizer::New(env, external, 0,
                                        v8impl::Ownership::kRuntime,
                                        finalize_cb, data, finalize_hint);
  }
  *result = JsValueFromV8LocalValue(external);
  return vopi_clear_last_error(env);
}

// Precondition: the external was made by vopi_create_external. The cast expects an ExternalWrapper
// behind it, and an External made in another way points at something else.
VOPI_EXTERN vopi_status vopi_get_value_external(vopi_env env, vopi_value value,
                                                void** result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  RETURN_STATUS_IF_FALSE(env, v->IsExternal(), vopi_invalid_argument);
  *result =
      static_cast<v8impl::ExternalWrapper*>(v.As<External>()->Value())->data();
  return vopi_clear_last_error(env);
}

// Marks an object so that native code can later check what kind it is before trusting its wrapped
// pointer. A tag is permanent: a second one is refused, even an equal one.
VOPI_EXTERN vopi_status vopi_type_tag_object(vopi_env env, vopi_value object,
                                             const vopi_type_tag* type_tag) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, object);
  Local<Value> v = V8LocalValueFromJsValue(object);
  // For externals the tag is stored in the wrapper; other objects get a private property instead.
  if (v->IsExternal()) {
    CHECK_ARG(env, type_tag);
    auto* wrapper =
        static_cast<v8impl::ExternalWrapper*>(v.As<External>()->Value());
    RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, wrapper->TypeTag(type_tag),
                                         vopi_invalid_argument);
    return GET_RETURN_STATUS(env);
  }
  Local<Context> context = env->context();
  MaybeLocal<Object> maybe = v->ToObject(context);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, maybe, vopi_object_expected);
  Local<Object> obj = maybe.ToLocalChecked();
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, type_tag != nullptr,
                                       vopi_invalid_argument);
  Local<v8::Private> key = env->runtime_env->isolate_data()->vopi_type_tag();
  v8::Maybe<bool> has = obj->HasPrivate(context, key);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, has, vopi_unknown_failure);
  // Refuses to replace a tag that is already there, the same rule ExternalWrapper::TypeTag
  // applies.
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, !has.FromJust(),
                                       vopi_invalid_argument);
  // Reads the tag structure as two 64-bit words, so lower must come first and upper second with
  // nothing between them. As a BigInt they form upper * 2^64 + lower, always with sign 0.
  MaybeLocal<v8::BigInt> tag = v8::BigInt::NewFromWords(
      context, 0, 2, reinterpret_cast<const uint64_t*>(type_tag));
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, tag, vopi_unknown_failure);
  v8::Maybe<bool> set = obj->SetPrivate(context, key, tag.ToLocalChecked());
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, set.FromMaybe(false),
                                       vopi_unknown_failure);
  return GET_RETURN_STATUS(env);
}

// Answers whether the object carries exactly this tag. An object without a tag gives false with a
// success status.
VOPI_EXTERN vopi_status vopi_check_object_type_tag(
    vopi_env env, vopi_value object, const vopi_type_tag* type_tag,
    bool* result) {
  VOPI_PREAMBLE(env);
  CHECK_ARG(env, object);
  Local<Value> v = V8LocalValueFromJsValue(object);
  if (v->IsExternal()) {
    CHECK_ARG(env, type_tag);
    CHECK_ARG(env, result);
    auto* wrapper =
        static_cast<v8impl::ExternalWrapper*>(v.As<External>()->Value());
    *result = wrapper->CheckTypeTag(type_tag);
    return GET_RETURN_STATUS(env);
  }
  Local<Context> context = env->context();
  MaybeLocal<Object> maybe = v->ToObject(context);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, maybe, vopi_object_expected);
  Local<Object> obj = maybe.ToLocalChecked();
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, type_tag != nullptr,
                                       vopi_invalid_argument);
  RETURN_STATUS_IF_FALSE_WITH_PREAMBLE(env, result != nullptr,
                                       vopi_invalid_argument);
  Local<v8::Private> key = env->runtime_env->isolate_data()->vopi_type_tag();
  MaybeLocal<Value> stored = obj->GetPrivate(context, key);
  CHECK_MAYBE_EMPTY_WITH_PREAMBLE(env, stored, vopi_unknown_failure);
  *result = false;
  Local<Value> tag = stored.ToLocalChecked();
  // An object that was never tagged gives undefined here, and *result keeps the false set above.
  if (tag->IsBigInt()) {
    int sign = 0;
    int size = 2;
    // The zeros matter, because a BigInt does not store leading zero words. The tag lower 5, upper
    // 0 is kept as the one-word value 5; ToWordsArray then fills words[0] only, and words[1] has
    // to be 0 already to match upper.
    uint64_t words[2] = {0, 0};
    tag.As<v8::BigInt>()->ToWordsArray(&sign, &size, words);
    *result = sign == 0 && words[0] == type_tag->lower &&
              words[1] == type_tag->upper;
  }
  return GET_RETURN_STATUS(env);
}

// Asks for a call when the object is collected, without the link that vopi_wrap makes. It can
// therefore be used several times on one object and beside a wrap, but the data cannot be read
// back through vopi_unwrap.
VOPI_EXTERN vopi_status vopi_add_finalizer(vopi_env env, vopi_value js_object,
                                           void* finalize_data,
                                           vopi_finalize finalize_cb,
                                           void* finalize_hint,
                                           vopi_ref* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, js_object);
  CHECK_ARG(env, finalize_cb);
  Local<Value> v = V8LocalValueFromJsValue(js_object);
  RETURN_STATUS_IF_FALSE(env, v->IsObject(), vopi_invalid_argument);
  // As with vopi_wrap, asking for a handle makes the add-on the owner, who must delete the
  // reference; otherwise the runtime owns it.
  v8impl::Reference* reference = v8impl::ReferenceWithFinalizer::New(
      env, v, 0,
      result != nullptr ? v8impl::Ownership::kUserland
                        : v8impl::Ownership::kRuntime,
      finalize_cb, finalize_data, finalize_hint);
  if (result != nullptr) *result = reinterpret_cast<vopi_ref>(reference);
  return vopi_clear_last_error(env);
}

// Lets a finalizer put off work that it may not do during a collection, such as running script, by
// queueing a second finalizer.
VOPI_EXTERN vopi_status vorn_api_post_finalizer(vorn_api_basic_env env,
                                                vopi_finalize finalize_cb,
                                                void* finalize_data,
                                                void* finalize_hint) {
  // Checks only that there is an environment, not that no collection is under way, since
  // finalizers are the intended callers.
  CHECK_ENV(env);
  env->EnqueueFinalizer(v8impl::TrackedFinalizer::New(
      env, finalize_cb, finalize_data, finalize_hint));
  return vopi_clear_last_error(env);
}

// ---------------------------------------------------------------------------
// References and handle scopes

VOPI_EXTERN vopi_status vopi_create_reference(vopi_env env, vopi_value value,
                                              uint32_t initial_refcount,
                                              vopi_ref* result) {
  // The new reference belongs to the add-on and lasts until vopi_delete_reference. With an initial
  // count of 0 the value may be collected while the reference still exists.
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, value);
  CHECK_ARG(env, result);
  Local<Value> v = V8LocalValueFromJsValue(value);
  // Add-ons built for an interface version below 10 may refer only to objects, functions and
  // symbols. From version 10 on, primitives such as strings and numbers are accepted as well.
  if (env->module_api_version < 10) {
    RETURN_STATUS_IF_FALSE(
        env, v->IsObject() || v->IsFunction() || v->IsSymbol(),
        vopi_invalid_argument);
  }
  *result = reinterpret_cast<vopi_ref>(v8impl::Reference::New(
      env, v, initial_refcount, v8impl::Ownership::kUserland));
  return vopi_clear_last_error(env);
}

// Works at whatever count the reference has. The handle is dead afterwards, and later calls with
// it are a mistake that CHECK_LIVE_REF in the calls below is there to catch.
VOPI_EXTERN vopi_status vopi_delete_reference(vorn_api_basic_env env,
                                              vopi_ref ref) {
  // Like vorn_api_post_finalizer, this does not refuse calls during a collection, so a finalizer
  // can delete its own reference.
  CHECK_ENV(env);
  CHECK_LIVE_REF(env, ref);
  delete reinterpret_cast<v8impl::Reference*>(ref);
  return vopi_clear_last_error(env);
}

// Raises the count by one; while it is above 0 the value is kept alive. Each call needs a matching
// vopi_reference_unref.
VOPI_EXTERN vopi_status vopi_reference_ref(vopi_env env, vopi_ref ref,
                                           uint32_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_LIVE_REF(env, ref);
  uint32_t count = reinterpret_cast<v8impl::Reference*>(ref)->Ref();
  if (result != nullptr) *result = count;
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_reference_unref(vopi_env env, vopi_ref ref,
                                             uint32_t* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_LIVE_REF(env, ref);
  v8impl::Reference* reference = reinterpret_cast<v8impl::Reference*>(ref);
  // The count is unsigned, so lowering it from 0 would wrap to 4294967295 and hold the value for
  // good. The call is refused instead.
  if (reference->refcount() == 0)
    return vopi_set_last_error(env, vopi_unknown_failure);
  uint32_t count = reference->Unref();
  if (result != nullptr) *result = count;
  return vopi_clear_last_error(env);
}

// The handle it returns keeps the value alive for the current handle scope, which is how native
// code should use a reference with a count of 0.
VOPI_EXTERN vopi_status vopi_get_reference_value(vopi_env env, vopi_ref ref,
                                                 vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_LIVE_REF(env, ref);
  CHECK_ARG(env, result);
  // Empty when the value has been collected. The caller then gets a null *result with a success
  // status, so the pointer must be tested before use.
  Local<Value> v = reinterpret_cast<v8impl::Reference*>(ref)->Get(env);
  *result = v.IsEmpty() ? nullptr : JsValueFromV8LocalValue(v);
  return vopi_clear_last_error(env);
}

// Lets native code free handles before its callback returns, for example once per turn of a long
// loop, where they would otherwise pile up until the end.
VOPI_EXTERN vopi_status vopi_open_handle_scope(vopi_env env,
                                               vopi_handle_scope* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  auto* scope = new vopi_handle_scope_record(env->isolate);
  // The stack holds both kinds of scope in order of opening, and the count rises with it. Opening
  // and closing must change the two together, because closing checks both.
  env->handle_scope_stack.push_back(scope);
  env->open_handle_scopes++;
  *result = reinterpret_cast<vopi_handle_scope>(scope);
  return vopi_clear_last_error(env);
}

VOPI_EXTERN vopi_status vopi_close_handle_scope(vopi_env env,
                                                vopi_handle_scope scope) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, scope);
  if (env->open_handle_scopes == 0) return vopi_invalid_handle_scope_usage;
  // Scopes are a stack in the engine: closing any other than the innermost
  // would free slots still in use.
  if (env->handle_scope_stack.empty() ||
      env->handle_scope_stack.back() != scope)
    return vopi_invalid_handle_scope_usage;
  env->handle_scope_stack.pop_back();
  env->open_handle_scopes--;
  // Deleting the record runs the V8 scope's destructor, which frees the handles made since it was
  // opened. A vopi_value from that time must not be used any more.
  delete reinterpret_cast<vopi_handle_scope_record*>(scope);
  return vopi_clear_last_error(env);
}

// Like vopi_open_handle_scope, but one handle can be saved from it. It goes on the same stack, so
// the two kinds must also nest properly with each other.
VOPI_EXTERN vopi_status vopi_open_escapable_handle_scope(
    vopi_env env, vopi_escapable_handle_scope* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, result);
  auto* scope = new vopi_escapable_scope_record(env->isolate);
  env->handle_scope_stack.push_back(scope);
  env->open_handle_scopes++;
  *result = reinterpret_cast<vopi_escapable_handle_scope>(scope);
  return vopi_clear_last_error(env);
}

// Follows the same innermost-first rule as the plain scope. The handle passed out by
// vopi_escape_handle stays good, as it lives in the scope outside this one.
VOPI_EXTERN vopi_status vopi_close_escapable_handle_scope(
    vopi_env env, vopi_escapable_handle_scope scope) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, scope);
  if (env->open_handle_scopes == 0) return vopi_invalid_handle_scope_usage;
  if (env->handle_scope_stack.empty() ||
      env->handle_scope_stack.back() != scope)
    return vopi_invalid_handle_scope_usage;
  env->handle_scope_stack.pop_back();
  env->open_handle_scopes--;
  delete reinterpret_cast<vopi_escapable_scope_record*>(scope);
  return vopi_clear_last_error(env);
}

// Copies one handle into the scope around the given one, so it survives the close. The scope has
// to be open but need not be the innermost.
VOPI_EXTERN vopi_status vopi_escape_handle(vopi_env env,
                                           vopi_escapable_handle_scope scope,
                                           vopi_value escapee,
                                           vopi_value* result) {
  CHECK_ENV_NOT_IN_GC(env);
  CHECK_ARG(env, scope);
  CHECK_ARG(env, escapee);
  CHECK_ARG(env, result);
  // Only an open scope may be escaped from; a closed one is freed.
  RETURN_STATUS_IF_FALSE(
      env,
      std::find(env->handle_scope_stack.begin(), env->handle_scope_stack.end(),
                static_cast<void*>(scope)) != env->handle_scope_stack.end(),
      vopi_invalid_argument);
  auto* record = reinterpret_cast<vopi_escapable_scope_record*>(scope);
  // One escape per scope, because V8 reserves a single slot in the outer scope when an escapable
  // scope opens. A second call gets its own status and the first escaped handle stays valid.
  RETURN_STATUS_IF_FALSE(env, !record->escape_called,
                         vopi_escape_already_called);
  record->escape_called = true;
  *result = JsValueFromV8LocalValue(
      record->scope.Escape(V8LocalValueFromJsValue(escapee)));
  return vopi_clear_last_error(env);
}

}  // extern "C"
