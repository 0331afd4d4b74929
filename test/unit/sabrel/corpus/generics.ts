// Type arguments and type parameters beside "<" and ">" as operators.
function identity<T>(value: T): T {
  return value;
}
function pair<A extends object = {}, const B = A>(a: A, b: B): [A, B] {
  return [a, b];
}
const one = identity<number>(1);
const map = new Map<string, Array<Set<number>>>();
const set = new Set<number>;
const partial = identity<string>;
const tagged = tag<Record<string, unknown>>`value ${one}`;
const optional = maybe?.<number>(2);
const compare = a < b && c > d;
const chained = a < b > c;
const grouped = (a < b) > c;
const shifted = x >> 1 >>> 2 << 3;
x >>= 1; x >>>= 2; x <<= 3;
const ge = a >= b, le = a <= b;
const call = f(a < b, c > d);
const nested = list.map((v) => v < 0 ? -v : v);
const generic = <T,>(v: T) => v;
const bounded = <T extends keyof U, U>(k: T, u: U): U[T] => u[k];
class Box<in out T> extends Base<T> implements Holder<T>, Other {
  value: T;
  constructor(value: T) {
    super();
    this.value = value;
  }
  map<U>(f: (v: T) => U): Box<U> {
    return new Box<U>(f(this.value));
  }
}
for (let i = 0; i < n; i++) total += i >> 1;
if (a < b) { c = d > e ? f : g; }
const comparisonChain = a0 < a1 < a2 < a3 < a4;
