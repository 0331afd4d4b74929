// Small shared pieces of the native layer: the assertion forms, inline
// buffers, case conversion, and the process-name helpers the assertion
// report needs.
#ifndef SRC_UTIL_H_
#define SRC_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

namespace vorn {

// ---------------------------------------------------------------------------
// Assertions

// One constant record per assertion site; filled by the compiler.
struct AssertionInfo {
  const char* file_line;  // "../src/file.cc:123"
  const char* message;    // the failed condition's source text
  const char* function;   // the enclosing function's full signature
};

// Prints the assertion report and both backtraces, then aborts.
[[noreturn]] void Assert(const AssertionInfo& info);

#define VORN_STRINGIFY_INNER(x) #x
#define VORN_STRINGIFY_VALUE(x) VORN_STRINGIFY_INNER(x)

#define LIKELY(expr) __builtin_expect(!!(expr), 1)
#define UNLIKELY(expr) __builtin_expect(!!(expr), 0)
#define COLD_NOINLINE __attribute__((cold, noinline))
#define PRETTY_FUNCTION_NAME __PRETTY_FUNCTION__

#define ERROR_AND_ABORT(expr)                                             \
  do {                                                                    \
    /* Static so the failing path needs no stack space for the record. */ \
    static const ::vorn::AssertionInfo error_and_abort_args = {           \
        __FILE__ ":" VORN_STRINGIFY_VALUE(__LINE__), #expr,               \
        PRETTY_FUNCTION_NAME};                                            \
    ::vorn::Assert(error_and_abort_args);                                 \
  } while (0)

#define CHECK(expr)          \
  do {                       \
    if (UNLIKELY(!(expr))) { \
      ERROR_AND_ABORT(expr); \
    }                        \
  } while (0)

#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_NOT_NULL(val) CHECK((val) != nullptr)

// UNREACHABLE() or UNREACHABLE("reason literal").
#define UNREACHABLE(...) \
  ERROR_AND_ABORT("Unreachable code reached" __VA_OPT__(": ") __VA_ARGS__)

template <typename T, size_t N>
constexpr size_t arraysize(const T (&)[N]) {
  return N;
}

// ---------------------------------------------------------------------------
// Case conversion, as the classic "C" locale maps: only A-Z and a-z change.

std::string ToLower(std::string_view in);
std::string ToUpper(std::string_view in);

// ---------------------------------------------------------------------------
// Process name for diagnostics

// The process title, or `default_title` when it cannot be read.
std::string GetProcessTitle(const char* default_title);
// "<title>[<pid>]", the title defaulting to "Vorn.js".
std::string GetHumanReadableProcessName();

// Asks the engine of the calling thread, if any, to collect garbage; the
// memory helpers call it before retrying a failed allocation.
void LowMemoryNotification();

// ---------------------------------------------------------------------------
// MaybeStackBuffer: inline storage that moves to the heap only when more room
// is asked for. Always NUL-terminated-capable: a fresh buffer holds an empty
// C string.

template <typename T, size_t kStackStorageSize = 1024>
class MaybeStackBuffer {
 public:
  MaybeStackBuffer() : length_(0), capacity_(0), buf_(buf_st_) {
    // Default to a zero-length, null-terminated buffer.
    buf_[0] = T();
  }
  explicit MaybeStackBuffer(size_t storage) : MaybeStackBuffer() {
    AllocateSufficientStorage(storage);
  }
  ~MaybeStackBuffer() {
    if (IsAllocated()) free(buf_);
  }

  MaybeStackBuffer(const MaybeStackBuffer&) = delete;
  MaybeStackBuffer& operator=(const MaybeStackBuffer&) = delete;

  const T* out() const { return buf_; }
  T* out() { return buf_; }
  T* operator*() { return buf_; }
  const T* operator*() const { return buf_; }
  T* data() { return buf_; }
  const T* data() const { return buf_; }

  T& operator[](size_t index) {
    CHECK_LT(index, length());
    return buf_[index];
  }
  const T& operator[](size_t index) const {
    CHECK_LT(index, length());
    return buf_[index];
  }

  size_t length() const { return length_; }
  // The inline array counts as kStackStorageSize elements.
  size_t capacity() const {
    return IsAllocated() ? capacity_ : IsInvalidated() ? 0 : kStackStorageSize;
  }

  // Makes room for `storage` elements and sets the length to it. Growth is
  // exact; the contents are kept.
  void AllocateSufficientStorage(size_t storage);

  void SetLength(size_t length) {
    CHECK_LE(length, capacity());
    length_ = length;
  }

  void SetLengthAndZeroTerminate(size_t length) {
    CHECK_LE(length + 1, capacity());
    SetLength(length);
    buf_[length] = T();
  }

  // Makes the buffer hold nothing (data() becomes null). Only while inline.
  void Invalidate() {
    CHECK(!IsAllocated());
    capacity_ = 0;
    length_ = 0;
    buf_ = nullptr;
  }

  bool IsAllocated() const { return !IsInvalidated() && buf_ != buf_st_; }
  bool IsInvalidated() const { return buf_ == nullptr; }

  // Hands the heap block to the caller (who frees it with free()) and
  // returns to the empty inline state.
  T* Release() {
    CHECK(IsAllocated());
    T* ret = buf_;
    buf_ = buf_st_;
    length_ = 0;
    capacity_ = 0;
    buf_[0] = T();
    return ret;
  }

  std::basic_string<T> ToString() const { return {out(), length()}; }
  std::basic_string_view<T> ToStringView() const { return {out(), length()}; }

 private:
  size_t length_;
  // Capacity of the heap block; the inline capacity is implied.
  size_t capacity_;
  T* buf_;
  T buf_st_[kStackStorageSize];
};

template <typename T, size_t kStackStorageSize>
void MaybeStackBuffer<T, kStackStorageSize>::AllocateSufficientStorage(
    size_t storage) {
  CHECK(!IsInvalidated());
  if (storage > capacity()) {
    bool was_allocated = IsAllocated();
    T* allocated_ptr = was_allocated ? buf_ : nullptr;
    size_t bytes;
    CHECK(!__builtin_mul_overflow(storage, sizeof(T), &bytes));
    void* new_block = realloc(allocated_ptr, bytes);
    if (new_block == nullptr) {
      LowMemoryNotification();
      new_block = realloc(allocated_ptr, bytes);
    }
    // Callers rely on the storage being in place; a second failure is fatal.
    CHECK_NOT_NULL(new_block);
    buf_ = static_cast<T*>(new_block);
    capacity_ = storage;
    if (!was_allocated && length_ > 0) {
      for (size_t i = 0; i < length_; i++) buf_[i] = buf_st_[i];
    }
  }
  length_ = storage;
}

}  // namespace vorn

#endif  // SRC_UTIL_H_
