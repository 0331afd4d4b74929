// Key derivation: HKDF, scrypt, PBKDF2 and Argon2.
#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <climits>

#include "ordane.h"

namespace ordane {

namespace {
// OpenSSL takes several of these lengths as int, so longer inputs are refused before the casts
// below, which could otherwise make them negative or cut them short.
constexpr size_t kMaxInt = INT_MAX;
}  // namespace

// HKDF numbers its output blocks with a single byte starting at 1, so 255 digests is the limit:
// SHA-256 with its 32-byte digest allows 255 * 32 = 8160 bytes. A null digest passes here for
// length 0, and hkdf() then turns it away itself.
bool checkHkdfLength(const EVP_MD* md, size_t length) {
  if (md == nullptr) return length == 0;
  return length <= 255 * static_cast<size_t>(EVP_MD_get_size(md));
}

DataPointer hkdf(const EVP_MD* md, const Buffer<const unsigned char>& key,
                 const Buffer<const unsigned char>& info,
                 const Buffer<const unsigned char>& salt, size_t length) {
  if (!checkHkdfLength(md, length) || info.len > kMaxInt || salt.len > kMaxInt)
    return {};
  if (md == nullptr) return {};
  EVPKeyCtxPointer ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), md) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), info.data,
                                  static_cast<int>(info.len)) <= 0) {
    return {};
  }

  // The extract step is done here so that an empty key is allowed, which
  // OpenSSL's own HKDF refuses.
  static const unsigned char kZeroSalt[EVP_MAX_MD_SIZE] = {0};
  const unsigned char* salt_data = salt.data;
  size_t salt_len = salt.len;
  // HKDF defines a missing salt as one digest length of zero bytes, 32 for SHA-256. The buffer is
  // sized for the longest digest.
  if (salt_len == 0) {
    salt_data = kZeroSalt;
    salt_len = EVP_MD_get_size(md);
  }
  // Gives HMAC a real address to go with a zero length; the byte itself is not read.
  static const unsigned char kEmpty = 0;
  unsigned char prk[EVP_MAX_MD_SIZE];
  unsigned int prk_len = 0;
  if (HMAC(md, salt_data, static_cast<int>(salt_len),
           key.len == 0 ? &kEmpty : key.data, key.len, prk, &prk_len) ==
      nullptr) {
    return {};
  }
  // The PRK has already been extracted above, so the context must run the expand step alone. In
  // its default mode it would extract again and give different output.
  bool ok = EVP_PKEY_CTX_set_hkdf_mode(
                ctx.get(), EVP_PKEY_HKDEF_MODE_EXPAND_ONLY) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), prk, prk_len) > 0;
  // The PRK is as sensitive as the input key. It is wiped before ok is tested, so both outcomes
  // clear the stack copy.
  OPENSSL_cleanse(prk, sizeof(prk));
  if (!ok) return {};

  DataPointer out = DataPointer::Alloc(length);
  if (!out && length > 0) return {};
  size_t out_len = length;
  // A zero-length request skips the derivation and returns whatever Alloc(0) gave, so a null
  // pointer from it is not treated as a failure here.
  if (length == 0) return out;
  if (EVP_PKEY_derive(ctx.get(), out.data<unsigned char>(), &out_len) <= 0)
    return {};
  return out;
}

// With no output buffer OpenSSL checks N, r, p and the memory needed against maxmem and derives
// nothing. For example N = 16384 with r = 8 needs a little over 128 * 16384 * 8 bytes, or 16 MiB.
bool checkScryptParams(uint64_t N, uint64_t r, uint64_t p, uint64_t maxmem) {
  return EVP_PBE_scrypt(nullptr, 0, nullptr, 0, N, r, p, maxmem, nullptr, 0) ==
         1;
}

DataPointer scrypt(const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint64_t N,
                   uint64_t r, uint64_t p, uint64_t maxmem, size_t length) {
  if (pass.len > kMaxInt || salt.len > kMaxInt) return {};
  DataPointer out = DataPointer::Alloc(length);
  if (!out) return {};
  static const char kEmptyPass = 0;
  static const unsigned char kEmptySalt = 0;
  if (EVP_PBE_scrypt(pass.len == 0 ? &kEmptyPass : pass.data, pass.len,
                     salt.len == 0 ? &kEmptySalt : salt.data, salt.len, N, r,
                     p, maxmem, out.data<unsigned char>(), length) != 1) {
    return {};
  }
  return out;
}

DataPointer pbkdf2(const EVP_MD* md, const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint32_t iterations,
                   size_t length) {
  // All three lengths are cast to int for the call below, so this test must stay ahead of it.
  if (pass.len > kMaxInt || salt.len > kMaxInt || length > kMaxInt) return {};
  if (md == nullptr) return {};
  DataPointer out = DataPointer::Alloc(length);
  if (!out) return {};
  static const char kEmptyPass = 0;
  static const unsigned char kEmptySalt = 0;
  if (PKCS5_PBKDF2_HMAC(pass.len == 0 ? &kEmptyPass : pass.data,
                        static_cast<int>(pass.len),
                        salt.len == 0 ? &kEmptySalt : salt.data,
                        static_cast<int>(salt.len), static_cast<int>(iterations),
                        md, static_cast<int>(length),
                        out.data<unsigned char>()) == 0) {
    return {};
  }
  return out;
}

DataPointer argon2(const Buffer<const char>& pass,
                   const Buffer<const unsigned char>& salt, uint32_t lanes,
                   size_t length, uint32_t memcost, uint32_t iter,
                   uint32_t version, const Buffer<const unsigned char>& secret,
                   const Buffer<const unsigned char>& ad, Argon2Type type) {
  int kind = static_cast<int>(type);
  // The number goes straight to the reference library, where 0, 1 and 2 select Argon2d, Argon2i
  // and Argon2id; Argon2Type has to keep that numbering.
  if (kind < 0 || kind > 2) return {};
  // Checked before the casts to uint32_t below, which would silently drop high bits. The remaining
  // limits, such as the shortest salt, are left to argon2_ctx().
  if (pass.len > ARGON2_MAX_PWD_LENGTH || salt.len > ARGON2_MAX_SALT_LENGTH ||
      secret.len > ARGON2_MAX_SECRET || ad.len > ARGON2_MAX_AD_LENGTH ||
      length > ARGON2_MAX_OUTLEN || length < ARGON2_MIN_OUTLEN) {
    return {};
  }
  DataPointer out = DataPointer::Alloc(length);
  if (!out) return {};
  // The reference library wipes nothing it is handed; the context points at
  // the caller's bytes and the output stays in the cleansing DataPointer.
  argon2_context ctx{};
  ctx.out = out.data<uint8_t>();
  ctx.outlen = static_cast<uint32_t>(length);
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(pass.data));
  ctx.pwdlen = static_cast<uint32_t>(pass.len);
  ctx.salt = const_cast<uint8_t*>(salt.data);
  ctx.saltlen = static_cast<uint32_t>(salt.len);
  // An absent secret is passed as a null pointer with length 0, so pointer and length agree; the
  // associated data below is treated likewise.
  ctx.secret = secret.len == 0 ? nullptr : const_cast<uint8_t*>(secret.data);
  ctx.secretlen = static_cast<uint32_t>(secret.len);
  ctx.ad = ad.len == 0 ? nullptr : const_cast<uint8_t*>(ad.data);
  ctx.adlen = static_cast<uint32_t>(ad.len);
  ctx.t_cost = iter;
  ctx.m_cost = memcost;
  ctx.lanes = lanes;
  // One thread per lane. The lane count changes the derived bytes, while the thread count affects
  // only how the work is spread.
  ctx.threads = lanes;
  ctx.version = version;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&ctx, static_cast<argon2_type>(kind)) != ARGON2_OK) return {};
  return out;
}

}  // namespace ordane
