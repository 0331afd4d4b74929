#!/usr/bin/env python3
"""Moves 1 GiB through loopback TCP (runtime to runtime), through a proxy
(runtime source -> runtime proxy piping each connection upstream -> runtime
sink) and through a pipe (the runtime's standard output), and the same bytes
with socat in the same run; prints MB/s for each and the ratio runtime/socat
(median of paired runs). Also the CPU seconds (user + system, all processes)
each side spent and their ratio socat/runtime: on a busy machine the
wall-clock rates follow the scheduler more than the programs, the CPU figures
much less.

socat runs with a 256 KiB block (-b 262144), its strong setting: at its
default 8 KiB block it moves several times fewer bytes per second, which
would flatter the runtime.

Usage: bench/net/throughput.py [path/to/vorn] [runs] [MiB] [tcp|proxy|pipe]
"""
import os
import resource
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, wait_port  # noqa: E402
from rates import print_rates  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
TOTAL = MIB * 1024 * 1024

SINK = r"""
const net = require('net');
let n = 0;
const server = net.createServer((s) => {
  s.on('data', (d) => { n += d.length; });
  s.on('end', () => { server.close(); });
});
server.listen(Number(process.argv[1]), '127.0.0.1', () => console.log('ready'));
process.on('exit', () => { if (n !== Number(process.argv[2])) process.exitCode = 9; });
"""

SOURCE = r"""
const net = require('net');
const total = Number(process.argv[2]);
const chunk = Buffer.alloc(256 * 1024, 'v');
let sent = 0;
const s = net.connect(Number(process.argv[1]), '127.0.0.1', function pump() {
  while (sent < total) {
    sent += chunk.length;
    if (!s.write(chunk)) return s.once('drain', pump);
  }
  s.end();
});
"""

PROXY = r"""
const net = require('net');
const server = net.createServer((s) => {
  const up = net.connect(Number(process.argv[2]), '127.0.0.1');
  s.pipe(up);
  s.on('end', () => server.close());
});
server.listen(Number(process.argv[1]), '127.0.0.1', () => console.log('ready'));
"""

STDOUT = r"""
const total = Number(process.argv[1]);
const chunk = Buffer.alloc(256 * 1024, 'v');
let sent = 0;
(function pump() {
  while (sent < total) {
    sent += chunk.length;
    if (!process.stdout.write(chunk)) return process.stdout.once('drain', pump);
  }
})();
"""


SOCAT_BLOCK = ['-b', '262144']


def vorn_tcp():
    port = free_port()
    sink = subprocess.Popen([VORN, '-e', SINK, str(port), str(TOTAL)],
                            stdout=subprocess.PIPE)
    sink.stdout.readline()
    start = time.perf_counter()
    subprocess.run([VORN, '-e', SOURCE, str(port), str(TOTAL)], check=True)
    if sink.wait() != 0:
        raise SystemExit('runtime sink saw the wrong byte count')
    return time.perf_counter() - start


def socat_tcp():
    port = free_port()
    sink = socat_sink(port)
    time.sleep(0.2)
    start = time.perf_counter()
    socat_source(port)
    sink.wait()
    return time.perf_counter() - start


def socat_sink(port):
    return subprocess.Popen(['socat', '-u', *SOCAT_BLOCK,
                             f'TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr',
                             'OPEN:/dev/null'])


def socat_source(port):
    subprocess.run(['socat', '-u', *SOCAT_BLOCK, f'OPEN:/dev/zero,readbytes={TOTAL}',
                    f'TCP:127.0.0.1:{port}'], check=True)


def vorn_proxy():
    sink_port, proxy_port = free_port(), free_port()
    sink = subprocess.Popen([VORN, '-e', SINK, str(sink_port), str(TOTAL)],
                            stdout=subprocess.PIPE)
    sink.stdout.readline()
    proxy = subprocess.Popen([VORN, '-e', PROXY, str(proxy_port), str(sink_port)],
                             stdout=subprocess.PIPE)
    proxy.stdout.readline()
    start = time.perf_counter()
    subprocess.run([VORN, '-e', SOURCE, str(proxy_port), str(TOTAL)], check=True)
    if sink.wait() != 0 or wait_rss(proxy, 'vorn') != 0:
        raise SystemExit('runtime proxy or sink failed or saw the wrong byte count')
    return time.perf_counter() - start


PROXY_RSS = {'vorn': [], 'socat': []}


def wait_rss(proc, who):
    """Waits for `proc`, noting its peak resident memory (KiB)."""
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    PROXY_RSS[who].append(usage.ru_maxrss)
    return proc.returncode


def socat_proxy():
    sink_port, proxy_port = free_port(), free_port()
    sink = socat_sink(sink_port)
    proxy = subprocess.Popen(['socat', '-u', *SOCAT_BLOCK,
                              f'TCP-LISTEN:{proxy_port},bind=127.0.0.1,reuseaddr',
                              f'TCP:127.0.0.1:{sink_port}'])
    time.sleep(0.2)
    start = time.perf_counter()
    socat_source(proxy_port)
    wait_rss(proxy, 'socat')
    sink.wait()
    return time.perf_counter() - start


def count_pipe(argv):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE)
    n = 0
    while True:
        data = proc.stdout.read1(1 << 20)
        if not data:
            break
        n += len(data)
    proc.wait()
    if n != TOTAL:
        raise SystemExit(f'{argv[0]} moved {n} bytes, not {TOTAL}')
    return time.perf_counter() - start


def vorn_pipe():
    return count_pipe([VORN, '-e', STDOUT, str(TOTAL)])


def socat_pipe():
    return count_pipe(['socat', '-u', *SOCAT_BLOCK, f'OPEN:/dev/zero,readbytes={TOTAL}', 'STDOUT'])


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measured(run):
    """(wall seconds, CPU seconds of the processes it started and waited)."""
    before = children_cpu()
    wall = run()
    return wall, children_cpu() - before


if __name__ == '__main__':
    only = sys.argv[4] if len(sys.argv) > 4 else None
    for name, fa, fb in [('tcp', vorn_tcp, socat_tcp), ('proxy', vorn_proxy, socat_proxy),
                         ('pipe', vorn_pipe, socat_pipe)]:
        if only is not None and name != only:
            continue
        a, b = [], []
        for _ in range(RUNS):
            a.append(measured(fa))
            b.append(measured(fb))
        print_rates(name, 'socat', TOTAL, a, b)
        if name == 'proxy':
            print(f'{"":9} peak RSS of the proxy: vorn {max(PROXY_RSS["vorn"]) / 1024:.1f} MiB   '
                  f'socat {max(PROXY_RSS["socat"]) / 1024:.1f} MiB')
