// Diffie-Hellman: the stateful DiffieHellman and ECDH objects, the curve
// list, and the key-agreement job behind crypto.diffieHellman(). The
// stateful objects drive OpenSSL's low-level DH and EC_KEY interfaces,
// which 3.0 deprecates but which are the only ones that hold a key pair
// that scripts may set piecemeal.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/dh.h>
#include <openssl/ec.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/crypto_keygen.h"
#include "crypto/crypto_keys.h"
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

namespace {

// Implements key agreement in two styles. DiffieHellman and ECDH wrap an OpenSSL key that script
// fills step by step: construct, generate or set keys, then compute a secret from a peer's public
// key. DHBitsJob instead takes two complete key objects and derives the secret in one operation.
// The stateful classes return their bytes through SetBuffer, with BnBytes and PointToBytes doing
// the conversion, while the job returns an ArrayBuffer. InitializeDiffieHellman and
// RegisterDiffieHellman tie the three to the binding and must stay in step.
void SetBuffer(const FunctionCallbackInfo<Value>& args,
               ordane::DataPointer&& data) {
  Environment* env = Environment::GetCurrent(args);
  size_t size = data.size();
  Local<Object> buffer;
  // A zero-length result still gives script a Buffer, one of length 0, instead of undefined.
  if (size == 0) {
    if (Buffer::New(env, 0).ToLocal(&buffer)) args.GetReturnValue().Set(buffer);
    return;
  }
  // If the Buffer cannot be made, the return value stays unset.
  if (DataPointerToBuffer(env, std::move(data), size).ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

// Big-endian bytes, filled with leading zeros up to pad. Without pad the leading zero bytes are
// dropped, so the length varies with the value and zero gives no bytes. A 31-byte number with pad
// = 32 comes out as one zero byte and then the number.
ordane::DataPointer BnBytes(const BIGNUM* bn, size_t pad = 0) {
  size_t len = std::max<size_t>(BN_num_bytes(bn), pad);
  ordane::DataPointer out = ordane::DataPointer::Alloc(len);
  if (len > 0) BN_bn2binpad(bn, out.data<unsigned char>(), static_cast<int>(len));
  return out;
}

// Puts the reason on OpenSSL's error queue and takes it off again, so that the exception is built
// like one from a failing OpenSSL call. ERR_get_error returns the oldest entry, so the queue
// should be empty beforehand or an earlier error is reported instead.
void ThrowDhError(Environment* env, int reason, const char* fallback) {
  ERR_raise(ERR_LIB_DH, reason);
  ThrowCryptoError(env, ERR_get_error(), fallback);
}

// OpenSSL generates no DH prime below this length.
constexpr int kMinDhPrimeBits = 512;

// Reports the limit before OpenSSL is asked to generate, so the message can name both the
// requested and the smallest length.
void ThrowDhPrimeTooShort(Environment* env, int bits) {
  THROW_ERR_INVALID_ARG_VALUE(
      env,
      "Invalid DH parameters: a %d-bit prime is too short (OpenSSL makes "
      "primes of %d bits or more)",
      bits, kMinDhPrimeBits);
}

// ---------------------------------------------------------------------------
// DiffieHellman

class DiffieHellman final : public BaseObject {
 public:
  // Takes ownership of dh. MakeWeak ties this object's life to its JavaScript wrapper, which is
  // why the constructors below can drop the result of new.
  DiffieHellman(Environment* env, Local<Object> object, DH* dh)
      : BaseObject(env, object), dh_(dh) {
    MakeWeak();
  }
  ~DiffieHellman() override { DH_free(dh_); }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "DiffieHellman"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // DiffieHellman(primeOrLength, generator)
  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    if (args.Length() != 2) {
      return THROW_ERR_MISSING_ARGS(env, "Constructor must have two arguments");
    }
    DH* dh = nullptr;
    // An int32 first argument is a length in bits and asks for a new prime; anything else is read
    // as the bytes of the prime itself.
    if (args[0]->IsInt32()) {
      int32_t bits = args[0].As<v8::Int32>()->Value();
      if (bits < 2) return ThrowDhError(env, DH_R_MODULUS_TOO_SMALL, "Invalid prime length");
      if (!args[1]->IsInt32()) {
        return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid generator");
      }
      int32_t generator = args[1].As<v8::Int32>()->Value();
      if (generator < 2) return ThrowDhError(env, DH_R_BAD_GENERATOR, "Invalid generator");
      // Comes after the generator checks, so a call with both a short length and a bad generator
      // reports the generator.
      if (bits < kMinDhPrimeBits) return ThrowDhPrimeTooShort(env, bits);
      dh = DH_new();
      // Searches for a prime on the calling thread, which can take long for large lengths. DH_free
      // accepts null, so one cleanup covers both failures.
      if (dh == nullptr ||
          DH_generate_parameters_ex(dh, bits, generator, nullptr) != 1) {
        DH_free(dh);
        return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid DH parameters");
      }
    } else {
      ArrayBufferOrViewContents prime(args[0]);
      // BN_bin2bn takes its length as an int, so larger inputs have to be refused before the cast.
      if (!prime.CheckSizeInt32()) {
        return THROW_ERR_OUT_OF_RANGE(env, "prime is too big");
      }
      // From here until DH_set0_pqg succeeds, p and later g belong to this function, so each early
      // return has to free them.
      BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
      if (p == nullptr) return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid prime");
      BIGNUM* g = nullptr;
      if (args[1]->IsInt32()) {
        int32_t generator = args[1].As<v8::Int32>()->Value();
        if (generator < 2) {
          BN_free(p);
          return ThrowDhError(env, DH_R_BAD_GENERATOR, "Invalid generator");
        }
        g = BN_new();
        BN_set_word(g, generator);
      } else {
        ArrayBufferOrViewContents gen(args[1]);
        if (!gen.CheckSizeInt32()) {
          BN_free(p);
          return THROW_ERR_OUT_OF_RANGE(env, "generator is too big");
        }
        g = BN_bin2bn(gen.data(), static_cast<int>(gen.size()), nullptr);
        // Generators 0 and 1 are refused here just as the integer branch refuses values below 2:
        // their powers never leave 0 or 1.
        if (g == nullptr || BN_is_zero(g) || BN_is_one(g)) {
          BN_free(p);
          BN_free(g);
          return ThrowDhError(env, DH_R_BAD_GENERATOR, "Invalid generator");
        }
      }
      // A generator has to be smaller than the prime. The comparison applies to primes of 512 bits
      // or more; for shorter ones it is skipped and construction goes on.
      if (BN_num_bits(p) >= 512 && BN_cmp(g, p) >= 0) {
        BN_free(p);
        BN_free(g);
        return ThrowDhError(env, DH_R_BAD_GENERATOR, "Invalid generator");
      }
      dh = DH_new();
      // On success dh owns p and g, and they must not be freed here. On failure ownership stays
      // with the caller, hence the three frees.
      if (dh == nullptr || DH_set0_pqg(dh, p, nullptr, g) != 1) {
        DH_free(dh);
        BN_free(p);
        BN_free(g);
        return THROW_ERR_INVALID_ARG_VALUE(env, "Invalid DH parameters");
      }
    }
    new DiffieHellman(env, args.This(), dh);
  }

  // DiffieHellmanGroup(name)
  static void NewGroup(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    if (!args[0]->IsString()) {
      return THROW_ERR_INVALID_ARG_TYPE(env, "Group name must be a string");
    }
    Utf8Value name(env->isolate(), args[0]);
    // The prime stays in its owning pointer until OpenSSL has accepted it, so the error paths need
    // not free it.
    ordane::BignumPointer prime = FindDhGroup(*name);
    if (!prime) return ThrowUnknownDhGroup(env, *name);
    DH* dh = DH_new();
    BIGNUM* g = BN_new();
    // Every named group is given the generator 2. The set0 call comes last in the chain, so on any
    // failure g is still owned here and is freed below.
    if (dh == nullptr || g == nullptr || BN_set_word(g, 2) != 1 ||
        DH_set0_pqg(dh, prime.get(), nullptr, g) != 1) {
      DH_free(dh);
      BN_free(g);
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to create DH group");
    }
    // dh owns the prime now; without the release it would be freed twice.
    prime.release();
    new DiffieHellman(env, args.This(), dh);
  }

  // DH_generate_key keeps a private key that is already set and recomputes the public key from it.
  // Calling this after setPrivateKey therefore completes the pair, and calling it twice returns
  // the same public key.
  static void GenerateKeys(const FunctionCallbackInfo<Value>& args) {
    DiffieHellman* self = Unwrap(args);
    if (self == nullptr) return;
    ordane::ClearErrorOnReturn clear;
    if (DH_generate_key(self->dh_) != 1) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(Environment::GetCurrent(args),
                                               "Key generation failed");
    }
    // No padding is asked for, so the result can be shorter than the prime.
    SetBuffer(args, BnBytes(DH_get0_pub_key(self->dh_)));
  }

  static void ComputeSecret(const FunctionCallbackInfo<Value>& args) {
    DiffieHellman* self = Unwrap(args);
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    ArrayBufferOrViewContents peer(args[0]);
    if (!peer.CheckSizeInt32()) {
      return THROW_ERR_OUT_OF_RANGE(env, "secret is too big");
    }
    BIGNUM* key = BN_bin2bn(peer.data(), static_cast<int>(peer.size()), nullptr);
    int codes = 0;
    // A return of 1 means that the check ran, not that the key passed; the findings are in codes,
    // which is examined next.
    if (key == nullptr || DH_check_pub_key(self->dh_, key, &codes) != 1) {
      BN_free(key);
      return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env, "Unspecified validation error");
    }
    // Several bits may be set at once, so the order of these tests decides which message wins: too
    // large, then too small, then the general one.
    if (codes & DH_CHECK_PUBKEY_TOO_LARGE) {
      BN_free(key);
      return THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Supplied key is too large");
    }
    if (codes & DH_CHECK_PUBKEY_TOO_SMALL) {
      BN_free(key);
      return THROW_ERR_CRYPTO_INVALID_KEYLEN(env, "Supplied key is too small");
    }
    if (codes != 0) {
      BN_free(key);
      return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env, "Supplied key is invalid");
    }
    // The padded variant fills the full length of the prime, so a 2048-bit prime gives 256 bytes
    // even when the secret starts with zeros. Both sides then hold buffers of equal length.
    size_t size = DH_size(self->dh_);
    ordane::DataPointer secret = ordane::DataPointer::Alloc(size);
    int written = DH_compute_key_padded(secret.data<unsigned char>(), key, self->dh_);
    BN_free(key);
    // OpenSSL refuses some parameters (a prime too short) with 0, not -1:
    // the zero-filled buffer is no secret.
    if (written <= 0 || static_cast<size_t>(written) != size ||
        DH_get0_priv_key(self->dh_) == nullptr) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to compute shared secret");
    }
    SetBuffer(args, std::move(secret));
  }

  // One body serves four getters: which is 0 for the prime, 1 for the generator, 2 for the public
  // and 3 for the private key. The same number indexes kMissing, so the two orders must agree.
  template <int which>
  static void GetField(const FunctionCallbackInfo<Value>& args) {
    DiffieHellman* self = Unwrap(args);
    if (self == nullptr) return;
    const BIGNUM* p;
    const BIGNUM* g;
    const BIGNUM* pub;
    const BIGNUM* priv;
    // The get0 calls lend pointers into dh_, so nothing is freed here and the bytes are copied out
    // by BnBytes.
    DH_get0_pqg(self->dh_, &p, nullptr, &g);
    DH_get0_key(self->dh_, &pub, &priv);
    static const char* const kMissing[] = {
        "p is null", "g is null",
        "No public key - did you forget to generate one?",
        "No private key - did you forget to generate one?"};
    const BIGNUM* field = which == 0 ? p : which == 1 ? g : which == 2 ? pub : priv;
    if (field == nullptr) {
      return THROW_ERR_CRYPTO_INVALID_STATE(Environment::GetCurrent(args),
                                            kMissing[which]);
    }
    SetBuffer(args, BnBytes(field));
  }

  // Sets one half of the pair and leaves the other as it was, because DH_set0_key ignores a null
  // argument. Nothing here derives or compares the other half, so the two can disagree until
  // generateKeys recomputes the public key.
  template <bool is_public>
  static void SetKey(const FunctionCallbackInfo<Value>& args) {
    DiffieHellman* self = Unwrap(args);
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    ArrayBufferOrViewContents bytes(args[0]);
    if (!bytes.CheckSizeInt32()) return THROW_ERR_OUT_OF_RANGE(env, "buf is too big");
    BIGNUM* bn = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    // On success DH_set0_key takes over bn, so it is freed only in the failure branch.
    if (bn == nullptr ||
        DH_set0_key(self->dh_, is_public ? bn : nullptr, is_public ? nullptr : bn) != 1) {
      BN_free(bn);
      return THROW_ERR_INVALID_ARG_VALUE(
          env, is_public ? "Invalid public key" : "Invalid private key");
    }
  }

  // Returns the DH_check bit mask to script, where 0 means no problem was found. Bad parameters do
  // not throw; an exception means the check itself could not run.
  static void Check(const FunctionCallbackInfo<Value>& args) {
    DiffieHellman* self = Unwrap(args);
    if (self == nullptr) return;
    ordane::ClearErrorOnReturn clear;
    int codes = 0;
    if (DH_check(self->dh_, &codes) != 1) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(Environment::GetCurrent(args),
                                               "Checking DH parameters failed");
    }
    args.GetReturnValue().Set(codes);
  }

  static void Initialize(Environment* env, Local<Object> target) {
    Isolate* isolate = env->isolate();
    // Both constructors share this template code and build the same C++ class, so every method
    // works on either kind of object.
    auto make = [&](const char* name, v8::FunctionCallback ctor, bool setters) {
      Local<FunctionTemplate> t = NewFunctionTemplate(isolate, ctor);
      // BaseObject keeps its link to the C++ object in internal fields, so instances need them
      // reserved before any are created.
      t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
      SetProtoMethod(isolate, t, "generateKeys", GenerateKeys);
      SetProtoMethod(isolate, t, "computeSecret", ComputeSecret);
      SetProtoMethodNoSideEffect(isolate, t, "getPrime", GetField<0>);
      SetProtoMethodNoSideEffect(isolate, t, "getGenerator", GetField<1>);
      SetProtoMethodNoSideEffect(isolate, t, "getPublicKey", GetField<2>);
      SetProtoMethodNoSideEffect(isolate, t, "getPrivateKey", GetField<3>);
      SetProtoMethodNoSideEffect(isolate, t, "check", Check);
      // Group objects get no setters, so script cannot replace their keys except through
      // generateKeys.
      if (setters) {
        SetProtoMethod(isolate, t, "setPublicKey", SetKey<true>);
        SetProtoMethod(isolate, t, "setPrivateKey", SetKey<false>);
      }
      SetConstructorFunction(env->context(), target, name, t);
    };
    make("DiffieHellman", New, true);
    make("DiffieHellmanGroup", NewGroup, false);
  }

  // V8 needs the address of each native callback to put it in a startup snapshot. A callback added
  // to Initialize has to be added here too, and each template instantiation counts as a separate
  // function.
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(NewGroup);
    registry->Register(GenerateKeys);
    registry->Register(ComputeSecret);
    registry->Register(GetField<0>);
    registry->Register(GetField<1>);
    registry->Register(GetField<2>);
    registry->Register(GetField<3>);
    registry->Register(Check);
    registry->Register(SetKey<true>);
    registry->Register(SetKey<false>);
  }

 private:
  // Callers treat a null result as nothing to do and return undefined without throwing.
  static DiffieHellman* Unwrap(const FunctionCallbackInfo<Value>& args) {
    return BaseObject::FromJSObject<DiffieHellman>(args.This());
  }

  // Owned by this object and freed in the destructor. Both constructors pass a DH that already has
  // p and g, while the keys may still be absent.
  DH* dh_;
};

// ---------------------------------------------------------------------------
// ECDH

EC_POINT* PointFromBytes(const EC_GROUP* group, const unsigned char* data,
                         size_t len) {
  // Decoding fails for malformed bytes and for coordinates that are not on the curve; both end as
  // null. On success the caller owns the point and has to free it.
  EC_POINT* point = EC_POINT_new(group);
  if (point == nullptr ||
      EC_POINT_oct2point(group, point, data, len, nullptr) != 1) {
    EC_POINT_free(point);
    return nullptr;
  }
  return point;
}

ordane::DataPointer PointToBytes(const EC_GROUP* group, const EC_POINT* point,
                                 point_conversion_form_t form) {
  // With a null buffer the call only reports the size needed, and the second call writes. On P-256
  // that is 65 bytes uncompressed and 33 compressed. An empty result tells the caller that the
  // conversion failed.
  size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, nullptr);
  if (len == 0) return {};
  ordane::DataPointer out = ordane::DataPointer::Alloc(len);
  if (EC_POINT_point2oct(group, point, form, out.data<unsigned char>(), len,
                         nullptr) != len) {
    return {};
  }
  return out;
}

class ECDH final : public BaseObject {
 public:
  // Takes ownership of key. group_ only borrows from it and is valid as long as that same key is
  // held.
  ECDH(Environment* env, Local<Object> object, EC_KEY* key)
      : BaseObject(env, object), key_(key), group_(EC_KEY_get0_group(key)) {
    MakeWeak();
  }
  ~ECDH() override { EC_KEY_free(key_); }

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "ECDH"; }
  size_t SelfSize() const override { return sizeof(*this); }

  // ECDH(curveShortName)
  static void New(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    Utf8Value curve(env->isolate(), args[0]);
    // Looks up OpenSSL short names, so prime256v1 is found and P-256 is not. A known name that is
    // no curve, such as SHA256, passes this step and fails in EC_KEY_new_by_curve_name.
    int nid = OBJ_sn2nid(*curve);
    if (nid == NID_undef) return THROW_ERR_CRYPTO_INVALID_CURVE(env);
    EC_KEY* key = EC_KEY_new_by_curve_name(nid);
    if (key == nullptr) return THROW_ERR_CRYPTO_INVALID_CURVE(env);
    new ECDH(env, args.This(), key);
  }

  // Makes a new pair on each call, replacing the old one, unlike the DiffieHellman method of the
  // same name. It returns nothing; script fetches the public key with getPublicKey.
  static void GenerateKeys(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    ordane::ClearErrorOnReturn clear;
    if (EC_KEY_generate_key(self->key_) != 1) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(Environment::GetCurrent(args),
                                               "Failed to generate key");
    }
  }

  static void ComputeSecret(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    ArrayBufferOrViewContents peer(args[0]);
    if (!peer.CheckSizeInt32()) return THROW_ERR_OUT_OF_RANGE(env, "secret is too big");
    EC_POINT* point = PointFromBytes(self->group_, peer.data(), peer.size());
    // A bad peer key is reported by returning a string instead of throwing, so the calling script
    // has to tell a string from a Buffer.
    if (point == nullptr) {
      args.GetReturnValue().Set(FIXED_ONE_BYTE_STRING(
          env->isolate(), "ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY"));
      return;
    }
    // Tested after the peer key, so a bad peer key is reported first. The point is owned here and
    // has to be freed on this path as well.
    if (EC_KEY_get0_private_key(self->key_) == nullptr) {
      EC_POINT_free(point);
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to compute ECDH key");
    }
    // The secret is one field element, so its size is the field's bits rounded up to bytes: 32 for
    // P-256, and (521 + 7) / 8 = 66 for P-521.
    size_t size = (EC_GROUP_get_degree(self->group_) + 7) / 8;
    ordane::DataPointer secret = ordane::DataPointer::Alloc(size);
    // With a null last argument no key derivation is applied, and the output is the raw x
    // coordinate of the shared point.
    int written = ECDH_compute_key(secret.get(), size, point, self->key_, nullptr);
    EC_POINT_free(point);
    if (written <= 0) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to compute ECDH key");
    }
    SetBuffer(args, std::move(secret));
  }

  static void GetPublicKey(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    const EC_POINT* point = EC_KEY_get0_public_key(self->key_);
    if (point == nullptr) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to get ECDH public key");
    }
    CHECK(args[0]->IsUint32());
    // The number from script is used directly as OpenSSL's form: 2 is compressed, 4 uncompressed
    // and 6 hybrid. OpenSSL returns size 0 for a form it does not support, which ends in the
    // exception below.
    auto form = static_cast<point_conversion_form_t>(args[0].As<v8::Uint32>()->Value());
    ordane::DataPointer bytes = PointToBytes(self->group_, point, form);
    if (!bytes) return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to get public key");
    SetBuffer(args, std::move(bytes));
  }

  static void GetPrivateKey(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    const BIGNUM* priv = EC_KEY_get0_private_key(self->key_);
    if (priv == nullptr) {
      return THROW_ERR_CRYPTO_OPERATION_FAILED(Environment::GetCurrent(args),
                                               "Failed to get ECDH private key");
    }
    // Padded to the size of the group order, so a key with leading zero bytes still exports at
    // full length, 32 bytes on P-256.
    size_t order_bytes = (EC_GROUP_order_bits(self->group_) + 7) / 8;
    SetBuffer(args, BnBytes(priv, order_bytes));
  }

  static void SetPrivateKey(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    ArrayBufferOrViewContents bytes(args[0]);
    BIGNUM* priv = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    const BIGNUM* order = EC_GROUP_get0_order(self->group_);
    // A private key must lie from 1 to order - 1. Zero would give the point at infinity as public
    // key, and values from the order up repeat smaller ones.
    if (priv == nullptr || BN_is_zero(priv) || BN_cmp(priv, order) >= 0) {
      BN_clear_free(priv);
      return THROW_ERR_CRYPTO_INVALID_KEYTYPE(env, "Private key is not valid for specified curve.");
    }
    // The new pair is built in a separate EC_KEY, so a failure at any step leaves the current key
    // untouched.
    EC_KEY* fresh = EC_KEY_new_by_curve_name(EC_GROUP_get_curve_name(self->group_));
    EC_POINT* pub = EC_POINT_new(self->group_);
    bool ok = fresh != nullptr && pub != nullptr &&
              EC_KEY_set_private_key(fresh, priv) == 1 &&
              EC_POINT_mul(self->group_, pub, priv, nullptr, nullptr, nullptr) == 1 &&
              EC_KEY_set_public_key(fresh, pub) == 1;
    // EC_KEY_set_private_key and EC_KEY_set_public_key copy their arguments, so the originals are
    // released whether or not the steps succeeded. BN_clear_free also wipes the private number.
    BN_clear_free(priv);
    EC_POINT_free(pub);
    if (!ok) {
      EC_KEY_free(fresh);
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to set generated public key");
    }
    // Freeing the old key also frees the group that group_ points into, so both members have to be
    // replaced together.
    EC_KEY_free(self->key_);
    self->key_ = fresh;
    self->group_ = EC_KEY_get0_group(fresh);
  }

  // Replaces the public half only, leaving any private key as it is, so the two may no longer
  // match. computeSecret uses the private half and is not affected.
  static void SetPublicKey(const FunctionCallbackInfo<Value>& args) {
    ECDH* self = BaseObject::FromJSObject<ECDH>(args.This());
    if (self == nullptr) return;
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    ArrayBufferOrViewContents bytes(args[0]);
    EC_POINT* point = PointFromBytes(self->group_, bytes.data(), bytes.size());
    if (point == nullptr || EC_KEY_set_public_key(self->key_, point) != 1) {
      EC_POINT_free(point);
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to convert Buffer to EC_POINT");
    }
    // EC_KEY_set_public_key copied the point, so this one is freed on success too.
    EC_POINT_free(point);
  }

  // ECDHConvertKey(key, curve, form)
  static void ConvertKey(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    ordane::ClearErrorOnReturn clear;
    ArrayBufferOrViewContents bytes(args[0]);
    Utf8Value curve(env->isolate(), args[1]);
    int nid = OBJ_sn2nid(*curve);
    if (nid == NID_undef) return THROW_ERR_CRYPTO_INVALID_CURVE(env);
    EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
    if (group == nullptr) return THROW_ERR_CRYPTO_INVALID_CURVE(env);
    EC_POINT* point = PointFromBytes(group, bytes.data(), bytes.size());
    if (point == nullptr) {
      EC_GROUP_free(group);
      return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to convert Buffer to EC_POINT");
    }
    CHECK(args[2]->IsUint32());
    auto form = static_cast<point_conversion_form_t>(args[2].As<v8::Uint32>()->Value());
    ordane::DataPointer out = PointToBytes(group, point, form);
    EC_POINT_free(point);
    EC_GROUP_free(group);
    if (!out) return THROW_ERR_CRYPTO_OPERATION_FAILED(env, "Failed to get public key");
    SetBuffer(args, std::move(out));
  }

  static void GetCurves(const FunctionCallbackInfo<Value>& args) {
    Environment* env = Environment::GetCurrent(args);
    // The first call, without a buffer, returns how many curves there are; the second fills a
    // vector of that size.
    size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> curves(count);
    EC_get_builtin_curves(curves.data(), count);
    std::vector<Local<Value>> names;
    for (const EC_builtin_curve& curve : curves) {
      // These are the short names that the ECDH constructor and ECDHConvertKey look up, so an
      // entry of this list can be passed back to them.
      names.push_back(OneByteString(env->isolate(), OBJ_nid2sn(curve.nid)));
    }
    args.GetReturnValue().Set(v8::Array::New(env->isolate(), names.data(), names.size()));
  }

  // The first seven functions go on the prototype and need an instance. ECDHConvertKey and
  // getCurves are set on target itself and run without one.
  static void Initialize(Environment* env, Local<Object> target) {
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
    t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
    SetProtoMethod(isolate, t, "generateKeys", GenerateKeys);
    SetProtoMethod(isolate, t, "computeSecret", ComputeSecret);
    SetProtoMethodNoSideEffect(isolate, t, "getPublicKey", GetPublicKey);
    SetProtoMethodNoSideEffect(isolate, t, "getPrivateKey", GetPrivateKey);
    SetProtoMethod(isolate, t, "setPublicKey", SetPublicKey);
    SetProtoMethod(isolate, t, "setPrivateKey", SetPrivateKey);
    SetConstructorFunction(env->context(), target, "ECDH", t);
    SetMethodNoSideEffect(env->context(), target, "ECDHConvertKey", ConvertKey);
    SetMethodNoSideEffect(env->context(), target, "getCurves", GetCurves);
  }

  // Has to list every callback that Initialize installs, the two free-standing ones included.
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
    registry->Register(New);
    registry->Register(GenerateKeys);
    registry->Register(ComputeSecret);
    registry->Register(GetPublicKey);
    registry->Register(GetPrivateKey);
    registry->Register(SetPublicKey);
    registry->Register(SetPrivateKey);
    registry->Register(ConvertKey);
    registry->Register(GetCurves);
  }

 private:
  // Owned and never null once constructed. setPrivateKey swaps in a different EC_KEY, so pointers
  // taken from the old one do not survive that call.
  EC_KEY* key_;
  // Borrowed from key_, so it is never freed on its own and must be refreshed whenever key_
  // changes.
  const EC_GROUP* group_;
};

// ---------------------------------------------------------------------------
// DHBitsJob(mode, peer key x5, own private key x5) -> ArrayBuffer

struct DHBitsConfig {
  // Holds this side's private key; peer may come from a public or a private key.
  KeyObjectData own;
  KeyObjectData peer;
};

struct DHBitsTraits {
  using Config = DHBitsConfig;
  static constexpr const char* kJobName = "DHBitsJob";
  static constexpr AsyncWrap::ProviderType kProvider =
      AsyncWrap::PROVIDER_DERIVEBITSREQUEST;

  static Maybe<void> AdditionalConfig(CryptoJobMode mode,
                                      const FunctionCallbackInfo<Value>& args,
                                      unsigned int offset, DHBitsConfig* config) {
    // Each call reads its key from the arguments at offset and moves offset past them. The peer
    // therefore has to be read first, matching the order in which script passes the keys.
    config->peer = KeyObjectData::GetPublicOrPrivateKeyFromJs(args, &offset);
    if (!config->peer) return Nothing<void>();
    config->own = KeyObjectData::GetPrivateKeyFromJs(args, &offset, true);
    if (!config->own) return Nothing<void>();
    return JustVoid();
  }

  // The context is built from our own key and then given the peer's, so the type of that key
  // selects the algorithm and no branch on DH or EC is needed. A failed init or an empty secret
  // returns false and leaves out untouched.
  static bool DeriveBits(Environment* env, const DHBitsConfig& config,
                         ByteSource* out, CryptoJobMode mode,
                         CryptoErrorStore* errors) {
    ordane::EVPKeyCtxPointer ctx = config.own.GetAsymmetricKey().newCtx();
    if (!ctx.initForDerive(config.peer.GetAsymmetricKey())) return false;
    ordane::DataPointer secret = ctx.derive();
    if (!secret) return false;
    *out = ByteSource::Allocated(std::move(secret));
    return true;
  }

  static MaybeLocal<Value> EncodeOutput(Environment* env, const DHBitsConfig&,
                                        ByteSource* out) {
    return out->ToArrayBuffer(env);
  }
};
using DHBitsJob = DeriveBitsJob<DHBitsTraits>;

}  // namespace

// Adds the classes, the two curve functions and the job to the same target object, so their names
// must not collide.
void InitializeDiffieHellman(Environment* env, Local<Object> target) {
  DiffieHellman::Initialize(env, target);
  ECDH::Initialize(env, target);
  DHBitsJob::Initialize(env, target);
}

// Mirrors InitializeDiffieHellman: a part added there needs its callbacks registered here as well.
void RegisterDiffieHellman(ExternalReferenceRegistry* registry) {
  DiffieHellman::RegisterExternalReferences(registry);
  ECDH::RegisterExternalReferences(registry);
  DHBitsJob::RegisterExternalReferences(registry);
}

}  // namespace vorn::crypto
