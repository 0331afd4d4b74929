#!/usr/bin/env python3
"""Writes a TypeScript file of plain declarations (interfaces, type
aliases, annotated functions, classes with modifiers and generics, arrow
functions, constants with `satisfies`) of about the given size in bytes.

Usage: make_declarations.py OUT.ts [BYTES]
"""
import sys

KINDS = [
    lambda i: (f"interface Item{i} {{\n  id: number;\n  name: string;\n"
               f"  tags?: string[];\n  meta: Record<string, unknown>;\n}}\n"),
    lambda i: f"type Alias{i}<T> = {{ value: T; next: Alias{i}<T> | null }} | T[];\n",
    lambda i: (f"function compute{i}(a: number, b: number = {i}, opts?: {{ scale: number }}): number {{\n"
               f"  const factor: number = opts?.scale ?? 1;\n  return (a + b) * factor;\n}}\n"),
    lambda i: (f"class Service{i}<T> implements Disposable{i % 7} {{\n"
               f"  private readonly items: Map<string, T> = new Map<string, T>();\n"
               f"  public count: number = 0;\n"
               f"  add(key: string, value: T): void {{ this.items.set(key, value); this.count++; }}\n"
               f"  get(key: string): T | undefined {{ return this.items.get(key)!; }}\n}}\n"),
    lambda i: (f"const handler{i} = async (event: {{ type: string }}): Promise<string> => "
               f"event.type as string;\n"),
    lambda i: f"export const value{i}: number = compute{i - 3}({i}, {i + 1}) satisfies number;\n",
]


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 1_500_000
    parts = [f"interface Disposable{j} {{ dispose?(): void }}\n" for j in range(7)]
    total = sum(map(len, parts))
    i = 0
    while total < size:
        text = KINDS[i % len(KINDS)](i)
        parts.append(text)
        total += len(text)
        i += 1
    parts.append("console.log('done', value5);\n")
    with open(out, 'w') as f:
        f.write(''.join(parts))


if __name__ == '__main__':
    main()
