// The uncaught-exception path: the script-side handler, the fatal report
// and the exit codes; and the errors binding as scripts see it.
#include "errors_fixture.h"
#include "vorn_version.h"

namespace {

// Drives thrown errors down the uncaught path and checks what reaches stderr and which exit code
// is recorded. Tests that need a handler install process._fatalException first; Uncaught then
// throws a script error and passes it to TriggerUncaughtException. A true result from the handler
// ends the matter, while false leads to the printed report and an exit code, kept in exit_code_,
// where -1 means that no exit was asked for. The tests near the end call the functions of the
// errors object from script and check their results and the state they set.
class UncaughtTest : public ErrorsTest {
 protected:
  // Throws `source` as the script "/srv/app/main.js" and passes the
  // exception to the uncaught path; returns what was printed.
  std::string Uncaught(const std::string& source, bool from_promise = false) {
    v8::Local<v8::Message> message;
    v8::Local<v8::Value> error = Throw("/srv/app/main.js", source, &message);
    EXPECT_FALSE(error.IsEmpty()) << source;
    // An EXPECT does not stop the function, and ASSERT cannot be used where a value is returned,
    // so the empty case must leave by hand.
    if (error.IsEmpty()) return "";
    testing::internal::CaptureStderr();
    vorn::errors::TriggerUncaughtException(isolate(), error, message,
                                           from_promise);
    return testing::internal::GetCapturedStderr();
  }

  // The source is pasted in as the right side of an assignment, so it may be any expression, even
  // the plain 5 used in the exit code test. A later call replaces the handler.
  void SetFatalException(const std::string& source) {
    Run("process._fatalException = " + source);
  }
};

const char kVersionLine[] = "\nVorn.js " VORN_VERSION "\n";

TEST_F(UncaughtTest, HandledByTheScriptSide) {
  SetFatalException("(er, fromPromise) => { globalThis.seen = [er.message,"
                    " fromPromise]; return true; }");
  EXPECT_EQ("", Uncaught("throw new Error('boom')"));
  EXPECT_EQ(-1, exit_code_);
  EXPECT_EQ("[\"boom\",false]", RunToString("JSON.stringify(seen)"));
  Uncaught("throw new Error('p')", true);
  EXPECT_EQ("[\"p\",true]", RunToString("JSON.stringify(seen)"));
}

TEST_F(UncaughtTest, UnhandledErrorPrintsArrowStackAndVersion) {
  SetFatalException("() => false");
  // Both functions hand back the stack unchanged, so the text checked below is the engine's own.
  Run("errors.setEnhanceStackForFatalException((e) => e.stack,"
      " (e) => e.stack)");
  std::string out = Uncaught("var x = 1;\nnull.f();");
  EXPECT_EQ(1, exit_code_);
  // Excerpt, an empty line, the stack, the version line.
  EXPECT_EQ(0u, out.rfind("/srv/app/main.js:2\nnull.f();\n^\n\n"
                          "TypeError: null has no properties\n"
                          "    at /srv/app/main.js:2:1\n",
                          0))
      << out;
  EXPECT_EQ(out.size() - strlen(kVersionLine), out.rfind(kVersionLine)) << out;
  EXPECT_EQ(std::string::npos, out.find("--trace-uncaught")) << out;
}

TEST_F(UncaughtTest, ThrownPrimitivePrintsValueAndHint) {
  SetFatalException("() => false");
  std::string out = Uncaught("throw 42");
  // The whole output is compared. A number cannot hold an arrow, so the excerpt is printed
  // directly and starts with a line break; the blank line before the version comes from
  // kVersionLine itself.
  EXPECT_EQ(
      std::string("\n/srv/app/main.js:1\nthrow 42\n^\n42\n"
                  "(Use `vorn --trace-uncaught ...` to show where the "
                  "exception was thrown)\n") +
          kVersionLine,
      out);
  EXPECT_EQ(1, exit_code_);
}

TEST_F(UncaughtTest, ErrorWithoutStackShowsNameAndMessage) {
  SetFatalException("() => false");
  std::string out = Uncaught(
      "const e = new RangeError('bad'); e.stack = undefined; throw e");
  EXPECT_NE(std::string::npos,
            out.find("\nRangeError: bad\n(Use `vorn --trace-uncaught"))
      << out;
  EXPECT_EQ(0u, out.rfind("/srv/app/main.js:1\n", 0)) << out;
}

TEST_F(UncaughtTest, ExitCodes) {
  struct Case {
    const char* fatal_exception;
    const char* before;  // run before the throw
    int exit_code;
  };
  // The last case shows that a handler returning undefined does not count as refusing the error:
  // unlike false, it causes no exit.
  const Case cases[] = {
      {"() => false", "", 1},
      // The script's own exit code wins.
      {"() => false", "", 42},
      // Not a function: invalid monkey patching.
      {"5", "", 6},
      // The handler throws: exception in the fatal exception handler.
      {"() => { throw new Error('in handler'); }", "", 7},
      {"() => undefined", "", -1},
  };
  for (const Case& c : cases) {
    // All rounds share one environment, so both the recorded code and the flag set by the 42 round
    // are put back first.
    exit_code_ = -1;
    env_->exit_info()[vorn::Environment::kHasExitCode] = 0;
    // Here the expected code is also the input: 42 is stored as the script's exit code before the
    // throw.
    if (c.exit_code == 42) {
      env_->exit_info()[vorn::Environment::kHasExitCode] = 1;
      env_->exit_info()[vorn::Environment::kExitCode] = 42;
    }
    SetFatalException(c.fatal_exception);
    Uncaught("throw new Error('x')");
    EXPECT_EQ(c.exit_code, exit_code_) << c.fatal_exception;
  }
}

TEST_F(UncaughtTest, ThrowingFatalExceptionGetterStillReportsTheError) {
  // The error thrown by the getter must not hide the one being reported, but the exit code is that
  // of a failing handler, 7.
  Run("Object.defineProperty(process, '_fatalException', {"
      " get() { throw new Error('getter'); } })");
  std::string out = Uncaught("throw new Error('original')");
  EXPECT_NE(std::string::npos, out.find("Error: original")) << out;
  EXPECT_EQ(std::string::npos, out.find("getter")) << out;
  EXPECT_EQ(7, exit_code_);
}

TEST_F(UncaughtTest, EnhancersProvideTheStack) {
  SetFatalException("() => false");
  Run("errors.setEnhanceStackForFatalException("
      " (e) => 'BEFORE ' + e.message, (e) => undefined)");
  std::string out = Uncaught("throw new Error('m')");
  // The "after" result (undefined) still replaces the "before" one.
  EXPECT_NE(std::string::npos, out.find("\nError: m\n")) << out;
  // An after function that throws, unlike one that returns undefined, leaves the before result in
  // place.
  Run("errors.setEnhanceStackForFatalException("
      " (e) => 'BEFORE ' + e.message, (e) => { throw 1 })");
  out = Uncaught("throw new Error('n')");
  EXPECT_NE(std::string::npos, out.find("\nBEFORE n\n")) << out;
}

TEST_F(UncaughtTest, TraceUncaughtShowsThrowSiteWithoutHint) {
  SetFatalException("() => false");
  // The same throw with these options untouched prints both the hint and the version line. The two
  // options are changed together, so this test does not tell which one removes which.
  env_->options()->trace_uncaught = true;
  env_->options()->extra_info_on_fatal_exception = false;
  std::string out = Uncaught("throw 42");
  EXPECT_EQ(std::string::npos, out.find("--trace-uncaught")) << out;
  EXPECT_EQ(std::string::npos, out.find("Vorn.js")) << out;
}

TEST_F(UncaughtTest, TryCatchScopeModes) {
  {
    vorn::errors::TryCatchScope scope(env_);
    EXPECT_TRUE(
        v8::Script::Compile(context(), Str("throw new Error('dropped')"))
            .ToLocalChecked()
            ->Run(context())
            .IsEmpty());
    EXPECT_TRUE(scope.HasCaught());
  }
  EXPECT_EQ(-1, exit_code_);
  testing::internal::CaptureStderr();
  {
    // The block has to close before the captured text is read, so that anything the scope prints
    // on its destruction is included.
    vorn::errors::TryCatchScope scope(
        env_, vorn::errors::TryCatchScope::CatchMode::kFatalOnCatch);
    v8::ScriptOrigin origin(Str("fatal.js"));
    EXPECT_TRUE(
        v8::Script::Compile(context(), Str("throw new Error('fatal')"), &origin)
            .ToLocalChecked()
            ->Run(context())
            .IsEmpty());
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(7, exit_code_);
  EXPECT_NE(std::string::npos, out.find("fatal.js:1\n")) << out;
  EXPECT_NE(std::string::npos, out.find("Error: fatal")) << out;
}

TEST_F(UncaughtTest, DecorateErrorStackPrependsTheArrowOnce) {
  v8::Local<v8::Message> message;
  v8::Local<v8::Value> error = Throw("d.js", "throw new Error('deco')", &message);
  vorn::errors::DecorateErrorStack(env_, error, message);
  vorn::errors::DecorateErrorStack(env_, error, message);
  SetGlobal("err", error);
  std::string stack = RunToString("err.stack");
  EXPECT_EQ(0u, stack.rfind("d.js:1\nthrow new Error('deco')\n", 0)) << stack;
  EXPECT_NE(std::string::npos, stack.find("^\n\nError: deco\n")) << stack;
  // The line break after the 1 matters: a stack frame continues with a colon and a column there,
  // so only the arrow header can match. Equal first and last matches then prove a single arrow.
  EXPECT_EQ(stack.find("d.js:1\n"), stack.rfind("d.js:1\n")) << stack;
  EXPECT_TRUE(vorn::IsExceptionDecorated(env_, error));
}

TEST_F(UncaughtTest, MessageListenerTakesUncaughtErrors) {
  isolate()->AddMessageListenerWithErrorLevel(
      vorn::errors::PerIsolateMessageListener,
      v8::Isolate::kMessageError | v8::Isolate::kMessageWarning);
  SetFatalException("(er) => { globalThis.seen = String(er); return true; }");
  {
    v8::TryCatch try_catch(isolate());
    // A TryCatch normally keeps its errors from message listeners; verbose mode lets them through.
    try_catch.SetVerbose(true);
    v8::ScriptOrigin origin(Str("l.js"));
    EXPECT_TRUE(
        v8::Script::Compile(context(), Str("throw new Error('heard')"), &origin)
            .ToLocalChecked()
            ->Run(context())
            .IsEmpty());
  }
  EXPECT_EQ("Error: heard", RunToString("seen"));
  // The listener belongs to the isolate, not the environment, so it is taken off by hand.
  isolate()->RemoveMessageListeners(vorn::errors::PerIsolateMessageListener);
}

class ErrorsBindingTest : public ErrorsTest {};

TEST_F(ErrorsBindingTest, ExitCodes) {
  EXPECT_EQ(
      "kNoFailure:0,kGenericUserError:1,kInternalJSParseError:3,"
      "kInternalJSEvaluationFailure:4,kV8FatalError:5,"
      "kInvalidFatalExceptionMonkeyPatching:6,"
      "kExceptionInFatalExceptionHandler:7,kInvalidCommandLineArgument:9,"
      "kBootstrapFailure:10,kInvalidCommandLineArgument2:12,"
      "kUnsettledTopLevelAwait:13,kStartupSnapshotFailure:14,kAbort:134",
      RunToString("Object.entries(errors.exitCodes).map(([k, v]) => k + ':' +"
                  " v).join()"));
  // This script is not strict, so the write to the read-only entry is ignored and the delete
  // yields false; in strict mode both would throw.
  EXPECT_EQ("134,false,134",
            RunToString("const c = errors.exitCodes; c.kAbort = 1;"
                        " const d = delete c.kAbort; [c.kAbort, d,"
                        " c.kAbort].join()"));
  // The property itself is read-only but deletable.
  EXPECT_EQ("true,true", RunToString("const before = errors.exitCodes;"
                                     " errors.exitCodes = 1;"
                                     " [errors.exitCodes === before,"
                                     " delete errors.exitCodes].join()"));
}

TEST_F(ErrorsBindingTest, ErrorSourcePositions) {
  v8::Local<v8::Value> error = Throw("pos.js", "\n  throw new Error('x');");
  SetGlobal("err", error);
  EXPECT_EQ(
      "null|sourceLine,scriptResourceName,lineNumber,startColumn|"
      "  throw new Error('x');|pos.js|2",
      RunToString("const p = errors.getErrorSourcePositions(err);"
                  "[String(Object.getPrototypeOf(p)), Object.keys(p), p.sourceLine,"
                  " p.scriptResourceName, p.lineNumber].join('|')"));
  EXPECT_EQ("number", RunToString("typeof errors.getErrorSourcePositions(err)"
                                  ".startColumn"));
}

TEST_F(ErrorsBindingTest, NoSideEffectsToStringAndHooks) {
  // Converting a symbol implicitly throws in JavaScript, so the third value can be joined only
  // because the function returned a string.
  EXPECT_EQ("1,[object Object],Symbol(s)",
            RunToString("[errors.noSideEffectsToString(1),"
                        " errors.noSideEffectsToString({}),"
                        " errors.noSideEffectsToString(Symbol('s'))].join()"));
  Run("errors.setSourceMapsEnabled(true)");
  EXPECT_TRUE(env_->source_maps_enabled());
  Run("errors.setPrepareStackTraceCallback(function prep() {})");
  EXPECT_FALSE(realm()->prepare_stack_trace_callback().IsEmpty());
  Run("errors.setGetSourceMapErrorSource(function g() {})");
  EXPECT_FALSE(realm()->get_source_map_error_source().IsEmpty());
  Run("errors.setMaybeCacheGeneratedSourceMap(function m() {})");
  EXPECT_FALSE(realm()->maybe_cache_generated_source_map().IsEmpty());
}

TEST_F(ErrorsBindingTest, TriggerFromScriptPassesOnlyTrueAsFromPromise) {
  // The handler returns true so that triggerUncaughtException comes back and the script can read
  // p. Passing 1 must give false: a truthy value is not enough.
  Run("process._fatalException = (er, p) => { globalThis.p = p; return true; }");
  EXPECT_EQ("false", RunToString("errors.triggerUncaughtException("
                                 "new Error('x'), 1); String(p)"));
  EXPECT_EQ("true", RunToString("errors.triggerUncaughtException("
                                "new Error('x'), true); String(p)"));
}

}  // namespace
