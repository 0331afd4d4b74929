// The grammar of expressions.

#include "stripper.h"

namespace sabrel {

// ---------------------------------------------------------------------------
// Expressions

template <typename Char>
void Stripper<Char>::parseExpression(bool noIn) {
  parseAssignment(noIn);
  while (tok == C_COMMA) {
    next();
    parseAssignment(noIn);
  }
}

template <typename Char>
void Stripper<Char>::parseAssignment(bool noIn) {
  CheckStack();
  if (((tok == T_IDENT && tokWord == 0) || tok == T_NUM || tok == T_STR) &&
      expressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    next();
    return;
  }
  if (tok == T_IDENT) {
    int word = tokWord;
    if (word == W_YIELD && inGenerator) {
      parseYield(noIn);
      return;
    }
    uint32_t q = afterTrivia(tokEnd);
    if (ch_[q] == C_EQ && ch_[q + 1] == C_GT && !triviaNewline) {
      next();
      next();
      parseArrowBody(false, noIn);
      return;
    }
    if (word == W_ASYNC && !triviaNewline) {
      peek();
      if (peekTok == T_IDENT && peekWord != W_FUNCTION) {
        if (tryAsyncSimpleArrow(noIn)) return;
      } else if (peekTok == C_LPAREN || peekTok == C_LT) {
        if (tryArrow(noIn)) return;
      }
    }
  } else if (tok == C_LPAREN || tok == C_LT) {
    if (tryArrow(noIn)) return;
  }
  int64_t start = tokStart;
  parseConditional(noIn);
  bool assign = isAssignmentPunctuator(tok);
  if (tok == C_GT) {
    int n = greaterOperator();
    if (n < 0) {
      consumeOperatorOfLength(-n);
      assign = false;
      if (condTrueStart == start) condTrueStart = tokStart;
      parseAssignment(noIn);
      return;
    }
  }
  if (assign) {
    next();
    if (condTrueStart == start) condTrueStart = tokStart;
    parseAssignment(noIn);
  }
}

template <typename Char>
void Stripper<Char>::parseYield(bool noIn) {
  next();
  if (nlBefore) return;
  if (tok == C_STAR) {
    next();
    parseAssignment(noIn);
    return;
  }
  if (isStartOfExpression(tok)) {
    restrictedStart = tokStart;
    parseAssignment(noIn);
  }
}

template <typename Char>
bool Stripper<Char>::tryAsyncSimpleArrow(bool noIn) {
  State s = save();
  next();  // async
  next();  // the parameter
  if (tok == P_ARROW && !nlBefore) {
    next();
    parseArrowBody(true, noIn);
    return true;
  }
  restore(s);
  return false;
}

// Whether an arrow function may begin at "(" or "<" (after `async`): a
// cheap test that spares most parenthesized expressions the attempt.
template <typename Char>
bool Stripper<Char>::mayBeArrowHead() {
  uint32_t q = afterTrivia(tokEnd);
  if (tok == C_LT) return startsIdentifier(q);
  uint32_t c = ch_[q];
  return c == C_RPAREN || c == C_LBRACE || c == C_LBRACKET ||
         (c == C_DOT && ch_[q + 1] == C_DOT) || startsIdentifier(q);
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
int Stripper<Char>::tokenAfterParentheses() {
  int known = parenAfter_[tokStart];
  if (known != 0) return known - 2;
  State s = save();
  int result = kUnknown;
  size_t depth = 0;
  size_t templates = 0;
  try {
    for (;;) {
      int t = tok;
      if (t == C_LPAREN || t == C_LBRACKET || t == C_LBRACE) {
        Put<int64_t>(&openStack_, depth++,
                     t == C_LPAREN ? static_cast<int64_t>(tokStart) : -1);
      } else if (t == T_TEMPLATE_HEAD) {
        Put<int64_t>(&lookaheadStack_, templates++, depth);
        Put<int64_t>(&openStack_, depth++, -1);
      } else if (t == C_RBRACE && templates > 0 &&
                 lookaheadStack_[templates - 1] ==
                     static_cast<int64_t>(depth) - 1) {
        rescanTemplateContinuation();
        if (tok == T_TEMPLATE) {
          templates--;
          depth--;
        }
      } else if (t == C_RPAREN || t == C_RBRACKET || t == C_RBRACE) {
        // An unbalanced closer reads below the stack in the script this
        // came from, where the slot is undefined: no "(" learns anything.
        int64_t open = depth > 0 ? openStack_[depth - 1] : -1;
        depth--;
        next();
        int after = nlBefore && tok == P_ARROW ? kUnknown : tok;
        if (open >= 0) parenAfter_[open] = static_cast<int16_t>(after + 2);
        if (depth == 0) {
          result = after;
          break;
        }
        continue;
      } else if (t == C_SLASH || t == P_SLASHEQ || t == T_EOF) {
        break;
      }
      next();
    }
  } catch (const Fail&) {
  }
  restore(s);
  return result;
}

// At "<": the token after the matching ">" when everything up to it may
// be a list of types (or of type parameters, with "=" defaults), or
// kUnknown; kImpossible when it cannot be one. Then every "<" on the way
// still open cannot begin one either: a chain of comparisons is counted
// once.
template <typename Char>
int Stripper<Char>::tokenAfterTypeList() {
  State s = save();
  int result = kImpossible;
  int angles = 0;
  int depth = 0;
  try {
    for (;;) {
      int t = tok;
      if (t == C_LT) {
        Put<int64_t>(&openStack_, angles++, tokStart);
      } else if (t == C_GT) {
        if (--angles == 0) {
          next();
          result = tok;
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
      next();
    }
  } catch (const Fail&) {
  }
  if (result == kImpossible) {
    for (int i = 0; i < angles; i++) typeArgsFailed_[openStack_[i]] = 1;
  }
  restore(s);
  return result;
}

template <typename Char>
bool Stripper<Char>::tryArrow(bool noIn) {
  uint32_t start = tokStart;
  if (arrowFailed_[start] == 1) return false;
  // Inside a conditional's true branch `a ? (b): c => d` is no arrow with
  // a return type unless a ":" follows the whole arrow function.
  bool needsColon = condTrueStart == start;
  State s = save();
  bool isAsync = false;
  int64_t returnType = -1;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  int after = kImpossible;
  if (mayBeArrowHead()) {
    after = tok == C_LPAREN ? tokenAfterParentheses() : tokenAfterTypeList();
  }
  if (after != kUnknown && after != P_ARROW && after != C_COLON &&
      !(after == C_LPAREN && tok == C_LT)) {
    restore(s);
    if (!needsColon) arrowFailed_[start] = 1;
    return false;
  }
  try {
    uint32_t headStart = tokStart;
    if (tok == C_LT) eraseTypeParameters();
    if (tok != C_LPAREN) miss();
    if ((isAsync || start == restrictedStart) && headStart != tokStart &&
        hasLineTerminator(headStart, tokStart)) {
      // Erasing the type parameters would leave a line break where none
      // may be: after `async`, `return`, `throw` or `yield`.
      finalError(Outcome::kSyntaxError,
                 u"Line break after erased type parameters changes the meaning",
                 headStart);
    }
    parseParameters(0);
    uint32_t closeParen = prevEnd - 1;
    if (tok == C_COLON) {
      uint32_t colon = tokStart;
      uint32_t mark = nb;
      next();
      parseType();
      nb = mark;
      returnType = addBlank(colon, prevEnd);
    }
    if (tok != P_ARROW || nlBefore) miss();
    if (returnType >= 0 && hasLineTerminator(closeParen, tokStart)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks_[returnType * 4 + 3] = C_RPAREN;
      addBlank(closeParen, closeParen + 1);
    }
  } catch (const Fail&) {
    restore(s);
    if (!needsColon) arrowFailed_[start] = 1;
    return false;
  }
  next();  // =>
  if (!needsColon || returnType < 0) {
    parseArrowBody(isAsync, noIn);
    return true;
  }
  try {
    parseArrowBody(isAsync, noIn);
    if (tok != C_COLON) miss();
  } catch (const Fail&) {
    restore(s);
    return false;
  }
  return true;
}

template <typename Char>
void Stripper<Char>::parseArrowBody(bool isAsync, bool noIn) {
  bool savedAsync = inAsync;
  bool savedGenerator = inGenerator;
  inAsync = isAsync;
  inGenerator = false;
  if (tok == C_LBRACE) {
    functionDepth++;
    parseBlock();
    functionDepth--;
  } else {
    parseAssignment(noIn);
  }
  inAsync = savedAsync;
  inGenerator = savedGenerator;
}

template <typename Char>
void Stripper<Char>::parseConditional(bool noIn) {
  parseBinary(noIn);
  if (tok != C_QUESTION) return;
  next();
  int64_t saved = condTrueStart;
  condTrueStart = tokStart;
  parseAssignment(false);
  condTrueStart = saved;
  expect(C_COLON);
  parseAssignment(noIn);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
template <typename Char>
void Stripper<Char>::parseBinary(bool noIn) {
  parseUnary();
  for (;;) {
    if (tok == T_IDENT) {
      int word = tokWord;
      if ((word == W_AS || word == W_SATISFIES) && !nlBefore) {
        uint32_t start = tokStart;
        uint32_t mark = nb;
        next();
        if (word == W_AS && isWord(W_CONST))
          next();
        else
          parseType();
        nb = mark;
        uint32_t index = addBlank(start, prevEnd);
        if (nlBefore && continuesAcrossLines(tok))
          blanks_[index * 4 + 2] = C_SEMI;
        continue;
      }
      if (word == W_INSTANCEOF || (word == W_IN && !noIn)) {
        next();
        parseUnary();
        continue;
      }
      return;
    }
    if (tok == C_GT) {
      int n = greaterOperator();
      if (n < 0) return;  // >>= and >>>= assign
      consumeOperatorOfLength(n);
      parseUnary();
      continue;
    }
    if (!isBinaryPunctuator(tok)) return;
    next();
    parseUnary();
  }
}

template <typename Char>
bool Stripper<Char>::awaitIsOperator() {
  if (inAsync) return true;
  if (functionDepth > 0) return false;
  // Top level: an operator in a module. A script would call a function
  // named await, which blanks the same.
  peek();
  return !peekNl && isStartOfExpression(peekTok);
}

template <typename Char>
void Stripper<Char>::parseUnary() {
  CheckStack();
  if ((tok == T_IDENT && (tokWord == 0 || tokWord == W_THIS)) || tok == T_NUM ||
      tok == T_STR) {
    // The usual operand: a name or a literal.
    next();
    parseMemberRest(true);
    if ((tok == P_INC || tok == P_DEC) && !nlBefore) next();
    return;
  }
  switch (tok) {
    case C_BANG:
    case C_TILDE:
    case C_PLUS:
    case C_MINUS:
    case P_INC:
    case P_DEC:
      next();
      parseUnary();
      return;
    case C_LT: {
      // A type assertion: <T>expr.
      uint32_t start = tokStart;
      uint32_t mark = nb;
      next();
      if (isWord(W_CONST))
        next();
      else
        parseTypeInside();
      if (tok != C_GT) unexpected();
      next();
      nb = mark;
      addBlank(start, prevEnd);
      if (start == restrictedStart && hasLineTerminator(start, tokStart)) {
        finalError(
            Outcome::kSyntaxError,
            u"Line break after an erased type assertion changes the meaning",
            start);
      }
      uint32_t operand = tokStart;
      parseUnary();
      if (ch_[operand] == C_LBRACE && operand > 0 &&
          (ch_[operand - 1] == C_GT || ch_[operand - 1] == 32 ||
           ch_[operand - 1] == 9)) {
        // `() => <T>{ a: 1 }`: left bare, the object would be read as a
        // block. "(" takes the place of "<", the operand moves one place
        // left over an erased or blank character and ")" follows it, so
        // the code after it keeps its place.
        addBlank(operand, prevEnd, kMoveIntoParens, start);
      }
      return;
    }
    case T_IDENT:
      switch (tokWord) {
        case W_DELETE:
        case W_VOID:
        case W_TYPEOF:
          next();
          parseUnary();
          return;
        case W_AWAIT:
          if (awaitIsOperator()) {
            next();
            parseUnary();
            return;
          }
          break;
      }
      break;
  }
  parseLeftHandSide();
  if ((tok == P_INC || tok == P_DEC) && !nlBefore) next();
}

template <typename Char>
void Stripper<Char>::parseLeftHandSide() {
  if (tok == T_IDENT) {
    switch (tokWord) {
      case W_NEW:
        parseNew();
        parseMemberRest(true);
        return;
      case W_SUPER:
        next();
        parseMemberRest(true);
        return;
      case W_IMPORT:
        next();
        if (tok == C_DOT) {
          next();
          expectIdentifier();
        } else if (tok == C_LPAREN) {
          parseArguments();
        } else {
          unexpected();
        }
        parseMemberRest(true);
        return;
    }
  }
  parsePrimary();
  parseMemberRest(true);
}

template <typename Char>
void Stripper<Char>::parseNew() {
  CheckStack();
  next();  // new
  if (tok == C_DOT) {
    next();
    expectIdentifier();  // new.target
    return;
  }
  if (isWord(W_NEW)) {
    parseNew();
  } else if (isWord(W_IMPORT)) {
    unexpected();
  } else {
    parsePrimary();
  }
  parseMemberRest(false);
  if (tok == C_LPAREN) parseArguments();
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
template <typename Char>
void Stripper<Char>::parseMemberRest(bool allowCall) {
  for (;;) {
    switch (tok) {
      case C_DOT:
        next();
        if (tok != T_IDENT && tok != T_PRIVATE) unexpected();
        next();
        break;
      case P_QDOT:
        if (!allowCall) return;
        next();
        if (tok == C_LPAREN) {
          parseArguments();
        } else if (tok == C_LBRACKET) {
          next();
          parseExpression(false);
          expect(C_RBRACKET);
        } else if (tok == C_LT) {
          if (!tryTypeArguments()) unexpected();
        } else if (tok == T_IDENT || tok == T_PRIVATE) {
          next();
        } else {
          unexpected();
        }
        break;
      case C_LBRACKET:
        next();
        parseExpression(false);
        expect(C_RBRACKET);
        break;
      case T_TEMPLATE:
      case T_TEMPLATE_HEAD:
        parseTemplate(false);
        break;
      case C_BANG:
        if (nlBefore) return;
        addBlank(tokStart, tokEnd);
        next();
        break;
      case C_LT:
        if (!tryTypeArguments()) return;
        break;
      case C_LPAREN:
        if (!allowCall) return;
        parseArguments();
        break;
      default:
        return;
    }
  }
}

template <typename Char>
void Stripper<Char>::parseArguments() {
  next();  // (
  while (tok != C_RPAREN) {
    if (tok == P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RPAREN);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
template <typename Char>
bool Stripper<Char>::tryTypeArguments() {
  uint32_t start = tokStart;
  if (typeArgsFailed_[start] == 1) return false;
  if (tokenAfterTypeList() == kImpossible) {
    typeArgsFailed_[start] = 1;
    return false;
  }
  State s = save();
  uint32_t mark = nb;
  try {
    next();
    for (;;) {
      parseTypeInside();
      if (tok != C_COMMA) break;
      next();
    }
    if (tok != C_GT) miss();
    uint32_t end = tokEnd;
    next();
    if (!canFollowTypeArguments(end)) miss();
  } catch (const Fail&) {
    restore(s);
    typeArgsFailed_[start] = 1;
    return false;
  }
  nb = mark;
  addBlank(start, prevEnd);
  return true;
}

template <typename Char>
bool Stripper<Char>::canFollowTypeArguments(uint32_t gtEnd) {
  switch (tok) {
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
  if (tokStart == gtEnd &&
      (tok == C_EQ || tok == P_EQ2 || tok == P_EQ3 || tok == P_ARROW)) {
    return false;
  }
  if (nlBefore) return true;
  if (isBinaryPunctuator(tok)) return true;
  if (tok == T_IDENT && (tokWord == W_IN || tokWord == W_INSTANCEOF ||
                         tokWord == W_AS || tokWord == W_SATISFIES)) {
    return true;
  }
  return !isStartOfExpression(tok);
}

template <typename Char>
void Stripper<Char>::parsePrimary() {
  switch (tok) {
    case T_IDENT:
      switch (tokWord) {
        case W_FUNCTION:
          parseFunction(true);
          return;
        case W_ASYNC:
          peek();
          if (peekTok == T_IDENT && peekWord == W_FUNCTION && !peekNl) {
            parseFunction(true);
            return;
          }
          break;
        case W_CLASS:
          parseClass();
          return;
      }
      next();
      return;
    case T_NUM:
    case T_STR:
    case T_PRIVATE:
      next();
      return;
    case T_TEMPLATE:
    case T_TEMPLATE_HEAD:
      parseTemplate(false);
      return;
    case C_SLASH:
    case P_SLASHEQ:
      rescanRegex();
      next();
      return;
    case C_LPAREN:
      next();
      parseExpression(false);
      expect(C_RPAREN);
      return;
    case C_LBRACKET:
      parseArrayLiteral();
      return;
    case C_LBRACE:
      parseObjectLiteral();
      return;
    case C_AT:
      refuse("a decorator", tokStart);
      break;
  }
  unexpected();
}

// [async] function [*] [name] and the rest; false for a signature
// without a body.
template <typename Char>
bool Stripper<Char>::parseFunction(bool bodyRequired) {
  bool isAsync = false;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  next();  // function
  bool isGenerator = false;
  if (tok == C_STAR) {
    isGenerator = true;
    next();
  }
  if (tok == T_IDENT) next();
  return parseFunctionRest(isAsync, isGenerator, bodyRequired, false);
}

// A template literal (or template literal type, `types`).
template <typename Char>
void Stripper<Char>::parseTemplate(bool types) {
  if (tok == T_TEMPLATE) {
    next();
    return;
  }
  for (;;) {
    next();
    if (types)
      parseTypeInside();
    else
      parseExpression(false);
    if (tok != C_RBRACE) unexpected();
    rescanTemplateContinuation();
    if (tok == T_TEMPLATE) {
      next();
      return;
    }
  }
}

template <typename Char>
void Stripper<Char>::parseArrayLiteral() {
  next();  // [
  while (tok != C_RBRACKET) {
    if (tok == C_COMMA) {
      next();
      continue;
    }
    if (tok == P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

template <typename Char>
void Stripper<Char>::parseObjectLiteral() {
  next();  // {
  while (tok != C_RBRACE) {
    if (tok == P_ELLIPSIS) {
      next();
      parseAssignment(false);
    } else {
      parseObjectMember();
    }
    if (tok != C_COMMA) break;
    next();
  }
  expect(C_RBRACE);
}

// `async`, `*`, `get` or `set` before the name of a method: their flags.
template <typename Char>
int Stripper<Char>::parseMethodPrefix() {
  int flags = 0;
  if (isWord(W_ASYNC)) {
    peek();
    if (!peekNl && (canStartPropertyName(peekTok) || peekTok == C_STAR)) {
      flags |= kAsync;
      next();
    }
  }
  if (tok == C_STAR) {
    flags |= kGenerator;
    next();
  }
  if (flags == 0 && (isWord(W_GET) || isWord(W_SET))) {
    peek();
    if (canStartPropertyName(peekTok)) {
      flags |= kAccessor;
      next();
    }
  }
  return flags;
}

template <typename Char>
void Stripper<Char>::parseObjectMember() {
  int prefix = parseMethodPrefix();
  bool wasName = tok == T_IDENT;
  parsePropertyName();
  if (tok == C_LPAREN || tok == C_LT) {
    parseFunctionRest((prefix & kAsync) != 0, (prefix & kGenerator) != 0, true,
                      false);
    return;
  }
  if (prefix != 0) unexpected();
  if (tok == C_COLON) {
    next();
    parseAssignment(false);
  } else if (wasName && tok == C_EQ) {
    // { a = 1 } in a destructuring assignment.
    next();
    parseAssignment(false);
  } else if (!wasName) {
    unexpected();
  }
}

template <typename Char>
void Stripper<Char>::parsePropertyName() {
  switch (tok) {
    case T_IDENT:
    case T_STR:
    case T_NUM:
    case T_PRIVATE:
      next();
      return;
    case C_LBRACKET:
      next();
      parseAssignment(false);
      expect(C_RBRACKET);
      return;
  }
  unexpected();
}

// The two forms of text the stripper reads.
template void Stripper<char16_t>::parseExpression(bool noIn);
template void Stripper<char16_t>::parseAssignment(bool noIn);
template void Stripper<char16_t>::parseLeftHandSide();
template bool Stripper<char16_t>::parseFunction(bool bodyRequired);
template void Stripper<char16_t>::parseTemplate(bool types);
template void Stripper<char16_t>::parseObjectLiteral();
template int Stripper<char16_t>::parseMethodPrefix();
template void Stripper<char16_t>::parsePropertyName();
template void Stripper<uint8_t>::parseExpression(bool noIn);
template void Stripper<uint8_t>::parseAssignment(bool noIn);
template void Stripper<uint8_t>::parseLeftHandSide();
template bool Stripper<uint8_t>::parseFunction(bool bodyRequired);
template void Stripper<uint8_t>::parseTemplate(bool types);
template void Stripper<uint8_t>::parseObjectLiteral();
template int Stripper<uint8_t>::parseMethodPrefix();
template void Stripper<uint8_t>::parsePropertyName();

}  // namespace sabrel
