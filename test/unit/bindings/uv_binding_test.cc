/*
 * Checks error names and messages for uv codes, from script through the `uv` binding and from C++
 * through the native helpers, then the separate table of errno names. The fixture calls the
 * binding's initializer itself and publishes the filled object as the global `uv`, so a row is a
 * script expression and the text it should give. uv codes are negative here, while the errno table
 * takes positive numbers.
 */
#include "env_fixture.h"
#include "uv_errors.h"
#include "vorn.h"

namespace vorn::uv {
// The parameter types must match the definition: a mismatch would still compile and fail at link
// time.
void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                v8::Local<v8::Context> context, void* priv);
}

namespace {

class UvBindingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> binding = v8::Object::New(isolate());
    vorn::uv::Initialize(binding, v8::Undefined(isolate()), context(),
                         nullptr);
    SetGlobal("uv", binding);
  }
};

TEST_F(UvBindingTest, NamesAndMessages) {
  struct Case {
    const char* expression;
    const char* expected;
  };
  // The rows run in order against the same `uv` object. The assignment to UV_EOF is sloppy-mode
  // script: writing a read-only property is ignored without an exception, and the read after it
  // still gives -4095.
  const Case cases[] = {
      {"uv.errname(-2)", "ENOENT"},
      {"uv.errname(-4095)", "EOF"},
      {"uv.errname(-3008)", "EAI_NONAME"},
      {"uv.errname(-1000)", "Unknown system error -1000"},
      {"uv.getErrorMessage(-2)", "no such file or directory"},
      {"uv.getErrorMessage(-4080)", "invalid Unicode character"},
      {"uv.getErrorMessage(-1000)", "Unknown system error -1000"},
      {"uv.errname.name", "errname"},
      {"uv.UV_EOF", "-4095"},
      {"uv.UV_E2BIG", "-7"},
      {"uv.UV_EOF = 1; uv.UV_EOF", "-4095"},
      {"delete uv.UV_EOF", "false"},
      {"Object.keys(uv).filter((k) => k.startsWith('UV_')).length ==="
       " uv.getErrorMap().size",
       "true"},
      {"JSON.stringify([...uv.getErrorMap()][0])",
       "[-7,[\"E2BIG\",\"argument list too long\"]]"},
      {"JSON.stringify(uv.getErrorMap().get(-2))",
       "[\"ENOENT\",\"no such file or directory\"]"},
      // Codes the installed libuv does not list but passes through.
      {"uv.errname(-61)", "ENODATA"},
      {"uv.errname(-49)", "EUNATCH"},
      {"uv.errname(-8)", "ENOEXEC"},
      {"uv.getErrorMessage(-61)", "no data available"},
      {"uv.getErrorMessage(-49)", "protocol driver not attached"},
      {"uv.getErrorMessage(-8)", "exec format error"},
      {"[uv.UV_ENODATA, uv.UV_EUNATCH, uv.UV_ENOEXEC].join()", "-61,-49,-8"},
      {"uv.getErrorMap().size", "85"},
      {"JSON.stringify([...uv.getErrorMap()].at(-1))",
       "[-8,[\"ENOEXEC\",\"exec format error\"]]"},
      {"JSON.stringify([...uv.getErrorMap()].slice(-3).map((e) => e[1][0]))",
       "[\"ENODATA\",\"EUNATCH\",\"ENOEXEC\"]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, RunToString(c.expression)) << c.expression;
  }
}

TEST_F(UvBindingTest, NonIntegerCodesThrowACodedError) {
  // The arguments are pasted in as source text, so '-2' is a string and 2n a BigInt; -1e12 is an
  // integer but lies outside the 32-bit range. A call that returns makes the script yield 'no
  // throw', which fails the comparison.
  for (const char* arg : {"1.5", "'-2'", "undefined", "{}", "-1e12", "NaN",
                          "2n"}) {
    for (const char* method : {"errname", "getErrorMessage"}) {
      std::string source = std::string("try { uv.") + method + "(" + arg +
                           "); 'no throw' } catch (e) { e.code }";
      EXPECT_EQ("ERR_INVALID_ARG_TYPE", RunToString(source)) << source;
    }
  }
}

// Native error builders name these codes from the same table.
TEST_F(UvBindingTest, NativeErrorsNameTheAddedCodes) {
  EXPECT_EQ("ENODATA", vorn::uv::ErrorName(-61));
  EXPECT_EQ("exec format error", vorn::uv::ErrorMessage(-8));
  EXPECT_EQ("Unknown system error -1000", vorn::uv::ErrorName(-1000));
  SetGlobal("e", vorn::UVException(isolate(), -61, "getxattr", nullptr,
                                   "/tmp/x", nullptr));
  EXPECT_EQ("ENODATA|ENODATA: no data available, getxattr '/tmp/x'",
            RunToString("e.code + '|' + e.message"));
}

TEST(ErrnoNames, TheFixedTable) {
  struct Case {
    int errorno;
    const char* name;
  } cases[] = {
      {2, "ENOENT"},   {95, "ENOTSUP"}, {125, "ECANCELED"}, {11, "EAGAIN"},
      {35, "EDEADLK"}, {8, "ENOEXEC"},  {61, "ENODATA"},    {84, "EILSEQ"},
      {7, ""},         {0, ""},         {-1, ""},           {126, ""},
      {133, ""},       {41, ""},        {44, ""},           {INT32_MIN, ""},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.name, vorn::errors::errno_string(c.errorno)) << c.errorno;
  int named = 0;
  // The sweep from -200 to 299 counts the non-empty names, so adding or dropping one in that range
  // breaks the test. Indexing [0] relies on an unknown number giving an empty string and not null.
  for (int n = -200; n < 300; n++)
    named += vorn::errors::errno_string(n)[0] != '\0';
  EXPECT_EQ(named, 76);
}

TEST_F(UvBindingTest, ErrnoExceptionsTakeTheirCodeFromTheTable) {
  SetGlobal(
      "e", vorn::ErrnoException(isolate(), 95, "setsockopt", nullptr, nullptr));
  EXPECT_EQ("ENOTSUP 95", RunToString("e.code + ' ' + e.errno"));
  SetGlobal("e",
            vorn::ErrnoException(isolate(), 7, "execve", nullptr, nullptr));
  // The quotes tell an empty code from an undefined one, which would print 'undefined'. 7 has no
  // name in this table even though the uv table above calls -7 E2BIG.
  EXPECT_EQ("''", RunToString("`'${e.code}'`"));
}

}  // namespace
