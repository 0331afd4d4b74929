// The "errors" binding: where the built-in scripts hand over their
// error-handling hooks and reach the uncaught-exception path; and the
// isolate's message listener.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_exit_code.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"
#include "vorn_process_events.h"
#include "vorn_realm.h"

namespace vorn {
namespace errors {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Message;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Value;

// Errors go straight to the uncaught-exception path, marked as not coming from a promise. Warnings
// become process warnings, and any other level is dropped.
void PerIsolateMessageListener(Local<Message> message, Local<Value> error) {
  Isolate* isolate = Isolate::GetCurrent();
  switch (message->ErrorLevel()) {
    case Isolate::kMessageError:
      TriggerUncaughtException(isolate, error, message, false);
      return;
    case Isolate::kMessageWarning: {
      Environment* env = Environment::GetCurrent(isolate);
      // Without an environment there is no process object to warn through, so the warning is
      // dropped.
      if (env == nullptr) return;
      Utf8Value filename(isolate, message->GetScriptOrigin().ResourceName());
      Utf8Value text(isolate, message->Get());
      // An unknown line number is printed as -1 so that the warning still goes out.
      const int line = message->GetLineNumber(env->context()).FromMaybe(-1);
      std::string warning =
          SPrintF("%s:%s %s", filename, std::to_string(line), text);
      // Emitting a warning can run script, which must not happen inside the engine's message
      // callback, so it waits for an immediate.
      env->SetImmediate(
          [warning = std::move(warning)](Environment* env) {
            // Nothing reaches scripts once the environment is stopping.
            (void)ProcessEmitWarningGeneric(env, warning, "V8", "");
          },
          CallbackFlags::kRefedCallback);
      return;
    }
    default:
      return;
  }
}

namespace {

// The hook is stored on the calling realm, whereas the two source map hooks below go to the
// principal realm whichever realm calls. A non-function argument aborts the process, as in the
// other setters.
void SetPrepareStackTraceCallback(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  realm->set_prepare_stack_trace_callback(args[0].As<v8::Function>());
}

void SetGetSourceMapErrorSource(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  // GetSourceMapErrorSource reads the hook back from the principal realm, so it has to be stored
  // there.
  env->principal_realm()->set_get_source_map_error_source(
      args[0].As<v8::Function>());
}

void SetSourceMapsEnabled(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsBoolean());
  // GetErrorSource tests this flag before it calls the source map hook, so a stored hook has no
  // effect there while the flag is off.
  env->set_source_maps_enabled(args[0]->IsTrue());
}

void SetMaybeCacheGeneratedSourceMap(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  env->principal_realm()->set_maybe_cache_generated_source_map(
      args[0].As<v8::Function>());
}

void SetEnhanceStackForFatalException(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  // Both arguments are checked before either is stored, so the pair is never half replaced. Their
  // order matters: the first runs before the inspector is told, the second after.
  CHECK(args[1]->IsFunction());
  realm->set_enhance_fatal_stack_before_inspector(args[0].As<v8::Function>());
  realm->set_enhance_fatal_stack_after_inspector(args[1].As<v8::Function>());
}

void NoSideEffectsToString(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<String> detail;
  // The detail string is made without calling the value's own toString. If the conversion fails,
  // the return value stays undefined.
  if (args[0]->ToDetailString(isolate->GetCurrentContext()).ToLocal(&detail))
    args.GetReturnValue().Set(detail);
}

// Takes the exception and a from-promise flag. The message is created here because a value handed
// over by script brings none with it.
void TriggerUncaughtExceptionFromScript(
    const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Environment* env = Environment::GetCurrent(isolate);
  Local<Value> exception = args[0];
  Local<Message> message = v8::Exception::CreateMessage(isolate, exception);
  // With the abort option on, control never reaches TriggerUncaughtException, so the process ends
  // here whatever handlers script has installed.
  if (env != nullptr && env->options()->abort_on_uncaught_exception) {
    // The report, both backtraces, and a core for the debugger.
    ReportFatalException(env, exception, message,
                        EnhanceFatalException::kEnhanceStack);
    DumpNativeBacktrace(stderr);
    DumpJavaScriptBacktrace(stderr);
    // abort() need not flush stdio buffers, so the output is pushed out first.
    fflush(stderr);
    abort();
  }
  // Only the boolean true counts; a missing argument or a truthy value such as 1 means false.
  const bool from_promise = args[1]->IsTrue();
  TriggerUncaughtException(isolate, exception, message, from_promise);
}

void GetErrorSourcePositions(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  HandleScope scope(isolate);
  Realm* realm = Realm::GetCurrent(args);
  Local<Context> context = realm->context();
  CHECK(args[0]->IsObject());
  Local<Message> msg = v8::Exception::CreateMessage(isolate, args[0]);

  // Names and values are matched by index, so both arrays must keep the same order and length.
  Local<v8::Name> names[] = {
      FIXED_ONE_BYTE_STRING(isolate, "sourceLine"),
      FIXED_ONE_BYTE_STRING(isolate, "scriptResourceName"),
      FIXED_ONE_BYTE_STRING(isolate, "lineNumber"),
      FIXED_ONE_BYTE_STRING(isolate, "startColumn"),
  };
  Local<String> source_line;
  // If the source line or the line number can't be had, the function returns without setting a
  // result, so callers must be ready for undefined.
  if (!msg->GetSourceLine(context).ToLocal(&source_line)) return;
  int line_number;
  if (!msg->GetLineNumber(context).To(&line_number)) return;
  // Line numbers count from 1 but start columns from 0: an error at the very start of a script
  // gives 1 and 0.
  Local<Value> values[] = {
      source_line,
      msg->GetScriptOrigin().ResourceName(),
      v8::Integer::New(isolate, line_number),
      v8::Integer::New(isolate, msg->GetStartColumn()),
  };
  // The null prototype keeps inherited properties out of the result.
  Local<Object> info =
      Object::New(isolate, v8::Null(isolate), names, values, arraysize(names));
  if (!info.IsEmpty()) args.GetReturnValue().Set(info);
}

}  // namespace

// Fills the binding object. Each function set here also needs an entry in
// RegisterExternalReferences.
void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "setPrepareStackTraceCallback",
            SetPrepareStackTraceCallback);
  SetMethod(context, target, "setGetSourceMapErrorSource",
            SetGetSourceMapErrorSource);
  SetMethod(context, target, "setSourceMapsEnabled", SetSourceMapsEnabled);
  SetMethod(context, target, "setMaybeCacheGeneratedSourceMap",
            SetMaybeCacheGeneratedSourceMap);
  SetMethod(context, target, "setEnhanceStackForFatalException",
            SetEnhanceStackForFatalException);
  // The no-side-effect mark lets the debugger call this function during evaluations that forbid
  // side effects.
  SetMethodNoSideEffect(context, target, "noSideEffectsToString",
                        NoSideEffectsToString);
  SetMethod(context, target, "triggerUncaughtException",
            TriggerUncaughtExceptionFromScript);
  SetMethod(context, target, "getErrorSourcePositions",
            GetErrorSourcePositions);

  Local<Object> exit_codes = Object::New(isolate);
  target
      ->DefineOwnProperty(context,
                          FIXED_ONE_BYTE_STRING(isolate, "exitCodes"),
                          exit_codes, PropertyAttribute::ReadOnly)
      .Check();
  // Combining two enum values with | yields an int, hence the cast.
  const auto kConstant = static_cast<PropertyAttribute>(
      PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
// Each list entry becomes a read-only, undeletable number with a "k" prefix: an entry V(Foo, 7)
// would define kFoo as 7. A failed definition aborts in Check().
#define V(Name, Code)                                                       \
  exit_codes                                                                \
      ->DefineOwnProperty(isolate->GetCurrentContext(),                     \
                          FIXED_ONE_BYTE_STRING(isolate, "k" #Name),        \
                          v8::Integer::New(isolate, Code), kConstant)       \
      .Check();
  VORN_EXIT_CODES(V)
#undef V
}

// A startup snapshot can't hold raw native addresses, so the engine needs every callback reachable
// from it listed here; a missing one breaks building the snapshot.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetPrepareStackTraceCallback);
  registry->Register(SetGetSourceMapErrorSource);
  registry->Register(SetSourceMapsEnabled);
  registry->Register(SetMaybeCacheGeneratedSourceMap);
  registry->Register(SetEnhanceStackForFatalException);
  registry->Register(NoSideEffectsToString);
  registry->Register(TriggerUncaughtExceptionFromScript);
  registry->Register(GetErrorSourcePositions);
}

}  // namespace errors

VORN_BINDING_CONTEXT_AWARE_INTERNAL(errors, errors::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(errors, errors::RegisterExternalReferences)

}  // namespace vorn
