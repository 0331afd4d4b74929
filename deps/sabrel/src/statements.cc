// The grammar of statements, declarations, classes and modules.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Statements

template <typename Char>
void Stripper<Char>::ParseStatementList(Token end) {
  while (token_ != end) {
    if (token_ == Token::kEnd) Unexpected();
    ParseStatement();
  }
}

// Returns true when the statement holds only types (it was erased whole).
template <typename Char>
bool Stripper<Char>::ParseStatement() {
  CheckStack();
  switch (token_) {
    case Token::kLeftBrace:
      ParseBlock();
      return false;
    case Token::kSemicolon:
      Next();
      return true;
    case Token::kAt:
      Refuse("a decorator", token_start_);
      Unexpected();
    case Token::kIdentifier: {
      int result = ParseKeywordStatement();
      if (result >= 0) return result != 0;
      break;
    }
    default:
      break;
  }
  ParseExpressionStatement();
  return false;
}

// A statement that begins with an identifier or keyword: 1 when it held
// only types, 0 when not, -1 when it is an expression statement after all.
template <typename Char>
int Stripper<Char>::ParseKeywordStatement(bool exported) {
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  switch (token_word_) {
    case Word::kVar:
      ParseVariableStatement();
      return 0;
    case Word::kConst:
      // Only "const enum" needs a look at the next word.
      if (text_[AfterTrivia(token_end_)] == 'e') {
        Peek();
        if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kEnum)
          return ParseEnum(start, mark);
      }
      ParseVariableStatement();
      return 0;
    case Word::kLet: {
      uint32_t q = AfterTrivia(token_end_);
      uint32_t c = text_[q];
      if (c == '[' || c == '{' || (StartsIdentifier(q) && c != 'i')) {
        ParseVariableStatement();
        return 0;
      }
      if (c == 'i') {
        // let in / let instanceof use a variable named let.
        Peek();
        if (peek_token_ == Token::kIdentifier && peek_word_ != Word::kIn &&
            peek_word_ != Word::kInstanceof) {
          ParseVariableStatement();
          return 0;
        }
      }
      return -1;
    }
    case Word::kFunction:
      return ParseFunctionDeclaration(start, mark);
    case Word::kAsync:
      Peek();
      if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFunction &&
          !peek_newline_) {
        return ParseFunctionDeclaration(start, mark);
      }
      return -1;
    case Word::kClass:
      ParseClass();
      return 0;
    case Word::kIf:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      if (IsWord(Word::kElse)) {
        Next();
        ParseStatement();
      }
      return 0;
    case Word::kFor:
      ParseFor();
      return 0;
    case Word::kWhile:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      return 0;
    case Word::kDo:
      Next();
      ParseStatement();
      if (!IsWord(Word::kWhile)) Unexpected();
      Next();
      ParseParenthesizedCondition();
      if (token_ == Token::kSemicolon) Next();
      return 0;
    case Word::kReturn:
    case Word::kThrow:
      Next();
      if (token_ != Token::kSemicolon && token_ != Token::kRightBrace &&
          token_ != Token::kEnd && !newline_before_) {
        restricted_start_ = token_start_;
        ParseExpression(false);
      }
      ConsumeSemicolon();
      return 0;
    case Word::kBreak:
    case Word::kContinue:
      Next();
      if (token_ == Token::kIdentifier && !newline_before_) Next();
      ConsumeSemicolon();
      return 0;
    case Word::kTry:
      ParseTry();
      return 0;
    case Word::kSwitch:
      ParseSwitch();
      return 0;
    case Word::kWith:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      return 0;
    case Word::kDebugger:
      Next();
      ConsumeSemicolon();
      return 0;
    case Word::kImport: {
      uint32_t c = text_[AfterTrivia(token_end_)];
      if (c == '(' || c == '.') return -1;
      return ParseImport(start, mark);
    }
    case Word::kExport:
      return ParseExport(start, mark);
    case Word::kInterface:
      Peek();
      if (peek_token_ != Token::kIdentifier || peek_newline_) return -1;
      ParseInterface();
      EraseFrom(start, mark);
      return 1;
    case Word::kType:
      Peek();
      if (peek_token_ != Token::kIdentifier || peek_newline_) return -1;
      ParseTypeAlias();
      EraseFrom(start, mark);
      return 1;
    case Word::kEnum:
      return ParseEnum(start, mark);
    case Word::kNamespace:
    case Word::kModule:
      Peek();
      if (peek_newline_ ||
          !(peek_token_ == Token::kIdentifier ||
            (token_word_ == Word::kModule && peek_token_ == Token::kString))) {
        return -1;
      }
      return ParseNamespace(start, mark);
    case Word::kGlobal:
      Peek();
      if (ambient_ == 0 || peek_token_ != Token::kLeftBrace) return -1;
      Next();
      ParseBlock();
      return 1;
    case Word::kDeclare:
      Peek();
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          !IsDeclarationKeyword(peek_word_))
        return -1;
      return ParseDeclare(start, mark);
    case Word::kAbstract:
      Peek();
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          peek_word_ != Word::kClass)
        return -1;
      AddBlank(token_start_, token_end_, exported ? 0 : ';');
      Next();
      ParseClass();
      return 0;
    default:
      break;
  }
  if (text_[AfterTrivia(token_end_)] == ':' && token_word_ != Word::kYield &&
      token_word_ != Word::kAwait) {
    // A label.
    Next();
    Next();
    ParseStatement();
    return 0;
  }
  return -1;
}

template <typename Char>
bool Stripper<Char>::IsDeclarationKeyword(Word word) {
  switch (word) {
    case Word::kVar:
    case Word::kLet:
    case Word::kConst:
    case Word::kFunction:
    case Word::kClass:
    case Word::kEnum:
    case Word::kNamespace:
    case Word::kModule:
    case Word::kGlobal:
    case Word::kType:
    case Word::kInterface:
    case Word::kAbstract:
    case Word::kAsync:
      return true;
    default:
      return false;
  }
}

template <typename Char>
void Stripper<Char>::ParseBlock() {
  Expect(Token::kLeftBrace);
  ParseStatementList(Token::kRightBrace);
  Next();
}

template <typename Char>
void Stripper<Char>::ParseParenthesizedCondition() {
  Expect(Token::kLeftParen);
  ParseExpression(false);
  Expect(Token::kRightParen);
}

template <typename Char>
void Stripper<Char>::ParseExpressionStatement() {
  ParseExpression(false);
  ConsumeSemicolon();
}

template <typename Char>
void Stripper<Char>::ParseVariableStatement() {
  Next();
  ParseVariableDeclarations(false);
  ConsumeSemicolon();
}

template <typename Char>
void Stripper<Char>::ParseVariableDeclarations(bool no_in) {
  for (;;) {
    ParseBindingTarget();
    if (token_ == Token::kBang && !newline_before_) {
      // Definite assignment: let x!: T
      AddBlank(token_start_, token_end_);
      Next();
    }
    if (token_ == Token::kColon) EraseTypeAnnotation();
    if (token_ == Token::kAssign) {
      Next();
      ParseAssignment(no_in);
    }
    if (token_ != Token::kComma) return;
    Next();
  }
}

template <typename Char>
void Stripper<Char>::ParseFor() {
  Next();
  if (IsWord(Word::kAwait)) Next();
  Expect(Token::kLeftParen);
  if (token_ != Token::kSemicolon) {
    bool declaration = IsWord(Word::kVar) || IsWord(Word::kConst);
    if (IsWord(Word::kLet)) {
      Peek();
      declaration = peek_token_ == Token::kIdentifier ||
                    peek_token_ == Token::kLeftBracket ||
                    peek_token_ == Token::kLeftBrace;
    }
    if (declaration) {
      Next();
      ParseVariableDeclarations(true);
    } else {
      ParseExpression(true);
    }
    if (IsWord(Word::kOf) || IsWord(Word::kIn)) {
      Next();
      ParseExpression(false);
      Expect(Token::kRightParen);
      ParseStatement();
      return;
    }
  }
  Expect(Token::kSemicolon);
  if (token_ != Token::kSemicolon) ParseExpression(false);
  Expect(Token::kSemicolon);
  if (token_ != Token::kRightParen) ParseExpression(false);
  Expect(Token::kRightParen);
  ParseStatement();
}

template <typename Char>
void Stripper<Char>::ParseTry() {
  Next();
  ParseBlock();
  if (IsWord(Word::kCatch)) {
    Next();
    if (token_ == Token::kLeftParen) {
      Next();
      ParseBindingTarget();
      if (token_ == Token::kColon) EraseTypeAnnotation();
      Expect(Token::kRightParen);
    }
    ParseBlock();
  }
  if (IsWord(Word::kFinally)) {
    Next();
    ParseBlock();
  }
}

template <typename Char>
void Stripper<Char>::ParseSwitch() {
  Next();
  ParseParenthesizedCondition();
  Expect(Token::kLeftBrace);
  while (token_ != Token::kRightBrace) {
    if (IsWord(Word::kCase)) {
      Next();
      ParseExpression(false);
      Expect(Token::kColon);
    } else if (IsWord(Word::kDefault)) {
      Next();
      Expect(Token::kColon);
    } else if (token_ == Token::kEnd) {
      Unexpected();
    } else {
      ParseStatement();
    }
  }
  Next();
}

template <typename Char>
bool Stripper<Char>::ParseFunctionDeclaration(uint32_t start, uint32_t mark) {
  if (ParseFunction(false)) return false;
  // An overload signature (or an ambient_ function): no code.
  EraseFrom(start, mark);
  return true;
}

// Type parameters, parameters, return type and body. Returns false when a
// signature has no body (allowed only where `body_required` is false).
template <typename Char>
bool Stripper<Char>::ParseFunctionRest(bool is_async, bool is_generator,
                                       bool body_required,
                                       bool is_constructor) {
  if (token_ == Token::kLess) EraseTypeParameters();
  ParseParameters(is_constructor ? 1 : 0);
  if (token_ == Token::kColon) EraseTypeAnnotation();
  if (token_ == Token::kLeftBrace) {
    ParseFunctionBody(is_async, is_generator);
    return true;
  }
  if (body_required && ambient_ == 0) Unexpected();
  ConsumeSemicolon();
  return false;
}

template <typename Char>
void Stripper<Char>::ParseFunctionBody(bool is_async, bool is_generator) {
  bool saved_async = in_async_;
  bool saved_generator = in_generator_;
  in_async_ = is_async;
  in_generator_ = is_generator;
  function_depth_++;
  ParseBlock();
  function_depth_--;
  in_async_ = saved_async;
  in_generator_ = saved_generator;
}

template <typename Char>
bool Stripper<Char>::IsParameterModifier(Word word) {
  return word == Word::kPublic || word == Word::kPrivate ||
         word == Word::kProtected || word == Word::kReadonly ||
         word == Word::kOverride;
}

// mode 0: a function; 1: a constructor; 2: a signature inside a type.
template <typename Char>
void Stripper<Char>::ParseParameters(int mode) {
  Expect(Token::kLeftParen);
  bool first = true;
  while (token_ != Token::kRightParen) {
    uint32_t start = token_start_;
    if (token_ == Token::kAt) {
      if (mode != 2) Refuse("a decorator", token_start_);
      Unexpected();
    }
    while (token_ == Token::kIdentifier && IsParameterModifier(token_word_)) {
      Peek();
      if (peek_newline_ || !(peek_token_ == Token::kIdentifier ||
                             peek_token_ == Token::kLeftBrace ||
                             peek_token_ == Token::kLeftBracket ||
                             peek_token_ == Token::kEllipsis)) {
        break;
      }
      if (mode != 2) Refuse("a parameter property", token_start_);
      Next();
    }
    if (first && IsWord(Word::kThis)) {
      Peek();
      if (peek_token_ == Token::kColon || peek_token_ == Token::kComma ||
          peek_token_ == Token::kRightParen) {
        // The `this` parameter only types `this`.
        Next();
        if (token_ == Token::kColon) {
          Next();
          ParseTypeInside();
        }
        if (token_ == Token::kComma) Next();
        AddBlank(start, previous_end_);
        first = false;
        continue;
      }
    }
    first = false;
    if (token_ == Token::kEllipsis) Next();
    ParseBindingTarget();
    if (token_ == Token::kQuestion) {
      AddBlank(token_start_, token_end_);
      Next();
    }
    if (token_ == Token::kColon) EraseTypeAnnotation();
    if (token_ == Token::kAssign) {
      Next();
      ParseAssignment(false);
    }
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightParen);
}

template <typename Char>
void Stripper<Char>::ParseBindingTarget() {
  CheckStack();
  if (token_ == Token::kLeftBracket) {
    Next();
    while (token_ != Token::kRightBracket) {
      if (token_ == Token::kComma) {
        Next();
        continue;
      }
      if (token_ == Token::kEllipsis) Next();
      ParseBindingTarget();
      if (token_ == Token::kAssign) {
        Next();
        ParseAssignment(false);
      }
      if (token_ != Token::kComma) break;
      Next();
    }
    Expect(Token::kRightBracket);
  } else if (token_ == Token::kLeftBrace) {
    Next();
    while (token_ != Token::kRightBrace) {
      if (token_ == Token::kEllipsis) {
        Next();
        ParseBindingTarget();
      } else {
        bool was_name = token_ == Token::kIdentifier;
        ParsePropertyName();
        if (token_ == Token::kColon) {
          Next();
          ParseBindingTarget();
        } else if (!was_name) {
          Unexpected();
        }
        if (token_ == Token::kAssign) {
          Next();
          ParseAssignment(false);
        }
      }
      if (token_ != Token::kComma) break;
      Next();
    }
    Expect(Token::kRightBrace);
  } else {
    ExpectIdentifier();
  }
}

template <typename Char>
void Stripper<Char>::ParseClass() {
  Next();  // class
  if (token_ == Token::kIdentifier && token_word_ != Word::kExtends &&
      token_word_ != Word::kImplements)
    Next();
  if (token_ == Token::kLess) EraseTypeParameters();
  if (IsWord(Word::kExtends)) {
    Next();
    ParseLeftHandSide();
    // Type arguments of the base class: `extends Base<T> {`.
    if (token_ == Token::kLess) {
      uint32_t start = token_start_;
      uint32_t mark = blank_count_;
      ParseTypeArguments();
      blank_count_ = mark;
      AddBlank(start, previous_end_);
    }
  }
  if (IsWord(Word::kImplements)) {
    uint32_t start = token_start_;
    uint32_t mark = blank_count_;
    Next();
    for (;;) {
      ParseTypeInside();
      if (token_ != Token::kComma) break;
      Next();
    }
    blank_count_ = mark;
    AddBlank(start, previous_end_);
  }
  Expect(Token::kLeftBrace);
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEnd) Unexpected();
    ParseClassMember();
  }
  Next();
}

template <typename Char>
bool Stripper<Char>::IsClassModifier(Word word) {
  switch (word) {
    case Word::kPublic:
    case Word::kPrivate:
    case Word::kProtected:
    case Word::kReadonly:
    case Word::kStatic:
    case Word::kAbstract:
    case Word::kOverride:
    case Word::kDeclare:
    case Word::kAccessor:
      return true;
    default:
      return false;
  }
}

// Whether a modifier word is one here, not the member's name: a name (or
// "[", "{", "*", "...") follows, on the same line but after `static`.
template <typename Char>
bool Stripper<Char>::ModifierApplies(Word word) {
  uint32_t q = AfterTrivia(token_end_);
  if (trivia_newline_ && word != Word::kStatic) return false;
  uint32_t c = text_[q];
  return c == '[' || c == '{' || c == '*' || c == '#' || c == '"' ||
         c == '\'' || IsAsciiDigit(c) || (c == '.' && text_[q + 1] == '.') ||
         StartsIdentifier(q);
}

template <typename Char>
bool Stripper<Char>::IsIndexSignature() {
  // At "[": `[key: T]`, `[key, ...]` or `[...rest]` open an index signature.
  State s = Save();
  Next();
  bool result = false;
  if (token_ == Token::kEllipsis) {
    result = true;
  } else if (token_ == Token::kIdentifier) {
    Next();
    result = token_ == Token::kColon || token_ == Token::kComma ||
             (token_ == Token::kQuestion && text_[token_end_] == ':');
  }
  Restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::ParseIndexSignature() {
  Next();  // [
  while (token_ != Token::kRightBracket) {
    if (token_ == Token::kEllipsis) Next();
    ExpectIdentifier();
    if (token_ == Token::kQuestion) Next();
    if (token_ == Token::kColon) {
      Next();
      ParseTypeInside();
    }
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightBracket);
  if (token_ == Token::kQuestion) Next();
  if (token_ == Token::kColon) {
    Next();
    ParseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::ParseClassMember() {
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  if (token_ == Token::kSemicolon) {
    Next();
    return;
  }
  if (token_ == Token::kAt) {
    Refuse("a decorator", token_start_);
    Unexpected();
  }
  bool erase_whole = false;
  bool is_static = false;
  while (token_ == Token::kIdentifier && IsClassModifier(token_word_) &&
         ModifierApplies(token_word_)) {
    Word word = token_word_;
    if (word == Word::kStatic) {
      if (text_[AfterTrivia(token_end_)] == '{') {
        // A static block.
        Next();
        ParseFunctionBody(false, false);
        return;
      }
      is_static = true;
    } else if (word != Word::kAccessor) {
      if (word == Word::kDeclare || word == Word::kAbstract) erase_whole = true;
      AddBlank(token_start_, token_end_, token_start_ == start ? ';' : 0);
    }
    Next();
  }
  if (token_ == Token::kLeftBracket && IsIndexSignature()) {
    ParseIndexSignature();
    ConsumeSemicolon();
    EraseFrom(start, mark);
    return;
  }
  int prefix = ParseMethodPrefix();
  bool is_async = (prefix & kAsync) != 0;
  bool is_generator = (prefix & kGenerator) != 0;
  bool is_constructor = false;
  if (!is_static) {
    if (token_ == Token::kIdentifier && token_word_ == Word::kConstructor) {
      is_constructor = true;
    } else if (token_ == Token::kString && token_end_ <= length_ &&
               token_end_ - token_start_ == 13) {
      static const char kName[] = "constructor";
      is_constructor = true;
      for (int i = 0; i < 11; i++) {
        if (text_[token_start_ + 1 + i] !=
            static_cast<unsigned char>(kName[i])) {
          is_constructor = false;
          break;
        }
      }
    }
  }
  ParsePropertyName();
  if (token_ == Token::kQuestion ||
      (token_ == Token::kBang && !newline_before_)) {
    // Optional member `x?`, definite assignment `x!`.
    AddBlank(token_start_, token_end_);
    Next();
  }
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    if (!ParseFunctionRest(is_async, is_generator, false, is_constructor)) {
      erase_whole = true;  // an overload or abstract signature
    }
  } else {
    if (token_ == Token::kColon) EraseTypeAnnotation();
    if (token_ == Token::kAssign) {
      Next();
      bool saved_async = in_async_;
      bool saved_generator = in_generator_;
      in_async_ = false;
      in_generator_ = false;
      ParseAssignment(false);
      in_async_ = saved_async;
      in_generator_ = saved_generator;
    }
    ConsumeSemicolon();
  }
  if (erase_whole) EraseFrom(start, mark);
}

template <typename Char>
void Stripper<Char>::ParseInterface() {
  Next();  // interface
  ExpectIdentifier();
  if (token_ == Token::kLess) ParseTypeParameters();
  if (IsWord(Word::kExtends)) {
    Next();
    for (;;) {
      ParseTypeInside();
      if (token_ != Token::kComma) break;
      Next();
    }
  }
  ParseObjectType();
}

template <typename Char>
void Stripper<Char>::ParseTypeAlias() {
  Next();  // type
  ExpectIdentifier();
  if (token_ == Token::kLess) ParseTypeParameters();
  Expect(Token::kAssign);
  ParseTypeInside();
  ConsumeSemicolon();
}

template <typename Char>
bool Stripper<Char>::ParseEnum(uint32_t start, uint32_t mark) {
  Refuse("an enum", start);
  if (IsWord(Word::kConst)) Next();
  Next();  // enum
  ExpectIdentifier();
  Expect(Token::kLeftBrace);
  while (token_ != Token::kRightBrace) {
    ParsePropertyName();
    if (token_ == Token::kAssign) {
      Next();
      ParseAssignment(false);
    }
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightBrace);
  EraseFrom(start, mark);
  return true;
}

// namespace A.B { ... } or module "name" { ... }: erasable when its body
// declares only types.
template <typename Char>
bool Stripper<Char>::ParseNamespace(uint32_t start, uint32_t mark) {
  uint32_t keyword_start = token_start_;
  Next();
  if (token_ == Token::kString) {
    Next();
  } else {
    ExpectIdentifier();
    while (token_ == Token::kDot) {
      Next();
      ExpectIdentifier();
    }
  }
  if (token_ != Token::kLeftBrace) {
    // `declare module "name";`
    ConsumeSemicolon();
    EraseFrom(start, mark);
    return true;
  }
  Next();
  bool types_only = true;
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEnd) Unexpected();
    if (!ParseStatement()) types_only = false;
  }
  Next();
  if (!types_only) Refuse("a namespace with values", keyword_start);
  EraseFrom(start, mark);
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseDeclare(uint32_t start, uint32_t mark) {
  Next();  // declare
  ambient_++;
  try {
    ParseStatement();
  } catch (...) {
    ambient_--;
    throw;
  }
  ambient_--;
  EraseFrom(start, mark);
  return true;
}

template <typename Char>
void Stripper<Char>::ParseModuleSpecifierRest() {
  // After the module name: optional import attributes.
  if ((IsWord(Word::kWith) || IsWord(Word::kAssert)) && !newline_before_) {
    Peek();
    if (peek_token_ == Token::kLeftBrace) {
      Next();
      ParseObjectLiteral();
    }
  }
  ConsumeSemicolon();
}

// `{ a, type B, c as d }` of an import or export. Type-only specifiers are
// blanked with their comma. Returns whether every specifier was type-only.
template <typename Char>
bool Stripper<Char>::ParseNamedSpecifiers() {
  Next();  // {
  bool all_types = true;
  while (token_ != Token::kRightBrace) {
    uint32_t start = token_start_;
    bool type_only = false;
    if (IsWord(Word::kType)) {
      // `type` marks the specifier type-only unless it is the name itself:
      //   { type }  { type as x }  the binding "type"
      //   { type as }  { type as as x }  { type x }  type-only
      Peek();
      if (peek_token_ == Token::kIdentifier || peek_token_ == Token::kString) {
        State s = Save();
        Next();  // past "type"
        if (IsWord(Word::kAs)) {
          Next();
          if (token_ == Token::kIdentifier || token_ == Token::kString) {
            // { type as x } renames "type"; { type as as x } is type-only.
            if (IsWord(Word::kAs)) {
              Peek();
              type_only = peek_token_ == Token::kIdentifier ||
                          peek_token_ == Token::kString;
            }
            Restore(s);
            if (type_only) Next();
          } else {
            // { type as }: a type-only import of "as".
            Restore(s);
            Next();
            type_only = true;
          }
        } else {
          type_only = true;
        }
      }
    }
    if (token_ != Token::kIdentifier && token_ != Token::kString) Unexpected();
    Next();
    if (IsWord(Word::kAs)) {
      Next();
      if (token_ != Token::kIdentifier && token_ != Token::kString)
        Unexpected();
      Next();
    }
    if (!type_only) all_types = false;
    bool last = token_ != Token::kComma;
    if (!last) Next();
    if (type_only) AddBlank(start, previous_end_);
    if (last) break;
  }
  Expect(Token::kRightBrace);
  return all_types;
}

template <typename Char>
bool Stripper<Char>::ParseImport(uint32_t start, uint32_t mark) {
  Next();  // import
  if (token_ == Token::kString) {
    Next();
    ParseModuleSpecifierRest();
    return false;
  }
  bool type_only = false;
  if (IsWord(Word::kType)) {
    Peek();
    if (peek_token_ == Token::kLeftBrace || peek_token_ == Token::kStar ||
        (peek_token_ == Token::kIdentifier && peek_word_ != Word::kFrom)) {
      type_only = true;
      Next();
    } else if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFrom) {
      // `import type from "m"` imports "type"; `import type from from "m"`
      // is a type-only import of "from".
      State s = Save();
      Next();
      Next();
      type_only =
          (token_ == Token::kIdentifier && token_word_ == Word::kFrom) ||
          token_ == Token::kAssign;
      Restore(s);
      if (type_only) Next();
    }
  }
  if (token_ == Token::kIdentifier && token_word_ != Word::kFrom) {
    Next();
    if (token_ == Token::kAssign) {
      // import x = require("m") / import x = a.b
      Next();
      bool is_require = IsWord(Word::kRequire);
      if (!type_only) {
        Refuse(is_require ? "import = require()" : "an import alias", start);
      }
      ParseEntityOrRequire();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    }
    if (token_ == Token::kComma) Next();
  } else if (IsWord(Word::kFrom)) {
    // `import from from "m"`: the default binding is named "from".
    Peek();
    if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFrom) Next();
  }
  if (token_ == Token::kStar) {
    Next();
    if (!IsWord(Word::kAs)) Unexpected();
    Next();
    ExpectIdentifier();
  } else if (token_ == Token::kLeftBrace) {
    ParseNamedSpecifiers();
  }
  ParseFromClause(true);
  if (type_only) {
    EraseFrom(start, mark);
    return true;
  }
  return false;
}

// `from "m"` and its attributes; without `from`, where it is optional, the
// statement ends.
template <typename Char>
void Stripper<Char>::ParseFromClause(bool required) {
  if (!IsWord(Word::kFrom)) {
    if (required) Unexpected();
    ConsumeSemicolon();
    return;
  }
  Next();
  if (token_ != Token::kString) Unexpected();
  Next();
  ParseModuleSpecifierRest();
}

// `* [as name] from "m"` of an export.
template <typename Char>
void Stripper<Char>::ParseStarExportRest() {
  Next();  // *
  if (IsWord(Word::kAs)) {
    Next();
    if (token_ != Token::kIdentifier && token_ != Token::kString) Unexpected();
    Next();
  }
  ParseFromClause(true);
}

template <typename Char>
void Stripper<Char>::ParseEntityOrRequire() {
  if (IsWord(Word::kRequire)) {
    Peek();
    if (peek_token_ == Token::kLeftParen) {
      Next();
      Next();
      if (token_ != Token::kString) Unexpected();
      Next();
      Expect(Token::kRightParen);
      return;
    }
  }
  ExpectIdentifier();
  while (token_ == Token::kDot) {
    Next();
    ExpectIdentifier();
  }
}

template <typename Char>
bool Stripper<Char>::ParseExport(uint32_t start, uint32_t mark) {
  Next();  // export
  if (token_ == Token::kAssign) {
    Refuse("export =", start);
    Next();
    ParseAssignment(false);
    ConsumeSemicolon();
    EraseFrom(start, mark);
    return true;
  }
  if (token_ == Token::kStar) {
    ParseStarExportRest();
    return false;
  }
  if (token_ == Token::kLeftBrace) {
    ParseNamedSpecifiers();
    ParseFromClause(false);
    return false;
  }
  if (token_ == Token::kAt) Refuse("a decorator", token_start_);
  if (token_ != Token::kIdentifier) Unexpected();
  switch (token_word_) {
    case Word::kType:
      Peek();
      if (peek_token_ == Token::kLeftBrace || peek_token_ == Token::kStar) {
        // export type { A } [from "m"]; export type * [as N] from "m"
        Next();
        if (token_ == Token::kStar) {
          ParseStarExportRest();
        } else {
          ParseNamedSpecifiers();
          ParseFromClause(false);
        }
        EraseFrom(start, mark);
        return true;
      }
      break;
    case Word::kImport:
      // export import A = B.C
      Refuse("an import alias", start);
      Next();
      ExpectIdentifier();
      Expect(Token::kAssign);
      ParseEntityOrRequire();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    case Word::kAs:
      // export as namespace N;
      Next();
      if (!IsWord(Word::kNamespace)) Unexpected();
      Next();
      ExpectIdentifier();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    case Word::kDefault: {
      Next();
      uint32_t declaration_start = token_start_;
      if (token_ == Token::kIdentifier) {
        Word word = token_word_;
        if (word == Word::kInterface) {
          Peek();
          if (peek_token_ == Token::kIdentifier && !peek_newline_) {
            ParseInterface();
            EraseFrom(start, mark);
            return true;
          }
        } else if (word == Word::kAbstract) {
          Peek();
          if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kClass &&
              !peek_newline_) {
            AddBlank(token_start_, token_end_);
            Next();
            ParseClass();
            return false;
          }
        } else if (word == Word::kFunction) {
          return ParseFunctionDeclaration(start, mark);
        } else if (word == Word::kAsync) {
          Peek();
          if (peek_token_ == Token::kIdentifier &&
              peek_word_ == Word::kFunction && !peek_newline_) {
            return ParseFunctionDeclaration(start, mark);
          }
        } else if (word == Word::kClass) {
          ParseClass();
          return false;
        }
      } else if (token_ == Token::kAt) {
        Refuse("a decorator", declaration_start);
      }
      ParseAssignment(false);
      ConsumeSemicolon();
      return false;
    }
    default:
      break;
  }
  // export <declaration>
  int result = ParseKeywordStatement(true);
  if (result < 0) Unexpected();
  if (result == 1) EraseFrom(start, mark);
  return result == 1;
}

// The two forms of text the stripper reads.
template void Stripper<char16_t>::ParseStatementList(Token end);
template void Stripper<char16_t>::ParseBlock();
template bool Stripper<char16_t>::ParseFunctionRest(bool is_async,
                                                    bool is_generator,
                                                    bool body_required,
                                                    bool is_constructor);
template bool Stripper<char16_t>::IsParameterModifier(Word word);
template void Stripper<char16_t>::ParseParameters(int mode);
template void Stripper<char16_t>::ParseBindingTarget();
template void Stripper<char16_t>::ParseClass();
template bool Stripper<char16_t>::IsIndexSignature();
template void Stripper<char16_t>::ParseIndexSignature();
template void Stripper<uint8_t>::ParseStatementList(Token end);
template void Stripper<uint8_t>::ParseBlock();
template bool Stripper<uint8_t>::ParseFunctionRest(bool is_async,
                                                   bool is_generator,
                                                   bool body_required,
                                                   bool is_constructor);
template bool Stripper<uint8_t>::IsParameterModifier(Word word);
template void Stripper<uint8_t>::ParseParameters(int mode);
template void Stripper<uint8_t>::ParseBindingTarget();
template void Stripper<uint8_t>::ParseClass();
template bool Stripper<uint8_t>::IsIndexSignature();
template void Stripper<uint8_t>::ParseIndexSignature();

}  // namespace sabrel
