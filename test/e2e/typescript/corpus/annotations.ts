// Annotations on variables, parameters, returns and bindings.
type Id = number;

let count: number = 0;
const label: string = 'items';
let maybe: string | undefined;
let later!: Map<string, number[]>;
var tuple: [string, number] = ['a', 1];
const { a, b: renamed = 2 }: { a: number; b?: number } = { a: 1 };
const [first, ...rest]: number[] = [1, 2, 3];

function add(x: number, y: number = 10): number {
  return x + y;
}

function greet(name?: string, ...titles: string[]): string {
  return `hello ${name ?? 'nobody'}${titles.length ? ' ' + titles.join(' ') : ''}`;
}

function withThis(this: { base: number }, offset: Id): number {
  return this.base + offset;
}

function describe({ id, tags = [] }: { id: Id; tags?: string[] }, verbose?: boolean): string {
  return verbose ? `${id}:${tags.join(',')}` : String(id);
}

const double = (n: number): number => n * 2;
const pair = <T,>(x: T): [T, T] => [x, x];
const apply = <A, R>(fn: (a: A) => R, arg: A): R => fn(arg);
const asyncValue = async (v: number): Promise<number> => v + 1;
const noParens = (x: any) => x;
const objectReturn = (k: string): { key: string } => ({ key: k });

later = new Map();
later.set('k', [1]);

for (let i: number = 0; i < 3; i++) count += i;
for (const key of ['x', 'y'] as string[]) count += key.length;

try {
  JSON.parse('{');
} catch (err: unknown) {
  console.log('caught', (err as Error).name);
}

console.log(count, label, maybe, tuple, a, renamed, first, rest);
console.log(add(1), add(1, 2), greet(), greet('ann', 'dr', 'prof'));
console.log(withThis.call({ base: 5 }, 3), describe({ id: 7, tags: ['t'] }, true));
console.log(double(4), pair('z'), apply((s: string) => s.length, 'four'), noParens(1));
console.log(objectReturn('q'), later.get('k'));
asyncValue(1).then((v: number) => console.log('async', v));
