'use strict';
// URLPattern against the equivalent hand-written RegExp (the regexp the
// pattern standard generates for the component, which is how URLPattern
// used to match), in one process: each pair runs in turn (A B A B ...) and
// the ratio is taken round by round, so machine load drifts out of it.
//
// "common" cases are what routers do; "hostile" cases are patterns whose
// regexp backtracks through every split of an input that nearly matches.
// URLPattern also canonicalizes its input, which the bare RegExp skips.
//
// Usage: vorn bench/url/url_pattern.js [filter]

const ROUNDS = 7;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

function timeOnce(fn, iterations) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < iterations; i++) fn();
  return Number(process.hrtime.bigint() - start) / 1e6 / iterations;
}

function check(a, b, name) {
  if (a() !== b()) throw new Error(`${name}: the two sides disagree`);
}

const lazySegments = (n) => '([^]+?)'.repeat(n);
const cases = [
  {
    name: 'common: /books/:id, matching',
    pattern: new URLPattern({ pathname: '/books/:id' }),
    input: { pathname: '/books/123' },
    regexp: /^\/books\/([^\/]+?)$/u,
    text: '/books/123',
    iterations: 20000,
  },
  {
    name: 'common: /api/*, not matching',
    pattern: new URLPattern({ pathname: '/api/*' }),
    input: { pathname: '/static/app.js' },
    regexp: /^\/api\/(.*)$/su,
    text: '/static/app.js',
    iterations: 20000,
  },
  {
    name: 'hostile: eight segment groups, search of 28 chars',
    pattern: new URLPattern({ search: ':a:b:c:d:e:f:g:h-' }),
    input: { search: 'a'.repeat(28) },
    regexp: new RegExp(`^${lazySegments(8)}-$`, 'su'),
    text: 'a'.repeat(28),
    iterations: 1,
  },
  {
    name: 'hostile: ten wildcards, ignoreCase, /a x 24',
    pattern: new URLPattern({ pathname: '/*'.repeat(10) + 'x' },
                            { ignoreCase: true }),
    input: { pathname: '/a'.repeat(24) },
    regexp: new RegExp(`^${'\\/(.*)'.repeat(10)}x$`, 'isu'),
    text: '/a'.repeat(24),
    iterations: 1,
  },
];

const filter = process.argv[2];
console.log('case'.padEnd(52), 'URLPattern'.padStart(12),
            'RegExp'.padStart(12), 'RegExp/URLPattern'.padStart(18));
for (const c of cases) {
  if (filter && !c.name.includes(filter)) continue;
  const a = () => c.pattern.test(c.input);
  const b = () => c.regexp.test(c.text);
  check(a, b, c.name);
  const ratios = [];
  const ta = [];
  const tb = [];
  for (let round = 0; round < ROUNDS; round++) {
    const x = timeOnce(a, c.iterations);
    const y = timeOnce(b, c.iterations);
    ta.push(x);
    tb.push(y);
    ratios.push(y / x);
  }
  const ms = (v) => `${v < 0.01 ? v.toFixed(5) : v.toFixed(2)} ms`;
  console.log(c.name.padEnd(52), ms(median(ta)).padStart(12),
              ms(median(tb)).padStart(12),
              `${median(ratios).toFixed(2)}x`.padStart(18));
}
