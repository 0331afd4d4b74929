#!/usr/bin/env python3
"""User-space instructions per keep-alive HTTP/1 request of the vorn hello
server, counted by callgrind: two runs of 2,000 and 4,000 requests (16
connections, one request each per round), their difference over 2,000.
The machine's load does not move the figure.

Usage: bench/http/callgrind_hello.py [path/to/vorn] [file to keep the
4,000-request profile in]
Environment: KA=<ms> sets the server's keepAliveTimeout (0: none).
Needs valgrind.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
CONNS = 16
BODY = b'hello world\n'
SERVER = r"""
const http = require('http');
const body = 'hello world\n';
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': body.length });
  res.end(body);
});
server.keepAliveTimeout = Number(process.env.KA ?? 5000);
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""
REQ = b'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: cg\r\nAccept: */*\r\n\r\n'


def run(n, keep=None):
    """Instructions of a server process that answered n requests."""
    d = tempfile.mkdtemp()
    out = os.path.join(d, 'cg.out')
    p = subprocess.Popen(['valgrind', '--tool=callgrind', '--callgrind-out-file=' + out,
                          VORN, '-e', SERVER],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    port = int(p.stdout.readline())
    socks = [socket.create_connection(('127.0.0.1', port)) for _ in range(CONNS)]
    for _ in range(n // CONNS):
        for s in socks:
            s.sendall(REQ)
        for s in socks:
            buf = b''
            while not buf.endswith(BODY):
                c = s.recv(4096)
                assert c, 'the server closed the connection'
                buf += c
    for s in socks:
        s.close()
    p.stdin.close()
    p.wait()
    with open(out) as f:
        ev = int(re.search(r'^(?:summary|totals): (\d+)', f.read(), re.M).group(1))
    if keep:
        os.replace(out, keep)
    else:
        os.unlink(out)
    os.rmdir(d)
    return ev


N1, N2 = 2000, 4000
a = run(N1)
b = run(N2, keep=sys.argv[2] if len(sys.argv) > 2 else None)
print(f'{(b - a) / (N2 - N1) / 1000:.1f} K instructions per request ({a} / {b})')
