// Coded errors: their type, message and `code`, thrown from a native
// function into a script; argument descriptions and the fd/mode validators.
#include <cstdint>
#include <string>

#include "engine_fixture.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"

namespace {

using CodedErrorsTest = EngineTest;

// The format and its arguments pass through the helper, so the script must see the finished text:
// The "size" argument must be 42.
void ThrowInvalidArgType(const v8::FunctionCallbackInfo<v8::Value>& args) {
  vorn::THROW_ERR_INVALID_ARG_TYPE(
      args.GetIsolate(), "The \"%s\" argument must be %d", "size", 42);
}

// Called without a format, the helper supplies its own message, which contains the engine's string
// limit.
void ThrowStringTooLong(const v8::FunctionCallbackInfo<v8::Value>& args) {
  vorn::THROW_ERR_STRING_TOO_LONG(args.GetIsolate());
}

void ThrowFixedMessage(const v8::FunctionCallbackInfo<v8::Value>& args) {
  vorn::THROW_ERR_BUFFER_OUT_OF_BOUNDS(args.GetIsolate());
}

TEST_F(CodedErrorsTest, ThrownFromNativeFunctionsReachScripts) {
  v8::Local<v8::Object> global = context()->Global();
  vorn::SetMethod(context(), global, "throwArgType", ThrowInvalidArgType);
  vorn::SetMethod(context(), global, "throwTooLong", ThrowStringTooLong);
  vorn::SetMethod(context(), global, "throwFixed", ThrowFixedMessage);
  // Turns a thrown error into one line: class, code, message, enumerable keys and whether it is an
  // Error. If nothing is thrown it returns 'no throw', so a silent callback fails the comparison.
  // The only key is "code", since an error's message is not enumerable.
  const char* describe =
      "function describe(f) {"
      "  try { f(); return 'no throw'; } catch (e) {"
      "    return [e.constructor.name, e.code, e.message,"
      "            Object.keys(e).join(','),"
      "            e instanceof Error].join('|');"
      "  }"
      "}";
  Run(describe);
  EXPECT_EQ(RunToString("describe(throwArgType)"),
            "TypeError|ERR_INVALID_ARG_TYPE|The \"size\" argument must be "
            "42|code|true");
  // The longest string length depends on the V8 build, so the expected text is made from the same
  // constant and not written out.
  char too_long[128];
  snprintf(too_long, sizeof(too_long),
           "Error|ERR_STRING_TOO_LONG|Cannot create a string longer than "
           "0x%x characters|code|true",
           static_cast<unsigned>(vorn::Buffer::kStringMaxLength));
  EXPECT_EQ(RunToString("describe(throwTooLong)"), too_long);
  EXPECT_EQ(RunToString("describe(throwFixed)"),
            "RangeError|ERR_BUFFER_OUT_OF_BOUNDS|\"offset\" is outside of "
            "buffer bounds|code|true");
}

TEST_F(CodedErrorsTest, BuildersOfEachType) {
  struct Row {
    v8::Local<v8::Object> error;
    const char* constructor;
    const char* code;
    const char* message;
  } rows[] = {
      {vorn::ERR_ACCESS_DENIED(isolate(), "denied %s", "x"), "Error",
       "ERR_ACCESS_DENIED", "denied x"},
      {vorn::ERR_OUT_OF_RANGE(isolate(), "100% sure"), "RangeError",
       "ERR_OUT_OF_RANGE", "100% sure"},  // no arguments: verbatim
      {vorn::ERR_SOURCE_PHASE_NOT_DEFINED(isolate(), "m"), "SyntaxError",
       "ERR_SOURCE_PHASE_NOT_DEFINED", "m"},
      {vorn::ERR_MEMORY_ALLOCATION_FAILED(isolate()), "RangeError",
       "ERR_MEMORY_ALLOCATION_FAILED", "Failed to allocate memory"},
      {vorn::ERR_BUFFER_TOO_LARGE(isolate()), "Error", "ERR_BUFFER_TOO_LARGE",
       "Cannot create a Buffer larger than 0x1fffffffffffff bytes"},
      {vorn::ERR_SCRIPT_EXECUTION_INTERRUPTED(isolate()), "Error",
       "ERR_SCRIPT_EXECUTION_INTERRUPTED",
       "Script execution was interrupted by `SIGINT`"},
      {vorn::ERR_INVALID_ARG_VALUE(isolate(), "bad \xc3\xa9 %s", "\xff"),
       "TypeError", "ERR_INVALID_ARG_VALUE", "bad \xc3\xa9 \xef\xbf\xbd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // Each row overwrites the same global, and the scripts below then look at the error as a
    // script would.
    SetGlobal("err", row.error);
    EXPECT_EQ(RunToString("err.constructor.name"), row.constructor);
    EXPECT_EQ(RunToString("err.code"), row.code);
    EXPECT_EQ(RunToString("err.message"), row.message);
    EXPECT_EQ(RunToString("Object.keys(err).join()"), "code");
  }
}

// Strings of up to 28 characters are shown whole. From 29 on, the first 25 are kept and "..." is
// added, which makes 28 again. A string with a single quote is put in double quotes with its inner
// double quotes escaped, and is not shortened: that row shows all 54 characters. Objects are
// described by their constructor's name, while undefined, null, functions and symbols have no
// "type" in front.
TEST_F(CodedErrorsTest, DescribesReceivedValues) {
  struct Row {
    const char* script;
    const char* expected;
  } rows[] = {
      {"'hello'", "type string ('hello')"},
      {"''", "type string ('')"},
      {"'a'.repeat(28)", "type string ('aaaaaaaaaaaaaaaaaaaaaaaaaaaa')"},
      {"'a'.repeat(29)", "type string ('aaaaaaaaaaaaaaaaaaaaaaaaa...')"},
      {"'abcdefghij'.repeat(4)",
       "type string ('abcdefghijabcdefghijabcde...')"},
      {"\"it's\"", "type string (\"it's\")"},
      {"\"it's \\\"quoted\\\" \" + 'x'.repeat(40)",
       "type string (\"it's \\\"quoted\\\" "
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\")"},
      {"1.5", "type number (1.5)"},
      {"NaN", "type number (NaN)"},
      {"-Infinity", "type number (Infinity)"},
      {"Infinity", "type number (Infinity)"},
      {"7", "type number (7)"},
      {"10n", "type bigint (10)"},
      {"false", "type boolean (false)"},
      {"undefined", "undefined"},
      {"null", "null"},
      {"[]", "an instance of Array"},
      {"new Map()", "an instance of Map"},
      {"(() => {})", "function"},
      {"Symbol('a')", "Symbol(a)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(
        vorn::DetermineSpecificErrorType(isolate(), context(), Run(row.script)),
        row.expected);
  }
}

// Accepts whole numbers from 0 to 2147483647, the largest int32_t; -0 counts as 0. The type is
// checked first, without conversion, so '3' is refused as a string. Next comes the whole-number
// check and last the range: Infinity is beyond the limit too, yet its message asks for an integer.
TEST_F(CodedErrorsTest, ValidatedFd) {
  struct Good {
    const char* script;
    int32_t fd;
  } good[] = {{"3", 3}, {"-0", 0}, {"2147483647", 2147483647}, {"0", 0}};
  for (const Good& row : good) {
    SCOPED_TRACE(row.script);
    v8::Maybe<int32_t> fd =
        vorn::GetValidatedFd(isolate(), context(), Run(row.script));
    // This has to be a fatal assertion, because FromJust on an empty Maybe aborts the whole
    // process.
    ASSERT_TRUE(fd.IsJust());
    EXPECT_EQ(fd.FromJust(), row.fd);
  }
  struct Bad {
    const char* script;
    const char* code;
    const char* message;
  } bad[] = {
      {"2147483648", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be >= 0 && <= "
       "2147483647. Received 2147483648"},
      {"-1", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be >= 0 && <= "
       "2147483647. Received -1"},
      {"1.5", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be an integer. "
       "Received 1.5"},
      {"NaN", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be an integer. "
       "Received NaN"},
      {"Infinity", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be an integer. "
       "Received Infinity"},
      {"-Infinity", "ERR_OUT_OF_RANGE",
       "The value of \"fd\" is out of range. It must be an integer. "
       "Received -Infinity"},
      {"'3'", "ERR_INVALID_ARG_TYPE",
       "The \"fd\" argument must be of type number. Received type string "
       "('3')"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.script);
    // One per row: it holds the exception the validator leaves pending, so the row can inspect it
    // and the next row starts with none.
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(vorn::GetValidatedFd(isolate(), context(), Run(row.script))
                    .IsNothing());
    // Stops here if nothing was thrown, since Exception() would then be an empty handle.
    ASSERT_TRUE(try_catch.HasCaught());
    SetGlobal("err", try_catch.Exception());
    EXPECT_EQ(RunToString("err.code"), row.code);
    EXPECT_EQ(RunToString("err.message"), row.message);
  }
}

// Unlike the descriptor check, this one takes undefined and null as 0 and cuts fractions towards
// zero: 7.9 gives 7, and -0.5 gives 0 and is not refused as negative. What is left must lie
// between 0 and 7.
TEST_F(CodedErrorsTest, ValidFileMode) {
  struct Good {
    const char* script;
    int mode;
  } good[] = {{"undefined", 0}, {"null", 0}, {"7", 7},
              {"7.9", 7},       {"-0.5", 0}, {"0", 0}};
  for (const Good& row : good) {
    SCOPED_TRACE(row.script);
    // Accepted modes must come out the same for both operations.
    for (uv_fs_type type : {UV_FS_ACCESS, UV_FS_COPYFILE}) {
      v8::Maybe<int> mode =
          vorn::GetValidFileMode(isolate(), context(), Run(row.script), type);
      ASSERT_TRUE(mode.IsJust());
      EXPECT_EQ(mode.FromJust(), row.mode);
    }
  }
  struct Bad {
    const char* script;
    const char* code;
    const char* message;
  } bad[] = {
      {"8", "ERR_OUT_OF_RANGE", "mode is out of range: >= 0 && <= 7"},
      {"-1", "ERR_OUT_OF_RANGE", "mode is out of range: >= 0 && <= 7"},
      {"2 ** 40", "ERR_OUT_OF_RANGE", "mode is out of range: >= 0 && <= 7"},
      {"NaN", "ERR_OUT_OF_RANGE", "mode is out of range"},
      {"'4'", "ERR_INVALID_ARG_TYPE", "mode must be int32 or null/undefined"},
  };
  for (const Bad& row : bad) {
    SCOPED_TRACE(row.script);
    v8::TryCatch try_catch(isolate());
    EXPECT_TRUE(vorn::GetValidFileMode(isolate(), context(), Run(row.script),
                                       UV_FS_ACCESS)
                    .IsNothing());
    ASSERT_TRUE(try_catch.HasCaught());
    SetGlobal("err", try_catch.Exception());
    // The code and the exact message are both compared, so rewording a message in the validator
    // means changing these rows too.
    EXPECT_EQ(RunToString("err.code"), row.code);
    EXPECT_EQ(RunToString("err.message"), row.message);
  }
}

}  // namespace
