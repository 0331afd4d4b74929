#!/usr/bin/env python3
"""Self instructions by object file (and, with --functions, by function)
of a callgrind profile, or of the difference between two profiles of one
server, divided by the handshakes they cover: where each handshake's
instructions go.

Usage: bench/tls/profile_diff.py [SHORT.cg] LONG.cg HANDSHAKES [--functions N]
"""
import argparse
import collections
import re


def self_costs(path):
    """{(object, function): self instructions} of a callgrind file."""
    costs = collections.Counter()
    names = {'ob': {}, 'fn': {}}
    ob = fn = None
    in_call = False
    with open(path, errors='replace') as f:
        for line in f:
            m = re.match(r'^(c?)(ob|fn|fl|fi|fe)=(?:\((\d+)\))?\s*(.*)$', line)
            if m:
                key = m.group(1) + m.group(2)
                ident, name = m.group(3), m.group(4).strip()
                if key in ('ob', 'cob'):
                    table = names['ob']
                elif key in ('fn', 'cfn'):
                    table = names['fn']
                else:
                    continue
                if ident is not None:
                    if name:
                        table[ident] = name
                    name = table.get(ident, name)
                if key == 'ob':
                    ob = name
                elif key == 'fn':
                    fn = name
                continue
            if line.startswith('calls='):
                in_call = True
                continue
            if line[:1].isdigit() or line[:1] in '+-*':
                if in_call:
                    in_call = False
                    continue
                parts = line.split()
                if len(parts) >= 2:
                    costs[(ob, fn)] += int(parts[1])
    return costs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('files', nargs='+')
    parser.add_argument('handshakes', type=float)
    parser.add_argument('--functions', type=int, default=0)
    args = parser.parse_args()
    if len(args.files) > 2:
        parser.error('one or two profiles')
    a = self_costs(args.files[0]) if len(args.files) == 2 else collections.Counter()
    b = self_costs(args.files[-1])
    diff = collections.Counter()
    for key in set(a) | set(b):
        diff[key] = b[key] - a[key]
    by_object = collections.Counter()
    for (ob, _), v in diff.items():
        by_object[ob] += v
    total = sum(diff.values())
    print(f'{total / args.handshakes / 1e3:9.1f} K per handshake in all')
    for ob, v in by_object.most_common(12):
        print(f'{v / args.handshakes / 1e3:9.1f} K  {ob}')
    if args.functions:
        print()
        for (ob, fn), v in diff.most_common(args.functions):
            print(f'{v / args.handshakes / 1e3:9.1f} K  {fn[:90]}  [{(ob or "").rsplit("/", 1)[-1]}]')


if __name__ == '__main__':
    main()
