// The type stripper: a recursive-descent parser for JavaScript with
// TypeScript's types. It builds no tree: it records the ranges to blank.
// Where the grammar is ambiguous (arrow functions against parenthesized
// expressions, `<` as type arguments against less-than) it tries one
// reading and rewinds, remembering failed positions so that every position
// is retried a bounded number of times.
//
// This header holds the parser's state and its small helpers; the scanner
// (scanner.cc), the grammars of statements (statements.cc), expressions
// (expressions.cc) and types (types.cc) and the driver (strip.cc) each
// define their part of Stripper for both forms of text.
#ifndef SABREL_SRC_STRIPPER_H_
#define SABREL_SRC_STRIPPER_H_

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "sabrel.h"

namespace sabrel {

// Token kinds. Punctuators of one character have their character's code;
// kUnknown and kImpossible are the answers of a lookahead that cannot tell.
enum class Token : int {
  kImpossible = -2,
  kUnknown = -1,
  kEnd = 0,
  kIdentifier = 1,   // identifiers and keywords (see token_word_)
  kPrivateName = 2,  // #name
  kNumber = 3,
  kString = 4,
  kTemplate = 5,      // a template without substitutions, or its tail
  kTemplateHead = 6,  // a template's head or middle, ending in "${"
  kRegExp = 7,
  kBang = '!',
  kHash = '#',
  kPercent = '%',
  kAmpersand = '&',
  kLeftParen = '(',
  kRightParen = ')',
  kStar = '*',
  kPlus = '+',
  kComma = ',',
  kMinus = '-',
  kDot = '.',
  kSlash = '/',
  kColon = ':',
  kSemicolon = ';',
  kLess = '<',
  kAssign = '=',
  kGreater = '>',
  kQuestion = '?',
  kAt = '@',
  kLeftBracket = '[',
  kRightBracket = ']',
  kCaret = '^',
  kLeftBrace = '{',
  kBar = '|',
  kRightBrace = '}',
  kTilde = '~',
  kEllipsis = 256,    // ...
  kQuestionDot,       // ?.
  kNullish,           // ??
  kNullishAssign,     // ??=
  kArrow,             // =>
  kEqual,             // ==
  kStrictEqual,       // ===
  kNotEqual,          // !=
  kStrictNotEqual,    // !==
  kLessEqual,         // <=
  kShiftLeft,         // <<
  kShiftLeftAssign,   // <<=
  kPlusAssign,        // +=
  kIncrement,         // ++
  kMinusAssign,       // -=
  kDecrement,         // --
  kStarAssign,        // *=
  kPower,             // **
  kPowerAssign,       // **=
  kSlashAssign,       // /=
  kPercentAssign,     // %=
  kLogicalAnd,        // &&
  kLogicalAndAssign,  // &&=
  kAmpersandAssign,   // &=
  kLogicalOr,         // ||
  kLogicalOrAssign,   // ||=
  kBarAssign,         // |=
  kCaretAssign,       // ^=
};

// Words the parser asks about, numbered from 1 (see kWords in scanner.cc);
// any other identifier is kNone.
enum class Word : uint8_t {
  kNone,
  kAbstract,
  kAccessor,
  kAs,
  kAssert,
  kAsserts,
  kAsync,
  kAwait,
  kBreak,
  kCase,
  kCatch,
  kClass,
  kConst,
  kConstructor,
  kContinue,
  kDebugger,
  kDeclare,
  kDefault,
  kDelete,
  kDo,
  kElse,
  kEnum,
  kExport,
  kExtends,
  kFinally,
  kFor,
  kFrom,
  kFunction,
  kGet,
  kGlobal,
  kIf,
  kImplements,
  kImport,
  kIn,
  kInfer,
  kInstanceof,
  kInterface,
  kIs,
  kKeyof,
  kLet,
  kModule,
  kNamespace,
  kNew,
  kOf,
  kOut,
  kOverride,
  kPrivate,
  kProtected,
  kPublic,
  kReadonly,
  kRequire,
  kReturn,
  kSatisfies,
  kSet,
  kStatic,
  kSuper,
  kSwitch,
  kThis,
  kThrow,
  kTry,
  kType,
  kTypeof,
  kUnique,
  kVar,
  kVoid,
  kWhile,
  kWith,
  kYield,
};

enum class FailKind {
  kNone,
  kUnexpected,
  kEnd,
  kComment,
  kInvalidToken,
  kUnicodeEscape,
  kString,
  kTemplate,
  kRegex,
};

// The head of a range that is not blanked but moved one place left and put
// between parentheses (see ApplyBlanks).
constexpr int kMoveIntoParens = -1;

// What a function or method is: the words before its name and where it
// stands. Bits, combined with |.
enum class FunctionTraits : uint8_t {
  kNone = 0,
  kAsync = 1 << 0,         // `async`
  kGenerator = 1 << 1,     // `*`
  kAccessor = 1 << 2,      // `get` or `set`
  kConstructor = 1 << 3,   // a class's constructor
  kBodyRequired = 1 << 4,  // a signature alone is an error (outside `declare`)
};

constexpr FunctionTraits operator|(FunctionTraits a, FunctionTraits b) {
  return static_cast<FunctionTraits>(static_cast<uint8_t>(a) |
                                     static_cast<uint8_t>(b));
}

constexpr FunctionTraits& operator|=(FunctionTraits& a, FunctionTraits b) {
  return a = a | b;
}

constexpr bool Has(FunctionTraits traits, FunctionTraits bit) {
  return (static_cast<uint8_t>(traits) & static_cast<uint8_t>(bit)) != 0;
}

// Where a parameter list stands. In code, a decorator or a parameter
// property would need code generation and is refused; inside a type
// neither can stand, so they are only syntax errors.
enum class ParameterList { kFunction, kConstructor, kTypeSignature };

// What a statement that begins with an identifier or keyword turned out
// to be.
enum class KeywordStatement {
  kCode,        // a statement that stays
  kTypesOnly,   // it held only types, now blanked
  kExpression,  // an expression statement after all, not yet read
};

inline bool IsLineTerminator(uint32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

inline bool IsAsciiLowercase(uint32_t c) { return c >= 'a' && c <= 'z'; }

inline bool IsAsciiUppercase(uint32_t c) { return c >= 'A' && c <= 'Z'; }

inline bool IsAsciiDigit(uint32_t c) { return c >= '0' && c <= '9'; }

inline bool IsAsciiIdentifierStart(uint32_t c) {
  return IsAsciiLowercase(c) || IsAsciiUppercase(c) || c == '$' || c == '_';
}

inline bool IsAsciiIdentifierPart(uint32_t c) {
  return IsAsciiIdentifierStart(c) || IsAsciiDigit(c);
}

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
  uint32_t position, token_start, token_end, previous_end, blank_count;
  Token token;
  Word token_word;
  bool newline_before, in_async, in_generator, no_conditional_types;
  int function_depth, ambient;
  int64_t conditional_true_start, restricted_start;
};

template <typename Char>
class Stripper {
 public:
  Stripper(Char* text, size_t length, const Options& options)
      : text_(text),
        length_(static_cast<uint32_t>(length)),
        options_(options),
        arrow_failed_(length + kPadding + 1),
        type_arguments_failed_(length + kPadding + 1),
        paren_after_(length + kPadding + 1) {
    char probe;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    stack_limit_ =
        options.stack_limit != 0 ? options.stack_limit : here - 256 * 1024;
  }

  Result Run();

 private:
  // -------------------------------------------------------------------------
  // Errors. Every member that can fail returns false, and its callers
  // return false in turn. A failure is speculative unless final_ is set: a
  // speculative parse rewinds and tries another reading, and the message
  // waits in fail_kind_ until the failure proves final at the top.

  [[nodiscard]] bool Fail(FailKind kind, uint32_t at) {
    fail_kind_ = kind;
    fail_position_ = at;
    return false;
  }
  [[nodiscard]] bool Fail(FailKind kind) { return Fail(kind, token_start_); }
  // A speculative parse that does not fit: its message never shows.
  [[nodiscard]] bool Miss() { return Fail(FailKind::kNone, token_start_); }

  [[nodiscard]] bool Unexpected() {
    if (token_ == Token::kEnd) return Fail(FailKind::kEnd);
    fail_token_start_ = token_start_;
    fail_token_end_ = token_end_;
    return Fail(FailKind::kUnexpected);
  }

  // An error no other reading can avoid; the result holds it.
  [[nodiscard]] bool FinalError(Outcome outcome, std::u16string message,
                                uint32_t at) {
    result_.outcome = outcome;
    result_.message = std::move(message);
    LineAndColumn(at);
    final_ = true;
    return false;
  }

  // Refusals are final: no other reading of the text could avoid them.
  [[nodiscard]] bool Refuse(const char* construct, uint32_t at) {
    if (ambient_ > 0) return true;
    std::u16string message = u"Unsupported TypeScript syntax: ";
    Append(&message, construct);
    Append(&message,
           " needs code generation, which type stripping does not do");
    return FinalError(Outcome::kUnsupported, std::move(message), at);
  }

  static void Append(std::u16string* out, const char* text) {
    while (*text) out->push_back(static_cast<char16_t>(*text++));
  }

  void LineAndColumn(uint32_t at) {
    uint32_t line = 1;
    uint32_t line_start = 0;
    for (uint32_t i = 0; i < at && i < length_; i++) {
      uint32_t c = text_[i];
      if (c == '\n' || c == 0x2028 || c == 0x2029 ||
          (c == '\r' && text_[i + 1] != '\n')) {
        line++;
        line_start = i + 1;
      }
    }
    result_.line = line;
    result_.column = at - line_start + 1;
  }

  [[nodiscard]] bool CheckStack() {
    char probe;
    if (reinterpret_cast<uintptr_t>(&probe) >= stack_limit_) return true;
    result_.outcome = Outcome::kTooDeep;
    final_ = true;
    return false;
  }

  // -------------------------------------------------------------------------
  // Scanner (scanner.cc), and the lookahead the grammars use inline

  uint32_t CodePointAt(uint32_t i);
  uint32_t UnicodeIdentifierLength(uint32_t i, bool start);
  [[nodiscard]] bool SkipTrivia();
  [[nodiscard]] bool SkipUnicodeEscape();
  [[nodiscard]] bool ScanIdentifierRest();
  [[nodiscard]] bool ScanNumber();
  [[nodiscard]] bool ScanString(uint32_t quote);
  [[nodiscard]] bool ScanTemplateBody();
  void Punctuator(Token kind, uint32_t n);
  Word WordAt(uint32_t start, uint32_t end);
  [[nodiscard]] bool Next();
  [[nodiscard]] bool RescanRegex();
  [[nodiscard]] bool RescanTemplateContinuation();
  [[nodiscard]] bool Peek();

  // A cheaper lookahead than Peek() where one character decides: the
  // position of the first character after the trivia at `p`;
  // trivia_newline_ tells whether the trivia held a line terminator.
  uint32_t AfterTrivia(uint32_t p) {
    trivia_newline_ = false;
    while (p < length_) {
      uint32_t c = text_[p];
      if (c == ' ' || c == '\t') {
        p++;
      } else if (IsLineTerminator(c)) {
        trivia_newline_ = true;
        p++;
      } else if (c == '/' && text_[p + 1] == '/') {
        p += 2;
        while (p < length_ && !IsLineTerminator(text_[p])) p++;
      } else if (c == '/' && text_[p + 1] == '*') {
        p += 2;
        while (p < length_ && !(text_[p] == '*' && text_[p + 1] == '/')) {
          if (IsLineTerminator(text_[p])) trivia_newline_ = true;
          p++;
        }
        p += 2;
      } else if (c == '\v' || c == '\f' || c == 0xA0 || c == 0xFEFF ||
                 (c >= 0x1680 && IsUnicodeSpace(c))) {
        p++;
      } else {
        return p;
      }
    }
    return length_;
  }

  // Whether the current token is a whole expression (or type): the next
  // character closes or separates it.
  bool ExpressionEndsAfterOneToken() {
    uint32_t c = text_[AfterTrivia(token_end_)];
    return c == ';' || c == ',' || c == ')' || c == ']' || c == '}' || c == ':';
  }

  bool TypeEndsAfterOneToken() {
    uint32_t p = AfterTrivia(token_end_);
    uint32_t c = text_[p];
    return c == ';' || c == ',' || c == ')' || c == ']' || c == '}' ||
           c == ':' || c == '>' || c == '{' || c == '?' ||
           (c == '=' && text_[p + 1] != '>');
  }

  bool StartsIdentifier(uint32_t p) {
    uint32_t c = text_[p];
    return IsAsciiIdentifierStart(c) || c == '\\' ||
           (c >= 0x80 && p < length_ && UnicodeIdentifierLength(p, true) > 0);
  }

  State Save() {
    return State{position_,
                 token_start_,
                 token_end_,
                 previous_end_,
                 blank_count_,
                 token_,
                 token_word_,
                 newline_before_,
                 in_async_,
                 in_generator_,
                 no_conditional_types_,
                 function_depth_,
                 ambient_,
                 conditional_true_start_,
                 restricted_start_};
  }

  void Restore(const State& s) {
    position_ = s.position;
    token_ = s.token;
    token_start_ = s.token_start;
    token_end_ = s.token_end;
    token_word_ = s.token_word;
    newline_before_ = s.newline_before;
    previous_end_ = s.previous_end;
    blank_count_ = s.blank_count;
    in_async_ = s.in_async;
    in_generator_ = s.in_generator;
    function_depth_ = s.function_depth;
    ambient_ = s.ambient;
    no_conditional_types_ = s.no_conditional_types;
    conditional_true_start_ = s.conditional_true_start;
    restricted_start_ = s.restricted_start;
  }

  // -------------------------------------------------------------------------
  // Blanks: start, end, a character for the first position (0 for none), a
  // character for the last position (0 for none).

  uint32_t AddBlank(uint32_t start, uint32_t end, int head = 0, int tail = 0) {
    uint32_t i = blank_count_;
    if (blanks_.size() < (i + 1) * 4) blanks_.resize((i + 1) * 4);
    blanks_[i * 4] = static_cast<int64_t>(start);
    blanks_[i * 4 + 1] = end;
    blanks_[i * 4 + 2] = head;
    blanks_[i * 4 + 3] = tail;
    blank_count_ = i + 1;
    return i;
  }

  bool HasLineTerminator(uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; i++) {
      if (IsLineTerminator(text_[i])) return true;
    }
    return false;
  }

  // A statement or class member that is all types: blanked whole, with a ";"
  // in its first place so that the code before it cannot run on into the
  // code after it.
  void EraseFrom(uint32_t start, uint32_t mark) {
    blank_count_ = mark;
    AddBlank(start, previous_end_, ';');
  }

  // -------------------------------------------------------------------------
  // Helpers of the grammar

  bool IsWord(Word word) {
    return token_ == Token::kIdentifier && token_word_ == word;
  }

  [[nodiscard]] bool Expect(Token kind) {
    if (token_ != kind) return Unexpected();
    return Next();
  }

  [[nodiscard]] bool ExpectIdentifier() {
    if (token_ != Token::kIdentifier) return Unexpected();
    return Next();
  }

  [[nodiscard]] bool ConsumeSemicolon() {
    if (token_ == Token::kSemicolon) return Next();
    if (token_ != Token::kRightBrace && token_ != Token::kEnd &&
        !newline_before_) {
      return Unexpected();
    }
    return true;
  }

  static bool IsStartOfExpression(Token t) {
    switch (t) {
      case Token::kIdentifier:
      case Token::kPrivateName:
      case Token::kNumber:
      case Token::kString:
      case Token::kTemplate:
      case Token::kTemplateHead:
      case Token::kLeftParen:
      case Token::kLeftBracket:
      case Token::kLeftBrace:
      case Token::kBang:
      case Token::kTilde:
      case Token::kPlus:
      case Token::kMinus:
      case Token::kIncrement:
      case Token::kDecrement:
      case Token::kLess:
      case Token::kSlash:
      case Token::kSlashAssign:
      case Token::kAt:
        return true;
      default:
        return false;
    }
  }

  static bool IsBinaryPunctuator(Token t) {
    switch (t) {
      case Token::kNullish:
      case Token::kLogicalOr:
      case Token::kLogicalAnd:
      case Token::kBar:
      case Token::kCaret:
      case Token::kAmpersand:
      case Token::kEqual:
      case Token::kStrictEqual:
      case Token::kNotEqual:
      case Token::kStrictNotEqual:
      case Token::kLess:
      case Token::kLessEqual:
      case Token::kShiftLeft:
      case Token::kPlus:
      case Token::kMinus:
      case Token::kStar:
      case Token::kSlash:
      case Token::kPercent:
      case Token::kPower:
      case Token::kGreater:
        return true;
      default:
        return false;
    }
  }

  static bool IsAssignmentPunctuator(Token t) {
    switch (t) {
      case Token::kAssign:
      case Token::kPlusAssign:
      case Token::kMinusAssign:
      case Token::kStarAssign:
      case Token::kSlashAssign:
      case Token::kPercentAssign:
      case Token::kPowerAssign:
      case Token::kShiftLeftAssign:
      case Token::kAmpersandAssign:
      case Token::kBarAssign:
      case Token::kCaretAssign:
      case Token::kLogicalAndAssign:
      case Token::kLogicalOrAssign:
      case Token::kNullishAssign:
        return true;
      default:
        return false;
    }
  }

  // The scanner gives ">" alone (types close with it); in expressions it may
  // begin ">=", ">>", ">>=", ">>>" or ">>>=". Returns the operator's length
  // and whether it assigns (as a negative length).
  int GreaterOperator() {
    int n = 1;
    while (n < 3 && text_[token_start_ + n] == '>') n++;
    if (text_[token_start_ + n] == '=') return n == 1 ? 2 : -(n + 1);
    return n;
  }

  [[nodiscard]] bool ConsumeOperatorOfLength(int n) {
    position_ = token_start_ + n;
    token_end_ = position_;
    return Next();
  }

  static bool CanStartPropertyName(Token t) {
    return t == Token::kIdentifier || t == Token::kString ||
           t == Token::kNumber || t == Token::kPrivateName ||
           t == Token::kLeftBracket;
  }

  // After a line break, these tokens would continue an expression that
  // TypeScript ended before an erased `as T` or `satisfies T`.
  static bool ContinuesAcrossLines(Token t) {
    return t == Token::kLeftParen || t == Token::kLeftBracket ||
           t == Token::kTemplate || t == Token::kTemplateHead ||
           t == Token::kDot || t == Token::kQuestionDot;
  }

  // Statements
  [[nodiscard]] bool ParseStatementList(Token end);
  [[nodiscard]] bool ParseStatement(bool* erased);
  [[nodiscard]] bool ParseKeywordStatement(KeywordStatement* kind,
                                           bool exported = false);
  static bool IsDeclarationKeyword(Word word);
  [[nodiscard]] bool ParseBlock();
  [[nodiscard]] bool ParseParenthesizedCondition();
  [[nodiscard]] bool ParseExpressionStatement();
  [[nodiscard]] bool ParseVariableStatement();
  [[nodiscard]] bool ParseVariableDeclarations(bool no_in);
  [[nodiscard]] bool ParseFor();
  [[nodiscard]] bool ParseTry();
  [[nodiscard]] bool ParseSwitch();
  [[nodiscard]] bool ParseFunctionDeclaration(uint32_t start, uint32_t mark,
                                              bool* erased);
  [[nodiscard]] bool ParseFunctionRest(FunctionTraits traits, bool* has_body);
  [[nodiscard]] bool ParseFunctionBody(FunctionTraits traits);
  static bool IsParameterModifier(Word word);
  [[nodiscard]] bool ParseParameters(ParameterList list);
  [[nodiscard]] bool ParseBindingTarget();
  [[nodiscard]] bool ParseClass();
  static bool IsClassModifier(Word word);
  bool ModifierApplies(Word word);
  [[nodiscard]] bool IsIndexSignature(bool* result);
  [[nodiscard]] bool ParseIndexSignature();
  [[nodiscard]] bool ParseClassMember();
  [[nodiscard]] bool ParseInterface();
  [[nodiscard]] bool ParseTypeAlias();
  [[nodiscard]] bool ParseEnum(uint32_t start, uint32_t mark);
  [[nodiscard]] bool ParseNamespace(uint32_t start, uint32_t mark);
  [[nodiscard]] bool ParseDeclare(uint32_t start, uint32_t mark);
  [[nodiscard]] bool ParseModuleSpecifierRest();
  [[nodiscard]] bool ParseNamedSpecifiers();
  [[nodiscard]] bool ParseImport(uint32_t start, uint32_t mark, bool* erased);
  [[nodiscard]] bool ParseFromClause(bool required);
  [[nodiscard]] bool ParseStarExportRest();
  [[nodiscard]] bool ParseEntityOrRequire();
  [[nodiscard]] bool ParseExport(uint32_t start, uint32_t mark, bool* erased);
  // Expressions
  [[nodiscard]] bool ParseExpression(bool no_in);
  [[nodiscard]] bool ParseAssignment(bool no_in);
  [[nodiscard]] bool ParseYield(bool no_in);
  [[nodiscard]] bool TryAsyncSimpleArrow(bool no_in, bool* done);
  bool MayBeArrowHead();
  Token TokenAfterParentheses();
  Token TokenAfterTypeList();
  [[nodiscard]] bool TryArrow(bool no_in, bool* done);
  [[nodiscard]] bool ParseArrowBody(bool is_async, bool no_in);
  [[nodiscard]] bool ParseConditional(bool no_in);
  [[nodiscard]] bool ParseBinary(bool no_in);
  [[nodiscard]] bool AwaitIsOperator(bool* result);
  [[nodiscard]] bool ParseUnary();
  [[nodiscard]] bool ParseLeftHandSide();
  [[nodiscard]] bool ParseNew();
  [[nodiscard]] bool ParseMemberRest(bool allow_call);
  [[nodiscard]] bool ParseArguments();
  [[nodiscard]] bool TryTypeArguments(bool* done);
  bool CanFollowTypeArguments(uint32_t greater_end);
  [[nodiscard]] bool ParsePrimary();
  [[nodiscard]] bool ParseFunction(FunctionTraits traits, bool* has_body);
  [[nodiscard]] bool ParseTemplate(bool types);
  [[nodiscard]] bool ParseArrayLiteral();
  [[nodiscard]] bool ParseObjectLiteral();
  [[nodiscard]] bool ParseMethodPrefix(FunctionTraits* traits);
  [[nodiscard]] bool ParseObjectMember();
  [[nodiscard]] bool ParsePropertyName();
  // Types
  [[nodiscard]] bool EraseTypeAnnotation();
  [[nodiscard]] bool EraseTypeParameters();
  [[nodiscard]] bool ParseTypeParameters();
  [[nodiscard]] bool ParseTypeArguments();
  [[nodiscard]] bool ParseTypeInside();
  [[nodiscard]] bool ParseType();
  [[nodiscard]] bool ParseUnionType();
  [[nodiscard]] bool ParseIntersectionType();
  static bool IsStartOfType(Token t);
  [[nodiscard]] bool ParseTypeOperator();
  [[nodiscard]] bool ParsePostfixType();
  [[nodiscard]] bool ParsePrimaryType();
  bool IsKeywordType(uint32_t start, uint32_t end);
  [[nodiscard]] bool ParseEntityName();
  [[nodiscard]] bool ParseImportType();
  [[nodiscard]] bool IsStartOfFunctionType(bool* result);
  [[nodiscard]] bool IsParenthesizedFunctionType(bool* result);
  [[nodiscard]] bool ParseFunctionType();
  [[nodiscard]] bool IsStartOfMappedType(bool* result);
  [[nodiscard]] bool ParseMappedType();
  [[nodiscard]] bool ParseObjectType();
  [[nodiscard]] bool ParseSignatureRest();
  [[nodiscard]] bool ParseTypeMember();
  [[nodiscard]] bool ParseTupleType();
  // Driver
  void SortBlanks();
  void ApplyBlanks();

  Char* text_;
  uint32_t length_;
  const Options& options_;
  uintptr_t stack_limit_ = 0;
  Result result_;

  uint32_t position_ = 0;
  Token token_ = Token::kEnd;
  uint32_t token_start_ = 0;
  uint32_t token_end_ = 0;
  Word token_word_ = Word::kNone;
  bool newline_before_ = false;  // a line terminator precedes the current token
  uint32_t previous_end_ = 0;    // end of the previous token

  Token peek_token_ = Token::kEnd;
  Word peek_word_ = Word::kNone;
  bool peek_newline_ = false;
  bool trivia_newline_ = false;

  std::vector<int64_t> blanks_;
  uint32_t blank_count_ = 0;

  // Positions where a speculative parse failed before, and what bracket
  // counting learnt of parentheses (the token after the ")", plus 2; 0 for
  // not yet known).
  PositionTable<uint8_t> arrow_failed_;
  PositionTable<uint8_t> type_arguments_failed_;
  PositionTable<int16_t> paren_after_;
  std::vector<int64_t> lookahead_stack_;
  std::vector<int64_t> open_stack_;

  bool in_async_ = false;
  bool in_generator_ = false;
  int function_depth_ = 0;
  int ambient_ = 0;  // inside `declare`: everything is erased
  bool no_conditional_types_ = false;
  int64_t conditional_true_start_ = -1;  // start of a conditional's true branch
  int64_t restricted_start_ = -1;  // start of the operand of return/throw/yield

  FailKind fail_kind_ = FailKind::kNone;
  uint32_t fail_position_ = 0;
  uint32_t fail_token_start_ = 0;
  uint32_t fail_token_end_ = 0;
  bool final_ = false;  // the failure is an error or nesting too deep
};

}  // namespace sabrel

#endif  // SABREL_SRC_STRIPPER_H_
