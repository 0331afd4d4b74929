// Aliased buffers: one memory block seen by native code and scripts.
#include "env_fixture.h"

namespace {

using vorn::AliasedFloat64Array;
using vorn::AliasedUint32Array;
using vorn::AliasedUint8Array;

TEST_F(EnvironmentTest, AliasedBufferIsSharedBothWays) {
  AliasedUint32Array fields(isolate(), 4);
  SetGlobal("fields", fields.GetJSArray());
  EXPECT_EQ(RunToString("Array.from(fields).join()"), "0,0,0,0");

  // The write goes through the native index operator, and the script reads the same element back
  // without a new copy being fetched.
  fields[1] = 7;
  EXPECT_EQ(RunToString("fields[1]"), "7");
  // 0xffffffff is the largest uint32 value, so the read below also shows that no sign or bit is
  // lost on the way from script to native code.
  Run("fields[2] = 0xffffffff; fields[3]++;");
  EXPECT_EQ(fields[2], 0xffffffffu);
  EXPECT_EQ(fields[3], 1u);
  EXPECT_EQ(fields.Length(), 4u);
}

TEST_F(EnvironmentTest, AliasedBufferViewsShareTheBackingMemory) {
  AliasedUint8Array backing(isolate(), 64);
  // Seven doubles starting at byte 8 end at 8 + 7 * 8 = 64, exactly the end of the backing array.
  AliasedFloat64Array doubles(isolate(), 8, 7, backing);
  doubles[0] = 1.5;
  SetGlobal("doubles", doubles.GetJSArray());
  SetGlobal("bytes", backing.GetJSArray());
  EXPECT_EQ(RunToString("doubles[0]"), "1.5");
  // The script lays its own view over the byte array's buffer at offset 8, which proves where in
  // the block the native write landed.
  EXPECT_EQ(RunToString("new Float64Array(bytes.buffer, 8, 1)[0]"), "1.5");

  // A Uint32Array at offset 4 is aligned; a Float64Array at 4 is not, and
  // 8 doubles at offset 8 run past the 64 bytes.
  AliasedUint32Array words(isolate(), 4, 2, backing);
  EXPECT_DEATH(AliasedFloat64Array(isolate(), 4, 1, backing), "byte_offset");
  EXPECT_DEATH(AliasedFloat64Array(isolate(), 8, 8, backing), "<=");
  EXPECT_DEATH(AliasedUint32Array(isolate(), 0), "count");
}

TEST_F(EnvironmentTest, AliasedBufferReserveKeepsValues) {
  AliasedFloat64Array stack(isolate(), 16);
  for (size_t i = 0; i < 16; ++i) stack[i] = static_cast<double>(i);
  stack.reserve(48);
  EXPECT_EQ(stack.Length(), 48u);
  // The script array is fetched after the growth. Index 15 is the last old value, 16 and 47 the
  // first and last of the new, zeroed elements.
  SetGlobal("stack", stack.GetJSArray());
  EXPECT_EQ(RunToString("stack.length"), "48");
  EXPECT_EQ(RunToString("stack[15] + ',' + stack[16] + ',' + stack[47]"),
            "15,0,0");
}

}  // namespace
