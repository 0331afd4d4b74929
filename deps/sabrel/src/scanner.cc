// The scanner: tokens, trivia and the lookahead over them.

#include <cstring>

#include "stripper.h"

namespace sabrel {

namespace {

// Words the parser asks about, in the order of Word.
const char* const kWords[] = {
    "abstract",   "accessor",  "as",          "assert",   "asserts",
    "async",      "await",     "break",       "case",     "catch",
    "class",      "const",     "constructor", "continue", "debugger",
    "declare",    "default",   "delete",      "do",       "else",
    "enum",       "export",    "extends",     "finally",  "for",
    "from",       "function",  "get",         "global",   "if",
    "implements", "import",    "in",          "infer",    "instanceof",
    "interface",  "is",        "keyof",       "let",      "module",
    "namespace",  "new",       "of",          "out",      "override",
    "private",    "protected", "public",      "readonly", "require",
    "return",     "satisfies", "set",         "static",   "super",
    "switch",     "this",      "throw",       "try",      "type",
    "typeof",     "unique",    "var",         "void",     "while",
    "with",       "yield",
};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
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

}  // namespace

// ---------------------------------------------------------------------------
// Scanner

template <typename Char>
uint32_t Stripper<Char>::CodePointAt(uint32_t i) {
  uint32_t c = text_[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length_) {
    uint32_t d = text_[i + 1];
    if (d >= 0xDC00 && d <= 0xDFFF)
      return (c - 0xD800) * 0x400 + d - 0xDC00 + 0x10000;
  }
  return c;
}

// Length in code units of the non-ASCII identifier character at `i`, or 0.
template <typename Char>
uint32_t Stripper<Char>::UnicodeIdentifierLength(uint32_t i, bool start) {
  uint32_t cp = CodePointAt(i);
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

template <typename Char>
void Stripper<Char>::SkipTrivia() {
  while (position_ < length_) {
    uint32_t c = text_[position_];
    if (c == ' ' || c == '\t') {
      position_++;
    } else if (c == '\n' || c == '\r') {
      newline_before_ = true;
      position_++;
    } else if (c == C_SLASH) {
      uint32_t d = text_[position_ + 1];
      if (d == C_SLASH) {
        position_ += 2;
        while (position_ < length_ && !IsLineTerminator(text_[position_]))
          position_++;
      } else if (d == C_STAR) {
        uint32_t start = position_;
        position_ += 2;
        for (;;) {
          if (position_ >= length_) Fail(kFailComment, start);
          uint32_t e = text_[position_];
          if (e == C_STAR && text_[position_ + 1] == C_SLASH) {
            position_ += 2;
            break;
          }
          if (IsLineTerminator(e)) newline_before_ = true;
          position_++;
        }
      } else {
        return;
      }
    } else if (c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF ||
               (c >= 0x1680 && IsUnicodeSpace(c))) {
      position_++;
    } else if (c == 0x2028 || c == 0x2029) {
      newline_before_ = true;
      position_++;
    } else {
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::SkipUnicodeEscape() {
  // At a backslash inside an identifier: \uXXXX or \u{X...}.
  if (text_[position_ + 1] != 'u') Fail(kFailInvalidToken, position_);
  position_ += 2;
  if (text_[position_] == C_LBRACE) {
    while (position_ < length_ && text_[position_] != C_RBRACE) position_++;
    if (position_ >= length_) Fail(kFailUnicodeEscape, position_);
    position_++;
  } else {
    position_ += 4;
  }
}

template <typename Char>
void Stripper<Char>::ScanIdentifierRest() {
  while (position_ < length_) {
    uint32_t c = text_[position_];
    if (IsAsciiIdentifierPart(c)) {
      position_++;
    } else if (c == '\\') {
      SkipUnicodeEscape();
    } else if (c >= 0x80) {
      uint32_t n = UnicodeIdentifierLength(position_, false);
      if (n == 0) return;
      position_ += n;
    } else {
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::ScanNumber() {
  uint32_t c = text_[position_];
  if (c == '0' && position_ + 1 < length_) {
    uint32_t d = text_[position_ + 1] | 32;
    if (d == 'x' || d == 'o' || d == 'b') {  // 0x 0o 0b
      position_ += 2;
      while (position_ < length_ && IsAsciiIdentifierPart(text_[position_]))
        position_++;
      return;
    }
  }
  while (position_ < length_ &&
         (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
    position_++;
  if (text_[position_] == C_DOT) {
    position_++;
    while (position_ < length_ &&
           (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
      position_++;
  }
  uint32_t e = text_[position_];
  if (e == 'e' || e == 'E') {
    uint32_t s = text_[position_ + 1];
    if (IsAsciiDigit(s) ||
        ((s == C_PLUS || s == C_MINUS) && IsAsciiDigit(text_[position_ + 2]))) {
      position_ += 2;
      while (position_ < length_ &&
             (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
        position_++;
    }
  }
  if (text_[position_] == 'n') position_++;  // BigInt
  if (position_ < length_ && (IsAsciiIdentifierStart(text_[position_]) ||
                              IsAsciiDigit(text_[position_]))) {
    Fail(kFailInvalidToken, position_);
  }
}

template <typename Char>
void Stripper<Char>::ScanString(uint32_t quote) {
  uint32_t start = position_;
  position_++;
  for (;;) {
    if (position_ >= length_) Fail(kFailString, start);
    uint32_t c = text_[position_];
    if (c == quote) {
      position_++;
      return;
    }
    if (c == '\\') {
      position_ +=
          text_[position_ + 1] == '\r' && text_[position_ + 2] == '\n' ? 3 : 2;
    } else if (c == '\n' || c == '\r') {
      Fail(kFailString, start);
    } else {
      position_++;
    }
  }
}

// From just after "`" or "}": to the closing "`" or the next "${".
template <typename Char>
void Stripper<Char>::ScanTemplateBody() {
  uint32_t start = position_;
  for (;;) {
    if (position_ >= length_) Fail(kFailTemplate, start);
    uint32_t c = text_[position_];
    if (c == '`') {
      position_++;
      token_ = T_TEMPLATE;
      return;
    }
    if (c == '$' && text_[position_ + 1] == C_LBRACE) {
      position_ += 2;
      token_ = T_TEMPLATE_HEAD;
      return;
    }
    position_ += c == '\\' ? 2 : 1;
  }
}

template <typename Char>
void Stripper<Char>::Punctuator(int c, uint32_t n) {
  token_ = c;
  position_ += n;
}

template <typename Char>
int Stripper<Char>::WordAt(uint32_t start, uint32_t end) {
  uint32_t letter = text_[start] - 'a';
  uint32_t length = end - start;
  for (int i = kWordIndex.first[letter]; i < kWordIndex.first[letter + 1];
       i++) {
    if (kWordIndex.length[i] != length) continue;
    const char* word = kWords[i];
    uint32_t k = 1;
    while (k < length &&
           text_[start + k] == static_cast<unsigned char>(word[k]))
      k++;
    if (k == length) return i + 1;
  }
  return 0;
}

// The current "/" or "/=" token is a regular expression literal.
template <typename Char>
void Stripper<Char>::RescanRegex() {
  position_ = token_start_ + 1;
  bool in_class = false;
  for (;;) {
    if (position_ >= length_ || IsLineTerminator(text_[position_]))
      Fail(kFailRegex, token_start_);
    uint32_t c = text_[position_];
    if (c == '\\') {
      position_++;
      if (position_ < length_ && IsLineTerminator(text_[position_]))
        Fail(kFailRegex, token_start_);
    } else if (c == C_LBRACKET) {
      in_class = true;
    } else if (c == C_RBRACKET) {
      in_class = false;
    } else if (c == C_SLASH && !in_class) {
      position_++;
      break;
    }
    position_++;
  }
  ScanIdentifierRest();  // flags
  token_ = T_REGEX;
  token_end_ = position_;
}

// The current "}" closes a template substitution.
template <typename Char>
void Stripper<Char>::RescanTemplateContinuation() {
  position_ = token_start_ + 1;
  ScanTemplateBody();
  token_end_ = position_;
}

template <typename Char>
void Stripper<Char>::Peek() {
  uint32_t position = position_;
  int token = token_;
  uint32_t token_start = token_start_;
  uint32_t token_end = token_end_;
  int token_word = token_word_;
  bool newline_before = newline_before_;
  uint32_t previous_end = previous_end_;
  Next();
  peek_token_ = token_;
  peek_word_ = token_word_;
  peek_newline_ = newline_before_;
  position_ = position;
  token_ = token;
  token_start_ = token_start;
  token_end_ = token_end;
  token_word_ = token_word;
  newline_before_ = newline_before;
  previous_end_ = previous_end;
}

template <typename Char>
void Stripper<Char>::Next() {
  previous_end_ = token_end_;
  newline_before_ = false;
  // Spaces and line breaks inline (the usual trivia); comments and the rare
  // white space in SkipTrivia.
  uint32_t c = 0;
  while (position_ < length_) {
    c = text_[position_];
    if (c == ' ' || c == '\t') {
      position_++;
    } else if (c == '\n' || c == '\r') {
      newline_before_ = true;
      position_++;
    } else {
      break;
    }
  }
  if (c == C_SLASH || c == '\v' || c == '\f' || c >= 0xA0) {
    SkipTrivia();
    c = text_[position_];
  }
  token_start_ = position_;
  if (position_ >= length_) {
    token_ = T_EOF;
    token_end_ = position_;
    return;
  }
  if (IsAsciiLowercase(c)) {
    // The common case: ASCII letters only. A lowercase word may be one of
    // kWords.
    bool lower = true;
    position_++;
    while (position_ < length_) {
      uint32_t d = text_[position_];
      if (IsAsciiLowercase(d)) {
        position_++;
      } else if (IsAsciiUppercase(d) || IsAsciiDigit(d) || d == '_' ||
                 d == '$') {
        lower = false;
        position_++;
      } else {
        break;
      }
    }
    token_ = T_IDENT;
    token_word_ = 0;
    if (position_ < length_ &&
        (text_[position_] == '\\' || text_[position_] >= 0x80)) {
      ScanIdentifierRest();
    } else if (lower && position_ - token_start_ >= 2 &&
               position_ - token_start_ <= kLongestWord) {
      token_word_ = WordAt(token_start_, position_);
    }
    token_end_ = position_;
    return;
  }
  if (IsAsciiUppercase(c) || c == '_' || c == '$') {
    position_++;
    while (position_ < length_ && IsAsciiIdentifierPart(text_[position_]))
      position_++;
    if (position_ < length_ &&
        (text_[position_] == '\\' || text_[position_] >= 0x80))
      ScanIdentifierRest();
    token_ = T_IDENT;
    token_word_ = 0;
    token_end_ = position_;
    return;
  }
  uint32_t d = text_[position_ + 1];
  switch (c) {
    case '"':
    case '\'':
      ScanString(c);
      token_ = T_STR;
      break;
    case '`':
      position_++;
      ScanTemplateBody();
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      ScanNumber();
      token_ = T_NUM;
      break;
    case C_LPAREN:
    case C_RPAREN:
    case C_LBRACKET:
    case C_RBRACKET:
    case C_LBRACE:
    case C_RBRACE:
    case C_SEMI:
    case C_COMMA:
    case C_COLON:
    case C_TILDE:
    case C_AT:
    case C_GT:
      Punctuator(c, 1);
      break;
    case C_DOT:
      if (IsAsciiDigit(d)) {
        ScanNumber();
        token_ = T_NUM;
      } else if (d == C_DOT && text_[position_ + 2] == C_DOT) {
        Punctuator(P_ELLIPSIS, 3);
      } else {
        Punctuator(C_DOT, 1);
      }
      break;
    case C_QUESTION:
      if (d == C_DOT && !IsAsciiDigit(text_[position_ + 2]))
        Punctuator(P_QDOT, 2);
      else if (d == C_QUESTION)
        Punctuator(text_[position_ + 2] == C_EQ ? P_QQEQ : P_QQ,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else
        Punctuator(C_QUESTION, 1);
      break;
    case C_EQ:
      if (d == C_GT)
        Punctuator(P_ARROW, 2);
      else if (d == C_EQ)
        Punctuator(text_[position_ + 2] == C_EQ ? P_EQ3 : P_EQ2,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else
        Punctuator(C_EQ, 1);
      break;
    case C_BANG:
      if (d == C_EQ)
        Punctuator(text_[position_ + 2] == C_EQ ? P_NE2 : P_NE,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else
        Punctuator(C_BANG, 1);
      break;
    case C_LT:
      if (d == C_LT)
        Punctuator(text_[position_ + 2] == C_EQ ? P_SHLEQ : P_SHL,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        Punctuator(P_LE, 2);
      else
        Punctuator(C_LT, 1);
      break;
    case C_PLUS:
      if (d == C_PLUS)
        Punctuator(P_INC, 2);
      else if (d == C_EQ)
        Punctuator(P_PLUSEQ, 2);
      else
        Punctuator(C_PLUS, 1);
      break;
    case C_MINUS:
      if (d == C_MINUS)
        Punctuator(P_DEC, 2);
      else if (d == C_EQ)
        Punctuator(P_MINUSEQ, 2);
      else
        Punctuator(C_MINUS, 1);
      break;
    case C_STAR:
      if (d == C_STAR)
        Punctuator(text_[position_ + 2] == C_EQ ? P_POWEQ : P_POW,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        Punctuator(P_STAREQ, 2);
      else
        Punctuator(C_STAR, 1);
      break;
    case C_SLASH:
      Punctuator(d == C_EQ ? P_SLASHEQ : C_SLASH, d == C_EQ ? 2 : 1);
      break;
    case C_PERCENT:
      Punctuator(d == C_EQ ? P_PERCENTEQ : C_PERCENT, d == C_EQ ? 2 : 1);
      break;
    case C_AMP:
      if (d == C_AMP)
        Punctuator(text_[position_ + 2] == C_EQ ? P_AND2EQ : P_AND2,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        Punctuator(P_ANDEQ, 2);
      else
        Punctuator(C_AMP, 1);
      break;
    case C_BAR:
      if (d == C_BAR)
        Punctuator(text_[position_ + 2] == C_EQ ? P_OR2EQ : P_OR2,
                   text_[position_ + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        Punctuator(P_OREQ, 2);
      else
        Punctuator(C_BAR, 1);
      break;
    case C_CARET:
      Punctuator(d == C_EQ ? P_CARETEQ : C_CARET, d == C_EQ ? 2 : 1);
      break;
    case C_HASH:
      if (d == C_BANG &&
          (position_ == 0 || (position_ == 1 && text_[0] == 0xFEFF))) {
        // A hashbang line is a comment here.
        while (position_ < length_ && !IsLineTerminator(text_[position_]))
          position_++;
        Next();
        return;
      }
      position_++;
      if (position_ < length_ &&
          (IsAsciiIdentifierStart(text_[position_]) ||
           text_[position_] == '\\' ||
           (text_[position_] >= 0x80 &&
            UnicodeIdentifierLength(position_, true) > 0))) {
        ScanIdentifierRest();
        token_ = T_PRIVATE;
        token_word_ = 0;
      } else {
        Fail(kFailInvalidToken, token_start_);
      }
      break;
    case '\\':
      // Escapes make no keyword.
      ScanIdentifierRest();
      token_ = T_IDENT;
      token_word_ = 0;
      break;
    default: {
      uint32_t n = c >= 0x80 ? UnicodeIdentifierLength(position_, true) : 0;
      if (n == 0) Fail(kFailInvalidToken, position_);
      position_ += n;
      ScanIdentifierRest();
      token_ = T_IDENT;
      token_word_ = 0;
    }
  }
  token_end_ = position_;
}

// The two forms of text the stripper reads.
template uint32_t Stripper<char16_t>::UnicodeIdentifierLength(uint32_t i,
                                                              bool start);
template void Stripper<char16_t>::RescanRegex();
template void Stripper<char16_t>::RescanTemplateContinuation();
template void Stripper<char16_t>::Peek();
template void Stripper<char16_t>::Next();
template uint32_t Stripper<uint8_t>::UnicodeIdentifierLength(uint32_t i,
                                                             bool start);
template void Stripper<uint8_t>::RescanRegex();
template void Stripper<uint8_t>::RescanTemplateContinuation();
template void Stripper<uint8_t>::Peek();
template void Stripper<uint8_t>::Next();

}  // namespace sabrel
