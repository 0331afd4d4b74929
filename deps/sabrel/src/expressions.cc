// The grammar of expressions.
//
// Kept by hand: the list at the end of this file instantiates, for both
// forms of text, each member of Stripper defined here that another file
// calls. A member defined here and missing from it links in no file
// (an "undefined reference to sabrel::Stripper<...>" at link time): add a
// line for both Char types beside the others.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Expressions

template <typename Char>
bool Stripper<Char>::ParseExpression(bool no_in) {
  // no_in travels down to ParseBinary, which then stops at the word `in`, as the head of a `for (x
  // in y)` loop needs. Brackets, call arguments and a conditional's true branch pass false again,
  // since `in` is an operator there.
  if (!ParseAssignment(no_in)) return false;
  while (token_ == Token::kComma) {
    if (!Next()) return false;
    if (!ParseAssignment(no_in)) return false;
  }
  return true;
}

// One assignment expression, tried in order: a lone token, yield, the arrow forms, then a
// conditional with an optional assignment operator. Arrows must come before ParseConditional,
// which would take "(a, b)" for a parenthesized expression and stop at "=>".
template <typename Char>
bool Stripper<Char>::ParseAssignment(bool no_in) {
  // The grammar recurses through here for nested arguments, literals and bodies, so this is one of
  // the places where the depth is tested.
  if (!CheckStack()) return false;
  if (((token_ == Token::kIdentifier && token_word_ == Word::kNone) ||
       token_ == Token::kNumber || token_ == Token::kString) &&
      ExpressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    return Next();
  }
  if (token_ == Token::kIdentifier) {
    Word word = token_word_;
    if (word == Word::kYield && in_generator_) {
      return ParseYield(no_in);
    }
    // AfterTrivia also sets trivia_newline_, which both this test and the `async` test below read.
    // Another call to it in between would change what they see. Looking at text_ directly settles
    // `x => ...` without scanning a token.
    uint32_t q = AfterTrivia(token_end_);
    if (text_[q] == '=' && text_[q + 1] == '>' && !trivia_newline_) {
      if (!Next()) return false;
      if (!Next()) return false;
      return ParseArrowBody(false, no_in);
    }
    if (word == Word::kAsync && !trivia_newline_) {
      if (!Peek()) return false;
      bool done = false;
      // `async x => ...` goes to TryAsyncSimpleArrow and `async (` or `async <` to TryArrow.
      // `async function` is left to ParsePrimary. When neither finds an arrow, `async` is parsed
      // below as an ordinary name or call.
      if (peek_token_ == Token::kIdentifier && peek_word_ != Word::kFunction) {
        if (!TryAsyncSimpleArrow(no_in, &done)) return false;
      } else if (peek_token_ == Token::kLeftParen ||
                 peek_token_ == Token::kLess) {
        if (!TryArrow(no_in, &done)) return false;
      }
      if (done) return true;
    }
  } else if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    bool done;
    if (!TryArrow(no_in, &done)) return false;
    if (done) return true;
  }
  // Kept to learn later whether this assignment began right at a conditional's true branch, the
  // offset held in conditional_true_start_.
  int64_t start = token_start_;
  if (!ParseConditional(no_in)) return false;
  bool assign = IsAssignmentPunctuator(token_);
  if (token_ == Token::kGreater) {
    // The scanner gives ">" alone, and GreaterOperator joins it with what follows. A negative
    // result is an assignment operator and its magnitude the length, so ">>=" comes back as -3 and
    // three units are consumed.
    int n = GreaterOperator();
    if (n < 0) {
      if (!ConsumeOperatorOfLength(-n)) return false;
      assign = false;
      // The right side of the assignment now stands where the true branch stood. In `a ? b = (c):
      // d => e` the "(c)" must obey the same colon rule in TryArrow as it would directly after
      // "?".
      if (conditional_true_start_ == start)
        conditional_true_start_ = token_start_;
      return ParseAssignment(no_in);
    }
  }
  if (assign) {
    if (!Next()) return false;
    if (conditional_true_start_ == start)
      conditional_true_start_ = token_start_;
    if (!ParseAssignment(no_in)) return false;
  }
  return true;
}

// `yield` alone is complete when a line break or a token that cannot start an expression follows.
// `yield*` requires an operand, so it goes on to ParseAssignment without that test.
template <typename Char>
bool Stripper<Char>::ParseYield(bool no_in) {
  if (!Next()) return false;
  if (newline_before_) return true;
  if (token_ == Token::kStar) {
    if (!Next()) return false;
    return ParseAssignment(no_in);
  }
  if (IsStartOfExpression(token_)) {
    // A line break right after `yield` would end it. Marking where the operand begins lets
    // TryArrow and the type assertion in ParseUnary refuse an erasure there that would leave such
    // a break.
    restricted_start_ = token_start_;
    if (!ParseAssignment(no_in)) return false;
  }
  return true;
}

// Reads two tokens ahead to see whether "=>" follows on the same line. If not, as in `async as T`,
// it rewinds to `async` and leaves done false, so the caller parses the name in the ordinary way.
template <typename Char>
bool Stripper<Char>::TryAsyncSimpleArrow(bool no_in, bool* done) {
  State s = Save();
  if (!Next()) return false;  // async
  if (!Next()) return false;  // the parameter
  *done = token_ == Token::kArrow && !newline_before_;
  if (*done) {
    if (!Next()) return false;
    return ParseArrowBody(true, no_in);
  }
  Restore(s);
  return true;
}

// Whether an arrow function may begin at "(" or "<" (after `async`): a
// cheap test that spares most parenthesized expressions the attempt.
template <typename Char>
bool Stripper<Char>::MayBeArrowHead() {
  // An arrow's parameter list can only begin with ")", a pattern, "..." or a name, so `(1 + 2)` is
  // turned away after a single character. At "<" a type parameter must start with a name.
  uint32_t q = AfterTrivia(token_end_);
  if (token_ == Token::kLess) return StartsIdentifier(q);
  uint32_t c = text_[q];
  return c == ')' || c == '{' || c == '[' ||
         (c == '.' && text_[q + 1] == '.') || StartsIdentifier(q);
}

// Writes by index instead of pushing: the caller keeps the depth in its own counter and old
// entries stay in place above it. The extra 64 slots spare a resize at each new level.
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
  // Answers are stored by the offset of the "(" with 2 added, which leaves 0 to mean that this one
  // has not been counted yet.
  int known = paren_after_[token_start_];
  if (known != 0) return static_cast<Token>(known - 2);
  State s = Save();
  Token result = Token::kUnknown;
  size_t depth = 0;
  size_t templates = 0;
  for (;;) {
    Token t = token_;
    if (t == Token::kLeftParen || t == Token::kLeftBracket ||
        t == Token::kLeftBrace) {
      // Only "(" records its offset. Brackets and braces record -1, so they take part in the
      // nesting but store no answer when they close.
      Put<int64_t>(
          &open_stack_, depth++,
          t == Token::kLeftParen ? static_cast<int64_t>(token_start_) : -1);
    } else if (t == Token::kTemplateHead) {
      // Remembers the depth outside the template, so that its own "}" can be told from that of a
      // nested object. In (`${ {a:1} }`) the head stores 1 and raises depth to 2, and the inner
      // "{" makes it 3. The first "}" finds 1 against 3 - 1 and closes the object; the second
      // finds 1 against 2 - 1 and continues the template.
      Put<int64_t>(&lookahead_stack_, templates++, depth);
      Put<int64_t>(&open_stack_, depth++, -1);
    } else if (t == Token::kRightBrace && templates > 0 &&
               lookahead_stack_[templates - 1] ==
                   static_cast<int64_t>(depth) - 1) {
      if (!RescanTemplateContinuation()) break;
      // kTemplate here is the closing piece, so the template's level goes away. After a middle
      // piece another substitution follows and the level stays.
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
      // The answer is the token behind the closer, so the scan has already moved on. That is why
      // this branch ends with `continue` and skips the Next() at the bottom of the loop.
      if (!Next()) break;
      Token after =
          newline_before_ && token_ == Token::kArrow ? Token::kUnknown : token_;
      if (open >= 0)
        paren_after_[open] = static_cast<int16_t>(static_cast<int>(after) + 2);
      if (depth == 0) {
        result = after;
        break;
      }
      continue;
    } else if (t == Token::kSlash || t == Token::kSlashAssign ||
               t == Token::kEnd) {
      break;
    }
    if (!Next()) break;
  }
  // Lookahead only: the scanner returns to the "(" where it stood, and just the stored answers
  // remain.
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
  for (;;) {
    Token t = token_;
    if (t == Token::kLess) {
      // Keeps the offset of each "<" still open, with angles as the height of the stack. A closed
      // one drops off, so only the unclosed ones are left to be marked below.
      Put<int64_t>(&open_stack_, angles++, token_start_);
    } else if (t == Token::kGreater) {
      if (--angles == 0) {
        if (!Next()) break;
        result = token_;
        break;
      }
    } else if (t == Token::kLeftParen || t == Token::kLeftBracket ||
               t == Token::kLeftBrace) {
      // Brackets are counted together without matching their kinds, which is enough for a quick
      // filter. A closer that takes depth below 0 belongs to the code around the "<", so no type
      // list can reach past it.
      depth++;
    } else if (t == Token::kRightParen || t == Token::kRightBracket ||
               t == Token::kRightBrace) {
      if (--depth < 0) break;
    } else if (t == Token::kSemicolon) {
      // A semicolon may separate the members of an object type, as in `f<{ a: A; b: B }>`, but
      // outside brackets it ends the statement.
      if (depth == 0) break;
    } else if (t == Token::kTemplateHead) {
      // A template literal type with substitutions is not followed here. kUnknown makes the caller
      // decide by parsing.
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
    if (!Next()) break;
  }
  if (result == Token::kImpossible) {
    // For `a < b < c;` the scan stops at ";" with angles at 2, and both "<" are marked.
    // TryTypeArguments then answers for the second one without scanning again.
    for (int i = 0; i < angles; i++) type_arguments_failed_[open_stack_[i]] = 1;
  }
  Restore(s);
  return result;
}

// Tries an arrow function at "(", "<" or `async`. Returning true with done false means there is
// none and the scanner is back at the start, so the caller goes on with an ordinary expression.
// False is an error to pass on.
template <typename Char>
bool Stripper<Char>::TryArrow(bool no_in, bool* done) {
  *done = false;
  uint32_t start = token_start_;
  // A failure is remembered by offset, so that text parsed again after an outer rewind is not
  // attempted again at each level. Failures under needs_colon are not stored, because they depend
  // on the conditional around them.
  if (arrow_failed_[start] == 1) return true;
  // Inside a conditional's true branch `a ? (b): c => d` is no arrow with
  // a return type unless a ":" follows the whole arrow function.
  bool needs_colon = conditional_true_start_ == start;
  State s = Save();
  bool is_async = false;
  int64_t return_type = -1;
  if (IsWord(Word::kAsync)) {
    is_async = true;
    if (!Next()) return false;
  }
  // The cheap tests run first: the first character, then the token behind the brackets. Only a
  // head that passes both, or whose answer is kUnknown, is parsed in full.
  Token after = Token::kImpossible;
  if (MayBeArrowHead()) {
    after = token_ == Token::kLeftParen ? TokenAfterParentheses()
                                        : TokenAfterTypeList();
  }
  // Behind a parameter list must come "=>" or the ":" of a return type, and behind type parameters
  // the "(" of the list.
  if (after != Token::kUnknown && after != Token::kArrow &&
      after != Token::kColon &&
      !(after == Token::kLeftParen && token_ == Token::kLess)) {
    Restore(s);
    if (!needs_colon) arrow_failed_[start] = 1;
    return true;
  }
  // Parses everything before "=>" and stops on it without consuming it. A plain miss makes the
  // caller rewind, while a failure that sets final_ is reported.
  auto head = [&]() -> bool {
    uint32_t head_start = token_start_;
    if (token_ == Token::kLess && !EraseTypeParameters()) return false;
    if (token_ != Token::kLeftParen) return Miss();
    if ((is_async || start == restricted_start_) &&
        head_start != token_start_ &&
        HasLineTerminator(head_start, token_start_)) {
      // Erasing the type parameters would leave a line break where none
      // may be: after `async`, `return`, `throw` or `yield`.
      return FinalError(
          Outcome::kSyntaxError,
          u"Line break after erased type parameters changes the meaning",
          head_start);
    }
    if (!ParseParameters(ParameterList::kFunction)) return false;
    // The last token consumed is the ")" of the parameters, so its offset is one less than
    // previous_end_.
    uint32_t close_paren = previous_end_ - 1;
    if (token_ == Token::kColon) {
      uint32_t colon = token_start_;
      uint32_t mark = blank_count_;
      if (!Next()) return false;
      if (!ParseType()) return false;
      // Parsing the type may have recorded blanks of its own. They are dropped, because the single
      // blank from the colon to the end of the type covers them.
      blank_count_ = mark;
      return_type = AddBlank(colon, previous_end_);
    }
    if (token_ != Token::kArrow || newline_before_) return Miss();
    // In `(a): {⏎} => a`, with a line break inside the braces, the ")" is at 2 and the return type
    // fills 3 to 7. Position 2 is blanked and the ")" is written at 7, so that it ends up on the
    // same line as "=>".
    if (return_type >= 0 && HasLineTerminator(close_paren, token_start_)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks_[return_type * 4 + 3] = ')';
      AddBlank(close_paren, close_paren + 1);
    }
    return true;
  };
  if (!head()) {
    if (final_) return false;
    Restore(s);
    if (!needs_colon) arrow_failed_[start] = 1;
    return true;
  }
  if (!Next()) return false;  // =>
  // Without a return type the ":" of a conditional cannot have been mistaken for part of the
  // arrow, so no colon needs to follow.
  if (!needs_colon || return_type < 0) {
    *done = true;
    return ParseArrowBody(is_async, no_in);
  }
  // For `a ? (b): c => d` the head and body parse, but no ":" comes next, so the attempt is undone
  // and "(b)" becomes the true branch. For `a ? (b): c => d : e` the colon is there and the arrow
  // stands.
  if (!ParseArrowBody(is_async, no_in) ||
      (token_ != Token::kColon && !Miss())) {
    if (final_) return false;
    Restore(s);
    return true;
  }
  *done = true;
  return true;
}

// An arrow has its own await and yield context: `yield` is a plain name inside it even within a
// generator, and `await` is an operator only if the arrow is async. A "{" here always opens a
// block, never an object literal.
template <typename Char>
bool Stripper<Char>::ParseArrowBody(bool is_async, bool no_in) {
  bool saved_async = in_async_;
  bool saved_generator = in_generator_;
  in_async_ = is_async;
  in_generator_ = false;
  if (token_ == Token::kLeftBrace) {
    function_depth_++;
    if (!ParseBlock()) return false;
    function_depth_--;
  } else {
    if (!ParseAssignment(no_in)) return false;
  }
  in_async_ = saved_async;
  in_generator_ = saved_generator;
  return true;
}

// The true branch sets conditional_true_start_ for TryArrow, and the old value comes back before
// the ":" so that nested conditionals do not disturb each other. `in` is allowed between "?" and
// ":" whatever no_in says.
template <typename Char>
bool Stripper<Char>::ParseConditional(bool no_in) {
  if (!ParseBinary(no_in)) return false;
  if (token_ != Token::kQuestion) return true;
  if (!Next()) return false;
  int64_t saved = conditional_true_start_;
  conditional_true_start_ = token_start_;
  if (!ParseAssignment(false)) return false;
  conditional_true_start_ = saved;
  if (!Expect(Token::kColon)) return false;
  return ParseAssignment(no_in);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
template <typename Char>
bool Stripper<Char>::ParseBinary(bool no_in) {
  if (!ParseUnary()) return false;
  for (;;) {
    if (token_ == Token::kIdentifier) {
      Word word = token_word_;
      // On a new line `as` or `satisfies` is not an operator but may begin the next statement as a
      // name.
      if ((word == Word::kAs || word == Word::kSatisfies) && !newline_before_) {
        uint32_t start = token_start_;
        uint32_t mark = blank_count_;
        if (!Next()) return false;
        // `const` is a keyword and not a type, so `as const` is consumed here instead of by
        // ParseType.
        if (word == Word::kAs && IsWord(Word::kConst)) {
          if (!Next()) return false;
        } else {
          if (!ParseType()) return false;
        }
        // Blanks recorded inside the type give way to one that runs from the keyword to the end of
        // the type.
        blank_count_ = mark;
        uint32_t index = AddBlank(start, previous_end_);
        // With the type gone, `x as T` followed by a line that starts with "(" would read as a
        // call of x. A ";" written into the blank keeps the two statements apart.
        if (newline_before_ && ContinuesAcrossLines(token_))
          blanks_[index * 4 + 2] = ';';
        continue;
      }
      if (word == Word::kInstanceof || (word == Word::kIn && !no_in)) {
        if (!Next()) return false;
        if (!ParseUnary()) return false;
        continue;
      }
      // Any other word, such as `of` in a loop head, ends the expression, as does `in` under
      // no_in.
      return true;
    }
    if (token_ == Token::kGreater) {
      int n = GreaterOperator();
      // The operator is left unconsumed for ParseAssignment, which makes the same GreaterOperator
      // call and takes it as an assignment.
      if (n < 0) return true;  // >>= and >>>= assign
      if (!ConsumeOperatorOfLength(n)) return false;
      if (!ParseUnary()) return false;
      continue;
    }
    if (!IsBinaryPunctuator(token_)) return true;
    if (!Next()) return false;
    if (!ParseUnary()) return false;
  }
}

// Inside an async function the answer is yes and inside another function no. Only at the top level
// does the next token decide: `await x` is an operator, while `await;` or a line break after it
// leaves a name.
template <typename Char>
bool Stripper<Char>::AwaitIsOperator(bool* result) {
  *result = in_async_;
  if (in_async_ || function_depth_ > 0) return true;
  // Top level: an operator in a module. A script would call a function
  // named await, which blanks the same.
  if (!Peek()) return false;
  *result = !peek_newline_ && IsStartOfExpression(peek_token_);
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseUnary() {
  // Prefix operators and assertions recurse straight back into this method, so a long run such as
  // `!!!!x` needs its own stack test.
  if (!CheckStack()) return false;
  if ((token_ == Token::kIdentifier &&
       (token_word_ == Word::kNone || token_word_ == Word::kThis)) ||
      token_ == Token::kNumber || token_ == Token::kString) {
    // The usual operand: a name or a literal.
    if (!Next()) return false;
    if (!ParseMemberRest(true)) return false;
    // A "++" or "--" on the next line is the prefix of a new statement, not a postfix of this
    // operand.
    if ((token_ == Token::kIncrement || token_ == Token::kDecrement) &&
        !newline_before_) {
      if (!Next()) return false;
    }
    return true;
  }
  switch (token_) {
    case Token::kBang:
    case Token::kTilde:
    case Token::kPlus:
    case Token::kMinus:
    case Token::kIncrement:
    case Token::kDecrement:
      if (!Next()) return false;
      return ParseUnary();
    // ParseAssignment has already tried `<T>(x) => x` as an arrow where one may stand, so a "<"
    // that reaches this point is read as an assertion.
    case Token::kLess: {
      // A type assertion: <T>expr.
      uint32_t start = token_start_;
      uint32_t mark = blank_count_;
      if (!Next()) return false;
      if (IsWord(Word::kConst)) {
        if (!Next()) return false;
      } else {
        if (!ParseTypeInside()) return false;
      }
      if (token_ != Token::kGreater) return Unexpected();
      if (!Next()) return false;
      blank_count_ = mark;
      AddBlank(start, previous_end_);
      // After `return`, `throw` or `yield` the operand must start on the same line. If the erased
      // assertion spans a line break, the statement would end early, so this is an error instead.
      if (start == restricted_start_ &&
          HasLineTerminator(start, token_start_)) {
        return FinalError(
            Outcome::kSyntaxError,
            u"Line break after an erased type assertion changes the meaning",
            start);
      }
      uint32_t operand = token_start_;
      if (!ParseUnary()) return false;
      // In `() => <T>{ a: 1 }` the "<" is at 6, the "{" at 9 and the operand ends at 17. The "("
      // goes to 6, the object moves to 8 and the ")" lands on 16, so the length is unchanged. The
      // unit before "{" must be one that may be overwritten, which a line break is not. Blanks are
      // only recorded while parsing, so text_ still shows the ">" here.
      if (text_[operand] == '{' && operand > 0 &&
          (text_[operand - 1] == '>' || text_[operand - 1] == ' ' ||
           text_[operand - 1] == '\t')) {
        // `() => <T>{ a: 1 }`: left bare, the object would be read as a
        // block. "(" takes the place of "<", the operand moves one place
        // left over an erased or blank character and ")" follows it, so
        // the code after it keeps its place.
        AddBlank(operand, previous_end_, kMoveIntoParens, start);
      }
      return true;
    }
    case Token::kIdentifier:
      switch (token_word_) {
        case Word::kDelete:
        case Word::kVoid:
        case Word::kTypeof:
          if (!Next()) return false;
          return ParseUnary();
        case Word::kAwait: {
          bool is_operator;
          if (!AwaitIsOperator(&is_operator)) return false;
          if (is_operator) {
            if (!Next()) return false;
            return ParseUnary();
          }
          // As a plain name, `await` goes on to ParseLeftHandSide like any other identifier.
          break;
        }
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (!ParseLeftHandSide()) return false;
  if ((token_ == Token::kIncrement || token_ == Token::kDecrement) &&
      !newline_before_) {
    if (!Next()) return false;
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseLeftHandSide() {
  if (token_ == Token::kIdentifier) {
    switch (token_word_) {
      case Word::kNew:
        if (!ParseNew()) return false;
        return ParseMemberRest(true);
      case Word::kSuper:
        if (!Next()) return false;
        return ParseMemberRest(true);
      // In an expression `import` must be followed by "." as in `import.meta` or by the "(" of a
      // dynamic import.
      case Word::kImport:
        if (!Next()) return false;
        if (token_ == Token::kDot) {
          if (!Next()) return false;
          if (!ExpectIdentifier()) return false;
        } else if (token_ == Token::kLeftParen) {
          if (!ParseArguments()) return false;
        } else {
          return Unexpected();
        }
        return ParseMemberRest(true);
      default:
        break;
    }
  }
  if (!ParsePrimary()) return false;
  return ParseMemberRest(true);
}

// Reads the constructor without calls, then at most one argument list, which belongs to this
// `new`. In `new a.b(1).c` the inner ParseMemberRest takes ".b", the "(1)" is taken here and ".c"
// is left to the ParseMemberRest of ParseLeftHandSide. In `new new X()()` each level takes one
// list.
template <typename Char>
bool Stripper<Char>::ParseNew() {
  if (!CheckStack()) return false;
  if (!Next()) return false;  // new
  if (token_ == Token::kDot) {
    if (!Next()) return false;
    return ExpectIdentifier();  // new.target
  }
  if (IsWord(Word::kNew)) {
    if (!ParseNew()) return false;
  } else if (IsWord(Word::kImport)) {
    return Unexpected();
  } else {
    if (!ParsePrimary()) return false;
  }
  if (!ParseMemberRest(false)) return false;
  if (token_ == Token::kLeftParen && !ParseArguments()) return false;
  return true;
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
template <typename Char>
bool Stripper<Char>::ParseMemberRest(bool allow_call) {
  // Loops until a token that cannot extend the expression. With allow_call false, "(" and "?."
  // also stop it, so that ParseNew can claim the arguments.
  for (;;) {
    switch (token_) {
      case Token::kDot:
        if (!Next()) return false;
        if (token_ != Token::kIdentifier && token_ != Token::kPrivateName)
          return Unexpected();
        if (!Next()) return false;
        break;
      case Token::kQuestionDot:
        if (!allow_call) return true;
        if (!Next()) return false;
        if (token_ == Token::kLeftParen) {
          if (!ParseArguments()) return false;
        } else if (token_ == Token::kLeftBracket) {
          if (!Next()) return false;
          if (!ParseExpression(false)) return false;
          if (!Expect(Token::kRightBracket)) return false;
        } else if (token_ == Token::kLess) {
          // In `a?.<T>(x)` nothing but type arguments can stand here, so a failed attempt is an
          // error. The "(" is then taken by the next turn of the loop.
          bool done;
          if (!TryTypeArguments(&done)) return false;
          if (!done) return Unexpected();
        } else if (token_ == Token::kIdentifier ||
                   token_ == Token::kPrivateName) {
          if (!Next()) return false;
        } else {
          return Unexpected();
        }
        break;
      case Token::kLeftBracket:
        if (!Next()) return false;
        if (!ParseExpression(false)) return false;
        if (!Expect(Token::kRightBracket)) return false;
        break;
      case Token::kTemplate:
      case Token::kTemplateHead:
        if (!ParseTemplate(false)) return false;
        break;
      case Token::kBang:
        // On the same line "!" is a non-null assertion and is blanked by itself. After a line
        // break it is the negation that starts a new statement.
        if (newline_before_) return true;
        AddBlank(token_start_, token_end_);
        if (!Next()) return false;
        break;
      case Token::kLess: {
        bool done;
        if (!TryTypeArguments(&done)) return false;
        // The "<" is a comparison, still unconsumed, and ParseBinary picks it up as an operator.
        if (!done) return true;
        break;
      }
      case Token::kLeftParen:
        if (!allow_call) return true;
        if (!ParseArguments()) return false;
        break;
      default:
        return true;
    }
  }
}

template <typename Char>
bool Stripper<Char>::ParseArguments() {
  if (!Next()) return false;  // (
  // The test at the top lets a trailing comma through: after `f(a,` the loop sees ")" and ends.
  while (token_ != Token::kRightParen) {
    if (token_ == Token::kEllipsis && !Next()) return false;
    if (!ParseAssignment(false)) return false;
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kRightParen);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
template <typename Char>
bool Stripper<Char>::TryTypeArguments(bool* done) {
  *done = false;
  uint32_t start = token_start_;
  // A "<" that was once found to be less-than is not tried again, whether the failure came from
  // here or from the scan in TokenAfterTypeList.
  if (type_arguments_failed_[start] == 1) return true;
  if (TokenAfterTypeList() == Token::kImpossible) {
    type_arguments_failed_[start] = 1;
    return true;
  }
  State s = Save();
  uint32_t mark = blank_count_;
  // The quick scan only showed that a list is possible. This parses it as types and then tests the
  // token behind ">", and any miss rewinds to the "<".
  auto arguments = [&]() -> bool {
    if (!Next()) return false;
    for (;;) {
      if (!ParseTypeInside()) return false;
      if (token_ != Token::kComma) break;
      if (!Next()) return false;
    }
    if (token_ != Token::kGreater) return Miss();
    // Taken before Next() moves on, so that CanFollowTypeArguments can tell whether the following
    // token touches the ">".
    uint32_t end = token_end_;
    if (!Next()) return false;
    if (!CanFollowTypeArguments(end)) return Miss();
    return true;
  };
  if (!arguments()) {
    if (final_) return false;
    Restore(s);
    type_arguments_failed_[start] = 1;
    return true;
  }
  blank_count_ = mark;
  AddBlank(start, previous_end_);
  *done = true;
  return true;
}

// Settles `a < b > c` by the token after ">". A "(" or a template makes it a call, a token that
// starts an operand makes it two comparisons, and an end such as ";" or ")" leaves `f<T>` standing
// by itself.
template <typename Char>
bool Stripper<Char>::CanFollowTypeArguments(uint32_t greater_end) {
  switch (token_) {
    case Token::kLeftParen:
    case Token::kTemplate:
    case Token::kTemplateHead:
      return true;
    // "+" and "-" could be binary after `f<T>`, but `a < b > -c` is read as comparisons, so they
    // must be refused before the IsBinaryPunctuator test below.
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
  // These words are scanned as identifiers, which can start an expression, so they have to be
  // accepted before the last test.
  if (token_ == Token::kIdentifier &&
      (token_word_ == Word::kIn || token_word_ == Word::kInstanceof ||
       token_word_ == Word::kAs || token_word_ == Word::kSatisfies)) {
    return true;
  }
  return !IsStartOfExpression(token_);
}

template <typename Char>
bool Stripper<Char>::ParsePrimary() {
  bool has_body;
  switch (token_) {
    case Token::kIdentifier:
      switch (token_word_) {
        case Word::kFunction:
          return ParseFunction(FunctionTraits::kBodyRequired, &has_body);
        case Word::kAsync:
          // `async` belongs to a function only when `function` follows on the same line. Otherwise
          // it is taken below as a name.
          if (!Peek()) return false;
          if (peek_token_ == Token::kIdentifier &&
              peek_word_ == Word::kFunction && !peek_newline_) {
            return ParseFunction(FunctionTraits::kBodyRequired, &has_body);
          }
          break;
        case Word::kClass:
          return ParseClass();
        default:
          break;
      }
      // Words not handled above pass as names. No check for reserved words is made here.
      return Next();
    case Token::kNumber:
    case Token::kString:
    case Token::kPrivateName:
      return Next();
    case Token::kTemplate:
    case Token::kTemplateHead:
      return ParseTemplate(false);
    // Where an operand is expected a slash cannot be a division, so the token is scanned again as
    // a regular expression. This is the knowledge that TokenAfterParentheses lacks when it gives
    // up at "/".
    case Token::kSlash:
    case Token::kSlashAssign:
      if (!RescanRegex()) return false;
      return Next();
    case Token::kLeftParen:
      if (!Next()) return false;
      if (!ParseExpression(false)) return false;
      return Expect(Token::kRightParen);
    case Token::kLeftBracket:
      return ParseArrayLiteral();
    case Token::kLeftBrace:
      return ParseObjectLiteral();
    case Token::kAt:
      if (!Refuse("a decorator", token_start_)) return false;
      break;
    default:
      break;
  }
  return Unexpected();
}

// [async] function [*] [name] and the rest; `has_body` is false for a
// signature without a body.
template <typename Char>
bool Stripper<Char>::ParseFunction(FunctionTraits traits, bool* has_body) {
  *has_body = false;
  if (IsWord(Word::kAsync)) {
    traits |= FunctionTraits::kAsync;
    if (!Next()) return false;
  }
  if (!Next()) return false;  // function
  if (token_ == Token::kStar) {
    traits |= FunctionTraits::kGenerator;
    if (!Next()) return false;
  }
  // The name is optional and its absence is not reported, so `function (` goes directly to the
  // parameters.
  if (token_ == Token::kIdentifier && !Next()) return false;
  return ParseFunctionRest(traits, has_body);
}

// A template literal (or template literal type, `types`).
template <typename Char>
bool Stripper<Char>::ParseTemplate(bool types) {
  if (token_ == Token::kTemplate) {
    return Next();
  }
  // Each turn reads one substitution. For `a${x}b${y}c` the head is skipped and x parsed, the "}"
  // is rescanned into the middle piece, y is parsed, and the next "}" becomes kTemplate, the
  // closing piece.
  for (;;) {
    if (!Next()) return false;
    if (types) {
      if (!ParseTypeInside()) return false;
    } else {
      if (!ParseExpression(false)) return false;
    }
    if (token_ != Token::kRightBrace) return Unexpected();
    // The scanner sees only a plain "}" here. It has to be scanned again as template text before
    // Next(), or the characters after it would be read as code.
    if (!RescanTemplateContinuation()) return false;
    if (token_ == Token::kTemplate) {
      return Next();
    }
  }
}

template <typename Char>
bool Stripper<Char>::ParseArrayLiteral() {
  if (!Next()) return false;  // [
  while (token_ != Token::kRightBracket) {
    // A comma with no element before it is a hole, as in `[, , a]`. The comma after an element is
    // consumed at the end of the loop body, so it does not count as one.
    if (token_ == Token::kComma) {
      if (!Next()) return false;
      continue;
    }
    if (token_ == Token::kEllipsis && !Next()) return false;
    if (!ParseAssignment(false)) return false;
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kRightBracket);
}

template <typename Char>
bool Stripper<Char>::ParseObjectLiteral() {
  if (!Next()) return false;  // {
  while (token_ != Token::kRightBrace) {
    if (token_ == Token::kEllipsis) {
      if (!Next()) return false;
      if (!ParseAssignment(false)) return false;
    } else {
      if (!ParseObjectMember()) return false;
    }
    if (token_ != Token::kComma) break;
    if (!Next()) return false;
  }
  return Expect(Token::kRightBrace);
}

// `async`, `*`, `get` or `set` before the name of a method: what they make
// it.
template <typename Char>
bool Stripper<Char>::ParseMethodPrefix(FunctionTraits* traits) {
  *traits = FunctionTraits::kNone;
  // The next token tells a prefix from a name: in `{ async: 1 }` or `{ async() {} }` no property
  // name follows, so `async` stays the current token for ParsePropertyName. A line break after it
  // also leaves it a name.
  if (IsWord(Word::kAsync)) {
    if (!Peek()) return false;
    if (!peek_newline_ &&
        (CanStartPropertyName(peek_token_) || peek_token_ == Token::kStar)) {
      *traits |= FunctionTraits::kAsync;
      if (!Next()) return false;
    }
  }
  if (token_ == Token::kStar) {
    *traits |= FunctionTraits::kGenerator;
    if (!Next()) return false;
  }
  // `get` and `set` count as prefixes only when neither `async` nor "*" came first. In `{ async
  // get() {} }` the word is the method's name.
  if (*traits == FunctionTraits::kNone &&
      (IsWord(Word::kGet) || IsWord(Word::kSet))) {
    if (!Peek()) return false;
    if (CanStartPropertyName(peek_token_)) {
      *traits |= FunctionTraits::kAccessor;
      if (!Next()) return false;
    }
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParseObjectMember() {
  FunctionTraits traits;
  if (!ParseMethodPrefix(&traits)) return false;
  // Must be read before ParsePropertyName moves on. Only an identifier may stand alone as `{ a }`
  // or take a default as `{ a = 1 }`; `{ "a" }` or `{ [a] }` without a value is an error.
  bool was_name = token_ == Token::kIdentifier;
  if (!ParsePropertyName()) return false;
  if (token_ == Token::kLeftParen || token_ == Token::kLess) {
    bool has_body;
    return ParseFunctionRest(traits | FunctionTraits::kBodyRequired, &has_body);
  }
  // A prefix was consumed but no parameter list follows, so something like `{ get a: 1 }` is
  // refused.
  if (traits != FunctionTraits::kNone) return Unexpected();
  if (token_ == Token::kColon) {
    if (!Next()) return false;
    if (!ParseAssignment(false)) return false;
  } else if (was_name && token_ == Token::kAssign) {
    // { a = 1 } in a destructuring assignment.
    if (!Next()) return false;
    if (!ParseAssignment(false)) return false;
  } else if (!was_name) {
    return Unexpected();
  }
  return true;
}

template <typename Char>
bool Stripper<Char>::ParsePropertyName() {
  switch (token_) {
    case Token::kIdentifier:
    case Token::kString:
    case Token::kNumber:
    case Token::kPrivateName:
      return Next();
    case Token::kLeftBracket:
      if (!Next()) return false;
      // A computed name is a single assignment expression: `[a, b]` fails at the comma, because
      // "]" is expected there.
      if (!ParseAssignment(false)) return false;
      return Expect(Token::kRightBracket);
    default:
      break;
  }
  return Unexpected();
}

// The two forms of text the stripper reads (see the top of this file).
template bool Stripper<char16_t>::ParseExpression(bool no_in);
template bool Stripper<char16_t>::ParseAssignment(bool no_in);
template bool Stripper<char16_t>::ParseLeftHandSide();
template bool Stripper<char16_t>::ParseFunction(FunctionTraits traits,
                                                bool* has_body);
template bool Stripper<char16_t>::ParseTemplate(bool types);
template bool Stripper<char16_t>::ParseObjectLiteral();
template bool Stripper<char16_t>::ParseMethodPrefix(FunctionTraits* traits);
template bool Stripper<char16_t>::ParsePropertyName();
// The one-byte list repeats the char16_t list above member for member.
template bool Stripper<uint8_t>::ParseExpression(bool no_in);
template bool Stripper<uint8_t>::ParseAssignment(bool no_in);
template bool Stripper<uint8_t>::ParseLeftHandSide();
template bool Stripper<uint8_t>::ParseFunction(FunctionTraits traits,
                                               bool* has_body);
template bool Stripper<uint8_t>::ParseTemplate(bool types);
template bool Stripper<uint8_t>::ParseObjectLiteral();
template bool Stripper<uint8_t>::ParseMethodPrefix(FunctionTraits* traits);
template bool Stripper<uint8_t>::ParsePropertyName();

}  // namespace sabrel
