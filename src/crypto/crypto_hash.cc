// Message digests: streaming Hash objects, the one-shot digest, the list of
// digest names and the digest job. Scripts hand in bytes (the script layer
// encodes strings) and get Buffers back.
#include "crypto/crypto_hash.h"

#include <openssl/objects.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::ArrayBuffer;
using v8::Context;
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

namespace {

// Fetched digests of this thread (one environment per thread), by every
// name they were asked for under. Fetching is slow compared with hashing a
// short input, so each name is fetched once.
struct DigestCache {
  // Owns one reference per fetched digest, released by the destructor when the thread ends.
  // Entries are only appended, so the indexes held in ids stay valid.
  std::vector<EVP_MD*> fetched;
  // Maps a requested or canonical name to an index in fetched. Several names can share one index:
  // sha256 and RSA-SHA256 lead to the same canonical name and cost one fetch.
  std::unordered_map<std::string, size_t> ids;
  // Filled by GetHashes on first use; empty means the names have not been collected yet.
  std::vector<std::string> listed;
  ~DigestCache() {
    for (EVP_MD* md : fetched) EVP_MD_free(md);
  }
};

DigestCache& Cache() {
  thread_local DigestCache cache;
  return cache;
}

// The fetched digest for `name`, or else the one OpenSSL's name table has
// (`fetched` tells which).
const EVP_MD* FetchAndCache(const std::string& name, bool* fetched = nullptr) {
  // Pointers handed out from the cache are borrowed. They last until this thread's cache is
  // destroyed, and callers must not free them.
  DigestCache& cache = Cache();
  if (fetched != nullptr) *fetched = false;
  auto found = cache.ids.find(name);
  if (found != cache.ids.end()) {
    if (fetched != nullptr) *fetched = true;
    return cache.fetched[found->second];
  }
  const EVP_MD* named = ordane::getDigestByName(name);
  if (named == nullptr) return nullptr;
  const char* canonical = EVP_MD_get0_name(named);
  if (canonical == nullptr) return named;
  size_t id;
  auto by_canonical = cache.ids.find(canonical);
  if (by_canonical != cache.ids.end()) {
    id = by_canonical->second;
  } else {
    // Explicit fetching also filters out digests no loaded provider offers.
    EVP_MD* md = EVP_MD_fetch(nullptr, canonical, nullptr);
    // This fallback is not stored, so the next request for the name tries the fetch again.
    // *fetched stays false, which keeps the name out of the getHashes list.
    if (md == nullptr) return named;
    id = cache.fetched.size();
    cache.fetched.push_back(md);
    cache.ids.emplace(canonical, id);
  }
  // Records the requested spelling too, so its next lookup ends at the first find. If it equals
  // the canonical name the entry already exists and emplace changes nothing.
  cache.ids.emplace(name, id);
  if (fetched != nullptr) *fetched = true;
  return cache.fetched[id];
}

void CollectDigestName(const EVP_MD* md, const char* from, const char* to,
                       void* arg) {
  // For an alias OpenSSL passes a null md and puts the alias in `from`, so the lookup goes by
  // `from` alone and aliases get listed as well.
  if (from == nullptr) return;
  auto* names = static_cast<std::vector<std::string>*>(arg);
  bool fetched;
  if (FetchAndCache(from, &fetched) != nullptr && fetched) {
    names->emplace_back(from);
  }
}

// The default output length of an extendable-output digest.
size_t DefaultXofLength(const EVP_MD* md) {
  // Consulted only when the digest itself reports size 0. The results are bytes: 16 for SHAKE128
  // is 128 bits, 32 for SHAKE256 is 256 bits.
  const char* name = OBJ_nid2sn(EVP_MD_get_type(md));
  if (name == nullptr) return 0;
  if (strcmp(name, "SHAKE128") == 0) return 16;
  if (strcmp(name, "SHAKE256") == 0) return 32;
  return 0;
}

bool IsXof(const EVP_MD* md) {
  return (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0;
}

// Queues OpenSSL's "not XOF or invalid length" for a length the digest
// cannot produce.
void MarkInvalidXofLength() {
  ERR_raise(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH);
}

}  // namespace

const EVP_MD* GetDigest(const std::string& name) { return FetchAndCache(name); }

Hash::Hash(Environment* env, Local<Object> object) : BaseObject(env, object) {
  MakeWeak();
}

// Starts the context and settles the output length. A requested length equal to the digest's own
// size passes for any digest, a different one needs an XOF: SHA-256 accepts 32 but fails with 20,
// while SHAKE128 with 20 gives 20 bytes. On failure the context is dropped again.
bool Hash::HashInit(const EVP_MD* md, Maybe<unsigned int> xof_length) {
  mdctx_ = ordane::EVPMDCtxPointer::New();
  if (!mdctx_.digestInit(md)) {
    mdctx_.reset();
    return false;
  }
  output_length_ = mdctx_.getDigestSize();
  // The default applies only when no length was requested. An explicit 0 has to stay 0, which
  // HashDigest turns into an empty Buffer.
  if (IsXof(md) && output_length_ == 0 && xof_length.IsNothing()) {
    output_length_ = DefaultXofLength(md);
  }
  if (xof_length.IsJust() && xof_length.FromJust() != output_length_) {
    if (!IsXof(md)) {
      MarkInvalidXofLength();
      mdctx_.reset();
      return false;
    }
    output_length_ = xof_length.FromJust();
  }
  return true;
}

void Hash::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ordane::ClearErrorOnReturn clear;
  const Hash* original = nullptr;
  const EVP_MD* md = nullptr;
  // An object argument asks for a copy: the digest comes from the original's context, without a
  // name lookup. The original's output length is not carried over; HashInit works it out afresh
  // from args[1].
  if (args[0]->IsObject()) {
    original = BaseObject::FromJSObject<Hash>(args[0]);
    if (original == nullptr) return;
    md = original->mdctx_.getDigest();
  } else {
    Utf8Value name(env->isolate(), args[0]);
    md = GetDigest(*name);
  }
  Maybe<unsigned int> xof_length = Nothing<unsigned int>();
  if (!args[1]->IsUndefined()) {
    CHECK(args[1]->IsUint32());
    xof_length = Just<unsigned int>(args[1].As<v8::Uint32>()->Value());
  }
  // The error returns below do not delete this object; its lifetime is left to the weak script
  // handle set up in the constructor.
  Hash* hash = new Hash(env, args.This());
  if (md == nullptr && ERR_peek_error() == 0) {
    // A name OpenSSL does not know queues nothing to report.
    return THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Digest method not supported");
  }
  if (md == nullptr || !hash->HashInit(md, xof_length)) {
    return ThrowCryptoError(env, ERR_get_error(),
                            "Digest method not supported");
  }
  // HashInit has to run first, since it sets output_length_ as well as the context. The copy then
  // replaces the fresh state with all the input the original has absorbed so far.
  if (original != nullptr && !original->mdctx_.copyTo(hash->mdctx_)) {
    return ThrowCryptoError(env, ERR_get_error(), "Digest copy error");
  }
}

void Hash::HashUpdate(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Hash* hash = BaseObject::FromJSObject<Hash>(args.This());
  if (hash == nullptr) return;
  ArrayBufferOrViewContents data(args[0]);
  // Oversized input throws, whereas a missing context or a failed OpenSSL update only returns
  // false to the script.
  if (!data.CheckSizeInt32()) {
    return THROW_ERR_OUT_OF_RANGE(env, "data is too long");
  }
  bool ok = hash->mdctx_ && hash->mdctx_.digestUpdate({data.data(), data.size()});
  args.GetReturnValue().Set(ok);
}

void Hash::HashDigest(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Hash* hash = BaseObject::FromJSObject<Hash>(args.This());
  if (hash == nullptr) return;
  ordane::ClearErrorOnReturn clear;
  // A context can be finalized only once, so the result is kept in md_ and later calls return the
  // same bytes. With an output length of 0 finalization is skipped and md_ stays empty.
  if (hash->md_.empty() && hash->output_length_ != 0) {
    ordane::DataPointer out = hash->mdctx_.digestFinal(hash->output_length_);
    if (!out) return ThrowCryptoError(env, ERR_get_error());
    hash->md_ = ByteSource::Allocated(std::move(out));
  }
  Local<Object> buffer;
  // The script receives a copy, so writing into the returned Buffer does not alter what the next
  // call returns.
  if (Buffer::Copy(env, hash->md_.data<char>(), hash->md_.size())
          .ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

void Hash::GetHashes(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  DigestCache& cache = Cache();
  if (cache.listed.empty()) {
    // Names without a fetchable digest may queue OpenSSL errors during the walk; dropping them
    // keeps a later call from reporting them as its own.
    ordane::MarkPopErrorOnReturn mark;
    // The walk also warms the cache: each name it lists has been fetched, so a later GetDigest
    // finds it in ids.
    EVP_MD_do_all_sorted(CollectDigestName, &cache.listed);
  }
  std::vector<Local<Value>> names;
  for (const std::string& name : cache.listed) {
    names.push_back(OneByteString(env->isolate(), name));
  }
  args.GetReturnValue().Set(
      v8::Array::New(env->isolate(), names.data(), names.size()));
}

// oneShotDigest(algorithm, data, outputLength | undefined) -> Buffer
void Hash::OneShotDigest(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // The script layer must pass all three arguments, with undefined standing for an omitted length.
  CHECK_EQ(args.Length(), 3);
  CHECK(args[0]->IsString());
  ordane::ClearErrorOnReturn clear;
  Utf8Value algorithm(env->isolate(), args[0]);
  const EVP_MD* md = GetDigest(*algorithm);
  if (md == nullptr) {
    std::string message =
        std::string("Digest method ") + *algorithm + " is not supported";
    // An unknown name can leave the error queue empty. There is then no OpenSSL code to convert,
    // so the message is thrown under the invalid digest code.
    unsigned long err = ERR_get_error();  // NOLINT(runtime/int)
    if (err == 0) return THROW_ERR_CRYPTO_INVALID_DIGEST(env, message);
    return ThrowCryptoError(env, err, message.c_str());
  }
  ArrayBufferOrViewContents data(args[1]);
  size_t length;
  // Follows the length rules of HashInit: an XOF takes any uint32, another digest only its own
  // size.
  if (IsXof(md)) {
    if (args[2]->IsUndefined()) {
      length = EVP_MD_get_size(md);
      if (length == 0) length = DefaultXofLength(md);
    } else {
      CHECK(args[2]->IsUint32());
      length = args[2].As<v8::Uint32>()->Value();
    }
  } else {
    length = EVP_MD_get_size(md);
    if (!args[2]->IsUndefined()) {
      CHECK(args[2]->IsUint32());
      if (args[2].As<v8::Uint32>()->Value() != length) {
        MarkInvalidXofLength();
        return ThrowCryptoError(env, ERR_get_error());
      }
    }
  }
  ordane::DataPointer out;
  // No hashing is needed for zero bytes. Alloc(0) may give a null pointer, hence the length test
  // next to !out below, and the script gets an empty Buffer.
  if (length == 0) {
    out = ordane::DataPointer::Alloc(0);
  } else if (IsXof(md)) {
    out = ordane::xofHashDigest({data.data(), data.size()}, md, length);
  } else {
    out = ordane::hashDigest({data.data(), data.size()}, md);
  }
  if (!out && length != 0) return ThrowCryptoError(env, ERR_get_error());
  Local<Object> buffer;
  if (Buffer::Copy(env, out.data<char>(), out.size()).ToLocal(&buffer)) {
    args.GetReturnValue().Set(buffer);
  }
}

// ---------------------------------------------------------------------------
// The digest job: HashJob(mode, algorithm, data, length | undefined)

Maybe<void> HashTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, HashConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsString());
  Utf8Value name(env->isolate(), args[offset]);
  // Taken from OpenSSL's name table, not from the thread's cache, so the job holds no pointer that
  // ~DigestCache would free.
  config->digest = ordane::getDigestByName(*name);
  if (config->digest == nullptr) {
    THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Invalid digest: %s", *name);
    return Nothing<void>();
  }
  ArrayBufferOrViewContents data(args[offset + 1]);
  if (!CheckSize(env, data, "data is too big")) return Nothing<void>();
  // The mode matters because an asynchronous job reads the input after this call has returned.
  config->in = data.ForMode(IsCryptoJobAsync(mode));
  config->length = EVP_MD_get_size(config->digest);
  // Anything but a uint32, such as undefined, keeps the digest's own size.
  if (args[offset + 2]->IsUint32()) {
    uint32_t length = args[offset + 2].As<v8::Uint32>()->Value();
    if (length != config->length) {
      if (!IsXof(config->digest)) {
        THROW_ERR_CRYPTO_INVALID_DIGEST(env, "Digest method not supported");
        return Nothing<void>();
      }
      config->length = length;
    }
  }
  return JustVoid();
}

bool HashTraits::DeriveBits(Environment* env, const HashConfig& config,
                            ByteSource* out, CryptoJobMode mode,
                            CryptoErrorStore* errors) {
  // Uses neither env nor script values, only config and out.
  if (config.length == 0) {
    *out = ByteSource();
    return true;
  }
  auto ctx = ordane::EVPMDCtxPointer::New();
  if (!ctx.digestInit(config.digest) ||
      !ctx.digestUpdate({config.in.data(), config.in.size()})) {
    return false;
  }
  // `out` is assigned only once finalization has succeeded, so a failed run leaves it as it was.
  ordane::DataPointer digest = ctx.digestFinal(config.length);
  if (!digest) return false;
  *out = ByteSource::Allocated(std::move(digest));
  return true;
}

MaybeLocal<Value> HashTraits::EncodeOutput(Environment* env,
                                           const HashConfig& config,
                                           ByteSource* out) {
  return out->ToArrayBuffer(env);
}

void Hash::Initialize(Environment* env, Local<Object> target) {
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);
  SetProtoMethod(isolate, t, "update", HashUpdate);
  SetProtoMethod(isolate, t, "digest", HashDigest);
  SetConstructorFunction(context, target, "Hash", t);
  // Marked free of side effects so that V8 can run these two during side-effect-checked debugger
  // evaluation.
  SetMethodNoSideEffect(context, target, "getHashes", GetHashes);
  SetMethodNoSideEffect(context, target, "oneShotDigest", OneShotDigest);
  HashJob::Initialize(env, target);
}

void Hash::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  // A V8 startup snapshot can refer to native callbacks only through registered addresses, so a
  // method added in Initialize needs an entry here too.
  registry->Register(New);
  registry->Register(HashUpdate);
  registry->Register(HashDigest);
  registry->Register(GetHashes);
  registry->Register(OneShotDigest);
  HashJob::RegisterExternalReferences(registry);
}

}  // namespace vorn::crypto
