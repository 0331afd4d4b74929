// publicEncrypt, privateDecrypt, privateEncrypt and publicDecrypt: RSA
// operations on one buffer with a key given in the five key slots.
#include <openssl/rsa.h>

#include <optional>

#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// One template instantiation exists per value, so the choice of key half and of RSA call is fixed
// at compile time.
enum class Operation { kPublicEncrypt, kPrivateDecrypt, kPrivateEncrypt,
                       kPublicDecrypt };

// fn(key x5, buffer, padding, oaepHash | undefined, oaepLabel | undefined)
template <Operation op>
void PublicKeyCipher(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Empties OpenSSL's error queue when the function returns, so the error code has to be read from
  // the queue before that.
  ordane::ClearErrorOnReturn clear;
  unsigned int offset = 0;
  bool uses_private =
      op == Operation::kPrivateDecrypt || op == Operation::kPrivateEncrypt;
  // Reading the key moves offset past its slots. With five slots the buffer is args[5], the
  // padding args[6], the hash args[7] and the label args[8].
  KeyObjectData key =
      uses_private ? KeyObjectData::GetPrivateKeyFromJs(args, &offset, true)
                   : KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &offset);
  if (!key) return;
  ArrayBufferOrViewContents buffer(args[offset]);
  if (!buffer.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too long");
  }
  CHECK(args[offset + 1]->IsUint32());
  int padding = static_cast<int>(args[offset + 1].As<v8::Uint32>()->Value());
  if (op == Operation::kPrivateDecrypt && padding == RSA_PKCS1_PADDING) {
    // OpenSSL 3.0 has no implicit rejection for PKCS#1 v1.5 decryption, so
    // its padding errors would tell an attacker about the plaintext.
    return THROW_ERR_INVALID_ARG_VALUE(
        env, "RSA_PKCS1_PADDING is not supported for private decryption");
  }
  // An undefined hash leaves the digest empty, which is allowed; a name that finds no digest
  // throws instead of falling back to a default.
  ordane::Digest digest;
  if (!args[offset + 2]->IsUndefined()) {
    Utf8Value name(env->isolate(), args[offset + 2]);
    digest = ordane::Digest(ordane::getDigestByName(*name));
    if (!digest) {
      return THROW_ERR_OSSL_EVP_INVALID_DIGEST(env, "Invalid digest used");
    }
  }
  ordane::Cipher::CipherParams params{padding, digest, {}};
  // Declared outside the if because params.label only points at these bytes, which must stay alive
  // until the RSA call below is done.
  std::optional<ArrayBufferOrViewContents> label;
  if (!args[offset + 3]->IsUndefined()) {
    label.emplace(args[offset + 3]);
    params.label = {label->data(), label->size()};
  }
  ordane::DataPointer out;
  {
    // The key may be shared with work on other threads, so the lock covers the OpenSSL call. It
    // ends with this block, before any script object is created.
    KeyMutex::ScopedLock lock(key.mutex());
    const ordane::EVPKeyPointer& pkey = key.GetAsymmetricKey();
    ordane::Buffer<const void> in{buffer.data(), buffer.size()};
    switch (op) {
      case Operation::kPublicEncrypt:
        out = ordane::Rsa::encrypt(pkey, params, in);
        break;
      case Operation::kPrivateDecrypt:
        out = ordane::Rsa::decrypt(pkey, params, in);
        break;
      case Operation::kPrivateEncrypt:
        // Encrypting with the private key is RSA's signing operation, and publicDecrypt below is
        // its inverse, recovering the signed bytes with the public key.
        out = ordane::Cipher::sign(pkey, params, in);
        break;
      case Operation::kPublicDecrypt:
        out = ordane::Cipher::recover(pkey, params, in);
        break;
    }
  }
  if (!out) return ThrowCryptoError(env, ERR_get_error());
  // Read before the call below, since a move in the same argument list could empty out before its
  // size is taken.
  size_t size = out.size();
  Local<Object> result;
  if (DataPointerToBuffer(env, std::move(out), size).ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

}  // namespace

void InitializePublicKeyCipher(Environment* env, Local<Object> target) {
  v8::Local<v8::Context> context = env->context();
  SetMethod(context, target, "publicEncrypt",
            PublicKeyCipher<Operation::kPublicEncrypt>);
  SetMethod(context, target, "privateDecrypt",
            PublicKeyCipher<Operation::kPrivateDecrypt>);
  SetMethod(context, target, "privateEncrypt",
            PublicKeyCipher<Operation::kPrivateEncrypt>);
  SetMethod(context, target, "publicDecrypt",
            PublicKeyCipher<Operation::kPublicDecrypt>);
}

// Has to list the same four instantiations that InitializePublicKeyCipher binds; a new operation
// needs an entry in both.
void RegisterPublicKeyCipher(ExternalReferenceRegistry* registry) {
  registry->Register(PublicKeyCipher<Operation::kPublicEncrypt>);
  registry->Register(PublicKeyCipher<Operation::kPrivateDecrypt>);
  registry->Register(PublicKeyCipher<Operation::kPrivateEncrypt>);
  registry->Register(PublicKeyCipher<Operation::kPublicDecrypt>);
}

}  // namespace vorn::crypto
