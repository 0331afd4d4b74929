// The field writer and reader shared by the application blob and the
// start-up snapshot blob: integers at their own width in machine order,
// strings and vectors as a u64 count followed by their contents. No tags,
// no alignment. The reader never reads outside its input: an overrun sets
// failed() and every later read yields zeros and empty views.
#ifndef SRC_BLOB_SERDES_H_
#define SRC_BLOB_SERDES_H_

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "debug_utils-inl.h"

namespace vorn {

// Packs values into a growing byte vector and unpacks them again, with an optional trace to
// stderr. BlobSerializer appends to sink, while BlobDeserializer walks a borrowed view with
// read_total; both take the concrete class as Impl and call its Write or Read<T> for vector
// elements that are neither numbers nor strings. Nothing in the bytes describes them, so reads
// must repeat the writes in the same order with the same types. Short input does not throw: a
// caller finds out through failed(). StringLogMode changes the trace, not the bytes.
enum class StringLogMode : uint8_t { kPointerOnly = 0, kWithContent = 1 };

class BlobSerializerDeserializer {
 public:
  explicit BlobSerializerDeserializer(bool is_debug) : is_debug(is_debug) {}

  // Label for the trace. Numbers are named from signedness and width, so a 4-byte unsigned type
  // gives "uint" + "32" + "_t"; types other than numbers and std::string must declare kTypeName.
  // The label is built as an argument of Debug, which is evaluated even with tracing off, so
  // vector element types need that member either way.
  template <typename T>
  static std::string GetName() {
    if constexpr (std::is_same_v<T, std::string>) {
      return "std::string";
    } else if constexpr (std::is_arithmetic_v<T>) {
      return std::string(std::is_signed_v<T> ? "int" : "uint") +
             std::to_string(sizeof(T) * 8) + "_t";
    } else {
      return T::kTypeName;
    }
  }

  template <typename... Args>
  void Debug(std::string_view format, Args&&... args) const {
    if (is_debug) FPrintF(stderr, format, std::forward<Args>(args)...);
  }

  // Not const: the vector methods switch it off for a while around string elements.
  bool is_debug;
};

template <typename Impl>
class BlobSerializer : public BlobSerializerDeserializer {
 public:
  explicit BlobSerializer(bool is_debug) : BlobSerializerDeserializer(is_debug) {}

  std::vector<char> sink;

  template <typename T>
  size_t WriteArithmetic(const T& data) {
    return WriteArithmetic(&data, 1);
  }

  // Appends the raw bytes of count elements and returns how many bytes that was. No count is
  // stored: two uint32_t add exactly 8 bytes, so a caller that needs the length back must write it
  // first, as WriteVector does.
  template <typename T>
  size_t WriteArithmetic(const T* data, size_t count) {
    static_assert(std::is_arithmetic_v<T>);
    if (is_debug) {
      std::string shown = "{ ";
      for (size_t i = 0; i < count && i < 16; ++i)
        shown += std::to_string(+data[i]) + ",";
      // Only the first 16 elements are traced; the dots stand for the rest.
      if (count > 16) shown += "...";
      shown += "}";
      Debug("At 0x%x: Write<%s>() (%zu-byte), count=%zu: %s", sink.size(),
            GetName<T>(), sizeof(T), count, shown);
    }
    size_t bytes = sizeof(T) * count;
    const char* start = reinterpret_cast<const char*>(data);
    sink.insert(sink.end(), start, start + bytes);
    Debug(", wrote %zu bytes\n", bytes);
    return bytes;
  }

  // Returns the bytes added, prefix included: "abc" gives 8 + 3 = 11, an empty view gives 8.
  size_t WriteStringView(std::string_view data, StringLogMode mode) {
    Debug("At 0x%x: WriteStringView(), length=%zu: %p\n", sink.size(),
          data.size(), static_cast<const void*>(data.data()));
    // Fixed at 64 bits so that the prefix does not depend on the width of size_t.
    uint64_t length = data.size();
    WriteArithmetic(length);
    if (length == 0) {
      Debug("WriteStringView() wrote an empty view\n");
      return sizeof(uint64_t);
    }
    sink.insert(sink.end(), data.begin(), data.end());
    size_t written = sizeof(uint64_t) + data.size();
    Debug("WriteStringView() wrote %zu bytes\n", written);
    if (mode == StringLogMode::kWithContent) Debug("%s", data);
    return written;
  }

  // Writes the count, then numbers as one block or other elements one by one. {"ab", ""} takes 8 +
  // (8 + 2) + 8 = 26 bytes. Impl::Write must return the bytes it added, because the total is
  // summed from those results.
  template <typename T>
  size_t WriteVector(const std::vector<T>& data) {
    Debug("\nAt 0x%x: WriteVector<%s>() (%d-byte), count=%d: \n", sink.size(),
          GetName<T>(), sizeof(T), data.size());
    uint64_t count = data.size();
    size_t written = WriteArithmetic(count);
    if (count == 0) return written;
    if constexpr (std::is_arithmetic_v<T>) {
      written += WriteArithmetic(data.data(), data.size());
    } else {
      // Strings are written with tracing off; the flag is put back afterwards so that the closing
      // line still appears.
      bool saved = is_debug;
      if constexpr (std::is_same_v<T, std::string>) is_debug = false;
      for (size_t i = 0; i < data.size(); ++i) {
        Debug("\n[%d] ", i);
        if constexpr (std::is_same_v<T, std::string>) {
          written += WriteStringView(data[i], StringLogMode::kWithContent);
        } else {
          written += static_cast<Impl*>(this)->Write(data[i]);
        }
      }
      is_debug = saved;
    }
    Debug("WriteVector<%s>() wrote %d bytes\n", GetName<T>(), written);
    return written;
  }
};

// Holds only a view of the input, so the bytes must outlive the reader and the string views it
// hands out.
template <typename Impl>
class BlobDeserializer : public BlobSerializerDeserializer {
 public:
  BlobDeserializer(bool is_debug, std::string_view input)
      : BlobSerializerDeserializer(is_debug), input_(input) {}

  // Offset of the next unread byte. The readers move it only after Take has succeeded, which keeps
  // remaining() from wrapping below zero.
  uint64_t read_total = 0;

  // True once a read wanted more bytes than were left.
  bool failed() const { return failed_; }
  size_t remaining() const { return input_.size() - read_total; }

  template <typename T>
  T ReadArithmetic() {
    T value{};
    ReadArithmetic(&value, 1);
    return value;
  }

  // out must have room for count elements even if the read fails, since the failure path zeroes
  // all of them and leaves read_total where it was.
  template <typename T>
  void ReadArithmetic(T* out, size_t count) {
    static_assert(std::is_arithmetic_v<T>);
    Debug("Read<%s>()(%d-byte), count=%d: ", GetName<T>(), sizeof(T), count);
    if (!Take(count, sizeof(T))) {
      std::memset(static_cast<void*>(out), 0, sizeof(T) * count);
      Debug("past the end of the blob\n");
      return;
    }
    size_t bytes = sizeof(T) * count;
    // Fields are packed without padding, so the position may be misaligned for T; memcpy copes
    // with that where a pointer cast would not.
    std::memcpy(static_cast<void*>(out), input_.data() + read_total, bytes);
    if (is_debug) {
      std::string shown = "{ ";
      if (count > 0) shown += std::to_string(+out[0]);
      shown += count > 1 ? ", ... }" : " }";
      Debug("%s, read %zu bytes\n", shown, bytes);
    }
    read_total += bytes;
  }

  // The result points into the input instead of copying it. An empty view can be a stored empty
  // string or a failed read; failed() tells them apart.
  std::string_view ReadStringView(StringLogMode mode) {
    uint64_t length = ReadArithmetic<uint64_t>();
    Debug("ReadStringView(), length=%zu: ", length);
    if (length == 0 || failed_) {
      Debug("ReadStringView() read an empty view\n");
      return {};
    }
    if (!Take(length, 1)) return {};
    std::string_view view(input_.data() + read_total, length);
    Debug("%p, read %zu bytes", static_cast<const void*>(view.data()),
          view.size());
    if (mode == StringLogMode::kWithContent)
      Debug(", content:%s%s", length > 32 ? "\n" : " ", view);
    Debug("\n");
    read_total += length;
    return view;
  }

  // Copies the text, so the result stays valid after the input is gone.
  std::string ReadString() {
    return std::string(ReadStringView(StringLogMode::kWithContent));
  }

  template <typename T>
  std::vector<T> ReadVector() {
    Debug("\nReadVector<%s>()(%d-byte)\n", GetName<T>(), sizeof(T));
    uint64_t count = ReadArithmetic<uint64_t>();
    if (count == 0 || failed_) return {};
    Debug("Reading %d vector elements...\n", count);
    std::vector<T> result;
    if constexpr (std::is_arithmetic_v<T>) {
      // Tested before resize so that a corrupt count cannot ask for a huge allocation. With 20
      // bytes left and 4-byte elements, a count of 5 passes and 6 fails.
      if (count > remaining() / sizeof(T)) return Fail(), result;
      result.resize(count);
      ReadArithmetic(result.data(), count);
    } else {
      result = ReadNonArithmeticVector<T>(count);
    }
    Debug("ReadVector<%s>() read \n", GetName<T>());
    return result;
  }

  // The loop stops at the first failure, but that element has already been pushed. After a failure
  // the vector may be shorter than count, and its last element may not be real data.
  template <typename T>
  std::vector<T> ReadNonArithmeticVector(uint64_t count) {
    std::vector<T> result;
    // Every element takes at least its 8-byte length or count.
    if (count > remaining() / sizeof(uint64_t)) return Fail(), result;
    result.reserve(count);
    bool saved = is_debug;
    if constexpr (std::is_same_v<T, std::string>) is_debug = false;
    for (uint64_t i = 0; i < count && !failed_; ++i) {
      Debug("\n[%d] ", i);
      if constexpr (std::is_same_v<T, std::string>) {
        result.push_back(ReadString());
      } else {
        result.push_back(static_cast<Impl*>(this)->template Read<T>());
      }
    }
    is_debug = saved;
    return result;
  }

 protected:
  // Lets Impl mark the read as failed too. Nothing resets the flag.
  void Fail() { failed_ = true; }

 private:
  // Whether count items of the given width are left; marks the read failed
  // when not.
  bool Take(uint64_t count, size_t width) {
    // Divides because count * width could wrap for a huge count. With 100 bytes left and width 8
    // the limit is 12 items.
    if (failed_ || count > remaining() / width) {
      failed_ = true;
      return false;
    }
    return true;
  }

  std::string_view input_;
  bool failed_ = false;
};

}  // namespace vorn

#endif  // SRC_BLOB_SERDES_H_
