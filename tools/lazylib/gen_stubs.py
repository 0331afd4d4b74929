#!/usr/bin/env python3
"""Writes the executable's stubs for libraries it loads on first use.

For each library, the functions the runtime's archives import from it get a
stub: a jump through a table slot. A slot starts out pointing at a resolver
entry that loads the library (src/lazy_library.cc), looks the function up,
stores it in the slot and jumps on, so later calls cost one indirect jump.

Usage:
  gen_stubs.py OUT_FILE --nm NM --objdump OBJDUMP --search-dirs DIR ... \
      --archives A.a ... --library KEY ... [--after KEY FIRST] ...

KEY names a library as the linker does (crypto: libcrypto.so); its stubs
load it by the exact name (SONAME) an ordinary link would have recorded.

Only functions can be stubbed. A data symbol imported from such a library
stops the build: that library has to stay linked the ordinary way.
"""

import argparse
import os
import subprocess
import sys

FUNCTION_TYPES = {'T', 'W', 'i'}


def run_nm(nm, args):
    return subprocess.run([nm, '--format=posix'] + args, check=True,
                          capture_output=True, text=True).stdout


def undefined_symbols(nm, archives):
    names = set()
    for line in run_nm(nm, ['--undefined-only'] + archives).splitlines():
        parts = line.split()
        # Archive member headers end in ':' and carry no type.
        if len(parts) >= 2 and parts[1] in ('U', 'w'):
            names.add(parts[0].split('@')[0])
    return names


def exported_symbols(nm, path):
    """name -> (type, default version or '')."""
    table = {}
    for line in run_nm(nm, ['--dynamic', '--defined-only', path]).splitlines():
        parts = line.split()
        if len(parts) < 2:
            continue
        full, kind = parts[0], parts[1]
        if '@@' in full:
            name, version = full.split('@@', 1)
        elif '@' in full:
            continue  # an older, hidden version; links never pick it
        else:
            name, version = full, ''
        table[name] = (kind, version)
    return table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('out_file')
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--objdump', default='objdump')
    parser.add_argument('--search-dirs', nargs='+', required=True)
    parser.add_argument('--archives', nargs='+', required=True)
    parser.add_argument('--library', nargs='+', required=True)
    parser.add_argument('--after', nargs=2, action='append', default=[],
                        metavar=('KEY', 'FIRST'),
                        help='load FIRST (through the stubs) before KEY')
    args = parser.parse_args()

    wanted = undefined_symbols(args.nm, args.archives)
    keys = args.library
    libraries = [(key,) + locate(args, key) for key in keys]
    after = {key: first for key, first in args.after}
    for key, first in after.items():
        if key not in keys or first not in keys or keys.index(first) > keys.index(key):
            sys.exit(f'gen_stubs: --after {key} {first}: both must be listed, {first} first')

    symbols = []  # (name, version, library index)
    taken = set()
    problems = []
    for index, (key, soname, path) in enumerate(libraries):
        exported = exported_symbols(args.nm, path)
        for name in sorted(wanted & exported.keys()):
            if name in taken:
                continue  # the first listed library provides it, as at link time
            kind, version = exported[name]
            if kind not in FUNCTION_TYPES:
                problems.append(f'{name} ({soname}, type {kind})')
                continue
            taken.add(name)
            symbols.append((name, version, index))
    if problems:
        sys.exit('gen_stubs: data symbols cannot be loaded on first use: ' +
                 ', '.join(problems))

    write_if_changed(args.out_file,
                     tables(libraries, after, symbols, assembly(symbols)))


def locate(args, key):
    """(soname, path of the file it names) for the link name `key`."""
    for directory in args.search_dirs:
        link = os.path.join(directory, f'lib{key}.so')
        if not os.path.exists(link):
            continue
        dump = subprocess.run([args.objdump, '-p', link], check=True,
                              capture_output=True, text=True).stdout
        for line in dump.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == 'SONAME':
                return parts[1], os.path.realpath(link)
        sys.exit(f'gen_stubs: {link} has no SONAME')
    sys.exit(f'gen_stubs: lib{key}.so not found in ' + ' '.join(args.search_dirs))


def assembly(symbols):
    out = ['\t.pushsection .text']
    for i, (name, _, _) in enumerate(symbols):
        # Hidden: the stubs serve this executable only. Exported, they would
        # capture the library's own calls to its functions once it is loaded.
        out += ['\t.p2align 4',
                f'\t.globl {name}',
                f'\t.hidden {name}',
                f'\t.type {name}, @function',
                f'{name}:',
                f'\tjmp *vorn_lazy_slots+{8 * i}(%rip)',
                f'\t.size {name}, .-{name}']
    for i, _ in enumerate(symbols):
        out += [f'.Lresolve_{i}:',
                f'\tpushq ${i}',
                '\tjmp vorn_lazy_bounce']
    out += BOUNCE
    out += ['\t.popsection', '', '\t.pushsection .data', '\t.p2align 3',
            '\t.globl vorn_lazy_slots', '\t.hidden vorn_lazy_slots',
            'vorn_lazy_slots:']
    out += [f'\t.quad .Lresolve_{i}' for i, _ in enumerate(symbols)]
    if not symbols:
        out.append('\t.quad 0')
    out += ['\t.popsection', '']
    return '\n'.join(out)


# The resolver entries arrive here with the symbol's index pushed on top of
# the caller's return address. Every register that can carry an argument is
# kept (rax holds the vector register count of variadic calls, r10 a static
# chain), the function is looked up, and the original call goes on to it.
BOUNCE = [
    '', '\t.p2align 4', '\t.hidden vorn_lazy_bounce',
    '\t.type vorn_lazy_bounce, @function',
    'vorn_lazy_bounce:',
    # Unwind information, so that a debugger or a crash report can walk out
    # of a load in progress: the index and the return address are on top.
    '\t.cfi_startproc',
    '\t.cfi_def_cfa_offset 16',
    '\tsubq $192, %rsp',  # 16-byte aligned again after the pushed index
    '\t.cfi_adjust_cfa_offset 192',
    '\tmovq %rdi, 0(%rsp)', '\tmovq %rsi, 8(%rsp)', '\tmovq %rdx, 16(%rsp)',
    '\tmovq %rcx, 24(%rsp)', '\tmovq %r8, 32(%rsp)', '\tmovq %r9, 40(%rsp)',
    '\tmovq %rax, 48(%rsp)', '\tmovq %r10, 56(%rsp)',
] + [f'\tmovdqu %xmm{i}, {64 + 16 * i}(%rsp)' for i in range(8)] + [
    '\tmovq 192(%rsp), %rdi',
    '\tcall vorn_lazy_resolve',
    '\tmovq %rax, %r11',
] + [f'\tmovdqu {64 + 16 * i}(%rsp), %xmm{i}' for i in range(8)] + [
    '\tmovq 0(%rsp), %rdi', '\tmovq 8(%rsp), %rsi', '\tmovq 16(%rsp), %rdx',
    '\tmovq 24(%rsp), %rcx', '\tmovq 32(%rsp), %r8', '\tmovq 40(%rsp), %r9',
    '\tmovq 48(%rsp), %rax', '\tmovq 56(%rsp), %r10',
    '\taddq $200, %rsp',
    '\t.cfi_adjust_cfa_offset -200',
    '\tjmp *%r11',
    '\t.cfi_endproc',
    '\t.size vorn_lazy_bounce, .-vorn_lazy_bounce',
]


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def tables(libraries, after, symbols, stubs):
    keys = [key for key, _, _ in libraries]
    out = ['// Generated by tools/lazylib/gen_stubs.py. Do not edit.',
           '#include "lazy_library.h"', '',
           'extern "C" void* vorn_lazy_slots[];', '',
           'asm(R"ASM(', stubs, ')ASM");', '',
           'namespace vorn::lazylib {', '',
           'namespace {', '']
    out.append('const LibraryRecord libraries[] = {')
    for key, soname, _ in libraries:
        first = keys.index(after[key]) if key in after else -1
        out.append(f'  {{{c_string(key)}, {c_string(soname)}, {first}}},')
    out.append('};')
    out.append('const SymbolRecord symbols[] = {')
    for name, version, index in symbols:
        out.append(f'  {{{c_string(name)}, '
                   f'{c_string(version) if version else "nullptr"}, {index}}},')
    if not symbols:
        out.append('  {nullptr, nullptr, -1},')
    out.append('};')
    out += ['', '}  // namespace', '',
            'extern "C" const Table vorn_lazy_table = {',
            f'    libraries, {len(libraries)}, symbols, {len(symbols)},',
            '    vorn_lazy_slots};', '',
            '}  // namespace vorn::lazylib', '']
    return '\n'.join(out)


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    main()
