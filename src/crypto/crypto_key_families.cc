// The per-family halves of key handles: key details, JWK import and export
// (oct, RSA, EC, OKP) and raw key import.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/params.h>
#include <openssl/param_build.h>

#include <string>
#include <vector>

#include "crypto/crypto_keys.h"

namespace vorn::crypto {

using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

using EVPKeyPointer = ordane::EVPKeyPointer;

namespace {

// ---------------------------------------------------------------------------
// base64url (written without padding; read in either alphabet)

std::string Base64UrlEncode(const unsigned char* data, size_t len) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Reserves the padded length, an upper bound: 4 bytes reserve 8 characters and write 6.
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < len because len - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < len; i += 3) {
    uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and two give three, with no '=' added. The single byte
  // 0xFF becomes "_w": its top six bits are 63, and its last two, followed by zeros, are 48.
  if (i < len) {
    uint32_t v = data[i] << 16;
    if (i + 1 < len) v |= data[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (i + 1 < len) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

// Accepts the standard and the URL-safe alphabet, so '+' and '-' both give 62. Everything else,
// '=' included, gives -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Decodes leniently, as the runtime's base64 decoder does: characters
// outside the alphabet (padding included) are skipped.
ByteSource Base64Decode(const std::string& text) {
  // Each character adds six bits, so three quarters of the text length is enough. The extra 3
  // bytes cover rounding and keep the size above zero for empty text.
  ordane::DataPointer out = ordane::DataPointer::Alloc(text.size() * 3 / 4 + 3);
  unsigned char* p = out.data<unsigned char>();
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = Base64Value(c);
    if (v < 0) continue;
    // Only the lowest `bits` bits are still pending, and older ones may shift out at the top.
    // "AQAB" has the values 0, 16, 0, 1: after 'Q' twelve bits are held and 16 >> 4 gives 0x01,
    // then 'A' gives 0x00 and 'B' 0x01.
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      p[n++] = static_cast<unsigned char>((acc >> bits) & 0xff);
    }
  }
  // Text with nothing to decode gives an empty result, not an error, so callers must judge the
  // length or value themselves. Fewer than eight bits left at the end are dropped.
  if (n == 0) return ByteSource();
  return ByteSource::Allocated(out.resize(n));
}

// kThrew means that an exception is already pending and no other may be thrown. kUndefined is kept
// apart from kOther so that an optional member may be missing but may not be, say, null or a
// number.
enum class Member { kThrew, kUndefined, kString, kOther };

// Reads a member; its text when it is a string.
Member ReadMember(Environment* env, Local<Object> jwk, const char* name,
                  std::string* out) {
  Local<Value> value;
  // The lookup can run a getter or a proxy trap, which may throw.
  if (!jwk->Get(env->context(), OneByteString(env->isolate(), name))
           .ToLocal(&value)) {
    return Member::kThrew;
  }
  if (value->IsUndefined()) return Member::kUndefined;
  if (!value->IsString()) return Member::kOther;
  *out = *Utf8Value(env->isolate(), value);
  return Member::kString;
}

// Reads the named string members in order. False when a read threw
// (`*threw` set) or a member is not a string (optional ones may be
// undefined; `present` tells which were strings).
bool ReadMembers(Environment* env, Local<Object> jwk,
                 std::initializer_list<const char*> names,
                 std::initializer_list<bool> optional, std::string* out,
                 bool* present, bool* threw) {
  *threw = false;
  // `out` and `present` must have a slot for each name. After a false return the slots past the
  // failing member have not been written.
  size_t i = 0;
  auto opt = optional.begin();
  for (const char* name : names) {
    Member m = ReadMember(env, jwk, name, &out[i]);
    if (m == Member::kThrew) {
      *threw = true;
      return false;
    }
    present[i] = m == Member::kString;
    // A name without a flag in `optional` counts as required.
    bool may_skip = opt != optional.end() && *opt;
    if (!present[i] && !(may_skip && m == Member::kUndefined)) return false;
    if (opt != optional.end()) opt++;
    i++;
  }
  return true;
}

// The length is passed explicitly, so the text isn't cut at a null character. Nothing means that
// the string or the property could not be made.
Maybe<void> DefineString(Environment* env, Local<Object> target,
                         const char* name, const std::string& value) {
  Local<String> text;
  if (!String::NewFromUtf8(env->isolate(), value.c_str(),
                           v8::NewStringType::kNormal,
                           static_cast<int>(value.size()))
           .ToLocal(&text) ||
      target->Set(env->context(), OneByteString(env->isolate(), name), text)
          .IsNothing()) {
    return Nothing<void>();
  }
  return JustVoid();
}

Maybe<void> DefineBase64(Environment* env, Local<Object> target,
                         const char* name, const unsigned char* data,
                         size_t len) {
  return DefineString(env, target, name, Base64UrlEncode(data, len));
}

// `pad` is a minimum width in bytes: a 31-byte number with pad 32 gets one leading zero byte,
// while a wider number keeps its own length. With no pad, the number zero has no bytes and becomes
// an empty string.
Maybe<void> DefineBignum(Environment* env, Local<Object> target,
                         const char* name, const BIGNUM* bn, size_t pad = 0) {
  size_t len = BN_num_bytes(bn);
  if (pad > len) len = pad;
  ordane::DataPointer bytes = ordane::DataPointer::Alloc(len);
  if (len > 0 &&
      BN_bn2binpad(bn, bytes.data<unsigned char>(), static_cast<int>(len)) < 0) {
    return Nothing<void>();
  }
  return DefineBase64(env, target, name, bytes.data<unsigned char>(), len);
}

// Wipes the number as it frees it, since it may be a private key component; null is fine. Don't
// copy an owner, because both copies would free the same number.
struct BnOwner {
  BIGNUM* bn = nullptr;
  ~BnOwner() { BN_clear_free(bn); }
};

// `out` must be a fresh owner: a null `bn` makes OpenSSL allocate the number, which the owner then
// frees.
bool GetBn(const EVPKeyPointer& key, const char* name, BnOwner* out) {
  return EVP_PKEY_get_bn_param(key.get(), name, &out->bn) == 1;
}

// Returns an empty string both when the key lacks the parameter and when its text doesn't fit the
// buffer.
std::string GetUtf8Param(const EVPKeyPointer& key, const char* name) {
  char buf[80];
  size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(key.get(), name, buf, sizeof(buf),
                                     &len) != 1) {
    return {};
  }
  return std::string(buf, len);
}

// Frees a parameter list after cleansing the bytes it holds (private key
// components among them); OpenSSL 3.0 has no such call of its own.
void ClearFreeParams(OSSL_PARAM* params) {
  // The list ends at the entry with a null key. The two PTR types hold only a pointer to bytes
  // stored elsewhere, so they are left alone.
  for (OSSL_PARAM* p = params; p->key != nullptr; p++) {
    if (p->data_type != OSSL_PARAM_UTF8_PTR &&
        p->data_type != OSSL_PARAM_OCTET_PTR && p->data != nullptr) {
      OPENSSL_cleanse(p->data, p->data_size);
    }
  }
  OSSL_PARAM_free(params);
}

// Builds a key from OpenSSL parameters.
EVPKeyPointer FromData(const char* type, int selection, OSSL_PARAM_BLD* bld) {
  // Returns an empty pointer on failure. The builder stays with the caller, while the parameter
  // list made from it is wiped and freed here whether or not the key could be created.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  if (params == nullptr) return {};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &key, selection, params) != 1) {
    key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  ClearFreeParams(params);
  return EVPKeyPointer(key);
}

// `bld` is null if the allocation failed, so users test it before the first push.
struct BldOwner {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  ~BldOwner() { OSSL_PARAM_BLD_free(bld); }
};

// The caller owns the result. Empty bytes give the number zero, not null, so a null test alone
// doesn't catch missing text.
BIGNUM* ToBn(const ByteSource& bytes) {
  return BN_bin2bn(bytes.data<unsigned char>(), static_cast<int>(bytes.size()),
                   nullptr);
}

// ---------------------------------------------------------------------------
// Curves

struct OkpCurve {
  const char* name;
  int id;
};
constexpr OkpCurve kOkpCurves[] = {
    {"Ed25519", EVP_PKEY_ED25519},
    {"Ed448", EVP_PKEY_ED448},
    {"X25519", EVP_PKEY_X25519},
    {"X448", EVP_PKEY_X448},
};

int CurveIdFromName(const std::string& name) {
  // Names such as "P-256" are tried first, then OpenSSL's short names such as "secp384r1". The
  // second lookup also knows objects that aren't curves, which is why a group must be created from
  // the result before it counts.
  int nid = EC_curve_nist2nid(name.c_str());
  if (nid == NID_undef) nid = OBJ_sn2nid(name.c_str());
  if (nid == NID_undef) return 0;
  // Only curves the EC implementation knows.
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  if (group == nullptr) return 0;
  EC_GROUP_free(group);
  return nid;
}

// Width of one coordinate, rounded up to whole bytes: P-521 gives (521 + 7) / 8 = 66. Zero means
// that the curve could not be loaded.
size_t GroupFieldBytes(int nid) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  if (group == nullptr) return 0;
  size_t bytes = (EC_GROUP_get_degree(group) + 7) / 8;
  EC_GROUP_free(group);
  return bytes;
}

// Width of a private scalar. It follows the group order, not the field, and the two can differ:
// secp160r1 has a 160-bit field but a 161-bit order, so 20 bytes against 21.
size_t GroupOrderBytes(int nid) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  if (group == nullptr) return 0;
  size_t bytes = (EC_GROUP_order_bits(group) + 7) / 8;
  EC_GROUP_free(group);
  return bytes;
}

// Returns 0 when the key names no group or names one that CurveIdFromName doesn't accept.
int KeyCurveNid(const EVPKeyPointer& key) {
  std::string group = GetUtf8Param(key, OSSL_PKEY_PARAM_GROUP_NAME);
  if (group.empty()) return 0;
  return CurveIdFromName(group);
}

// An EC key from its curve, public point bytes and optional scalar.
EVPKeyPointer NewEcKey(int nid, const unsigned char* point, size_t point_len,
                       const BIGNUM* priv) {
  // A null `priv` makes a public key, otherwise a key pair. The builder keeps pointers to the
  // inputs until FromData converts them, so point and scalar must stay alive for the whole call.
  BldOwner b;
  if (b.bld == nullptr ||
      OSSL_PARAM_BLD_push_utf8_string(b.bld, OSSL_PKEY_PARAM_GROUP_NAME,
                                      OBJ_nid2sn(nid), 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(b.bld, OSSL_PKEY_PARAM_PUB_KEY, point,
                                       point_len) != 1 ||
      (priv != nullptr &&
       OSSL_PARAM_BLD_push_BN(b.bld, OSSL_PKEY_PARAM_PRIV_KEY, priv) != 1)) {
    return {};
  }
  return FromData("EC", priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                  b.bld);
}

// The public point for a scalar on a curve, uncompressed.
ordane::DataPointer PublicPointFor(int nid, const BIGNUM* priv) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  if (group == nullptr) return {};
  EC_POINT* point = EC_POINT_new(group);
  unsigned char* buf = nullptr;
  size_t len = 0;
  // The scalar goes in the slot that multiplies the curve's generator, so the result is priv * G,
  // the public point.
  if (point != nullptr &&
      EC_POINT_mul(group, point, priv, nullptr, nullptr, nullptr) == 1) {
    len = EC_POINT_point2buf(group, point, POINT_CONVERSION_UNCOMPRESSED, &buf,
                             nullptr);
  }
  EC_POINT_free(point);
  EC_GROUP_free(group);
  if (len == 0) return {};
  // OpenSSL allocated `buf`, and ownership passes to the returned pointer.
  return ordane::DataPointer(buf, len);
}

// False also when no context can be made for the key.
bool KeyPairMatches(const EVPKeyPointer& key) {
  ordane::EVPKeyCtxPointer ctx = key.newCtx();
  return ctx && ctx.privateCheck();
}

// ---------------------------------------------------------------------------
// JWK bodies

KeyObjectData InvalidJwk(Environment* env, const char* message,
                         bool threw = false) {
  // With `threw` set, an exception from reading the object is already pending and must not be
  // replaced. Either way the result is an empty key, which tells the caller to stop.
  if (!threw) THROW_ERR_CRYPTO_INVALID_JWK(env, message);
  return {};
}

KeyObjectData ImportJwkRsa(Environment* env, Local<Object> jwk) {
  const char* kError = "Invalid JWK RSA key";
  std::string m[3];
  bool has[3];
  bool threw;
  // "n" and "e" are required. The presence of "d" decides whether the result is a private or a
  // public key.
  if (!ReadMembers(env, jwk, {"n", "e", "d"}, {false, false, true}, m, has,
                   &threw)) {
    return InvalidJwk(env, kError, threw);
  }
  const std::string& n = m[0];
  const std::string& e = m[1];
  bool has_d = has[2];
  BldOwner b;
  BnOwner bn_n, bn_e;
  bn_n.bn = ToBn(Base64Decode(n));
  bn_e.bn = ToBn(Base64Decode(e));
  // Zero is refused as well as null, because text with no base64 characters decodes to the number
  // zero.
  if (b.bld == nullptr || bn_n.bn == nullptr || bn_e.bn == nullptr ||
      BN_is_zero(bn_n.bn) || BN_is_zero(bn_e.bn) ||
      OSSL_PARAM_BLD_push_BN(b.bld, OSSL_PKEY_PARAM_RSA_N, bn_n.bn) != 1 ||
      OSSL_PARAM_BLD_push_BN(b.bld, OSSL_PKEY_PARAM_RSA_E, bn_e.bn) != 1) {
    return InvalidJwk(env, kError);
  }
  KeyType kind = kKeyTypePublic;
  // Declared outside the block below because the builder keeps pointers to these numbers until
  // FromData reads them. Freed any earlier, they would leave the builder pointing at released
  // memory.
  BnOwner parts[6];
  if (has_d) {
    // The two tables are matched by index, so their order must agree.
    static const char* const kMembers[] = {"d", "p", "q", "dp", "dq", "qi"};
    static const char* const kParams[] = {
        OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
        OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
        OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    // Once "d" is there, all six members must be strings, so a key with "d" but no factors is
    // refused. "d" is read again here, as the first read only settled the kind.
    for (int i = 0; i < 6; i++) {
      std::string text;
      Member member = ReadMember(env, jwk, kMembers[i], &text);
      if (member != Member::kString) {
        return InvalidJwk(env, kError, member == Member::kThrew);
      }
      parts[i].bn = ToBn(Base64Decode(text));
      if (parts[i].bn == nullptr ||
          OSSL_PARAM_BLD_push_BN(b.bld, kParams[i], parts[i].bn) != 1) {
        return InvalidJwk(env, kError);
      }
    }
    // The factors must make up the modulus.
    BnOwner product;
    // parts[1] and parts[2] are p and q. With p = 3 and q = 11, only n = 33 is accepted, so
    // factors from another key are caught before the key is built.
    product.bn = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    bool ok = product.bn != nullptr && ctx != nullptr &&
              BN_mul(product.bn, parts[1].bn, parts[2].bn, ctx) == 1 &&
              BN_cmp(product.bn, bn_n.bn) == 0;
    BN_CTX_free(ctx);
    if (!ok) return InvalidJwk(env, kError);
    kind = kKeyTypePrivate;
  }
  // The selection must match what was pushed: a key pair only if the private numbers went into the
  // builder.
  EVPKeyPointer key = FromData(
      "RSA", kind == kKeyTypePrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
      b.bld);
  if (!key) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Unable to create key pointer");
    return {};
  }
  return KeyObjectData::CreateAsymmetric(kind, std::move(key));
}

KeyObjectData ImportJwkEc(Environment* env, Local<Object> jwk) {
  const char* kError = "Invalid JWK EC key";
  std::string crv;
  // The curve is settled before the other members are read, so an unknown name gets its own error
  // instead of the general one.
  Member member = ReadMember(env, jwk, "crv", &crv);
  if (member != Member::kString) {
    return InvalidJwk(env, kError, member == Member::kThrew);
  }
  int nid = CurveIdFromName(crv);
  if (nid == 0) {
    THROW_ERR_CRYPTO_INVALID_CURVE(env);
    return {};
  }
  std::string m[3];
  bool has[3];
  bool threw;
  if (!ReadMembers(env, jwk, {"x", "y", "d"}, {false, false, true}, m, has,
                   &threw)) {
    return InvalidJwk(env, kError, threw);
  }
  const std::string& x = m[0];
  const std::string& y = m[1];
  const std::string& d = m[2];
  bool has_d = has[2];
  size_t field = GroupFieldBytes(nid);
  ByteSource bx = Base64Decode(x);
  ByteSource by = Base64Decode(y);
  // Besides refusing oversized coordinates, this keeps the subtractions below from wrapping. A
  // coordinate longer than the field is refused even if the excess is leading zeros.
  if (field == 0 || bx.size() > field || by.size() > field) {
    return InvalidJwk(env, kError);
  }
  // 04 || x || y, each coordinate left-padded to the field size.
  std::vector<unsigned char> point(1 + 2 * field, 0);
  point[0] = POINT_CONVERSION_UNCOMPRESSED;
  // On P-256 the field is 32 and the point 65 bytes long. A 31-byte x starts at 1 + 32 - 31 = 2,
  // so point[1] stays zero, and y ends at the last byte in the same way.
  memcpy(point.data() + 1 + field - bx.size(), bx.data(), bx.size());
  memcpy(point.data() + 1 + 2 * field - by.size(), by.data(), by.size());
  // Stays null without "d", which NewEcKey takes as a request for a public key.
  BnOwner priv;
  if (has_d) {
    priv.bn = ToBn(Base64Decode(d));
    if (priv.bn == nullptr) return InvalidJwk(env, kError);
  }
  EVPKeyPointer key = NewEcKey(nid, point.data(), point.size(), priv.bn);
  if (!key) return InvalidJwk(env, kError);
  ordane::EVPKeyCtxPointer ctx = key.newCtx();
  // Building the key isn't taken as proof that its values are valid. The check that fits its kind
  // must pass too, and a failure is reported as a bad JWK.
  if (!ctx || !(has_d ? ctx.privateCheck() : ctx.publicCheck())) {
    return InvalidJwk(env, kError);
  }
  return KeyObjectData::CreateAsymmetric(
      has_d ? kKeyTypePrivate : kKeyTypePublic, std::move(key));
}

KeyObjectData ImportJwkOkp(Environment* env, Local<Object> jwk) {
  const char* kError = "Invalid JWK OKP key";
  std::string m[3];
  bool has[3];
  bool threw;
  if (!ReadMembers(env, jwk, {"crv", "x", "d"}, {false, false, true}, m, has,
                   &threw)) {
    return InvalidJwk(env, kError, threw);
  }
  const std::string& crv = m[0];
  const std::string& x = m[1];
  const std::string& d = m[2];
  bool has_d = has[2];
  int id = 0;
  // Curve names must match exactly, including case; ImportRawKey is looser.
  for (const OkpCurve& curve : kOkpCurves) {
    if (crv == curve.name) id = curve.id;
  }
  if (id == 0) return InvalidJwk(env, kError);
  ByteSource public_bytes = Base64Decode(x);
  if (!has_d) {
    // The raw bytes decide the outcome: if no key of this type can be made from them, the JWK is
    // invalid.
    EVPKeyPointer key = EVPKeyPointer::NewRawPublic(id, public_bytes.view());
    if (!key) return InvalidJwk(env, kError);
    return KeyObjectData::CreateAsymmetric(kKeyTypePublic, std::move(key));
  }
  ByteSource private_bytes = Base64Decode(d);
  EVPKeyPointer key = EVPKeyPointer::NewRawPrivate(id, private_bytes.view());
  if (!key) return InvalidJwk(env, kError);
  // "x" must be the public half of "d".
  ordane::DataPointer derived = key.rawPublicKey();
  // The sizes are compared first because CRYPTO_memcmp reads derived.size() bytes from both sides.
  // A mismatch means that "x" belongs to another key, and the whole JWK is refused.
  if (!derived || derived.size() != public_bytes.size() ||
      CRYPTO_memcmp(derived.get(), public_bytes.data(), derived.size()) != 0) {
    return InvalidJwk(env, kError);
  }
  return KeyObjectData::CreateAsymmetric(kKeyTypePrivate, std::move(key));
}

Maybe<void> ExportJwkRsa(Environment* env, const KeyObjectData& key,
                         Local<Object> target) {
  // Held until return, so every parameter is read under the same lock.
  KeyMutex::ScopedLock lock(key.mutex());
  const EVPKeyPointer& pkey = key.GetAsymmetricKey();
  BnOwner n, e;
  if (!GetBn(pkey, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !GetBn(pkey, OSSL_PKEY_PARAM_RSA_E, &e)) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to export JWK");
    return Nothing<void>();
  }
  // Written without padding, so the common exponent 65537, bytes 01 00 01, comes out as "AQAB".
  if (DefineString(env, target, "kty", "RSA").IsNothing() ||
      DefineBignum(env, target, "n", n.bn).IsNothing() ||
      DefineBignum(env, target, "e", e.bn).IsNothing()) {
    return Nothing<void>();
  }
  // A public key is complete at this point.
  if (key.GetKeyType() != kKeyTypePrivate) return JustVoid();
  static const char* const kMembers[] = {"d", "p", "q", "dp", "dq", "qi"};
  static const char* const kParams[] = {
      OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
      OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
      OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  for (int i = 0; i < 6; i++) {
    BnOwner part;
    // A private key must supply all six numbers. If one is missing the export fails, with the
    // earlier members already on `target`, so callers must discard it when Nothing comes back.
    if (!GetBn(pkey, kParams[i], &part)) {
      THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to export RSA private key");
      return Nothing<void>();
    }
    if (DefineBignum(env, target, kMembers[i], part.bn).IsNothing()) {
      return Nothing<void>();
    }
  }
  return JustVoid();
}

Maybe<void> ExportJwkEc(Environment* env, const KeyObjectData& key,
                        Local<Object> target) {
  KeyMutex::ScopedLock lock(key.mutex());
  const EVPKeyPointer& pkey = key.GetAsymmetricKey();
  int nid = KeyCurveNid(pkey);
  BnOwner x, y;
  // A curve without a recognised name can't be expressed as a JWK, so it fails here together with
  // unreadable coordinates.
  if (nid == 0 ||
      !GetBn(pkey, OSSL_PKEY_PARAM_EC_PUB_X, &x) ||
      !GetBn(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, &y)) {
    THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
    return Nothing<void>();
  }
  // Coordinates have a fixed width, so leading zero bytes are kept: on P-256 both x and y are 32
  // bytes even for small values. "d" below is padded to the width of the group order instead.
  size_t field = GroupFieldBytes(nid);
  if (DefineString(env, target, "kty", "EC").IsNothing() ||
      DefineBignum(env, target, "x", x.bn, field).IsNothing() ||
      DefineBignum(env, target, "y", y.bn, field).IsNothing()) {
    return Nothing<void>();
  }
  if (key.GetKeyType() == kKeyTypePrivate) {
    BnOwner d;
    if (!GetBn(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
        DefineBignum(env, target, "d", d.bn, GroupOrderBytes(nid))
            .IsNothing()) {
      THROW_ERR_CRYPTO_INVALID_JWK(env, "Invalid JWK EC key");
      return Nothing<void>();
    }
  }
  const char* crv;
  // Only these four curves can be exported. Others throw here, after the coordinates and perhaps
  // "d" have been set, so `target` is of no use after a failure.
  switch (nid) {
    case NID_X9_62_prime256v1: crv = "P-256"; break;
    case NID_secp256k1: crv = "secp256k1"; break;
    case NID_secp384r1: crv = "P-384"; break;
    case NID_secp521r1: crv = "P-521"; break;
    default:
      THROW_ERR_CRYPTO_JWK_UNSUPPORTED_CURVE(
          env, "Unsupported JWK EC curve: %s.", OBJ_nid2sn(nid));
      return Nothing<void>();
  }
  return DefineString(env, target, "crv", crv);
}

Maybe<void> ExportJwkOkp(Environment* env, const KeyObjectData& key,
                         Local<Object> target) {
  KeyMutex::ScopedLock lock(key.mutex());
  const EVPKeyPointer& pkey = key.GetAsymmetricKey();
  const char* crv = nullptr;
  for (const OkpCurve& curve : kOkpCurves) {
    if (curve.id == pkey.id()) crv = curve.name;
  }
  // ExportJWK sends only the four types in kOkpCurves here. A type added there must be added to
  // the table too, or this aborts.
  CHECK_NOT_NULL(crv);
  if (DefineString(env, target, "crv", crv).IsNothing()) return Nothing<void>();
  if (key.GetKeyType() == kKeyTypePrivate) {
    ordane::DataPointer d = pkey.rawPrivateKey();
    if (!d) {
      THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to export JWK");
      return Nothing<void>();
    }
    if (DefineBase64(env, target, "d", d.data<unsigned char>(), d.size())
            .IsNothing()) {
      return Nothing<void>();
    }
  }
  // The raw public key is read from private keys as well, so "x" is written for both kinds.
  ordane::DataPointer x = pkey.rawPublicKey();
  if (!x) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to export JWK");
    return Nothing<void>();
  }
  if (DefineBase64(env, target, "x", x.data<unsigned char>(), x.size())
          .IsNothing()) {
    return Nothing<void>();
  }
  return DefineString(env, target, "kty", "OKP");
}

// ---------------------------------------------------------------------------
// Details

Maybe<void> SetNumber(Environment* env, Local<Object> target, const char* name,
                      double value) {
  return target
      ->Set(env->context(), OneByteString(env->isolate(), name),
            v8::Number::New(env->isolate(), value))
      .IsJust()
      ? JustVoid()
      : Nothing<void>();
}

Maybe<void> RsaDetails(Environment* env, const KeyObjectData& key,
                       Local<Object> target) {
  KeyMutex::ScopedLock lock(key.mutex());
  const EVPKeyPointer& pkey = key.GetAsymmetricKey();
  BnOwner n, e;
  if (!GetBn(pkey, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !GetBn(pkey, OSSL_PKEY_PARAM_RSA_E, &e)) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to read RSA key");
    return Nothing<void>();
  }
  // Counts significant bits of n, not its storage size.
  if (SetNumber(env, target, "modulusLength", BN_num_bits(n.bn)).IsNothing()) {
    return Nothing<void>();
  }
  // The exponent is given as big-endian bytes with no leading zeros: 65537 gives the three bytes
  // 01 00 01. The buffer has exactly that length, so any other count from the conversion is a
  // broken invariant.
  size_t e_len = BN_num_bytes(e.bn);
  std::unique_ptr<v8::BackingStore> store =
      v8::ArrayBuffer::NewBackingStore(env->isolate(), e_len);
  CHECK_EQ(BN_bn2binpad(e.bn, static_cast<unsigned char*>(store->Data()),
                        static_cast<int>(e_len)),
           static_cast<int>(e_len));
  Local<v8::ArrayBuffer> ab =
      v8::ArrayBuffer::New(env->isolate(), std::move(store));
  if (target
          ->Set(env->context(), OneByteString(env->isolate(), "publicExponent"),
                ab)
          .IsNothing()) {
    return Nothing<void>();
  }
  if (pkey.id() == EVP_PKEY_RSA_PSS) {
    // Restrictions recorded in the key; absent for an unrestricted key.
    std::string digest = GetUtf8Param(pkey, OSSL_PKEY_PARAM_RSA_DIGEST);
    // Without a digest name the three properties below are left off entirely, which is how scripts
    // can tell an unrestricted key.
    if (!digest.empty()) {
      std::string mgf1 = GetUtf8Param(pkey, OSSL_PKEY_PARAM_RSA_MGF1_DIGEST);
      int salt = 0;
      EVP_PKEY_get_int_param(pkey.get(), OSSL_PKEY_PARAM_RSA_PSS_SALTLEN,
                             &salt);
      // Maps a digest name to OpenSSL's long name, so "SHA256" becomes "sha256". A name OpenSSL
      // doesn't know is returned unchanged.
      auto lower = [](std::string s) {
        const EVP_MD* md = EVP_get_digestbyname(s.c_str());
        if (md != nullptr) s = OBJ_nid2ln(EVP_MD_get_type(md));
        return s;
      };
      if (DefineString(env, target, "hashAlgorithm", lower(digest))
              .IsNothing() ||
          DefineString(env, target, "mgf1HashAlgorithm",
                       lower(mgf1.empty() ? digest : mgf1))
              .IsNothing() ||
          SetNumber(env, target, "saltLength", salt).IsNothing()) {
        return Nothing<void>();
      }
    }
  }
  return JustVoid();
}

}  // namespace

Maybe<void> GetKeyDetails(Environment* env, const KeyObjectData& key,
                          Local<Object> target) {
  // Secret keys report their length in bits, so 32 bytes give 256. The cast comes before the
  // multiplication, which is therefore done in floating point and can't wrap.
  if (key.GetKeyType() == kKeyTypeSecret) {
    return SetNumber(env, target, "length",
                     static_cast<double>(key.GetSymmetricKeySize()) * 8);
  }
  const EVPKeyPointer& pkey = key.GetAsymmetricKey();
  switch (pkey.id()) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_RSA2:
    case EVP_PKEY_RSA_PSS:
      return RsaDetails(env, key, target);
    // Succeeds without adding any details.
    case EVP_PKEY_DH:
      return JustVoid();
    // The modulus length is the bit length of p and the divisor length that of q, for example 2048
    // and 256.
    case EVP_PKEY_DSA: {
      BnOwner p, q;
      if (!GetBn(pkey, OSSL_PKEY_PARAM_FFC_P, &p) ||
          !GetBn(pkey, OSSL_PKEY_PARAM_FFC_Q, &q)) {
        THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to read DSA key");
        return Nothing<void>();
      }
      if (SetNumber(env, target, "modulusLength", BN_num_bits(p.bn))
              .IsNothing()) {
        return Nothing<void>();
      }
      return SetNumber(env, target, "divisorLength", BN_num_bits(q.bn));
    }
    case EVP_PKEY_EC: {
      KeyMutex::ScopedLock lock(key.mutex());
      int nid = KeyCurveNid(pkey);
      // A curve without a recognised name isn't an error here: `namedCurve` is just left off,
      // whereas the JWK export refuses such a key.
      if (nid == 0) return JustVoid();
      return DefineString(env, target, "namedCurve", OBJ_nid2sn(nid));
    }
    default:
      THROW_ERR_CRYPTO_INVALID_KEYTYPE(env, "Invalid key type");
      return Nothing<void>();
  }
}

KeyObjectData ImportJWK(Environment* env, Local<Object> jwk,
                        KeyType requested) {
  // For a secret key only "k" is read, and "kty" isn't looked at. In the other cases `requested`
  // plays no further part: the kind of key follows from whether the JWK has a "d".
  if (requested == kKeyTypeSecret) {
    std::string k;
    Member member = ReadMember(env, jwk, "k", &k);
    if (member != Member::kString) {
      return InvalidJwk(env, "Invalid JWK secret key format",
                        member == Member::kThrew);
    }
    return KeyObjectData::CreateSecret(Base64Decode(k));
  }
  std::string kty;
  Member member = ReadMember(env, jwk, "kty", &kty);
  if (member != Member::kString) {
    return InvalidJwk(env, "Invalid JWK format", member == Member::kThrew);
  }
  // The key type is compared exactly, so "rsa" in lower case falls through to the error below.
  if (kty == "RSA") return ImportJwkRsa(env, jwk);
  if (kty == "EC") return ImportJwkEc(env, jwk);
  if (kty == "OKP") return ImportJwkOkp(env, jwk);
  THROW_ERR_CRYPTO_INVALID_JWK(env, "%s is not a supported JWK key type",
                               kty.c_str());
  return {};
}

Maybe<void> ExportJWK(Environment* env, const KeyObjectData& key,
                      Local<Object> target, bool handle_rsa_pss) {
  // Handled first because a secret key has no asymmetric key whose type the switch below could ask
  // for.
  if (key.GetKeyType() == kKeyTypeSecret) {
    if (DefineString(env, target, "kty", "oct").IsNothing()) {
      return Nothing<void>();
    }
    return DefineBase64(env, target, "k", key.GetSymmetricKey(),
                        key.GetSymmetricKeySize());
  }
  switch (key.GetAsymmetricKey().id()) {
    case EVP_PKEY_RSA:
      return ExportJwkRsa(env, key, target);
    case EVP_PKEY_RSA_PSS:
      // The JWK written for such a key says only "RSA" and drops its PSS restrictions, so the
      // caller has to opt in. Otherwise it is refused like an unsupported type.
      if (handle_rsa_pss) return ExportJwkRsa(env, key, target);
      break;
    case EVP_PKEY_EC:
      return ExportJwkEc(env, key, target);
    case EVP_PKEY_ED25519:
    case EVP_PKEY_ED448:
    case EVP_PKEY_X25519:
    case EVP_PKEY_X448:
      return ExportJwkOkp(env, key, target);
    default:
      break;
  }
  THROW_ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE(env);
  return Nothing<void>();
}

KeyObjectData ImportRawKey(Environment* env, Local<Value> data, int format,
                           Local<Value> type, Local<Value> curve) {
  ArrayBufferOrViewContents bytes(data);
  if (!bytes.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "keyData is too big");
    return {};
  }
  CHECK(type->IsString());
  std::string name = *Utf8Value(env->isolate(), type);
  // The lower-case copy serves the Edwards and Montgomery curve names and the prefix tests. "ec",
  // "rsa" and the like are compared with the name as given.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(tolower(c));
  // Format 3 means public bytes, and any other value is treated as private. Each key type below
  // refuses the formats it has no use for.
  bool is_public = format == 3;
  KeyType kind = is_public ? kKeyTypePublic : kKeyTypePrivate;
  auto incompatible = [&]() -> KeyObjectData {
    THROW_ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS(
        env, "The selected key encoding is incompatible with the key type");
    return {};
  };
  auto invalid = [&]() -> KeyObjectData {
    THROW_ERR_INVALID_ARG_VALUE(env, "Invalid key data");
    return {};
  };
  if (name == "ec") {
    if (format != 3 && format != 4) return incompatible();
    CHECK(curve->IsString());
    int nid = CurveIdFromName(*Utf8Value(env->isolate(), curve));
    if (nid == 0) {
      THROW_ERR_CRYPTO_INVALID_CURVE(env);
      return {};
    }
    EVPKeyPointer key;
    if (is_public) {
      key = NewEcKey(nid, bytes.data(), bytes.size(), nullptr);
      ordane::EVPKeyCtxPointer ctx = key.newCtx();
      // The point must also pass the public check, so bytes that don't describe a valid point for
      // this curve are refused.
      if (!ctx || !ctx.publicCheck()) return invalid();
    } else {
      // The scalar must have the full width of the group order, 32 bytes on P-256 and 66 on P-521.
      // Shorter input isn't padded, unlike "d" in a JWK.
      if (bytes.size() != GroupOrderBytes(nid)) return invalid();
      BnOwner priv;
      priv.bn = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
      // Raw private input holds only the scalar, so the public point is computed from it before
      // the key pair can be built.
      ordane::DataPointer point = PublicPointFor(nid, priv.bn);
      if (!point) return invalid();
      key = NewEcKey(nid, point.data<unsigned char>(), point.size(), priv.bn);
      if (!key || !KeyPairMatches(key)) return invalid();
    }
    if (!key) return invalid();
    return KeyObjectData::CreateAsymmetric(kind, std::move(key));
  }
  int id = 0;
  // Both sides are in lower case, so "ed25519" and "Ed25519" find the same curve. The id stays 0
  // if none matches.
  for (const OkpCurve& okp : kOkpCurves) {
    std::string okp_lower = okp.name;
    for (char& c : okp_lower) c = static_cast<char>(tolower(c));
    if (lower == okp_lower) id = okp.id;
  }
  if (id != 0) {
    if (format == 5) return incompatible();
    EVPKeyPointer key =
        is_public ? EVPKeyPointer::NewRawPublic(id, {bytes.data(), bytes.size()})
                  : EVPKeyPointer::NewRawPrivate(id, {bytes.data(), bytes.size()});
    if (!key) return invalid();
    return KeyObjectData::CreateAsymmetric(kind, std::move(key));
  }
  // rfind with position 0 looks only at the start of the name, so this is a prefix test. These
  // families get a message of their own instead of the one for unknown types below.
  if (lower.rfind("ml-", 0) == 0 || lower.rfind("slh-dsa-", 0) == 0) {
    THROW_ERR_INVALID_ARG_VALUE(
        env, "Unsupported key type: %s needs OpenSSL 3.5 or later",
        name.c_str());
    return {};
  }
  // These types are known but have no raw form here, so the encoding is reported as the problem,
  // not the type.
  if (name == "rsa" || name == "rsa-pss" || name == "dsa" || name == "dh") {
    return incompatible();
  }
  THROW_ERR_INVALID_ARG_VALUE(env, "Invalid asymmetricKeyType: %s",
                              name.c_str());
  return {};
}

}  // namespace vorn::crypto
