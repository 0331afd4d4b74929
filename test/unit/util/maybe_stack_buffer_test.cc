// MaybeStackBuffer: the inline, heap and invalidated states and the moves
// between them.
#include <cstdlib>
#include <cstring>

#include "gtest/gtest.h"
#include "util.h"

namespace {

using vorn::MaybeStackBuffer;

// Even before any storage is asked for, the first element is zero, so the buffer can be read as an
// empty string. The wide buffer checks the same for an element type other than char.
TEST(MaybeStackBufferTest, FreshBufferIsAnEmptyCString) {
  MaybeStackBuffer<char> buffer;
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_EQ(buffer.capacity(), 1024u);
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_FALSE(buffer.IsInvalidated());
  EXPECT_STREQ(buffer.out(), "");
  MaybeStackBuffer<uint16_t, 8> wide;
  EXPECT_EQ(wide.data()[0], 0);
}

TEST(MaybeStackBufferTest, GrowthKeepsContentsAndIsExact) {
  MaybeStackBuffer<char, 16> buffer;
  // Ten elements fit the 16 inline ones. The request for 2000 then moves the data to the heap,
  // where the old contents must arrive and the capacity must be 2000 exactly, not a rounded-up
  // size.
  buffer.AllocateSufficientStorage(10);
  memcpy(buffer.out(), "0123456789", 10);
  buffer.AllocateSufficientStorage(2000);
  EXPECT_TRUE(buffer.IsAllocated());
  EXPECT_EQ(buffer.capacity(), 2000u);
  EXPECT_EQ(buffer.length(), 2000u);
  EXPECT_EQ(memcmp(buffer.out(), "0123456789", 10), 0);
  buffer[1999] = 'z';
  buffer.AllocateSufficientStorage(5000);  // realloc keeps the heap block
  EXPECT_EQ(memcmp(buffer.out(), "0123456789", 10), 0);
  EXPECT_EQ(buffer[1999], 'z');
  // Asking for less keeps the storage and only sets the length.
  buffer.AllocateSufficientStorage(3);
  EXPECT_EQ(buffer.capacity(), 5000u);
  // Writes the terminator at index 3, over the old "3", so the text read back is "012".
  buffer.SetLengthAndZeroTerminate(3);
  EXPECT_EQ(buffer.ToString(), "012");
}

TEST(MaybeStackBufferTest, ReleaseHandsOverTheBlock) {
  // 100 elements exceed the 4 inline ones, so the constructor goes to the heap at once. Release
  // needs that, as it refuses inline storage.
  MaybeStackBuffer<char, 4> buffer(100);
  memcpy(buffer.out(), "kept", 5);
  // From here the caller owns the block and has to free it. The buffer falls back to its inline
  // storage of 4 and can be used again, as the calls below show.
  char* block = buffer.Release();
  EXPECT_STREQ(block, "kept");
  free(block);
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_EQ(buffer.capacity(), 4u);
  buffer.AllocateSufficientStorage(3);
  buffer.SetLengthAndZeroTerminate(2);
  EXPECT_EQ(buffer.capacity(), 4u);
}

// An invalidated buffer has a null data pointer and zero capacity, which sets it apart from an
// empty one, whose data can still be read.
TEST(MaybeStackBufferTest, InvalidateLeavesNoData) {
  MaybeStackBuffer<char> buffer;
  buffer.Invalidate();
  EXPECT_TRUE(buffer.IsInvalidated());
  EXPECT_FALSE(buffer.IsAllocated());
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.length(), 0u);
  EXPECT_EQ(buffer.capacity(), 0u);
}

TEST(MaybeStackBufferDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Aliases keep template commas out of the EXPECT_DEATH arguments.
  using Small = MaybeStackBuffer<char, 8>;
  using Wide = MaybeStackBuffer<uint64_t, 8>;
  EXPECT_DEATH(
      {
        Small buffer;
        buffer.Release();
      },
      "Assertion failed: IsAllocated\\(\\)");
  // A buffer that holds a heap block cannot be invalidated; the block has to be released first.
  EXPECT_DEATH(
      {
        Small buffer(100);
        buffer.Invalidate();
      },
      "Assertion failed: !IsAllocated\\(\\)");
  EXPECT_DEATH(
      {
        Small buffer;
        buffer.Invalidate();
        buffer.AllocateSufficientStorage(1);
      },
      "Assertion failed: !IsInvalidated\\(\\)");
  // The terminator needs a place of its own: 8 + 1 is more than the capacity of 8, so the longest
  // length accepted here is 7.
  EXPECT_DEATH(
      {
        Small buffer;
        buffer.SetLengthAndZeroTerminate(8);
      },
      "Assertion failed: \\(length \\+ 1\\) <= \\(capacity\\(\\)\\)");
  // Indexing is checked against the length, not the capacity: index 2 is refused at length 2
  // although 8 elements exist.
  EXPECT_DEATH(
      {
        Small buffer;
        buffer.SetLength(2);
        buffer[2] = 'x';
      },
      "Assertion failed: \\(index\\) < \\(length\\(\\)\\)");
  // At 8 bytes per element the size in bytes would be about twice SIZE_MAX. The multiplication has
  // to be caught, or a far too small block would be allocated.
  EXPECT_DEATH(
      {
        Wide buffer;
        buffer.AllocateSufficientStorage(SIZE_MAX / 4);
      },
      "Assertion failed: !__builtin_mul_overflow");
}

}  // namespace
