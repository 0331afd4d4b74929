// The grammar of expressions.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Expressions

template <typename Char>
void Stripper<Char>::ParseExpression(bool no_in) {
  ParseAssignment(no_in);
  while (token_ == Token::kComma) {
    Next();
    ParseAssignment(no_in);
  }
}

template <typename Char>
void Stripper<Char>::ParseAssignment(bool no_in) {
  CheckStack();
  if (((token_ == Token::kIdentifier && token_word_ == Word::kNone) ||
       token_ == Token::kNumber || token_ == Token::kString) &&
      ExpressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    Next();
    return;
  }
  if (token_ == Token::kIdentifier) {
    Word word = token_word_;
    if (word == Word::kYield && in_generator_) {
      ParseYield(no_in);
      return;
    }
    uint32_t q = AfterTrivia(token_end_);
    if (text_[q] == '=' && text_[q + 1] == '>' && !trivia_newline_) {
      Next();
      Next();
      ParseArrowBody(false, no_in);
      return;
    }
    if (word == Word::kAsync && !trivia_newline_) {
      Peek();
      if (peek_token_ == Token::kIdentifier && peek_word_ != Word::kFunction) {
        if (TryAsyncSimpleArrow(no_in)) return;
      } else if (peek_token_ == Token::kLeftParen ||
                 peek_token_ == Token::kLess) {
        if (TryArrow(no_in)) return;
      }
    }
  } else if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    if (TryArrow(no_in)) return;
  }
  int64_t start = token_start_;
  ParseConditional(no_in);
  bool assign = IsAssignmentPunctuator(token_);
  if (token_ == Token::kGreater) {
    int n = GreaterOperator();
    if (n < 0) {
      ConsumeOperatorOfLength(-n);
      assign = false;
      if (conditional_true_start_ == start)
        conditional_true_start_ = token_start_;
      ParseAssignment(no_in);
      return;
    }
  }
  if (assign) {
    Next();
    if (conditional_true_start_ == start)
      conditional_true_start_ = token_start_;
    ParseAssignment(no_in);
  }
}

template <typename Char>
void Stripper<Char>::ParseYield(bool no_in) {
  Next();
  if (newline_before_) return;
  if (token_ == Token::kStar) {
    Next();
    ParseAssignment(no_in);
    return;
  }
  if (IsStartOfExpression(token_)) {
    restricted_start_ = token_start_;
    ParseAssignment(no_in);
  }
}

template <typename Char>
bool Stripper<Char>::TryAsyncSimpleArrow(bool no_in) {
  State s = Save();
  Next();  // async
  Next();  // the parameter
  if (token_ == Token::kArrow && !newline_before_) {
    Next();
    ParseArrowBody(true, no_in);
    return true;
  }
  Restore(s);
  return false;
}

// Whether an arrow function may begin at "(" or "<" (after `async`): a
// cheap test that spares most parenthesized expressions the attempt.
template <typename Char>
bool Stripper<Char>::MayBeArrowHead() {
  uint32_t q = AfterTrivia(token_end_);
  if (token_ == Token::kLess) return StartsIdentifier(q);
  uint32_t c = text_[q];
  return c == ')' || c == '{' || c == '[' ||
         (c == '.' && text_[q + 1] == '.') || StartsIdentifier(q);
}

template <typename T>
inline void Put(std::vector<T>* stack, size_t index, T value) {
  if (stack->size() <= index) stack->resize(index + 64);
  (*stack)[index] = value;
}

// At "(": the token after the matching ")", or kUnknown when a "/" comes
// first (a regular expression or a division: only parsing tells). Every
// "(" passed on the way learns its own answer too, so nested parentheses
// are counted once.
template <typename Char>
Token Stripper<Char>::TokenAfterParentheses() {
  int known = paren_after_[token_start_];
  if (known != 0) return static_cast<Token>(known - 2);
  State s = Save();
  Token result = Token::kUnknown;
  size_t depth = 0;
  size_t templates = 0;
  try {
    for (;;) {
      Token t = token_;
      if (t == Token::kLeftParen || t == Token::kLeftBracket ||
          t == Token::kLeftBrace) {
        Put<int64_t>(
            &open_stack_, depth++,
            t == Token::kLeftParen ? static_cast<int64_t>(token_start_) : -1);
      } else if (t == Token::kTemplateHead) {
        Put<int64_t>(&lookahead_stack_, templates++, depth);
        Put<int64_t>(&open_stack_, depth++, -1);
      } else if (t == Token::kRightBrace && templates > 0 &&
                 lookahead_stack_[templates - 1] ==
                     static_cast<int64_t>(depth) - 1) {
        RescanTemplateContinuation();
        if (token_ == Token::kTemplate) {
          templates--;
          depth--;
        }
      } else if (t == Token::kRightParen || t == Token::kRightBracket ||
                 t == Token::kRightBrace) {
        // An unbalanced closer reads below the stack in the script this
        // came from, where the slot is undefined: no "(" learns anything.
        int64_t open = depth > 0 ? open_stack_[depth - 1] : -1;
        depth--;
        Next();
        Token after = newline_before_ && token_ == Token::kArrow
                          ? Token::kUnknown
                          : token_;
        if (open >= 0)
          paren_after_[open] =
              static_cast<int16_t>(static_cast<int>(after) + 2);
        if (depth == 0) {
          result = after;
          break;
        }
        continue;
      } else if (t == Token::kSlash || t == Token::kSlashAssign ||
                 t == Token::kEnd) {
        break;
      }
      Next();
    }
  } catch (const ParseFailure&) {
  }
  Restore(s);
  return result;
}

// At "<": the token after the matching ">" when everything up to it may
// be a list of types (or of type parameters, with "=" defaults), or
// kUnknown; kImpossible when it cannot be one. Then every "<" on the way
// still open cannot begin one either: a chain of comparisons is counted
// once.
template <typename Char>
Token Stripper<Char>::TokenAfterTypeList() {
  State s = Save();
  Token result = Token::kImpossible;
  int angles = 0;
  int depth = 0;
  try {
    for (;;) {
      Token t = token_;
      if (t == Token::kLess) {
        Put<int64_t>(&open_stack_, angles++, token_start_);
      } else if (t == Token::kGreater) {
        if (--angles == 0) {
          Next();
          result = token_;
          break;
        }
      } else if (t == Token::kLeftParen || t == Token::kLeftBracket ||
                 t == Token::kLeftBrace) {
        depth++;
      } else if (t == Token::kRightParen || t == Token::kRightBracket ||
                 t == Token::kRightBrace) {
        if (--depth < 0) break;
      } else if (t == Token::kSemicolon) {
        if (depth == 0) break;
      } else if (t == Token::kTemplateHead) {
        result = Token::kUnknown;
        break;
      } else if (!(t == Token::kIdentifier || t == Token::kString ||
                   t == Token::kNumber || t == Token::kTemplate ||
                   t == Token::kDot || t == Token::kComma || t == Token::kBar ||
                   t == Token::kAmpersand || t == Token::kQuestion ||
                   t == Token::kColon || t == Token::kArrow ||
                   t == Token::kMinus || t == Token::kEllipsis ||
                   t == Token::kAssign)) {
        break;
      }
      Next();
    }
  } catch (const ParseFailure&) {
  }
  if (result == Token::kImpossible) {
    for (int i = 0; i < angles; i++) type_arguments_failed_[open_stack_[i]] = 1;
  }
  Restore(s);
  return result;
}

template <typename Char>
bool Stripper<Char>::TryArrow(bool no_in) {
  uint32_t start = token_start_;
  if (arrow_failed_[start] == 1) return false;
  // Inside a conditional's true branch `a ? (b): c => d` is no arrow with
  // a return type unless a ":" follows the whole arrow function.
  bool needs_colon = conditional_true_start_ == start;
  State s = Save();
  bool is_async = false;
  int64_t return_type = -1;
  if (IsWord(Word::kAsync)) {
    is_async = true;
    Next();
  }
  Token after = Token::kImpossible;
  if (MayBeArrowHead()) {
    after = token_ == Token::kLeftParen ? TokenAfterParentheses()
                                        : TokenAfterTypeList();
  }
  if (after != Token::kUnknown && after != Token::kArrow &&
      after != Token::kColon &&
      !(after == Token::kLeftParen && token_ == Token::kLess)) {
    Restore(s);
    if (!needs_colon) arrow_failed_[start] = 1;
    return false;
  }
  try {
    uint32_t head_start = token_start_;
    if (token_ == Token::kLess) EraseTypeParameters();
    if (token_ != Token::kLeftParen) Miss();
    if ((is_async || start == restricted_start_) &&
        head_start != token_start_ &&
        HasLineTerminator(head_start, token_start_)) {
      // Erasing the type parameters would leave a line break where none
      // may be: after `async`, `return`, `throw` or `yield`.
      FinalError(Outcome::kSyntaxError,
                 u"Line break after erased type parameters changes the meaning",
                 head_start);
    }
    ParseParameters(0);
    uint32_t close_paren = previous_end_ - 1;
    if (token_ == Token::kColon) {
      uint32_t colon = token_start_;
      uint32_t mark = blank_count_;
      Next();
      ParseType();
      blank_count_ = mark;
      return_type = AddBlank(colon, previous_end_);
    }
    if (token_ != Token::kArrow || newline_before_) Miss();
    if (return_type >= 0 && HasLineTerminator(close_paren, token_start_)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks_[return_type * 4 + 3] = ')';
      AddBlank(close_paren, close_paren + 1);
    }
  } catch (const ParseFailure&) {
    Restore(s);
    if (!needs_colon) arrow_failed_[start] = 1;
    return false;
  }
  Next();  // =>
  if (!needs_colon || return_type < 0) {
    ParseArrowBody(is_async, no_in);
    return true;
  }
  try {
    ParseArrowBody(is_async, no_in);
    if (token_ != Token::kColon) Miss();
  } catch (const ParseFailure&) {
    Restore(s);
    return false;
  }
  return true;
}

template <typename Char>
void Stripper<Char>::ParseArrowBody(bool is_async, bool no_in) {
  bool saved_async = in_async_;
  bool saved_generator = in_generator_;
  in_async_ = is_async;
  in_generator_ = false;
  if (token_ == Token::kLeftBrace) {
    function_depth_++;
    ParseBlock();
    function_depth_--;
  } else {
    ParseAssignment(no_in);
  }
  in_async_ = saved_async;
  in_generator_ = saved_generator;
}

template <typename Char>
void Stripper<Char>::ParseConditional(bool no_in) {
  ParseBinary(no_in);
  if (token_ != Token::kQuestion) return;
  Next();
  int64_t saved = conditional_true_start_;
  conditional_true_start_ = token_start_;
  ParseAssignment(false);
  conditional_true_start_ = saved;
  Expect(Token::kColon);
  ParseAssignment(no_in);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
template <typename Char>
void Stripper<Char>::ParseBinary(bool no_in) {
  ParseUnary();
  for (;;) {
    if (token_ == Token::kIdentifier) {
      Word word = token_word_;
      if ((word == Word::kAs || word == Word::kSatisfies) && !newline_before_) {
        uint32_t start = token_start_;
        uint32_t mark = blank_count_;
        Next();
        if (word == Word::kAs && IsWord(Word::kConst))
          Next();
        else
          ParseType();
        blank_count_ = mark;
        uint32_t index = AddBlank(start, previous_end_);
        if (newline_before_ && ContinuesAcrossLines(token_))
          blanks_[index * 4 + 2] = ';';
        continue;
      }
      if (word == Word::kInstanceof || (word == Word::kIn && !no_in)) {
        Next();
        ParseUnary();
        continue;
      }
      return;
    }
    if (token_ == Token::kGreater) {
      int n = GreaterOperator();
      if (n < 0) return;  // >>= and >>>= assign
      ConsumeOperatorOfLength(n);
      ParseUnary();
      continue;
    }
    if (!IsBinaryPunctuator(token_)) return;
    Next();
    ParseUnary();
  }
}

template <typename Char>
bool Stripper<Char>::AwaitIsOperator() {
  if (in_async_) return true;
  if (function_depth_ > 0) return false;
  // Top level: an operator in a module. A script would call a function
  // named await, which blanks the same.
  Peek();
  return !peek_newline_ && IsStartOfExpression(peek_token_);
}

template <typename Char>
void Stripper<Char>::ParseUnary() {
  CheckStack();
  if ((token_ == Token::kIdentifier &&
       (token_word_ == Word::kNone || token_word_ == Word::kThis)) ||
      token_ == Token::kNumber || token_ == Token::kString) {
    // The usual operand: a name or a literal.
    Next();
    ParseMemberRest(true);
    if ((token_ == Token::kIncrement || token_ == Token::kDecrement) &&
        !newline_before_)
      Next();
    return;
  }
  switch (token_) {
    case Token::kBang:
    case Token::kTilde:
    case Token::kPlus:
    case Token::kMinus:
    case Token::kIncrement:
    case Token::kDecrement:
      Next();
      ParseUnary();
      return;
    case Token::kLess: {
      // A type assertion: <T>expr.
      uint32_t start = token_start_;
      uint32_t mark = blank_count_;
      Next();
      if (IsWord(Word::kConst))
        Next();
      else
        ParseTypeInside();
      if (token_ != Token::kGreater) Unexpected();
      Next();
      blank_count_ = mark;
      AddBlank(start, previous_end_);
      if (start == restricted_start_ &&
          HasLineTerminator(start, token_start_)) {
        FinalError(
            Outcome::kSyntaxError,
            u"Line break after an erased type assertion changes the meaning",
            start);
      }
      uint32_t operand = token_start_;
      ParseUnary();
      if (text_[operand] == '{' && operand > 0 &&
          (text_[operand - 1] == '>' || text_[operand - 1] == ' ' ||
           text_[operand - 1] == '\t')) {
        // `() => <T>{ a: 1 }`: left bare, the object would be read as a
        // block. "(" takes the place of "<", the operand moves one place
        // left over an erased or blank character and ")" follows it, so
        // the code after it keeps its place.
        AddBlank(operand, previous_end_, kMoveIntoParens, start);
      }
      return;
    }
    case Token::kIdentifier:
      switch (token_word_) {
        case Word::kDelete:
        case Word::kVoid:
        case Word::kTypeof:
          Next();
          ParseUnary();
          return;
        case Word::kAwait:
          if (AwaitIsOperator()) {
            Next();
            ParseUnary();
            return;
          }
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  ParseLeftHandSide();
  if ((token_ == Token::kIncrement || token_ == Token::kDecrement) &&
      !newline_before_)
    Next();
}

template <typename Char>
void Stripper<Char>::ParseLeftHandSide() {
  if (token_ == Token::kIdentifier) {
    switch (token_word_) {
      case Word::kNew:
        ParseNew();
        ParseMemberRest(true);
        return;
      case Word::kSuper:
        Next();
        ParseMemberRest(true);
        return;
      case Word::kImport:
        Next();
        if (token_ == Token::kDot) {
          Next();
          ExpectIdentifier();
        } else if (token_ == Token::kLeftParen) {
          ParseArguments();
        } else {
          Unexpected();
        }
        ParseMemberRest(true);
        return;
      default:
        break;
    }
  }
  ParsePrimary();
  ParseMemberRest(true);
}

template <typename Char>
void Stripper<Char>::ParseNew() {
  CheckStack();
  Next();  // new
  if (token_ == Token::kDot) {
    Next();
    ExpectIdentifier();  // new.target
    return;
  }
  if (IsWord(Word::kNew)) {
    ParseNew();
  } else if (IsWord(Word::kImport)) {
    Unexpected();
  } else {
    ParsePrimary();
  }
  ParseMemberRest(false);
  if (token_ == Token::kLeftParen) ParseArguments();
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
template <typename Char>
void Stripper<Char>::ParseMemberRest(bool allow_call) {
  for (;;) {
    switch (token_) {
      case Token::kDot:
        Next();
        if (token_ != Token::kIdentifier && token_ != Token::kPrivateName)
          Unexpected();
        Next();
        break;
      case Token::kQuestionDot:
        if (!allow_call) return;
        Next();
        if (token_ == Token::kLeftParen) {
          ParseArguments();
        } else if (token_ == Token::kLeftBracket) {
          Next();
          ParseExpression(false);
          Expect(Token::kRightBracket);
        } else if (token_ == Token::kLess) {
          if (!TryTypeArguments()) Unexpected();
        } else if (token_ == Token::kIdentifier ||
                   token_ == Token::kPrivateName) {
          Next();
        } else {
          Unexpected();
        }
        break;
      case Token::kLeftBracket:
        Next();
        ParseExpression(false);
        Expect(Token::kRightBracket);
        break;
      case Token::kTemplate:
      case Token::kTemplateHead:
        ParseTemplate(false);
        break;
      case Token::kBang:
        if (newline_before_) return;
        AddBlank(token_start_, token_end_);
        Next();
        break;
      case Token::kLess:
        if (!TryTypeArguments()) return;
        break;
      case Token::kLeftParen:
        if (!allow_call) return;
        ParseArguments();
        break;
      default:
        return;
    }
  }
}

template <typename Char>
void Stripper<Char>::ParseArguments() {
  Next();  // (
  while (token_ != Token::kRightParen) {
    if (token_ == Token::kEllipsis) Next();
    ParseAssignment(false);
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightParen);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
template <typename Char>
bool Stripper<Char>::TryTypeArguments() {
  uint32_t start = token_start_;
  if (type_arguments_failed_[start] == 1) return false;
  if (TokenAfterTypeList() == Token::kImpossible) {
    type_arguments_failed_[start] = 1;
    return false;
  }
  State s = Save();
  uint32_t mark = blank_count_;
  try {
    Next();
    for (;;) {
      ParseTypeInside();
      if (token_ != Token::kComma) break;
      Next();
    }
    if (token_ != Token::kGreater) Miss();
    uint32_t end = token_end_;
    Next();
    if (!CanFollowTypeArguments(end)) Miss();
  } catch (const ParseFailure&) {
    Restore(s);
    type_arguments_failed_[start] = 1;
    return false;
  }
  blank_count_ = mark;
  AddBlank(start, previous_end_);
  return true;
}

template <typename Char>
bool Stripper<Char>::CanFollowTypeArguments(uint32_t greater_end) {
  switch (token_) {
    case Token::kLeftParen:
    case Token::kTemplate:
    case Token::kTemplateHead:
      return true;
    case Token::kLess:
    case Token::kGreater:
    case Token::kPlus:
    case Token::kMinus:
      return false;
    default:
      break;
  }
  // ">=" and ">==" are operators, not a closing ">".
  if (token_start_ == greater_end &&
      (token_ == Token::kAssign || token_ == Token::kEqual ||
       token_ == Token::kStrictEqual || token_ == Token::kArrow)) {
    return false;
  }
  if (newline_before_) return true;
  if (IsBinaryPunctuator(token_)) return true;
  if (token_ == Token::kIdentifier &&
      (token_word_ == Word::kIn || token_word_ == Word::kInstanceof ||
       token_word_ == Word::kAs || token_word_ == Word::kSatisfies)) {
    return true;
  }
  return !IsStartOfExpression(token_);
}

template <typename Char>
void Stripper<Char>::ParsePrimary() {
  switch (token_) {
    case Token::kIdentifier:
      switch (token_word_) {
        case Word::kFunction:
          ParseFunction(true);
          return;
        case Word::kAsync:
          Peek();
          if (peek_token_ == Token::kIdentifier &&
              peek_word_ == Word::kFunction && !peek_newline_) {
            ParseFunction(true);
            return;
          }
          break;
        case Word::kClass:
          ParseClass();
          return;
        default:
          break;
      }
      Next();
      return;
    case Token::kNumber:
    case Token::kString:
    case Token::kPrivateName:
      Next();
      return;
    case Token::kTemplate:
    case Token::kTemplateHead:
      ParseTemplate(false);
      return;
    case Token::kSlash:
    case Token::kSlashAssign:
      RescanRegex();
      Next();
      return;
    case Token::kLeftParen:
      Next();
      ParseExpression(false);
      Expect(Token::kRightParen);
      return;
    case Token::kLeftBracket:
      ParseArrayLiteral();
      return;
    case Token::kLeftBrace:
      ParseObjectLiteral();
      return;
    case Token::kAt:
      Refuse("a decorator", token_start_);
      break;
    default:
      break;
  }
  Unexpected();
}

// [async] function [*] [name] and the rest; false for a signature
// without a body.
template <typename Char>
bool Stripper<Char>::ParseFunction(bool body_required) {
  bool is_async = false;
  if (IsWord(Word::kAsync)) {
    is_async = true;
    Next();
  }
  Next();  // function
  bool is_generator = false;
  if (token_ == Token::kStar) {
    is_generator = true;
    Next();
  }
  if (token_ == Token::kIdentifier) Next();
  return ParseFunctionRest(is_async, is_generator, body_required, false);
}

// A template literal (or template literal type, `types`).
template <typename Char>
void Stripper<Char>::ParseTemplate(bool types) {
  if (token_ == Token::kTemplate) {
    Next();
    return;
  }
  for (;;) {
    Next();
    if (types)
      ParseTypeInside();
    else
      ParseExpression(false);
    if (token_ != Token::kRightBrace) Unexpected();
    RescanTemplateContinuation();
    if (token_ == Token::kTemplate) {
      Next();
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::ParseArrayLiteral() {
  Next();  // [
  while (token_ != Token::kRightBracket) {
    if (token_ == Token::kComma) {
      Next();
      continue;
    }
    if (token_ == Token::kEllipsis) Next();
    ParseAssignment(false);
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightBracket);
}

template <typename Char>
void Stripper<Char>::ParseObjectLiteral() {
  Next();  // {
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEllipsis) {
      Next();
      ParseAssignment(false);
    } else {
      ParseObjectMember();
    }
    if (token_ != Token::kComma) break;
    Next();
  }
  Expect(Token::kRightBrace);
}

// `async`, `*`, `get` or `set` before the name of a method: their flags.
template <typename Char>
int Stripper<Char>::ParseMethodPrefix() {
  int flags = 0;
  if (IsWord(Word::kAsync)) {
    Peek();
    if (!peek_newline_ &&
        (CanStartPropertyName(peek_token_) || peek_token_ == Token::kStar)) {
      flags |= kAsync;
      Next();
    }
  }
  if (token_ == Token::kStar) {
    flags |= kGenerator;
    Next();
  }
  if (flags == 0 && (IsWord(Word::kGet) || IsWord(Word::kSet))) {
    Peek();
    if (CanStartPropertyName(peek_token_)) {
      flags |= kAccessor;
      Next();
    }
  }
  return flags;
}

template <typename Char>
void Stripper<Char>::ParseObjectMember() {
  int prefix = ParseMethodPrefix();
  bool was_name = token_ == Token::kIdentifier;
  ParsePropertyName();
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    ParseFunctionRest((prefix & kAsync) != 0, (prefix & kGenerator) != 0, true,
                      false);
    return;
  }
  if (prefix != 0) Unexpected();
  if (token_ == Token::kColon) {
    Next();
    ParseAssignment(false);
  } else if (was_name && token_ == Token::kAssign) {
    // { a = 1 } in a destructuring assignment.
    Next();
    ParseAssignment(false);
  } else if (!was_name) {
    Unexpected();
  }
}

template <typename Char>
void Stripper<Char>::ParsePropertyName() {
  switch (token_) {
    case Token::kIdentifier:
    case Token::kString:
    case Token::kNumber:
    case Token::kPrivateName:
      Next();
      return;
    case Token::kLeftBracket:
      Next();
      ParseAssignment(false);
      Expect(Token::kRightBracket);
      return;
    default:
      break;
  }
  Unexpected();
}

// The two forms of text the stripper reads.
template void Stripper<char16_t>::ParseExpression(bool no_in);
template void Stripper<char16_t>::ParseAssignment(bool no_in);
template void Stripper<char16_t>::ParseLeftHandSide();
template bool Stripper<char16_t>::ParseFunction(bool body_required);
template void Stripper<char16_t>::ParseTemplate(bool types);
template void Stripper<char16_t>::ParseObjectLiteral();
template int Stripper<char16_t>::ParseMethodPrefix();
template void Stripper<char16_t>::ParsePropertyName();
template void Stripper<uint8_t>::ParseExpression(bool no_in);
template void Stripper<uint8_t>::ParseAssignment(bool no_in);
template void Stripper<uint8_t>::ParseLeftHandSide();
template bool Stripper<uint8_t>::ParseFunction(bool body_required);
template void Stripper<uint8_t>::ParseTemplate(bool types);
template void Stripper<uint8_t>::ParseObjectLiteral();
template int Stripper<uint8_t>::ParseMethodPrefix();
template void Stripper<uint8_t>::ParsePropertyName();

}  // namespace sabrel
