// The grammar of statements, declarations, classes and modules.
//
// Kept by hand: the list at the end of this file instantiates, for both
// forms of text, each member of Stripper defined here that another file
// calls. A member defined here and missing from it links in no file
// (an "undefined reference to sabrel::Stripper<...>" at link time): add a
// line for both Char types beside the others.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Statements

template <typename Char>
bool Stripper<Char>::ParseStatementList(Token end) {
  // Stops with `end` as the current token and leaves it to the caller to consume. The end of the
  // text is an error unless it is the `end` asked for, which the loop condition tests first.
  while (token_ != end) {
    if (token_ == Token::kEnd) return Unexpected();
    if (!ParseStatement(nullptr)) return false;
  }
  return true;
}

// `erased` (where given) tells whether the statement held only types (it
// was erased whole).
template <typename Char>
bool Stripper<Char>::ParseStatement(bool* erased) {
  if (erased != nullptr) *erased = false;
  // Statements nest by recursion, so this comes before any descent.
  if (!CheckStack()) return false;
  switch (token_) {
    case Token::kLeftBrace:
      return ParseBlock();
    case Token::kSemicolon:
      // An empty statement makes no code. Counting it as types-only keeps a stray ";" from turning
      // "namespace N { type A = 1;; }" into a namespace with values.
      if (erased != nullptr) *erased = true;
      return Next();
    case Token::kAt:
      // Refuse may return true and let the parse go on, but there is no grammar for decorators
      // here, so the statement fails either way.
      if (!Refuse("a decorator", token_start_)) return false;
      return Unexpected();
    case Token::kIdentifier: {
      // For kExpression, ParseKeywordStatement has looked ahead but consumed nothing, so the
      // expression parser below starts at the same token.
      KeywordStatement kind;
      if (!ParseKeywordStatement(&kind)) return false;
      if (kind != KeywordStatement::kExpression) {
        if (erased != nullptr) *erased = kind == KeywordStatement::kTypesOnly;
        return true;
      }
      break;
    }
    default:
      break;
  }
  return ParseExpressionStatement();
}

// A statement that begins with an identifier or keyword; `kind` tells what
// it turned out to be.
template <typename Char>
bool Stripper<Char>::ParseKeywordStatement(KeywordStatement* kind,
                                           bool exported) {
  // Both are taken before a token is consumed: EraseFrom needs the place where the statement
  // begins and the number of blanks recorded before it. The kind starts as kCode, so the cases
  // below set it only when the statement proves to be something else.
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  *kind = KeywordStatement::kCode;
  bool erased;
  switch (token_word_) {
    case Word::kVar:
      if (!ParseVariableStatement()) return false;
      return true;
    case Word::kConst:
      // Only "const enum" needs a look at the next word.
      if (text_[AfterTrivia(token_end_)] == 'e') {
        // A variable whose name begins with "e" gets this far as well, so the word itself has to
        // be checked.
        if (!Peek()) return false;
        if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kEnum) {
          // The current token is still `const`; ParseEnum steps over it.
          if (!ParseEnum(start, mark)) return false;
          *kind = KeywordStatement::kTypesOnly;
          return true;
        }
      }
      if (!ParseVariableStatement()) return false;
      return true;
    case Word::kLet: {
      uint32_t q = AfterTrivia(token_end_);
      uint32_t c = text_[q];
      // `let` is no reserved word. A bracket, a brace or a name makes it a declaration, while "let
      // = 5" uses a variable. A name that begins with "i" could be `in` or `instanceof`, so it is
      // left to the check below.
      if (c == '[' || c == '{' || (StartsIdentifier(q) && c != 'i')) {
        if (!ParseVariableStatement()) return false;
        return true;
      }
      if (c == 'i') {
        // let in / let instanceof use a variable named let.
        if (!Peek()) return false;
        // "let index = 0" declares a variable; "let in x" is an expression.
        if (peek_token_ == Token::kIdentifier && peek_word_ != Word::kIn &&
            peek_word_ != Word::kInstanceof) {
          if (!ParseVariableStatement()) return false;
          return true;
        }
      }
      *kind = KeywordStatement::kExpression;
      return true;
    }
    case Word::kFunction:
      // A function without a body is an overload or an ambient signature, and
      // ParseFunctionDeclaration has erased it by the time it returns.
      if (!ParseFunctionDeclaration(start, mark, &erased)) return false;
      *kind = erased ? KeywordStatement::kTypesOnly : KeywordStatement::kCode;
      return true;
    case Word::kAsync:
      if (!Peek()) return false;
      // `async` must share the line with `function`. Otherwise it is a plain name or the start of
      // an arrow function, both of which belong to the expression grammar.
      if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFunction &&
          !peek_newline_) {
        if (!ParseFunctionDeclaration(start, mark, &erased)) return false;
        *kind = erased ? KeywordStatement::kTypesOnly : KeywordStatement::kCode;
        return true;
      }
      *kind = KeywordStatement::kExpression;
      return true;
    case Word::kClass:
      if (!ParseClass()) return false;
      return true;
    case Word::kIf:
      if (!Next()) return false;
      if (!ParseParenthesizedCondition()) return false;
      if (!ParseStatement(nullptr)) return false;
      // In "if (a) if (b) x; else y;" the inner call has already taken the `else`, so it binds to
      // the nearest `if`.
      if (IsWord(Word::kElse)) {
        if (!Next()) return false;
        if (!ParseStatement(nullptr)) return false;
      }
      return true;
    case Word::kFor:
      if (!ParseFor()) return false;
      return true;
    case Word::kWhile:
      if (!Next()) return false;
      if (!ParseParenthesizedCondition()) return false;
      if (!ParseStatement(nullptr)) return false;
      return true;
    case Word::kDo:
      if (!Next()) return false;
      if (!ParseStatement(nullptr)) return false;
      if (!IsWord(Word::kWhile)) return Unexpected();
      if (!Next()) return false;
      if (!ParseParenthesizedCondition()) return false;
      // The semicolon after "do ... while (x)" may be left out even when the next statement is on
      // the same line, so ConsumeSemicolon is not used.
      if (token_ == Token::kSemicolon && !Next()) return false;
      return true;
    case Word::kReturn:
    case Word::kThrow:
      if (!Next()) return false;
      // A line break after the keyword ends the statement, so what is on the next line is not
      // parsed as its operand.
      if (token_ != Token::kSemicolon && token_ != Token::kRightBrace &&
          token_ != Token::kEnd && !newline_before_) {
        // Records where an operand begins that must stay on the line of its keyword.
        restricted_start_ = token_start_;
        if (!ParseExpression(false)) return false;
      }
      if (!ConsumeSemicolon()) return false;
      return true;
    case Word::kBreak:
    case Word::kContinue:
      if (!Next()) return false;
      // A name on the next line is not the label but the start of the next statement.
      if (token_ == Token::kIdentifier && !newline_before_ && !Next())
        return false;
      if (!ConsumeSemicolon()) return false;
      return true;
    case Word::kTry:
      if (!ParseTry()) return false;
      return true;
    case Word::kSwitch:
      if (!ParseSwitch()) return false;
      return true;
    case Word::kWith:
      if (!Next()) return false;
      if (!ParseParenthesizedCondition()) return false;
      if (!ParseStatement(nullptr)) return false;
      return true;
    case Word::kDebugger:
      if (!Next()) return false;
      if (!ConsumeSemicolon()) return false;
      return true;
    case Word::kImport: {
      // "import(" and "import." are a dynamic import and import.meta. One look at the next
      // character settles it without a Peek.
      uint32_t c = text_[AfterTrivia(token_end_)];
      if (c == '(' || c == '.') {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!ParseImport(start, mark, &erased)) return false;
      *kind = erased ? KeywordStatement::kTypesOnly : KeywordStatement::kCode;
      return true;
    }
    case Word::kExport:
      if (!ParseExport(start, mark, &erased)) return false;
      *kind = erased ? KeywordStatement::kTypesOnly : KeywordStatement::kCode;
      return true;
    case Word::kInterface:
      if (!Peek()) return false;
      // `interface` is an ordinary name in JavaScript. It opens a declaration only with a name
      // after it on the same line; "interface = 1" stays an expression.
      if (peek_token_ != Token::kIdentifier || peek_newline_) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!ParseInterface()) return false;
      // ParseInterface only parses. The erasing is done by the caller, who knows whether the
      // statement began earlier, as with "export default".
      EraseFrom(start, mark);
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kType:
      if (!Peek()) return false;
      // As with `interface`: "type = 5" and "type(x)" are expressions.
      if (peek_token_ != Token::kIdentifier || peek_newline_) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!ParseTypeAlias()) return false;
      EraseFrom(start, mark);
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kEnum:
      // Reported as types-only because ParseEnum erases the whole enum, or fails if it is refused.
      if (!ParseEnum(start, mark)) return false;
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kNamespace:
    case Word::kModule:
      if (!Peek()) return false;
      // The name may be a string after `module`, as in module "m", but not after `namespace`.
      if (peek_newline_ ||
          !(peek_token_ == Token::kIdentifier ||
            (token_word_ == Word::kModule && peek_token_ == Token::kString))) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!ParseNamespace(start, mark)) return false;
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kGlobal:
      if (!Peek()) return false;
      // "global {" is a declaration inside `declare` only; elsewhere `global` is a variable.
      if (ambient_ == 0 || peek_token_ != Token::kLeftBrace) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!Next()) return false;
      // Nothing is erased here, because ParseDeclare, which raises ambient_, erases the statement
      // around it whole.
      if (!ParseBlock()) return false;
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kDeclare:
      if (!Peek()) return false;
      // `declare` counts as the modifier only before a declaration word on the same line, so
      // "declare = 1" stays an expression.
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          !IsDeclarationKeyword(peek_word_)) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      if (!ParseDeclare(start, mark)) return false;
      *kind = KeywordStatement::kTypesOnly;
      return true;
    case Word::kAbstract:
      if (!Peek()) return false;
      if (peek_newline_ || peek_token_ != Token::kIdentifier ||
          peek_word_ != Word::kClass) {
        *kind = KeywordStatement::kExpression;
        return true;
      }
      // Only the word `abstract` goes; the class stays as code. At the start of a statement
      // AddBlank is handed a ";", but after `export` it gets 0, since a ";" between `export` and
      // `class` would be a syntax error.
      AddBlank(token_start_, token_end_, exported ? 0 : ';');
      if (!Next()) return false;
      if (!ParseClass()) return false;
      return true;
    default:
      break;
  }
  if (text_[AfterTrivia(token_end_)] == ':' && token_word_ != Word::kYield &&
      token_word_ != Word::kAwait) {
    // A label.
    if (!Next()) return false;
    // The first call passes the name and this one the colon. The labelled statement counts as code
    // whatever it holds.
    if (!Next()) return false;
    if (!ParseStatement(nullptr)) return false;
    return true;
  }
  *kind = KeywordStatement::kExpression;
  return true;
}

// The words that may follow `declare`. Before another word, `declare` is left to the expression
// grammar.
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
bool Stripper<Char>::ParseBlock() {
  if (!Expect(Token::kLeftBrace)) return false;
  if (!ParseStatementList(Token::kRightBrace)) return false;
  // ParseStatementList stopped at the "}", which is still to be consumed.
  return Next();
}

template <typename Char>
bool Stripper<Char>::ParseParenthesizedCondition() {
  if (!Expect(Token::kLeftParen)) return false;
  if (!ParseExpression(false)) return false;
  return Expect(Token::kRightParen);
}

template <typename Char>
bool Stripper<Char>::ParseExpressionStatement() {
  if (!ParseExpression(false)) return false;
  return ConsumeSemicolon();
}

template <typename Char>
bool Stripper<Char>::ParseVariableStatement() {
  if (!Next()) return false;
  if (!ParseVariableDeclarations(false)) return false;
  return ConsumeSemicolon();
}

// Parses the list after var, let or const. `no_in` is true in the head of a `for`, where an `in`
// after an initializer must not be read as an operator.
template <typename Char>
bool Stripper<Char>::ParseVariableDeclarations(bool no_in) {
  for (;;) {
    if (!ParseBindingTarget()) return false;
    // On a new line the "!" would begin another statement, so it is taken as the assertion on the
    // same line alone.
    if (token_ == Token::kBang && !newline_before_) {
      // Definite assignment: let x!: T
      AddBlank(token_start_, token_end_);
      if (!Next()) return false;
    }
    // The type comes after the "!" and before the "=", and is erased in place while the
    // initializer is kept.
    if (token_ == Token::kColon && !EraseTypeAnnotation()) return false;
    if (token_ == Token::kAssign) {
      if (!Next()) return false;
      if (!ParseAssignment(no_in)) return false;
    }
    if (token_ != Token::kComma) return true;
    if (!Next()) return false;
  }
}

template <typename Char>
bool Stripper<Char>::ParseFor() {
  if (!Next()) return false;
  // The `await` of "for await (" has no type part and is simply passed.
  if (IsWord(Word::kAwait) && !Next()) return false;
  if (!Expect(Token::kLeftParen)) return false;
  // "for (;;)" has nothing before its first semicolon.
  if (token_ != Token::kSemicolon) {
    bool declaration = IsWord(Word::kVar) || IsWord(Word::kConst);
    if (IsWord(Word::kLet)) {
      if (!Peek()) return false;
      // `let` declares a variable only with a name or a pattern after it; in "for (let = 0;;)" it
      // is itself the variable.
      declaration = peek_token_ == Token::kIdentifier ||
                    peek_token_ == Token::kLeftBracket ||
                    peek_token_ == Token::kLeftBrace;
    }
    if (declaration) {
      if (!Next()) return false;
      // True stops an initializer before `in`, so that "for (const k in o)" leaves the `in` for
      // the check below.
      if (!ParseVariableDeclarations(true)) return false;
    } else {
      if (!ParseExpression(true)) return false;
    }
    // Both iterating forms end here. Any other head goes on to the three-part form and must have
    // its semicolon.
    if (IsWord(Word::kOf) || IsWord(Word::kIn)) {
      if (!Next()) return false;
      if (!ParseExpression(false)) return false;
      if (!Expect(Token::kRightParen)) return false;
      return ParseStatement(nullptr);
    }
  }
  if (!Expect(Token::kSemicolon)) return false;
  // The condition may be empty, and so may the update after the second semicolon.
  if (token_ != Token::kSemicolon && !ParseExpression(false)) return false;
  if (!Expect(Token::kSemicolon)) return false;
  if (token_ != Token::kRightParen && !ParseExpression(false)) return false;
  if (!Expect(Token::kRightParen)) return false;
  return ParseStatement(nullptr);
}

template <typename Char>
bool Stripper<Char>::ParseTry() {
  if (!Next()) return false;
  if (!ParseBlock()) return false;
  if (IsWord(Word::kCatch)) {
    if (!Next()) return false;
    // The binding is optional: "catch {" goes straight to the block.
    if (token_ == Token::kLeftParen) {
      if (!Next()) return false;
      if (!ParseBindingTarget()) return false;
      // "catch (e: unknown)" keeps "e" and loses the type.
      if (token_ == Token::kColon && !EraseTypeAnnotation()) return false;
      if (!Expect(Token::kRightParen)) return false;
    }
    if (!ParseBlock()) return false;
  }
  if (IsWord(Word::kFinally)) {
    if (!Next()) return false;
    if (!ParseBlock()) return false;
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseSwitch() {
  if (!Next()) return false;
  if (!ParseParenthesizedCondition()) return false;
  if (!Expect(Token::kLeftBrace)) return false;
  // Clauses are not nested: a label takes one turn of the loop and each statement after it
  // another, so a clause without statements needs no special case.
  while (token_ != Token::kRightBrace) {
    if (IsWord(Word::kCase)) {
      if (!Next()) return false;
      if (!ParseExpression(false)) return false;
      if (!Expect(Token::kColon)) return false;
    } else if (IsWord(Word::kDefault)) {
      if (!Next()) return false;
      if (!Expect(Token::kColon)) return false;
    } else if (token_ == Token::kEnd) {
      // Checked here, as the end of the text would otherwise be handed to ParseStatement.
      return Unexpected();
    } else {
      if (!ParseStatement(nullptr)) return false;
    }
  }
  return Next();
}

// `start` is where erasing begins, which may be before the `function` keyword: for "export default
// function f(): void;" the caller passes the position of `export`.
template <typename Char>
bool Stripper<Char>::ParseFunctionDeclaration(uint32_t start, uint32_t mark,
                                              bool* erased) {
  bool has_body;
  // kNone leaves out kBodyRequired, so a signature that ends without a body is accepted and
  // reported through has_body.
  if (!ParseFunction(FunctionTraits::kNone, &has_body)) return false;
  *erased = !has_body;
  // An overload signature (or an ambient_ function): no code.
  if (!has_body) EraseFrom(start, mark);
  return true;
}

// Type parameters, parameters, return type and body. `has_body` is false
// for a signature without a body (allowed only where `body_required` is
// false).
template <typename Char>
bool Stripper<Char>::ParseFunctionRest(FunctionTraits traits, bool* has_body) {
  *has_body = false;
  if (token_ == Token::kLess && !EraseTypeParameters()) return false;
  // The list kind travels on to ParseParameters, which treats type signatures differently from
  // lists that belong to code.
  if (!ParseParameters(Has(traits, FunctionTraits::kConstructor)
                           ? ParameterList::kConstructor
                           : ParameterList::kFunction)) {
    return false;
  }
  if (token_ == Token::kColon && !EraseTypeAnnotation()) return false;
  if (token_ == Token::kLeftBrace) {
    *has_body = true;
    return ParseFunctionBody(traits);
  }
  // Inside `declare` a missing body is fine even where it is otherwise required, because the whole
  // declaration is erased.
  if (Has(traits, FunctionTraits::kBodyRequired) && ambient_ == 0)
    return Unexpected();
  // A signature ends as a statement does, with a semicolon or where one may be left out.
  return ConsumeSemicolon();
}

// The async and generator flags describe the innermost function, so they are set from `traits` for
// the body and put back after it. A static block comes through here with kNone, which shuts out
// the flags of the function around its class.
template <typename Char>
bool Stripper<Char>::ParseFunctionBody(FunctionTraits traits) {
  bool saved_async = in_async_;
  bool saved_generator = in_generator_;
  in_async_ = Has(traits, FunctionTraits::kAsync);
  in_generator_ = Has(traits, FunctionTraits::kGenerator);
  function_depth_++;
  // On failure the flags and the depth are not put back, since false ends the parse.
  if (!ParseBlock()) return false;
  function_depth_--;
  in_async_ = saved_async;
  in_generator_ = saved_generator;
  return true;
}

// Words that turn a constructor parameter into a property. They are ordinary names too, so
// ParseParameters checks what follows them.
template <typename Char>
bool Stripper<Char>::IsParameterModifier(Word word) {
  return word == Word::kPublic || word == Word::kPrivate ||
         word == Word::kProtected || word == Word::kReadonly ||
         word == Word::kOverride;
}

// Parses "( ... )" for functions, constructors and type signatures. In code, the types, the "?"
// marks and a leading `this` parameter are blanked while names, patterns and defaults stay.
template <typename Char>
bool Stripper<Char>::ParseParameters(ParameterList list) {
  if (!Expect(Token::kLeftParen)) return false;
  bool first = true;
  while (token_ != Token::kRightParen) {
    // Taken before the modifiers and `this`, so that a blanked `this` parameter is covered from
    // its first character.
    uint32_t start = token_start_;
    if (token_ == Token::kAt) {
      if (list != ParameterList::kTypeSignature &&
          !Refuse("a decorator", token_start_)) {
        return false;
      }
      return Unexpected();
    }
    // A loop, because modifiers can be stacked, as in "private readonly x".
    while (token_ == Token::kIdentifier && IsParameterModifier(token_word_)) {
      if (!Peek()) return false;
      // Without a name, a pattern or "..." after it on the same line, the word is the parameter's
      // own name, as in "(readonly, x)".
      if (peek_newline_ || !(peek_token_ == Token::kIdentifier ||
                             peek_token_ == Token::kLeftBrace ||
                             peek_token_ == Token::kLeftBracket ||
                             peek_token_ == Token::kEllipsis)) {
        break;
      }
      // A parameter property also assigns a field at run time, so blanking the word would change
      // what the program does. In a type signature nothing runs, and the word is just passed.
      if (list != ParameterList::kTypeSignature &&
          !Refuse("a parameter property", token_start_)) {
        return false;
      }
      if (!Next()) return false;
    }
    if (first && IsWord(Word::kThis)) {
      if (!Peek()) return false;
      // Looking ahead keeps other uses of `this` out of this branch; they fall through to
      // ParseBindingTarget.
      if (peek_token_ == Token::kColon || peek_token_ == Token::kComma ||
          peek_token_ == Token::kRightParen) {
        // The `this` parameter only types `this`.
        if (!Next()) return false;
        if (token_ == Token::kColon) {
          if (!Next()) return false;
          if (!ParseTypeInside()) return false;
        }
        if (token_ == Token::kComma && !Next()) return false;
        // The comma has been passed by now, so previous_end_ lies after it and the comma is
        // blanked too: "(this: T, a)" becomes "(", blanks and "a)". Without a comma the span ends
        // with the type.
        AddBlank(start, previous_end_);
        first = false;
        continue;
      }
    }
    first = false;
    if (token_ == Token::kEllipsis && !Next()) return false;
    if (!ParseBindingTarget()) return false;
    if (token_ == Token::kQuestion) {
      // The "?" of an optional parameter is blanked on its own; its type is erased separately
      // below.
      AddBlank(token_start_, token_end_);
      if (!Next()) return false;
    }
    if (token_ == Token::kColon && !EraseTypeAnnotation()) return false;
    if (token_ == Token::kAssign) {
      if (!Next()) return false;
      if (!ParseAssignment(false)) return false;
    }
    // After a trailing comma, as in "(a,)", the loop condition sees the ")" and ends the list.
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kRightParen);
}

// Parses a name or a destructuring pattern, calling itself for nested ones. A type annotation can
// stand only after the whole pattern, so it is left to the caller.
template <typename Char>
bool Stripper<Char>::ParseBindingTarget() {
  if (!CheckStack()) return false;
  if (token_ == Token::kLeftBracket) {
    if (!Next()) return false;
    while (token_ != Token::kRightBracket) {
      // A comma with no element before it is a hole, as in "[, a]".
      if (token_ == Token::kComma) {
        if (!Next()) return false;
        continue;
      }
      if (token_ == Token::kEllipsis && !Next()) return false;
      if (!ParseBindingTarget()) return false;
      if (token_ == Token::kAssign) {
        if (!Next()) return false;
        // Within brackets `in` is an operator again, even in the head of a `for`, so no_in is
        // false whatever the outer list was given.
        if (!ParseAssignment(false)) return false;
      }
      if (token_ != Token::kComma) break;
      if (!Next()) return false;
    }
    if (!Expect(Token::kRightBracket)) return false;
  } else if (token_ == Token::kLeftBrace) {
    if (!Next()) return false;
    while (token_ != Token::kRightBrace) {
      if (token_ == Token::kEllipsis) {
        if (!Next()) return false;
        if (!ParseBindingTarget()) return false;
      } else {
        // Remembered before ParsePropertyName moves on. Only an identifier can be a shorthand: "{
        // a }" binds a, while a string, number or computed key needs ": target" after it.
        bool was_name = token_ == Token::kIdentifier;
        if (!ParsePropertyName()) return false;
        if (token_ == Token::kColon) {
          if (!Next()) return false;
          if (!ParseBindingTarget()) return false;
        } else if (!was_name) {
          return Unexpected();
        }
        // The default follows either form, "{ a = 1 }" or "{ a: b = 1 }".
        if (token_ == Token::kAssign) {
          if (!Next()) return false;
          if (!ParseAssignment(false)) return false;
        }
      }
      if (token_ != Token::kComma) break;
      if (!Next()) return false;
    }
    if (!Expect(Token::kRightBrace)) return false;
  } else {
    if (!ExpectIdentifier()) return false;
  }
  return true;
}

// Handles the class from its keyword to the closing brace. Type parameters, the type arguments of
// the base class and the `implements` clause are blanked; the name, the base and the members that
// run are kept.
template <typename Char>
bool Stripper<Char>::ParseClass() {
  if (!Next()) return false;  // class
  // The name is optional, so `extends` and `implements` here are taken as the start of their
  // clause.
  if (token_ == Token::kIdentifier && token_word_ != Word::kExtends &&
      token_word_ != Word::kImplements) {
    if (!Next()) return false;
  }
  if (token_ == Token::kLess && !EraseTypeParameters()) return false;
  if (IsWord(Word::kExtends)) {
    if (!Next()) return false;
    if (!ParseLeftHandSide()) return false;
    // Type arguments of the base class: `extends Base<T> {`.
    if (token_ == Token::kLess) {
      uint32_t start = token_start_;
      uint32_t mark = blank_count_;
      if (!ParseTypeArguments()) return false;
      // Drops the blanks recorded while the arguments were parsed, so that a single span covers
      // "<T>" and none overlap it.
      blank_count_ = mark;
      AddBlank(start, previous_end_);
    }
  }
  // The clause has no meaning at run time and goes whole, from the keyword to the end of the last
  // type. Blanks recorded inside it are dropped first, as for the type arguments.
  if (IsWord(Word::kImplements)) {
    uint32_t start = token_start_;
    uint32_t mark = blank_count_;
    if (!Next()) return false;
    for (;;) {
      if (!ParseTypeInside()) return false;
      if (token_ != Token::kComma) break;
      if (!Next()) return false;
    }
    blank_count_ = mark;
    AddBlank(start, previous_end_);
  }
  if (!Expect(Token::kLeftBrace)) return false;
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEnd) return Unexpected();
    if (!ParseClassMember()) return false;
  }
  return Next();
}

// Words that can stand before a member. `static` and `accessor` are kept in the output; the others
// are blanked by ParseClassMember. Each may be a member's name as well, which ModifierApplies
// decides.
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
  // Looks at characters instead of scanning a token. "readonly x" has a modifier, while in
  // "readonly = 1" or "static() {}" the word is the name of the member.
  uint32_t q = AfterTrivia(token_end_);
  // trivia_newline_ tells about the trivia that AfterTrivia has just passed, so the call must come
  // first. After a line break a word like `declare` is a field of its own, but `static` still
  // modifies what follows.
  if (trivia_newline_ && word != Word::kStatic) return false;
  uint32_t c = text_[q];
  return c == '[' || c == '{' || c == '*' || c == '#' || c == '"' ||
         c == '\'' || IsAsciiDigit(c) || (c == '.' && text_[q + 1] == '.') ||
         StartsIdentifier(q);
}

template <typename Char>
bool Stripper<Char>::IsIndexSignature(bool* result) {
  // At "[": `[key: T]`, `[key, ...]` or `[...rest]` open an index signature.
  State s = Save();
  // Scans ahead and then returns to the "[". A computed key such as "[name]" has "]" after the
  // identifier, an index signature a colon or a comma. "[key?: T]" needs the colon directly after
  // the "?", which tells it from the conditional in "[a ? b : c]". If a scan fails, the state is
  // not restored.
  if (!Next()) return false;
  *result = false;
  if (token_ == Token::kEllipsis) {
    *result = true;
  } else if (token_ == Token::kIdentifier) {
    if (!Next()) return false;
    *result = token_ == Token::kColon || token_ == Token::kComma ||
              (token_ == Token::kQuestion && text_[token_end_] == ':');
  }
  Restore(s);
  return true;
}

// Starts at the "[" and stops after the value type. It records no blanks for the signature and
// leaves the closing semicolon unread; ParseClassMember does both.
template <typename Char>
bool Stripper<Char>::ParseIndexSignature() {
  if (!Next()) return false;  // [
  while (token_ != Token::kRightBracket) {
    if (token_ == Token::kEllipsis && !Next()) return false;
    if (!ExpectIdentifier()) return false;
    if (token_ == Token::kQuestion && !Next()) return false;
    if (token_ == Token::kColon) {
      if (!Next()) return false;
      if (!ParseTypeInside()) return false;
    }
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  if (!Expect(Token::kRightBracket)) return false;
  if (token_ == Token::kQuestion && !Next()) return false;
  if (token_ == Token::kColon) {
    if (!Next()) return false;
    if (!ParseTypeInside()) return false;
  }
  return true;
}

// Parses one member in the order modifiers, index signature, method prefix, name, "?" or "!", then
// a method or a field. Single words and types are blanked as they come, and a member that leaves
// no code is erased whole at the end.
template <typename Char>
bool Stripper<Char>::ParseClassMember() {
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  if (token_ == Token::kSemicolon) {
    // A lone ";" is valid in a JavaScript class body, so it stays.
    return Next();
  }
  if (token_ == Token::kAt) {
    if (!Refuse("a decorator", token_start_)) return false;
    return Unexpected();
  }
  bool erase_whole = false;
  bool is_static = false;
  while (token_ == Token::kIdentifier && IsClassModifier(token_word_) &&
         ModifierApplies(token_word_)) {
    Word word = token_word_;
    if (word == Word::kStatic) {
      if (text_[AfterTrivia(token_end_)] == '{') {
        // A static block.
        if (!Next()) return false;
        // The "{" is the current token after the Next above. The block is a body of its own, so
        // `await` and `yield` of a function around the class do not reach into it.
        return ParseFunctionBody(FunctionTraits::kNone);
      }
      // Only the flag is set, as JavaScript knows `static` too. It matters below: a static method
      // named "constructor" is an ordinary method.
      is_static = true;
    } else if (word != Word::kAccessor) {
      // A `declare` field and an abstract member have no existence at run time, so blanking the
      // word alone would leave a real field behind.
      if (word == Word::kDeclare || word == Word::kAbstract) erase_whole = true;
      // The ";" is for a previous field that ended without one: after "a = 1", a next line
      // "private [b] = 2" with its first word blanked would read on as "1[b] = 2". Only a modifier
      // that opens the member gets it, since in "static private x" a ";" would cut `static` off
      // from its name.
      AddBlank(token_start_, token_end_, token_start_ == start ? ';' : 0);
    }
    if (!Next()) return false;
  }
  if (token_ == Token::kLeftBracket) {
    bool index_signature;
    if (!IsIndexSignature(&index_signature)) return false;
    if (index_signature) {
      // Erased with its modifiers, as an index signature describes types alone.
      if (!ParseIndexSignature()) return false;
      if (!ConsumeSemicolon()) return false;
      EraseFrom(start, mark);
      return true;
    }
  }
  FunctionTraits traits;
  if (!ParseMethodPrefix(&traits)) return false;
  bool is_constructor = false;
  // This has to look at the name before ParsePropertyName consumes it.
  if (!is_static) {
    if (token_ == Token::kIdentifier && token_word_ == Word::kConstructor) {
      is_constructor = true;
    } else if (token_ == Token::kString && token_end_ <= length_ &&
               token_end_ - token_start_ == 13) {
      // A quoted 'constructor' names the constructor as well: 11 letters and two quotes make the
      // 13 units tested above. The text is compared from just after the opening quote, as written
      // in the source, with no escapes decoded.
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
  if (!ParsePropertyName()) return false;
  // On the next line a "!" does not belong to the name, so it is taken on the same line only.
  if (token_ == Token::kQuestion ||
      (token_ == Token::kBang && !newline_before_)) {
    // Optional member `x?`, definite assignment `x!`.
    AddBlank(token_start_, token_end_);
    if (!Next()) return false;
  }
  // "(" or "<" after the name makes it a method; everything else is a field, with or without type
  // and initializer.
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    bool has_body;
    // Set only for methods, where it selects the constructor's kind of parameter list.
    if (is_constructor) traits |= FunctionTraits::kConstructor;
    if (!ParseFunctionRest(traits, &has_body)) return false;
    if (!has_body) erase_whole = true;  // an overload or abstract signature
  } else {
    if (token_ == Token::kColon && !EraseTypeAnnotation()) return false;
    if (token_ == Token::kAssign) {
      if (!Next()) return false;
      bool saved_async = in_async_;
      bool saved_generator = in_generator_;
      // A field initializer is evaluated like a method body of its own, so the `await` and `yield`
      // of a function around the class do not apply in it.
      in_async_ = false;
      in_generator_ = false;
      if (!ParseAssignment(false)) return false;
      in_async_ = saved_async;
      in_generator_ = saved_generator;
    }
    if (!ConsumeSemicolon()) return false;
  }
  // Done last, when the end of the member is known. `start` and `mark` date from before the
  // modifiers, so their blanks are among those recorded after the mark.
  if (erase_whole) EraseFrom(start, mark);
  return true;
}

// Parses the declaration from its keyword on and leaves the erasing to ParseKeywordStatement or
// ParseExport, each of which passes its own start.
template <typename Char>
bool Stripper<Char>::ParseInterface() {
  if (!Next()) return false;  // interface
  if (!ExpectIdentifier()) return false;
  // The parsing form is used, not the erasing one, since the caller removes the whole declaration.
  if (token_ == Token::kLess && !ParseTypeParameters()) return false;
  if (IsWord(Word::kExtends)) {
    if (!Next()) return false;
    for (;;) {
      if (!ParseTypeInside()) return false;
      if (token_ != Token::kComma) break;
      if (!Next()) return false;
    }
  }
  // An interface body has the grammar of an object type and needs no semicolon after it.
  return ParseObjectType();
}

// Like ParseInterface, this leaves the erasing to its caller. The closing semicolon is consumed
// first, so it falls within the statement that is erased.
template <typename Char>
bool Stripper<Char>::ParseTypeAlias() {
  if (!Next()) return false;  // type
  if (!ExpectIdentifier()) return false;
  if (token_ == Token::kLess && !ParseTypeParameters()) return false;
  if (!Expect(Token::kAssign)) return false;
  if (!ParseTypeInside()) return false;
  return ConsumeSemicolon();
}

// An enum creates an object at run time, so it is put to Refuse before anything else. When that
// lets the parse go on, the members are read and the declaration is erased whole.
template <typename Char>
bool Stripper<Char>::ParseEnum(uint32_t start, uint32_t mark) {
  if (!Refuse("an enum", start)) return false;
  // `const` is optional here, because the caller stops at the first word of either form.
  if (IsWord(Word::kConst) && !Next()) return false;
  if (!Next()) return false;  // enum
  if (!ExpectIdentifier()) return false;
  if (!Expect(Token::kLeftBrace)) return false;
  while (token_ != Token::kRightBrace) {
    if (!ParsePropertyName()) return false;
    if (token_ == Token::kAssign) {
      if (!Next()) return false;
      // A member's value is parsed as an ordinary expression; parsing it is needed just to find
      // where the enum ends.
      if (!ParseAssignment(false)) return false;
    }
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  if (!Expect(Token::kRightBrace)) return false;
  EraseFrom(start, mark);
  return true;
}

// namespace A.B { ... } or module "name" { ... }: erasable when its body
// declares only types.
template <typename Char>
bool Stripper<Char>::ParseNamespace(uint32_t start, uint32_t mark) {
  // Kept for the refusal further down, which can be decided only after the body has been read.
  uint32_t keyword_start = token_start_;
  if (!Next()) return false;
  if (token_ == Token::kString) {
    if (!Next()) return false;
  } else {
    if (!ExpectIdentifier()) return false;
    // "namespace A.B.C" is one declaration with a dotted name; the quoted form has no dots.
    while (token_ == Token::kDot) {
      if (!Next()) return false;
      if (!ExpectIdentifier()) return false;
    }
  }
  if (token_ != Token::kLeftBrace) {
    // `declare module "name";`
    if (!ConsumeSemicolon()) return false;
    EraseFrom(start, mark);
    return true;
  }
  if (!Next()) return false;
  bool types_only = true;
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEnd) return Unexpected();
    bool erased;
    if (!ParseStatement(&erased)) return false;
    // One statement that leaves code is enough. "namespace N { type A = 1 }" stays types-only,
    // while "namespace N { const x = 1 }" does not. A nested namespace counts as types-only, as it
    // has had its own refusal.
    if (!erased) types_only = false;
  }
  if (!Next()) return false;
  // A namespace with values needs an object at run time, which blanking cannot produce.
  if (!types_only && !Refuse("a namespace with values", keyword_start))
    return false;
  EraseFrom(start, mark);
  return true;
}

// Everything after `declare` describes code that exists elsewhere, so the inner statement is
// parsed as usual and then erased whole, whatever it reported.
template <typename Char>
bool Stripper<Char>::ParseDeclare(uint32_t start, uint32_t mark) {
  if (!Next()) return false;  // declare
  // A counter and not a flag, because a `declare` can contain a module body with another one in
  // it. While it is above zero, ParseFunctionRest accepts a missing body and "global {" is a
  // declaration.
  ambient_++;
  // The result is held so that ambient_ goes down again on failure too.
  bool ok = ParseStatement(nullptr);
  ambient_--;
  if (!ok) return false;
  EraseFrom(start, mark);
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseModuleSpecifierRest() {
  // After the module name: optional import attributes.
  if ((IsWord(Word::kWith) || IsWord(Word::kAssert)) && !newline_before_) {
    if (!Peek()) return false;
    // Only "{" makes the word the start of attributes. Otherwise it is left unread, and
    // ConsumeSemicolon decides whether the statement can end before it.
    if (peek_token_ == Token::kLeftBrace) {
      if (!Next()) return false;
      if (!ParseObjectLiteral()) return false;
    }
  }
  return ConsumeSemicolon();
}

// `{ a, type B, c as d }` of an import or export. Type-only specifiers are
// blanked with their comma.
template <typename Char>
bool Stripper<Char>::ParseNamedSpecifiers() {
  if (!Next()) return false;  // {
  while (token_ != Token::kRightBrace) {
    // Taken before `type`, so that the blank covers the marker as well as the name.
    uint32_t start = token_start_;
    bool type_only = false;
    if (IsWord(Word::kType)) {
      // `type` marks the specifier type-only unless it is the name itself:
      //   { type }  { type as x }  the binding "type"
      //   { type as }  { type as as x }  { type x }  type-only
      if (!Peek()) return false;
      if (peek_token_ == Token::kIdentifier || peek_token_ == Token::kString) {
        // One token of Peek is not enough here: up to three words after `type` decide, so the
        // scanner runs ahead and is then put back.
        State s = Save();
        if (!Next()) return false;  // past "type"
        if (IsWord(Word::kAs)) {
          if (!Next()) return false;
          if (token_ == Token::kIdentifier || token_ == Token::kString) {
            // { type as x } renames "type"; { type as as x } is type-only.
            if (IsWord(Word::kAs)) {
              if (!Peek()) return false;
              // The second `as` is being looked at. In "{ type as as x }" a name follows it, so
              // the specifier is type-only and imports "as" under the name x. In "{ type as as }"
              // none follows, and the binding "type" is renamed to "as".
              type_only = peek_token_ == Token::kIdentifier ||
                          peek_token_ == Token::kString;
            }
            Restore(s);
            // Restore went back to `type`. It is passed only when it is the marker, so that the
            // code below starts at the imported name in either case.
            if (type_only && !Next()) return false;
          } else {
            // { type as }: a type-only import of "as".
            Restore(s);
            if (!Next()) return false;
            type_only = true;
          }
        } else {
          // Nothing is restored here: the scanner is already past the marker and at the name.
          type_only = true;
        }
      }
    }
    // Names may be strings, as JavaScript allows for module exports that are not identifiers.
    if (token_ != Token::kIdentifier && token_ != Token::kString)
      return Unexpected();
    if (!Next()) return false;
    if (IsWord(Word::kAs)) {
      if (!Next()) return false;
      if (token_ != Token::kIdentifier && token_ != Token::kString)
        return Unexpected();
      if (!Next()) return false;
    }
    bool last = token_ != Token::kComma;
    if (!last && !Next()) return false;
    // With a comma passed, previous_end_ lies after it. "{ type A, b }" loses "type A," and keeps
    // b; in "{ a, type B }" the comma after a stays, which is a legal trailing comma.
    if (type_only) AddBlank(start, previous_end_);
    if (last) break;
  }
  return Expect(Token::kRightBrace);
}

// Sorts out the forms of import after the keyword. `erased` becomes true when the statement is
// removed whole; an import that merely loses some specifiers counts as code.
template <typename Char>
bool Stripper<Char>::ParseImport(uint32_t start, uint32_t mark, bool* erased) {
  *erased = false;
  if (!Next()) return false;  // import
  // An import for its side effects has no bindings and stays as it is.
  if (token_ == Token::kString) {
    if (!Next()) return false;
    if (!ParseModuleSpecifierRest()) return false;
    return true;
  }
  bool type_only = false;
  if (IsWord(Word::kType)) {
    if (!Peek()) return false;
    // "import type { A }", "import type * as N" and "import type A from" are type-only. In "import
    // type, { A } from" the comma shows that `type` is the default binding.
    if (peek_token_ == Token::kLeftBrace || peek_token_ == Token::kStar ||
        (peek_token_ == Token::kIdentifier && peek_word_ != Word::kFrom)) {
      type_only = true;
      if (!Next()) return false;
    } else if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFrom) {
      // `import type from "m"` imports "type"; `import type from from "m"`
      // is a type-only import of "from".
      State s = Save();
      if (!Next()) return false;
      if (!Next()) return false;
      // The two calls above moved from `type` past the first `from`. Another `from` makes that
      // first one a name, and so does "=", as in "import type from = require(...)"; a string there
      // means that "type" itself is imported.
      type_only =
          (token_ == Token::kIdentifier && token_word_ == Word::kFrom) ||
          token_ == Token::kAssign;
      Restore(s);
      // Passes the marker, so the code below sees the same tokens as for an import without it.
      if (type_only && !Next()) return false;
    }
  }
  if (token_ == Token::kIdentifier && token_word_ != Word::kFrom) {
    if (!Next()) return false;
    if (token_ == Token::kAssign) {
      // import x = require("m") / import x = a.b
      if (!Next()) return false;
      bool is_require = IsWord(Word::kRequire);
      // With `type` the import yields types alone and can go without a refusal; otherwise it makes
      // a value that blanking would lose.
      if (!type_only) {
        if (!Refuse(is_require ? "import = require()" : "an import alias",
                    start))
          return false;
      }
      if (!ParseEntityOrRequire()) return false;
      if (!ConsumeSemicolon()) return false;
      EraseFrom(start, mark);
      *erased = true;
      return true;
    }
    // After the default binding and its comma, a "{" or "*" part is expected below.
    if (token_ == Token::kComma && !Next()) return false;
  } else if (IsWord(Word::kFrom)) {
    // `import from from "m"`: the default binding is named "from".
    if (!Peek()) return false;
    if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kFrom &&
        !Next())
      return false;
  }
  if (token_ == Token::kStar) {
    if (!Next()) return false;
    if (!IsWord(Word::kAs)) return Unexpected();
    if (!Next()) return false;
    if (!ExpectIdentifier()) return false;
  } else if (token_ == Token::kLeftBrace) {
    // "import { type A } from "m"" is left with empty braces and is not erased, so the module is
    // still loaded.
    if (!ParseNamedSpecifiers()) return false;
  }
  if (!ParseFromClause(true)) return false;
  if (type_only) {
    // Erases from the `import` keyword through the attributes and the semicolon, all of which have
    // been consumed.
    EraseFrom(start, mark);
    *erased = true;
    return true;
  }
  return true;
}

// `from "m"` and its attributes; without `from`, where it is optional, the
// statement ends.
template <typename Char>
bool Stripper<Char>::ParseFromClause(bool required) {
  // `from` is a contextual word. An import must have it, whereas "export { a }" without it exports
  // local names and just ends.
  if (!IsWord(Word::kFrom)) {
    if (required) return Unexpected();
    return ConsumeSemicolon();
  }
  if (!Next()) return false;
  if (token_ != Token::kString) return Unexpected();
  if (!Next()) return false;
  return ParseModuleSpecifierRest();
}

// `* [as name] from "m"` of an export.
template <typename Char>
bool Stripper<Char>::ParseStarExportRest() {
  // Shared by "export *" and "export type *"; in the second case the caller erases the statement
  // afterwards. The exported name may be a string.
  if (!Next()) return false;  // *
  if (IsWord(Word::kAs)) {
    if (!Next()) return false;
    if (token_ != Token::kIdentifier && token_ != Token::kString)
      return Unexpected();
    if (!Next()) return false;
  }
  return ParseFromClause(true);
}

// Parses what stands right of the "=" in an import alias. `require` counts as the call only with
// "(" after it; otherwise it is the first name of a dotted path such as a.b.
template <typename Char>
bool Stripper<Char>::ParseEntityOrRequire() {
  if (IsWord(Word::kRequire)) {
    if (!Peek()) return false;
    if (peek_token_ == Token::kLeftParen) {
      if (!Next()) return false;
      if (!Next()) return false;
      if (token_ != Token::kString) return Unexpected();
      if (!Next()) return false;
      return Expect(Token::kRightParen);
    }
  }
  if (!ExpectIdentifier()) return false;
  while (token_ == Token::kDot) {
    if (!Next()) return false;
    if (!ExpectIdentifier()) return false;
  }
  return true;
}

// Handles the forms that belong to `export` alone and hands plain declarations to
// ParseKeywordStatement at the end. `start` lies at the `export` keyword, so erasing from it takes
// that keyword along.
template <typename Char>
bool Stripper<Char>::ParseExport(uint32_t start, uint32_t mark, bool* erased) {
  *erased = false;
  if (!Next()) return false;  // export
  if (token_ == Token::kAssign) {
    // "export =" assigns a value to the module, so it is refused; where the parse goes on, the
    // statement is erased.
    if (!Refuse("export =", start)) return false;
    if (!Next()) return false;
    if (!ParseAssignment(false)) return false;
    if (!ConsumeSemicolon()) return false;
    EraseFrom(start, mark);
    *erased = true;
    return true;
  }
  if (token_ == Token::kStar) {
    if (!ParseStarExportRest()) return false;
    return true;
  }
  if (token_ == Token::kLeftBrace) {
    if (!ParseNamedSpecifiers()) return false;
    // The `from` is optional here, and specifiers marked `type` have already been blanked inside
    // the braces.
    if (!ParseFromClause(false)) return false;
    return true;
  }
  if (token_ == Token::kAt && !Refuse("a decorator", token_start_))
    return false;
  if (token_ != Token::kIdentifier) return Unexpected();
  switch (token_word_) {
    case Word::kType:
      if (!Peek()) return false;
      // Only "{" and "*" are dealt with here. "export type A = ..." leaves the switch and is
      // parsed as a type alias by ParseKeywordStatement.
      if (peek_token_ == Token::kLeftBrace || peek_token_ == Token::kStar) {
        // export type { A } [from "m"]; export type * [as N] from "m"
        if (!Next()) return false;
        if (token_ == Token::kStar) {
          if (!ParseStarExportRest()) return false;
        } else {
          if (!ParseNamedSpecifiers()) return false;
          if (!ParseFromClause(false)) return false;
        }
        EraseFrom(start, mark);
        *erased = true;
        return true;
      }
      break;
    case Word::kImport:
      // export import A = B.C
      if (!Refuse("an import alias", start)) return false;
      if (!Next()) return false;
      if (!ExpectIdentifier()) return false;
      if (!Expect(Token::kAssign)) return false;
      if (!ParseEntityOrRequire()) return false;
      if (!ConsumeSemicolon()) return false;
      EraseFrom(start, mark);
      *erased = true;
      return true;
    case Word::kAs:
      // export as namespace N;
      if (!Next()) return false;
      // This form declares a global name for type checking and leaves nothing to run, so it is
      // erased without a refusal.
      if (!IsWord(Word::kNamespace)) return Unexpected();
      if (!Next()) return false;
      if (!ExpectIdentifier()) return false;
      if (!ConsumeSemicolon()) return false;
      EraseFrom(start, mark);
      *erased = true;
      return true;
    case Word::kDefault: {
      if (!Next()) return false;
      uint32_t declaration_start = token_start_;
      if (token_ == Token::kIdentifier) {
        Word word = token_word_;
        if (word == Word::kInterface) {
          if (!Peek()) return false;
          // Without a name on the same line, `interface` is a variable whose value is exported,
          // and it falls through to the expression below.
          if (peek_token_ == Token::kIdentifier && !peek_newline_) {
            if (!ParseInterface()) return false;
            // `start` is at `export`, so "export default" goes together with the interface.
            EraseFrom(start, mark);
            *erased = true;
            return true;
          }
        } else if (word == Word::kAbstract) {
          if (!Peek()) return false;
          if (peek_token_ == Token::kIdentifier && peek_word_ == Word::kClass &&
              !peek_newline_) {
            // No ";" is passed for this blank, because the word stands between "export default"
            // and `class`.
            AddBlank(token_start_, token_end_);
            if (!Next()) return false;
            if (!ParseClass()) return false;
            return true;
          }
        } else if (word == Word::kFunction) {
          // The flag and `start` are passed straight through, so a default overload without a body
          // is erased from `export` on.
          return ParseFunctionDeclaration(start, mark, erased);
        } else if (word == Word::kAsync) {
          if (!Peek()) return false;
          if (peek_token_ == Token::kIdentifier &&
              peek_word_ == Word::kFunction && !peek_newline_) {
            return ParseFunctionDeclaration(start, mark, erased);
          }
        } else if (word == Word::kClass) {
          if (!ParseClass()) return false;
          // Declarations return before the ConsumeSemicolon below, as they need no semicolon after
          // them.
          return true;
        }
      } else if (token_ == Token::kAt) {
        if (!Refuse("a decorator", declaration_start)) return false;
      }
      // A default export takes a single assignment expression; a comma does not continue it.
      if (!ParseAssignment(false)) return false;
      if (!ConsumeSemicolon()) return false;
      return true;
    }
    default:
      break;
  }
  // export <declaration>
  KeywordStatement kind;
  // True tells the abstract class case that `export` stands before the word, so that no ";" is put
  // between them.
  if (!ParseKeywordStatement(&kind, true)) return false;
  // "export foo" is no declaration. The expression was not consumed, so the error falls on its
  // first word.
  if (kind == KeywordStatement::kExpression) return Unexpected();
  // The inner parse may already have erased the declaration from its own first word; erasing again
  // from `start` takes in `export` too.
  if (kind == KeywordStatement::kTypesOnly) EraseFrom(start, mark);
  *erased = kind == KeywordStatement::kTypesOnly;
  return true;
}

// The two forms of text the stripper reads (see the top of this file).
template bool Stripper<char16_t>::ParseStatementList(Token end);
template bool Stripper<char16_t>::ParseBlock();
template bool Stripper<char16_t>::ParseFunctionRest(FunctionTraits traits,
                                                    bool* has_body);
template bool Stripper<char16_t>::IsParameterModifier(Word word);
template bool Stripper<char16_t>::ParseParameters(ParameterList list);
template bool Stripper<char16_t>::ParseBindingTarget();
template bool Stripper<char16_t>::ParseClass();
template bool Stripper<char16_t>::IsIndexSignature(bool* result);
template bool Stripper<char16_t>::ParseIndexSignature();
template bool Stripper<uint8_t>::ParseStatementList(Token end);
template bool Stripper<uint8_t>::ParseBlock();
template bool Stripper<uint8_t>::ParseFunctionRest(FunctionTraits traits,
                                                   bool* has_body);
template bool Stripper<uint8_t>::IsParameterModifier(Word word);
template bool Stripper<uint8_t>::ParseParameters(ParameterList list);
template bool Stripper<uint8_t>::ParseBindingTarget();
template bool Stripper<uint8_t>::ParseClass();
template bool Stripper<uint8_t>::IsIndexSignature(bool* result);
template bool Stripper<uint8_t>::ParseIndexSignature();

}  // namespace sabrel
