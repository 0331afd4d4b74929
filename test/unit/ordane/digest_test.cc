// Digests, MACs and key derivation against known answers (computed with the
// openssl command-line tool, or from the RFCs named).
#include <gtest/gtest.h>

#include "ordane.h"
#include "test_util.h"

using ordane::DataPointer;
using ordane::Digest;
using ordane_test::FromHex;
using ordane_test::ToHex;
using ordane_test::View;

namespace {

TEST(OrdaneDigest, LookupAndOneShot) {
  // The old name "DSS1" is mapped to SHA-1 in either case. The pointers are compared, so the
  // lookup must return the very object that EVP_sha1() does.
  EXPECT_EQ(Digest::FromName("DSS1").get(), EVP_sha1());
  EXPECT_EQ(ordane::getDigestByName("dss1"), EVP_sha1());
  EXPECT_EQ(Digest::FromName("RSA-SHA256").size(), 32u);
  EXPECT_FALSE(Digest::FromName("no-such-digest"));
  // An empty digest reports size 0.
  EXPECT_EQ(Digest::FromName("no-such-digest").size(), 0u);

  EXPECT_EQ(ToHex(ordane::hashDigest(View("abc"), Digest::SHA256())),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length counts bytes: 64 of them make the 128 hex digits expected here.
  EXPECT_EQ(
      ToHex(ordane::xofHashDigest(View("abc"), EVP_shake256(), 64)),
      "483366601360a8771c6863080cc4114d8db44530f8f1e1ee4f94ea37e78b5739"
      "d5a15bef186a5386c75744c0527e1faa9f8726e462a12a4feb06bd8801e751e4");
}

TEST(OrdaneDigest, ContextFinalLengths) {
  auto ctx = ordane::EVPMDCtxPointer::New();
  ASSERT_TRUE(ctx.digestInit(Digest::SHA256()));
  ASSERT_TRUE(ctx.digestUpdate({"abc", 3}));
  auto copy = ordane::EVPMDCtxPointer::New();
  ASSERT_TRUE(copy.digestInit(Digest::SHA256()));
  // Copied before the first context is finished, because a final call ends a digest. Nothing is
  // fed to the copy itself, so the right hash for "abc" below shows that the running state came
  // across.
  ASSERT_TRUE(ctx.copyTo(copy));
  // Fails because the length is neither the full 32 bytes nor open to choice. The copy is not
  // affected.
  EXPECT_FALSE(ctx.digestFinal(16));  // SHA-256 has no extendable output
  ERR_clear_error();
  EXPECT_EQ(ToHex(copy.digestFinal(32)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_FALSE(copy.hasXofFlag());

  auto shake = ordane::EVPMDCtxPointer::New();
  ASSERT_TRUE(shake.digestInit(EVP_shake256()));
  EXPECT_TRUE(shake.hasXofFlag());
  ASSERT_TRUE(shake.digestUpdate({"abc", 3}));
  // A shorter output of an extendable digest is the start of a longer one: these 8 bytes open the
  // 64-byte SHAKE256 result in the test above.
  EXPECT_EQ(ToHex(shake.digestFinal(8)), "483366601360a877");

  // Calls on a context that was never created report failure.
  ordane::EVPMDCtxPointer empty;
  EXPECT_FALSE(empty.digestFinal(32));
  EXPECT_FALSE(empty.verify(View("x"), View("y")));
}

TEST(OrdaneMac, Hmac) {
  auto hmac = ordane::HMACCtxPointer::New();
  ASSERT_TRUE(hmac);
  // Without a key and a digest there is nothing to compute, so the result is empty.
  EXPECT_FALSE(hmac.digest());  // before init
  ASSERT_TRUE(hmac.init({"key", 3}, Digest::SHA256()));
  std::string_view text = "The quick brown fox jumps over the lazy dog";
  ASSERT_TRUE(hmac.update({text.data(), text.size()}));
  EXPECT_EQ(ToHex(hmac.digest()),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");

  // An empty key is a valid key.
  auto empty_key = ordane::HMACCtxPointer::New();
  // Both the pointer and the length are empty. To OpenSSL's HMAC_Init_ex a null key means "keep
  // the previous one", so this case differs from passing a key of some length.
  ASSERT_TRUE(empty_key.init({nullptr, 0}, Digest::SHA256()));
  EXPECT_EQ(empty_key.digest().size(), 32u);
}

TEST(OrdaneMac, GenericMacFinalKeepsTheRequestedLength) {
  auto mac = ordane::EVPMacPointer::Fetch("HMAC");
  auto ctx = ordane::EVPMacCtxPointer::New(mac);
  // A length of 0 lets OpenSSL measure the string itself, and the end entry is required because
  // the array is passed without a count.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>("SHA256"),
                                       0),
      OSSL_PARAM_construct_end()};
  ASSERT_TRUE(ctx.init({"key", 3}, params));
  ASSERT_TRUE(ctx.update({"abc", 3}));
  // HMAC with SHA-256 makes 32 bytes, but the result keeps the 64 asked for. Its size is therefore
  // not the length of the MAC.
  EXPECT_EQ(ctx.final(64).size(), 64u);
}

TEST(OrdaneKdf, Hkdf) {
  // RFC 5869 test case 1.
  auto ikm = FromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  auto salt = FromHex("000102030405060708090a0b0c");
  auto info = FromHex("f0f1f2f3f4f5f6f7f8f9");
  // The arguments go key, info, salt, while the RFC lists the salt first. All three are byte
  // views, so the compiler would not notice a swap.
  EXPECT_EQ(ToHex(ordane::hkdf(Digest::SHA256(), View(ikm), View(info),
                               View(salt), 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
            "34007208d5b887185865");
  // HKDF can produce at most 255 digest lengths: 255 * 32 = 8160 bytes for SHA-256. Without a
  // digest the limit is 0, so only a length of 0 passes.
  EXPECT_TRUE(ordane::checkHkdfLength(Digest::SHA256(), 8160));
  EXPECT_FALSE(ordane::checkHkdfLength(Digest::SHA256(), 8161));
  EXPECT_TRUE(ordane::checkHkdfLength(nullptr, 0));
  EXPECT_FALSE(ordane::checkHkdfLength(nullptr, 1));

  // An empty salt means a digest-sized zero salt; an empty key is allowed.
  std::vector<unsigned char> zeros(32, 0);
  // The empty salt is compared with 32 explicit zero bytes, the digest size of SHA-256.
  auto a = ordane::hkdf(Digest::SHA256(), View(ikm), View(info), {}, 32);
  auto b = ordane::hkdf(Digest::SHA256(), View(ikm), View(info), View(zeros), 32);
  EXPECT_EQ(ToHex(a), ToHex(b));
  EXPECT_TRUE(ordane::hkdf(Digest::SHA256(), {}, {}, {}, 16));
}

TEST(OrdaneKdf, Pbkdf2AndScrypt) {
  EXPECT_EQ(ToHex(ordane::pbkdf2(Digest::SHA256(), View<char>("password"),
                                 View("salt"), 1000, 32)),
            "632c2812e46d4604102ba7618e9d6d7d2f8128f6266b4a03264d2a0460b7dcb3");
  // 2^31 is one more than a signed 32-bit int can hold, and such a length is refused.
  EXPECT_FALSE(ordane::pbkdf2(Digest::SHA256(), View<char>("p"), View("s"), 1,
                              size_t{1} << 31));
  // RFC 7914 section 12, the second vector.
  EXPECT_TRUE(ordane::checkScryptParams(1024, 8, 16, 32 << 20));
  // The cost must be a power of two, which 3 is not. The next call would need about 1 GiB against
  // a limit of 1 MiB.
  EXPECT_FALSE(ordane::checkScryptParams(3, 8, 1, 32 << 20));
  EXPECT_FALSE(ordane::checkScryptParams(1 << 20, 8, 1, 1 << 20));
  // Clears what the refused parameters may have queued.
  ERR_clear_error();
  EXPECT_EQ(ToHex(ordane::scrypt(View<char>("password"), View("NaCl"), 1024, 8,
                                 16, 32 << 20, 64)),
            "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
            "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
}

// Pairs a variant with its tag in hex. The other inputs are shared by all rows.
struct Argon2Vector {
  ordane::Argon2Type type;
  const char* tag;
};

TEST(OrdaneKdf, Argon2Rfc9106Vectors) {
  // RFC 9106 section 5: 32 bytes of 0x01 as password, 16 of 0x02 as salt,
  // 8 of 0x03 as secret, 12 of 0x04 as associated data; 3 passes, 32 KiB,
  // 4 lanes, version 0x13, 32-byte tag.
  std::vector<unsigned char> pass(32, 1), salt(16, 2), secret(8, 3), ad(12, 4);
  const Argon2Vector vectors[] = {
      {ordane::Argon2Type::ARGON2D,
       "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
      {ordane::Argon2Type::ARGON2I,
       "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
      {ordane::Argon2Type::ARGON2ID,
       "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
  };
  for (const auto& vector : vectors) {
    // After the salt come the lanes, the tag length, the memory in KiB, the passes and the
    // version. Length and memory are both 32 here, so a mix-up would not show; the last call of
    // this test uses 16 and 8.
    auto tag = ordane::argon2(View<char>(pass), View(salt), 4, 32, 32, 3, 0x13,
                              View(secret), View(ad), vector.type);
    EXPECT_EQ(ToHex(tag), vector.tag) << static_cast<int>(vector.type);
  }
  // The value 3 names none of the three variants, so no tag is derived.
  EXPECT_FALSE(ordane::argon2(View<char>(pass), View(salt), 1, 32, 32, 3, 0x13,
                              {}, {}, static_cast<ordane::Argon2Type>(3)));
  // One lane runs without extra threads and still derives.
  EXPECT_EQ(ordane::argon2(View<char>(pass), View(salt), 1, 16, 8, 1, 0x13, {},
                           {}, ordane::Argon2Type::ARGON2ID)
                .size(),
            16u);
}

}  // namespace
