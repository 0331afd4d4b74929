// `as`, `satisfies`, angle-bracket assertions and non-null assertions.
let a = value as unknown as Record<string, number>;
let b = [1, 2] as const;
let c = { kind: 'x' } satisfies Shape;
let d = <HTMLElement>element;
let e = <const>['a', 'b'];
let f = maybe!.deep!.value![0]!;
let g = (x as any).y;
let h = a as number < 1;
let i = v satisfies number < 2;
let j = a as string <= b;
let k = a as Foo<number> < b;
let l = a as number[] < b;
let m = () => <any>{ o: <any>{ i: 1 } };
let n = () => <Map<string, T>> { c: 3 };
let o = () => <any>[1];
let p = () => <any>/**/({ h: 8 });
const q = obj as {
  a: number;
  b: string;
};
let r = x as unknown as () => void;
let s = y as typeof import('./mod');
let t = z as keyof typeof obj;
let u = w as `prefix-${string}`;
if (v as boolean) {}
