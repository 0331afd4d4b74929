#!/usr/bin/env python3
"""Asks a loopback DNS responder for 10,000 A records, 50 in flight: once
through a resolver of the runtime (resolve4) and once through a plain
Python UDP client loop, in turn, in the same run; prints queries per second
for each and the median ratio runtime/Python of the paired runs.

Usage: bench/dns/resolve4.py [path/to/vorn] [runs] [queries]
"""
import os
import select
import socket
import statistics
import struct
import subprocess
import sys
import time

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
QUERIES = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
WINDOW = 50
NAME = 'bench.test'

CLIENT = r"""
const dns = require('dns');
const [port, total, window] = process.argv.slice(1).map(Number);
const resolver = new dns.Resolver({ timeout: 2000, tries: 3 });
resolver.setServers([`127.0.0.1:${port}`]);
let started = 0;
let done = 0;
const begin = process.hrtime.bigint();
function next() {
  if (started >= total) return;
  started++;
  resolver.resolve4('bench.test', (err, addresses) => {
    if (err || addresses[0] !== '192.0.2.1') throw err || new Error(String(addresses));
    if (++done === total) {
      console.log(Number(process.hrtime.bigint() - begin) / 1e9);
      return;
    }
    next();
  });
}
for (let i = 0; i < window; i++) next();
"""


def encode_name(name):
    return b''.join(bytes([len(p)]) + p.encode() for p in name.split('.')) + b'\0'


QUESTION = encode_name(NAME) + struct.pack('!HH', 1, 1)
ANSWER = b'\xc0\x0c' + struct.pack('!HHIH', 1, 1, 60, 4) + bytes([192, 0, 2, 1])


def serve(sock):
    """One thread, no parsing beyond the id: the responder must not be the
    bottleneck of either client."""
    while True:
        data, peer = sock.recvfrom(512)
        if data == b'stop':
            return
        reply = data[:2] + b'\x81\x80\x00\x01\x00\x01\x00\x00\x00\x00' + data[12:] + ANSWER
        sock.sendto(reply, peer)


def python_client(port):
    """The peer: a UDP client loop with the same window of queries."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.connect(('127.0.0.1', port))
    sent = done = 0
    begin = time.perf_counter()
    while done < QUERIES:
        while sent < QUERIES and sent - done < WINDOW:
            sock.send(struct.pack('!HHHHHH', sent & 0xffff, 0x0100, 1, 0, 0, 0) + QUESTION)
            sent += 1
        select.select([sock], [], [], 5)
        reply = sock.recv(512)
        (answers,) = struct.unpack('!H', reply[6:8])
        offset = 12 + len(QUESTION)
        assert answers == 1 and reply[offset + 12:offset + 16] == bytes([192, 0, 2, 1])
        done += 1
    sock.close()
    return time.perf_counter() - begin


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--serve':
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(('127.0.0.1', 0))
        print(sock.getsockname()[1], flush=True)
        serve(sock)
        return
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--serve'],
                              stdout=subprocess.PIPE)
    port = int(server.stdout.readline())
    try:
        runtime, python = [], []
        for _ in range(RUNS):
            out = subprocess.run([VORN, '-e', CLIENT, str(port), str(QUERIES), str(WINDOW)],
                                 capture_output=True, check=True, timeout=300)
            runtime.append(float(out.stdout))
            python.append(python_client(port))
    finally:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(b'stop', ('127.0.0.1', port))
        server.wait(timeout=10)
    ratios = [p / r for r, p in zip(runtime, python)]
    print(f'runtime resolve4: {QUERIES / statistics.median(runtime):10.0f} queries/s')
    print(f'python UDP loop:  {QUERIES / statistics.median(python):10.0f} queries/s')
    print(f'ratio runtime/python (speed, median of {RUNS} pairs): {statistics.median(ratios):.2f}')


if __name__ == '__main__':
    main()
