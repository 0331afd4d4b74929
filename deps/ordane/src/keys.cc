// Asymmetric keys: parsing PEM and DER (PKCS#1, PKCS#8, SPKI, SEC1, with
// passphrases), writing them back, and the queries the signing and key code
// asks of a key.
#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>

#include "ordane.h"

namespace ordane {

namespace {

// Provider-only key types that OpenSSL 3.0 does not know but later
// releases do: their names map to fixed ids so that the rest of the code
// can recognise (and refuse) them.
struct NamedKeyId {
  // Must match the provider's type name exactly, since id() compares with strcmp.
  const char* name;
  int id;
};
// The numbers matter beyond this table: isOneShotVariant() tests for the range 1457 to 1471, which
// takes in the ML-DSA and SLH-DSA entries and leaves out ML-KEM at 1454 to 1456.
constexpr NamedKeyId kProviderKeyIds[] = {
    {"ML-DSA-44", 1457},          {"ML-DSA-65", 1458},
    {"ML-DSA-87", 1459},          {"ML-KEM-768", 1455},
    {"ML-KEM-1024", 1456},        {"ML-KEM-512", 1454},
    {"SLH-DSA-SHA2-128f", 1461},  {"SLH-DSA-SHA2-128s", 1460},
    {"SLH-DSA-SHA2-192f", 1463},  {"SLH-DSA-SHA2-192s", 1462},
    {"SLH-DSA-SHA2-256f", 1465},  {"SLH-DSA-SHA2-256s", 1464},
    {"SLH-DSA-SHAKE-128f", 1467}, {"SLH-DSA-SHAKE-128s", 1466},
    {"SLH-DSA-SHAKE-192f", 1469}, {"SLH-DSA-SHAKE-192s", 1468},
    {"SLH-DSA-SHAKE-256f", 1471}, {"SLH-DSA-SHAKE-256s", 1470},
};

// The BIO reads the caller's bytes in place and does not copy them, so data must outlive it. Being
// read-only, it can be rewound with BIO_reset, which the public PEM parser relies on.
BIOPointer ReadOnlyBio(const Buffer<const unsigned char>& data) {
  return BIOPointer(BIO_new_mem_buf(data.data, static_cast<int>(data.len)));
}

// Reads the length of a DER element at `p` (after its tag); false when it
// is malformed or does not fit in `len` bytes.
bool ReadDerLength(const unsigned char* p, size_t len, size_t* header,
                   size_t* content) {
  if (len < 2) return false;
  // Short form: the byte after the tag is itself the length, 0 to 127.
  if ((p[1] & 0x80) == 0) {
    *header = 2;
    *content = p[1];
    return true;
  }
  size_t count = p[1] & 0x7f;
  // Long form: the low seven bits count the length bytes that follow. Zero would mean BER's
  // indefinite length, which DER forbids, and more than eight would overflow a 64-bit value.
  if (count < 1 || count > 8 || count + 2 > len) return false;
  size_t value = 0;
  // Big-endian: for 30 82 01 0A the count is 2, the value is 0x010A = 266 and the header is 4
  // bytes. The value is not compared with the bytes present, so callers clamp it.
  for (size_t i = 0; i < count; i++) value = (value << 8) | p[2 + i];
  *header = 2 + count;
  *content = value;
  return true;
}

// An EncryptedPrivateKeyInfo starts with an AlgorithmIdentifier SEQUENCE;
// a plain PrivateKeyInfo with its INTEGER version.
bool IsEncryptedPrivateKeyInfo(const Buffer<const unsigned char>& data) {
  if (data.len < 2 || data.data[0] != 0x30) return false;
  size_t header, content;
  if (!ReadDerLength(data.data, data.len, &header, &content)) return false;
  if (header > data.len) return false;
  size_t remaining = data.len - header;
  // A truncated or overstated element is cut to the bytes that exist, so the read of the first
  // content byte stays inside the buffer.
  if (content > remaining) content = remaining;
  return content != 0 && data.data[header] != 0x02;
}

// Compares library and reason only. System errors are ruled out first because they pack an errno
// value instead of those fields.
bool IsBadPasswordRead(unsigned long err) {  // NOLINT(runtime/int)
  return !ERR_SYSTEM_ERROR(err) && ERR_GET_LIB(err) == ERR_LIB_PEM &&
         ERR_GET_REASON(err) == PEM_R_BAD_PASSWORD_READ;
}

// The passphrase offered to OpenSSL's decoders, and whether they asked for
// one: OpenSSL 3.0 reports a refused request as "interrupted or cancelled",
// not as a bad password read, so the request itself is the sign.
struct PasswordRequest {
  // Null means the caller gave no passphrase, which differs from giving an empty one. It is
  // borrowed and must live until the parse ends.
  const Buffer<char>* passphrase = nullptr;
  bool asked = false;
};

int RequestPassword(char* buf, int size, int rwflag, void* u) {
  auto* request = static_cast<PasswordRequest*>(u);
  // Recorded before the null test, so a refused request still shows up in CheckParsed().
  request->asked = true;
  // A negative result makes OpenSSL abandon the decryption, whereas 0 could pass for an empty
  // passphrase.
  if (request->passphrase == nullptr) return -1;
  return PasswordCallback(buf, size, rwflag,
                          const_cast<Buffer<char>*>(request->passphrase));
}

// The check after every passphrase-aware parse.
EVPKeyPointer::ParseKeyResult CheckParsed(EVP_PKEY* key,
                                          const PasswordRequest& request) {
  // Takes ownership at once, so a key that came with an error is freed on the failure returns
  // below.
  EVPKeyPointer owned(key);
  bool had_passphrase = request.passphrase != nullptr;
  // Tested ahead of the error queue, because the error OpenSSL queued for the refusal would
  // otherwise be reported as PARSE_FAILED.
  if (!owned && request.asked && !had_passphrase) {
    return EVPKeyPointer::ParseKeyResult::Fail(
        KeyParseError::PASSPHRASE_NEEDED);
  }
  unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
  // A queued error fails the parse even if a key was produced. This works only because
  // TryParsePrivateKey() empties the queue before it starts.
  if (err != 0) {
    if (IsBadPasswordRead(err) && !had_passphrase) {
      return EVPKeyPointer::ParseKeyResult::Fail(
          KeyParseError::PASSPHRASE_NEEDED);
    }
    return EVPKeyPointer::ParseKeyResult::Fail(KeyParseError::PARSE_FAILED,
                                               err);
  }
  if (!owned) {
    return EVPKeyPointer::ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  }
  return EVPKeyPointer::ParseKeyResult::Ok(std::move(owned));
}

using PemBodyParser = EVP_PKEY* (*)(const unsigned char** p, long len);  // NOLINT

EVP_PKEY* ParseSpki(const unsigned char** p, long len) {  // NOLINT
  return d2i_PUBKEY(nullptr, p, len);
}
// PKCS#1 holds just the modulus and exponent with no algorithm identifier, so the key type has to
// be given.
EVP_PKEY* ParseRsaPublic(const unsigned char** p, long len) {  // NOLINT
  return d2i_PublicKey(EVP_PKEY_RSA, nullptr, p, len);
}
EVP_PKEY* ParseCertificateKey(const unsigned char** p, long len) {  // NOLINT
  X509* cert = d2i_X509(nullptr, p, len);
  if (cert == nullptr) return nullptr;
  // X509_get_pubkey returns a reference of its own, so the key stays valid once the certificate is
  // freed.
  EVP_PKEY* key = X509_get_pubkey(cert);
  X509_free(cert);
  return key;
}

// The OpenSSL encoder for a key, written to `bio`.
bool EncodeKey(const EVP_PKEY* key, int selection, const char* format,
               const char* structure, const EVP_CIPHER* cipher,
               const Buffer<const char>& passphrase, BIO* bio) {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(
      key, selection, format, structure, nullptr);
  if (ctx == nullptr) return false;
  // OpenSSL returns a context even when no encoder suits the key, format and structure; a count of
  // zero is how that shows.
  bool ok = OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0;
  // Without a cipher the key is written in the clear and the passphrase is ignored.
  if (ok && cipher != nullptr) {
    ok = OSSL_ENCODER_CTX_set_cipher(ctx, EVP_CIPHER_get0_name(cipher),
                                     nullptr) == 1 &&
         OSSL_ENCODER_CTX_set_passphrase(
             ctx, reinterpret_cast<const unsigned char*>(passphrase.data),
             passphrase.len) == 1;
  }
  ok = ok && OSSL_ENCODER_to_bio(ctx, bio) == 1;
  OSSL_ENCODER_CTX_free(ctx);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encoding records

EVPKeyPointer::PrivateKeyEncodingConfig::PrivateKeyEncodingConfig(
    const PrivateKeyEncodingConfig& other)
    : AsymmetricKeyEncodingConfig(other.key_object_output, other.format,
                                  other.type),
      cipher(other.cipher) {
  // The passphrase is copied into a buffer of its own, so the two configs can be destroyed
  // independently. An absent passphrase stays absent.
  if (other.passphrase.has_value()) {
    passphrase = DataPointer::Copy(
        {other.passphrase->get(), other.passphrase->size()});
  }
}

EVPKeyPointer::PrivateKeyEncodingConfig&
EVPKeyPointer::PrivateKeyEncodingConfig::operator=(
    const PrivateKeyEncodingConfig& other) {
  // Needed because the reset below would destroy the source passphrase before it could be copied.
  if (this == &other) return *this;
  passphrase.reset();
  key_object_output = other.key_object_output;
  format = other.format;
  type = other.type;
  ec_point_form = 4;
  cipher = other.cipher;
  if (other.passphrase.has_value()) {
    passphrase = DataPointer::Copy(
        {other.passphrase->get(), other.passphrase->size()});
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Construction and queries

EVPKeyPointer EVPKeyPointer::New() { return EVPKeyPointer(EVP_PKEY_new()); }

EVPKeyPointer EVPKeyPointer::NewRawPrivate(
    int id, const Buffer<const unsigned char>& data) {
  // An id of 0 is NID_undef, also what id() gives for a null key, so it names no key type.
  if (id == 0) return {};
  return EVPKeyPointer(
      EVP_PKEY_new_raw_private_key(id, nullptr, data.data, data.len));
}

EVPKeyPointer EVPKeyPointer::NewRawPublic(
    int id, const Buffer<const unsigned char>& data) {
  if (id == 0) return {};
  return EVPKeyPointer(
      EVP_PKEY_new_raw_public_key(id, nullptr, data.data, data.len));
}

// Returns 0 for no key, OpenSSL's id where there is one, the table's id for a listed provider key,
// and -1 for a type known by neither.
int EVPKeyPointer::id(const EVP_PKEY* key) {
  if (key == nullptr) return 0;
  int id = EVP_PKEY_get_id(key);
  // OpenSSL reports -1 for keys that exist only in a provider and have no legacy number; those can
  // be told apart by type name alone.
  if (id != -1) return id;
  const char* name = EVP_PKEY_get0_type_name(key);
  if (name == nullptr) return -1;
  for (const NamedKeyId& entry : kProviderKeyIds) {
    if (strcmp(entry.name, name) == 0) return entry.id;
  }
  return -1;
}

int EVPKeyPointer::base_id() const {
  return get() == nullptr ? 0 : EVP_PKEY_get_base_id(get());
}
int EVPKeyPointer::bits() const {
  return get() == nullptr ? 0 : EVP_PKEY_get_bits(get());
}
size_t EVPKeyPointer::size() const {
  return get() == nullptr ? 0 : EVP_PKEY_get_size(get());
}
EVPKeyCtxPointer EVPKeyPointer::newCtx() const {
  return EVPKeyCtxPointer::New(*this);
}

// A null output buffer makes OpenSSL report the length only. Types without a raw form, such as
// RSA, fail the call and give 0, which rawPublicKey() takes as nothing to export.
size_t EVPKeyPointer::rawPublicKeySize() const {
  size_t len = 0;
  if (get() == nullptr ||
      EVP_PKEY_get_raw_public_key(get(), nullptr, &len) != 1) {
    return 0;
  }
  return len;
}

size_t EVPKeyPointer::rawPrivateKeySize() const {
  size_t len = 0;
  if (get() == nullptr ||
      EVP_PKEY_get_raw_private_key(get(), nullptr, &len) != 1) {
    return 0;
  }
  return len;
}

DataPointer EVPKeyPointer::rawPublicKey() const {
  size_t len = rawPublicKeySize();
  if (len == 0) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out ||
      EVP_PKEY_get_raw_public_key(get(), out.data<unsigned char>(), &len) != 1) {
    return {};
  }
  return out;
}

// Sizes first, then fills a buffer of that size. An empty result covers a missing key, a type with
// no raw form, a key holding only its public half, and a failed allocation.
DataPointer EVPKeyPointer::rawPrivateKey() const {
  size_t len = rawPrivateKeySize();
  if (len == 0) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out ||
      EVP_PKEY_get_raw_private_key(get(), out.data<unsigned char>(), &len) !=
          1) {
    return {};
  }
  return out;
}

// Writes the SubjectPublicKeyInfo form, the one ParseSpki() reads back.
BIOPointer EVPKeyPointer::derPublicKey() const {
  if (get() == nullptr) return {};
  BIOPointer bio = BIOPointer::NewMem();
  if (!bio || i2d_PUBKEY_bio(bio.get(), get()) != 1) return {};
  return bio;
}

bool EVPKeyPointer::isRsaVariant() const {
  int type = id();
  return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA2 ||
         type == EVP_PKEY_RSA_PSS;
}

// Key types that sign a whole message in one call and cannot be fed piece by piece. The numeric
// range is the signature part of kProviderKeyIds, so new entries there must keep it true.
bool EVPKeyPointer::isOneShotVariant() const {
  int type = id();
  return type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448 ||
         (type >= 1457 && type <= 1471);
}

// Types whose signature is a pair of integers r and s, the ones getBytesOfRS() can size and the
// two encodings at the end convert.
bool EVPKeyPointer::isSigVariant() const {
  int type = id();
  return type == EVP_PKEY_DSA || type == EVP_PKEY_EC;
}

// An RSA-PSS key is restricted to PSS padding, so the PKCS#1 v1.5 default would fail for it.
// Callers should ask this of RSA keys only, since other types also get the PKCS#1 value.
int EVPKeyPointer::getDefaultSignPadding() const {
  return id() == EVP_PKEY_RSA_PSS ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
}

// Gives the width of r and of s in the fixed-size encoding, taken from the order of the group the
// signature works in: the curve order for EC, q for DSA.
std::optional<unsigned int> EVPKeyPointer::getBytesOfRS() const {
  if (get() == nullptr) return std::nullopt;
  int bits = 0;
  int base = base_id();
  if (base == EVP_PKEY_EC) {
    char group[80];
    size_t len = 0;
    if (EVP_PKEY_get_utf8_string_param(get(), OSSL_PKEY_PARAM_GROUP_NAME,
                                       group, sizeof(group), &len) != 1) {
      return std::nullopt;
    }
    // The group may be named in NIST style, as P-256, or by OpenSSL short name, as prime256v1, so
    // both lookups are tried. An unknown name yields no group and ends in nullopt.
    int nid = EC_curve_nist2nid(group);
    if (nid == NID_undef) nid = OBJ_sn2nid(group);
    EC_GROUP* ec_group = EC_GROUP_new_by_curve_name(nid);
    if (ec_group == nullptr) return std::nullopt;
    bits = EC_GROUP_order_bits(ec_group);
    EC_GROUP_free(ec_group);
  } else if (base == EVP_PKEY_DSA) {
    BIGNUM* q = nullptr;
    // OpenSSL allocates the number, so it is freed here once its size is known.
    if (EVP_PKEY_get_bn_param(get(), OSSL_PKEY_PARAM_FFC_Q, &q) != 1) {
      return std::nullopt;
    }
    bits = BN_num_bits(q);
    BN_free(q);
  } else {
    return std::nullopt;
  }
  if (bits <= 0) return std::nullopt;
  // Rounds up to whole bytes: P-521 has a 521-bit order, so (521 + 7) / 8 = 66, and a 256-bit q
  // gives 32.
  return (bits + 7) / 8;
}

bool EVPKeyPointer::validateDsaParameters() const {
  if (get() == nullptr) return false;
  // The size rule applies to DSA keys in FIPS mode; everything else passes without a look at the
  // parameters.
  if (!EVP_default_properties_is_fips_enabled(nullptr) ||
      id() != EVP_PKEY_DSA) {
    return true;
  }
  BIGNUM* p = nullptr;
  BIGNUM* q = nullptr;
  bool ok = false;
  if (EVP_PKEY_get_bn_param(get(), OSSL_PKEY_PARAM_FFC_P, &p) == 1 &&
      EVP_PKEY_get_bn_param(get(), OSSL_PKEY_PARAM_FFC_Q, &q) == 1) {
    int l = BN_num_bits(p);
    int n = BN_num_bits(q);
    // The prime sizes accepted are fixed pairs of p and q, so 2048 with 224 passes but 3072 with
    // 224 does not.
    ok = (l == 1024 && n == 160) || (l == 2048 && n == 224) ||
         (l == 2048 && n == 256) || (l == 3072 && n == 256);
  }
  // Reached on both paths. BN_free accepts null, so a failure to read p or q needs no special
  // case.
  BN_free(p);
  BN_free(q);
  return ok;
}

// A cheap shape test, not a parse: it wants a SEQUENCE whose first element is a one-byte INTEGER
// of 0 or 1, the version field, and looks at nothing after it.
bool EVPKeyPointer::IsRSAPrivateKey(const Buffer<const unsigned char>& data) {
  if (data.len < 2 || data.data[0] != 0x30) return false;
  size_t header, content;
  if (!ReadDerLength(data.data, data.len, &header, &content)) return false;
  if (header > data.len) return false;
  size_t remaining = data.len - header;
  if (content > remaining) content = remaining;
  // The version takes three bytes, 02 01 00 or 02 01 01, so anything shorter cannot be read below.
  if (content < 3) return false;
  const unsigned char* p = data.data + header;
  return p[0] == 0x02 && p[1] == 0x01 && (p[2] == 0 || p[2] == 1);
}

// ---------------------------------------------------------------------------
// Parsing

EVPKeyPointer::ParseKeyResult EVPKeyPointer::TryParsePublicKeyPEM(
    const Buffer<const unsigned char>& data) {
  BIOPointer bio = ReadOnlyBio(data);
  if (!bio) return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  struct Label {
    const char* name;
    PemBodyParser parse;
  };
  const Label labels[] = {{"PUBLIC KEY", ParseSpki},
                          {"RSA PUBLIC KEY", ParseRsaPublic},
                          {"CERTIFICATE", ParseCertificateKey}};
  for (const Label& label : labels) {
    // Each search consumes the BIO up to the block it finds, or to the end, so it is rewound
    // before the next label.
    if (BIO_reset(bio.get()) != 1) continue;
    // Not finding a label is normal here. The mark lets the errors of that search be dropped while
    // older ones stay in the queue.
    ERR_set_mark();
    unsigned char* body = nullptr;
    long body_len = 0;  // NOLINT(runtime/int)
    int found = PEM_bytes_read_bio(&body, &body_len, nullptr, label.name,
                                   bio.get(), nullptr, nullptr);
    ERR_pop_to_mark();
    if (found != 1) continue;
    // The d2i functions move the pointer they are given, so a copy is passed and body still points
    // at the allocation to free.
    const unsigned char* p = body;
    EVP_PKEY* key = label.parse(&p, body_len);
    OPENSSL_clear_free(body, body_len);
    if (key != nullptr) return ParseKeyResult::Ok(EVPKeyPointer(key));
  }
  return ParseKeyResult::Fail(KeyParseError::UNRECOGNIZED);
}

EVPKeyPointer::ParseKeyResult EVPKeyPointer::TryParsePublicKey(
    const PublicKeyEncodingConfig& config,
    const Buffer<const unsigned char>& data) {
  if (config.format == PKFormatType::PEM) return TryParsePublicKeyPEM(data);
  if (config.format != PKFormatType::DER) {
    return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  }
  const unsigned char* p = data.data;
  EVP_PKEY* key = nullptr;
  long len = static_cast<long>(data.len);  // NOLINT(runtime/int)
  // Types other than PKCS1 and SPKI leave key null and fall into the failure below.
  if (config.type == PKEncodingType::PKCS1) {
    key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, len);
  } else if (config.type == PKEncodingType::SPKI) {
    key = d2i_PUBKEY(nullptr, &p, len);
  }
  if (key == nullptr) return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  return ParseKeyResult::Ok(EVPKeyPointer(key));
}

EVPKeyPointer::ParseKeyResult EVPKeyPointer::TryParsePrivateKey(
    const PrivateKeyEncodingConfig& config,
    const Buffer<const unsigned char>& data) {
  // The outcome is read from the error queue: older errors must not count.
  ClearErrorQueue();
  BIOPointer bio = ReadOnlyBio(data);
  if (!bio) return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  bool had_passphrase = config.passphrase.has_value();
  // A passphrase that is present but empty still needs a non-null address, so that it counts as
  // supplied.
  static char empty[1] = {0};
  Buffer<char> password;
  if (had_passphrase) {
    password.data = config.passphrase->size() > 0
                        ? config.passphrase->data<char>()
                        : empty;
    password.len = config.passphrase->size();
  }
  PasswordRequest request;
  // Points at a local, which is fine because the request is used only by parses that finish before
  // this method returns.
  if (had_passphrase) request.passphrase = &password;

  if (config.format == PKFormatType::PEM) {
    // The callback is passed even without a passphrase. With a null one OpenSSL would use its
    // default, which prompts on the terminal.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr,
                                            RequestPassword, &request);
    return CheckParsed(key, request);
  }
  if (config.format != PKFormatType::DER) {
    return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
  }
  switch (config.type) {
    case PKEncodingType::PKCS1:
    case PKEncodingType::SEC1: {
      // OpenSSL works out the key type from the DER structure, so PKCS#1 and SEC1 can share this
      // path. These forms carry no encryption in DER, so the passphrase is not used.
      EVPKeyPointer key(d2i_PrivateKey_bio(bio.get(), nullptr));
      unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
      if (err != 0) {
        if (err == ERR_PACK(ERR_LIB_PEM, 0, PEM_R_BAD_PASSWORD_READ)) {
          return ParseKeyResult::Fail(KeyParseError::PASSPHRASE_NEEDED);
        }
        return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED, err);
      }
      if (!key) return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED);
      return ParseKeyResult::Ok(std::move(key));
    }
    case PKEncodingType::PKCS8: {
      // The two PKCS#8 forms need different decoders, so the choice is made from the bytes and not
      // from whether a passphrase was given.
      if (IsEncryptedPrivateKeyInfo(data)) {
        EVP_PKEY* key = d2i_PKCS8PrivateKey_bio(bio.get(), nullptr,
                                                RequestPassword, &request);
        return CheckParsed(key, request);
      }
      PKCS8_PRIV_KEY_INFO* info =
          d2i_PKCS8_PRIV_KEY_INFO_bio(bio.get(), nullptr);
      if (info == nullptr) {
        return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED,
                                    ERR_peek_error());
      }
      EVP_PKEY* key = EVP_PKCS82PKEY(info);
      // EVP_PKCS82PKEY builds a separate key, so the PKCS#8 structure is freed whether or not that
      // worked.
      PKCS8_PRIV_KEY_INFO_free(info);
      // An unencrypted key never asks for a passphrase, so a blank request is checked and one
      // supplied by the caller has no effect.
      return CheckParsed(key, PasswordRequest());
    }
    default:
      return ParseKeyResult::Fail(KeyParseError::PARSE_FAILED,
                                  ERR_peek_error());
  }
}

// ---------------------------------------------------------------------------
// Writing

EVPKeyPointer::WriteKeyResult EVPKeyPointer::writePrivateKey(
    const PrivateKeyEncodingConfig& config) const {
  // JWK is not an encoding of bytes in a BIO, so it is refused before anything is allocated.
  if (get() == nullptr || config.format == PKFormatType::JWK) {
    return WriteKeyResult::Fail(false);
  }
  BIOPointer bio = BIOPointer::NewMem();
  if (!bio) return WriteKeyResult::Fail(false);
  static char empty[1] = {0};
  // Starts as a non-null pointer of length 0. With a cipher set, OpenSSL treats a null passphrase
  // as missing and turns to its prompting callback.
  Buffer<const char> passphrase{empty, 0};
  if (config.passphrase.has_value() && config.passphrase->size() > 0) {
    passphrase = {config.passphrase->data<const char>(),
                  config.passphrase->size()};
  }
  bool pem = config.format == PKFormatType::PEM;
  // Every return from here on must pop this mark, or it would be left behind in the thread's error
  // queue.
  ERR_set_mark();
  bool ok = false;
  switch (config.type) {
    case PKEncodingType::PKCS8: {
      if (pem) {
        // A null cipher writes a plain PrivateKeyInfo, and a set one writes the encrypted form
        // under the passphrase.
        ok = PEM_write_bio_PKCS8PrivateKey(
                 bio.get(), get(), config.cipher,
                 const_cast<char*>(passphrase.data),
                 static_cast<int>(passphrase.len), nullptr, nullptr) == 1;
      } else if (config.format == PKFormatType::DER) {
        ok = i2d_PKCS8PrivateKey_bio(
                 bio.get(), get(), config.cipher,
                 const_cast<char*>(passphrase.data),
                 static_cast<int>(passphrase.len), nullptr, nullptr) == 1;
      } else {
        ERR_pop_to_mark();
        return WriteKeyResult::Fail(false);
      }
      break;
    }
    case PKEncodingType::PKCS1:
    case PKEncodingType::SEC1: {
      bool pkcs1 = config.type == PKEncodingType::PKCS1;
      // PKCS#1 can hold only plain RSA keys and SEC1 only EC keys. An RSA-PSS key has its own id
      // and is refused here as well.
      if (id() != (pkcs1 ? EVP_PKEY_RSA : EVP_PKEY_EC)) {
        ERR_pop_to_mark();
        return WriteKeyResult::Fail(false);
      }
      // The traditional formats record encryption in PEM headers and DER has no place for them, so
      // the cipher counts for PEM alone.
      const EVP_CIPHER* cipher = pem ? config.cipher : nullptr;
      if (cipher != nullptr) {
        // The traditional encrypted PEM block (with DEK-Info headers).
        ok = PEM_write_bio_PrivateKey_traditional(
                 bio.get(), get(), cipher,
                 reinterpret_cast<unsigned char*>(
                     const_cast<char*>(passphrase.data)),
                 static_cast<int>(passphrase.len), nullptr, nullptr) == 1;
      } else {
        // For an EC key the "type-specific" structure is the SEC1 ECPrivateKey.
        ok = EncodeKey(get(), EVP_PKEY_KEYPAIR, pem ? "PEM" : "DER",
                       pkcs1 ? "pkcs1" : "type-specific", nullptr, passphrase,
                       bio.get());
      }
      break;
    }
    default:
      ERR_pop_to_mark();
      return WriteKeyResult::Fail(false);
  }
  if (!ok) {
    // The code must be read before popping to the mark, which discards the errors raised since.
    unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
    ERR_pop_to_mark();
    return WriteKeyResult::Fail(false, err);
  }
  ERR_pop_to_mark();
  // The BIO moves into the result, so the caller owns the encoded bytes.
  return WriteKeyResult::Ok(std::move(bio));
}

EVPKeyPointer::WriteKeyResult EVPKeyPointer::writePublicKey(
    const PublicKeyEncodingConfig& config) const {
  if (get() == nullptr) return WriteKeyResult::Fail(false);
  BIOPointer bio = BIOPointer::NewMem();
  if (!bio) return WriteKeyResult::Fail(false);
  bool pem = config.format == PKFormatType::PEM;
  ERR_set_mark();
  bool ok;
  if (config.type == PKEncodingType::PKCS1) {
    // PKCS#1 has no field for an algorithm, so a key of another type could not be expressed.
    if (id() != EVP_PKEY_RSA) {
      ERR_pop_to_mark();
      return WriteKeyResult::Fail(false);
    }
    ok = EncodeKey(get(), EVP_PKEY_PUBLIC_KEY, pem ? "PEM" : "DER", "pkcs1",
                   nullptr, {}, bio.get());
  } else if (pem) {
    // SPKI is the form for every type other than PKCS1: a PEM block labelled PUBLIC KEY here, the
    // same structure as bare DER below.
    ok = PEM_write_bio_PUBKEY(bio.get(), get()) == 1;
  } else {
    ok = i2d_PUBKEY_bio(bio.get(), get()) == 1;
  }
  if (!ok) {
    unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
    ERR_pop_to_mark();
    return WriteKeyResult::Fail(false, err);
  }
  ERR_pop_to_mark();
  return WriteKeyResult::Ok(std::move(bio));
}

// ---------------------------------------------------------------------------
// Signature encodings

bool extractP1363(const Buffer<const unsigned char>& der, unsigned char* out,
                  size_t n) {
  // Turns a DER SEQUENCE of two INTEGERs into r followed by s, each n bytes wide, so out needs
  // room for 2 * n. DSA signatures have the same structure and can use it too.
  const unsigned char* p = der.data;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.len));  // NOLINT
  if (sig == nullptr) return false;
  const BIGNUM* r = ECDSA_SIG_get0_r(sig);
  const BIGNUM* s = ECDSA_SIG_get0_s(sig);
  // DER drops leading zeros and the padding restores them: with n = 32, a 31-byte r gets one zero
  // in front. A number wider than n gives -1 and fails, and out may then be partly written.
  bool ok = BN_bn2binpad(r, out, static_cast<int>(n)) > 0 &&
            BN_bn2binpad(s, out + n, static_cast<int>(n)) > 0;
  ECDSA_SIG_free(sig);
  return ok;
}

DataPointer p1363ToDer(const Buffer<const unsigned char>& sig, size_t n) {
  // Both halves must be exactly n bytes, as in 64 bytes for n = 32; this also keeps the two reads
  // below inside the signature.
  if (n == 0 || sig.len != 2 * n) return {};
  ECDSA_SIG* asn1 = ECDSA_SIG_new();
  if (asn1 == nullptr) return {};
  BIGNUM* r = BN_bin2bn(sig.data, static_cast<int>(n), nullptr);
  BIGNUM* s = BN_bin2bn(sig.data + n, static_cast<int>(n), nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds. In this branch they still belong to
  // this function and are freed one by one; after success, freeing asn1 frees them.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(asn1, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(asn1);
    return {};
  }
  // A null pointer asks OpenSSL to allocate the output. That buffer is handed to the returned
  // DataPointer, so it is not freed here.
  unsigned char* der = nullptr;
  int len = i2d_ECDSA_SIG(asn1, &der);
  ECDSA_SIG_free(asn1);
  if (len <= 0) return {};
  return DataPointer(der, len);
}

}  // namespace ordane
