// Uncaught exceptions: the script-side handler first, then the fatal
// exception report and the environment's exit.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "env-inl.h"
#include "inspector/inspector_agent.h"
#include "util.h"
#include "vorn.h"
#include "vorn_errors.h"
#include "vorn_exit_code.h"
#include "vorn_options.h"
#include "vorn_realm.h"
#include "vorn_report.h"
#include "vorn_version.h"

namespace vorn {

using v8::Context;
using v8::Function;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Message;
using v8::Object;
using v8::StackTrace;
using v8::String;
using v8::Value;

namespace {

// The program's name for the hint line: the last path component of the
// first argument without its extension, or "vorn".
std::string ProgramBaseName(Environment* env) {
  // The directory is cut off before the extension is looked for, so dots in folder names do not
  // count: "/opt/a.b/vorn.exe" gives "vorn.exe", then "vorn".
  std::string name;
  if (!env->argv().empty()) name = env->argv()[0];
  if (name.empty()) return "vorn";
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot is part of the name, so ".tool" stays whole. Only the last extension goes:
  // "tool-1.2" becomes "tool-1". A path ending in a slash leaves nothing and falls back to "vorn".
  if (dot != std::string::npos && dot != 0) name.resize(dot);
  return name.empty() ? "vorn" : name;
}

// Calls a stack enhancer with the error; nothing when it is unset or throws.
MaybeLocal<Value> CallEnhancer(Environment* env, Local<Function> enhancer,
                               Local<Value> error) {
  if (enhancer.IsEmpty()) return MaybeLocal<Value>();
  errors::TryCatchScope try_catch(env);
  Local<Value> argv[] = {error};
  return enhancer->Call(env->context(), v8::Undefined(env->isolate()), 1, argv);
}

}  // namespace

// Prints the error to stderr in the best form available: the stack, else "name: message", else the
// result of ToString(). It does not end the process; the callers in this file call Exit afterwards
// with the code that suits their case.
void ReportFatalException(Environment* env, Local<Value> error,
                          Local<Message> message,
                          EnhanceFatalException enhance_stack) {
  // The enhancers are script functions, so without permission to run script the stack is taken
  // from the error as it stands.
  if (!env->can_call_into_js())
    enhance_stack = EnhanceFatalException::kKeepStack;
  CHECK(!error.IsEmpty());
  CHECK(!message.IsEmpty());
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();

  AppendExceptionLine(env, error, message, ErrorHandlingMode::kFatalError);

  // Read before the enhancers run. A decorated error already has the source line and arrow inside
  // its stack, and printing the arrow again would show it twice.
  const bool decorated = IsExceptionDecorated(env, error);
  MaybeLocal<Value> stack_trace;
  Local<Value> arrow;

  // Attached front ends see the exception before the process reports it.
  auto tell_inspector = [&]() {
    if (env->inspector_agent() != nullptr)
      env->inspector_agent()->ReportUncaughtException(error, message);
  };
  // A thrown primitive such as 42 has no stack to enhance, so the inspector is told at once.
  // Objects are reported at a chosen point between the stack steps below.
  if (!error->IsObject()) tell_inspector();
  if (error->IsObject()) {
    Local<Object> err_obj = error.As<Object>();
    Realm* realm = env->principal_realm();
    // The order matters here: the first enhancer runs before the inspector sees the error, the
    // second after it. What the second returns therefore reaches the printed text, while its work
    // on the error comes too late for the inspector's report.
    if (enhance_stack == EnhanceFatalException::kEnhanceStack) {
      stack_trace = CallEnhancer(
          env, realm->enhance_fatal_stack_before_inspector(), error);
      tell_inspector();
      Local<Value> after;
      if (CallEnhancer(env, realm->enhance_fatal_stack_after_inspector(),
                       error)
              .ToLocal(&after)) {
        // The later result wins whenever the second enhancer returns normally. If it throws or is
        // unset, the result of the first one stays.
        stack_trace = after;
      }
    } else {
      {
        // Reading the stack may run a getter that throws. Its exception is dropped here and
        // stack_trace stays empty, which leads to the name and message below.
        v8::TryCatch try_catch(isolate);
        stack_trace = err_obj->Get(context, env->isolate_data()->stack_string());
      }
      tell_inspector();
    }
    {
      // The arrow is stored through a private key that never fails to
      // read; a failure here still only means "no arrow".
      v8::TryCatch try_catch(isolate);
      if (!err_obj
               ->GetPrivate(context,
                            env->isolate_data()->arrow_message_private_symbol())
               .ToLocal(&arrow)) {
        arrow = Local<Value>();
      }
    }
  }

  std::string report_message = "Exception";
  Local<Value> stack_value;
  // An empty handle (a failed read, or a primitive error) and an undefined stack both count as no
  // stack.
  const bool has_stack = stack_trace.ToLocal(&stack_value) &&
                         !stack_value->IsUndefined();
  std::string trace;
  if (has_stack) {
    v8::TryCatch try_catch(isolate);
    trace = Utf8Value(isolate, stack_value).ToString();
  }
  const bool show_arrow =
      !arrow.IsEmpty() && arrow->IsString() && !decorated;

  // An empty stack text is treated like a missing one, so that an error whose stack was set to ""
  // still prints its name and message.
  if (has_stack && !trace.empty()) {
    if (show_arrow) {
      FPrintF(stderr, "%s\n%s\n", Utf8Value(isolate, arrow), trace);
    } else {
      FPrintF(stderr, "%s\n", trace);
    }
  } else {
    MaybeLocal<Value> message_value;
    MaybeLocal<Value> name_value;
    // For a primitive both handles stay empty, which sends it to the ToString() branch: throwing
    // 42 prints "42".
    if (error->IsObject()) {
      v8::TryCatch try_catch(isolate);
      Local<Object> err_obj = error.As<Object>();
      message_value =
          err_obj->Get(context, env->isolate_data()->message_string());
      name_value = err_obj->Get(context, env->isolate_data()->name_string());
    }
    Local<Value> msg, name;
    // Both properties are needed for the "name: message" form. An object with name "E" and message
    // "m" prints "E: m"; a plain {} has neither and prints "[object Object]".
    if (!message_value.ToLocal(&msg) || !name_value.ToLocal(&name) ||
        msg->IsUndefined() || name->IsUndefined()) {
      v8::TryCatch try_catch(isolate);
      Local<String> text;
      // ToString() can run script and throw in turn. A fixed text is printed then, so the report
      // does not end without a line for the error.
      if (error->ToString(context).ToLocal(&text)) {
        FPrintF(stderr, "%s\n", Utf8Value(isolate, text));
      } else {
        FPrintF(stderr, "%s\n", "<toString() threw exception>");
      }
    } else {
      v8::TryCatch try_catch(isolate);
      Utf8Value name_text(isolate, name);
      Utf8Value message_text(isolate, msg);
      // The diagnostic report gets this text as its message; on the other paths it keeps the plain
      // "Exception".
      report_message = message_text.ToString();
      if (show_arrow) {
        FPrintF(stderr, "%s\n%s: %s\n", Utf8Value(isolate, arrow), name_text,
                message_text);
      } else {
        FPrintF(stderr, "%s: %s\n", name_text, message_text);
      }
    }
    // Printed when no stack was shown, since the reader then has no hint of where the throw
    // happened. With the option already on, the "Thrown at:" part below gives that place.
    if (!env->options()->trace_uncaught) {
      FPrintF(stderr,
              "(Use `%s --trace-uncaught ...` to show where the exception "
              "was thrown)\n",
              ProgramBaseName(env));
    }
  }

  if (env->isolate_data()->options()->report_uncaught_exception)
    report::WriteUnaskedReport(env->isolate(), env, report_message,
                               "Exception", error);

  if (env->options()->trace_uncaught) {
    // This trace comes from the message, which V8 made for the throw, and not from the error
    // object. That is why it can exist for a thrown primitive too.
    Local<StackTrace> trace_at_throw = message->GetStackTrace();
    if (!trace_at_throw.IsEmpty()) {
      FPrintF(stderr, "Thrown at:\n");
      PrintStackTrace(isolate, trace_at_throw);
    }
  }

  if (env->options()->extra_info_on_fatal_exception)
    FPrintF(stderr, "\nVorn.js %s\n", VORN_VERSION);

  fflush(stderr);
}

namespace errors {

TryCatchScope::TryCatchScope(Environment* env, CatchMode mode)
    : v8::TryCatch(env->isolate()), env_(env), mode_(mode) {}

// Decides what becomes of an exception still held when the scope ends. In kCatchOnly mode, or when
// execution was terminated, the body does nothing and the base class finishes the catch. In the
// fatal modes the exception is reported and the process exits, apart from a stack overflow under
// kFatalUnlessStackOverflow.
TryCatchScope::~TryCatchScope() {
  if (HasCaught() && !HasTerminated() && mode_ != CatchMode::kCatchOnly) {
    HandleScope scope(env_->isolate());
    Local<Value> exception = Exception();
    Local<v8::Message> message = Message();
    if (mode_ == CatchMode::kFatalUnlessStackOverflow &&
        IsStackOverflowError(env_->isolate(), exception)) {
      // Let the overflow unwind to the script frames above; they may catch
      // it. (Resetting here would drop the re-thrown exception.)
      ReThrow();
      return;
    }
    // Enhancing the stack calls script, which makes sense only if V8 can go on after this
    // exception.
    const EnhanceFatalException enhance =
        CanContinue() ? EnhanceFatalException::kEnhanceStack
                      : EnhanceFatalException::kKeepStack;
    // ReportFatalException checks that the message is not empty, so one is built from the
    // exception when the catch recorded none.
    if (message.IsEmpty())
      message = v8::Exception::CreateMessage(env_->isolate(), exception);
    ReportFatalException(env_, exception, message, enhance);
    env_->Exit(ExitCode::kExceptionInFatalExceptionHandler);
  }
}

// Prints and swallows: the exception is written to stderr and then dropped by the base class, so
// code after the scope runs on.
PrinterTryCatch::~PrinterTryCatch() {
  if (!HasCaught()) return;
  HandleScope scope(isolate_);
  PrintToStderrAndFlush(FormatCaughtException(
      isolate_, isolate_->GetCurrentContext(), Exception(), Message(),
      mode_ == kWithSourceLine));
}

// Takes an exception that nothing caught through several stages: no environment, no process
// object, no usable handler, and last the script-side handler. Each early stage reports by itself,
// because the later means do not exist yet or cannot be relied on. The exit code tells which stage
// ended the process.
void TriggerUncaughtException(Isolate* isolate, Local<Value> error,
                              Local<Message> message, bool from_promise) {
  CHECK(!error.IsEmpty());
  HandleScope scope(isolate);
  if (message.IsEmpty()) message = v8::Exception::CreateMessage(isolate, error);

  CHECK(isolate->InContext());
  Local<Context> context = isolate->GetCurrentContext();
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) {
    // Before the context has an environment (a per-context script failed):
    // nothing can handle it.
    PrintToStderrAndFlush(
        FormatCaughtException(isolate, context, error, message, true));
    // Without an environment there is no Exit to call and no option to consult, so both backtraces
    // are dumped and the process aborts.
    DumpNativeBacktrace(stderr);
    DumpJavaScriptBacktrace(stderr);
    fflush(stderr);
    abort();
  }

  Realm* realm = env->principal_realm();
  Local<Object> process_object = realm->process_object();
  if (process_object.IsEmpty()) {
    // Too early for the script-side handler: report and end as a script
    // that failed.
    ReportFatalException(env, error, message,
                         EnhanceFatalException::kKeepStack);
    env->Exit(ExitCode::kGenericUserError);
    return;
  }

  Local<Value> fatal_exception_function;
  {
    // Only the property read is covered by this plain TryCatch. The handler itself is called
    // later, under a TryCatchScope with a fatal mode.
    v8::TryCatch try_catch(isolate);
    if (!process_object
             ->Get(realm->context(),
                   env->isolate_data()->fatal_exception_string())
             .ToLocal(&fatal_exception_function)) {
      // A throwing getter must not swallow the exception it was asked
      // about: report that one and end as a failed handler would.
      try_catch.Reset();
      ReportFatalException(env, error, message,
                           EnhanceFatalException::kKeepStack);
      env->Exit(ExitCode::kExceptionInFatalExceptionHandler);
      return;
    }
  }

  // Script can overwrite the property. A value that is not callable gets its own exit code, 6, to
  // tell it from a handler that threw, which gives 7.
  if (!fatal_exception_function->IsFunction()) {
    ReportFatalException(env, error, message,
                         EnhanceFatalException::kKeepStack);
    env->Exit(ExitCode::kInvalidFatalExceptionMonkeyPatching);
    return;
  }

  // From here on script has to run. When that is no longer allowed, as while the environment is
  // being stopped, the exception is dropped without a report.
  if (!env->can_call_into_js()) return;

  TryCatchScope::CatchMode mode = TryCatchScope::CatchMode::kFatalOnCatch;
  // After a stack overflow the handler may overflow as well, since little stack is left. If script
  // frames are still below, the new overflow is passed on to them; with no frame to receive it, it
  // is fatal like other errors. One frame is enough to decide, hence the limit of 1.
  if (IsStackOverflowError(isolate, error)) {
    HandleScope inner(isolate);
    Local<StackTrace> stack;
    if (GetCurrentStackTrace(isolate, 1).ToLocal(&stack) &&
        stack->GetFrameCount() > 0) {
      mode = TryCatchScope::CatchMode::kFatalUnlessStackOverflow;
    }
  }

  MaybeLocal<Value> maybe_handled;
  {
    TryCatchScope try_catch(env, mode);
    // A verbose catch would send an exception thrown by the handler to the message listener, which
    // could lead back into this function and recurse.
    try_catch.SetVerbose(false);
    Local<Value> argv[] = {error, v8::Boolean::New(isolate, from_promise)};
    maybe_handled = fatal_exception_function.As<Function>()->Call(
        realm->context(), process_object, arraysize(argv), argv);
  }

  Local<Value> handled;
  // No value means that the handler did not finish, for instance through termination or a
  // re-thrown overflow. The scope's destructor has already dealt with that case.
  if (!maybe_handled.ToLocal(&handled)) return;
  // Only the value false means unhandled. A handler that returns undefined counts as having
  // handled the error, and the process goes on.
  if (!handled->IsFalse()) return;

  ReportFatalException(env, error, message,
                       EnhanceFatalException::kEnhanceStack);
  // The exit hooks run before the exit code is read, so a code stored by one of them still counts.
  RunAtExit(env);
  AliasedInt32Array& exit_info = env->exit_info();
  // The flag tells an exit code of 0 set on purpose from one not set. With the flag at 0 the
  // process ends with 1; with the flag set and 42 stored it ends with 42.
  const ExitCode code =
      exit_info[Environment::kHasExitCode] != 0
          ? static_cast<ExitCode>(exit_info[Environment::kExitCode])
          : ExitCode::kGenericUserError;
  env->Exit(code);
}

void TriggerUncaughtException(Isolate* isolate, const v8::TryCatch& try_catch) {
  // A verbose try-catch has been through the message listener already.
  if (try_catch.IsVerbose()) return;
  // Termination is not an error to report, and without a caught exception there is nothing to pass
  // on, so callers must test both beforehand.
  CHECK(!try_catch.HasTerminated());
  CHECK(try_catch.HasCaught());
  HandleScope scope(isolate);
  TriggerUncaughtException(isolate, try_catch.Exception(), try_catch.Message(),
                           false);
}

// Puts the source line and arrow in front of the error's stack, once per error. With arrow
// "a.js:1" and stack "Error: x" the new stack is "a.js:1\nError: x". The private decorated mark
// set at the end makes later calls return early and keeps ReportFatalException from printing the
// arrow again.
void DecorateErrorStack(Environment* env, Local<Value> error,
                        Local<Message> message) {
  if (error.IsEmpty() || !error->IsObject()) return;
  if (IsExceptionDecorated(env, error)) return;
  // This has to come before the reads below: it is the step that can attach the arrow to the
  // error.
  AppendExceptionLine(env, error, message, ErrorHandlingMode::kCompileError);

  TryCatchScope try_catch(env);
  Local<Context> context = env->context();
  Local<Object> err_obj = error.As<Object>();
  IsolateData* data = env->isolate_data();
  Local<Value> stack;
  Local<Value> arrow;
  if (!err_obj->Get(context, data->stack_string()).ToLocal(&stack) ||
      !err_obj->GetPrivate(context, data->arrow_message_private_symbol())
           .ToLocal(&arrow)) {
    return;
  }
  // Script may have replaced the stack with some other value, and the arrow may not have been
  // attached. Without two strings there is nothing to join.
  if (!stack->IsString() || !arrow->IsString()) return;
  Local<String> decorated = String::Concat(
      env->isolate(), arrow.As<String>(),
      String::Concat(env->isolate(), FIXED_ONE_BYTE_STRING(env->isolate(), "\n"),
                     stack.As<String>()));
  if (err_obj->Set(context, data->stack_string(), decorated).IsNothing())
    return;
  // The last step: a failure stays pending for the caller, as the Set's.
  std::ignore = err_obj->SetPrivate(context, data->decorated_private_symbol(),
                                    v8::True(env->isolate()));
}

void DecorateErrorStack(Environment* env, const TryCatchScope& try_catch) {
  DecorateErrorStack(env, try_catch.Exception(), try_catch.Message());
}

}  // namespace errors

// V8 asks here before it compiles a string, as for eval or new Function. The result carries no
// replacement source, so an allowed string is compiled as given.
v8::ModifyCodeGenerationFromStringsResult ModifyCodeGenerationFromStrings(
    Local<Context> context, Local<Value> source, bool /*is_code_like*/) {
  Isolate* isolate = context->GetIsolate();
  HandleScope scope(isolate);
  v8::ModifyCodeGenerationFromStringsResult allowed;
  allowed.codegen_allowed = true;
  // Reading an embedder slot that does not exist is an error in V8. Slot number n needs at least n
  // + 1 fields, hence the "less or equal". Contexts without the slot are allowed to compile.
  if (context->GetNumberOfEmbedderDataFields() <=
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings) {
    return allowed;
  }
  Environment* env = Environment::GetCurrent(context);
  if (env == nullptr) return allowed;

  // The hook sees the source before the decision is made, so a string refused below has been
  // offered to it too. Its result is ignored and has no influence on that decision.
  if (env->source_maps_enabled() && env->can_call_into_js()) {
    Local<Function> maybe_cache =
        env->principal_realm()->maybe_cache_generated_source_map();
    if (!maybe_cache.IsEmpty()) {
      errors::TryCatchScope try_catch(env);
      Local<Value> argv[] = {source};
      Local<Value> ignored;
      (void)maybe_cache->Call(context, context->Global(), 1, argv)
          .ToLocal(&ignored);
    }
  }

  Local<Value> allow = context->GetEmbedderData(
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings);
  v8::ModifyCodeGenerationFromStringsResult result;
  // An unset slot allows compilation, as does true. Other values, false among them, refuse it.
  result.codegen_allowed = allow->IsUndefined() || allow->IsTrue();
  return result;
}

}  // namespace vorn
