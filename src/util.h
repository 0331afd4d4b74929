// Small shared pieces of the native layer: the assertion forms, inline
// buffers, script value converters, case conversion, the process-name
// helpers of the assertion report and the binding registration helpers.
#ifndef SRC_UTIL_H_
#define SRC_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "v8.h"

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

// Ends the process with SIGABRT (exit status 134), as glibc's abort() does.
// The engine library exports an abort() of its own that crashes with SIGSEGV
// instead, so every abort path of the runtime goes through here.
[[noreturn]] void Abort();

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

// ---------------------------------------------------------------------------
// Script value converters: a value converted once into a NUL-terminated
// native copy, inline up to 1024 elements.

// The UTF-8 text of the value's string conversion ("" when the handle is
// empty or the conversion throws; the exception then stays pending).
class Utf8Value : public MaybeStackBuffer<char> {
 public:
  explicit Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value);

  std::string ToString() const { return std::string(out(), length()); }
  std::string_view ToStringView() const {
    return std::string_view(out(), length());
  }
  bool operator==(const char* other) const { return strcmp(out(), other) == 0; }
  bool operator!=(const char* other) const { return !(*this == other); }
};

// The UTF-16 code units of the value's string conversion; lone surrogates
// are kept.
class TwoByteValue : public MaybeStackBuffer<uint16_t> {
 public:
  explicit TwoByteValue(v8::Isolate* isolate, v8::Local<v8::Value> value);
};

// A string's UTF-8 text or a copy of a buffer view's bytes; for any other
// value (or an empty handle) it holds nothing and data() is null.
class BufferValue : public MaybeStackBuffer<char> {
 public:
  explicit BufferValue(v8::Isolate* isolate, v8::Local<v8::Value> value);

  std::string ToString() const { return std::string(out(), length()); }
  std::string_view ToStringView() const {
    return std::string_view(out(), length());
  }
};

// Shared by Utf8Value and the string case of BufferValue.
void MakeUtf8String(v8::Isolate* isolate, v8::Local<v8::Value> value,
                    MaybeStackBuffer<char>* target);

// Static source text, one-byte or two-byte, turned into a script string
// without a copy where the engine allows. Owns neither resource.
class UnionBytes {
 public:
  explicit UnionBytes(v8::String::ExternalOneByteStringResource* one_byte)
      : one_byte_resource_(one_byte) {}
  explicit UnionBytes(v8::String::ExternalStringResource* two_byte)
      : two_byte_resource_(two_byte) {}

  bool is_one_byte() const { return one_byte_resource_ != nullptr; }
  v8::Local<v8::String> ToStringChecked(v8::Isolate* isolate) const;

 private:
  v8::String::ExternalOneByteStringResource* one_byte_resource_ = nullptr;
  v8::String::ExternalStringResource* two_byte_resource_ = nullptr;
};

// Internalized one-byte strings from native text.
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           const char* data, int length = -1) {
  return v8::String::NewFromOneByte(isolate,
                                    reinterpret_cast<const uint8_t*>(data),
                                    v8::NewStringType::kInternalized, length)
      .ToLocalChecked();
}
inline v8::Local<v8::String> OneByteString(v8::Isolate* isolate,
                                           std::string_view text) {
  return OneByteString(isolate, text.data(), static_cast<int>(text.size()));
}

// The literal's last byte must be its terminating NUL.
template <int N>
inline v8::Local<v8::String> FIXED_ONE_BYTE_STRING(v8::Isolate* isolate,
                                                   const char (&data)[N]) {
  CHECK_EQ(data[N - 1], '\0');
  return OneByteString(isolate, data, N - 1);
}

// ---------------------------------------------------------------------------
// Binding registration helpers. Installed functions cannot be called with
// `new`; method helpers add a receiver signature so a call on a foreign
// object fails with the engine's TypeError before the callback runs.

enum class SetConstructorFunctionFlag { kKeepClassName, kSetClassName };

v8::Local<v8::FunctionTemplate> NewFunctionTemplate(
    v8::Isolate* isolate, v8::FunctionCallback callback,
    v8::Local<v8::Signature> signature = v8::Local<v8::Signature>(),
    v8::ConstructorBehavior behavior = v8::ConstructorBehavior::kAllow,
    v8::SideEffectType side_effect = v8::SideEffectType::kHasSideEffect,
    const v8::CFunction* c_function = nullptr);

// On objects (per context).
void SetMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
               std::string_view name, v8::FunctionCallback callback);
void SetMethodNoSideEffect(v8::Local<v8::Context> context,
                           v8::Local<v8::Object> that, std::string_view name,
                           v8::FunctionCallback callback);
void SetFastMethod(v8::Local<v8::Context> context, v8::Local<v8::Object> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::CFunction* c_function);
void SetFastMethodNoSideEffect(v8::Local<v8::Context> context,
                               v8::Local<v8::Object> that,
                               std::string_view name,
                               v8::FunctionCallback slow_callback,
                               const v8::CFunction* c_function);

// On templates (per isolate).
void SetMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
               std::string_view name, v8::FunctionCallback callback);
void SetMethodNoSideEffect(v8::Isolate* isolate, v8::Local<v8::Template> that,
                           std::string_view name,
                           v8::FunctionCallback callback);
void SetFastMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::CFunction* c_function);
void SetFastMethodNoSideEffect(v8::Isolate* isolate,
                               v8::Local<v8::Template> that,
                               std::string_view name,
                               v8::FunctionCallback slow_callback,
                               const v8::CFunction* c_function);
void SetFastMethod(v8::Isolate* isolate, v8::Local<v8::Template> that,
                   std::string_view name, v8::FunctionCallback slow_callback,
                   const v8::MemorySpan<const v8::CFunction>& c_functions);
void SetFastMethodNoSideEffect(
    v8::Isolate* isolate, v8::Local<v8::Template> that, std::string_view name,
    v8::FunctionCallback slow_callback,
    const v8::MemorySpan<const v8::CFunction>& c_functions);

// On a class template's prototype or instance template.
void SetProtoMethod(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> that,
                    std::string_view name, v8::FunctionCallback callback);
void SetProtoMethodNoSideEffect(v8::Isolate* isolate,
                                v8::Local<v8::FunctionTemplate> that,
                                std::string_view name,
                                v8::FunctionCallback callback);
void SetInstanceMethod(v8::Isolate* isolate,
                       v8::Local<v8::FunctionTemplate> that,
                       std::string_view name, v8::FunctionCallback callback);
// Symbol.dispose / Symbol.asyncDispose on the prototype.
void SetProtoDispose(v8::Isolate* isolate, v8::Local<v8::FunctionTemplate> that,
                     v8::FunctionCallback callback);
void SetProtoAsyncDispose(v8::Isolate* isolate,
                          v8::Local<v8::FunctionTemplate> that,
                          v8::FunctionCallback callback);

// Exposes a class under `name`.
void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that, const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::kSetClassName);
void SetConstructorFunction(v8::Local<v8::Context> context,
                            v8::Local<v8::Object> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::kSetClassName);
void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            const char* name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::kSetClassName);
void SetConstructorFunction(v8::Isolate* isolate, v8::Local<v8::Template> that,
                            v8::Local<v8::String> name,
                            v8::Local<v8::FunctionTemplate> tmpl,
                            SetConstructorFunctionFlag flag =
                                SetConstructorFunctionFlag::kSetClassName);

}  // namespace vorn

#endif  // SRC_UTIL_H_
