"""Finds syntax in built-in scripts that the engine (SpiderMonkey 102) cannot run.

The engine rejects these with a bare SyntaxError at start-up, far from the
file that holds them, so the build refuses them up front and names the place:

- a regular-expression literal with the `v` flag;
- `using` and `await using` declarations;
- import attributes: `import ... from 'x' with {...}`, `export ... from 'x'
  with {...}`, `import 'x' with {...}`, and a second argument to `import()`.

This is a tokenizer, not a parser: enough to tell code from strings, comments,
template text and regular expressions, so that these words inside them are
never mistaken for syntax.
"""

import re

_IDENT_START = re.compile(r'[A-Za-z_$\u0080-\uffff]')
_IDENT = re.compile(r'[A-Za-z0-9_$\u0080-\uffff]*')
_NUMBER = re.compile(r'(?:0[xX][0-9a-fA-F_]+|0[oO][0-7_]+|0[bB][01_]+|'
                     r'(?:\d[\d_]*\.?[\d_]*|\.\d[\d_]*)(?:[eE][+-]?\d[\d_]*)?)n?')
_PUNCTUATORS = sorted('''
>>>= ... === !== **= <<= >>= >>> &&= ||= ??=
=> == != <= >= && || ?? ?. ++ -- += -= *= /= %= &= |= ^= << >> **
{ } ( ) [ ] ; , < > + - * / % & | ^ ! ~ ? : = . @ #
'''.split(), key=len, reverse=True)

# After these keywords an expression starts, so '/' opens a regular expression.
_EXPRESSION_KEYWORDS = frozenset('''
return typeof instanceof in of new delete void throw case do else yield await
extends
'''.split())

# `using` followed by one of these is an ordinary expression, not a declaration.
_NOT_A_BINDING = frozenset(['in', 'instanceof', 'of', 'as'])

_LINE_TERMINATORS = '\n\r\u2028\u2029'


class Token:
    __slots__ = ('kind', 'value', 'line', 'newline_before')

    def __init__(self, kind, value, line, newline_before):
        self.kind = kind          # 'ident', 'punct', 'string', 'template', 'regexp', 'number'
        self.value = value
        self.line = line
        self.newline_before = newline_before


class LexError(Exception):
    def __init__(self, message, line):
        super().__init__(message)
        self.line = line


def tokenize(text):
    """Yields the significant tokens of a script (comments and blanks dropped)."""
    i = 0
    n = len(text)
    line = 1
    newline = False
    previous = None
    brace_stack = []  # per open '{': True when it was a template's '${'

    def regexp_allowed():
        if previous is None:
            return True
        if previous.kind == 'punct':
            return previous.value not in (')', ']', '}')  # '}' handled below
        if previous.kind == 'ident':
            return previous.value in _EXPRESSION_KEYWORDS
        return False

    while i < n:
        c = text[i]
        if c in _LINE_TERMINATORS:
            line += 1 if c != '\r' or text[i + 1:i + 2] != '\n' else 0
            newline = True
            i += 1
            continue
        if c in ' \t\v\f\ufeff\u00a0' or c.isspace():
            i += 1
            continue
        start_line = line
        if text.startswith('//', i) or (text.startswith('#!', i) and i == 0):
            while i < n and text[i] not in _LINE_TERMINATORS:
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            if end < 0:
                raise LexError('unterminated comment', start_line)
            chunk = text[i:end + 2]
            lines = chunk.count('\n')
            if lines:
                newline = True
                line += lines
            i = end + 2
            continue

        if c in '\'"':
            j = i + 1
            while True:
                if j >= n or text[j] in '\n\r':
                    raise LexError('unterminated string', start_line)
                if text[j] == '\\':
                    if text[j + 1:j + 3] == '\r\n':
                        j += 1
                    if text[j + 1:j + 2] == '\n':
                        line += 1
                    j += 2
                    continue
                if text[j] == c:
                    break
                j += 1
            token = Token('string', text[i + 1:j], start_line, newline)
            i = j + 1
        elif c == '`' or (c == '}' and brace_stack and brace_stack[-1]):
            # Template text, from '`' or from the '}' that ends a substitution.
            if c == '}':
                brace_stack.pop()
            j = i + 1
            while True:
                if j >= n:
                    raise LexError('unterminated template literal', start_line)
                ch = text[j]
                if ch == '\\':
                    j += 2
                    continue
                if ch == '\n':
                    line += 1
                if ch == '`':
                    j += 1
                    break
                if ch == '$' and text[j + 1:j + 2] == '{':
                    brace_stack.append(True)
                    j += 2
                    break
                j += 1
            token = Token('template', text[i:j], start_line, newline)
            i = j
        elif c == '/' and (regexp_allowed() or
                           (previous is not None and previous.value == '}'
                            and previous.kind == 'punct' and newline)):
            j = i + 1
            in_class = False
            while True:
                if j >= n or text[j] in '\n\r':
                    raise LexError('unterminated regular expression', start_line)
                ch = text[j]
                if ch == '\\':
                    j += 2
                    continue
                if ch == '[':
                    in_class = True
                elif ch == ']':
                    in_class = False
                elif ch == '/' and not in_class:
                    break
                j += 1
            flags = _IDENT.match(text, j + 1).group(0)
            token = Token('regexp', (text[i + 1:j], flags), start_line, newline)
            i = j + 1 + len(flags)
        elif _IDENT_START.match(c) or c == '\\':
            m = _IDENT.match(text, i + 1)
            token = Token('ident', text[i:m.end()], start_line, newline)
            i = m.end()
        elif c.isdigit() or (c == '.' and text[i + 1:i + 2].isdigit()):
            m = _NUMBER.match(text, i)
            end = m.end() if m and m.end() > i else i + 1
            token = Token('number', text[i:end], start_line, newline)
            i = end
        else:
            for p in _PUNCTUATORS:
                if text.startswith(p, i):
                    break
            else:
                raise LexError(f'unexpected character {c!r}', start_line)
            if p == '{':
                brace_stack.append(False)
            elif p == '}' and brace_stack:
                brace_stack.pop()
            token = Token('punct', p, start_line, newline)
            i += len(p)
        newline = False
        previous = token
        yield token


def find_unsupported_syntax(text):
    """Returns a list of (line, description) for every construct the engine cannot run."""
    problems = []
    try:
        tokens = list(tokenize(text))
    except LexError as e:
        return [(e.line, f'cannot read the script: {e}')]

    for k, token in enumerate(tokens):
        prev = tokens[k - 1] if k else None
        nxt = tokens[k + 1] if k + 1 < len(tokens) else None

        if token.kind == 'regexp' and 'v' in token.value[1]:
            problems.append((token.line, "regular expression with the 'v' flag"))

        elif (token.kind == 'ident' and token.value == 'using' and nxt is not None
              and nxt.kind == 'ident' and not nxt.newline_before
              and nxt.value not in _NOT_A_BINDING
              and not (prev is not None and prev.kind == 'punct' and prev.value in ('.', '?.'))):
            problems.append((token.line, "'using' declaration"))

        elif (token.kind == 'string' and nxt is not None and nxt.kind == 'ident'
              and nxt.value == 'with' and prev is not None and prev.kind == 'ident'
              and prev.value in ('from', 'import')):
            problems.append((nxt.line, "import attributes ('with' after a module specifier)"))

        elif (token.kind == 'ident' and token.value == 'import' and nxt is not None
              and nxt.kind == 'punct' and nxt.value == '('
              and not (prev is not None and prev.kind == 'punct' and prev.value in ('.', '?.'))):
            if _call_has_second_argument(tokens, k + 1):
                problems.append((token.line, "import() with a second (options) argument"))
    return problems


def _call_has_second_argument(tokens, open_index):
    depth = 0
    for token in tokens[open_index:]:
        if token.kind == 'punct':
            if token.value in ('(', '[', '{'):
                depth += 1
            elif token.value in (')', ']', '}'):
                depth -= 1
                if depth == 0:
                    return False
            elif token.value == ',' and depth == 1:
                return True
        elif token.kind == 'template':
            # '${' opens a substitution; the template text after it starts with '}'.
            if token.value.startswith('}'):
                depth -= 1
            if token.value.endswith('${'):
                depth += 1
    return False
