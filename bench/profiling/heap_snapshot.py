#!/usr/bin/env python3
"""A heap snapshot of a heap of about 200 MB: time and peak extra memory.

Two runs of the same script build the same heap; the second also writes a
heap snapshot. Reported: the heap's size, the snapshot's time, and the peak
resident memory the snapshot added (second run's peak less the first's),
as a multiple of the heap size. Targets: 10 s and 1.5x.

  python3 bench/profiling/heap_snapshot.py [path/to/vorn] [heap MB]
"""
import json
import os
import resource
import subprocess
import sys
import tempfile

SCRIPT = r'''
const v8 = require('v8');
const target = +process.argv[2] * 1024 * 1024;
const snapshot = process.argv[3] === '1';
class Record {
  constructor(i) {
    this.id = i;
    this.name = 'record-' + i;
    this.tags = [i & 7, i & 15];
    this.parent = null;
  }
}
globalThis.records = [];
let i = 0;
while (v8.getHeapStatistics().used_heap_size < target) {
  for (let k = 0; k < 10000; k++, i++) {
    const r = new Record(i);
    if (i > 0) r.parent = records[i - 1];
    records.push(r);
  }
}
const heap = v8.getHeapStatistics().used_heap_size;
let ms = 0;
let bytes = 0;
if (snapshot) {
  const start = process.hrtime.bigint();
  const file = v8.writeHeapSnapshot(process.argv[4]);
  ms = Number(process.hrtime.bigint() - start) / 1e6;
  bytes = require('fs').statSync(file).size;
}
console.log(JSON.stringify({ heap, objects: i, ms, bytes }));
'''


def main():
    vorn = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
    mb = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'bench.heapsnapshot')
        results = []
        for snapshot in (False, True):
            r, w = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.dup2(w, 1)
                with open(os.path.join(tmp, 'bench.js'), 'w') as f:
                    f.write(SCRIPT)
                os.execv(vorn, [vorn, os.path.join(tmp, 'bench.js'), str(mb),
                                '1' if snapshot else '0', out])
            os.close(w)
            text = os.read(r, 65536).decode()
            os.close(r)
            _, status, usage = os.wait4(pid, 0)
            if status != 0:
                sys.exit(f'run failed: {status} {text}')
            data = json.loads(text)
            data['peak'] = usage.ru_maxrss * 1024
            results.append(data)
    base, snap = results
    extra = snap['peak'] - base['peak']
    print(f"heap {base['heap'] / 2**20:.0f} MB, {base['objects']} records; "
          f"snapshot {snap['ms'] / 1000:.2f} s, file {snap['bytes'] / 2**20:.0f} MB")
    print(f"peak resident {base['peak'] / 2**20:.0f} MB without, {snap['peak'] / 2**20:.0f} MB with: "
          f"extra {extra / 2**20:.0f} MB = {extra / base['heap']:.2f}x the heap "
          f"(targets: 10 s, 1.5x)")


if __name__ == '__main__':
    main()
