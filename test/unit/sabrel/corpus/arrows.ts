// Arrow functions with annotated parameters and return types, beside
// parenthesized expressions that only look like them.
const add = (a: number, b: number): number => a + b;
const rest = (...items: string[]): void => {};
const defaults = (a = 1, b?: number, { c, d }: Options = {}): Result<T> => ({ a, b, c, d });
const later = async (url: string): Promise<Response> => fetch(url);
const asyncGeneric = async <T>(v: T): Promise<T> => v;
const simpleAsync = async v => v;
const object = (): { a: number } => ({ a: 1 });
const fn = (f: (x: number) => string): ((y: string) => number) => null!;
const guard = (v: unknown): v is string => typeof v === 'string';
const asserts = (v: unknown): asserts v is number => {};
const conditional1 = a ? (b) : c => d;
const conditional2 = a ? (b): T => b : c;
const conditional3 = a ? (x): number => x : (y): string => y;
const parens = (a, b) + (c);
const call = (f)(x);
const spanning = (a: number)
  : number => a;
const spanningGeneric = (a): Promise<
  T
> => a;
const thisParam = function (this: Window, ev: Event): void {};
function* gen(): Generator<number, void, unknown> { yield 1; }
async function af(): Promise<void> { await x; }
const nestedArrows = (a: A) => (b: B): C => (c: C) => a;
const inCall = list.reduce((acc: number, v: number): number => acc + v, 0);
