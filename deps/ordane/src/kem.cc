// Key encapsulation through OpenSSL's generic interface. RSA keys need the
// operation named: OpenSSL 3.0 has RSASVE (a random number below the
// modulus, encrypted without padding) and nothing else for them. Other key
// types are handed over as they are; those OpenSSL 3.0 cannot encapsulate
// with fail.
#include <openssl/evp.h>

#include "ordane.h"

namespace ordane {

namespace {

using KeyCtx = Owner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

KeyCtx NewContext(const EVPKeyPointer& key) {
  if (!key) return KeyCtx();
  return KeyCtx(EVP_PKEY_CTX_new(key.get(), nullptr));
}

bool NameOperation(const EVPKeyPointer& key, EVP_PKEY_CTX* ctx) {
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return true;
  return EVP_PKEY_CTX_set_kem_op(ctx, "RSASVE") > 0;
}

}  // namespace

std::optional<KEM::EncapsulateResult> KEM::Encapsulate(
    const EVPKeyPointer& key) {
  ClearErrorOnReturn clear;
  KeyCtx ctx = NewContext(key);
  if (!ctx || EVP_PKEY_encapsulate_init(ctx.get(), nullptr) <= 0 ||
      !NameOperation(key, ctx.get())) {
    return std::nullopt;
  }
  size_t ciphertext_len = 0;
  size_t key_len = 0;
  if (EVP_PKEY_encapsulate(ctx.get(), nullptr, &ciphertext_len, nullptr,
                           &key_len) <= 0) {
    return std::nullopt;
  }
  EncapsulateResult result{DataPointer::Alloc(ciphertext_len),
                           DataPointer::Alloc(key_len)};
  if (!result.ciphertext || !result.shared_key ||
      EVP_PKEY_encapsulate(ctx.get(), result.ciphertext.data<unsigned char>(),
                           &ciphertext_len,
                           result.shared_key.data<unsigned char>(),
                           &key_len) <= 0) {
    return std::nullopt;
  }
  return result;
}

DataPointer KEM::Decapsulate(const EVPKeyPointer& key,
                             const Buffer<const void>& ciphertext) {
  ClearErrorOnReturn clear;
  KeyCtx ctx = NewContext(key);
  if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) <= 0 ||
      !NameOperation(key, ctx.get())) {
    return {};
  }
  const auto* in = static_cast<const unsigned char*>(ciphertext.data);
  size_t len = 0;
  if (EVP_PKEY_decapsulate(ctx.get(), nullptr, &len, in, ciphertext.len) <= 0) {
    return {};
  }
  DataPointer out = DataPointer::Alloc(len);
  if (!out ||
      EVP_PKEY_decapsulate(ctx.get(), out.data<unsigned char>(), &len, in,
                           ciphertext.len) <= 0) {
    return {};
  }
  return out;
}

}  // namespace ordane
