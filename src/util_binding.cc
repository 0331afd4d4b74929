// The "util" binding: engine-level inspection helpers for the built-in
// util library. Only the members the scripts need so far are here.
#include <uv.h>

#include "env-inl.h"
#include "util.h"
#include "v8-fast-api-calls.h"
#include "vorn_binding.h"
#include "vorn_dotenv.h"
#include "vorn_errors.h"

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

Local<String> OneByteString(Isolate* isolate, const char* text) {
  return String::NewFromOneByte(isolate,
                                reinterpret_cast<const uint8_t*>(text))
      .ToLocalChecked();
}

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
      UNREACHABLE();
  }
}

}  // namespace

void GetPromiseDetails(const FunctionCallbackInfo<Value>& args) {
  if (!args[0]->IsPromise()) return;
  Isolate* isolate = args.GetIsolate();
  Local<Promise> promise = args[0].As<Promise>();
  int state = promise->State();
  Local<Value> values[2] = {Integer::New(isolate, state)};
  size_t count = 1;
  if (state != Promise::PromiseState::kPending) values[count++] = promise->Result();
  args.GetReturnValue().Set(Array::New(isolate, values, count));
}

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

uint32_t FastGuessHandleType(Local<Value> /*receiver*/, uint32_t fd) {
  return HandleTypeCode(static_cast<int>(fd));
}

CFunction fast_guess_handle_type_(CFunction::Make(FastGuessHandleType));

void ParseEnv(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  if (args.Length() != 1 || !args[0]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(isolate,
                               "The \"content\" argument must be a string");
    return;
  }
  Utf8Value content(isolate, args[0]);
  Dotenv dotenv;
  dotenv.ParseContent(content.ToStringView());
  Local<Context> context = isolate->GetCurrentContext();
  Local<Object> result =
      Object::New(isolate, v8::Null(isolate), nullptr, nullptr, 0);
  for (const auto& [key, value] : dotenv.entries()) {
    Local<String> name, text;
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

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> constants = Object::New(isolate);
  struct Constant {
    const char* name;
    int value;
  };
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
  target->Set(context, FIXED_ONE_BYTE_STRING(isolate, "constants"), constants)
      .Check();
  SetMethodNoSideEffect(context, target, "getPromiseDetails",
                        GetPromiseDetails);
  SetMethodNoSideEffect(context, target, "getProxyDetails", GetProxyDetails);
  SetMethod(context, target, "parseEnv", ParseEnv);
  SetFastMethodNoSideEffect(context, target, "guessHandleType",
                            GuessHandleType, &fast_guess_handle_type_);
}

}  // namespace util

VORN_BINDING_CONTEXT_AWARE_INTERNAL(util, util::Initialize)

}  // namespace vorn
