// args: --expose-internals
'use strict';

// Every erasable construct, one row each: the types become spaces, the
// code around them stays exactly where it was.

const assert = require('assert');
const { stripTypeScriptModuleTypes } = require('internal/modules/typescript');
const { marked } = require('./strip_table');

const rows = [
  ['variable annotation', 'let x«: number» = 1, y«: string[]»;'],
  ['parameter and return annotations', 'function f(a«: number», b«: T» = 1)«: void» {}'],
  ['destructuring annotation', 'const { a, b }«: { a: 1; b: 2 }» = o;'],
  ['catch clause annotation', 'try {} catch (e«: unknown») {}'],
  ['arrow parameters and return type', 'const f = (a«: number», ...r«: string[]»)«: void» => {};'],
  ['async arrow', 'const f = async (a«: A»)«: Promise<void>» => {};'],
  ['interface', '«;interface A<T> extends B, C<T> { x: T; m(): void; [k: string]: unknown }»\nf();'],
  ['type alias', '«;type M<T> = { readonly [K in keyof T]?: T[K] } | `x${string}`;»'],
  ['function type parameters', 'function f«<T extends U = V, const W>»(x«: T») {}'],
  ['class type parameters and heritage arguments', 'class A«<T>» extends B«<T>» {}'],
  ['method type parameters', 'class A { m«<T>»(x«: T»)«: T» { return x; } }'],
  ['generic arrow', 'const f = «<T,>»(x«: T») => x;'],
  ['type arguments of a call', 'f«<string, Map<K, V>>»(x);'],
  ['type arguments of new', 'new Map«<string, number>»();'],
  ['type arguments without parentheses', 'new Set«<number>»;'],
  ['instantiation expression', 'const g = f«<number>»;'],
  ['type arguments of a tagged template', 'tag«<T>»`x${1}`;'],
  ['type arguments of an optional call', 'a?.«<T>»();'],
  ['as', 'x = y« as unknown as T»;'],
  ['as const', 'x = [1]« as const»;'],
  ['satisfies', 'x = { a: 1 }« satisfies R»;'],
  ['angle-bracket assertion', 'x = «<T>»y;'],
  ['non-null assertion', 'x = a«!».b«!»[0]«!»;'],
  ['declare statements', '«;declare const a: number;»\n«;declare function f(): void;»\n' +
    '«;declare class C { m(): void }»\n«;declare enum E { A }»\n' +
    '«;declare module "m" { export const v: 1; }»\n«;declare global { var g: 1 }»'],
  ['declare field', 'class A { «;declare x: number;» y = 1; }'],
  ['abstract class and members', '«;abstract» class A { «;abstract m(): void;» «;abstract x: number;» }'],
  ['implements', 'class A« implements B, C<D>» {}'],
  ['access modifiers', 'class A { «;public» x = 1; «;private» static «readonly» y = 2; «;protected» «override» m() {} }'],
  ['this parameter', 'function f(«this: W, »a) {} function g(«this: W») {}'],
  ['definite assignment', 'let a«!: number»; class A { b«!: string»; }'],
  ['import type', '«;import type { A } from "a";»\n«;import type B from "b";»\n«;import type * as C from "c";»'],
  ['export type', '«;export type { A };»\n«;export type * from "b";»\n«;export type C = 1;»\n«;export interface D {}»'],
  ['type-only specifiers', 'import { «type A, »b, «type C as D» } from "m";\nexport { «type E, »f };'],
  ['function overloads', '«;function f(a: string): string;»\nfunction f(a«: any») { return a; }'],
  ['method and constructor overloads', 'class A { «;constructor(a: string);» constructor(a«?: any») {} «;m(): void;» m() {} }'],
  ['optional parameters and members', 'function f(a«?», b«?: number») {} class A { x«?: number»; m«?»() {} }'],
  ['index signature', 'class A { «;[key: string]: unknown;» «;static [k: number]: string;» x = 1; }'],
  ['type-only namespace', '«;namespace N { export type T = 1; export interface I {} namespace M { type U = 2 } }»'],
  ['export declare and overloads', '«;export declare const x: 1;»\n«;export function f(): void;»\nexport function f() {}'],
  ['export default interface and abstract class', '«;export default interface I {}»\nexport default «abstract »class {}'],
  ['accessor types', 'class A { get x()«: number» { return 1; } set x(v«: number») {} }'],
  ['object literal methods', 'o = { m«<T>»(«this: O, »a«?: T»)«: void» {}, get g()«: 1» { return 1; } };'],
];

for (const [name, text] of rows) {
  const { input, output } = marked(text);
  assert.strictEqual(stripTypeScriptModuleTypes(input, '/erasable.ts'), output, name);
}

// A file of plain JavaScript comes back as the same string.
const plain = 'const a = b < c && d > e ? f(g) : /<T>/.test(`${h}`);\n';
assert.strictEqual(stripTypeScriptModuleTypes(plain, '/plain.ts'), plain);
console.log('ok', rows.length);
