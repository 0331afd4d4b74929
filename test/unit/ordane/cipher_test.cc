// Cipher lookup, contexts and the public-key cipher operations.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <set>

#include "ordane.h"
#include "test_util.h"

using ordane::Cipher;
using ordane::CipherCtxPointer;
using ordane_test::FromHex;
using ordane_test::ToHex;
using ordane_test::View;

namespace {

TEST(OrdaneCipher, LookupAndQueries) {
  Cipher gcm = Cipher::FromName("aes-256-gcm");
  ASSERT_TRUE(gcm);
  EXPECT_EQ(gcm.getModeLabel(), "gcm");
  EXPECT_TRUE(gcm.isSupportedAuthenticatedMode());
  EXPECT_EQ(gcm.getIvLength(), 12);
  EXPECT_EQ(gcm.getKeyLength(), 32);
  // GCM turns the block cipher into a stream, so its block size is reported as 1 and the output is
  // as long as the input.
  EXPECT_EQ(gcm.getBlockSize(), 1);
  // Compared by NID, because the two wrappers need not hold the same cipher object.
  EXPECT_EQ(gcm.getNid(), Cipher::AES_256_GCM().getNid());
  // Looked up by name, a cipher comes fetched from its provider, and the
  // same object again on the next look-up of the name.
  EXPECT_NE(EVP_CIPHER_get0_provider(gcm.get()), nullptr);
  EXPECT_EQ(Cipher::FromName("aes-256-gcm").get(), gcm.get());

  // The mode label alone does not tell whether a cipher is authenticated: this one is labelled
  // "stream" and still counts.
  EXPECT_EQ(Cipher::CHACHA20_POLY1305().getModeLabel(), "stream");
  EXPECT_TRUE(Cipher::CHACHA20_POLY1305().isSupportedAuthenticatedMode());
  EXPECT_EQ(Cipher::FromName("aes-128-xts").getModeLabel(), "xts");
  EXPECT_EQ(Cipher::AES_128_KW().getModeLabel(), "wrap");
  EXPECT_FALSE(Cipher::FromName("aes-128-cbc").isSupportedAuthenticatedMode());

  // A failed lookup gives an empty cipher, whose queries answer with an empty label, 0 or null and
  // can be called without a check.
  Cipher unknown = Cipher::FromName("no-such-cipher");
  EXPECT_FALSE(unknown);
  EXPECT_EQ(unknown.getModeLabel(), "");
  EXPECT_EQ(unknown.getKeyLength(), 0);
  EXPECT_EQ(unknown.getName(), nullptr);
}

TEST(OrdaneCipher, ForEachListsAliasesAndLeavesNoErrors) {
  std::set<std::string> names;
  Cipher::ForEach([&](const char* name) { names.insert(name); });
  EXPECT_TRUE(names.count("aes-256-gcm"));
  EXPECT_TRUE(names.count("aes256"));  // an alias
  EXPECT_TRUE(names.count("chacha20-poly1305"));
  // Needs an empty queue at the start as well, so tests that provoke errors have to clear them
  // before they end.
  EXPECT_EQ(ERR_peek_error(), 0u);
}

// Runs a whole encryption or decryption in one update.
std::string Crypt(const Cipher& cipher, bool encrypt,
                  const std::vector<unsigned char>& key,
                  const std::vector<unsigned char>& iv,
                  const std::vector<unsigned char>& in) {
  auto ctx = CipherCtxPointer::New();
  // Initialised in two steps. The first picks the cipher without a key, so that the key length can
  // be set. The second passes an empty cipher, which keeps the one chosen, and supplies key and
  // IV.
  EXPECT_TRUE(ctx.init(cipher, encrypt));
  EXPECT_TRUE(ctx.setKeyLength(key.size()));
  EXPECT_TRUE(ctx.init(Cipher(), encrypt, key.data(), iv.data()));
  // Padding can add up to one block of 16 bytes, so 32 spare bytes are enough.
  std::vector<unsigned char> out(in.size() + 32);
  int len = 0, final_len = 0;
  if (!ctx.update(View(in), out.data(), &len)) return "update failed";
  // The last argument turns this into the final call, which writes behind the first part.
  // Encrypting 20 bytes gives 16 from the update and 16 from the final call; decrypting those 32
  // gives 16 and then 4.
  if (!ctx.update({}, out.data() + len, &final_len, true)) return "final failed";
  return ToHex(out.data(), len + final_len);
}

TEST(OrdaneCipher, CbcKnownAnswer) {
  // openssl enc -aes-256-cbc -K 0001..1f -iv 0f0e..00 over "0123456789abcdef0123"
  auto key = FromHex(
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  auto iv = FromHex("0f0e0d0c0b0a09080706050403020100");
  std::string text = "0123456789abcdef0123";
  std::vector<unsigned char> plain(text.begin(), text.end());
  std::string expected =
      "7862a071da19f3286dcd4ca7ca9c6e3ee481db3ccfd0e584d3186aea431d508c";
  EXPECT_EQ(Crypt(Cipher::AES_256_CBC(), true, key, iv, plain), expected);
  // Decrypting the expected bytes must also strip the padding, leaving the original 20 bytes.
  EXPECT_EQ(Crypt(Cipher::AES_256_CBC(), false, key, iv, FromHex(expected)),
            ToHex(plain.data(), plain.size()));
  // A wrong key length is refused before OpenSSL reads the key.
  auto ctx = CipherCtxPointer::New();
  // No key has been given yet. AES-256 accepts 32 bytes only, so a length of 16 fails here and
  // leaves an error to be cleared.
  ASSERT_TRUE(ctx.init(Cipher::AES_256_CBC(), true));
  EXPECT_FALSE(ctx.setKeyLength(16));
  ERR_clear_error();
}

TEST(OrdaneCipher, GcmTagsAndTampering) {
  // The GCM specification's test case 4 (AES-128, with additional data).
  auto key = FromHex("feffe9928665731c6d6a8f9467308308");
  auto iv = FromHex("cafebabefacedbaddecaf888");
  auto plain = FromHex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
  auto aad = FromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const char* cipher_hex =
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
      "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091";
  const char* tag_hex = "5bc94fbc3221a5db94fae95ae7121a47";

  auto ctx = CipherCtxPointer::New();
  // The order matters: first the cipher, then the IV length, and only then the key and IV, since
  // the length decides how many IV bytes are read.
  ASSERT_TRUE(ctx.init(Cipher::AES_128_GCM(), true));
  ASSERT_TRUE(ctx.setIvLength(iv.size()));
  ASSERT_TRUE(ctx.init(Cipher(), true, key.data(), iv.data()));
  int len = 0;
  // A null output marks the input as additional data, which is authenticated but not encrypted. It
  // has to come before the plaintext.
  ASSERT_TRUE(ctx.update(View(aad), nullptr, &len));
  // GCM adds no padding, so 60 bytes of plaintext give 60 bytes of ciphertext.
  std::vector<unsigned char> out(plain.size());
  ASSERT_TRUE(ctx.update(View(plain), out.data(), &len));
  int final_len = 0;
  // Writes no bytes in this mode but completes the tag, so the tag can be read only after it.
  ASSERT_TRUE(ctx.update({}, out.data() + len, &final_len, true));
  EXPECT_EQ(ToHex(out.data(), out.size()), cipher_hex);
  unsigned char tag[16];
  ASSERT_TRUE(ctx.getAeadTag(16, tag));
  EXPECT_EQ(ToHex(tag, 16), tag_hex);

  // The second round flips the lowest bit of the first tag byte, 5b to 5a, and leaves everything
  // else as it was.
  for (bool tamper : {false, true}) {
    auto dec = CipherCtxPointer::New();
    ASSERT_TRUE(dec.init(Cipher::AES_128_GCM(), false));
    ASSERT_TRUE(dec.setIvLength(iv.size()));
    ASSERT_TRUE(dec.init(Cipher(), false, key.data(), iv.data()));
    auto expected_tag = FromHex(tag_hex);
    if (tamper) expected_tag[0] ^= 1;
    // When decrypting, the expected tag has to be in place before the final call, which compares
    // it.
    ASSERT_TRUE(dec.setAeadTag(
        {reinterpret_cast<const char*>(expected_tag.data()), 16}));
    ASSERT_TRUE(dec.update(View(aad), nullptr, &len));
    auto ct = FromHex(cipher_hex);
    std::vector<unsigned char> back(ct.size());
    // Plaintext comes out here before the tag has been compared, so this call succeeds in both
    // rounds. Only the final call gives the verdict, and a caller must wait for it before using
    // the bytes.
    ASSERT_TRUE(dec.update(View(ct), back.data(), &len));
    EXPECT_EQ(dec.update({}, back.data() + len, &final_len, true), !tamper);
  }
  ERR_clear_error();
}

TEST(OrdaneCipher, RsaPublicKeyOperations) {
  auto keygen = ordane::EVPKeyCtxPointer::NewFromID(EVP_PKEY_RSA);
  ASSERT_TRUE(keygen);
  ASSERT_GT(EVP_PKEY_keygen_init(keygen.get()), 0);
  // A 1024-bit modulus makes every RSA block 128 bytes, the size checked below.
  ASSERT_GT(EVP_PKEY_CTX_set_rsa_keygen_bits(keygen.get(), 1024), 0);
  EVP_PKEY* raw = nullptr;
  ASSERT_GT(EVP_PKEY_keygen(keygen.get(), &raw), 0);
  // Takes ownership of the generated key, so it is not freed by hand.
  ordane::EVPKeyPointer key(raw);

  std::string label = "label";
  // OAEP with SHA-256 leaves 128 - 2 * 32 - 2 = 62 bytes for the message, so "secret" fits.
  // Decryption needs the same digest and label as encryption.
  Cipher::CipherParams oaep{RSA_PKCS1_OAEP_PADDING, ordane::Digest::SHA256(),
                            {label.data(), label.size()}};
  auto sealed = Cipher::encrypt(key, oaep, {"secret", 6});
  ASSERT_EQ(sealed.size(), 128u);
  auto opened = Cipher::decrypt(key, oaep, {sealed.get(), sealed.size()});
  ASSERT_EQ(opened.size(), 6u);
  EXPECT_EQ(std::string(opened.data<char>(), 6), "secret");
  // The RSA-specific path must open the same block with the same parameters.
  auto opened_rsa = ordane::Rsa::decrypt(key, oaep, {sealed.get(), sealed.size()});
  EXPECT_EQ(opened_rsa.size(), 6u);

  // Raw private-key encryption refuses an OAEP digest.
  EXPECT_FALSE(Cipher::sign(key, oaep, {"data", 4}));
  // PKCS #1 padding with neither digest nor label.
  Cipher::CipherParams pkcs1{RSA_PKCS1_PADDING, {}, {}};
  // The private key is applied to the padded input itself, not to a hash of it. That is why
  // recover() can give back the four bytes of "data" with the public half.
  auto signed_block = Cipher::sign(key, pkcs1, {"data", 4});
  ASSERT_EQ(signed_block.size(), 128u);
  auto recovered =
      Cipher::recover(key, pkcs1, {signed_block.get(), signed_block.size()});
  EXPECT_EQ(std::string(recovered.data<char>(), recovered.size()), "data");
  // A missing key gives an empty result.
  EXPECT_FALSE(Cipher::encrypt(ordane::EVPKeyPointer(), pkcs1, {"x", 1}));
  ERR_clear_error();
}

}  // namespace
