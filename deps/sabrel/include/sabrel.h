// sabrel: the type stripper. It reads TypeScript and overwrites
// every erasable type construct with spaces in place, so every line and
// column of the remaining code stays where it was. The script package
// internal/deps/sabrel wraps it and turns its errors into SyntaxErrors.
// No engine dependency.
#ifndef SABREL_H_
#define SABREL_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace sabrel {

// The text handed to Strip() must be followed by this many zero units:
// the scanner looks a few units ahead without testing the length.
inline constexpr size_t kPadding = 8;

enum class Outcome {
  kUnchanged,    // nothing to blank: the text is JavaScript as it stands
  kStripped,     // types were blanked in place
  kSyntaxError,  // the text does not parse
  kUnsupported,  // a construct that needs code generation (an enum, ...)
  kTooDeep,      // nested deeper than the stack allowed
  kOutOfMemory,  // memory for the scan ran out; the text may be part blanked
};

struct Result {
  Outcome outcome = Outcome::kUnchanged;
  std::u16string message;  // for kSyntaxError and kUnsupported
  uint32_t line = 0;       // 1-based, of the error
  uint32_t column = 0;     // 1-based, in UTF-16 units
};

// Whether the non-ASCII code point `cp` may begin an identifier (`start`)
// or continue one (ID_Start / ID_Continue). The caller supplies it so that
// the library needs no Unicode tables of its own.
using IdentifierTest = bool (*)(uint32_t cp, bool start);

struct Options {
  IdentifierTest is_identifier_char = nullptr;  // null: no non-ASCII names
  // Parsing stops with kTooDeep rather than let the native stack grow below
  // this address; 0 allows 256 KiB below the caller's frame.
  uintptr_t stack_limit = 0;
};

// Strips `text` (`length` units of UTF-16, or of Latin-1 for the one-byte
// form, followed by kPadding zero units) in place. Never throws: running
// out of memory is the outcome kOutOfMemory.
Result Strip(char16_t* text, size_t length, const Options& options);
Result Strip(uint8_t* text, size_t length, const Options& options);

}  // namespace sabrel

#endif  // SABREL_H_
