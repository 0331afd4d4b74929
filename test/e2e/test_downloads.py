"""Large downloads end to end: the bytes of a body read through http.get,
fetch and a net proxy that pipes each connection upstream (curl as the
client) match what a Python server sent, with every chunk kept until the
end so that memory reused under a chunk still held would show; a body the
server cuts short is an error, never a complete body; a slow consumer
keeps memory bounded."""
import hashlib
import http.server
import random
import shutil
import socket
import struct
import subprocess
import threading
import unittest

from vorn_e2e import VORN

CURL = shutil.which('curl')
BLOCK = 1 << 20


def body_block(i, base=random.Random(7).randbytes(BLOCK)):
    # Every megabyte starts with its number: a block out of place changes
    # the hash.
    return struct.pack('>I', i) + base[4:]


def body(mib):
    return b''.join(body_block(i) for i in range(mib))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        # /<MiB>[/cut-fin|/cut-rst][/chunked]
        parts = self.path.strip('/').split('/')
        mib = int(parts[0])
        cut = next((p for p in parts if p.startswith('cut-')), None)
        chunked = 'chunked' in parts
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        if chunked:
            self.send_header('Transfer-Encoding', 'chunked')
        else:
            self.send_header('Content-Length', str(mib * BLOCK))
        self.end_headers()
        try:
            for i in range(mib):
                if cut and i == mib // 2:
                    # Half a block more, then the connection goes.
                    self.wfile.write(body_block(i)[:BLOCK // 2])
                    self.wfile.flush()
                    if cut == 'cut-rst':
                        self.connection.setsockopt(
                            socket.SOL_SOCKET, socket.SO_LINGER,
                            struct.pack('ii', 1, 0))
                    self.close_connection = True
                    return
                block = body_block(i)
                if chunked:
                    self.wfile.write(b'%x\r\n' % len(block) + block + b'\r\n')
                else:
                    self.wfile.write(block)
            if chunked:
                self.wfile.write(b'0\r\n\r\n')
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


HTTP_GET = r"""
const [url, mode] = process.argv.slice(1);
const chunks = [];
let max = 0;
const start = process.memoryUsage.rss();
require('http').get(url, (res) => {
  res.on('data', (chunk) => {
    if (mode === 'keep') chunks.push(chunk);
    max = Math.max(max, process.memoryUsage.rss() - start);
    if (mode === 'slow') {
      res.pause();
      setTimeout(() => res.resume(), 1);
    }
  });
  res.on('aborted', () => console.log('aborted'));
  res.on('error', (e) => console.log('error', e.code, e.message));
  res.on('end', () => {
    if (mode === 'keep') {
      const hash = require('crypto').createHash('sha256');
      for (const c of chunks) hash.update(c);
      console.log('end', res.complete, hash.digest('hex'));
    } else {
      console.log('end', res.complete, 'growth', max >> 20);
    }
  });
}).on('error', (e) => console.log('request error', e.code));
"""

FETCH = r"""
const [url, mode] = process.argv.slice(1);
(async () => {
  const start = process.memoryUsage.rss();
  let max = 0;
  const response = await fetch(url);
  const chunks = [];
  try {
    for await (const chunk of response.body) {
      if (mode === 'keep') chunks.push(chunk);
      max = Math.max(max, process.memoryUsage.rss() - start);
      if (mode === 'slow') await new Promise((resolve) => setTimeout(resolve, 1));
    }
  } catch (e) {
    console.log('rejected', e.name, e.message);
    return;
  }
  if (mode === 'keep') {
    const hash = require('crypto').createHash('sha256');
    for (const c of chunks) hash.update(c);
    console.log('end', hash.digest('hex'));
  } else {
    console.log('end growth', max >> 20);
  }
})();
"""

PROXY = r"""
const net = require('net');
const upstream = Number(process.argv[1]);
const server = net.createServer((s) => {
  const up = net.connect(upstream, '127.0.0.1');
  s.pipe(up).pipe(s);
  up.on('error', () => s.destroy());
  s.on('error', () => up.destroy());
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
"""


class DownloadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        cls.server.daemon_threads = True
        cls.port = cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def url(self, path):
        return f'http://127.0.0.1:{self.port}/{path}'

    def vorn(self, script, *args, timeout=180):
        proc = subprocess.run([VORN, '-e', script, *args], capture_output=True,
                              timeout=timeout)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors='replace'))
        return proc.stdout.decode().strip().splitlines()

    def test_bodies_arrive_whole(self):
        expected = hashlib.sha256(body(48)).hexdigest()
        for script, framing in [(HTTP_GET, ''), (HTTP_GET, '/chunked'),
                                (FETCH, ''), (FETCH, '/chunked')]:
            with self.subTest(fetch=script is FETCH, framing=framing):
                lines = self.vorn(script, self.url('48' + framing), 'keep')
                tail = lines[-1].split()
                self.assertEqual(tail[0], 'end', lines)
                self.assertEqual(tail[-1], expected, lines)
                if script is HTTP_GET:
                    self.assertEqual(tail[1], 'true', lines)

    @unittest.skipUnless(CURL, 'curl is missing')
    def test_piping_proxy_passes_every_byte(self):
        proxy = subprocess.Popen([VORN, '-e', PROXY, str(self.port)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(proxy.stdout.close)
        self.addCleanup(proxy.wait)
        self.addCleanup(proxy.kill)
        port = int(proxy.stdout.readline())
        result = subprocess.run(
            [CURL, '-sS', '-o', '-', f'http://127.0.0.1:{port}/96'],
            capture_output=True, timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(hashlib.sha256(result.stdout).hexdigest(),
                         hashlib.sha256(body(96)).hexdigest())

    def test_body_cut_short_is_an_error(self):
        for cut in ['cut-fin', 'cut-rst']:
            for framing in ['', '/chunked']:
                path = f'16/{cut}{framing}'
                with self.subTest(client='http.get', path=path):
                    lines = self.vorn(HTTP_GET, self.url(path), 'keep')
                    self.assertIn('aborted', lines)
                    self.assertTrue(any(line.startswith('error ECONNRESET')
                                        for line in lines), lines)
                    self.assertFalse(any(line.startswith('end true')
                                         for line in lines), lines)
                with self.subTest(client='fetch', path=path):
                    lines = self.vorn(FETCH, self.url(path), 'keep')
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith('rejected TypeError'), lines)

    def test_slow_consumer_keeps_memory_bounded(self):
        # 128 MiB read slower than the server sends: without back-pressure
        # most of the body would wait in memory.
        for script in [HTTP_GET, FETCH]:
            with self.subTest(fetch=script is FETCH):
                lines = self.vorn(script, self.url('128'), 'slow', timeout=300)
                growth = int(lines[-1].split()[-1])
                self.assertLess(growth, 64, lines)


if __name__ == '__main__':
    unittest.main()
