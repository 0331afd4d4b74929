// Control flow, async code and generators with types.
type Result<T> = { ok: true; value: T } | { ok: false; error: string };

async function fetchValue(n: number): Promise<Result<number>> {
  await null;
  return n > 0 ? { ok: true, value: n } : { ok: false, error: 'negative' };
}

function* range(start: number, end: number): Generator<number, void, unknown> {
  for (let i: number = start; i < end; i++) yield i;
}

async function* chunks<T>(items: T[], size: number): AsyncGenerator<T[]> {
  for (let i = 0; i < items.length; i += size) yield items.slice(i, i + size);
}

function classify(v: number | string): string {
  switch (typeof v) {
    case 'number':
      return v > 10 ? 'big' : 'small';
    default:
      return (v as string).length > 3 ? 'long' : 'short';
  }
}

label: for (const i of range(0, 5)) {
  if (i === 3) break label;
  console.log('range', i);
}

const isString = (x: unknown): x is string => typeof x === 'string';
function assertNumber(x: unknown): asserts x is number {
  if (typeof x !== 'number') throw new TypeError('not a number');
}

(async (): Promise<void> => {
  const results: Result<number>[] = [await fetchValue(2), await fetchValue(-1)];
  for (const r of results) console.log(r.ok ? r.value : r.error);
  for await (const chunk of chunks<number>([1, 2, 3, 4, 5], 2)) console.log('chunk', chunk);
  const v: unknown = 4;
  assertNumber(v);
  console.log(classify(v), classify('hello'), isString('s'), isString(1));
  let i: number = 0;
  do { i++; } while (i < 3);
  while (i-- > 0) if (i % 2) continue; else console.log('even', i);
})();
