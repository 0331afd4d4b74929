// String characters without copies (not part of V8's interface).
//
// StringCharsView reads a string's characters where the engine keeps them.
// The engine may move or free them at any allocation, so while a view
// lives nothing may run that can allocate on the engine heap: no script
// call, no handle or string creation. Plain C++ work and malloc are fine.
//
// StringChars is memory a new string takes over as its characters, so an
// encoder can write its result straight into the string it returns.
#ifndef V8ADAPTER_V8_STRING_CHARS_H_
#define V8ADAPTER_V8_STRING_CHARS_H_

#include <cstddef>
#include <cstdint>

#include "v8-local-handle.h"
#include "v8-primitive.h"

namespace v8 {

class StringCharsView {
 public:
  StringCharsView(Isolate* isolate, Local<String> str);
  const uint8_t* data8() const { return static_cast<const uint8_t*>(data_); }
  const uint16_t* data16() const {
    return static_cast<const uint16_t*>(data_);
  }
  size_t length() const { return length_; }
  bool is_one_byte() const { return is_one_byte_; }
  StringCharsView(const StringCharsView&) = delete;
  void operator=(const StringCharsView&) = delete;

 private:
  const void* data_ = nullptr;
  size_t length_ = 0;
  bool is_one_byte_ = true;
};

class StringChars {
 public:
  // Where the engine's cell of a string whose characters live outside it
  // (external and adopted strings) keeps the pointer to them, for
  // debuggers that read the process's memory.
  static constexpr uintptr_t kCharsPointerOffset = 8;
  // Room for `bytes` bytes of characters; null when memory is short.
  static void* Allocate(size_t bytes);
  // Gives back the tail beyond `new_bytes`; the same block if that fails.
  static void* Shrink(void* chars, size_t old_bytes, size_t new_bytes);
  static void Free(void* chars);
  // A string of `length` characters over `chars`, which it takes in every
  // case (freed when the string cannot be made). Empty, without an
  // exception, when the engine refuses (too long, out of memory).
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> AdoptOneByte(Isolate* isolate,
                                                               void* chars,
                                                               size_t length);
  static V8_WARN_UNUSED_RESULT MaybeLocal<String> AdoptTwoByte(Isolate* isolate,
                                                               void* chars,
                                                               size_t length);
};

}  // namespace v8

#endif  // V8ADAPTER_V8_STRING_CHARS_H_
