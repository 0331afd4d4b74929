// A byte order mark and CRLF line ends.
const crlf: string = "windows";
interface Gone {
  x: number;
}
function f(a: number,
  b: string): string {
  return a + b;
}
console.log(crlf, f(1, "2"));
