// The "util" binding: engine-level inspection helpers for the built-in
// scripts (promise, proxy and collection internals, stacks, lazy module
// properties, .env parsing, handle types) and the isolate's private symbols.
#include <uv.h>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "v8-fast-api-calls.h"
#include "vorn_binding.h"
#include "vorn_dotenv.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {
namespace util {

using v8::Array;
using v8::CFunction;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Promise;
using v8::Proxy;
using v8::String;
using v8::Value;

namespace {

// Makes an ordinary, non-internalized string from NUL-terminated Latin-1 text; with no length
// given, the engine measures it. Inside this namespace it hides the helper of the same name in
// util.h, which internalizes its result. ToLocalChecked() aborts if the string cannot be created.
Local<String> OneByteString(Isolate* isolate, const char* text) {
  return String::NewFromOneByte(isolate,
                                reinterpret_cast<const uint8_t*>(text))
      .ToLocalChecked();
}

// Maps libuv's guess for a descriptor to a small stable number, so scripts do not depend on the
// values of libuv's enum. Both the slow and the fast callback go through here, which keeps their
// answers the same. A terminal gives 1, a regular file 3, and a descriptor libuv cannot classify
// gives 5 rather than an error.
uint32_t HandleTypeCode(int fd) {
  switch (uv_guess_handle(fd)) {
    case UV_TCP:
      return 0;
    case UV_TTY:
      return 1;
    case UV_UDP:
      return 2;
    case UV_FILE:
      return 3;
    case UV_NAMED_PIPE:
      return 4;
    case UV_UNKNOWN_HANDLE:
      return 5;
    default:
      // A handle type without a code of its own aborts the process, so a new kind of guess needs a
      // case above.
      UNREACHABLE();
  }
}

}  // namespace

// Returns [state] for a pending promise and [state, result] for a settled one: pending gives [0],
// fulfilled with 7 gives [1, 7], rejected with an error gives [2, error]. A value that is not a
// promise yields undefined.
void GetPromiseDetails(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsPromise()) return;
  Isolate* isolate = args.GetIsolate();
  Local<Promise> promise = args[0].As<Promise>();
  int state = promise->State();
  Local<Value> values[2] = {Integer::New(isolate, state)};
  size_t count = 1;
  // Result() may only be asked of a settled promise, so the second slot stays empty while pending,
  // and count keeps that empty handle out of the array.
  if (state != Promise::PromiseState::kPending) values[count++] = promise->Result();
  args.GetReturnValue().Set(Array::New(isolate, values, count));
}

// Reads the proxy's internals directly, so none of its traps run. With one argument, or true as
// the second, the result is [target, handler]; any other second argument gives the bare target. A
// value that is not a proxy yields undefined.
void GetProxyDetails(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsProxy()) return;
  Isolate* isolate = args.GetIsolate();
  Local<Proxy> proxy = args[0].As<Proxy>();
  if (args.Length() == 1 || args[1]->IsTrue()) {
    Local<Value> pair[] = {proxy->GetTarget(), proxy->GetHandler()};
    args.GetReturnValue().Set(Array::New(isolate, pair, 2));
  } else {
    args.GetReturnValue().Set(proxy->GetTarget());
  }
}

// Slow path of guessHandleType. The argument is converted as script would convert it, which can
// run user code and throw; in that case the exception is left pending and nothing is returned.
void GuessHandleType(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  int32_t fd;
  if (!args[0]->Int32Value(isolate->GetCurrentContext()).To(&fd)) return;
  // Reachable from user scripts: refuse rather than abort.
  if (fd < 0) {
    THROW_ERR_OUT_OF_RANGE(isolate, "The \"fd\" argument must be >= 0");
    return;
  }
  args.GetReturnValue().Set(HandleTypeCode(fd));
}

// Fast path that optimized code can call without building a FunctionCallbackInfo. It has no way
// here to throw, so it does nothing beyond the shared mapping.
uint32_t FastGuessHandleType(Local<Value> /*receiver*/, uint32_t fd) {
  return HandleTypeCode(static_cast<int>(fd));
}

// Kept at namespace scope because its address is handed to SetFastMethodNoSideEffect and the same
// object is registered as an external reference; it must outlive every context that installs the
// function.
CFunction fast_guess_handle_type_(CFunction::Make(FastGuessHandleType));

// Parses .env text into an object of string properties. Wrong argument count or type throws a
// TypeError instead of aborting.
void ParseEnv(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (args.Length() != 1 || !args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"content\" argument must be a string");
    return;
  }
  // Declared before dotenv, so the text behind the view passed to ParseContent is still alive
  // until the parser has been destroyed.
  Utf8Value content(isolate, args[0]);
  Dotenv dotenv;
  dotenv.ParseContent(content.ToStringView());
  Local<Context> context = isolate->GetCurrentContext();
  // The null prototype makes the result a plain dictionary: a key such as "__proto__" becomes an
  // own property, and lookups never find names inherited from Object.prototype.
  Local<Object> result =
      Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
  for (const auto& [key, value] : dotenv.entries()) {
    Local<String> name, text;
    // Sizes are passed explicitly, so neither key nor value needs a terminating NUL. If a string
    // cannot be made or stored, the function returns undefined and drops the partly filled object.
    if (!String::NewFromUtf8(isolate, key.data(), v8::NewStringType::kNormal,
                             static_cast<int>(key.size()))
             .ToLocal(&name) ||
        !String::NewFromUtf8(isolate, value.data(),
                             v8::NewStringType::kNormal,
                             static_cast<int>(value.size()))
             .ToLocal(&text) ||
        result->Set(context, name, text).IsNothing()) {
      return;
    }
  }
  args.GetReturnValue().Set(result);
}

// The first frame outside the built-in scripts decides whether the caller
// lives inside a package directory.
void IsInsideVornModules(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  // The limit counts all captured frames, including the built-in ones skipped below. If ten
  // built-in frames come first, the default limit leaves no user frame to inspect and the answer
  // is false.
  int frames_limit = 10;
  if (args.Length() > 0 && args[0]->IsInt32())
    frames_limit = args[0].As<v8::Int32>()->Value();
  Local<v8::StackTrace> stack =
      v8::StackTrace::CurrentStackTrace(isolate, frames_limit);
  bool result = false;
  for (int i = 0; i < stack->GetFrameCount(); ++i) {
    Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
    Local<String> script_name = frame->GetScriptName();
    // Frames without a script name, such as unnamed evaluated code, cannot be placed in a
    // directory, so the search moves on to their caller.
    if (script_name.IsEmpty() || script_name->Length() == 0) continue;
    Utf8Value name(isolate, script_name);
    std::string_view text = name.ToStringView();
    if (text.size() >= 5 && text.substr(0, 5) == "vorn:") continue;
    // Separators are required on both sides, in all four combinations, so mixed Windows paths
    // match too. "/app/vorn_modules/x/index.js" matches, while "/app/my_vorn_modules/x.js" does
    // not.
    result = text.find("/vorn_modules/") != std::string_view::npos ||
             text.find("\\vorn_modules\\") != std::string_view::npos ||
             text.find("/vorn_modules\\") != std::string_view::npos ||
             text.find("\\vorn_modules/") != std::string_view::npos;
    break;
  }
  args.GetReturnValue().Set(result);
}

// Runs when a property set up by DefineLazyProperties is first read: it loads the module whose id
// travels in info.Data() and returns the export with the same name as the property. The engine
// then replaces the accessor with a plain data property, so later reads do not come back here.
void DefineLazyPropertiesGetter(Local<v8::Name> name,
                                const v8::PropertyCallbackInfo<Value>& info) {
  Isolate* isolate = info.GetIsolate();
  Local<Value> receiver = info.This();
  Local<Context> context;
  Realm* realm = nullptr;
  if (receiver->IsObject() &&
      receiver.As<Object>()->GetCreationContext().ToLocal(&context)) {
    // The realm comes from the receiver's creation context, not the current one, so the module is
    // loaded by the realm the object belongs to. A receiver that is not an object, or has no
    // realm, throws.
    realm = Realm::GetCurrent(context);
  }
  if (realm == nullptr) {
    THROW_ERR_INVALID_INVOCATION(isolate);
    return;
  }
  Local<v8::Function> require = realm->builtin_module_require();
  Local<Value> arg = info.Data();
  Local<Value> exports;
  // If require or the property read throws, returning without a value lets that exception reach
  // the script that read the property.
  if (require.IsEmpty() ||
      !require->Call(context, v8::Null(isolate), 1, &arg).ToLocal(&exports) ||
      !exports->IsObject()) {
    return;
  }
  Local<Value> value;
  if (!exports.As<Object>()->Get(context, name).ToLocal(&value)) return;
  info.GetReturnValue().Set(value);
}

// Installs one lazy getter per key; no module is loaded here. The argument checks abort the
// process, so callers must pass exactly these types.
void DefineLazyProperties(const FunctionCallbackInfo<Value>& args) {
  // target, module id, keys[, enumerable]
  CHECK_GE(args.Length(), 3);
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsString());
  CHECK(args[2]->IsArray());
  CHECK(args.Length() == 3 || args[3]->IsBoolean());
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  // Properties are enumerable unless the fourth argument is false.
  const auto attribute = (args.Length() == 3 || args[3]->IsTrue())
                             ? v8::PropertyAttribute::None
                             : v8::PropertyAttribute::DontEnum;
  Local<Object> target = args[0].As<Object>();
  Local<Value> id = args[1];
  Local<Array> keys = args[2].As<Array>();
  // Keys are installed one by one; if a step throws, those already defined stay on the target.
  for (uint32_t i = 0; i < keys->Length(); i++) {
    Local<Value> key;
    if (!keys->Get(context, i).ToLocal(&key)) return;
    CHECK(key->IsString());
    if (target
            ->SetLazyDataProperty(context, key.As<String>(),
                                  DefineLazyPropertiesGetter, id, attribute)
            .IsNothing()) {
      return;
    }
  }
}

// Returns [line, column, file] for the caller of the function that called this one. Frame 0 is
// that function and frame 1 its caller, so anything but two frames means there is no caller to
// report, and the result is undefined.
void GetCallerLocation(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<v8::StackTrace> trace = v8::StackTrace::CurrentStackTrace(isolate, 2);
  if (trace->GetFrameCount() != 2) return;
  Local<v8::StackFrame> frame = trace->GetFrame(isolate, 1);
  Local<String> file = frame->GetScriptNameOrSourceURL();
  if (file.IsEmpty() || file->Length() == 0) return;
  Local<Value> ret[] = {Integer::New(isolate, frame->GetLineNumber()),
                        Integer::New(isolate, frame->GetColumn()), file};
  args.GetReturnValue().Set(Array::New(isolate, ret, arraysize(ret)));
}

// Lists a collection's or iterator's contents without running its script-visible iteration.
// Key-value collections come back flat: a Map of a to 1 gives ["a", 1]. A second argument of any
// value changes the result to [entries, isKeyValue], which lets the caller tell such pairs from a
// Set's plain items.
void PreviewEntries(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsObject()) return;
  Isolate* isolate = args.GetIsolate();
  bool is_key_value;
  Local<Array> entries;
  if (!args[0].As<Object>()->PreviewEntries(&is_key_value).ToLocal(&entries))
    return;
  if (args.Length() < 2) {
    args.GetReturnValue().Set(entries);
    return;
  }
  Local<Value> ret[] = {entries, v8::Boolean::New(isolate, is_key_value)};
  args.GetReturnValue().Set(Array::New(isolate, ret, arraysize(ret)));
}

// Lists own keys without array indices. The second argument is a bit mask of the filter constants
// exported by Initialize: for ["a"] with an extra property foo, 0 gives length and foo, while
// ONLY_ENUMERABLE (2) gives only foo. Masks combine, so 2 | 16 also leaves out symbols.
void GetOwnNonIndexProperties(const FunctionCallbackInfo<Value>& args) {
  Local<Context> context = args.GetIsolate()->GetCurrentContext();
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsUint32());
  Local<Object> object = args[0].As<Object>();
  const auto filter = static_cast<v8::PropertyFilter>(
      args[1]->Uint32Value(context).FromJust());
  Local<Array> properties;
  if (!object
           ->GetPropertyNames(context, v8::KeyCollectionMode::kOwnOnly, filter,
                              v8::IndexFilter::kSkipIndices)
           .ToLocal(&properties)) {
    return;
  }
  args.GetReturnValue().Set(properties);
}

void GetConstructorName(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  args.GetReturnValue().Set(args[0].As<Object>()->GetConstructorName());
}

// The address is returned as a BigInt because a script number holds integers exactly only up to
// 2^53, which a 64-bit pointer may exceed.
void GetExternalValue(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsExternal());
  Isolate* isolate = args.GetIsolate();
  void* ptr = args[0].As<v8::External>()->Value();
  args.GetReturnValue().Set(v8::BigInt::NewFromUnsigned(
      isolate, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr))));
}

// Returns up to the requested number of call sites, nearest first, as null-prototype records.
// Asking for 5 captures 6 frames and drops frame 0; a shallower stack simply gives fewer records.
// A count outside 1 to 200 aborts.
void GetCallSites(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsUint32());
  const uint32_t frames = args[0].As<v8::Uint32>()->Value();
  CHECK(frames >= 1 && frames <= 200);
  // Frame 0 is the built-in wrapper that called us.
  Local<v8::StackTrace> stack =
      v8::StackTrace::CurrentStackTrace(isolate, frames + 1);
  // The order must match the values array below, since the template pairs names and values by
  // position. The column is stored twice, as columnNumber and as column.
  static constexpr std::string_view kNames[] = {
      "functionName", "scriptId",     "scriptName",
      "lineNumber",   "columnNumber", "column"};
  Local<v8::DictionaryTemplate> templ =
      v8::DictionaryTemplate::New(isolate, kNames);
  std::vector<Local<Value>> records;
  for (int i = 1; i < stack->GetFrameCount(); ++i) {
    Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
    Local<Value> script_id;
    if (!ToV8Value(context, std::to_string(frame->GetScriptId()), isolate)
             .ToLocal(&script_id)) {
      return;
    }
    Local<Value> column = Integer::NewFromUnsigned(isolate, frame->GetColumn());
    v8::MaybeLocal<Value> values[] = {
        frame->GetFunctionName(),
        script_id,
        frame->GetScriptName(),
        Integer::NewFromUnsigned(isolate, frame->GetLineNumber()),
        column,
        column,
    };
    Local<Object> record = templ->NewInstance(context, values);
    if (record.IsEmpty() ||
        record->SetPrototype(context, v8::Null(isolate)).IsNothing()) {
      return;
    }
    records.push_back(record);
  }
  args.GetReturnValue().Set(
      Array::New(isolate, records.data(), records.size()));
}

// Blocks the whole calling thread for the given number of milliseconds, so no script or event loop
// work runs on it meanwhile.
void Sleep(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsUint32());
  uv_sleep(args[0].As<v8::Uint32>()->Value());
}

// Tells whether the view's ArrayBuffer already exists. The engine can keep a small typed array's
// bytes inside the object and create the buffer only when asked, so reading .buffer to find out
// would itself create it.
void ArrayBufferViewHasBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsArrayBufferView());
  args.GetReturnValue().Set(args[0].As<v8::ArrayBufferView>()->HasBuffer());
}

// Creates a SharedArrayBuffer and reports a bad size or failed allocation as a RangeError. An
// exception thrown while converting the length is passed on.
void ConstructSharedArrayBuffer(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  int64_t length;
  if (!args[0]->IntegerValue(isolate->GetCurrentContext()).To(&length))
    return;
  // The bound is 2^53, one above the largest safe integer: 9007199254740991 passes on to the
  // allocation, 9007199254740992 and -1 throw.
  if (length < 0 || length >= static_cast<int64_t>(9007199254740992LL)) {
    isolate->ThrowException(v8::Exception::RangeError(
        FIXED_ONE_BYTE_STRING(isolate, "Invalid array buffer length")));
    return;
  }
  Local<v8::SharedArrayBuffer> buffer;
  // MaybeNew returns an empty handle when memory cannot be had, where New would end the process.
  if (!v8::SharedArrayBuffer::MaybeNew(isolate, static_cast<size_t>(length))
           .ToLocal(&buffer)) {
    isolate->ThrowException(v8::Exception::RangeError(
        FIXED_ONE_BYTE_STRING(isolate, "Array buffer allocation failed")));
    return;
  }
  args.GetReturnValue().Set(buffer);
}

// Marking as handled keeps a rejection from being reported as unhandled; marking as silent also
// keeps the debugger from pausing on it.
void MarkPromiseAsHandled(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsPromise());
  Local<Promise> promise = args[0].As<Promise>();
  promise->MarkAsHandled();
  promise->MarkAsSilent();
}

// Lists the native addresses a startup snapshot may contain, since the engine can only serialize
// functions whose addresses it knows. Every callback installed in Initialize needs an entry here,
// as does DefineLazyPropertiesGetter, which is reached only through the properties it serves.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetPromiseDetails);
  registry->Register(GetProxyDetails);
  registry->Register(GetCallerLocation);
  registry->Register(PreviewEntries);
  registry->Register(GetCallSites);
  registry->Register(GetOwnNonIndexProperties);
  registry->Register(GetConstructorName);
  registry->Register(GetExternalValue);
  registry->Register(Sleep);
  registry->Register(ArrayBufferViewHasBuffer);
  registry->Register(GuessHandleType);
  registry->Register(fast_guess_handle_type_);
  registry->Register(ParseEnv);
  registry->Register(IsInsideVornModules);
  registry->Register(DefineLazyProperties);
  registry->Register(DefineLazyPropertiesGetter);
  registry->Register(ConstructSharedArrayBuffer);
  registry->Register(MarkPromiseAsHandled);
}

// Fills the binding object for one context: private symbols, constants, then functions. Failures
// here abort, since the built-in scripts cannot work with a half-filled binding.
void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  Environment* env = Environment::GetCurrent(context);
  IsolateData* isolate_data = env->isolate_data();
  {
    // The isolate's private symbols, for scripts to use as keys.
    Local<v8::ObjectTemplate> templ = v8::ObjectTemplate::New(isolate);
// An object template is used because it accepts any engine data as a value, whereas Object::Set
// takes only script values and a private symbol is not one.
#define V(PropertyName, _)                                               \
  templ->Set(FIXED_ONE_BYTE_STRING(isolate, #PropertyName),              \
             isolate_data->PropertyName());
    PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V)
#undef V
    target
        ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "privateSymbols"),
              templ->NewInstance(context).ToLocalChecked())
        .Check();
  }
  Local<Object> constants = Object::New(isolate);
  struct Constant {
    const char* name;
    int value;
  };
  // These numbers are written out by hand and must agree with the native side: kPending,
  // kFulfilled and kRejected with the state GetPromiseDetails returns, and the property filters
  // with v8::PropertyFilter, to which GetOwnNonIndexProperties casts its argument.
  static const Constant kConstants[] = {
      {"kPending", 0},          {"kFulfilled", 1},
      {"kRejected", 2},         {"kExiting", 0},
      {"kExitCode", 1},         {"kHasExitCode", 2},
      {"ALL_PROPERTIES", 0},    {"ONLY_WRITABLE", 1},
      {"ONLY_ENUMERABLE", 2},   {"ONLY_CONFIGURABLE", 4},
      {"SKIP_STRINGS", 8},      {"SKIP_SYMBOLS", 16},
      {"kDisallowCloneAndTransfer", 0}, {"kTransferable", 1},
      {"kCloneable", 2},
  };
  for (const Constant& c : kConstants) {
    constants
        ->Set(context, OneByteString(isolate, c.name),
              Integer::New(isolate, c.value))
        .Check();
  }
  target->Set(context, isolate_data->constants_string(), constants).Check();

  SetMethod(context, target, "isInsideVornModules", IsInsideVornModules);
  SetMethod(context, target, "defineLazyProperties", DefineLazyProperties);
  // The NoSideEffect variants tell the engine that the debugger may call these during
  // side-effect-free evaluation, such as previews. A function that changes state must use plain
  // SetMethod.
  SetMethodNoSideEffect(context, target, "getPromiseDetails",
                        GetPromiseDetails);
  SetMethodNoSideEffect(context, target, "getProxyDetails", GetProxyDetails);
  SetMethodNoSideEffect(context, target, "getCallerLocation",
                        GetCallerLocation);
  SetMethodNoSideEffect(context, target, "previewEntries", PreviewEntries);
  SetMethodNoSideEffect(context, target, "getOwnNonIndexProperties",
                        GetOwnNonIndexProperties);
  SetMethodNoSideEffect(context, target, "getConstructorName",
                        GetConstructorName);
  SetMethodNoSideEffect(context, target, "getExternalValue", GetExternalValue);
  SetMethodNoSideEffect(context, target, "getCallSites", GetCallSites);
  SetMethod(context, target, "sleep", Sleep);
  SetMethod(context, target, "parseEnv", ParseEnv);
  SetMethod(context, target, "arrayBufferViewHasBuffer",
            ArrayBufferViewHasBuffer);
  SetMethod(context, target, "constructSharedArrayBuffer",
            ConstructSharedArrayBuffer);
  SetMethod(context, target, "markPromiseAsHandled", MarkPromiseAsHandled);

  CHECK(target
            ->Set(context,
                  FIXED_ONE_BYTE_STRING(isolate, "shouldAbortOnUncaughtToggle"),
                  env->should_abort_on_uncaught_toggle().GetJSArray())
            .FromJust());

  // Registers both versions: optimized code may call the fast one when the argument fits its
  // signature, and other calls take the slow one.
  SetFastMethodNoSideEffect(context, target, "guessHandleType",
                            GuessHandleType, &fast_guess_handle_type_);
}

}  // namespace util

VORN_BINDING_CONTEXT_AWARE_INTERNAL(util, util::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(util, util::RegisterExternalReferences)

}  // namespace vorn
