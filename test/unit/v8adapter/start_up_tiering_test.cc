// Raised warm-up thresholds while runtimes start: they stay raised until the
// last of several nested starts ends, and an unmatched End is harmless.
#include "adapter_fixture.h"
#include "v8-start-up-tiering.h"

namespace {

using StartUpTieringTest = AdapterTest;

TEST_F(StartUpTieringTest, NestsAcrossStartsAndToleratesAnUnmatchedEnd) {
  ASSERT_FALSE(v8::StartUpTiering::Active());
  v8::StartUpTiering::Begin(isolate());
  v8::StartUpTiering::Begin(isolate());  // a second runtime starting
  EXPECT_TRUE(v8::StartUpTiering::Active());
  // Script still runs, and runs right, in the interpreter.
  EXPECT_EQ(Run("let s = 0; for (let i = 0; i < 100000; i++) s += i; s")
                ->NumberValue(context())
                .FromJust(),
            4999950000.0);
  v8::StartUpTiering::End(isolate());
  EXPECT_TRUE(v8::StartUpTiering::Active());
  v8::StartUpTiering::End(isolate());
  EXPECT_FALSE(v8::StartUpTiering::Active());
  v8::StartUpTiering::End(isolate());
  EXPECT_FALSE(v8::StartUpTiering::Active());
  v8::StartUpTiering::Begin(isolate());
  EXPECT_TRUE(v8::StartUpTiering::Active());
  v8::StartUpTiering::End(isolate());
}

}  // namespace
