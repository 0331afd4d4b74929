#!/usr/bin/env python3
"""2,000,000 calls of int32_t noop(int32_t) through vorn:ffi's fast path and
its general path (libffi per call), against a C loop calling through a
function pointer, in one run; then the fast path with two and three int32
arguments (add2, add3), whose wrappers take named parameters as the
one-argument wrapper does.

usage: bench/ffi/noop_bench.py out/vorn"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from best_of import best  # noqa: E402
N = 2_000_000

# The fast path: the module's function (the range check in script, then the
# native entry and the trampoline). The general path: a libffi call with
# per-argument conversion, reached through the slow invoker of the same
# symbol declared with a "function" argument (which keeps it off the fast
# path); it is given null, the cheapest argument to convert.
LOOP = """
const {{ internalBinding }} = require('internal/test/binding');
const binding = internalBinding('ffi');
const rawGetFunction = binding.DynamicLibrary.prototype.getFunction;
const ffi = require('vorn:ffi');
const lib = new ffi.DynamicLibrary({lib!r});
let f;
if ({arity} === 2) {{
  const g = lib.getFunction('add2', {{ return: 'i32', arguments: ['i32', 'i32'] }});
  f = (x) => g(x, 1);
}} else if ({arity} === 3) {{
  const g = lib.getFunction('add3',
                            {{ return: 'i32', arguments: ['i32', 'i32', 'i32'] }});
  f = (x) => g(x, 1, 2);
}} else if ({general}) {{
  const raw = rawGetFunction.call(
    lib, 'noop', {{ return: 'i32', arguments: ['function'] }});
  const slow = raw[binding.kSbInvokeSlow];
  f = (x) => slow(null);
}} else {{
  f = lib.getFunction('noop', {{ return: 'i32', arguments: ['i32'] }});
}}
let acc = 0;
for (let i = 0; i < 100000; i++) acc = f(i);   // warm-up
const t0 = process.hrtime.bigint();
for (let i = 0; i < {n}; i++) acc = f(i);
const ms = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(acc, ms.toFixed(3));
"""


def main():
    vorn = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        lib = os.path.join(tmp, "libnoop.so")
        subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", lib,
                        os.path.join(HERE, "noop.c")], check=True)
        loop = os.path.join(tmp, "loop")
        subprocess.run(["gcc", "-O2", "-o", loop, os.path.join(HERE, "loop.c"),
                        "-ldl"], check=True)
        results = {"C loop": best([loop, lib])}
        for name, general, arity in [("fast path", "false", 1),
                                     ("general path", "true", 1),
                                     ("fast, 2 args", "false", 2),
                                     ("fast, 3 args", "false", 3)]:
            script = os.path.join(tmp, name.replace(" ", "_").replace(",", "") + ".js")
            with open(script, "w") as f:
                f.write(LOOP.format(lib=lib, n=N, general=general, arity=arity))
            results[name] = best([vorn, "--experimental-ffi", "--expose-internals",
                                  "--no-warnings", script])
    for name, ms in results.items():
        print(f"{name:14s} {ms:9.1f} ms  {ms * 1e6 / N:7.1f} ns/call")
    c = results["C loop"]
    print(f"fast / C loop:        {results['fast path'] / c:6.1f}x")
    print(f"general / fast:       {results['general path'] / results['fast path']:6.1f}x")


if __name__ == "__main__":
    main()
