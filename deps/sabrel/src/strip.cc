// The type stripper: a recursive-descent parser for JavaScript with
// TypeScript's types. It builds no tree: it records the ranges to blank.
// Where the grammar is ambiguous (arrow functions against parenthesized
// expressions, `<` as type arguments against less-than) it tries one
// reading and rewinds, remembering failed positions so that every position
// is retried a bounded number of times.
#include "sabrel.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace sabrel {
namespace {

// Token kinds. Punctuators of one character use their character code.
constexpr int T_EOF = 0;
constexpr int T_IDENT = 1;          // identifiers and keywords (see tokWord)
constexpr int T_PRIVATE = 2;        // #name
constexpr int T_NUM = 3;
constexpr int T_STR = 4;
constexpr int T_TEMPLATE = 5;       // a template without substitutions, or its tail
constexpr int T_TEMPLATE_HEAD = 6;  // a template's head or middle, ending in "${"
constexpr int T_REGEX = 7;

constexpr int C_BANG = 33;
constexpr int C_HASH = 35;
constexpr int C_PERCENT = 37;
constexpr int C_AMP = 38;
constexpr int C_LPAREN = 40;
constexpr int C_RPAREN = 41;
constexpr int C_STAR = 42;
constexpr int C_PLUS = 43;
constexpr int C_COMMA = 44;
constexpr int C_MINUS = 45;
constexpr int C_DOT = 46;
constexpr int C_SLASH = 47;
constexpr int C_COLON = 58;
constexpr int C_SEMI = 59;
constexpr int C_LT = 60;
constexpr int C_EQ = 61;
constexpr int C_GT = 62;
constexpr int C_QUESTION = 63;
constexpr int C_AT = 64;
constexpr int C_LBRACKET = 91;
constexpr int C_RBRACKET = 93;
constexpr int C_CARET = 94;
constexpr int C_LBRACE = 123;
constexpr int C_BAR = 124;
constexpr int C_RBRACE = 125;
constexpr int C_TILDE = 126;

constexpr int P_ELLIPSIS = 256;   // ...
constexpr int P_QDOT = 257;       // ?.
constexpr int P_QQ = 258;         // ??
constexpr int P_QQEQ = 259;       // ??=
constexpr int P_ARROW = 260;      // =>
constexpr int P_EQ2 = 261;        // ==
constexpr int P_EQ3 = 262;        // ===
constexpr int P_NE = 263;         // !=
constexpr int P_NE2 = 264;        // !==
constexpr int P_LE = 265;         // <=
constexpr int P_SHL = 266;        // <<
constexpr int P_SHLEQ = 267;      // <<=
constexpr int P_PLUSEQ = 268;
constexpr int P_INC = 269;
constexpr int P_MINUSEQ = 270;
constexpr int P_DEC = 271;
constexpr int P_STAREQ = 272;
constexpr int P_POW = 273;        // **
constexpr int P_POWEQ = 274;
constexpr int P_SLASHEQ = 275;
constexpr int P_PERCENTEQ = 276;
constexpr int P_AND2 = 277;       // &&
constexpr int P_AND2EQ = 278;
constexpr int P_ANDEQ = 279;
constexpr int P_OR2 = 280;        // ||
constexpr int P_OR2EQ = 281;
constexpr int P_OREQ = 282;
constexpr int P_CARETEQ = 283;

// Words the parser asks about, numbered from 1; any other identifier is 0.
const char* const kWords[] = {
    "abstract", "accessor", "as", "assert", "asserts", "async", "await",
    "break", "case", "catch", "class", "const", "constructor", "continue",
    "debugger", "declare", "default", "delete", "do", "else", "enum", "export",
    "extends", "finally", "for", "from", "function", "get", "global", "if",
    "implements", "import", "in", "infer", "instanceof", "interface", "is",
    "keyof", "let", "module", "namespace", "new", "of", "out", "override",
    "private", "protected", "public", "readonly", "require", "return",
    "satisfies", "set", "static", "super", "switch", "this", "throw", "try",
    "type", "typeof", "unique", "var", "void", "while", "with", "yield",
};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
enum Word {
  W_NONE,
  W_ABSTRACT, W_ACCESSOR, W_AS, W_ASSERT, W_ASSERTS, W_ASYNC, W_AWAIT,
  W_BREAK, W_CASE, W_CATCH, W_CLASS, W_CONST, W_CONSTRUCTOR, W_CONTINUE,
  W_DEBUGGER, W_DECLARE, W_DEFAULT, W_DELETE, W_DO, W_ELSE, W_ENUM, W_EXPORT,
  W_EXTENDS, W_FINALLY, W_FOR, W_FROM, W_FUNCTION, W_GET, W_GLOBAL, W_IF,
  W_IMPLEMENTS, W_IMPORT, W_IN, W_INFER, W_INSTANCEOF, W_INTERFACE, W_IS,
  W_KEYOF, W_LET, W_MODULE, W_NAMESPACE, W_NEW, W_OF, W_OUT, W_OVERRIDE,
  W_PRIVATE, W_PROTECTED, W_PUBLIC, W_READONLY, W_REQUIRE, W_RETURN,
  W_SATISFIES, W_SET, W_STATIC, W_SUPER, W_SWITCH, W_THIS, W_THROW, W_TRY,
  W_TYPE, W_TYPEOF, W_UNIQUE, W_VAR, W_VOID, W_WHILE, W_WITH, W_YIELD,
};
static_assert(W_YIELD == kWordCount, "kWords and Word agree");
constexpr int kLongestWord = 11;

// Words by first letter, for the lookup of a scanned lowercase word.
struct WordIndex {
  uint8_t first[27];  // first[c - 'a'] .. first[c - 'a' + 1]: ids - 1
  uint8_t length[kWordCount];
  WordIndex() {
    int letter = 0;
    for (int i = 0; i < kWordCount; i++) {
      length[i] = static_cast<uint8_t>(strlen(kWords[i]));
      int c = kWords[i][0] - 'a';
      while (letter <= c) first[letter++] = static_cast<uint8_t>(i);
    }
    while (letter <= 26) first[letter++] = static_cast<uint8_t>(kWordCount);
  }
};
const WordIndex kWordIndex;

const char* const kKeywordTypes[] = {
    "any", "bigint", "boolean", "never", "null", "number", "object", "string",
    "symbol", "undefined", "unknown", "void",
};

// Thrown when a parse fails; a speculative parse catches it and rewinds.
// The message waits in the parser until the failure proves final.
struct Fail {};
// Thrown for an error no other reading can avoid; the result holds it.
struct Final {};
struct TooDeep {};

enum FailKind {
  kFailNone,
  kFailUnexpected,
  kFailEnd,
  kFailComment,
  kFailInvalidToken,
  kFailUnicodeEscape,
  kFailString,
  kFailTemplate,
  kFailRegex,
};

const char* FailMessage(FailKind kind) {
  switch (kind) {
    case kFailEnd: return "Unexpected end of input";
    case kFailComment: return "Unterminated comment";
    case kFailInvalidToken: return "Invalid or unexpected token";
    case kFailUnicodeEscape: return "Invalid Unicode escape sequence";
    case kFailString: return "Unterminated string literal";
    case kFailTemplate: return "Unterminated template literal";
    case kFailRegex: return "Invalid regular expression: missing /";
    default: return "";
  }
}

constexpr int kUnknown = -1;
constexpr int kImpossible = -2;
// The head of a range that is not blanked but moved one place left and put
// between parentheses (see ApplyBlanks).
constexpr int kMoveIntoParens = -1;

constexpr int kAsync = 1;
constexpr int kGenerator = 2;
constexpr int kAccessor = 4;

inline bool IsLineTerminator(uint32_t c) {
  return c == 10 || c == 13 || c == 0x2028 || c == 0x2029;
}

inline bool IsIdStartAscii(uint32_t c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c == 36 || c == 95;
}

inline bool IsIdPartAscii(uint32_t c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) ||
         c == 36 || c == 95;
}

inline bool IsDigit(uint32_t c) { return c >= 48 && c <= 57; }

inline bool IsUnicodeSpace(uint32_t c) {
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A zeroed table with a slot per source position. calloc gives large
// blocks as fresh zero pages, where a vector would write every byte.
template <typename T>
class PositionTable {
 public:
  explicit PositionTable(size_t size)
      : data_(static_cast<T*>(calloc(size, sizeof(T)))) {
    if (data_ == nullptr) throw std::bad_alloc();
  }
  ~PositionTable() { free(data_); }
  PositionTable(const PositionTable&) = delete;
  PositionTable& operator=(const PositionTable&) = delete;
  T& operator[](size_t i) { return data_[i]; }

 private:
  T* data_;
};

// The scanner's and parser's state, saved before a speculative parse.
struct State {
  uint32_t pos, tokStart, tokEnd, prevEnd, nb;
  int tok, tokWord;
  bool nlBefore, inAsync, inGenerator, noConditionalTypes;
  int functionDepth, ambient;
  int64_t condTrueStart, restrictedStart;
};

template <typename Char>
class Stripper {
 public:
  Stripper(Char* text, size_t length, const Options& options)
      : ch_(text), len_(static_cast<uint32_t>(length)), options_(options),
        arrowFailed_(length + kPadding + 1), typeArgsFailed_(length + kPadding + 1),
        parenAfter_(length + kPadding + 1) {
    char probe;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    stackLimit_ = options.stack_limit != 0 ? options.stack_limit
                                            : here - 256 * 1024;
  }

  Result Run();

 private:
  // -------------------------------------------------------------------------
  // Errors

  [[noreturn]] void fail(FailKind kind, uint32_t at) {
    failKind_ = kind;
    failPos_ = at;
    throw Fail{};
  }
  [[noreturn]] void fail(FailKind kind) { fail(kind, tokStart); }
  // A speculative parse that does not fit: its message never shows.
  [[noreturn]] void miss() { fail(kFailNone, tokStart); }

  [[noreturn]] void unexpected() {
    if (tok == T_EOF) fail(kFailEnd);
    failTokStart_ = tokStart;
    failTokEnd_ = tokEnd;
    fail(kFailUnexpected);
  }

  [[noreturn]] void finalError(Outcome outcome, std::u16string message, uint32_t at) {
    result_.outcome = outcome;
    result_.message = std::move(message);
    LineAndColumn(at);
    throw Final{};
  }

  // Refusals are final: no other reading of the text could avoid them.
  void refuse(const char* construct, uint32_t at) {
    if (ambient > 0) return;
    std::u16string message = u"Unsupported TypeScript syntax: ";
    Append(&message, construct);
    Append(&message, " needs code generation, which type stripping does not do");
    finalError(Outcome::kUnsupported, std::move(message), at);
  }

  static void Append(std::u16string* out, const char* text) {
    while (*text) out->push_back(static_cast<char16_t>(*text++));
  }

  void LineAndColumn(uint32_t at) {
    uint32_t line = 1;
    uint32_t lineStart = 0;
    for (uint32_t i = 0; i < at && i < len_; i++) {
      uint32_t c = ch_[i];
      if (c == 10 || c == 0x2028 || c == 0x2029 || (c == 13 && ch_[i + 1] != 10)) {
        line++;
        lineStart = i + 1;
      }
    }
    result_.line = line;
    result_.column = at - lineStart + 1;
  }

  void CheckStack() {
    char probe;
    if (reinterpret_cast<uintptr_t>(&probe) < stackLimit_) throw TooDeep{};
  }

  // -------------------------------------------------------------------------
  // Scanner

  uint32_t codePointAt(uint32_t i) {
    uint32_t c = ch_[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len_) {
      uint32_t d = ch_[i + 1];
      if (d >= 0xDC00 && d <= 0xDFFF) return (c - 0xD800) * 0x400 + d - 0xDC00 + 0x10000;
    }
    return c;
  }

  // Length in code units of the non-ASCII identifier character at `i`, or 0.
  uint32_t unicodeIdLength(uint32_t i, bool start) {
    uint32_t cp = codePointAt(i);
    bool ok;
    if (cp == 0x200C || cp == 0x200D) {
      ok = !start;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      ok = false;  // a lone surrogate
    } else {
      ok = options_.is_identifier_char != nullptr &&
           options_.is_identifier_char(cp, start);
    }
    if (!ok) return 0;
    return cp > 0xFFFF ? 2 : 1;
  }

  void skipTrivia() {
    while (pos < len_) {
      uint32_t c = ch_[pos];
      if (c == 32 || c == 9) {
        pos++;
      } else if (c == 10 || c == 13) {
        nlBefore = true;
        pos++;
      } else if (c == C_SLASH) {
        uint32_t d = ch_[pos + 1];
        if (d == C_SLASH) {
          pos += 2;
          while (pos < len_ && !IsLineTerminator(ch_[pos])) pos++;
        } else if (d == C_STAR) {
          uint32_t start = pos;
          pos += 2;
          for (;;) {
            if (pos >= len_) fail(kFailComment, start);
            uint32_t e = ch_[pos];
            if (e == C_STAR && ch_[pos + 1] == C_SLASH) {
              pos += 2;
              break;
            }
            if (IsLineTerminator(e)) nlBefore = true;
            pos++;
          }
        } else {
          return;
        }
      } else if (c == 11 || c == 12 || c == 0xA0 || c == 0xFEFF ||
                 (c >= 0x1680 && IsUnicodeSpace(c))) {
        pos++;
      } else if (c == 0x2028 || c == 0x2029) {
        nlBefore = true;
        pos++;
      } else {
        return;
      }
    }
  }

  void skipUnicodeEscape() {
    // At a backslash inside an identifier: \uXXXX or \u{X...}.
    if (ch_[pos + 1] != 117) fail(kFailInvalidToken, pos);
    pos += 2;
    if (ch_[pos] == C_LBRACE) {
      while (pos < len_ && ch_[pos] != C_RBRACE) pos++;
      if (pos >= len_) fail(kFailUnicodeEscape, pos);
      pos++;
    } else {
      pos += 4;
    }
  }

  void scanIdentifierRest() {
    while (pos < len_) {
      uint32_t c = ch_[pos];
      if (IsIdPartAscii(c)) {
        pos++;
      } else if (c == 92) {
        skipUnicodeEscape();
      } else if (c >= 128) {
        uint32_t n = unicodeIdLength(pos, false);
        if (n == 0) return;
        pos += n;
      } else {
        return;
      }
    }
  }

  void scanNumber() {
    uint32_t c = ch_[pos];
    if (c == 48 && pos + 1 < len_) {
      uint32_t d = ch_[pos + 1] | 32;
      if (d == 120 || d == 111 || d == 98) {  // 0x 0o 0b
        pos += 2;
        while (pos < len_ && IsIdPartAscii(ch_[pos])) pos++;
        return;
      }
    }
    while (pos < len_ && (IsDigit(ch_[pos]) || ch_[pos] == 95)) pos++;
    if (ch_[pos] == C_DOT) {
      pos++;
      while (pos < len_ && (IsDigit(ch_[pos]) || ch_[pos] == 95)) pos++;
    }
    uint32_t e = ch_[pos];
    if (e == 101 || e == 69) {
      uint32_t s = ch_[pos + 1];
      if (IsDigit(s) || ((s == C_PLUS || s == C_MINUS) && IsDigit(ch_[pos + 2]))) {
        pos += 2;
        while (pos < len_ && (IsDigit(ch_[pos]) || ch_[pos] == 95)) pos++;
      }
    }
    if (ch_[pos] == 110) pos++;  // BigInt
    if (pos < len_ && (IsIdStartAscii(ch_[pos]) || IsDigit(ch_[pos]))) {
      fail(kFailInvalidToken, pos);
    }
  }

  void scanString(uint32_t quote) {
    uint32_t start = pos;
    pos++;
    for (;;) {
      if (pos >= len_) fail(kFailString, start);
      uint32_t c = ch_[pos];
      if (c == quote) {
        pos++;
        return;
      }
      if (c == 92) {
        pos += ch_[pos + 1] == 13 && ch_[pos + 2] == 10 ? 3 : 2;
      } else if (c == 10 || c == 13) {
        fail(kFailString, start);
      } else {
        pos++;
      }
    }
  }

  // From just after "`" or "}": to the closing "`" or the next "${".
  void scanTemplateBody() {
    uint32_t start = pos;
    for (;;) {
      if (pos >= len_) fail(kFailTemplate, start);
      uint32_t c = ch_[pos];
      if (c == 96) {
        pos++;
        tok = T_TEMPLATE;
        return;
      }
      if (c == 36 && ch_[pos + 1] == C_LBRACE) {
        pos += 2;
        tok = T_TEMPLATE_HEAD;
        return;
      }
      pos += c == 92 ? 2 : 1;
    }
  }

  void punct(int c, uint32_t n) {
    tok = c;
    pos += n;
  }

  int wordAt(uint32_t start, uint32_t end) {
    uint32_t letter = ch_[start] - 'a';
    uint32_t length = end - start;
    for (int i = kWordIndex.first[letter]; i < kWordIndex.first[letter + 1]; i++) {
      if (kWordIndex.length[i] != length) continue;
      const char* word = kWords[i];
      uint32_t k = 1;
      while (k < length && ch_[start + k] == static_cast<unsigned char>(word[k])) k++;
      if (k == length) return i + 1;
    }
    return 0;
  }

  void next();

  // The current "/" or "/=" token is a regular expression literal.
  void rescanRegex() {
    pos = tokStart + 1;
    bool inClass = false;
    for (;;) {
      if (pos >= len_ || IsLineTerminator(ch_[pos])) fail(kFailRegex, tokStart);
      uint32_t c = ch_[pos];
      if (c == 92) {
        pos++;
        if (pos < len_ && IsLineTerminator(ch_[pos])) fail(kFailRegex, tokStart);
      } else if (c == C_LBRACKET) {
        inClass = true;
      } else if (c == C_RBRACKET) {
        inClass = false;
      } else if (c == C_SLASH && !inClass) {
        pos++;
        break;
      }
      pos++;
    }
    scanIdentifierRest();  // flags
    tok = T_REGEX;
    tokEnd = pos;
  }

  // The current "}" closes a template substitution.
  void rescanTemplateContinuation() {
    pos = tokStart + 1;
    scanTemplateBody();
    tokEnd = pos;
  }

  void peek() {
    uint32_t p = pos;
    int t = tok;
    uint32_t ts = tokStart;
    uint32_t te = tokEnd;
    int tv = tokWord;
    bool nl = nlBefore;
    uint32_t pe = prevEnd;
    next();
    peekTok = tok;
    peekWord = tokWord;
    peekNl = nlBefore;
    pos = p;
    tok = t;
    tokStart = ts;
    tokEnd = te;
    tokWord = tv;
    nlBefore = nl;
    prevEnd = pe;
  }

  // A cheaper lookahead than peek() where one character decides: the
  // position of the first character after the trivia at `p`;
  // triviaNewline tells whether the trivia held a line terminator.
  uint32_t afterTrivia(uint32_t p) {
    triviaNewline = false;
    while (p < len_) {
      uint32_t c = ch_[p];
      if (c == 32 || c == 9) {
        p++;
      } else if (IsLineTerminator(c)) {
        triviaNewline = true;
        p++;
      } else if (c == C_SLASH && ch_[p + 1] == C_SLASH) {
        p += 2;
        while (p < len_ && !IsLineTerminator(ch_[p])) p++;
      } else if (c == C_SLASH && ch_[p + 1] == C_STAR) {
        p += 2;
        while (p < len_ && !(ch_[p] == C_STAR && ch_[p + 1] == C_SLASH)) {
          if (IsLineTerminator(ch_[p])) triviaNewline = true;
          p++;
        }
        p += 2;
      } else if (c == 11 || c == 12 || c == 0xA0 || c == 0xFEFF ||
                 (c >= 0x1680 && IsUnicodeSpace(c))) {
        p++;
      } else {
        return p;
      }
    }
    return len_;
  }

  // Whether the current token is a whole expression (or type): the next
  // character closes or separates it.
  bool expressionEndsAfterOneToken() {
    uint32_t c = ch_[afterTrivia(tokEnd)];
    return c == C_SEMI || c == C_COMMA || c == C_RPAREN || c == C_RBRACKET ||
           c == C_RBRACE || c == C_COLON;
  }

  bool typeEndsAfterOneToken() {
    uint32_t p = afterTrivia(tokEnd);
    uint32_t c = ch_[p];
    return c == C_SEMI || c == C_COMMA || c == C_RPAREN || c == C_RBRACKET ||
           c == C_RBRACE || c == C_COLON || c == C_GT || c == C_LBRACE ||
           c == C_QUESTION || (c == C_EQ && ch_[p + 1] != C_GT);
  }

  bool startsIdentifier(uint32_t p) {
    uint32_t c = ch_[p];
    return IsIdStartAscii(c) || c == 92 ||
           (c >= 128 && p < len_ && unicodeIdLength(p, true) > 0);
  }

  State save() {
    return State{pos, tokStart, tokEnd, prevEnd, nb, tok, tokWord, nlBefore,
                 inAsync, inGenerator, noConditionalTypes, functionDepth, ambient,
                 condTrueStart, restrictedStart};
  }

  void restore(const State& s) {
    pos = s.pos;
    tok = s.tok;
    tokStart = s.tokStart;
    tokEnd = s.tokEnd;
    tokWord = s.tokWord;
    nlBefore = s.nlBefore;
    prevEnd = s.prevEnd;
    nb = s.nb;
    inAsync = s.inAsync;
    inGenerator = s.inGenerator;
    functionDepth = s.functionDepth;
    ambient = s.ambient;
    noConditionalTypes = s.noConditionalTypes;
    condTrueStart = s.condTrueStart;
    restrictedStart = s.restrictedStart;
  }

  // -------------------------------------------------------------------------
  // Blanks: start, end, a character for the first position (0 for none), a
  // character for the last position (0 for none).

  uint32_t addBlank(uint32_t start, uint32_t end, int head = 0, int tail = 0) {
    uint32_t i = nb;
    if (blanks_.size() < (i + 1) * 4) blanks_.resize((i + 1) * 4);
    blanks_[i * 4] = static_cast<int64_t>(start);
    blanks_[i * 4 + 1] = end;
    blanks_[i * 4 + 2] = head;
    blanks_[i * 4 + 3] = tail;
    nb = i + 1;
    return i;
  }

  bool hasLineTerminator(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++) {
      if (IsLineTerminator(ch_[i])) return true;
    }
    return false;
  }

  // A statement or class member that is all types: blanked whole, with a ";"
  // in its first place so that the code before it cannot run on into the
  // code after it.
  void eraseFrom(uint32_t start, uint32_t mark) {
    nb = mark;
    addBlank(start, prevEnd, C_SEMI);
  }

  // -------------------------------------------------------------------------
  // Helpers of the grammar

  bool isWord(int word) { return tok == T_IDENT && tokWord == word; }

  void expect(int kind) {
    if (tok != kind) unexpected();
    next();
  }

  void expectIdentifier() {
    if (tok != T_IDENT) unexpected();
    next();
  }

  void semicolon() {
    if (tok == C_SEMI) {
      next();
    } else if (tok != C_RBRACE && tok != T_EOF && !nlBefore) {
      unexpected();
    }
  }

  static bool isStartOfExpression(int t) {
    switch (t) {
      case T_IDENT: case T_PRIVATE: case T_NUM: case T_STR: case T_TEMPLATE:
      case T_TEMPLATE_HEAD: case C_LPAREN: case C_LBRACKET: case C_LBRACE:
      case C_BANG: case C_TILDE: case C_PLUS: case C_MINUS: case P_INC:
      case P_DEC: case C_LT: case C_SLASH: case P_SLASHEQ: case C_AT:
        return true;
      default:
        return false;
    }
  }

  static bool isBinaryPunctuator(int t) {
    switch (t) {
      case P_QQ: case P_OR2: case P_AND2: case C_BAR: case C_CARET: case C_AMP:
      case P_EQ2: case P_EQ3: case P_NE: case P_NE2: case C_LT: case P_LE:
      case P_SHL: case C_PLUS: case C_MINUS: case C_STAR: case C_SLASH:
      case C_PERCENT: case P_POW: case C_GT:
        return true;
      default:
        return false;
    }
  }

  static bool isAssignmentPunctuator(int t) {
    switch (t) {
      case C_EQ: case P_PLUSEQ: case P_MINUSEQ: case P_STAREQ: case P_SLASHEQ:
      case P_PERCENTEQ: case P_POWEQ: case P_SHLEQ: case P_ANDEQ: case P_OREQ:
      case P_CARETEQ: case P_AND2EQ: case P_OR2EQ: case P_QQEQ:
        return true;
      default:
        return false;
    }
  }

  // The scanner gives ">" alone (types close with it); in expressions it may
  // begin ">=", ">>", ">>=", ">>>" or ">>>=". Returns the operator's length
  // and whether it assigns (as a negative length).
  int greaterOperator() {
    int n = 1;
    while (n < 3 && ch_[tokStart + n] == C_GT) n++;
    if (ch_[tokStart + n] == C_EQ) return n == 1 ? 2 : -(n + 1);
    return n;
  }

  void consumeOperatorOfLength(int n) {
    pos = tokStart + n;
    tokEnd = pos;
    next();
  }

  static bool canStartPropertyName(int t) {
    return t == T_IDENT || t == T_STR || t == T_NUM || t == T_PRIVATE ||
           t == C_LBRACKET;
  }

  // After a line break, these tokens would continue an expression that
  // TypeScript ended before an erased `as T` or `satisfies T`.
  static bool continuesAcrossLines(int t) {
    return t == C_LPAREN || t == C_LBRACKET || t == T_TEMPLATE ||
           t == T_TEMPLATE_HEAD || t == C_DOT || t == P_QDOT;
  }

  // Statements
  void parseStatementList(int end);
  bool parseStatement();
  int parseKeywordStatement(bool exported = false);
  static bool isDeclarationKeyword(int word);
  void parseBlock();
  void parseParenthesizedCondition();
  void parseExpressionStatement();
  void parseVariableStatement();
  void parseVariableDeclarations(bool noIn);
  void parseFor();
  void parseTry();
  void parseSwitch();
  bool parseFunctionDeclaration(uint32_t start, uint32_t mark);
  bool parseFunctionRest(bool isAsync, bool isGenerator, bool bodyRequired,
                         bool isConstructor);
  void parseFunctionBody(bool isAsync, bool isGenerator);
  static bool isParameterModifier(int word);
  void parseParameters(int mode);
  void parseBindingTarget();
  void parseClass();
  static bool isClassModifier(int word);
  bool modifierApplies(int word);
  bool isIndexSignature();
  void parseIndexSignature();
  void parseClassMember();
  void parseInterface();
  void parseTypeAlias();
  bool parseEnum(uint32_t start, uint32_t mark);
  bool parseNamespace(uint32_t start, uint32_t mark);
  bool parseDeclare(uint32_t start, uint32_t mark);
  void parseModuleSpecifierRest();
  bool parseNamedSpecifiers();
  bool parseImport(uint32_t start, uint32_t mark);
  void parseFromClause(bool required);
  void parseStarExportRest();
  void parseEntityOrRequire();
  bool parseExport(uint32_t start, uint32_t mark);
  // Expressions
  void parseExpression(bool noIn);
  void parseAssignment(bool noIn);
  void parseYield(bool noIn);
  bool tryAsyncSimpleArrow(bool noIn);
  bool mayBeArrowHead();
  int tokenAfterParentheses();
  int tokenAfterTypeList();
  bool tryArrow(bool noIn);
  void parseArrowBody(bool isAsync, bool noIn);
  void parseConditional(bool noIn);
  void parseBinary(bool noIn);
  bool awaitIsOperator();
  void parseUnary();
  void parseLeftHandSide();
  void parseNew();
  void parseMemberRest(bool allowCall);
  void parseArguments();
  bool tryTypeArguments();
  bool canFollowTypeArguments(uint32_t gtEnd);
  void parsePrimary();
  bool parseFunction(bool bodyRequired);
  void parseTemplate(bool types);
  void parseArrayLiteral();
  void parseObjectLiteral();
  int parseMethodPrefix();
  void parseObjectMember();
  void parsePropertyName();
  // Types
  void eraseTypeAnnotation();
  void eraseTypeParameters();
  void parseTypeParameters();
  void parseTypeArguments();
  void parseTypeInside();
  void parseType();
  void parseUnionType();
  void parseIntersectionType();
  static bool isStartOfType(int t);
  void parseTypeOperator();
  void parsePostfixType();
  void parsePrimaryType();
  bool isKeywordType(uint32_t start, uint32_t end);
  void parseEntityName();
  void parseImportType();
  bool isStartOfFunctionType();
  bool isParenthesizedFunctionType();
  void parseFunctionType();
  bool isStartOfMappedType();
  void parseMappedType();
  void parseObjectType();
  void parseSignatureRest();
  void parseTypeMember();
  void parseTupleType();
  // Driver
  void sortBlanks();
  void applyBlanks();

  Char* ch_;
  uint32_t len_;
  const Options& options_;
  uintptr_t stackLimit_ = 0;
  Result result_;

  uint32_t pos = 0;
  int tok = T_EOF;
  uint32_t tokStart = 0;
  uint32_t tokEnd = 0;
  int tokWord = 0;
  bool nlBefore = false;   // a line terminator precedes the current token
  uint32_t prevEnd = 0;    // end of the previous token

  int peekTok = T_EOF;
  int peekWord = 0;
  bool peekNl = false;
  bool triviaNewline = false;

  std::vector<int64_t> blanks_;
  uint32_t nb = 0;

  // Positions where a speculative parse failed before, and what bracket
  // counting learnt of parentheses (the token after the ")", plus 2; 0 for
  // not yet known).
  PositionTable<uint8_t> arrowFailed_;
  PositionTable<uint8_t> typeArgsFailed_;
  PositionTable<int16_t> parenAfter_;
  std::vector<int64_t> lookaheadStack_;
  std::vector<int64_t> openStack_;

  bool inAsync = false;
  bool inGenerator = false;
  int functionDepth = 0;
  int ambient = 0;                  // inside `declare`: everything is erased
  bool noConditionalTypes = false;
  int64_t condTrueStart = -1;       // start of a conditional's true branch
  int64_t restrictedStart = -1;     // start of the operand of return/throw/yield

  FailKind failKind_ = kFailNone;
  uint32_t failPos_ = 0;
  uint32_t failTokStart_ = 0;
  uint32_t failTokEnd_ = 0;
};


template <typename Char>
void Stripper<Char>::next() {
  prevEnd = tokEnd;
  nlBefore = false;
  // Spaces and line breaks inline (the usual trivia); comments and the rare
  // white space in skipTrivia.
  uint32_t c = 0;
  while (pos < len_) {
    c = ch_[pos];
    if (c == 32 || c == 9) {
      pos++;
    } else if (c == 10 || c == 13) {
      nlBefore = true;
      pos++;
    } else {
      break;
    }
  }
  if (c == C_SLASH || c == 11 || c == 12 || c >= 0xA0) {
    skipTrivia();
    c = ch_[pos];
  }
  tokStart = pos;
  if (pos >= len_) {
    tok = T_EOF;
    tokEnd = pos;
    return;
  }
  if (c >= 97 && c <= 122) {
    // The common case: ASCII letters only. A lowercase word may be one of
    // kWords.
    bool lower = true;
    pos++;
    while (pos < len_) {
      uint32_t d = ch_[pos];
      if (d >= 97 && d <= 122) {
        pos++;
      } else if ((d >= 65 && d <= 90) || (d >= 48 && d <= 57) || d == 95 || d == 36) {
        lower = false;
        pos++;
      } else {
        break;
      }
    }
    tok = T_IDENT;
    tokWord = 0;
    if (pos < len_ && (ch_[pos] == 92 || ch_[pos] >= 128)) {
      scanIdentifierRest();
    } else if (lower && pos - tokStart >= 2 && pos - tokStart <= kLongestWord) {
      tokWord = wordAt(tokStart, pos);
    }
    tokEnd = pos;
    return;
  }
  if ((c >= 65 && c <= 90) || c == 95 || c == 36) {
    pos++;
    while (pos < len_ && IsIdPartAscii(ch_[pos])) pos++;
    if (pos < len_ && (ch_[pos] == 92 || ch_[pos] >= 128)) scanIdentifierRest();
    tok = T_IDENT;
    tokWord = 0;
    tokEnd = pos;
    return;
  }
  uint32_t d = ch_[pos + 1];
  switch (c) {
    case 34: case 39: scanString(c); tok = T_STR; break;
    case 96: pos++; scanTemplateBody(); break;
    case 48: case 49: case 50: case 51: case 52:
    case 53: case 54: case 55: case 56: case 57:
      scanNumber();
      tok = T_NUM;
      break;
    case C_LPAREN: case C_RPAREN: case C_LBRACKET: case C_RBRACKET:
    case C_LBRACE: case C_RBRACE: case C_SEMI: case C_COMMA: case C_COLON:
    case C_TILDE: case C_AT: case C_GT:
      punct(c, 1);
      break;
    case C_DOT:
      if (IsDigit(d)) {
        scanNumber();
        tok = T_NUM;
      } else if (d == C_DOT && ch_[pos + 2] == C_DOT) {
        punct(P_ELLIPSIS, 3);
      } else {
        punct(C_DOT, 1);
      }
      break;
    case C_QUESTION:
      if (d == C_DOT && !IsDigit(ch_[pos + 2])) punct(P_QDOT, 2);
      else if (d == C_QUESTION) punct(ch_[pos + 2] == C_EQ ? P_QQEQ : P_QQ, ch_[pos + 2] == C_EQ ? 3 : 2);
      else punct(C_QUESTION, 1);
      break;
    case C_EQ:
      if (d == C_GT) punct(P_ARROW, 2);
      else if (d == C_EQ) punct(ch_[pos + 2] == C_EQ ? P_EQ3 : P_EQ2, ch_[pos + 2] == C_EQ ? 3 : 2);
      else punct(C_EQ, 1);
      break;
    case C_BANG:
      if (d == C_EQ) punct(ch_[pos + 2] == C_EQ ? P_NE2 : P_NE, ch_[pos + 2] == C_EQ ? 3 : 2);
      else punct(C_BANG, 1);
      break;
    case C_LT:
      if (d == C_LT) punct(ch_[pos + 2] == C_EQ ? P_SHLEQ : P_SHL, ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ) punct(P_LE, 2);
      else punct(C_LT, 1);
      break;
    case C_PLUS:
      if (d == C_PLUS) punct(P_INC, 2);
      else if (d == C_EQ) punct(P_PLUSEQ, 2);
      else punct(C_PLUS, 1);
      break;
    case C_MINUS:
      if (d == C_MINUS) punct(P_DEC, 2);
      else if (d == C_EQ) punct(P_MINUSEQ, 2);
      else punct(C_MINUS, 1);
      break;
    case C_STAR:
      if (d == C_STAR) punct(ch_[pos + 2] == C_EQ ? P_POWEQ : P_POW, ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ) punct(P_STAREQ, 2);
      else punct(C_STAR, 1);
      break;
    case C_SLASH:
      punct(d == C_EQ ? P_SLASHEQ : C_SLASH, d == C_EQ ? 2 : 1);
      break;
    case C_PERCENT:
      punct(d == C_EQ ? P_PERCENTEQ : C_PERCENT, d == C_EQ ? 2 : 1);
      break;
    case C_AMP:
      if (d == C_AMP) punct(ch_[pos + 2] == C_EQ ? P_AND2EQ : P_AND2, ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ) punct(P_ANDEQ, 2);
      else punct(C_AMP, 1);
      break;
    case C_BAR:
      if (d == C_BAR) punct(ch_[pos + 2] == C_EQ ? P_OR2EQ : P_OR2, ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ) punct(P_OREQ, 2);
      else punct(C_BAR, 1);
      break;
    case C_CARET:
      punct(d == C_EQ ? P_CARETEQ : C_CARET, d == C_EQ ? 2 : 1);
      break;
    case C_HASH:
      if (d == C_BANG && (pos == 0 || (pos == 1 && ch_[0] == 0xFEFF))) {
        // A hashbang line is a comment here.
        while (pos < len_ && !IsLineTerminator(ch_[pos])) pos++;
        next();
        return;
      }
      pos++;
      if (pos < len_ && (IsIdStartAscii(ch_[pos]) || ch_[pos] == 92 ||
                         (ch_[pos] >= 128 && unicodeIdLength(pos, true) > 0))) {
        scanIdentifierRest();
        tok = T_PRIVATE;
        tokWord = 0;
      } else {
        fail(kFailInvalidToken, tokStart);
      }
      break;
    case 92:
      // Escapes make no keyword.
      scanIdentifierRest();
      tok = T_IDENT;
      tokWord = 0;
      break;
    default: {
      uint32_t n = c >= 128 ? unicodeIdLength(pos, true) : 0;
      if (n == 0) fail(kFailInvalidToken, pos);
      pos += n;
      scanIdentifierRest();
      tok = T_IDENT;
      tokWord = 0;
    }
  }
  tokEnd = pos;
}

// ---------------------------------------------------------------------------
// Statements

template <typename Char>
void Stripper<Char>::parseStatementList(int end) {
  while (tok != end) {
    if (tok == T_EOF) unexpected();
    parseStatement();
  }
}

// Returns true when the statement holds only types (it was erased whole).
template <typename Char>
bool Stripper<Char>::parseStatement() {
  CheckStack();
  switch (tok) {
    case C_LBRACE:
      parseBlock();
      return false;
    case C_SEMI:
      next();
      return true;
    case C_AT:
      refuse("a decorator", tokStart);
      unexpected();
    case T_IDENT: {
      int result = parseKeywordStatement();
      if (result >= 0) return result != 0;
      break;
    }
  }
  parseExpressionStatement();
  return false;
}

// A statement that begins with an identifier or keyword: 1 when it held
// only types, 0 when not, -1 when it is an expression statement after all.
template <typename Char>
int Stripper<Char>::parseKeywordStatement(bool exported) {
  uint32_t start = tokStart;
  uint32_t mark = nb;
  switch (tokWord) {
    case W_VAR:
      parseVariableStatement();
      return 0;
    case W_CONST:
      // Only "const enum" needs a look at the next word.
      if (ch_[afterTrivia(tokEnd)] == 101) {
        peek();
        if (peekTok == T_IDENT && peekWord == W_ENUM) return parseEnum(start, mark);
      }
      parseVariableStatement();
      return 0;
    case W_LET: {
      uint32_t q = afterTrivia(tokEnd);
      uint32_t c = ch_[q];
      if (c == C_LBRACKET || c == C_LBRACE || (startsIdentifier(q) && c != 105)) {
        parseVariableStatement();
        return 0;
      }
      if (c == 105) {
        // let in / let instanceof use a variable named let.
        peek();
        if (peekTok == T_IDENT && peekWord != W_IN && peekWord != W_INSTANCEOF) {
          parseVariableStatement();
          return 0;
        }
      }
      return -1;
    }
    case W_FUNCTION:
      return parseFunctionDeclaration(start, mark);
    case W_ASYNC:
      peek();
      if (peekTok == T_IDENT && peekWord == W_FUNCTION && !peekNl) {
        return parseFunctionDeclaration(start, mark);
      }
      return -1;
    case W_CLASS:
      parseClass();
      return 0;
    case W_IF:
      next();
      parseParenthesizedCondition();
      parseStatement();
      if (isWord(W_ELSE)) {
        next();
        parseStatement();
      }
      return 0;
    case W_FOR:
      parseFor();
      return 0;
    case W_WHILE:
      next();
      parseParenthesizedCondition();
      parseStatement();
      return 0;
    case W_DO:
      next();
      parseStatement();
      if (!isWord(W_WHILE)) unexpected();
      next();
      parseParenthesizedCondition();
      if (tok == C_SEMI) next();
      return 0;
    case W_RETURN:
    case W_THROW:
      next();
      if (tok != C_SEMI && tok != C_RBRACE && tok != T_EOF && !nlBefore) {
        restrictedStart = tokStart;
        parseExpression(false);
      }
      semicolon();
      return 0;
    case W_BREAK:
    case W_CONTINUE:
      next();
      if (tok == T_IDENT && !nlBefore) next();
      semicolon();
      return 0;
    case W_TRY:
      parseTry();
      return 0;
    case W_SWITCH:
      parseSwitch();
      return 0;
    case W_WITH:
      next();
      parseParenthesizedCondition();
      parseStatement();
      return 0;
    case W_DEBUGGER:
      next();
      semicolon();
      return 0;
    case W_IMPORT: {
      uint32_t c = ch_[afterTrivia(tokEnd)];
      if (c == C_LPAREN || c == C_DOT) return -1;
      return parseImport(start, mark);
    }
    case W_EXPORT:
      return parseExport(start, mark);
    case W_INTERFACE:
      peek();
      if (peekTok != T_IDENT || peekNl) return -1;
      parseInterface();
      eraseFrom(start, mark);
      return 1;
    case W_TYPE:
      peek();
      if (peekTok != T_IDENT || peekNl) return -1;
      parseTypeAlias();
      eraseFrom(start, mark);
      return 1;
    case W_ENUM:
      return parseEnum(start, mark);
    case W_NAMESPACE:
    case W_MODULE:
      peek();
      if (peekNl || !(peekTok == T_IDENT || (tokWord == W_MODULE && peekTok == T_STR))) {
        return -1;
      }
      return parseNamespace(start, mark);
    case W_GLOBAL:
      peek();
      if (ambient == 0 || peekTok != C_LBRACE) return -1;
      next();
      parseBlock();
      return 1;
    case W_DECLARE:
      peek();
      if (peekNl || peekTok != T_IDENT || !isDeclarationKeyword(peekWord)) return -1;
      return parseDeclare(start, mark);
    case W_ABSTRACT:
      peek();
      if (peekNl || peekTok != T_IDENT || peekWord != W_CLASS) return -1;
      addBlank(tokStart, tokEnd, exported ? 0 : C_SEMI);
      next();
      parseClass();
      return 0;
  }
  if (ch_[afterTrivia(tokEnd)] == C_COLON && tokWord != W_YIELD && tokWord != W_AWAIT) {
    // A label.
    next();
    next();
    parseStatement();
    return 0;
  }
  return -1;
}

template <typename Char>
bool Stripper<Char>::isDeclarationKeyword(int word) {
  switch (word) {
    case W_VAR: case W_LET: case W_CONST: case W_FUNCTION: case W_CLASS:
    case W_ENUM: case W_NAMESPACE: case W_MODULE: case W_GLOBAL: case W_TYPE:
    case W_INTERFACE: case W_ABSTRACT: case W_ASYNC:
      return true;
    default:
      return false;
  }
}

template <typename Char>
void Stripper<Char>::parseBlock() {
  expect(C_LBRACE);
  parseStatementList(C_RBRACE);
  next();
}

template <typename Char>
void Stripper<Char>::parseParenthesizedCondition() {
  expect(C_LPAREN);
  parseExpression(false);
  expect(C_RPAREN);
}

template <typename Char>
void Stripper<Char>::parseExpressionStatement() {
  parseExpression(false);
  semicolon();
}

template <typename Char>
void Stripper<Char>::parseVariableStatement() {
  next();
  parseVariableDeclarations(false);
  semicolon();
}

template <typename Char>
void Stripper<Char>::parseVariableDeclarations(bool noIn) {
  for (;;) {
    parseBindingTarget();
    if (tok == C_BANG && !nlBefore) {
      // Definite assignment: let x!: T
      addBlank(tokStart, tokEnd);
      next();
    }
    if (tok == C_COLON) eraseTypeAnnotation();
    if (tok == C_EQ) {
      next();
      parseAssignment(noIn);
    }
    if (tok != C_COMMA) return;
    next();
  }
}

template <typename Char>
void Stripper<Char>::parseFor() {
  next();
  if (isWord(W_AWAIT)) next();
  expect(C_LPAREN);
  if (tok != C_SEMI) {
    bool declaration = isWord(W_VAR) || isWord(W_CONST);
    if (isWord(W_LET)) {
      peek();
      declaration = peekTok == T_IDENT || peekTok == C_LBRACKET || peekTok == C_LBRACE;
    }
    if (declaration) {
      next();
      parseVariableDeclarations(true);
    } else {
      parseExpression(true);
    }
    if (isWord(W_OF) || isWord(W_IN)) {
      next();
      parseExpression(false);
      expect(C_RPAREN);
      parseStatement();
      return;
    }
  }
  expect(C_SEMI);
  if (tok != C_SEMI) parseExpression(false);
  expect(C_SEMI);
  if (tok != C_RPAREN) parseExpression(false);
  expect(C_RPAREN);
  parseStatement();
}

template <typename Char>
void Stripper<Char>::parseTry() {
  next();
  parseBlock();
  if (isWord(W_CATCH)) {
    next();
    if (tok == C_LPAREN) {
      next();
      parseBindingTarget();
      if (tok == C_COLON) eraseTypeAnnotation();
      expect(C_RPAREN);
    }
    parseBlock();
  }
  if (isWord(W_FINALLY)) {
    next();
    parseBlock();
  }
}

template <typename Char>
void Stripper<Char>::parseSwitch() {
  next();
  parseParenthesizedCondition();
  expect(C_LBRACE);
  while (tok != C_RBRACE) {
    if (isWord(W_CASE)) {
      next();
      parseExpression(false);
      expect(C_COLON);
    } else if (isWord(W_DEFAULT)) {
      next();
      expect(C_COLON);
    } else if (tok == T_EOF) {
      unexpected();
    } else {
      parseStatement();
    }
  }
  next();
}

template <typename Char>
bool Stripper<Char>::parseFunctionDeclaration(uint32_t start, uint32_t mark) {
  if (parseFunction(false)) return false;
  // An overload signature (or an ambient function): no code.
  eraseFrom(start, mark);
  return true;
}

// Type parameters, parameters, return type and body. Returns false when a
// signature has no body (allowed only where `bodyRequired` is false).
template <typename Char>
bool Stripper<Char>::parseFunctionRest(bool isAsync, bool isGenerator,
                                       bool bodyRequired, bool isConstructor) {
  if (tok == C_LT) eraseTypeParameters();
  parseParameters(isConstructor ? 1 : 0);
  if (tok == C_COLON) eraseTypeAnnotation();
  if (tok == C_LBRACE) {
    parseFunctionBody(isAsync, isGenerator);
    return true;
  }
  if (bodyRequired && ambient == 0) unexpected();
  semicolon();
  return false;
}

template <typename Char>
void Stripper<Char>::parseFunctionBody(bool isAsync, bool isGenerator) {
  bool savedAsync = inAsync;
  bool savedGenerator = inGenerator;
  inAsync = isAsync;
  inGenerator = isGenerator;
  functionDepth++;
  parseBlock();
  functionDepth--;
  inAsync = savedAsync;
  inGenerator = savedGenerator;
}

template <typename Char>
bool Stripper<Char>::isParameterModifier(int word) {
  return word == W_PUBLIC || word == W_PRIVATE || word == W_PROTECTED ||
         word == W_READONLY || word == W_OVERRIDE;
}

// mode 0: a function; 1: a constructor; 2: a signature inside a type.
template <typename Char>
void Stripper<Char>::parseParameters(int mode) {
  expect(C_LPAREN);
  bool first = true;
  while (tok != C_RPAREN) {
    uint32_t start = tokStart;
    if (tok == C_AT) {
      if (mode != 2) refuse("a decorator", tokStart);
      unexpected();
    }
    while (tok == T_IDENT && isParameterModifier(tokWord)) {
      peek();
      if (peekNl || !(peekTok == T_IDENT || peekTok == C_LBRACE ||
                      peekTok == C_LBRACKET || peekTok == P_ELLIPSIS)) {
        break;
      }
      if (mode != 2) refuse("a parameter property", tokStart);
      next();
    }
    if (first && isWord(W_THIS)) {
      peek();
      if (peekTok == C_COLON || peekTok == C_COMMA || peekTok == C_RPAREN) {
        // The `this` parameter only types `this`.
        next();
        if (tok == C_COLON) {
          next();
          parseTypeInside();
        }
        if (tok == C_COMMA) next();
        addBlank(start, prevEnd);
        first = false;
        continue;
      }
    }
    first = false;
    if (tok == P_ELLIPSIS) next();
    parseBindingTarget();
    if (tok == C_QUESTION) {
      addBlank(tokStart, tokEnd);
      next();
    }
    if (tok == C_COLON) eraseTypeAnnotation();
    if (tok == C_EQ) {
      next();
      parseAssignment(false);
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RPAREN);
}

template <typename Char>
void Stripper<Char>::parseBindingTarget() {
  CheckStack();
  if (tok == C_LBRACKET) {
    next();
    while (tok != C_RBRACKET) {
      if (tok == C_COMMA) {
        next();
        continue;
      }
      if (tok == P_ELLIPSIS) next();
      parseBindingTarget();
      if (tok == C_EQ) {
        next();
        parseAssignment(false);
      }
      if (tok != C_COMMA) break;
      next();
    }
    expect(C_RBRACKET);
  } else if (tok == C_LBRACE) {
    next();
    while (tok != C_RBRACE) {
      if (tok == P_ELLIPSIS) {
        next();
        parseBindingTarget();
      } else {
        bool wasName = tok == T_IDENT;
        parsePropertyName();
        if (tok == C_COLON) {
          next();
          parseBindingTarget();
        } else if (!wasName) {
          unexpected();
        }
        if (tok == C_EQ) {
          next();
          parseAssignment(false);
        }
      }
      if (tok != C_COMMA) break;
      next();
    }
    expect(C_RBRACE);
  } else {
    expectIdentifier();
  }
}

template <typename Char>
void Stripper<Char>::parseClass() {
  next();  // class
  if (tok == T_IDENT && tokWord != W_EXTENDS && tokWord != W_IMPLEMENTS) next();
  if (tok == C_LT) eraseTypeParameters();
  if (isWord(W_EXTENDS)) {
    next();
    parseLeftHandSide();
    // Type arguments of the base class: `extends Base<T> {`.
    if (tok == C_LT) {
      uint32_t start = tokStart;
      uint32_t mark = nb;
      parseTypeArguments();
      nb = mark;
      addBlank(start, prevEnd);
    }
  }
  if (isWord(W_IMPLEMENTS)) {
    uint32_t start = tokStart;
    uint32_t mark = nb;
    next();
    for (;;) {
      parseTypeInside();
      if (tok != C_COMMA) break;
      next();
    }
    nb = mark;
    addBlank(start, prevEnd);
  }
  expect(C_LBRACE);
  while (tok != C_RBRACE) {
    if (tok == T_EOF) unexpected();
    parseClassMember();
  }
  next();
}

template <typename Char>
bool Stripper<Char>::isClassModifier(int word) {
  switch (word) {
    case W_PUBLIC: case W_PRIVATE: case W_PROTECTED: case W_READONLY:
    case W_STATIC: case W_ABSTRACT: case W_OVERRIDE: case W_DECLARE:
    case W_ACCESSOR:
      return true;
    default:
      return false;
  }
}

// Whether a modifier word is one here, not the member's name: a name (or
// "[", "{", "*", "...") follows, on the same line but after `static`.
template <typename Char>
bool Stripper<Char>::modifierApplies(int word) {
  uint32_t q = afterTrivia(tokEnd);
  if (triviaNewline && word != W_STATIC) return false;
  uint32_t c = ch_[q];
  return c == C_LBRACKET || c == C_LBRACE || c == C_STAR || c == C_HASH ||
         c == 34 || c == 39 || IsDigit(c) ||
         (c == C_DOT && ch_[q + 1] == C_DOT) || startsIdentifier(q);
}

template <typename Char>
bool Stripper<Char>::isIndexSignature() {
  // At "[": `[key: T]`, `[key, ...]` or `[...rest]` open an index signature.
  State s = save();
  next();
  bool result = false;
  if (tok == P_ELLIPSIS) {
    result = true;
  } else if (tok == T_IDENT) {
    next();
    result = tok == C_COLON || tok == C_COMMA ||
             (tok == C_QUESTION && ch_[tokEnd] == C_COLON);
  }
  restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::parseIndexSignature() {
  next();  // [
  while (tok != C_RBRACKET) {
    if (tok == P_ELLIPSIS) next();
    expectIdentifier();
    if (tok == C_QUESTION) next();
    if (tok == C_COLON) {
      next();
      parseTypeInside();
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
  if (tok == C_QUESTION) next();
  if (tok == C_COLON) {
    next();
    parseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::parseClassMember() {
  uint32_t start = tokStart;
  uint32_t mark = nb;
  if (tok == C_SEMI) {
    next();
    return;
  }
  if (tok == C_AT) {
    refuse("a decorator", tokStart);
    unexpected();
  }
  bool eraseWhole = false;
  bool isStatic = false;
  while (tok == T_IDENT && isClassModifier(tokWord) && modifierApplies(tokWord)) {
    int word = tokWord;
    if (word == W_STATIC) {
      if (ch_[afterTrivia(tokEnd)] == C_LBRACE) {
        // A static block.
        next();
        parseFunctionBody(false, false);
        return;
      }
      isStatic = true;
    } else if (word != W_ACCESSOR) {
      if (word == W_DECLARE || word == W_ABSTRACT) eraseWhole = true;
      addBlank(tokStart, tokEnd, tokStart == start ? C_SEMI : 0);
    }
    next();
  }
  if (tok == C_LBRACKET && isIndexSignature()) {
    parseIndexSignature();
    semicolon();
    eraseFrom(start, mark);
    return;
  }
  int prefix = parseMethodPrefix();
  bool isAsync = (prefix & kAsync) != 0;
  bool isGenerator = (prefix & kGenerator) != 0;
  bool isConstructor = false;
  if (!isStatic) {
    if (tok == T_IDENT && tokWord == W_CONSTRUCTOR) {
      isConstructor = true;
    } else if (tok == T_STR && tokEnd <= len_ && tokEnd - tokStart == 13) {
      static const char kName[] = "constructor";
      isConstructor = true;
      for (int i = 0; i < 11; i++) {
        if (ch_[tokStart + 1 + i] != static_cast<unsigned char>(kName[i])) {
          isConstructor = false;
          break;
        }
      }
    }
  }
  parsePropertyName();
  if (tok == C_QUESTION || (tok == C_BANG && !nlBefore)) {
    // Optional member `x?`, definite assignment `x!`.
    addBlank(tokStart, tokEnd);
    next();
  }
  if (tok == C_LPAREN || tok == C_LT) {
    if (!parseFunctionRest(isAsync, isGenerator, false, isConstructor)) {
      eraseWhole = true;  // an overload or abstract signature
    }
  } else {
    if (tok == C_COLON) eraseTypeAnnotation();
    if (tok == C_EQ) {
      next();
      bool savedAsync = inAsync;
      bool savedGenerator = inGenerator;
      inAsync = false;
      inGenerator = false;
      parseAssignment(false);
      inAsync = savedAsync;
      inGenerator = savedGenerator;
    }
    semicolon();
  }
  if (eraseWhole) eraseFrom(start, mark);
}

template <typename Char>
void Stripper<Char>::parseInterface() {
  next();  // interface
  expectIdentifier();
  if (tok == C_LT) parseTypeParameters();
  if (isWord(W_EXTENDS)) {
    next();
    for (;;) {
      parseTypeInside();
      if (tok != C_COMMA) break;
      next();
    }
  }
  parseObjectType();
}

template <typename Char>
void Stripper<Char>::parseTypeAlias() {
  next();  // type
  expectIdentifier();
  if (tok == C_LT) parseTypeParameters();
  expect(C_EQ);
  parseTypeInside();
  semicolon();
}

template <typename Char>
bool Stripper<Char>::parseEnum(uint32_t start, uint32_t mark) {
  refuse("an enum", start);
  if (isWord(W_CONST)) next();
  next();  // enum
  expectIdentifier();
  expect(C_LBRACE);
  while (tok != C_RBRACE) {
    parsePropertyName();
    if (tok == C_EQ) {
      next();
      parseAssignment(false);
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACE);
  eraseFrom(start, mark);
  return true;
}

// namespace A.B { ... } or module "name" { ... }: erasable when its body
// declares only types.
template <typename Char>
bool Stripper<Char>::parseNamespace(uint32_t start, uint32_t mark) {
  uint32_t keywordStart = tokStart;
  next();
  if (tok == T_STR) {
    next();
  } else {
    expectIdentifier();
    while (tok == C_DOT) {
      next();
      expectIdentifier();
    }
  }
  if (tok != C_LBRACE) {
    // `declare module "name";`
    semicolon();
    eraseFrom(start, mark);
    return true;
  }
  next();
  bool typesOnly = true;
  while (tok != C_RBRACE) {
    if (tok == T_EOF) unexpected();
    if (!parseStatement()) typesOnly = false;
  }
  next();
  if (!typesOnly) refuse("a namespace with values", keywordStart);
  eraseFrom(start, mark);
  return true;
}

template <typename Char>
bool Stripper<Char>::parseDeclare(uint32_t start, uint32_t mark) {
  next();  // declare
  ambient++;
  try {
    parseStatement();
  } catch (...) {
    ambient--;
    throw;
  }
  ambient--;
  eraseFrom(start, mark);
  return true;
}

template <typename Char>
void Stripper<Char>::parseModuleSpecifierRest() {
  // After the module name: optional import attributes.
  if ((isWord(W_WITH) || isWord(W_ASSERT)) && !nlBefore) {
    peek();
    if (peekTok == C_LBRACE) {
      next();
      parseObjectLiteral();
    }
  }
  semicolon();
}

// `{ a, type B, c as d }` of an import or export. Type-only specifiers are
// blanked with their comma. Returns whether every specifier was type-only.
template <typename Char>
bool Stripper<Char>::parseNamedSpecifiers() {
  next();  // {
  bool allTypes = true;
  while (tok != C_RBRACE) {
    uint32_t start = tokStart;
    bool typeOnly = false;
    if (isWord(W_TYPE)) {
      // `type` marks the specifier type-only unless it is the name itself:
      //   { type }  { type as x }  the binding "type"
      //   { type as }  { type as as x }  { type x }  type-only
      peek();
      if (peekTok == T_IDENT || peekTok == T_STR) {
        State s = save();
        next();  // past "type"
        if (isWord(W_AS)) {
          next();
          if (tok == T_IDENT || tok == T_STR) {
            // { type as x } renames "type"; { type as as x } is type-only.
            if (isWord(W_AS)) {
              peek();
              typeOnly = peekTok == T_IDENT || peekTok == T_STR;
            }
            restore(s);
            if (typeOnly) next();
          } else {
            // { type as }: a type-only import of "as".
            restore(s);
            next();
            typeOnly = true;
          }
        } else {
          typeOnly = true;
        }
      }
    }
    if (tok != T_IDENT && tok != T_STR) unexpected();
    next();
    if (isWord(W_AS)) {
      next();
      if (tok != T_IDENT && tok != T_STR) unexpected();
      next();
    }
    if (!typeOnly) allTypes = false;
    bool last = tok != C_COMMA;
    if (!last) next();
    if (typeOnly) addBlank(start, prevEnd);
    if (last) break;
  }
  expect(C_RBRACE);
  return allTypes;
}

template <typename Char>
bool Stripper<Char>::parseImport(uint32_t start, uint32_t mark) {
  next();  // import
  if (tok == T_STR) {
    next();
    parseModuleSpecifierRest();
    return false;
  }
  bool typeOnly = false;
  if (isWord(W_TYPE)) {
    peek();
    if (peekTok == C_LBRACE || peekTok == C_STAR ||
        (peekTok == T_IDENT && peekWord != W_FROM)) {
      typeOnly = true;
      next();
    } else if (peekTok == T_IDENT && peekWord == W_FROM) {
      // `import type from "m"` imports "type"; `import type from from "m"`
      // is a type-only import of "from".
      State s = save();
      next();
      next();
      typeOnly = (tok == T_IDENT && tokWord == W_FROM) || tok == C_EQ;
      restore(s);
      if (typeOnly) next();
    }
  }
  if (tok == T_IDENT && tokWord != W_FROM) {
    next();
    if (tok == C_EQ) {
      // import x = require("m") / import x = a.b
      next();
      bool isRequire = isWord(W_REQUIRE);
      if (!typeOnly) {
        refuse(isRequire ? "import = require()" : "an import alias", start);
      }
      parseEntityOrRequire();
      semicolon();
      eraseFrom(start, mark);
      return true;
    }
    if (tok == C_COMMA) next();
  } else if (isWord(W_FROM)) {
    // `import from from "m"`: the default binding is named "from".
    peek();
    if (peekTok == T_IDENT && peekWord == W_FROM) next();
  }
  if (tok == C_STAR) {
    next();
    if (!isWord(W_AS)) unexpected();
    next();
    expectIdentifier();
  } else if (tok == C_LBRACE) {
    parseNamedSpecifiers();
  }
  parseFromClause(true);
  if (typeOnly) {
    eraseFrom(start, mark);
    return true;
  }
  return false;
}

// `from "m"` and its attributes; without `from`, where it is optional, the
// statement ends.
template <typename Char>
void Stripper<Char>::parseFromClause(bool required) {
  if (!isWord(W_FROM)) {
    if (required) unexpected();
    semicolon();
    return;
  }
  next();
  if (tok != T_STR) unexpected();
  next();
  parseModuleSpecifierRest();
}

// `* [as name] from "m"` of an export.
template <typename Char>
void Stripper<Char>::parseStarExportRest() {
  next();  // *
  if (isWord(W_AS)) {
    next();
    if (tok != T_IDENT && tok != T_STR) unexpected();
    next();
  }
  parseFromClause(true);
}

template <typename Char>
void Stripper<Char>::parseEntityOrRequire() {
  if (isWord(W_REQUIRE)) {
    peek();
    if (peekTok == C_LPAREN) {
      next();
      next();
      if (tok != T_STR) unexpected();
      next();
      expect(C_RPAREN);
      return;
    }
  }
  expectIdentifier();
  while (tok == C_DOT) {
    next();
    expectIdentifier();
  }
}

template <typename Char>
bool Stripper<Char>::parseExport(uint32_t start, uint32_t mark) {
  next();  // export
  if (tok == C_EQ) {
    refuse("export =", start);
    next();
    parseAssignment(false);
    semicolon();
    eraseFrom(start, mark);
    return true;
  }
  if (tok == C_STAR) {
    parseStarExportRest();
    return false;
  }
  if (tok == C_LBRACE) {
    parseNamedSpecifiers();
    parseFromClause(false);
    return false;
  }
  if (tok == C_AT) refuse("a decorator", tokStart);
  if (tok != T_IDENT) unexpected();
  switch (tokWord) {
    case W_TYPE:
      peek();
      if (peekTok == C_LBRACE || peekTok == C_STAR) {
        // export type { A } [from "m"]; export type * [as N] from "m"
        next();
        if (tok == C_STAR) {
          parseStarExportRest();
        } else {
          parseNamedSpecifiers();
          parseFromClause(false);
        }
        eraseFrom(start, mark);
        return true;
      }
      break;
    case W_IMPORT:
      // export import A = B.C
      refuse("an import alias", start);
      next();
      expectIdentifier();
      expect(C_EQ);
      parseEntityOrRequire();
      semicolon();
      eraseFrom(start, mark);
      return true;
    case W_AS:
      // export as namespace N;
      next();
      if (!isWord(W_NAMESPACE)) unexpected();
      next();
      expectIdentifier();
      semicolon();
      eraseFrom(start, mark);
      return true;
    case W_DEFAULT: {
      next();
      uint32_t declStart = tokStart;
      if (tok == T_IDENT) {
        int word = tokWord;
        if (word == W_INTERFACE) {
          peek();
          if (peekTok == T_IDENT && !peekNl) {
            parseInterface();
            eraseFrom(start, mark);
            return true;
          }
        } else if (word == W_ABSTRACT) {
          peek();
          if (peekTok == T_IDENT && peekWord == W_CLASS && !peekNl) {
            addBlank(tokStart, tokEnd);
            next();
            parseClass();
            return false;
          }
        } else if (word == W_FUNCTION) {
          return parseFunctionDeclaration(start, mark);
        } else if (word == W_ASYNC) {
          peek();
          if (peekTok == T_IDENT && peekWord == W_FUNCTION && !peekNl) {
            return parseFunctionDeclaration(start, mark);
          }
        } else if (word == W_CLASS) {
          parseClass();
          return false;
        }
      } else if (tok == C_AT) {
        refuse("a decorator", declStart);
      }
      parseAssignment(false);
      semicolon();
      return false;
    }
  }
  // export <declaration>
  int result = parseKeywordStatement(true);
  if (result < 0) unexpected();
  if (result == 1) eraseFrom(start, mark);
  return result == 1;
}

// ---------------------------------------------------------------------------
// Expressions

template <typename Char>
void Stripper<Char>::parseExpression(bool noIn) {
  parseAssignment(noIn);
  while (tok == C_COMMA) {
    next();
    parseAssignment(noIn);
  }
}

template <typename Char>
void Stripper<Char>::parseAssignment(bool noIn) {
  CheckStack();
  if (((tok == T_IDENT && tokWord == 0) || tok == T_NUM || tok == T_STR) &&
      expressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    next();
    return;
  }
  if (tok == T_IDENT) {
    int word = tokWord;
    if (word == W_YIELD && inGenerator) {
      parseYield(noIn);
      return;
    }
    uint32_t q = afterTrivia(tokEnd);
    if (ch_[q] == C_EQ && ch_[q + 1] == C_GT && !triviaNewline) {
      next();
      next();
      parseArrowBody(false, noIn);
      return;
    }
    if (word == W_ASYNC && !triviaNewline) {
      peek();
      if (peekTok == T_IDENT && peekWord != W_FUNCTION) {
        if (tryAsyncSimpleArrow(noIn)) return;
      } else if (peekTok == C_LPAREN || peekTok == C_LT) {
        if (tryArrow(noIn)) return;
      }
    }
  } else if (tok == C_LPAREN || tok == C_LT) {
    if (tryArrow(noIn)) return;
  }
  int64_t start = tokStart;
  parseConditional(noIn);
  bool assign = isAssignmentPunctuator(tok);
  if (tok == C_GT) {
    int n = greaterOperator();
    if (n < 0) {
      consumeOperatorOfLength(-n);
      assign = false;
      if (condTrueStart == start) condTrueStart = tokStart;
      parseAssignment(noIn);
      return;
    }
  }
  if (assign) {
    next();
    if (condTrueStart == start) condTrueStart = tokStart;
    parseAssignment(noIn);
  }
}

template <typename Char>
void Stripper<Char>::parseYield(bool noIn) {
  next();
  if (nlBefore) return;
  if (tok == C_STAR) {
    next();
    parseAssignment(noIn);
    return;
  }
  if (isStartOfExpression(tok)) {
    restrictedStart = tokStart;
    parseAssignment(noIn);
  }
}

template <typename Char>
bool Stripper<Char>::tryAsyncSimpleArrow(bool noIn) {
  State s = save();
  next();  // async
  next();  // the parameter
  if (tok == P_ARROW && !nlBefore) {
    next();
    parseArrowBody(true, noIn);
    return true;
  }
  restore(s);
  return false;
}

// Whether an arrow function may begin at "(" or "<" (after `async`): a
// cheap test that spares most parenthesized expressions the attempt.
template <typename Char>
bool Stripper<Char>::mayBeArrowHead() {
  uint32_t q = afterTrivia(tokEnd);
  if (tok == C_LT) return startsIdentifier(q);
  uint32_t c = ch_[q];
  return c == C_RPAREN || c == C_LBRACE || c == C_LBRACKET ||
         (c == C_DOT && ch_[q + 1] == C_DOT) || startsIdentifier(q);
}

template <typename T>
inline void Put(std::vector<T>* stack, size_t index, T value) {
  if (stack->size() <= index) stack->resize(index + 64);
  (*stack)[index] = value;
}

// At "(": the token after the matching ")", or kUnknown when a "/" comes
// first (a regular expression or a division: only parsing tells). Every
// "(" passed on the way learns its own answer too, so nested parentheses
// are counted once.
template <typename Char>
int Stripper<Char>::tokenAfterParentheses() {
  int known = parenAfter_[tokStart];
  if (known != 0) return known - 2;
  State s = save();
  int result = kUnknown;
  size_t depth = 0;
  size_t templates = 0;
  try {
    for (;;) {
      int t = tok;
      if (t == C_LPAREN || t == C_LBRACKET || t == C_LBRACE) {
        Put<int64_t>(&openStack_, depth++, t == C_LPAREN ? static_cast<int64_t>(tokStart) : -1);
      } else if (t == T_TEMPLATE_HEAD) {
        Put<int64_t>(&lookaheadStack_, templates++, depth);
        Put<int64_t>(&openStack_, depth++, -1);
      } else if (t == C_RBRACE && templates > 0 &&
                 lookaheadStack_[templates - 1] == static_cast<int64_t>(depth) - 1) {
        rescanTemplateContinuation();
        if (tok == T_TEMPLATE) {
          templates--;
          depth--;
        }
      } else if (t == C_RPAREN || t == C_RBRACKET || t == C_RBRACE) {
        // An unbalanced closer reads below the stack in the script this
        // came from, where the slot is undefined: no "(" learns anything.
        int64_t open = depth > 0 ? openStack_[depth - 1] : -1;
        depth--;
        next();
        int after = nlBefore && tok == P_ARROW ? kUnknown : tok;
        if (open >= 0) parenAfter_[open] = static_cast<int16_t>(after + 2);
        if (depth == 0) {
          result = after;
          break;
        }
        continue;
      } else if (t == C_SLASH || t == P_SLASHEQ || t == T_EOF) {
        break;
      }
      next();
    }
  } catch (const Fail&) {
  }
  restore(s);
  return result;
}

// At "<": the token after the matching ">" when everything up to it may
// be a list of types (or of type parameters, with "=" defaults), or
// kUnknown; kImpossible when it cannot be one. Then every "<" on the way
// still open cannot begin one either: a chain of comparisons is counted
// once.
template <typename Char>
int Stripper<Char>::tokenAfterTypeList() {
  State s = save();
  int result = kImpossible;
  int angles = 0;
  int depth = 0;
  try {
    for (;;) {
      int t = tok;
      if (t == C_LT) {
        Put<int64_t>(&openStack_, angles++, tokStart);
      } else if (t == C_GT) {
        if (--angles == 0) {
          next();
          result = tok;
          break;
        }
      } else if (t == C_LPAREN || t == C_LBRACKET || t == C_LBRACE) {
        depth++;
      } else if (t == C_RPAREN || t == C_RBRACKET || t == C_RBRACE) {
        if (--depth < 0) break;
      } else if (t == C_SEMI) {
        if (depth == 0) break;
      } else if (t == T_TEMPLATE_HEAD) {
        result = kUnknown;
        break;
      } else if (!(t == T_IDENT || t == T_STR || t == T_NUM || t == T_TEMPLATE ||
                   t == C_DOT || t == C_COMMA || t == C_BAR || t == C_AMP ||
                   t == C_QUESTION || t == C_COLON || t == P_ARROW ||
                   t == C_MINUS || t == P_ELLIPSIS || t == C_EQ)) {
        break;
      }
      next();
    }
  } catch (const Fail&) {
  }
  if (result == kImpossible) {
    for (int i = 0; i < angles; i++) typeArgsFailed_[openStack_[i]] = 1;
  }
  restore(s);
  return result;
}

template <typename Char>
bool Stripper<Char>::tryArrow(bool noIn) {
  uint32_t start = tokStart;
  if (arrowFailed_[start] == 1) return false;
  // Inside a conditional's true branch `a ? (b): c => d` is no arrow with
  // a return type unless a ":" follows the whole arrow function.
  bool needsColon = condTrueStart == start;
  State s = save();
  bool isAsync = false;
  int64_t returnType = -1;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  int after = kImpossible;
  if (mayBeArrowHead()) {
    after = tok == C_LPAREN ? tokenAfterParentheses() : tokenAfterTypeList();
  }
  if (after != kUnknown && after != P_ARROW && after != C_COLON &&
      !(after == C_LPAREN && tok == C_LT)) {
    restore(s);
    if (!needsColon) arrowFailed_[start] = 1;
    return false;
  }
  try {
    uint32_t headStart = tokStart;
    if (tok == C_LT) eraseTypeParameters();
    if (tok != C_LPAREN) miss();
    if ((isAsync || start == restrictedStart) && headStart != tokStart &&
        hasLineTerminator(headStart, tokStart)) {
      // Erasing the type parameters would leave a line break where none
      // may be: after `async`, `return`, `throw` or `yield`.
      finalError(Outcome::kSyntaxError,
                 u"Line break after erased type parameters changes the meaning",
                 headStart);
    }
    parseParameters(0);
    uint32_t closeParen = prevEnd - 1;
    if (tok == C_COLON) {
      uint32_t colon = tokStart;
      uint32_t mark = nb;
      next();
      parseType();
      nb = mark;
      returnType = addBlank(colon, prevEnd);
    }
    if (tok != P_ARROW || nlBefore) miss();
    if (returnType >= 0 && hasLineTerminator(closeParen, tokStart)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks_[returnType * 4 + 3] = C_RPAREN;
      addBlank(closeParen, closeParen + 1);
    }
  } catch (const Fail&) {
    restore(s);
    if (!needsColon) arrowFailed_[start] = 1;
    return false;
  }
  next();  // =>
  if (!needsColon || returnType < 0) {
    parseArrowBody(isAsync, noIn);
    return true;
  }
  try {
    parseArrowBody(isAsync, noIn);
    if (tok != C_COLON) miss();
  } catch (const Fail&) {
    restore(s);
    return false;
  }
  return true;
}

template <typename Char>
void Stripper<Char>::parseArrowBody(bool isAsync, bool noIn) {
  bool savedAsync = inAsync;
  bool savedGenerator = inGenerator;
  inAsync = isAsync;
  inGenerator = false;
  if (tok == C_LBRACE) {
    functionDepth++;
    parseBlock();
    functionDepth--;
  } else {
    parseAssignment(noIn);
  }
  inAsync = savedAsync;
  inGenerator = savedGenerator;
}

template <typename Char>
void Stripper<Char>::parseConditional(bool noIn) {
  parseBinary(noIn);
  if (tok != C_QUESTION) return;
  next();
  int64_t saved = condTrueStart;
  condTrueStart = tokStart;
  parseAssignment(false);
  condTrueStart = saved;
  expect(C_COLON);
  parseAssignment(noIn);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
template <typename Char>
void Stripper<Char>::parseBinary(bool noIn) {
  parseUnary();
  for (;;) {
    if (tok == T_IDENT) {
      int word = tokWord;
      if ((word == W_AS || word == W_SATISFIES) && !nlBefore) {
        uint32_t start = tokStart;
        uint32_t mark = nb;
        next();
        if (word == W_AS && isWord(W_CONST)) next();
        else parseType();
        nb = mark;
        uint32_t index = addBlank(start, prevEnd);
        if (nlBefore && continuesAcrossLines(tok)) blanks_[index * 4 + 2] = C_SEMI;
        continue;
      }
      if (word == W_INSTANCEOF || (word == W_IN && !noIn)) {
        next();
        parseUnary();
        continue;
      }
      return;
    }
    if (tok == C_GT) {
      int n = greaterOperator();
      if (n < 0) return;  // >>= and >>>= assign
      consumeOperatorOfLength(n);
      parseUnary();
      continue;
    }
    if (!isBinaryPunctuator(tok)) return;
    next();
    parseUnary();
  }
}

template <typename Char>
bool Stripper<Char>::awaitIsOperator() {
  if (inAsync) return true;
  if (functionDepth > 0) return false;
  // Top level: an operator in a module. A script would call a function
  // named await, which blanks the same.
  peek();
  return !peekNl && isStartOfExpression(peekTok);
}

template <typename Char>
void Stripper<Char>::parseUnary() {
  CheckStack();
  if ((tok == T_IDENT && (tokWord == 0 || tokWord == W_THIS)) || tok == T_NUM ||
      tok == T_STR) {
    // The usual operand: a name or a literal.
    next();
    parseMemberRest(true);
    if ((tok == P_INC || tok == P_DEC) && !nlBefore) next();
    return;
  }
  switch (tok) {
    case C_BANG: case C_TILDE: case C_PLUS: case C_MINUS: case P_INC: case P_DEC:
      next();
      parseUnary();
      return;
    case C_LT: {
      // A type assertion: <T>expr.
      uint32_t start = tokStart;
      uint32_t mark = nb;
      next();
      if (isWord(W_CONST)) next();
      else parseTypeInside();
      if (tok != C_GT) unexpected();
      next();
      nb = mark;
      addBlank(start, prevEnd);
      if (start == restrictedStart && hasLineTerminator(start, tokStart)) {
        finalError(Outcome::kSyntaxError,
                   u"Line break after an erased type assertion changes the meaning",
                   start);
      }
      uint32_t operand = tokStart;
      parseUnary();
      if (ch_[operand] == C_LBRACE && operand > 0 &&
          (ch_[operand - 1] == C_GT || ch_[operand - 1] == 32 ||
           ch_[operand - 1] == 9)) {
        // `() => <T>{ a: 1 }`: left bare, the object would be read as a
        // block. "(" takes the place of "<", the operand moves one place
        // left over an erased or blank character and ")" follows it, so
        // the code after it keeps its place.
        addBlank(operand, prevEnd, kMoveIntoParens, start);
      }
      return;
    }
    case T_IDENT:
      switch (tokWord) {
        case W_DELETE: case W_VOID: case W_TYPEOF:
          next();
          parseUnary();
          return;
        case W_AWAIT:
          if (awaitIsOperator()) {
            next();
            parseUnary();
            return;
          }
          break;
      }
      break;
  }
  parseLeftHandSide();
  if ((tok == P_INC || tok == P_DEC) && !nlBefore) next();
}

template <typename Char>
void Stripper<Char>::parseLeftHandSide() {
  if (tok == T_IDENT) {
    switch (tokWord) {
      case W_NEW:
        parseNew();
        parseMemberRest(true);
        return;
      case W_SUPER:
        next();
        parseMemberRest(true);
        return;
      case W_IMPORT:
        next();
        if (tok == C_DOT) {
          next();
          expectIdentifier();
        } else if (tok == C_LPAREN) {
          parseArguments();
        } else {
          unexpected();
        }
        parseMemberRest(true);
        return;
    }
  }
  parsePrimary();
  parseMemberRest(true);
}

template <typename Char>
void Stripper<Char>::parseNew() {
  CheckStack();
  next();  // new
  if (tok == C_DOT) {
    next();
    expectIdentifier();  // new.target
    return;
  }
  if (isWord(W_NEW)) {
    parseNew();
  } else if (isWord(W_IMPORT)) {
    unexpected();
  } else {
    parsePrimary();
  }
  parseMemberRest(false);
  if (tok == C_LPAREN) parseArguments();
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
template <typename Char>
void Stripper<Char>::parseMemberRest(bool allowCall) {
  for (;;) {
    switch (tok) {
      case C_DOT:
        next();
        if (tok != T_IDENT && tok != T_PRIVATE) unexpected();
        next();
        break;
      case P_QDOT:
        if (!allowCall) return;
        next();
        if (tok == C_LPAREN) {
          parseArguments();
        } else if (tok == C_LBRACKET) {
          next();
          parseExpression(false);
          expect(C_RBRACKET);
        } else if (tok == C_LT) {
          if (!tryTypeArguments()) unexpected();
        } else if (tok == T_IDENT || tok == T_PRIVATE) {
          next();
        } else {
          unexpected();
        }
        break;
      case C_LBRACKET:
        next();
        parseExpression(false);
        expect(C_RBRACKET);
        break;
      case T_TEMPLATE:
      case T_TEMPLATE_HEAD:
        parseTemplate(false);
        break;
      case C_BANG:
        if (nlBefore) return;
        addBlank(tokStart, tokEnd);
        next();
        break;
      case C_LT:
        if (!tryTypeArguments()) return;
        break;
      case C_LPAREN:
        if (!allowCall) return;
        parseArguments();
        break;
      default:
        return;
    }
  }
}

template <typename Char>
void Stripper<Char>::parseArguments() {
  next();  // (
  while (tok != C_RPAREN) {
    if (tok == P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RPAREN);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
template <typename Char>
bool Stripper<Char>::tryTypeArguments() {
  uint32_t start = tokStart;
  if (typeArgsFailed_[start] == 1) return false;
  if (tokenAfterTypeList() == kImpossible) {
    typeArgsFailed_[start] = 1;
    return false;
  }
  State s = save();
  uint32_t mark = nb;
  try {
    next();
    for (;;) {
      parseTypeInside();
      if (tok != C_COMMA) break;
      next();
    }
    if (tok != C_GT) miss();
    uint32_t end = tokEnd;
    next();
    if (!canFollowTypeArguments(end)) miss();
  } catch (const Fail&) {
    restore(s);
    typeArgsFailed_[start] = 1;
    return false;
  }
  nb = mark;
  addBlank(start, prevEnd);
  return true;
}

template <typename Char>
bool Stripper<Char>::canFollowTypeArguments(uint32_t gtEnd) {
  switch (tok) {
    case C_LPAREN: case T_TEMPLATE: case T_TEMPLATE_HEAD:
      return true;
    case C_LT: case C_GT: case C_PLUS: case C_MINUS:
      return false;
  }
  // ">=" and ">==" are operators, not a closing ">".
  if (tokStart == gtEnd && (tok == C_EQ || tok == P_EQ2 || tok == P_EQ3 ||
                            tok == P_ARROW)) {
    return false;
  }
  if (nlBefore) return true;
  if (isBinaryPunctuator(tok)) return true;
  if (tok == T_IDENT && (tokWord == W_IN || tokWord == W_INSTANCEOF ||
                         tokWord == W_AS || tokWord == W_SATISFIES)) {
    return true;
  }
  return !isStartOfExpression(tok);
}

template <typename Char>
void Stripper<Char>::parsePrimary() {
  switch (tok) {
    case T_IDENT:
      switch (tokWord) {
        case W_FUNCTION:
          parseFunction(true);
          return;
        case W_ASYNC:
          peek();
          if (peekTok == T_IDENT && peekWord == W_FUNCTION && !peekNl) {
            parseFunction(true);
            return;
          }
          break;
        case W_CLASS:
          parseClass();
          return;
      }
      next();
      return;
    case T_NUM:
    case T_STR:
    case T_PRIVATE:
      next();
      return;
    case T_TEMPLATE:
    case T_TEMPLATE_HEAD:
      parseTemplate(false);
      return;
    case C_SLASH:
    case P_SLASHEQ:
      rescanRegex();
      next();
      return;
    case C_LPAREN:
      next();
      parseExpression(false);
      expect(C_RPAREN);
      return;
    case C_LBRACKET:
      parseArrayLiteral();
      return;
    case C_LBRACE:
      parseObjectLiteral();
      return;
    case C_AT:
      refuse("a decorator", tokStart);
      break;
  }
  unexpected();
}

// [async] function [*] [name] and the rest; false for a signature
// without a body.
template <typename Char>
bool Stripper<Char>::parseFunction(bool bodyRequired) {
  bool isAsync = false;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  next();  // function
  bool isGenerator = false;
  if (tok == C_STAR) {
    isGenerator = true;
    next();
  }
  if (tok == T_IDENT) next();
  return parseFunctionRest(isAsync, isGenerator, bodyRequired, false);
}

// A template literal (or template literal type, `types`).
template <typename Char>
void Stripper<Char>::parseTemplate(bool types) {
  if (tok == T_TEMPLATE) {
    next();
    return;
  }
  for (;;) {
    next();
    if (types) parseTypeInside();
    else parseExpression(false);
    if (tok != C_RBRACE) unexpected();
    rescanTemplateContinuation();
    if (tok == T_TEMPLATE) {
      next();
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::parseArrayLiteral() {
  next();  // [
  while (tok != C_RBRACKET) {
    if (tok == C_COMMA) {
      next();
      continue;
    }
    if (tok == P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

template <typename Char>
void Stripper<Char>::parseObjectLiteral() {
  next();  // {
  while (tok != C_RBRACE) {
    if (tok == P_ELLIPSIS) {
      next();
      parseAssignment(false);
    } else {
      parseObjectMember();
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACE);
}

// `async`, `*`, `get` or `set` before the name of a method: their flags.
template <typename Char>
int Stripper<Char>::parseMethodPrefix() {
  int flags = 0;
  if (isWord(W_ASYNC)) {
    peek();
    if (!peekNl && (canStartPropertyName(peekTok) || peekTok == C_STAR)) {
      flags |= kAsync;
      next();
    }
  }
  if (tok == C_STAR) {
    flags |= kGenerator;
    next();
  }
  if (flags == 0 && (isWord(W_GET) || isWord(W_SET))) {
    peek();
    if (canStartPropertyName(peekTok)) {
      flags |= kAccessor;
      next();
    }
  }
  return flags;
}

template <typename Char>
void Stripper<Char>::parseObjectMember() {
  int prefix = parseMethodPrefix();
  bool wasName = tok == T_IDENT;
  parsePropertyName();
  if (tok == C_LPAREN || tok == C_LT) {
    parseFunctionRest((prefix & kAsync) != 0, (prefix & kGenerator) != 0, true, false);
    return;
  }
  if (prefix != 0) unexpected();
  if (tok == C_COLON) {
    next();
    parseAssignment(false);
  } else if (wasName && tok == C_EQ) {
    // { a = 1 } in a destructuring assignment.
    next();
    parseAssignment(false);
  } else if (!wasName) {
    unexpected();
  }
}

template <typename Char>
void Stripper<Char>::parsePropertyName() {
  switch (tok) {
    case T_IDENT: case T_STR: case T_NUM: case T_PRIVATE:
      next();
      return;
    case C_LBRACKET:
      next();
      parseAssignment(false);
      expect(C_RBRACKET);
      return;
  }
  unexpected();
}

// ---------------------------------------------------------------------------
// Types: read to find where they end; the caller blanks them.

template <typename Char>
void Stripper<Char>::eraseTypeAnnotation() {
  uint32_t start = tokStart;  // ":"
  uint32_t mark = nb;
  next();
  parseType();
  nb = mark;
  addBlank(start, prevEnd);
}

template <typename Char>
void Stripper<Char>::eraseTypeParameters() {
  uint32_t start = tokStart;
  uint32_t mark = nb;
  parseTypeParameters();
  nb = mark;
  addBlank(start, prevEnd);
}

template <typename Char>
void Stripper<Char>::parseTypeParameters() {
  next();  // <
  while (tok != C_GT) {
    while (tok == T_IDENT && (tokWord == W_CONST || tokWord == W_IN ||
                              tokWord == W_OUT)) {
      peek();
      if (peekTok != T_IDENT) break;
      next();
    }
    expectIdentifier();
    if (isWord(W_EXTENDS)) {
      next();
      parseTypeInside();
    }
    if (tok == C_EQ) {
      next();
      parseTypeInside();
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_GT);
}

template <typename Char>
void Stripper<Char>::parseTypeArguments() {
  next();  // <
  for (;;) {
    parseTypeInside();
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_GT);
}

// A type in brackets of any kind, where conditional types are allowed again.
template <typename Char>
void Stripper<Char>::parseTypeInside() {
  bool saved = noConditionalTypes;
  noConditionalTypes = false;
  parseType();
  noConditionalTypes = saved;
}

// Function types are read where a union member begins: their return type
// then takes in the rest of the union, as it should.
template <typename Char>
void Stripper<Char>::parseType() {
  CheckStack();
  if (tok == T_IDENT && tokWord == 0 && typeEndsAfterOneToken()) {
    // `string`, `T`: nothing continues it.
    next();
    return;
  }
  parseUnionType();
  if (!noConditionalTypes && !nlBefore && isWord(W_EXTENDS)) {
    next();
    noConditionalTypes = true;
    parseType();
    noConditionalTypes = false;
    expect(C_QUESTION);
    parseType();
    expect(C_COLON);
    parseType();
  }
}

template <typename Char>
void Stripper<Char>::parseUnionType() {
  if (tok == C_BAR) next();
  parseIntersectionType();
  while (tok == C_BAR) {
    next();
    parseIntersectionType();
  }
}

template <typename Char>
void Stripper<Char>::parseIntersectionType() {
  if (tok == C_AMP) next();
  parseTypeOperator();
  while (tok == C_AMP) {
    next();
    parseTypeOperator();
  }
}

template <typename Char>
bool Stripper<Char>::isStartOfType(int t) {
  return t == T_IDENT || t == T_STR || t == T_NUM || t == T_TEMPLATE ||
         t == T_TEMPLATE_HEAD || t == C_LBRACE || t == C_LBRACKET ||
         t == C_LPAREN || t == C_LT || t == C_BAR || t == C_AMP || t == C_MINUS;
}

template <typename Char>
void Stripper<Char>::parseTypeOperator() {
  CheckStack();
  if (isStartOfFunctionType()) {
    parseFunctionType();
    return;
  }
  if (tok == T_IDENT) {
    int word = tokWord;
    if (word == W_KEYOF || word == W_UNIQUE || word == W_READONLY) {
      peek();
      if (isStartOfType(peekTok) && !(peekTok == T_IDENT && peekNl)) {
        next();
        parseTypeOperator();
        return;
      }
    } else if (word == W_INFER) {
      peek();
      if (peekTok == T_IDENT) {
        next();
        next();
        if (isWord(W_EXTENDS)) {
          // `infer U extends C`, unless the `extends` begins a conditional.
          State s = save();
          next();
          bool saved = noConditionalTypes;
          noConditionalTypes = true;
          bool keep = true;
          try {
            parseType();
          } catch (const Fail&) {
            keep = false;
          }
          noConditionalTypes = saved;
          if (!keep || (!saved && tok == C_QUESTION)) restore(s);
        }
        return;
      }
    }
  }
  parsePostfixType();
}

template <typename Char>
void Stripper<Char>::parsePostfixType() {
  parsePrimaryType();
  while (!nlBefore && tok == C_LBRACKET) {
    next();
    if (tok != C_RBRACKET) parseTypeInside();
    expect(C_RBRACKET);
  }
}

template <typename Char>
void Stripper<Char>::parsePrimaryType() {
  switch (tok) {
    case T_IDENT: {
      switch (tokWord) {
        case W_TYPEOF:
          next();
          if (isWord(W_IMPORT)) {
            parseImportType();
          } else {
            parseEntityName();
            if (tok == C_LT && !nlBefore) parseTypeArguments();
          }
          return;
        case W_IMPORT:
          parseImportType();
          return;
        case W_ASSERTS:
          peek();
          if (peekTok == T_IDENT && !peekNl) {
            next();
            next();
            if (isWord(W_IS) && !nlBefore) {
              next();
              parseType();
            }
            return;
          }
          break;
      }
      uint32_t nameStart = tokStart;
      uint32_t nameEnd = tokEnd;
      next();
      if (isWord(W_IS) && !nlBefore) {
        // A type predicate: x is T, this is T.
        next();
        parseType();
        return;
      }
      if (tok == C_LT && isKeywordType(nameStart, nameEnd)) {
        // `a as number < 1`: keyword types take no type arguments, so the
        // "<" is less-than.
        return;
      }
      while (tok == C_DOT) {
        next();
        expectIdentifier();
      }
      if (tok == C_LT && !nlBefore) parseTypeArguments();
      return;
    }
    case T_STR:
    case T_NUM:
    case T_TEMPLATE:
      next();
      return;
    case C_MINUS:
      next();
      if (tok != T_NUM) unexpected();
      next();
      return;
    case T_TEMPLATE_HEAD:
      parseTemplate(true);
      return;
    case C_LBRACE:
      if (isStartOfMappedType()) parseMappedType();
      else parseObjectType();
      return;
    case C_LBRACKET:
      parseTupleType();
      return;
    case C_LPAREN:
      next();
      parseTypeInside();
      expect(C_RPAREN);
      return;
  }
  unexpected();
}

template <typename Char>
bool Stripper<Char>::isKeywordType(uint32_t start, uint32_t end) {
  if (end - start > 9) return false;
  if (end > len_) end = len_;
  for (const char* name : kKeywordTypes) {
    size_t length = strlen(name);
    if (length != end - start) continue;
    size_t k = 0;
    while (k < length && ch_[start + k] == static_cast<unsigned char>(name[k])) k++;
    if (k == length) return true;
  }
  return false;
}

template <typename Char>
void Stripper<Char>::parseEntityName() {
  expectIdentifier();
  while (tok == C_DOT) {
    next();
    if (tok != T_IDENT && tok != T_PRIVATE) unexpected();
    next();
  }
}

template <typename Char>
void Stripper<Char>::parseImportType() {
  next();  // import
  expect(C_LPAREN);
  if (tok != T_STR) unexpected();
  next();
  if (tok == C_COMMA) {
    next();
    if (tok == C_LBRACE) parseObjectLiteral();
    if (tok == C_COMMA) next();
  }
  expect(C_RPAREN);
  while (tok == C_DOT) {
    next();
    expectIdentifier();
  }
  if (tok == C_LT && !nlBefore) parseTypeArguments();
}

template <typename Char>
bool Stripper<Char>::isStartOfFunctionType() {
  if (tok == C_LT) return true;
  if (tok == C_LPAREN) return isParenthesizedFunctionType();
  if (tok == T_IDENT) {
    if (tokWord == W_NEW) return true;
    if (tokWord == W_ABSTRACT) {
      peek();
      return peekTok == T_IDENT && peekWord == W_NEW;
    }
  }
  return false;
}

// At "(": does a function type begin here, or a parenthesized type?
template <typename Char>
bool Stripper<Char>::isParenthesizedFunctionType() {
  State s = save();
  bool result = false;
  try {
    next();
    if (tok == C_RPAREN || tok == P_ELLIPSIS) {
      result = true;
    } else {
      bool skipped = false;
      while (tok == T_IDENT && isParameterModifier(tokWord)) {
        peek();
        if (peekTok != T_IDENT) break;
        next();
      }
      if (tok == T_IDENT) {
        next();
        skipped = true;
      } else if (tok == C_LBRACE || tok == C_LBRACKET) {
        parseBindingTarget();
        skipped = true;
      }
      if (skipped) {
        if (tok == C_COLON || tok == C_COMMA || tok == C_QUESTION || tok == C_EQ) {
          result = true;
        } else if (tok == C_RPAREN) {
          next();
          result = tok == P_ARROW;
        }
      }
    }
  } catch (const Fail&) {
  }
  restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::parseFunctionType() {
  if (isWord(W_ABSTRACT)) next();
  if (isWord(W_NEW)) next();
  if (tok == C_LT) parseTypeParameters();
  parseParameters(2);
  expect(P_ARROW);
  parseTypeInside();
}

template <typename Char>
bool Stripper<Char>::isStartOfMappedType() {
  State s = save();
  next();
  if (tok == C_PLUS || tok == C_MINUS) next();
  if (isWord(W_READONLY)) next();
  bool result = false;
  if (tok == C_LBRACKET) {
    next();
    if (tok == T_IDENT) {
      next();
      result = isWord(W_IN);
    }
  }
  restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::parseMappedType() {
  next();  // {
  if (tok == C_PLUS || tok == C_MINUS) next();
  if (isWord(W_READONLY)) next();
  expect(C_LBRACKET);
  expectIdentifier();
  next();  // in
  parseTypeInside();
  if (isWord(W_AS)) {
    next();
    parseTypeInside();
  }
  expect(C_RBRACKET);
  if (tok == C_PLUS || tok == C_MINUS) next();
  if (tok == C_QUESTION) next();
  if (tok == C_COLON) {
    next();
    parseTypeInside();
  }
  if (tok == C_SEMI || tok == C_COMMA) next();
  expect(C_RBRACE);
}

template <typename Char>
void Stripper<Char>::parseObjectType() {
  expect(C_LBRACE);
  while (tok != C_RBRACE) {
    parseTypeMember();
    if (tok == C_SEMI || tok == C_COMMA) {
      next();
    } else if (tok != C_RBRACE && !nlBefore) {
      unexpected();
    }
  }
  next();
}

template <typename Char>
void Stripper<Char>::parseSignatureRest() {
  if (tok == C_LT) parseTypeParameters();
  parseParameters(2);
  if (tok == C_COLON) {
    next();
    parseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::parseTypeMember() {
  if (tok == C_LPAREN || tok == C_LT) {
    parseSignatureRest();  // a call signature
    return;
  }
  if (isWord(W_NEW)) {
    peek();
    if (peekTok == C_LPAREN || peekTok == C_LT) {
      next();
      parseSignatureRest();  // a construct signature
      return;
    }
  }
  if (isWord(W_READONLY)) {
    peek();
    if (!peekNl && canStartPropertyName(peekTok)) next();
  }
  if (tok == C_LBRACKET && isIndexSignature()) {
    parseIndexSignature();
    return;
  }
  if (isWord(W_GET) || isWord(W_SET)) {
    peek();
    if (canStartPropertyName(peekTok)) next();
  }
  parsePropertyName();
  if (tok == C_QUESTION) next();
  if (tok == C_LPAREN || tok == C_LT) {
    parseSignatureRest();
    return;
  }
  if (tok == C_COLON) {
    next();
    parseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::parseTupleType() {
  next();  // [
  while (tok != C_RBRACKET) {
    if (tok == P_ELLIPSIS) next();
    if (tok == T_IDENT) {
      // A named member: `name: T` or `name?: T`.
      peek();
      if (peekTok == C_COLON) {
        next();
        next();
      } else if (peekTok == C_QUESTION) {
        State s = save();
        next();
        next();
        if (tok == C_COLON) next();
        else restore(s);
      }
    }
    parseTypeInside();
    if (tok == C_QUESTION) next();
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

// ---------------------------------------------------------------------------
// Driver

template <typename Char>
void Stripper<Char>::sortBlanks() {
  // Ranges come in source order except a moved ")"; an insertion sort
  // puts the few strays in place.
  int64_t* b = blanks_.data();
  for (int64_t i = 1; i < nb; i++) {
    int64_t start = b[i * 4];
    if (start >= b[(i - 1) * 4]) continue;
    int64_t end = b[i * 4 + 1];
    int64_t head = b[i * 4 + 2];
    int64_t tail = b[i * 4 + 3];
    int64_t j = i - 1;
    while (j >= 0 && b[j * 4] > start) {
      b[(j + 1) * 4] = b[j * 4];
      b[(j + 1) * 4 + 1] = b[j * 4 + 1];
      b[(j + 1) * 4 + 2] = b[j * 4 + 2];
      b[(j + 1) * 4 + 3] = b[j * 4 + 3];
      j--;
    }
    b[(j + 1) * 4] = start;
    b[(j + 1) * 4 + 1] = end;
    b[(j + 1) * 4 + 2] = head;
    b[(j + 1) * 4 + 3] = tail;
  }
}

template <typename Char>
void Stripper<Char>::applyBlanks() {
  sortBlanks();
  const int64_t* b = blanks_.data();
  uint32_t moves = 0;
  for (uint32_t i = 0; i < nb; i++) {
    int64_t start = b[i * 4];
    int64_t end = b[i * 4 + 1];
    if (b[i * 4 + 2] == kMoveIntoParens) {
      moves++;
      continue;
    }
    if (end > len_) end = len_;
    for (int64_t k = start; k < end; k++) {
      if (!IsLineTerminator(ch_[k])) ch_[k] = 32;
    }
    if (start < len_ && b[i * 4 + 2] != 0) ch_[start] = static_cast<Char>(b[i * 4 + 2]);
    if (end > start && b[i * 4 + 3] != 0) ch_[end - 1] = static_cast<Char>(b[i * 4 + 3]);
  }
  // Moves go last, innermost (latest start) first, so that an inner move is
  // carried along by the one around it. The tail holds where the erased
  // "<T>" began.
  for (int64_t i = static_cast<int64_t>(nb) - 1; moves > 0 && i >= 0; i--) {
    if (b[i * 4 + 2] != kMoveIntoParens) continue;
    moves--;
    int64_t start = b[i * 4];
    int64_t end = b[i * 4 + 1];
    for (int64_t k = start; k < end; k++) ch_[k - 1] = ch_[k];
    ch_[b[i * 4 + 3]] = C_LPAREN;
    ch_[end - 1] = C_RPAREN;
  }
}

template <typename Char>
Result Stripper<Char>::Run() {
  try {
    next();
    parseStatementList(T_EOF);
    if (nb != 0) {
      applyBlanks();
      result_.outcome = Outcome::kStripped;
    }
  } catch (const Fail&) {
    result_.outcome = Outcome::kSyntaxError;
    if (failKind_ == kFailUnexpected) {
      std::u16string message = u"Unexpected token '";
      uint32_t end = failTokEnd_ < len_ ? failTokEnd_ : len_;
      uint32_t start = failTokStart_ < end ? failTokStart_ : end;
      bool longer = end - start > 20;
      if (longer) end = start + 20;
      for (uint32_t i = start; i < end; i++) message.push_back(ch_[i]);
      if (longer) message += u"...";
      message += u"'";
      result_.message = std::move(message);
    } else {
      std::u16string message;
      Append(&message, FailMessage(failKind_));
      result_.message = std::move(message);
    }
    LineAndColumn(failPos_);
  } catch (const Final&) {
  } catch (const TooDeep&) {
    result_.outcome = Outcome::kTooDeep;
  }
  return result_;
}

}  // namespace

template <typename Char>
Result StripOrRunOut(Char* text, size_t length, const Options& options) {
  // The tables and the scan's stacks grow with the text.
  try {
    return Stripper<Char>(text, length, options).Run();
  } catch (const std::bad_alloc&) {
    Result result;
    result.outcome = Outcome::kOutOfMemory;
    return result;
  }
}

Result Strip(char16_t* text, size_t length, const Options& options) {
  return StripOrRunOut(text, length, options);
}

Result Strip(uint8_t* text, size_t length, const Options& options) {
  return StripOrRunOut(text, length, options);
}

}  // namespace sabrel
