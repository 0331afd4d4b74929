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

// Token kinds. Punctuators of one character use their character code.
constexpr int T_EOF = 0;
constexpr int T_IDENT = 1;    // identifiers and keywords (see tokWord)
constexpr int T_PRIVATE = 2;  // #name
constexpr int T_NUM = 3;
constexpr int T_STR = 4;
constexpr int T_TEMPLATE = 5;  // a template without substitutions, or its tail
constexpr int T_TEMPLATE_HEAD =
    6;  // a template's head or middle, ending in "${"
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

constexpr int P_ELLIPSIS = 256;  // ...
constexpr int P_QDOT = 257;      // ?.
constexpr int P_QQ = 258;        // ??
constexpr int P_QQEQ = 259;      // ??=
constexpr int P_ARROW = 260;     // =>
constexpr int P_EQ2 = 261;       // ==
constexpr int P_EQ3 = 262;       // ===
constexpr int P_NE = 263;        // !=
constexpr int P_NE2 = 264;       // !==
constexpr int P_LE = 265;        // <=
constexpr int P_SHL = 266;       // <<
constexpr int P_SHLEQ = 267;     // <<=
constexpr int P_PLUSEQ = 268;
constexpr int P_INC = 269;
constexpr int P_MINUSEQ = 270;
constexpr int P_DEC = 271;
constexpr int P_STAREQ = 272;
constexpr int P_POW = 273;  // **
constexpr int P_POWEQ = 274;
constexpr int P_SLASHEQ = 275;
constexpr int P_PERCENTEQ = 276;
constexpr int P_AND2 = 277;  // &&
constexpr int P_AND2EQ = 278;
constexpr int P_ANDEQ = 279;
constexpr int P_OR2 = 280;  // ||
constexpr int P_OR2EQ = 281;
constexpr int P_OREQ = 282;
constexpr int P_CARETEQ = 283;

// Words the parser asks about, numbered from 1 (see kWords in scanner.cc);
// any other identifier is 0.
enum Word {
  W_NONE,
  W_ABSTRACT,
  W_ACCESSOR,
  W_AS,
  W_ASSERT,
  W_ASSERTS,
  W_ASYNC,
  W_AWAIT,
  W_BREAK,
  W_CASE,
  W_CATCH,
  W_CLASS,
  W_CONST,
  W_CONSTRUCTOR,
  W_CONTINUE,
  W_DEBUGGER,
  W_DECLARE,
  W_DEFAULT,
  W_DELETE,
  W_DO,
  W_ELSE,
  W_ENUM,
  W_EXPORT,
  W_EXTENDS,
  W_FINALLY,
  W_FOR,
  W_FROM,
  W_FUNCTION,
  W_GET,
  W_GLOBAL,
  W_IF,
  W_IMPLEMENTS,
  W_IMPORT,
  W_IN,
  W_INFER,
  W_INSTANCEOF,
  W_INTERFACE,
  W_IS,
  W_KEYOF,
  W_LET,
  W_MODULE,
  W_NAMESPACE,
  W_NEW,
  W_OF,
  W_OUT,
  W_OVERRIDE,
  W_PRIVATE,
  W_PROTECTED,
  W_PUBLIC,
  W_READONLY,
  W_REQUIRE,
  W_RETURN,
  W_SATISFIES,
  W_SET,
  W_STATIC,
  W_SUPER,
  W_SWITCH,
  W_THIS,
  W_THROW,
  W_TRY,
  W_TYPE,
  W_TYPEOF,
  W_UNIQUE,
  W_VAR,
  W_VOID,
  W_WHILE,
  W_WITH,
  W_YIELD,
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
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) ||
         (c >= 48 && c <= 57) || c == 36 || c == 95;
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
      : ch_(text),
        len_(static_cast<uint32_t>(length)),
        options_(options),
        arrowFailed_(length + kPadding + 1),
        typeArgsFailed_(length + kPadding + 1),
        parenAfter_(length + kPadding + 1) {
    char probe;
    uintptr_t here = reinterpret_cast<uintptr_t>(&probe);
    stackLimit_ =
        options.stack_limit != 0 ? options.stack_limit : here - 256 * 1024;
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

  [[noreturn]] void finalError(Outcome outcome, std::u16string message,
                               uint32_t at) {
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
    Append(&message,
           " needs code generation, which type stripping does not do");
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
      if (c == 10 || c == 0x2028 || c == 0x2029 ||
          (c == 13 && ch_[i + 1] != 10)) {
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
  // Scanner (scanner.cc), and the lookahead the grammars use inline

  uint32_t codePointAt(uint32_t i);
  uint32_t unicodeIdLength(uint32_t i, bool start);
  void skipTrivia();
  void skipUnicodeEscape();
  void scanIdentifierRest();
  void scanNumber();
  void scanString(uint32_t quote);
  void scanTemplateBody();
  void punct(int c, uint32_t n);
  int wordAt(uint32_t start, uint32_t end);
  void next();
  void rescanRegex();
  void rescanTemplateContinuation();
  void peek();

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
    return State{pos,
                 tokStart,
                 tokEnd,
                 prevEnd,
                 nb,
                 tok,
                 tokWord,
                 nlBefore,
                 inAsync,
                 inGenerator,
                 noConditionalTypes,
                 functionDepth,
                 ambient,
                 condTrueStart,
                 restrictedStart};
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
      case T_IDENT:
      case T_PRIVATE:
      case T_NUM:
      case T_STR:
      case T_TEMPLATE:
      case T_TEMPLATE_HEAD:
      case C_LPAREN:
      case C_LBRACKET:
      case C_LBRACE:
      case C_BANG:
      case C_TILDE:
      case C_PLUS:
      case C_MINUS:
      case P_INC:
      case P_DEC:
      case C_LT:
      case C_SLASH:
      case P_SLASHEQ:
      case C_AT:
        return true;
      default:
        return false;
    }
  }

  static bool isBinaryPunctuator(int t) {
    switch (t) {
      case P_QQ:
      case P_OR2:
      case P_AND2:
      case C_BAR:
      case C_CARET:
      case C_AMP:
      case P_EQ2:
      case P_EQ3:
      case P_NE:
      case P_NE2:
      case C_LT:
      case P_LE:
      case P_SHL:
      case C_PLUS:
      case C_MINUS:
      case C_STAR:
      case C_SLASH:
      case C_PERCENT:
      case P_POW:
      case C_GT:
        return true;
      default:
        return false;
    }
  }

  static bool isAssignmentPunctuator(int t) {
    switch (t) {
      case C_EQ:
      case P_PLUSEQ:
      case P_MINUSEQ:
      case P_STAREQ:
      case P_SLASHEQ:
      case P_PERCENTEQ:
      case P_POWEQ:
      case P_SHLEQ:
      case P_ANDEQ:
      case P_OREQ:
      case P_CARETEQ:
      case P_AND2EQ:
      case P_OR2EQ:
      case P_QQEQ:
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
  bool nlBefore = false;  // a line terminator precedes the current token
  uint32_t prevEnd = 0;   // end of the previous token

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
  int ambient = 0;  // inside `declare`: everything is erased
  bool noConditionalTypes = false;
  int64_t condTrueStart = -1;    // start of a conditional's true branch
  int64_t restrictedStart = -1;  // start of the operand of return/throw/yield

  FailKind failKind_ = kFailNone;
  uint32_t failPos_ = 0;
  uint32_t failTokStart_ = 0;
  uint32_t failTokEnd_ = 0;
};

}  // namespace sabrel

#endif  // SABREL_SRC_STRIPPER_H_
