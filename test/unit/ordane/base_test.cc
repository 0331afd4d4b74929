// Error lists, owned bytes, random bytes and big numbers.
#include <gtest/gtest.h>
#include <openssl/err.h>

#include "ordane.h"
#include "test_util.h"

using ordane::BignumPointer;
using ordane::CryptoErrorList;
using ordane::DataPointer;
using ordane_test::ToHex;

namespace {

// Puts an error on OpenSSL's queue for the calling thread. The queue outlives a single test, which
// is why the tests that count errors clear it first.
void QueueError(int reason) {
  ERR_raise(ERR_LIB_EVP, reason);
}

TEST(OrdaneErrors, CaptureListsNewestFirstAndEmptiesTheQueue) {
  ERR_clear_error();
  // The default constructor captures whatever is queued, here nothing. Popping from an empty list
  // gives an empty optional.
  CryptoErrorList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(empty.pop_front().has_value());
  EXPECT_FALSE(empty.pop_back().has_value());

  QueueError(EVP_R_BAD_DECRYPT);
  QueueError(EVP_R_INVALID_KEY_LENGTH);
  QueueError(EVP_R_WRONG_FINAL_BLOCK_LENGTH);
  // Captures and drains the queue. The error raised last is at the front and the one raised first
  // at the back.
  CryptoErrorList list;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_NE(list.front().find("wrong final block length"), std::string::npos);
  EXPECT_NE(list.back().find("bad decrypt"), std::string::npos);
  EXPECT_EQ(ERR_peek_error(), 0u);
  EXPECT_NE(list.pop_back()->find("bad decrypt"), std::string::npos);
  // add() appends at the back, so the next pop_back() returns it.
  list.add("mine");
  EXPECT_EQ(*list.pop_back(), "mine");
}

TEST(OrdaneErrors, GuardsRestoreTheQueue) {
  ERR_clear_error();
  QueueError(EVP_R_BAD_DECRYPT);
  {
    // Remembers the queue position now and drops everything queued after it when the scope ends.
    ordane::MarkPopErrorOnReturn mark;
    QueueError(EVP_R_INVALID_KEY_LENGTH);
  }
  // Only the error from before the mark survives.
  EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), EVP_R_BAD_DECRYPT);
  // NO_CAPTURE leaves the queue alone; a default list would swallow the error that is still
  // waiting there.
  CryptoErrorList captured(CryptoErrorList::Option::NO_CAPTURE);
  {
    ordane::ClearErrorOnReturn clear(&captured);
    QueueError(EVP_R_INVALID_KEY_LENGTH);
    EXPECT_EQ(ERR_GET_REASON(clear.peekError()), EVP_R_INVALID_KEY_LENGTH);
  }
  // The count is 1, not 2: the older bad decrypt error does not end up in the list.
  EXPECT_EQ(captured.size(), 1u);
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// resize() hands the bytes to its result and leaves the source empty, so only the returned object
// may be used afterwards.
TEST(OrdaneDataPointer, ResizeNeverGrowsAndMovesOwnership) {
  DataPointer data = DataPointer::Alloc(8);
  ASSERT_TRUE(data);
  memset(data.get(), 0xab, 8);
  // Asking for 16 of 8 bytes keeps the size at 8.
  DataPointer same = data.resize(16);
  EXPECT_FALSE(data);
  EXPECT_EQ(same.size(), 8u);
  DataPointer smaller = same.resize(3);
  EXPECT_EQ(ToHex(smaller), "ababab");
  DataPointer none = smaller.resize(0);
  EXPECT_EQ(none.size(), 0u);

  // Without a secure heap the allocation still succeeds from ordinary memory, and it is zeroed: 32
  // bytes give 64 hex zeros.
  DataPointer secure = DataPointer::SecureAlloc(32);
  ASSERT_TRUE(secure);
  EXPECT_FALSE(secure.isSecure());  // no secure heap in this process
  EXPECT_EQ(ToHex(secure), std::string(64, '0'));
  EXPECT_EQ(DataPointer::GetSecureHeapUsed(), 0u);

  auto copy = DataPointer::Copy({"xyz", 3});
  EXPECT_EQ(ToHex(copy), "78797a");
  // release() gives up ownership along with the length. Wrapping the result again makes sure that
  // the bytes are freed, and freed once.
  auto released = copy.release();
  EXPECT_FALSE(copy);
  DataPointer adopted(released);
  EXPECT_EQ(adopted.size(), 3u);
}

TEST(OrdaneRandom, FillsAndSeeds) {
  // Zero bytes into a null buffer counts as success.
  EXPECT_TRUE(ordane::CSPRNG(nullptr, 0));
  unsigned char a[32] = {0}, b[32] = {0};
  ASSERT_TRUE(ordane::CSPRNG(a, sizeof(a)));
  ASSERT_TRUE(ordane::CSPRNG(b, sizeof(b)));
  // Two 32-byte draws agree with a chance of 1 in 2^256, so equal buffers mean they were not
  // filled.
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
}

TEST(OrdaneBignum, EncodingAndComparison) {
  BignumPointer one = BignumPointer::New();
  ASSERT_TRUE(one.setWord(1));
  // Big-endian, with the zeros added on the left.
  EXPECT_EQ(ToHex(one.encodePadded(4)), "00000001");
  const unsigned char raw[] = {0x12, 0x34};
  BignumPointer n(raw, sizeof(raw));
  // The number needs two bytes, so a width of 1 is widened instead of losing digits. The variant
  // below writes to a buffer of fixed size and returns -1 instead.
  EXPECT_EQ(ToHex(n.encodePadded(1)), "1234");
  unsigned char out[1];
  EXPECT_EQ(n.encodePaddedInto(out, 1), -1);
  EXPECT_EQ(*n.getWord(), 0x1234u);
  // 2^64 needs 65 bits and does not fit in a word, so there is no value.
  EXPECT_FALSE(BignumPointer::NewLShift(64).getWord().has_value());
  EXPECT_TRUE(BignumPointer::NewLShift(0).isOne());
  BignumPointer ff = BignumPointer::New();
  ff.setWord(255);
  auto hex = ff.toHex();
  EXPECT_EQ(std::string(hex.data<char>(), hex.size()), "FF");

  // An unset number sorts below a set one and equals another unset one.
  BignumPointer empty;
  EXPECT_TRUE((empty <=> one) == std::strong_ordering::less);
  EXPECT_TRUE((BignumPointer() <=> BignumPointer()) ==
              std::strong_ordering::equal);
  EXPECT_TRUE((n <=> one) == std::strong_ordering::greater);
  EXPECT_EQ(ToHex(BignumPointer::NewSub(n, one).encode()), "1233");
}

TEST(OrdaneBignum, PrimesAndProgressCallback) {
  BignumPointer seven = BignumPointer::New();
  seven.setWord(7);
  EXPECT_EQ(seven.isPrime(0), 1);
  BignumPointer nine = BignumPointer::New();
  nine.setWord(9);
  EXPECT_EQ(nine.isPrime(0), 0);

  // An unset number passed for the last two settings puts no extra condition on the prime.
  BignumPointer none;
  BignumPointer prime = BignumPointer::NewPrime({64, false, none, none});
  ASSERT_TRUE(prime);
  EXPECT_EQ(BignumPointer::GetBitCount(prime.get()), 64u);
  EXPECT_EQ(prime.isPrime(0), 1);

  // A callback that says stop makes the generation fail.
  BignumPointer stopped = BignumPointer::NewPrime(
      {256, false, none, none}, [](int, int) { return false; });
  EXPECT_FALSE(stopped);
  // An aborted generation can leave errors queued, which would disturb later tests that expect an
  // empty queue.
  ERR_clear_error();
}

TEST(OrdanePasswordCallback, RefusesLongPassphrases) {
  char passphrase[] = "0123456789";
  // The size is 10, without the terminating zero of the array.
  ordane::Buffer<char> buffer{passphrase, 10};
  char out[10];
  // Five bytes cannot hold the passphrase. It is refused and not cut short, since a shortened one
  // would be a different passphrase.
  EXPECT_EQ(ordane::PasswordCallback(out, 5, 0, &buffer), -1);
  // An exact fit is enough, because no terminator is needed.
  EXPECT_EQ(ordane::PasswordCallback(out, 10, 0, &buffer), 10);
  EXPECT_EQ(memcmp(out, passphrase, 10), 0);
  // Without a passphrase the callback fails with -1, whereas NoPasswordCallback returns 0, an
  // empty passphrase, even when it is given a buffer.
  EXPECT_EQ(ordane::PasswordCallback(out, 10, 0, nullptr), -1);
  EXPECT_EQ(ordane::NoPasswordCallback(out, 10, 0, &buffer), 0);
}

// Asks for the state already in effect, so the test works with FIPS on or off and leaves the
// process setting as it was.
TEST(OrdaneFips, SwitchingToTheCurrentStateIsANoOp) {
  bool enabled = ordane::isFipsEnabled();
  CryptoErrorList errors(CryptoErrorList::Option::NO_CAPTURE);
  EXPECT_TRUE(ordane::setFipsEnabled(enabled, &errors));
  EXPECT_TRUE(errors.empty());
}

}  // namespace
