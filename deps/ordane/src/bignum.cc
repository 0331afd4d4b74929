// Big numbers, primes and I/O objects.
#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "ordane.h"

namespace ordane {

namespace {

// Wraps OpenSSL's BIGNUM and BIO in owning objects that turn library failures into empty results,
// false or -1. Factories build a value and hand it out by move, static encoders do the conversion
// work, and several member functions add a null check and forward to them. Prime generation and
// testing pass a C++ callback through a BN_GENCB record, whose argument pointer the trampoline
// casts back before the call. A callback result of false becomes 0, which tells OpenSSL to stop.
int PrimeCallbackTrampoline(int phase, int counter, BN_GENCB* cb) {
  auto* callback = static_cast<PrimeProgressCallback*>(BN_GENCB_get_arg(cb));
  return (*callback)(phase, counter) ? 1 : 0;
}

using GencbPointer = std::unique_ptr<BN_GENCB, FunctionDeleter<BN_GENCB, BN_GENCB_free>>;
using BnCtxPointer = std::unique_ptr<BN_CTX, FunctionDeleter<BN_CTX, BN_CTX_free>>;

// Null with no callback; otherwise a record over it, or false in `ok`.
GencbPointer MakeGencb(PrimeProgressCallback* callback, bool* ok) {
  *ok = true;
  // Null with ok still true means no progress reports; OpenSSL accepts a null BN_GENCB, so callers
  // pass it on unchanged.
  if (callback == nullptr || !*callback) return nullptr;
  GencbPointer cb(BN_GENCB_new());
  if (!cb) {
    *ok = false;
    return nullptr;
  }
  // The record stores the callback's address, so the callback must outlive it. isPrime and
  // generate ensure this by passing their own by-value parameter, which lives until they return.
  BN_GENCB_set(cb.get(), PrimeCallbackTrampoline, callback);
  return cb;
}

}  // namespace

BignumPointer::BignumPointer(BIGNUM* bignum) : bn_(bignum) {}

BignumPointer::BignumPointer(const unsigned char* bytes, size_t len)
    : bn_(BN_bin2bn(bytes, static_cast<int>(len), nullptr)) {}

BignumPointer::BignumPointer(BignumPointer&& other) noexcept
    : bn_(other.release()) {}

BignumPointer& BignumPointer::operator=(BignumPointer&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

BignumPointer::~BignumPointer() { reset(); }

BIGNUM* BignumPointer::release() {
  BIGNUM* bn = bn_;
  bn_ = nullptr;
  return bn;
}

// Takes ownership of bn; null just empties the object. The old number goes through BN_clear_free,
// which wipes its digits before freeing, since it may be key material.
void BignumPointer::reset(BIGNUM* bn) {
  if (bn_ != nullptr) BN_clear_free(bn_);
  bn_ = bn;
}

// Reads the bytes as an unsigned big-endian number, so 01 00 becomes 256. If the conversion fails,
// the old value is gone too and the object is empty.
bool BignumPointer::reset(const unsigned char* bytes, size_t len) {
  reset(BN_bin2bn(bytes, static_cast<int>(len), nullptr));
  return bn_ != nullptr;
}

BignumPointer BignumPointer::New() { return BignumPointer(BN_new()); }
BignumPointer BignumPointer::NewSecure() {
  return BignumPointer(BN_secure_new());
}

BignumPointer BignumPointer::NewSub(const BignumPointer& a,
                                    const BignumPointer& b) {
  if (!a || !b) return {};
  BignumPointer result = New();
  if (!result || BN_sub(result.get(), a.get(), b.get()) != 1) return {};
  return result;
}

BignumPointer BignumPointer::NewLShift(size_t bits) {
  BignumPointer result = New();
  if (!result ||
      BN_lshift(result.get(), BN_value_one(), static_cast<int>(bits)) != 1) {
    return {};
  }
  return result;
}

const BIGNUM* BignumPointer::One() { return BN_value_one(); }

size_t BignumPointer::GetBitCount(const BIGNUM* bn) { return BN_num_bits(bn); }
// Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2, and the number zero gives 0. The pointer
// must not be null; byteLength and EncodePadded check before calling.
size_t BignumPointer::GetByteCount(const BIGNUM* bn) {
  return (GetBitCount(bn) + 7) / 8;
}

DataPointer BignumPointer::Encode(const BIGNUM* bn) {
  return EncodePadded(bn, 0);
}

DataPointer BignumPointer::EncodePadded(const BIGNUM* bn, size_t size) {
  if (bn == nullptr) return {};
  // Here size is a minimum, not a limit. The value 0x0102 with size 4 becomes 00 00 01 02, while
  // size 1 still yields both bytes, so the padded write below has enough room.
  size_t len = std::max(GetByteCount(bn), size);
  DataPointer out = DataPointer::Alloc(len);
  if (!out) return {};
  if (len > 0) {
    BN_bn2binpad(bn, out.data<unsigned char>(), static_cast<int>(len));
  }
  return out;
}

// Unlike in EncodePadded, size is the exact output length: BN_bn2binpad returns size when the
// number fits and -1 when it doesn't. A null number gives 0.
int BignumPointer::EncodePaddedInto(const BIGNUM* bn, unsigned char* out,
                                    size_t size) {
  if (bn == nullptr) return 0;
  return BN_bn2binpad(bn, out, static_cast<int>(size));
}

std::optional<uint64_t> BignumPointer::GetWord(const BIGNUM* bn) {
  if (bn == nullptr) return std::nullopt;
  BN_ULONG word = BN_get_word(bn);
  // BN_get_word signals a number too large for one word by setting all bits, so a number that
  // really has that value is reported as absent too.
  if (word == static_cast<BN_ULONG>(-1)) return std::nullopt;
  return word;
}

size_t BignumPointer::byteLength() const {
  return bn_ == nullptr ? 0 : GetByteCount(bn_);
}
DataPointer BignumPointer::encode() const { return Encode(bn_); }
DataPointer BignumPointer::encodePadded(size_t size) const {
  return EncodePadded(bn_, size);
}
size_t BignumPointer::encodeInto(unsigned char* out) const {
  if (bn_ == nullptr) return 0;
  return BN_bn2bin(bn_, out);
}
int BignumPointer::encodePaddedInto(unsigned char* out, size_t size) const {
  return EncodePaddedInto(bn_, out, size);
}
bool BignumPointer::setWord(uint64_t word) {
  return bn_ != nullptr && BN_set_word(bn_, word) == 1;
}
std::optional<uint64_t> BignumPointer::getWord() const { return GetWord(bn_); }

DataPointer BignumPointer::toHex() const {
  if (bn_ == nullptr) return {};
  char* hex = BN_bn2hex(bn_);
  if (hex == nullptr) return {};
  return DataPointer(hex, strlen(hex));
}

bool BignumPointer::isZero() const { return bn_ != nullptr && BN_is_zero(bn_); }
bool BignumPointer::isOne() const { return bn_ != nullptr && BN_is_one(bn_); }

BignumPointer BignumPointer::clone() const {
  if (bn_ == nullptr) return {};
  return BignumPointer(BN_dup(bn_));
}

// Returns 1 for probably prime, 0 for composite and -1 for an error, so the result can't be
// treated as a plain bool.
int BignumPointer::isPrime(int checks, PrimeProgressCallback callback) const {
  if (bn_ == nullptr) return -1;
  BnCtxPointer ctx(BN_CTX_new());
  if (!ctx) return -1;
  bool ok;
  GencbPointer cb = MakeGencb(&callback, &ok);
  if (!ok) return -1;
  return BN_check_prime(bn_, ctx.get(), cb.get());
}

// Overwrites the number already held, which is why NewPrime allocates one first. An empty
// config.add reaches OpenSSL as null and puts no congruence condition on the prime.
bool BignumPointer::generate(const PrimeConfig& config,
                             PrimeProgressCallback callback) {
  if (bn_ == nullptr) return false;
  // Make sure the generator is seeded; a failure shows in the generation.
  (void)CSPRNG(nullptr, 0);
  bool ok;
  GencbPointer cb = MakeGencb(&callback, &ok);
  if (!ok) return false;
  return BN_generate_prime_ex(bn_, config.bits, config.safe ? 1 : 0,
                              config.add.get(), config.rem.get(),
                              cb.get()) != 0;
}

BignumPointer BignumPointer::NewPrime(const PrimeConfig& config,
                                      PrimeProgressCallback callback) {
  BignumPointer prime = New();
  if (!prime || !prime.generate(config, std::move(callback))) return {};
  return prime;
}

std::strong_ordering BignumPointer::operator<=>(
    const BignumPointer& other) const {
  return *this <=> other.get();
}

// Null sorts below every number, negative ones included, and equals another null. BN_cmp is
// reached just with two real numbers.
std::strong_ordering BignumPointer::operator<=>(const BIGNUM* other) const {
  if (bn_ == nullptr && other == nullptr) return std::strong_ordering::equal;
  if (bn_ == nullptr) return std::strong_ordering::less;
  if (other == nullptr) return std::strong_ordering::greater;
  int cmp = BN_cmp(bn_, other);
  if (cmp < 0) return std::strong_ordering::less;
  if (cmp > 0) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

// ---------------------------------------------------------------------------
// I/O objects

BIOPointer BIOPointer::NewMem() { return BIOPointer(BIO_new(BIO_s_mem())); }
BIOPointer BIOPointer::NewSecMem() {
  return BIOPointer(BIO_new(BIO_s_secmem()));
}
BIOPointer BIOPointer::New(const BIO_METHOD* method) {
  if (method == nullptr) return {};
  return BIOPointer(BIO_new(method));
}
// The BIO is read-only and reads the caller's memory in place, so data must stay valid as long as
// the BIO is used.
BIOPointer BIOPointer::New(const void* data, size_t len) {
  return BIOPointer(BIO_new_mem_buf(data, static_cast<int>(len)));
}
BIOPointer BIOPointer::New(const BIGNUM* bn) {
  BIOPointer bio = NewMem();
  if (!bio || BN_print(bio.get(), bn) == 0) return {};
  return bio;
}
BIOPointer BIOPointer::NewFile(std::string_view path, std::string_view mode) {
  return BIOPointer(
      BIO_new_file(std::string(path).c_str(), std::string(mode).c_str()));
}
// close_flag decides who closes the FILE: with BIO_CLOSE, freeing the BIO does it; with
// BIO_NOCLOSE it stays the caller's job.
BIOPointer BIOPointer::NewFp(FILE* fd, int close_flag) {
  return BIOPointer(BIO_new_fp(fd, close_flag));
}
int BIOPointer::Write(BIOPointer* bio, std::string_view message) {
  if (bio == nullptr || !*bio) return 0;
  return BIO_write(bio->get(), message.data(), static_cast<int>(message.size()));
}
bool BIOPointer::resetBio() const {
  return get() != nullptr && BIO_ctrl(get(), BIO_CTRL_RESET, 0, nullptr) == 1;
}

}  // namespace ordane
