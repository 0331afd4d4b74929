// Where blanking a type would join two statements, a ";" keeps them apart.
let a = b as T
(c)
let d = e satisfies T
[0]
let f = g as T
`t`
let h = i as T
+ j
let k = 1
type L = 1
(l)()
let m = 1
interface I {}
[1].map(n)
class Members {
  a = 1
  private [k] = 2
  declare d: number
  [j] = 3
  static
  s = 4
  readonly
  r = 5
}
function returns() {
  return (
    <T>x
  )
}
let o = p!
q()
let s = t
!u
