// Signed public keys and challenges (SPKAC, base64 text): verify the
// signature, export the carried public key, export the challenge.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>

#include "crypto/crypto_util.h"
#include "crypto/crypto_spkac.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_buffer.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

using SpkiPointer = ordane::Owner<NETSCAPE_SPKI, NETSCAPE_SPKI_free>;

// The SPKAC bytes, or nothing after answering an empty or oversized one.
bool ReadInput(const FunctionCallbackInfo<Value>& args, SpkiPointer* out) {
  Environment* env = Environment::GetCurrent(args);
  ArrayBufferOrViewContents input(args[0]);
  // Besides answering the script, this keeps a length of 0 from OpenSSL's decoder, which would
  // take it as a request to measure the text with strlen.
  if (input.size() == 0) {
    args.GetReturnValue().Set(String::Empty(env->isolate()));
    return false;
  }
  // The decoder takes the length as an int, so a larger size would be cut by the cast below.
  if (input.size() > INT_MAX) {
    THROW_ERR_OUT_OF_RANGE(env, "spkac is too large");
    return false;
  }
  // Text that does not decode leaves out null and the function still returns true: the callers
  // decide what to answer.
  out->reset(NETSCAPE_SPKI_b64_decode(
      reinterpret_cast<const char*>(input.data()),
      static_cast<int>(input.size())));
  return true;
}

// Checks the signature against the public key carried in the same structure, so true shows
// possession of that key and nothing about its owner. Undecodable input gives false, while empty
// input gives the empty string from ReadInput.
void VerifySpkac(const FunctionCallbackInfo<Value>& args) {
  ordane::ClearErrorOnReturn clear;
  SpkiPointer spki;
  if (!ReadInput(args, &spki)) return;
  bool ok = false;
  if (spki) {
    ordane::EVPKeyPointer key(NETSCAPE_SPKI_get_pubkey(spki.get()));
    ok = key && NETSCAPE_SPKI_verify(spki.get(), key.get()) > 0;
  }
  args.GetReturnValue().Set(ok);
}

void ExportPublicKey(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ordane::ClearErrorOnReturn clear;
  SpkiPointer spki;
  if (!ReadInput(args, &spki)) return;
  ordane::EVPKeyPointer key(spki ? NETSCAPE_SPKI_get_pubkey(spki.get())
                                 : nullptr);
  ordane::BIOPointer bio = ordane::BIOPointer::NewMem();
  if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
    return args.GetReturnValue().Set(String::Empty(env->isolate()));
  }
  // data points into memory owned by bio, so it has to be copied before bio goes out of scope.
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);  // NOLINT(runtime/int)
  Local<Object> buf;
  if (Buffer::Copy(env, data, static_cast<size_t>(len)).ToLocal(&buf))
    args.GetReturnValue().Set(buf);
}

void ExportChallenge(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ordane::ClearErrorOnReturn clear;
  SpkiPointer spki;
  if (!ReadInput(args, &spki)) return;
  unsigned char* utf8 = nullptr;
  // The length is -1 both for undecoded input and for a failed conversion, and both give an empty
  // string. A challenge of length 0 is valid and gives an empty buffer.
  int len = spki ? ASN1_STRING_to_UTF8(&utf8, spki.get()->spkac->challenge) : -1;
  if (len < 0) return args.GetReturnValue().Set(String::Empty(env->isolate()));
  Local<Object> buf;
  bool made = Buffer::Copy(env, reinterpret_cast<char*>(utf8),
                           static_cast<size_t>(len))
                  .ToLocal(&buf);
  // OpenSSL allocated this text for the caller, so it is freed whether or not the copy succeeded.
  OPENSSL_free(utf8);
  if (made) args.GetReturnValue().Set(buf);
}

}  // namespace

// The functions are marked as free of side effects, which lets a debugger evaluate them eagerly.
void SPKAC::Initialize(Environment* env, Local<Object> target) {
  Local<Context> context = env->context();
  SetMethodNoSideEffect(context, target, "certVerifySpkac", VerifySpkac);
  SetMethodNoSideEffect(context, target, "certExportPublicKey", ExportPublicKey);
  SetMethodNoSideEffect(context, target, "certExportChallenge", ExportChallenge);
}

void SPKAC::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(VerifySpkac);
  registry->Register(ExportPublicKey);
  registry->Register(ExportChallenge);
}

}  // namespace vorn::crypto
