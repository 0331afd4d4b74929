// Errno translation and names; guest-memory layouts and their bounds.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "internal.h"
#include "tavrel_serdes.h"

// Checks three things that need no running instance: how host error numbers become the guest's
// codes, how codes become names, and how records sit in guest memory. The memory tests lay bytes
// into a plain array, call the reader or writer at an offset, then look at single bytes to pin the
// layout. Arrays filled with 0xAA or 0x55 show which bytes a call left alone. Bounds are checked
// apart from the plain field readers and writers, which are handed no memory size, while the iovec
// readers take the size and report an overflow themselves.
TEST(TavrelErrno, TranslatesHostErrors) {
  // Host values are negated Linux errno numbers, the form libuv returns them in: -22 is EINVAL and
  // must give 28, the number the Names test spells out. A positive value is taken as already
  // translated, so 7 stays 7.
  struct Row {
    int host;
    tavrel_errno_t wasi;
  } rows[] = {
      {0, TAVREL_ESUCCESS},
      {-2, 44},
      {-22, 28},
      {-95, 58},
      {-11, 6},
      {-125, 11},
      {-19, 43},
      {-40, TAVREL_ELOOP},
      {-21, TAVREL_EISDIR},
      {-31, TAVREL_EMLINK},
      {-6, TAVREL_ENXIO},
      // Host errors that libuv has no name for become ENOSYS, even where
      // WASI has a namesake.
      {-84, 52},
      {-25, 52},
      {-75, 52},
      {-10, 52},
      {-35, 52},
      {-116, 52},
      {-130, 52},
      {-131, 52},
      {-74, 52},
      {-33, 52},
      {-122, 52},
      {-115, 52},
      // libuv's own codes and values out of the host's range.
      {UV_EOF, TAVREL_ENOSYS},
      {UV_EAI_NONAME, TAVREL_ENOSYS},
      {-126, TAVREL_ENOSYS},
      {-134, TAVREL_ENOSYS},
      {7, 7},
  };
  for (const Row& row : rows)
    EXPECT_EQ(tavrel__translate_uv_error(row.host), row.wasi) << row.host;
}

TEST(TavrelErrno, Names) {
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(0), "TAVREL_ESUCCESS");
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(1), "TAVREL_E2BIG");
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(28), "TAVREL_EINVAL");
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(48), "TAVREL_ENOMEM");
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(76), "TAVREL_ENOTCAPABLE");
  // A number past the last name yields a fixed string, so a caller can print the result without
  // checking for null.
  EXPECT_STREQ(tavrel_embedder_err_code_to_string(77), "TAVREL_UNKNOWN_ERROR");
}

TEST(TavrelSerdes, BoundsTests) {
  // The arguments are offset, end and size. An offset equal to the end is refused even for zero
  // bytes, so an accepted offset names a real byte.
  EXPECT_FALSE(tavrel_serdes_check_bounds(65536, 65536, 0));
  // 65528 + 8 is exactly 65536, the last place an 8-byte value fits; one byte further on is
  // refused.
  EXPECT_TRUE(tavrel_serdes_check_bounds(65528, 65536, 8));
  EXPECT_FALSE(tavrel_serdes_check_bounds(65529, 65536, 8));
  EXPECT_FALSE(tavrel_serdes_check_bounds(0, 65536, SIZE_MAX));
  // 8 * 2^61 is 2^64, which wraps to 0 in 64 bits. A check that trusted the product would see an
  // empty array and accept it.
  EXPECT_FALSE(tavrel_serdes_check_array_bounds(0, 65536, 8, size_t{1} << 61));
  EXPECT_FALSE(tavrel_serdes_check_array_bounds(0, 65536, 48, SIZE_MAX / 2));
  // 65520 + 8 * 2 ends exactly at 65536; a third element would end at 65544.
  EXPECT_TRUE(tavrel_serdes_check_array_bounds(65520, 65536, 8, 2));
  EXPECT_FALSE(tavrel_serdes_check_array_bounds(65520, 65536, 8, 3));
  EXPECT_FALSE(tavrel_serdes_check_array_bounds(65536, 65536, 8, 0));
}

TEST(TavrelSerdes, BufferDescriptions) {
  std::vector<uint8_t> memory(65536);
  // A descriptor is two 32-bit words, buffer offset then length. Three of them follow at 0, 8 and
  // 16: one starting at the end, one covering the last byte, and one ending at 65537.
  tavrel_serdes_write_uint32_t(memory.data(), 0, 65536);  // offset
  tavrel_serdes_write_uint32_t(memory.data(), 4, 0);      // length
  tavrel_serdes_write_uint32_t(memory.data(), 8, 65535);
  tavrel_serdes_write_uint32_t(memory.data(), 12, 1);
  tavrel_serdes_write_uint32_t(memory.data(), 16, 65535);
  tavrel_serdes_write_uint32_t(memory.data(), 20, 2);
  tavrel_iovec_t iov;
  // The descriptor itself lies within memory; it is the buffer it names that fails, although its
  // length is 0.
  EXPECT_EQ(tavrel_serdes_read_iovec_t(memory.data(), memory.size(), 0, &iov),
            TAVREL_EOVERFLOW);
  EXPECT_EQ(tavrel_serdes_read_iovec_t(memory.data(), memory.size(), 8, &iov),
            TAVREL_ESUCCESS);
  EXPECT_EQ(iov.buf, memory.data() + 65535);
  EXPECT_EQ(iov.buf_len, 1u);
  tavrel_ciovec_t iovs[2] = {};
  // The second record runs one byte past the end: the first stays filled.
  EXPECT_EQ(tavrel_serdes_readv_ciovec_t(memory.data(), memory.size(), 8, iovs, 2),
            TAVREL_EOVERFLOW);
  EXPECT_EQ(iovs[0].buf_len, 1u);
  // With a count of 0 no record is looked at, so the bad one at 16 does no harm.
  EXPECT_EQ(tavrel_serdes_readv_ciovec_t(memory.data(), memory.size(), 8, iovs, 0),
            TAVREL_ESUCCESS);
}

TEST(TavrelSerdes, RecordsTouchOnlyTheirBytes) {
  uint8_t memory[64];
  // The 0xAA fill makes stray writes visible: a byte that still reads 0xAA afterwards was not
  // touched.
  memset(memory, 0xAA, sizeof(memory));
  tavrel_event_t clock = {};
  clock.userdata = 0x0102030405060708ULL;
  clock.type = TAVREL_EVENTTYPE_CLOCK;
  clock.nbytes = 99;
  tavrel_serdes_write_event_t(memory, 0, &clock);
  EXPECT_EQ(tavrel_serdes_read_uint64_t(memory, 0), 0x0102030405060708ULL);
  EXPECT_EQ(memory[0], 0x08);  // little-endian
  // A clock event has no byte count or flags, so bytes 16 to 31 stay as they were even though
  // nbytes is set to 99 here.
  for (int i = 16; i < 32; i++) EXPECT_EQ(memory[i], 0xAA) << i;

  tavrel_event_t fdevent = {};
  fdevent.type = TAVREL_EVENTTYPE_FD_READ;
  fdevent.nbytes = 5;
  fdevent.flags = TAVREL_EVENT_FD_READWRITE_HANGUP;
  // This goes over the previous event without a new fill, so byte 26 can still prove that the
  // 16-bit flags at 24 end at 25.
  tavrel_serdes_write_event_t(memory, 0, &fdevent);
  EXPECT_EQ(tavrel_serdes_read_uint64_t(memory, 16), 5u);
  EXPECT_EQ(tavrel_serdes_read_uint16_t(memory, 24), 1u);
  EXPECT_EQ(memory[26], 0xAA);

  memset(memory, 0xAA, sizeof(memory));
  tavrel_fdstat_t stat = {TAVREL_FILETYPE_DIRECTORY, 3, 7, 9};
  tavrel_serdes_write_fdstat_t(memory, 0, &stat);
  // Byte 1 and bytes 4 to 7 are alignment gaps, before the 16-bit flags at 2 and the 64-bit rights
  // at 8. The writer skips them instead of clearing them.
  EXPECT_EQ(memory[1], 0xAA);
  for (int i = 4; i < 8; i++) EXPECT_EQ(memory[i], 0xAA);
  tavrel_fdstat_t back;
  tavrel_serdes_read_fdstat_t(memory, 0, &back);
  EXPECT_EQ(back.fs_flags, 3);
  EXPECT_EQ(back.fs_rights_inheriting, 9u);

  // A subscription with an unknown tag reads only user data and tag.
  tavrel_serdes_write_uint64_t(memory, 0, 42);
  tavrel_serdes_write_uint8_t(memory, 8, 7);
  tavrel_subscription_t sub;
  // A reader that filled in fd would replace the 0x55 pattern, which is what the last check on sub
  // looks for.
  memset(&sub, 0x55, sizeof(sub));
  tavrel_serdes_read_subscription_t(memory, 0, &sub);
  EXPECT_EQ(sub.userdata, 42u);
  EXPECT_EQ(sub.type, 7);
  EXPECT_EQ(sub.fd, 0x55555555u);

  tavrel_filestat_t fs = {1, 2, TAVREL_FILETYPE_REGULAR_FILE, 4, 5, 6, 7, 8};
  memset(memory, 0xAA, sizeof(memory));
  tavrel_serdes_write_filestat_t(memory, 0, &fs);
  // The file type takes one byte at 16 and the next 64-bit field starts at 24, leaving seven bytes
  // of gap.
  for (int i = 17; i < 24; i++) EXPECT_EQ(memory[i], 0xAA);
  // The last field starts at 56 and ends at 64, so the record fills the array exactly.
  EXPECT_EQ(tavrel_serdes_read_uint64_t(memory, 56), 8u);
}
