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
    case W_VAR:
      ParseVariableStatement();
      return 0;
    case W_CONST:
      // Only "const enum" needs a look at the next word.
      if (text_[AfterTrivia(token_end_)] == 'e') {
        Peek();
        if (peek_token_ == Token::kIdentifier && peek_word_ == W_ENUM)
          return ParseEnum(start, mark);
      }
      ParseVariableStatement();
      return 0;
    case W_LET: {
      uint32_t q = AfterTrivia(token_end_);
      uint32_t c = text_[q];
      if (c == '[' || c == '{' || (StartsIdentifier(q) && c != 'i')) {
        ParseVariableStatement();
        return 0;
      }
      if (c == 'i') {
        // let in / let instanceof use a variable named let.
        Peek();
        if (peek_token_ == Token::kIdentifier && peek_word_ != W_IN &&
            peek_word_ != W_INSTANCEOF) {
          ParseVariableStatement();
          return 0;
        }
      }
      return -1;
    }
    case W_FUNCTION:
      return ParseFunctionDeclaration(start, mark);
    case W_ASYNC:
      Peek();
      if (peek_token_ == Token::kIdentifier && peek_word_ == W_FUNCTION &&
          !peek_newline_) {
        return ParseFunctionDeclaration(start, mark);
      }
      return -1;
    case W_CLASS:
      ParseClass();
      return 0;
    case W_IF:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      if (IsWord(W_ELSE)) {
        Next();
        ParseStatement();
      }
      return 0;
    case W_FOR:
      ParseFor();
      return 0;
    case W_WHILE:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      return 0;
    case W_DO:
      Next();
      ParseStatement();
      if (!IsWord(W_WHILE)) Unexpected();
      Next();
      ParseParenthesizedCondition();
      if (token_ == Token::kSemicolon) Next();
      return 0;
    case W_RETURN:
    case W_THROW:
      Next();
      if (token_ != Token::kSemicolon && token_ != Token::kRightBrace &&
          token_ != Token::kEnd && !newline_before_) {
        restricted_start_ = token_start_;
        ParseExpression(false);
      }
      ConsumeSemicolon();
      return 0;
    case W_BREAK:
    case W_CONTINUE:
      Next();
      if (token_ == Token::kIdentifier && !newline_before_) Next();
      ConsumeSemicolon();
      return 0;
    case W_TRY:
      ParseTry();
      return 0;
    case W_SWITCH:
      ParseSwitch();
      return 0;
    case W_WITH:
      Next();
      ParseParenthesizedCondition();
      ParseStatement();
      return 0;
    case W_DEBUGGER:
      Next();
      ConsumeSemicolon();
      return 0;
    case W_IMPORT: {
      uint32_t c = text_[AfterTrivia(token_end_)];
      if (c == '(' || c == '.') return -1;
      return ParseImport(start, mark);
    }
    case W_EXPORT:
      return ParseExport(start, mark);
    case W_INTERFACE:
      Peek();
      if (peek_token_ != Token::kIdentifier || peek_newline_) return -1;
      ParseInterface();
      EraseFrom(start, mark);
      return 1;
    case W_TYPE:
      Peek();
      if (peek_token_ != Token::kIdentifier || peek_newline_) return -1;
      ParseTypeAlias();
      EraseFrom(start, mark);
      return 1;
    case W_ENUM:
      return ParseEnum(start, mark);
    case W_NAMESPACE:
    case W_MODULE:
      Peek();
      if (peek_newline_ ||
          !(peek_token_ == Token::kIdentifier ||
            (token_word_ == W_MODULE && peek_token_ == Token::kString))) {
        return -1;
      }
      return ParseNamespace(start, mark);
    case W_GLOBAL:
      Peek();
      if (ambient_ == 0 || peek_token_ != Token::kLeftBrace) return -1;
      Next();
      ParseBlock();
      return 1;
    case W_DECLARE:
      Peek();
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          !IsDeclarationKeyword(peek_word_))
        return -1;
      return ParseDeclare(start, mark);
    case W_ABSTRACT:
      Peek();
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          peek_word_ != W_CLASS)
        return -1;
      AddBlank(token_start_, token_end_, exported ? 0 : ';');
      Next();
      ParseClass();
      return 0;
  }
  if (text_[AfterTrivia(token_end_)] == ':' && token_word_ != W_YIELD &&
      token_word_ != W_AWAIT) {
    // A label.
    Next();
    Next();
    ParseStatement();
    return 0;
  }
  return -1;
}

template <typename Char>
bool Stripper<Char>::IsDeclarationKeyword(int word) {
  switch (word) {
    case W_VAR:
    case W_LET:
    case W_CONST:
    case W_FUNCTION:
    case W_CLASS:
    case W_ENUM:
    case W_NAMESPACE:
    case W_MODULE:
    case W_GLOBAL:
    case W_TYPE:
    case W_INTERFACE:
    case W_ABSTRACT:
    case W_ASYNC:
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
  if (IsWord(W_AWAIT)) Next();
  Expect(Token::kLeftParen);
  if (token_ != Token::kSemicolon) {
    bool declaration = IsWord(W_VAR) || IsWord(W_CONST);
    if (IsWord(W_LET)) {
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
    if (IsWord(W_OF) || IsWord(W_IN)) {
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
  if (IsWord(W_CATCH)) {
    Next();
    if (token_ == Token::kLeftParen) {
      Next();
      ParseBindingTarget();
      if (token_ == Token::kColon) EraseTypeAnnotation();
      Expect(Token::kRightParen);
    }
    ParseBlock();
  }
  if (IsWord(W_FINALLY)) {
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
    if (IsWord(W_CASE)) {
      Next();
      ParseExpression(false);
      Expect(Token::kColon);
    } else if (IsWord(W_DEFAULT)) {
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
bool Stripper<Char>::IsParameterModifier(int word) {
  return word == W_PUBLIC || word == W_PRIVATE || word == W_PROTECTED ||
         word == W_READONLY || word == W_OVERRIDE;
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
    if (first && IsWord(W_THIS)) {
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
  if (token_ == Token::kIdentifier && token_word_ != W_EXTENDS &&
      token_word_ != W_IMPLEMENTS)
    Next();
  if (token_ == Token::kLess) EraseTypeParameters();
  if (IsWord(W_EXTENDS)) {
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
  if (IsWord(W_IMPLEMENTS)) {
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
bool Stripper<Char>::IsClassModifier(int word) {
  switch (word) {
    case W_PUBLIC:
    case W_PRIVATE:
    case W_PROTECTED:
    case W_READONLY:
    case W_STATIC:
    case W_ABSTRACT:
    case W_OVERRIDE:
    case W_DECLARE:
    case W_ACCESSOR:
      return true;
    default:
      return false;
  }
}

// Whether a modifier word is one here, not the member's name: a name (or
// "[", "{", "*", "...") follows, on the same line but after `static`.
template <typename Char>
bool Stripper<Char>::ModifierApplies(int word) {
  uint32_t q = AfterTrivia(token_end_);
  if (trivia_newline_ && word != W_STATIC) return false;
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
    int word = token_word_;
    if (word == W_STATIC) {
      if (text_[AfterTrivia(token_end_)] == '{') {
        // A static block.
        Next();
        ParseFunctionBody(false, false);
        return;
      }
      is_static = true;
    } else if (word != W_ACCESSOR) {
      if (word == W_DECLARE || word == W_ABSTRACT) erase_whole = true;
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
    if (token_ == Token::kIdentifier && token_word_ == W_CONSTRUCTOR) {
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
  if (IsWord(W_EXTENDS)) {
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
  if (IsWord(W_CONST)) Next();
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
  if ((IsWord(W_WITH) || IsWord(W_ASSERT)) && !newline_before_) {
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
    if (IsWord(W_TYPE)) {
      // `type` marks the specifier type-only unless it is the name itself:
      //   { type }  { type as x }  the binding "type"
      //   { type as }  { type as as x }  { type x }  type-only
      Peek();
      if (peek_token_ == Token::kIdentifier || peek_token_ == Token::kString) {
        State s = Save();
        Next();  // past "type"
        if (IsWord(W_AS)) {
          Next();
          if (token_ == Token::kIdentifier || token_ == Token::kString) {
            // { type as x } renames "type"; { type as as x } is type-only.
            if (IsWord(W_AS)) {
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
    if (IsWord(W_AS)) {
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
  if (IsWord(W_TYPE)) {
    Peek();
    if (peek_token_ == Token::kLeftBrace || peek_token_ == Token::kStar ||
        (peek_token_ == Token::kIdentifier && peek_word_ != W_FROM)) {
      type_only = true;
      Next();
    } else if (peek_token_ == Token::kIdentifier && peek_word_ == W_FROM) {
      // `import type from "m"` imports "type"; `import type from from "m"`
      // is a type-only import of "from".
      State s = Save();
      Next();
      Next();
      type_only = (token_ == Token::kIdentifier && token_word_ == W_FROM) ||
                  token_ == Token::kAssign;
      Restore(s);
      if (type_only) Next();
    }
  }
  if (token_ == Token::kIdentifier && token_word_ != W_FROM) {
    Next();
    if (token_ == Token::kAssign) {
      // import x = require("m") / import x = a.b
      Next();
      bool is_require = IsWord(W_REQUIRE);
      if (!type_only) {
        Refuse(is_require ? "import = require()" : "an import alias", start);
      }
      ParseEntityOrRequire();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    }
    if (token_ == Token::kComma) Next();
  } else if (IsWord(W_FROM)) {
    // `import from from "m"`: the default binding is named "from".
    Peek();
    if (peek_token_ == Token::kIdentifier && peek_word_ == W_FROM) Next();
  }
  if (token_ == Token::kStar) {
    Next();
    if (!IsWord(W_AS)) Unexpected();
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
  if (!IsWord(W_FROM)) {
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
  if (IsWord(W_AS)) {
    Next();
    if (token_ != Token::kIdentifier && token_ != Token::kString) Unexpected();
    Next();
  }
  ParseFromClause(true);
}

template <typename Char>
void Stripper<Char>::ParseEntityOrRequire() {
  if (IsWord(W_REQUIRE)) {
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
    case W_TYPE:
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
    case W_IMPORT:
      // export import A = B.C
      Refuse("an import alias", start);
      Next();
      ExpectIdentifier();
      Expect(Token::kAssign);
      ParseEntityOrRequire();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    case W_AS:
      // export as namespace N;
      Next();
      if (!IsWord(W_NAMESPACE)) Unexpected();
      Next();
      ExpectIdentifier();
      ConsumeSemicolon();
      EraseFrom(start, mark);
      return true;
    case W_DEFAULT: {
      Next();
      uint32_t declaration_start = token_start_;
      if (token_ == Token::kIdentifier) {
        int word = token_word_;
        if (word == W_INTERFACE) {
          Peek();
          if (peek_token_ == Token::kIdentifier && !peek_newline_) {
            ParseInterface();
            EraseFrom(start, mark);
            return true;
          }
        } else if (word == W_ABSTRACT) {
          Peek();
          if (peek_token_ == Token::kIdentifier && peek_word_ == W_CLASS &&
              !peek_newline_) {
            AddBlank(token_start_, token_end_);
            Next();
            ParseClass();
            return false;
          }
        } else if (word == W_FUNCTION) {
          return ParseFunctionDeclaration(start, mark);
        } else if (word == W_ASYNC) {
          Peek();
          if (peek_token_ == Token::kIdentifier && peek_word_ == W_FUNCTION &&
              !peek_newline_) {
            return ParseFunctionDeclaration(start, mark);
          }
        } else if (word == W_CLASS) {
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
template bool Stripper<char16_t>::IsParameterModifier(int word);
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
template bool Stripper<uint8_t>::IsParameterModifier(int word);
template void Stripper<uint8_t>::ParseParameters(int mode);
template void Stripper<uint8_t>::ParseBindingTarget();
template void Stripper<uint8_t>::ParseClass();
template bool Stripper<uint8_t>::IsIndexSignature();
template void Stripper<uint8_t>::ParseIndexSignature();

}  // namespace sabrel
