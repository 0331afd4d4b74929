// Declarations that are types only: every line below that declares a type
// disappears, and the code around it runs as before.
interface Shape {
  readonly kind: string;
  area(): number;
  scale?(factor: number): Shape;
  [extra: string]: unknown;
}

interface Square extends Shape, Readonly<{ side: number }> {
  kind: 'square';
  new (side: number): Square;
  (x: number): string;
  get size(): number;
}

type Mapped<T> = { readonly [K in keyof T]?: T[K] };
type Remap<T> = { -readonly [K in keyof T as `get${Capitalize<string & K>}`]-?: () => T[K] };
type Cond<T> = T extends string ? 'str' : T extends number ? 'num' : never;
type Inferred<T> = T extends Promise<infer U extends object> ? U : T extends (infer V)[] ? V : never;
type Fn = (a: number, b?: string, ...rest: boolean[]) => void;
type Ctor = new (...args: any[]) => object;
type AbstractCtor = abstract new () => object;
type Template = `prefix-${string}-${number}`;
type Tuple = [name: string, age?: number, ...rest: string[]];
type Lookup = Shape['kind'] | keyof Shape;
type Query = typeof console.log;
type Imported = import('./nothing').Thing<string>;
type Union =
  | { type: 'a'; value: number }
  | { type: 'b'; value: string };
type Pred = (x: unknown) => x is string;
type Asserts = (x: unknown) => asserts x is number;
type Unique = { readonly tag: unique symbol };
type Neg = -1 | 0 | 1 | 2n | true | null | undefined | void;

declare const injected: number;
declare let mutable: string;
declare function external(x: number): string;
declare class Outside { method(): void; field: number }
declare namespace Ambient { const x: number; function f(): void; }
declare module 'virtual-module' { export const v: number; }
declare global { interface Window { custom: string } }
declare enum AmbientEnum { A, B }

namespace TypesOnly {
  export interface Inner { x: number }
  export type Alias = string;
  namespace Deeper { export type D = number }
}

export type { Shape };
export type Exported = Square | Mapped<Shape>;

function overloaded(x: string): string;
function overloaded(x: number): number;
function overloaded(x: any): any {
  return typeof x === 'string' ? x.toUpperCase() : x * 2;
}

const check: Cond<'x'> = 'str';
const list: Tuple = ['n', 1, 'extra'];
console.log(overloaded('abc'), overloaded(21), check, list);
console.log(typeof Ambient, typeof TypesOnly);
