"""WebSocket against an echo server on Python's websockets package (text,
binary, Blob, fragmented messages, ping/pong, close codes, wss: with
verification) and EventSource against Python's http.server (events, ids,
reconnection with Last-Event-ID)."""
import http.server
import json
import os
import subprocess
import threading
import unittest

from tls_fixtures import Pki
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
class WebSocketPeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki = Pki()

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()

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
        proc = run('-e', SOURCE, f'http://127.0.0.1:{server.server_address[1]}', timeout=60)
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
