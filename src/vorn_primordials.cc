// The bulk of the primordials: every static and prototype member of the
// language's namespaces and constructors, copied under its new name. The
// per-context script ("internal/per_context/primordials") does the rest.
// This runs for every new context, in the plain interpreter's place: done
// here it costs a fraction of the same loops in script.
//
// Members taken with their receiver first (prototype methods, accessors)
// and Promise's statics are not made here: their original functions stay
// under their new names, listed in two arrays on the primordials object,
// `pendingUncurry` and `pendingBind`, and the script replaces each with a
// function of its own. The engine makes every bound function from one
// shared script, whose inner call stops being optimised once it has seen a
// few different targets: primordials made with bind() would all pay that.

#include "vorn_primordials.h"

#include <string>
#include <string_view>
#include <vector>

#include "util.h"
#include "v8-own-property.h"

namespace vorn {

namespace {

// Member names are ASCII.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Namespaces: statics only.
constexpr const char* kNamespaces[] = {"Atomics", "JSON", "Math", "Proxy", "Reflect"};

// Constructors: the value, its statics and its prototype's members. A
// constructor this engine lacks is left out rather than faked.
constexpr const char* kConstructors[] = {
    "AggregateError", "Array",          "ArrayBuffer",       "BigInt",
    "BigInt64Array",  "BigUint64Array", "Boolean",           "DataView",
    "Date",           "Error",          "EvalError",         "FinalizationRegistry",
    "Float32Array",   "Float64Array",   "Function",          "Int16Array",
    "Int32Array",     "Int8Array",      "Iterator",          "Map",
    "Number",         "Object",         "RangeError",        "ReferenceError",
    "RegExp",         "Set",            "String",            "Symbol",
    "SyntaxError",    "TypeError",      "URIError",          "Uint16Array",
    "Uint32Array",    "Uint8Array",     "Uint8ClampedArray", "WeakMap",
    "WeakRef",        "WeakSet",
};

constexpr const char* kGlobalFunctions[] = {
    "decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent",
    "escape",    "eval",               "unescape",
};

// How a member's function value is turned into its primordial.
enum class Convert {
  kNone,     // statics: the value itself
  kBindTo,   // statics that need their constructor as receiver (pendingBind)
  kUncurry,  // prototype members: the receiver becomes the first argument
             // (pendingUncurry)
};

class Copier {
 public:
  Copier(v8::Local<v8::Context> context, v8::Local<v8::Object> primordials)
      : isolate_(context->GetIsolate()),
        context_(context),
        dest_(primordials) {}

  bool Run();

 private:
  v8::MaybeLocal<v8::Value> GetGlobal(const char* name) {
    return context_->Global()->Get(context_, Name(name));
  }
  v8::Local<v8::String> Name(std::string_view name) {
    return v8::String::NewFromUtf8(isolate_, name.data(), v8::NewStringType::kInternalized,
                                   static_cast<int>(name.size()))
        .ToLocalChecked();
  }
  bool Set(std::string_view name, v8::Local<v8::Value> value) {
    return dest_->Set(context_, Name(name), value).IsJust();
  }
  // bind.call(target, args...): the original bind, whatever user code does
  // later.
  v8::MaybeLocal<v8::Value> Bind(v8::Local<v8::Value> target, int argc,
                                 v8::Local<v8::Value> argv[]) {
    return bind_->Call(context_, target, argc, argv);
  }
  // An original function for the script to make a primordial of: left
  // under the member's name (writable, not enumerable, configurable, as the
  // script's form will be) and listed.
  // The lists are made whole at the end (an element set each cost more
  // than the rest of listing).
  bool Pending(std::vector<v8::Local<v8::Value>>& list, const std::string& name,
               v8::Local<v8::Value> fn) {
    v8::Local<v8::String> key = Name(name);
    v8::PropertyDescriptor descriptor(fn, true);
    descriptor.set_enumerable(false);
    descriptor.set_configurable(true);
    if (dest_->DefineProperty(context_, key, descriptor).IsNothing())
      return false;
    list.push_back(key);
    return true;
  }

  bool NewKey(v8::Local<v8::Value> key, std::string* out);
  bool CopyMembers(v8::Local<v8::Object> src, const std::string& prefix, Convert convert);
  bool CopyMember(v8::Local<v8::Object> src, v8::Local<v8::Value> key,
                  const std::string& prefix, Convert convert);

  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> dest_;
  v8::Local<v8::Function> bind_;
  v8::Local<v8::Function> call_;
  v8::Local<v8::Function> apply_;
  std::vector<v8::Local<v8::Value>> pending_uncurry_;
  std::vector<v8::Local<v8::Value>> pending_bind_;
};

// "push" gives "Push"; Symbol.iterator gives "SymbolIterator".
bool Copier::NewKey(v8::Local<v8::Value> key, std::string* out) {
  if (key->IsSymbol()) {
    v8::Local<v8::Value> description = key.As<v8::Symbol>()->Description(isolate_);
    if (!description->IsString()) return false;
    std::string text = *v8::String::Utf8Value(isolate_, description);
    // "Symbol.iterator": the name after the dot.
    if (text.size() < 8) return false;
    *out = "Symbol";
    out->push_back(AsciiUpper(text[7]));
    out->append(text, 8);
    return true;
  }
  v8::Local<v8::String> string;
  if (!key->ToString(context_).ToLocal(&string)) return false;
  *out = *v8::String::Utf8Value(isolate_, string);
  if (!out->empty()) (*out)[0] = AsciiUpper((*out)[0]);
  return true;
}

bool Copier::CopyMember(v8::Local<v8::Object> src, v8::Local<v8::Value> key,
                        const std::string& prefix, Convert convert) {
  std::string new_key;
  v8::OwnProperty found;
  if (!NewKey(key, &new_key) ||
      v8::OwnProperty::Read(context_, src, key.As<v8::Name>(), &found).IsNothing() ||
      found.kind == v8::OwnProperty::Kind::kAbsent) {
    return false;
  }
  if (found.kind == v8::OwnProperty::Kind::kAccessor) {
    if (!Pending(pending_uncurry_, prefix + "Get" + new_key, found.getter)) return false;
    if (found.setter->IsUndefined()) return true;
    return Pending(pending_uncurry_, prefix + "Set" + new_key, found.setter);
  }

  std::string name = prefix + new_key;
  if (found.value->IsFunction() && convert != Convert::kNone) {
    return Pending(convert == Convert::kUncurry ? pending_uncurry_ : pending_bind_, name,
                   found.value);
  }
  v8::PropertyDescriptor descriptor(found.value, found.writable);
  descriptor.set_enumerable(found.enumerable);
  descriptor.set_configurable(found.configurable);
  return dest_->DefineProperty(context_, Name(name), descriptor).IsJust();
}

bool Copier::CopyMembers(v8::Local<v8::Object> src, const std::string& prefix,
                         Convert convert) {
  v8::Local<v8::Array> keys;
  if (!src->GetOwnPropertyNames(context_, v8::ALL_PROPERTIES, v8::KeyConversionMode::kConvertToString)
           .ToLocal(&keys)) {
    return false;
  }
  // No scope of its own per member: the pending names stay listed until
  // the end (a start copies some 700 members; their handles are few).
  for (uint32_t i = 0; i < keys->Length(); i++) {
    v8::Local<v8::Value> key;
    if (!keys->Get(context_, i).ToLocal(&key) || !CopyMember(src, key, prefix, convert))
      return false;
  }
  return true;
}

bool Copier::Run() {
  // Taken before anything could replace them.
  v8::Local<v8::Value> function_value, function_prototype, bind, call, apply;
  if (!GetGlobal("Function").ToLocal(&function_value) || !function_value->IsObject() ||
      !function_value.As<v8::Object>()->Get(context_, Name("prototype")).ToLocal(&function_prototype) ||
      !function_prototype->IsObject()) {
    return false;
  }
  v8::Local<v8::Object> proto = function_prototype.As<v8::Object>();
  if (!proto->Get(context_, Name("bind")).ToLocal(&bind) || !bind->IsFunction() ||
      !proto->Get(context_, Name("call")).ToLocal(&call) || !call->IsFunction() ||
      !proto->Get(context_, Name("apply")).ToLocal(&apply) || !apply->IsFunction()) {
    return false;
  }
  bind_ = bind.As<v8::Function>();
  call_ = call.As<v8::Function>();
  apply_ = apply.As<v8::Function>();

  // uncurryThis = bind.bind(call); applyBind = bind.bind(apply).
  v8::Local<v8::Value> uncurry_this, apply_bind;
  v8::Local<v8::Value> call_arg[] = {call_};
  v8::Local<v8::Value> apply_arg[] = {apply_};
  if (!Bind(bind_, 1, call_arg).ToLocal(&uncurry_this) || !Set("uncurryThis", uncurry_this) ||
      !Bind(bind_, 1, apply_arg).ToLocal(&apply_bind) || !Set("applyBind", apply_bind)) {
    return false;
  }

  // Plain values.
  for (const char* name : {"Proxy", "globalThis"}) {
    v8::Local<v8::Value> value;
    if (!GetGlobal(name).ToLocal(&value) || !Set(name, value)) return false;
  }
  for (const char* name : kGlobalFunctions) {
    v8::Local<v8::Value> value;
    if (!GetGlobal(name).ToLocal(&value) || !Set(name, value)) return false;
  }
  for (const char* name : kNamespaces) {
    v8::Local<v8::Value> value;
    if (!GetGlobal(name).ToLocal(&value)) return false;
    if (value->IsUndefined()) continue;
    if (!value->IsObject() || !CopyMembers(value.As<v8::Object>(), name, Convert::kNone))
      return false;
  }
  for (const char* name : kConstructors) {
    v8::Local<v8::Value> value, prototype;
    if (!GetGlobal(name).ToLocal(&value)) return false;
    if (value->IsUndefined()) continue;
    if (!value->IsObject() || !Set(name, value) ||
        !CopyMembers(value.As<v8::Object>(), name, Convert::kNone) ||
        !value.As<v8::Object>()->Get(context_, Name("prototype")).ToLocal(&prototype) ||
        !prototype->IsObject() ||
        !CopyMembers(prototype.As<v8::Object>(), std::string(name) + "Prototype",
                     Convert::kUncurry)) {
      return false;
    }
  }

  // Promise statics need Promise as their receiver.
  v8::Local<v8::Value> promise, promise_prototype;
  if (!GetGlobal("Promise").ToLocal(&promise) || !promise->IsObject() ||
      !Set("Promise", promise) ||
      !CopyMembers(promise.As<v8::Object>(), "Promise", Convert::kBindTo) ||
      !promise.As<v8::Object>()->Get(context_, Name("prototype")).ToLocal(&promise_prototype) ||
      !promise_prototype->IsObject() ||
      !CopyMembers(promise_prototype.As<v8::Object>(), "PromisePrototype", Convert::kUncurry)) {
    return false;
  }

  // The built-in scripts define many properties while a start runs; this
  // one reads their descriptors natively (see v8-own-property.h).
  v8::Local<v8::Function> quick_define, quick_reflect_define;
  if (!v8::NewQuickDefineProperty(context_).ToLocal(&quick_define) ||
      !Set("ObjectDefineProperty", quick_define) ||
      !v8::NewQuickDefineProperty(context_, v8::QuickDefineOf::kReflect)
           .ToLocal(&quick_reflect_define) ||
      !Set("ReflectDefineProperty", quick_reflect_define)) {
    return false;
  }

  // The common prototype of the typed-array constructors; its statics take
  // the constructor as first argument.
  v8::Local<v8::Value> uint8_array, typed_array, typed_array_prototype;
  if (!GetGlobal("Uint8Array").ToLocal(&uint8_array) || !uint8_array->IsObject()) return false;
  typed_array = uint8_array.As<v8::Object>()->GetPrototypeV2();
  if (!typed_array->IsObject() || !Set("TypedArray", typed_array) ||
      !CopyMembers(typed_array.As<v8::Object>(), "TypedArray",
                   Convert::kUncurry) ||
      !typed_array.As<v8::Object>()
           ->Get(context_, Name("prototype"))
           .ToLocal(&typed_array_prototype) ||
      !typed_array_prototype->IsObject() ||
      !CopyMembers(typed_array_prototype.As<v8::Object>(),
                   "TypedArrayPrototype", Convert::kUncurry)) {
    return false;
  }
  return Set("pendingUncurry", v8::Array::New(isolate_, pending_uncurry_.data(),
                                              pending_uncurry_.size())) &&
         Set("pendingBind", v8::Array::New(isolate_, pending_bind_.data(),
                                           pending_bind_.size()));
}

}  // namespace

v8::Maybe<void> CopyLanguageBuiltins(v8::Local<v8::Context> context,
                                     v8::Local<v8::Object> primordials) {
  v8::HandleScope scope(context->GetIsolate());
  Copier copier(context, primordials);
  if (!copier.Run()) return v8::Nothing<void>();
  return v8::JustVoid();
}

}  // namespace vorn
