// Expressions: assertions, non-null, type arguments, and the operators
// that must stay as they are.
interface Box<T> { value: T }
const data: unknown = { value: [1, 2, 3] };

const box = data as Box<number[]>;
const first = box.value[0]!;
const sure = (data as Box<number[]>)!.value!.length;
const old = <Box<number[]>>data;
const fixed = ['a', 'b'] as const;
const conf = { port: 80, host: 'h' } satisfies Record<string, string | number>;
const nested = data as unknown as string as any;

function make<T>(v: T): Box<T> { return { value: v }; }
const made = make<string>('s');
const alsoMade = make<Array<Map<string, number>>>([]);
const instantiated = make<number>;
const created = new Map<string, Box<number>>([['a', { value: 1 }]]);
const set = new Set<number>;
const tag = <T,>(s: TemplateStringsArray, ...v: T[]) => s.raw.join('|') + v.length;
const tagged = tag<number>`a${1}b${2}c`;
const chained = made?.value?.toString!()?.length;

let a = 5, b = 3, c = 1;
const lt = a < b;
const gt = a > b;
const both = a < b && b > c;
const mixed = (a < b) === (b > c);
const shift = a >> 1, ushift = a >>> 1, lshift = a << 2;
let acc = 256;
acc >>= 2;
acc >>>= 1;
acc <<= 1;
const ge = a >= b, le = a <= b;
const generic = a < (b as number) ? 'less' : 'more';
const weird = a < b > c;
const compare = (x: number, y: number): boolean => x < y || y > x;

console.log(box.value, first, sure, old.value, fixed, conf.port, typeof nested);
console.log(made, alsoMade, instantiated(2), created.get('a'), set.size, tagged, chained);
console.log(lt, gt, both, mixed, shift, ushift, lshift, acc, ge, le, generic, weird, compare(1, 2));
