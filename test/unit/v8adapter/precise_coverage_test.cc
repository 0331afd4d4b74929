// Precise coverage through the engine's debugger: counts and ranges of the
// scripts compiled after the start.
#include <string>

#include "adapter_fixture.h"
#include "v8-code-coverage.h"

namespace {

class PreciseCoverageTest : public AdapterTest {
 protected:
  // The coverage document as a script value in the test's context.
  v8::Local<v8::Value> Take() {
    std::string text = v8::CodeCoverage::TakePrecise(isolate());
    if (text.empty()) return v8::Undefined(isolate());
    return v8::JSON::Parse(context(), Str(text.c_str())).ToLocalChecked();
  }
};

TEST_F(PreciseCoverageTest, CalledAndUncalledFunctionsWithTheirRanges) {
  EXPECT_EQ(v8::CodeCoverage::TakePrecise(isolate()), "");
  ASSERT_TRUE(v8::CodeCoverage::StartPrecise(isolate()));
  EXPECT_TRUE(v8::CodeCoverage::PreciseEnabled(isolate()));
  const char* source =
      "function called(a) { if (a) { return 1; } return 2; }\n"
      "function uncalled() { return 3; }\n"
      "called(true); called(true);\n";
  v8::ScriptOrigin origin(Str("counted.js"));
  v8::Local<v8::Script> script =
      v8::Script::Compile(context(), Str(source), &origin).ToLocalChecked();
  ASSERT_FALSE(script->Run(context()).IsEmpty());

  context()->Global()->Set(context(), Str("doc"), Take()).Check();
  context()->Global()->Set(context(), Str("source"), Str(source)).Check();
  // [expression, expected] over the counted script's functions.
  const char* const checks[][2] = {
      {"typeof doc.result", "object"},
      {"doc.result.filter((s) => s.url === 'counted.js').length", "1"},
      {"globalThis.fns = Object.fromEntries(doc.result.find((s) => s.url === 'counted.js')"
       ".functions.map((f) => [f.functionName, f])); Object.keys(fns).sort().join()",
       ",called,uncalled"},
      {"fns[''].ranges[0].count", "1"},
      {"fns.called.ranges[0].count", "2"},
      {"JSON.stringify(fns.uncalled.ranges.map((r) => r.count))", "[0]"},
      {"fns.uncalled.isBlockCoverage", "false"},
      // Ranges cut each function's own text.
      {"source.slice(fns.called.ranges[0].startOffset, fns.called.ranges[0].endOffset)",
       "function called(a) { if (a) { return 1; } return 2; }"},
      {"source.slice(fns.uncalled.ranges[0].startOffset, fns.uncalled.ranges[0].endOffset)",
       "function uncalled() { return 3; }"},
      // The branch never taken is a block of count 0.
      {"fns.called.ranges.slice(1).filter((r) => r.count === 0)"
       ".map((r) => source.slice(r.startOffset, r.endOffset)).join('|').includes('return 2')",
       "true"},
  };
  for (const auto& check : checks) {
    EXPECT_EQ(RunString(check[0]), check[1]) << check[0];
  }

  v8::CodeCoverage::StopPrecise(isolate());
  EXPECT_FALSE(v8::CodeCoverage::PreciseEnabled(isolate()));
  EXPECT_EQ(v8::CodeCoverage::TakePrecise(isolate()), "");
}

}  // namespace
