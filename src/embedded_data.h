// Octal text forms of bytes, for writing byte arrays as string literals of
// generated source text. Free of the engine so build tools can compile
// embedded_data.cc directly.
#ifndef SRC_EMBEDDED_DATA_H_
#define SRC_EMBEDDED_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// Printable ASCII stands for itself, except '"', '?' and '\\'; every other
// byte becomes a backslash and three octal digits, so a following digit can
// never extend the escape and no trigraph can form.
std::string ToOctalString(const uint8_t ch);

// A fresh table of all 256 forms: entry i is ToOctalString(i).
std::vector<std::string> GetOctalTable();

// The form of byte `index`, from a shared table built on first use.
const std::string& GetOctalCode(uint8_t index);

}  // namespace vorn

#endif  // SRC_EMBEDDED_DATA_H_
