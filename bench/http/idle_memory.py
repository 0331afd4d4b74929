#!/usr/bin/env python3
"""Resident memory per idle keep-alive HTTP/1 connection: a server answers
1,000 warm-up requests, each on a connection of its own that then closes;
then N clients connect, each sends one request, reads its answer and stays
connected. The figure is the growth of the server's VmRSS over those N
connections, divided by N; beside it the growth over the second N/2 alone
(per connection), which leaves out what grows once, whatever the count
(the collector's nursery, compiled code). A sample of the idle connections
then sends a second request; each must be answered.

Servers, in turn in one run: the vorn `http` hello server (`http`), a vorn
`net` server that answers each read with a fixed response (`net`, what the
HTTP layer adds to a socket is the difference), and nginx with one worker
(`nginx`).

Usage: bench/http/idle_memory.py [--vorn out/vorn] [--conns 4000,10000]
    [--servers http,net,nginx] [--rounds 1] [--gc]
--gc also prints the vorn servers' figure after a full collection.
Needs nginx (Debian's `nginx` or `nginx-light`) for the `nginx` server and
a descriptor limit above the largest N (ulimit -n).
"""
import argparse
import os
import random
import selectors
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, start_nginx, wait_port  # noqa: E402

HTTP_SERVER = r"""
const http = require('http');
const body = 'hello world\n';
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': body.length });
  res.end(body);
});
// Idle connections stay for the whole measurement.
server.keepAliveTimeout = 600000;
server.listen(Number(process.argv[1]), '127.0.0.1', 1024);
process.stdin.setEncoding('latin1');
process.stdin.on('data', (line) => {
  if (line.startsWith('gc')) globalThis.gc();
  process.stdout.write('ok\n');
});
process.stdin.on('end', () => process.exit(0));
"""

NET_SERVER = r"""
const net = require('net');
const answer = 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n' +
               'Content-Length: 12\r\n\r\nhello world\n';
const server = net.createServer((socket) => {
  socket.on('data', () => socket.write(answer));
  socket.on('error', () => {});
});
server.listen({ port: Number(process.argv[1]), host: '127.0.0.1', backlog: 1024 });
process.stdin.setEncoding('latin1');
process.stdin.on('data', (line) => {
  if (line.startsWith('gc')) globalThis.gc();
  process.stdout.write('ok\n');
});
process.stdin.on('end', () => process.exit(0));
"""

WARMUP = 1000
REQUEST = b'GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: idle\r\nAccept: */*\r\n\r\n'
BODY = b'hello world\n'


def vm_rss(pid):
    """Resident bytes of a process."""
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) * 1024
    raise SystemExit('no VmRSS')


def exchange(socks):
    """Sends one request on each socket and reads each answer to its end;
    returns how many were answered."""
    sel = selectors.DefaultSelector()
    pending = {}
    for s in socks:
        s.setblocking(True)
        s.sendall(REQUEST)
        s.setblocking(False)
        pending[s] = b''
        sel.register(s, selectors.EVENT_READ)
    answered = 0
    deadline = time.monotonic() + 120
    while pending and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=1):
            s = key.fileobj
            try:
                data = s.recv(4096)
            except BlockingIOError:
                continue
            if not data:
                sel.unregister(s)
                del pending[s]
                continue
            pending[s] += data
            if pending[s].endswith(BODY):
                sel.unregister(s)
                del pending[s]
                answered += 1
    sel.close()
    return answered


def connect_all(port, count, batch=500):
    """count connections, each with one answered request; in batches so
    that the listen queue never overflows."""
    socks = []
    while len(socks) < count:
        group = [socket.create_connection(('127.0.0.1', port))
                 for _ in range(min(batch, count - len(socks)))]
        got = exchange(group)
        if got != len(group):
            raise SystemExit(f'only {got} of {len(group)} connections answered')
        socks.extend(group)
    return socks


def settled_rss(pid):
    """VmRSS once two readings a quarter second apart agree within 64 KiB
    (at most 5 s)."""
    last = vm_rss(pid)
    for _ in range(20):
        time.sleep(0.25)
        now = vm_rss(pid)
        if abs(now - last) < 65536:
            return now
        last = now
    return last


class Vorn:
    def __init__(self, vorn, script):
        self.port = free_port()
        self.proc = subprocess.Popen([vorn, '--expose-gc', '-e', script, str(self.port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        wait_port(self.port)

    def command(self, word):
        self.proc.stdin.write(word.encode() + b'\n')
        self.proc.stdin.flush()
        assert self.proc.stdout.readline() == b'ok\n'

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


class Nginx:
    def __init__(self, workdir):
        # Room for every idle connection, kept for the whole measurement.
        self.proc, self.port = start_nginx(
            workdir, BODY.decode(), connections=25000, listen=' backlog=1024',
            main_directives='worker_rlimit_nofile 30000;', http_directives='keepalive_timeout 600s;')

    def command(self, word):
        pass

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


def measure(server, count, gc, sample=200):
    """(KB per connection over the base, KB per connection of the second
    half alone, the same two after a full collection or None, answered,
    asked)."""
    pid = server.proc.pid
    # Warm-up: 1,000 requests, each on a connection of its own, so that both
    # the accept path and the request path have run (and been compiled)
    # before the base is read.
    for _ in range(WARMUP // 100):
        for s in connect_all(server.port, 100):
            s.close()
    if gc:
        server.command('gc')
    base = settled_rss(pid)
    socks = connect_all(server.port, count // 2)
    half = settled_rss(pid)
    socks += connect_all(server.port, count - count // 2)
    full = settled_rss(pid)
    after_gc = None
    if gc:
        server.command('gc')
        gc_full = settled_rss(pid)
        after_gc = ((gc_full - base) / count, (gc_full - half) / (count - count // 2))
    picked = random.sample(socks, min(sample, len(socks)))
    answered = exchange(picked)
    for s in socks:
        s.close()
    return ((full - base) / count, (full - half) / (count - count // 2), after_gc,
            answered, len(picked))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--vorn', default='out/vorn')
    parser.add_argument('--conns', default='4000,10000')
    parser.add_argument('--servers', default='http,net,nginx')
    parser.add_argument('--rounds', type=int, default=1)
    parser.add_argument('--gc', action='store_true')
    args = parser.parse_args()
    counts = [int(c) for c in args.conns.split(',')]
    with tempfile.TemporaryDirectory() as tmp:
        for _ in range(args.rounds):
            for name in args.servers.split(','):
                for count in counts:
                    if name == 'http':
                        server = Vorn(args.vorn, HTTP_SERVER)
                    elif name == 'net':
                        server = Vorn(args.vorn, NET_SERVER)
                    else:
                        server = Nginx(os.path.join(tmp, 'nginx'))
                    try:
                        per, marginal, per_gc, answered, asked = measure(
                            server, count, args.gc and name != 'nginx')
                    finally:
                        server.stop()
                    extra = '' if per_gc is None else (
                        f'  after gc {per_gc[0] / 1000:5.2f} (second half {per_gc[1] / 1000:5.2f})')
                    print(f'{name:6} {count:6} connections  {per / 1000:5.2f} KB each'
                          f' (second half {marginal / 1000:5.2f}){extra}'
                          f'  sample answered {answered}/{asked}', flush=True)


if __name__ == '__main__':
    main()
