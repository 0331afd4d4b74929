#include "env_fixture.h"

namespace vorn::uv {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, RunToString(c.expression)) << c.expression;
  }
}

TEST_F(UvBindingTest, NonIntegerCodesThrowACodedError) {
  for (const char* arg : {"1.5", "'-2'", "undefined", "{}", "-1e12", "NaN",
                          "2n"}) {
    for (const char* method : {"errname", "getErrorMessage"}) {
      std::string source = std::string("try { uv.") + method + "(" + arg +
                           "); 'no throw' } catch (e) { e.code }";
      EXPECT_EQ("ERR_INVALID_ARG_TYPE", RunToString(source)) << source;
    }
  }
}

}  // namespace
