let a: number = 1;
function f(b: string): void {}
﻿const c = d as E;
