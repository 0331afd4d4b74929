// tarnel: finds the export names of a CommonJS module without running it.
//
// One pass over the source bytes: it records the names the source visibly
// assigns to its exports and the specifiers whose exports it visibly passes
// on, and refuses sources that are ES module syntax or not lexically well
// formed. No engine dependency.
#ifndef TARNEL_H_
#define TARNEL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexer {

inline constexpr std::string_view kVersion = "1.2.2";

// One recorded name. Names without escapes are views into the source text
// and stay valid only while that text is alive; escaped names are owned.
struct export_entry {
  std::string_view name;
  std::unique_ptr<std::string> owned;  // set when `name` points into it
  uint32_t line = 0;
};

struct lexer_analysis {
  std::vector<export_entry> exports;    // no two with equal bytes
  std::vector<export_entry> reexports;  // in order, duplicates allowed
};

enum lexer_error : int {
  kStrayCloseParen = 1,
  kStrayCloseBrace = 2,
  kOpenParenAtEnd = 3,
  kOpenBraceAtEnd = 4,
  kUnterminatedTemplate = 5,
  kUnterminatedString = 6,
  kUnterminatedRegexClass = 7,
  kUnterminatedRegex = 8,
  kImportMeta = 9,
  kImportStatement = 10,
  kExportStatement = 11,
  kTemplateTooDeep = 12,
  // More parentheses and braces open at once than the lexer's stacks hold.
  kNestingTooDeep = 13,
};

struct error_location {
  uint32_t line;    // from 1
  uint32_t column;  // from 1, in bytes
};

// Parses `source` (UTF-8). Empty when the source has an error; the calling
// thread's error state then says which and where.
std::optional<lexer_analysis> parse_commonjs(std::string_view source);

// The calling thread's error state of its last parse (cleared by each parse).
std::optional<lexer_error> get_last_error();
std::optional<error_location> get_last_error_location();

// Decodes the escapes of a string literal's body into UTF-8; empty when an
// escape is malformed or names a lone surrogate.
std::optional<std::string> unescapeJsString(std::string_view text);

}  // namespace lexer

#endif  // TARNEL_H_
