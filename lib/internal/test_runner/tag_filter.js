'use strict';

// Tag filters (--experimental-test-tag-filter): a test's tags are its own
// `tags` option plus those of its suites; a filter is an expression over
// tag names with `!` (not), `&` (and), `|` (or) and parentheses, and a test
// runs when it matches every filter given.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeSlice,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE },
} = require('internal/errors');

const kTagPattern = /^[A-Za-z0-9_.:/@+-]+/;

function tokenize(text) {
  const tokens = [];
  let rest = text;
  while (rest.length > 0) {
    const c = rest[0];
    if (c === ' ' || c === '\t') {
      rest = StringPrototypeSlice(rest, 1);
    } else if (c === '!' || c === '&' || c === '|' || c === '(' || c === ')') {
      ArrayPrototypePush(tokens, c);
      rest = StringPrototypeSlice(rest, 1);
    } else {
      const m = RegExpPrototypeExec(kTagPattern, rest);
      if (m === null) return null;
      ArrayPrototypePush(tokens, { tag: m[0] });
      rest = StringPrototypeSlice(rest, m[0].length);
    }
  }
  return tokens;
}

/**
 * Parses a filter into a predicate over a set of tags.
 * @param {string} text
 * @returns {(tags: SafeSet) => boolean}
 */
function parseTagFilter(text) {
  const bad = (why) => new ERR_INVALID_ARG_VALUE('--experimental-test-tag-filter', text, why);
  const tokens = tokenize(text);
  if (tokens === null) throw bad('may hold only tag names, !, &, |, ( and )');
  if (tokens.length === 0) throw bad('must name at least one tag');
  let at = 0;
  const peek = () => tokens[at];

  function parseUnary() {
    const token = tokens[at++];
    if (token === '!') {
      const inner = parseUnary();
      return (tags) => !inner(tags);
    }
    if (token === '(') {
      const inner = parseOr();
      if (tokens[at++] !== ')') throw bad('has an unclosed parenthesis');
      return inner;
    }
    if (token !== undefined && typeof token === 'object') {
      const { tag } = token;
      return (tags) => tags.has(tag);
    }
    throw bad(token === undefined ? 'ends where a tag was expected' :
      `has "${token}" where a tag was expected`);
  }

  function parseAnd() {
    let left = parseUnary();
    while (peek() === '&') {
      at++;
      const a = left;
      const b = parseUnary();
      left = (tags) => a(tags) && b(tags);
    }
    return left;
  }

  function parseOr() {
    let left = parseAnd();
    while (peek() === '|') {
      at++;
      const a = left;
      const b = parseAnd();
      left = (tags) => a(tags) || b(tags);
    }
    return left;
  }

  const predicate = parseOr();
  if (at !== tokens.length) throw bad(`has "${tokens[at]?.tag ?? tokens[at]}" after a complete filter`);
  return predicate;
}

/** The `tags` option checked: undefined or an array of tag names. */
function validateTags(tags) {
  if (tags === undefined) return [];
  if (!ArrayIsArray(tags)) throw new ERR_INVALID_ARG_TYPE('options.tags', 'Array', tags);
  for (let i = 0; i < tags.length; i++) {
    const tag = tags[i];
    if (typeof tag !== 'string') throw new ERR_INVALID_ARG_TYPE(`options.tags[${i}]`, 'string', tag);
    const m = RegExpPrototypeExec(kTagPattern, tag);
    if (m === null || m[0].length !== tag.length) {
      throw new ERR_INVALID_ARG_VALUE(`options.tags[${i}]`, tag,
                                      'may hold only letters, digits and _ . : / @ + -');
    }
  }
  return tags;
}

/** A test's tags: its own and its ancestors'. */
function inheritTags(parentTags, own) {
  if (own.length === 0 && parentTags !== undefined) return parentTags;
  const tags = new SafeSet(parentTags);
  for (let i = 0; i < own.length; i++) tags.add(own[i]);
  return tags;
}

module.exports = { inheritTags, parseTagFilter, validateTags };
