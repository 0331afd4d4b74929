/*
 * Lets script code build and configure an OpenSSL SSL_CTX: keys, certificates, trust stores,
 * protocol range, ciphers and session tickets. Initialize exposes the static callbacks on a script
 * class, and each callback unwraps its SecureContext from the receiver and works on that object's
 * ctx_. Init has to run first, since it creates the context that the setters then change.
 * Certificates from PEM and from PKCS#12 meet in one UseCertificateChain overload, which installs
 * them and records copies of the leaf and its issuer. Trust changes go through a private store, so
 * the root store shared between contexts stays unmodified. Session tickets are protected either
 * with keys held in the object or with keys that a script function returns for each ticket.
 */
#include "crypto/crypto_context.h"

#include <openssl/core_names.h>
#include <openssl/engine.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto_root_store.h"
#include "crypto/crypto_util.h"
#include "env-inl.h"
#include "permission/permission.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// OpenSSL 3 packs an error as the library number shifted left 23 bits plus the reason: 9 (PEM)
// gives 0x04800000, and reason 0x6C (no start line) completes the value. PEM readers report it
// when the input holds no further block, which is how the chain reader recognises a normal end.
constexpr unsigned long kPemNoStartLine = 0x0480006C;  // NOLINT(runtime/int)

// Reports a pass phrase of length zero. Passing a null callback instead would make OpenSSL prompt
// on the terminal for an encrypted PEM block and stall the process.
int NoPassword(char*, int, int, void*) { return 0; }

// Offers the pass phrase `u` points at; refuses one that does not fit.
int PassphraseCallback(char* buf, int size, int, void* u) {
  const std::string* pass = static_cast<const std::string*>(u);
  // No terminator is written, so a phrase of exactly `size` bytes still fits: with size 1024, 1024
  // bytes pass and 1025 are refused. The -1 makes the PEM read fail rather than try a truncated
  // phrase.
  if (pass == nullptr || pass->size() > static_cast<size_t>(size)) return -1;
  memcpy(buf, pass->data(), pass->size());
  return static_cast<int>(pass->size());
}

// Holds a pass phrase and wipes it however the scope ends.
class Passphrase {
 public:
  Passphrase() = default;
  ~Passphrase() {
    // The destructor body runs before text_ is destroyed, so the buffer is still valid here.
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
  }
  // The pointer is borrowed and valid only while this object lives. SetKey hands it to OpenSSL as
  // the callback's user data, so the Passphrase must outlive the PEM read.
  std::string* get() { return &text_; }

 private:
  std::string text_;
};

// One row of the method name table in Init. The row's max replaces the caller's value whenever the
// row matches, while its min does so only when it is not negative.
struct MethodEntry {
  const char* name;
  const SSL_METHOD* (*method)();
  int min;  // -1: from the argument
  int max;
};

using StackOfX509 =
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)>;
// Frees the certificates as well as the stack, so anything that must outlive the stack needs its
// own reference or copy.
void FreeX509Stack(STACK_OF(X509)* stack) { sk_X509_pop_free(stack, X509_free); }

// Installs leaf and extras; records copies of the leaf and its issuer.
int UseCertificateChain(SSL_CTX* ctx, X509* leaf, STACK_OF(X509)* extras,
                        X509Pointer* cert, X509Pointer* issuer) {
  // Both outputs must come in empty, so callers reset their stored certificates before calling.
  CHECK(!*cert);
  CHECK(!*issuer);
  // The leaf goes in first because it becomes the context's current certificate, and
  // SSL_CTX_add1_chain_cert below attaches to the current certificate.
  if (SSL_CTX_use_certificate(ctx, leaf) != 1) return 0;
  SSL_CTX_clear_extra_chain_certs(ctx);
  X509* candidate = nullptr;
  for (int i = 0; extras != nullptr && i < sk_X509_num(extras); i++) {
    X509* extra = sk_X509_value(extras, i);
    // The add1 form takes its own reference, so the caller still owns the stack and frees it as
    // usual.
    if (SSL_CTX_add1_chain_cert(ctx, extra) != 1) return 0;
    // The first extra that issued the leaf is remembered, but the loop goes on so that the
    // remaining ones also join the chain. With extras [B, A] where A signed the leaf, both are
    // added and A becomes the candidate.
    if (candidate == nullptr && X509_check_issued(extra, leaf) == X509_V_OK)
      candidate = extra;
  }
  if (candidate != nullptr) {
    // A copy is stored because the candidate belongs to the extras stack, which the caller frees
    // soon after.
    issuer->reset(X509_dup(candidate));
    if (!*issuer) return 0;
  } else {
    // Look the issuer up among the trusted certificates.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    // The lookup needs a store context, though no verification is run. Finding no issuer is not an
    // error: `issuer` just stays empty and the certificate is still accepted.
    X509_STORE_CTX* store_ctx = X509_STORE_CTX_new();
    if (store_ctx != nullptr &&
        X509_STORE_CTX_init(store_ctx, store, nullptr, nullptr) == 1) {
      X509* found = nullptr;
      // The get1 form returns a reference of its own, so the smart pointer can take it over
      // without a copy.
      if (X509_STORE_CTX_get1_issuer(&found, store_ctx, leaf) == 1)
        issuer->reset(found);
    }
    // Accepts null, so the case where the allocation failed needs no branch.
    X509_STORE_CTX_free(store_ctx);
  }
  // The leaf copy is made last, so a non-empty `cert` means that all the earlier steps succeeded.
  cert->reset(X509_dup(leaf));
  return *cert ? 1 : 0;
}

// Reads the leaf from the first PEM block and treats all later certificate blocks as its chain,
// then hands both to the overload above. The leaf therefore has to come first in the input.
int UseCertificateChain(SSL_CTX* ctx, BIO* bio, X509Pointer* cert,
                        X509Pointer* issuer) {
  // The check after the loop looks at the last queued error, so errors left by earlier calls must
  // not be there to confuse it.
  ordane::ClearErrorQueue();
  X509Pointer leaf(PEM_read_bio_X509_AUX(bio, nullptr, NoPassword, nullptr));
  if (!leaf) return 0;
  StackOfX509 extras(sk_X509_new_null(), FreeX509Stack);
  if (!extras) return 0;
  // A null result ends the loop both at the end of the data and on a damaged block; the error
  // check below tells the two apart.
  while (X509* extra = PEM_read_bio_X509(bio, nullptr, NoPassword, nullptr)) {
    // A successful push passes ownership to the stack. After a failed one the certificate still
    // belongs to this function and must be freed here.
    if (!sk_X509_push(extras.get(), extra)) {
      X509_free(extra);
      return 0;
    }
  }
  unsigned long err = ERR_peek_last_error();  // NOLINT(runtime/int)
  // For a leaf and two intermediates, the read after the second intermediate finds no start line
  // and the chain is accepted. A block that starts but does not decode leaves another error, which
  // stays queued for the caller to throw.
  if (err != kPemNoStartLine) return 0;
  ERR_clear_error();
  return UseCertificateChain(ctx, leaf.get(), extras.get(), cert, issuer);
}

// Returns the certificate to script as a buffer of DER bytes, or null when there is none or it
// cannot be encoded. The first i2d_X509 call only measures; the second writes.
void ReturnDer(const FunctionCallbackInfo<Value>& args, X509* cert) {
  Environment* env = Environment::GetCurrent(args);
  if (cert == nullptr) return args.GetReturnValue().SetNull();
  int size = i2d_X509(cert, nullptr);
  if (size <= 0) return args.GetReturnValue().SetNull();
  std::string der(static_cast<size_t>(size), '\0');
  // i2d_X509 moves this pointer past the bytes it writes, so it works on a separate variable and
  // the buffer is later read through der.data().
  unsigned char* out = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(cert, &out);
  Local<Object> buffer;
  if (Buffer::Copy(env, der.data(), der.size()).ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

}  // namespace

SecureContext::SecureContext(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  MakeWeak();
}

SecureContext::~SecureContext() { Reset(); }

void SecureContext::Reset() {
  ctx_.reset();
  cert_.reset();
  issuer_.reset();
  // This pointer is borrowed: the reference to the store belonged to the context released above,
  // so keeping it would leave it dangling.
  own_cert_store_ = nullptr;
  // Only the two secret keys are wiped. The key name travels unencrypted in each ticket, so it is
  // no secret.
  OPENSSL_cleanse(ticket_key_aes_, sizeof(ticket_key_aes_));
  OPENSSL_cleanse(ticket_key_hmac_, sizeof(ticket_key_hmac_));
}

bool SecureContext::HasInstance(Environment* env, Local<Value> value) {
  Local<FunctionTemplate> t =
      env->isolate_data()->secure_context_constructor_template();
  // The template is empty until Initialize has run for this isolate, and before that no value can
  // be an instance.
  return !t.IsEmpty() && value->IsObject() && t->HasInstance(value);
}

void SecureContext::New(const FunctionCallbackInfo<Value>& args) {
  new SecureContext(Environment::GetCurrent(args), args.This());
}

// Creates the context from three arguments: a method name (or a non-string for the general TLS
// method), a minimum and a maximum version. A recognised name can override the version arguments.
void SecureContext::Init(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 3);
  CHECK(args[1]->IsInt32());
  CHECK(args[2]->IsInt32());
  int min = args[1].As<Int32>()->Value();
  int max = args[2].As<Int32>()->Value();
  const SSL_METHOD* method = TLS_method();
  // A maximum of zero means the caller set no ceiling, so TLS 1.3 becomes the explicit one.
  if (max == 0) max = TLS1_3_VERSION;

  if (args[0]->IsString()) {
    Utf8Value name(env->isolate(), args[0]);
    // The rows use only the version-flexible methods and express a fixed version through the range
    // instead. "TLSv1_1_method" sets both ends to TLS 1.1; "SSLv23_method" keeps the caller's
    // minimum because of its -1 and caps the maximum at TLS 1.2; "TLS_method" ignores both version
    // arguments and uses 0 to TLS 1.3.
    static const MethodEntry kMethods[] = {
        {"SSLv23_method", TLS_method, -1, TLS1_2_VERSION},
        {"SSLv23_server_method", TLS_server_method, -1, TLS1_2_VERSION},
        {"SSLv23_client_method", TLS_client_method, -1, TLS1_2_VERSION},
        {"TLS_method", TLS_method, 0, TLS1_3_VERSION},
        {"TLS_server_method", TLS_server_method, 0, TLS1_3_VERSION},
        {"TLS_client_method", TLS_client_method, 0, TLS1_3_VERSION},
        {"TLSv1_method", TLS_method, TLS1_VERSION, TLS1_VERSION},
        {"TLSv1_server_method", TLS_server_method, TLS1_VERSION, TLS1_VERSION},
        {"TLSv1_client_method", TLS_client_method, TLS1_VERSION, TLS1_VERSION},
        {"TLSv1_1_method", TLS_method, TLS1_1_VERSION, TLS1_1_VERSION},
        {"TLSv1_1_server_method", TLS_server_method, TLS1_1_VERSION,
         TLS1_1_VERSION},
        {"TLSv1_1_client_method", TLS_client_method, TLS1_1_VERSION,
         TLS1_1_VERSION},
        {"TLSv1_2_method", TLS_method, TLS1_2_VERSION, TLS1_2_VERSION},
        {"TLSv1_2_server_method", TLS_server_method, TLS1_2_VERSION,
         TLS1_2_VERSION},
        {"TLSv1_2_client_method", TLS_client_method, TLS1_2_VERSION,
         TLS1_2_VERSION},
    };
    std::string_view text(*name, name.length());
    // These names are tested apart from the table so that script learns the protocol is disabled,
    // rather than that the name is unknown.
    if (text == "SSLv2_method" || text == "SSLv2_server_method" ||
        text == "SSLv2_client_method") {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(env,
                                                   "SSLv2 methods disabled");
    }
    if (text == "SSLv3_method" || text == "SSLv3_server_method" ||
        text == "SSLv3_client_method") {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(env,
                                                   "SSLv3 methods disabled");
    }
    const MethodEntry* found = nullptr;
    for (const MethodEntry& entry : kMethods) {
      if (text == entry.name) found = &entry;
    }
    if (found == nullptr) {
      return THROW_ERR_TLS_INVALID_PROTOCOL_METHOD(env, "Unknown method: %s",
                                                   *name);
    }
    method = found->method();
    // Zero is a real value here, meaning the lowest version OpenSSL supports, which is why the
    // marker for "keep the argument" is negative.
    if (found->min >= 0) min = found->min;
    max = found->max;
  }

  sc->ctx_.reset(SSL_CTX_new(method));
  if (!sc->ctx_) return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  SSL_CTX* ctx = sc->ctx_.get();
  // OpenSSL's ticket callbacks receive only an SSL, and this entry is how they get back to the
  // SecureContext. It is a raw pointer that keeps nothing alive, so the object must exist whenever
  // a callback can run.
  SSL_CTX_set_app_data(ctx, sc);
  // OpenSSL 3 refuses renegotiation started by the client unless this option allows it.
  SSL_CTX_set_options(ctx, SSL_OP_NO_SSLv3 | SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
  // Let OpenSSL build certificate chains itself.
  SSL_CTX_clear_mode(ctx, SSL_MODE_NO_AUTO_CHAIN);
  // Sessions pass through the TLS layer's callbacks, never OpenSSL's cache.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_BOTH |
                                          SSL_SESS_CACHE_NO_INTERNAL |
                                          SSL_SESS_CACHE_NO_AUTO_CLEAR);
  CHECK(SSL_CTX_set_min_proto_version(ctx, min));
  CHECK(SSL_CTX_set_max_proto_version(ctx, max));
  // Random keys mean that tickets from one context are not accepted by another. Contexts that
  // should share tickets must be given the same keys through SetTicketKeys.
  if (RAND_bytes(sc->ticket_key_name_, 16) != 1 ||
      RAND_bytes(sc->ticket_key_hmac_, 16) != 1 ||
      RAND_bytes(sc->ticket_key_aes_, 16) != 1) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Error generating ticket keys");
  }
  // Installs the handler that uses the keys stored in this object; EnableTicketKeyCallback can
  // later replace it with the one that asks script.
  SSL_CTX_set_tlsext_ticket_key_evp_cb(ctx, TicketCompatibilityCallback);
}

void SecureContext::SetKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  // The queue is cleared when the scope ends. The return statements below evaluate ERR_get_error()
  // before that happens, so the thrown error still carries OpenSSL's reason.
  ordane::ClearErrorOnReturn clear;
  ordane::BIOPointer bio = LoadBIO(env, args[0]);
  if (!bio) return;
  Passphrase pass;
  // Without a phrase argument `pass` stays empty but is still offered through the callback, so an
  // encrypted key fails to load instead of causing a prompt.
  if (args.Length() > 1 && args[1]->IsString()) {
    Utf8Value text(env->isolate(), args[1]);
    pass.get()->assign(*text, text.length());
    // The string conversion made a second copy of the phrase, outside the Passphrase object, and
    // it has to be wiped separately.
    OPENSSL_cleanse(*text, text.length());
  }
  ordane::EVPKeyPointer key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, PassphraseCallback,
                              pass.get()));
  if (!key) {
    return ThrowCryptoError(env, ERR_get_error(), "PEM_read_bio_PrivateKey");
  }
  // The context takes its own reference to the key. If a certificate of the same key type is
  // already installed, OpenSSL compares the two here, so a mismatched pair fails at this call.
  if (SSL_CTX_use_PrivateKey(sc->ctx_.get(), key.get()) != 1) {
    return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_use_PrivateKey");
  }
}

void SecureContext::SetCert(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  ordane::ClearErrorOnReturn clear;
  ordane::BIOPointer bio = LoadBIO(env, args[0]);
  if (!bio) return;
  // UseCertificateChain requires both to be empty. It also means that after a failed load
  // getCertificate returns null rather than the previous certificate.
  sc->cert_.reset();
  sc->issuer_.reset();
  if (UseCertificateChain(sc->ctx_.get(), bio.get(), &sc->cert_,
                          &sc->issuer_) == 0) {
    return ThrowCryptoError(env, ERR_get_error(),
                            "SSL_CTX_use_certificate_chain");
  }
}

// Returns a store that this context may modify, replacing the shared root store with a private one
// on first need. Methods that add certificates, CRLs or flags must use it; writing to the shared
// store directly would change trust for the other contexts that use it.
X509_STORE* SecureContext::GetCertStoreOwnedByThisSecureContext() {
  if (own_cert_store_ != nullptr) return own_cert_store_;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_.get());
  // If the context does not hold the shared store, the store it has is already its own and is kept
  // along with its contents.
  if (store == GetOrCreateRootCertStore(env())) {
    store = NewRootCertStore(env());
    // The context takes over the new store's reference and drops its reference to the old one, so
    // own_cert_store_ below is only a borrowed shortcut.
    SSL_CTX_set_cert_store(ctx_.get(), store);
  }
  own_cert_store_ = store;
  return store;
}

void SecureContext::AddCACert(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  ordane::ClearErrorOnReturn clear;
  ordane::BIOPointer bio = LoadBIO(env, args[0]);
  if (!bio) return;
  X509_STORE* store = sc->GetCertStoreOwnedByThisSecureContext();
  // Reads certificates until no further one can be parsed. Running out of input also queues an
  // error, which `clear` discards.
  while (X509* cert =
             PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr)) {
    // Adding a certificate that the store already holds also counts as success in OpenSSL 1.1.1
    // and later, so duplicates in the input pass this check.
    CHECK_EQ(X509_STORE_add_cert(store, cert), 1);
    // Puts the certificate's subject name on the list a server sends when it requests a client
    // certificate, so that clients can pick a matching one.
    CHECK_EQ(SSL_CTX_add_client_CA(sc->ctx_.get(), cert), 1);
    // The store holds its own reference and the client CA list keeps only a name, so the reference
    // from the PEM reader is released here.
    X509_free(cert);
  }
}

void SecureContext::SetAllowPartialTrustChain(
    const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  // The flag lets verification stop at any certificate in the store, such as a trusted
  // intermediate, instead of requiring a self-signed root. It is set on the private store because
  // store flags affect each context that uses the store.
  CHECK_EQ(X509_STORE_set_flags(sc->GetCertStoreOwnedByThisSecureContext(),
                                X509_V_FLAG_PARTIAL_CHAIN),
           1);
}

void SecureContext::AddCRL(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  ordane::ClearErrorOnReturn clear;
  ordane::BIOPointer bio = LoadBIO(env, args[0]);
  if (!bio) return;
  X509_CRL* crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, NoPassword, nullptr);
  if (crl == nullptr) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to parse CRL");
  }
  X509_STORE* store = sc->GetCertStoreOwnedByThisSecureContext();
  CHECK_EQ(X509_STORE_add_crl(store, crl), 1);
  // The first flag checks only the leaf and the second extends the check to the whole chain. From
  // then on, verification also fails when no CRL is available for one of the issuers in the chain.
  CHECK_EQ(X509_STORE_set_flags(
               store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL),
           1);
  X509_CRL_free(crl);
}

// Switches the context to the shared root store. The store it replaces is released together with
// its CAs and CRLs, so this has to run before AddCACert or AddCRL, not after them.
void SecureContext::SetRootCerts() {
  ordane::ClearErrorOnReturn clear;
  X509_STORE* store = GetOrCreateRootCertStore(env());
  // SSL_CTX_set_cert_store consumes one reference. Without this extra one, freeing the context
  // would release a reference that the shared store's holder still counts on.
  X509_STORE_up_ref(store);
  SSL_CTX_set_cert_store(ctx_.get(), store);
  // The old private store may be gone, and the cleared pointer makes the next modification create
  // a fresh private copy instead of touching the shared store.
  own_cert_store_ = nullptr;
}

void SecureContext::AddRootCerts(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  sc->SetRootCerts();
}

void SecureContext::SetCipherSuites(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ordane::ClearErrorOnReturn clear;
  Utf8Value list(env->isolate(), args[0]);
  // This list covers only the TLS 1.3 suites. OpenSSL keeps those for older versions in a separate
  // list, which SetCiphers sets.
  if (SSL_CTX_set_ciphersuites(sc->ctx_.get(), *list) != 1)
    return ThrowCryptoError(env, ERR_get_error(), "Failed to set ciphers");
}

void SecureContext::SetCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ordane::ClearErrorOnReturn clear;
  Utf8Value list(env->isolate(), args[0]);
  if (SSL_CTX_set_cipher_list(sc->ctx_.get(), *list) != 1) {
    // Taken off the queue once and kept, because the value is needed both for the test below and
    // for the exception.
    unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
    // An empty list leaves only TLS 1.3 suites, which is allowed.
    if (list.length() == 0 && ERR_GET_REASON(err) == SSL_R_NO_CIPHER_MATCH)
      return;
    return ThrowCryptoError(env, err, "Failed to set ciphers");
  }
}

void SecureContext::SetSigalgs(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  ordane::ClearErrorOnReturn clear;
  Utf8Value list(env->isolate(), args[0]);
  // Expects a colon-separated list in order of preference, such as "ECDSA+SHA256:RSA+SHA256".
  if (SSL_CTX_set1_sigalgs_list(sc->ctx_.get(), *list) != 1)
    return ThrowCryptoError(env, ERR_get_error());
}

void SecureContext::SetECDHCurve(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value curve(env->isolate(), args[0]);
  // "auto" keeps OpenSSL's default groups; other values are passed on as a colon-separated list of
  // curve names.
  if (strcmp(*curve, "auto") == 0) return;
  ordane::ClearErrorOnReturn clear;
  if (SSL_CTX_set1_curves_list(sc->ctx_.get(), *curve) != 1)
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to set ECDH curve");
}

// Sets up ephemeral Diffie-Hellman from `true` (OpenSSL picks parameters) or from PEM parameters.
// Sizes below 1024 bits throw, 1024 to 2047 are accepted with a warning string as the return
// value, and 2048 or more return undefined.
void SecureContext::SetDHParam(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  ordane::ClearErrorOnReturn clear;
  if (args[0]->IsTrue()) {
    CHECK(SSL_CTX_set_dh_auto(sc->ctx_.get(), 1));
    return;
  }
  ordane::BIOPointer bio = LoadBIO(env, args[0]);
  if (!bio) return;
  ordane::EVPKeyPointer params(PEM_read_bio_Parameters(bio.get(), nullptr));
  // Input that does not parse, or that holds parameters of another key type, returns without an
  // exception and leaves the context's DH settings as they were.
  if (!params || EVP_PKEY_get_id(params.get()) != EVP_PKEY_DH) return;
  int bits = EVP_PKEY_get_bits(params.get());
  if (bits < 1024) {
    return THROW_ERR_INVALID_ARG_VALUE(env,
                                       "DH parameter is less than 1024 bits");
  }
  if (SSL_CTX_set0_tmp_dh_pkey(sc->ctx_.get(), params.get()) != 1) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Error setting temp DH parameter");
  }
  // The set0 call takes ownership only when it succeeds. Releasing any earlier would leak the
  // parameters on failure, and not releasing would free them twice.
  params.release();
  if (bits < 2048) {
    args.GetReturnValue().Set(
        OneByteString(env->isolate(), "DH parameter is less than 2048 bits"));
  }
}

void SecureContext::SetMinProto(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  // Zero removes the lower limit, down to the lowest version OpenSSL supports.
  CHECK(SSL_CTX_set_min_proto_version(sc->ctx_.get(),
                                      args[0].As<Int32>()->Value()));
}

void SecureContext::SetMaxProto(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  CHECK(SSL_CTX_set_max_proto_version(sc->ctx_.get(),
                                      args[0].As<Int32>()->Value()));
}

void SecureContext::GetMinProto(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  // A result of zero means that no explicit minimum is set, as after Init with "TLS_method".
  args.GetReturnValue().Set(static_cast<uint32_t>(
      SSL_CTX_get_min_proto_version(sc->ctx_.get())));
}

void SecureContext::GetMaxProto(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  args.GetReturnValue().Set(static_cast<uint32_t>(
      SSL_CTX_get_max_proto_version(sc->ctx_.get())));
}

void SecureContext::SetOptions(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsNumber());
  // Read as a 64-bit integer because OpenSSL 3 option flags do not all fit in 32 bits.
  int64_t bits = args[0]->IntegerValue(env->context()).FromMaybe(0);
  // The call only adds flags: those set in Init stay on whatever script passes, and a value of 0
  // changes nothing.
  SSL_CTX_set_options(sc->ctx_.get(), static_cast<uint64_t>(bits));
}

void SecureContext::SetSessionIdContext(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value text(env->isolate(), args[0]);
  // OpenSSL limits this context to 32 bytes, so a longer string takes the error path below.
  if (SSL_CTX_set_session_id_context(
          sc->ctx_.get(), reinterpret_cast<const unsigned char*>(*text),
          static_cast<unsigned int>(text.length())) == 1) {
    return;
  }
  // Used as it stands if no memory BIO can be made or the queue prints nothing; otherwise the full
  // printed error queue replaces it.
  std::string message = "SSL_CTX_set_session_id_context error";
  ordane::BIOPointer bio = ordane::BIOPointer::NewMem();
  if (bio) {
    ERR_print_errors(bio.get());
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);  // NOLINT(runtime/int)
    if (len > 0) message.assign(data, static_cast<size_t>(len));
  }
  // Printing normally empties the queue, but not if the BIO could not be created, and this method
  // has no scope guard to do it.
  ERR_clear_error();
  env->isolate()->ThrowException(v8::Exception::TypeError(
      OneByteString(env->isolate(), message.c_str())));
}

void SecureContext::SetSessionTimeout(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsInt32());
  int32_t seconds = args[0].As<Int32>()->Value();
  CHECK_GE(seconds, 0);
  SSL_CTX_set_timeout(sc->ctx_.get(), seconds);
}

void SecureContext::SetCertificateCompression(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  CHECK(args[0]->IsUint32());
  int max = SSL_CTX_get_max_proto_version(sc->ctx_.get());
  // Zero means that no upper limit is set, so the range includes TLS 1.3 and passes.
  if (max != 0 && max < TLS1_3_VERSION) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env,
        "certificateCompression requires a TLS protocol range that includes "
        "TLSv1.3");
  }
  uint32_t packed = args[0].As<v8::Uint32>()->Value();
  // The low byte of the packed value holds the number of algorithms: 0x010203 gives 3 and passes,
  // while 0x010204 gives 4 and is rejected.
  uint32_t count = packed & 0xff;
  if (count == 0 || count > 3) {
    return THROW_ERR_INVALID_ARG_VALUE(
        env, "certificateCompression must list one to three algorithms");
  }
  // The OpenSSL release this runtime links (3.0) has no certificate
  // compression; no algorithm is ever available.
  THROW_ERR_CRYPTO_OPERATION_FAILED(
      env, "Failed to set certificate compression preference");
}

// Releases the context and certificates on request instead of waiting for the destructor. Unlike
// Reset it leaves the ticket keys in place, so getTicketKeys still returns them.
void SecureContext::Close(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  sc->ctx_.reset();
  sc->cert_.reset();
  sc->issuer_.reset();
  sc->own_cert_store_ = nullptr;
}

// Loads key, certificate and extra certificates from one PKCS#12 bundle. Unlike SetCert followed
// by SetKey, it also adds the extras to the trust store and to the client CA list.
void SecureContext::LoadPKCS12(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  ordane::ClearErrorOnReturn clear;
  if (args.Length() < 1) {
    return THROW_ERR_MISSING_ARGS(env, "PFX certificate argument is mandatory");
  }
  ordane::BIOPointer in = LoadBIO(env, args[0]);
  if (!in) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Unable to load PFX certificate");
  }
  Passphrase pass;
  bool has_pass = false;
  if (args.Length() >= 2) {
    if (!args[1]->IsArrayBufferView()) {
      return THROW_ERR_INVALID_ARG_TYPE(env, "Pass phrase must be a buffer");
    }
    ArrayBufferOrViewContents contents(args[1]);
    // The pass phrase ends at its first NUL byte.
    const char* start = reinterpret_cast<const char*>(contents.data());
    // strnlen stays within the view, which need not contain a NUL at all. The five bytes "ab",
    // NUL, "cd" give a length of 2, and "abcde" gives 5.
    size_t len = strnlen(start, contents.size());
    pass.get()->assign(start, len);
    has_pass = true;
  }
  // UseCertificateChain below requires both to be empty, and a bundle that fails to load leaves
  // neither certificate from before.
  sc->issuer_.reset();
  sc->cert_.reset();
  PKCS12* p12 = d2i_PKCS12_bio(in.get(), nullptr);
  EVP_PKEY* key = nullptr;
  X509* leaf = nullptr;
  STACK_OF(X509)* extras = nullptr;
  bool ok = p12 != nullptr &&
            PKCS12_parse(p12, has_pass ? pass.get()->c_str() : nullptr, &key,
                         &leaf, &extras) == 1;
  // The parsed objects get owners before the first return below, so each exit path frees them. The
  // context takes its own references to what it keeps.
  StackOfX509 extras_owner(extras, FreeX509Stack);
  ordane::EVPKeyPointer key_owner(key);
  X509Pointer leaf_owner(leaf);
  PKCS12_free(p12);
  // A bundle can parse correctly and still lack a key or a certificate. That leaves no OpenSSL
  // error to report, so both cases get their own messages.
  if (ok && key == nullptr) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Unable to load private key from PFX data");
  }
  if (ok && leaf == nullptr) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "Unable to load certificate from PFX data");
  }
  if (ok) {
    // The certificate goes in before the key, so that OpenSSL checks the key against it and a
    // mismatched bundle fails here.
    ok = UseCertificateChain(sc->ctx_.get(), leaf, extras, &sc->cert_,
                             &sc->issuer_) == 1 &&
         SSL_CTX_use_PrivateKey(sc->ctx_.get(), key) == 1;
  }
  if (ok) {
    X509_STORE* store = sc->GetCertStoreOwnedByThisSecureContext();
    for (int i = 0; extras != nullptr && i < sk_X509_num(extras); i++) {
      X509* ca = sk_X509_value(extras, i);
      X509_STORE_add_cert(store, ca);
      CHECK_EQ(SSL_CTX_add_client_CA(sc->ctx_.get(), ca), 1);
    }
    return;
  }
  // Looks at the oldest queued error, which is closest to the cause. With an empty queue this is
  // 0, which has no reason string and ends as "Unknown error".
  unsigned long err = ERR_peek_error();  // NOLINT(runtime/int)
  // Typical of older bundles encrypted with algorithms that OpenSSL 3 offers only through its
  // legacy provider, so it gets a distinct error.
  if (ERR_GET_REASON(err) == ERR_R_UNSUPPORTED) {
    return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(env,
                                                  "Unsupported PKCS12 PFX data");
  }
  const char* reason = ERR_reason_error_string(err);
  env->isolate()->ThrowException(v8::Exception::Error(OneByteString(
      env->isolate(), reason != nullptr ? reason : "Unknown error")));
}

void SecureContext::SetTicketKeys(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_GE(args.Length(), 1);
  ArrayBufferOrViewContents keys(args[0]);
  // The layout is fixed: bytes 0 to 15 are the key name, 16 to 31 the HMAC key and 32 to 47 the
  // AES key. GetTicketKeys writes the same order, so its result can be passed straight to another
  // context.
  CHECK_EQ(keys.size(), 48);
  const unsigned char* data = static_cast<const unsigned char*>(keys.data());
  memcpy(sc->ticket_key_name_, data, 16);
  memcpy(sc->ticket_key_hmac_, data + 16, 16);
  memcpy(sc->ticket_key_aes_, data + 32, 16);
  args.GetReturnValue().Set(true);
}

void SecureContext::GetTicketKeys(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  unsigned char keys[48];
  memcpy(keys, sc->ticket_key_name_, 16);
  memcpy(keys + 16, sc->ticket_key_hmac_, 16);
  memcpy(keys + 32, sc->ticket_key_aes_, 16);
  Local<Object> buffer;
  bool made = Buffer::Copy(env, reinterpret_cast<char*>(keys), sizeof(keys))
                  .ToLocal(&buffer);
  // The stack copy holds both secret keys, so it is wiped before the result is examined, whether
  // or not the buffer was created.
  OPENSSL_cleanse(keys, sizeof(keys));
  if (made) args.GetReturnValue().Set(buffer);
}

void SecureContext::EnableTicketKeyCallback(
    const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  // From here on tickets use the keys that script returns, and those set through SetTicketKeys no
  // longer take part.
  SSL_CTX_set_tlsext_ticket_key_evp_cb(sc->ctx_.get(), TicketKeyCallback);
}

namespace {
// Prepares the ticket MAC with SHA-256 and the given key. Both ticket callbacks use it, for
// issuing and for checking alike, since a ticket verifies only if both sides use the same digest
// and key.
bool InitTicketMac(EVP_MAC_CTX* hctx, const unsigned char* key, size_t len) {
  const char* digest = EVP_MD_get0_name(EVP_sha256());
  if (digest == nullptr) return false;
  // The length 0 tells OpenSSL to measure the digest name itself. The cast is there only because
  // the constructor takes a non-const pointer.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                       const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end()};
  return EVP_MAC_init(hctx, key, len, params) == 1;
}
}  // namespace

// Protects tickets with the keys stored in the object, for issuing when `enc` is set and for
// opening otherwise. It returns 1 to go on, 0 for a ticket it does not recognise and -1 for a
// failure.
int SecureContext::TicketCompatibilityCallback(SSL* ssl, unsigned char* name,
                                               unsigned char* iv,
                                               EVP_CIPHER_CTX* ectx,
                                               EVP_MAC_CTX* hctx, int enc) {
  SecureContext* sc =
      static_cast<SecureContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (enc) {
    memcpy(name, sc->ticket_key_name_, 16);
    // Each ticket gets a fresh IV, because reusing one under the same AES key would reveal when
    // two tickets begin with the same data.
    if (RAND_bytes(iv, 16) != 1 ||
        EVP_EncryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                           sc->ticket_key_aes_, iv) != 1) {
      return -1;
    }
  } else {
    // A different name means the ticket was made with other keys. Returning 0 makes OpenSSL ignore
    // it and do a full handshake, whereas -1 would abort the connection.
    if (CRYPTO_memcmp(name, sc->ticket_key_name_, 16) != 0) return 0;
    if (EVP_DecryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr,
                           sc->ticket_key_aes_, iv) != 1) {
      return -1;
    }
  }
  return InitTicketMac(hctx, sc->ticket_key_hmac_, 16) ? 1 : -1;
}

// Asks the object's `onticketkeycallback` function for the keys of one ticket. The function
// receives the name, the IV and whether a ticket is being issued, and must return an array laid
// out by the kTicketKey indexes. A missing function, an exception or a value of the wrong type
// becomes -1.
int SecureContext::TicketKeyCallback(SSL* ssl, unsigned char* name,
                                     unsigned char* iv, EVP_CIPHER_CTX* ectx,
                                     EVP_MAC_CTX* hctx, int enc) {
  SecureContext* sc =
      static_cast<SecureContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  Environment* env = sc->env();
  Isolate* isolate = env->isolate();
  // OpenSSL calls this in the middle of a handshake, so the handle scope and context needed for
  // calling script are set up here.
  v8::HandleScope handle_scope(isolate);
  Context::Scope context_scope(env->context());
  Local<Object> name_buf, iv_buf;
  if (!Buffer::Copy(env, reinterpret_cast<char*>(name), 16)
           .ToLocal(&name_buf) ||
      !Buffer::Copy(env, reinterpret_cast<char*>(iv), 16).ToLocal(&iv_buf)) {
    return -1;
  }
  Local<Value> argv[] = {name_buf, iv_buf, v8::Boolean::New(isolate, enc != 0)};
  Local<Value> fn;
  if (!sc->object()
           ->Get(env->context(),
                 OneByteString(isolate, "onticketkeycallback"))
           .ToLocal(&fn) ||
      !fn->IsFunction()) {
    return -1;
  }
  Local<Value> ret;
  if (!MakeCallback(isolate, sc->object(), fn.As<v8::Function>(),
                    arraysize(argv), argv, {0, 0})
           .ToLocal(&ret) ||
      !ret->IsArray()) {
    return -1;
  }
  Local<Array> arr = ret.As<Array>();
  Local<Value> element;
  if (!arr->Get(env->context(), kTicketKeyReturnIndex).ToLocal(&element) ||
      !element->IsInt32()) {
    return -1;
  }
  int result = element.As<Int32>()->Value();
  // A negative result is passed on before the keys are looked at. Zero and positive results must
  // come with both keys, or they turn into -1.
  if (result < 0) return result;
  Local<Value> hmac, aes;
  if (!arr->Get(env->context(), kTicketKeyHMACIndex).ToLocal(&hmac) ||
      !hmac->IsArrayBufferView() ||
      !arr->Get(env->context(), kTicketKeyAESIndex).ToLocal(&aes) ||
      !aes->IsArrayBufferView()) {
    return -1;
  }
  ArrayBufferOrViewContents aes_key(aes);
  // AES-128 reads exactly 16 bytes from this buffer, so a shorter key would be read past its end.
  if (aes_key.size() != 16) return -1;
  // Name and IV are outputs only when issuing. When opening a ticket they come from the ticket
  // itself and must stay unchanged.
  if (enc) {
    Local<Value> key_name, key_iv;
    if (!arr->Get(env->context(), kTicketKeyNameIndex).ToLocal(&key_name) ||
        !key_name->IsArrayBufferView() ||
        !arr->Get(env->context(), kTicketKeyIVIndex).ToLocal(&key_iv) ||
        !key_iv->IsArrayBufferView()) {
      return -1;
    }
    ArrayBufferOrViewContents name_bytes(key_name);
    ArrayBufferOrViewContents iv_bytes(key_iv);
    if (name_bytes.size() != 16 || iv_bytes.size() != 16) return -1;
    memcpy(name, name_bytes.data(), 16);
    memcpy(iv, iv_bytes.data(), 16);
  }
  // HMAC accepts keys of different lengths, so unlike the AES key this one has no size check and
  // its length is passed along.
  ArrayBufferOrViewContents hmac_key(hmac);
  if (!InitTicketMac(hctx, static_cast<const unsigned char*>(hmac_key.data()),
                     hmac_key.size())) {
    return -1;
  }
  const unsigned char* aes_data =
      static_cast<const unsigned char*>(aes_key.data());
  // When issuing, `iv` now holds the script's value copied above; when opening, it is still the
  // one from the ticket.
  if (enc) {
    EVP_EncryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr, aes_data, iv);
  } else {
    EVP_DecryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr, aes_data, iv);
  }
  // Script decides the outcome: when a ticket is opened, OpenSSL takes 0 as unknown, 1 as accepted
  // and 2 as accepted but due for renewal with a new ticket.
  return result;
}

void SecureContext::GetCertificate(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  ReturnDer(args, sc->cert_.get());
}

void SecureContext::GetIssuer(const FunctionCallbackInfo<Value>& args) {
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  // The issuer was recorded when the certificate was loaded, so CAs added afterwards do not change
  // this result. It is null when no issuer was found then.
  ReturnDer(args, sc->issuer_.get());
}

namespace {
// Engines are chosen by name or shared-object path: refused while the
// permission model is on, since a path loads native code.
bool RefuseEngineUnderPermission(Environment* env) {
  // A true result means that an exception is already pending, so callers must return at once
  // without doing anything more.
  if (!env->permission()->enabled()) return false;
  THROW_ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED(
      env,
      "Programmatic selection of OpenSSL engines is unsupported while the "
      "experimental permission model is enabled");
  return true;
}

// Looks an engine up by name. An empty result means that an exception has been thrown, with the
// last collected OpenSSL message if there is one.
ordane::EnginePointer FindEngine(Environment* env, const char* name) {
  ordane::CryptoErrorList errors(ordane::CryptoErrorList::Option::NO_CAPTURE);
  ordane::EnginePointer engine =
      ordane::EnginePointer::getEngineByName(name, &errors);
  if (!engine) {
    std::string message = errors.empty()
                              ? std::string("Engine \"") + name +
                                    "\" was not found"
                              : errors.back();
    // Passing the message through "%s" keeps percent signs in an engine name from being read as
    // format directives.
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "%s", message);
  }
  return engine;
}
}  // namespace

void SecureContext::SetEngineKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 2);
  if (RefuseEngineUnderPermission(env)) return;
  Utf8Value key_id(env->isolate(), args[0]);
  Utf8Value engine_name(env->isolate(), args[1]);
  ordane::EnginePointer engine = FindEngine(env, *engine_name);
  if (!engine) return;
  if (!engine.init(true)) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(env,
                                             "Failure to initialize engine");
  }
  ordane::EVPKeyPointer key = engine.loadPrivateKey(*key_id);
  if (!key) {
    return ThrowCryptoError(env, ERR_get_error(), "ENGINE_load_private_key");
  }
  if (SSL_CTX_use_PrivateKey(sc->ctx_.get(), key.get()) != 1) {
    return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_use_PrivateKey");
  }
  // A key loaded from an engine performs its operations through it, so the engine is kept as long
  // as this object needs the key. On the failures above, the local handle releases it.
  sc->private_key_engine_ = std::move(engine);
}

void SecureContext::SetClientCertEngine(
    const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SecureContext* sc;
  ASSIGN_OR_RETURN_UNWRAP(&sc, args.This());
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  // Removes only the errors raised during this call and leaves earlier ones queued, unlike the
  // ClearErrorOnReturn used by most setters.
  ordane::MarkPopErrorOnReturn mark;
  if (sc->client_cert_engine_provided_) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, "A client certificate engine is already set");
  }
  if (RefuseEngineUnderPermission(env)) return;
  Utf8Value engine_name(env->isolate(), args[0]);
  ordane::EnginePointer engine = FindEngine(env, *engine_name);
  if (!engine) return;
  // OpenSSL takes its own reference; ours goes with `engine`.
  int ok = SSL_CTX_set_client_cert_engine(sc->ctx_.get(),
                                          static_cast<ENGINE*>(engine.get()));
  if (ok != 1) return ThrowCryptoError(env, ERR_get_error());
  // Set only after success, so a failed attempt can be repeated while a second engine is refused.
  sc->client_cert_engine_provided_ = true;
}

namespace {
// The cipher names a default TLS connection of this OpenSSL can offer.
void GetSSLCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  SSLCtxPointer ctx(SSL_CTX_new(TLS_method()));
  if (!ctx) return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  SSLPointer ssl(SSL_new(ctx.get()));
  if (!ssl) return ThrowCryptoError(env, ERR_get_error(), "SSL_new");
  // The list belongs to `ssl` and is not freed here, so `ssl` must stay alive until the loop is
  // done.
  STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl.get());
  std::vector<Local<Value>> names;
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); i++) {
    names.push_back(OneByteString(
        env->isolate(), SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))));
  }
  args.GetReturnValue().Set(
      Array::New(env->isolate(), names.data(), names.size()));
}
}  // namespace

void SecureContext::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  IsolateData* isolate_data = env->isolate_data();
  Local<Context> context = env->context();
  Local<FunctionTemplate> t = isolate_data->secure_context_constructor_template();
  // The template is built once per isolate and cached; a later call for the same isolate reuses it
  // and only fills in the new target.
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    SetProtoMethod(isolate, t, "init", Init);
    SetProtoMethod(isolate, t, "setKey", SetKey);
    SetProtoMethod(isolate, t, "setCert", SetCert);
    SetProtoMethod(isolate, t, "addCACert", AddCACert);
    SetProtoMethod(isolate, t, "setAllowPartialTrustChain",
                   SetAllowPartialTrustChain);
    SetProtoMethod(isolate, t, "addCRL", AddCRL);
    SetProtoMethod(isolate, t, "addRootCerts", AddRootCerts);
    SetProtoMethod(isolate, t, "setCipherSuites", SetCipherSuites);
    SetProtoMethod(isolate, t, "setCiphers", SetCiphers);
    SetProtoMethod(isolate, t, "setSigalgs", SetSigalgs);
    SetProtoMethod(isolate, t, "setECDHCurve", SetECDHCurve);
    SetProtoMethod(isolate, t, "setDHParam", SetDHParam);
    SetProtoMethod(isolate, t, "setMaxProto", SetMaxProto);
    SetProtoMethod(isolate, t, "setMinProto", SetMinProto);
    SetProtoMethod(isolate, t, "getMaxProto", GetMaxProto);
    SetProtoMethod(isolate, t, "getMinProto", GetMinProto);
    SetProtoMethod(isolate, t, "setOptions", SetOptions);
    SetProtoMethod(isolate, t, "setSessionIdContext", SetSessionIdContext);
    SetProtoMethod(isolate, t, "setSessionTimeout", SetSessionTimeout);
    SetProtoMethod(isolate, t, "setCertificateCompression",
                   SetCertificateCompression);
    SetProtoMethod(isolate, t, "close", Close);
    SetProtoMethod(isolate, t, "loadPKCS12", LoadPKCS12);
    SetProtoMethod(isolate, t, "setTicketKeys", SetTicketKeys);
    SetProtoMethod(isolate, t, "enableTicketKeyCallback",
                   EnableTicketKeyCallback);
    // The NoSideEffect variants tell V8 that a call changes no state, so the debugger may run it
    // while previewing an expression. They suit only methods that just read.
    SetProtoMethodNoSideEffect(isolate, t, "getTicketKeys", GetTicketKeys);
    SetProtoMethodNoSideEffect(isolate, t, "getCertificate", GetCertificate);
    SetProtoMethodNoSideEffect(isolate, t, "getIssuer", GetIssuer);
    SetProtoMethod(isolate, t, "setEngineKey", SetEngineKey);
    SetProtoMethod(isolate, t, "setClientCertEngine", SetClientCertEngine);
    // The constants go on the constructor itself, so the script function can fill its result array
    // with the same indexes that TicketKeyCallback reads.
    auto set_constant = [&](const char* name, int value) {
      t->Set(OneByteString(isolate, name), Integer::New(isolate, value));
    };
    set_constant("kTicketKeyReturnIndex", kTicketKeyReturnIndex);
    set_constant("kTicketKeyHMACIndex", kTicketKeyHMACIndex);
    set_constant("kTicketKeyAESIndex", kTicketKeyAESIndex);
    set_constant("kTicketKeyNameIndex", kTicketKeyNameIndex);
    set_constant("kTicketKeyIVIndex", kTicketKeyIVIndex);
    isolate_data->set_secure_context_constructor_template(t);
  }
  SetConstructorFunction(context, target, "SecureContext", t);
  InitializeRootStoreBinding(env, target);
  SetMethodNoSideEffect(context, target, "getSSLCiphers", GetSSLCiphers);
  // OpenSSL 3.0 offers no certificate compression filter.
  SetMethodNoSideEffect(
      context, target, "getCertificateCompressionAlgorithms",
      [](const FunctionCallbackInfo<Value>& args) {
        // An empty list agrees with SetCertificateCompression, which ends in an exception whatever
        // is requested.
        args.GetReturnValue().Set(Array::New(args.GetIsolate()));
      });
}

void SecureContext::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // A V8 startup snapshot can refer only to native functions whose addresses were registered, so a
  // method added to the template in Initialize needs a line here too.
  registry->Register(New);
  registry->Register(Init);
  registry->Register(SetKey);
  registry->Register(SetCert);
  registry->Register(AddCACert);
  registry->Register(SetAllowPartialTrustChain);
  registry->Register(AddCRL);
  registry->Register(AddRootCerts);
  registry->Register(SetCipherSuites);
  registry->Register(SetCiphers);
  registry->Register(SetSigalgs);
  registry->Register(SetECDHCurve);
  registry->Register(SetDHParam);
  registry->Register(SetMaxProto);
  registry->Register(SetMinProto);
  registry->Register(GetMaxProto);
  registry->Register(GetMinProto);
  registry->Register(SetOptions);
  registry->Register(SetSessionIdContext);
  registry->Register(SetSessionTimeout);
  registry->Register(SetCertificateCompression);
  registry->Register(Close);
  registry->Register(LoadPKCS12);
  registry->Register(SetTicketKeys);
  registry->Register(EnableTicketKeyCallback);
  registry->Register(GetTicketKeys);
  registry->Register(GetCertificate);
  registry->Register(GetIssuer);
  registry->Register(SetEngineKey);
  registry->Register(SetClientCertEngine);
  RegisterRootStoreExternalReferences(registry);
  registry->Register(GetSSLCiphers);
}

}  // namespace vorn::crypto
