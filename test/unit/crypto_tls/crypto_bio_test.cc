// The buffer BIO: ring growth, reads through OpenSSL's view (retry flags,
// end of file for fixed BIOs), gets, control commands, and the direct
// operations the TLS layer uses.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "crypto/crypto_bio.h"

namespace vorn::crypto {
namespace {

TEST(VornBIOTest, EmptyReadsRetryUnlessFixed) {
  ordane::BIOPointer bio = VornBIO::New();
  char buf[8];
  EXPECT_EQ(BIO_read(bio.get(), buf, sizeof(buf)), -1);
  EXPECT_TRUE(BIO_should_retry(bio.get()));
  EXPECT_TRUE(BIO_should_read(bio.get()));

  ordane::BIOPointer fixed = VornBIO::NewFixed("abc", 3);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(BIO_read(fixed.get(), buf, sizeof(buf)), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(BIO_read(fixed.get(), buf, sizeof(buf)), 0);
  EXPECT_FALSE(BIO_should_retry(fixed.get()));
}

TEST(VornBIOTest, FixedRefusesMoreThanIntMax) {
  static const char byte = 'x';
  EXPECT_FALSE(VornBIO::NewFixed(&byte, static_cast<size_t>(INT_MAX) + 1));
}

TEST(VornBIOTest, AllocationFollowsHintsAndMinimums) {
  ordane::BIOPointer bio = VornBIO::New();
  VornBIO* ring = VornBIO::FromBIO(bio.get());
  ring->Write(nullptr, 0);
  EXPECT_EQ(ring->BufferCount(), 1u);
  EXPECT_EQ(ring->Length(), 0u);

  ordane::BIOPointer big = VornBIO::New();
  VornBIO* big_ring = VornBIO::FromBIO(big.get());
  std::string data(20000, 'a');
  big_ring->Write(data.data(), data.size());
  EXPECT_EQ(big_ring->BufferCount(), 1u);  // one buffer sized by the hint
  big_ring->Write("b", 1);
  EXPECT_EQ(big_ring->BufferCount(), 2u);
  EXPECT_EQ(big_ring->Length(), 20001u);

  std::string out(20001, '\0');
  EXPECT_EQ(big_ring->Read(out.data(), out.size()), 20001u);
  EXPECT_EQ(out, data + "b");
  EXPECT_EQ(big_ring->Length(), 0u);
}

TEST(VornBIOTest, ManyWritesAndReadsKeepOrder) {
  ordane::BIOPointer bio = VornBIO::New();
  VornBIO* ring = VornBIO::FromBIO(bio.get());
  std::string expected;
  std::string got;
  for (int round = 0; round < 200; round++) {
    std::string chunk(static_cast<size_t>(round * 97 % 5000 + 1),
                      static_cast<char>('a' + round % 26));
    ring->Write(chunk.data(), chunk.size());
    expected += chunk;
    if (round % 3 == 0) {
      std::string part(3000, '\0');
      part.resize(ring->Read(part.data(), part.size()));
      got += part;
    }
  }
  std::string rest(ring->Length(), '\0');
  ring->Read(rest.data(), rest.size());
  got += rest;
  EXPECT_EQ(got, expected);
  // Drained: at most the buffer in use and one spare remain.
  EXPECT_LE(ring->BufferCount(), 2u);
}

TEST(VornBIOTest, GetsTable) {
  struct Case {
    std::string pending;
    int size;
    std::string line;
    size_t left;
  } cases[] = {
      {"ab\ncd", 10, "ab\n", 2},
      {"abcdef", 4, "abc", 3},
      {"abc", 10, "abc", 0},
      {"\nx", 10, "\n", 1},
  };
  for (const Case& c : cases) {
    ordane::BIOPointer bio = VornBIO::New();
    BIO_write(bio.get(), c.pending.data(), static_cast<int>(c.pending.size()));
    char out[16];
    int n = BIO_gets(bio.get(), out, c.size);
    EXPECT_EQ(std::string(out, n), c.line) << c.pending;
    EXPECT_EQ(out[n], '\0');
    EXPECT_EQ(VornBIO::FromBIO(bio.get())->Length(), c.left) << c.pending;
  }
}

TEST(VornBIOTest, ControlCommands) {
  ordane::BIOPointer bio = VornBIO::New();
  BIO_write(bio.get(), "hello", 5);
  void* ptr = &bio;
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &ptr), 5);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_WPENDING, 0, nullptr), 0);
  EXPECT_EQ(BIO_pending(bio.get()), 5);
  EXPECT_EQ(BIO_eof(bio.get()), 0);
  EXPECT_EQ(BIO_reset(bio.get()), 1);
  EXPECT_EQ(BIO_pending(bio.get()), 0);
  EXPECT_EQ(BIO_eof(bio.get()), 1);
  // After a reset the ring's buffers are used again.
  VornBIO* ring = VornBIO::FromBIO(bio.get());
  size_t buffers = ring->BufferCount();
  BIO_write(bio.get(), "again", 5);
  EXPECT_EQ(ring->BufferCount(), buffers);
  char out[5];
  EXPECT_EQ(BIO_read(bio.get(), out, 5), 5);
  EXPECT_EQ(std::string(out, 5), "again");
}

TEST(VornBIOTest, PeekWritableCommitAndPeekMultiple) {
  ordane::BIOPointer bio = VornBIO::New();
  VornBIO* ring = VornBIO::FromBIO(bio.get());
  // Three buffers' worth of data arrives through the zero-copy path.
  size_t total = 0;
  for (int i = 0; i < 3; i++) {
    size_t size = 20000;
    char* space = ring->PeekWritable(&size);
    ASSERT_GT(size, 0u);
    memset(space, 'a' + i, size);
    ring->Commit(size);
    total += size;
  }
  EXPECT_EQ(ring->Length(), total);
  char* chunks[2];
  size_t sizes[2];
  size_t count = 2;
  size_t peeked = ring->PeekMultiple(chunks, sizes, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(peeked, sizes[0] + sizes[1]);
  EXPECT_EQ(chunks[0][0], 'a');
  count = 0;
  EXPECT_EQ(ring->PeekMultiple(chunks, sizes, &count), 0u);
  EXPECT_EQ(count, 0u);
  size_t first = 0;
  char* head = ring->Peek(&first);
  EXPECT_EQ(head, chunks[0]);
  EXPECT_EQ(ring->Read(nullptr, total), total);
  EXPECT_EQ(ring->Length(), 0u);
}

TEST(VornBIOTest, LargeWriteHintReservesOneBuffer) {
  ordane::BIOPointer bio = VornBIO::New();
  VornBIO* ring = VornBIO::FromBIO(bio.get());
  ring->Write("x", 1);  // first buffer exists
  ring->set_allocate_hint(100000);
  std::string data(2000, 'y');
  ring->Write(data.data(), data.size());  // fills the first buffer
  std::string more(100000, 'z');
  ring->Write(more.data(), more.size());
  EXPECT_EQ(ring->BufferCount(), 2u);
}

}  // namespace
}  // namespace vorn::crypto
