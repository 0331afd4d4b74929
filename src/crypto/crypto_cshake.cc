// cSHAKE128 and cSHAKE256: OpenSSL's "KECCAK-KMAC-128/256" digests are
// Keccak with the cSHAKE padding, so absorbing the encoded prefix of SP
// 800-185 and then the data gives cSHAKE.
#include "crypto/crypto_cshake.h"

#include <openssl/evp.h>

#include <memory>

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Value;

namespace {

// Computes cSHAKE output by absorbing a padded prefix, an optional padded key, the data and an
// optional length suffix into one digest context, then squeezing out the requested number of bits.
// DeriveCShakeBits fixes that order, and the helpers above it write the length encodings and the
// padding. CShakeTraits is the job side: AdditionalConfig reads the script arguments into a config
// that owns its bytes, DeriveBits passes views of them to the engine, and EncodeOutput wraps the
// result in an ArrayBuffer.
constexpr size_t kMaxCustomization = 512;
constexpr uint64_t kMaxStringBytes = uint64_t{1} << 61;  // bits fit 64 bits

// Sized to the larger of the two rates, so the padding of one block needs a single pass through
// AbsorbZeros.
const unsigned char kZeros[168] = {};

// Size 0 succeeds without calling OpenSSL, so an empty input may come with a null pointer.
bool Absorb(EVP_MD_CTX* ctx, const void* data, size_t size) {
  return size == 0 || EVP_DigestUpdate(ctx, data, size) == 1;
}

// left_encode (left) or right_encode of x into `out`; the encoded size.
size_t EncodeLength(uint64_t x, bool left, unsigned char out[9]) {
  // The digits are gathered lowest byte first and copied out reversed, which makes them
  // big-endian. For x = 256, n is 2: left gives 02 01 00 and right gives 01 00 02. Eight digits
  // plus the count fill the 9 bytes at most.
  unsigned char digits[8];
  size_t n = 0;
  for (uint64_t rest = x; rest != 0; rest >>= 8) digits[n++] = rest & 0xFF;
  // Zero still needs one digit, so left_encode(0) is 01 00.
  if (n == 0) digits[n++] = 0;
  size_t at = 0;
  if (left) out[at++] = static_cast<unsigned char>(n);
  for (size_t i = 0; i < n; i++) out[at++] = digits[n - 1 - i];
  if (!left) out[at++] = static_cast<unsigned char>(n);
  return at;
}

// Runs the real encoder on a scratch buffer, so the sizes used for padding cannot drift from the
// bytes absorbed.
size_t EncodedLengthSize(uint64_t x) {
  unsigned char scratch[9];
  return EncodeLength(x, true, scratch);
}

bool AbsorbEncodedLength(EVP_MD_CTX* ctx, uint64_t x, bool left) {
  unsigned char buffer[9];
  return Absorb(ctx, buffer, EncodeLength(x, left, buffer));
}

// The encoded length is in bits while size counts bytes. They are passed apart because a key may
// state fewer bits than 8 * size.
bool AbsorbEncodedString(EVP_MD_CTX* ctx, const unsigned char* data,
                         size_t size, uint64_t bits) {
  return AbsorbEncodedLength(ctx, bits, true) && Absorb(ctx, data, size);
}

bool AbsorbZeros(EVP_MD_CTX* ctx, uint64_t count) {
  while (count > 0) {
    size_t take = count < sizeof(kZeros) ? count : sizeof(kZeros);
    if (!Absorb(ctx, kZeros, take)) return false;
    count -= take;
  }
  return true;
}

// bytepad(encode_string(A) || encode_string(B), w); B only when `b` is set.
bool AbsorbBytepad(EVP_MD_CTX* ctx, uint64_t w, const unsigned char* a,
                   size_t a_size, uint64_t a_bits, const unsigned char* b,
                   size_t b_size, uint64_t b_bits, bool with_b) {
  // The modulo at the end divides by w.
  if (w == 0) return false;
  uint64_t total = EncodedLengthSize(w) + EncodedLengthSize(a_bits);
  // Unsigned addition wraps on overflow, so a sum smaller than one of its terms means the total
  // does not fit.
  if (total + a_size < total) return false;
  total += a_size;
  if (with_b) {
    uint64_t more = EncodedLengthSize(b_bits);
    if (total + more < total || total + more + b_size < total + more) {
      return false;
    }
    total += more + b_size;
  }
  if (total > UINT64_MAX - w) return false;
  if (!AbsorbEncodedLength(ctx, w, true) ||
      !AbsorbEncodedString(ctx, a, a_size, a_bits) ||
      (with_b && !AbsorbEncodedString(ctx, b, b_size, b_bits))) {
    return false;
  }
  // Yields 0 when total is already a multiple of w. With w = 168, a 4-byte A and an empty B, total
  // is 2 + 2 + 4 + 2 = 10, and 167 - (177 % 168) = 158 zeros complete the block.
  return AbsorbZeros(ctx, w - 1 - ((total + w - 1) % w));
}

struct FreeMd {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct FreeMdCtx {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

// Expects size to be bits / 8 rounded up. For bits = 12 the mask is 0xFF shifted left by 4, cut to
// 0xF0, so the last byte keeps its upper four bits.
void TruncateToBitLength(uint32_t bits, unsigned char* data, size_t size) {
  if (bits % 8 == 0 || size == 0) return;
  data[size - 1] &= static_cast<unsigned char>(0xFF << (8 - bits % 8));
}

bool DeriveCShakeBits(const CShakeParams& params, ByteSource* out) {
  if (params.customization.len > kMaxCustomization) return false;
  // Zero bits is a success with an empty result and needs no digest, but an overlong customization
  // has already failed by then.
  if (params.length == 0) {
    *out = ByteSource();
    return true;
  }
  const bool v128 = params.variant == 0;
  // The padding width has to match the rate of the digest fetched below, so that the prefix fills
  // whole blocks.
  const uint64_t rate = v128 ? 168 : 136;
  std::unique_ptr<EVP_MD, FreeMd> md(
      EVP_MD_fetch(nullptr, v128 ? "KECCAK-KMAC-128" : "KECCAK-KMAC-256",
                   nullptr));
  std::unique_ptr<EVP_MD_CTX, FreeMdCtx> ctx(EVP_MD_CTX_new());
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) {
    return false;
  }
  md.reset();  // the context holds its own reference

  const auto& n = params.function_name;
  const auto& s = params.customization;
  // Below 2^61 bytes, 8 * len fits in 64 bits; at 2^61 it would wrap to 0.
  if (n.len >= kMaxStringBytes || s.len >= kMaxStringBytes ||
      (n.data == nullptr && n.len != 0) || (s.data == nullptr && s.len != 0)) {
    return false;
  }
  if (!AbsorbBytepad(ctx.get(), rate, n.data, n.len, uint64_t{8} * n.len,
                     s.data, s.len, uint64_t{8} * s.len, true)) {
    return false;
  }
  // The key gets its own padded block after the prefix, so the data starts on a block boundary
  // with or without one.
  if (params.key != nullptr &&
      !AbsorbBytepad(ctx.get(), rate, params.key->data, params.key->size,
                     params.key->bits, nullptr, 0, 0, false)) {
    return false;
  }
  if (!Absorb(ctx.get(), params.data.data, params.data.len)) return false;
  // Absorbing the length makes outputs of different lengths unrelated, rather than one being a
  // prefix of the other.
  if (params.append_length &&
      !AbsorbEncodedLength(ctx.get(), params.length, false)) {
    return false;
  }
  // Widened before the addition, because 32-bit arithmetic would wrap for lengths close to the
  // maximum. A length of 12 gives 19 / 8 = 2 bytes.
  const size_t size = (static_cast<size_t>(params.length) + 7) / 8;
  ordane::DataPointer bytes = ordane::DataPointer::Alloc(size);
  if (!bytes) return false;
  auto* data = static_cast<unsigned char*>(bytes.get());
  if (EVP_DigestFinalXOF(ctx.get(), data, size) != 1) return false;
  TruncateToBitLength(params.length, data, size);
  *out = ByteSource::Allocated(std::move(bytes));
  return true;
}

namespace {

bool ReadBytes(Environment* env, CryptoJobMode mode, Local<Value> value,
               const char* too_big, ByteSource* out) {
  ArrayBufferOrViewContents contents(value);
  if (!CheckSize(env, contents, too_big)) return false;
  *out = contents.ForMode(IsCryptoJobAsync(mode));
  return true;
}

}  // namespace

// CShakeJob(mode, algorithm, data, functionName | undefined,
//           customization | undefined, length in bits)
Maybe<void> CShakeTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, CShakeConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsString());
  Utf8Value name(env->isolate(), args[offset]);
  std::string_view algorithm = *name;
  if (algorithm == "cSHAKE128") {
    config->variant = 0;
  } else if (algorithm == "cSHAKE256") {
    config->variant = 1;
  } else {
    // Any other name aborts the process, so the script layer has to pass one of these two.
    UNREACHABLE();
  }
  // An undefined name or customization skips its read and leaves the config's default, empty
  // ByteSource in place.
  if (!ReadBytes(env, mode, args[offset + 1], "data is too big",
                 &config->in) ||
      (!args[offset + 2]->IsUndefined() &&
       !ReadBytes(env, mode, args[offset + 2], "functionName is too big",
                  &config->function_name)) ||
      (!args[offset + 3]->IsUndefined() &&
       !ReadBytes(env, mode, args[offset + 3], "customization is too big",
                  &config->customization))) {
    return Nothing<void>();
  }
  CHECK(args[offset + 4]->IsUint32());
  config->length = args[offset + 4].As<v8::Uint32>()->Value();
  return JustVoid();
}

// The views borrow from config, which therefore has to outlive the call. key and append_length
// keep their defaults, so no key block or length suffix is absorbed.
bool CShakeTraits::DeriveBits(Environment* env, const CShakeConfig& config,
                              ByteSource* out, CryptoJobMode mode,
                              CryptoErrorStore* errors) {
  CShakeParams params;
  params.variant = config.variant;
  params.function_name = config.function_name.view();
  params.customization = config.customization.view();
  params.data = config.in.view();
  params.length = config.length;
  return DeriveCShakeBits(params, out);
}

MaybeLocal<Value> CShakeTraits::EncodeOutput(Environment* env,
                                             const CShakeConfig& config,
                                             ByteSource* out) {
  return out->ToArrayBuffer(env);
}

}  // namespace vorn::crypto
