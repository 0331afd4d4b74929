// Source excerpts ("arrows"), formatted stacks and the stack-overflow test.
#include "errors_fixture.h"

namespace {

using vorn::AppendExceptionLine;
using vorn::ErrorHandlingMode;
using vorn::GetErrorSource;

// Checks the text shown for thrown values and for stacks. The excerpt tests mostly throw from a
// named script through the inherited Throw, which yields the value and its message, then hand the
// message to GetErrorSource or AppendExceptionLine. The outcome is read from the returned string,
// from the private arrow property on the error, or from captured stderr. The later tests cover
// stack formatting, the guard against nested capture, and telling engine recursion errors from
// look-alikes.
class ErrorSourceTest : public ErrorsTest {
 protected:
  // A missing private property reads as undefined, so the string check is what turns an error
  // without an arrow into "(none)". The cast does not convert, so pass objects here, not thrown
  // primitives.
  std::string Arrow(v8::Local<v8::Value> error) {
    v8::Local<v8::Value> arrow;
    if (!error.As<v8::Object>()
             ->GetPrivate(context(),
                          env_->isolate_data()->arrow_message_private_symbol())
             .ToLocal(&arrow) ||
        !arrow->IsString()) {
      return "(none)";
    }
    return vorn::Utf8Value(isolate(), arrow).ToString();
  }
};

TEST_F(ErrorSourceTest, ExcerptHasFileLineSourceAndCarets) {
  struct Case {
    const char* source;
    const char* expected;
  };
  // The engine records one position per throw: one caret under it.
  const Case cases[] = {
      {"var a = 1;\n\nnull.f();\n", "/srv/app/main.js:3\nnull.f();\n"},
      {"1;\n  throw new Error('x');\n",
       "/srv/app/main.js:2\n  throw new Error('x');\n"},
      {"\tthrow 1;\n", "/srv/app/main.js:1\n\tthrow 1;\n"},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Message> message;
    ASSERT_FALSE(Throw("/srv/app/main.js", c.source, &message).IsEmpty());
    bool added = false;
    std::string text = GetErrorSource(isolate(), context(), message, &added);
    EXPECT_TRUE(added) << c.source;
    // rfind with position 0 can match only at the start, so this tests a prefix. It must hold
    // before the underline is cut out by length below.
    ASSERT_EQ(0u, text.rfind(c.expected, 0)) << text;
    // The underline row: blanks (tabs kept) up to the failing column, then
    // carets, then a line break.
    std::string underline = text.substr(std::string(c.expected).size());
    // Columns count from zero and the end is exclusive: a start of 2 and an end of 3 make the row
    // two blanks and one caret.
    const int start = message->GetStartColumn(context()).FromJust();
    const int end = message->GetEndColumn(context()).FromJust();
    // The difference becomes an unsigned repeat count below, so a reversed range must stop the
    // test here.
    ASSERT_LT(start, end) << c.source;
    std::string line = std::string(c.expected);
    // Drops the file and line header so that index i below is a column of the source line; the
    // first case leaves null.f(); and its line break.
    line = line.substr(line.find('\n') + 1);
    std::string expected;
    for (int i = 0; i < start; i++) expected += line[i] == '\t' ? '\t' : ' ';
    expected += std::string(end - start, '^') + "\n";
    EXPECT_EQ(expected, underline) << c.source;
  }
}

TEST_F(ErrorSourceTest, SuppressedLineIsNotAnExcerpt) {
  v8::Local<v8::Message> message;
  Throw("a.js", "throw 1; // vorn-do-not-add-exception-line", &message);
  // Starts as true so that the false expected below must have been written by the call.
  bool added = true;
  EXPECT_EQ("throw 1; // vorn-do-not-add-exception-line",
            GetErrorSource(isolate(), context(), message, &added));
  EXPECT_FALSE(added);
}

// Native code may raise an error while no script runs (a handle closed by
// the collector): its message has no position, so nothing points at ":0".
TEST_F(ErrorSourceTest, NativeErrorWithoutPositionHasNoExcerpt) {
  v8::Local<v8::Value> error = v8::Exception::Error(Str("from native"));
  v8::Local<v8::Message> message =
      v8::Exception::CreateMessage(isolate(), error);
  ASSERT_FALSE(message.IsEmpty());
  ASSERT_EQ(0, message->GetLineNumber(context()).FromJust());

  bool added = true;
  EXPECT_EQ("", GetErrorSource(isolate(), context(), message, &added));
  EXPECT_FALSE(added);
  EXPECT_EQ("Error: from native\n",
            vorn::FormatCaughtException(isolate(), context(), error, message,
                                        true));

  // Nothing to store and nothing printed in its place.
  AppendExceptionLine(env_, error, message, ErrorHandlingMode::kFatalError);
  EXPECT_EQ("(none)", Arrow(error));
  EXPECT_FALSE(env_->printed_error());
}

TEST_F(ErrorSourceTest, ArrowIsStoredOnceAndNeverAborts) {
  struct Case {
    const char* source;
    bool stored;  // else printed directly
  };
  // Freezing an object does not stop a private property from being added, so the frozen error
  // still takes its arrow.
  const Case cases[] = {
      {"throw new TypeError('plain')", true},
      {"throw Object.freeze(new Error('frozen'))", true},
      // A proxy around an error: the private key must not run its traps.
      {"throw new Proxy(new Error('p'), { get() { throw 1 }, set() { throw 2 },"
       " has() { throw 3 }, defineProperty() { throw 4 },"
       " getOwnPropertyDescriptor() { throw 5 } })",
       false},
      {"throw { plain: 'object' }", false},
  };
  for (const Case& c : cases) {
    v8::Local<v8::Message> message;
    v8::Local<v8::Value> error = Throw("f.js", c.source, &message);
    ASSERT_FALSE(error.IsEmpty());
    // A direct print is made once until this flag is cleared. The last two cases both print, so
    // without the reset the second of them would print nothing.
    env_->set_printed_error(false);
    testing::internal::CaptureStderr();
    AppendExceptionLine(env_, error, message, ErrorHandlingMode::kFatalError);
    std::string printed = testing::internal::GetCapturedStderr();
    if (c.stored) {
      EXPECT_EQ("", printed) << c.source;
      EXPECT_EQ(0u, Arrow(error).rfind(std::string("f.js:1\n") + c.source, 0))
          << c.source;
    } else {
      EXPECT_EQ(0u, printed.rfind(std::string("\nf.js:1\n") + c.source, 0))
          << c.source << "\n" << printed;
    }
  }
}

TEST_F(ErrorSourceTest, FirstArrowWinsAndDirectPrintHappensOnce) {
  v8::Local<v8::Message> first;
  v8::Local<v8::Message> second;
  v8::Local<v8::Value> error = Throw("one.js", "throw new Error('a')", &first);
  Throw("two.js", "throw new Error('b')", &second);
  AppendExceptionLine(env_, error, first, ErrorHandlingMode::kCompileError);
  AppendExceptionLine(env_, error, second, ErrorHandlingMode::kCompileError);
  EXPECT_EQ(0u, Arrow(error).rfind("one.js:1\n", 0));

  v8::Local<v8::Message> message;
  v8::Local<v8::Value> thrown = Throw("s.js", "throw 'text'", &message);
  testing::internal::CaptureStderr();
  AppendExceptionLine(env_, thrown, message, ErrorHandlingMode::kFatalError);
  AppendExceptionLine(env_, thrown, message, ErrorHandlingMode::kFatalError);
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, printed.rfind("\ns.js:1\nthrow 'text'\n", 0)) << printed;
  EXPECT_EQ(printed.find("s.js"), printed.rfind("s.js"));
}

TEST_F(ErrorSourceTest, FormatsStackFramesInBothStyles) {
  // A current-stack capture from inside two named functions.
  v8::Local<v8::Function> capture =
      v8::Function::New(
          context(),
          [](const v8::FunctionCallbackInfo<v8::Value>& args) {
            v8::Isolate* isolate = args.GetIsolate();
            v8::Local<v8::StackTrace> stack;
            // A failed assertion returns only from this callback, leaving the script result
            // undefined; the comparison at the end then fails as well.
            ASSERT_TRUE(vorn::GetCurrentStackTrace(isolate, 10).ToLocal(&stack));
            std::string at = vorn::FormatStackTrace(
                isolate, stack, vorn::StackTracePrefix::kIndentedAt);
            std::string numbered = vorn::FormatStackTrace(
                isolate, stack, vorn::StackTracePrefix::kFrameNumber);
            args.GetReturnValue().Set(
                v8::String::NewFromUtf8(isolate, (at + "|" + numbered).c_str())
                    .ToLocalChecked());
          })
          .ToLocalChecked();
  SetGlobal("v8stack", capture);
  v8::ScriptOrigin origin(Str("st.js"));
  v8::Local<v8::Value> result =
      v8::Script::Compile(context(),
                          Str("function inner() { return v8stack(); }\n"
                              "function outer() { return inner(); }\n"
                              "outer();"),
                          &origin)
          .ToLocalChecked()
          ->Run(context())
          .ToLocalChecked();
  std::string text = vorn::Utf8Value(isolate(), result).ToString();
  // Lines and columns are printed from one: in inner, the call starts after 26 characters, hence
  // column 27. The top-level frame has no function name and so no parentheses.
  EXPECT_EQ(
      "    at inner (st.js:1:27)\n"
      "    at outer (st.js:2:27)\n"
      "    at st.js:3:1\n"
      "|1: inner (st.js:1:27)\n"
      "2: outer (st.js:2:27)\n"
      "3: st.js:3:1\n",
      text);
}

TEST_F(ErrorSourceTest, NoCaptureInsideACapture) {
  vorn::is_retrieving_js_stacktrace = true;
  EXPECT_TRUE(vorn::GetCurrentStackTrace(isolate(), 10).IsEmpty());
  // The flag is global, so it must go back down before the next check, where the null isolate
  // alone has to explain the empty result, and before other tests capture stacks.
  vorn::is_retrieving_js_stacktrace = false;
  EXPECT_TRUE(vorn::GetCurrentStackTrace(nullptr, 10).IsEmpty());
}

TEST_F(ErrorSourceTest, StackOverflowIsTheEnginesRecursionError) {
  // The addition after the call keeps it out of tail position, so each call needs its own frame
  // until the stack runs out.
  v8::Local<v8::Value> overflow =
      Throw("o.js", "function f() { return f() + 1; } f();");
  ASSERT_FALSE(overflow.IsEmpty());
  EXPECT_TRUE(vorn::IsStackOverflowError(isolate(), overflow));
  // Each entry misses in its own way: another error type, one extra blank in the message, a plain
  // object with the right name and text, a bare string.
  const char* not_overflow[] = {
      "throw new RangeError('too much recursion')",
      "throw new InternalError('too much recursion ')",
      "throw { name: 'InternalError', message: 'too much recursion' }",
      "throw 'too much recursion'",
  };
  for (const char* source : not_overflow) {
    EXPECT_FALSE(vorn::IsStackOverflowError(isolate(), Throw("o.js", source)))
        << source;
  }
}

}  // namespace
