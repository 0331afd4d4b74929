'use strict';

// Calls of built-in methods in the form the runtime's own modules make
// them: the method's primordial, with its receiver first. Run by vorn
// (with --expose-internals) it calls the runtime's primordials; run by the
// engine shell js102 it calls the same methods through
// `Function.prototype.call.bind(method)`, made for every method of the same
// prototypes first (the runtime's former primordials), and directly as
// methods, the peer's best. Prints nanoseconds per call for each case.
// Usage: bench/primordials/run.sh

const shell = typeof print === 'function' && typeof process === 'undefined';
const log = shell ? print : console.log;
const now = shell ? () => performance.now() : () => Number(process.hrtime.bigint()) / 1e6;
const N = 5e6;

let forms;
if (shell) {
  forms = { __proto__: null };
  const protos = { String: String.prototype, Array: Array.prototype, RegExp: RegExp.prototype,
                   Map: Map.prototype, Object: Object.prototype };
  for (const [name, proto] of Object.entries(protos)) {
    for (const key of Reflect.ownKeys(proto)) {
      const { value } = Reflect.getOwnPropertyDescriptor(proto, key);
      if (typeof value !== 'function' || typeof key !== 'string') continue;
      forms[`${name}Prototype${key[0].toUpperCase()}${key.slice(1)}`] =
        Function.prototype.call.bind(value);
    }
  }
} else {
  forms = require('internal/test/binding').primordials;
}
const {
  StringPrototypeCharCodeAt, StringPrototypeSlice, StringPrototypeIndexOf,
  ArrayPrototypePush, ArrayPrototypeJoin, RegExpPrototypeExec, MapPrototypeGet,
  StringPrototypeSplit, StringPrototypeReplace, StringPrototypeReplaceAll,
} = forms;

const text = 'vorn_modules/some-package/lib/index.js';
const re = /\/lib\//;
const map = new Map([['a', 1], ['b', 2]]);
// Each call site sees the types library code gives it: a warm-up over
// mixed inputs first, as the runtime's start-up would have made.
for (let i = 0; i < 2000; i++) {
  StringPrototypeCharCodeAt(`${i}x`, 0); StringPrototypeSlice(text, i & 7);
  StringPrototypeIndexOf(text, '/'); ArrayPrototypeJoin([i], ',');
  RegExpPrototypeExec(re, text); MapPrototypeGet(map, 'a');
  StringPrototypeSplit(text, '/'); StringPrototypeReplace(text, '/', '\\');
  StringPrototypeReplaceAll(text, '/', '\\');
}

const cases = {
  charCodeAt: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeCharCodeAt(text, i & 31); return a; },
               (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.charCodeAt(i & 31); return a; }],
  slice: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeSlice(text, i & 7, 20).length; return a; },
          (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.slice(i & 7, 20).length; return a; }],
  indexOf: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeIndexOf(text, '/'); return a; },
            (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.indexOf('/'); return a; }],
  push: [(n) => { let a = []; for (let i = 0; i < n; i++) { if ((i & 1023) === 0) a = []; ArrayPrototypePush(a, i); } return a.length; },
         (n) => { let a = []; for (let i = 0; i < n; i++) { if ((i & 1023) === 0) a = []; a.push(i); } return a.length; }],
  exec: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += RegExpPrototypeExec(re, text) === null ? 0 : 1; return a; },
         (n) => { let a = 0; for (let i = 0; i < n; i++) a += re.exec(text) === null ? 0 : 1; return a; }],
  // String patterns, as built-ins pass them.
  split: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeSplit(text, '/').length; return a; },
          (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.split('/').length; return a; }],
  replace: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeReplace(text, '/', '\\').length; return a; },
            (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.replace('/', '\\').length; return a; }],
  replaceAll: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += StringPrototypeReplaceAll(text, '/', '\\').length; return a; },
               (n) => { let a = 0; for (let i = 0; i < n; i++) a += text.replaceAll('/', '\\').length; return a; }],
  mapGet: [(n) => { let a = 0; for (let i = 0; i < n; i++) a += MapPrototypeGet(map, 'a'); return a; },
           (n) => { let a = 0; for (let i = 0; i < n; i++) a += map.get('a'); return a; }],
};
const which = shell ? ['uncurried', 'method'] : ['uncurried'];
for (const [name, fns] of Object.entries(cases)) {
  const out = [];
  for (let k = 0; k < which.length; k++) {
    fns[k](1000);
    const start = now();
    fns[k](N);
    out.push(`${which[k]} ${((now() - start) * 1e6 / N).toFixed(1)}`);
  }
  log(`${name} ${out.join(' ')}`);
}
