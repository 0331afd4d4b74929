#!/usr/bin/env vorn
// Text that only looks like types: strings, templates, regular
// expressions, comments, and names in other scripts.
const s1 = "let y: number = 1; interface I {}";
const s2 = 'a as B; c!.d; <T>(v: T) => v';
const s3 = `type T = ${"<T>"} as const ${`nested ${x as number}`}`;
const re = /<T>(x: T)|as\s+const|[/]:/g;
const div = a / b / c;
const mixed = x / y / /re/.test(z);
const afterParen = (a) / 2;
const afterBracket = [a] / 2;
// interface Commented { x: number }
/* function f(a: number): void; */
/** @type {Foo<Bar>} */
const ünï: Ä = 1, 𝒳: number = 2, \u0061b: number = 3;
const escaped = '\u{1F600}' + "\\\"";
const nums = [0x1F, 0o17, 0b11, 1_000, .5, 5., 1e10, 1e-3, 10n];
const template = `line1
line2 ${ { a: 1 }.a } end`;
label: for (const x of xs) { continue label; }
const obj = { get: 1, set: 2, async: 3, static: 4, type: 5, as: 6 };
const kw = { if: 1, class: 2 }.if;
let let1 = 1;
async function f() { for await (const x of y) {} }
const priv = class { #p = 1; has(o) { return #p in o; } };
x ??= y; x ||= y; x &&= y; x **= 2;
const optionalChain = a?.b?.[c]?.(d);
const spread = [...a, ...b];
