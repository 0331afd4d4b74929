/*
 * Raises process events and warnings from native code by calling script functions with the
 * principal realm's process object or a function stored on that realm. Deprecation and
 * experimental warnings only choose the type text and go through the generic warning function,
 * which looks up emitWarning and calls it. The synchronous path skips the process object and needs
 * its function stored beforehand through setEmitWarningSync. An empty result mostly means a script
 * exception is pending; a repeated experimental warning is the exception to that.
 */
#include "vorn_process_events.h"

#include <set>

#include "env-inl.h"
#include "util.h"
#include "vorn_internals.h"
#include "vorn_realm.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Feature texts already warned about; only grows. The runtime itself never
// warns this way, so no lock (embedders warn from one thread).
std::set<std::string>* experimental_warnings() {
  // Built on first use and never freed, so no destructor runs at exit while a late warning might
  // still look here.
  static auto* features = new std::set<std::string>();
  return features;
}

// The length is passed explicitly, so the view needs no terminating NUL and an embedded one is
// kept. Empty when V8 cannot make the string, for instance when it is too long.
MaybeLocal<String> ToV8String(Isolate* isolate, std::string_view text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()));
}

}  // namespace

// Opens no handle scope: the result lives in the caller's, which must be open.
MaybeLocal<Value> ProcessEmit(Environment* env, std::string_view event,
                              Local<Value> message) {
  Isolate* isolate = env->isolate();
  Local<String> event_string;
  if (!ToV8String(isolate, event).ToLocal(&event_string)) return {};
  Local<Object> process = env->principal_realm()->process_object();
  // Nothing listens before the bootstrap has made the process object.
  if (process.IsEmpty()) return v8::Undefined(isolate);
  Local<Value> emit;
  // Looked up on every call, so an emit replaced by a script is the one used; a throwing getter
  // ends here with an empty result.
  if (!process->Get(env->context(), env->isolate_data()->emit_string())
           .ToLocal(&emit))
    return {};
  if (!emit->IsFunction()) return v8::Undefined(isolate);
  Local<Value> argv[] = {event_string, message};
  return MakeCallback(isolate, process, emit.As<Function>(), 2, argv, {0, 0});
}

Maybe<bool> ProcessEmitWarningGeneric(Environment* env,
                                      std::string_view warning,
                                      std::string_view type,
                                      std::string_view code) {
  if (!env->can_call_into_js() || env->is_stopping()) return Just(false);
  Isolate* isolate = env->isolate();
  // Unlike ProcessEmit, no handle leaves this function, so it can open its own scope and enter the
  // context itself.
  HandleScope handle_scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);

  Local<Object> process = env->principal_realm()->process_object();
  if (process.IsEmpty()) return Just(false);
  Local<Value> emit_warning;
  if (!process->Get(context, env->isolate_data()->emit_warning_string())
           .ToLocal(&emit_warning))
    return Nothing<bool>();
  if (!emit_warning->IsFunction()) return Just(false);

  // Arguments are positional: a warning with code "X" but no type gives argc 1 and drops the code,
  // while type and code together give 3.
  Local<Value> args[3];
  int argc = 0;
  Local<String> text;
  if (!ToV8String(isolate, warning).ToLocal(&text)) return Nothing<bool>();
  args[argc++] = text;
  if (!type.empty()) {
    if (!ToV8String(isolate, type).ToLocal(&text)) return Nothing<bool>();
    args[argc++] = text;
    if (!code.empty()) {
      if (!ToV8String(isolate, code).ToLocal(&text)) return Nothing<bool>();
      args[argc++] = text;
    }
  }
  // A plain call: the script side defers the 'warning' event by itself.
  if (emit_warning.As<Function>()->Call(context, process, argc, args).IsEmpty())
    return Nothing<bool>();
  return Just(true);
}

Maybe<bool> ProcessEmitDeprecationWarning(Environment* env,
                                          const std::string& warning,
                                          std::string_view deprecation_code) {
  return ProcessEmitWarningGeneric(env, warning, "DeprecationWarning",
                                   deprecation_code);
}

Maybe<bool> ProcessEmitExperimentalWarning(Environment* env,
                                           const std::string& feature) {
  // The text is recorded before anything is emitted, so later calls return here whatever the first
  // attempt gave.
  if (!experimental_warnings()->insert(feature).second) return Nothing<bool>();
  // The message ends at the feature text's first NUL byte.
  const std::string message =
      std::string(feature.c_str()) +
      " is an experimental feature and might change at any time";
  return ProcessEmitWarningGeneric(env, message, "ExperimentalWarning", "");
}

Maybe<void> ProcessEmitWarningSync(Environment* env, std::string_view message) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<String> text;
  if (!ToV8String(isolate, message).ToLocal(&text)) return Nothing<void>();
  Local<Function> emit_function =
      env->principal_realm()->process_emit_warning_sync();
  // Aborts the process if no synchronous warning function has been set on the principal realm yet.
  CHECK(!emit_function.IsEmpty());
  Local<Value> args[] = {text};
  if (emit_function->Call(context, v8::Undefined(isolate), 1, args).IsEmpty())
    return Nothing<void>();
  return JustVoid();
}

}  // namespace vorn
