// Strings, templates, regular expressions and comments that look like
// types stay as they are.
const s1: string = 'let x: number = 1; interface A {}';
const s2 = "a as B; x!.y; <T>(v: T) => v";
const t1 = `type X = ${'<T>'} as const ${1 as number} ${`inner ${2 satisfies number}`}`;
const r1 = /<T>(x: T)|as\s+const/g;
const r2 = /[/]:number/;
const r3 = 10 / 2 / 1;
const division = (r3 as number) / 5 /* : number */;
// interface Commented { x: number }
/* type Also = string; function f(a: number): void; */
const π: number = Math.PI;
const ünïcödé = (naïve: string): string => naïve + 'é';
const 変数: number = 3;
const emoji = '😀' as string;
const html = '<div class="x">' + '</div>';
const generic = `${[1, 2].map((n: number) => n < 2 ? `<${n}>` : `>${n}<`).join('')}`;
const regexInTemplate = `${/a<b>c/.test('a<b>c')}`;
const rx = /a/g.test('a') ? 1 : 2;
const objRegex = { re: /x: number/ };

console.log(s1, s2, t1);
console.log(r1.source, r2.test('/:number'), r3, division);
console.log(π.toFixed(2), ünïcödé('x'), 変数, emoji, html, generic, regexInTemplate, rx, objRegex.re.source);
