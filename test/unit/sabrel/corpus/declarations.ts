// Declarations that are all types, and the type parts of those that are not.
interface Point<T = number> extends Base, Other<T> {
  readonly x: T;
  y?: T;
  [key: string]: unknown;
  (call: number): void;
  new (make: string): Point;
  method?<U>(u: U): U;
  get size(): number;
  set size(v: number);
}
type Mapped<T> = { readonly [K in keyof T as `get${Capitalize<K & string>}`]-?: () => T[K] };
type Cond<T> = T extends (infer U extends string)[] ? U : T extends Promise<infer V> ? V : never;
type Fn = new (...args: any[]) => object;
type Abstract = abstract new () => void;
type Tuple = [first: string, second?: number, ...rest: boolean[]];
type Union =
  | { kind: 'a' }
  | { kind: 'b' };
type Lit = -1 | 'x' | `t${number}` | unique symbol | typeof value.member;
declare const declared: number;
declare function declaredFn(a: string): void;
declare class DeclaredClass { m(): void }
declare enum DeclaredEnum { A, B }
declare const enum DeclaredConstEnum { A }
declare namespace DeclaredNamespace { const x: number; }
declare module 'ambient' { export = x; import y = require('y'); }
declare module 'short';
declare global { var g: number }
namespace TypesOnly { export type T = 1; export interface I {} namespace Inner { type U = 2 } }
let definite!: number;
let annotated: string[] = [], other: Map<K, V>;
abstract class Shape<T> {
  abstract area(): number;
  abstract name: string;
  private readonly id: number = 1;
  protected static count: number;
  public override toString(): string { return ''; }
  declare tag: string;
  optional?: number;
  definite!: string;
  static [key: number]: string;
  accessor auto: number = 0;
  constructor(a: string);
  constructor(a?: any) {}
  method(): void;
  method(a?: number): void {}
  get value(): number { return 1; }
  set value(v: number) {}
  static { init(); }
  #secret: number = 2;
}
function overload(a: string): string;
function overload(a: number): number;
function overload(a: any) { return a; }
export declare const exportedDeclared: 1;
export function exportedOverload(): void;
export function exportedOverload() {}
export default interface DefaultInterface {}
export abstract class ExportedAbstract {}
try {} catch (error: unknown) {}
const { x, y }: { x: number; y: number } = point;
function withThis(this: Window, a) {}
