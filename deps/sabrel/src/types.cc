// The grammar of types.

#include <cstring>

#include "stripper.h"

namespace sabrel {

namespace {

const char* const kKeywordTypes[] = {
    "any",    "bigint", "boolean", "never",     "null",    "number",
    "object", "string", "symbol",  "undefined", "unknown", "void",
};

}  // namespace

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
    while (tok == T_IDENT &&
           (tokWord == W_CONST || tokWord == W_IN || tokWord == W_OUT)) {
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
      if (isStartOfMappedType())
        parseMappedType();
      else
        parseObjectType();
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
    while (k < length && ch_[start + k] == static_cast<unsigned char>(name[k]))
      k++;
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
        if (tok == C_COLON || tok == C_COMMA || tok == C_QUESTION ||
            tok == C_EQ) {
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
        if (tok == C_COLON)
          next();
        else
          restore(s);
      }
    }
    parseTypeInside();
    if (tok == C_QUESTION) next();
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

// The two forms of text the stripper reads.
template void Stripper<char16_t>::eraseTypeAnnotation();
template void Stripper<char16_t>::eraseTypeParameters();
template void Stripper<char16_t>::parseTypeParameters();
template void Stripper<char16_t>::parseTypeArguments();
template void Stripper<char16_t>::parseTypeInside();
template void Stripper<char16_t>::parseType();
template void Stripper<char16_t>::parseObjectType();
template void Stripper<uint8_t>::eraseTypeAnnotation();
template void Stripper<uint8_t>::eraseTypeParameters();
template void Stripper<uint8_t>::parseTypeParameters();
template void Stripper<uint8_t>::parseTypeArguments();
template void Stripper<uint8_t>::parseTypeInside();
template void Stripper<uint8_t>::parseType();
template void Stripper<uint8_t>::parseObjectType();

}  // namespace sabrel
