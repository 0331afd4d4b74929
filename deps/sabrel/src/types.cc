// The grammar of types.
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

// Reads TypeScript types only to learn where they end: the parse members move the scanner past a
// construct, build nothing and return false on failure. The erase members note where they began,
// run the grammar and record a single blank up to the last token read. ParseType goes down through
// unions, intersections and operators to primary types, and bracketed parts climb back through
// ParseTypeInside. Where a few tokens cannot tell two constructs apart, the code saves the state,
// scans ahead and restores it. The levels share the current token, the blank count and
// no_conditional_types_, which decides who may claim an `extends`.
const char* const kKeywordTypes[] = {
    "any",    "bigint", "boolean", "never",     "null",    "number",
    "object", "string", "symbol",  "undefined", "unknown", "void",
};

}  // namespace

// ---------------------------------------------------------------------------
// Types: read to find where they end; the caller blanks them.

template <typename Char>
bool Stripper<Char>::EraseTypeAnnotation() {
  uint32_t start = token_start_;  // ":"
  uint32_t mark = blank_count_;
  if (!Next()) return false;
  if (!ParseType()) return false;
  // Drops whatever blanks were recorded while the type was read, so that one range covers it and
  // none lies nested inside. previous_end_ is the end of the type's last token, so trivia after
  // the type stays in the text.
  blank_count_ = mark;
  AddBlank(start, previous_end_);
  return true;
}

// Must be called at the "<". In `f<T>(x)` that is offset 1 and the ">" ends at 4, so the blank
// covers 1 up to but not including 4.
template <typename Char>
bool Stripper<Char>::EraseTypeParameters() {
  uint32_t start = token_start_;
  uint32_t mark = blank_count_;
  if (!ParseTypeParameters()) return false;
  blank_count_ = mark;
  AddBlank(start, previous_end_);
  return true;
}

// The loop tests for ">" before each parameter, so a trailing comma is accepted, and so is an
// empty list.
template <typename Char>
bool Stripper<Char>::ParseTypeParameters() {
  if (!Next()) return false;  // <
  while (token_ != Token::kGreater) {
    while (token_ == Token::kIdentifier &&
           (token_word_ == Word::kConst || token_word_ == Word::kIn ||
            token_word_ == Word::kOut)) {
      // The word is a modifier only when another identifier follows. In `<in T>` it is skipped,
      // while in `<out, T>` the comma after `out` leaves it to be read as the parameter's name.
      if (!Peek()) return false;
      if (peek_token_ != Token::kIdentifier) break;
      if (!Next()) return false;
    }
    if (!ExpectIdentifier()) return false;
    if (IsWord(Word::kExtends)) {
      if (!Next()) return false;
      if (!ParseTypeInside()) return false;
    }
    if (token_ == Token::kAssign) {
      if (!Next()) return false;
      if (!ParseTypeInside()) return false;
    }
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kGreater);
}

// Unlike ParseTypeParameters, this reads a type before it looks for the end, so `<>` and a
// trailing comma fail. Nested lists such as `A<B<C>>` close correctly because the scanner hands
// out each ">" as its own token.
template <typename Char>
bool Stripper<Char>::ParseTypeArguments() {
  if (!Next()) return false;  // <
  for (;;) {
    if (!ParseTypeInside()) return false;
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kGreater);
}

// A type in brackets of any kind, where conditional types are allowed again.
template <typename Char>
bool Stripper<Char>::ParseTypeInside() {
  bool saved = no_conditional_types_;
  no_conditional_types_ = false;
  // On failure the flag stays cleared. A caller that tries another reading gets the old value back
  // through Restore(), which covers this flag.
  if (!ParseType()) return false;
  no_conditional_types_ = saved;
  return true;
}

// Function types are read where a union member begins: their return type
// then takes in the rest of the union, as it should.
template <typename Char>
bool Stripper<Char>::ParseType() {
  if (!CheckStack()) return false;
  // Only words without a number of their own take this shortcut, so `keyof` or `typeof` still
  // reach the full grammar. In `x: T = 1` the character after `T` is "=" without a ">" behind it,
  // so the type is the single token.
  if (token_ == Token::kIdentifier && token_word_ == Word::kNone &&
      TypeEndsAfterOneToken()) {
    // `string`, `T`: nothing continues it.
    return Next();
  }
  if (!ParseUnionType()) return false;
  // An `extends` on a new line does not continue the type. While the flag is set, the word is left
  // for the enclosing conditional or `infer` constraint to deal with.
  if (!no_conditional_types_ && !newline_before_ && IsWord(Word::kExtends)) {
    if (!Next()) return false;
    // The type after `extends` is read with conditionals off, so it stops before the "?" that
    // belongs to this conditional. Clearing the flag afterwards restores it exactly, since this
    // branch is entered only when it was false. The last ParseType() call makes chains work: in `A
    // extends B ? C : D extends E ? F : G` the second conditional is the false branch of the
    // first.
    no_conditional_types_ = true;
    if (!ParseType()) return false;
    no_conditional_types_ = false;
    if (!Expect(Token::kQuestion)) return false;
    if (!ParseType()) return false;
    if (!Expect(Token::kColon)) return false;
    if (!ParseType()) return false;
  }
  return true;
}

// A leading "|" is allowed, as in unions written with one member per line. Intersections bind
// tighter: in `A & B | C` the lower level consumes `A & B` and this loop sees the "|".
template <typename Char>
bool Stripper<Char>::ParseUnionType() {
  if (token_ == Token::kBar && !Next()) return false;
  if (!ParseIntersectionType()) return false;
  while (token_ == Token::kBar) {
    if (!Next()) return false;
    if (!ParseIntersectionType()) return false;
  }
  return true;
}

template <typename Char>
inline bool Stripper<Char>::ParseIntersectionType() {
  if (token_ == Token::kAmpersand && !Next()) return false;
  if (!ParseTypeOperator()) return false;
  while (token_ == Token::kAmpersand) {
    if (!Next()) return false;
    if (!ParseTypeOperator()) return false;
  }
  return true;
}

// Tells whether `keyof`, `unique` or `readonly` has an operand. "-" counts for negative number
// literals, "<" and "(" for function types.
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
bool Stripper<Char>::ParseTypeOperator() {
  // Checked here as well as in ParseType, because a run such as `keyof keyof T` recurses through
  // this member alone.
  if (!CheckStack()) return false;
  bool function_type;
  if (!IsStartOfFunctionType(&function_type)) return false;
  if (function_type) return ParseFunctionType();
  if (token_ == Token::kIdentifier) {
    Word word = token_word_;
    if (word == Word::kKeyof || word == Word::kUnique ||
        word == Word::kReadonly) {
      if (!Peek()) return false;
      // Without an operand the word is an ordinary type name, as in `x: unique;`. An identifier on
      // the next line is no operand either, since it may begin the next member or statement.
      if (IsStartOfType(peek_token_) &&
          !(peek_token_ == Token::kIdentifier && peek_newline_)) {
        if (!Next()) return false;
        return ParseTypeOperator();
      }
    } else if (word == Word::kInfer) {
      if (!Peek()) return false;
      if (peek_token_ == Token::kIdentifier) {
        if (!Next()) return false;
        if (!Next()) return false;
        if (IsWord(Word::kExtends)) {
          // `infer U extends C`, unless the `extends` begins a conditional.
          State s = Save();
          if (!Next()) return false;
          bool saved = no_conditional_types_;
          no_conditional_types_ = true;
          bool keep = ParseType();
          // A final error cannot be cured by rewinding, so it goes up at once; any other failure
          // only means that the `extends` was not a constraint.
          if (!keep && final_) return false;
          no_conditional_types_ = saved;
          // With `saved` set, we are inside the operand of an outer `extends`, so a following "?"
          // is the outer one's: `T extends infer U extends string ? X : Y` keeps `string` as the
          // constraint of `U`. With it clear, as in `(infer U extends string ? X : Y)`, the "?"
          // shows that this `extends` begins a conditional, and rewinding lets ParseType read it.
          if (!keep || (!saved && token_ == Token::kQuestion)) Restore(s);
        }
        return true;
      }
    }
  }
  return ParsePostfixType();
}

template <typename Char>
inline bool Stripper<Char>::ParsePostfixType() {
  if (!ParsePrimaryType()) return false;
  // Handles both `T[]` and `T[K]`, repeated as in `T[K][]`. A "[" on a new line is left alone:
  // after `a: T` it may begin the next class member, such as `[key] = 1`.
  while (!newline_before_ && token_ == Token::kLeftBracket) {
    if (!Next()) return false;
    if (token_ != Token::kRightBracket && !ParseTypeInside()) return false;
    if (!Expect(Token::kRightBracket)) return false;
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParsePrimaryType() {
  switch (token_) {
    case Token::kIdentifier: {
      switch (token_word_) {
        case Word::kTypeof:
          if (!Next()) return false;
          if (IsWord(Word::kImport)) {
            if (!ParseImportType()) return false;
          } else {
            if (!ParseEntityName()) return false;
            // A "<" on the next line ends the type instead of opening type arguments.
            if (token_ == Token::kLess && !newline_before_) {
              if (!ParseTypeArguments()) return false;
            }
          }
          return true;
        case Word::kImport:
          return ParseImportType();
        case Word::kAsserts:
          if (!Peek()) return false;
          // With a name on the same line this is `asserts x` or `asserts x is T`. Otherwise
          // `asserts` is itself the name of a type and falls through to the code for names.
          if (peek_token_ == Token::kIdentifier && !peek_newline_) {
            if (!Next()) return false;
            if (!Next()) return false;
            if (IsWord(Word::kIs) && !newline_before_) {
              if (!Next()) return false;
              if (!ParseType()) return false;
            }
            return true;
          }
          break;
        default:
          break;
      }
      // The bounds are kept because Next() moves on, and IsKeywordType needs the text of the name
      // just passed.
      uint32_t name_start = token_start_;
      uint32_t name_end = token_end_;
      if (!Next()) return false;
      if (IsWord(Word::kIs) && !newline_before_) {
        // A type predicate: x is T, this is T.
        if (!Next()) return false;
        return ParseType();
      }
      if (token_ == Token::kLess && IsKeywordType(name_start, name_end)) {
        // `a as number < 1`: keyword types take no type arguments, so the
        // "<" is less-than.
        return true;
      }
      while (token_ == Token::kDot) {
        if (!Next()) return false;
        if (!ExpectIdentifier()) return false;
      }
      if (token_ == Token::kLess && !newline_before_ && !ParseTypeArguments())
        return false;
      return true;
    }
    case Token::kString:
    case Token::kNumber:
    case Token::kTemplate:
      return Next();
    case Token::kMinus:
      if (!Next()) return false;
      if (token_ != Token::kNumber) return Unexpected();
      return Next();
    case Token::kTemplateHead:
      return ParseTemplate(true);
    case Token::kLeftBrace: {
      bool mapped;
      if (!IsStartOfMappedType(&mapped)) return false;
      return mapped ? ParseMappedType() : ParseObjectType();
    }
    case Token::kLeftBracket:
      return ParseTupleType();
    case Token::kLeftParen:
      // ParseTypeOperator has already ruled out a function type, so this "(" only groups.
      if (!Next()) return false;
      if (!ParseTypeInside()) return false;
      return Expect(Token::kRightParen);
    default:
      break;
  }
  return Unexpected();
}

template <typename Char>
bool Stripper<Char>::IsKeywordType(uint32_t start, uint32_t end) {
  // The longest entry of kKeywordTypes is `undefined`, with 9 characters, so longer names are
  // dismissed without a search. Adding a longer word means raising this limit.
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
bool Stripper<Char>::ParseEntityName() {
  if (!ExpectIdentifier()) return false;
  while (token_ == Token::kDot) {
    if (!Next()) return false;
    // A private name may follow a dot, as in `typeof this.#x`, but cannot come first.
    if (token_ != Token::kIdentifier && token_ != Token::kPrivateName)
      return Unexpected();
    if (!Next()) return false;
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseImportType() {
  if (!Next()) return false;  // import
  if (!Expect(Token::kLeftParen)) return false;
  if (token_ != Token::kString) return Unexpected();
  if (!Next()) return false;
  if (token_ == Token::kComma) {
    if (!Next()) return false;
    // The second argument, as in `import("m", { with: {} })`, is read by the expression grammar's
    // object literal; a comma may follow it.
    if (token_ == Token::kLeftBrace && !ParseObjectLiteral()) return false;
    if (token_ == Token::kComma && !Next()) return false;
  }
  if (!Expect(Token::kRightParen)) return false;
  while (token_ == Token::kDot) {
    if (!Next()) return false;
    if (!ExpectIdentifier()) return false;
  }
  if (token_ == Token::kLess && !newline_before_ && !ParseTypeArguments())
    return false;
  return true;
}

// "<", `new` and `abstract new` settle the matter by themselves; only "(" needs a longer scan.
// `abstract` without `new` is a plain type name.
template <typename Char>
bool Stripper<Char>::IsStartOfFunctionType(bool* result) {
  *result = true;
  if (token_ == Token::kLess) return true;
  if (token_ == Token::kLeftParen) return IsParenthesizedFunctionType(result);
  if (token_ == Token::kIdentifier) {
    if (token_word_ == Word::kNew) return true;
    if (token_word_ == Word::kAbstract) {
      if (!Peek()) return false;
      *result = peek_token_ == Token::kIdentifier && peek_word_ == Word::kNew;
      return true;
    }
  }
  *result = false;
  return true;
}

// At "(": does a function type begin here, or a parenthesized type?
template <typename Char>
bool Stripper<Char>::IsParenthesizedFunctionType(bool* result) {
  // The scan below consumes real tokens, so the state is saved first and put back whichever answer
  // it finds.
  State s = Save();
  *result = false;
  auto scan = [&]() -> bool {
    if (!Next()) return false;
    // Neither `()` nor `(...` can begin a parenthesized type.
    if (token_ == Token::kRightParen || token_ == Token::kEllipsis) {
      *result = true;
    } else {
      bool skipped = false;
      while (token_ == Token::kIdentifier && IsParameterModifier(token_word_)) {
        if (!Peek()) return false;
        if (peek_token_ != Token::kIdentifier) break;
        if (!Next()) return false;
      }
      if (token_ == Token::kIdentifier) {
        if (!Next()) return false;
        skipped = true;
      } else if (token_ == Token::kLeftBrace || token_ == Token::kLeftBracket) {
        if (!ParseBindingTarget()) return false;
        skipped = true;
      }
      if (skipped) {
        // After a first name or pattern, these tokens mark a parameter: `(x: T) => U` is decided
        // at the colon. In `(A)` only an arrow after the ")" makes it a function type, and `(A |
        // B)[]` reaches neither case, so the answer stays false.
        if (token_ == Token::kColon || token_ == Token::kComma ||
            token_ == Token::kQuestion || token_ == Token::kAssign) {
          *result = true;
        } else if (token_ == Token::kRightParen) {
          if (!Next()) return false;
          *result = token_ == Token::kArrow;
        }
      }
    }
    return true;
  };
  // A scan that fails without being final leaves the answer false; the text is then read as a
  // parenthesized type, which reports its own error.
  if (!scan() && final_) return false;
  Restore(s);
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseFunctionType() {
  if (IsWord(Word::kAbstract) && !Next()) return false;
  if (IsWord(Word::kNew) && !Next()) return false;
  if (token_ == Token::kLess && !ParseTypeParameters()) return false;
  if (!ParseParameters(ParameterList::kTypeSignature)) return false;
  if (!Expect(Token::kArrow)) return false;
  // The return type may be conditional even where the function type itself stands after an
  // `extends`. It also takes in a whole union: `() => A | B` returns `A | B`.
  return ParseTypeInside();
}

// Looks past "{", an optional sign, `readonly`, "[" and a name for the word `in`: `{ [K in T]: U
// }` is mapped, `{ [key: string]: U }` is not.
template <typename Char>
bool Stripper<Char>::IsStartOfMappedType(bool* result) {
  State s = Save();
  if (!Next()) return false;
  if ((token_ == Token::kPlus || token_ == Token::kMinus) && !Next())
    return false;
  if (IsWord(Word::kReadonly) && !Next()) return false;
  *result = false;
  if (token_ == Token::kLeftBracket) {
    if (!Next()) return false;
    if (token_ == Token::kIdentifier) {
      if (!Next()) return false;
      *result = IsWord(Word::kIn);
    }
  }
  Restore(s);
  return true;
}

// Call only after IsStartOfMappedType has said yes: the word `in` is skipped without a check. The
// signs belong to the modifiers, as in `{ -readonly [K in T]-?: U }`.
template <typename Char>
bool Stripper<Char>::ParseMappedType() {
  if (!Next()) return false;  // {
  if ((token_ == Token::kPlus || token_ == Token::kMinus) && !Next())
    return false;
  if (IsWord(Word::kReadonly) && !Next()) return false;
  if (!Expect(Token::kLeftBracket)) return false;
  if (!ExpectIdentifier()) return false;
  if (!Next()) return false;  // in
  if (!ParseTypeInside()) return false;
  if (IsWord(Word::kAs)) {
    if (!Next()) return false;
    if (!ParseTypeInside()) return false;
  }
  if (!Expect(Token::kRightBracket)) return false;
  if ((token_ == Token::kPlus || token_ == Token::kMinus) && !Next())
    return false;
  if (token_ == Token::kQuestion && !Next()) return false;
  if (token_ == Token::kColon) {
    if (!Next()) return false;
    if (!ParseTypeInside()) return false;
  }
  if ((token_ == Token::kSemicolon || token_ == Token::kComma) && !Next())
    return false;
  return Expect(Token::kRightBrace);
}

template <typename Char>
bool Stripper<Char>::ParseObjectType() {
  if (!Expect(Token::kLeftBrace)) return false;
  while (token_ != Token::kRightBrace) {
    if (!ParseTypeMember()) return false;
    if (token_ == Token::kSemicolon || token_ == Token::kComma) {
      if (!Next()) return false;
    } else if (token_ != Token::kRightBrace && !newline_before_) {
      return Unexpected();
    }
  }
  return Next();
}

// The common tail of call, construct and method signatures. The return type follows a colon, not
// an arrow, and may be absent.
template <typename Char>
bool Stripper<Char>::ParseSignatureRest() {
  if (token_ == Token::kLess && !ParseTypeParameters()) return false;
  if (!ParseParameters(ParameterList::kTypeSignature)) return false;
  if (token_ == Token::kColon) {
    if (!Next()) return false;
    if (!ParseTypeInside()) return false;
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseTypeMember() {
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    return ParseSignatureRest();  // a call signature
  }
  if (IsWord(Word::kNew)) {
    if (!Peek()) return false;
    // Followed by anything else, `new` is a property's name, as in `{ new: T }`.
    if (peek_token_ == Token::kLeftParen || peek_token_ == Token::kLess) {
      if (!Next()) return false;
      return ParseSignatureRest();  // a construct signature
    }
  }
  if (IsWord(Word::kReadonly)) {
    if (!Peek()) return false;
    // `readonly` is a modifier only before a property name on the same line; in `{ readonly: T }`
    // it is the name.
    if (!peek_newline_ && CanStartPropertyName(peek_token_) && !Next())
      return false;
  }
  // A bracket that opens no index signature begins a computed name, which ParsePropertyName reads
  // below.
  if (token_ == Token::kLeftBracket) {
    bool index_signature;
    if (!IsIndexSignature(&index_signature)) return false;
    if (index_signature) return ParseIndexSignature();
  }
  if (IsWord(Word::kGet) || IsWord(Word::kSet)) {
    if (!Peek()) return false;
    // In `get(): T` the "(" cannot begin a property name, so `get` is kept as the name of a
    // method.
    if (CanStartPropertyName(peek_token_) && !Next()) return false;
  }
  if (!ParsePropertyName()) return false;
  if (token_ == Token::kQuestion && !Next()) return false;
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    return ParseSignatureRest();
  }
  if (token_ == Token::kColon) {
    if (!Next()) return false;
    if (!ParseTypeInside()) return false;
  }
  return true;
}

// Testing for "]" before each element admits the empty tuple and a trailing comma.
template <typename Char>
bool Stripper<Char>::ParseTupleType() {
  if (!Next()) return false;  // [
  while (token_ != Token::kRightBracket) {
    if (token_ == Token::kEllipsis && !Next()) return false;
    if (token_ == Token::kIdentifier) {
      // A named member: `name: T` or `name?: T`.
      if (!Peek()) return false;
      if (peek_token_ == Token::kColon) {
        if (!Next()) return false;
        if (!Next()) return false;
      } else if (peek_token_ == Token::kQuestion) {
        // Only the token after the "?" separates `[a?: T]` from `[A?]`. In the second case the
        // state returns to `A`, which is read as a type, and its "?" is consumed after it.
        State s = Save();
        if (!Next()) return false;
        if (!Next()) return false;
        if (token_ == Token::kColon) {
          if (!Next()) return false;
        } else
          Restore(s);
      }
    }
    if (!ParseTypeInside()) return false;
    if (token_ == Token::kQuestion && !Next()) return false;
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kRightBracket);
}

// The two forms of text the stripper reads (see the top of this file).
template bool Stripper<char16_t>::EraseTypeAnnotation();
template bool Stripper<char16_t>::EraseTypeParameters();
template bool Stripper<char16_t>::ParseTypeParameters();
template bool Stripper<char16_t>::ParseTypeArguments();
template bool Stripper<char16_t>::ParseTypeInside();
template bool Stripper<char16_t>::ParseType();
template bool Stripper<char16_t>::ParseObjectType();
// The same seven members for one-byte text; both halves of the list have to change together.
template bool Stripper<uint8_t>::EraseTypeAnnotation();
template bool Stripper<uint8_t>::EraseTypeParameters();
template bool Stripper<uint8_t>::ParseTypeParameters();
template bool Stripper<uint8_t>::ParseTypeArguments();
template bool Stripper<uint8_t>::ParseTypeInside();
template bool Stripper<uint8_t>::ParseType();
template bool Stripper<uint8_t>::ParseObjectType();

}  // namespace sabrel
