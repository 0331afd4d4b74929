// TurboSHAKE and KangarooTwelve (RFC 9861) on our own Keccak-p[1600, 12],
// and the two digest jobs over them. OpenSSL has neither function.
#include "crypto/crypto_turboshake.h"

#include <cstring>

#include "vorn_external_reference.h"

namespace vorn::crypto {

using v8::FunctionCallbackInfo;
using v8::JustVoid;
using v8::Local;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Nothing;
using v8::Object;
using v8::Value;

// XorBlock copies message bytes straight into 64-bit lanes and TurboSHAKE copies the state
// straight out, with no byte swapping anywhere. A big-endian host would get wrong digests, so the
// build stops there instead.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "lanes are loaded as little-endian words");

namespace {

// Round constants RC[0..23] of Keccak-f[1600]; the 12-round permutation
// uses the last twelve.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL,
    0x8000000080008000ULL, 0x000000000000808BULL, 0x0000000080000001ULL,
    0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008AULL,
    0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000AULL,
    0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL,
    0x000000000000800AULL, 0x800000008000000AULL, 0x8000000080008081ULL,
    0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// The shift must stay within 1..63. A shift of 0 would also shift right by 64, which is undefined
// in C++, so the permutation uses lane 0, which is not rotated, without calling this.
inline uint64_t Rotate(uint64_t value, int shift) {
  return (value << shift) | (value >> (64 - shift));
}

// An input of at most this many bytes, suffix included, is hashed by KangarooTwelve in one call. A
// longer one is cut into chunks of this size.
constexpr size_t kChunkSize = 8192;
// Sizes the padding block in TurboSHAKE, so no caller may pass a larger rate.
constexpr size_t kMaxRate = 168;

// Rate must be a multiple of 8, since only rate / 8 whole lanes are read. A rate of 168 covers
// lanes 0 to 20 and 136 covers lanes 0 to 16; the lanes beyond are the capacity, which input
// reaches only through the permutation.
void XorBlock(uint64_t state[25], const uint8_t* block, size_t rate) {
  for (size_t i = 0; i < rate / 8; i++) {
    uint64_t lane;
    // The input may start at any address, and reading a uint64_t through a misaligned pointer is
    // undefined, hence the copy.
    memcpy(&lane, block + 8 * i, 8);
    state[i] ^= lane;
  }
}

}  // namespace

// Works on local copies of the lanes and stores them back after the last round, so `state` keeps
// its old value until then.
void KeccakP1600_12(uint64_t state[25]) {
  uint64_t a0 = state[0];
  uint64_t a1 = state[1];
  uint64_t a2 = state[2];
  uint64_t a3 = state[3];
  uint64_t a4 = state[4];
  uint64_t a5 = state[5];
  uint64_t a6 = state[6];
  uint64_t a7 = state[7];
  uint64_t a8 = state[8];
  uint64_t a9 = state[9];
  uint64_t a10 = state[10];
  uint64_t a11 = state[11];
  uint64_t a12 = state[12];
  uint64_t a13 = state[13];
  uint64_t a14 = state[14];
  uint64_t a15 = state[15];
  uint64_t a16 = state[16];
  uint64_t a17 = state[17];
  uint64_t a18 = state[18];
  uint64_t a19 = state[19];
  uint64_t a20 = state[20];
  uint64_t a21 = state[21];
  uint64_t a22 = state[22];
  uint64_t a23 = state[23];
  uint64_t a24 = state[24];
  // Rounds 12..23: theta, rho and pi into b, chi back into a, then iota.
  for (int round = -12; round < 0; round++) {
    // Theta: c holds the parity of each column, and column x is then changed by d[x] = c[x-1] ^
    // Rotate(c[x+1], 1), indices mod 5. The parities must all be taken before a lane changes.
    const uint64_t c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
    const uint64_t c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
    const uint64_t c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
    const uint64_t c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
    const uint64_t c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
    const uint64_t d0 = c4 ^ Rotate(c1, 1);
    const uint64_t d1 = c0 ^ Rotate(c2, 1);
    const uint64_t d2 = c1 ^ Rotate(c3, 1);
    const uint64_t d3 = c2 ^ Rotate(c4, 1);
    const uint64_t d4 = c3 ^ Rotate(c0, 1);
    // Rho and pi in one step: lane (x, y) is rotated by its own offset and moves to (y, 2x + 3y
    // mod 5). For example a6 is lane (1, 1), goes to (1, 0) and so becomes b1. Writing to b keeps
    // lanes that are still to be read intact.
    const uint64_t b0 = a0 ^ d0;
    const uint64_t b1 = Rotate(a6 ^ d1, 44);
    const uint64_t b2 = Rotate(a12 ^ d2, 43);
    const uint64_t b3 = Rotate(a18 ^ d3, 21);
    const uint64_t b4 = Rotate(a24 ^ d4, 14);
    const uint64_t b5 = Rotate(a3 ^ d3, 28);
    const uint64_t b6 = Rotate(a9 ^ d4, 20);
    const uint64_t b7 = Rotate(a10 ^ d0, 3);
    const uint64_t b8 = Rotate(a16 ^ d1, 45);
    const uint64_t b9 = Rotate(a22 ^ d2, 61);
    const uint64_t b10 = Rotate(a1 ^ d1, 1);
    const uint64_t b11 = Rotate(a7 ^ d2, 6);
    const uint64_t b12 = Rotate(a13 ^ d3, 25);
    const uint64_t b13 = Rotate(a19 ^ d4, 8);
    const uint64_t b14 = Rotate(a20 ^ d0, 18);
    const uint64_t b15 = Rotate(a4 ^ d4, 27);
    const uint64_t b16 = Rotate(a5 ^ d0, 36);
    const uint64_t b17 = Rotate(a11 ^ d1, 10);
    const uint64_t b18 = Rotate(a17 ^ d2, 15);
    const uint64_t b19 = Rotate(a23 ^ d3, 56);
    const uint64_t b20 = Rotate(a2 ^ d2, 62);
    const uint64_t b21 = Rotate(a8 ^ d3, 55);
    const uint64_t b22 = Rotate(a14 ^ d4, 39);
    const uint64_t b23 = Rotate(a15 ^ d0, 41);
    const uint64_t b24 = Rotate(a21 ^ d1, 2);
    // Chi works along rows of five lanes and wraps within the row, as a4 shows by using b0 and b1.
    // It reads only b, so the order of these assignments does not matter.
    a0 = b0 ^ (~b1 & b2);
    a1 = b1 ^ (~b2 & b3);
    a2 = b2 ^ (~b3 & b4);
    a3 = b3 ^ (~b4 & b0);
    a4 = b4 ^ (~b0 & b1);
    a5 = b5 ^ (~b6 & b7);
    a6 = b6 ^ (~b7 & b8);
    a7 = b7 ^ (~b8 & b9);
    a8 = b8 ^ (~b9 & b5);
    a9 = b9 ^ (~b5 & b6);
    a10 = b10 ^ (~b11 & b12);
    a11 = b11 ^ (~b12 & b13);
    a12 = b12 ^ (~b13 & b14);
    a13 = b13 ^ (~b14 & b10);
    a14 = b14 ^ (~b10 & b11);
    a15 = b15 ^ (~b16 & b17);
    a16 = b16 ^ (~b17 & b18);
    a17 = b17 ^ (~b18 & b19);
    a18 = b18 ^ (~b19 & b15);
    a19 = b19 ^ (~b15 & b16);
    a20 = b20 ^ (~b21 & b22);
    a21 = b21 ^ (~b22 & b23);
    a22 = b22 ^ (~b23 & b24);
    a23 = b23 ^ (~b24 & b20);
    a24 = b24 ^ (~b20 & b21);

    // The round counter runs from -12 to -1, which selects constants 12 to 23. This is the one
    // step that differs between rounds.
    a0 ^= kRoundConstants[24 + round];
  }
  state[0] = a0;
  state[1] = a1;
  state[2] = a2;
  state[3] = a3;
  state[4] = a4;
  state[5] = a5;
  state[6] = a6;
  state[7] = a7;
  state[8] = a8;
  state[9] = a9;
  state[10] = a10;
  state[11] = a11;
  state[12] = a12;
  state[13] = a13;
  state[14] = a14;
  state[15] = a15;
  state[16] = a16;
  state[17] = a17;
  state[18] = a18;
  state[19] = a19;
  state[20] = a20;
  state[21] = a21;
  state[22] = a22;
  state[23] = a23;
  state[24] = a24;
}

// Absorbs the whole blocks, then one padded block in every case, then squeezes. At rate 168 a
// 400-byte input gives two whole blocks and a tail of 64 bytes. A 336-byte input leaves no tail,
// so its last block holds padding alone.
void TurboSHAKE(const uint8_t* input, uint64_t length, size_t rate,
                uint8_t domain, uint8_t* out, uint64_t out_length) {
  uint64_t state[25] = {};
  while (length >= rate) {
    XorBlock(state, input, rate);
    KeccakP1600_12(state);
    input += rate;
    length -= rate;
  }
  // Zero-filled, so the bytes between the message tail and the end of the block are already the
  // zero padding.
  uint8_t block[kMaxRate] = {};
  // The loop leaves length below rate, so the tail fits and block[length] is in range. The test
  // avoids passing a possibly null input to memcpy.
  if (length > 0) memcpy(block, input, length);
  block[length] ^= domain;
  // With length == rate - 1 this is the same byte that took the domain, so both are XORed in:
  // domain 0x1F then gives 0x9F. A domain of at most 0x7F leaves the top bit free for this.
  block[rate - 1] ^= 0x80;
  XorBlock(state, block, rate);
  KeccakP1600_12(state);
  while (out_length > 0) {
    size_t take = out_length < rate ? static_cast<size_t>(out_length) : rate;
    memcpy(out, state, take);
    out += take;
    out_length -= take;
    // The state is permuted only when more output is due, so asking for exactly one rate of bytes
    // needs no further permutation.
    if (out_length > 0) KeccakP1600_12(state);
  }
}

// Of the 200 state bytes, a rate of 168 leaves 32 as capacity.
void TurboSHAKE128(const uint8_t* input, uint64_t length, uint8_t domain,
                   uint8_t* out, uint64_t out_length) {
  TurboSHAKE(input, length, 168, domain, out, out_length);
}

// A rate of 136 leaves 64 bytes of capacity, so a long input needs more permutations than with
// TurboSHAKE128.
void TurboSHAKE256(const uint8_t* input, uint64_t length, uint8_t domain,
                   uint8_t* out, uint64_t out_length) {
  TurboSHAKE(input, length, 136, domain, out, out_length);
}

// Takes the low byte each time and inserts it in front, which puts the most significant byte
// first. 8192 gives 20 00 02 in hex, and 0 skips the loop and gives the single byte 00. The result
// has one to nine bytes.
std::vector<uint8_t> LengthEncode(uint64_t value) {
  std::vector<uint8_t> bytes;
  for (uint64_t rest = value; rest != 0; rest >>= 8) {
    bytes.insert(bytes.begin(), static_cast<uint8_t>(rest & 0xFF));
  }
  // The size is read before the byte is appended, so the count does not include itself.
  bytes.push_back(static_cast<uint8_t>(bytes.size()));
  return bytes;
}

// A short S is hashed directly. A longer one becomes a root node made of the first chunk, a
// marker, one chaining value for each further chunk, their count and two closing bytes, and the
// root is hashed. The domain bytes 0x07, 0x0B and 0x06 keep direct, chunk and root hashes apart.
// The caller must ensure that both lengths plus nine suffix bytes fit in 64 bits.
void KangarooTwelve(const uint8_t* message, uint64_t message_length,
                    const uint8_t* customization, uint64_t customization_length,
                    uint8_t* out, uint64_t out_length, TurboSHAKEFunction f,
                    size_t chaining_length) {
  // S = M || C || length_encode(|C|), read piecewise without building it.
  const std::vector<uint8_t> suffix = LengthEncode(customization_length);
  const uint8_t* parts[3] = {message, customization, suffix.data()};
  const uint64_t sizes[3] = {message_length, customization_length,
                             suffix.size()};
  // The suffix has at least one byte, so total is above zero even when message and customization
  // are both empty.
  const uint64_t total = message_length + customization_length + suffix.size();
  size_t part = 0;
  uint64_t part_offset = 0;
  // Copies the next `count` bytes of S and remembers the position, so successive calls continue
  // where the last one stopped. The calls together must not ask for more than `total` bytes, or
  // `part` would run past the arrays. An empty part is stepped over before its pointer is used, so
  // that pointer may be null.
  auto gather = [&](uint8_t* into, size_t count) {
    while (count > 0) {
      if (part_offset == sizes[part]) {
        part++;
        part_offset = 0;
        continue;
      }
      uint64_t available = sizes[part] - part_offset;
      size_t take = available < count ? static_cast<size_t>(available) : count;
      memcpy(into, parts[part] + part_offset, take);
      into += take;
      count -= take;
      part_offset += take;
    }
  };

  // The suffix counts towards the limit. With no customization it is one byte, so a message of
  // 8191 bytes is still hashed directly and one of 8192 bytes takes the tree.
  if (total <= kChunkSize) {
    std::vector<uint8_t> s(total);
    gather(s.data(), total);
    f(s.data(), total, 0x07, out, out_length);
    return;
  }

  std::vector<uint8_t> root;
  // Reserves room for the whole root. The 24 covers the 8-byte marker, a count of up to nine bytes
  // and the two closing bytes. A total of 20000 leaves 11808 bytes after the first chunk, which
  // make two chunks, and 20000 / 8192 is 2 as well.
  root.reserve(kChunkSize + 24 + chaining_length * (total / kChunkSize));
  root.resize(kChunkSize);
  gather(root.data(), kChunkSize);
  static constexpr uint8_t kFirstChunkEnd[8] = {0x03, 0, 0, 0, 0, 0, 0, 0};
  root.insert(root.end(), kFirstChunkEnd, kFirstChunkEnd + 8);

  std::vector<uint8_t> chunk(kChunkSize);
  uint64_t remaining = total - kChunkSize;
  uint64_t chaining_values = 0;
  while (remaining > 0) {
    size_t take = remaining < kChunkSize ? static_cast<size_t>(remaining)
                                         : kChunkSize;
    gather(chunk.data(), take);
    // The root grows first and its data pointer is taken afterwards, so the pointer stays valid
    // even if the vector moved. The chaining value is then written in place.
    size_t at = root.size();
    root.resize(at + chaining_length);
    f(chunk.data(), take, 0x0B, root.data() + at, chaining_length);
    remaining -= take;
    chaining_values++;
  }
  // Counts only the chunks after the first, so a total of 20000 is encoded as 02 01.
  const std::vector<uint8_t> count = LengthEncode(chaining_values);
  root.insert(root.end(), count.begin(), count.end());
  root.push_back(0xFF);
  root.push_back(0xFF);
  f(root.data(), root.size(), 0x06, out, out_length);
}

// ---------------------------------------------------------------------------
// Jobs

namespace {

// On failure an exception is pending and `out` is untouched, so the caller must return without
// going on.
bool ReadData(Environment* env, CryptoJobMode mode, Local<Value> value,
              const char* too_big, ByteSource* out) {
  ArrayBufferOrViewContents contents(value);
  if (!CheckSize(env, contents, too_big)) return false;
  *out = contents.ForMode(IsCryptoJobAsync(mode));
  return true;
}

// Failure goes into the error store instead of being thrown, so no V8 access is needed here.
bool AllocateOutput(uint32_t length, ordane::DataPointer* out,
                    CryptoErrorStore* errors) {
  *out = ordane::DataPointer::Alloc(length);
  if (!*out) {
    errors->Insert("Failed to allocate output buffer");
    return false;
  }
  return true;
}

}  // namespace

// TurboShakeJob(mode, algorithm, domainSeparation, outputLength, data)
Maybe<void> TurboShakeTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, TurboShakeConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  // Arguments of the wrong type or out of range abort the process, so callers must validate them
  // beforehand. Only oversized data is reported as an exception.
  CHECK(args[offset]->IsString());
  Utf8Value name(env->isolate(), args[offset]);
  // A view into `name`, which must therefore stay in scope while the comparisons run.
  std::string_view algorithm = *name;
  if (algorithm == "TurboSHAKE128") {
    config->variant = 0;
  } else if (algorithm == "TurboSHAKE256") {
    config->variant = 1;
  } else {
    UNREACHABLE();
  }
  CHECK(args[offset + 1]->IsUint32());
  uint32_t domain = args[offset + 1].As<v8::Uint32>()->Value();
  CHECK_GE(domain, 0x01);
  // The upper bound keeps the top bit clear for the padding and makes the narrowing below
  // lossless.
  CHECK_LE(domain, 0x7F);
  config->domain_separation = static_cast<uint8_t>(domain);
  CHECK(args[offset + 2]->IsUint32());
  config->output_length = args[offset + 2].As<v8::Uint32>()->Value();
  if (!ReadData(env, mode, args[offset + 3], "data is too big", &config->data)) {
    return Nothing<void>();
  }
  return JustVoid();
}

bool TurboShakeTraits::DeriveBits(Environment* env,
                                  const TurboShakeConfig& config,
                                  ByteSource* out, CryptoJobMode mode,
                                  CryptoErrorStore* errors) {
  // An empty output has to be dealt with before a job is created; here it aborts.
  CHECK_GT(config.output_length, 0);
  ordane::DataPointer bytes;
  if (!AllocateOutput(config.output_length, &bytes, errors)) return false;
  TurboSHAKEFunction f = config.variant == 0 ? TurboSHAKE128 : TurboSHAKE256;
  f(config.data.data<uint8_t>(), config.data.size(), config.domain_separation,
    static_cast<uint8_t*>(bytes.get()), config.output_length);
  *out = ByteSource::Allocated(std::move(bytes));
  return true;
}

// Hands the output block over to the ArrayBuffer and leaves `out` empty.
MaybeLocal<Value> TurboShakeTraits::EncodeOutput(
    Environment* env, const TurboShakeConfig& config, ByteSource* out) {
  return out->ToArrayBuffer(env);
}

// KangarooTwelveJob(mode, algorithm, customization | undefined,
//                   outputLength, data)
Maybe<void> KangarooTwelveTraits::AdditionalConfig(
    CryptoJobMode mode, const FunctionCallbackInfo<Value>& args,
    unsigned int offset, KangarooTwelveConfig* config) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[offset]->IsString());
  Utf8Value name(env->isolate(), args[offset]);
  std::string_view algorithm = *name;
  if (algorithm == "KT128") {
    config->variant = 0;
  } else if (algorithm == "KT256") {
    config->variant = 1;
  } else {
    UNREACHABLE();
  }
  // An undefined customization leaves the ByteSource empty, which gives the same digest as a
  // zero-length one.
  if (!args[offset + 1]->IsUndefined() &&
      !ReadData(env, mode, args[offset + 1], "customization is too big",
                &config->customization)) {
    return Nothing<void>();
  }
  CHECK(args[offset + 2]->IsUint32());
  config->output_length = args[offset + 2].As<v8::Uint32>()->Value();
  if (!ReadData(env, mode, args[offset + 3], "data is too big", &config->data)) {
    return Nothing<void>();
  }
  return JustVoid();
}

bool KangarooTwelveTraits::DeriveBits(Environment* env,
                                      const KangarooTwelveConfig& config,
                                      ByteSource* out, CryptoJobMode mode,
                                      CryptoErrorStore* errors) {
  CHECK_GT(config.output_length, 0);
  const uint64_t data_size = config.data.size();
  const uint64_t custom_size = config.customization.size();
  // The message, the customization and a length encoding of up to nine
  // bytes must fit one 64-bit count.
  if (data_size + custom_size < data_size ||
      data_size + custom_size >= UINT64_MAX - 8) {
    // The largest sum accepted is UINT64_MAX - 9, which a nine-byte suffix brings to exactly
    // UINT64_MAX. The first comparison catches a sum that has already wrapped.
    errors->Insert("Deriving bits failed");
    return false;
  }
  ordane::DataPointer bytes;
  if (!AllocateOutput(config.output_length, &bytes, errors)) return false;
  // Selects the function and the chaining length together. KangarooTwelve does not check that they
  // match.
  const bool kt128 = config.variant == 0;
  KangarooTwelve(config.data.data<uint8_t>(), data_size,
                 config.customization.data<uint8_t>(), custom_size,
                 static_cast<uint8_t*>(bytes.get()), config.output_length,
                 kt128 ? TurboSHAKE128 : TurboSHAKE256, kt128 ? 32 : 64);
  *out = ByteSource::Allocated(std::move(bytes));
  return true;
}

MaybeLocal<Value> KangarooTwelveTraits::EncodeOutput(
    Environment* env, const KangarooTwelveConfig& config, ByteSource* out) {
  return out->ToArrayBuffer(env);
}

namespace TurboShake {

void Initialize(Environment* env, Local<Object> target) {
  TurboShakeJob::Initialize(env, target);
  KangarooTwelveJob::Initialize(env, target);
}

// Has to cover the same job classes as Initialize.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  TurboShakeJob::RegisterExternalReferences(registry);
  KangarooTwelveJob::RegisterExternalReferences(registry);
}

}  // namespace TurboShake

}  // namespace vorn::crypto
