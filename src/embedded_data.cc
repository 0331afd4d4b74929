/*
 * Gives the text form of a byte inside a string literal, computed singly, as a fresh table or from
 * one shared table.
 */
#include "embedded_data.h"

namespace vorn {

std::string ToOctalString(const uint8_t ch) {
  if (ch >= ' ' && ch <= '~' && ch != '"' && ch != '?' && ch != '\\') {
    return std::string(1, static_cast<char>(ch));
  }
  // The digits are bits 7-6, 5-3 and 2-0: byte 10 gives 0, 1 and 2.
  return std::string{'\\', static_cast<char>('0' + (ch >> 6)),
                     static_cast<char>('0' + ((ch >> 3) & 7)),
                     static_cast<char>('0' + (ch & 7))};
}

std::vector<std::string> GetOctalTable() {
  std::vector<std::string> table(256);
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = ToOctalString(static_cast<uint8_t>(i));
  }
  return table;
}

const std::string& GetOctalCode(uint8_t index) {
  // Built once, thread-safely, by static initialisation; read-only after.
  static const std::vector<std::string> table = GetOctalTable();
  // A uint8_t cannot exceed 255, so the index always fits the 256 entries.
  return table[index];
}

}  // namespace vorn
