// X509Certificate: the native side of the script class, one handle per
// certificate object, sharing an immutable OpenSSL certificate.
#ifndef SRC_CRYPTO_CRYPTO_X509_H_
#define SRC_CRYPTO_CRYPTO_X509_H_

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "base_object.h"
#include "crypto/crypto_context.h"

namespace vorn {
class ExternalReferenceRegistry;

namespace crypto {

// One reference to an OpenSSL certificate, shared by every handle of it.
class ManagedX509 {
 public:
  explicit ManagedX509(X509Pointer cert) : cert_(std::move(cert)) {}
  X509* get() const { return cert_.get(); }

 private:
  X509Pointer cert_;
};

class X509Certificate final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  // Wraps the certificate; `issuer_chain` (may be null) becomes a chain of
  // issuer handles in order. The chain is only read.
  static v8::MaybeLocal<v8::Object> New(Environment* env, X509Pointer cert,
                                        STACK_OF(X509)* issuer_chain = nullptr);
  static v8::MaybeLocal<v8::Object> GetCert(Environment* env, SSL* ssl);
  static v8::MaybeLocal<v8::Object> GetPeerCert(Environment* env, SSL* ssl,
                                                bool is_server);

  X509Certificate(Environment* env, v8::Local<v8::Object> object,
                  std::shared_ptr<ManagedX509> cert,
                  BaseObjectPtr<X509Certificate> issuer);

  X509* get() const { return cert_->get(); }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "X509Certificate"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // A clone shares the certificate (not copied) and has no issuer chain.
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  class TransferData;

  static v8::MaybeLocal<v8::Object> NewShared(
      Environment* env, std::shared_ptr<ManagedX509> cert,
      STACK_OF(X509)* issuer_chain, int first);

  std::shared_ptr<ManagedX509> cert_;
  BaseObjectPtr<X509Certificate> issuer_cert_;
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_X509_H_
