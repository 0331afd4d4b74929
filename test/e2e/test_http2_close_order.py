"""A session closed right after a stream was written to sends its GOAWAY
only after what was written. python3-h2 treats a received GOAWAY as the end
of the connection and refuses any frame after it, so as a client of a vorn
server it loses whatever follows the GOAWAY; as the peer of a vorn client
the frame order is read off the wire, and nghttpd echoes the body back."""
import json
import os
import socket
import subprocess
import tempfile
import unittest

from http2_peer_tools import (NGHTTPD, Reader, frames, h2, http2_written, start_script,
                              stop_server)
from vorn_e2e import run, serve_on_free_port

SIZES = [5, 70000, 300000]

# /<way>/<size>: the answer is <size> bytes written one way, and the session
# is closed right after.
SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const file = process.argv[1];
const ways = {
  'end-callback': (s, b) => s.end(b, () => s.session.close()),
  'write-callback': (s, b) => { s.write(b, () => s.session.close()); s.end(); },
  'finish': (s, b) => { s.on('finish', () => s.session.close()); s.end(b); },
  'end-then-close': (s, b) => { s.end(b); s.session.close(); },
};
const server = http2.createServer();
server.on('stream', (stream, headers) => {
  const [, way, size] = headers[':path'].split('/');
  if (way === 'file') {
    stream.respondWithFile(file);
    setImmediate(() => stream.session.close());
    return;
  }
  stream.respond({ ':status': 200 });
  ways[way](stream, Buffer.alloc(+size, 'v'));
});
server.listen(0, () => console.log(server.address().port));
process.stdin.resume();
process.stdin.on('end', () => process.exit());
"""


def fetch_with_h2(port, path):
    """(body length, whether the stream ended, whether a GOAWAY came)."""
    conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    sid = conn.get_next_available_stream_id()
    conn.send_headers(sid, [(':method', 'GET'), (':scheme', 'http'),
                            (':authority', 'x'), (':path', path)], end_stream=True)
    got, ended, goaway = 0, False, False
    with socket.create_connection(('127.0.0.1', port)) as s:
        s.settimeout(30)
        s.sendall(conn.data_to_send())
        while not goaway:
            data = s.recv(65536)
            if not data:
                break
            # Raises on any frame after the GOAWAY.
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.DataReceived):
                    got += len(event.data)
                    conn.acknowledge_received_data(event.flow_controlled_length, sid)
                elif isinstance(event, h2.events.StreamEnded):
                    ended = True
                elif isinstance(event, h2.events.ConnectionTerminated):
                    goaway = True
            try:
                s.sendall(conn.data_to_send())
            except OSError:
                break
    return got, ended, goaway


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class ServerClosesAfterWriting(unittest.TestCase):
    def test_every_way_against_h2(self):
        with tempfile.NamedTemporaryFile() as f:
            f.write(b'f' * 1000003)
            f.flush()
            proc, port = start_script(SERVER, f.name)
            try:
                cases = [(way, size) for way in ('end-callback', 'write-callback', 'finish',
                                                 'end-then-close')
                         for size in SIZES] + [('file', 1000003)]
                for way, size in cases:
                    with self.subTest(way=way, size=size):
                        self.assertEqual(fetch_with_h2(port, f'/{way}/{size}'),
                                         (size, True, True))
            finally:
                stop_server(proc)


# Sends a POST of <size> bytes to <url> and closes the session: from the end
# callback, once connected, or with the body still corked (its end follows
# the close); prints the status and the echoed length.
CLIENT = r"""
const http2 = require('http2');
const [url, size, way] = process.argv.slice(1);
const session = http2.connect(url);
const req = session.request({ ':path': '/', ':method': 'POST' });
let length = 0;
const out = {};
req.on('response', (h) => { out.status = h[':status']; });
req.on('data', (d) => { length += d.length; });
req.on('end', () => { out.length = length; console.log(JSON.stringify(out)); });
req.on('error', (e) => console.log(JSON.stringify({ error: e.code })));
const body = Buffer.alloc(+size, 'c');
if (way === 'end-callback') {
  req.end(body, () => session.close());
} else if (way === 'corked') {
  req.cork();
  req.write(body);
  session.close();
  req.uncork();
  setImmediate(() => req.end());
} else {
  session.once('connect', () => req.end(body, () => session.close()));
}
"""

PREFACE = b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'


def settings_frame(pairs=(), ack=False):
    payload = b''.join(k.to_bytes(2, 'big') + v.to_bytes(4, 'big') for k, v in pairs)
    return len(payload).to_bytes(3, 'big') + bytes([4, 1 if ack else 0]) + bytes(4) + payload


@unittest.skipUnless(http2_written(), 'http2 missing')
class ClientClosesAfterWriting(unittest.TestCase):
    def test_request_and_body_leave_before_goaway(self):
        """A raw server with windows wide open records the frames."""
        for way in ('end-callback', 'after-connect', 'corked'):
            for size in SIZES:
                with self.subTest(way=way, size=size):
                    self.check_order(way, size)

    def check_order(self, way, size):
        with socket.socket() as listener:
            listener.bind(('127.0.0.1', 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            proc = subprocess.Popen(
                [os.environ.get('VORN', 'vorn'), '-e', CLIENT, f'http://127.0.0.1:{port}',
                 str(size), way], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                listener.settimeout(30)
                sock, _ = listener.accept()
                with sock:
                    # Windows far above the body: nothing waits for an update.
                    sock.sendall(settings_frame([(4, 1 << 30)]) +
                                 b'\x00\x00\x04\x08\x00\x00\x00\x00\x00' +
                                 (1 << 30).to_bytes(4, 'big'))
                    reader = Reader(sock)
                    reader.until(lambda: len(reader.data) >= len(PREFACE))
                    self.assertEqual(reader.data[:len(PREFACE)], PREFACE)
                    reader.data = reader.data[len(PREFACE):]
                    reader.frames = frames(reader.data)
                    reader.until(lambda: reader.goaway())
                    kinds = [(f[0], f[2], f[1] & 1) for f in reader.frames]
                    goaway = next(i for i, f in enumerate(reader.frames) if f[0] == 7)
                    before = reader.frames[:goaway]
                    self.assertTrue(any(f[0] == 1 and f[2] == 1 for f in before), kinds)
                    self.assertEqual(sum(len(f[3]) for f in before if f[0] == 0 and f[2] == 1),
                                     size, kinds)
                    if way != 'corked':
                        self.assertTrue(any(f[1] & 1 and f[2] == 1 for f in before), kinds)
            finally:
                proc.kill()
                proc.wait()

    @unittest.skipUnless(NGHTTPD, 'nghttpd missing')
    def test_nghttpd_echoes_the_whole_body(self):
        with tempfile.TemporaryDirectory() as www:
            proc, port = serve_on_free_port(lambda port: subprocess.Popen(
                [NGHTTPD, '--no-tls', '--echo-upload', '-d', www, str(port)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            try:
                for size in SIZES:
                    with self.subTest(size=size):
                        out = run('-e', CLIENT, f'http://127.0.0.1:{port}', str(size),
                                  'end-callback', timeout=60)
                        self.assertEqual(out.returncode, 0, out.stderr)
                        self.assertEqual(json.loads(out.stdout), {'status': 200, 'length': size})
            finally:
                proc.kill()
                proc.wait()


if __name__ == '__main__':
    unittest.main()
