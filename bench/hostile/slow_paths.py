#!/usr/bin/env python3
"""Inputs an attacker can choose to make a call slow, timed in a fresh
process each (the median of RUNS runs, in milliseconds):
  option-bag      new http.Agent() given a 1 MiB string as its options
  ws-frame        one 32 MiB WebSocket frame, sent in 64 KiB writes by a
                  raw server here, from 'open' to 'message'
                  (peer: Python's websockets client, same server)
  ucs2-decode     punycode.ucs2.decode() of a 100,000-element array
  urlpattern      ten '/*' wildcards and an 'x' against '/a' * 30
  sqlite-blob     binding a 64 MiB blob to SELECT length(?)
                  (peer: Python's sqlite3 module, same query)
  post-message    a 256 MiB Latin-1 string through a MessageChannel
                  (peer: js102's serialize()/deserialize() of the same string)
  inspect-buffer  util.inspect() of a 16 MiB Buffer (what console.log does)
  inspect-typed   util.inspect() of a 16 Mi-element Uint8Array and of a
                  4 Mi-element array
  inspect-map     util.inspect() of a Map and a Set of 1 Mi entries each
  error-received  ERR_INVALID_ARG_TYPE for a 16 Mi-element typed array
                  without a prototype (its message inspects the value)
  debugger-enable Debugger.enable in a session with 20,000 scripts loaded
A run that takes longer than LIMIT seconds is shown as '>LIMIT'.

Usage: bench/hostile/slow_paths.py [vorn] [other vorn to compare] [runs]
"""
import base64
import hashlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
OTHER = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] != '-' else None
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 3
LIMIT = 60
FRAME = 32 << 20


def ws_server():
    """Answers each WebSocket handshake with one FRAME-byte binary frame."""
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    payload = bytes(FRAME)
    header = bytes([0x82, 127]) + FRAME.to_bytes(8, 'big')

    def serve(conn):
        with conn:
            data = b''
            while b'\r\n\r\n' not in data:
                data += conn.recv(4096)
            key = [line.split(b':', 1)[1].strip() for line in data.split(b'\r\n')
                   if line.lower().startswith(b'sec-websocket-key')][0]
            accept = base64.b64encode(hashlib.sha1(
                key + b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest())
            conn.sendall(b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n'
                         b'Connection: Upgrade\r\nSec-WebSocket-Accept: ' + accept + b'\r\n\r\n')
            conn.sendall(header)
            try:
                for i in range(0, FRAME, 65536):
                    conn.sendall(payload[i:i + 65536])
                conn.recv(1)
            except OSError:
                pass

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=serve, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


WS_PORT = ws_server()

SCRIPTS = {
    'option-bag': r"""
const bag = 'A'.repeat(1 << 20);
const t = process.hrtime.bigint();
try { new (require('http').Agent)(bag); } catch {}
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'ws-frame': r"""
const ws = new WebSocket(`ws://127.0.0.1:${process.argv.at(-1)}/`);
ws.binaryType = 'arraybuffer';
let t;
ws.onopen = () => { t = process.hrtime.bigint(); };
ws.onmessage = (e) => {
  if (e.data.byteLength !== %d) process.exit(9);
  console.log(Number(process.hrtime.bigint() - t) / 1e6);
  process.exit(0);
};
""" % FRAME,
    'ucs2-decode': r"""
const input = new Array(100000).fill('x');
const t = process.hrtime.bigint();
require('punycode').ucs2.decode(input);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'urlpattern': r"""
const pattern = new URLPattern({ pathname: '/*'.repeat(10) + 'x' });
const t = process.hrtime.bigint();
pattern.test({ pathname: '/a'.repeat(30) });
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'sqlite-blob': r"""
const { DatabaseSync } = require('vorn:sqlite');
const query = new DatabaseSync(':memory:').prepare('SELECT length(?) AS n');
const blob = new Uint8Array(64 << 20);
const t = process.hrtime.bigint();
if (query.get(blob).n !== blob.length) process.exit(9);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'post-message': r"""
const text = 'x'.repeat(256 << 20);
text.charCodeAt(1);
const { port1, port2 } = new MessageChannel();
const t = process.hrtime.bigint();
port2.onmessage = (e) => {
  if (e.data.length !== text.length) process.exit(9);
  console.log(Number(process.hrtime.bigint() - t) / 1e6);
  port1.close();
  port2.close();
};
port1.postMessage(text);
""",
    'inspect-buffer': r"""
const value = Buffer.alloc(16 << 20);
const t = process.hrtime.bigint();
require('util').inspect(value);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'inspect-typed': r"""
const bytes = new Uint8Array(16 << 20);
const array = new Array(4 << 20).fill(0);
const t = process.hrtime.bigint();
require('util').inspect(bytes);
require('util').inspect(array);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'inspect-map': r"""
const map = new Map();
const set = new Set();
for (let i = 0; i < (1 << 20); i++) { map.set(i, i); set.add(i); }
const t = process.hrtime.bigint();
require('util').inspect(map);
require('util').inspect(set);
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'error-received': r"""
const bare = Object.setPrototypeOf(new Uint8Array(16 << 20), null);
const t = process.hrtime.bigint();
try { require('path').join(bare); } catch {}
console.log(Number(process.hrtime.bigint() - t) / 1e6);
""",
    'debugger-enable': r"""
const kept = [];
for (let i = 0; i < 20000; i++) kept.push(new Function(`return ${i};`));
const session = new (require('inspector').Session)();
session.connect();
const t = process.hrtime.bigint();
session.post('Debugger.enable', () => {
  console.log(Number(process.hrtime.bigint() - t) / 1e6);
  session.disconnect();
});
""",
}

PEERS = {
    'ws-frame': ['/usr/bin/python3', '-c', r"""
import asyncio, sys, time, websockets
async def main():
    async with websockets.connect(f'ws://127.0.0.1:{sys.argv[1]}/', max_size=None) as ws:
        t = time.perf_counter()
        data = await ws.recv()
        assert len(data) == %d
        print((time.perf_counter() - t) * 1000)
asyncio.run(main())
""" % FRAME, str(WS_PORT)],
    'sqlite-blob': ['/usr/bin/python3', '-c', r"""
import sqlite3, time
db = sqlite3.connect(':memory:')
blob = bytes(64 << 20)
t = time.perf_counter()
assert db.execute('SELECT length(?)', (blob,)).fetchone()[0] == len(blob)
print((time.perf_counter() - t) * 1000)
"""],
    'post-message': ['js102', '-e', r"""
const text = 'x'.repeat(256 << 20);
text.charCodeAt(1);
const t = performance.now();
const back = deserialize(serialize(text));
if (back.length !== text.length) quit(9);
print(performance.now() - t);
"""],
}


def timed(command):
    """Milliseconds the command reports, or None past the limit."""
    try:
        proc = subprocess.run(command, capture_output=True, timeout=LIMIT, text=True)
    except subprocess.TimeoutExpired:
        return None
    if proc.returncode != 0:
        raise RuntimeError(f'{command[0]} failed: {proc.stderr[-500:]}')
    return float(proc.stdout.split()[-1])


def median(command):
    results = []
    for _ in range(RUNS):
        ms = timed(command)
        if ms is None:
            return None
        results.append(ms)
    return statistics.median(results)


def show(ms):
    return f'>{LIMIT}000' if ms is None else f'{ms:.1f}'


def peer_available(command):
    return shutil.which(command[0]) is not None and (
        command[0] != '/usr/bin/python3' or subprocess.run(
            [command[0], '-c', 'import websockets'], capture_output=True).returncode == 0)


def main():
    header = ['case', 'vorn ms'] + (['other ms'] if OTHER else []) + ['peer ms', 'vorn/peer']
    print('\t'.join(header))
    for name, script in SCRIPTS.items():
        args = ['-e', script] + ([str(WS_PORT)] if name == 'ws-frame' else [])
        row = [name, median([VORN, *args])]
        if OTHER:
            row.append(median([OTHER, *args]))
        peer = PEERS.get(name)
        peer_ms = median(peer) if peer and peer_available(peer) else None
        ratio = (f'{row[1] / peer_ms:.2f}' if peer_ms and row[1] is not None else '-')
        print('\t'.join([name] + [show(v) for v in row[1:]] +
                        [show(peer_ms) if peer else '-', ratio]))
        sys.stdout.flush()


if __name__ == '__main__':
    os.environ.setdefault('VORN_NO_WARNINGS', '1')
    main()
