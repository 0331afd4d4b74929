// Exceptions, messages, message listeners and stack traces.
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

// Checks how thrown values reach native code and script: as messages with positions, as listener
// reports, as stack strings and as stack frames. A typical test opens a TryCatch, passes a script
// to RunThrowing, then reads message, line, column and stack from the TryCatch. Native callbacks
// are installed as globals through SetFunction, and being plain function pointers they hand
// results back through shared variables that each test resets first. Listeners, stack hooks and
// the out-of-memory handler are set on the isolate, and the tests take them off again before they
// end. The last part leaves the fixture's isolate aside and builds its own, from allocator to
// disposal.
class ExceptionTest : public AdapterTest {
 protected:
  // Compiles and runs `source` under `origin_name`, expecting it to throw
  // into `try_catch`.
  bool RunThrowing(v8::TryCatch& try_catch, const char* source, const char* origin_name = "test.js",
                   int line_offset = 0, int column_offset = 0) {
    v8::ScriptOrigin origin(Str(origin_name), line_offset, column_offset);
    v8::ScriptCompiler::Source compile_source(Str(source), origin);
    v8::Local<v8::Script> script;
    // A syntax error already fails here, so compile errors take this exit and never reach Run. The
    // `try_catch` passed in has to be the innermost one, since that is the one that receives the
    // exception.
    if (!v8::ScriptCompiler::Compile(context(), &compile_source).ToLocal(&script)) {
      return try_catch.HasCaught();
    }
    // Both halves are needed: an empty result says the script did not complete, HasCaught says
    // that this TryCatch got the exception. A script that finishes normally gives false, which the
    // last test relies on.
    return script->Run(context()).IsEmpty() && try_catch.HasCaught();
  }

  // ToLocalChecked ends the process on an empty handle, so call this only for messages that have a
  // source line.
  std::string SourceLine(v8::Local<v8::Message> message) {
    return ToStdString(message->GetSourceLine(context()).ToLocalChecked());
  }

  // A native function `name` on the global object.
  void SetFunction(const char* name, v8::FunctionCallback callback,
                   v8::Local<v8::Value> data = v8::Local<v8::Value>()) {
    // Without `data` the handle passed on is empty. A callback that needs native state gets it
    // through this argument or through a global.
    v8::Local<v8::Function> function =
        v8::Function::New(context(), callback, data).ToLocalChecked();
    // A failed ASSERT in a helper returns from the helper only; the calling test would run on
    // without the function.
    ASSERT_TRUE(context()->Global()->Set(context(), Str(name), function).FromJust());
  }
};

struct ThrowCase {
  // Expected values are in the reported coordinates: `line` counts from 1 and includes
  // line_offset, `start_column` counts from 0. column_offset shifts the first source line only.
  const char* source;
  int line_offset;
  int column_offset;
  // Compared as a prefix, so an entry may stop at "Uncaught TypeError" and leave the engine's own
  // wording open.
  const char* text;  // Message::Get()
  int line;
  int start_column;
  const char* source_line;
};

// Errors thrown by script, by the engine, compile errors and thrown
// primitives all carry the position of the throw and its source line.
// Columns are the engine's: for `throw new Error()` it marks the `new`,
// for an engine error the start of the statement (V8 marks other spots).
TEST_F(ExceptionTest, MessagesCarryPositionAndSourceLine) {
  const ThrowCase cases[] = {
      {"let a = 1;\n  throw new Error('boom');", 0, 0, "Uncaught Error: boom", 2, 8,
       "  throw new Error('boom');"},
      {"function f() {\n  return null.x;\n}\nf();", 0, 0, "Uncaught TypeError", 2, 2,
       "  return null.x;"},
      {"throw 42;", 0, 0, "Uncaught 42", 1, 0, "throw 42;"},
      {"throw 'text';", 20, 0, "Uncaught text", 21, 0, "throw 'text';"},
      {"  throw new RangeError('r');", 4, 10, "Uncaught RangeError: r", 5, 18,
       "  throw new RangeError('r');"},
      {"var ok = 1;\nlet b = (2 +;", 0, 0, "Uncaught SyntaxError", 2, 12, "let b = (2 +;"},
      {"\n\n  let = = 2;", 7, 0, "Uncaught SyntaxError", 10, 8, "  let = = 2;"},
      // An error object is placed where it was made, not where it was
      // thrown again: this engine takes a finally block's implicit rethrow
      // for a new throw, and the one cannot be told from the other.
      {"const e = new Error('made here');\n\nthrow e;", 0, 0, "Uncaught Error: made here", 1, 10,
       "const e = new Error('made here');"},
      {"try {\n  throw new Error('inner');\n} finally {\n  void 0;\n}", 0, 0,
       "Uncaught Error: inner", 2, 8, "  throw new Error('inner');"},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.source);
    // Handles and the TryCatch belong to one iteration, so no case sees the exception of the case
    // before it.
    v8::HandleScope scope(isolate());
    v8::TryCatch try_catch(isolate());
    ASSERT_TRUE(RunThrowing(try_catch, c.source, "test.js", c.line_offset, c.column_offset));
    v8::Local<v8::Message> message = try_catch.Message();
    ASSERT_FALSE(message.IsEmpty());
    // rfind with start position 0 can match only at index 0, which makes this a starts-with test.
    EXPECT_EQ(ToStdString(message->Get()).rfind(c.text, 0), 0u) << ToStdString(message->Get());
    EXPECT_EQ(message->GetLineNumber(context()).FromJust(), c.line);
    EXPECT_EQ(message->GetStartColumn(), c.start_column);
    // The marked range is one character wide for every case, compile errors included.
    EXPECT_EQ(message->GetEndColumn(), c.start_column + 1);
    EXPECT_EQ(SourceLine(message), c.source_line);
    EXPECT_EQ(ToStdString(message->GetScriptResourceName()), "test.js");
    EXPECT_EQ(ToStdString(message->GetScriptOrigin().ResourceName()), "test.js");
    // The origin reports the offset as it was given, while GetLineNumber has it added in already.
    EXPECT_EQ(message->GetScriptOrigin().LineOffset(), c.line_offset);
    EXPECT_EQ(message->ErrorLevel(), v8::Isolate::kMessageError);
  }
}

// Pins the exact text of a stack, then how the `stack` property behaves when it is read, replaced
// or limited.
TEST_F(ExceptionTest, ErrorStackIsShapedLikeV8) {
  v8::TryCatch try_catch(isolate());
  ASSERT_TRUE(RunThrowing(try_catch,
                          "function inner() { throw new Error('boom'); }\n"
                          "function outer() { inner(); }\n"
                          "outer();",
                          "stack.js"));
  std::string stack = ToStdString(try_catch.StackTrace(context()).ToLocalChecked());
  // Columns in the text count from 1: `new` is at index 25 of the first line and appears as 26.
  // Top-level code has no function name, so its frame is printed without parentheses.
  EXPECT_EQ(stack,
            "Error: boom\n"
            "    at inner (stack.js:1:26)\n"
            "    at outer (stack.js:2:20)\n"
            "    at stack.js:3:1");
  // Formatted once: the stack is then an own data property that scripts can
  // replace.
  EXPECT_EQ(RunString("var e = new Error('x'); e.stack; "
                      "Object.getOwnPropertyDescriptor(e, 'stack').writable"),
            "true");
  // Here the assignment comes before any read, so the custom value must win over text that has not
  // been formatted yet.
  EXPECT_EQ(RunString("var e2 = new Error('x'); e2.stack = 'custom'; e2.stack"), "custom");
  EXPECT_EQ(RunString("Error.stackTraceLimit"), "10");
  // d(20) leaves 21 calls of d on the stack, but the limit keeps three frames: one header line
  // plus three makes 4. The limit is put back to 10 because later scripts share this context.
  EXPECT_EQ(RunString("function d(n) { return n ? d(n - 1) : new Error('deep').stack; }"
                      "Error.stackTraceLimit = 3; var s = d(20); Error.stackTraceLimit = 10;"
                      "s.split('\\n').length"),
            "4");
  // The header follows name and message when the stack is first read.
  EXPECT_EQ(RunString("var n = new TypeError('t'); n.name = 'Custom'; n.stack.split('\\n')[0]"),
            "Custom: t");
}

void ThrowTypeError(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // ThrowException only leaves the exception pending; the script sees it once this callback
  // returns. Nothing that runs script should follow it.
  isolate->ThrowException(v8::Exception::TypeError(
      v8::String::NewFromUtf8(isolate, "bad argument").ToLocalChecked()));
}

// An error made by a native carries the script position of its caller.
TEST_F(ExceptionTest, NativeExceptionsCarryTheCallersPosition) {
  SetFunction("nativeThrow", ThrowTypeError);
  v8::TryCatch try_catch(isolate());
  // The native function gets no frame of its own: the stack below starts at f. The message column
  // is 13 counted from 0, the same spot as column 14 in the stack text.
  ASSERT_TRUE(RunThrowing(try_catch, "function f() {\n  return 1 + nativeThrow();\n}\nf();",
                          "native.js"));
  v8::Local<v8::Message> message = try_catch.Message();
  EXPECT_EQ(ToStdString(message->Get()), "Uncaught TypeError: bad argument");
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 2);
  EXPECT_EQ(message->GetStartColumn(), 13);
  EXPECT_EQ(SourceLine(message), "  return 1 + nativeThrow();");
  std::string stack = ToStdString(try_catch.StackTrace(context()).ToLocalChecked());
  EXPECT_EQ(stack,
            "TypeError: bad argument\n"
            "    at f (native.js:2:14)\n"
            "    at native.js:4:1");
  EXPECT_TRUE(try_catch.Exception()->IsNativeError());
  // A script's try/catch sees the native's exception first.
  EXPECT_EQ(RunString("try { nativeThrow(); 'no' } catch (e) { e instanceof TypeError }"), "true");
}

// Each factory is called through one function pointer type, and the result is checked from script
// with instanceof, so the prototype chain is tested and not just the native type.
TEST_F(ExceptionTest, ExceptionConstructorsMakeErrorsOfEachKind) {
  struct Kind {
    v8::Local<v8::Value> (*make)(v8::Local<v8::String>, v8::Local<v8::Value>);
    const char* constructor;
  };
  const Kind kinds[] = {
      {v8::Exception::Error, "Error"},
      {v8::Exception::TypeError, "TypeError"},
      {v8::Exception::RangeError, "RangeError"},
      {v8::Exception::SyntaxError, "SyntaxError"},
      {v8::Exception::ReferenceError, "ReferenceError"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.constructor);
    // The empty second handle means no options. The block after the loop passes an object there,
    // and its `cause` must arrive on the error.
    v8::Local<v8::Value> error = kind.make(Str("message text"), v8::Local<v8::Value>());
    ASSERT_TRUE(error->IsNativeError());
    ASSERT_TRUE(context()->Global()->Set(context(), Str("made"), error).FromJust());
    EXPECT_EQ(RunString((std::string("made instanceof ") + kind.constructor +
                         " && made.message === 'message text'")
                            .c_str()),
              "true");
  }
  v8::Local<v8::Object> options = v8::Object::New(isolate());
  ASSERT_TRUE(options->Set(context(), Str("cause"), Str("the cause")).FromJust());
  v8::Local<v8::Value> error = v8::Exception::Error(Str("with cause"), options);
  ASSERT_TRUE(context()->Global()->Set(context(), Str("made"), error).FromJust());
  EXPECT_EQ(RunString("made.cause"), "the cause");
}

// The error is returned, never thrown, so no TryCatch has a message for it. Position and frames
// have to come from what was recorded when the error was constructed.
TEST_F(ExceptionTest, CreateMessageFindsWhereAnErrorWasMade) {
  v8::ScriptOrigin origin(Str("make.js"));
  v8::ScriptCompiler::Source source(Str("function make() {\n  return new Error('later');\n}\nmake();"),
                                    origin);
  v8::Local<v8::Value> error = v8::ScriptCompiler::Compile(context(), &source)
                                   .ToLocalChecked()
                                   ->Run(context())
                                   .ToLocalChecked();
  v8::Local<v8::Message> message = v8::Exception::CreateMessage(isolate(), error);
  EXPECT_EQ(ToStdString(message->Get()), "Uncaught Error: later");
  EXPECT_EQ(message->GetLineNumber(context()).FromJust(), 2);
  EXPECT_EQ(SourceLine(message), "  return new Error('later');");
  v8::Local<v8::StackTrace> trace = v8::Exception::GetStackTrace(error);
  ASSERT_FALSE(trace.IsEmpty());
  ASSERT_EQ(trace->GetFrameCount(), 2);
  EXPECT_EQ(ToStdString(trace->GetFrame(isolate(), 0)->GetFunctionName()), "make");
  EXPECT_EQ(trace->GetFrame(isolate(), 0)->GetLineNumber(), 2);
  EXPECT_EQ(trace->GetFrame(isolate(), 1)->GetLineNumber(), 4);
}

// --- Message listeners ----------------------------------------------------------

struct Heard {
  // Counts every report since the last reset. Tests compare running totals, so a report too many
  // shows up as well as a missing one.
  int calls = 0;
  std::string text;
  std::string data;
  int line = 0;
};
// Shared by the tests that register Listener, which has no other way to pass results out. Each of
// them assigns a fresh Heard before it registers.
Heard heard;

void Listener(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
  // A listener is given no isolate, so it takes the current one.
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  ++heard.calls;
  // The text is copied into a std::string, so it stays valid after the message's handle scope is
  // gone.
  heard.text = *v8::String::Utf8Value(isolate, message->Get());
  heard.data = *v8::String::Utf8Value(isolate, data);
  heard.line = message->GetLineNumber(isolate->GetCurrentContext()).FromJust();
}

// One compiled script is run four times under different conditions, and heard.calls tells after
// each whether the exception was reported: 1 without a TryCatch, still 1 with a plain one, 2 with
// a verbose one, 4 after the native throw and the last run.
TEST_F(ExceptionTest, ListenersHearUncaughtExceptionsOnly) {
  heard = Heard();
  isolate()->AddMessageListener(Listener, Str("listener data"));
  v8::Local<v8::Script> script =
      v8::Script::Compile(context(), Str("1;\nthrow new Error('nobody caught me');")).ToLocalChecked();

  // No TryCatch: reported once, at the outermost call, and cleared.
  EXPECT_TRUE(script->Run(context()).IsEmpty());
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(heard.text, "Uncaught Error: nobody caught me");
  EXPECT_EQ(heard.data, "listener data");
  EXPECT_EQ(heard.line, 2);
  // Shows that the reported exception is no longer pending; otherwise this script would fail too.
  EXPECT_EQ(RunString("'still usable'"), "still usable");

  // A TryCatch takes it: not reported.
  {
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(script->Run(context()).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  EXPECT_EQ(heard.calls, 1);

  // A verbose TryCatch reports and still catches.
  {
    v8::TryCatch try_catch(isolate());
    try_catch.SetVerbose(true);
    EXPECT_TRUE(script->Run(context()).IsEmpty());
    EXPECT_TRUE(try_catch.HasCaught());
  }
  EXPECT_EQ(heard.calls, 2);

  // Thrown from native code outside any script: reported at once.
  isolate()->ThrowException(Str("thrown from native"));
  EXPECT_EQ(heard.calls, 3);
  // The thrown value is a string and not an error object, so "Uncaught " is followed directly by
  // its text.
  EXPECT_EQ(heard.text, "Uncaught thrown from native");

  // Without data, a listener receives the exception itself.
  isolate()->RemoveMessageListeners(Listener);
  // The first registration has to be removed before this one. With both in place each exception
  // would be heard twice and the count below would be 5.
  isolate()->AddMessageListenerWithErrorLevel(
      Listener, v8::Isolate::kMessageError | v8::Isolate::kMessageWarning);
  EXPECT_TRUE(script->Run(context()).IsEmpty());
  EXPECT_EQ(heard.calls, 4);
  // The listener turns its data into a string, and an error object converts to its name and
  // message.
  EXPECT_EQ(heard.data, "Error: nobody caught me");
  isolate()->RemoveMessageListeners(Listener);
}

void CallArgument(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  // As is a cast and not a conversion, so scripts must pass a function as the first argument.
  v8::Local<v8::Function> function = info[0].As<v8::Function>();
  v8::MaybeLocal<v8::Value> result = function->Call(context, v8::Undefined(info.GetIsolate()), 0, nullptr);
  // When the call threw, the result is empty and the callback returns with the exception still
  // pending, which hands it to the caller. Calling ToLocalChecked on it would end the process
  // instead.
  if (!result.IsEmpty()) info.GetReturnValue().Set(result.ToLocalChecked());
}

// Inside a native callback, an exception without a TryCatch goes back to
// the calling script, even with a TryCatch further out; it is never
// reported as uncaught.
TEST_F(ExceptionTest, ExceptionsInCallbacksReturnToTheCallingScript) {
  heard = Heard();
  isolate()->AddMessageListener(Listener);
  SetFunction("callArgument", CallArgument);
  v8::TryCatch outer(isolate());
  EXPECT_EQ(RunString("var seen = 'none';"
                      "try { callArgument(() => { throw new Error('inner'); }); }"
                      "catch (e) { seen = e.message; }"
                      "seen"),
            "inner");
  // With `outer` open during the whole script, this tells the two routes apart: the exception went
  // to the script's catch block and did not skip past it to the native TryCatch.
  EXPECT_FALSE(outer.HasCaught());
  EXPECT_EQ(heard.calls, 0);
  isolate()->RemoveMessageListeners(Listener);
}

// A native promise handler that calls a throwing function without a
// TryCatch: the exception rejects the derived promise, as a script
// handler's would, instead of being reported as uncaught.
TEST_F(ExceptionTest, ExceptionsInNativePromiseHandlersRejectTheirPromise) {
  heard = Heard();
  isolate()->AddMessageListener(Listener);
  SetFunction("callArgument", CallArgument);
  // The promise is fulfilled with a function, which then becomes the argument of callArgument. The
  // second `then` looks at the derived promise and records which way it settled.
  Run("var result = 'pending';"
      "Promise.resolve(() => { throw new Error('in a job'); })"
      "  .then(callArgument)"
      "  .then(() => { result = 'resolved'; }, (e) => { result = 'rejected: ' + e.message; });");
  // Runs the queued jobs, so that both `then` steps are done before `result` is read.
  isolate()->PerformMicrotaskCheckpoint();
  EXPECT_EQ(RunString("result"), "rejected: in a job");
  EXPECT_EQ(heard.calls, 0);
  isolate()->RemoveMessageListeners(Listener);
}

// Follows one exception from an inner TryCatch to an outer one, then reuses the outer one after
// Reset.
TEST_F(ExceptionTest, NestedTryCatchAndReThrow) {
  v8::TryCatch outer(isolate());
  {
    v8::TryCatch inner(isolate());
    EXPECT_TRUE(RunThrowing(inner, "throw new Error('first');"));
    EXPECT_FALSE(outer.HasCaught());
    EXPECT_EQ(ToStdString(inner.Exception()), "Error: first");
    // The exception is handed over when `inner` goes out of scope, so `outer` is empty inside the
    // block and is checked again only after it.
    inner.ReThrow();
  }
  ASSERT_TRUE(outer.HasCaught());
  EXPECT_EQ(ToStdString(outer.Exception()), "Error: first");
  // The rethrown exception keeps the position of the original throw.
  EXPECT_EQ(outer.Message()->GetLineNumber(context()).FromJust(), 1);

  // Reset forgets; the TryCatch catches the next one.
  outer.Reset();
  EXPECT_FALSE(outer.HasCaught());
  EXPECT_TRUE(outer.Exception().IsEmpty());
  EXPECT_TRUE(RunThrowing(outer, "throw new Error('second');"));
  EXPECT_EQ(ToStdString(outer.Exception()), "Error: second");
  EXPECT_TRUE(outer.CanContinue());
  EXPECT_FALSE(outer.HasTerminated());

  // A TryCatch that never looked drops what it caught.
  outer.Reset();
  {
    // Being the innermost TryCatch, `ignoring` takes the thrown 1 and drops it when destroyed.
    // Only ReThrow would pass it on to `outer`.
    v8::TryCatch ignoring(isolate());
    v8::Script::Compile(context(), Str("throw 1")).ToLocalChecked()->Run(context()).IsEmpty();
  }
  EXPECT_FALSE(outer.HasCaught());
  EXPECT_EQ(RunString("'runs'"), "runs");
}

// Termination is not a JavaScript exception: HasCaught is true, yet there is no value and no
// message, and CanContinue is false.
TEST_F(ExceptionTest, TerminationIsCaughtButCannotContinue) {
  SetFunction("terminate", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    info.GetIsolate()->TerminateExecution();
  });
  {
    v8::TryCatch try_catch(isolate());
    // The endless loop gives the termination request a place to take effect. If the request were
    // lost, the test would hang instead of reaching `after = true`.
    EXPECT_TRUE(RunThrowing(try_catch, "var after = false; terminate(); for (;;) {} after = true;"));
    EXPECT_TRUE(try_catch.HasCaught());
    EXPECT_TRUE(try_catch.HasTerminated());
    EXPECT_FALSE(try_catch.CanContinue());
    EXPECT_TRUE(try_catch.Exception().IsEmpty());
    EXPECT_TRUE(try_catch.Message().IsEmpty());
  }
  // Withdraws the request so that the next script can run on this isolate. `after` is still false
  // because the statement behind the loop was never reached.
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(RunString("after"), "false");
}

void ThrowAndCatchInside(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // Lives only as long as this call. Without a ReThrow its exception ends here, so the calling
  // script carries on with its next statement.
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Function> function = info[0].As<v8::Function>();
  function->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), 0, nullptr).IsEmpty();
  // The return value is a boolean taken from the TryCatch; the failed call itself leaves no result
  // to return.
  info.GetReturnValue().Set(try_catch.HasCaught());
}

TEST_F(ExceptionTest, TryCatchInsideACallbackKeepsTheException) {
  SetFunction("catchInside", ThrowAndCatchInside);
  EXPECT_EQ(RunString("var reached = false;"
                      "var caught = catchInside(() => { throw new Error('x'); });"
                      "reached = true; caught && reached"),
            "true");
}

// --- Error.captureStackTrace and prepareStackTrace ------------------------------

TEST_F(ExceptionTest, CaptureStackTraceHidesFramesDownToTheFunction) {
  v8::ScriptOrigin origin(Str("capture.js"));
  v8::ScriptCompiler::Source source(
      Str("function hidden() { const o = {}; Error.captureStackTrace(o, hidden); return o.stack; }\n"
          "function visible() { const o = {}; Error.captureStackTrace(o); return o.stack; }\n"
          "function caller() { return [hidden(), visible()]; }\n"
          "var anonymous = function() { const o = { message: 'm' };"
          " Error.captureStackTrace(o, anonymous); return o.stack; };\n"
          "function viaAnonymous() { return anonymous(); }\n"
          "function notOnStack() {}\n"),
      origin);
  // Running the source defines its functions as globals. The cases call them from separate,
  // unnamed scripts, which is why the outermost frame reads `<anonymous>:1:1`.
  v8::ScriptCompiler::Compile(context(), &source).ToLocalChecked()->Run(context()).ToLocalChecked();
  struct Case {
    const char* expression;
    const char* expected;
  };
  // Passing a function hides it and every frame above it: with `hidden` the trace starts at
  // caller, without it at visible itself. A function that is not on the stack hides all frames and
  // leaves only the header. The header is built from the object's own name and message, with
  // "Error" standing in for a missing name.
  const Case cases[] = {
      {"caller()[0]", "Error\n    at caller (capture.js:3:29)\n    at <anonymous>:1:1"},
      {"caller()[1].split('\\n').slice(0, 3).join('|')",
       "Error|    at visible (capture.js:2:42)|    at caller (capture.js:3:39)"},
      {"viaAnonymous().split('\\n').slice(0, 2).join('|')",
       "Error: m|    at viaAnonymous (capture.js:5:34)"},
      {"var o = {}; Error.captureStackTrace(o, notOnStack); o.stack", "Error"},
      {"var o = { name: 'Named', message: 'text' }; Error.captureStackTrace(o); "
       "o.stack.split('\\n')[0]",
       "Named: text"},
      {"var o = {}; Error.captureStackTrace(o); "
       "var d = Object.getOwnPropertyDescriptor(o, 'stack'); d.enumerable",
       "false"},
      {"try { Error.captureStackTrace(1) } catch (e) { e instanceof TypeError }", "true"},
      {"Error.stackTraceLimit = 0; var o = {}; Error.captureStackTrace(o);"
       " Error.stackTraceLimit = 10; o.stack",
       "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(RunString(c.expression), c.expected);
  }
}

// The script hook gets the error and an array of call sites, and what it returns becomes `stack`.
// It deletes itself before the script ends, so the last check sees default formatting again.
TEST_F(ExceptionTest, ErrorPrepareStackTraceGetsCallSites) {
  v8::ScriptOrigin origin(Str("sites.js"));
  v8::ScriptCompiler::Source source(
      Str("Error.prepareStackTrace = (error, sites) => error.message + ' @ ' +\n"
          "  sites.map(s => `${s.getFunctionName()}:${s.getFileName()}:${s.getLineNumber()}`)"
          ".join(' < ');\n"
          "function p1() { return new Error('hooked').stack; }\n"
          "function p2() { return p1(); }\n"
          "var result = p2(); delete Error.prepareStackTrace; result"),
      origin);
  v8::Local<v8::Value> result =
      v8::ScriptCompiler::Compile(context(), &source).ToLocalChecked()->Run(context()).ToLocalChecked();
  EXPECT_EQ(ToStdString(result), "hooked @ p1:sites.js:3 < p2:sites.js:4 < null:sites.js:5");
  EXPECT_EQ(RunString("new Error('plain').stack.split('\\n')[0]"), "Error: plain");
}

// Returns "prepared:", the number of call sites and the name of the first one, so a test can see
// both that the callback ran and what it was given.
v8::MaybeLocal<v8::Value> PrepareStackTrace(v8::Local<v8::Context> context, v8::Local<v8::Value> error,
                                            v8::Local<v8::Array> sites) {
  v8::Isolate* isolate = context->GetIsolate();
  std::string text = "prepared:" + std::to_string(sites->Length());
  if (sites->Length() > 0) {
    v8::Local<v8::Object> site = sites->Get(context, 0).ToLocalChecked().As<v8::Object>();
    v8::Local<v8::Function> name_of =
        site->Get(context, v8::String::NewFromUtf8(isolate, "getFunctionName").ToLocalChecked())
            .ToLocalChecked()
            .As<v8::Function>();
    // The call site is passed as the receiver because getFunctionName is a method and reads from
    // it. A null name turns into the text "null".
    v8::Local<v8::Value> name = name_of->Call(context, site, 0, nullptr).ToLocalChecked();
    text += std::string(":") + *v8::String::Utf8Value(isolate, name);
  }
  return v8::String::NewFromUtf8(isolate, text.c_str());
}

v8::MaybeLocal<v8::Value> ThrowingPrepareStackTrace(v8::Local<v8::Context> context,
                                                    v8::Local<v8::Value> error,
                                                    v8::Local<v8::Array> sites) {
  v8::Isolate* isolate = context->GetIsolate();
  // The exception is thrown first and the empty result then tells the engine that the callback
  // failed.
  isolate->ThrowException(v8::String::NewFromUtf8(isolate, "from the hook").ToLocalChecked());
  return v8::MaybeLocal<v8::Value>();
}

TEST_F(ExceptionTest, IsolatePrepareStackTraceCallbackFormatsStacks) {
  isolate()->SetPrepareStackTraceCallback(PrepareStackTrace);
  // Two sites, `named` and the top-level code, give "prepared:2:named". The captureStackTrace
  // check runs at top level only and so gives one site with a null name.
  EXPECT_EQ(RunString("function named() { return new Error('x').stack; } named()"),
            "prepared:2:named");
  // The callback also formats captureStackTrace's stacks, and stays in
  // charge when Error.prepareStackTrace is set.
  EXPECT_EQ(RunString("Error.prepareStackTrace = () => 'script hook';"
                      "var o = {}; Error.captureStackTrace(o); delete Error.prepareStackTrace;"
                      "o.stack"),
            "prepared:1:null");
  // An exception from the callback propagates to the reader of `stack`.
  isolate()->SetPrepareStackTraceCallback(ThrowingPrepareStackTrace);
  EXPECT_EQ(RunString("try { new Error('x').stack } catch (e) { 'caught ' + e }"),
            "caught from the hook");
  // A null callback brings back the built-in formatting.
  isolate()->SetPrepareStackTraceCallback(nullptr);
  EXPECT_EQ(RunString("new Error('x').stack.split('\\n')[0]"), "Error: x");
}

TEST_F(ExceptionTest, CurrentStackTraceListsScriptFrames) {
  struct Seen {
    int count = 0;
    std::vector<std::string> names;
    std::vector<int> lines;
    std::vector<int> columns;
  };
  // Static because the probe has to be a captureless lambda to serve as a function pointer. The
  // next line clears whatever an earlier run of this test left behind.
  static Seen seen;
  seen = Seen();
  SetFunction("probe", [](const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    // At most two frames are asked for, although four script frames are on the stack: a, b, c and
    // the top level.
    v8::Local<v8::StackTrace> trace = v8::StackTrace::CurrentStackTrace(isolate, 2);
    seen.count = trace->GetFrameCount();
    for (int i = 0; i < trace->GetFrameCount(); ++i) {
      v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, i);
      seen.names.push_back(*v8::String::Utf8Value(isolate, frame->GetFunctionName()));
      seen.lines.push_back(frame->GetLineNumber());
      seen.columns.push_back(frame->GetColumn());
      EXPECT_FALSE(frame->IsEval());
      EXPECT_EQ(*v8::String::Utf8Value(isolate, frame->GetScriptName()), std::string("frames.js"));
    }
  });
  v8::ScriptOrigin origin(Str("frames.js"));
  v8::ScriptCompiler::Source source(
      Str("function a() { probe(); }\nfunction b() { [1].forEach(a); }\nfunction c() { b(); }\nc();"),
      origin);
  v8::ScriptCompiler::Compile(context(), &source).ToLocalChecked()->Run(context()).ToLocalChecked();
  // Engine-internal frames (forEach) are left out; the limit holds.
  ASSERT_EQ(seen.count, 2);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(seen.lines, (std::vector<int>{1, 2}));
  // Columns count from 1: `probe` is at index 15 of its line and `forEach` at index 19. Frame b is
  // expected second, so the forEach frame between a and b does not use up the limit.
  EXPECT_EQ(seen.columns, (std::vector<int>{16, 20}));
}

// Under --abort-on-uncaught-exception an exception that reaches the
// embedder aborts once the isolate's callback agrees (the flag is
// process-wide, so only the forked death-test child sets it).
TEST_F(ExceptionTest, AbortOnUncaughtExceptionAsksTheCallback) {
  // In this style the child runs the test binary afresh up to the death statement instead of going
  // on from a bare fork, which suits a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  v8::Local<v8::Script> script =
      v8::Script::Compile(context(), Str("throw new Error('fatal one')")).ToLocalChecked();
  EXPECT_DEATH(
      {
        v8::V8::SetFlagsFromString("--abort-on-uncaught-exception");
        isolate()->SetAbortOnUncaughtExceptionCallback([](v8::Isolate*) { return true; });
        script->Run(context()).IsEmpty();
      },
      "Uncaught Error: fatal one");
  // With the callback saying no, the exception must reach the TryCatch as usual. Exit code 3 means
  // it was caught, 4 that it was not, and an abort would end the child by a signal and match
  // neither.
  EXPECT_EXIT(
      {
        v8::V8::SetFlagsFromString("--abort-on-uncaught-exception");
        isolate()->SetAbortOnUncaughtExceptionCallback([](v8::Isolate*) { return false; });
        v8::TryCatch try_catch(isolate());
        script->Run(context()).IsEmpty();
        std::_Exit(try_catch.HasCaught() ? 3 : 4);  // no static destructors under a live engine
      },
      ::testing::ExitedWithCode(3), "");
}

// --- The whole road, on an isolate of its own ------------------------------------

struct Counter {
  // Running total, which WidgetAdd also returns to the script.
  int value;
};

// Widget.prototype.add(n): adds to the counter behind the receiver's
// internal field; a non-number throws a TypeError.
void WidgetAdd(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // Checked before the counter is touched, so a rejected call changes nothing. A call without
  // arguments is rejected too, since the missing argument reads as undefined.
  if (!info[0]->IsNumber()) {
    isolate->ThrowException(v8::Exception::TypeError(
        v8::String::NewFromUtf8(isolate, "add() takes a number").ToLocalChecked()));
    return;
  }
  // The field holds the raw pointer stored by WidgetConstruct. The signature on `add` lets only
  // Widget instances through as receiver, so field 0 exists and is set.
  auto* counter = static_cast<Counter*>(info.This()->GetAlignedPointerFromInternalField(0));
  // The cast drops the fraction: add(2.9) adds 2.
  counter->value += static_cast<int>(info[0].As<v8::Number>()->Value());
  info.GetReturnValue().Set(counter->value);
}

void WidgetConstruct(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // The pointer comes from the template's data, so all instances share one counter. The object
  // does not own it; the counter must outlive every use of the widget.
  info.This()->SetAlignedPointerInInternalField(0, info.Data().As<v8::External>()->Value());
}

class IsolateRoadTest : public AdapterTest {
 protected:
  // Empty overrides keep the base fixture's set-up and tear-down from running, as the test enters
  // and disposes of an isolate of its own.
  void SetUp() override {}
  void TearDown() override {}
};

// Create an isolate and a context, run a script that calls a native method
// of a template class with an internal field, catch its exception with the
// right position, and tear everything down.
TEST_F(IsolateRoadTest, NativeClassExceptionCaughtWithPosition) {
  // The isolate only borrows the allocator. It is freed at the end of the test, after Dispose, and
  // must not go earlier.
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
      v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  Counter counter{0};
  {
    // The block closes the handle, context and isolate scopes before Dispose, which requires that
    // the isolate is no longer entered.
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);

    v8::Local<v8::FunctionTemplate> widget = v8::FunctionTemplate::New(
        isolate, WidgetConstruct, v8::External::New(isolate, &counter));
    widget->SetClassName(v8::String::NewFromUtf8(isolate, "Widget").ToLocalChecked());
    // Instances get internal fields only if the count is set before they are created;
    // WidgetConstruct writes index 0.
    widget->InstanceTemplate()->SetInternalFieldCount(1);
    widget->PrototypeTemplate()->Set(isolate, "add",
                                     v8::FunctionTemplate::New(isolate, WidgetAdd,
                                                               v8::Local<v8::Value>(),
                                                               v8::Signature::New(isolate, widget)));
    ASSERT_TRUE(context->Global()
                    ->Set(context, v8::String::NewFromUtf8(isolate, "Widget").ToLocalChecked(),
                          widget->GetFunction(context).ToLocalChecked())
                    .FromJust());

    const char* source =
        "const w = new Widget();\n"
        "w.add(2);\n"
        "w.add(3);\n"
        "w.add('four');\n";
    v8::ScriptOrigin origin(v8::String::NewFromUtf8(isolate, "road.js").ToLocalChecked());
    v8::ScriptCompiler::Source compile_source(
        v8::String::NewFromUtf8(isolate, source).ToLocalChecked(), origin);
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Script> script =
        v8::ScriptCompiler::Compile(context, &compile_source).ToLocalChecked();
    EXPECT_TRUE(script->Run(context).IsEmpty());
    ASSERT_TRUE(try_catch.HasCaught());
    // 2 + 3 from the first two calls; the rejected 'four' adds nothing.
    EXPECT_EQ(counter.value, 5);
    v8::Local<v8::Message> message = try_catch.Message();
    EXPECT_EQ(*v8::String::Utf8Value(isolate, message->Get()),
              std::string("Uncaught TypeError: add() takes a number"));
    EXPECT_EQ(*v8::String::Utf8Value(isolate, message->GetScriptResourceName()),
              std::string("road.js"));
    EXPECT_EQ(message->GetLineNumber(context).FromJust(), 4);
    // Column 2, counted from 0, is the `add` in `w.add('four')`: for a method call the method name
    // is marked, not the start of the statement.
    EXPECT_EQ(message->GetStartColumn(), 2);
    EXPECT_EQ(*v8::String::Utf8Value(isolate, message->GetSourceLine(context).ToLocalChecked()),
              std::string("w.add('four');"));
  }
  isolate->Dispose();
}

// An oversized single request (a BigInt of a million digits) stays a
// catchable error; the out-of-memory handler, which ends the process, is
// kept for a heap near its limit.
int oom_calls = 0;
TEST_F(ExceptionTest, OversizedBigIntIsCatchable) {
  oom_calls = 0;
  // The handler only counts and returns, so a wrong call shows as a failed check below. It
  // captures nothing, hence the global counter.
  isolate()->SetOOMErrorHandler(
      [](const char*, const v8::OOMDetails&) { oom_calls++; });
  v8::TryCatch try_catch(isolate());
  ASSERT_TRUE(RunThrowing(try_catch, "BigInt('1'.repeat(1e6))"));
  EXPECT_EQ(oom_calls, 0);
  isolate()->SetOOMErrorHandler(nullptr);
  // The isolate goes on working.
  v8::TryCatch second(isolate());
  // A fresh TryCatch is used because the first still holds its exception. False means that the sum
  // ran to its end with nothing caught.
  EXPECT_FALSE(RunThrowing(second, "1n + 1n"));
}

}  // namespace
