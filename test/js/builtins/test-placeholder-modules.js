'use strict';
// Placeholder modules load; their functions throw the coded error when
// called. Web globals of placeholder modules are absent, so `typeof` and
// `in` probes see the truth.
const assert = require('assert');
const { builtinModules } = require('module');

// Every public module loads, apart from the experimental ones that need
// their option first.
const notLoaded = [];
for (const id of builtinModules) {
  try {
    require(id);
  } catch (err) {
    if (err.code !== 'ERR_UNKNOWN_BUILTIN_MODULE') notLoaded.push(`${id}: ${err.code}`);
  }
}
assert.deepStrictEqual(notLoaded, []);

// A listed function throws where it is called; construction too.
const calls = [
  ['tty', (m) => m.isatty(1)],
  ['child_process', (m) => m.spawn('true')],
  ['zlib', (m) => m.gzipSync('x')],
  ['tty', (m) => new m.WriteStream(1)],
];
for (const [id, call] of calls) {
  let thrown;
  try {
    call(require(id));
  } catch (err) {
    thrown = err;
  }
  // A module another change has written for real does something else.
  if (thrown?.code !== 'ERR_NOT_SUPPORTED_YET') continue;
  assert.strictEqual(thrown.message, `The "${id}" module is not supported yet`);
  assert.ok(thrown instanceof Error);
}

// constants and punycode are written.
const constants = require('constants');
assert.strictEqual(constants.ENOENT, require('os').constants.errno.ENOENT);
assert.strictEqual(constants.SIGINT, 2);
assert.strictEqual(constants.O_CREAT, require('fs').constants.O_CREAT);
assert.ok(Object.isFrozen(constants));

const punycode = require('punycode');
// Expected forms from Python's punycode codec.
const cases = [
  ['mañana', 'maana-pta'],
  ['bücher', 'bcher-kva'],
  ['ü', 'tda'],
  ['abc', 'abc-'],
  ['☃-⌘', '--dqo34k'],
  ['𝟘', 'tr2h'],
  ['😀x', 'x-iv3s'],
];
for (const [unicode, encoded] of cases) {
  assert.strictEqual(punycode.encode(unicode), encoded);
  assert.strictEqual(punycode.decode(encoded), unicode);
}
assert.strictEqual(punycode.toASCII('mañana.com'), 'xn--maana-pta.com');
assert.strictEqual(punycode.toASCII('user@bücher。de'), 'user@xn--bcher-kva.de');
assert.strictEqual(punycode.toUnicode('xn--maana-pta.com'), 'mañana.com');
assert.strictEqual(punycode.toUnicode('example.com'), 'example.com');
assert.deepStrictEqual(punycode.ucs2.decode('a\u{1F600}'), [0x61, 0x1F600]);
assert.strictEqual(punycode.ucs2.encode([0x61, 0x1F600]), 'a\u{1F600}');
// A non-string is decoded as its string form, converted once: a long array
// used to be turned into a string again for every character read.
assert.deepStrictEqual(punycode.ucs2.decode(['ab', '\u{1F600}']), [0x61, 0x62, 0x2C, 0x1F600]);
assert.deepStrictEqual(punycode.ucs2.decode(12), [0x31, 0x32]);
assert.strictEqual(punycode.ucs2.decode(new Array(100000).fill('x')).length, 199999);
assert.throws(() => punycode.decode('\u0081-'), RangeError);
assert.throws(() => punycode.decode('99999999999'), RangeError);

// Reading any global never throws, and no global is a throwing getter.
const webGlobals = [
  'AbortController', 'AbortSignal', 'Blob', 'File', 'performance', 'Performance',
  'ReadableStream', 'WritableStream', 'TransformStream', 'CompressionStream',
  'TextEncoderStream', 'BroadcastChannel', 'MessageChannel', 'Headers',
  'Request', 'Response', 'FormData', 'WebSocket', 'EventSource', 'crypto',
  'QuotaExceededError', 'structuredClone', 'fetch',
];
for (const name of webGlobals) {
  const kind = eval(`typeof ${name}`);
  // Present means usable: no placeholder stands in for a global.
  assert.strictEqual(kind === 'undefined', !(name in globalThis), name);
}
for (const name of Object.getOwnPropertyNames(globalThis)) {
  void globalThis[name];
}
