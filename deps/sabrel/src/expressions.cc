// The grammar of expressions.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Expressions

template <typename Char>
void Stripper<Char>::ParseExpression(bool no_in) {
  ParseAssignment(no_in);
  while (token_ == C_COMMA) {
    Next();
    ParseAssignment(no_in);
  }
}

template <typename Char>
void Stripper<Char>::ParseAssignment(bool no_in) {
  CheckStack();
  if (((token_ == T_IDENT && token_word_ == 0) || token_ == T_NUM ||
       token_ == T_STR) &&
      ExpressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    Next();
    return;
  }
  if (token_ == T_IDENT) {
    int word = token_word_;
    if (word == W_YIELD && in_generator_) {
      ParseYield(no_in);
      return;
    }
    uint32_t q = AfterTrivia(token_end_);
    if (text_[q] == C_EQ && text_[q + 1] == C_GT && !trivia_newline_) {
      Next();
      Next();
      ParseArrowBody(false, no_in);
      return;
    }
    if (word == W_ASYNC && !trivia_newline_) {
      Peek();
      if (peek_token_ == T_IDENT && peek_word_ != W_FUNCTION) {
        if (TryAsyncSimpleArrow(no_in)) return;
      } else if (peek_token_ == C_LPAREN || peek_token_ == C_LT) {
        if (TryArrow(no_in)) return;
      }
    }
  } else if (token_ == C_LPAREN || token_ == C_LT) {
    if (TryArrow(no_in)) return;
  }
  int64_t start = token_start_;
  ParseConditional(no_in);
  bool assign = IsAssignmentPunctuator(token_);
  if (token_ == C_GT) {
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
  if (token_ == C_STAR) {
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
  if (token_ == P_ARROW && !newline_before_) {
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
  if (token_ == C_LT) return StartsIdentifier(q);
  uint32_t c = text_[q];
  return c == C_RPAREN || c == C_LBRACE || c == C_LBRACKET ||
         (c == C_DOT && text_[q + 1] == C_DOT) || StartsIdentifier(q);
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
int Stripper<Char>::TokenAfterParentheses() {
  int known = paren_after_[token_start_];
  if (known != 0) return known - 2;
  State s = Save();
  int result = kUnknown;
  size_t depth = 0;
  size_t templates = 0;
  try {
    for (;;) {
      int t = token_;
      if (t == C_LPAREN || t == C_LBRACKET || t == C_LBRACE) {
        Put<int64_t>(&open_stack_, depth++,
                     t == C_LPAREN ? static_cast<int64_t>(token_start_) : -1);
      } else if (t == T_TEMPLATE_HEAD) {
        Put<int64_t>(&lookahead_stack_, templates++, depth);
        Put<int64_t>(&open_stack_, depth++, -1);
      } else if (t == C_RBRACE && templates > 0 &&
                 lookahead_stack_[templates - 1] ==
                     static_cast<int64_t>(depth) - 1) {
        RescanTemplateContinuation();
        if (token_ == T_TEMPLATE) {
          templates--;
          depth--;
        }
      } else if (t == C_RPAREN || t == C_RBRACKET || t == C_RBRACE) {
        // An unbalanced closer reads below the stack in the script this
        // came from, where the slot is undefined: no "(" learns anything.
        int64_t open = depth > 0 ? open_stack_[depth - 1] : -1;
        depth--;
        Next();
        int after = newline_before_ && token_ == P_ARROW ? kUnknown : token_;
        if (open >= 0) paren_after_[open] = static_cast<int16_t>(after + 2);
        if (depth == 0) {
          result = after;
          break;
        }
        continue;
      } else if (t == C_SLASH || t == P_SLASHEQ || t == T_EOF) {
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
int Stripper<Char>::TokenAfterTypeList() {
  State s = Save();
  int result = kImpossible;
  int angles = 0;
  int depth = 0;
  try {
    for (;;) {
      int t = token_;
      if (t == C_LT) {
        Put<int64_t>(&open_stack_, angles++, token_start_);
      } else if (t == C_GT) {
        if (--angles == 0) {
          Next();
          result = token_;
          break;
        }
      } else if (t == C_LPAREN || t == C_LBRACKET || t == C_LBRACE) {
        depth++;
      } else if (t == C_RPAREN || t == C_RBRACKET || t == C_RBRACE) {
        if (--depth < 0) break;
      } else if (t == C_SEMI) {
        if (depth == 0) break;
      } else if (t == T_TEMPLATE_HEAD) {
        result = kUnknown;
        break;
      } else if (!(t == T_IDENT || t == T_STR || t == T_NUM ||
                   t == T_TEMPLATE || t == C_DOT || t == C_COMMA ||
                   t == C_BAR || t == C_AMP || t == C_QUESTION ||
                   t == C_COLON || t == P_ARROW || t == C_MINUS ||
                   t == P_ELLIPSIS || t == C_EQ)) {
        break;
      }
      Next();
    }
  } catch (const ParseFailure&) {
  }
  if (result == kImpossible) {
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
  if (IsWord(W_ASYNC)) {
    is_async = true;
    Next();
  }
  int after = kImpossible;
  if (MayBeArrowHead()) {
    after = token_ == C_LPAREN ? TokenAfterParentheses() : TokenAfterTypeList();
  }
  if (after != kUnknown && after != P_ARROW && after != C_COLON &&
      !(after == C_LPAREN && token_ == C_LT)) {
    Restore(s);
    if (!needs_colon) arrow_failed_[start] = 1;
    return false;
  }
  try {
    uint32_t head_start = token_start_;
    if (token_ == C_LT) EraseTypeParameters();
    if (token_ != C_LPAREN) Miss();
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
    if (token_ == C_COLON) {
      uint32_t colon = token_start_;
      uint32_t mark = blank_count_;
      Next();
      ParseType();
      blank_count_ = mark;
      return_type = AddBlank(colon, previous_end_);
    }
    if (token_ != P_ARROW || newline_before_) Miss();
    if (return_type >= 0 && HasLineTerminator(close_paren, token_start_)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks_[return_type * 4 + 3] = C_RPAREN;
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
    if (token_ != C_COLON) Miss();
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
  if (token_ == C_LBRACE) {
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
  if (token_ != C_QUESTION) return;
  Next();
  int64_t saved = conditional_true_start_;
  conditional_true_start_ = token_start_;
  ParseAssignment(false);
  conditional_true_start_ = saved;
  Expect(C_COLON);
  ParseAssignment(no_in);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
template <typename Char>
void Stripper<Char>::ParseBinary(bool no_in) {
  ParseUnary();
  for (;;) {
    if (token_ == T_IDENT) {
      int word = token_word_;
      if ((word == W_AS || word == W_SATISFIES) && !newline_before_) {
        uint32_t start = token_start_;
        uint32_t mark = blank_count_;
        Next();
        if (word == W_AS && IsWord(W_CONST))
          Next();
        else
          ParseType();
        blank_count_ = mark;
        uint32_t index = AddBlank(start, previous_end_);
        if (newline_before_ && ContinuesAcrossLines(token_))
          blanks_[index * 4 + 2] = C_SEMI;
        continue;
      }
      if (word == W_INSTANCEOF || (word == W_IN && !no_in)) {
        Next();
        ParseUnary();
        continue;
      }
      return;
    }
    if (token_ == C_GT) {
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
  if ((token_ == T_IDENT && (token_word_ == 0 || token_word_ == W_THIS)) ||
      token_ == T_NUM || token_ == T_STR) {
    // The usual operand: a name or a literal.
    Next();
    ParseMemberRest(true);
    if ((token_ == P_INC || token_ == P_DEC) && !newline_before_) Next();
    return;
  }
  switch (token_) {
    case C_BANG:
    case C_TILDE:
    case C_PLUS:
    case C_MINUS:
    case P_INC:
    case P_DEC:
      Next();
      ParseUnary();
      return;
    case C_LT: {
      // A type assertion: <T>expr.
      uint32_t start = token_start_;
      uint32_t mark = blank_count_;
      Next();
      if (IsWord(W_CONST))
        Next();
      else
        ParseTypeInside();
      if (token_ != C_GT) Unexpected();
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
      if (text_[operand] == C_LBRACE && operand > 0 &&
          (text_[operand - 1] == C_GT || text_[operand - 1] == ' ' ||
           text_[operand - 1] == '\t')) {
        // `() => <T>{ a: 1 }`: left bare, the object would be read as a
        // block. "(" takes the place of "<", the operand moves one place
        // left over an erased or blank character and ")" follows it, so
        // the code after it keeps its place.
        AddBlank(operand, previous_end_, kMoveIntoParens, start);
      }
      return;
    }
    case T_IDENT:
      switch (token_word_) {
        case W_DELETE:
        case W_VOID:
        case W_TYPEOF:
          Next();
          ParseUnary();
          return;
        case W_AWAIT:
          if (AwaitIsOperator()) {
            Next();
            ParseUnary();
            return;
          }
          break;
      }
      break;
  }
  ParseLeftHandSide();
  if ((token_ == P_INC || token_ == P_DEC) && !newline_before_) Next();
}

template <typename Char>
void Stripper<Char>::ParseLeftHandSide() {
  if (token_ == T_IDENT) {
    switch (token_word_) {
      case W_NEW:
        ParseNew();
        ParseMemberRest(true);
        return;
      case W_SUPER:
        Next();
        ParseMemberRest(true);
        return;
      case W_IMPORT:
        Next();
        if (token_ == C_DOT) {
          Next();
          ExpectIdentifier();
        } else if (token_ == C_LPAREN) {
          ParseArguments();
        } else {
          Unexpected();
        }
        ParseMemberRest(true);
        return;
    }
  }
  ParsePrimary();
  ParseMemberRest(true);
}

template <typename Char>
void Stripper<Char>::ParseNew() {
  CheckStack();
  Next();  // new
  if (token_ == C_DOT) {
    Next();
    ExpectIdentifier();  // new.target
    return;
  }
  if (IsWord(W_NEW)) {
    ParseNew();
  } else if (IsWord(W_IMPORT)) {
    Unexpected();
  } else {
    ParsePrimary();
  }
  ParseMemberRest(false);
  if (token_ == C_LPAREN) ParseArguments();
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
template <typename Char>
void Stripper<Char>::ParseMemberRest(bool allow_call) {
  for (;;) {
    switch (token_) {
      case C_DOT:
        Next();
        if (token_ != T_IDENT && token_ != T_PRIVATE) Unexpected();
        Next();
        break;
      case P_QDOT:
        if (!allow_call) return;
        Next();
        if (token_ == C_LPAREN) {
          ParseArguments();
        } else if (token_ == C_LBRACKET) {
          Next();
          ParseExpression(false);
          Expect(C_RBRACKET);
        } else if (token_ == C_LT) {
          if (!TryTypeArguments()) Unexpected();
        } else if (token_ == T_IDENT || token_ == T_PRIVATE) {
          Next();
        } else {
          Unexpected();
        }
        break;
      case C_LBRACKET:
        Next();
        ParseExpression(false);
        Expect(C_RBRACKET);
        break;
      case T_TEMPLATE:
      case T_TEMPLATE_HEAD:
        ParseTemplate(false);
        break;
      case C_BANG:
        if (newline_before_) return;
        AddBlank(token_start_, token_end_);
        Next();
        break;
      case C_LT:
        if (!TryTypeArguments()) return;
        break;
      case C_LPAREN:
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
  while (token_ != C_RPAREN) {
    if (token_ == P_ELLIPSIS) Next();
    ParseAssignment(false);
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_RPAREN);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
template <typename Char>
bool Stripper<Char>::TryTypeArguments() {
  uint32_t start = token_start_;
  if (type_arguments_failed_[start] == 1) return false;
  if (TokenAfterTypeList() == kImpossible) {
    type_arguments_failed_[start] = 1;
    return false;
  }
  State s = Save();
  uint32_t mark = blank_count_;
  try {
    Next();
    for (;;) {
      ParseTypeInside();
      if (token_ != C_COMMA) break;
      Next();
    }
    if (token_ != C_GT) Miss();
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
    case C_LPAREN:
    case T_TEMPLATE:
    case T_TEMPLATE_HEAD:
      return true;
    case C_LT:
    case C_GT:
    case C_PLUS:
    case C_MINUS:
      return false;
  }
  // ">=" and ">==" are operators, not a closing ">".
  if (token_start_ == greater_end && (token_ == C_EQ || token_ == P_EQ2 ||
                                      token_ == P_EQ3 || token_ == P_ARROW)) {
    return false;
  }
  if (newline_before_) return true;
  if (IsBinaryPunctuator(token_)) return true;
  if (token_ == T_IDENT &&
      (token_word_ == W_IN || token_word_ == W_INSTANCEOF ||
       token_word_ == W_AS || token_word_ == W_SATISFIES)) {
    return true;
  }
  return !IsStartOfExpression(token_);
}

template <typename Char>
void Stripper<Char>::ParsePrimary() {
  switch (token_) {
    case T_IDENT:
      switch (token_word_) {
        case W_FUNCTION:
          ParseFunction(true);
          return;
        case W_ASYNC:
          Peek();
          if (peek_token_ == T_IDENT && peek_word_ == W_FUNCTION &&
              !peek_newline_) {
            ParseFunction(true);
            return;
          }
          break;
        case W_CLASS:
          ParseClass();
          return;
      }
      Next();
      return;
    case T_NUM:
    case T_STR:
    case T_PRIVATE:
      Next();
      return;
    case T_TEMPLATE:
    case T_TEMPLATE_HEAD:
      ParseTemplate(false);
      return;
    case C_SLASH:
    case P_SLASHEQ:
      RescanRegex();
      Next();
      return;
    case C_LPAREN:
      Next();
      ParseExpression(false);
      Expect(C_RPAREN);
      return;
    case C_LBRACKET:
      ParseArrayLiteral();
      return;
    case C_LBRACE:
      ParseObjectLiteral();
      return;
    case C_AT:
      Refuse("a decorator", token_start_);
      break;
  }
  Unexpected();
}

// [async] function [*] [name] and the rest; false for a signature
// without a body.
template <typename Char>
bool Stripper<Char>::ParseFunction(bool body_required) {
  bool is_async = false;
  if (IsWord(W_ASYNC)) {
    is_async = true;
    Next();
  }
  Next();  // function
  bool is_generator = false;
  if (token_ == C_STAR) {
    is_generator = true;
    Next();
  }
  if (token_ == T_IDENT) Next();
  return ParseFunctionRest(is_async, is_generator, body_required, false);
}

// A template literal (or template literal type, `types`).
template <typename Char>
void Stripper<Char>::ParseTemplate(bool types) {
  if (token_ == T_TEMPLATE) {
    Next();
    return;
  }
  for (;;) {
    Next();
    if (types)
      ParseTypeInside();
    else
      ParseExpression(false);
    if (token_ != C_RBRACE) Unexpected();
    RescanTemplateContinuation();
    if (token_ == T_TEMPLATE) {
      Next();
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::ParseArrayLiteral() {
  Next();  // [
  while (token_ != C_RBRACKET) {
    if (token_ == C_COMMA) {
      Next();
      continue;
    }
    if (token_ == P_ELLIPSIS) Next();
    ParseAssignment(false);
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_RBRACKET);
}

template <typename Char>
void Stripper<Char>::ParseObjectLiteral() {
  Next();  // {
  while (token_ != C_RBRACE) {
    if (token_ == P_ELLIPSIS) {
      Next();
      ParseAssignment(false);
    } else {
      ParseObjectMember();
    }
    if (token_ != C_COMMA) break;
    Next();
  }
  Expect(C_RBRACE);
}

// `async`, `*`, `get` or `set` before the name of a method: their flags.
template <typename Char>
int Stripper<Char>::ParseMethodPrefix() {
  int flags = 0;
  if (IsWord(W_ASYNC)) {
    Peek();
    if (!peek_newline_ &&
        (CanStartPropertyName(peek_token_) || peek_token_ == C_STAR)) {
      flags |= kAsync;
      Next();
    }
  }
  if (token_ == C_STAR) {
    flags |= kGenerator;
    Next();
  }
  if (flags == 0 && (IsWord(W_GET) || IsWord(W_SET))) {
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
  bool was_name = token_ == T_IDENT;
  ParsePropertyName();
  if (token_ == C_LPAREN || token_ == C_LT) {
    ParseFunctionRest((prefix & kAsync) != 0, (prefix & kGenerator) != 0, true,
                      false);
    return;
  }
  if (prefix != 0) Unexpected();
  if (token_ == C_COLON) {
    Next();
    ParseAssignment(false);
  } else if (was_name && token_ == C_EQ) {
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
    case T_IDENT:
    case T_STR:
    case T_NUM:
    case T_PRIVATE:
      Next();
      return;
    case C_LBRACKET:
      Next();
      ParseAssignment(false);
      Expect(C_RBRACKET);
      return;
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
