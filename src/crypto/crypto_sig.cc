// Streaming signing and verification (createSign / createVerify) and the
// one-shot signature job behind crypto.sign / crypto.verify.
#include "crypto/crypto_sig.h"

#include <openssl/rsa.h>

#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Value;

using EVPKeyPointer = ordane::EVPKeyPointer;

namespace {

// Turns a SignBase error code into a script exception, or does nothing for kSignErrorNone. Three
// of the failures throw at once with a fixed code and text. The others choose a fallback text and
// leave the switch, so that OpenSSL's own error can be reported in preference to it.
void CheckThrow(Environment* env, SignBase::Error error) {
  v8::HandleScope scope(env->isolate());
  const char* fallback = nullptr;
  switch (error) {
    case SignBase::kSignErrorNone:
      return;
    case SignBase::kSignErrorUnknownDigest:
      return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest");
    case SignBase::kSignErrorNotInitialised:
      return THROW_ERR_CRYPTO_INVALID_STATE(env, "Not initialised");
    case SignBase::kSignErrorMalformedSignature:
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Malformed signature");
    case SignBase::kSignErrorInit:
      fallback = "EVP_SignInit_ex failed";
      break;
    case SignBase::kSignErrorUpdate:
      fallback = "EVP_SignUpdate failed";
      break;
    case SignBase::kSignErrorPrivateKey:
      fallback = "PEM_read_bio_PrivateKey failed";
      break;
    case SignBase::kSignErrorPublicKey:
      fallback = "PEM_read_bio_PUBKEY failed";
      break;
  }
  // Takes the oldest queued OpenSSL error. The queue may be empty when the failure came from a
  // check outside OpenSSL, and then the fallback text is thrown. The callers hold a
  // ClearErrorOnReturn, so what stays queued does not leak into a later operation.
  unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
  if (err != 0) return ThrowCryptoError(env, err);
  THROW_ERR_CRYPTO_OPERATION_FAILED(env, fallback);
}

// Undefined means the script chose no padding, so the key's own default applies. Another value
// must already be an int32: the CHECK aborts the process instead of throwing.
int GetPaddingFromJS(const EVPKeyPointer& key, Local<Value> value) {
  if (value->IsUndefined()) return key.getDefaultSignPadding();
  CHECK(value->IsInt32());
  return value.As<v8::Int32>()->Value();
}

// An absent salt length has to stay distinct from 0, which is itself a usable PSS salt length, so
// undefined becomes nullopt and not a number.
std::optional<int> GetSaltLenFromJS(Local<Value> value) {
  if (value->IsUndefined()) return std::nullopt;
  CHECK(value->IsInt32());
  return value.As<v8::Int32>()->Value();
}

// Maps 0 to DER and 1 to P1363. Other integers, for example 2 or -1, become kSigEncInvalid, which
// the callers turn into a range error. Undefined is not accepted here and fails the CHECK.
DSASigEnc GetDSASigEncFromJS(Local<Value> value) {
  CHECK(value->IsInt32());
  int32_t encoding = value.As<v8::Int32>()->Value();
  if (encoding == 0) return kSigEncDER;
  if (encoding == 1) return kSigEncP1363;
  return kSigEncInvalid;
}

// A P1363 signature as DER for DSA and EC keys; other keys' signatures
// pass unchanged (as a view). Empty when the length is wrong.
ByteSource ConvertSignatureToDER(const EVPKeyPointer& key, ByteSource&& sig) {
  // n is the byte length of r, and equally of s: 32 for a P-256 key, so its P1363 signature has 64
  // bytes. No value means that signatures of this key are not r/s pairs.
  std::optional<unsigned int> n = key.getBytesOfRS();
  if (!n.has_value()) return std::move(sig);
  ordane::DataPointer der = ordane::p1363ToDer(sig.view(), *n);
  if (!der) return ByteSource();
  return ByteSource::Allocated(std::move(der));
}

// The opposite direction, from a DER sequence to r and s side by side. An empty result stands for
// failure, and a key without r/s pairs gives one too, so the callers test the kind of key first.
ByteSource ConvertSignatureToP1363(const EVPKeyPointer& key,
                                   const ByteSource& der) {
  std::optional<unsigned int> n = key.getBytesOfRS();
  if (!n.has_value()) return ByteSource();
  // Both halves have a fixed width, however short DER made the two integers: with n = 66 for P-521
  // the result has 132 bytes.
  ordane::DataPointer out = ordane::DataPointer::Alloc(2 * *n);
  if (!out || !ordane::extractP1363(der.view(), out.data<unsigned char>(), *n)) {
    return ByteSource();
  }
  return ByteSource::Allocated(std::move(out));
}

// Signs a finished digest with the key's pkey context.
ordane::DataPointer SignDigest(const EVPKeyPointer& key, const EVP_MD* md,
                               const ordane::DataPointer& digest, int padding,
                               std::optional<int> salt) {
  ordane::EVPKeyCtxPointer ctx = key.newCtx();
  if (ctx.initForSign() <= 0) return {};
  // Padding belongs to a signing operation, so it can be set only after initForSign has chosen
  // one, and it has a meaning only for RSA keys.
  if (key.isRsaVariant() &&
      !ordane::EVPKeyCtxPointer::setRsaPadding(ctx.get(), padding, salt)) {
    return {};
  }
  // The input is already hashed, so the context has to be told which hash made it. RSA PKCS#1
  // v1.5, for instance, writes the hash's identifier into the signature.
  if (!ctx.setSignatureMd(md)) return {};
  return ctx.sign({digest.data<unsigned char>(), digest.size()});
}

}  // namespace

// ---------------------------------------------------------------------------
// Streams

SignBase::SignBase(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  // The native object lives as long as its script object and is freed after that one is collected,
  // which is why New can drop the pointer it creates.
  MakeWeak();
}

// Starts a digest. Calling it while one is in progress fails the CHECK and aborts; after a final
// call has taken the context away it may be called again. An unknown name leaves mdctx_ empty.
SignBase::Error SignBase::Init(const char* name) {
  CHECK(!mdctx_);
  // Two spellings of an alias for SHA-1 are resolved by hand; a mixed form such as "Dss1" goes to
  // the ordinary lookup by name.
  const EVP_MD* md = (strcmp(name, "dss1") == 0 || strcmp(name, "DSS1") == 0)
                         ? EVP_sha1()
                         : ordane::getDigestByName(name);
  if (md == nullptr) return kSignErrorUnknownDigest;
  mdctx_ = ordane::EVPMDCtxPointer::New();
  if (!mdctx_.digestInit(md)) {
    // A context that failed to start must not stay behind, because Update and the final methods
    // take a non-null mdctx_ as the sign that a digest is running.
    mdctx_.reset();
    return kSignErrorInit;
  }
  return kSignErrorNone;
}

// May be called repeatedly, the pieces being hashed as one message. It reports
// kSignErrorNotInitialised both before Init and after the final call, which moves mdctx_ out of
// the object.
SignBase::Error SignBase::Update(const unsigned char* data, size_t size) {
  if (!mdctx_) return kSignErrorNotInitialised;
  if (!mdctx_.digestUpdate({data, size})) return kSignErrorUpdate;
  return kSignErrorNone;
}

namespace {

// Shared body of the two init methods; T selects the native class expected behind the receiver. A
// receiver with no native object makes the call return without an exception.
template <typename T>
void StreamInit(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  T* self = BaseObject::FromJSObject<T>(args.This());
  if (self == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  Utf8Value name(env->isolate(), args[0]);
  SignBase::Error error = self->Init(*name);
  // Handled before CheckThrow because the digest's name is at hand here and can go into the
  // message.
  if (error == SignBase::kSignErrorUnknownDigest) {
    return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
  }
  CheckThrow(env, error);
}

// Shared body of the two update methods. The size is checked before the digest is touched, so an
// oversized chunk throws and leaves the stream as it was.
template <typename T>
void StreamUpdate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  T* self = BaseObject::FromJSObject<T>(args.This());
  if (self == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  ArrayBufferOrViewContents data(args[0]);
  if (!data.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "data is too long");
  }
  CheckThrow(env, self->Update(data.data(), data.size()));
}

}  // namespace

void Sign::New(const FunctionCallbackInfo<Value>& args) {
  new Sign(Environment::GetCurrent(args), args.This());
}

void Sign::SignInit(const FunctionCallbackInfo<Value>& args) {
  StreamInit<Sign>(args);
}

void Sign::SignUpdate(const FunctionCallbackInfo<Value>& args) {
  StreamUpdate<Sign>(args);
}

// sign(key x5, padding, saltLength, dsaEncoding) -> Buffer
void Sign::SignFinal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Sign* self = BaseObject::FromJSObject<Sign>(args.This());
  if (self == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  unsigned int offset = 0;
  // Reading the key moves offset past the arguments it takes. With five of them, the padding is
  // args[5], the salt length args[6] and the encoding args[7].
  KeyObjectData data = KeyObjectData::GetPrivateKeyFromJs(args, &offset, true);
  if (!data) return;
  const EVPKeyPointer& key = data.GetAsymmetricKey();
  if (!key) return;
  // Keys such as Ed25519 sign the message itself and not a digest prepared in advance, so a
  // streaming object cannot serve them; the job below can.
  if (key.isOneShotVariant()) return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(env);
  int padding = GetPaddingFromJS(key, args[offset]);
  std::optional<int> salt = GetSaltLenFromJS(args[offset + 1]);
  DSASigEnc encoding = GetDSASigEncFromJS(args[offset + 2]);
  if (encoding == kSigEncInvalid) {
    return THROW_ERR_OUT_OF_RANGE(env, "invalid signature encoding");
  }
  if (!self->mdctx_) return CheckThrow(env, kSignErrorNotInitialised);
  // Taking the context out ends the stream whatever happens next: a second sign() without a new
  // init reports "Not initialised". The argument errors above return before this point and leave
  // the digest in place.
  ordane::EVPMDCtxPointer mdctx = std::move(self->mdctx_);
  if (!key.validateDsaParameters()) {
    return CheckThrow(env, kSignErrorPrivateKey);
  }
  ordane::DataPointer digest = mdctx.digestFinal(mdctx.getExpectedSize());
  ordane::DataPointer signature;
  if (digest) {
    signature = SignDigest(key, mdctx.getDigest(), digest, padding, salt);
  }
  // One code covers a digest that could not be finished and a signature that could not be made.
  // CheckThrow prefers OpenSSL's queued error, which tells them apart.
  if (!signature) return CheckThrow(env, kSignErrorPrivateKey);
  ByteSource out = ByteSource::Allocated(std::move(signature));
  // The signature is DER at this point for DSA and EC keys. The second test keeps RSA out: its
  // signature goes back unchanged even when P1363 was asked for.
  if (encoding == kSigEncP1363 && key.getBytesOfRS().has_value()) {
    out = ConvertSignatureToP1363(key, out);
    if (out.empty()) return CheckThrow(env, kSignErrorPrivateKey);
  }
  Local<Object> buffer;
  if (out.ToBuffer(env).ToLocal(&buffer)) args.GetReturnValue().Set(buffer);
}

void Verify::New(const FunctionCallbackInfo<Value>& args) {
  new Verify(Environment::GetCurrent(args), args.This());
}

void Verify::VerifyInit(const FunctionCallbackInfo<Value>& args) {
  StreamInit<Verify>(args);
}

void Verify::VerifyUpdate(const FunctionCallbackInfo<Value>& args) {
  StreamUpdate<Verify>(args);
}

// verify(key x5, signature, padding, saltLength, dsaEncoding) -> boolean
void Verify::VerifyFinal(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Verify* self = BaseObject::FromJSObject<Verify>(args.This());
  if (self == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  unsigned int offset = 0;
  // A private key is accepted too, since it includes the public half. With five key arguments the
  // signature is args[5] and the encoding args[8].
  KeyObjectData data = KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &offset);
  if (!data) return;
  const EVPKeyPointer& key = data.GetAsymmetricKey();
  if (!key) return;
  if (key.isOneShotVariant()) return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(env);
  ArrayBufferOrViewContents sig_contents(args[offset]);
  if (!sig_contents.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");
  }
  int padding = GetPaddingFromJS(key, args[offset + 1]);
  std::optional<int> salt = GetSaltLenFromJS(args[offset + 2]);
  DSASigEnc encoding = GetDSASigEncFromJS(args[offset + 3]);
  if (encoding == kSigEncInvalid) {
    return THROW_ERR_OUT_OF_RANGE(env, "invalid signature encoding");
  }
  ByteSource signature = sig_contents.ToByteSource();
  // OpenSSL verifies DSA and ECDSA signatures in DER form, so P1363 input is converted first. A
  // wrong length throws instead of answering false: a P-256 key wants 64 bytes, and 63 give
  // "Malformed signature".
  if (encoding == kSigEncP1363) {
    signature = ConvertSignatureToDER(key, std::move(signature));
    if (signature.empty()) {
      return CheckThrow(env, kSignErrorMalformedSignature);
    }
  }
  if (!self->mdctx_) return CheckThrow(env, kSignErrorNotInitialised);
  // As in SignFinal, the stream is spent from here on, whether or not the signature turns out to
  // match.
  ordane::EVPMDCtxPointer mdctx = std::move(self->mdctx_);
  ordane::DataPointer digest = mdctx.digestFinal(mdctx.getExpectedSize());
  if (!digest) return CheckThrow(env, kSignErrorPublicKey);
  bool ok = false;
  ordane::EVPKeyCtxPointer ctx = key.newCtx();
  if (ctx) {
    int init = ctx.initForVerify();
    // OpenSSL returns -2 for an operation the key type does not support, which is thrown as a
    // misuse. The other setup failures leave ok false and so look like a signature that does not
    // match.
    if (init == -2) return CheckThrow(env, kSignErrorPublicKey);
    if (init > 0 &&
        (!key.isRsaVariant() ||
         ordane::EVPKeyCtxPointer::setRsaPadding(ctx.get(), padding, salt)) &&
        ctx.setSignatureMd(mdctx.getDigest())) {
      ok = ctx.verify(signature.view(),
                      {digest.data<unsigned char>(), digest.size()});
    }
  }
  args.GetReturnValue().Set(ok);
}

namespace {

// Defines a number that scripts can neither overwrite nor delete; a failure to define it is
// ignored.
void SetConstant(Environment* env, Local<Object> target, const char* name,
                 int value) {
  Ignore(target->DefineOwnProperty(
      env->context(), OneByteString(env->isolate(), name),
      v8::Integer::New(env->isolate(), value),
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)));
}

// Builds the script class for one stream type. The internal field count has to be set on the
// template before instances exist, because BaseObject keeps its native pointer in such a field.
template <typename T>
void InitializeStream(Environment* env, Local<Object> target, const char* name,
                      v8::FunctionCallback new_fn, v8::FunctionCallback init,
                      v8::FunctionCallback update, const char* final_name,
                      v8::FunctionCallback final_fn) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, new_fn);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "init", init);
  SetProtoMethod(isolate, t, "update", update);
  SetProtoMethod(isolate, t, final_name, final_fn);
  SetConstructorFunction(env->context(), target, name, t);
}

}  // namespace

// Besides the Sign class this installs the job and the constants that verification uses as well,
// so Verify::Initialize alone does not provide them.
void Sign::Initialize(Environment* env, Local<Object> target) {
  InitializeStream<Sign>(env, target, "Sign", New, SignInit, SignUpdate,
                         "sign", SignFinal);
  SignJob::Initialize(env, target);
  SetConstant(env, target, "kSignJobModeSign", SignConfig::kSign);
  SetConstant(env, target, "kSignJobModeVerify", SignConfig::kVerify);
  SetConstant(env, target, "kSigEncDER", kSigEncDER);
  SetConstant(env, target, "kSigEncP1363", kSigEncP1363);
  SetConstant(env, target, "RSA_PKCS1_PSS_PADDING", RSA_PKCS1_PSS_PADDING);
}

// Names the same callbacks that Initialize hands to V8. The two lists have to be kept in step when
// a method is added.
void Sign::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(SignInit);
  registry->Register(SignUpdate);
  registry->Register(SignFinal);
  SignJob::RegisterExternalReferences(registry);
}

void Verify::Initialize(Environment* env, Local<Object> target) {
  InitializeStream<Verify>(env, target, "Verify", New, VerifyInit,
                           VerifyUpdate, "verify", VerifyFinal);
}

void Verify::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(VerifyInit);
  registry->Register(VerifyUpdate);
  registry->Register(VerifyFinal);
}

// ---------------------------------------------------------------------------
// The one-shot job:
// SignJob(jobMode, mode, key x5, data, algorithm, saltLength, padding,
//         dsaEncoding, context[, signature])

namespace {

// Encodings of small-order points, which OpenSSL's EdDSA verification
// accepts but which prove nothing about the signer.
constexpr unsigned char kEd25519SmallOrder[][32] = {
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
    {0},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0xfa},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x85},
    {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
};

// Compares the whole encoding byte for byte, sign bit included, so a point that differs only in
// that bit needs an entry of its own. Table rows with fewer than 32 initialisers are filled up
// with zeros by the language. Other key types and other lengths give false.
bool IsSmallOrderEdDsaPoint(int id, const unsigned char* p, size_t len) {
  if (id == EVP_PKEY_ED25519 && len == 32) {
    for (const auto& entry : kEd25519SmallOrder) {
      if (memcmp(entry, p, 32) == 0) return true;
    }
    return false;
  }
  if (id == EVP_PKEY_ED448 && len == 57) {
    // y = 1, y = p - 1, y = 0 (either sign of x); p = 2^448 - 2^224 - 1.
    unsigned char one[57] = {1};
    unsigned char zero[57] = {0};
    unsigned char zero_neg[57] = {0};
    zero_neg[56] = 0x80;
    // Little-endian p - 1. Starting from 56 bytes of 0xff (2^448 - 1), subtracting 2^224 clears
    // bit 224, the lowest bit of byte 28, and gives p. Subtracting 1 more clears the lowest bit of
    // byte 0. Byte 56 holds only the sign of x, here 0.
    unsigned char minus_one[57];
    memset(minus_one, 0xff, 56);
    minus_one[0] = 0xfe;
    minus_one[28] = 0xfe;
    minus_one[56] = 0;
    return memcmp(p, one, 57) == 0 || memcmp(p, zero, 57) == 0 ||
           memcmp(p, zero_neg, 57) == 0 || memcmp(p, minus_one, 57) == 0;
  }
  return false;
}

// An asynchronous job outlives this call, and the script could change or detach its buffer
// meanwhile, so the bytes are copied. A synchronous job finishes before the script runs again and
// can read them in place.
ByteSource CopyOrView(const ArrayBufferOrViewContents& contents,
                      CryptoJobMode mode) {
  if (!IsCryptoJobAsync(mode)) return contents.ToByteSource();
  if (contents.size() == 0) return ByteSource();
  return contents.ToCopy();
}

}  // namespace

// Reads the script's arguments into config before the job runs; Nothing means that it must not
// run. With jobMode at args[0] and offset 1, the mode is args[1], the key args[2] to args[6], the
// data args[7] and the signature args[13].
Maybe<void> SignTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, SignConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  ordane::ClearErrorOnReturn clear;
  CHECK(args[offset]->IsUint32());
  config->mode =
      static_cast<SignConfig::Mode>(args[offset].As<v8::Uint32>()->Value());
  unsigned int key_offset = offset + 1;
  // The mode has to be known first, since it decides which kind of key is acceptable: signing
  // insists on a private key, verification takes either half.
  config->key =
      config->mode == SignConfig::kVerify
          ? KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &key_offset)
          : KeyObjectData::GetPrivateKeyFromJs(args, &key_offset, true);
  if (!config->key) return Nothing<void>();

  ArrayBufferOrViewContents data(args[offset + 6]);
  if (!CheckSize(env, data, "data is too big")) return Nothing<void>();
  config->data = CopyOrView(data, mode);

  // Without a name the digest stays null, as Ed25519 and Ed448 require, because they take no
  // separate digest.
  if (args[offset + 7]->IsString()) {
    Utf8Value name(env->isolate(), args[offset + 7]);
    config->digest = ordane::getDigestByName(*name);
    if (config->digest == nullptr) {
      THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
      return Nothing<void>();
    }
  }
  // Options of another type than expected are skipped rather than refused, and the config's
  // defaults stay: DeriveBits then uses the key's own padding, and the encoding is DER.
  if (args[offset + 8]->IsInt32()) {
    config->salt_length = GetSaltLenFromJS(args[offset + 8]);
  }
  if (args[offset + 9]->IsUint32()) {
    config->padding =
        GetPaddingFromJS(config->key.GetAsymmetricKey(), args[offset + 9]);
  }
  if (args[offset + 10]->IsUint32()) {
    config->dsa_encoding = GetDSASigEncFromJS(args[offset + 10]);
    if (config->dsa_encoding == kSigEncInvalid) {
      THROW_ERR_OUT_OF_RANGE(env, "invalid signature encoding");
      return Nothing<void>();
    }
  }
  // Undefined means no context. An empty buffer does set has_context, but DeriveBits treats it
  // like none.
  if (!args[offset + 11]->IsUndefined()) {
    ArrayBufferOrViewContents context(args[offset + 11]);
    if (context.size() > 255) {
      THROW_ERR_OUT_OF_RANGE(env, "context string must be at most 255 bytes");
      return Nothing<void>();
    }
    config->has_context = true;
    config->context = CopyOrView(context, mode);
  }
  if (config->mode == SignConfig::kVerify) {
    ArrayBufferOrViewContents signature(args[offset + 12]);
    if (!CheckSize(env, signature, "signature is too big")) {
      return Nothing<void>();
    }
    // The key data can be shared with a job on another thread, so its mutex is held while the key
    // is examined.
    KeyMutex::ScopedLock lock(config->key.mutex());
    const EVPKeyPointer& key = config->key.GetAsymmetricKey();
    // DeriveBits hands the signature to OpenSSL as it stands, so the conversion to DER happens
    // here. Unlike VerifyFinal, a wrong length does not throw: the signature becomes empty, and
    // verification answers false.
    if (key.isSigVariant() && config->dsa_encoding == kSigEncP1363) {
      std::optional<unsigned int> n = key.getBytesOfRS();
      ordane::DataPointer der;
      if (n.has_value()) {
        der = ordane::p1363ToDer({signature.data(), signature.size()}, *n);
      }
      config->signature =
          der ? ByteSource::Allocated(std::move(der)) : ByteSource();
    } else {
      config->signature = CopyOrView(signature, mode);
    }
  }
  return JustVoid();
}

// Does the signing or verifying without touching script values. A false return means the operation
// could not be carried out; a signature that does not match is a successful run whose output byte
// is 0.
bool SignTraits::DeriveBits(Environment* env, const SignConfig& config,
                            ByteSource* out, CryptoJobMode mode,
                            CryptoErrorStore* errors) {
  const EVPKeyPointer& key = config.key.GetAsymmetricKey();
  bool has_context = config.has_context && !config.context.empty();
  if (has_context) {
    // OpenSSL 3.0 ignores a context string for Ed25519 and Ed448 and would
    // sign as if none were given; refuse rather than sign something else.
    errors->Insert("Context parameter is unsupported",
                   "ERR_CRYPTO_OPERATION_FAILED");
    return false;
  }
  int padding = config.padding.value_or(key.getDefaultSignPadding());
  std::optional<int> salt = config.salt_length;
  ordane::EVPMDCtxPointer ctx = ordane::EVPMDCtxPointer::New();
  if (!ctx) return false;
  // This parameter context belongs to ctx and goes away with it, so it is not freed here. It
  // exists only after signInit or verifyInit, which is why the RSA padding is set below and not
  // earlier.
  std::optional<EVP_PKEY_CTX*> pctx;
  switch (config.mode) {
    case SignConfig::kSign:
      pctx = ctx.signInit(key.get(), config.digest);
      break;
    case SignConfig::kVerify:
      pctx = ctx.verifyInit(key.get(), config.digest);
      break;
    default:
      UNREACHABLE();
  }
  if (!pctx.has_value()) return false;
  if (key.isRsaVariant() &&
      !ordane::EVPKeyCtxPointer::setRsaPadding(*pctx, padding, salt)) {
    return false;
  }
  if (config.mode == SignConfig::kSign) {
    // Keys that take the whole message in a single call need signOneShot; the others go through
    // the ordinary digest-and-sign path.
    ordane::DataPointer signature = key.isOneShotVariant()
                                        ? ctx.signOneShot(config.data.view())
                                        : ctx.sign(config.data.view());
    if (!signature) return false;
    ByteSource result = ByteSource::Allocated(std::move(signature));
    if (key.isSigVariant() && config.dsa_encoding == kSigEncP1363) {
      result = ConvertSignatureToP1363(key, result);
      if (result.empty()) return false;
    }
    *out = std::move(result);
    return true;
  }
  ordane::DataPointer verdict = ordane::DataPointer::Alloc(1);
  *verdict.data<unsigned char>() = 0;
  // A result of 1 means valid, 0 means no match, and a negative value is an error. The last two
  // both count as not verified.
  int r = EVP_DigestVerify(ctx.get(), config.signature.data<unsigned char>(),
                           config.signature.size(),
                           config.data.data<unsigned char>(),
                           config.data.size());
  bool ok = r == 1;
  int id = key.id();
  if (ok && (id == EVP_PKEY_ED25519 || id == EVP_PKEY_ED448)) {
    // An EdDSA signature is an encoded point followed by a scalar of equal length: 2 * 32 = 64
    // bytes for Ed25519 and 2 * 57 = 114 for Ed448. The first b bytes are therefore the point to
    // examine.
    size_t b = id == EVP_PKEY_ED25519 ? 32 : 57;
    if (config.signature.size() == 2 * b) {
      if (IsSmallOrderEdDsaPoint(id, config.signature.data<unsigned char>(),
                                 b)) {
        ok = false;
      } else {
        // The public key is a point as well and is put to the same test, even though OpenSSL has
        // accepted the signature.
        ordane::DataPointer pub = key.rawPublicKey();
        if (pub && IsSmallOrderEdDsaPoint(id, pub.data<unsigned char>(),
                                          pub.size())) {
          ok = false;
        }
      }
    }
  }
  *verdict.data<unsigned char>() = ok ? 1 : 0;
  *out = ByteSource::Allocated(std::move(verdict));
  return true;
}

// Gives the script an ArrayBuffer for a signature and a boolean for a verification, read from the
// single byte that DeriveBits wrote.
MaybeLocal<Value> SignTraits::EncodeOutput(Environment* env,
                                           const SignConfig& config,
                                           ByteSource* out) {
  switch (config.mode) {
    case SignConfig::kSign:
      return out->ToArrayBuffer(env);
    case SignConfig::kVerify:
      return v8::Boolean::New(env->isolate(),
                              out->size() > 0 && out->data<unsigned char>()[0] == 1);
    default:
      UNREACHABLE();
  }
}

}  // namespace vorn::crypto
