// MemorySpan: a non-owning view of contiguous elements, used where the
// interface takes a list (fast-call overloads, dictionary template keys).
#ifndef V8ADAPTER_V8_MEMORY_SPAN_H_
#define V8ADAPTER_V8_MEMORY_SPAN_H_

#include <array>
#include <cstddef>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace v8 {

// Keeps a pointer and an element count taken from a raw pointer, C array, std::array, std::vector
// or initializer list, and hands them back through container-style accessors that work in
// range-for loops. No constructor copies elements or takes ownership, so the source must outlive
// the span, and a vector must not reallocate meanwhile. A const span still gives out T&, so
// read-only access needs a const T.
template <typename T>
class MemorySpan {
 public:
  constexpr MemorySpan() = default;
  // Drops the count, so a span built from nullptr is empty whatever size the caller passes.
  constexpr MemorySpan(std::nullptr_t, size_t) {}
  constexpr MemorySpan(T* data, size_t size) : data_(data), size_(size) {}
  template <size_t N>
  constexpr MemorySpan(T (&array)[N]) : data_(array), size_(N) {}  // NOLINT
  // Comparing pointers to arrays admits added const but not derived-to-base conversion: int to
  // const int passes, while Derived to Base fails, since indexing would then step by the wrong
  // element size.
  template <
      typename U, size_t N,
      typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
  constexpr MemorySpan(std::array<U, N>& array)  // NOLINT
      : data_(array.data()), size_(N) {}
  template <typename U, size_t N,
            typename =
                std::enable_if_t<std::is_convertible_v<const U (*)[], T (*)[]>>>
  constexpr MemorySpan(const std::array<U, N>& array)  // NOLINT
      : data_(array.data()), size_(N) {}
  template <typename U, typename = std::enable_if_t<
                            std::is_convertible_v<U (*)[], T (*)[]>>>
  MemorySpan(std::vector<U>& vector)  // NOLINT
      : data_(vector.data()), size_(vector.size()) {}
  template <typename U, typename = std::enable_if_t<
                            std::is_convertible_v<const U (*)[], T (*)[]>>>
  MemorySpan(const std::vector<U>& vector)  // NOLINT
      : data_(vector.data()), size_(vector.size()) {}
  // Only for spans of const elements: the list must outlive the span.
  template <typename U = T, typename = std::enable_if_t<std::is_const_v<U>>>
  constexpr MemorySpan(
      std::initializer_list<std::remove_const_t<U>> list)  // NOLINT
      : data_(list.begin()), size_(list.size()) {}

  constexpr T* data() const { return data_; }
  constexpr size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  // No bounds check: i must be below size(), so an empty span has no valid index.
  constexpr T& operator[](size_t i) const { return data_[i]; }
  constexpr T* begin() const { return data_; }
  constexpr T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_MEMORY_SPAN_H_
