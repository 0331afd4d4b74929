'use strict';

// Writes the programs the load benchmarks time, into DIR:
//   bundle.js      one CommonJS file of about MB megabytes (default 10), a
//                  third of its functions async with awaits, some in try
//   tree/m0.mjs    1,000 ES modules, each importing two others (a tree)
// Usage: vorn bench/await_context/make_program.js DIR [MB]

const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
const megabytes = Number(process.argv[3] || 10);
fs.mkdirSync(path.join(dir, 'tree'), { recursive: true });

function block(n) {
  return `
function helper${n}(a, b) {
  const x = a + b * ${n % 97};
  if (x > 10) { return [x, 'text ${n}', \`template \${x} ${n}\`]; }
  return { a, b, x, re: /ab+c${n % 10}/g.test(String(a)) };
}
async function fetchThing${n}(client, id) {
  const response = await client.get('/item/' + id + '/${n}');
  try {
    const body = await response.json();
    return body.items.map((item) => item.value + ${n});
  } catch (err) {
    console.error('failed ${n}', err);
    throw err;
  }
}
class Store${n} {
  constructor() { this.map = new Map(); this.hits = 0; }
  async load(key) { const v = await this.source(key, ${n}); this.map.set(key, v); return v; }
  get(key) { this.hits++; return this.map.get(key) ?? helper${n}(key.length, this.hits); }
}
exports.f${n} = [helper${n}, fetchThing${n}, Store${n}];
`;
}

let text = "'use strict';\n";
for (let n = 0; text.length < megabytes * 1e6; n++) text += block(n);
fs.writeFileSync(path.join(dir, 'bundle.js'), text);

const count = 1000;
for (let i = 0; i < count; i++) {
  let source = '';
  for (const child of [2 * i + 1, 2 * i + 2]) {
    if (child < count) source += `import { f as f${child} } from './m${child}.mjs';\n`;
  }
  source += block(i).replace(/^exports\.f\d+ = /m, 'export const f = ');
  fs.writeFileSync(path.join(dir, 'tree', `m${i}.mjs`), source);
}
console.log(`bundle.js ${(text.length / 1e6).toFixed(1)} MB, tree of ${count} modules`);
