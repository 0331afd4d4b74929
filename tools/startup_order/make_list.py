#!/usr/bin/env python3
"""Writes the list of the executable's functions that a start runs.

The link puts these functions next to each other (tools/startup_order/
startup_order.cmake), so the pages of code a start touches, and the
neighbours the kernel maps around each of them, hold little else. The
list only steers placement: a stale name matches nothing and costs nothing.

Usage: tools/startup_order/make_list.py out/vorn > tools/startup_order/functions.txt

Runs the executable under callgrind (valgrind) on an empty script and on
hello world written to a pipe, and lists the functions of the executable
itself that ran, by their symbol names, sorted.
"""
import os
import re
import subprocess
import sys
import tempfile

HEADER = """\
# The executable's functions that a start runs (an empty script and hello
# world to a pipe), by symbol name. The link places them together. Remake
# with: tools/startup_order/make_list.py out/vorn > tools/startup_order/functions.txt
"""


def functions_run(vorn, script, workdir):
    out = os.path.join(workdir, "callgrind.out")
    subprocess.run(
        ["valgrind", "--tool=callgrind", "--demangle=no", "--dump-instr=no",
         "--callgrind-out-file=" + out, vorn, script],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    objects, names = {}, {}
    current_object = None
    found = set()
    own = os.path.realpath(vorn)
    with open(out) as profile:
        for line in profile:
            match = re.match(r"^(c?ob)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if match:
                if match.group(3):
                    objects[match.group(2)] = match.group(3)
                if match.group(1) == "ob":
                    current_object = objects.get(match.group(2))
                continue
            match = re.match(r"^(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if match:
                if match.group(3):
                    names[match.group(2)] = match.group(3)
                if match.group(1) == "fn" and current_object is not None and \
                        os.path.realpath(current_object) == own:
                    found.add(names[match.group(2)])
    os.unlink(out)
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_list.py path/to/vorn")
    vorn = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as workdir:
        empty = os.path.join(workdir, "empty.js")
        hello = os.path.join(workdir, "hello.js")
        open(empty, "w").close()
        with open(hello, "w") as f:
            f.write("console.log('hello');\n")
        found = functions_run(vorn, empty, workdir) | functions_run(vorn, hello, workdir)
    # Only names a section can carry: callgrind's own labels ("0x...") and
    # the dynamic linker's stubs have none.
    names = {n for n in found if re.fullmatch(r"[A-Za-z_.$][A-Za-z0-9_.$]*", n)}
    # A constructor or destructor is emitted once, in the section of its
    # base-object variant (C2, D2), with the complete-object name (C1, D1)
    # as an alias of it; the profile may name either.
    for name in list(names):
        names.add(re.sub(r"([CD])1([EI])", r"\g<1>2\2", name, count=1))
    names = sorted(names)
    sys.stdout.write(HEADER)
    for name in names:
        sys.stdout.write(name + "\n")


if __name__ == "__main__":
    main()
