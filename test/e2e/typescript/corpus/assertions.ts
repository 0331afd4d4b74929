// Type assertions whose operand is an object literal, and `as` /
// `satisfies` with a keyword type followed by a comparison.
const one = () => <any>{ a: 1 };
const two = () => <any>{ a: 1, b: 2 };
const spaced = () => <Record<string, number>> { c: 3 };
const nested = () => <any>{ outer: <any>{ inner: 1 } };
const multi = () => <any>{
  d: 4,
  e: 5,
};
const member = () => <any>{ f: 6 }.f;
<any>{ g: 7 };
const tail = [one(), two()].length;

const a: unknown = 0.5;
const less = a as number < 1;
const lessAny = a as any < 2;
const greater = a as number > 0;
const sat = 1 satisfies number < 2;
const arr = [3] as number[] < [4];
const text = 'b' as string <= 'c';

console.log(one(), two(), spaced(), nested(), multi(), member(), tail);
console.log(less, lessAny, greater, sat, arr, text);
