// The grammar of statements, declarations, classes and modules.

#include "stripper.h"

namespace sabrel {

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
        if (peekTok == T_IDENT && peekWord == W_ENUM)
          return parseEnum(start, mark);
      }
      parseVariableStatement();
      return 0;
    case W_LET: {
      uint32_t q = afterTrivia(tokEnd);
      uint32_t c = ch_[q];
      if (c == C_LBRACKET || c == C_LBRACE ||
          (startsIdentifier(q) && c != 105)) {
        parseVariableStatement();
        return 0;
      }
      if (c == 105) {
        // let in / let instanceof use a variable named let.
        peek();
        if (peekTok == T_IDENT && peekWord != W_IN &&
            peekWord != W_INSTANCEOF) {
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
      if (peekNl ||
          !(peekTok == T_IDENT || (tokWord == W_MODULE && peekTok == T_STR))) {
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
      if (peekNl || peekTok != T_IDENT || !isDeclarationKeyword(peekWord))
        return -1;
      return parseDeclare(start, mark);
    case W_ABSTRACT:
      peek();
      if (peekNl || peekTok != T_IDENT || peekWord != W_CLASS) return -1;
      addBlank(tokStart, tokEnd, exported ? 0 : C_SEMI);
      next();
      parseClass();
      return 0;
  }
  if (ch_[afterTrivia(tokEnd)] == C_COLON && tokWord != W_YIELD &&
      tokWord != W_AWAIT) {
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
      declaration =
          peekTok == T_IDENT || peekTok == C_LBRACKET || peekTok == C_LBRACE;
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
  while (tok == T_IDENT && isClassModifier(tokWord) &&
         modifierApplies(tokWord)) {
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

// The two forms of text the stripper reads.
template void Stripper<char16_t>::parseStatementList(int end);
template void Stripper<char16_t>::parseBlock();
template bool Stripper<char16_t>::parseFunctionRest(bool isAsync,
                                                    bool isGenerator,
                                                    bool bodyRequired,
                                                    bool isConstructor);
template bool Stripper<char16_t>::isParameterModifier(int word);
template void Stripper<char16_t>::parseParameters(int mode);
template void Stripper<char16_t>::parseBindingTarget();
template void Stripper<char16_t>::parseClass();
template bool Stripper<char16_t>::isIndexSignature();
template void Stripper<char16_t>::parseIndexSignature();
template void Stripper<uint8_t>::parseStatementList(int end);
template void Stripper<uint8_t>::parseBlock();
template bool Stripper<uint8_t>::parseFunctionRest(bool isAsync,
                                                   bool isGenerator,
                                                   bool bodyRequired,
                                                   bool isConstructor);
template bool Stripper<uint8_t>::isParameterModifier(int word);
template void Stripper<uint8_t>::parseParameters(int mode);
template void Stripper<uint8_t>::parseBindingTarget();
template void Stripper<uint8_t>::parseClass();
template bool Stripper<uint8_t>::isIndexSignature();
template void Stripper<uint8_t>::parseIndexSignature();

}  // namespace sabrel
