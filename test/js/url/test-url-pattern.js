'use strict';

// URLPattern: pattern compilation and normalization, matching with groups
// and base URLs, ignoreCase, result shapes and the coded errors.

const assert = require('assert');
const { URLPattern: FromModule } = require('url');

assert.strictEqual(FromModule, URLPattern);

const kComponents = ['protocol', 'username', 'password', 'hostname', 'port',
                     'pathname', 'search', 'hash'];

function components(pattern) {
  const out = {};
  for (const name of kComponents) out[name] = pattern[name];
  return out;
}

const wildcards = Object.fromEntries(kComponents.map((name) => [name, '*']));

// An empty init makes every component the wildcard.
assert.deepStrictEqual(components(new URLPattern()), wildcards);
assert.deepStrictEqual(components(new URLPattern(undefined)), wildcards);
assert.deepStrictEqual(components(new URLPattern(null)), wildcards);
assert.deepStrictEqual(components(new URLPattern({})), wildcards);

// [constructor arguments, expected components (others are "*")].
const compiled = [
  [['https://example.com/foo'],
   { protocol: 'https', hostname: 'example.com', port: '', pathname: '/foo' }],
  [['https://example.com/foo?bar#baz'],
   { protocol: 'https', hostname: 'example.com', port: '', pathname: '/foo',
     search: 'bar', hash: 'baz' }],
  [['https://example.com:8080/foo'],
   { protocol: 'https', hostname: 'example.com', port: '8080',
     pathname: '/foo' }],
  // The default port of a special scheme drops out.
  [['https://example.com:443/'],
   { protocol: 'https', hostname: 'example.com', port: '', pathname: '/' }],
  [[{ protocol: 'http', port: '80' }], { protocol: 'http', port: '' }],
  // An unescaped ":pass" would be a named group of the user name.
  [['https://user\\:pass@example.com/'],
   { protocol: 'https', username: 'user', password: 'pass',
     hostname: 'example.com', port: '', pathname: '/' }],
  [['https://user:pass@example.com/'],
   { protocol: 'https', username: 'user:pass', hostname: 'example.com',
     port: '', pathname: '/' }],
  [['http{s}?://*.example.com'],
   { protocol: 'http{s}?', hostname: '*.example.com', port: '' }],
  // An IPv6 host keeps its colons, escaped in the pattern text.
  [['https://[\\:\\:1]:8080/'],
   { protocol: 'https', hostname: '[\\:\\:1]', port: '8080',
     pathname: '/' }],
  // A relative pattern takes the base's protocol, host and port, but not
  // its user name or password.
  [['/foo', 'https://u:p@example.com/bar'],
   { protocol: 'https', hostname: 'example.com', port: '',
     pathname: '/foo' }],
  [[{ pathname: 'foo', baseURL: 'https://example.com/a/b' }],
   { protocol: 'https', hostname: 'example.com', port: '',
     pathname: '/a/foo' }],
  // A protocol that is not special compiles its path as an opaque one.
  [['data\\:text/plain,*'],
   { protocol: 'data', hostname: '', port: '', pathname: 'text/plain,*' }],
  // Numbers are not strings: the key counts as absent.
  [[{ port: 8080 }], {}],
  [[{ port: '8080' }], { port: '8080' }],
  // Normalization of the pattern text.
  [[{ pathname: '/foo/(.*)' }], { pathname: '/foo/*' }],
  [[{ pathname: '/:id(\\d+)' }], { pathname: '/:id(\\d+)' }],
  [[{ pathname: '/foo/([^\\/]+?)' }], { pathname: '/foo/([^\\/]+?)' }],
  [[{ pathname: '/foo/{bar}?' }], { pathname: '/foo/{bar}?' }],
  [[{ pathname: '{/:a}+' }], { pathname: '/:a+' }],
  // A name followed by a name character needs braces to stay apart.
  [[{ pathname: '/:a\\b' }], { pathname: '{/:a}b' }],
  [[{ pathname: '/:a(x)' }], { pathname: '/:a(x)' }],
  [[{ pathname: '/:a:b' }], { pathname: '/:a:b' }],
  [[{ pathname: '/(a)(b)' }], { pathname: '/(a)(b)' }],
  [[{ pathname: '/foo/../bar' }], { pathname: '/bar' }],
  [[{ pathname: '/caf\u00e9 x' }], { pathname: '/caf%C3%A9%20x' }],
  [[{ protocol: 'HTTPS:' }], { protocol: 'https' }],
  [[{ search: '?q=a b' }], { search: 'q=a%20b' }],
  [[{ hash: '#a b' }], { hash: 'a%20b' }],
  [[{ hostname: '{www.}?example.com' }], { hostname: '{www.}?example.com' }],
];
for (const [args, expected] of compiled) {
  const pattern = new URLPattern(...args);
  assert.deepStrictEqual(components(pattern), { ...wildcards, ...expected },
                         JSON.stringify(args));
}

// [pattern, input (array: arguments of test/exec), pathname groups or
// null for no match].
const matches = [
  [{ pathname: '/books/:id' }, ['https://example.com/books/123'],
   { id: '123' }],
  [{ pathname: '/books/:id' }, [{ pathname: '/books/123' }], { id: '123' }],
  [{ pathname: '/books/:id' }, ['https://example.com/books/'], null],
  [{ pathname: '/books/:id' }, ['https://example.com/books/1/2'], null],
  [{ pathname: '/books/:id(\\d+)' }, [{ pathname: '/books/x' }], null],
  [{ pathname: '/books/:id(\\d+)' }, [{ pathname: '/books/42' }],
   { id: '42' }],
  [{ pathname: '/f/:p+' }, [{ pathname: '/f/a/b' }], { p: 'a/b' }],
  [{ pathname: '/f/:p+' }, [{ pathname: '/f' }], null],
  [{ pathname: '/f/:p*' }, [{ pathname: '/f' }], { p: undefined }],
  [{ pathname: '/f/:p?' }, [{ pathname: '/f' }], { p: undefined }],
  [{ pathname: '/(foo|bar)' }, [{ pathname: '/bar' }], { 0: 'bar' }],
  [{ pathname: '/*/:x' }, [{ pathname: '/a/b/c' }], { 0: 'a/b', x: 'c' }],
  [{ pathname: '/foo/{bar}?' }, [{ pathname: '/foo/' }], {}],
  [{ pathname: '/foo/{bar}?' }, [{ pathname: '/foo/bar' }], {}],
  [{ pathname: '/foo/{bar}?' }, [{ pathname: '/foo/baz' }], null],
  [{ pathname: '/:a-:b' }, [{ pathname: '/x-y' }], { a: 'x', b: 'y' }],
  // Relative inputs against a base URL.
  [{ pathname: '/books/:id' }, ['/books/7', 'https://example.com'],
   { id: '7' }],
  [{ pathname: '/books/:id' },
   [{ pathname: '/books/7', baseURL: 'https://example.com' }], { id: '7' }],
  // A null base is the text "null", which is not a URL.
  [{ pathname: '/books/:id' }, ['https://example.com/books/7', null], null],
  [{ pathname: '/books/:id' }, ['https://example.com/books/7', undefined],
   { id: '7' }],
  [{ pathname: '/books/:id' }, ['not a url'], null],
  // Inputs are canonicalized before matching.
  [{ pathname: '/caf\u00e9' }, [{ pathname: '/caf\u00e9' }], {}],
  [{ pathname: '/a/:b' }, ['https://example.com/x/../a/c'], { b: 'c' }],
  ['https://*.example.com/*', ['https://a.b.example.com/x'], { 0: 'x' }],
  ['https://*.example.com/*', ['https://example.com/x'], null],
  ['https://*.example.com/*', ['http://a.example.com/x'], null],
  ['http{s}?://example.com/*', ['http://example.com/'], { 0: '' }],
  [{ port: '8080' }, ['http://example.com:8080/'], { 0: '/' }],
  [{ port: '8080' }, ['http://example.com/'], null],
  [{ search: 'q=:v' }, ['https://e.com/?q=1'], { 0: '/' }],
];
for (const [init, args, groups] of matches) {
  const pattern = new URLPattern(init);
  const label = `${JSON.stringify(init)} ${JSON.stringify(args)}`;
  const result = pattern.exec(...args);
  assert.strictEqual(pattern.test(...args), groups !== null, label);
  if (groups === null) {
    assert.strictEqual(result, null, label);
    continue;
  }
  assert.deepStrictEqual({ ...result.pathname.groups }, groups, label);
}

// The shape of a result: null prototype, keys in alphabetical order, the
// inputs as given, each component's input and groups.
{
  const pattern = new URLPattern('https://example.com/:section/:id?');
  const result = pattern.exec('/books', 'https://example.com/x');
  assert.strictEqual(Object.getPrototypeOf(result), null);
  assert.deepStrictEqual(Object.keys(result), [
    'hash', 'hostname', 'inputs', 'password', 'pathname', 'port', 'protocol',
    'search', 'username',
  ]);
  assert.deepStrictEqual(result.inputs, ['/books', 'https://example.com/x']);
  assert.strictEqual(result.pathname.input, '/books');
  assert.deepStrictEqual(Object.keys(result.pathname), ['groups', 'input']);
  const { groups } = result.pathname;
  assert.deepStrictEqual(Object.keys(groups), ['section', 'id']);
  assert.strictEqual(groups.section, 'books');
  assert.ok('id' in groups);
  assert.strictEqual(groups.id, undefined);
  assert.strictEqual(result.hostname.input, 'example.com');
  assert.strictEqual(result.protocol.input, 'https');

  const byInit = pattern.exec({ pathname: '/a/b', hostname: 'example.com',
                                protocol: 'https', port: 9 });
  assert.deepStrictEqual(byInit.inputs, [
    { protocol: 'https', hostname: 'example.com', pathname: '/a/b' },
  ]);
  assert.strictEqual(pattern.exec(), null);
}

// ignoreCase applies to the path, search and hash.
{
  const init = { pathname: '/P', search: 'Q' };
  const folded = new URLPattern(init, { ignoreCase: true });
  assert.strictEqual(folded.test({ pathname: '/p', search: 'q' }), true);
  assert.strictEqual(new URLPattern(init).test({ pathname: '/p',
                                                 search: 'q' }), false);
  assert.strictEqual(new URLPattern(init, { ignoreCase: 0 })
    .test({ pathname: '/p', search: 'q' }), false);
  const withBase = new URLPattern('/P', 'https://e.com', { ignoreCase: 1 });
  assert.strictEqual(withBase.test('https://e.com/p'), true);
  const str = new URLPattern('https://e.com/P', { ignoreCase: true });
  assert.strictEqual(str.test('https://e.com/p'), true);
}

// hasRegExpGroups: only explicit regular-expression groups count.
for (const [init, expected] of [
  [{ pathname: '/*' }, false],
  [{ pathname: '/:id' }, false],
  [{ pathname: '/:id?' }, false],
  [{ pathname: '/(\\d+)' }, true],
  [{ pathname: '/:id(\\d+)' }, true],
  [{ hostname: '(a|b).example.com' }, true],
]) {
  assert.strictEqual(new URLPattern(init).hasRegExpGroups, expected,
                     JSON.stringify(init));
}

// The class surface: getters are enumerable and cannot be redefined, and
// need a URLPattern receiver.
{
  const proto = URLPattern.prototype;
  for (const name of [...kComponents, 'hasRegExpGroups']) {
    const desc = Object.getOwnPropertyDescriptor(proto, name);
    assert.strictEqual(typeof desc.get, 'function', name);
    assert.strictEqual(desc.set, undefined, name);
    assert.strictEqual(desc.enumerable, true, name);
    assert.strictEqual(desc.configurable, false, name);
    assert.throws(() => desc.get.call({}), TypeError);
  }
  assert.throws(() => proto.exec.call({}, 'https://e.com'), TypeError);
  assert.throws(() => proto.test.call(new URL('https://e.com')), TypeError);
  class Sub extends URLPattern {}
  assert.strictEqual(new Sub({ pathname: '/x' }).test({ pathname: '/x' }),
                     true);
}

// A throwing getter of an init or options object stops the call.
{
  const boom = new Error('boom');
  const init = { get pathname() { throw boom; } };
  assert.throws(() => new URLPattern(init), (e) => e === boom);
  assert.throws(() => new URLPattern({}, { get ignoreCase() { throw boom; } }),
                (e) => e === boom);
  assert.throws(() => new URLPattern().exec(init), (e) => e === boom);
}

function expectError(fn, code, message) {
  assert.throws(fn, (e) => {
    assert.ok(e instanceof TypeError, `${code}: ${e}`);
    assert.strictEqual(e.code, code);
    assert.strictEqual(e.message, message);
    return true;
  });
}

// Patterns that do not compile.
for (const args of [
  ['('],
  [{ pathname: '/(foo' }],
  [{ pathname: '/(?:x)' }],
  [{ pathname: '/(a(b))' }],
  [{ pathname: '/()' }],
  [{ pathname: '/:id/:id' }],
  [{ pathname: '/:' }],
  [{ pathname: '/\\' }],
  [{ pathname: '/{a' }],
  [{ pathname: '/(\u00e9)' }],
  [{ pathname: '/([)' }],
  [{ hostname: 'bad hostname' }],
  [{ port: 'abc' }],
  [{ protocol: 'a b' }],
  ['/relative'],
  // Unescaped, ":text" is a group name, so the pattern has no protocol.
  ['data:text/plain,*'],
  // Colons of an IPv6 host must be escaped.
  ['https://[::1]/'],
  ['/foo', 'not a url'],
  [{ pathname: '/x' }, 'https://example.com/'],
  // Three arguments: an undefined base is the text "undefined".
  ['https://example.com/', undefined, {}],
  [{}, null, {}],
]) {
  expectError(() => new URLPattern(...args), 'ERR_INVALID_URL_PATTERN',
              'Failed to construct URLPattern');
}
// Two arguments: undefined means neither base nor options.
assert.strictEqual(new URLPattern('https://example.com/', undefined).pathname,
                   '/');

// Arguments of the wrong type.
const notStrings = [1, true, Symbol('s'), 10n];
for (const value of notStrings) {
  expectError(() => new URLPattern(value), 'ERR_INVALID_ARG_TYPE',
              'Input must be an object or a string');
  expectError(() => new URLPattern('https://e.com', value),
              'ERR_INVALID_ARG_TYPE',
              'second argument must be a string or object');
  expectError(() => new URLPattern('https://e.com', value, {}),
              'ERR_INVALID_ARG_TYPE', 'second argument must be a string');
  expectError(() => new URLPattern('/x', 'https://e.com', value),
              'ERR_INVALID_ARG_TYPE', 'options must be an object');
  const pattern = new URLPattern();
  expectError(() => pattern.exec(value), 'ERR_INVALID_ARG_TYPE',
              'URLPattern input needs to be a string or an object');
  expectError(() => pattern.test('https://e.com', value),
              'ERR_INVALID_ARG_TYPE', 'baseURL must be a string');
}
expectError(() => URLPattern(), 'ERR_CONSTRUCT_CALL_REQUIRED',
            'Cannot call constructor without `new`');
// An init object with a base URL is an error of the match itself.
expectError(() => new URLPattern().exec({}, 'https://e.com'),
            'ERR_OPERATION_FAILED', 'Failed to exec URLPattern');
expectError(() => new URLPattern().test({}, 'https://e.com'),
            'ERR_OPERATION_FAILED', 'Failed to test URLPattern');
// An init that does not canonicalize simply does not match.
assert.strictEqual(new URLPattern().test({ hostname: 'bad host' }), false);

// Components made of fixed text and full wildcards match without the
// backtracking regexp; groups come out as the greedy regexp gives them.
{
  const cases = [
    // [pathname pattern, the regexp it stands for, inputs]
    ['/*/*', /^\/(.*)\/(.*)$/su, ['/a/b/c', '/a', '//', '/', '/\u{1F600}/\u{1F600}']],
    ['/*x*y', /^\/(.*)x(.*)y$/su, ['/axbxcyy', '/xy', '/yx', '/axbyc']],
    ['/*/*/*x', /^\/(.*)\/(.*)\/(.*)x$/su, ['/a/b/cx', '/a/b/c', '///x', '/a/b/x/c/x']],
    ['/a*b*', /^\/a(.*)b(.*)$/su, ['/ab', '/a', '/abab', '/ba']],
    ['/aa*aa*aa', /^\/aa(.*)aa(.*)aa$/su, ['/aaaaaa', '/aaaaa', '/aaaaaaaa', '/aa-aa-aa']],
    ['/*.*', /^\/(.*)\.(.*)$/su, ['/a.b.c', '/abc', '/.']],
    ['/*\u2713*', /^\/(.*)%E2%9C%93(.*)$/su, ['/a%E2%9C%93b%E2%9C%93c', '/%E2%9C']],
  ];
  for (const [pathname, regexp, inputs] of cases) {
    const pattern = new URLPattern({ pathname });
    for (const input of inputs) {
      const result = pattern.exec({ pathname: input });
      const expected = regexp.exec(new URL(`https://e.com${input}`).pathname);
      assert.deepStrictEqual(result === null ? null : Object.values(result.pathname.groups),
                             expected === null ? null : expected.slice(1),
                             `${pathname} against ${input}`);
    }
  }
  // Named full wildcards and a hostname chain.
  const named = new URLPattern({ pathname: '/:a(.*)/x/*' }).exec({ pathname: '/p/x/q/x/r' });
  assert.deepStrictEqual({ ...named.pathname.groups }, { a: 'p/x/q', 0: 'r' });
  const host = new URLPattern({ hostname: '*.*.example.com' }).exec({ hostname: 'a.b.c.example.com' });
  assert.deepStrictEqual({ ...host.hostname.groups }, { 0: 'a.b', 1: 'c' });
  // Many wildcards against a long input that does not match end at once;
  // the backtracking regexp never finished this one.
  const many = new URLPattern({ pathname: '/*'.repeat(10) + 'x' });
  assert.strictEqual(many.test({ pathname: '/a'.repeat(50) }), false);
  assert.strictEqual(many.test({ pathname: '/a'.repeat(50) + 'x' }), true);
  assert.strictEqual(many.pathname, '/*'.repeat(10) + 'x');
}

// Named groups, segment wildcards and modifiers give the groups of the
// regexp the standard generates for them (the engine's, for comparison).
{
  const cases = [
    // [pathname pattern, the regexp it stands for, inputs]
    ['/:a/:b?', /^\/([^\/]+?)(?:\/([^\/]+?))?$/u, ['/x', '/x/y', '/x/y/z', '/', '//']],
    ['/:a*', /^(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?$/u, ['', '/', '/x', '/x/y', '/x//y']],
    ['{/:a}+/end', /^(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))\/end$/u,
     ['/end', '/x/end', '/x/y/end', '/x/end/end']],
    ['/:a-:b', /^\/([^\/]+?)-([^\/]+?)$/u, ['/x-y', '/x-y-z', '/-y', '/x-']],
    ['/foo{bar}*', /^\/foo(?:bar)*$/u, ['/foo', '/foobarbar', '/foobarba']],
    ['/*?', /^(?:\/(.*))?$/su, ['', '/', '/x/y']],
  ];
  for (const [pathname, regexp, inputs] of cases) {
    const pattern = new URLPattern({ pathname });
    for (const input of inputs) {
      const result = pattern.exec({ pathname: input });
      const canonical = input === '' ? '' : new URL(`https://e.com${input}`).pathname;
      const expected = regexp.exec(input === '' ? '' : canonical);
      assert.deepStrictEqual(result === null ? null : Object.values(result.pathname.groups),
                             expected === null ? null : expected.slice(1),
                             `${pathname} against ${input}`);
    }
  }
}

// Patterns that make a backtracking regexp run for minutes against an input
// that nearly matches: the answers, and the groups when they do match.
{
  const lazy = new URLPattern({ search: ':a:b:c:d:e:f:g:h-' });
  assert.strictEqual(lazy.test({ search: 'a'.repeat(5000) }), false);
  assert.deepStrictEqual({ ...lazy.exec({ search: 'abcdefgh-' }).search.groups },
                         { a: 'a', b: 'b', c: 'c', d: 'd', e: 'e', f: 'f', g: 'g', h: 'h' });
  const folded = new URLPattern({ pathname: '/*'.repeat(10) + 'x' }, { ignoreCase: true });
  assert.strictEqual(folded.test({ pathname: '/a'.repeat(2000) }), false);
  assert.strictEqual(folded.test({ pathname: '/a'.repeat(20) + 'X' }), true);
  const repeated = new URLPattern({ pathname: '{/*}+{/*}+{/*}+x' });
  assert.strictEqual(repeated.test({ pathname: '/a'.repeat(2000) }), false);
  assert.strictEqual(repeated.test({ pathname: '/a/b/cx' }), true);
  const hosts = new URLPattern({ hostname: '{*.}*{*.}*example.com' });
  assert.strictEqual(hosts.test({ hostname: 'a.'.repeat(2000) + 'example.org' }), false);
  assert.strictEqual(hosts.test({ hostname: 'a.b.example.com' }), true);
}

// Text taken from a base URL is literal, not pattern syntax.
{
  const pattern = new URLPattern({ baseURL: 'https://example.com/a+b' });
  assert.strictEqual(pattern.pathname, '/a\\+b');
  assert.strictEqual(pattern.test('https://example.com/a+b'), true);
  assert.strictEqual(pattern.test('https://example.com/aab'), false);
}

// Regexp groups are read with the unicode-sets syntax: nested classes, set
// operations and string literals.
for (const [pathname, matching, other] of [
  ['/:x([\\w--\\d]+)', ['/abc'], ['/a1']],
  ['/:x([\\w&&[a-c]]+)', ['/abc'], ['/abd']],
  ['/:x([[a-c][x-z]]+)', ['/axz'], ['/ad']],
  ['/:x([^[a-c][x-z]]+)', ['/def'], ['/dxf']],
  ['/:x([\\q{ab|c}]+)', ['/abcab'], ['/b']],
  ['/(\\p{Lu}[\\p{L}--\\p{Lu}]+)', ['/Ab'], ['/AB']],
]) {
  const pattern = new URLPattern({ pathname });
  for (const input of matching) {
    assert.strictEqual(pattern.test({ pathname: input }), true, `${pathname} ${input}`);
  }
  for (const input of other) {
    assert.strictEqual(pattern.test({ pathname: input }), false, `${pathname} ${input}`);
  }
}
assert.deepStrictEqual(
  { ...new URLPattern({ pathname: '/:x([\\w--\\d]+)/:y' }).exec({ pathname: '/ab/c' }).pathname.groups },
  { x: 'ab', y: 'c' });
// Strings cannot be negated.
expectError(() => new URLPattern({ pathname: '/([^\\q{ab}])' }), 'ERR_INVALID_URL_PATTERN',
            'Failed to construct URLPattern');
// Deeply nested classes are refused, not recursed into.
expectError(() => new URLPattern({ pathname: `/(${'['.repeat(100000)})` }),
            'ERR_INVALID_URL_PATTERN', 'Failed to construct URLPattern');
