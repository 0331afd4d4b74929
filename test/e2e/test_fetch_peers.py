"""fetch against servers written elsewhere, over loopback: Python's
http.server (redirect chains and modes, credentials across origins,
chunked and slow bodies with abort, keep-alive reuse, multipart both
ways) and an https server from Python's ssl module; curl fetches the same
endpoints as a second client."""
import email.parser
import email.policy
import gzip
import http.server
import json
import os
import shutil
import ssl
import subprocess
import threading
import time
import unittest
import urllib.parse
import zlib

from tls_fixtures import WithPki
from vorn_e2e import VORN, run

FETCH = run('-e', "if (typeof fetch !== 'function') process.exit(3);"
            "new Response('x')").returncode == 0
CURL = shutil.which('curl')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, status, body=b'', headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        if self.headers.get('Transfer-Encoding', '').lower() == 'chunked':
            out = b''
            while True:
                size = int(self.rfile.readline().strip(), 16)
                if size == 0:
                    self.rfile.readline()
                    return out
                out += self.rfile.read(size)
                self.rfile.readline()
        return self.rfile.read(int(self.headers.get('Content-Length') or 0))

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_PUT(self):
        self.route()

    def do_HEAD(self):
        self.route()

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.strip('/').split('/')
        body = self.read_body()
        if parts[0] == 'echo':
            self.send(200, json.dumps({
                'method': self.command, 'path': self.path,
                'headers': {k.lower(): v for k, v in self.headers.items()},
                'body': body.decode('latin1'),
                'port': self.client_address[1],
            }).encode(), [('Content-Type', 'application/json')])
        elif parts[0] == 'chain':
            left = int(parts[1])
            if left == 0:
                self.send(200, b'end of chain', [('Content-Type', 'text/plain')])
            else:
                self.send(302, b'', [('Location', f'/chain/{left - 1}')])
        elif parts[0] == 'loop':
            self.send(301, b'', [('Location', '/loop')])
        elif parts[0] == 'redirect':
            self.send(int(parts[1]), b'moved', [('Location', query['to'])])
        elif parts[0] == 'chunked':
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            for piece in (b'alpha-', b'beta-', b'gamma'):
                self.wfile.write(b'%x\r\n%s\r\n' % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b'0\r\n\r\n')
        elif parts[0] == 'slow':
            # One chunk, then nothing until the client goes away.
            self.send_response(200)
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'5\r\nfirst\r\n')
            self.wfile.flush()
            deadline = time.time() + 30
            try:
                while time.time() < deadline:
                    time.sleep(0.05)
                    self.wfile.write(b'1\r\n.\r\n')
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif parts[0] == 'form':
            # A multipart body made by Python's email package.
            boundary = 'py-boundary-123'
            payload = (f'--{boundary}\r\nContent-Disposition: form-data; name="field"\r\n\r\n'
                       f'value one\r\n--{boundary}\r\nContent-Disposition: form-data; '
                       f'name="upload"; filename="a.bin"\r\nContent-Type: application/x-test\r\n\r\n'
                       ).encode() + bytes(range(256)) + f'\r\n--{boundary}--\r\n'.encode()
            self.send(200, payload,
                      [('Content-Type', f'multipart/form-data; boundary={boundary}')])
        elif parts[0] == 'parse-form':
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b'Content-Type: ' + self.headers['Content-Type'].encode() + b'\r\n\r\n' + body)
            fields = []
            for part in message.iter_parts():
                fields.append({
                    'name': part.get_param('name', header='content-disposition'),
                    'filename': part.get_filename(),
                    'type': part.get_content_type(),
                    'size': len(part.get_payload(decode=True)),
                    'text': part.get_payload(decode=True).decode('latin1')[:40],
                })
            self.send(200, json.dumps(fields).encode(), [('Content-Type', 'application/json')])
        elif parts[0] == 'encoded':
            # The body in the codings asked for, applied in order.
            codings = [c.strip() for c in query['as'].split(',')]
            data = ENCODED_BODY
            for coding in codings:
                data = encode(coding, data)
            self.send(200, data, [('Content-Encoding', query['as']),
                                  ('X-Accept-Encoding', self.headers.get('Accept-Encoding', ''))])
        elif parts[0] == 'gzip-flood':
            # 32 MiB of zeros in 32 KiB of gzip: decoding goes on long after
            # the few bytes that carry it have arrived.
            self.send(200, gzip.compress(bytes(32 << 20)), [('Content-Encoding', 'gzip')])
        elif parts[0] == 'switch':
            # Switching protocols although the request asked for no upgrade.
            self.send_response(101)
            self.send_header('Connection', 'Upgrade')
            self.send_header('Upgrade', 'other')
            self.end_headers()
            self.wfile.flush()
            time.sleep(0.5)
            self.close_connection = True
        else:
            self.send(404, b'not found')


ENCODED_BODY = b'a body worth compressing\n' * 2000


def encode(coding, data):
    if coding == 'identity':
        return data
    if coding == 'gzip':
        return gzip.compress(data)
    if coding == 'deflate':
        return zlib.compress(data)
    tool = {'br': ['brotli', '-c'], 'zstd': ['zstd', '-c', '-q']}[coding]
    return subprocess.run(tool, input=data, capture_output=True, check=True).stdout


def serve(context=None):
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    if context is not None:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


SCRIPT = r"""
const [base, other] = process.argv.slice(-2);
const out = {};
const step = async (name, fn) => {
  try { out[name] = await fn(); } catch (e) {
    out[name] = { error: e.name, message: e.message, cause: e.cause?.code ?? e.cause?.message };
  }
};
(async () => {
  await step('chain', async () => {
    const r = await fetch(`${base}/chain/5`);
    return { status: r.status, redirected: r.redirected, url: r.url, text: await r.text() };
  });
  await step('loop', () => fetch(`${base}/loop`));
  await step('errorMode', () => fetch(`${base}/chain/1`, { redirect: 'error' }));
  await step('manual', async () => {
    const r = await fetch(`${base}/chain/1`, { redirect: 'manual' });
    return { status: r.status, location: r.headers.get('location') };
  });
  const secret = { authorization: 'Bearer s3cret', cookie: 'id=1', 'x-keep': 'yes' };
  await step('crossOrigin', async () => {
    const to = encodeURIComponent(`${other}/echo`);
    return (await fetch(`${base}/redirect/307?to=${to}`, { headers: secret })).json();
  });
  await step('sameOrigin', async () => {
    return (await fetch(`${base}/redirect/307?to=/echo`, { headers: secret })).json();
  });
  await step('post303', async () => {
    const r = await fetch(`${base}/redirect/303?to=/echo`, { method: 'POST', body: 'payload' });
    return r.json();
  });
  await step('post307', async () => {
    const r = await fetch(`${base}/redirect/307?to=/echo`, { method: 'POST', body: 'payload' });
    return r.json();
  });
  await step('chunked', async () => {
    const r = await fetch(`${base}/chunked`);
    const pieces = [];
    for await (const chunk of r.body) pieces.push(Buffer.from(chunk).toString());
    return pieces.join('');
  });
  await step('slowAbort', async () => {
    const ac = new AbortController();
    const r = await fetch(`${base}/slow`, { signal: ac.signal });
    const reader = r.body.getReader();
    const first = Buffer.from((await reader.read()).value).toString();
    ac.abort();
    try { for (;;) { if ((await reader.read()).done) return 'ended'; } } catch (e) {
      return { first, error: e.name };
    }
  });
  await step('timeout', () => fetch(`${base}/slow`, { signal: AbortSignal.timeout(1) })
    .then((r) => r.text()));
  await step('keepAlive', async () => {
    const ports = new Set();
    for (let i = 0; i < 20; i++) ports.add((await (await fetch(`${base}/echo`)).json()).port);
    return ports.size;
  });
  await step('formIn', async () => {
    const form = await (await fetch(`${base}/form`)).formData();
    const file = form.get('upload');
    const bytes = new Uint8Array(await file.arrayBuffer());
    return { field: form.get('field'), name: file.name, type: file.type, size: file.size,
             last: bytes[255] };
  });
  await step('formOut', async () => {
    const form = new FormData();
    form.append('plain', 'line1\nline2');
    form.append('file', new Blob([new Uint8Array([0, 1, 2, 255])], { type: 'image/x-raw' }), 'raw.bin');
    return (await fetch(`${base}/parse-form`, { method: 'POST', body: form })).json();
  });
  await step('streamUpload', async () => {
    const body = new ReadableStream({ start(c) { c.enqueue(new TextEncoder().encode('str')); c.enqueue(new TextEncoder().encode('eamed')); c.close(); } });
    const r = await fetch(`${base}/echo`, { method: 'PUT', body, duplex: 'half' });
    const j = await r.json();
    return { body: j.body, te: j.headers['transfer-encoding'] };
  });
  // Aborted while the gzip body is being decoded: decoding stops and the
  // read fails; nothing is pushed into the errored body afterwards.
  await step('gzipAbort', async () => {
    const ac = new AbortController();
    const r = await fetch(`${base}/gzip-flood`, { signal: ac.signal });
    const reader = r.body.getReader();
    const first = (await reader.read()).value.length > 0;
    ac.abort();
    try { for (;;) { if ((await reader.read()).done) return 'ended'; } } catch (e) {
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { first, error: e.name };
    }
  });
  await step('switching', () => fetch(`${base}/switch`));
  await step('head', async () => {
    const r = await fetch(`${base}/echo`, { method: 'HEAD' });
    return { status: r.status, body: r.body };
  });
  await step('refused', () => fetch('http://127.0.0.1:1/'));
  console.log(JSON.stringify(out));
})();
"""


@unittest.skipUnless(FETCH, 'fetch is not built yet')
class FetchPeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = serve()
        cls.other = serve()

    @classmethod
    def tearDownClass(cls):
        for server in (cls.server, cls.other):
            server.shutdown()
            server.server_close()

    def base(self, server):
        return f'http://127.0.0.1:{server.server_address[1]}'

    def test_fetch_against_python_server(self):
        proc = run('-e', SCRIPT, self.base(self.server), self.base(self.other), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        out = json.loads(proc.stdout)
        base = self.base(self.server)
        self.assertEqual(out['chain'], {'status': 200, 'redirected': True,
                                        'url': f'{base}/chain/0', 'text': 'end of chain'})
        self.assertEqual(out['loop']['error'], 'TypeError')
        self.assertEqual(out['loop']['cause'], 'redirect count exceeded')
        self.assertEqual(out['errorMode']['error'], 'TypeError')
        self.assertEqual(out['manual'], {'status': 302, 'location': '/chain/0'})
        # Credentials stay with their origin; other headers follow.
        cross = out['crossOrigin']['headers']
        self.assertNotIn('authorization', cross)
        self.assertNotIn('cookie', cross)
        self.assertEqual(cross['x-keep'], 'yes')
        same = out['sameOrigin']['headers']
        self.assertEqual(same['authorization'], 'Bearer s3cret')
        self.assertEqual(same['cookie'], 'id=1')
        self.assertEqual((out['post303']['method'], out['post303']['body']), ('GET', ''))
        self.assertEqual((out['post307']['method'], out['post307']['body']), ('POST', 'payload'))
        self.assertEqual(out['chunked'], 'alpha-beta-gamma')
        self.assertEqual(out['slowAbort'], {'first': 'first', 'error': 'AbortError'})
        self.assertEqual(out['timeout']['error'], 'TimeoutError')
        self.assertEqual(out['keepAlive'], 1)
        self.assertEqual(out['formIn'], {'field': 'value one', 'name': 'a.bin',
                                         'type': 'application/x-test', 'size': 256,
                                         'last': 255})
        plain, file = out['formOut']
        self.assertEqual((plain['name'], plain['text']), ('plain', 'line1\r\nline2'))
        self.assertEqual((file['name'], file['filename'], file['type'], file['size']),
                         ('file', 'raw.bin', 'image/x-raw', 4))
        self.assertEqual(out['streamUpload'], {'body': 'streamed', 'te': 'chunked'})
        self.assertEqual(out['head'], {'status': 200, 'body': None})
        self.assertEqual(out['refused']['error'], 'TypeError')
        self.assertEqual(out['refused']['cause'], 'ECONNREFUSED')
        self.assertEqual(out['gzipAbort'], {'first': True, 'error': 'AbortError'})
        self.assertEqual(out['switching']['error'], 'TypeError')

    @unittest.skipUnless(shutil.which('brotli') and shutil.which('zstd'),
                         'brotli or zstd is not installed')
    def test_content_codings_are_decoded(self):
        # Bodies compressed by Python and the command-line tools, one coding
        # or two stacked, each decoded to the same bytes.
        script = r"""
const base = process.argv.at(-1);
(async () => {
  const out = {};
  for (const as of ['gzip', 'deflate', 'br', 'zstd', 'gzip, br', 'identity']) {
    const r = await fetch(`${base}/encoded?as=${encodeURIComponent(as)}`);
    const text = await r.text();
    out[as] = { length: text.length, ok: text === 'a body worth compressing\n'.repeat(2000),
                accept: r.headers.get('x-accept-encoding') };
  }
  console.log(JSON.stringify(out));
})();
"""
        proc = run('-e', script, self.base(self.server), timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        out = json.loads(proc.stdout)
        for coding in ('gzip', 'deflate', 'br', 'zstd', 'gzip, br', 'identity'):
            with self.subTest(coding=coding):
                self.assertEqual(out[coding], {'length': len(ENCODED_BODY), 'ok': True,
                                               'accept': 'gzip, deflate, br, zstd'})

    @unittest.skipUnless(CURL, 'curl is not installed')
    def test_curl_sees_the_same_redirect_chain(self):
        # The endpoints behave for an independent client as fetch saw them.
        proc = subprocess.run([CURL, '-sSL', '--max-time', '20',
                               f'{self.base(self.server)}/chain/5'],
                              capture_output=True, timeout=60)
        self.assertEqual(proc.stdout, b'end of chain')


HTTPS_SCRIPT = r"""
fetch(process.argv.at(-1)).then(async (r) => console.log(JSON.stringify(
  { status: r.status, method: (await r.json()).method })),
  (e) => console.log(JSON.stringify({ error: e.name, cause: e.cause?.code })));
"""


@unittest.skipUnless(FETCH, 'fetch is not built yet')
class FetchHttps(WithPki, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cls.pki.good['cert'], cls.pki.good['key'])
        cls.server = serve(context)
        cls.url = f'https://127.0.0.1:{cls.server.server_address[1]}/echo'

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        super().tearDownClass()

    def fetch(self, env):
        proc = subprocess.run([VORN, '-e', HTTPS_SCRIPT, self.url], capture_output=True,
                              timeout=60, env=dict(os.environ, **env))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def test_peer_is_verified(self):
        self.assertEqual(self.fetch({'VORN_EXTRA_CA_CERTS': self.pki.ca['cert']}),
                         {'status': 200, 'method': 'GET'})
        refused = self.fetch({})
        self.assertEqual(refused['error'], 'TypeError')
        self.assertEqual(refused['cause'], 'UNABLE_TO_VERIFY_LEAF_SIGNATURE')


if __name__ == '__main__':
    unittest.main()
