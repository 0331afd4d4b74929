'use strict';

// URL, URLSearchParams, URLPattern, Event and EventTarget load on first
// use; until then a probe sees them, and afterwards they are plain
// interface properties. Each case runs in a fresh process.

const assert = require('assert');
const { execFileSync } = require('child_process');

const run = (code) => execFileSync(process.execPath, ['-e', code], { encoding: 'utf8' }).trim();
const loaded = (id) => `process.moduleLoadList.includes('NativeModule ${id}')`;

const cases = [
  // code, what it prints
  [`console.log(${loaded('internal/url')}, ${loaded('internal/event_target')})`, 'false false'],
  ["console.log(typeof URL, typeof URLSearchParams, typeof URLPattern, typeof Event, typeof EventTarget, 'URL' in globalThis)",
   'function function function function function true'],
  ["URL; const d = Object.getOwnPropertyDescriptor(globalThis, 'URL');" +
   'console.log(d.writable, d.enumerable, d.configurable, d.value === require("url").URL)',
   'true false true true'],
  ["EventTarget; const d = Object.getOwnPropertyDescriptor(globalThis, 'EventTarget');" +
   "console.log(d.writable, d.enumerable, d.configurable, typeof d.get, Object.keys(globalThis).includes('EventTarget'))",
   'true false true undefined false'],
  ['globalThis.URL = 5; console.log(URL, ' + loaded('internal/url') + ')', '5 false'],
  // The object-URL methods arrive however the module is first loaded.
  ["const { URL: U } = require('url'); console.log(typeof U.createObjectURL, U === URL)", 'function true'],
  ["console.log(typeof URL.createObjectURL, typeof URL.revokeObjectURL)", 'function function'],
  ["console.log(new EventTarget() instanceof EventTarget, new Event('x').type, new URL('http://h/p?q=1').searchParams.get('q'))",
   'true x 1'],
];
for (const [code, expected] of cases) assert.strictEqual(run(code), expected, code);
console.log('ok');
