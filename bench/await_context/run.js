'use strict';

// Today's build against the await rewrite prototype (rewrite.js), each
// measurement a process of its own, the variants in turn so that drift of
// a shared machine hits them alike. Prints medians and ratios to today.
// Usage: vorn bench/await_context/run.js [runs] [ms per rate] [only]
//   `only` limits to the groups whose name contains it (rates, load)

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const runs = Number(process.argv[2] || 5);
const budget = String(process.argv[3] || 1000);
const only = process.argv[4] || '';
const here = __dirname;
const workload = path.join(here, 'workload.js');
const hook = ['--expose-internals', '--require', path.join(here, 'rewrite.js')];

const variants = {
  today: { args: [], env: {} },
  'hooks only': { args: hook, env: { AWAIT_REWRITE: 'off' } },
  simple: { args: hook, env: { AWAIT_REWRITE: 'simple' } },
  catch: { args: hook, env: { AWAIT_REWRITE: 'catch' } },
  floor: { args: hook, env: { AWAIT_REWRITE: 'floor' } },
};

function once(variant, args) {
  const { args: extra, env, from, to } = variants[variant];
  if (from !== undefined) args = args.map((a) => a.replace(from, to));
  const out = execFileSync(process.execPath, [...extra, workload, ...args],
                           { env: { ...process.env, ...env } });
  return JSON.parse(out);
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
};

function table(title, rows, unit) {
  console.log(`\n${title} (median of ${runs}; ratio to today, as speed)`);
  for (const { label, names, args } of rows) {
    const samples = Object.fromEntries(names.map((n) => [n, []]));
    for (let r = 0; r < runs; r++)
      for (const n of names) samples[n].push(once(n, args));
    const base = median(samples[names[0]]);
    const cells = names.map((n, i) => {
      const m = median(samples[n]);
      const ratio = unit === 'ms' ? base / m : m / base;
      return `${n} ${unit === 'ms' ? m.toFixed(1) + ' ms' : m.toLocaleString() + '/s'}` +
        (i ? ` (${ratio.toFixed(3)})` : '');
    });
    console.log(`  ${label}: ${cells.join(', ')}`);
  }
}

if ('rates'.includes(only) || only === '') {
  const names = ['today', 'simple', 'catch', 'floor'];
  const rows = [];
  for (const store of ['0', '1'])
    for (const w of ['await', 'await-try', 'pending'])
      rows.push({ label: `${w}, ${store === '1' ? 'store in use' : 'no store'}`, names, args: [w, budget, store] });
  table('Awaits per second', rows, 'rate');
}

if ('load'.includes(only) || only === '') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'await-context-'));
  execFileSync(process.execPath, [path.join(here, 'make_program.js'), dir, '10']);
  // The same program with the rewrite already applied: what compiling the
  // longer text costs when the rewriting itself is free.
  const pre = path.join(dir, 'pre');
  fs.mkdirSync(path.join(pre, 'tree'), { recursive: true });
  const rewriteFile = (type, from, to) => execFileSync(process.execPath,
    ['--expose-internals', path.join(here, 'rewrite_text.js'), 'catch', type, from, to]);
  rewriteFile('script', path.join(dir, 'bundle.js'), path.join(pre, 'bundle.js'));
  for (const f of fs.readdirSync(path.join(dir, 'tree')))
    rewriteFile('module', path.join(dir, 'tree', f), path.join(pre, 'tree', f));
  variants['pre-rewritten'] = { args: hook, env: { AWAIT_REWRITE: 'off' }, from: dir, to: pre };
  const names = ['today', 'hooks only', 'catch', 'pre-rewritten'];
  table('Loading', [
    { label: '10 MB bundle', names, args: ['bundle', path.join(dir, 'bundle.js')] },
    { label: '1,000 modules', names, args: ['tree', path.join(dir, 'tree', 'm0.mjs')] },
  ], 'ms');
  variants.parse = { args: ['--expose-internals'], env: {} };
  table('One pass of the native parser over the bundle', [
    { label: '10 MB bundle', names: ['parse'], args: ['parse', path.join(dir, 'bundle.js')] },
  ], 'ms');
  fs.rmSync(dir, { recursive: true, force: true });
}
