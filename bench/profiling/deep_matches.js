'use strict';
// Regular-expression tests at the bottom of a deep stack: what a sample
// costs when each one copies many frames. `deep_matches.js [depth]`.
const depth = Number(process.argv[2]) || 1000;
function deep(n) {
  if (n > 0) return deep(n - 1) + 0;
  let c = 0;
  for (let i = 0; i < 200000; i++) if (/\/$/.test('abc/' + i)) c++;
  return c;
}
if (deep(depth) !== 0) throw new Error('unexpected match');
