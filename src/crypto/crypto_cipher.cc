// Streaming ciphers (CipherBase) and the cipher lists and information.
#include "crypto/crypto_cipher.h"

#include <openssl/ssl.h>

#include <cctype>

#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::ArrayBuffer;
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
// Stands for a tag length that was not given. New passes it on when the script sends -1, and
// InitAuthenticated then picks a default or refuses.
constexpr unsigned int kNoAuthTagLength = static_cast<unsigned int>(-1);

// An empty handle means that no Buffer could be made, so callers test IsEmpty() before they set a
// return value.
Local<Object> ToBufferOrThrow(Environment* env, ordane::DataPointer&& data,
                              size_t size, Secret secret) {
  Local<Object> buffer;
  if (!DataPointerToBuffer(env, std::move(data), size, secret)
           .ToLocal(&buffer)) {
    return {};
  }
  return buffer;
}

// Copies the bytes, so the caller keeps `data`; the rule about the empty handle is the same.
Local<Object> ToBufferOrThrow(Environment* env, const unsigned char* data,
                              size_t size) {
  Local<Object> buffer;
  if (!Buffer::Copy(env, reinterpret_cast<const char*>(data), size)
           .ToLocal(&buffer)) {
    return {};
  }
  return buffer;
}
}  // namespace

CipherBase::CipherBase(Environment* env, Local<Object> object, CipherKind kind)
    : BaseObject(env, object), kind_(kind) {
  MakeWeak();
}

// The mode is read from the live context, so this has to be asked before Final resets ctx_.
bool CipherBase::IsAuthenticatedMode() const {
  return ordane::Cipher::FromCtx(ctx_).isSupportedAuthenticatedMode();
}

// new CipherBase(isEncrypt, name, key, iv | null, authTagLength | -1)
void CipherBase::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // A wrong argument count or type aborts the process instead of throwing, so the script side must
  // have checked them before the call.
  CHECK_EQ(args.Length(), 5);
  CipherBase* cipher = new CipherBase(
      env, args.This(), args[0]->IsTrue() ? kCipher : kDecipher);
  Utf8Value name(env->isolate(), args[1]);
  CHECK(IsAnyBufferSource(args[2]));
  ArrayBufferOrViewContents key(args[2]);
  // OpenSSL takes key and IV lengths as int, hence the size limit on both.
  if (!key.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "key is too big");
  }
  CHECK(args[3]->IsNull() || IsAnyBufferSource(args[3]));
  // Null and an empty buffer both end up with size 0, which InitIv treats as no IV.
  ArrayBufferOrViewContents iv(args[3]->IsNull() ? Local<Value>() : args[3]);
  if (!iv.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "iv is too big");
  }
  unsigned int auth_tag_len = kNoAuthTagLength;
  if (args[4]->IsUint32()) {
    auth_tag_len = args[4].As<v8::Uint32>()->Value();
  } else {
    // Besides an unsigned length only -1 is allowed, and it leaves the sentinel in place.
    CHECK(args[4]->IsInt32() && args[4].As<Int32>()->Value() == -1);
  }
  cipher->InitIv(*name, key, iv, auth_tag_len);
}

void CipherBase::InitIv(const char* name, const ArrayBufferOrViewContents& key,
                        const ArrayBufferOrViewContents& iv,
                        unsigned int auth_tag_len) {
  // Name and IV length are checked before a context exists, so a bad argument leaves ctx_ empty.
  ordane::ClearErrorOnReturn clear;
  ordane::Cipher cipher = ordane::Cipher::FromName(name);
  if (!cipher) {
    return THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env(), "Unknown cipher");
  }
  const int expected = cipher.getIvLength();
  const bool authenticated = cipher.isSupportedAuthenticatedMode();
  const bool has_iv = iv.size() > 0;
  // For aes-256-cbc, which expects 16 bytes, a missing IV and a 12-byte IV are both refused; for
  // ECB, which expects 0, any IV is refused. Authenticated modes may depart from the reported
  // length because InitAuthenticated sets it later, so only the ChaCha20-Poly1305 maximum is
  // tested here.
  if ((!has_iv && expected != 0) ||
      (!authenticated && has_iv &&
       static_cast<int>(iv.size()) != expected) ||
      (cipher.isChaCha20Poly1305() && iv.size() > 12)) {
    return THROW_ERR_CRYPTO_INVALID_IV(env(), "Invalid initialization vector");
  }
  CommonInit(name, cipher, key, iv, auth_tag_len);
}

void CipherBase::CommonInit(const char* name, const ordane::Cipher& cipher,
                            const ArrayBufferOrViewContents& key,
                            const ArrayBufferOrViewContents& iv,
                            unsigned int auth_tag_len) {
  ordane::MarkPopErrorOnReturn mark;
  // An object serves one message: its context is set up once, and Final drops it.
  CHECK(!ctx_);
  ctx_ = ordane::CipherCtxPointer::New();
  if (!ctx_) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env(), "Failed to allocate cipher context");
  }
  const bool encrypt = kind_ == kCipher;
  // Example: aes-256-gcm with a 32-byte key and a 12-byte IV takes the one-step path below. With a
  // 16-byte IV it takes the staged path, because that length must be set before the IV is loaded.
  const bool own_key_length =
      static_cast<size_t>(cipher.getKeyLength()) == key.size();
  // The usual case (a key of the cipher's own length, no IV length to set
  // first) initialises in one step: each OpenSSL initialisation costs
  // about as much as the rest of the set-up.
  if (own_key_length && !cipher.isWrapMode() &&
      (!cipher.isSupportedAuthenticatedMode() ||
       (cipher.isGcmMode() && iv.size() == 12))) {
    if (!ctx_.init(cipher, encrypt, key.data(),
                   iv.size() > 0 ? iv.data() : nullptr)) {
      ctx_.reset();
      return ThrowCryptoError(env(), ERR_get_error(),
                              "Failed to initialize cipher");
    }
    // An authenticated cipher that gets here is GCM with a 12-byte IV, so this call leaves the IV
    // length alone and only settles the tag length.
    if (cipher.isSupportedAuthenticatedMode())
      InitAuthenticated(name, iv.size(), auth_tag_len);
    return;
  }
  // OpenSSL refuses wrap ciphers unless this flag is set before the first initialisation.
  if (cipher.isWrapMode()) ctx_.setAllowWrap();
  // Binds only the cipher and the direction. Key and IV follow in the last init, when the context
  // knows their lengths.
  if (!ctx_.init(cipher, encrypt)) {
    return ThrowCryptoError(env(), ERR_get_error(),
                            "Failed to initialize cipher");
  }
  // Has to come before the key is loaded, since CCM needs its IV and tag lengths in place by then.
  // A false result means the exception has already been thrown.
  if (cipher.isSupportedAuthenticatedMode() &&
      !InitAuthenticated(name, iv.size(), auth_tag_len)) {
    return;
  }
  // A key of the wrong size is refused here, before OpenSSL would read
  // the cipher's own key length from it. The cipher's own size needs no
  // setting (asking the provider costs more than the check).
  if (!own_key_length && !ctx_.setKeyLength(key.size())) {
    ctx_.reset();
    return THROW_ERR_CRYPTO_INVALID_KEYLEN(env(), "Invalid key length");
  }
  // The empty cipher keeps the one bound above; this step only loads the key and the IV.
  if (!ctx_.init(ordane::Cipher(), encrypt, key.data(),
                 iv.size() > 0 ? iv.data() : nullptr)) {
    ctx_.reset();
    return ThrowCryptoError(env(), ERR_get_error(),
                            "Failed to initialize cipher");
  }
}

bool CipherBase::InitAuthenticated(const char* name, size_t iv_len,
                                   unsigned int auth_tag_len) {
  // Settles the IV length, then the CCM message limit, then the tag length. Each failing branch
  // throws before it returns false, so the caller must not throw again.
  ordane::MarkPopErrorOnReturn mark;
  // GCM starts at its usual 12-byte IV; other modes' starting lengths
  // differ from what the cipher reports, so they are always set.
  const bool usual_gcm_iv = ctx_.isGcmMode() && iv_len == 12;
  if (!usual_gcm_iv && !ctx_.setIvLength(iv_len)) {
    THROW_ERR_CRYPTO_INVALID_IV(env(), "Invalid initialization vector");
    return false;
  }
  if (ctx_.isCcmMode()) {
    if (kind_ == kDecipher && ordane::isFipsEnabled()) {
      THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(
          env(), "CCM encryption not supported in FIPS mode");
      return false;
    }
    // setIvLength has already refused other lengths for CCM, so this check only guards the table
    // below.
    CHECK(iv_len >= 7 && iv_len <= 13);
    // CCM stores the message length in the 15 - iv_len bytes that the IV leaves free. An IV of 13
    // leaves 2 bytes, so 65535; 12 leaves 3, so 16777215; shorter ones leave at least 4, and the
    // limit is then the largest int.
    max_message_size_ = iv_len == 13   ? 65535
                        : iv_len == 12 ? 16777215
                                       : 2147483647;
  }
  if (auth_tag_len == kNoAuthTagLength) {
    // GCM and ChaCha20-Poly1305 fall back to the full 16-byte tag; the other modes need a length
    // from the script.
    if (ctx_.isGcmMode() || ctx_.isChaCha20Poly1305()) {
      auth_tag_len_ = 16;
      return true;
    }
    THROW_ERR_CRYPTO_INVALID_AUTH_TAG(env(), "authTagLength required for %s",
                                      name);
    return false;
  }
  bool accepted;
  // GCM lengths are checked here and merely remembered: 4, 8 and 12 to 16 pass, 10 does not. For
  // the other modes the length is set on the context, and OpenSSL decides whether it fits.
  if (ctx_.isGcmMode()) {
    accepted = auth_tag_len == 4 || auth_tag_len == 8 ||
               (auth_tag_len >= 12 && auth_tag_len <= 16);
  } else {
    accepted = ctx_.setAeadTagLength(auth_tag_len);
  }
  if (!accepted) {
    THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
        env(), "Invalid authentication tag length: %u", auth_tag_len);
    return false;
  }
  // SetAuthTag demands exactly this length, and GetAuthTag returns this many bytes.
  auth_tag_len_ = auth_tag_len;
  return true;
}

// Feeds one chunk to OpenSSL. Output goes to `engine_out` when the caller passes one and to `out`
// otherwise. kErrorMessageSize means an exception has already been thrown, while kErrorState
// leaves the throw to the caller.
CipherBase::UpdateResult CipherBase::Update(const unsigned char* data,
                                            size_t len,
                                            ordane::DataPointer* out,
                                            Local<ArrayBuffer>* engine_out,
                                            int* out_len) {
  *out_len = 0;
  // ctx_ is empty once Final has run, so a late update ends here.
  if (!ctx_ || len > kMaxInputLength) return kErrorState;
  if (ctx_.isCcmMode() && len > static_cast<size_t>(max_message_size_)) {
    THROW_ERR_CRYPTO_INVALID_MESSAGELEN(env(), "Invalid message length");
    return kErrorMessageSize;
  }
  const int block_size = ctx_.getBlockSize();
  CHECK_GT(block_size, 0);
  // Tested again with the block added, so the output size keeps to the same limit as the input.
  if (len + block_size > kMaxInputLength) return kErrorState;
  // The extra block makes room for bytes held back by earlier calls: with 15 held and 17 new ones,
  // a cipher with 16-byte blocks puts out 32, and 33 are reserved.
  size_t capacity = len + block_size;
  // Wrapping can grow the data by more than a block: AES key wrap with padding turns 17 bytes into
  // 32, past the 17 + 8 reserved above. A call without an output buffer makes OpenSSL report the
  // size it needs.
  if (kind_ == kCipher && ctx_.isWrapMode()) {
    int wrap_len = 0;
    if (!ctx_.update({data, len}, nullptr, &wrap_len)) return kErrorState;
    capacity = wrap_len;
  }
  unsigned char* memory;
  if (engine_out != nullptr) {
    // Memory the engine owns and counts: a loop of new ciphers lets the
    // collector free earlier outputs instead of growing the heap.
    if (!ArrayBuffer::MaybeNewUnmoved(
             env()->isolate(), capacity == 0 ? 1 : capacity,
             v8::BackingStoreInitializationMode::kUninitialized)
             .ToLocal(engine_out)) {
      return kErrorState;
    }
    memory = static_cast<unsigned char*>((*engine_out)->Data());
  } else {
    // Every byte the script sees is written by OpenSSL: no need to zero.
    void* made = OPENSSL_malloc(capacity == 0 ? 1 : capacity);
    if (made == nullptr) return kErrorState;
    *out = ordane::DataPointer(made, capacity);
    memory = out->data<unsigned char>();
  }
  int produced = 0;
  bool ok = ctx_.update({data, len}, memory, &produced);
  // More bytes than reserved would mean that memory has already been overwritten, so the process
  // stops.
  CHECK_LE(static_cast<size_t>(produced), capacity);
  // The buffer keeps its capacity; the script sees the produced bytes.
  *out_len = ok ? produced : 0;
  if (!ok && kind_ == kDecipher && ctx_.isCcmMode()) {
    // The tag did not match: no plaintext reaches the script, and final()
    // reports the failure.
    *out = ordane::DataPointer();
    if (engine_out != nullptr) *engine_out = Local<ArrayBuffer>();
    pending_auth_failed_ = true;
    return kSuccess;
  }
  return ok ? kSuccess : kErrorState;
}

void CipherBase::UpdateMethod(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  if (cipher == nullptr) return;
  ArrayBufferOrViewContents data(args[0]);
  if (!data.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "data is too long");
  }
  // Errors left by earlier calls must not decorate this one's failure.
  ordane::ClearErrorOnReturn clear;
  ordane::DataPointer out;
  // A decipher's output is plaintext and cleansed when freed; ciphertext
  // needs no such care and goes to engine memory.
  Local<ArrayBuffer> engine_out;
  const bool secret = cipher->kind_ == kDecipher;
  int produced = 0;
  // A null `engine_out` sends Update down its OPENSSL_malloc branch, the one for plaintext.
  UpdateResult result = cipher->Update(data.data(), data.size(), &out,
                                       secret ? nullptr : &engine_out, &produced);
  // Update has already thrown its own, more precise error.
  if (result == kErrorMessageSize) return;
  if (result != kSuccess) {
    return ThrowCryptoError(env, ERR_get_error(),
                            "Trying to add data in unsupported state");
  }
  Local<Object> buffer;
  if (secret) {
    buffer = ToBufferOrThrow(env, std::move(out), produced, Secret::kYes);
  } else if (engine_out.IsEmpty() || produced == 0) {
    // A block cipher may take input and give nothing yet, as with 5 bytes in CBC mode. The script
    // then gets an empty Buffer, and the reserved memory is left to the collector.
    buffer = ToBufferOrThrow(env, ordane::DataPointer(), 0, Secret::kNo);
  } else {
    Local<v8::Uint8Array> view;
    // The view shows the first `produced` bytes of an allocation that may be larger.
    if (Buffer::New(env, engine_out, 0, produced).ToLocal(&view)) buffer = view;
  }
  if (!buffer.IsEmpty()) args.GetReturnValue().Set(buffer);
}

bool CipherBase::Final(ordane::DataPointer* out) {
  // Ends the message and drops the context whatever the result. When deciphering in GCM and
  // similar modes, OpenSSL compares the tag in this last step, and a mismatch makes the method
  // return false.
  const bool authenticated = IsAuthenticatedMode();
  *out = ordane::DataPointer::Alloc(ctx_.getBlockSize());
  bool ok;
  if (kind_ == kDecipher && ctx_.isCcmMode()) {
    // CCM checked the tag in its single update.
    *out = ordane::DataPointer();
    ok = !pending_auth_failed_;
  } else {
    int produced = 0;
    // Puts out what was held back, plus padding: 5 bytes fed to CBC give nothing in update and 16
    // bytes here.
    ok = ctx_.update({}, out->data<unsigned char>(), &produced, true);
    CHECK_LE(static_cast<size_t>(produced), out->size());
    *out = out->resize(ok ? produced : 0);
    // The tag exists only after the last encryption step and lives in the context, so it is copied
    // out before the reset below.
    if (ok && kind_ == kCipher && authenticated) {
      CHECK_NE(auth_tag_len_, kNoAuthTagLength);
      ok = ctx_.getAeadTag(auth_tag_len_, auth_tag_);
      if (ok) auth_tag_state_ = kAuthTagComputed;
    }
  }
  // From here on Update reports a bad state and FinalMethod throws; GetAuthTag, in turn, answers
  // only once the context is gone.
  ctx_.reset();
  return ok;
}

void CipherBase::FinalMethod(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  if (cipher == nullptr) return;
  if (!cipher->ctx_) {
    return THROW_ERR_CRYPTO_INVALID_STATE(env, "Invalid state");
  }
  // Final resets ctx_, so the mode that selects the error text has to be read first.
  const bool authenticated = cipher->IsAuthenticatedMode();
  ordane::ClearErrorOnReturn clear;
  ordane::DataPointer out;
  if (!cipher->Final(&out)) {
    return ThrowCryptoError(
        env, ERR_get_error(),
        authenticated ? "Unsupported state or unable to authenticate data"
                      : "Unsupported state");
  }
  // Nothing left over (a stream mode, GCM): the script makes the empty
  // Buffer, which costs far less there.
  if (out.size() == 0) return;
  // At most one cipher block is left here, so a copy is cheap.
  Local<Object> buffer = ToBufferOrThrow(env, out.data<unsigned char>(), out.size());
  if (!buffer.IsEmpty()) args.GetReturnValue().Set(buffer);
}

void CipherBase::SetAutoPadding(const FunctionCallbackInfo<Value>& args) {
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  if (cipher == nullptr) return;
  ordane::MarkPopErrorOnReturn mark;
  // A call without an argument switches padding on; an argument other than true switches it off.
  bool padding = args.Length() < 1 || args[0]->IsTrue();
  // Without a context the answer is false, so the script can tell that a call after final() had no
  // effect.
  args.GetReturnValue().Set(cipher->ctx_ && cipher->ctx_.setPadding(padding));
}

void CipherBase::GetAuthTag(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  // The tag is ready only after final() has succeeded on an encrypting object. Before that, and on
  // a decipher, the script gets undefined.
  if (cipher == nullptr || cipher->ctx_ || cipher->kind_ != kCipher ||
      cipher->auth_tag_state_ != kAuthTagComputed) {
    return;
  }
  // Engine memory: cheaper to make than a store of our own for 16 bytes.
  Local<ArrayBuffer> store;
  Local<v8::Uint8Array> buffer;
  if (!ArrayBuffer::MaybeNewUnmoved(
           env->isolate(), cipher->auth_tag_len_,
           v8::BackingStoreInitializationMode::kUninitialized)
           .ToLocal(&store)) {
    return THROW_ERR_MEMORY_ALLOCATION_FAILED(env);
  }
  // Fills the whole uninitialised store, so no stale memory reaches the script.
  memcpy(store->Data(), cipher->auth_tag_, cipher->auth_tag_len_);
  if (Buffer::New(env, store, 0, cipher->auth_tag_len_).ToLocal(&buffer))
    args.GetReturnValue().Set(buffer);
}

void CipherBase::SetAuthTag(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  if (cipher == nullptr) return;
  // These cases answer false instead of throwing: after final(), outside the authenticated modes,
  // on an encrypting object, and once a tag has been accepted, since it cannot be replaced.
  if (!cipher->ctx_ || !cipher->IsAuthenticatedMode() ||
      cipher->kind_ != kDecipher || cipher->auth_tag_state_ != kAuthTagUnknown) {
    return args.GetReturnValue().Set(false);
  }
  ArrayBufferOrViewContents tag(args[0]);
  if (!tag.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");
  }
  // The length was fixed at construction: with the default of 16, a 12-byte tag is refused unless
  // authTagLength was 12.
  if (tag.size() != cipher->auth_tag_len_) {
    return THROW_ERR_CRYPTO_INVALID_AUTH_TAG(
        env, "Invalid authentication tag length: %u",
        static_cast<unsigned int>(tag.size()));
  }
  ordane::MarkPopErrorOnReturn mark;
  bool ok = cipher->ctx_.setAeadTag(
      {reinterpret_cast<const char*>(tag.data()), tag.size()});
  // The state changes only on success, so another tag can follow one that OpenSSL refused.
  if (ok) cipher->auth_tag_state_ = kAuthTagKnown;
  args.GetReturnValue().Set(ok);
}

void CipherBase::SetAAD(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CipherBase* cipher = BaseObject::FromJSObject<CipherBase>(args.This());
  if (cipher == nullptr) return;
  CHECK_EQ(args.Length(), 2);
  CHECK(args[1]->IsInt32());
  // A negative value means that no length was given, which matters only for CCM.
  int plaintext_len = args[1].As<Int32>()->Value();
  ArrayBufferOrViewContents aad(args[0]);
  if (!aad.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "buffer is too big");
  }
  ordane::MarkPopErrorOnReturn mark;
  if (!cipher->ctx_ || !cipher->IsAuthenticatedMode()) {
    return args.GetReturnValue().Set(false);
  }
  int out_len = 0;
  if (cipher->ctx_.isCcmMode()) {
    // CCM mixes the message length into the tag ahead of the additional data, so the length must
    // be known before any of that data goes in.
    if (plaintext_len < 0) {
      return THROW_ERR_MISSING_ARGS(
          env, "options.plaintextLength required for CCM mode with AAD");
    }
    if (plaintext_len > cipher->max_message_size_) {
      THROW_ERR_CRYPTO_INVALID_MESSAGELEN(env, "Invalid message length");
      return args.GetReturnValue().Set(false);
    }
    // A length with null input and null output only announces the size of the whole message to
    // OpenSSL.
    if (!cipher->ctx_.update({nullptr, static_cast<size_t>(plaintext_len)},
                             nullptr, &out_len)) {
      return args.GetReturnValue().Set(false);
    }
  }
  // The null output marks the input as additional data: it is authenticated but not encrypted, and
  // no bytes come back, so out_len is ignored.
  args.GetReturnValue().Set(
      cipher->ctx_.update({aad.data(), aad.size()}, nullptr, &out_len));
}

// ---------------------------------------------------------------------------
// Lists and information

void GetCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::vector<Local<Value>> names;
  // The lambda fills `names` by reference, so the array below relies on ForEach making its calls
  // before it returns.
  ordane::Cipher::ForEach([&](const char* name) {
    names.push_back(OneByteString(env->isolate(), name));
  });
  args.GetReturnValue().Set(
      v8::Array::New(env->isolate(), names.data(), names.size()));
}

void GetSSLCiphers(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ordane::MarkPopErrorOnReturn mark;
  // The list is taken from a throwaway connection object, so it reflects OpenSSL's defaults and
  // not the settings of a live TLS context.
  std::unique_ptr<SSL_CTX, ordane::FunctionDeleter<SSL_CTX, SSL_CTX_free>> ctx(
      SSL_CTX_new(TLS_method()));
  if (!ctx) return ThrowCryptoError(env, ERR_get_error(), "SSL_CTX_new");
  std::unique_ptr<SSL, ordane::FunctionDeleter<SSL, SSL_free>> ssl(
      SSL_new(ctx.get()));
  if (!ssl) return ThrowCryptoError(env, ERR_get_error(), "SSL_new");
  std::vector<Local<Value>> names;
  // Borrowed from `ssl`: it is not freed here and must be read while `ssl` is alive.
  STACK_OF(SSL_CIPHER)* ciphers = SSL_get_ciphers(ssl.get());
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); i++) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
    names.push_back(OneByteString(env->isolate(), SSL_CIPHER_get_name(cipher)));
  }
  // The TLS 1.3 suites are added from this fixed list in lower case, whatever the stack above
  // held, so another suite has to be added by hand to appear in this form.
  for (const char* name :
       {"tls_aes_256_gcm_sha384", "tls_chacha20_poly1305_sha256",
        "tls_aes_128_gcm_sha256", "tls_aes_128_ccm_8_sha256",
        "tls_aes_128_ccm_sha256"}) {
    names.push_back(OneByteString(env->isolate(), name));
  }
  args.GetReturnValue().Set(
      v8::Array::New(env->isolate(), names.data(), names.size()));
}

// getCipherInfo(nameOrNid, keyLength?, ivLength?) -> object | undefined
void GetCipherInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  ordane::MarkPopErrorOnReturn mark;
  ordane::Cipher cipher;
  if (args[0]->IsString()) {
    Utf8Value name(isolate, args[0]);
    cipher = ordane::Cipher::FromName(*name);
  } else {
    CHECK(args[0]->IsInt32());
    cipher = ordane::Cipher::FromNid(args[0].As<Int32>()->Value());
  }
  // An unknown name or number gives undefined, the same answer as a key or IV length that does not
  // fit.
  if (!cipher) return;
  int iv_length = cipher.getIvLength();
  int key_length = cipher.getKeyLength();
  // With no length to test, the cipher's own numbers are reported and no context is needed.
  if (args[1]->IsUint32() || args[2]->IsUint32()) {
    auto ctx = ordane::CipherCtxPointer::New();
    if (!ctx) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(
          env, "Failed to allocate cipher context");
    }
    if (!ctx.init(cipher, true)) return;
    if (args[1]->IsUint32()) {
      uint32_t length = args[1].As<v8::Uint32>()->Value();
      // OpenSSL decides here: a cipher with a fixed key size takes only that size, so 16 for
      // aes-256-cbc ends in undefined.
      if (!ctx.setKeyLength(length)) return;
      key_length = static_cast<int>(length);
    }
    if (args[2]->IsUint32()) {
      uint32_t length = args[2].As<v8::Uint32>()->Value();
      bool accepted;
      // The CCM range matches the check in InitAuthenticated. GCM passes with any length, OCB is
      // put to OpenSSL, and the remaining modes need their exact length, so 12 fails for a CBC
      // cipher that expects 16.
      if (cipher.isCcmMode()) {
        accepted = length >= 7 && length <= 13;
      } else if (cipher.isGcmMode()) {
        accepted = true;
      } else if (cipher.isOcbMode()) {
        accepted = ctx.setIvLength(length);
      } else {
        accepted = static_cast<int>(length) == iv_length;
      }
      if (!accepted) return;
      iv_length = static_cast<int>(length);
    }
  }
  std::string name = cipher.getName();
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  Local<Object> info = Object::New(isolate);
  // With a null prototype, lookups on the result find only the keys set below and nothing from
  // Object.prototype.
  if (info->SetPrototype(context, v8::Null(isolate)).IsNothing()) return;
  std::string_view mode = cipher.getModeLabel();
  // False means that setting a key failed, and the function then returns without a result.
  auto set = [&](const char* key, Local<Value> value) {
    return info->Set(context, OneByteString(isolate, key), value).IsJust();
  };
  if (!set("mode", OneByteString(isolate, mode)) ||
      !set("name", OneByteString(isolate, name)) ||
      !set("nid", Integer::New(isolate, cipher.getNid())) ||
      !set("keyLength", Integer::New(isolate, key_length))) {
    return;
  }
  // A block size says nothing useful about a stream mode, so the key is left out there.
  if (!cipher.isStreamMode() &&
      !set("blockSize", Integer::New(isolate, cipher.getBlockSize()))) {
    return;
  }
  // A cipher without an IV, such as one in ECB mode, shows this by lacking the key instead of
  // reporting 0.
  if (iv_length != 0 && !set("ivLength", Integer::New(isolate, iv_length))) {
    return;
  }
  args.GetReturnValue().Set(info);
}

void CipherBase::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  // A callback installed here must also be listed in RegisterExternalReferences.
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "update", UpdateMethod);
  SetProtoMethod(isolate, t, "final", FinalMethod);
  SetProtoMethod(isolate, t, "setAutoPadding", SetAutoPadding);
  // Reading the finished tag changes nothing, so V8 may be told that the call has no side effects.
  SetProtoMethodNoSideEffect(isolate, t, "getAuthTag", GetAuthTag);
  SetProtoMethod(isolate, t, "setAuthTag", SetAuthTag);
  SetProtoMethod(isolate, t, "setAAD", SetAAD);
  SetConstructorFunction(context, target, "CipherBase", t);
  SetMethodNoSideEffect(context, target, "getSSLCiphers", GetSSLCiphers);
  SetMethodNoSideEffect(context, target, "getCiphers", GetCiphers);
  SetMethodNoSideEffect(context, target, "getCipherInfo", GetCipherInfo);
}

void CipherBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // V8 needs the addresses of native callbacks to restore functions from a startup snapshot. These
  // are the ten callbacks that Initialize installs, so a new one has to go into both places.
  registry->Register(New);
  registry->Register(UpdateMethod);
  registry->Register(FinalMethod);
  registry->Register(SetAutoPadding);
  registry->Register(GetAuthTag);
  registry->Register(SetAuthTag);
  registry->Register(SetAAD);
  registry->Register(GetSSLCiphers);
  registry->Register(GetCiphers);
  registry->Register(GetCipherInfo);
}

}  // namespace vorn::crypto
