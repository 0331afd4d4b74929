#!/usr/bin/env python3
"""Large downloads by each route a script can take, against curl in the
same run, both talking to one nginx. The routes:
  get-data         http.get, a 'data' listener of the script's own
  get-pipe-null    http.get, res.pipe(fs.createWriteStream('/dev/null'))
  get-pipe-file    http.get, res.pipe(fs.createWriteStream(file))
  get-pipeline     http.get, pipeline(res, fs.createWriteStream(file))
  fetch-iter       fetch, for await over response.body
  fetch-pipe-null  fetch, pipeline(response.body, fs.createWriteStream('/dev/null'))
  fetch-fromweb    fetch, Readable.fromWeb(response.body).pipe() into /dev/null
  fetch-pipeto     fetch, response.body.pipeTo(Writable.toWeb()) of /dev/null
  fetch-pipeline   fetch, pipeline(response.body, fs.createWriteStream(file))
  fetch-buffer     fetch, response.arrayBuffer()
curl writes to /dev/null, or to a file for the routes that write one.

  wall  (default) MB/s of each, the ratio runtime/curl (speed) as the
        median of paired runs (A B A B ...), and each one's peak resident
        memory.
  count instructions (callgrind) per 64 KiB of body: the difference
        between a small and a large download divided by the 64 KiB blocks
        between them, so start-up and the request are left out; curl's
        beside it.

Usage: bench/fetch/download_routes.py [vorn] [wall|count] [runs or small MiB]
         [MiB or large MiB] [route,...]
Needs nginx and curl (and valgrind for count).
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import start_nginx  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
MODE = sys.argv[2] if len(sys.argv) > 2 else 'wall'
if MODE == 'count':
    SMALL = int(sys.argv[3]) if len(sys.argv) > 3 else 16
    LARGE = int(sys.argv[4]) if len(sys.argv) > 4 else 80
else:
    RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    MIB = int(sys.argv[4]) if len(sys.argv) > 4 else 256

# Each script gets the URL, the body's size and the file to write.
HEAD = "const fs = require('fs'); const [url, size, file] = process.argv.slice(1);\n"
SIZE_CHECK = "if (n !== Number(size)) process.exitCode = 9;"
FILE_CHECK = ("if (fs.statSync(file).size !== Number(size)) process.exitCode = 9;")
ROUTES = {
    'get-data': (False, """
require('http').get(url, (res) => {
  let n = 0;
  res.on('data', (chunk) => { n += chunk.length; });
  res.on('end', () => { %s });
});""" % SIZE_CHECK),
    'get-pipe-null': (False, """
require('http').get(url, (res) => {
  res.pipe(fs.createWriteStream('/dev/null')).on('finish', function() {
    const n = this.bytesWritten; %s
  });
});""" % SIZE_CHECK),
    'get-pipe-file': (True, """
require('http').get(url, (res) => {
  res.pipe(fs.createWriteStream(file)).on('close', () => { %s });
});""" % FILE_CHECK),
    'get-pipeline': (True, """
require('http').get(url, (res) => {
  require('stream').pipeline(res, fs.createWriteStream(file), (err) => {
    if (err) throw err;
    %s
  });
});""" % FILE_CHECK),
    'fetch-iter': (False, """
(async () => {
  const response = await fetch(url);
  let n = 0;
  for await (const chunk of response.body) n += chunk.byteLength;
  %s
})();""" % SIZE_CHECK),
    'fetch-pipe-null': (False, """
(async () => {
  const response = await fetch(url);
  const out = fs.createWriteStream('/dev/null');
  await require('stream/promises').pipeline(response.body, out);
  const n = out.bytesWritten; %s
})();""" % SIZE_CHECK),
    'fetch-fromweb': (False, """
(async () => {
  const response = await fetch(url);
  const out = fs.createWriteStream('/dev/null');
  require('stream').Readable.fromWeb(response.body).pipe(out).on('finish', () => {
    const n = out.bytesWritten; %s
  });
})();""" % SIZE_CHECK),
    'fetch-pipeto': (False, """
(async () => {
  const response = await fetch(url);
  const out = fs.createWriteStream('/dev/null');
  await response.body.pipeTo(require('stream').Writable.toWeb(out));
  const n = out.bytesWritten; %s
})();""" % SIZE_CHECK),
    'fetch-pipeline': (True, """
(async () => {
  const response = await fetch(url);
  await require('stream/promises').pipeline(response.body, fs.createWriteStream(file));
  %s
})();""" % FILE_CHECK),
    'fetch-buffer': (False, """
(async () => {
  const n = (await (await fetch(url)).arrayBuffer()).byteLength;
  %s
})();""" % SIZE_CHECK),
}
WANTED = (sys.argv[5].split(',') if len(sys.argv) > 5 else list(ROUTES))


def measured(argv, prefix=()):
    """(wall seconds, peak resident MiB, callgrind instructions or None)."""
    with tempfile.TemporaryDirectory() as tmp:
        cg = os.path.join(tmp, 'cg.out')
        cmd = [*prefix, f'--callgrind-out-file={cg}', *argv] if prefix else argv
        start = time.perf_counter()
        process = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   text=True)
        err = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f'{argv[0]} failed with status {status}: {err}')
        found = re.search(r'Collected : (\d+)', err)
        return wall, usage.ru_maxrss / 1024, int(found.group(1)) if found else None


def commands(route, url, total, workdir):
    writes_file, script = ROUTES[route]
    file = os.path.join(workdir, 'out.bin')
    vorn = [VORN, '-e', HEAD + script, url, str(total), file]
    curl = ['curl', '-sS', '-o', file if writes_file else '/dev/null', url]
    return vorn, curl


def serve(workdir, mib):
    path = os.path.join(workdir, 'www', f'{mib}.bin')
    if not os.path.exists(path):
        with open(path, 'wb') as f:
            f.truncate(mib << 20)
    return f'{mib}.bin'


def wall(workdir, port):
    total = MIB << 20
    url = f'http://127.0.0.1:{port}/{serve(workdir, MIB)}'
    for route in WANTED:
        vorn, curl = commands(route, url, total, workdir)
        a, b = [], []
        for _ in range(RUNS):
            a.append(measured(vorn))
            b.append(measured(curl))
        rate_a = [total / 1e6 / w for w, _, _ in a]
        rate_b = [total / 1e6 / w for w, _, _ in b]
        ratios = [x / y for x, y in zip(rate_a, rate_b)]
        print(f'{route:15} vorn {statistics.median(rate_a):6.0f} MB/s  curl '
              f'{statistics.median(rate_b):6.0f} MB/s  ratio {statistics.median(ratios):.2f}  '
              f'peak RSS vorn {statistics.median(r for _, r, _ in a):5.1f} MiB  curl '
              f'{statistics.median(r for _, r, _ in b):5.1f} MiB', flush=True)


def count(workdir, port):
    callgrind = ('valgrind', '--tool=callgrind')
    blocks = (LARGE - SMALL) * 16
    urls = {mib: f'http://127.0.0.1:{port}/{serve(workdir, mib)}' for mib in (SMALL, LARGE)}
    for route in WANTED:
        per_block = []
        for peer in (0, 1):
            counts = []
            for mib in (SMALL, LARGE):
                argv = commands(route, urls[mib], mib << 20, workdir)[peer]
                counts.append(measured(argv, callgrind)[2])
            per_block.append((counts[1] - counts[0]) / blocks)
        print(f'{route:15} per 64 KiB: vorn {per_block[0] / 1e3:7.1f} K  curl '
              f'{per_block[1] / 1e3:5.1f} K  ratio {per_block[0] / per_block[1]:.1f}', flush=True)


def main():
    with tempfile.TemporaryDirectory() as workdir:
        nginx, port = start_nginx(workdir)
        try:
            (count if MODE == 'count' else wall)(workdir, port)
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)


main()
