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
uint32_t Stripper<Char>::codePointAt(uint32_t i) {
  uint32_t c = ch_[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len_) {
    uint32_t d = ch_[i + 1];
    if (d >= 0xDC00 && d <= 0xDFFF)
      return (c - 0xD800) * 0x400 + d - 0xDC00 + 0x10000;
  }
  return c;
}

// Length in code units of the non-ASCII identifier character at `i`, or 0.
template <typename Char>
uint32_t Stripper<Char>::unicodeIdLength(uint32_t i, bool start) {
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

template <typename Char>
void Stripper<Char>::skipTrivia() {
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

template <typename Char>
void Stripper<Char>::skipUnicodeEscape() {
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

template <typename Char>
void Stripper<Char>::scanIdentifierRest() {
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

template <typename Char>
void Stripper<Char>::scanNumber() {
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
    if (IsDigit(s) ||
        ((s == C_PLUS || s == C_MINUS) && IsDigit(ch_[pos + 2]))) {
      pos += 2;
      while (pos < len_ && (IsDigit(ch_[pos]) || ch_[pos] == 95)) pos++;
    }
  }
  if (ch_[pos] == 110) pos++;  // BigInt
  if (pos < len_ && (IsIdStartAscii(ch_[pos]) || IsDigit(ch_[pos]))) {
    fail(kFailInvalidToken, pos);
  }
}

template <typename Char>
void Stripper<Char>::scanString(uint32_t quote) {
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
template <typename Char>
void Stripper<Char>::scanTemplateBody() {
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

template <typename Char>
void Stripper<Char>::punct(int c, uint32_t n) {
  tok = c;
  pos += n;
}

template <typename Char>
int Stripper<Char>::wordAt(uint32_t start, uint32_t end) {
  uint32_t letter = ch_[start] - 'a';
  uint32_t length = end - start;
  for (int i = kWordIndex.first[letter]; i < kWordIndex.first[letter + 1];
       i++) {
    if (kWordIndex.length[i] != length) continue;
    const char* word = kWords[i];
    uint32_t k = 1;
    while (k < length && ch_[start + k] == static_cast<unsigned char>(word[k]))
      k++;
    if (k == length) return i + 1;
  }
  return 0;
}

// The current "/" or "/=" token is a regular expression literal.
template <typename Char>
void Stripper<Char>::rescanRegex() {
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
template <typename Char>
void Stripper<Char>::rescanTemplateContinuation() {
  pos = tokStart + 1;
  scanTemplateBody();
  tokEnd = pos;
}

template <typename Char>
void Stripper<Char>::peek() {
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
      } else if ((d >= 65 && d <= 90) || (d >= 48 && d <= 57) || d == 95 ||
                 d == 36) {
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
    case 34:
    case 39:
      scanString(c);
      tok = T_STR;
      break;
    case 96:
      pos++;
      scanTemplateBody();
      break;
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 55:
    case 56:
    case 57:
      scanNumber();
      tok = T_NUM;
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
      if (d == C_DOT && !IsDigit(ch_[pos + 2]))
        punct(P_QDOT, 2);
      else if (d == C_QUESTION)
        punct(ch_[pos + 2] == C_EQ ? P_QQEQ : P_QQ,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else
        punct(C_QUESTION, 1);
      break;
    case C_EQ:
      if (d == C_GT)
        punct(P_ARROW, 2);
      else if (d == C_EQ)
        punct(ch_[pos + 2] == C_EQ ? P_EQ3 : P_EQ2,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else
        punct(C_EQ, 1);
      break;
    case C_BANG:
      if (d == C_EQ)
        punct(ch_[pos + 2] == C_EQ ? P_NE2 : P_NE,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else
        punct(C_BANG, 1);
      break;
    case C_LT:
      if (d == C_LT)
        punct(ch_[pos + 2] == C_EQ ? P_SHLEQ : P_SHL,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        punct(P_LE, 2);
      else
        punct(C_LT, 1);
      break;
    case C_PLUS:
      if (d == C_PLUS)
        punct(P_INC, 2);
      else if (d == C_EQ)
        punct(P_PLUSEQ, 2);
      else
        punct(C_PLUS, 1);
      break;
    case C_MINUS:
      if (d == C_MINUS)
        punct(P_DEC, 2);
      else if (d == C_EQ)
        punct(P_MINUSEQ, 2);
      else
        punct(C_MINUS, 1);
      break;
    case C_STAR:
      if (d == C_STAR)
        punct(ch_[pos + 2] == C_EQ ? P_POWEQ : P_POW,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        punct(P_STAREQ, 2);
      else
        punct(C_STAR, 1);
      break;
    case C_SLASH:
      punct(d == C_EQ ? P_SLASHEQ : C_SLASH, d == C_EQ ? 2 : 1);
      break;
    case C_PERCENT:
      punct(d == C_EQ ? P_PERCENTEQ : C_PERCENT, d == C_EQ ? 2 : 1);
      break;
    case C_AMP:
      if (d == C_AMP)
        punct(ch_[pos + 2] == C_EQ ? P_AND2EQ : P_AND2,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        punct(P_ANDEQ, 2);
      else
        punct(C_AMP, 1);
      break;
    case C_BAR:
      if (d == C_BAR)
        punct(ch_[pos + 2] == C_EQ ? P_OR2EQ : P_OR2,
              ch_[pos + 2] == C_EQ ? 3 : 2);
      else if (d == C_EQ)
        punct(P_OREQ, 2);
      else
        punct(C_BAR, 1);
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

// The two forms of text the stripper reads.
template uint32_t Stripper<char16_t>::unicodeIdLength(uint32_t i, bool start);
template void Stripper<char16_t>::rescanRegex();
template void Stripper<char16_t>::rescanTemplateContinuation();
template void Stripper<char16_t>::peek();
template void Stripper<char16_t>::next();
template uint32_t Stripper<uint8_t>::unicodeIdLength(uint32_t i, bool start);
template void Stripper<uint8_t>::rescanRegex();
template void Stripper<uint8_t>::rescanTemplateContinuation();
template void Stripper<uint8_t>::peek();
template void Stripper<uint8_t>::next();

}  // namespace sabrel
