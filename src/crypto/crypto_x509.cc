/*
 * Wraps X.509 certificates in JavaScript handle objects whose prototype methods read fields,
 * compare names and check keys. A handle starts from parsed bytes, from a TLS session or from a
 * message sent by another thread, and every one of these paths ends in NewShared. NewShared
 * instantiates the class template that Initialize caches in the isolate data, so that template
 * must exist first. The callbacks unwrap their receiver and mostly report a missing value by
 * leaving the return value unset, which JavaScript sees as undefined. The certificate itself sits
 * behind a shared pointer, so handles on several threads can refer to one ManagedX509, while the
 * issuer link belongs to a single handle.
 */
#include "crypto/crypto_x509.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <vector>

#include "crypto/crypto_common.h"
#include "crypto/crypto_keys.h"
#include "crypto/crypto_util.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_messaging.h"
#include "vorn_realm.h"

namespace vorn::crypto {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::PropertyAttribute;
using v8::String;
using v8::Uint32;
using v8::Undefined;
using v8::Value;

namespace {

// Answers a passphrase request with length zero. With a null callback instead, OpenSSL would fall
// back to its default one, which prompts on the terminal and would block the thread.
int NoPassword(char*, int, int, void*) { return 0; }

// Callers test the result for null before using it and then return without a value.
X509Certificate* Unwrap(const FunctionCallbackInfo<Value>& args) {
  return static_cast<X509Certificate*>(BaseObject::FromJSObject(args.This()));
}

// An absent text becomes undefined, which keeps it distinct from an empty string. If V8 cannot
// build the string, the return value stays unset.
void ReturnText(const FunctionCallbackInfo<Value>& args,
                const std::optional<std::string>& text) {
  if (!text) return args.GetReturnValue().SetUndefined();
  Local<String> value;
  if (String::NewFromUtf8(args.GetIsolate(), text->data(),
                          v8::NewStringType::kNormal,
                          static_cast<int>(text->size()))
          .ToLocal(&value)) {
    args.GetReturnValue().Set(value);
  }
}

// The getter is a template argument, not callback data, so each instantiation is a plain function
// that V8 can call directly. The getters therefore all need exactly this signature.
template <std::optional<std::string> (*Get)(X509*)>
void TextGetter(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  ReturnText(args, Get(cert->get()));
}

std::optional<std::string> SubjectOf(X509* cert) {
  return X509NameText(X509_get_subject_name(cert));
}
std::optional<std::string> IssuerOf(X509* cert) {
  return X509NameText(X509_get_issuer_name(cert));
}
std::optional<std::string> ValidToOf(X509* cert) {
  return Asn1TimeText(X509_get0_notAfter(cert));
}
std::optional<std::string> ValidFromOf(X509* cert) {
  return Asn1TimeText(X509_get0_notBefore(cert));
}
// The memory BIO owns the encoded bytes and frees them when this function returns, so they are
// copied into the string first. The length comes from the BIO because its data is not
// null-terminated.
std::optional<std::string> PemOf(X509* cert) {
  ordane::BIOPointer bio = ordane::BIOPointer::NewMem();
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return std::nullopt;
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);  // NOLINT(runtime/int)
  return std::string(data, static_cast<size_t>(len));
}
std::optional<std::string> Sha1Of(X509* cert) {
  return FingerprintText(cert, EVP_sha1());
}
std::optional<std::string> Sha256Of(X509* cert) {
  return FingerprintText(cert, EVP_sha256());
}
std::optional<std::string> Sha512Of(X509* cert) {
  return FingerprintText(cert, EVP_sha512());
}
std::optional<std::string> SignatureAlgorithmOf(X509* cert) {
  int nid = X509_get_signature_nid(cert);
  // OpenSSL has no identifier for an algorithm it does not know, so there is no name to give.
  // SignatureAlgorithmOidOf does not go through the identifier and can still answer for such a
  // certificate.
  if (nid == NID_undef) return std::nullopt;
  const char* name = OBJ_nid2ln(nid);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}
std::optional<std::string> SignatureAlgorithmOidOf(X509* cert) {
  const X509_ALGOR* alg = nullptr;
  // The algorithm is borrowed from the certificate, as is the object taken from it below, so
  // neither is freed here.
  X509_get0_signature(nullptr, &alg, cert);
  if (alg == nullptr) return std::nullopt;
  const ASN1_OBJECT* obj = nullptr;
  X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
  char buf[128];
  int len = OBJ_obj2txt(buf, sizeof(buf), obj, 1);
  // OBJ_obj2txt returns the full length of the text even when it had to cut it, so a length of 128
  // or more means the buffer holds a truncated OID. At most 127 characters fit beside the
  // terminator; anything longer is reported as absent, not as a wrong OID.
  if (len < 0 || len >= static_cast<int>(sizeof(buf))) return std::nullopt;
  return std::string(buf, static_cast<size_t>(len));
}

template <const ASN1_TIME* (*Get)(const X509*)>
void DateGetter(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  // JavaScript dates count milliseconds: 1700000000 seconds becomes 1700000000000. The conversion
  // to double comes before the multiplication, so the product is not computed in an integer type.
  double ms = static_cast<double>(Asn1TimeToEpochSeconds(Get(cert->get()))) *
              1000.0;
  Local<Value> date;
  if (v8::Date::New(env->context(), ms).ToLocal(&date))
    args.GetReturnValue().Set(date);
}

// Lists the extended key usage extension as dotted OIDs, for example 1.3.6.1.5.5.7.3.1 for TLS
// server authentication; the basic key usage bits are not read. A certificate without the
// extension gives undefined, not an empty array.
void KeyUsage(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  Isolate* isolate = args.GetIsolate();
  EXTENDED_KEY_USAGE* eku = static_cast<EXTENDED_KEY_USAGE*>(
      X509_get_ext_d2i(cert->get(), NID_ext_key_usage, nullptr, nullptr));
  if (eku == nullptr) return;
  std::vector<Local<Value>> usages;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++) {
    char oid[256];
    // The last argument asks for the numeric form even when OpenSSL knows a name. An entry that
    // cannot be converted is skipped, so the array can be shorter than the extension's list.
    if (OBJ_obj2txt(oid, sizeof(oid), sk_ASN1_OBJECT_value(eku, i), 1) >= 0)
      usages.push_back(OneByteString(isolate, oid));
  }
  // X509_get_ext_d2i returned a decoded copy that belongs to this function, so both the stack and
  // its elements are freed. The V8 strings hold their own characters by now.
  sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
  args.GetReturnValue().Set(Array::New(isolate, usages.data(), usages.size()));
}

void Der(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  // The first call, with a null output, only measures the encoding; the second writes it into a
  // vector of that size.
  int size = i2d_X509(cert->get(), nullptr);
  if (size <= 0) return;
  std::vector<unsigned char> der(static_cast<size_t>(size));
  // i2d_X509 moves the pointer it is given past the last byte written. A separate variable takes
  // that change, and der.data() still marks the start for the copy below.
  unsigned char* out = der.data();
  i2d_X509(cert->get(), &out);
  Local<Object> buf;
  if (Buffer::Copy(env, reinterpret_cast<char*>(der.data()), der.size())
          .ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

void CheckCA(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  // X509_check_ca has several non-zero answers. Only 1, a CA by its basic constraints, counts
  // here; a self-signed version 1 root yields 3 and is reported as false.
  args.GetReturnValue().Set(X509_check_ca(cert->get()) == 1);
}

enum class SubjectCheck { kHost, kEmail, kIP };

// Shared body of checkHost, checkEmail and checkIP, with the kind fixed at compile time. A match
// returns a string, no match returns undefined, and a malformed name or an internal failure
// throws. The argument types are enforced with CHECK, so the JavaScript caller has to validate
// them beforehand.
template <SubjectCheck kind>
void CheckSubject(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  CHECK(args[1]->IsUint32());
  Utf8Value text(env->isolate(), args[0]);
  uint32_t flags = args[1].As<Uint32>()->Value();
  // Only the host check can fill this in, so it must start as null for the other two kinds.
  char* peername = nullptr;
  int result;
  switch (kind) {
    case SubjectCheck::kHost:
      result = X509_check_host(cert->get(), *text, text.length(), flags,
                               &peername);
      break;
    case SubjectCheck::kEmail:
      result = X509_check_email(cert->get(), *text, text.length(), flags);
      break;
    default:
      // The address check takes no length and reads the text up to its terminator.
      result = X509_check_ip_asc(cert->get(), *text, flags);
  }
  if (result == 1) {
    if (peername != nullptr) {
      // The result is the name found in the certificate, so a wildcard entry comes back as the
      // wildcard and not as the host that was asked for. OpenSSL allocated the name, hence the
      // release after V8 has copied it.
      args.GetReturnValue().Set(OneByteString(env->isolate(), peername));
      OPENSSL_free(peername);
    } else {
      // Without a name from the certificate, the caller's own argument serves as the truthy
      // result.
      args.GetReturnValue().Set(args[0]);
    }
    return;
  }
  OPENSSL_free(peername);
  if (result == 0) return;
  // OpenSSL answers -2 for a malformed input name and -1 for an internal error, so only the former
  // is blamed on the argument.
  if (result == -2) return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid name");
  THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Operation failed");
}

void CheckIssued(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  CHECK(args[0]->IsObject());
  X509Certificate* other =
      static_cast<X509Certificate*>(BaseObject::FromJSObject(args[0]));
  if (other == nullptr) return;
  // The issuer comes first in this call: the argument is the candidate issuer and the receiver is
  // the certificate it may have issued. Names and extensions are compared but the signature is
  // not; CheckPublicKey covers that.
  args.GetReturnValue().Set(X509_check_issued(other->get(), cert->get()) ==
                            X509_V_OK);
}

void ToLegacy(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  Local<Object> obj;
  if (X509ToObject(Environment::GetCurrent(args), cert->get()).ToLocal(&obj))
    args.GetReturnValue().Set(obj);
}

void PublicKey(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  ordane::ClearErrorOnReturn clear;
  // X509_get_pubkey returns a new reference, which this pointer owns until it is moved into the
  // key data.
  ordane::EVPKeyPointer key(X509_get_pubkey(cert->get()));
  // ERR_get_error takes the oldest entry off the queue for the message, and ThrowCryptoError then
  // attaches what remains, so nothing may clear the queue before this call.
  if (!key) return ThrowCryptoError(env, ERR_get_error());
  KeyObjectData data =
      KeyObjectData::CreateAsymmetric(kKeyTypePublic, std::move(key));
  Local<Object> handle;
  if (data && KeyObjectHandle::Create(env, data).ToLocal(&handle))
    args.GetReturnValue().Set(handle);
}

// The key handle of argument 0, or null when it has none.
KeyObjectHandle* KeyArgument(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  return static_cast<KeyObjectHandle*>(BaseObject::FromJSObject(args[0]));
}

// Tells whether the private key belongs to this certificate, by comparing its public part with the
// certificate's key. A mismatch is an ordinary false and does not throw, whereas a key of another
// type aborts at the CHECK.
void CheckPrivateKey(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  KeyObjectHandle* key = KeyArgument(args);
  if (key == nullptr) return;
  CHECK_EQ(key->Data().GetKeyType(), kKeyTypePrivate);
  ordane::ClearErrorOnReturn clear;
  args.GetReturnValue().Set(X509_check_private_key(
      cert->get(), key->Data().GetAsymmetricKey().get()) == 1);
}

// Checks the certificate's signature with the given key, so the key to pass is the issuer's.
// Private keys are accepted because they include the public half; secret keys have no asymmetric
// key to use. A bad signature and a failed verification both give false.
void CheckPublicKey(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  KeyObjectHandle* key = KeyArgument(args);
  if (key == nullptr) return;
  CHECK_NE(key->Data().GetKeyType(), kKeyTypeSecret);
  ordane::ClearErrorOnReturn clear;
  args.GetReturnValue().Set(
      X509_verify(cert->get(), key->Data().GetAsymmetricKey().get()) == 1);
}

void SerialNumber(const FunctionCallbackInfo<Value>& args) {
  X509Certificate* cert = Unwrap(args);
  if (cert == nullptr) return;
  ReturnText(args, SerialNumberText(cert->get()));
}

// Accepts PEM or DER, trying PEM first. From a PEM bundle only the first certificate is read.
void ParseX509(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsArrayBufferView());
  ArrayBufferOrViewContents contents(args[0]);
  ordane::MarkPopErrorOnReturn mark;
  // The BIO reads the caller's bytes in place, without a copy, so the view has to stay valid until
  // parsing is done.
  ordane::BIOPointer bio(BIO_new_mem_buf(contents.data(),
                                         static_cast<int>(contents.size())));
  if (!bio) return ThrowCryptoError(env, ERR_get_error());
  X509Pointer cert(PEM_read_bio_X509_AUX(bio.get(), nullptr, NoPassword, nullptr));
  if (!cert) {
    // Drops the errors of the PEM attempt, so that if DER fails too, the exception describes the
    // DER failure. The PEM reader has consumed input by then, and the reset rewinds the read-only
    // BIO to its first byte.
    ERR_clear_error();
    BIO_reset(bio.get());
    cert.reset(d2i_X509_bio(bio.get(), nullptr));
  }
  if (!cert) return ThrowCryptoError(env, ERR_get_error());
  Local<Object> handle;
  if (X509Certificate::New(env, std::move(cert)).ToLocal(&handle))
    args.GetReturnValue().Set(handle);
}

}  // namespace

X509Certificate::X509Certificate(Environment* env, Local<Object> object,
                                 std::shared_ptr<ManagedX509> cert,
                                 BaseObjectPtr<X509Certificate> issuer)
    : BaseObject(env, object),
      cert_(std::move(cert)),
      issuer_cert_(std::move(issuer)) {
  // Leaves the native object's lifetime to its JavaScript wrapper: it goes once the wrapper is
  // collected. An issuer held by another certificate lives on through issuer_cert_.
  MakeWeak();
}

// Builds the handle for a certificate and, by recursion, one for each chain entry from index first
// onwards. With a chain of A and B and first at 0, the result links to A and A links to B; the
// call for B gets first at 2 and stops. The recursion is as deep as the remaining chain is long. A
// failure at any level makes the whole result empty.
MaybeLocal<Object> X509Certificate::NewShared(
    Environment* env, std::shared_ptr<ManagedX509> cert,
    STACK_OF(X509)* issuer_chain, int first) {
  EscapableHandleScope scope(env->isolate());
  Local<Object> instance;
  if (!env->isolate_data()
           ->x509_constructor_template()
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&instance)) {
    return {};
  }
  BaseObjectPtr<X509Certificate> issuer;
  // Links follow the position in the chain alone; whether an entry really issued the one before it
  // is not tested here.
  if (issuer_chain != nullptr && first < sk_X509_num(issuer_chain)) {
    // The chain stays with its owner, so each issuer handle gets its own duplicate.
    X509Pointer copy(X509_dup(sk_X509_value(issuer_chain, first)));
    if (!copy) return {};
    Local<Object> issuer_obj;
    if (!NewShared(env, std::make_shared<ManagedX509>(std::move(copy)),
                   issuer_chain, first + 1)
             .ToLocal(&issuer_obj)) {
      return {};
    }
    // The local handle ends with this scope, so the strong pointer has to take over the issuer
    // before the function returns.
    issuer.reset(
        static_cast<X509Certificate*>(BaseObject::FromJSObject(issuer_obj)));
  }
  // The pointer is not kept because the new object attaches itself to the instance, which controls
  // its lifetime from here on.
  new X509Certificate(env, instance, std::move(cert), std::move(issuer));
  return scope.Escape(instance);
}

// Carries a certificate between threads by sharing the ManagedX509, not by encoding and parsing it
// again. The issuer link does not travel, so getIssuerCert on the received handle gives undefined.
class X509Certificate::TransferData final : public worker::TransferData {
 public:
  explicit TransferData(std::shared_ptr<ManagedX509> cert) : cert_(std::move(cert)) {}

  BaseObjectPtr<BaseObject> Deserialize(Environment* env, Local<Context> context,
                                        std::unique_ptr<worker::TransferData> self) override {
    // The handle is created in the environment's own context, so a message port moved to another
    // context cannot receive one.
    if (context != env->context()) {
      THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
      return {};
    }
    // The handle class exists once the crypto binding is loaded, which a
    // receiving thread may not have done yet.
    if (env->isolate_data()->x509_constructor_template().IsEmpty()) {
      Isolate* isolate = env->isolate();
      // Requiring the internal module loads the binding, which is expected to run Initialize and
      // store the template. The template is tested again afterwards because NewShared would
      // otherwise instantiate an empty one.
      Local<v8::Function> require = env->principal_realm()->builtin_module_require();
      Local<Value> id = FIXED_ONE_BYTE_STRING(isolate, "internal/crypto/x509");
      if (require.IsEmpty() ||
          require->Call(context, v8::Null(isolate), 1, &id).IsEmpty() ||
          env->isolate_data()->x509_constructor_template().IsEmpty())
        return {};
    }
    Local<Object> handle;
    if (!NewShared(env, cert_, nullptr, 0).ToLocal(&handle)) return {};
    return BaseObjectPtr<BaseObject>(BaseObject::FromJSObject(handle));
  }

 private:
  std::shared_ptr<ManagedX509> cert_;
};

// Copies only the shared pointer, so the sending handle stays usable and the certificate lives
// until its last holder is gone.
std::unique_ptr<worker::TransferData> X509Certificate::CloneForMessaging() const {
  return std::make_unique<TransferData>(cert_);
}

// Takes ownership of the certificate. The chain is used from index 0, so it must begin with the
// issuer and not with the certificate itself.
MaybeLocal<Object> X509Certificate::New(Environment* env, X509Pointer cert,
                                        STACK_OF(X509)* issuer_chain) {
  return NewShared(env, std::make_shared<ManagedX509>(std::move(cert)),
                   issuer_chain, 0);
}

MaybeLocal<Object> X509Certificate::GetCert(Environment* env, SSL* ssl) {
  X509* own = ssl == nullptr ? nullptr : SSL_get_certificate(ssl);
  if (own == nullptr) return {};
  // SSL_get_certificate lends its pointer, which the session still owns, so the handle receives a
  // duplicate.
  X509Pointer copy(X509_dup(own));
  if (!copy) return {};
  return New(env, std::move(copy));
}

MaybeLocal<Object> X509Certificate::GetPeerCert(Environment* env, SSL* ssl,
                                                bool is_server) {
  ordane::ClearErrorOnReturn clear;
  if (ssl == nullptr) return {};
  // On a server, OpenSSL leaves the client's certificate out of the peer chain, so it is fetched
  // separately and the chain starts at the first issuer. On a client, the chain includes the
  // server's certificate at index 0.
  X509Pointer cert(is_server ? SSL_get1_peer_certificate(ssl) : nullptr);
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
  if (!cert && (chain == nullptr || sk_X509_num(chain) == 0)) return {};
  int first = 0;
  if (!cert) {
    X509* leaf = sk_X509_value(chain, 0);
    // The chain owns its entries, while the smart pointer will release one reference, so that
    // reference is added first.
    X509_up_ref(leaf);
    cert.reset(leaf);
    // Skips the leaf when linking issuers, or the certificate would become its own issuer. For a
    // chain of leaf and CA, the CA at index 1 becomes the issuer; for a leaf alone, 1 is not below
    // the count of 1 and the chain is dropped.
    first = 1;
  }
  if (chain != nullptr && first >= sk_X509_num(chain)) chain = nullptr;
  return NewShared(env, std::make_shared<ManagedX509>(std::move(cert)), chain,
                   first);
}

void X509Certificate::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  IsolateData* isolate_data = env->isolate_data();
  Local<FunctionTemplate> t = isolate_data->x509_constructor_template();
  // The template is built once and shared through the isolate data, while parseX509 and the
  // constants are set on every target passed in.
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, nullptr);
    t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    t->SetClassName(OneByteString(isolate, "X509Certificate"));
    SetProtoMethodNoSideEffect(isolate, t, "subject", TextGetter<SubjectOf>);
    SetProtoMethodNoSideEffect(isolate, t, "subjectAltName",
                               TextGetter<SubjectAltNameText>);
    SetProtoMethodNoSideEffect(isolate, t, "infoAccess",
                               TextGetter<InfoAccessText>);
    SetProtoMethodNoSideEffect(isolate, t, "issuer", TextGetter<IssuerOf>);
    SetProtoMethodNoSideEffect(isolate, t, "validTo", TextGetter<ValidToOf>);
    SetProtoMethodNoSideEffect(isolate, t, "validFrom", TextGetter<ValidFromOf>);
    SetProtoMethodNoSideEffect(isolate, t, "validToDate",
                               DateGetter<X509_get0_notAfter>);
    SetProtoMethodNoSideEffect(isolate, t, "validFromDate",
                               DateGetter<X509_get0_notBefore>);
    SetProtoMethodNoSideEffect(isolate, t, "signatureAlgorithm",
                               TextGetter<SignatureAlgorithmOf>);
    SetProtoMethodNoSideEffect(isolate, t, "signatureAlgorithmOid",
                               TextGetter<SignatureAlgorithmOidOf>);
    SetProtoMethodNoSideEffect(isolate, t, "fingerprint", TextGetter<Sha1Of>);
    SetProtoMethodNoSideEffect(isolate, t, "fingerprint256",
                               TextGetter<Sha256Of>);
    SetProtoMethodNoSideEffect(isolate, t, "fingerprint512",
                               TextGetter<Sha512Of>);
    SetProtoMethodNoSideEffect(isolate, t, "keyUsage", KeyUsage);
    SetProtoMethodNoSideEffect(isolate, t, "serialNumber", SerialNumber);
    SetProtoMethodNoSideEffect(isolate, t, "pem", TextGetter<PemOf>);
    SetProtoMethodNoSideEffect(isolate, t, "raw", Der);
    SetProtoMethodNoSideEffect(isolate, t, "publicKey", PublicKey);
    SetProtoMethodNoSideEffect(isolate, t, "checkCA", CheckCA);
    SetProtoMethodNoSideEffect(isolate, t, "checkHost",
                               CheckSubject<SubjectCheck::kHost>);
    SetProtoMethodNoSideEffect(isolate, t, "checkEmail",
                               CheckSubject<SubjectCheck::kEmail>);
    SetProtoMethodNoSideEffect(isolate, t, "checkIP",
                               CheckSubject<SubjectCheck::kIP>);
    SetProtoMethodNoSideEffect(isolate, t, "checkIssued", CheckIssued);
    SetProtoMethodNoSideEffect(isolate, t, "checkPrivateKey", CheckPrivateKey);
    // The JavaScript name is verify, although the callback is called CheckPublicKey.
    SetProtoMethodNoSideEffect(isolate, t, "verify", CheckPublicKey);
    SetProtoMethodNoSideEffect(isolate, t, "toLegacy", ToLegacy);
    SetProtoMethodNoSideEffect(
        isolate, t, "getIssuerCert", [](const FunctionCallbackInfo<Value>& args) {
          X509Certificate* cert = Unwrap(args);
          if (cert == nullptr || !cert->issuer_cert_) return;
          // Returns the wrapper of the issuer already held, so repeated calls give the same
          // JavaScript object.
          args.GetReturnValue().Set(cert->issuer_cert_->object());
        });
    // Stored only after all methods are in place, because V8 does not allow a function template to
    // change once it has been instantiated.
    isolate_data->set_x509_constructor_template(t);
  }
  SetMethodNoSideEffect(context, target, "parseX509", ParseX509);
  PropertyAttribute attributes =
      static_cast<PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
  // These values are the bits that checkHost, checkEmail and checkIP accept as their second
  // argument. They are read-only and cannot be deleted, so scripts cannot alter them.
  auto define = [&](const char* name, int value) {
    Ignore(target->DefineOwnProperty(context, OneByteString(isolate, name),
                                     Integer::New(isolate, value), attributes));
  };
  define("X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT",
         X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT);
  define("X509_CHECK_FLAG_NEVER_CHECK_SUBJECT",
         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
  define("X509_CHECK_FLAG_NO_WILDCARDS", X509_CHECK_FLAG_NO_WILDCARDS);
  define("X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS",
         X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  define("X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS",
         X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS);
  define("X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS",
         X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS);
}

void X509Certificate::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(ParseX509);
}

}  // namespace vorn::crypto
