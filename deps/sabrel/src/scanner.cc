// The scanner: tokens, trivia and the lookahead over them.
//
// Kept by hand: the list at the end of this file instantiates, for both
// forms of text, each member of Stripper defined here that another file
// calls. A member defined here and missing from it links in no file
// (an "undefined reference to sabrel::Stripper<...>" at link time): add a
// line for both Char types beside the others.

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
// The count comes from the array itself, so a new word needs an entry here and an enumerator in
// Word at the same place.
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);
// WordAt turns index i into the Word with value i + 1, so the last word, yield, has to carry the
// value 67 for 67 entries. This catches a missing or extra entry, but not two entries in swapped
// order.
static_assert(static_cast<int>(Word::kYield) == kWordCount,
              "kWords and Word agree");
// The length of "constructor". Next looks up no word longer than this, so a longer entry in kWords
// needs a larger value here.
constexpr int kLongestWord = 11;

// Words by first letter, for the lookup of a scanned lowercase word.
struct WordIndex {
  // One entry more than there are letters, so that z has an end to its range too. For c, first[2]
  // is 8 ("case") and first[3] is 14 ("debugger"), so the candidates are entries 8 to 13.
  uint8_t first[27];  // first[c - 'a'] .. first[c - 'a' + 1]: ids - 1
  // Lets WordAt pass over a candidate of the wrong length without comparing letters.
  uint8_t length[kWordCount];
  // Needs kWords grouped by first letter in alphabetical order. Each word sets the start of its
  // own letter and of the letters skipped before it, so a letter without words gets an empty
  // range: for h, both first[7] and first[8] are 29, the index of "if".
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
// Filled during static initialisation and const from then on; the instantiations for both Char
// types read this one table.
const WordIndex kWordIndex;

}  // namespace

// ---------------------------------------------------------------------------
// Scanner

template <typename Char>
uint32_t Stripper<Char>::CodePointAt(uint32_t i) {
  // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x3D * 0x400 + 0x200 + 0x10000
  // = 0x1F600. A unit of one-byte text is below 0xD800 and comes back as it is.
  uint32_t c = text_[i];
  // A high surrogate in the last unit has no partner to read and is returned alone, which
  // UnicodeIdentifierLength then refuses.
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
  // The zero-width non-joiner and joiner may stand inside a JavaScript identifier but not begin
  // one.
  if (cp == 0x200C || cp == 0x200D) {
    ok = !start;
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    ok = false;  // a lone surrogate
  } else {
    // Without the callback, each remaining non-ASCII character is refused as part of an
    // identifier.
    ok = options_.is_identifier_char != nullptr &&
         options_.is_identifier_char(cp, start);
  }
  if (!ok) return 0;
  // Code points above 0xFFFF took two units of the text, so the caller has to step over both.
  return cp > 0xFFFF ? 2 : 1;
}

// Moves position_ to the first character that is neither white space nor comment, or to the end of
// the text. It sets newline_before_ but does not clear it, because Next has already done so and
// may have seen a line break itself. False means an unclosed block comment.
template <typename Char>
bool Stripper<Char>::SkipTrivia() {
  while (position_ < length_) {
    uint32_t c = text_[position_];
    if (c == ' ' || c == '\t') {
      position_++;
    } else if (c == '\n' || c == '\r') {
      newline_before_ = true;
      position_++;
    } else if (c == '/') {
      uint32_t d = text_[position_ + 1];
      if (d == '/') {
        // A line comment stops in front of its line terminator, so the outer loop still sees the
        // break and records it.
        position_ += 2;
        while (position_ < length_ && !IsLineTerminator(text_[position_]))
          position_++;
      } else if (d == '*') {
        uint32_t start = position_;
        position_ += 2;
        for (;;) {
          // The failure is reported at the opening of the comment, not at the end of the text
          // where it was noticed.
          if (position_ >= length_) return Fail(FailKind::kComment, start);
          uint32_t e = text_[position_];
          if (e == '*' && text_[position_ + 1] == '/') {
            position_ += 2;
            break;
          }
          // A block comment that spans lines counts as a line break, as automatic semicolon
          // insertion requires.
          if (IsLineTerminator(e)) newline_before_ = true;
          position_++;
        }
      } else {
        // A slash that opens no comment belongs to a token; Next reads it from here.
        return true;
      }
    } else if (c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF ||
               (c >= 0x1680 && IsUnicodeSpace(c))) {
      position_++;
    } else if (c == 0x2028 || c == 0x2029) {
      // The line and paragraph separators end a line in JavaScript, so they are more than white
      // space.
      newline_before_ = true;
      position_++;
    } else {
      return true;
    }
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::SkipUnicodeEscape() {
  // At a backslash inside an identifier: \uXXXX or \u{X...}.
  if (text_[position_ + 1] != 'u')
    return Fail(FailKind::kInvalidToken, position_);
  position_ += 2;
  if (text_[position_] == '{') {
    while (position_ < length_ && text_[position_] != '}') position_++;
    if (position_ >= length_) return Fail(FailKind::kUnicodeEscape, position_);
    position_++;
  } else {
    position_ += 4;
  }
  return true;
}

// Takes identifier characters from position_ on, including none at all. It stops at the first
// character that cannot continue the name; false comes only from a bad escape. Next also calls it
// while still at a backslash, and RescanRegex uses it for the flags.
template <typename Char>
bool Stripper<Char>::ScanIdentifierRest() {
  while (position_ < length_) {
    uint32_t c = text_[position_];
    if (IsAsciiIdentifierPart(c)) {
      position_++;
    } else if (c == '\\') {
      if (!SkipUnicodeEscape()) return false;
    } else if (c >= 0x80) {
      uint32_t n = UnicodeIdentifierLength(position_, false);
      // A non-ASCII character that is no part of a name, such as a no-break space, ends the
      // identifier and is left for the next call of Next.
      if (n == 0) return true;
      position_ += n;
    } else {
      return true;
    }
  }
  return true;
}

// Starts at a digit, or at the dot of a number such as ".5", and leaves position_ after the
// literal. Next sets the token.
template <typename Char>
bool Stripper<Char>::ScanNumber() {
  uint32_t c = text_[position_];
  if (c == '0' && position_ + 1 < length_) {
    // Setting bit 32 folds upper case to lower: 'X' is 0x58 and becomes 0x78, 'x'.
    uint32_t d = text_[position_ + 1] | 32;
    if (d == 'x' || d == 'o' || d == 'b') {  // 0x 0o 0b
      position_ += 2;
      // Hex digits, the separator "_" and the BigInt suffix are all identifier characters, so one
      // loop takes "0xFF_FFn" whole. The digits are not checked against the base.
      while (position_ < length_ && IsAsciiIdentifierPart(text_[position_]))
        position_++;
      return true;
    }
  }
  while (position_ < length_ &&
         (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
    position_++;
  // The dot belongs to the number even without digits after it: "1..toString" gives the number
  // "1." and leaves the second dot as a token.
  if (text_[position_] == '.') {
    position_++;
    while (position_ < length_ &&
           (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
      position_++;
  }
  uint32_t e = text_[position_];
  if (e == 'e' || e == 'E') {
    // "e" opens an exponent only if a digit follows, directly or after a sign. Otherwise it stays
    // unread, and the check at the end of this method rejects "1e+".
    uint32_t s = text_[position_ + 1];
    if (IsAsciiDigit(s) ||
        ((s == '+' || s == '-') && IsAsciiDigit(text_[position_ + 2]))) {
      // Passes the "e" and the sign or first digit after it; the loop takes the remaining digits.
      position_ += 2;
      while (position_ < length_ &&
             (IsAsciiDigit(text_[position_]) || text_[position_] == '_'))
        position_++;
    }
  }
  if (text_[position_] == 'n') position_++;  // BigInt
  // JavaScript lets no identifier or digit touch the end of a number, so "3in" and "1n2" fail here
  // and are not split into two tokens.
  if (position_ < length_ && (IsAsciiIdentifierStart(text_[position_]) ||
                              IsAsciiDigit(text_[position_]))) {
    return Fail(FailKind::kInvalidToken, position_);
  }
  return true;
}

// Called with position_ at the opening quote; on success position_ is just after the closing one.
// The failures point to the opening quote.
template <typename Char>
bool Stripper<Char>::ScanString(uint32_t quote) {
  uint32_t start = position_;
  position_++;
  for (;;) {
    if (position_ >= length_) return Fail(FailKind::kString, start);
    uint32_t c = text_[position_];
    if (c == quote) {
      position_++;
      return true;
    }
    if (c == '\\') {
      // The character after a backslash is skipped unseen, so an escaped quote does not close the
      // string. A backslash before CR LF continues the line and takes all three units; with two,
      // the LF left over would look like an unclosed string.
      position_ +=
          text_[position_ + 1] == '\r' && text_[position_ + 2] == '\n' ? 3 : 2;
    } else if (c == '\n' || c == '\r') {
      // A bare line break ends the string unclosed. U+2028 and U+2029 are let through, as
      // JavaScript allows them in strings.
      return Fail(FailKind::kString, start);
    } else {
      position_++;
    }
  }
}

// From just after "`" or "}": to the closing "`" or the next "${".
template <typename Char>
bool Stripper<Char>::ScanTemplateBody() {
  // The token tells the parser what comes next: kTemplateHead means that an expression follows,
  // kTemplate that the literal is finished. For `a${b}c` Next yields the head "`a${", then b, then
  // "}", from which RescanTemplateContinuation makes the closing piece "}c`".
  uint32_t start = position_;
  for (;;) {
    if (position_ >= length_) return Fail(FailKind::kTemplate, start);
    uint32_t c = text_[position_];
    if (c == '`') {
      position_++;
      token_ = Token::kTemplate;
      return true;
    }
    if (c == '$' && text_[position_ + 1] == '{') {
      position_ += 2;
      token_ = Token::kTemplateHead;
      return true;
    }
    // The character after a backslash is skipped, so neither "\`" nor "\${" ends the piece.
    position_ += c == '\\' ? 2 : 1;
  }
}

// Leaves token_end_ to the end of Next, and leaves token_word_ alone. As strings, numbers and the
// end of the text do not reset that word either, token_word_ means something only while token_ is
// an identifier.
template <typename Char>
void Stripper<Char>::Punctuator(Token kind, uint32_t n) {
  token_ = kind;
  position_ += n;
}

// The first character must be an ASCII lowercase letter, since it indexes the table unchecked. For
// "const" the range is entries 8 to 13, of which the length leaves "catch", "class" and "const";
// the last, at index 11, matches and gives the Word with value 12.
template <typename Char>
Word Stripper<Char>::WordAt(uint32_t start, uint32_t end) {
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
    if (k == length) return static_cast<Word>(i + 1);
  }
  return Word::kNone;
}

// The current "/" or "/=" token is a regular expression literal.
template <typename Char>
bool Stripper<Char>::RescanRegex() {
  // Scans again from just after the slash, because in "/=x/" Next has already taken the "=" of the
  // pattern as part of the token. Next cannot tell a division from a regular expression; the
  // parser has to decide and call this while the slash is the current token.
  position_ = token_start_ + 1;
  bool in_class = false;
  for (;;) {
    if (position_ >= length_ || IsLineTerminator(text_[position_]))
      return Fail(FailKind::kRegex, token_start_);
    uint32_t c = text_[position_];
    if (c == '\\') {
      // Steps onto the escaped character, and the increment at the end of the loop steps past it,
      // so "\/" does not close the literal. A line break stays forbidden even after a backslash.
      position_++;
      if (position_ < length_ && IsLineTerminator(text_[position_]))
        return Fail(FailKind::kRegex, token_start_);
    } else if (c == '[') {
      // Within a class such as "[/]" a slash is an ordinary character.
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '/' && !in_class) {
      position_++;
      break;
    }
    position_++;
  }
  if (!ScanIdentifierRest()) return false;  // flags
  token_ = Token::kRegExp;
  token_end_ = position_;
  return true;
}

// The current "}" closes a template substitution.
template <typename Char>
bool Stripper<Char>::RescanTemplateContinuation() {
  // Drops whatever was scanned after the "}" and reads on as template text, in which spaces and
  // slashes are no trivia. The token then begins at the "}" and takes its kind from
  // ScanTemplateBody.
  position_ = token_start_ + 1;
  if (!ScanTemplateBody()) return false;
  token_end_ = position_;
  return true;
}

// Runs Next and then puts back the fields it changes, leaving the result in the peek_ fields. A
// further field that Next comes to change must be saved here as well. Nothing is cached: each call
// scans the token again. After a failure the fields are not put back, so the caller must give up.
template <typename Char>
bool Stripper<Char>::Peek() {
  uint32_t position = position_;
  Token token = token_;
  uint32_t token_start = token_start_;
  uint32_t token_end = token_end_;
  Word token_word = token_word_;
  bool newline_before = newline_before_;
  uint32_t previous_end = previous_end_;
  if (!Next()) return false;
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
  return true;
}

template <typename Char>
bool Stripper<Char>::Next() {
  // The end of the token being left, without the trivia after it. The parser uses it as the end of
  // the spans it blanks.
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
  // The bound lets non-ASCII letters into SkipTrivia too, which returns without moving for them.
  if (c == '/' || c == '\v' || c == '\f' || c >= 0xA0) {
    if (!SkipTrivia()) return false;
    // This may read at length_ itself; the end test below comes before c is used.
    c = text_[position_];
  }
  token_start_ = position_;
  if (position_ >= length_) {
    // The end is an empty token, and calling Next again yields it again.
    token_ = Token::kEnd;
    token_end_ = position_;
    return true;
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
        // No entry of kWords holds such a character, so the lookup can be left out.
        lower = false;
        position_++;
      } else {
        break;
      }
    }
    token_ = Token::kIdentifier;
    token_word_ = Word::kNone;
    if (position_ < length_ &&
        (text_[position_] == '\\' || text_[position_] >= 0x80)) {
      if (!ScanIdentifierRest()) return false;
    } else if (lower && position_ - token_start_ >= 2 &&
               position_ - token_start_ <= kLongestWord) {
      // Words of one letter or of more than kLongestWord letters have no entry, so they do not get
      // this far.
      token_word_ = WordAt(token_start_, position_);
    }
    token_end_ = position_;
    return true;
  }
  // No entry of kWords begins with one of these characters, so the name gets kNone without a
  // lookup.
  if (IsAsciiUppercase(c) || c == '_' || c == '$') {
    position_++;
    while (position_ < length_ && IsAsciiIdentifierPart(text_[position_]))
      position_++;
    if (position_ < length_ &&
        (text_[position_] == '\\' || text_[position_] >= 0x80)) {
      if (!ScanIdentifierRest()) return false;
    }
    token_ = Token::kIdentifier;
    token_word_ = Word::kNone;
    token_end_ = position_;
    return true;
  }
  // Read without a test against length_, so the text has to be readable at index length_, where
  // the lookahead of its last character falls.
  uint32_t d = text_[position_ + 1];
  switch (c) {
    case '"':
    case '\'':
      if (!ScanString(c)) return false;
      token_ = Token::kString;
      break;
    case '`':
      position_++;
      if (!ScanTemplateBody()) return false;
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
      if (!ScanNumber()) return false;
      token_ = Token::kNumber;
      break;
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case ';':
    case ',':
    case ':':
    case '~':
    case '@':
    case '>':
      // The Token value of these is the character code itself. ">" is never joined with what
      // follows, so "A<B<C>>" ends in two tokens that close one list each; code that wants ">=" or
      // ">>" has to put them together.
      Punctuator(static_cast<Token>(c), 1);
      break;
    case '.':
      if (IsAsciiDigit(d)) {
        if (!ScanNumber()) return false;
        token_ = Token::kNumber;
      } else if (d == '.' && text_[position_ + 2] == '.') {
        Punctuator(Token::kEllipsis, 3);
      } else {
        Punctuator(Token::kDot, 1);
      }
      break;
    case '?':
      // In "a?.5:1" the digit shows that the dot begins a number, so the "?" stands alone as the
      // conditional operator.
      if (d == '.' && !IsAsciiDigit(text_[position_ + 2]))
        Punctuator(Token::kQuestionDot, 2);
      else if (d == '?')
        Punctuator(text_[position_ + 2] == '=' ? Token::kNullishAssign
                                               : Token::kNullish,
                   text_[position_ + 2] == '=' ? 3 : 2);
      else
        Punctuator(Token::kQuestion, 1);
      break;
    case '=':
      if (d == '>')
        Punctuator(Token::kArrow, 2);
      else if (d == '=')
        Punctuator(
            text_[position_ + 2] == '=' ? Token::kStrictEqual : Token::kEqual,
            text_[position_ + 2] == '=' ? 3 : 2);
      else
        Punctuator(Token::kAssign, 1);
      break;
    case '!':
      if (d == '=')
        Punctuator(text_[position_ + 2] == '=' ? Token::kStrictNotEqual
                                               : Token::kNotEqual,
                   text_[position_ + 2] == '=' ? 3 : 2);
      else
        Punctuator(Token::kBang, 1);
      break;
    case '<':
      if (d == '<')
        Punctuator(text_[position_ + 2] == '=' ? Token::kShiftLeftAssign
                                               : Token::kShiftLeft,
                   text_[position_ + 2] == '=' ? 3 : 2);
      else if (d == '=')
        Punctuator(Token::kLessEqual, 2);
      else
        Punctuator(Token::kLess, 1);
      break;
    case '+':
      if (d == '+')
        Punctuator(Token::kIncrement, 2);
      else if (d == '=')
        Punctuator(Token::kPlusAssign, 2);
      else
        Punctuator(Token::kPlus, 1);
      break;
    case '-':
      if (d == '-')
        Punctuator(Token::kDecrement, 2);
      else if (d == '=')
        Punctuator(Token::kMinusAssign, 2);
      else
        Punctuator(Token::kMinus, 1);
      break;
    case '*':
      if (d == '*')
        Punctuator(
            text_[position_ + 2] == '=' ? Token::kPowerAssign : Token::kPower,
            text_[position_ + 2] == '=' ? 3 : 2);
      else if (d == '=')
        Punctuator(Token::kStarAssign, 2);
      else
        Punctuator(Token::kStar, 1);
      break;
    case '/':
      // Comments were skipped before, so this slash is a division, or the start of a regular
      // expression that RescanRegex will read again.
      Punctuator(d == '=' ? Token::kSlashAssign : Token::kSlash,
                 d == '=' ? 2 : 1);
      break;
    case '%':
      Punctuator(d == '=' ? Token::kPercentAssign : Token::kPercent,
                 d == '=' ? 2 : 1);
      break;
    case '&':
      if (d == '&')
        Punctuator(text_[position_ + 2] == '=' ? Token::kLogicalAndAssign
                                               : Token::kLogicalAnd,
                   text_[position_ + 2] == '=' ? 3 : 2);
      else if (d == '=')
        Punctuator(Token::kAmpersandAssign, 2);
      else
        Punctuator(Token::kAmpersand, 1);
      break;
    case '|':
      if (d == '|')
        Punctuator(text_[position_ + 2] == '=' ? Token::kLogicalOrAssign
                                               : Token::kLogicalOr,
                   text_[position_ + 2] == '=' ? 3 : 2);
      else if (d == '=')
        Punctuator(Token::kBarAssign, 2);
      else
        Punctuator(Token::kBar, 1);
      break;
    case '^':
      Punctuator(d == '=' ? Token::kCaretAssign : Token::kCaret,
                 d == '=' ? 2 : 1);
      break;
    case '#':
      // "#!" is special at the very start of the text, or right after a byte order mark there.
      if (d == '!' &&
          (position_ == 0 || (position_ == 1 && text_[0] == 0xFEFF))) {
        // A hashbang line is a comment here.
        while (position_ < length_ && !IsLineTerminator(text_[position_]))
          position_++;
        // position_ is now at least 2, so the hashbang test cannot match again and the recursion
        // goes one level deep.
        return Next();
      }
      // The "#" belongs to the token: token_start_ stays on it, and a "#" with no name after it is
      // reported there.
      position_++;
      if (position_ < length_ &&
          (IsAsciiIdentifierStart(text_[position_]) ||
           text_[position_] == '\\' ||
           (text_[position_] >= 0x80 &&
            UnicodeIdentifierLength(position_, true) > 0))) {
        if (!ScanIdentifierRest()) return false;
        token_ = Token::kPrivateName;
        token_word_ = Word::kNone;
      } else {
        return Fail(FailKind::kInvalidToken, token_start_);
      }
      break;
    case '\\':
      // Escapes make no keyword.
      if (!ScanIdentifierRest()) return false;
      token_ = Token::kIdentifier;
      token_word_ = Word::kNone;
      break;
    default: {
      uint32_t n = c >= 0x80 ? UnicodeIdentifierLength(position_, true) : 0;
      // A character that begins no token, ASCII or not, ends the scan here.
      if (n == 0) return Fail(FailKind::kInvalidToken, position_);
      position_ += n;
      if (!ScanIdentifierRest()) return false;
      token_ = Token::kIdentifier;
      token_word_ = Word::kNone;
    }
  }
  // Shared by the cases that leave the switch with break; the paths that return earlier with a
  // token set token_end_ themselves.
  token_end_ = position_;
  return true;
}

// The two forms of text the stripper reads (see the top of this file).
template uint32_t Stripper<char16_t>::UnicodeIdentifierLength(uint32_t i,
                                                              bool start);
template bool Stripper<char16_t>::RescanRegex();
template bool Stripper<char16_t>::RescanTemplateContinuation();
template bool Stripper<char16_t>::Peek();
template bool Stripper<char16_t>::Next();
template uint32_t Stripper<uint8_t>::UnicodeIdentifierLength(uint32_t i,
                                                             bool start);
template bool Stripper<uint8_t>::RescanRegex();
template bool Stripper<uint8_t>::RescanTemplateContinuation();
template bool Stripper<uint8_t>::Peek();
template bool Stripper<uint8_t>::Next();

}  // namespace sabrel
