#!/usr/bin/env python3
"""A debugger front end's common round trips, with the Debugger domain
enabled (so every compiled evaluation is announced as a script first):

  evaluate  median and 99th percentile of N sequential Runtime.evaluate
            round trips ({"expression": "1 + 1"}) to an idle program;
            goal: median <= 1 ms.
  step      median and 99th percentile of N Debugger.stepOver commands in a
            paused loop, from the command sent to its Debugger.paused
            event; goal: median <= 5 ms.

The client speaks WebSocket itself (standard library only), so the figures
are the server's and the network stack's, not a library's.

Usage: bench/inspector/debugger_bench.py [path/to/vorn] [N]
"""
import base64
import json
import os
import re
import select
import socket
import statistics
import subprocess
import sys
import tempfile
import time

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 1000

PROGRAM = """\
function spin() {
  let n = 0;
  for (;;) {
    n += 1;
    n -= 1;
    if (n > 1) break;
  }
}
globalThis.go = () => setTimeout(spin, 0);
setInterval(() => {}, 1000);
"""


class Client:
    def __init__(self, url):
        m = re.match(r'ws://([^:/]+):(\d+)(/.*)', url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f'GET {m.group(3)} HTTP/1.1\r\nHost: {m.group(1)}:{m.group(2)}\r\n'
                           f'Upgrade: websocket\r\nConnection: Upgrade\r\n'
                           f'Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            head += self.sock.recv(1)
        self.buffer = b''
        self.next_id = 1

    def send(self, method, **params):
        data = json.dumps({'id': self.next_id, 'method': method, 'params': params}).encode()
        self.next_id += 1
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        else:
            header += bytes([0x80 | 126]) + len(data).to_bytes(2, 'big')
        # A zero mask leaves the payload as it is.
        self.sock.sendall(header + b'\0\0\0\0' + data)
        return self.next_id - 1

    def _need(self, n):
        while len(self.buffer) < n:
            select.select([self.sock], [], [])
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError('closed')
            self.buffer += chunk

    def receive(self):
        self._need(2)
        length, at = self.buffer[1] & 0x7F, 2
        if length == 126:
            self._need(4)
            length, at = int.from_bytes(self.buffer[2:4], 'big'), 4
        elif length == 127:
            self._need(10)
            length, at = int.from_bytes(self.buffer[2:10], 'big'), 10
        self._need(at + length)
        payload, self.buffer = self.buffer[at:at + length], self.buffer[at + length:]
        return json.loads(payload)

    def call(self, method, **params):
        call_id = self.send(method, **params)
        while True:
            message = self.receive()
            if message.get('id') == call_id:
                return message

    def until(self, method):
        while True:
            message = self.receive()
            if message.get('method') == method:
                return message


def figures(times):
    times.sort()
    return statistics.median(times) * 1000, times[int(len(times) * 0.99)] * 1000


def main():
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, 'loop.js')
        with open(path, 'w') as f:
            f.write(PROGRAM)
        proc = subprocess.Popen([VORN, '--inspect=127.0.0.1:0', path],
                                stderr=subprocess.PIPE)
        url = None
        while url is None:
            line = proc.stderr.readline()
            if not line:
                raise RuntimeError('no debugger address')
            m = re.search(rb'(ws://\S+)', line)
            url = m and m.group(1).decode()
        client = Client(url)
        client.call('Runtime.enable')
        client.call('Debugger.enable')

        times = []
        for _ in range(COUNT):
            start = time.perf_counter()
            client.call('Runtime.evaluate', expression='1 + 1')
            times.append(time.perf_counter() - start)
        median, p99 = figures(times)
        print(f'evaluate  median {median:.3f} ms  p99 {p99:.3f} ms  ({COUNT} round trips)')

        client.call('Debugger.setBreakpointByUrl', lineNumber=3, urlRegex='loop\\.js$')
        client.send('Runtime.evaluate', expression='go()')
        client.until('Debugger.paused')
        times = []
        for _ in range(COUNT):
            start = time.perf_counter()
            client.send('Debugger.stepOver')
            client.until('Debugger.paused')
            times.append(time.perf_counter() - start)
        median, p99 = figures(times)
        print(f'step      median {median:.3f} ms  p99 {p99:.3f} ms  ({COUNT} steps)')
        proc.kill()
        proc.wait()


if __name__ == '__main__':
    main()
