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
void Stripper<Char>::EraseTypeAnnotation() {
  uint32_t start = token_start_;  // ":"
  uint32_t mark = blank_count_;
  Next();
  ParseType();
  blank_count_ = mark;
  AddBlank(start, previous_end_);
}

template <typename Char>
void Stripper<Char>::EraseTypeParameters() {
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  ParseTypeParameters();
  blank_count_ = mark;
  AddBlank(start, previous_end_);
}

template <typename Char>
void Stripper<Char>::ParseTypeParameters() {
  Next();  // <
  while (token_ != C_GT) {
    while (token_ == T_IDENT && (token_word_ == W_CONST ||
                                 token_word_ == W_IN || token_word_ == W_OUT)) {
      Peek();
      if (peek_token_ != T_IDENT) break;
      Next();
    }
    ExpectIdentifier();
    if (IsWord(W_EXTENDS)) {
      Next();
      ParseTypeInside();
    }
    if (token_ == C_EQ) {
      Next();
      ParseTypeInside();
    }
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_GT);
}

template <typename Char>
void Stripper<Char>::ParseTypeArguments() {
  Next();  // <
  for (;;) {
    ParseTypeInside();
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_GT);
}

// A type in brackets of any kind, where conditional types are allowed again.
template <typename Char>
void Stripper<Char>::ParseTypeInside() {
  bool saved = no_conditional_types_;
  no_conditional_types_ = false;
  ParseType();
  no_conditional_types_ = saved;
}

// Function types are read where a union member begins: their return type
// then takes in the rest of the union, as it should.
template <typename Char>
void Stripper<Char>::ParseType() {
  CheckStack();
  if (token_ == T_IDENT && token_word_ == 0 && TypeEndsAfterOneToken()) {
    // `string`, `T`: nothing continues it.
    Next();
    return;
  }
  ParseUnionType();
  if (!no_conditional_types_ && !newline_before_ && IsWord(W_EXTENDS)) {
    Next();
    no_conditional_types_ = true;
    ParseType();
    no_conditional_types_ = false;
    Expect(C_QUESTION);
    ParseType();
    Expect(C_COLON);
    ParseType();
  }
}

template <typename Char>
void Stripper<Char>::ParseUnionType() {
  if (token_ == C_BAR) Next();
  ParseIntersectionType();
  while (token_ == C_BAR) {
    Next();
    ParseIntersectionType();
  }
}

template <typename Char>
void Stripper<Char>::ParseIntersectionType() {
  if (token_ == C_AMP) Next();
  ParseTypeOperator();
  while (token_ == C_AMP) {
    Next();
    ParseTypeOperator();
  }
}

template <typename Char>
bool Stripper<Char>::IsStartOfType(int t) {
  return t == T_IDENT || t == T_STR || t == T_NUM || t == T_TEMPLATE ||
         t == T_TEMPLATE_HEAD || t == C_LBRACE || t == C_LBRACKET ||
         t == C_LPAREN || t == C_LT || t == C_BAR || t == C_AMP || t == C_MINUS;
}

template <typename Char>
void Stripper<Char>::ParseTypeOperator() {
  CheckStack();
  if (IsStartOfFunctionType()) {
    ParseFunctionType();
    return;
  }
  if (token_ == T_IDENT) {
    int word = token_word_;
    if (word == W_KEYOF || word == W_UNIQUE || word == W_READONLY) {
      Peek();
      if (IsStartOfType(peek_token_) &&
          !(peek_token_ == T_IDENT && peek_newline_)) {
        Next();
        ParseTypeOperator();
        return;
      }
    } else if (word == W_INFER) {
      Peek();
      if (peek_token_ == T_IDENT) {
        Next();
        Next();
        if (IsWord(W_EXTENDS)) {
          // `infer U extends C`, unless the `extends` begins a conditional.
          State s = Save();
          Next();
          bool saved = no_conditional_types_;
          no_conditional_types_ = true;
          bool keep = true;
          try {
            ParseType();
          } catch (const ParseFailure&) {
            keep = false;
          }
          no_conditional_types_ = saved;
          if (!keep || (!saved && token_ == C_QUESTION)) Restore(s);
        }
        return;
      }
    }
  }
  ParsePostfixType();
}

template <typename Char>
void Stripper<Char>::ParsePostfixType() {
  ParsePrimaryType();
  while (!newline_before_ && token_ == C_LBRACKET) {
    Next();
    if (token_ != C_RBRACKET) ParseTypeInside();
    Expect(C_RBRACKET);
  }
}

template <typename Char>
void Stripper<Char>::ParsePrimaryType() {
  switch (token_) {
    case T_IDENT: {
      switch (token_word_) {
        case W_TYPEOF:
          Next();
          if (IsWord(W_IMPORT)) {
            ParseImportType();
          } else {
            ParseEntityName();
            if (token_ == C_LT && !newline_before_) ParseTypeArguments();
          }
          return;
        case W_IMPORT:
          ParseImportType();
          return;
        case W_ASSERTS:
          Peek();
          if (peek_token_ == T_IDENT && !peek_newline_) {
            Next();
            Next();
            if (IsWord(W_IS) && !newline_before_) {
              Next();
              ParseType();
            }
            return;
          }
          break;
      }
      uint32_t name_start = token_start_;
      uint32_t name_end = token_end_;
      Next();
      if (IsWord(W_IS) && !newline_before_) {
        // A type predicate: x is T, this is T.
        Next();
        ParseType();
        return;
      }
      if (token_ == C_LT && IsKeywordType(name_start, name_end)) {
        // `a as number < 1`: keyword types take no type arguments, so the
        // "<" is less-than.
        return;
      }
      while (token_ == C_DOT) {
        Next();
        ExpectIdentifier();
      }
      if (token_ == C_LT && !newline_before_) ParseTypeArguments();
      return;
    }
    case T_STR:
    case T_NUM:
    case T_TEMPLATE:
      Next();
      return;
    case C_MINUS:
      Next();
      if (token_ != T_NUM) Unexpected();
      Next();
      return;
    case T_TEMPLATE_HEAD:
      ParseTemplate(true);
      return;
    case C_LBRACE:
      if (IsStartOfMappedType())
        ParseMappedType();
      else
        ParseObjectType();
      return;
    case C_LBRACKET:
      ParseTupleType();
      return;
    case C_LPAREN:
      Next();
      ParseTypeInside();
      Expect(C_RPAREN);
      return;
  }
  Unexpected();
}

template <typename Char>
bool Stripper<Char>::IsKeywordType(uint32_t start, uint32_t end) {
  if (end - start > 9) return false;
  if (end > length_) end = length_;
  for (const char* name : kKeywordTypes) {
    size_t length = strlen(name);
    if (length != end - start) continue;
    size_t k = 0;
    while (k < length &&
           text_[start + k] == static_cast<unsigned char>(name[k]))
      k++;
    if (k == length) return true;
  }
  return false;
}

template <typename Char>
void Stripper<Char>::ParseEntityName() {
  ExpectIdentifier();
  while (token_ == C_DOT) {
    Next();
    if (token_ != T_IDENT && token_ != T_PRIVATE) Unexpected();
    Next();
  }
}

template <typename Char>
void Stripper<Char>::ParseImportType() {
  Next();  // import
  Expect(C_LPAREN);
  if (token_ != T_STR) Unexpected();
  Next();
  if (token_ == C_COMMA) {
    Next();
    if (token_ == C_LBRACE) ParseObjectLiteral();
    if (token_ == C_COMMA) Next();
  }
  Expect(C_RPAREN);
  while (token_ == C_DOT) {
    Next();
    ExpectIdentifier();
  }
  if (token_ == C_LT && !newline_before_) ParseTypeArguments();
}

template <typename Char>
bool Stripper<Char>::IsStartOfFunctionType() {
  if (token_ == C_LT) return true;
  if (token_ == C_LPAREN) return IsParenthesizedFunctionType();
  if (token_ == T_IDENT) {
    if (token_word_ == W_NEW) return true;
    if (token_word_ == W_ABSTRACT) {
      Peek();
      return peek_token_ == T_IDENT && peek_word_ == W_NEW;
    }
  }
  return false;
}

// At "(": does a function type begin here, or a parenthesized type?
template <typename Char>
bool Stripper<Char>::IsParenthesizedFunctionType() {
  State s = Save();
  bool result = false;
  try {
    Next();
    if (token_ == C_RPAREN || token_ == P_ELLIPSIS) {
      result = true;
    } else {
      bool skipped = false;
      while (token_ == T_IDENT && IsParameterModifier(token_word_)) {
        Peek();
        if (peek_token_ != T_IDENT) break;
        Next();
      }
      if (token_ == T_IDENT) {
        Next();
        skipped = true;
      } else if (token_ == C_LBRACE || token_ == C_LBRACKET) {
        ParseBindingTarget();
        skipped = true;
      }
      if (skipped) {
        if (token_ == C_COLON || token_ == C_COMMA || token_ == C_QUESTION ||
            token_ == C_EQ) {
          result = true;
        } else if (token_ == C_RPAREN) {
          Next();
          result = token_ == P_ARROW;
        }
      }
    }
  } catch (const ParseFailure&) {
  }
  Restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::ParseFunctionType() {
  if (IsWord(W_ABSTRACT)) Next();
  if (IsWord(W_NEW)) Next();
  if (token_ == C_LT) ParseTypeParameters();
  ParseParameters(2);
  Expect(P_ARROW);
  ParseTypeInside();
}

template <typename Char>
bool Stripper<Char>::IsStartOfMappedType() {
  State s = Save();
  Next();
  if (token_ == C_PLUS || token_ == C_MINUS) Next();
  if (IsWord(W_READONLY)) Next();
  bool result = false;
  if (token_ == C_LBRACKET) {
    Next();
    if (token_ == T_IDENT) {
      Next();
      result = IsWord(W_IN);
    }
  }
  Restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::ParseMappedType() {
  Next();  // {
  if (token_ == C_PLUS || token_ == C_MINUS) Next();
  if (IsWord(W_READONLY)) Next();
  Expect(C_LBRACKET);
  ExpectIdentifier();
  Next();  // in
  ParseTypeInside();
  if (IsWord(W_AS)) {
    Next();
    ParseTypeInside();
  }
  Expect(C_RBRACKET);
  if (token_ == C_PLUS || token_ == C_MINUS) Next();
  if (token_ == C_QUESTION) Next();
  if (token_ == C_COLON) {
    Next();
    ParseTypeInside();
  }
  if (token_ == C_SEMI || token_ == C_COMMA) Next();
  Expect(C_RBRACE);
}

template <typename Char>
void Stripper<Char>::ParseObjectType() {
  Expect(C_LBRACE);
  while (token_ != C_RBRACE) {
    ParseTypeMember();
    if (token_ == C_SEMI || token_ == C_COMMA) {
      Next();
    } else if (token_ != C_RBRACE && !newline_before_) {
      Unexpected();
    }
  }
  Next();
}

template <typename Char>
void Stripper<Char>::ParseSignatureRest() {
  if (token_ == C_LT) ParseTypeParameters();
  ParseParameters(2);
  if (token_ == C_COLON) {
    Next();
    ParseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::ParseTypeMember() {
  if (token_ == C_LPAREN || token_ == C_LT) {
    ParseSignatureRest();  // a call signature
    return;
  }
  if (IsWord(W_NEW)) {
    Peek();
    if (peek_token_ == C_LPAREN || peek_token_ == C_LT) {
      Next();
      ParseSignatureRest();  // a construct signature
      return;
    }
  }
  if (IsWord(W_READONLY)) {
    Peek();
    if (!peek_newline_ && CanStartPropertyName(peek_token_)) Next();
  }
  if (token_ == C_LBRACKET && IsIndexSignature()) {
    ParseIndexSignature();
    return;
  }
  if (IsWord(W_GET) || IsWord(W_SET)) {
    Peek();
    if (CanStartPropertyName(peek_token_)) Next();
  }
  ParsePropertyName();
  if (token_ == C_QUESTION) Next();
  if (token_ == C_LPAREN || token_ == C_LT) {
    ParseSignatureRest();
    return;
  }
  if (token_ == C_COLON) {
    Next();
    ParseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::ParseTupleType() {
  Next();  // [
  while (token_ != C_RBRACKET) {
    if (token_ == P_ELLIPSIS) Next();
    if (token_ == T_IDENT) {
      // A named member: `name: T` or `name?: T`.
      Peek();
      if (peek_token_ == C_COLON) {
        Next();
        Next();
      } else if (peek_token_ == C_QUESTION) {
        State s = Save();
        Next();
        Next();
        if (token_ == C_COLON)
          Next();
        else
          Restore(s);
      }
    }
    ParseTypeInside();
    if (token_ == C_QUESTION) Next();
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_RBRACKET);
}

// The two forms of text the stripper reads.
template void Stripper<char16_t>::EraseTypeAnnotation();
template void Stripper<char16_t>::EraseTypeParameters();
template void Stripper<char16_t>::ParseTypeParameters();
template void Stripper<char16_t>::ParseTypeArguments();
template void Stripper<char16_t>::ParseTypeInside();
template void Stripper<char16_t>::ParseType();
template void Stripper<char16_t>::ParseObjectType();
template void Stripper<uint8_t>::EraseTypeAnnotation();
template void Stripper<uint8_t>::EraseTypeParameters();
template void Stripper<uint8_t>::ParseTypeParameters();
template void Stripper<uint8_t>::ParseTypeArguments();
template void Stripper<uint8_t>::ParseTypeInside();
template void Stripper<uint8_t>::ParseType();
template void Stripper<uint8_t>::ParseObjectType();

}  // namespace sabrel
