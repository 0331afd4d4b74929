// Text helpers for the streaming JSON writer: escaping bytes for a string
// literal, and shifting embedded JSON to the writer's indentation.
#ifndef SRC_JSON_UTILS_H_
#define SRC_JSON_UTILS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

// Escapes backslash, double quote and the control bytes 0x00-0x1F. Bytes are
// not interpreted: UTF-8, 0x7F-0xFF and '/' pass through unchanged. The
// caller adds the surrounding quotes.
std::string EscapeJsonChars(std::string_view str);

// Prefixes every line of str, the first and an empty last one included,
// with indent_depth spaces. A depth of 0 or less returns str unchanged.
std::string Reindent(const std::string& str, int32_t indent_depth);

}  // namespace vorn

#endif  // SRC_JSON_UTILS_H_
