// Line breaks where erasing could join statements differently.
let x = 1 as number
;(function () { console.log('iife one') })()

let y = x as number
(function () { console.log('iife two') })()

let list = [3, 4]
type Alias = string
;[1, 2].forEach((n) => console.log('each', n))

const value = list as number[]
[0, 1].forEach((n) => console.log('after as', n))

const text = 'v' satisfies string
`template`

interface Gap { a: number }
(() => console.log('after interface'))()

declare const ambient: number
[5].forEach((n) => console.log('after declare', n))

class Fields {
  a = 1
  private ['computed'] = 2
  b = 3
  public static ['s'] = 4
  c = 5
  declare d: number
  ['e'] = 6
  f = 7;
  [key: string]: unknown
  ['g'] = 8
  h?: number
  ['i'] = 9
}

const arrow = (a: number)
  : number => a + 1
const arrowMulti = (a: number): Promise<
  number
> => Promise.resolve(a)

function* gen(): Generator<number> {
  yield <number>1
  yield 2 as number
}

console.log(x, y, text, JSON.stringify(new Fields()), arrow(1), [...gen()])
arrowMulti(2).then((v) => console.log('multi', v))
