// UTF-8 helpers of the URL pattern code.
#ifndef SRC_URL_PATTERN_TEXT_H_
#define SRC_URL_PATTERN_TEXT_H_

#include <string>
#include <string_view>

namespace vorn {
namespace url_pattern {

// Decodes one code point at `*index` and moves past it; a malformed
// sequence yields U+FFFD for its first byte.
char32_t NextCodePoint(std::string_view text, size_t* index);
std::u32string DecodeUtf8(std::string_view text);
void AppendUtf8(std::string* out, char32_t c);
std::string EncodeUtf8(const std::u32string& text, size_t start, size_t end);

}  // namespace url_pattern
}  // namespace vorn

#endif  // SRC_URL_PATTERN_TEXT_H_
