#!/usr/bin/env python3
"""The debugger server against a peer in the same run: a WebSocket server
written with Python's websockets library that answers every command with an
error echoing the method, as vorn does for a method it does not serve.

  roundtrip  median and 99th percentile of N sequential round trips of
             {"method": "Runtime.evaluate", "params": {"expression": "1"}}
             from the websockets client; ratio vorn/peer of the medians.
  bulk       a message of M MiB whose method name the answer echoes: time
             until the whole answer has arrived, as MB/s of the answer;
             ratio vorn/peer.
  result     vorn only: Runtime.evaluate of a string of M MiB, read off the
             socket by a raw client (no WebSocket library in the way): MB/s
             of the answer, from the command sent to its last byte, and
             the same for the evaluation alone inside the process.
  snapshot   vorn only: HeapProfiler.takeHeapSnapshot of a heap grown until
             the snapshot is about M MB, chunks read by the raw client: MB/s
             of chunk events from the command to its answer.

Usage: bench/inspector/inspector_bench.py [path/to/vorn] [N] [M] [result|snapshot]
Needs python3-websockets.
"""
import asyncio
import json
import os
import re
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

try:
    import websockets
except ImportError:
    sys.path.append('/usr/lib/python3/dist-packages')
    import websockets

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
COUNT = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 50
MODE = sys.argv[4] if len(sys.argv) > 4 else 'both'

BANNER = re.compile(rb'Debugger listening on (ws://\S+)\n')


async def roundtrips(url):
    times = []
    async with websockets.connect(url, max_size=None) as ws:
        for i in range(1, COUNT + 1):
            message = json.dumps({'id': i, 'method': 'Runtime.evaluate',
                                  'params': {'expression': '1'}})
            start = time.perf_counter()
            await ws.send(message)
            while True:
                answer = json.loads(await ws.recv())
                if answer.get('id') == i:
                    break
            times.append(time.perf_counter() - start)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.99)]


async def bulk(url):
    method = 'X.' + 'y' * (MIB * 1024 * 1024)
    message = json.dumps({'id': 1, 'method': method})
    async with websockets.connect(url, max_size=None, write_limit=2 ** 30,
                                  compression=None) as ws:
        start = time.perf_counter()
        await ws.send(message)
        answer = await ws.recv()
        elapsed = time.perf_counter() - start
    return len(answer) / elapsed / 1e6


async def peer_server(ready):
    async def handler(ws, path=None):
        async for message in ws:
            command = json.loads(message)
            await ws.send(json.dumps({'id': command['id'], 'error': {
                'code': -32601,
                'message': "'%s' wasn't found" % command['method']}}))
    async with websockets.serve(handler, '127.0.0.1', 0, max_size=None,
                                compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        ready.set_result('ws://127.0.0.1:%d/peer' % port)
        await asyncio.Future()


async def measure_peer():
    ready = asyncio.get_running_loop().create_future()
    task = asyncio.create_task(peer_server(ready))
    url = await ready
    result = (await roundtrips(url), await bulk(url))
    task.cancel()
    return result


def raw_websocket(url):
    host, port, path = re.match(r'ws://([^:/]+):(\d+)(/\S*)', url).groups()
    sock = socket.create_connection((host, int(port)))
    sock.sendall(('GET %s HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\n'
                  'Connection: Upgrade\r\nSec-WebSocket-Key: '
                  'dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13'
                  '\r\n\r\n' % (path, host, port)).encode())
    reply = b''
    while b'\r\n\r\n' not in reply:
        reply += sock.recv(4096)
    assert reply.startswith(b'HTTP/1.1 101'), reply
    return sock


def send_frame(sock, text):
    payload = text.encode()
    mask = b'\x01\x02\x03\x04'
    length = len(payload)
    if length < 126:
        header = struct.pack('!BB', 0x81, 0x80 | length)
    elif length < 65536:
        header = struct.pack('!BBH', 0x81, 0x80 | 126, length)
    else:
        header = struct.pack('!BBQ', 0x81, 0x80 | 127, length)
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    sock.sendall(header + mask + masked)


def read_exact(sock, count):
    buffer = bytearray(count)
    view = memoryview(buffer)
    got = 0
    while got < count:
        n = sock.recv_into(view[got:], count - got)
        if n == 0:
            raise EOFError
        got += n
    return buffer


def recv_frame(sock):
    first, second = read_exact(sock, 2)
    length = second & 0x7f
    if length == 126:
        length = struct.unpack('!H', read_exact(sock, 2))[0]
    elif length == 127:
        length = struct.unpack('!Q', read_exact(sock, 8))[0]
    return read_exact(sock, length)


def result_throughput(url):
    sock = raw_websocket(url)
    try:
        size = MIB * 1024 * 1024
        # Warm up, and time the evaluation alone inside the process.
        send_frame(sock, json.dumps({'id': 1, 'method': 'Runtime.evaluate',
            'params': {'expression': 'const t0 = Date.now(); '
                       'const s = "x".repeat(%d); s.length; '
                       'Date.now() - t0' % size}}))
        evaluation_ms = json.loads(bytes(recv_frame(sock)))[
            'result']['result']['value']
        send_frame(sock, json.dumps({
            'id': 2, 'method': 'Runtime.evaluate',
            'params': {'expression': '"x".repeat(%d)' % size,
                       'returnByValue': True}}))
        start = time.perf_counter()
        answer = recv_frame(sock)
        elapsed = time.perf_counter() - start
        assert len(answer) > size, len(answer)
        return len(answer) / elapsed / 1e6, evaluation_ms
    finally:
        sock.close()


def snapshot_throughput(url):
    sock = raw_websocket(url)
    try:
        # About 100 bytes of snapshot per small object with a string.
        count = MIB * 1024 * 1024 // 100
        send_frame(sock, json.dumps({'id': 1, 'method': 'Runtime.evaluate',
            'params': {'expression': 'globalThis.keep = Array.from('
                       '{length: %d}, (_, i) => ({i, s: "k" + i})); 1'
                       % count}}))
        recv_frame(sock)
        send_frame(sock, json.dumps({'id': 2,
                                     'method': 'HeapProfiler.takeHeapSnapshot',
                                     'params': {'reportProgress': False}}))
        start = time.perf_counter()
        received = 0
        while True:
            frame = recv_frame(sock)
            received += len(frame)
            if frame.startswith(b'{"id":2'):
                break
        elapsed = time.perf_counter() - start
        return received / elapsed / 1e6, received / 1e6
    finally:
        sock.close()


def measure_vorn():
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, 'idle.js')
        with open(script, 'w') as f:
            f.write("process.stdin.on('data', () => {});"
                    "process.stdin.on('end', () => process.exit(0));")
        proc = subprocess.Popen([VORN, '--inspect=127.0.0.1:0', script],
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = proc.stderr.readline()
            url = BANNER.match(line).group(1).decode()
            if MODE == 'result':
                return result_throughput(url)
            if MODE == 'snapshot':
                return snapshot_throughput(url)
            return (asyncio.run(roundtrips(url)), asyncio.run(bulk(url)))
        finally:
            proc.stdin.close()
            proc.wait(timeout=30)


def main():
    if MODE == 'snapshot':
        rate, megabytes = measure_vorn()
        print('snapshot %.1f MB  vorn %.1f MB/s of chunk events (taking the '
              'snapshot included)' % (megabytes, rate))
        return
    if MODE == 'result':
        rate, evaluation_ms = measure_vorn()
        print('result %d MiB  vorn %.1f MB/s of answer (making the string '
              'takes %d ms of it)' % (MIB, rate, evaluation_ms))
        return
    (vorn_median, vorn_p99), vorn_bulk = measure_vorn()
    (peer_median, peer_p99), peer_bulk = asyncio.run(measure_peer())
    print('roundtrip  vorn median %.3f ms p99 %.3f ms | peer median %.3f ms '
          'p99 %.3f ms | ratio vorn/peer %.2f' % (
              vorn_median * 1e3, vorn_p99 * 1e3, peer_median * 1e3,
              peer_p99 * 1e3, vorn_median / peer_median))
    print('bulk %d MiB  vorn %.1f MB/s | peer %.1f MB/s | ratio vorn/peer '
          '%.2f' % (MIB, vorn_bulk, peer_bulk, vorn_bulk / peer_bulk))


if __name__ == '__main__':
    main()
