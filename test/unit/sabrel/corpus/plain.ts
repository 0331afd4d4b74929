// Plain JavaScript: nothing to blank, the text comes back as it is.
'use strict';
const a = b < c && d > e ? f(g) : /<T>/.test(`${h}`);
function old(x, y = 2, ...z) { return x + y + z.length; }
class Plain extends Base { static s = 1; #p; m() { return super.m(); } }
const arrow = async (a, { b }, [c]) => { await a; };
for (const [k, v] of Object.entries(o)) console.log(k, v);
switch (x) { case 1: break; default: }
do { x--; } while (x > 0);
