// Key generation jobs: key pairs for every family (RSA, RSA-PSS, DSA, EC,
// DH and the identifier-only families) and secret keys.
#ifndef SRC_CRYPTO_CRYPTO_KEYGEN_H_
#define SRC_CRYPTO_CRYPTO_KEYGEN_H_

#include "crypto/crypto_keys.h"

namespace vorn::crypto {

struct Keygen {
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
};

// publicEncrypt and its three siblings (crypto_pkey_cipher.cc).
void InitializePublicKeyCipher(Environment* env, v8::Local<v8::Object> target);
void RegisterPublicKeyCipher(ExternalReferenceRegistry* registry);

// DiffieHellman, ECDH, getCurves and DHBitsJob (crypto_dh.cc).
void InitializeDiffieHellman(Environment* env, v8::Local<v8::Object> target);
void RegisterDiffieHellman(ExternalReferenceRegistry* registry);

// The prime of a named MODP group ("modp5", ...), or empty for an unknown
// or refused name. The 768- and 1024-bit groups are refused: both are
// within reach of precomputation attacks.
ordane::BignumPointer FindDhGroup(const std::string& name);
// ERR_CRYPTO_UNKNOWN_DH_GROUP for a name FindDhGroup did not find.
void ThrowUnknownDhGroup(Environment* env, const std::string& name);

}  // namespace vorn::crypto

#endif  // SRC_CRYPTO_CRYPTO_KEYGEN_H_
