'use strict';

// sabrel: the runtime's own TypeScript type stripper.
//
// transformSync(source, { filename, mode: 'strip-only' }) returns { code }:
// the source with every erasable TypeScript construct (annotations,
// interfaces, type aliases, type arguments and parameters, `as`,
// `satisfies`, non-null `!`, `declare`, overloads, access modifiers, ...)
// overwritten by spaces. Line terminators stay, so every line and column of
// the remaining code is where it was and no source map is needed.
//
// Constructs that need code generation (enums, namespaces with values,
// parameter properties, `import x = require()`, `export =`, decorators)
// are refused with a SyntaxError whose code is
// ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX; text that does not parse gives a
// plain SyntaxError. Both name the file, line and column.
//
// The parser is a recursive-descent parser for JavaScript with TypeScript's
// types. It builds no tree: it records the ranges to blank. Where the
// grammar is ambiguous (arrow functions against parenthesized expressions,
// `<` as type arguments against less-than) it tries one reading and rewinds,
// remembering failed positions so that every position is retried a bounded
// number of times.

const {
  ObjectDefineProperty,
  RegExpPrototypeExec,
  StringFromCodePoint,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  SyntaxError,
  TypeError,
  Int16Array,
  Uint16Array,
  Uint8Array,
} = primordials;

const { ucs2Slice, ucs2Write } = internalBinding('buffer');

// Token kinds. Punctuators of one character use their character code.
const T_EOF = 0;
const T_IDENT = 1;          // identifiers and keywords (see tokWord)
const T_PRIVATE = 2;        // #name
const T_NUM = 3;
const T_STR = 4;
const T_TEMPLATE = 5;       // a template without substitutions, or its tail
const T_TEMPLATE_HEAD = 6;  // a template's head or middle, ending in "${"
const T_REGEX = 7;

const C_BANG = 33;
const C_HASH = 35;
const C_PERCENT = 37;
const C_AMP = 38;
const C_LPAREN = 40;
const C_RPAREN = 41;
const C_STAR = 42;
const C_PLUS = 43;
const C_COMMA = 44;
const C_MINUS = 45;
const C_DOT = 46;
const C_SLASH = 47;
const C_COLON = 58;
const C_SEMI = 59;
const C_LT = 60;
const C_EQ = 61;
const C_GT = 62;
const C_QUESTION = 63;
const C_AT = 64;
const C_LBRACKET = 91;
const C_RBRACKET = 93;
const C_CARET = 94;
const C_LBRACE = 123;
const C_BAR = 124;
const C_RBRACE = 125;
const C_TILDE = 126;

const P_ELLIPSIS = 256;   // ...
const P_QDOT = 257;       // ?.
const P_QQ = 258;         // ??
const P_QQEQ = 259;       // ??=
const P_ARROW = 260;      // =>
const P_EQ2 = 261;        // ==
const P_EQ3 = 262;        // ===
const P_NE = 263;         // !=
const P_NE2 = 264;        // !==
const P_LE = 265;         // <=
const P_SHL = 266;        // <<
const P_SHLEQ = 267;      // <<=
const P_PLUSEQ = 268;
const P_INC = 269;
const P_MINUSEQ = 270;
const P_DEC = 271;
const P_STAREQ = 272;
const P_POW = 273;        // **
const P_POWEQ = 274;
const P_SLASHEQ = 275;
const P_PERCENTEQ = 276;
const P_AND2 = 277;       // &&
const P_AND2EQ = 278;
const P_ANDEQ = 279;
const P_OR2 = 280;        // ||
const P_OR2EQ = 281;
const P_OREQ = 282;
const P_CARETEQ = 283;

// Thrown (never as an Error, which would capture a stack) when a parse
// fails; a speculative parse catches it and rewinds.
const kFail = { __proto__: null };

// Words the parser asks about, numbered from 1. An identifier's text is
// looked up here as it is scanned, and tokWord holds its number; any other
// identifier has 0 (and costs no string).
const kWords = [
  'abstract', 'accessor', 'as', 'assert', 'asserts', 'async', 'await',
  'break', 'case', 'catch', 'class', 'const', 'constructor', 'continue',
  'debugger', 'declare', 'default', 'delete', 'do', 'else', 'enum', 'export',
  'extends', 'finally', 'for', 'from', 'function', 'get', 'global', 'if',
  'implements', 'import', 'in', 'infer', 'instanceof', 'interface', 'is',
  'keyof', 'let', 'module', 'namespace', 'new', 'of', 'out', 'override',
  'private', 'protected', 'public', 'readonly', 'require', 'return',
  'satisfies', 'set', 'static', 'super', 'switch', 'this', 'throw', 'try',
  'type', 'typeof', 'unique', 'var', 'void', 'while', 'with', 'yield',
];
const W_ABSTRACT = 1;
const W_ACCESSOR = 2;
const W_AS = 3;
const W_ASSERT = 4;
const W_ASSERTS = 5;
const W_ASYNC = 6;
const W_AWAIT = 7;
const W_BREAK = 8;
const W_CASE = 9;
const W_CATCH = 10;
const W_CLASS = 11;
const W_CONST = 12;
const W_CONSTRUCTOR = 13;
const W_CONTINUE = 14;
const W_DEBUGGER = 15;
const W_DECLARE = 16;
const W_DEFAULT = 17;
const W_DELETE = 18;
const W_DO = 19;
const W_ELSE = 20;
const W_ENUM = 21;
const W_EXPORT = 22;
const W_EXTENDS = 23;
const W_FINALLY = 24;
const W_FOR = 25;
const W_FROM = 26;
const W_FUNCTION = 27;
const W_GET = 28;
const W_GLOBAL = 29;
const W_IF = 30;
const W_IMPLEMENTS = 31;
const W_IMPORT = 32;
const W_IN = 33;
const W_INFER = 34;
const W_INSTANCEOF = 35;
const W_INTERFACE = 36;
const W_IS = 37;
const W_KEYOF = 38;
const W_LET = 39;
const W_MODULE = 40;
const W_NAMESPACE = 41;
const W_NEW = 42;
const W_OF = 43;
const W_OUT = 44;
const W_OVERRIDE = 45;
const W_PRIVATE = 46;
const W_PROTECTED = 47;
const W_PUBLIC = 48;
const W_READONLY = 49;
const W_REQUIRE = 50;
const W_RETURN = 51;
const W_SATISFIES = 52;
const W_SET = 53;
const W_STATIC = 54;
const W_SUPER = 55;
const W_SWITCH = 56;
const W_THIS = 57;
const W_THROW = 58;
const W_TRY = 59;
const W_TYPE = 60;
const W_TYPEOF = 61;
const W_UNIQUE = 62;
const W_VAR = 63;
const W_VOID = 64;
const W_WHILE = 65;
const W_WITH = 66;
const W_YIELD = 67;
const kWordBuckets = 512;
const kLongestWord = 11;
const wordTable = [];

function wordHash(hash, c) {
  return (hash * 31 + c) | 0;
}

for (let i = 0; i < kWords.length; i++) {
  const word = kWords[i];
  let hash = 0;
  const codes = new Uint16Array(word.length);
  for (let k = 0; k < word.length; k++) {
    codes[k] = StringPrototypeCharCodeAt(word, k);
    hash = wordHash(hash, codes[k]);
  }
  const bucket = hash & (kWordBuckets - 1);
  wordTable[bucket] ??= [];
  const entries = wordTable[bucket];
  entries[entries.length] = { __proto__: null, id: i + 1, codes };
}

// The number of the word of kWords that the source holds at [start, end),
// or 0.
function wordAt(start, end, hash) {
  const entries = wordTable[hash & (kWordBuckets - 1)];
  if (entries === undefined) return 0;
  const length = end - start;
  for (let i = 0; i < entries.length; i++) {
    const { id, codes } = entries[i];
    if (codes.length !== length) continue;
    let k = 0;
    while (k < length && ch[start + k] === codes[k]) k++;
    if (k === length) return id;
  }
  return 0;
}

const kIdStart = /^[\p{ID_Start}]$/u;
const kIdContinue = /^[\p{ID_Continue}\u200c\u200d]$/u;

// ---------------------------------------------------------------------------
// State of one run. The module keeps it in variables, not in an object: the
// scanner is the hot path.

let src = '';
let ch = null;            // the source's UTF-16 code units
let len = 0;
let fileName = '';

let pos = 0;
let tok = T_EOF;
let tokStart = 0;
let tokEnd = 0;
let tokWord = 0;
let nlBefore = false;     // a line terminator precedes the current token
let prevEnd = 0;          // end of the previous token

// One lookahead token, filled by peek().
let peekTok = T_EOF;
let peekWord = 0;
let peekNl = false;

// Ranges to blank: start, end, a character for the first position (0 for
// none), a character for the last position (0 for none).
let blanks = [];
let nb = 0;

// Positions where a speculative parse failed before, and what bracket
// counting learnt of parentheses (the token after the ")", plus 2; 0 for
// not yet known).
let arrowFailed = null;
let typeArgsFailed = null;
let parenAfter = null;

let inAsync = false;
let inGenerator = false;
let functionDepth = 0;
let ambient = 0;               // inside `declare`: everything is erased
let noConditionalTypes = false;
let condTrueStart = -1;        // start of a conditional's true branch
let restrictedStart = -1;      // start of the operand of return/throw/yield

let failMessage = '';
let failPos = 0;

// ---------------------------------------------------------------------------
// Errors

function lineAndColumn(at) {
  let line = 1;
  let lineStart = 0;
  for (let i = 0; i < at && i < len; i++) {
    const c = ch[i];
    if (c === 10 || c === 0x2028 || c === 0x2029 ||
        (c === 13 && ch[i + 1] !== 10)) {
      line++;
      lineStart = i + 1;
    }
  }
  return { line, column: at - lineStart + 1 };
}

function makeSyntaxError(message, at, code) {
  const { line, column } = lineAndColumn(at);
  const error = new SyntaxError(`${message} (${fileName}:${line}:${column})`);
  // Point the error at the TypeScript text, as the engine does for its own
  // syntax errors.
  error.fileName = fileName;
  error.lineNumber = line;
  error.columnNumber = column;
  if (code !== undefined) {
    ObjectDefineProperty(error, 'code', {
      __proto__: null,
      value: code,
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return error;
}

function fail(message, at = tokStart) {
  failMessage = message;
  failPos = at;
  throw kFail;
}

function unexpected() {
  if (tok === T_EOF) fail('Unexpected end of input');
  let text = StringPrototypeSlice(src, tokStart, tokEnd);
  if (text.length > 20) text = StringPrototypeSlice(text, 0, 20) + '...';
  fail(`Unexpected token '${text}'`);
}

// Refusals are final: no other reading of the text could avoid them.
function refuse(construct, at) {
  if (ambient > 0) return;
  throw makeSyntaxError(
    `Unsupported TypeScript syntax: ${construct} needs code generation, ` +
    'which type stripping does not do', at, 'ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX');
}

// ---------------------------------------------------------------------------
// Scanner

function isLineTerminator(c) {
  return c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
}

function isIdStartAscii(c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 36 || c === 95;
}

function isIdPartAscii(c) {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) ||
    c === 36 || c === 95;
}

function codePointAt(i) {
  const c = ch[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len) {
    const d = ch[i + 1];
    if (d >= 0xDC00 && d <= 0xDFFF) return (c - 0xD800) * 0x400 + d - 0xDC00 + 0x10000;
  }
  return c;
}

// Length in code units of the non-ASCII identifier character at `i`, or 0.
function unicodeIdLength(i, start) {
  const cp = codePointAt(i);
  const re = start ? kIdStart : kIdContinue;
  if (RegExpPrototypeExec(re, StringFromCodePoint(cp)) === null) return 0;
  return cp > 0xFFFF ? 2 : 1;
}

function isUnicodeSpace(c) {
  return c === 0x1680 || (c >= 0x2000 && c <= 0x200A) || c === 0x202F ||
    c === 0x205F || c === 0x3000;
}

function skipTrivia() {
  while (pos < len) {
    const c = ch[pos];
    if (c === 32 || c === 9) {
      pos++;
    } else if (c === 10 || c === 13) {
      nlBefore = true;
      pos++;
    } else if (c === C_SLASH) {
      const d = ch[pos + 1];
      if (d === C_SLASH) {
        pos += 2;
        while (pos < len && !isLineTerminator(ch[pos])) pos++;
      } else if (d === C_STAR) {
        const start = pos;
        pos += 2;
        for (;;) {
          if (pos >= len) fail('Unterminated comment', start);
          const e = ch[pos];
          if (e === C_STAR && ch[pos + 1] === C_SLASH) {
            pos += 2;
            break;
          }
          if (isLineTerminator(e)) nlBefore = true;
          pos++;
        }
      } else {
        return;
      }
    } else if (c === 11 || c === 12 || c === 0xA0 || c === 0xFEFF ||
               (c >= 0x1680 && isUnicodeSpace(c))) {
      pos++;
    } else if (c === 0x2028 || c === 0x2029) {
      nlBefore = true;
      pos++;
    } else {
      return;
    }
  }
}

function skipUnicodeEscape() {
  // At a backslash inside an identifier: \uXXXX or \u{X...}.
  if (ch[pos + 1] !== 117) fail('Invalid or unexpected token', pos);
  pos += 2;
  if (ch[pos] === C_LBRACE) {
    while (pos < len && ch[pos] !== C_RBRACE) pos++;
    if (pos >= len) fail('Invalid Unicode escape sequence', pos);
    pos++;
  } else {
    pos += 4;
  }
}

function scanIdentifierRest() {
  while (pos < len) {
    const c = ch[pos];
    if (isIdPartAscii(c)) {
      pos++;
    } else if (c === 92) {
      skipUnicodeEscape();
    } else if (c >= 128) {
      const n = unicodeIdLength(pos, false);
      if (n === 0) return;
      pos += n;
    } else {
      return;
    }
  }
}

function scanNumber() {
  const c = ch[pos];
  if (c === 48 && pos + 1 < len) {
    const d = ch[pos + 1] | 32;
    if (d === 120 || d === 111 || d === 98) {  // 0x 0o 0b
      pos += 2;
      while (pos < len && (isIdPartAscii(ch[pos]))) pos++;
      return;
    }
  }
  while (pos < len && ((ch[pos] >= 48 && ch[pos] <= 57) || ch[pos] === 95)) pos++;
  if (ch[pos] === C_DOT) {
    pos++;
    while (pos < len && ((ch[pos] >= 48 && ch[pos] <= 57) || ch[pos] === 95)) pos++;
  }
  const e = ch[pos];
  if (e === 101 || e === 69) {
    const s = ch[pos + 1];
    if ((s >= 48 && s <= 57) || ((s === C_PLUS || s === C_MINUS) &&
        ch[pos + 2] >= 48 && ch[pos + 2] <= 57)) {
      pos += 2;
      while (pos < len && ((ch[pos] >= 48 && ch[pos] <= 57) || ch[pos] === 95)) pos++;
    }
  }
  if (ch[pos] === 110) pos++;  // BigInt
  if (pos < len && (isIdStartAscii(ch[pos]) || (ch[pos] >= 48 && ch[pos] <= 57))) {
    fail('Invalid or unexpected token', pos);
  }
}

function scanString(quote) {
  const start = pos;
  pos++;
  for (;;) {
    if (pos >= len) fail('Unterminated string literal', start);
    const c = ch[pos];
    if (c === quote) {
      pos++;
      return;
    }
    if (c === 92) {
      pos += ch[pos + 1] === 13 && ch[pos + 2] === 10 ? 3 : 2;
    } else if (c === 10 || c === 13) {
      fail('Unterminated string literal', start);
    } else {
      pos++;
    }
  }
}

// From just after "`" or "}": to the closing "`" or the next "${".
function scanTemplateBody() {
  const start = pos;
  for (;;) {
    if (pos >= len) fail('Unterminated template literal', start);
    const c = ch[pos];
    if (c === 96) {
      pos++;
      tok = T_TEMPLATE;
      return;
    }
    if (c === 36 && ch[pos + 1] === C_LBRACE) {
      pos += 2;
      tok = T_TEMPLATE_HEAD;
      return;
    }
    pos += c === 92 ? 2 : 1;
  }
}

function punct(c, n) {
  tok = c;
  pos += n;
}

function next() {
  prevEnd = tokEnd;
  nlBefore = false;
  // Spaces and line breaks inline (the usual trivia); comments and the rare
  // white space in skipTrivia.
  let c = 0;
  while (pos < len) {
    c = ch[pos];
    if (c === 32 || c === 9) {
      pos++;
    } else if (c === 10 || c === 13) {
      nlBefore = true;
      pos++;
    } else {
      break;
    }
  }
  if (c === C_SLASH || c === 11 || c === 12 || c >= 0xA0) {
    skipTrivia();
    c = ch[pos];
  }
  tokStart = pos;
  if (pos >= len) {
    tok = T_EOF;
    tokEnd = pos;
    return;
  }
  if (c >= 97 && c <= 122) {
    // The common case: ASCII letters only. A lowercase word may be one of
    // kWords: its hash finds it.
    let hash = c;
    pos++;
    while (pos < len) {
      const d = ch[pos];
      if ((d >= 97 && d <= 122) || (d >= 65 && d <= 90) || (d >= 48 && d <= 57) ||
          d === 95 || d === 36) {
        hash = (hash * 31 + d) | 0;
        pos++;
      } else {
        break;
      }
    }
    tok = T_IDENT;
    tokWord = 0;
    if (pos < len && (ch[pos] === 92 || ch[pos] >= 128)) {
      scanIdentifierRest();
    } else if (pos - tokStart >= 2 && pos - tokStart <= kLongestWord) {
      tokWord = wordAt(tokStart, pos, hash);
    }
    tokEnd = pos;
    return;
  }
  if ((c >= 65 && c <= 90) || c === 95 || c === 36) {
    pos++;
    while (pos < len) {
      const d = ch[pos];
      if ((d >= 97 && d <= 122) || (d >= 65 && d <= 90) || (d >= 48 && d <= 57) ||
          d === 95 || d === 36) {
        pos++;
      } else {
        break;
      }
    }
    if (pos < len && (ch[pos] === 92 || ch[pos] >= 128)) scanIdentifierRest();
    tok = T_IDENT;
    tokWord = 0;
    tokEnd = pos;
    return;
  }
  const d = ch[pos + 1];
  switch (c) {
    case 34: case 39: scanString(c); tok = T_STR; break;
    case 96: pos++; scanTemplateBody(); break;
    case 48: case 49: case 50: case 51: case 52:
    case 53: case 54: case 55: case 56: case 57:
      scanNumber();
      tok = T_NUM;
      break;
    case C_LPAREN: case C_RPAREN: case C_LBRACKET: case C_RBRACKET:
    case C_LBRACE: case C_RBRACE: case C_SEMI: case C_COMMA: case C_COLON:
    case C_TILDE: case C_AT: case C_GT:
      punct(c, 1);
      break;
    case C_DOT:
      if (d >= 48 && d <= 57) {
        scanNumber();
        tok = T_NUM;
      } else if (d === C_DOT && ch[pos + 2] === C_DOT) {
        punct(P_ELLIPSIS, 3);
      } else {
        punct(C_DOT, 1);
      }
      break;
    case C_QUESTION:
      if (d === C_DOT && !(ch[pos + 2] >= 48 && ch[pos + 2] <= 57)) punct(P_QDOT, 2);
      else if (d === C_QUESTION) punct(ch[pos + 2] === C_EQ ? P_QQEQ : P_QQ, ch[pos + 2] === C_EQ ? 3 : 2);
      else punct(C_QUESTION, 1);
      break;
    case C_EQ:
      if (d === C_GT) punct(P_ARROW, 2);
      else if (d === C_EQ) punct(ch[pos + 2] === C_EQ ? P_EQ3 : P_EQ2, ch[pos + 2] === C_EQ ? 3 : 2);
      else punct(C_EQ, 1);
      break;
    case C_BANG:
      if (d === C_EQ) punct(ch[pos + 2] === C_EQ ? P_NE2 : P_NE, ch[pos + 2] === C_EQ ? 3 : 2);
      else punct(C_BANG, 1);
      break;
    case C_LT:
      if (d === C_LT) punct(ch[pos + 2] === C_EQ ? P_SHLEQ : P_SHL, ch[pos + 2] === C_EQ ? 3 : 2);
      else if (d === C_EQ) punct(P_LE, 2);
      else punct(C_LT, 1);
      break;
    case C_PLUS:
      if (d === C_PLUS) punct(P_INC, 2);
      else if (d === C_EQ) punct(P_PLUSEQ, 2);
      else punct(C_PLUS, 1);
      break;
    case C_MINUS:
      if (d === C_MINUS) punct(P_DEC, 2);
      else if (d === C_EQ) punct(P_MINUSEQ, 2);
      else punct(C_MINUS, 1);
      break;
    case C_STAR:
      if (d === C_STAR) punct(ch[pos + 2] === C_EQ ? P_POWEQ : P_POW, ch[pos + 2] === C_EQ ? 3 : 2);
      else if (d === C_EQ) punct(P_STAREQ, 2);
      else punct(C_STAR, 1);
      break;
    case C_SLASH:
      punct(d === C_EQ ? P_SLASHEQ : C_SLASH, d === C_EQ ? 2 : 1);
      break;
    case C_PERCENT:
      punct(d === C_EQ ? P_PERCENTEQ : C_PERCENT, d === C_EQ ? 2 : 1);
      break;
    case C_AMP:
      if (d === C_AMP) punct(ch[pos + 2] === C_EQ ? P_AND2EQ : P_AND2, ch[pos + 2] === C_EQ ? 3 : 2);
      else if (d === C_EQ) punct(P_ANDEQ, 2);
      else punct(C_AMP, 1);
      break;
    case C_BAR:
      if (d === C_BAR) punct(ch[pos + 2] === C_EQ ? P_OR2EQ : P_OR2, ch[pos + 2] === C_EQ ? 3 : 2);
      else if (d === C_EQ) punct(P_OREQ, 2);
      else punct(C_BAR, 1);
      break;
    case C_CARET:
      punct(d === C_EQ ? P_CARETEQ : C_CARET, d === C_EQ ? 2 : 1);
      break;
    case C_HASH:
      if (d === C_BANG && (pos === 0 || (pos === 1 && ch[0] === 0xFEFF))) {
        // A hashbang line is a comment here.
        while (pos < len && !isLineTerminator(ch[pos])) pos++;
        next();
        return;
      }
      pos++;
      if (pos < len && (isIdStartAscii(ch[pos]) || ch[pos] === 92 ||
                        (ch[pos] >= 128 && unicodeIdLength(pos, true) > 0))) {
        scanIdentifierRest();
        tok = T_PRIVATE;
        tokWord = 0;
      } else {
        fail('Invalid or unexpected token', tokStart);
      }
      break;
    case 92:
      // Escapes make no keyword.
      scanIdentifierRest();
      tok = T_IDENT;
      tokWord = 0;
      break;
    default: {
      const n = c >= 128 ? unicodeIdLength(pos, true) : 0;
      if (n === 0) fail('Invalid or unexpected token', pos);
      pos += n;
      scanIdentifierRest();
      tok = T_IDENT;
      tokWord = 0;
    }
  }
  tokEnd = pos;
}

// The current "/" or "/=" token is a regular expression literal.
function rescanRegex() {
  pos = tokStart + 1;
  let inClass = false;
  for (;;) {
    if (pos >= len || isLineTerminator(ch[pos])) {
      fail('Invalid regular expression: missing /', tokStart);
    }
    const c = ch[pos];
    if (c === 92) {
      pos++;
      if (pos < len && isLineTerminator(ch[pos])) {
        fail('Invalid regular expression: missing /', tokStart);
      }
    } else if (c === C_LBRACKET) {
      inClass = true;
    } else if (c === C_RBRACKET) {
      inClass = false;
    } else if (c === C_SLASH && !inClass) {
      pos++;
      break;
    }
    pos++;
  }
  scanIdentifierRest();  // flags
  tok = T_REGEX;
  tokEnd = pos;
}

// The current "}" closes a template substitution.
function rescanTemplateContinuation() {
  pos = tokStart + 1;
  scanTemplateBody();
  tokEnd = pos;
}

function peek() {
  const p = pos;
  const t = tok;
  const ts = tokStart;
  const te = tokEnd;
  const tv = tokWord;
  const nl = nlBefore;
  const pe = prevEnd;
  next();
  peekTok = tok;
  peekWord = tokWord;
  peekNl = nlBefore;
  pos = p;
  tok = t;
  tokStart = ts;
  tokEnd = te;
  tokWord = tv;
  nlBefore = nl;
  prevEnd = pe;
}

// A cheaper lookahead than peek() where one character decides: the
// position of the first character after the trivia at `p`;
// triviaNewline tells whether the trivia held a line terminator.
let triviaNewline = false;
function afterTrivia(p) {
  triviaNewline = false;
  while (p < len) {
    const c = ch[p];
    if (c === 32 || c === 9) {
      p++;
    } else if (isLineTerminator(c)) {
      triviaNewline = true;
      p++;
    } else if (c === C_SLASH && ch[p + 1] === C_SLASH) {
      p += 2;
      while (p < len && !isLineTerminator(ch[p])) p++;
    } else if (c === C_SLASH && ch[p + 1] === C_STAR) {
      p += 2;
      while (p < len && !(ch[p] === C_STAR && ch[p + 1] === C_SLASH)) {
        if (isLineTerminator(ch[p])) triviaNewline = true;
        p++;
      }
      p += 2;
    } else if (c === 11 || c === 12 || c === 0xA0 || c === 0xFEFF ||
               (c >= 0x1680 && isUnicodeSpace(c))) {
      p++;
    } else {
      return p;
    }
  }
  return len;
}

// Whether the current token is a whole expression (or type): the next
// character closes or separates it, so no operator, call, member access,
// type argument or union can follow.
function expressionEndsAfterOneToken() {
  const c = ch[afterTrivia(tokEnd)];
  return c === C_SEMI || c === C_COMMA || c === C_RPAREN || c === C_RBRACKET ||
    c === C_RBRACE || c === C_COLON;
}

function typeEndsAfterOneToken() {
  const p = afterTrivia(tokEnd);
  const c = ch[p];
  return c === C_SEMI || c === C_COMMA || c === C_RPAREN || c === C_RBRACKET ||
    c === C_RBRACE || c === C_COLON || c === C_GT || c === C_LBRACE ||
    c === C_QUESTION || (c === C_EQ && ch[p + 1] !== C_GT);
}

function startsIdentifier(p) {
  const c = ch[p];
  return isIdStartAscii(c) || c === 92 || (c >= 128 && p < len && unicodeIdLength(p, true) > 0);
}

function save() {
  return {
    __proto__: null,
    pos, tok, tokStart, tokEnd, tokWord, nlBefore, prevEnd, nb,
    inAsync, inGenerator, functionDepth, ambient, noConditionalTypes,
    condTrueStart, restrictedStart,
  };
}

function restore(s) {
  pos = s.pos;
  tok = s.tok;
  tokStart = s.tokStart;
  tokEnd = s.tokEnd;
  tokWord = s.tokWord;
  nlBefore = s.nlBefore;
  prevEnd = s.prevEnd;
  nb = s.nb;
  inAsync = s.inAsync;
  inGenerator = s.inGenerator;
  functionDepth = s.functionDepth;
  ambient = s.ambient;
  noConditionalTypes = s.noConditionalTypes;
  condTrueStart = s.condTrueStart;
  restrictedStart = s.restrictedStart;
}

// ---------------------------------------------------------------------------
// Blanks

// The head of a range that is not blanked but moved one place left and
// put between parentheses (see applyBlanks).
const kMoveIntoParens = -1;

function addBlank(start, end, head = 0, tail = 0) {
  const i = nb;
  blanks[i * 4] = start;
  blanks[i * 4 + 1] = end;
  blanks[i * 4 + 2] = head;
  blanks[i * 4 + 3] = tail;
  nb = i + 1;
  return i;
}

function hasLineTerminator(from, to) {
  for (let i = from; i < to; i++) {
    if (isLineTerminator(ch[i])) return true;
  }
  return false;
}

// A statement or class member that is all types: blanked whole, with a ";"
// in its first place so that the code before it cannot run on into the code
// after it.
function eraseFrom(start, mark) {
  nb = mark;
  addBlank(start, prevEnd, C_SEMI);
}

// ---------------------------------------------------------------------------
// Helpers of the grammar

function isWord(word) {
  return tok === T_IDENT && tokWord === word;
}

function expect(kind) {
  if (tok !== kind) unexpected();
  next();
}

function expectIdentifier() {
  if (tok !== T_IDENT) unexpected();
  next();
}

function semicolon() {
  if (tok === C_SEMI) {
    next();
  } else if (tok !== C_RBRACE && tok !== T_EOF && !nlBefore) {
    unexpected();
  }
}

function isStartOfExpression(t) {
  switch (t) {
    case T_IDENT: case T_PRIVATE: case T_NUM: case T_STR: case T_TEMPLATE:
    case T_TEMPLATE_HEAD: case C_LPAREN: case C_LBRACKET: case C_LBRACE:
    case C_BANG: case C_TILDE: case C_PLUS: case C_MINUS: case P_INC:
    case P_DEC: case C_LT: case C_SLASH: case P_SLASHEQ: case C_AT:
      return true;
    default:
      return false;
  }
}

function isBinaryPunctuator(t) {
  switch (t) {
    case P_QQ: case P_OR2: case P_AND2: case C_BAR: case C_CARET: case C_AMP:
    case P_EQ2: case P_EQ3: case P_NE: case P_NE2: case C_LT: case P_LE:
    case P_SHL: case C_PLUS: case C_MINUS: case C_STAR: case C_SLASH:
    case C_PERCENT: case P_POW: case C_GT:
      return true;
    default:
      return false;
  }
}

function isAssignmentPunctuator(t) {
  switch (t) {
    case C_EQ: case P_PLUSEQ: case P_MINUSEQ: case P_STAREQ: case P_SLASHEQ:
    case P_PERCENTEQ: case P_POWEQ: case P_SHLEQ: case P_ANDEQ: case P_OREQ:
    case P_CARETEQ: case P_AND2EQ: case P_OR2EQ: case P_QQEQ:
      return true;
    default:
      return false;
  }
}

// The scanner gives ">" alone (types close with it); in expressions it may
// begin ">=", ">>", ">>=", ">>>" or ">>>=". Returns the operator's length
// and whether it assigns (as a negative length).
function greaterOperator() {
  let n = 1;
  while (n < 3 && ch[tokStart + n] === C_GT) n++;
  if (ch[tokStart + n] === C_EQ) return n === 1 ? 2 : -(n + 1);
  return n;
}

function consumeOperatorOfLength(n) {
  pos = tokStart + n;
  tokEnd = pos;
  next();
}

function canStartPropertyName(t) {
  return t === T_IDENT || t === T_STR || t === T_NUM || t === T_PRIVATE ||
    t === C_LBRACKET;
}

// After a line break, these tokens would continue an expression that
// TypeScript ended before an erased `as T` or `satisfies T`.
function continuesAcrossLines(t) {
  return t === C_LPAREN || t === C_LBRACKET || t === T_TEMPLATE ||
    t === T_TEMPLATE_HEAD || t === C_DOT || t === P_QDOT;
}

// ---------------------------------------------------------------------------
// Statements

function parseStatementList(end) {
  while (tok !== end) {
    if (tok === T_EOF) unexpected();
    parseStatement();
  }
}

// Returns true when the statement holds only types (it was erased whole).
function parseStatement() {
  switch (tok) {
    case C_LBRACE:
      parseBlock();
      return false;
    case C_SEMI:
      next();
      return true;
    case C_AT:
      refuse('a decorator', tokStart);
      unexpected();
      break;
    case T_IDENT: {
      const result = parseKeywordStatement();
      if (result !== undefined) return result;
      break;
    }
  }
  parseExpressionStatement();
  return false;
}

// A statement that begins with an identifier or keyword; undefined when it
// is an expression statement after all.
function parseKeywordStatement(exported = false) {
  const start = tokStart;
  const mark = nb;
  switch (tokWord) {
    case W_VAR:
      parseVariableStatement();
      return false;
    case W_CONST:
      // Only "const enum" needs a look at the next word.
      if (ch[afterTrivia(tokEnd)] === 101) {
        peek();
        if (peekTok === T_IDENT && peekWord === W_ENUM) return parseEnum(start, mark);
      }
      parseVariableStatement();
      return false;
    case W_LET: {
      const q = afterTrivia(tokEnd);
      const c = ch[q];
      if (c === C_LBRACKET || c === C_LBRACE || (startsIdentifier(q) && c !== 105)) {
        parseVariableStatement();
        return false;
      }
      if (c === 105) {
        // let in / let instanceof use a variable named let.
        peek();
        if (peekTok === T_IDENT && peekWord !== W_IN && peekWord !== W_INSTANCEOF) {
          parseVariableStatement();
          return false;
        }
      }
      return undefined;
    }
    case W_FUNCTION:
      return parseFunctionDeclaration(start, mark);
    case W_ASYNC:
      peek();
      if (peekTok === T_IDENT && peekWord === W_FUNCTION && !peekNl) {
        return parseFunctionDeclaration(start, mark);
      }
      return undefined;
    case W_CLASS:
      parseClass();
      return false;
    case W_IF:
      next();
      parseParenthesizedCondition();
      parseStatement();
      if (isWord(W_ELSE)) {
        next();
        parseStatement();
      }
      return false;
    case W_FOR:
      parseFor();
      return false;
    case W_WHILE:
      next();
      parseParenthesizedCondition();
      parseStatement();
      return false;
    case W_DO:
      next();
      parseStatement();
      if (!isWord(W_WHILE)) unexpected();
      next();
      parseParenthesizedCondition();
      if (tok === C_SEMI) next();
      return false;
    case W_RETURN:
    case W_THROW:
      next();
      if (tok !== C_SEMI && tok !== C_RBRACE && tok !== T_EOF && !nlBefore) {
        restrictedStart = tokStart;
        parseExpression(false);
      }
      semicolon();
      return false;
    case W_BREAK:
    case W_CONTINUE:
      next();
      if (tok === T_IDENT && !nlBefore) next();
      semicolon();
      return false;
    case W_TRY:
      parseTry();
      return false;
    case W_SWITCH:
      parseSwitch();
      return false;
    case W_WITH:
      next();
      parseParenthesizedCondition();
      parseStatement();
      return false;
    case W_DEBUGGER:
      next();
      semicolon();
      return false;
    case W_IMPORT: {
      const c = ch[afterTrivia(tokEnd)];
      if (c === C_LPAREN || c === C_DOT) return undefined;
      return parseImport(start, mark);
    }
    case W_EXPORT:
      return parseExport(start, mark);
    case W_INTERFACE:
      peek();
      if (peekTok !== T_IDENT || peekNl) return undefined;
      parseInterface();
      eraseFrom(start, mark);
      return true;
    case W_TYPE:
      peek();
      if (peekTok !== T_IDENT || peekNl) return undefined;
      parseTypeAlias();
      eraseFrom(start, mark);
      return true;
    case W_ENUM:
      return parseEnum(start, mark);
    case W_NAMESPACE:
    case W_MODULE:
      peek();
      if (peekNl || !(peekTok === T_IDENT || (tokWord === W_MODULE && peekTok === T_STR))) {
        return undefined;
      }
      return parseNamespace(start, mark);
    case W_GLOBAL:
      peek();
      if (ambient === 0 || peekTok !== C_LBRACE) return undefined;
      next();
      parseBlock();
      return true;
    case W_DECLARE:
      peek();
      if (peekNl || peekTok !== T_IDENT || !isDeclarationKeyword(peekWord)) return undefined;
      return parseDeclare(start, mark);
    case W_ABSTRACT:
      peek();
      if (peekNl || peekTok !== T_IDENT || peekWord !== W_CLASS) return undefined;
      addBlank(tokStart, tokEnd, exported ? 0 : C_SEMI);
      next();
      parseClass();
      return false;
  }
  if (ch[afterTrivia(tokEnd)] === C_COLON && tokWord !== W_YIELD && tokWord !== W_AWAIT) {
    // A label.
    next();
    next();
    parseStatement();
    return false;
  }
  return undefined;
}

function isDeclarationKeyword(word) {
  switch (word) {
    case W_VAR: case W_LET: case W_CONST: case W_FUNCTION: case W_CLASS:
    case W_ENUM: case W_NAMESPACE: case W_MODULE: case W_GLOBAL: case W_TYPE:
    case W_INTERFACE: case W_ABSTRACT: case W_ASYNC:
      return true;
    default:
      return false;
  }
}

function parseBlock() {
  expect(C_LBRACE);
  parseStatementList(C_RBRACE);
  next();
}

function parseParenthesizedCondition() {
  expect(C_LPAREN);
  parseExpression(false);
  expect(C_RPAREN);
}

function parseExpressionStatement() {
  parseExpression(false);
  semicolon();
}

function parseVariableStatement() {
  next();
  parseVariableDeclarations(false);
  semicolon();
}

function parseVariableDeclarations(noIn) {
  for (;;) {
    parseBindingTarget();
    if (tok === C_BANG && !nlBefore) {
      // Definite assignment: let x!: T
      addBlank(tokStart, tokEnd);
      next();
    }
    if (tok === C_COLON) eraseTypeAnnotation();
    if (tok === C_EQ) {
      next();
      parseAssignment(noIn);
    }
    if (tok !== C_COMMA) return;
    next();
  }
}

function parseFor() {
  next();
  if (isWord(W_AWAIT)) next();
  expect(C_LPAREN);
  if (tok !== C_SEMI) {
    let declaration = isWord(W_VAR) || isWord(W_CONST);
    if (isWord(W_LET)) {
      peek();
      declaration = peekTok === T_IDENT || peekTok === C_LBRACKET || peekTok === C_LBRACE;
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
  if (tok !== C_SEMI) parseExpression(false);
  expect(C_SEMI);
  if (tok !== C_RPAREN) parseExpression(false);
  expect(C_RPAREN);
  parseStatement();
}

function parseTry() {
  next();
  parseBlock();
  if (isWord(W_CATCH)) {
    next();
    if (tok === C_LPAREN) {
      next();
      parseBindingTarget();
      if (tok === C_COLON) eraseTypeAnnotation();
      expect(C_RPAREN);
    }
    parseBlock();
  }
  if (isWord(W_FINALLY)) {
    next();
    parseBlock();
  }
}

function parseSwitch() {
  next();
  parseParenthesizedCondition();
  expect(C_LBRACE);
  while (tok !== C_RBRACE) {
    if (isWord(W_CASE)) {
      next();
      parseExpression(false);
      expect(C_COLON);
    } else if (isWord(W_DEFAULT)) {
      next();
      expect(C_COLON);
    } else if (tok === T_EOF) {
      unexpected();
    } else {
      parseStatement();
    }
  }
  next();
}

function parseFunctionDeclaration(start, mark) {
  if (parseFunction(false)) return false;
  // An overload signature (or an ambient function): no code.
  eraseFrom(start, mark);
  return true;
}

// Type parameters, parameters, return type and body. Returns false when a
// signature has no body (allowed only where `bodyRequired` is false).
function parseFunctionRest(isAsync, isGenerator, bodyRequired, isConstructor) {
  if (tok === C_LT) eraseTypeParameters();
  parseParameters(isConstructor ? 1 : 0);
  if (tok === C_COLON) eraseTypeAnnotation();
  if (tok === C_LBRACE) {
    parseFunctionBody(isAsync, isGenerator);
    return true;
  }
  if (bodyRequired && ambient === 0) unexpected();
  semicolon();
  return false;
}

function parseFunctionBody(isAsync, isGenerator) {
  const savedAsync = inAsync;
  const savedGenerator = inGenerator;
  inAsync = isAsync;
  inGenerator = isGenerator;
  functionDepth++;
  parseBlock();
  functionDepth--;
  inAsync = savedAsync;
  inGenerator = savedGenerator;
}

function isParameterModifier(word) {
  return word === W_PUBLIC || word === W_PRIVATE || word === W_PROTECTED ||
    word === W_READONLY || word === W_OVERRIDE;
}

// mode 0: a function; 1: a constructor; 2: a signature inside a type.
function parseParameters(mode) {
  expect(C_LPAREN);
  let first = true;
  while (tok !== C_RPAREN) {
    const start = tokStart;
    if (tok === C_AT) {
      if (mode !== 2) refuse('a decorator', tokStart);
      unexpected();
    }
    while (tok === T_IDENT && isParameterModifier(tokWord)) {
      peek();
      if (peekNl || !(peekTok === T_IDENT || peekTok === C_LBRACE ||
                      peekTok === C_LBRACKET || peekTok === P_ELLIPSIS)) {
        break;
      }
      if (mode !== 2) refuse('a parameter property', tokStart);
      next();
    }
    if (first && isWord(W_THIS)) {
      peek();
      if (peekTok === C_COLON || peekTok === C_COMMA || peekTok === C_RPAREN) {
        // The `this` parameter only types `this`.
        next();
        if (tok === C_COLON) {
          next();
          parseTypeInside();
        }
        if (tok === C_COMMA) next();
        addBlank(start, prevEnd);
        first = false;
        continue;
      }
    }
    first = false;
    if (tok === P_ELLIPSIS) next();
    parseBindingTarget();
    if (tok === C_QUESTION) {
      addBlank(tokStart, tokEnd);
      next();
    }
    if (tok === C_COLON) eraseTypeAnnotation();
    if (tok === C_EQ) {
      next();
      parseAssignment(false);
    }
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RPAREN);
}

function parseBindingTarget() {
  if (tok === C_LBRACKET) {
    next();
    while (tok !== C_RBRACKET) {
      if (tok === C_COMMA) {
        next();
        continue;
      }
      if (tok === P_ELLIPSIS) next();
      parseBindingTarget();
      if (tok === C_EQ) {
        next();
        parseAssignment(false);
      }
      if (tok !== C_COMMA) break;
      next();
    }
    expect(C_RBRACKET);
  } else if (tok === C_LBRACE) {
    next();
    while (tok !== C_RBRACE) {
      if (tok === P_ELLIPSIS) {
        next();
        parseBindingTarget();
      } else {
        const wasName = tok === T_IDENT;
        parsePropertyName();
        if (tok === C_COLON) {
          next();
          parseBindingTarget();
        } else if (!wasName) {
          unexpected();
        }
        if (tok === C_EQ) {
          next();
          parseAssignment(false);
        }
      }
      if (tok !== C_COMMA) break;
      next();
    }
    expect(C_RBRACE);
  } else {
    expectIdentifier();
  }
}

function parseClass() {
  next();  // class
  if (tok === T_IDENT && tokWord !== W_EXTENDS && tokWord !== W_IMPLEMENTS) next();
  if (tok === C_LT) eraseTypeParameters();
  if (isWord(W_EXTENDS)) {
    next();
    parseLeftHandSide();
    // Type arguments of the base class: `extends Base<T> {`.
    if (tok === C_LT) {
      const start = tokStart;
      const mark = nb;
      parseTypeArguments();
      nb = mark;
      addBlank(start, prevEnd);
    }
  }
  if (isWord(W_IMPLEMENTS)) {
    const start = tokStart;
    const mark = nb;
    next();
    for (;;) {
      parseTypeInside();
      if (tok !== C_COMMA) break;
      next();
    }
    nb = mark;
    addBlank(start, prevEnd);
  }
  expect(C_LBRACE);
  while (tok !== C_RBRACE) {
    if (tok === T_EOF) unexpected();
    parseClassMember();
  }
  next();
}

function isClassModifier(word) {
  switch (word) {
    case W_PUBLIC: case W_PRIVATE: case W_PROTECTED: case W_READONLY:
    case W_STATIC: case W_ABSTRACT: case W_OVERRIDE: case W_DECLARE:
    case W_ACCESSOR:
      return true;
    default:
      return false;
  }
}

// Whether a modifier word is one here, not the member's name: a name (or
// "[", "{", "*", "...") follows, on the same line but after `static`.
function modifierApplies(word) {
  const q = afterTrivia(tokEnd);
  if (triviaNewline && word !== W_STATIC) return false;
  const c = ch[q];
  return c === C_LBRACKET || c === C_LBRACE || c === C_STAR || c === C_HASH ||
    c === 34 || c === 39 || (c >= 48 && c <= 57) ||
    (c === C_DOT && ch[q + 1] === C_DOT) || startsIdentifier(q);
}

function isIndexSignature() {
  // At "[": `[key: T]`, `[key, ...]` or `[...rest]` open an index signature.
  const s = save();
  next();
  let result = false;
  if (tok === P_ELLIPSIS) {
    result = true;
  } else if (tok === T_IDENT) {
    next();
    result = tok === C_COLON || tok === C_COMMA ||
      (tok === C_QUESTION && ch[tokEnd] === C_COLON);
  }
  restore(s);
  return result;
}

function parseIndexSignature() {
  next();  // [
  while (tok !== C_RBRACKET) {
    if (tok === P_ELLIPSIS) next();
    expectIdentifier();
    if (tok === C_QUESTION) next();
    if (tok === C_COLON) {
      next();
      parseTypeInside();
    }
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
  if (tok === C_QUESTION) next();
  if (tok === C_COLON) {
    next();
    parseTypeInside();
  }
}

function parseClassMember() {
  const start = tokStart;
  const mark = nb;
  if (tok === C_SEMI) {
    next();
    return;
  }
  if (tok === C_AT) {
    refuse('a decorator', tokStart);
    unexpected();
  }
  let eraseWhole = false;
  let isStatic = false;
  while (tok === T_IDENT && isClassModifier(tokWord) && modifierApplies(tokWord)) {
    const word = tokWord;
    if (word === W_STATIC) {
      if (ch[afterTrivia(tokEnd)] === C_LBRACE) {
        // A static block.
        next();
        parseFunctionBody(false, false);
        return;
      }
      isStatic = true;
    } else if (word !== W_ACCESSOR) {
      if (word === W_DECLARE || word === W_ABSTRACT) eraseWhole = true;
      addBlank(tokStart, tokEnd, tokStart === start ? C_SEMI : 0);
    }
    next();
  }
  if (tok === C_LBRACKET && isIndexSignature()) {
    parseIndexSignature();
    semicolon();
    eraseFrom(start, mark);
    return;
  }
  const prefix = parseMethodPrefix();
  const isAsync = (prefix & kAsync) !== 0;
  const isGenerator = (prefix & kGenerator) !== 0;
  const isConstructor = !isStatic &&
    ((tok === T_IDENT && tokWord === W_CONSTRUCTOR) ||
     (tok === T_STR && StringPrototypeSlice(src, tokStart + 1, tokEnd - 1) === 'constructor'));
  parsePropertyName();
  if (tok === C_QUESTION || (tok === C_BANG && !nlBefore)) {
    // Optional member `x?`, definite assignment `x!`.
    addBlank(tokStart, tokEnd);
    next();
  }
  if (tok === C_LPAREN || tok === C_LT) {
    if (!parseFunctionRest(isAsync, isGenerator, false, isConstructor)) {
      eraseWhole = true;  // an overload or abstract signature
    }
  } else {
    if (tok === C_COLON) eraseTypeAnnotation();
    if (tok === C_EQ) {
      next();
      const savedAsync = inAsync;
      const savedGenerator = inGenerator;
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

function parseInterface() {
  next();  // interface
  expectIdentifier();
  if (tok === C_LT) parseTypeParameters();
  if (isWord(W_EXTENDS)) {
    next();
    for (;;) {
      parseTypeInside();
      if (tok !== C_COMMA) break;
      next();
    }
  }
  parseObjectType();
}

function parseTypeAlias() {
  next();  // type
  expectIdentifier();
  if (tok === C_LT) parseTypeParameters();
  expect(C_EQ);
  parseTypeInside();
  semicolon();
}

function parseEnum(start, mark) {
  refuse('an enum', start);
  if (isWord(W_CONST)) next();
  next();  // enum
  expectIdentifier();
  expect(C_LBRACE);
  while (tok !== C_RBRACE) {
    parsePropertyName();
    if (tok === C_EQ) {
      next();
      parseAssignment(false);
    }
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RBRACE);
  eraseFrom(start, mark);
  return true;
}

// namespace A.B { ... } or module "name" { ... }: erasable when its body
// declares only types.
function parseNamespace(start, mark) {
  const keywordStart = tokStart;
  next();
  if (tok === T_STR) {
    next();
  } else {
    expectIdentifier();
    while (tok === C_DOT) {
      next();
      expectIdentifier();
    }
  }
  if (tok !== C_LBRACE) {
    // `declare module "name";`
    semicolon();
    eraseFrom(start, mark);
    return true;
  }
  next();
  let typesOnly = true;
  while (tok !== C_RBRACE) {
    if (tok === T_EOF) unexpected();
    if (!parseStatement()) typesOnly = false;
  }
  next();
  if (!typesOnly) refuse('a namespace with values', keywordStart);
  eraseFrom(start, mark);
  return true;
}

function parseDeclare(start, mark) {
  next();  // declare
  ambient++;
  try {
    parseStatement();
  } finally {
    ambient--;
  }
  eraseFrom(start, mark);
  return true;
}

function parseModuleSpecifierRest() {
  // After the module name: optional import attributes.
  if ((isWord(W_WITH) || isWord(W_ASSERT)) && !nlBefore) {
    peek();
    if (peekTok === C_LBRACE) {
      next();
      parseObjectLiteral();
    }
  }
  semicolon();
}

// `{ a, type B, c as d }` of an import or export. Type-only specifiers are
// blanked with their comma. Returns whether every specifier was type-only.
function parseNamedSpecifiers() {
  next();  // {
  let allTypes = true;
  while (tok !== C_RBRACE) {
    const start = tokStart;
    let typeOnly = false;
    if (isWord(W_TYPE)) {
      // `type` marks the specifier type-only unless it is the name itself:
      //   { type }  { type as x }  the binding "type"
      //   { type as }  { type as as x }  { type x }  type-only
      peek();
      if (peekTok === T_IDENT || peekTok === T_STR) {
        const s = save();
        next();  // past "type"
        if (isWord(W_AS)) {
          next();
          if (tok === T_IDENT || tok === T_STR) {
            // { type as x } renames "type"; { type as as x } is type-only.
            if (isWord(W_AS)) {
              peek();
              typeOnly = peekTok === T_IDENT || peekTok === T_STR;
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
    if (tok !== T_IDENT && tok !== T_STR) unexpected();
    next();
    if (isWord(W_AS)) {
      next();
      if (tok !== T_IDENT && tok !== T_STR) unexpected();
      next();
    }
    if (!typeOnly) allTypes = false;
    const last = tok !== C_COMMA;
    if (!last) next();
    if (typeOnly) addBlank(start, prevEnd);
    if (last) break;
  }
  expect(C_RBRACE);
  return allTypes;
}

function parseImport(start, mark) {
  next();  // import
  if (tok === T_STR) {
    next();
    parseModuleSpecifierRest();
    return false;
  }
  let typeOnly = false;
  if (isWord(W_TYPE)) {
    peek();
    if (peekTok === C_LBRACE || peekTok === C_STAR ||
        (peekTok === T_IDENT && peekWord !== W_FROM)) {
      typeOnly = true;
      next();
    } else if (peekTok === T_IDENT && peekWord === W_FROM) {
      // `import type from "m"` imports "type"; `import type from from "m"`
      // is a type-only import of "from".
      const s = save();
      next();
      next();
      typeOnly = tok === T_IDENT && tokWord === W_FROM || tok === C_EQ;
      restore(s);
      if (typeOnly) next();
    }
  }
  if (tok === T_IDENT && tokWord !== W_FROM) {
    next();
    if (tok === C_EQ) {
      // import x = require("m") / import x = a.b
      next();
      const isRequire = isWord(W_REQUIRE);
      if (!typeOnly) {
        refuse(isRequire ? 'import = require()' : 'an import alias', start);
      }
      parseEntityOrRequire();
      semicolon();
      eraseFrom(start, mark);
      return true;
    }
    if (tok === C_COMMA) next();
  } else if (isWord(W_FROM)) {
    // `import from from "m"`: the default binding is named "from".
    peek();
    if (peekTok === T_IDENT && peekWord === W_FROM) next();
  }
  if (tok === C_STAR) {
    next();
    if (!isWord(W_AS)) unexpected();
    next();
    expectIdentifier();
  } else if (tok === C_LBRACE) {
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
function parseFromClause(required) {
  if (!isWord(W_FROM)) {
    if (required) unexpected();
    semicolon();
    return;
  }
  next();
  if (tok !== T_STR) unexpected();
  next();
  parseModuleSpecifierRest();
}

// `* [as name] from "m"` of an export.
function parseStarExportRest() {
  next();  // *
  if (isWord(W_AS)) {
    next();
    if (tok !== T_IDENT && tok !== T_STR) unexpected();
    next();
  }
  parseFromClause(true);
}

function parseEntityOrRequire() {
  if (isWord(W_REQUIRE)) {
    peek();
    if (peekTok === C_LPAREN) {
      next();
      next();
      if (tok !== T_STR) unexpected();
      next();
      expect(C_RPAREN);
      return;
    }
  }
  expectIdentifier();
  while (tok === C_DOT) {
    next();
    expectIdentifier();
  }
}

function parseExport(start, mark) {
  next();  // export
  if (tok === C_EQ) {
    refuse('export =', start);
    next();
    parseAssignment(false);
    semicolon();
    eraseFrom(start, mark);
    return true;
  }
  if (tok === C_STAR) {
    parseStarExportRest();
    return false;
  }
  if (tok === C_LBRACE) {
    parseNamedSpecifiers();
    parseFromClause(false);
    return false;
  }
  if (tok === C_AT) refuse('a decorator', tokStart);
  if (tok !== T_IDENT) unexpected();
  switch (tokWord) {
    case W_TYPE:
      peek();
      if (peekTok === C_LBRACE || peekTok === C_STAR) {
        // export type { A } [from "m"]; export type * [as N] from "m"
        next();
        if (tok === C_STAR) {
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
      refuse('an import alias', start);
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
      const declStart = tokStart;
      if (tok === T_IDENT) {
        const word = tokWord;
        if (word === W_INTERFACE) {
          peek();
          if (peekTok === T_IDENT && !peekNl) {
            parseInterface();
            eraseFrom(start, mark);
            return true;
          }
        } else if (word === W_ABSTRACT) {
          peek();
          if (peekTok === T_IDENT && peekWord === W_CLASS && !peekNl) {
            addBlank(tokStart, tokEnd);
            next();
            parseClass();
            return false;
          }
        } else if (word === W_FUNCTION) {
          return parseFunctionDeclaration(start, mark);
        } else if (word === W_ASYNC) {
          peek();
          if (peekTok === T_IDENT && peekWord === W_FUNCTION && !peekNl) {
            return parseFunctionDeclaration(start, mark);
          }
        } else if (word === W_CLASS) {
          parseClass();
          return false;
        }
      } else if (tok === C_AT) {
        refuse('a decorator', declStart);
      }
      parseAssignment(false);
      semicolon();
      return false;
    }
  }
  // export <declaration>
  const result = parseKeywordStatement(true);
  if (result === undefined) unexpected();
  if (result === true) eraseFrom(start, mark);
  return result;
}

// ---------------------------------------------------------------------------
// Expressions

function parseExpression(noIn) {
  parseAssignment(noIn);
  while (tok === C_COMMA) {
    next();
    parseAssignment(noIn);
  }
}

function parseAssignment(noIn) {
  if (((tok === T_IDENT && tokWord === 0) || tok === T_NUM || tok === T_STR) &&
      expressionEndsAfterOneToken()) {
    // A lone name or literal, as arguments and initializers often are.
    next();
    return;
  }
  if (tok === T_IDENT) {
    const word = tokWord;
    if (word === W_YIELD && inGenerator) {
      parseYield(noIn);
      return;
    }
    const q = afterTrivia(tokEnd);
    if (ch[q] === C_EQ && ch[q + 1] === C_GT && !triviaNewline) {
      next();
      next();
      parseArrowBody(false, noIn);
      return;
    }
    if (word === W_ASYNC && !triviaNewline) {
      peek();
      if (peekTok === T_IDENT && peekWord !== W_FUNCTION) {
        if (tryAsyncSimpleArrow(noIn)) return;
      } else if (peekTok === C_LPAREN || peekTok === C_LT) {
        if (tryArrow(noIn)) return;
      }
    }
  } else if (tok === C_LPAREN || tok === C_LT) {
    if (tryArrow(noIn)) return;
  }
  const start = tokStart;
  parseConditional(noIn);
  let assign = isAssignmentPunctuator(tok);
  if (tok === C_GT) {
    const n = greaterOperator();
    if (n < 0) {
      consumeOperatorOfLength(-n);
      assign = false;
      if (condTrueStart === start) condTrueStart = tokStart;
      parseAssignment(noIn);
      return;
    }
  }
  if (assign) {
    next();
    if (condTrueStart === start) condTrueStart = tokStart;
    parseAssignment(noIn);
  }
}

function parseYield(noIn) {
  next();
  if (nlBefore) return;
  if (tok === C_STAR) {
    next();
    parseAssignment(noIn);
    return;
  }
  if (isStartOfExpression(tok)) {
    restrictedStart = tokStart;
    parseAssignment(noIn);
  }
}

function tryAsyncSimpleArrow(noIn) {
  const s = save();
  next();  // async
  next();  // the parameter
  if (tok === P_ARROW && !nlBefore) {
    next();
    parseArrowBody(true, noIn);
    return true;
  }
  restore(s);
  return false;
}

// Whether an arrow function may begin at "(" or "<" (after `async`): a
// cheap test that spares most parenthesized expressions the attempt.
function mayBeArrowHead() {
  const q = afterTrivia(tokEnd);
  if (tok === C_LT) return startsIdentifier(q);
  const c = ch[q];
  return c === C_RPAREN || c === C_LBRACE || c === C_LBRACKET ||
    (c === C_DOT && ch[q + 1] === C_DOT) || startsIdentifier(q);
}

// Lookahead by counting brackets, not by parsing: cheap, and it throws
// nothing, where a failed speculative parse throws (and an engine pays
// dearly for each throw). kUnknown when only parsing can tell.
const kUnknown = -1;
const kImpossible = -2;
const lookaheadStack = [];
const openStack = [];

// At "(": the token after the matching ")", or kUnknown when a "/" comes
// first (a regular expression or a division: only parsing tells). Every
// "(" passed on the way learns its own answer too, so nested parentheses
// are counted once.
function tokenAfterParentheses() {
  const known = parenAfter[tokStart];
  if (known !== 0) return known - 2;
  const s = save();
  let result = kUnknown;
  let depth = 0;
  let templates = 0;
  try {
    for (;;) {
      const t = tok;
      if (t === C_LPAREN || t === C_LBRACKET || t === C_LBRACE) {
        openStack[depth++] = t === C_LPAREN ? tokStart : -1;
      } else if (t === T_TEMPLATE_HEAD) {
        lookaheadStack[templates++] = depth;
        openStack[depth++] = -1;
      } else if (t === C_RBRACE && templates > 0 &&
                 lookaheadStack[templates - 1] === depth - 1) {
        rescanTemplateContinuation();
        if (tok === T_TEMPLATE) {
          templates--;
          depth--;
        }
      } else if (t === C_RPAREN || t === C_RBRACKET || t === C_RBRACE) {
        const open = openStack[--depth];
        next();
        const after = nlBefore && tok === P_ARROW ? kUnknown : tok;
        if (open >= 0) parenAfter[open] = after + 2;
        if (depth === 0) {
          result = after;
          break;
        }
        continue;
      } else if (t === C_SLASH || t === P_SLASHEQ || t === T_EOF) {
        break;
      }
      next();
    }
  } catch (e) {
    if (e !== kFail) throw e;
  }
  restore(s);
  return result;
}

// At "<": the token after the matching ">" when everything up to it may
// be a list of types (or of type parameters, with "=" defaults), or
// kUnknown; kImpossible when it cannot be one (an
// operator no type has, an unbalanced bracket, a ";" outside braces). Then
// every "<" on the way still open cannot begin one either: a chain of
// comparisons is counted once.
function tokenAfterTypeList() {
  const s = save();
  let result = kImpossible;
  let angles = 0;
  let depth = 0;
  try {
    for (;;) {
      const t = tok;
      if (t === C_LT) {
        openStack[angles++] = tokStart;
      } else if (t === C_GT) {
        if (--angles === 0) {
          next();
          result = tok;
          break;
        }
      } else if (t === C_LPAREN || t === C_LBRACKET || t === C_LBRACE) {
        depth++;
      } else if (t === C_RPAREN || t === C_RBRACKET || t === C_RBRACE) {
        if (--depth < 0) break;
      } else if (t === C_SEMI) {
        if (depth === 0) break;
      } else if (t === T_TEMPLATE_HEAD) {
        result = kUnknown;
        break;
      } else if (!(t === T_IDENT || t === T_STR || t === T_NUM || t === T_TEMPLATE ||
                   t === C_DOT || t === C_COMMA || t === C_BAR || t === C_AMP ||
                   t === C_QUESTION || t === C_COLON || t === P_ARROW ||
                   t === C_MINUS || t === P_ELLIPSIS || t === C_EQ)) {
        break;
      }
      next();
    }
  } catch (e) {
    if (e !== kFail) throw e;
  }
  if (result === kImpossible) {
    for (let i = 0; i < angles; i++) typeArgsFailed[openStack[i]] = 1;
  }
  restore(s);
  return result;
}

function tryArrow(noIn) {
  const start = tokStart;
  if (arrowFailed[start] === 1) return false;
  // Inside a conditional's true branch `a ? (b): c => d` is no arrow with
  // a return type unless a ":" follows the whole arrow function.
  const needsColon = condTrueStart === start;
  const s = save();
  let isAsync = false;
  let returnType = -1;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  let after = kImpossible;
  if (mayBeArrowHead()) {
    after = tok === C_LPAREN ? tokenAfterParentheses() : tokenAfterTypeList();
  }
  if (after !== kUnknown && after !== P_ARROW && after !== C_COLON &&
      !(after === C_LPAREN && tok === C_LT)) {
    restore(s);
    if (!needsColon) arrowFailed[start] = 1;
    return false;
  }
  try {
    const headStart = tokStart;
    if (tok === C_LT) eraseTypeParameters();
    if (tok !== C_LPAREN) fail('');
    if ((isAsync || start === restrictedStart) && headStart !== tokStart &&
        hasLineTerminator(headStart, tokStart)) {
      // Erasing the type parameters would leave a line break where none
      // may be: after `async`, `return`, `throw` or `yield`.
      throw makeSyntaxError('Line break after erased type parameters changes the meaning', headStart);
    }
    parseParameters(0);
    const closeParen = prevEnd - 1;
    if (tok === C_COLON) {
      const colon = tokStart;
      const mark = nb;
      next();
      parseType();
      nb = mark;
      returnType = addBlank(colon, prevEnd);
    }
    if (tok !== P_ARROW || nlBefore) fail('');
    if (returnType >= 0 && hasLineTerminator(closeParen, tokStart)) {
      // A line break before "=>" is an error: the ")" moves to the end of
      // the erased return type.
      blanks[returnType * 4 + 3] = C_RPAREN;
      addBlank(closeParen, closeParen + 1);
    }
  } catch (e) {
    if (e !== kFail) throw e;
    restore(s);
    if (!needsColon) arrowFailed[start] = 1;
    return false;
  }
  next();  // =>
  if (!needsColon || returnType < 0) {
    parseArrowBody(isAsync, noIn);
    return true;
  }
  try {
    parseArrowBody(isAsync, noIn);
    if (tok !== C_COLON) fail('');
  } catch (e) {
    if (e !== kFail) throw e;
    restore(s);
    return false;
  }
  return true;
}

function parseArrowBody(isAsync, noIn) {
  const savedAsync = inAsync;
  const savedGenerator = inGenerator;
  inAsync = isAsync;
  inGenerator = false;
  if (tok === C_LBRACE) {
    functionDepth++;
    parseBlock();
    functionDepth--;
  } else {
    parseAssignment(noIn);
  }
  inAsync = savedAsync;
  inGenerator = savedGenerator;
}

function parseConditional(noIn) {
  parseBinary(noIn);
  if (tok !== C_QUESTION) return;
  next();
  const saved = condTrueStart;
  condTrueStart = tokStart;
  parseAssignment(false);
  condTrueStart = saved;
  expect(C_COLON);
  parseAssignment(noIn);
}

// Operators are read left to right without precedence: blanking does not
// depend on how they group.
function parseBinary(noIn) {
  parseUnary();
  for (;;) {
    if (tok === T_IDENT) {
      const word = tokWord;
      if ((word === W_AS || word === W_SATISFIES) && !nlBefore) {
        const start = tokStart;
        const mark = nb;
        next();
        if (word === W_AS && isWord(W_CONST)) next();
        else parseType();
        nb = mark;
        const index = addBlank(start, prevEnd);
        if (nlBefore && continuesAcrossLines(tok)) blanks[index * 4 + 2] = C_SEMI;
        continue;
      }
      if (word === W_INSTANCEOF || (word === W_IN && !noIn)) {
        next();
        parseUnary();
        continue;
      }
      return;
    }
    if (tok === C_GT) {
      const n = greaterOperator();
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

function awaitIsOperator() {
  if (inAsync) return true;
  if (functionDepth > 0) return false;
  // Top level: an operator in a module. A script would call a function
  // named await, which blanks the same.
  peek();
  return !peekNl && isStartOfExpression(peekTok);
}

function parseUnary() {
  if ((tok === T_IDENT && (tokWord === 0 || tokWord === W_THIS)) || tok === T_NUM || tok === T_STR) {
    // The usual operand: a name or a literal.
    next();
    parseMemberRest(true);
    if ((tok === P_INC || tok === P_DEC) && !nlBefore) next();
    return;
  }
  switch (tok) {
    case C_BANG: case C_TILDE: case C_PLUS: case C_MINUS: case P_INC: case P_DEC:
      next();
      parseUnary();
      return;
    case C_LT: {
      // A type assertion: <T>expr.
      const start = tokStart;
      const mark = nb;
      next();
      if (isWord(W_CONST)) next();
      else parseTypeInside();
      if (tok !== C_GT) unexpected();
      next();
      nb = mark;
      addBlank(start, prevEnd);
      if (start === restrictedStart && hasLineTerminator(start, tokStart)) {
        throw makeSyntaxError('Line break after an erased type assertion changes the meaning', start);
      }
      const operand = tokStart;
      parseUnary();
      if (ch[operand] === C_LBRACE && (ch[operand - 1] === C_GT || ch[operand - 1] === 32 ||
                                       ch[operand - 1] === 9)) {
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
        case W_DELETE: case W_VOID: case W_TYPEOF:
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
  if ((tok === P_INC || tok === P_DEC) && !nlBefore) next();
}

function parseLeftHandSide() {
  if (tok === T_IDENT) {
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
        if (tok === C_DOT) {
          next();
          expectIdentifier();
        } else if (tok === C_LPAREN) {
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

function parseNew() {
  next();  // new
  if (tok === C_DOT) {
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
  if (tok === C_LPAREN) parseArguments();
}

// Property access, calls, tagged templates, non-null `!` and type
// arguments after an expression.
function parseMemberRest(allowCall) {
  for (;;) {
    switch (tok) {
      case C_DOT:
        next();
        if (tok !== T_IDENT && tok !== T_PRIVATE) unexpected();
        next();
        break;
      case P_QDOT:
        if (!allowCall) return;
        next();
        if (tok === C_LPAREN) {
          parseArguments();
        } else if (tok === C_LBRACKET) {
          next();
          parseExpression(false);
          expect(C_RBRACKET);
        } else if (tok === C_LT) {
          if (!tryTypeArguments()) unexpected();
        } else if (tok === T_IDENT || tok === T_PRIVATE) {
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
        parseTemplate();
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

function parseArguments() {
  next();  // (
  while (tok !== C_RPAREN) {
    if (tok === P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RPAREN);
}

// `f<T>(x)`, `new C<T>()`, `f<T>` and tag<T>`...`: "<" begins type
// arguments when a type list closed by ">" follows and the next token can
// follow type arguments; otherwise it is less-than.
function tryTypeArguments() {
  const start = tokStart;
  if (typeArgsFailed[start] === 1) return false;
  if (tokenAfterTypeList() === kImpossible) {
    typeArgsFailed[start] = 1;
    return false;
  }
  const s = save();
  const mark = nb;
  try {
    next();
    for (;;) {
      parseTypeInside();
      if (tok !== C_COMMA) break;
      next();
    }
    if (tok !== C_GT) fail('');
    const end = tokEnd;
    next();
    if (!canFollowTypeArguments(end)) fail('');
  } catch (e) {
    if (e !== kFail) throw e;
    restore(s);
    typeArgsFailed[start] = 1;
    return false;
  }
  nb = mark;
  addBlank(start, prevEnd);
  return true;
}

function canFollowTypeArguments(gtEnd) {
  switch (tok) {
    case C_LPAREN: case T_TEMPLATE: case T_TEMPLATE_HEAD:
      return true;
    case C_LT: case C_GT: case C_PLUS: case C_MINUS:
      return false;
  }
  // ">=" and ">==" are operators, not a closing ">".
  if (tokStart === gtEnd && (tok === C_EQ || tok === P_EQ2 || tok === P_EQ3 ||
                             tok === P_ARROW)) {
    return false;
  }
  if (nlBefore) return true;
  if (isBinaryPunctuator(tok)) return true;
  if (tok === T_IDENT && (tokWord === W_IN || tokWord === W_INSTANCEOF ||
                          tokWord === W_AS || tokWord === W_SATISFIES)) {
    return true;
  }
  return !isStartOfExpression(tok);
}

function parsePrimary() {
  switch (tok) {
    case T_IDENT:
      switch (tokWord) {
        case W_FUNCTION:
          parseFunction(true);
          return;
        case W_ASYNC:
          peek();
          if (peekTok === T_IDENT && peekWord === W_FUNCTION && !peekNl) {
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
      parseTemplate();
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
      refuse('a decorator', tokStart);
      break;
  }
  unexpected();
}

// [async] function [*] [name] and the rest; false for a signature
// without a body.
function parseFunction(bodyRequired) {
  let isAsync = false;
  if (isWord(W_ASYNC)) {
    isAsync = true;
    next();
  }
  next();  // function
  let isGenerator = false;
  if (tok === C_STAR) {
    isGenerator = true;
    next();
  }
  if (tok === T_IDENT) next();
  return parseFunctionRest(isAsync, isGenerator, bodyRequired, false);
}

// A template literal (or template literal type): `parseSubstitution`
// reads what stands in each "${ }".
function parseTemplate(parseSubstitution = parseSubstitutionExpression) {
  if (tok === T_TEMPLATE) {
    next();
    return;
  }
  for (;;) {
    next();
    parseSubstitution();
    if (tok !== C_RBRACE) unexpected();
    rescanTemplateContinuation();
    if (tok === T_TEMPLATE) {
      next();
      return;
    }
  }
}

function parseSubstitutionExpression() {
  parseExpression(false);
}

function parseArrayLiteral() {
  next();  // [
  while (tok !== C_RBRACKET) {
    if (tok === C_COMMA) {
      next();
      continue;
    }
    if (tok === P_ELLIPSIS) next();
    parseAssignment(false);
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

function parseObjectLiteral() {
  next();  // {
  while (tok !== C_RBRACE) {
    if (tok === P_ELLIPSIS) {
      next();
      parseAssignment(false);
    } else {
      parseObjectMember();
    }
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RBRACE);
}

// `async`, `*`, `get` or `set` before the name of a method: their flags.
const kAsync = 1;
const kGenerator = 2;
const kAccessor = 4;
function parseMethodPrefix() {
  let flags = 0;
  if (isWord(W_ASYNC)) {
    peek();
    if (!peekNl && (canStartPropertyName(peekTok) || peekTok === C_STAR)) {
      flags |= kAsync;
      next();
    }
  }
  if (tok === C_STAR) {
    flags |= kGenerator;
    next();
  }
  if (flags === 0 && (isWord(W_GET) || isWord(W_SET))) {
    peek();
    if (canStartPropertyName(peekTok)) {
      flags |= kAccessor;
      next();
    }
  }
  return flags;
}

function parseObjectMember() {
  const prefix = parseMethodPrefix();
  const wasName = tok === T_IDENT;
  parsePropertyName();
  if (tok === C_LPAREN || tok === C_LT) {
    parseFunctionRest((prefix & kAsync) !== 0, (prefix & kGenerator) !== 0, true, false);
    return;
  }
  if (prefix !== 0) unexpected();
  if (tok === C_COLON) {
    next();
    parseAssignment(false);
  } else if (wasName && tok === C_EQ) {
    // { a = 1 } in a destructuring assignment.
    next();
    parseAssignment(false);
  } else if (!wasName) {
    unexpected();
  }
}

function parsePropertyName() {
  switch (tok) {
    case T_IDENT: case T_STR: case T_NUM: case T_PRIVATE:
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

// ---------------------------------------------------------------------------
// Types: read to find where they end; the caller blanks them.

function eraseTypeAnnotation() {
  const start = tokStart;  // ":"
  const mark = nb;
  next();
  parseType();
  nb = mark;
  addBlank(start, prevEnd);
}

function eraseTypeParameters() {
  const start = tokStart;
  const mark = nb;
  parseTypeParameters();
  nb = mark;
  addBlank(start, prevEnd);
}

function parseTypeParameters() {
  next();  // <
  while (tok !== C_GT) {
    while (tok === T_IDENT && (tokWord === W_CONST || tokWord === W_IN ||
                               tokWord === W_OUT)) {
      peek();
      if (peekTok !== T_IDENT) break;
      next();
    }
    expectIdentifier();
    if (isWord(W_EXTENDS)) {
      next();
      parseTypeInside();
    }
    if (tok === C_EQ) {
      next();
      parseTypeInside();
    }
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_GT);
}

function parseTypeArguments() {
  next();  // <
  for (;;) {
    parseTypeInside();
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_GT);
}

// A type in brackets of any kind, where conditional types are allowed again.
function parseTypeInside() {
  const saved = noConditionalTypes;
  noConditionalTypes = false;
  parseType();
  noConditionalTypes = saved;
}

// Function types are read where a union member begins: their return type
// then takes in the rest of the union, as it should.
function parseType() {
  if (tok === T_IDENT && tokWord === 0 && typeEndsAfterOneToken()) {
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

function parseUnionType() {
  if (tok === C_BAR) next();
  parseIntersectionType();
  while (tok === C_BAR) {
    next();
    parseIntersectionType();
  }
}

function parseIntersectionType() {
  if (tok === C_AMP) next();
  parseTypeOperator();
  while (tok === C_AMP) {
    next();
    parseTypeOperator();
  }
}

function isStartOfType(t) {
  return t === T_IDENT || t === T_STR || t === T_NUM || t === T_TEMPLATE ||
    t === T_TEMPLATE_HEAD || t === C_LBRACE || t === C_LBRACKET ||
    t === C_LPAREN || t === C_LT || t === C_BAR || t === C_AMP || t === C_MINUS;
}

function parseTypeOperator() {
  if (isStartOfFunctionType()) {
    parseFunctionType();
    return;
  }
  if (tok === T_IDENT) {
    const word = tokWord;
    if (word === W_KEYOF || word === W_UNIQUE || word === W_READONLY) {
      peek();
      if (isStartOfType(peekTok) && !(peekTok === T_IDENT && peekNl)) {
        next();
        parseTypeOperator();
        return;
      }
    } else if (word === W_INFER) {
      peek();
      if (peekTok === T_IDENT) {
        next();
        next();
        if (isWord(W_EXTENDS)) {
          // `infer U extends C`, unless the `extends` begins a conditional.
          const s = save();
          next();
          const saved = noConditionalTypes;
          noConditionalTypes = true;
          let keep = true;
          try {
            parseType();
          } catch (e) {
            if (e !== kFail) throw e;
            keep = false;
          }
          noConditionalTypes = saved;
          if (!keep || (!saved && tok === C_QUESTION)) restore(s);
        }
        return;
      }
    }
  }
  parsePostfixType();
}

function parsePostfixType() {
  parsePrimaryType();
  while (!nlBefore && tok === C_LBRACKET) {
    next();
    if (tok !== C_RBRACKET) parseTypeInside();
    expect(C_RBRACKET);
  }
}

function parsePrimaryType() {
  switch (tok) {
    case T_IDENT:
      switch (tokWord) {
        case W_TYPEOF:
          next();
          if (isWord(W_IMPORT)) {
            parseImportType();
          } else {
            parseEntityName();
            if (tok === C_LT && !nlBefore) parseTypeArguments();
          }
          return;
        case W_IMPORT:
          parseImportType();
          return;
        case W_ASSERTS:
          peek();
          if (peekTok === T_IDENT && !peekNl) {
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
      const nameStart = tokStart;
      const nameEnd = tokEnd;
      next();
      if (isWord(W_IS) && !nlBefore) {
        // A type predicate: x is T, this is T.
        next();
        parseType();
        return;
      }
      if (tok === C_LT && isKeywordType(nameStart, nameEnd)) {
        // `a as number < 1`: keyword types take no type arguments, so the
        // "<" is less-than.
        return;
      }
      while (tok === C_DOT) {
        next();
        expectIdentifier();
      }
      if (tok === C_LT && !nlBefore) parseTypeArguments();
      return;
    case T_STR:
    case T_NUM:
    case T_TEMPLATE:
      next();
      return;
    case C_MINUS:
      next();
      if (tok !== T_NUM) unexpected();
      next();
      return;
    case T_TEMPLATE_HEAD:
      parseTemplate(parseTypeInside);
      return;
    case C_LBRACE:
      if (isStartOfMappedType()) parseMappedType();
      else parseObjectType();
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

const kKeywordTypes = [
  'any', 'bigint', 'boolean', 'never', 'null', 'number', 'object', 'string',
  'symbol', 'undefined', 'unknown', 'void',
];

function isKeywordType(start, end) {
  if (end - start > 9) return false;
  const name = StringPrototypeSlice(src, start, end);
  for (let i = 0; i < kKeywordTypes.length; i++) {
    if (kKeywordTypes[i] === name) return true;
  }
  return false;
}

function parseEntityName() {
  expectIdentifier();
  while (tok === C_DOT) {
    next();
    if (tok !== T_IDENT && tok !== T_PRIVATE) unexpected();
    next();
  }
}

function parseImportType() {
  next();  // import
  expect(C_LPAREN);
  if (tok !== T_STR) unexpected();
  next();
  if (tok === C_COMMA) {
    next();
    if (tok === C_LBRACE) parseObjectLiteral();
    if (tok === C_COMMA) next();
  }
  expect(C_RPAREN);
  while (tok === C_DOT) {
    next();
    expectIdentifier();
  }
  if (tok === C_LT && !nlBefore) parseTypeArguments();
}

function isStartOfFunctionType() {
  if (tok === C_LT) return true;
  if (tok === C_LPAREN) return isParenthesizedFunctionType();
  if (tok === T_IDENT) {
    if (tokWord === W_NEW) return true;
    if (tokWord === W_ABSTRACT) {
      peek();
      return peekTok === T_IDENT && peekWord === W_NEW;
    }
  }
  return false;
}

// At "(": does a function type begin here, or a parenthesized type?
function isParenthesizedFunctionType() {
  const s = save();
  let result = false;
  try {
    next();
    if (tok === C_RPAREN || tok === P_ELLIPSIS) {
      result = true;
    } else {
      let skipped = false;
      while (tok === T_IDENT && isParameterModifier(tokWord)) {
        peek();
        if (peekTok !== T_IDENT) break;
        next();
      }
      if (tok === T_IDENT) {
        next();
        skipped = true;
      } else if (tok === C_LBRACE || tok === C_LBRACKET) {
        parseBindingTarget();
        skipped = true;
      }
      if (skipped) {
        if (tok === C_COLON || tok === C_COMMA || tok === C_QUESTION || tok === C_EQ) {
          result = true;
        } else if (tok === C_RPAREN) {
          next();
          result = tok === P_ARROW;
        }
      }
    }
  } catch (e) {
    if (e !== kFail) throw e;
  }
  restore(s);
  return result;
}

function parseFunctionType() {
  if (isWord(W_ABSTRACT)) next();
  if (isWord(W_NEW)) next();
  if (tok === C_LT) parseTypeParameters();
  parseParameters(2);
  expect(P_ARROW);
  parseTypeInside();
}

function isStartOfMappedType() {
  const s = save();
  next();
  if (tok === C_PLUS || tok === C_MINUS) next();
  if (isWord(W_READONLY)) next();
  let result = false;
  if (tok === C_LBRACKET) {
    next();
    if (tok === T_IDENT) {
      next();
      result = isWord(W_IN);
    }
  }
  restore(s);
  return result;
}

function parseMappedType() {
  next();  // {
  if (tok === C_PLUS || tok === C_MINUS) next();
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
  if (tok === C_PLUS || tok === C_MINUS) next();
  if (tok === C_QUESTION) next();
  if (tok === C_COLON) {
    next();
    parseTypeInside();
  }
  if (tok === C_SEMI || tok === C_COMMA) next();
  expect(C_RBRACE);
}

function parseObjectType() {
  expect(C_LBRACE);
  while (tok !== C_RBRACE) {
    parseTypeMember();
    if (tok === C_SEMI || tok === C_COMMA) {
      next();
    } else if (tok !== C_RBRACE && !nlBefore) {
      unexpected();
    }
  }
  next();
}

function parseSignatureRest() {
  if (tok === C_LT) parseTypeParameters();
  parseParameters(2);
  if (tok === C_COLON) {
    next();
    parseTypeInside();
  }
}

function parseTypeMember() {
  if (tok === C_LPAREN || tok === C_LT) {
    parseSignatureRest();  // a call signature
    return;
  }
  if (isWord(W_NEW)) {
    peek();
    if (peekTok === C_LPAREN || peekTok === C_LT) {
      next();
      parseSignatureRest();  // a construct signature
      return;
    }
  }
  if (isWord(W_READONLY)) {
    peek();
    if (!peekNl && canStartPropertyName(peekTok)) next();
  }
  if (tok === C_LBRACKET && isIndexSignature()) {
    parseIndexSignature();
    return;
  }
  if (isWord(W_GET) || isWord(W_SET)) {
    peek();
    if (canStartPropertyName(peekTok)) next();
  }
  parsePropertyName();
  if (tok === C_QUESTION) next();
  if (tok === C_LPAREN || tok === C_LT) {
    parseSignatureRest();
    return;
  }
  if (tok === C_COLON) {
    next();
    parseTypeInside();
  }
}

function parseTupleType() {
  next();  // [
  while (tok !== C_RBRACKET) {
    if (tok === P_ELLIPSIS) next();
    if (tok === T_IDENT) {
      // A named member: `name: T` or `name?: T`.
      peek();
      if (peekTok === C_COLON) {
        next();
        next();
      } else if (peekTok === C_QUESTION) {
        const s = save();
        next();
        next();
        if (tok === C_COLON) next();
        else restore(s);
      }
    }
    parseTypeInside();
    if (tok === C_QUESTION) next();
    if (tok !== C_COMMA) break;
    next();
  }
  expect(C_RBRACKET);
}

// ---------------------------------------------------------------------------
// Driver

function sortBlanks() {
  // Ranges come in source order except a moved ")"; an insertion sort
  // puts the few strays in place.
  for (let i = 1; i < nb; i++) {
    const start = blanks[i * 4];
    if (start >= blanks[(i - 1) * 4]) continue;
    const end = blanks[i * 4 + 1];
    const head = blanks[i * 4 + 2];
    const tail = blanks[i * 4 + 3];
    let j = i - 1;
    while (j >= 0 && blanks[j * 4] > start) {
      blanks[(j + 1) * 4] = blanks[j * 4];
      blanks[(j + 1) * 4 + 1] = blanks[j * 4 + 1];
      blanks[(j + 1) * 4 + 2] = blanks[j * 4 + 2];
      blanks[(j + 1) * 4 + 3] = blanks[j * 4 + 3];
      j--;
    }
    blanks[(j + 1) * 4] = start;
    blanks[(j + 1) * 4 + 1] = end;
    blanks[(j + 1) * 4 + 2] = head;
    blanks[(j + 1) * 4 + 3] = tail;
  }
}

function applyBlanks(bytes) {
  sortBlanks();
  let moves = 0;
  for (let i = 0; i < nb; i++) {
    const start = blanks[i * 4];
    const end = blanks[i * 4 + 1];
    if (blanks[i * 4 + 2] === kMoveIntoParens) {
      moves++;
      continue;
    }
    for (let k = start; k < end; k++) {
      if (!isLineTerminator(ch[k])) ch[k] = 32;
    }
    if (blanks[i * 4 + 2] !== 0) ch[start] = blanks[i * 4 + 2];
    if (blanks[i * 4 + 3] !== 0) ch[end - 1] = blanks[i * 4 + 3];
  }
  // Moves go last, innermost (latest start) first, so that an inner move is
  // carried along by the one around it. The tail holds where the erased
  // "<T>" began.
  for (let i = nb - 1; moves > 0 && i >= 0; i--) {
    if (blanks[i * 4 + 2] !== kMoveIntoParens) continue;
    moves--;
    const start = blanks[i * 4];
    const end = blanks[i * 4 + 1];
    for (let k = start; k < end; k++) ch[k - 1] = ch[k];
    ch[blanks[i * 4 + 3]] = C_LPAREN;
    ch[end - 1] = C_RPAREN;
  }
  return ucs2Slice(bytes, 0, len * 2);
}

function strip(source, name) {
  src = source;
  len = source.length;
  fileName = name;
  const bytes = new Uint8Array(len * 2);
  ucs2Write(bytes, source, 0, len * 2);
  ch = new Uint16Array(bytes.buffer, 0, len);
  arrowFailed = new Uint8Array(len + 1);
  typeArgsFailed = new Uint8Array(len + 1);
  parenAfter = new Int16Array(len + 1);
  blanks = [];
  nb = 0;
  pos = 0;
  tok = T_EOF;
  tokStart = tokEnd = prevEnd = 0;
  tokWord = 0;
  nlBefore = false;
  inAsync = false;
  inGenerator = false;
  functionDepth = 0;
  ambient = 0;
  noConditionalTypes = false;
  condTrueStart = -1;
  restrictedStart = -1;
  try {
    next();
    parseStatementList(T_EOF);
    return nb === 0 ? source : applyBlanks(bytes);
  } catch (e) {
    if (e === kFail) throw makeSyntaxError(failMessage, failPos);
    throw e;
  } finally {
    src = '';
    ch = null;
    arrowFailed = null;
    typeArgsFailed = null;
    parenAfter = null;
    blanks = [];
    tokWord = peekWord = 0;
  }
}

/**
 * Strips the types of a TypeScript module.
 * @param {string} source the TypeScript text
 * @param {{ filename?: string, mode?: string }} [options] mode must be
 *   'strip-only', the only mode there is
 * @returns {{ code: string }}
 */
function transformSync(source, options = { __proto__: null }) {
  if (typeof source !== 'string') {
    throw new TypeError('The "source" argument must be of type string');
  }
  const mode = options?.mode ?? 'strip-only';
  if (mode !== 'strip-only') {
    throw new TypeError(`The mode "${mode}" is not supported: only "strip-only" is`);
  }
  const filename = options?.filename ?? '<anonymous>';
  return { __proto__: null, code: strip(source, `${filename}`) };
}

module.exports = {
  transformSync,
  version: '1.0.0',
};
