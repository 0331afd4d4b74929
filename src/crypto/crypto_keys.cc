// Key records and key handles, and the single place where key material and
// key-encoding options arrive from scripts and leave again as PEM, DER or
// new handles.
#include "crypto/crypto_keys.h"
#include "crypto/crypto_keys_native.h"

#include <openssl/buffer.h>

#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Just;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::String;
using v8::Value;

using EVPKeyPointer = ordane::EVPKeyPointer;
using PKFormatType = EVPKeyPointer::PKFormatType;
using PKEncodingType = EVPKeyPointer::PKEncodingType;
using KeyParseError = ordane::KeyParseError;

// ---------------------------------------------------------------------------
// Key records

KeyObjectData KeyObjectData::CreateSecret(ByteSource key) {
  // The key bytes live in a shared Data block, so copying the record shares the bytes instead of
  // duplicating them. Each newly created key also gets its own mutex, which travels with those
  // copies.
  auto data = std::make_shared<Data>();
  data->symmetric_key = std::move(key);
  return KeyObjectData(kKeyTypeSecret, std::make_shared<KeyMutex>(),
                       std::move(data));
}

KeyObjectData KeyObjectData::CreateAsymmetric(KeyType type,
                                              EVPKeyPointer&& key) {
  // An empty pointer aborts here, so an asymmetric record built this way has a key behind it.
  // Callers test the parse result first and report failures themselves.
  CHECK(key);
  auto data = std::make_shared<Data>();
  data->asymmetric_key = std::move(key);
  return KeyObjectData(type, std::make_shared<KeyMutex>(), std::move(data));
}

// Gives a second record over the same key and the same mutex, differing only in its type label.
// This is how a private key is presented as public: nothing is converted or copied, and the
// private part is still in the shared data.
KeyObjectData KeyObjectData::addRefWithType(KeyType type) const {
  return KeyObjectData(type, mutex_, data_);
}

// Aborts on an empty record, so code that may hold one, such as the result of a failed parse, has
// to test the record before asking for its type.
KeyType KeyObjectData::GetKeyType() const {
  CHECK(data_);
  return key_type_;
}

// The reference points into the shared Data block and stays valid only while some record still
// holds that block. Secret records abort here, because their bytes sit in the other field.
const EVPKeyPointer& KeyObjectData::GetAsymmetricKey() const {
  CHECK_NE(key_type_, kKeyTypeSecret);
  CHECK(data_);
  return data_->asymmetric_key;
}

const unsigned char* KeyObjectData::GetSymmetricKey() const {
  CHECK_EQ(key_type_, kKeyTypeSecret);
  CHECK(data_);
  return data_->symmetric_key.data<unsigned char>();
}

// The size is in bytes. As in GetSymmetricKey, an asymmetric or empty record aborts instead of
// yielding zero.
size_t KeyObjectData::GetSymmetricKeySize() const {
  CHECK_EQ(key_type_, kKeyTypeSecret);
  CHECK(data_);
  return data_->symmetric_key.size();
}

void KeyObjectData::MemoryInfo(MemoryTracker* tracker) const {}

// ---------------------------------------------------------------------------
// Reading encodings

namespace {

bool IsNullish(Local<Value> value) {
  return value->IsNull() || value->IsUndefined();
}

// The cast does not convert, so the caller must already have established IsInt32() for the value.
int32_t Int32Of(Local<Value> value) { return value.As<v8::Int32>()->Value(); }

// Reads the two slots every encoding begins with, format then type, and moves the offset past both
// whichever branch is taken. Bad combinations abort instead of throwing, so the script side has to
// validate its options before calling in.
EVPKeyPointer::AsymmetricKeyEncodingConfig GetKeyFormatAndTypeFromJs(
    const FunctionCallbackInfo<Value>& args, unsigned int* offset,
    KeyEncodingContext context) {
  EVPKeyPointer::AsymmetricKeyEncodingConfig config;
  Local<Value> format = args[*offset];
  Local<Value> type = args[*offset + 1];
  *offset += 2;
  // An undefined format is accepted only when generating keys. It asks for key handles instead of
  // encoded output, so there is no type to read either.
  if (format->IsUndefined()) {
    CHECK_EQ(context, kKeyContextGenerate);
    CHECK(type->IsUndefined());
    config.key_object_output = true;
    return config;
  }
  CHECK(format->IsInt32());
  config.format = static_cast<PKFormatType>(Int32Of(format));
  // For raw formats the second slot does not name an encoding: it may carry the EC point form, or
  // be null or undefined when none is given.
  if (config.format == PKFormatType::RAW_PUBLIC ||
      config.format == PKFormatType::RAW_PRIVATE ||
      config.format == PKFormatType::RAW_SEED) {
    if (type->IsInt32()) {
      config.ec_point_form = Int32Of(type);
    } else {
      CHECK(IsNullish(type));
    }
    // The type slot was used for the point form, so the encoding is a fixed value that does not
    // come from the script.
    config.type = PKEncodingType::PKCS8;
    return config;
  }
  if (type->IsInt32()) {
    config.type = static_cast<PKEncodingType>(Int32Of(type));
  } else {
    // The type may be left out in just two cases: PEM input, and JWK output of a generated key.
    // PKCS1 then only fills the field. GetPublicOrPrivateKeyFromJs, for one, branches on PEM
    // before it ever looks at the type.
    CHECK((context == kKeyContextInput && config.format == PKFormatType::PEM) ||
          (context == kKeyContextGenerate &&
           config.format == PKFormatType::JWK));
    CHECK(IsNullish(type));
    config.type = PKEncodingType::PKCS1;
  }
  return config;
}

// Copies a passphrase view into cleansed-on-free memory.
bool ReadPassphrase(Environment* env, Local<Value> value,
                    ordane::DataPointer* out) {
  ArrayBufferOrViewContents contents(value);
  // A passphrase whose length does not fit a signed 32-bit integer is refused with an exception,
  // before anything is allocated.
  if (!contents.CheckSizeInt32()) {
    THROW_ERR_OUT_OF_RANGE(env, "passphrase is too big");
    return false;
  }
  *out = ordane::DataPointer::Alloc(contents.size());
  // An empty view may have no data pointer, so the copy is skipped for zero bytes.
  if (contents.size() > 0) memcpy(out->get(), contents.data(), contents.size());
  return true;
}

KeyObjectData TryParsePrivateKey(
    Environment* env, const KeyObjectData::PrivateKeyEncodingConfig& config,
    const ordane::Buffer<const unsigned char>& bytes) {
  // Drops whatever the parse leaves on the OpenSSL error queue when this function returns, so a
  // failed attempt cannot show up as the cause of a later, unrelated error. The code to report is
  // taken from the result, not from the queue.
  ordane::MarkPopErrorOnReturn mark;
  auto result = EVPKeyPointer::TryParsePrivateKey(config, bytes);
  if (result) {
    return KeyObjectData::CreateAsymmetric(kKeyTypePrivate,
                                           std::move(result.value));
  }
  // A missing passphrase gets its own error, so scripts can tell an encrypted key from a malformed
  // one and ask for the passphrase.
  if (result.error == KeyParseError::PASSPHRASE_NEEDED) {
    THROW_ERR_MISSING_PASSPHRASE(env, "Passphrase required for encrypted key");
    return {};
  }
  ThrowCryptoError(env, result.openssl_error.value_or(0),
                   "Failed to read private key");
  return {};
}

// The bytes of a key argument: a string's UTF-8 text or a view's bytes.
ByteSource KeyBytesFromJs(Environment* env, Local<Value> value) {
  // The UTF-8 text belongs to the local Utf8Value and disappears on return, hence the copy.
  // Anything that is not a string is taken to be a buffer or view, which callers have checked.
  if (value->IsString()) {
    Utf8Value text(env->isolate(), value);
    return ByteSource::CopyFrom(*text, text.length());
  }
  ArrayBufferOrViewContents contents(value);
  return contents.ToByteSource();
}

// Returns an empty record, without throwing here, when the object has no native handle behind it.
// A handle that was never initialised gives an empty record as well, so callers test the result.
KeyObjectData HandleKeyData(Local<Value> value) {
  CHECK(value->IsObject());
  KeyObjectHandle* handle = BaseObject::FromJSObject<KeyObjectHandle>(value);
  if (handle == nullptr) return {};
  return handle->Data();
}

}  // namespace

KeyObjectData::PublicKeyEncodingConfig KeyObjectData::GetPublicKeyEncodingFromJs(
    const FunctionCallbackInfo<Value>& args, unsigned int* offset,
    KeyEncodingContext context) {
  // A public encoding is just the format and type slots, so the offset advances by two.
  return GetKeyFormatAndTypeFromJs(args, offset, context);
}

// Adds the private-only slots to format and type. Input takes three slots (format, type,
// passphrase); export and generation take four, with the cipher before the passphrase. Starting at
// offset 1, input ends at 4 and generation at 5. Nothing is returned when an exception has been
// thrown, and the offset may then be partway through.
Maybe<KeyObjectData::PrivateKeyEncodingConfig>
KeyObjectData::GetPrivateKeyEncodingFromJs(
    const FunctionCallbackInfo<Value>& args, unsigned int* offset,
    KeyEncodingContext context) {
  Environment* env = Environment::GetCurrent(args);
  auto base = GetKeyFormatAndTypeFromJs(args, offset, context);
  PrivateKeyEncodingConfig config(base.key_object_output, base.format,
                                  base.type);
  config.ec_point_form = base.ec_point_form;
  // Key handles are not encrypted, so the cipher and passphrase slots are stepped over without
  // being read. They still count, which keeps the arguments behind them in place.
  if (config.key_object_output) {
    if (context != kKeyContextInput) (*offset)++;
    (*offset)++;
    return Just(std::move(config));
  }
  // Raw private keys and seeds have no encrypted form. A cipher or passphrase given with them
  // aborts, but their slots are consumed like those of the other formats.
  if (config.format == PKFormatType::RAW_PRIVATE ||
      config.format == PKFormatType::RAW_SEED) {
    if (context != kKeyContextInput) {
      CHECK(IsNullish(args[*offset]));
      (*offset)++;
    }
    CHECK(IsNullish(args[*offset]));
    (*offset)++;
    return Just(std::move(config));
  }
  // Set once a cipher is chosen, so that a cipher without a passphrase is caught below.
  bool needs_passphrase = false;
  if (context != kKeyContextInput) {
    Local<Value> cipher = args[*offset];
    if (cipher->IsString()) {
      Utf8Value name(env->isolate(), cipher);
      config.cipher = ordane::getCipherByName(*name);
      // An unknown cipher name is something a user can type, so it throws; a cipher slot of the
      // wrong type is a caller error and aborts.
      if (config.cipher == nullptr) {
        THROW_ERR_CRYPTO_UNKNOWN_CIPHER(env);
        return Nothing<PrivateKeyEncodingConfig>();
      }
      needs_passphrase = true;
    } else {
      CHECK(IsNullish(cipher));
    }
    (*offset)++;
  }
  Local<Value> passphrase = args[*offset];
  if (IsAnyBufferSource(passphrase)) {
    // Outside of input, a passphrase makes sense only together with a cipher. On input there is no
    // cipher slot, since the encoded key itself says how it was encrypted.
    if (context != kKeyContextInput) CHECK_NOT_NULL(config.cipher);
    // The config owns its copy, so it does not depend on the script's buffer staying alive or
    // unchanged.
    ordane::DataPointer copy;
    if (!ReadPassphrase(env, passphrase, &copy)) {
      return Nothing<PrivateKeyEncodingConfig>();
    }
    config.passphrase = std::move(copy);
  } else {
    // No passphrase was given, which is acceptable only if no cipher was asked for. An empty
    // buffer does count as a passphrase and takes the branch above.
    CHECK(IsNullish(passphrase) && !needs_passphrase);
  }
  (*offset)++;
  return Just(std::move(config));
}

// A key argument fills five slots: data, format, type, passphrase and named curve. Each path that
// yields a key advances the offset by five, whether in one step or, for encoded bytes, as 1 + 3 +
// 1. After a failure the offset must not be relied on, because some paths return before moving it.
KeyObjectData KeyObjectData::GetPrivateKeyFromJs(
    const FunctionCallbackInfo<Value>& args, unsigned int* offset,
    bool allow_key_object) {
  Environment* env = Environment::GetCurrent(args);
  Local<Value> data = args[*offset];
  Local<Value> format = args[*offset + 1];
  bool is_bytes = data->IsString() || IsAnyBufferSource(data);
  // A JWK is a plain object, as a key handle is, so only the format tells them apart. This test
  // has to come before the handle branch, which would find no native handle in a JWK.
  if (!is_bytes && format->IsInt32() &&
      Int32Of(format) == static_cast<int>(PKFormatType::JWK)) {
    CHECK(data->IsObject());
    *offset += 5;
    return ImportJWK(env, data.As<Object>(), kKeyTypePrivate);
  }
  if (!is_bytes) {
    // KeyObjectHandle::Init passes false, so a handle cannot be initialised from another handle;
    // other callers choose for themselves.
    CHECK(allow_key_object);
    KeyObjectData key = HandleKeyData(data);
    if (!key) return {};
    // The script side must already have turned down public and secret handles, because a wrong
    // type aborts here.
    CHECK_EQ(key.GetKeyType(), kKeyTypePrivate);
    *offset += 5;
    return key;
  }
  // Raw keys skip the encoding reader. The type and named curve slots go straight to the import,
  // and the passphrase slot between them is not looked at.
  if (format->IsInt32() &&
      (Int32Of(format) == static_cast<int>(PKFormatType::RAW_PRIVATE) ||
       Int32Of(format) == static_cast<int>(PKFormatType::RAW_SEED))) {
    KeyObjectData key = ImportRawKey(env, data, Int32Of(format),
                                     args[*offset + 2], args[*offset + 4]);
    *offset += 5;
    return key;
  }
  ByteSource bytes = KeyBytesFromJs(env, data);
  (*offset)++;
  PrivateKeyEncodingConfig config;
  if (!GetPrivateKeyEncodingFromJs(args, offset, kKeyContextInput)
           .To(&config)) {
    return {};
  }
  (*offset)++;  // named curve
  return TryParsePrivateKey(env, config, bytes.view());
}

// Uses the same five slots as GetPrivateKeyFromJs but accepts either half of a key pair. The
// returned record keeps the type that was found, so a private key comes back labelled private, and
// a caller that wants a public one relabels it with addRefWithType.
KeyObjectData KeyObjectData::GetPublicOrPrivateKeyFromJs(
    const FunctionCallbackInfo<Value>& args, unsigned int* offset) {
  Environment* env = Environment::GetCurrent(args);
  Local<Value> data = args[*offset];
  Local<Value> format = args[*offset + 1];
  bool is_bytes = data->IsString() || IsAnyBufferSource(data);
  if (!is_bytes && format->IsInt32()) {
    // Store references are turned down before the handle branch, which would otherwise treat the
    // object as a key handle.
    if (Int32Of(format) == static_cast<int>(PKFormatType::STORE)) {
      THROW_ERR_INVALID_ARG_VALUE(
          env,
          "URLs for OpenSSL STORE loaders are only accepted for private keys");
      return {};
    }
    if (Int32Of(format) == static_cast<int>(PKFormatType::JWK)) {
      CHECK(data->IsObject());
      *offset += 5;
      return ImportJWK(env, data.As<Object>(), kKeyTypePublic);
    }
  }
  if (!is_bytes) {
    KeyObjectData key = HandleKeyData(data);
    if (!key) return {};
    // Public and private handles are both accepted, since a private key also contains the public
    // part. A secret handle aborts.
    CHECK_NE(key.GetKeyType(), kKeyTypeSecret);
    *offset += 5;
    return key;
  }
  // The range covers the three raw formats as exported to scripts: 3 is raw public, 4 raw private
  // and 5 raw seed. Renumbering the formats would break this test.
  if (format->IsInt32() && Int32Of(format) >= 3 && Int32Of(format) <= 5) {
    KeyObjectData key = ImportRawKey(env, data, Int32Of(format),
                                     args[*offset + 2], args[*offset + 4]);
    *offset += 5;
    return key;
  }
  ByteSource bytes = KeyBytesFromJs(env, data);
  (*offset)++;
  // Oversized input throws before any of the parsers sees it.
  if (bytes.size() > kMaxInputLength) {
    THROW_ERR_OUT_OF_RANGE(env, "keyData is too big");
    return {};
  }
  PrivateKeyEncodingConfig config;
  if (!GetPrivateKeyEncodingFromJs(args, offset, kKeyContextInput)
           .To(&config)) {
    return {};
  }
  (*offset)++;  // named curve
  // Several parsers may be tried in turn below, and an attempt that fails on the way to a success
  // must not leave its errors queued.
  ordane::MarkPopErrorOnReturn mark;
  auto as_public = [&]() -> KeyObjectData {
    auto result = EVPKeyPointer::TryParsePublicKey(config, bytes.view());
    if (result) {
      return CreateAsymmetric(kKeyTypePublic, std::move(result.value));
    }
    ThrowCryptoError(env, result.openssl_error.value_or(0),
                     "Failed to read asymmetric key");
    return {};
  };
  // For PEM the text decides what the key is, not the type option. A public key is tried first,
  // and only when the parser does not recognise the block is it tried as a private key, with the
  // passphrase if there is one. A recognised but broken public block is reported directly, so its
  // error is not replaced by one about private keys.
  if (config.format == PKFormatType::PEM) {
    auto result = EVPKeyPointer::TryParsePublicKeyPEM(bytes.view());
    if (result) {
      return CreateAsymmetric(kKeyTypePublic, std::move(result.value));
    }
    if (result.error == KeyParseError::UNRECOGNIZED) {
      return TryParsePrivateKey(env, config, bytes.view());
    }
    ThrowCryptoError(env, result.openssl_error.value_or(0),
                     "Failed to read asymmetric key");
    return {};
  }
  switch (config.type) {
    // PKCS1 defines both a public and a private RSA structure, so the type alone does not settle
    // it and the bytes are inspected.
    case PKEncodingType::PKCS1:
      if (EVPKeyPointer::IsRSAPrivateKey(bytes.view())) {
        return TryParsePrivateKey(env, config, bytes.view());
      }
      return as_public();
    case PKEncodingType::SPKI:
      return as_public();
    // These two encodings only describe private keys, so there is no public attempt.
    case PKEncodingType::PKCS8:
    case PKEncodingType::SEC1:
      return TryParsePrivateKey(env, config, bytes.view());
    default:
      UNREACHABLE("Invalid key encoding type");
  }
}

// ---------------------------------------------------------------------------
// Writing encodings

namespace {

// Turns the writer's memory BIO into a script value, a string for PEM and a buffer for DER. An
// empty result means failure.
MaybeLocal<Value> BioToValue(Environment* env, const ordane::BIOPointer& bio,
                             PKFormatType format) {
  if (!bio) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Invalid BIO pointer");
    return {};
  }
  // The BUF_MEM still belongs to the BIO, so it is not freed here, and its bytes are copied out
  // while the caller keeps the BIO alive.
  BUF_MEM* mem = nullptr;
  BIO_get_mem_ptr(bio.get(), &mem);
  if (mem == nullptr) {
    THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Unable to create BUF_MEM pointer");
    return {};
  }
  if (format == PKFormatType::PEM) {
    return String::NewFromUtf8(env->isolate(), mem->data,
                               v8::NewStringType::kNormal,
                               static_cast<int>(mem->length))
        .FromMaybe(Local<String>());
  }
  // Only PEM and DER are written through a BIO. ToEncodedPublicKey and ToEncodedPrivateKey deal
  // with JWK before they get this far, and any other format aborts.
  CHECK_EQ(format, PKFormatType::DER);
  Local<Object> buffer;
  if (!Buffer::Copy(env, mem->data, mem->length).ToLocal(&buffer)) return {};
  return buffer;
}

MaybeLocal<Value> WritePublic(Environment* env, const EVPKeyPointer& key,
                              const KeyObjectData::PublicKeyEncodingConfig& config) {
  auto result = key.writePublicKey(config);
  if (!result) {
    ThrowCryptoError(env, result.openssl_error.value_or(0),
                     "Failed to encode public key");
    return {};
  }
  return BioToValue(env, result.value, config.format);
}

MaybeLocal<Value> WritePrivate(
    Environment* env, const EVPKeyPointer& key,
    const KeyObjectData::PrivateKeyEncodingConfig& config) {
  auto result = key.writePrivateKey(config);
  if (!result) {
    ThrowCryptoError(env, result.openssl_error.value_or(0),
                     "Failed to encode private key");
    return {};
  }
  return BioToValue(env, result.value, config.format);
}

}  // namespace

bool KeyObjectData::ToEncodedPublicKey(Environment* env,
                                       const PublicKeyEncodingConfig& config,
                                       Local<Value>* out) const {
  CHECK_NE(GetKeyType(), kKeyTypeSecret);
  // The key may be the private half of a pair. Relabelling it makes the new handle or the JWK
  // export see a public key, while the data stays shared.
  KeyObjectData as_public = addRefWithType(kKeyTypePublic);
  // The new handle refers to the same key data, so nothing is encoded or parsed again.
  if (config.key_object_output) {
    Local<Object> handle;
    if (!KeyObjectHandle::Create(env, as_public).ToLocal(&handle)) return false;
    *out = handle;
    return true;
  }
  if (config.format == PKFormatType::JWK) {
    Local<Object> target = Object::New(env->isolate());
    if (ExportJWK(env, as_public, target, false).IsNothing()) return false;
    *out = target;
    return true;
  }
  // The encoder is told which half to write by the call itself, so the original record serves as
  // well as the relabelled one.
  return WritePublic(env, GetAsymmetricKey(), config).ToLocal(out);
}

bool KeyObjectData::ToEncodedPrivateKey(Environment* env,
                                        const PrivateKeyEncodingConfig& config,
                                        Local<Value>* out) const {
  CHECK_NE(GetKeyType(), kKeyTypeSecret);
  // Follows the same three routes as ToEncodedPublicKey (handle, JWK, then PEM or DER), but with
  // the record labelled private.
  if (config.key_object_output) {
    Local<Object> handle;
    if (!KeyObjectHandle::Create(env, addRefWithType(kKeyTypePrivate))
             .ToLocal(&handle)) {
      return false;
    }
    *out = handle;
    return true;
  }
  if (config.format == PKFormatType::JWK) {
    Local<Object> target = Object::New(env->isolate());
    if (ExportJWK(env, addRefWithType(kKeyTypePrivate), target, false)
            .IsNothing()) {
      return false;
    }
    *out = target;
    return true;
  }
  return WritePrivate(env, GetAsymmetricKey(), config).ToLocal(out);
}

// ---------------------------------------------------------------------------
// Key handles

const char* GetAsymmetricKeyTypeName(int id) {
  switch (id) {
    case EVP_PKEY_RSA: return "rsa";
    case EVP_PKEY_RSA_PSS: return "rsa-pss";
    case EVP_PKEY_DSA: return "dsa";
    case EVP_PKEY_DH: return "dh";
    case EVP_PKEY_EC: return "ec";
    case EVP_PKEY_ED25519: return "ed25519";
    case EVP_PKEY_ED448: return "ed448";
    case EVP_PKEY_X25519: return "x25519";
    case EVP_PKEY_X448: return "x448";
    // Key types without a name here give null, and GetAsymmetricKeyType then leaves its return
    // value undefined instead of throwing.
    default: return nullptr;
  }
}

KeyObjectHandle::KeyObjectHandle(Environment* env, Local<Object> object)
    : BaseObject(env, object) {
  // Lets the garbage collector reclaim the wrapper once scripts drop it. The key itself lives on
  // while other records share it.
  MakeWeak();
}

Local<Function> KeyObjectHandle::Initialize(Environment* env) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = env->isolate_data()->crypto_key_object_handle_constructor();
  // The template is built once and kept in the isolate data. Create and HasInstance look it up
  // there, so handles made natively and by scripts share one constructor.
  if (t.IsEmpty()) {
    t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(
        BaseObject::kInternalFieldCount);
    // Methods that change the handle or write into an object passed to them (init, exportJwk,
    // keyDetail) must not be registered as free of side effects, since V8 may run those during
    // debugger evaluation.
    SetProtoMethod(isolate, t, "init", Init);
    SetProtoMethodNoSideEffect(isolate, t, "getKeyType", GetKeyType);
    SetProtoMethodNoSideEffect(isolate, t, "getSymmetricKeySize",
                               GetSymmetricKeySize);
    SetProtoMethodNoSideEffect(isolate, t, "getAsymmetricKeyType",
                               GetAsymmetricKeyType);
    SetProtoMethodNoSideEffect(isolate, t, "checkEcKeyData", CheckEcKeyData);
    SetProtoMethod(isolate, t, "export", Export);
    SetProtoMethod(isolate, t, "exportJwk", ExportJWK);
    SetProtoMethodNoSideEffect(isolate, t, "rawPublicKey", RawPublicKey);
    SetProtoMethodNoSideEffect(isolate, t, "rawPrivateKey", RawPrivateKey);
    SetProtoMethod(isolate, t, "keyDetail", GetKeyDetail);
    SetProtoMethod(isolate, t, "equals", Equals);
    env->isolate_data()->set_crypto_key_object_handle_constructor(t);
  }
  return t->GetFunction(env->context()).ToLocalChecked();
}

MaybeLocal<Object> KeyObjectHandle::Create(Environment* env,
                                           const KeyObjectData& key) {
  Local<FunctionTemplate> t = env->isolate_data()->crypto_key_object_handle_constructor();
  // Initialize must have run for this isolate before native code can create handles.
  CHECK(!t.IsEmpty());
  Local<Function> ctor;
  Local<Object> obj;
  if (!t->GetFunction(env->context()).ToLocal(&ctor) ||
      !ctor->NewInstance(env->context(), 0, nullptr).ToLocal(&obj)) {
    return {};
  }
  // The constructor call above ran New, which attached an empty native handle. It is filled in
  // directly here, without going through init, and shares the key data and mutex with the record
  // passed in.
  KeyObjectHandle* handle = BaseObject::FromJSObject<KeyObjectHandle>(obj);
  CHECK_NOT_NULL(handle);
  handle->data_ = key;
  return obj;
}

bool KeyObjectHandle::HasInstance(Environment* env, Local<Value> value) {
  Local<FunctionTemplate> t = env->isolate_data()->crypto_key_object_handle_constructor();
  // Before Initialize has run there is no template, and so no value can be an instance.
  return !t.IsEmpty() && t->HasInstance(value);
}

void KeyObjectHandle::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  // The pointer is not kept because the object is tied to its script wrapper, whose collection
  // ends its life.
  new KeyObjectHandle(Environment::GetCurrent(args), args.This());
}

// init(kind, ...): secret: (bytes) or (jwk, ...); public/private: the
// five key slots.
void KeyObjectHandle::Init(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  ordane::MarkPopErrorOnReturn mark;
  CHECK(args[0]->IsInt32());
  KeyType type = static_cast<KeyType>(Int32Of(args[0]));
  unsigned int offset = 1;
  switch (type) {
    case kKeyTypeSecret: {
      // The JWK form has five arguments and the plain form two. The kind is returned only for a
      // JWK that was imported successfully.
      if (args.Length() == 5 && args[2]->IsInt32() &&
          Int32Of(args[2]) == static_cast<int>(PKFormatType::JWK)) {
        CHECK(args[1]->IsObject());
        key->data_ = ImportJWK(env, args[1].As<Object>(), kKeyTypeSecret);
        if (key->data_) args.GetReturnValue().Set(kKeyTypeSecret);
        return;
      }
      CHECK_EQ(args.Length(), 2);
      ArrayBufferOrViewContents contents(args[1]);
      key->data_ = KeyObjectData::CreateSecret(contents.ToCopy());
      return;
    }
    case kKeyTypePublic:
    case kKeyTypePrivate: {
      // The kind plus the five key slots, which is why the offset starts at 1.
      CHECK_EQ(args.Length(), 6);
      bool jwk = args[2]->IsInt32() &&
                 Int32Of(args[2]) == static_cast<int>(PKFormatType::JWK);
      KeyObjectData data =
          type == kKeyTypePrivate
              ? KeyObjectData::GetPrivateKeyFromJs(args, &offset, false)
              : KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &offset);
      // The import failed. The handle is emptied so that it cannot go on holding a key from an
      // earlier init.
      if (!data) {
        key->data_ = {};
        return;
      }
      // Encoded bytes parsed as a private key are labelled private, but an imported JWK can turn
      // out to hold only the public half. Storing that would leave a handle whose type contradicts
      // the kind that was asked for.
      if (type == kKeyTypePrivate && data.GetKeyType() != kKeyTypePrivate) {
        key->data_ = {};
        return THROW_ERR_CRYPTO_INVALID_JWK(
            env, "JWK does not contain private key material");
      }
      // The reader may have found a private key. The handle is labelled public regardless, so its
      // type and export follow the public path.
      if (type == kKeyTypePublic) data = data.addRefWithType(kKeyTypePublic);
      key->data_ = data;
      if (jwk) args.GetReturnValue().Set(key->data_.GetKeyType());
      return;
    }
    default:
      UNREACHABLE();
  }
}

void KeyObjectHandle::GetKeyType(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  // The numbers are those exported as kKeyType constants: 0 secret, 1 public, 2 private. A handle
  // without a key aborts.
  args.GetReturnValue().Set(static_cast<uint32_t>(key->data_.GetKeyType()));
}

void KeyObjectHandle::GetSymmetricKeySize(
    const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  args.GetReturnValue().Set(
      static_cast<uint32_t>(key->data_.GetSymmetricKeySize()));
}

void KeyObjectHandle::GetAsymmetricKeyType(
    const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  const char* name =
      GetAsymmetricKeyTypeName(key->data_.GetAsymmetricKey().id());
  if (name != nullptr) {
    args.GetReturnValue().Set(OneByteString(args.GetIsolate(), name));
  }
}

void KeyObjectHandle::CheckEcKeyData(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  ordane::MarkPopErrorOnReturn mark;
  const EVPKeyPointer& pkey = key->data_.GetAsymmetricKey();
  CHECK_EQ(pkey.id(), EVP_PKEY_EC);
  ordane::EVPKeyCtxPointer ctx = pkey.newCtx();
  CHECK(ctx);
  // The check follows the record's label, not what the key contains: a private key relabelled as
  // public gets only the public check. A failed check returns false, and the mark above clears the
  // errors it queued.
  bool ok = key->data_.GetKeyType() == kKeyTypePrivate ? ctx.privateCheck()
                                                       : ctx.publicCheck();
  args.GetReturnValue().Set(ok);
}

void KeyObjectHandle::Export(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  KeyType type = key->data_.GetKeyType();
  Local<Value> result;
  // Secret keys have no encoding options, so a copy of the bytes is returned and the arguments are
  // ignored.
  if (type == kKeyTypeSecret) {
    Local<Object> buffer;
    if (Buffer::Copy(env,
                     reinterpret_cast<const char*>(key->data_.GetSymmetricKey()),
                     key->data_.GetSymmetricKeySize())
            .ToLocal(&buffer)) {
      args.GetReturnValue().Set(buffer);
    }
    return;
  }
  unsigned int offset = 0;
  if (type == kKeyTypePublic) {
    auto config = KeyObjectData::GetPublicKeyEncodingFromJs(args, &offset,
                                                            kKeyContextExport);
    // Every argument must have been consumed, which means two for a public key. A mismatch shows
    // that the script and this reader disagree about the layout.
    CHECK_EQ(offset, static_cast<unsigned int>(args.Length()));
    if (WritePublic(env, key->data_.GetAsymmetricKey(), config)
            .ToLocal(&result)) {
      args.GetReturnValue().Set(result);
    }
    return;
  }
  KeyObjectData::PrivateKeyEncodingConfig config;
  if (!KeyObjectData::GetPrivateKeyEncodingFromJs(args, &offset,
                                                  kKeyContextExport)
           .To(&config)) {
    return;
  }
  // Private export uses four arguments: format, type, cipher and passphrase.
  CHECK_EQ(offset, static_cast<unsigned int>(args.Length()));
  if (WritePrivate(env, key->data_.GetAsymmetricKey(), config)
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

void KeyObjectHandle::ExportJWK(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  CHECK(args[1]->IsBoolean());
  // The namespace is needed because the static method of the same name hides the free function. On
  // success the caller gets back the object it passed in.
  if (crypto::ExportJWK(env, key->data_, args[0].As<Object>(),
                        args[1]->IsTrue())
          .IsJust()) {
    args.GetReturnValue().Set(args[0]);
  }
}

namespace {

void SetRawKey(const FunctionCallbackInfo<Value>& args, bool is_public) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  ordane::DataPointer raw;
  {
    // The lock covers just the read from the key. Records made with addRefWithType share this
    // mutex, so it also excludes users of the same key under another label. The block ends before
    // any script object is created, so the lock is not held during allocation.
    KeyMutex::ScopedLock lock(key->Data().mutex());
    const EVPKeyPointer& pkey = key->Data().GetAsymmetricKey();
    raw = is_public ? pkey.rawPublicKey() : pkey.rawPrivateKey();
  }
  if (!raw) {
    return THROW_ERR_CRYPTO_OPERATION_FAILED(
        env, is_public ? "Failed to get raw public key"
                       : "Failed to get raw private key");
  }
  // The size is read first because the pointer is moved away in the same call that needs it.
  size_t size = raw.size();
  Local<Object> buffer;
  if (DataPointerToBuffer(env, std::move(raw), size,
                          is_public ? Secret::kNo : Secret::kYes)
          .ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

}  // namespace

void KeyObjectHandle::RawPublicKey(const FunctionCallbackInfo<Value>& args) {
  SetRawKey(args, true);
}

void KeyObjectHandle::RawPrivateKey(const FunctionCallbackInfo<Value>& args) {
  SetRawKey(args, false);
}

void KeyObjectHandle::GetKeyDetail(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* key = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (key == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsObject());
  Local<Object> target = args[0].As<Object>();
  // The details are written into the caller's object, which is returned only on success.
  if (GetKeyDetails(env, key->data_, target).IsJust()) {
    args.GetReturnValue().Set(target);
  }
}

void KeyObjectHandle::Equals(const FunctionCallbackInfo<Value>& args) {
  KeyObjectHandle* self = BaseObject::FromJSObject<KeyObjectHandle>(args.This());
  if (self == nullptr || !args[0]->IsObject()) return;
  KeyObjectHandle* other = BaseObject::FromJSObject<KeyObjectHandle>(args[0]);
  if (other == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  const KeyObjectData& a = self->data_;
  const KeyObjectData& b = other->data_;
  KeyType type = a.GetKeyType();
  // Scripts must compare the types before calling; handles of different types abort here instead
  // of comparing unequal.
  CHECK_EQ(type, b.GetKeyType());
  bool equal;
  if (type == kKeyTypeSecret) {
    size_t size = a.GetSymmetricKeySize();
    // Sizes are compared first, so a 16-byte and a 32-byte key differ without reading past the
    // shorter one. CRYPTO_memcmp then takes the same time wherever the bytes differ, which a plain
    // memcmp does not promise.
    equal = size == b.GetSymmetricKeySize() &&
            CRYPTO_memcmp(a.GetSymmetricKey(), b.GetSymmetricKey(), size) == 0;
  } else {
    int result = EVP_PKEY_eq(a.GetAsymmetricKey().get(),
                             b.GetAsymmetricKey().get());
    // EVP_PKEY_eq returns 1 for equal, 0 for different, -1 for different key types and -2 when the
    // comparison is not supported. Only -2 throws; 0 and -1 both become false.
    if (result == -2) return THROW_ERR_CRYPTO_UNSUPPORTED_OPERATION(env);
    equal = result == 1;
  }
  args.GetReturnValue().Set(equal);
}

// ---------------------------------------------------------------------------
// Registration

namespace {

void SetConstant(Environment* env, Local<Object> target, const char* name,
                 int value) {
  // Scripts can neither overwrite nor delete the constant.
  Ignore(target->DefineOwnProperty(
      env->context(), OneByteString(env->isolate(), name),
      v8::Integer::New(env->isolate(), value),
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete)));
}

}  // namespace

void Keys::Initialize(Environment* env, Local<Object> target) {
  // Building the handle class here also stores the template that KeyObjectHandle::Create insists
  // on, so this must run before native code hands out keys.
  Ignore(target->Set(env->context(),
                     OneByteString(env->isolate(), "KeyObjectHandle"),
                     KeyObjectHandle::Initialize(env)));
  NativeKeyObject::Initialize(env, target);
  NativeCryptoKey::Initialize(env, target);
  // These numbers are the contract with scripts. Format, encoding and key type values come back as
  // integers and are cast straight to the native enums, so an entry that differs from its enum
  // would silently select another format or type.
  static const struct {
    const char* name;
    int value;
  } constants[] = {
      {"kWebCryptoKeyFormatRaw", 0},
      {"kWebCryptoKeyFormatPKCS8", 1},
      {"kWebCryptoKeyFormatSPKI", 2},
      {"kWebCryptoKeyFormatJWK", 3},
      {"EVP_PKEY_ED25519", 1087},
      {"EVP_PKEY_ED448", 1088},
      {"EVP_PKEY_ML_DSA_44", 1457},
      {"EVP_PKEY_ML_DSA_65", 1458},
      {"EVP_PKEY_ML_DSA_87", 1459},
      {"EVP_PKEY_ML_KEM_512", 1454},
      {"EVP_PKEY_ML_KEM_768", 1455},
      {"EVP_PKEY_ML_KEM_1024", 1456},
      {"EVP_PKEY_SLH_DSA_SHA2_128F", 1461},
      {"EVP_PKEY_SLH_DSA_SHA2_128S", 1460},
      {"EVP_PKEY_SLH_DSA_SHA2_192F", 1463},
      {"EVP_PKEY_SLH_DSA_SHA2_192S", 1462},
      {"EVP_PKEY_SLH_DSA_SHA2_256F", 1465},
      {"EVP_PKEY_SLH_DSA_SHA2_256S", 1464},
      {"EVP_PKEY_SLH_DSA_SHAKE_128F", 1467},
      {"EVP_PKEY_SLH_DSA_SHAKE_128S", 1466},
      {"EVP_PKEY_SLH_DSA_SHAKE_192F", 1469},
      {"EVP_PKEY_SLH_DSA_SHAKE_192S", 1468},
      {"EVP_PKEY_SLH_DSA_SHAKE_256F", 1471},
      {"EVP_PKEY_SLH_DSA_SHAKE_256S", 1470},
      {"EVP_PKEY_X25519", 1034},
      {"EVP_PKEY_X448", 1035},
      {"kKeyEncodingPKCS1", 0},
      {"kKeyEncodingPKCS8", 1},
      {"kKeyEncodingSPKI", 2},
      {"kKeyEncodingSEC1", 3},
      {"kKeyFormatDER", 0},
      {"kKeyFormatPEM", 1},
      {"kKeyFormatJWK", 2},
      {"kKeyFormatRawPublic", 3},
      {"kKeyFormatRawPrivate", 4},
      {"kKeyFormatRawSeed", 5},
      {"kKeyFormatStore", 6},
      {"kKeyTypeSecret", 0},
      {"kKeyTypePublic", 1},
      {"kKeyTypePrivate", 2},
      {"kSigEncDER", 0},
      {"kSigEncP1363", 1},
  };
  for (const auto& constant : constants) {
    SetConstant(env, target, constant.name, constant.value);
  }
}

// A startup snapshot can only refer to native functions whose addresses are registered. This list
// has to match the callbacks in Initialize, constructor included, so a method added there needs a
// line here too.
void KeyObjectHandle::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Init);
  registry->Register(GetKeyType);
  registry->Register(GetSymmetricKeySize);
  registry->Register(GetAsymmetricKeyType);
  registry->Register(CheckEcKeyData);
  registry->Register(Export);
  registry->Register(ExportJWK);
  registry->Register(RawPublicKey);
  registry->Register(RawPrivateKey);
  registry->Register(GetKeyDetail);
  registry->Register(Equals);
}

void Keys::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // Covers the same three classes that Keys::Initialize sets up, and the two need to be kept in
  // step.
  KeyObjectHandle::RegisterExternalReferences(registry);
  NativeKeyObject::RegisterExternalReferences(registry);
  NativeCryptoKey::RegisterExternalReferences(registry);
}

}  // namespace vorn::crypto
