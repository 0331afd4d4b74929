#!/usr/bin/env python3
"""Delivery of a large heap snapshot over the debugger server, against a
peer in the same run.

vorn: a program grows its heap until the snapshot text is about M MB; a
websockets client sends HeapProfiler.takeHeapSnapshot and reads the
addHeapSnapshotChunk events until the answer. The same snapshot taken
in-process (inspector.Session, chunks joined in the program) gives the time
spent making and writing it without the socket.

peer: a WebSocket server written with Python's websockets library sends the
same number of bytes as 64 KiB chunk events of the same shape.

Figures: MB/s of snapshot text over the socket (total time, and with the
in-process time taken out), and the peer's MB/s; ratio vorn/peer.

Usage: bench/inspector/heap_snapshot_delivery.py [path/to/vorn] [M]
Needs python3-websockets.
"""
import asyncio
import json
import os
import re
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
MB = int(sys.argv[2]) if len(sys.argv) > 2 else 50
BANNER = re.compile(rb'Debugger listening on (ws://\S+)\n')

# About 200 bytes of snapshot text per record (objects, strings, edges).
PROGRAM = """\
const inspector = require('inspector');
const records = [];
for (let i = 0; i < %d; i++) records.push({ name: 'record-' + i, list: [i], up: records[i >> 1] });
globalThis.records = records;
if (process.argv[2] === 'local') {
  const session = new inspector.Session();
  session.connect();
  let bytes = 0;
  session.on('HeapProfiler.addHeapSnapshotChunk', (m) => { bytes += m.params.chunk.length; });
  session.post('Runtime.evaluate', { expression: '1' }, () => {});  // makes the inspector
  const start = process.hrtime.bigint();
  session.post('HeapProfiler.takeHeapSnapshot', {}, () => {});
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ bytes, seconds }));
  process.exit(0);
}
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
console.log('ready');
"""


async def over_socket(url):
    async with websockets.connect(url, max_size=None, compression=None) as ws:
        await ws.send(json.dumps({'id': 0, 'method': 'Runtime.evaluate', 'params': {'expression': '1'}}))
        while json.loads(await ws.recv()).get('id') != 0:
            pass
        start = time.perf_counter()
        await ws.send(json.dumps({'id': 1, 'method': 'HeapProfiler.takeHeapSnapshot'}))
        total = 0
        while True:
            message = json.loads(await ws.recv())
            if message.get('id') == 1:
                break
            if message.get('method') == 'HeapProfiler.addHeapSnapshotChunk':
                total += len(message['params']['chunk'])
        return total, time.perf_counter() - start


async def peer(total):
    chunk = 'x' * 65536
    count = total // len(chunk)
    text = json.dumps({'method': 'HeapProfiler.addHeapSnapshotChunk', 'params': {'chunk': chunk}})

    async def serve(ws):
        await ws.recv()
        await ws.send(json.dumps({'id': 0, 'result': {}}))
        await ws.recv()
        for _ in range(count):
            await ws.send(text)
        await ws.send(json.dumps({'id': 1, 'result': {}}))

    async with websockets.serve(serve, '127.0.0.1', 0, max_size=None, compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        got, seconds = await over_socket('ws://127.0.0.1:%d' % port)
        return got, seconds


def main():
    records = MB * 1000 * 1000 // 200
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, 'heap.js')
        with open(script, 'w') as f:
            f.write(PROGRAM % records)
        local = subprocess.run([VORN, script, 'local'], capture_output=True, timeout=600)
        measured = json.loads(local.stdout)
        proc = subprocess.Popen([VORN, '--inspect=127.0.0.1:0', script],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            line = b''
            while not BANNER.search(line):
                line += proc.stderr.readline()
            url = BANNER.search(line).group(1).decode()
            proc.stdout.readline()  # the heap is built
            total, seconds = asyncio.run(over_socket(url))
        finally:
            proc.stdin.close()
            proc.wait(timeout=60)
    peer_total, peer_seconds = asyncio.run(peer(total))
    mb = total / 1e6
    socket_only = max(seconds - measured['seconds'], 1e-9)
    print('snapshot text: %.1f MB' % mb)
    print('in-process (make + write): %.2f s = %.1f MB/s' % (measured['seconds'], mb / measured['seconds']))
    print('over the socket: %.2f s = %.1f MB/s; socket part alone %.2f s = %.1f MB/s'
          % (seconds, mb / seconds, socket_only, mb / socket_only))
    print('peer (websockets server, same bytes): %.2f s = %.1f MB/s'
          % (peer_seconds, peer_total / 1e6 / peer_seconds))
    print('ratio vorn/peer (MB/s, whole delivery): %.2f' % ((mb / seconds) / (peer_total / 1e6 / peer_seconds)))


if __name__ == '__main__':
    main()
