// Which root certificates a TLS context trusts when it is given no CA list:
// the compiled-in roots, OpenSSL's default paths, the system store and the
// extra file named by VORN_EXTRA_CA_CERTS, or a list a script installed for
// its thread. Parsed lists are cached per process; each thread shares one
// X509_STORE among its contexts.
#ifndef SRC_CRYPTO_CRYPTO_ROOT_STORE_H_
#define SRC_CRYPTO_CRYPTO_ROOT_STORE_H_

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "ordane.h"
#include "v8.h"

namespace vorn {
class Environment;
class ExternalReferenceRegistry;

namespace crypto {

// Remembers the extra CA file; nothing is read until a store needs it.
void UseExtraCaCerts(const std::string& path);
// Frees the process-wide lists at exit, after joining the loader threads.
void CleanupCachedRootCertificates();

// A fresh store by the default rules; `env` may be null.
X509_STORE* NewRootCertStore(Environment* env);
// This thread's shared store (borrowed; the caller takes its own reference).
X509_STORE* GetOrCreateRootCertStore(Environment* env);

// A string (UTF-8) or buffer view as a secure-memory BIO; empty otherwise.
ordane::BIOPointer LoadBIO(Environment* env, v8::Local<v8::Value> value);
// Appends every PEM certificate of the BIO; 0 or an OpenSSL error code.
unsigned long LoadCertsFromBIO(std::vector<X509*>* certs,  // NOLINT
                               BIO* bio);
unsigned long LoadCertsFromFile(std::vector<X509*>* certs,  // NOLINT
                                const char* path);

size_t BundledRootCertCount();

void InitializeRootStoreBinding(Environment* env, v8::Local<v8::Object> target);
void RegisterRootStoreExternalReferences(ExternalReferenceRegistry* registry);

}  // namespace crypto
}  // namespace vorn

#endif  // SRC_CRYPTO_CRYPTO_ROOT_STORE_H_
