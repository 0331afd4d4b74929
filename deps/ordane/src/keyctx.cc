// Key contexts: one context per key and operation (sign, verify, derive,
// key generation), each set up before its settings apply.
#include <openssl/rsa.h>

#include <cstring>

#include "ordane.h"

namespace ordane {

EVPKeyCtxPointer EVPKeyCtxPointer::New(const EVPKeyPointer& key) {
  if (!key) return {};
  return EVPKeyCtxPointer(EVP_PKEY_CTX_new(key.get(), nullptr));
}

EVPKeyCtxPointer EVPKeyCtxPointer::NewFromID(int id) {
  return EVPKeyCtxPointer(EVP_PKEY_CTX_new_id(id, nullptr));
}

bool EVPKeyCtxPointer::initForKeygen() {
  return get() != nullptr && EVP_PKEY_keygen_init(get()) == 1;
}

bool EVPKeyCtxPointer::initForParamgen() {
  return get() != nullptr && EVP_PKEY_paramgen_init(get()) == 1;
}

bool EVPKeyCtxPointer::initForDerive(const EVPKeyPointer& peer) {
  return get() != nullptr && EVP_PKEY_derive_init(get()) == 1 &&
         EVP_PKEY_derive_set_peer(get(), peer.get()) == 1;
}

int EVPKeyCtxPointer::initForSign() {
  return get() == nullptr ? 0 : EVP_PKEY_sign_init(get());
}

int EVPKeyCtxPointer::initForVerify() {
  return get() == nullptr ? 0 : EVP_PKEY_verify_init(get());
}

bool EVPKeyCtxPointer::initForEncrypt() {
  return get() != nullptr && EVP_PKEY_encrypt_init(get()) == 1;
}

bool EVPKeyCtxPointer::initForDecrypt() {
  return get() != nullptr && EVP_PKEY_decrypt_init(get()) == 1;
}

bool EVPKeyCtxPointer::setRsaPadding(EVP_PKEY_CTX* ctx, int padding,
                                     std::optional<int> salt_len) {
  if (ctx == nullptr) return false;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, padding) <= 0) return false;
  if (padding == RSA_PKCS1_PSS_PADDING && salt_len.has_value()) {
    return EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, *salt_len) > 0;
  }
  return true;
}

bool EVPKeyCtxPointer::setSignatureMd(const EVP_MD* md) {
  return get() != nullptr && EVP_PKEY_CTX_set_signature_md(get(), md) == 1;
}

DataPointer EVPKeyCtxPointer::sign(const Buffer<const unsigned char>& data) {
  if (get() == nullptr) return {};
  size_t len = 0;
  if (EVP_PKEY_sign(get(), nullptr, &len, data.data, data.len) != 1) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out) return {};
  if (EVP_PKEY_sign(get(), out.data<unsigned char>(), &len, data.data,
                    data.len) != 1) {
    return {};
  }
  return out.resize(len);
}

bool EVPKeyCtxPointer::verify(const Buffer<const unsigned char>& signature,
                              const Buffer<const unsigned char>& data) {
  return get() != nullptr &&
         EVP_PKEY_verify(get(), signature.data, signature.len, data.data,
                         data.len) == 1;
}

// A shared secret is a number of the width the sizing call gives. Finite-
// field DH writes it without its leading zero bytes; they are put back in
// front, so both sides of an exchange get the same bytes. A secret of no
// bytes is a failure, never a result.
DataPointer EVPKeyCtxPointer::derive() {
  if (get() == nullptr) return {};
  size_t len = 0;
  if (EVP_PKEY_derive(get(), nullptr, &len) != 1 || len == 0) return {};
  DataPointer out = DataPointer::Alloc(len);
  if (!out) return {};
  size_t written = len;
  if (EVP_PKEY_derive(get(), out.data<unsigned char>(), &written) != 1 ||
      written == 0 || written > len) {
    return {};
  }
  if (written < len) {
    unsigned char* bytes = out.data<unsigned char>();
    memmove(bytes + (len - written), bytes, written);
    memset(bytes, 0, len - written);
  }
  return out;
}

bool EVPKeyCtxPointer::publicCheck() const {
  return get() != nullptr && EVP_PKEY_public_check_quick(get()) == 1;
}

bool EVPKeyCtxPointer::privateCheck() const {
  return get() != nullptr && EVP_PKEY_check(get()) == 1;
}

EVPKeyPointer EVPKeyCtxPointer::keygen() {
  EVP_PKEY* key = nullptr;
  if (get() == nullptr || EVP_PKEY_keygen(get(), &key) != 1) return {};
  return EVPKeyPointer(key);
}

EVPKeyPointer EVPKeyCtxPointer::paramgen() {
  EVP_PKEY* key = nullptr;
  if (get() == nullptr || EVP_PKEY_paramgen(get(), &key) != 1) return {};
  return EVPKeyPointer(key);
}

}  // namespace ordane
