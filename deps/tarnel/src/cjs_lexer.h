// The scanner behind parse_commonjs. One object per parse; its stacks are
// fixed-size members, so a parse allocates only for its results.
#ifndef TARNEL_CJS_LEXER_H_
#define TARNEL_CJS_LEXER_H_

#include <string_view>
#include <unordered_set>

#include "tarnel.h"

namespace lexer {

// Scans CommonJS source text and gathers the names it exports and re-exports into a lexer_analysis
// that the caller supplies. The scan keeps one cursor, one line counter and stacks of open
// brackets and templates as shared state, which the token skippers and pattern matchers work on.
// An attempted match can save the cursor with mark() and go back with reset(). The object refers
// to the source and the result without owning them, so both must outlive it.
enum class RequireType {
  kImport,        // a plain call: may bind a name for a star re-export
  kExportAssign,  // assigned to or spread into module.exports
  kExportStar,    // inside __export(...) or __exportStar(...)
};

class CJSLexer {
 public:
  CJSLexer(std::string_view source, lexer_analysis& out);
  CJSLexer(const CJSLexer&) = delete;
  CJSLexer& operator=(const CJSLexer&) = delete;

  // True on success; otherwise error() and error_position() say why.
  bool parse();
  // Meaningful only after parse() has returned false, because error_ starts out as a real error
  // code rather than a "none" value.
  lexer_error error() const { return error_; }
  long error_position() const { return error_pos_; }

 private:
  static constexpr size_t kStackSize = 2048;
  static constexpr size_t kStarExportLimit = 255;
  // The largest uint16_t, which cannot be mistaken for a real depth because the stacks stop at
  // 2048.
  static constexpr uint16_t kNoTemplate = 65535;

  // A cursor position together with the line counter, for backtracking
  // without counting a line break twice.
  struct Mark {
    long pos;
    uint32_t line;
  };
  struct StarExportBinding {
    std::string_view specifier;  // with its quotes
    std::string_view id;
  };

  // Gives 0 outside the source, so looking behind the first byte or past the last needs no
  // separate check. A NUL byte in the source looks the same.
  char at(long i) const { return i >= 0 && i < len_ ? src_[i] : 0; }
  Mark mark() const { return {pos_, line_}; }
  // Restores only the cursor and line; last_token_, the stacks and any names already added stay as
  // they are.
  void reset(Mark m) {
    pos_ = m.pos;
    line_ = m.line;
  }
  bool matchWord(long p, std::string_view word) const;
  bool wordFollowedByByte(std::string_view word) const;
  bool isKeywordStart(long p) const;
  // The range is half open: view(3, 7) covers bytes 3 to 6. Nothing is checked, and an end below
  // start would wrap to a huge length.
  std::string_view view(long start, long end) const {
    return std::string_view(src_ + start, end - start);
  }

  void handleToken(char ch);
  void countLine(long p);
  char commentWhitespace();
  void lineComment();
  void blockComment();
  void stringLiteral(char quote);
  void templateString();
  void regularExpression();
  bool regexCharacterClass();
  void divisionOrRegularExpression();
  bool pushOpenToken(char kind, bool opens_class, long token_before);

  bool readPrecedingKeyword(long end, std::string_view keyword) const;
  bool isParenKeyword(long p) const;
  bool isExpressionKeyword(long p) const;
  bool isExpressionTerminator(size_t index) const;

  void throwIfImportStatement();
  void throwIfExportStatement();
  bool tryParseRequire(RequireType type);
  void tryBacktrackAddStarExportBinding(long before);
  void tryParseExportsDotAssign(bool assign);
  void tryParseModuleExportsDotAssign();
  bool readExportsOrModuleDotExports();
  void tryParseLiteralExports();
  bool tryParseLiteralValue(long key_start, long key_end, char* separator);
  void tryParseObjectDefineOrKeys(bool keys);
  bool tryParseDefineProperty();
  void tryParseObjectKeysLoop();
  bool tryParseStarLoopGuard(std::string_view id1, std::string_view id2);
  bool tryParseStarLoopBody(std::string_view id1, std::string_view id2);
  bool tryParseObjectHasOwnProperty(std::string_view id);
  bool readGetterUpToReturn();
  void tryParseTranspilerCall();

  bool readIdentifier();
  bool readStringLiteral(long* start, long* end);
  bool matchIdentifier(std::string_view id);
  bool matchQuoted(std::string_view word);
  bool expect(char c);
  bool expectWord(std::string_view word);

  void addExport(long start, long end);
  void addReexport(long start, long end);
  void syntaxError(lexer_error code, long at);

  const char* src_;
  long len_;
  lexer_analysis& out_;
  std::unordered_set<std::string_view> export_names_;

  long pos_ = -1;
  long last_token_ = -1;
  uint32_t line_ = 1;
  uint16_t template_stack_depth_ = 0;
  uint16_t open_token_depth_ = 0;
  uint16_t template_depth_ = kNoTemplate;
  bool last_slash_was_division_ = false;
  bool next_brace_is_class_ = false;
  bool failed_ = false;
  lexer_error error_ = kStrayCloseParen;
  long error_pos_ = 0;

  // With 8-byte longs these four stacks take 2048 * (2 + 8 + 1 + 1) = 24576 bytes, which come out
  // of the thread's stack when the lexer is a local variable.
  uint16_t template_stack_[kStackSize] = {};
  long open_token_pos_stack_[kStackSize] = {};
  char open_token_kind_stack_[kStackSize] = {};
  bool open_class_stack_[kStackSize] = {};
  StarExportBinding star_exports_[kStarExportLimit] = {};
  size_t star_export_count_ = 0;
};

}  // namespace lexer

#endif  // TARNEL_CJS_LEXER_H_
