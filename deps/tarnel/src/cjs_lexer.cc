/*
 * Scans CommonJS source text and records export names and re-exported specifiers in the analysis
 * the caller passes in. The main loop in parse moves a byte cursor; handleToken tracks
 * parentheses, braces, strings and templates, and on a few letters tries to match a fixed code
 * shape. A matcher leaves the cursor on the last byte it consumed, as the main loop advances
 * before it reads, or resets cursor and line to a mark so the bytes are scanned as ordinary
 * tokens. The first syntax error is kept and sends the cursor to the end, which stops the loops.
 */
#include "cjs_lexer.h"

#include <cstring>

#include "char_tables.h"

namespace lexer {

// Only the pointer and the length are kept, so the text must stay alive during the scan. Positions
// are signed, which lets look-back run to -1, before the first byte.
CJSLexer::CJSLexer(std::string_view source, lexer_analysis& out)
    : src_(source.data()), len_(static_cast<long>(source.size())), out_(out) {}

// ---------------------------------------------------------------------------
// Small helpers

bool CJSLexer::matchWord(long p, std::string_view word) const {
  // Both ends are checked before the compare, so callers may pass a negative position from
  // look-back or one too near the end for the word to fit.
  return p >= 0 && p + static_cast<long>(word.size()) <= len_ &&
         std::memcmp(src_ + p, word.data(), word.size()) == 0;
}

// The word at the cursor, with at least one byte after it: a word at the
// very end of the source is never looked at.
bool CJSLexer::wordFollowedByByte(std::string_view word) const {
  return pos_ + static_cast<long>(word.size()) < len_ && matchWord(pos_, word);
}

// A word starts at the first byte, or after white space or a punctuator other than '.': in
// a.exports it is a property name, and in myexports the byte before is a letter.
bool CJSLexer::isKeywordStart(long p) const {
  if (p == 0) return true;
  char before = at(p - 1);
  return In(kBrOrWsTable, before) ||
         (In(kPunctuatorTable, before) && before != '.');
}

// `end` is the index of the keyword's last byte. For "return" and end 5, start is 5 - 6 + 1 = 0.
bool CJSLexer::readPrecedingKeyword(long end, std::string_view keyword) const {
  long start = end - static_cast<long>(keyword.size()) + 1;
  return start >= 0 && matchWord(start, keyword) && isKeywordStart(start);
}

void CJSLexer::countLine(long p) {
  char c = at(p);
  // A CR directly before an LF is left to the LF, so the pair counts as one line.
  if (c == '\n' || (c == '\r' && at(p + 1) != '\n')) ++line_;
}

// Only the first error is kept, its position held within 0 to len_. The cursor must stay at the
// end after a failure, which is why callers test failed_ before they reset to a mark.
void CJSLexer::syntaxError(lexer_error code, long at) {
  if (!failed_) {
    failed_ = true;
    error_ = code;
    error_pos_ = at < 0 ? 0 : (at > len_ ? len_ : at);
  }
  pos_ = len_;
}

// Stores the token before the opener, since that token later tells whether a '/' after the closer
// begins a regular expression. Closing only lowers the depth, so the popped entry stays readable
// until the next push.
bool CJSLexer::pushOpenToken(char kind, bool opens_class, long token_before) {
  if (open_token_depth_ >= kStackSize) {
    syntaxError(kNestingTooDeep, pos_);
    return false;
  }
  open_token_pos_stack_[open_token_depth_] = token_before;
  open_token_kind_stack_[open_token_depth_] = kind;
  open_class_stack_[open_token_depth_] = opens_class;
  ++open_token_depth_;
  return true;
}

bool CJSLexer::readIdentifier() {
  if (!In(kIdentifierStartTable, at(pos_))) return false;
  ++pos_;
  while (In(kIdentifierCharTable, at(pos_))) ++pos_;
  return true;
}

// A quoted string at the cursor (after white space); [start, end) includes
// the quotes and the cursor ends after it.
bool CJSLexer::readStringLiteral(long* start, long* end) {
  char quote = commentWhitespace();
  if (quote != '\'' && quote != '"') return false;
  *start = pos_;
  // This stops on the closing quote; the increment below then makes `end` exclusive.
  stringLiteral(quote);
  if (failed_) return false;
  *end = ++pos_;
  return true;
}

// On a mismatch the white space skipped first stays consumed, as in expect and expectWord, so a
// caller that wants to try another form must reset to a mark.
bool CJSLexer::matchIdentifier(std::string_view id) {
  commentWhitespace();
  if (!matchWord(pos_, id)) return false;
  pos_ += static_cast<long>(id.size());
  return true;
}

// Compares raw bytes, so a word spelled with escapes does not match. The closing quote must be of
// the same kind as the opening one.
bool CJSLexer::matchQuoted(std::string_view word) {
  char quote = commentWhitespace();
  if (quote != '\'' && quote != '"') return false;
  long end = pos_ + 1 + static_cast<long>(word.size());
  if (!matchWord(pos_ + 1, word) || at(end) != quote) return false;
  pos_ = end + 1;
  return true;
}

bool CJSLexer::expect(char c) {
  if (commentWhitespace() != c) return false;
  ++pos_;
  return true;
}

bool CJSLexer::expectWord(std::string_view word) {
  commentWhitespace();
  if (!matchWord(pos_, word)) return false;
  pos_ += static_cast<long>(word.size());
  return true;
}

// ---------------------------------------------------------------------------
// Recording

namespace {

// Strips the quotes of a string-literal name and decodes its escapes; false
// drops the name.
bool DecodeName(std::string_view raw, export_entry& entry) {
  if (!raw.empty() && (raw.front() == '\'' || raw.front() == '"'))
    raw = raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
  if (raw.find('\\') == std::string_view::npos) {
    entry.name = raw;
    return true;
  }
  std::optional<std::string> decoded = unescapeJsString(raw);
  if (!decoded) return false;
  entry.owned = std::make_unique<std::string>(std::move(*decoded));
  // The view points into a string on the heap, so it stays valid when the entry is moved into a
  // vector.
  entry.name = *entry.owned;
  return true;
}

}  // namespace

// The first occurrence of a name wins; later ones, compared after their escapes are decoded, are
// dropped. The line is the cursor's at the time of recording.
void CJSLexer::addExport(long start, long end) {
  export_entry entry;
  if (!DecodeName(view(start, end), entry)) return;
  if (!export_names_.insert(entry.name).second) return;
  entry.line = line_;
  out_.exports.push_back(std::move(entry));
}

void CJSLexer::addReexport(long start, long end) {
  export_entry entry;
  if (!DecodeName(view(start, end), entry)) return;
  entry.line = line_;
  out_.reexports.push_back(std::move(entry));
}

// ---------------------------------------------------------------------------
// The main scan

bool CJSLexer::parse() {
  if (len_ >= 2 && src_[0] == '#' && src_[1] == '!') {
    if (len_ == 2) return true;
    // Skip the shebang line up to its line break, which is counted below.
    pos_ = 2;
    while (pos_ < len_ && src_[pos_] != '\n' && src_[pos_] != '\r') ++pos_;
    // Steps back one byte because the main loop advances before it reads.
    --pos_;
  }
  // Comments and white space leave through continue and so do not become last_token_. Other bytes
  // reach the end of the loop, where it is set to the last byte consumed; plain letters pass one
  // at a time, so after `return` it stands on the 'n'.
  while (++pos_ < len_) {
    char ch = src_[pos_];
    switch (ch) {
      case ' ':
      case '\t':
      case '\v':
      case '\f':
        continue;
      case '\n':
      case '\r':
        countLine(pos_);
        continue;
      case '/': {
        char next = at(pos_ + 1);
        if (next == '/') {
          lineComment();
          continue;
        }
        if (next == '*') {
          blockComment();
          continue;
        }
        divisionOrRegularExpression();
        break;
      }
      default:
        handleToken(ch);
    }
    if (failed_) return false;
    last_token_ = pos_;
  }
  if (failed_) return false;
  // An open "${" also has an entry on the open-token stack, so the template is tested first;
  // otherwise it would be reported as an open brace or parenthesis.
  if (template_depth_ != kNoTemplate) {
    syntaxError(kUnterminatedTemplate, len_);
  } else if (open_token_depth_ > 0) {
    syntaxError(open_token_kind_stack_[open_token_depth_ - 1] == '{'
                    ? kOpenBraceAtEnd
                    : kOpenParenAtEnd,
                len_);
  }
  return !failed_;
}

void CJSLexer::handleToken(char ch) {
  // Taken before any push. Statements, require calls and star loops are looked at only outside all
  // parentheses and braces, while assignments to exports are followed at any depth.
  bool top_level = open_token_depth_ == 0;
  switch (ch) {
    case '\'':
    case '"':
      stringLiteral(ch);
      return;
    case '(':
      pushOpenToken('(', false, last_token_);
      return;
    case ')':
      if (open_token_depth_ == 0) return syntaxError(kStrayCloseParen, pos_);
      --open_token_depth_;
      return;
    case '{': {
      bool opens_class = next_brace_is_class_;
      next_brace_is_class_ = false;
      pushOpenToken('{', opens_class, last_token_);
      return;
    }
    case '}':
      if (open_token_depth_ == 0) return syntaxError(kStrayCloseBrace, pos_);
      // template_depth_ is the depth just after the push of the innermost "${". When that opened
      // at depth 0 the value is 1, so the '}' met at depth 1 ends the substitution: the enclosing
      // template's depth is restored and the following bytes are template text again.
      if (open_token_depth_-- == template_depth_) {
        template_depth_ = template_stack_[--template_stack_depth_];
        templateString();
      } else if (template_depth_ != kNoTemplate &&
                 open_token_depth_ < template_depth_) {
        // Reached when a ')' has already popped the entry that belonged to the "${".
        syntaxError(kUnterminatedTemplate, pos_);
      }
      return;
    case '`':
      templateString();
      return;
    case 'O':
      if (isKeywordStart(pos_) && wordFollowedByByte("Object"))
        tryParseObjectDefineOrKeys(top_level);
      return;
    case 'c':
      // Marks the next '{' as a class body, after whose '}' a '/' begins a regular expression.
      if (isKeywordStart(pos_) && matchWord(pos_, "class") &&
          In(kBrOrWsTable, at(pos_ + 5)))
        next_brace_is_class_ = true;
      return;
    case 'e':
      if (!isKeywordStart(pos_)) return;
      if (wordFollowedByByte("exports"))
        tryParseExportsDotAssign(false);
      else if (top_level && wordFollowedByByte("export"))
        throwIfExportStatement();
      return;
    case 'm':
      if (isKeywordStart(pos_) && wordFollowedByByte("module"))
        tryParseModuleExportsDotAssign();
      return;
    case 'i':
      if (top_level && isKeywordStart(pos_) && wordFollowedByByte("import"))
        throwIfImportStatement();
      return;
    case 'r':
      if (top_level && isKeywordStart(pos_)) {
        // The variable name stands to the left of the call, so the start is kept before the cursor
        // moves on to the call's ')'.
        long start = pos_;
        if (tryParseRequire(RequireType::kImport))
          tryBacktrackAddStarExportBinding(start - 1);
      }
      return;
    case '_':
      // A '.' before the name is allowed here, so x.__exportStar(require('a')) is matched too.
      if (top_level && (isKeywordStart(pos_) || at(pos_ - 1) == '.'))
        tryParseTranspilerCall();
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Literals and comments

// Skips white space and comments from the cursor; returns the byte there
// (0 at the end).
char CJSLexer::commentWhitespace() {
  // The comment readers stop on the comment's last byte, so the increment at the bottom steps past
  // comments and white space alike. A '/' that opens no comment is returned unconsumed.
  while (pos_ < len_) {
    char ch = src_[pos_];
    if (ch == '/') {
      char next = at(pos_ + 1);
      if (next == '/') {
        lineComment();
      } else if (next == '*') {
        blockComment();
      } else {
        return ch;
      }
    } else if (In(kBrOrWsTable, ch)) {
      countLine(pos_);
    } else {
      return ch;
    }
    ++pos_;
  }
  return 0;
}

// Leaves the cursor on the last byte before the line break.
void CJSLexer::lineComment() {
  while (pos_ + 1 < len_ && src_[pos_ + 1] != '\n' && src_[pos_ + 1] != '\r')
    ++pos_;
}

// Leaves the cursor on the closing '/', or on the last byte when the comment
// runs to the end (no error).
void CJSLexer::blockComment() {
  // Moves onto the '*' so that the loop starts at the byte after it; otherwise the same '*' could
  // both open and close the comment.
  ++pos_;
  while (++pos_ < len_) {
    if (src_[pos_] == '*' && at(pos_ + 1) == '/') {
      ++pos_;
      return;
    }
    countLine(pos_);
  }
  pos_ = len_ - 1;
}

void CJSLexer::stringLiteral(char quote) {
  while (++pos_ < len_) {
    char ch = src_[pos_];
    if (ch == quote) return;
    if (ch == '\\') {
      if (++pos_ >= len_) break;
      // A backslash before CR LF continues the string over both bytes. Without this step the LF
      // would be read as an unescaped line break and end in an error.
      if (src_[pos_] == '\r' && at(pos_ + 1) == '\n') ++pos_;
      countLine(pos_);
    } else if (ch == '\n' || ch == '\r') {
      return syntaxError(kUnterminatedString, pos_);
    }
  }
  syntaxError(kUnterminatedString, len_);
}

// From a backtick, or from the '}' that ends a substitution, to the closing
// backtick or the next "${".
void CJSLexer::templateString() {
  while (++pos_ < len_) {
    char ch = src_[pos_];
    if (ch == '$' && at(pos_ + 1) == '{') {
      ++pos_;
      if (template_stack_depth_ == kStackSize)
        return syntaxError(kTemplateTooDeep, pos_);
      if (!pushOpenToken('{', false, last_token_)) return;
      // Saving the enclosing template's depth lets nested templates unwind in order; the depth
      // after the push is what the matching '}' is compared with.
      template_stack_[template_stack_depth_++] = template_depth_;
      template_depth_ = open_token_depth_;
      return;
    }
    if (ch == '`') return;
    // The escaped byte is stepped over, so an escaped backtick or '$' has no effect, while an
    // escaped line break is still counted.
    if (ch == '\\') ++pos_;
    countLine(pos_);
  }
  syntaxError(kUnterminatedTemplate, len_);
}

void CJSLexer::regularExpression() {
  while (++pos_ < len_) {
    char ch = src_[pos_];
    if (ch == '/') return;
    if (ch == '[') {
      // Inside a class a '/' is an ordinary byte, as in /[/]/, so a separate loop reads up to the
      // ']'. If that fails, the error is already set.
      if (!regexCharacterClass()) return;
    } else if (ch == '\\') {
      ++pos_;
    } else if (ch == '\n' || ch == '\r') {
      return syntaxError(kUnterminatedRegex, pos_);
    }
  }
  syntaxError(kUnterminatedRegex, len_);
}

bool CJSLexer::regexCharacterClass() {
  while (++pos_ < len_) {
    char ch = src_[pos_];
    if (ch == ']') return true;
    if (ch == '\\') {
      ++pos_;
    } else if (ch == '\n' || ch == '\r') {
      syntaxError(kUnterminatedRegexClass, pos_);
      return false;
    }
  }
  syntaxError(kUnterminatedRegexClass, len_);
  return false;
}

// A '/' that starts no comment: a regular expression where an expression
// may begin, a division elsewhere.
void CJSLexer::divisionOrRegularExpression() {
  bool regex;
  char t = at(last_token_);
  if (last_token_ < 0 || t == 0) {
    regex = true;
  } else if (In(kExpressionPunctuatorTable, t)) {
    char before = at(last_token_ - 1);
    // Here an operand ends in a punctuator, so the slash divides: the number in `1./2`, or a++ and
    // a-- before the slash.
    regex = !((t == '.' && before >= '0' && before <= '9') ||
              (t == '+' && before == '+') || (t == '-' && before == '-'));
  } else if (t == ')' || t == '}') {
    // The matching opener's entry sits just above the current depth.
    if (open_token_depth_ >= kStackSize)
      regex = false;
    else if (t == ')')
      regex = isParenKeyword(open_token_pos_stack_[open_token_depth_]);
    else
      regex = isExpressionTerminator(open_token_depth_);
  } else if (t == '/') {
    // The previous token is itself a slash. In `a / /b/` it was a division, so an operand follows;
    // in `/a/ / 2` it closed a regular expression, so this one divides.
    regex = last_slash_was_division_;
  } else {
    // After a word, only a keyword such as return lets an expression follow; after a name, a
    // number, a string or ']' the slash divides.
    regex = isExpressionKeyword(last_token_);
  }
  if (regex) {
    regularExpression();
    last_slash_was_division_ = false;
  } else {
    last_slash_was_division_ = true;
  }
}

// `p` is the last token before the '('. After `if (a)` a statement may begin with a regular
// expression, while after `f(a)` the slash divides.
bool CJSLexer::isParenKeyword(long p) const {
  return readPrecedingKeyword(p, "while") || readPrecedingKeyword(p, "for") ||
         readPrecedingKeyword(p, "if");
}

bool CJSLexer::isExpressionKeyword(long p) const {
  static constexpr std::string_view kKeywords[] = {
      "await",      "case", "debugger", "delete", "do",    "else", "in",
      "instanceof", "new",  "return",   "throw",  "typeof", "void", "yield"};
  for (std::string_view keyword : kKeywords)
    if (readPrecedingKeyword(p, keyword)) return true;
  return false;
}

// Whether a '}' whose '{' sits at `index` of the open-token stacks ends a
// statement block (so a '/' after it begins a regular expression).
bool CJSLexer::isExpressionTerminator(size_t index) const {
  long p = open_token_pos_stack_[index];
  // No token came before the '{', so it opens a block at the start of the source.
  if (p < 0) return true;
  char c = at(p);
  if (c == ')' || c == ';') return true;
  if (c == '>' && at(p - 1) == '=') return true;
  if (readPrecedingKeyword(p, "else") || readPrecedingKeyword(p, "catch") ||
      readPrecedingKeyword(p, "finally"))
    return true;
  // Other braces count as object literals unless marked as a class body: in `x = {} / 2` the token
  // before the '{' is '=', so the slash divides.
  return open_class_stack_[index];
}

// ---------------------------------------------------------------------------
// ES module syntax

void CJSLexer::throwIfImportStatement() {
  long start = pos_;
  // The 't' of import: after a reset to it, the main loop reads the byte right behind the word.
  Mark after_word{pos_ + 5, line_};
  pos_ += 6;
  long after = pos_;
  char ch = commentWhitespace();
  switch (ch) {
    case '(':
      // The '(' is consumed here, so it must be pushed for its ')' to find an entry.
      pushOpenToken('(', false, start);  // a dynamic import
      return;
    case '.':
      ++pos_;
      commentWhitespace();
      if (matchWord(pos_, "meta") && !In(kIdentifierCharTable, at(pos_ + 4)))
        return syntaxError(kImportMeta, start);
      break;
    case '\'':
    case '"':
    case '*':
    case '{':
      return syntaxError(kImportStatement, start);
    case 0:
      break;
    default:
      // A gap after the word makes this a statement such as `import x`; without one the word only
      // begins a longer name such as `important`.
      if (pos_ != after) return syntaxError(kImportStatement, start);
  }
  reset(after_word);
}

void CJSLexer::throwIfExportStatement() {
  // The byte after the word decides: `export {` and `export{` are statements, `exported` is a
  // plain name.
  char next = at(pos_ + 6);
  if (In(kPunctuatorTable, next) || In(kBrOrWsTable, next))
    syntaxError(kExportStatement, pos_);
}

// ---------------------------------------------------------------------------
// require(...) forms

bool CJSLexer::tryParseRequire(RequireType type) {
  // Matches a call whose only argument is a string literal. On success the cursor rests on the
  // ')', which the main loop must not handle, because the matching '(' was not pushed. On a
  // mismatch cursor and line go back to where they were.
  Mark revert = mark();
  if (matchWord(pos_, "require")) {
    pos_ += 7;
    long start, end;
    if (expect('(') && readStringLiteral(&start, &end) &&
        commentWhitespace() == ')') {
      if (type == RequireType::kImport) {
        // Fills the slot after the last kept binding without raising the count.
        // tryBacktrackAddStarExportBinding raises it once a name is found; otherwise the next call
        // overwrites the slot.
        if (star_export_count_ < kStarExportLimit)
          star_exports_[star_export_count_] = {view(start, end), {}};
      } else {
        addReexport(start, end);
      }
      return true;
    }
  }
  if (!failed_) reset(revert);
  return false;
}

// After `require(...)` at `before + 1`: keeps the star binding when the call
// is the initialiser of `var|let|const NAME = `.
void CJSLexer::tryBacktrackAddStarExportBinding(long before) {
  if (star_export_count_ >= kStarExportLimit) return;
  // In `var a = require('x')` at the start of the source, `before` is 7: the '=' is at 6, the name
  // is at 4, and b ends at 2, the 'r' of var, so the id is view(4, 5). Only spaces are stepped
  // over, so a tab or line break in between gives no binding.
  long b = before;
  while (at(b) == ' ') --b;
  if (at(b) != '=') return;
  --b;
  while (at(b) == ' ') --b;
  long id_end = b;
  while (b >= 0 && In(kIdentifierCharTable, src_[b])) --b;
  long id_start = b + 1;
  if (id_start > id_end || !In(kIdentifierStartTable, src_[id_start])) return;
  if (at(b) != ' ') return;
  while (at(b) == ' ') --b;
  if (!readPrecedingKeyword(b, "var") && !readPrecedingKeyword(b, "let") &&
      !readPrecedingKeyword(b, "const"))
    return;
  star_exports_[star_export_count_++].id = view(id_start, id_end + 1);
}

// _interopRequireWildcard(require(...)), __export(require(...)) and
// __exportStar(require(...)); the '(' counts as an open parenthesis.
void CJSLexer::tryParseTranspilerCall() {
  long start = pos_;
  RequireType type;
  long paren;
  if (matchWord(pos_, "_interopRequireWildcard(")) {
    type = RequireType::kImport;
    // 23 is the length of the helper's name and so the offset of its '('; 12 and 8 below work the
    // same way.
    paren = pos_ + 23;
  } else if (matchWord(pos_, "__exportStar(")) {
    type = RequireType::kExportStar;
    paren = pos_ + 12;
  } else if (matchWord(pos_, "__export(")) {
    type = RequireType::kExportStar;
    paren = pos_ + 8;
  } else {
    return;
  }
  pos_ = paren;
  // The helper's '(' is pushed but that of require is not: tryParseRequire consumes the inner ')',
  // and the outer one is left to the main scan.
  if (!pushOpenToken('(', false, paren - 1)) return;
  ++pos_;
  if (matchWord(pos_, "require") && tryParseRequire(type)) {
    if (type == RequireType::kImport)
      tryBacktrackAddStarExportBinding(start - 1);
    return;
  }
  // The argument is no matching require call, so scanning resumes after the '(' already pushed.
  if (!failed_) pos_ = paren;
}

// ---------------------------------------------------------------------------
// exports.NAME =, exports['NAME'] =, module.exports forms

void CJSLexer::tryParseExportsDotAssign(bool assign) {
  // `assign` is true only for module.exports, where the whole value may also be an object literal
  // or a require call.
  pos_ += 7;
  Mark revert{pos_ - 1, line_};
  char ch = commentWhitespace();
  if (ch == '.') {
    ++pos_;
    commentWhitespace();
    long start = pos_;
    if (readIdentifier()) {
      long end = pos_;
      if (commentWhitespace() == '=') {
        // The cursor stays on the '=', so in exports.a = exports.b = 1 the scan meets the second
        // exports next and records both names.
        addExport(start, end);
        return;  // scanning resumes after the '='
      }
    }
  } else if (ch == '[') {
    ++pos_;
    long start, end;
    if (readStringLiteral(&start, &end) && expect(']') &&
        commentWhitespace() == '=') {
      addExport(start, end);
    }
  } else if (assign && ch == '=') {
    ++pos_;
    ch = commentWhitespace();
    if (ch == '{') {
      // The assignment replaces the whole exports object, so earlier re-exports are dropped; names
      // already in the exports list are kept.
      out_.reexports.clear();
      tryParseLiteralExports();
      return;
    }
    if (ch == 'r') {
      // tryParseRequire appends to the list, so it is emptied first and given back when the value
      // is no require call with a literal argument.
      std::vector<export_entry> earlier = std::move(out_.reexports);
      out_.reexports.clear();
      if (!tryParseRequire(RequireType::kExportAssign))
        out_.reexports = std::move(earlier);
    }
  }
  if (!failed_) reset(revert);
}

void CJSLexer::tryParseModuleExportsDotAssign() {
  pos_ += 6;
  Mark revert{pos_ - 1, line_};
  if (expect('.')) {
    commentWhitespace();
    if (wordFollowedByByte("exports")) return tryParseExportsDotAssign(true);
  }
  if (!failed_) reset(revert);
}

bool CJSLexer::readExportsOrModuleDotExports() {
  // Accepts either spelling or puts the cursor back. The helpers used here raise no errors, so the
  // reset needs no test of failed_.
  Mark revert = mark();
  if (expectWord("exports")) return true;
  if (expectWord("module") && expect('.') && expectWord("exports"))
    return true;
  reset(revert);
  return false;
}

// `module.exports = { ... }`, with the cursor on the '{'. On success the
// cursor ends on the closing '}'; otherwise what was recorded stays and the
// '{' is scanned again as an ordinary brace.
void CJSLexer::tryParseLiteralExports() {
  // Keys are recorded as they are read, so an unknown shape ends the literal without losing the
  // earlier ones: `{ a, b: c, d: 1, e }` yields a and b, since 1 is no identifier.
  Mark brace = mark();
  ++pos_;
  for (;;) {
    char ch = commentWhitespace();
    char separator;
    if (In(kIdentifierStartTable, ch)) {
      long start = pos_;
      readIdentifier();
      long end = pos_;
      separator = commentWhitespace();
      if (separator == ':') {
        if (!tryParseLiteralValue(start, end, &separator)) break;
      } else {
        // `get` may also be a plain key: in `{ get, a }` no name follows it, so the cursor goes
        // back and get is recorded.
        if (end - start == 3 && matchWord(start, "get")) {
          // A getter `get name(` abandons the literal.
          Mark after_get = mark();
          if (readIdentifier() && commentWhitespace() == '(') break;
          reset(after_get);
        }
        // Methods come here too: in `{ a() {} }` the name a is recorded, then the '(' ends the
        // literal.
        addExport(start, end);
      }
    } else if (ch == '.' && at(pos_ + 1) == '.' && at(pos_ + 2) == '.') {
      // Only a spread of require('x') records something, a re-export; a spread name is stepped
      // over.
      pos_ += 3;
      if (matchWord(pos_, "require") &&
          tryParseRequire(RequireType::kExportAssign)) {
        ++pos_;  // past the call's ')'
      } else if (failed_ || !readIdentifier()) {
        break;
      }
      separator = commentWhitespace();
    } else if (ch == '\'' || ch == '"') {
      long start, end;
      if (!readStringLiteral(&start, &end)) break;
      separator = commentWhitespace();
      if (separator == ':' && !tryParseLiteralValue(start, end, &separator))
        break;
    } else {
      break;
    }
    if (separator == ',') {
      ++pos_;
      continue;
    }
    // The '{' was not pushed, so the cursor stays on the '}' for the main loop to step past.
    if (separator == '}') return;
    break;
  }
  if (failed_) return;
  // Rescan from the '{' as an ordinary brace.
  pos_ = brace.pos - 1;
  line_ = brace.line;
}

// The value after `KEY :` in an object literal. False ends the literal
// (abandoned, or unfinished after a require() value).
bool CJSLexer::tryParseLiteralValue(long key_start, long key_end,
                                    char* separator) {
  ++pos_;
  char ch = commentWhitespace();
  if (ch == 'r' && tryParseRequire(RequireType::kExportAssign)) {
    addExport(key_start, key_end);
    return false;
  }
  // The value must begin with an identifier, and the byte right after that becomes the separator.
  // In `a: b.c` it is '.', so a is recorded and the literal ends.
  if (!readIdentifier()) return false;
  addExport(key_start, key_end);
  *separator = at(pos_);
  return true;
}

// ---------------------------------------------------------------------------
// Object.defineProperty and Object.keys forms

void CJSLexer::tryParseObjectDefineOrKeys(bool keys) {
  pos_ += 6;
  Mark revert{pos_ - 1, line_};
  if (expect('.')) {
    commentWhitespace();
    if (matchWord(pos_, "defineProperty")) {
      pos_ += 14;
      // From here a failed match resumes after defineProperty rather than after Object.
      revert = {pos_ - 1, line_};
      if (tryParseDefineProperty()) return;
    } else if (keys && matchWord(pos_, "keys")) {
      pos_ += 4;
      return tryParseObjectKeysLoop();
    }
  }
  if (!failed_) reset(revert);
}

// `get` with `: function [name]` or the method form, then `( ) { return`.
bool CJSLexer::readGetterUpToReturn() {
  if (!expectWord("get")) return false;
  if (commentWhitespace() == ':') {
    ++pos_;
    if (!expectWord("function")) return false;
    long after = pos_;
    commentWhitespace();
    // A name is read only after a gap; without one, as in `functionx`, the '(' test below fails.
    if (pos_ != after) readIdentifier();
  }
  return expect('(') && expect(')') && expect('{') && expectWord("return") &&
         !In(kIdentifierCharTable, at(pos_));
}

// After `Object.defineProperty`: `(EXPORTS, 'NAME', {` then a value or a
// getter. With `value:` scanning resumes after "defineProperty"; after a
// getter, on the final ')'.
bool CJSLexer::tryParseDefineProperty() {
  Mark after_word{pos_ - 1, line_};
  long start, end;
  if (!expect('(') || !readExportsOrModuleDotExports() || !expect(',') ||
      !readStringLiteral(&start, &end) || !expect(',') || !expect('{'))
    return false;
  // The enumerable entry may be missing, but when present it must be true: with false the cursor
  // returns to it, and neither `value` nor `get` matches there.
  Mark before_enumerable = mark();
  if (!(expectWord("enumerable") && expect(':') && expectWord("true") &&
        expect(',')))
    reset(before_enumerable);
  commentWhitespace();
  if (matchWord(pos_, "value")) {
    pos_ += 5;
    if (commentWhitespace() != ':') return false;
    addExport(start, end);
    // The value may be any expression, so the call is scanned again from its '(' and its
    // parentheses and braces are counted as usual.
    reset(after_word);
    return true;
  }
  if (!readGetterUpToReturn()) return false;
  commentWhitespace();
  if (!readIdentifier()) return false;
  // The getter may return a name, name.prop or name['prop']; other expressions do not match.
  char ch = commentWhitespace();
  if (ch == '.') {
    ++pos_;
    commentWhitespace();
    if (!readIdentifier()) return false;
  } else if (ch == '[') {
    ++pos_;
    long s, e;
    if (!readStringLiteral(&s, &e) || !expect(']')) return false;
  }
  if (commentWhitespace() == ';') ++pos_;
  if (!expect('}')) return false;
  if (commentWhitespace() == ',') ++pos_;
  if (!expect('}') || commentWhitespace() != ')') return false;
  // Recorded only once the whole call has matched. Its '(' was not pushed, so the cursor stops on
  // the ')' and the main loop steps past it.
  addExport(start, end);
  return true;
}

bool CJSLexer::tryParseObjectHasOwnProperty(std::string_view id) {
  if (!expectWord("Object") || !expect('.')) return false;
  // Both Object.prototype.hasOwnProperty.call(x, id) and Object.hasOwnProperty.call(x, id) match;
  // x may be any identifier.
  Mark before_prototype = mark();
  if (!(expectWord("prototype") && expect('.'))) reset(before_prototype);
  return expectWord("hasOwnProperty") && expect('.') && expectWord("call") &&
         expect('(') && (commentWhitespace(), readIdentifier()) &&
         expect(',') && matchIdentifier(id) && expect(')');
}

// The star re-export loop, after `Object.keys`:
//   (ID1).forEach(function (ID2) { if (ID2 ...guard...) BODY; })
void CJSLexer::tryParseObjectKeysLoop() {
  // The resume point moves forward as the match proceeds. It starts on the 's' of keys, so that
  // after a reset the '(' is pushed as usual.
  Mark revert{pos_ - 1, line_};
  long id1_start;
  if (!expect('(')) return reset(revert);
  commentWhitespace();
  id1_start = pos_;
  if (!readIdentifier()) return reset(revert);
  std::string_view id1 = view(id1_start, pos_);
  if (commentWhitespace() != ')') return reset(revert);
  revert = mark();  // after the ')' that closes keys(
  ++pos_;
  if (!expect('.') || !expectWord("forEach")) return reset(revert);
  // The callback's '(' lies after this mark, so a reset has the whole callback scanned and its
  // parentheses and braces counted.
  revert = {pos_ - 1, line_};  // resume at the token after forEach
  if (!expect('(') || !expectWord("function") || !expect('('))
    return reset(revert);
  commentWhitespace();
  long id2_start = pos_;
  if (!readIdentifier()) return reset(revert);
  std::string_view id2 = view(id2_start, pos_);
  if (!expect(')') || !expect('{') || !expectWord("if") || !expect('(') ||
      !matchIdentifier(id2) || !tryParseStarLoopGuard(id1, id2) ||
      !tryParseStarLoopBody(id1, id2))
    return failed_ ? void() : reset(revert);
  if (commentWhitespace() == ';') ++pos_;
  if (!expect('}') || commentWhitespace() != ')')
    return failed_ ? void() : reset(revert);
  // The whole loop matched: re-export the module bound to ID1, if any.
  for (size_t i = 0; i < star_export_count_; ++i) {
    if (star_exports_[i].id == id1) {
      std::string_view spec = star_exports_[i].specifier;
      // The specifier is a view into the source, quotes included, so pointer differences give back
      // the offsets addReexport takes.
      addReexport(spec.data() - src_, spec.data() - src_ + spec.size());
      // After a match the callback is scanned again. With no binding for ID1 the cursor instead
      // stays on the loop's final ')', whose '(' was not pushed.
      return reset(revert);
    }
  }
}

// After `if (ID2`: either `!== 'default' [&& !hasOwnProperty]) ` or
// `=== 'default' || ID2 === '__esModule') return;` with its optional ifs.
bool CJSLexer::tryParseStarLoopGuard(std::string_view id1,
                                     std::string_view id2) {
  // In the '!' form the condition guards the body directly; in the '===' form the callback returns
  // early and the body follows as a separate statement.
  char ch = commentWhitespace();
  if (ch == '!') {
    if (!expectWord("!==") || !matchQuoted("default")) return false;
    if (commentWhitespace() == '&') {
      if (!expectWord("&&") || !expect('!')) return false;
      commentWhitespace();
      if (matchWord(pos_, "Object")) {
        if (!tryParseObjectHasOwnProperty(id2)) return false;
      } else if (!(readIdentifier() && expect('.') &&
                   expectWord("hasOwnProperty") && expect('(') &&
                   matchIdentifier(id2) && expect(')'))) {
        return false;
      }
    }
    return expect(')');
  }
  if (!expectWord("===") || !matchQuoted("default") || !expectWord("||") ||
      !matchIdentifier(id2) || !expectWord("===") ||
      !matchQuoted("__esModule") || !expect(')') || !expectWord("return"))
    return false;
  if (commentWhitespace() == ';') ++pos_;
  Mark before_if = mark();
  // No further `if` means the guard is complete, and the cursor goes back to the start of the
  // body.
  if (!(expectWord("if") && expect('('))) {
    reset(before_if);
    return true;
  }
  commentWhitespace();
  if (matchWord(pos_, "Object")) {
    if (!tryParseObjectHasOwnProperty(id2) || !expect(')') ||
        !expectWord("return"))
      return false;
    if (commentWhitespace() == ';') ++pos_;
    // The hasOwnProperty test may stand alone or precede the `in` test. Moving the mark makes a
    // missing second `if` resume at the body rather than at the first test.
    before_if = mark();
    if (!(expectWord("if") && expect('('))) {
      reset(before_if);
      return true;
    }
  }
  // if (ID2 in EXPORTS && EXPORTS[ID2] === ID1[ID2]) return;
  if (!matchIdentifier(id2) || !expectWord("in") || at(pos_) != ' ' ||
      !readExportsOrModuleDotExports() || !expectWord("&&") ||
      !readExportsOrModuleDotExports() || !expect('[') ||
      !matchIdentifier(id2) || !expect(']') || !expectWord("===") ||
      !matchIdentifier(id1) || !expect('[') || !matchIdentifier(id2) ||
      !expect(']') || !expect(')') || !expectWord("return"))
    return false;
  if (commentWhitespace() == ';') ++pos_;
  return true;
}

// `EXPORTS[ID2] = ID1[ID2]` or the defineProperty getter form.
bool CJSLexer::tryParseStarLoopBody(std::string_view id1,
                                    std::string_view id2) {
  commentWhitespace();
  // Unlike in tryParseDefineProperty, the property is the loop variable instead of a string, and
  // `enumerable: true` is required.
  if (matchWord(pos_, "Object")) {
    pos_ += 6;
    if (!expect('.') || !expectWord("defineProperty") || !expect('(') ||
        !readExportsOrModuleDotExports() || !expect(',') ||
        !matchIdentifier(id2) || !expect(',') || !expect('{') ||
        !expectWord("enumerable") || !expect(':') || !expectWord("true") ||
        !expect(',') || !readGetterUpToReturn() || !matchIdentifier(id1) ||
        !expect('[') || !matchIdentifier(id2) || !expect(']'))
      return false;
    if (commentWhitespace() == ';') ++pos_;
    if (!expect('}')) return false;
    if (commentWhitespace() == ',') ++pos_;
    return expect('}') && expect(')');
  }
  // Nothing is recorded here, as the key is a variable; tryParseObjectKeysLoop adds the module's
  // specifier once the rest of the loop has matched.
  return readExportsOrModuleDotExports() && expect('[') &&
         matchIdentifier(id2) && expect(']') && expect('=') &&
         matchIdentifier(id1) && expect('[') && matchIdentifier(id2) &&
         expect(']');
}

}  // namespace lexer
