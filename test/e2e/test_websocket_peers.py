"""WebSocket against an echo server on Python's websockets package (text,
binary, Blob, fragmented messages, ping/pong, close codes, wss: with
verification), against a raw server of our own (frames cut at any byte,
the message size limit, close codes that may not be sent) and EventSource against Python's http.server (events, ids,
reconnection with Last-Event-ID)."""
import base64
import hashlib
import http.server
import json
import os
import socketserver
import subprocess
import threading
import unittest

from tls_fixtures import WithPki
from vorn_e2e import VORN, run

FETCH = run('-e', "if (typeof fetch !== 'function') process.exit(3);"
            "new Response('x')").returncode == 0
# The websockets package comes from Debian, for the system's Python.
SYSTEM_PYTHON = '/usr/bin/python3'
WEBSOCKETS = os.path.exists(SYSTEM_PYTHON) and subprocess.run(
    [SYSTEM_PYTHON, '-c', 'import websockets'], capture_output=True).returncode == 0
HERE = os.path.dirname(os.path.abspath(__file__))

CLIENT = r"""
const url = process.argv.at(-1);
const out = {};
const open = (protocols) => new Promise((resolve, reject) => {
  const ws = new WebSocket(url, protocols);
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => resolve(ws);
  ws.onerror = (e) => reject(new Error(e.message));
});
// Messages queue up, so two arriving in one read are both kept.
const inbox = new Map();
const next = (ws) => {
  if (!inbox.has(ws)) {
    const box = { items: [], waiting: [] };
    inbox.set(ws, box);
    ws.addEventListener('message', (e) => {
      if (box.waiting.length) box.waiting.shift()(e.data); else box.items.push(e.data);
    });
  }
  const box = inbox.get(ws);
  return box.items.length ? Promise.resolve(box.items.shift())
    : new Promise((resolve) => box.waiting.push(resolve));
};
const closed = (ws) => new Promise((resolve) => ws.addEventListener('close', (e) => resolve({ code: e.code, reason: e.reason, wasClean: e.wasClean }), { once: true }));
(async () => {
  const ws = await open(['chat']);
  out.protocol = ws.protocol;
  ws.send('hello \u00e9');
  out.text = await next(ws);
  ws.send(new Uint8Array([1, 2, 3, 255]));
  out.binary = [...new Uint8Array(await next(ws))];
  const big = new Uint8Array(200000).map((_, i) => i % 251);
  ws.send(big);
  const back = new Uint8Array(await next(ws));
  out.big = back.length === big.length && back.every((v, i) => v === big[i]);
  ws.send(new Blob(['from ', 'a blob']));
  ws.send('after the blob');
  out.blobOrder = [Buffer.from(await next(ws)).toString(), await next(ws)];
  ws.binaryType = 'blob';
  ws.send(new Uint8Array([9]));
  const blob = await next(ws);
  out.blobType = [blob instanceof Blob, blob.size];
  ws.send('fragments');
  out.fragments = await next(ws);
  ws.send('ping');
  out.ping = await next(ws);
  const done = closed(ws);
  ws.close(1000, 'bye');
  out.readyStateClosing = ws.readyState;
  out.clientClose = await done;
  const second = await open();
  const serverDone = closed(second);
  second.send('close-me');
  out.serverClose = await serverDone;
  try { new WebSocket('ftp://x/'); } catch (e) { out.badScheme = e.name; }
  try { ws.close(1001); } catch (e) { out.badCode = e.name; }
  const refused = new WebSocket('ws://127.0.0.1:1/');
  out.refused = await new Promise((resolve) => {
    const seen = [];
    refused.onerror = () => seen.push('error');
    refused.onclose = (e) => { seen.push(e.code); resolve(seen); };
  });
  console.log(JSON.stringify(out));
})().catch((e) => { console.log(JSON.stringify({ failed: String(e) })); });
"""


@unittest.skipUnless(FETCH and WEBSOCKETS, 'needs WebSocket and python3-websockets')
class WebSocketPeers(WithPki, unittest.TestCase):
    def server(self, *args):
        proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(HERE, 'ws_echo_server.py'), *args],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (proc.stdin.close(), proc.wait(timeout=20)))
        return int(proc.stdout.readline())

    def client(self, url, env=None):
        proc = subprocess.run([VORN, '-e', CLIENT, url], capture_output=True, timeout=120,
                              env=dict(os.environ, **(env or {})))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def check(self, out):
        self.assertNotIn('failed', out)
        self.assertEqual(out['protocol'], 'chat')
        self.assertEqual(out['text'], 'hello \u00e9')
        self.assertEqual(out['binary'], [1, 2, 3, 255])
        self.assertTrue(out['big'])
        self.assertEqual(out['blobOrder'], ['from a blob', 'after the blob'])
        self.assertEqual(out['blobType'], [True, 1])
        self.assertEqual(out['fragments'], 'fragmented \u2713')
        self.assertEqual(out['ping'], 'pong received')
        self.assertEqual(out['readyStateClosing'], 2)
        self.assertEqual(out['clientClose'], {'code': 1000, 'reason': 'bye', 'wasClean': True})
        self.assertEqual(out['serverClose'],
                         {'code': 4001, 'reason': 'asked to close', 'wasClean': True})
        self.assertEqual(out['badScheme'], 'SyntaxError')
        self.assertEqual(out['badCode'], 'InvalidAccessError')
        self.assertEqual(out['refused'], ['error', 1006])

    def test_ws(self):
        self.check(self.client(f'ws://127.0.0.1:{self.server()}/'))

    def test_wss_verifies_the_server(self):
        port = self.server(self.pki.good['cert'], self.pki.good['key'])
        self.check(self.client(f'wss://127.0.0.1:{port}/',
                               {'VORN_EXTRA_CA_CERTS': self.pki.ca['cert']}))
        out = self.client(f'wss://127.0.0.1:{port}/')
        self.assertIn('failed', out)


class RawWebSocketServer(socketserver.ThreadingTCPServer):
    """A WebSocket server written frame by frame, for what a library server
    will not send: frames split at any byte, oversized frames, reserved
    close codes. Each path names a scenario; what the client sent back is
    kept per path."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        super().__init__(('127.0.0.1', 0), RawWebSocketHandler)
        self.received = {}


def frame(opcode, payload, length=None):
    length = len(payload) if length is None else length
    if length < 126:
        head = bytes([0x80 | opcode, length])
    elif length < 65536:
        head = bytes([0x80 | opcode, 126]) + length.to_bytes(2, 'big')
    else:
        head = bytes([0x80 | opcode, 127]) + length.to_bytes(8, 'big')
    return head + payload


def read_frame(rfile):
    head = rfile.read(2)
    if len(head) < 2:
        return None
    length = head[1] & 0x7f
    if length == 126:
        length = int.from_bytes(rfile.read(2), 'big')
    elif length == 127:
        length = int.from_bytes(rfile.read(8), 'big')
    mask = rfile.read(4) if head[1] & 0x80 else b'\0\0\0\0'
    data = rfile.read(length)
    return head[0] & 0x0f, bytes(b ^ mask[i % 4] for i, b in enumerate(data))


class RawWebSocketHandler(socketserver.StreamRequestHandler):
    def handle(self):
        request = self.rfile.readline().decode()
        path = request.split()[1]
        key = None
        while (line := self.rfile.readline().strip()):
            name, _, value = line.decode().partition(':')
            if name.lower() == 'sec-websocket-key':
                key = value.strip()
        accept = base64.b64encode(hashlib.sha1(
            (key + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').encode()).digest()).decode()
        self.wfile.write(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n'
                          'Connection: Upgrade\r\nSec-WebSocket-Accept: '
                          f'{accept}\r\n\r\n').encode())
        if path == '/split':
            # Small frames one byte per write, then a 6 MiB one in 1000-byte
            # writes and a message in three fragments.
            for text in (b'a', b'bc' * 100):
                for byte in frame(1, text):
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
            data = frame(2, bytes(range(256)) * (6 << 12))
            for i in range(0, len(data), 1000):
                self.wfile.write(data[i:i + 1000])
            self.wfile.write(bytes([0x01, 3]) + b'one' + bytes([0x00, 3]) + b'two' +
                             frame(0, b'three'))
            self.wfile.write(frame(8, (1000).to_bytes(2, 'big')))
        elif path == '/oversize':
            # A frame one byte over the limit: refused from its header.
            self.wfile.write(frame(2, b'x' * 1000, length=(64 << 20) + 1))
        elif path.startswith('/close/'):
            self.wfile.write(frame(8, int(path[7:]).to_bytes(2, 'big') + b'why'))
        self.wfile.flush()
        # What the client answers, up to its close frame.
        while (got := read_frame(self.rfile)) is not None:
            if got[0] == 8:
                self.server.received[path] = int.from_bytes(got[1][:2], 'big')
                break


RAW_CLIENT = r"""
const base = process.argv.at(-1);
const run = (path) => new Promise((resolve) => {
  const ws = new WebSocket(base + path);
  ws.binaryType = 'arraybuffer';
  const messages = [];
  ws.onmessage = (e) => messages.push(typeof e.data === 'string' ? e.data
    : require('crypto').createHash('sha256').update(new Uint8Array(e.data)).digest('hex'));
  ws.onclose = (e) => resolve({ messages, code: e.code, wasClean: e.wasClean });
});
(async () => {
  const out = {};
  for (const path of ['/split', '/oversize', '/close/1000', '/close/4999', '/close/999',
                      '/close/1004', '/close/1005', '/close/1006', '/close/1015',
                      '/close/2999', '/close/5000']) {
    out[path] = await run(path);
  }
  console.log(JSON.stringify(out));
})();
"""


@unittest.skipUnless(FETCH, 'fetch is not built yet')
class WebSocketRawPeer(unittest.TestCase):
    def test_frames_limits_and_close_codes(self):
        server = RawWebSocketServer()
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(lambda: (server.shutdown(), server.server_close()))
        proc = run('-e', RAW_CLIENT, f'ws://127.0.0.1:{server.server_address[1]}', timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = json.loads(proc.stdout)
        big = hashlib.sha256(bytes(range(256)) * (6 << 12)).hexdigest()
        # Frames cut anywhere arrive whole and in order.
        self.assertEqual(out['/split'], {'messages': ['a', 'bc' * 100, big, 'onetwothree'],
                                         'code': 1000, 'wasClean': True})
        self.assertEqual(server.received['/split'], 1000)
        # Above the maximum message size the client closes with 1009.
        self.assertEqual(out['/oversize'], {'messages': [], 'code': 1006, 'wasClean': False})
        self.assertEqual(server.received['/oversize'], 1009)
        for code in (1000, 4999):
            self.assertEqual(out[f'/close/{code}'],
                             {'messages': [], 'code': code, 'wasClean': True})
        # A code that may not be sent fails the connection.
        for code in (999, 1004, 1005, 1006, 1015, 2999, 5000):
            with self.subTest(code=code):
                self.assertEqual(out[f'/close/{code}'],
                                 {'messages': [], 'code': 1006, 'wasClean': False})
                self.assertEqual(server.received[f'/close/{code}'], 1002)


class EventHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    seen_ids = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        last = self.headers.get('Last-Event-ID')
        EventHandler.seen_ids.append(last)
        if self.path == '/wrong-type':
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        body = (b': comment\n'
                b'retry: 50\n'
                b'data: first\n\n'
                b'event: custom\r\ndata: two\r\ndata: lines\r\nid: 7\r\n\r\n'
                b'data:no space\n\n') if last is None else b'data: again\n\n'
        self.send_response(200)
        self.send_header('Content-Type', 'text/event-stream')
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(body)


SOURCE = r"""
const base = process.argv.at(-1);
const got = [];
const es = new EventSource(`${base}/events`);
es.onopen = () => got.push(['open', es.readyState]);
es.onmessage = (e) => {
  got.push(['message', e.data, e.lastEventId]);
  if (e.data === 'again') {
    es.close();
    const bad = new EventSource(`${base}/wrong-type`);
    bad.onerror = () => { got.push(['bad', bad.readyState]); console.log(JSON.stringify(got)); };
  }
};
es.addEventListener('custom', (e) => got.push(['custom', e.data, e.lastEventId]));
"""


@unittest.skipUnless(FETCH, 'fetch is not built yet')
class EventSourcePeers(unittest.TestCase):
    def test_events_and_reconnection(self):
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), EventHandler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(lambda: (server.shutdown(), server.server_close()))
        proc = run('--experimental-eventsource', '-e', SOURCE,
                   f'http://127.0.0.1:{server.server_address[1]}', timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout), [
            ['open', 1],
            ['message', 'first', ''],
            ['custom', 'two\nlines', '7'],
            ['message', 'no space', '7'],
            ['open', 1],
            ['message', 'again', '7'],
            ['bad', 2],
        ])
        # The reconnection told the server where it stopped.
        self.assertEqual(EventHandler.seen_ids[:2], [None, '7'])


if __name__ == '__main__':
    unittest.main()
