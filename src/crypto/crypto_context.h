// SecureContext: one script-visible SSL_CTX with the settings, credentials
// and trust a TLS client or server applies to every connection made from it.
#ifndef SRC_CRYPTO_CRYPTO_CONTEXT_H_
#define SRC_CRYPTO_CRYPTO_CONTEXT_H_

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base_object.h"
#include "ordane.h"

namespace vorn {
// Declares a BaseObject that owns an SSL_CTX and is driven from script through static V8
// callbacks. Configuration has to come before CreateSSL, because SSL_new copies settings such as
// the options and protocol limits out of ctx_ at the moment of the call. The certificate and
// issuer sit beside ctx_ in owning pointers, so they are released together with the object.
class ExternalReferenceRegistry;

namespace crypto {

using SSLCtxPointer = ordane::Owner<SSL_CTX, SSL_CTX_free>;
using SSLPointer = ordane::Owner<SSL, SSL_free>;
using X509Pointer = ordane::Owner<X509, X509_free>;

class SecureContext final : public BaseObject {
 public:
  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
  static bool HasInstance(Environment* env, v8::Local<v8::Value> value);

  SecureContext(Environment* env, v8::Local<v8::Object> object);
  ~SecureContext() override;

  // Lends the pointer without taking a reference. A caller that keeps it longer than this object
  // lives must take its own with SSL_CTX_up_ref.
  SSL_CTX* ctx() const { return ctx_.get(); }
  // SSL_new takes its own reference on the SSL_CTX, so the returned SSL may outlive this object.
  // It returns null on failure, a null ctx_ included, so callers have to test the result.
  SSLPointer CreateSSL() { return SSLPointer(SSL_new(ctx_.get())); }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "SecureContext"; }
  // Counts the three 16-byte key arrays, which are stored inline, but not the OpenSSL objects
  // behind the pointers.
  size_t SelfSize() const override { return sizeof(*this); }

  // The five indices run from 0 to 4 without gap or repeat, so a new slot takes 5 or forces a
  // renumbering.
  static constexpr int kTicketKeyReturnIndex = 0;
  static constexpr int kTicketKeyHMACIndex = 1;
  static constexpr int kTicketKeyAESIndex = 2;
  static constexpr int kTicketKeyNameIndex = 3;
  static constexpr int kTicketKeyIVIndex = 4;

 private:
  // V8 calls these through plain function pointers, so there is no this and the object has to be
  // reached through args.
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Init(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCert(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddCACert(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetAllowPartialTrustChain(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddCRL(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void AddRootCerts(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCipherSuites(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCiphers(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSigalgs(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetECDHCurve(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetDHParam(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMinProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetMaxProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetMinProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetMaxProto(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetOptions(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSessionIdContext(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetSessionTimeout(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetCertificateCompression(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void LoadPKCS12(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetTicketKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void EnableTicketKeyCallback(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetTicketKeys(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetCertificate(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void GetIssuer(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetEngineKey(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetClientCertEngine(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // OpenSSL also calls back through a plain function pointer, with ssl as the way to the
  // connection. It passes enc as 1 when a ticket is being issued and 0 when one is being read
  // back.
  static int TicketCompatibilityCallback(SSL* ssl, unsigned char* name,
                                         unsigned char* iv,
                                         EVP_CIPHER_CTX* ectx,
                                         EVP_MAC_CTX* hctx, int enc);
  static int TicketKeyCallback(SSL* ssl, unsigned char* name,
                               unsigned char* iv, EVP_CIPHER_CTX* ectx,
                               EVP_MAC_CTX* hctx, int enc);

  X509_STORE* GetCertStoreOwnedByThisSecureContext();
  void SetRootCerts();
  void Reset();

  // Members are destroyed in reverse order of declaration, so ctx_ is released after the members
  // below it.
  SSLCtxPointer ctx_;
  X509Pointer cert_;
  X509Pointer issuer_;
  // A raw pointer, unlike its neighbours: destroying the member frees nothing, and it must not be
  // used once the store it points to is gone.
  X509_STORE* own_cert_store_ = nullptr;
  bool client_cert_engine_provided_ = false;
  ordane::EnginePointer private_key_engine_;
  // These three arrays have no initialiser here, so they must be written before anything reads
  // them.
  unsigned char ticket_key_name_[16];
  unsigned char ticket_key_aes_[16];
  unsigned char ticket_key_hmac_[16];
};

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_CONTEXT_H_
