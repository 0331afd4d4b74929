// Asymmetric keys: parsing every encoding back from what writing produced,
// passphrases, the DER shape tests, key queries and signature encodings.
#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/rsa.h>

#include <string>
#include <vector>

#include "ordane.h"
#include "test_util.h"

using ordane::BIOPointer;
using ordane::Buffer;
using ordane::DataPointer;
using ordane::EVPKeyCtxPointer;
using ordane::EVPKeyPointer;
using ordane::KeyParseError;
using ordane_test::FromHex;
using ordane_test::ToHex;
using ordane_test::View;
using PKFormat = EVPKeyPointer::PKFormatType;
using PKEncoding = EVPKeyPointer::PKEncodingType;

namespace {

// Parsers report the earliest queued error, so every test starts clean.
EVPKeyPointer Generate(const char* type, const char* param = nullptr) {
  ERR_clear_error();
  if (std::string(type) == "RSA") {
    return EVPKeyPointer(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024}));
  }
  if (std::string(type) == "RSA-PSS") {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA-PSS", nullptr);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen_init(ctx) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) != 1 ||
        EVP_PKEY_keygen(ctx, &key) != 1) {
      key = nullptr;
    }
    EVP_PKEY_CTX_free(ctx);
    return EVPKeyPointer(key);
  }
  if (std::string(type) == "EC") {
    return EVPKeyPointer(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", param));
  }
  return EVPKeyPointer(EVP_PKEY_Q_keygen(nullptr, nullptr, type));
}

std::vector<unsigned char> BioBytes(const BIOPointer& bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);  // NOLINT(runtime/int)
  return std::vector<unsigned char>(data, data + len);
}

EVPKeyPointer::PrivateKeyEncodingConfig PrivateConfig(
    PKFormat format, PKEncoding type, const char* passphrase = nullptr,
    const EVP_CIPHER* cipher = nullptr) {
  EVPKeyPointer::PrivateKeyEncodingConfig config(false, format, type);
  config.cipher = cipher;
  if (passphrase != nullptr) {
    config.passphrase = DataPointer::Copy({passphrase, strlen(passphrase)});
  }
  return config;
}

TEST(OrdaneKeys, PrivateKeysRoundTripInEveryEncoding) {
  EVPKeyPointer rsa = Generate("RSA");
  EVPKeyPointer ec = Generate("EC", "P-256");
  EVPKeyPointer ed = Generate("ED25519");
  ASSERT_TRUE(rsa && ec && ed);
  struct Case {
    const EVPKeyPointer* key;
    PKFormat format;
    PKEncoding type;
    const char* passphrase;
    const EVP_CIPHER* cipher;
  };
  const Case cases[] = {
      {&rsa, PKFormat::PEM, PKEncoding::PKCS8, nullptr, nullptr},
      {&rsa, PKFormat::DER, PKEncoding::PKCS8, nullptr, nullptr},
      {&rsa, PKFormat::PEM, PKEncoding::PKCS1, nullptr, nullptr},
      {&rsa, PKFormat::DER, PKEncoding::PKCS1, nullptr, nullptr},
      {&rsa, PKFormat::PEM, PKEncoding::PKCS8, "pw", EVP_aes_128_cbc()},
      {&rsa, PKFormat::DER, PKEncoding::PKCS8, "pw", EVP_aes_256_cbc()},
      {&rsa, PKFormat::PEM, PKEncoding::PKCS1, "pw", EVP_aes_128_cbc()},
      {&ec, PKFormat::PEM, PKEncoding::SEC1, nullptr, nullptr},
      {&ec, PKFormat::DER, PKEncoding::SEC1, nullptr, nullptr},
      {&ec, PKFormat::PEM, PKEncoding::SEC1, "pw", EVP_aes_128_cbc()},
      {&ec, PKFormat::DER, PKEncoding::PKCS8, nullptr, nullptr},
      {&ed, PKFormat::PEM, PKEncoding::PKCS8, nullptr, nullptr},
      {&ed, PKFormat::DER, PKEncoding::PKCS8, "", EVP_aes_128_cbc()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.format)) + "/" +
                 std::to_string(static_cast<int>(c.type)) + "/" +
                 (c.passphrase ? c.passphrase : "-"));
    auto written = c.key->writePrivateKey(
        PrivateConfig(c.format, c.type, c.passphrase, c.cipher));
    ASSERT_TRUE(written);
    std::vector<unsigned char> bytes = BioBytes(written.value);
    auto parsed = EVPKeyPointer::TryParsePrivateKey(
        PrivateConfig(c.format, c.type, c.passphrase), View(bytes));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(EVP_PKEY_eq(parsed.value.get(), c.key->get()), 1);
    if (c.passphrase != nullptr) {
      auto missing = EVPKeyPointer::TryParsePrivateKey(
          PrivateConfig(c.format, c.type), View(bytes));
      EXPECT_FALSE(missing);
      EXPECT_EQ(missing.error, KeyParseError::PASSPHRASE_NEEDED);
      EXPECT_FALSE(missing.openssl_error.has_value());
    }
  }
}

TEST(OrdaneKeys, WrongPassphraseFailsWithOpenSSLCode) {
  EVPKeyPointer rsa = Generate("RSA");
  auto written = rsa.writePrivateKey(PrivateConfig(
      PKFormat::PEM, PKEncoding::PKCS8, "right", EVP_aes_128_cbc()));
  ASSERT_TRUE(written);
  std::vector<unsigned char> bytes = BioBytes(written.value);
  auto parsed = EVPKeyPointer::TryParsePrivateKey(
      PrivateConfig(PKFormat::PEM, PKEncoding::PKCS8, "wrong"), View(bytes));
  EXPECT_FALSE(parsed);
  EXPECT_EQ(parsed.error, KeyParseError::PARSE_FAILED);
  ERR_clear_error();
}

TEST(OrdaneKeys, WritingRefusesMismatchedStructures) {
  EVPKeyPointer ec = Generate("EC", "P-256");
  EVPKeyPointer rsa = Generate("RSA");
  auto pkcs1 = ec.writePrivateKey(PrivateConfig(PKFormat::PEM, PKEncoding::PKCS1));
  EXPECT_FALSE(pkcs1);
  EXPECT_FALSE(pkcs1.openssl_error.has_value());
  EXPECT_FALSE(rsa.writePrivateKey(PrivateConfig(PKFormat::PEM, PKEncoding::SEC1)));
  EXPECT_FALSE(rsa.writePrivateKey(PrivateConfig(PKFormat::JWK, PKEncoding::PKCS8)));
  EXPECT_FALSE(ec.writePublicKey({false, PKFormat::PEM, PKEncoding::PKCS1}));
}

TEST(OrdaneKeys, PublicKeysFromPemLabelsAndDer) {
  EVPKeyPointer rsa = Generate("RSA");
  for (PKEncoding type : {PKEncoding::SPKI, PKEncoding::PKCS1}) {
    for (PKFormat format : {PKFormat::PEM, PKFormat::DER}) {
      auto written = rsa.writePublicKey({false, format, type});
      ASSERT_TRUE(written);
      std::vector<unsigned char> bytes = BioBytes(written.value);
      auto parsed = EVPKeyPointer::TryParsePublicKey({false, format, type},
                                                     View(bytes));
      ASSERT_TRUE(parsed);
      EXPECT_EQ(EVP_PKEY_eq(parsed.value.get(), rsa.get()), 1);
    }
  }
  // A private key block is no public key; a corrupt body is unrecognised.
  auto priv = rsa.writePrivateKey(PrivateConfig(PKFormat::PEM, PKEncoding::PKCS8));
  std::vector<unsigned char> priv_pem = BioBytes(priv.value);
  EXPECT_EQ(EVPKeyPointer::TryParsePublicKeyPEM(View(priv_pem)).error,
            KeyParseError::UNRECOGNIZED);
  std::string corrupt = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
  auto bad = EVPKeyPointer::TryParsePublicKeyPEM(View(corrupt));
  EXPECT_EQ(bad.error, KeyParseError::UNRECOGNIZED);
  EXPECT_FALSE(bad.openssl_error.has_value());
}

TEST(OrdaneKeys, DerShapeTests) {
  // [hex, starts like an RSAPrivateKey]
  const std::pair<const char*, bool> cases[] = {
      {"3003020100", true},   {"3003020101", true},   {"3003020102", false},
      {"30", false},          {"3002020100", false},  {"3103020100", false},
      {"30820003020100", true},
  };
  for (const auto& [hex, expected] : cases) {
    std::vector<unsigned char> bytes = FromHex(hex);
    EXPECT_EQ(EVPKeyPointer::IsRSAPrivateKey(View(bytes)), expected) << hex;
  }
  // Plain PrivateKeyInfo bytes are not taken for encrypted ones: they fail
  // to parse without asking for a passphrase.
  std::vector<unsigned char> plain = FromHex("3003020100");
  auto parsed = EVPKeyPointer::TryParsePrivateKey(
      PrivateConfig(PKFormat::DER, PKEncoding::PKCS8), View(plain));
  EXPECT_EQ(parsed.error, KeyParseError::PARSE_FAILED);
  std::vector<unsigned char> encrypted = FromHex("30053003060100");
  auto enc = EVPKeyPointer::TryParsePrivateKey(
      PrivateConfig(PKFormat::DER, PKEncoding::PKCS8), View(encrypted));
  EXPECT_FALSE(enc);
  auto jwk = EVPKeyPointer::TryParsePrivateKey(
      PrivateConfig(PKFormat::JWK, PKEncoding::PKCS8), View(plain));
  EXPECT_EQ(jwk.error, KeyParseError::PARSE_FAILED);
  EXPECT_FALSE(jwk.openssl_error.has_value());
  ERR_clear_error();
}

TEST(OrdaneKeys, Queries) {
  EVPKeyPointer rsa = Generate("RSA");
  EVPKeyPointer pss = Generate("RSA-PSS");
  ASSERT_TRUE(pss);
  EVPKeyPointer p256 = Generate("EC", "P-256");
  EVPKeyPointer p521 = Generate("EC", "P-521");
  EVPKeyPointer ed = Generate("ED25519");
  EVPKeyPointer empty;
  EXPECT_EQ(pss.getDefaultSignPadding(), RSA_PKCS1_PSS_PADDING);
  EXPECT_EQ(rsa.getDefaultSignPadding(), RSA_PKCS1_PADDING);
  EXPECT_EQ(empty.getDefaultSignPadding(), RSA_PKCS1_PADDING);
  EXPECT_EQ(p256.getBytesOfRS(), 32u);
  EXPECT_EQ(p521.getBytesOfRS(), 66u);
  EXPECT_FALSE(rsa.getBytesOfRS().has_value());
  EXPECT_TRUE(ed.isOneShotVariant());
  EXPECT_FALSE(rsa.isOneShotVariant());
  EXPECT_TRUE(pss.isRsaVariant());
  EXPECT_TRUE(p256.isSigVariant());
  EXPECT_EQ(empty.id(), 0);
  EXPECT_EQ(ed.rawPublicKey().size(), 32u);
  EXPECT_FALSE(rsa.rawPublicKey());
  std::vector<unsigned char> bytes(32, 1);
  EXPECT_FALSE(EVPKeyPointer::NewRawPublic(0, View(bytes)));
}

TEST(OrdaneKeys, P1363AndDerSignatures) {
  EVPKeyPointer p256 = Generate("EC", "P-256");
  auto ctx = ordane::EVPMDCtxPointer::New();
  ASSERT_TRUE(ctx.signInit(p256.get(), EVP_sha256()).has_value());
  DataPointer der = ctx.sign(View("message"));
  ASSERT_TRUE(der);
  unsigned char p1363[64];
  ASSERT_TRUE(ordane::extractP1363(
      {der.data<const unsigned char>(), der.size()}, p1363, 32));
  DataPointer back = ordane::p1363ToDer({p1363, 64}, 32);
  ASSERT_TRUE(back);
  ASSERT_EQ(back.size(), der.size());
  EXPECT_EQ(memcmp(back.get(), der.get(), der.size()), 0);
  EXPECT_FALSE(ordane::p1363ToDer({p1363, 63}, 32));
  std::vector<unsigned char> junk = FromHex("0102");
  EXPECT_FALSE(ordane::extractP1363(View(junk), p1363, 32));
}

// A DH pair from test/js/crypto/agreement_kat.json (made by the openssl
// tool) whose shared secret begins with a zero byte.
constexpr const char* kDhOwnKey = R"(-----BEGIN PRIVATE KEY-----
MIIBPwIBADCCARcGCSqGSIb3DQEDATCCAQgCggEBAP//////////yQ/aoiFowjTE
xmKLgNwc0SkCTgiKZ8x0Agu+pjsTmyJRSgh5jjQE3e+VGbPNOkMbMCsKbfJfFDdP
4TVtbVHCReSFtXZiXn7G9ExC6aY37WsL/1y29Aa37e44a/taiZ+lrp8kEXxLH+ZJ
KGZR7ORbPcIAfLihY78FmNpINhxV05ppFj+o/STPX4NlXSPco62WHGLzViCFUrue
1SkHcJaWbWcMNU5KvJgE8XRsCMoYIXwykF5GLjbOO+OedywYDoYDmyeDouwHoo+1
xV3wb0xSyd4ry/aVWBcYOZVJfOqVauUV0iYYmPoFEBVyjlqKrKpo//////////8C
AQIEHwIdAO86bg3iDtEq7IzgZp2RJZaLOil+dW4pi+2UVsA=
-----END PRIVATE KEY-----)";
constexpr const char* kDhPeerKey = R"(-----BEGIN PUBLIC KEY-----
MIICJDCCARcGCSqGSIb3DQEDATCCAQgCggEBAP//////////yQ/aoiFowjTExmKL
gNwc0SkCTgiKZ8x0Agu+pjsTmyJRSgh5jjQE3e+VGbPNOkMbMCsKbfJfFDdP4TVt
bVHCReSFtXZiXn7G9ExC6aY37WsL/1y29Aa37e44a/taiZ+lrp8kEXxLH+ZJKGZR
7ORbPcIAfLihY78FmNpINhxV05ppFj+o/STPX4NlXSPco62WHGLzViCFUrue1SkH
cJaWbWcMNU5KvJgE8XRsCMoYIXwykF5GLjbOO+OedywYDoYDmyeDouwHoo+1xV3w
b0xSyd4ry/aVWBcYOZVJfOqVauUV0iYYmPoFEBVyjlqKrKpo//////////8CAQID
ggEFAAKCAQBXNVWJrALJ3QGY+pxekz2ifSRx1El266bNE5/nwTp4C+MB/kkl02x8
cMqWv9mS7D6YZKl9l7TvLN07OClSgoNY1OG2Vp0DRRvMkXC+EIXhlnAUwzpnkKLs
zoXQZCrGmDpnbKGmG3kIygzTChFwAiFLLmjHS0B1rgkDXGAiupIfee0WxZWToH3f
SDYhLFXCoaljNBmpSvUkLXWVFxzhW1eSH5YKIArj4xlU88Bh97cCIPwpNdb4yPlV
KH8bVR9/b+dAnop6IhyvfJG6aAvF+ZcojEg+jHqcxFmmBaP7lKe4KGqwZeFM2jqT
+ZcnsI8z9Rf81oyHRdjbWEXTb//N+e6M
-----END PUBLIC KEY-----)";
constexpr const char* kDhSecret =
    "007acc03bc41ef75cc96c52b00ebf6ae56e5f8f8e5f8e65fead0160e77fa5743ca361e04f5"
    "ff4a6ee6d63b8017a6ccaed9abf64b8b54546e27372fcc0919b6d3f6624eb44b4bc41ce5cf"
    "78739486cf7eeb836f4216e5f358effb1196ca1f910dc49666b887508ef6eea57f64bd4b3f"
    "4a75d62998de10fe9eaf310b6c51ba5639abc78ecaa4d1a1a34888401a843e2249d6b7ea65"
    "3d35b7dfdf326c1bd4409f80d365d6dfaa6371d6e6e3106ff9fb254dde5e88e3a013972808"
    "6b6f3a9182eda4a1fa490bdc633366c6ec09a8cbf416589093ddcec8b9f849c954b52af93e"
    "c0b553eb4892f4053f49d867eed0916944e03d2ac4233a81d8ef904c746caaa00b86";

TEST(OrdaneKeys, DeriveKeepsTheSecretsLeadingZeroBytes) {
  auto own = EVPKeyPointer::TryParsePrivateKey(
      PrivateConfig(PKFormat::PEM, PKEncoding::PKCS8), View(kDhOwnKey));
  auto peer = EVPKeyPointer::TryParsePublicKeyPEM(View(kDhPeerKey));
  ASSERT_TRUE(own.value && peer.value);
  EVPKeyCtxPointer ctx = own.value.newCtx();
  ASSERT_TRUE(ctx.initForDerive(peer.value));
  DataPointer secret = ctx.derive();
  ASSERT_EQ(secret.size(), 256u);
  EXPECT_EQ(ToHex(secret), kDhSecret);
  // Without a peer there is no secret, not an empty one.
  EVPKeyCtxPointer alone = own.value.newCtx();
  EXPECT_FALSE(alone.derive());
}

}  // namespace
