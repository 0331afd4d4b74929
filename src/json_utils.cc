/*
 * Turns raw bytes into the inside of a JSON string literal, and pads embedded text to a given
 * depth. EscapeJsonChars asks Replacement about one byte at a time and copies the stretches
 * between escaped bytes whole. Both public functions build a new string and keep no state between
 * calls.
 */
#include "json_utils.h"

namespace vorn {

namespace {

constexpr const char* control_symbols[0x20] = {
    "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005",
    "\\u0006", "\\u0007", "\\b",     "\\t",     "\\n",     "\\u000b",
    "\\f",     "\\r",     "\\u000e", "\\u000f", "\\u0010", "\\u0011",
    "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
    "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d",
    "\\u001e", "\\u001f"};

const char* Replacement(unsigned char c) {
  if (c == '\\') return "\\\\";
  if (c == '"') return "\\\"";
  if (c < 0x20) return control_symbols[c];
  return nullptr;
}

}  // namespace

std::string EscapeJsonChars(std::string_view str) {
  std::string out;
  out.reserve(str.size());
  size_t run_start = 0;
  // Unchanged bytes are appended a run at a time, not one by one.
  for (size_t i = 0; i < str.size(); ++i) {
    // Without the cast, bytes 0x80-0xFF could be negative chars, and so pass for control bytes and
    // index before the table.
    const char* replacement = Replacement(static_cast<unsigned char>(str[i]));
    if (replacement == nullptr) continue;
    out.append(str, run_start, i - run_start);
    out.append(replacement);
    run_start = i + 1;
  }
  out.append(str, run_start, std::string_view::npos);
  return out;
}

std::string Reindent(const std::string& str, int32_t indent_depth) {
  if (indent_depth <= 0) return str;
  const std::string indent(indent_depth, ' ');
  std::string out;
  std::string::size_type position = 0;
  for (;;) {
    std::string::size_type line_end = str.find('\n', position);
    out.append(indent);
    if (line_end == std::string::npos) {
      out.append(str, position, std::string::npos);
      return out;
    }
    out.append(str, position, line_end - position + 1);
    // For "a\n" and depth 2 the next pass starts at the end of str and still writes the indent,
    // giving "  a\n  ".
    position = line_end + 1;
  }
}

}  // namespace vorn
