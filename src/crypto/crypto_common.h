// Helpers that turn OpenSSL connection and certificate state into script
// values: the legacy certificate object, peer chains, cipher and ephemeral
// key details, and verification error names and reasons.
#ifndef SRC_CRYPTO_CRYPTO_COMMON_H_
#define SRC_CRYPTO_CRYPTO_COMMON_H_

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <optional>
#include <string>

#include "ordane.h"
#include "v8.h"

namespace vorn {
class Environment;

namespace crypto {

// The certificate as a plain object with fixed properties; empty on failure.
v8::MaybeLocal<v8::Object> X509ToObject(Environment* env, X509* cert);
// The peer's certificate object, with its issuer chain unless abbreviated;
// undefined when the peer sent none.
v8::MaybeLocal<v8::Value> GetPeerCert(Environment* env, SSL* ssl,
                                      bool abbreviated, bool is_server);
v8::MaybeLocal<v8::Value> GetCert(Environment* env, SSL* ssl);
v8::MaybeLocal<v8::Object> GetCipherInfo(Environment* env, SSL* ssl);
v8::MaybeLocal<v8::Object> GetEphemeralKey(Environment* env, SSL* ssl);

// Verification error name ("CERT_HAS_EXPIRED"); "UNSPECIFIED" when unknown.
const char* X509ErrorCode(long number);  // NOLINT(runtime/int)
v8::MaybeLocal<v8::Value> GetValidationErrorReason(Environment* env,
                                                   long number);  // NOLINT
v8::MaybeLocal<v8::Value> GetValidationErrorCode(Environment* env,
                                                 long number);  // NOLINT

// Certificate texts shared with X509Certificate.
std::optional<std::string> X509NameText(X509_NAME* name);
std::optional<std::string> SubjectAltNameText(X509* cert);
std::optional<std::string> InfoAccessText(X509* cert);
std::optional<std::string> Asn1TimeText(const ASN1_TIME* time);
std::optional<std::string> FingerprintText(X509* cert, const EVP_MD* md);
std::optional<std::string> SerialNumberText(X509* cert);
int64_t Asn1TimeToEpochSeconds(const ASN1_TIME* time);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_COMMON_H_
