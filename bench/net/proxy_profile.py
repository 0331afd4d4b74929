#!/usr/bin/env python3
"""Instructions the proxy process spends per 64 KiB it relays, the runtime's
(`socket.pipe()` upstream, as in throughput.py) beside socat's (256 KiB
block), counted by callgrind in the same run; source and sink are socat
outside valgrind. Each proxy moves a small and a large amount, and the
difference divided by the 64 KiB blocks between them is the cost per block
without start-up. Also each proxy's peak resident memory moving the large
amount outside valgrind, and its throughput then (wall time of the socat
source, socat at both ends), the ratio vorn/socat of the medians of
RUNS such runs.

Usage: bench/net/proxy_profile.py [path/to/vorn] [small MiB] [large MiB]
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
SMALL = int(sys.argv[2]) if len(sys.argv) > 2 else 16
LARGE = int(sys.argv[3]) if len(sys.argv) > 3 else 256
BLOCK = ['-b', '262144']

PROXY = r"""
const net = require('net');
const server = net.createServer((s) => {
  const up = net.connect(Number(process.argv[2]), '127.0.0.1');
  s.pipe(up);
  s.on('end', () => server.close());
});
server.listen(Number(process.argv[1]), '127.0.0.1', () => console.log('ready'));
"""


def relay(argv_for, mib, prefix=()):
    """Runs one proxy moving `mib` MiB; returns (callgrind instructions or
    None, peak resident KiB, wall seconds of the transfer)."""
    sink_port, proxy_port = free_port(), free_port()
    sink = subprocess.Popen(['socat', '-u', *BLOCK,
                             f'TCP-LISTEN:{sink_port},bind=127.0.0.1,reuseaddr',
                             'OPEN:/dev/null'])
    # A probe would be socat's one connection: wait instead, as throughput.py does.
    time.sleep(0.2)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'cg.out')
        cmd = [*prefix, *argv_for(proxy_port, sink_port)]
        if prefix:
            cmd[1:1] = [f'--callgrind-out-file={out}']
        proxy = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if argv_for is vorn_argv:
            proxy.stdout.readline()
        else:
            # Under valgrind socat takes a while to listen on a loaded machine.
            time.sleep(2.0 if prefix else 0.3)
        start = time.monotonic()
        subprocess.run(['socat', '-u', *BLOCK, f'OPEN:/dev/zero,readbytes={mib << 20}',
                        f'TCP:127.0.0.1:{proxy_port}'], check=True)
        _, status, usage = os.wait4(proxy.pid, 0)
        sink.wait()
        wall = time.monotonic() - start
        err = proxy.stderr.read()
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f'proxy failed: {err}')
        found = re.search(r'Collected : (\d+)', err)
        return (int(found.group(1)) if found else None), usage.ru_maxrss, wall


def vorn_argv(proxy_port, sink_port):
    return [VORN, '-e', PROXY, str(proxy_port), str(sink_port)]


def socat_argv(proxy_port, sink_port):
    return ['socat', '-u', *BLOCK, f'TCP-LISTEN:{proxy_port},bind=127.0.0.1,reuseaddr',
            f'TCP:127.0.0.1:{sink_port}']


RUNS = int(os.environ.get('RUNS', '5'))
CALLGRIND = ('valgrind', '--tool=callgrind')
blocks = (LARGE - SMALL) * 16
per_block = {}
for name, argv_for in [('vorn', vorn_argv), ('socat', socat_argv)]:
    small, _, _ = relay(argv_for, SMALL, CALLGRIND)
    large, _, _ = relay(argv_for, LARGE, CALLGRIND)
    per_block[name] = (large - small) / blocks
    print(f'{name:6} {SMALL} MiB {small / 1e6:8.1f} M   {LARGE} MiB {large / 1e6:8.1f} M   '
          f'per 64 KiB {per_block[name] / 1e3:7.1f} K')
print(f'ratio vorn/socat per 64 KiB {per_block["vorn"] / per_block["socat"]:.2f}')
# Outside valgrind, the two proxies in turn.
walls = {'vorn': [], 'socat': []}
rsss = {'vorn': [], 'socat': []}
for _ in range(RUNS):
    for name, argv_for in [('vorn', vorn_argv), ('socat', socat_argv)]:
        _, rss, wall = relay(argv_for, LARGE)
        walls[name].append(wall)
        rsss[name].append(rss)
for name in walls:
    wall = sorted(walls[name])[len(walls[name]) // 2]
    print(f'{name:6} {LARGE} MiB: median {LARGE / wall:7.0f} MiB/s   peak RSS max '
          f'{max(rsss[name]) / 1024:.1f} MiB')
ratio = sorted(walls['socat'])[RUNS // 2] / sorted(walls['vorn'])[RUNS // 2]
print(f'throughput ratio vorn/socat {ratio:.2f}')
