// Error lists, owned bytes, FIPS switches and random bytes.
#include <openssl/crypto.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <cstring>

#include "ordane.h"

namespace ordane {

// ---------------------------------------------------------------------------
// Errors

CryptoErrorList::CryptoErrorList(Option option) {
  if (option == Option::CAPTURE_NOW) capture();
}

void CryptoErrorList::capture() {
  // Emptying first means a reused list holds only what this call drains, even when the queue turns
  // out empty.
  messages_.clear();
  while (unsigned long err = ERR_get_error()) {  // NOLINT(runtime/int)
    char buf[256];
    ERR_error_string_n(err, buf, sizeof(buf));
    // ERR_get_error takes the earliest entry first, so pushing to the front reverses the order: A
    // raised before B is stored as B, A.
    messages_.emplace_front(buf);
  }
}

// New messages go behind the earliest captured error, so front() is still the newest OpenSSL error
// if one was captured.
void CryptoErrorList::add(std::string message) {
  messages_.push_back(std::move(message));
}

std::optional<std::string> CryptoErrorList::pop_front() {
  if (messages_.empty()) return std::nullopt;
  std::string front = std::move(messages_.front());
  messages_.pop_front();
  return front;
}

std::optional<std::string> CryptoErrorList::pop_back() {
  if (messages_.empty()) return std::nullopt;
  std::string back = std::move(messages_.back());
  messages_.pop_back();
  return back;
}

void ClearErrorQueue() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

ClearErrorOnReturn::ClearErrorOnReturn(CryptoErrorList* errors)
    : errors_(errors) {
  ClearErrorQueue();
}

ClearErrorOnReturn::~ClearErrorOnReturn() {
  // Capturing has to precede clearing, or the list would come out empty. The list must outlive
  // this guard, which keeps only a pointer to it.
  if (errors_ != nullptr) errors_->capture();
  ClearErrorQueue();
}

unsigned long ClearErrorOnReturn::peekError() {  // NOLINT(runtime/int)
  return ERR_peek_error();
}

MarkPopErrorOnReturn::MarkPopErrorOnReturn(CryptoErrorList* errors)
    : errors_(errors) {
  // The mark sits on the newest error queued so far, so without an error list the older errors
  // outlive this scope, unlike with ClearErrorOnReturn.
  ERR_set_mark();
}

MarkPopErrorOnReturn::~MarkPopErrorOnReturn() {
  if (errors_ != nullptr) errors_->capture();
  ERR_pop_to_mark();
}

unsigned long MarkPopErrorOnReturn::peekError() {  // NOLINT(runtime/int)
  return ERR_peek_error();
}

// ---------------------------------------------------------------------------
// Owned bytes

DataPointer DataPointer::Alloc(size_t len) {
  void* data = OPENSSL_zalloc(len);
  if (data == nullptr) return {};
  return DataPointer(data, len);
}

DataPointer DataPointer::SecureAlloc(size_t len) {
  void* data = OPENSSL_secure_zalloc(len);
  if (data == nullptr) return {};
  // OpenSSL falls back to the ordinary heap when no secure heap is set up, so the flag records
  // where the block really lies. reset() picks the matching free function from it.
  return DataPointer(data, len, CRYPTO_secure_allocated(data) == 1);
}

DataPointer DataPointer::Copy(const Buffer<const void>& buffer) {
  void* data = OPENSSL_memdup(buffer.data, buffer.len);
  if (data == nullptr) return {};
  return DataPointer(data, buffer.len);
}

DataPointer::SecureHeapInitResult DataPointer::TryInitSecureHeap(
    size_t size, size_t min_size) {
  switch (CRYPTO_secure_malloc_init(size, min_size)) {
    case 1:
      return SecureHeapInitResult::READY;
    // The heap is usable here, but its memory could not be fully protected.
    case 2:
      return SecureHeapInitResult::NOT_MAPPED;
    default:
      return SecureHeapInitResult::INIT_FAILED;
  }
}

size_t DataPointer::GetSecureHeapUsed() {
  return CRYPTO_secure_malloc_initialized() ? CRYPTO_secure_used() : 0;
}

DataPointer::DataPointer(void* data, size_t len, bool secure)
    : data_(data), len_(len), secure_(secure) {}

DataPointer::DataPointer(const Buffer<void>& buffer, bool secure)
    : data_(buffer.data), len_(buffer.len), secure_(secure) {}

DataPointer::DataPointer(DataPointer&& other) noexcept
    : data_(other.data_), len_(other.len_), secure_(other.secure_) {
  // The source must forget the block, or both destructors would free it.
  other.data_ = nullptr;
  other.len_ = 0;
  other.secure_ = false;
}

DataPointer& DataPointer::operator=(DataPointer&& other) noexcept {
  if (this == &other) return *this;
  // Freeing comes before the copy because reset() also overwrites the length and the secure flag.
  reset();
  data_ = other.data_;
  len_ = other.len_;
  secure_ = other.secure_;
  other.data_ = nullptr;
  other.len_ = 0;
  other.secure_ = false;
  return *this;
}

DataPointer::~DataPointer() { reset(); }

void DataPointer::zero() {
  if (data_ != nullptr) OPENSSL_cleanse(data_, len_);
}

// Both free functions cleanse len_ bytes, so len_ must match the block's real length. An adopted
// pointer is marked as ordinary heap memory, so do not pass a secure block here.
void DataPointer::reset(void* data, size_t len) {
  if (data_ != nullptr) {
    if (secure_) {
      OPENSSL_secure_clear_free(data_, len_);
    } else {
      OPENSSL_clear_free(data_, len_);
    }
  }
  data_ = data;
  len_ = len;
  secure_ = false;
}

void DataPointer::reset(const Buffer<void>& buffer) {
  reset(buffer.data, buffer.len);
}

// The caller now owns the block and must free it. The returned view carries no secure flag, so
// read isSecure() beforehand if it matters.
Buffer<void> DataPointer::release() {
  Buffer<void> buffer{data_, len_};
  data_ = nullptr;
  len_ = 0;
  secure_ = false;
  return buffer;
}

DataPointer DataPointer::resize(size_t len) {
  size_t current = len_;
  bool secure = secure_;
  Buffer<void> buffer = release();
  // Asking for 64 bytes of a 32-byte buffer hands back the same 32 bytes with the flag kept, so
  // callers must read size() rather than assume the request was met.
  if (len >= current) return DataPointer(buffer, secure);
  if (len == 0) return DataPointer(buffer.data, 0);
  // Cleanse the tail before the allocator may move or drop it.
  OPENSSL_cleanse(static_cast<unsigned char*>(buffer.data) + len,
                  current - len);
  void* data = OPENSSL_realloc(buffer.data, len);
  if (data == nullptr) return DataPointer(buffer.data, len);
  return DataPointer(data, len);
}

// ---------------------------------------------------------------------------
// FIPS

bool isFipsEnabled() {
  ClearErrorOnReturn clear;
  return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

bool setFipsEnabled(bool enable, CryptoErrorList* errors) {
  if (isFipsEnabled() == enable) return true;
  // Without a FIPS provider OpenSSL still accepts the property switch, and
  // every later fetch fails; refuse it instead.
  if (enable && !isFipsProviderAvailable()) {
    if (errors != nullptr) {
      // The provider check has already cleared the queue, so this just empties the caller's list
      // and the message below becomes its sole entry.
      errors->capture();
      errors->add("no FIPS provider is available");
    }
    return false;
  }
  // The guard captures after the result is computed, so the caller's list is replaced on success
  // as well.
  ClearErrorOnReturn clear(errors);
  return EVP_default_properties_enable_fips(nullptr, enable ? 1 : 0) == 1 &&
         EVP_default_properties_is_fips_enabled(nullptr) == (enable ? 1 : 0);
}

bool isFipsProviderAvailable() {
  ClearErrorOnReturn clear;
  return OSSL_PROVIDER_available(nullptr, "fips") == 1;
}

bool testFipsEnabled() {
  if (!isFipsProviderAvailable()) return false;
  ClearErrorOnReturn clear;
  OSSL_PROVIDER* fips = OSSL_PROVIDER_load(nullptr, "fips");
  if (fips == nullptr) return false;
  int result = OSSL_PROVIDER_self_test(fips);
  // This gives back the reference taken by the load above. The self-test has to run before it,
  // while the handle is still valid.
  OSSL_PROVIDER_unload(fips);
  return result != 0;
}

// ---------------------------------------------------------------------------
// Random bytes

bool CSPRNG(void* buffer, size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  // With a limit of 16, a generator that keeps failing gets 17 attempts with 16 reseeds between
  // them. A reseed that itself fails ends the loop at once.
  for (int reseeds = 0;; reseeds++) {
    if (RAND_status() == 1 &&
        RAND_bytes_ex(nullptr, out, length, 0) == 1) {
      return true;
    }
    unsigned long err = ERR_peek_last_error();  // NOLINT(runtime/int)
    // System errors carry an errno value instead of a library reason, so they skip the reason
    // check and go on to a reseed.
    if (!ERR_SYSTEM_ERROR(err) && ERR_GET_LIB(err) == ERR_LIB_RAND) {
      int reason = ERR_GET_REASON(err);
      // The generator cannot be built at all: retrying is useless.
      if (reason == RAND_R_ERROR_INSTANTIATING_DRBG ||
          reason == RAND_R_UNABLE_TO_CREATE_DRBG ||
          reason == RAND_R_UNABLE_TO_FETCH_DRBG) {
        return false;
      }
    }
    if (reseeds >= kCsprngMaxReseeds || RAND_poll() != 1) return false;
  }
}

// ---------------------------------------------------------------------------
// Password callbacks

int PasswordCallback(char* buf, int size, int rwflag, void* u) {
  if (size <= 0 || u == nullptr) return -1;
  auto* passphrase = static_cast<const Buffer<char>*>(u);
  // A passphrase that does not fit is refused, since a truncated one would be a different
  // passphrase. No terminator is written, so with size 8 an 8-byte passphrase fits and 9 bytes
  // give -1.
  if (passphrase->len > static_cast<size_t>(size)) return -1;
  // An empty passphrase may come with a null data pointer, which memcpy must not be given. The
  // result is then 0, distinct from the -1 of a failure.
  if (passphrase->len > 0) memcpy(buf, passphrase->data, passphrase->len);
  return static_cast<int>(passphrase->len);
}

// Zero means an empty passphrase. With no callback at all, OpenSSL's default one could prompt on
// the terminal and block the process.
int NoPasswordCallback(char* buf, int size, int rwflag, void* u) { return 0; }

}  // namespace ordane
