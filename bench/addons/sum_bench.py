#!/usr/bin/env python3
"""10,000,000 calls of sum(a, b) through an add-on, against the same loop in
C and against built-in functions, in one run: a native function of the
runtime (util.types.isDate, the same call path as an add-on's) and an engine
built-in the compiler inlines (Math.max).

usage: bench/addons/sum_bench.py out/vorn"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from best_of import best  # noqa: E402
N = 10_000_000

LOOP = """
const {{ sum }} = require({addon!r});
const {{ types }} = require('util');
const f = {fn};
let acc = 0;
for (let i = 0; i < 100000; i++) acc = f(i, 1);   // warm-up
const t0 = process.hrtime.bigint();
for (let i = 0; i < {n}; i++) acc = f(i, 1);
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(acc, ms.toFixed(3));
"""


def main():
    vorn = os.path.abspath(sys.argv[1])
    include = os.path.join(os.path.dirname(vorn), "include")
    with tempfile.TemporaryDirectory() as tmp:
        addon = os.path.join(tmp, "sum.vorn")
        subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-I", include,
                        "-o", addon, os.path.join(HERE, "sum.c")], check=True)
        loop = os.path.join(tmp, "loop")
        subprocess.run(["gcc", "-O2", "-o", loop, os.path.join(HERE, "loop.c")],
                       check=True)
        results = {}
        for i, (name, fn) in enumerate([("add-on sum", "sum"),
                                        ("runtime isDate", "types.isDate"),
                                        ("engine Math.max", "Math.max")]):
            script = os.path.join(tmp, f"loop{i}.js")
            with open(script, "w") as f:
                f.write(LOOP.format(addon=addon, fn=fn, n=N))
            results[name] = best([vorn, script])
        results["C loop"] = best([loop])
    for name, ms in results.items():
        print(f"{name:20s} {ms:10.1f} ms  {ms * 1e6 / N:7.1f} ns/call")
    a = results["add-on sum"]
    print(f"add-on / runtime built-in: {a / results['runtime isDate']:.2f}x")
    print(f"add-on / engine built-in:  {a / results['engine Math.max']:.2f}x")
    print(f"add-on / C loop:           {a / results['C loop']:.2f}x")


if __name__ == "__main__":
    main()
