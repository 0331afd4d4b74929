"""--trace-promises end to end: each promise made and resolved is printed
with its number, its parent's (the promise whose callback made it) and the
script stack; reaction jobs print nothing."""
import os
import re
import tempfile
import unittest

from vorn_e2e import run

SCRIPT = """\
let resolveIt;
const p = new Promise((resolve) => { resolveIt = resolve; });
const q = p.then(function inThen() { Promise.resolve(7); });
resolveIt();
"""

LINE = re.compile(r'^\[--trace-promises\] (?:promise #(\d+) )?(created|resolved) promise #(\d+)$')


class TracePromises(unittest.TestCase):
    def trace(self):
        with tempfile.TemporaryDirectory() as tmp:
            main = os.path.join(tmp, 'main.js')
            with open(main, 'w') as f:
                f.write(SCRIPT)
            proc = run('--trace-promises', main)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'')
        # Each event: (parent, action, number, the stack lines below it).
        events = []
        for line in proc.stderr.decode().splitlines():
            found = LINE.match(line)
            if found:
                parent, action, number = found.groups()
                events.append((parent and int(parent), action, int(number), []))
            elif line.startswith('    at ') and events:
                events[-1][3].append(line)
            elif not line:
                continue
            else:
                self.fail(f'unexpected line {line!r}')
        return events

    def test_made_and_resolved_promises_with_numbers_parents_and_stacks(self):
        events = self.trace()

        def at(line):
            return [(parent, action, number) for parent, action, number, stack in events
                    if stack and f'main.js:{line}:' in stack[0]]

        [(_, made, p)] = at(2)
        [(_, made_q, q)] = at(3)[:1]
        self.assertEqual((made, made_q), ('created', 'created'))
        self.assertGreater(q, p)
        self.assertEqual(at(4), [(None, 'resolved', p)])
        # Inside q's callback: the promise made there has q as its parent.
        inner = [e for e in at(3)[1:]]
        self.assertEqual(inner[0][:2], (q, 'created'))
        self.assertEqual(inner[1][1:], ('resolved', inner[0][2]))
        # The callback's frame is named in the stack.
        self.assertTrue(any(e[3] and 'inThen' in e[3][0] for e in events))
        # q settles when its callback returns (no script frame is left).
        self.assertIn(('resolved', q), [(a, n) for _, a, n, _ in events])
        numbers = [n for _, action, n, _ in events if action == 'created']
        self.assertEqual(len(numbers), len(set(numbers)))


if __name__ == '__main__':
    unittest.main()
