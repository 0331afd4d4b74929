// Digests, digest contexts and MACs.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>

#include <cstring>

#include "ordane.h"

namespace ordane {

// Computes digests, signatures and MACs through OpenSSL's EVP interfaces. The contexts share one
// pattern: create, initialise, feed data and take the result, with a null context or a library
// failure turning into an empty value or false. EVPMDCtxPointer serves both plain digests and
// signatures, so the init that was called decides which finishing methods apply. HMAC has its own
// context type, which remembers the digest size from init, while the general MAC context leaves
// the output length to the caller.
const Digest& Digest::MD5() {
  static const Digest digest(EVP_md5());
  return digest;
}
const Digest& Digest::SHA1() {
  static const Digest digest(EVP_sha1());
  return digest;
}
const Digest& Digest::SHA256() {
  static const Digest digest(EVP_sha256());
  return digest;
}
const Digest& Digest::SHA384() {
  static const Digest digest(EVP_sha384());
  return digest;
}
const Digest& Digest::SHA512() {
  static const Digest digest(EVP_sha512());
  return digest;
}

const EVP_MD* getDigestByName(std::string_view name) {
  // Maps dss1, an old name for SHA-1, by hand, so that it doesn't depend on OpenSSL's name table.
  if (name == "dss1" || name == "DSS1") return EVP_sha1();
  return EVP_get_digestbyname(std::string(name).c_str());
}

const EVP_CIPHER* getCipherByName(std::string_view name) {
  return EVP_get_cipherbyname(std::string(name).c_str());
}

Digest Digest::FromName(std::string_view name) {
  return Digest(getDigestByName(name));
}

size_t Digest::size() const {
  return md_ == nullptr ? 0 : EVP_MD_get_size(md_);
}

DataPointer hashDigest(const Buffer<const unsigned char>& data,
                       const EVP_MD* md) {
  if (md == nullptr) return {};
  DataPointer out = DataPointer::Alloc(EVP_MD_get_size(md));
  if (!out) return {};
  unsigned int written = 0;
  if (EVP_Digest(data.data, data.len, out.data<unsigned char>(), &written, md,
                 nullptr) == 0) {
    return {};
  }
  return out.resize(written);
}

// length is the caller's choice for extendable-output functions such as SHAKE128. A fixed-size
// digest works just with its own size: SHA-256 with 32 succeeds, while 20 ends in an empty result
// from digestFinal.
DataPointer xofHashDigest(const Buffer<const unsigned char>& data,
                          const EVP_MD* md, size_t length) {
  if (md == nullptr) return {};
  EVPMDCtxPointer ctx = EVPMDCtxPointer::New();
  if (!ctx) return {};
  if (EVP_DigestInit_ex(ctx.get(), md, nullptr) <= 0 ||
      EVP_DigestUpdate(ctx.get(), data.data, data.len) <= 0) {
    return {};
  }
  return ctx.digestFinal(length);
}

// ---------------------------------------------------------------------------
// Digest contexts

EVPMDCtxPointer EVPMDCtxPointer::New() {
  return EVPMDCtxPointer(EVP_MD_CTX_new());
}

bool EVPMDCtxPointer::digestInit(const EVP_MD* md) {
  return get() != nullptr && md != nullptr &&
         EVP_DigestInit_ex(get(), md, nullptr) > 0;
}

bool EVPMDCtxPointer::digestUpdate(const Buffer<const void>& input) {
  return get() != nullptr && EVP_DigestUpdate(get(), input.data, input.len) > 0;
}

DataPointer EVPMDCtxPointer::digestFinal(size_t length) {
  if (get() == nullptr) return {};
  DataPointer out = DataPointer::Alloc(length);
  // A missing buffer is an error just for a non-zero length; with length 0 the null address goes
  // on to digestFinalInto, which replaces it.
  if (!out && length > 0) return {};
  Buffer<void> buffer{out.get(), length};
  if (!digestFinalInto(&buffer)) return {};
  return out;
}

bool EVPMDCtxPointer::digestFinalInto(Buffer<void>* buffer) {
  if (get() == nullptr) return false;
  auto* out = static_cast<unsigned char*>(buffer->data);
  // A zero-length result still needs a valid address for OpenSSL.
  unsigned char dummy;
  if (out == nullptr) out = &dummy;
  int ok;
  // Fixed-size digests are finished by the ordinary call, which takes no length. Other lengths
  // need the XOF call, which refuses a digest such as SHA-256.
  if (buffer->len == getExpectedSize()) {
    ok = EVP_DigestFinal_ex(get(), out, nullptr);
  } else {
    ok = EVP_DigestFinalXOF(get(), out, buffer->len);
  }
  return ok == 1;
}

size_t EVPMDCtxPointer::getExpectedSize() {
  if (get() == nullptr) return 0;
  int size = EVP_MD_CTX_get_size(get());
  // A negative size signals an error and would turn into a huge size_t, so it becomes 0.
  return size < 0 ? 0 : size;
}

size_t EVPMDCtxPointer::getDigestSize() const {
  const EVP_MD* md = getDigest();
  return md == nullptr ? 0 : EVP_MD_get_size(md);
}

const EVP_MD* EVPMDCtxPointer::getDigest() const {
  if (get() == nullptr) return nullptr;
  return EVP_MD_CTX_get0_md(get());
}

bool EVPMDCtxPointer::hasXofFlag() const {
  const EVP_MD* md = getDigest();
  return md != nullptr && (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0;
}

// Copies from this object into other, whose previous state is discarded. Finishing the copy gives
// an intermediate digest while this context keeps accepting data.
bool EVPMDCtxPointer::copyTo(const EVPMDCtxPointer& other) const {
  if (get() == nullptr || other.get() == nullptr) return false;
  return EVP_MD_CTX_copy(other.get(), get()) == 1;
}

// The returned EVP_PKEY_CTX belongs to the digest context: callers may set options such as padding
// on it but must not free it. md may be null for key types with a built-in hash, such as Ed25519.
std::optional<EVP_PKEY_CTX*> EVPMDCtxPointer::signInit(EVP_PKEY* key,
                                                       const EVP_MD* md) {
  if (get() == nullptr || key == nullptr) return std::nullopt;
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestSignInit(get(), &pctx, md, nullptr, key) != 1) {
    return std::nullopt;
  }
  return pctx;
}

// The returned context is borrowed in the same way as that of signInit.
std::optional<EVP_PKEY_CTX*> EVPMDCtxPointer::verifyInit(EVP_PKEY* key,
                                                         const EVP_MD* md) {
  if (get() == nullptr || key == nullptr) return std::nullopt;
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestVerifyInit(get(), &pctx, md, nullptr, key) != 1) {
    return std::nullopt;
  }
  return pctx;
}

// Takes the whole message in one call, as Ed25519 requires, and needs signInit first. The call
// with a null output gives the maximum length; the real signature can be shorter, as with
// DER-encoded ECDSA, hence the resize.
DataPointer EVPMDCtxPointer::signOneShot(
    const Buffer<const unsigned char>& data) const {
  if (get() == nullptr) return {};
  size_t len = 0;
  if (EVP_DigestSign(get(), nullptr, &len, data.data, data.len) != 1) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out) return {};
  if (EVP_DigestSign(get(), out.data<unsigned char>(), &len, data.data,
                     data.len) != 1) {
    return {};
  }
  return out.resize(len);
}

// Adds data to whatever was fed since signInit and then finishes, so earlier updates count towards
// the signature. Key types that work in one shot, such as Ed25519, fail at the update; use
// signOneShot for them.
DataPointer EVPMDCtxPointer::sign(
    const Buffer<const unsigned char>& data) const {
  if (get() == nullptr) return {};
  if (EVP_DigestSignUpdate(get(), data.data, data.len) != 1) return {};
  size_t len = 0;
  if (EVP_DigestSignFinal(get(), nullptr, &len) != 1) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out) return {};
  if (EVP_DigestSignFinal(get(), out.data<unsigned char>(), &len) != 1) {
    return {};
  }
  return out.resize(len);
}

// Needs verifyInit first and the complete message in data. False covers both a wrong signature and
// an error in the call.
bool EVPMDCtxPointer::verify(
    const Buffer<const unsigned char>& data,
    const Buffer<const unsigned char>& signature) const {
  if (get() == nullptr) return false;
  return EVP_DigestVerify(get(), signature.data, signature.len, data.data,
                          data.len) == 1;
}

// ---------------------------------------------------------------------------
// MACs

EVPMacPointer EVPMacPointer::Fetch(const char* name) {
  return EVPMacPointer(EVP_MAC_fetch(nullptr, name, nullptr));
}

EVPMacCtxPointer EVPMacCtxPointer::New(EVP_MAC* mac) {
  if (mac == nullptr) return {};
  return EVPMacCtxPointer(EVP_MAC_CTX_new(mac));
}

bool EVPMacCtxPointer::init(const Buffer<const void>& key,
                            const OSSL_PARAM* params) {
  if (get() == nullptr) return false;
  return EVP_MAC_init(get(), static_cast<const unsigned char*>(key.data),
                      key.len, params) == 1;
}

bool EVPMacCtxPointer::update(const Buffer<const void>& data) {
  if (get() == nullptr) return false;
  return EVP_MAC_update(get(), static_cast<const unsigned char*>(data.data),
                        data.len) == 1;
}

DataPointer EVPMacCtxPointer::final(size_t length) {
  if (get() == nullptr) return {};
  DataPointer out = DataPointer::Alloc(length);
  if (!out) return {};
  size_t written = 0;
  if (EVP_MAC_final(get(), out.data<unsigned char>(), &written, length) != 1) {
    return {};
  }
  return out;
}

// Clears the source so that one object alone frees the two handles. With its size at 0, digest()
// on the moved-from object returns empty.
HMACCtxPointer::HMACCtxPointer(HMACCtxPointer&& other) noexcept
    : mac_(other.mac_), ctx_(other.ctx_), digest_size_(other.digest_size_) {
  other.mac_ = nullptr;
  other.ctx_ = nullptr;
  other.digest_size_ = 0;
}

HMACCtxPointer& HMACCtxPointer::operator=(HMACCtxPointer&& other) noexcept {
  // Without this test, reset() would free the very handles about to be taken.
  if (this == &other) return *this;
  reset();
  mac_ = other.mac_;
  ctx_ = other.ctx_;
  digest_size_ = other.digest_size_;
  other.mac_ = nullptr;
  other.ctx_ = nullptr;
  other.digest_size_ = 0;
  return *this;
}

HMACCtxPointer HMACCtxPointer::New() {
  HMACCtxPointer result;
  result.mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (result.mac_ == nullptr) return {};
  result.ctx_ = EVP_MAC_CTX_new(result.mac_);
  if (result.ctx_ == nullptr) return {};
  return result;
}

bool HMACCtxPointer::init(const Buffer<const void>& key, const EVP_MD* md) {
  if (ctx_ == nullptr || md == nullptr) return false;
  const char* name = EVP_MD_get0_name(md);
  if (name == nullptr) return false;
  // EVP_MAC takes its digest as a named parameter, not as an EVP_MD pointer. The size 0 makes
  // OpenSSL measure the string itself, and the list must close with the end marker.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                       const_cast<char*>(name), 0),
      OSSL_PARAM_construct_end()};
  // OpenSSL refuses a null key pointer even with length 0.
  static const unsigned char empty = 0;
  const auto* bytes = key.len == 0 ? &empty
                                   : static_cast<const unsigned char*>(key.data);
  if (EVP_MAC_init(ctx_, bytes, key.len, params) != 1) return false;
  // Stored after a successful init, because digest() takes 0 to mean that no key has been set.
  digest_size_ = EVP_MD_get_size(md);
  return true;
}

bool HMACCtxPointer::update(const Buffer<const void>& data) {
  if (ctx_ == nullptr) return false;
  return EVP_MAC_update(ctx_, static_cast<const unsigned char*>(data.data),
                        data.len) == 1;
}

DataPointer HMACCtxPointer::digest() {
  if (ctx_ == nullptr || digest_size_ == 0) return {};
  DataPointer out = DataPointer::Alloc(digest_size_);
  if (!out) return {};
  Buffer<void> buffer = out;
  if (!digestInto(&buffer)) return {};
  return out.resize(buffer.len);
}

// buffer->len is the capacity on entry and the number of bytes written on success; HMAC with
// SHA-256 needs 32. On failure it stays unchanged.
bool HMACCtxPointer::digestInto(Buffer<void>* buffer) {
  if (ctx_ == nullptr) return false;
  size_t written = 0;
  if (EVP_MAC_final(ctx_, static_cast<unsigned char*>(buffer->data), &written,
                    buffer->len) != 1) {
    return false;
  }
  buffer->len = written;
  return true;
}

// Nulling the handles makes a repeated call harmless. Afterwards init fails until the object is
// replaced by one from New().
void HMACCtxPointer::reset() {
  if (ctx_ != nullptr) EVP_MAC_CTX_free(ctx_);
  if (mac_ != nullptr) EVP_MAC_free(mac_);
  ctx_ = nullptr;
  mac_ = nullptr;
  digest_size_ = 0;
}

}  // namespace ordane
