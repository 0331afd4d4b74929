#ifndef TEST_UNIT_ORDANE_TEST_UTIL_H_
#define TEST_UNIT_ORDANE_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <vector>

#include "ordane.h"

namespace ordane_test {

inline std::vector<unsigned char> FromHex(std::string_view hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::string ToHex(const void* data, size_t len) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; i++) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::string ToHex(const ordane::DataPointer& data) {
  return ToHex(data.get(), data.size());
}

template <typename T = unsigned char>
ordane::Buffer<const T> View(std::string_view text) {
  return {reinterpret_cast<const T*>(text.data()), text.size()};
}

template <typename T = unsigned char>
ordane::Buffer<const T> View(const std::vector<unsigned char>& bytes) {
  return {reinterpret_cast<const T*>(bytes.data()), bytes.size()};
}

}  // namespace ordane_test

#endif  // TEST_UNIT_ORDANE_TEST_UTIL_H_
