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
  while (token_ != Token::kGreater) {
    while (token_ == Token::kIdentifier &&
           (token_word_ == Word::kConst || token_word_ == Word::kIn ||
            token_word_ == Word::kOut)) {
      Peek();
      if (peek_token_ != Token::kIdentifier) break;
      Next();
    }
    ExpectIdentifier();
    if (IsWord(Word::kExtends)) {
      Next();
      ParseTypeInside();
    }
    if (token_ == Token::kAssign) {
      Next();
      ParseTypeInside();
    }
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kGreater);
}

template <typename Char>
void Stripper<Char>::ParseTypeArguments() {
  Next();  // <
  for (;;) {
    ParseTypeInside();
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kGreater);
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
  if (token_ == Token::kIdentifier && token_word_ == Word::kNone &&
      TypeEndsAfterOneToken()) {
    // `string`, `T`: nothing continues it.
    Next();
    return;
  }
  ParseUnionType();
  if (!no_conditional_types_ && !newline_before_ && IsWord(Word::kExtends)) {
    Next();
    no_conditional_types_ = true;
    ParseType();
    no_conditional_types_ = false;
    Expect(Token::kQuestion);
    ParseType();
    Expect(Token::kColon);
    ParseType();
  }
}

template <typename Char>
void Stripper<Char>::ParseUnionType() {
  if (token_ == Token::kBar) Next();
  ParseIntersectionType();
  while (token_ == Token::kBar) {
    Next();
    ParseIntersectionType();
  }
}

template <typename Char>
void Stripper<Char>::ParseIntersectionType() {
  if (token_ == Token::kAmpersand) Next();
  ParseTypeOperator();
  while (token_ == Token::kAmpersand) {
    Next();
    ParseTypeOperator();
  }
}

template <typename Char>
bool Stripper<Char>::IsStartOfType(Token t) {
  return t == Token::kIdentifier || t == Token::kString ||
         t == Token::kNumber || t == Token::kTemplate ||
         t == Token::kTemplateHead || t == Token::kLeftBrace ||
         t == Token::kLeftBracket || t == Token::kLeftParen ||
         t == Token::kLess || t == Token::kBar || t == Token::kAmpersand ||
         t == Token::kMinus;
}

template <typename Char>
void Stripper<Char>::ParseTypeOperator() {
  CheckStack();
  if (IsStartOfFunctionType()) {
    ParseFunctionType();
    return;
  }
  if (token_ == Token::kIdentifier) {
    Word word = token_word_;
    if (word == Word::kKeyof || word == Word::kUnique ||
        word == Word::kReadonly) {
      Peek();
      if (IsStartOfType(peek_token_) &&
          !(peek_token_ == Token::kIdentifier && peek_newline_)) {
        Next();
        ParseTypeOperator();
        return;
      }
    } else if (word == Word::kInfer) {
      Peek();
      if (peek_token_ == Token::kIdentifier) {
        Next();
        Next();
        if (IsWord(Word::kExtends)) {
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
          if (!keep || (!saved && token_ == Token::kQuestion)) Restore(s);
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
  while (!newline_before_ && token_ == Token::kLeftBracket) {
    Next();
    if (token_ != Token::kRightBracket) ParseTypeInside();
    Expect(Token::kRightBracket);
  }
}

template <typename Char>
void Stripper<Char>::ParsePrimaryType() {
  switch (token_) {
    case Token::kIdentifier: {
      switch (token_word_) {
        case Word::kTypeof:
          Next();
          if (IsWord(Word::kImport)) {
            ParseImportType();
          } else {
            ParseEntityName();
            if (token_ == Token::kLess && !newline_before_)
              ParseTypeArguments();
          }
          return;
        case Word::kImport:
          ParseImportType();
          return;
        case Word::kAsserts:
          Peek();
          if (peek_token_ == Token::kIdentifier && !peek_newline_) {
            Next();
            Next();
            if (IsWord(Word::kIs) && !newline_before_) {
              Next();
              ParseType();
            }
            return;
          }
          break;
        default:
          break;
      }
      uint32_t name_start = token_start_;
      uint32_t name_end = token_end_;
      Next();
      if (IsWord(Word::kIs) && !newline_before_) {
        // A type predicate: x is T, this is T.
        Next();
        ParseType();
        return;
      }
      if (token_ == Token::kLess && IsKeywordType(name_start, name_end)) {
        // `a as number < 1`: keyword types take no type arguments, so the
        // "<" is less-than.
        return;
      }
      while (token_ == Token::kDot) {
        Next();
        ExpectIdentifier();
      }
      if (token_ == Token::kLess && !newline_before_) ParseTypeArguments();
      return;
    }
    case Token::kString:
    case Token::kNumber:
    case Token::kTemplate:
      Next();
      return;
    case Token::kMinus:
      Next();
      if (token_ != Token::kNumber) Unexpected();
      Next();
      return;
    case Token::kTemplateHead:
      ParseTemplate(true);
      return;
    case Token::kLeftBrace:
      if (IsStartOfMappedType())
        ParseMappedType();
      else
        ParseObjectType();
      return;
    case Token::kLeftBracket:
      ParseTupleType();
      return;
    case Token::kLeftParen:
      Next();
      ParseTypeInside();
      Expect(Token::kRightParen);
      return;
    default:
      break;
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
  while (token_ == Token::kDot) {
    Next();
    if (token_ != Token::kIdentifier && token_ != Token::kPrivateName)
      Unexpected();
    Next();
  }
}

template <typename Char>
void Stripper<Char>::ParseImportType() {
  Next();  // import
  Expect(Token::kLeftParen);
  if (token_ != Token::kString) Unexpected();
  Next();
  if (token_ == Token::kComma) {
    Next();
    if (token_ == Token::kLeftBrace) ParseObjectLiteral();
    if (token_ == Token::kComma) Next();
  }
  Expect(Token::kRightParen);
  while (token_ == Token::kDot) {
    Next();
    ExpectIdentifier();
  }
  if (token_ == Token::kLess && !newline_before_) ParseTypeArguments();
}

template <typename Char>
bool Stripper<Char>::IsStartOfFunctionType() {
  if (token_ == Token::kLess) return true;
  if (token_ == Token::kLeftParen) return IsParenthesizedFunctionType();
  if (token_ == Token::kIdentifier) {
    if (token_word_ == Word::kNew) return true;
    if (token_word_ == Word::kAbstract) {
      Peek();
      return peek_token_ == Token::kIdentifier && peek_word_ == Word::kNew;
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
    if (token_ == Token::kRightParen || token_ == Token::kEllipsis) {
      result = true;
    } else {
      bool skipped = false;
      while (token_ == Token::kIdentifier && IsParameterModifier(token_word_)) {
        Peek();
        if (peek_token_ != Token::kIdentifier) break;
        Next();
      }
      if (token_ == Token::kIdentifier) {
        Next();
        skipped = true;
      } else if (token_ == Token::kLeftBrace || token_ == Token::kLeftBracket) {
        ParseBindingTarget();
        skipped = true;
      }
      if (skipped) {
        if (token_ == Token::kColon || token_ == Token::kComma ||
            token_ == Token::kQuestion || token_ == Token::kAssign) {
          result = true;
        } else if (token_ == Token::kRightParen) {
          Next();
          result = token_ == Token::kArrow;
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
  if (IsWord(Word::kAbstract)) Next();
  if (IsWord(Word::kNew)) Next();
  if (token_ == Token::kLess) ParseTypeParameters();
  ParseParameters(2);
  Expect(Token::kArrow);
  ParseTypeInside();
}

template <typename Char>
bool Stripper<Char>::IsStartOfMappedType() {
  State s = Save();
  Next();
  if (token_ == Token::kPlus || token_ == Token::kMinus) Next();
  if (IsWord(Word::kReadonly)) Next();
  bool result = false;
  if (token_ == Token::kLeftBracket) {
    Next();
    if (token_ == Token::kIdentifier) {
      Next();
      result = IsWord(Word::kIn);
    }
  }
  Restore(s);
  return result;
}

template <typename Char>
void Stripper<Char>::ParseMappedType() {
  Next();  // {
  if (token_ == Token::kPlus || token_ == Token::kMinus) Next();
  if (IsWord(Word::kReadonly)) Next();
  Expect(Token::kLeftBracket);
  ExpectIdentifier();
  Next();  // in
  ParseTypeInside();
  if (IsWord(Word::kAs)) {
    Next();
    ParseTypeInside();
  }
  Expect(Token::kRightBracket);
  if (token_ == Token::kPlus || token_ == Token::kMinus) Next();
  if (token_ == Token::kQuestion) Next();
  if (token_ == Token::kColon) {
    Next();
    ParseTypeInside();
  }
  if (token_ == Token::kSemicolon || token_ == Token::kComma) Next();
  Expect(Token::kRightBrace);
}

template <typename Char>
void Stripper<Char>::ParseObjectType() {
  Expect(Token::kLeftBrace);
  while (token_ != Token::kRightBrace) {
    ParseTypeMember();
    if (token_ == Token::kSemicolon || token_ == Token::kComma) {
      Next();
    } else if (token_ != Token::kRightBrace && !newline_before_) {
      Unexpected();
    }
  }
  Next();
}

template <typename Char>
void Stripper<Char>::ParseSignatureRest() {
  if (token_ == Token::kLess) ParseTypeParameters();
  ParseParameters(2);
  if (token_ == Token::kColon) {
    Next();
    ParseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::ParseTypeMember() {
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    ParseSignatureRest();  // a call signature
    return;
  }
  if (IsWord(Word::kNew)) {
    Peek();
    if (peek_token_ == Token::kLeftParen || peek_token_ == Token::kLess) {
      Next();
      ParseSignatureRest();  // a construct signature
      return;
    }
  }
  if (IsWord(Word::kReadonly)) {
    Peek();
    if (!peek_newline_ && CanStartPropertyName(peek_token_)) Next();
  }
  if (token_ == Token::kLeftBracket && IsIndexSignature()) {
    ParseIndexSignature();
    return;
  }
  if (IsWord(Word::kGet) || IsWord(Word::kSet)) {
    Peek();
    if (CanStartPropertyName(peek_token_)) Next();
  }
  ParsePropertyName();
  if (token_ == Token::kQuestion) Next();
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    ParseSignatureRest();
    return;
  }
  if (token_ == Token::kColon) {
    Next();
    ParseTypeInside();
  }
}

template <typename Char>
void Stripper<Char>::ParseTupleType() {
  Next();  // [
  while (token_ != Token::kRightBracket) {
    if (token_ == Token::kEllipsis) Next();
    if (token_ == Token::kIdentifier) {
      // A named member: `name: T` or `name?: T`.
      Peek();
      if (peek_token_ == Token::kColon) {
        Next();
        Next();
      } else if (peek_token_ == Token::kQuestion) {
        State s = Save();
        Next();
        Next();
        if (token_ == Token::kColon)
          Next();
        else
          Restore(s);
      }
    }
    ParseTypeInside();
    if (token_ == Token::kQuestion) Next();
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightBracket);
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
