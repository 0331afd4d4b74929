"""A vorn TLS client reading a large body from a Python ssl server on
127.0.0.1, for each way the server can finish: a closing alert, a bare TCP
close, or answering after the client has ended its own side. The client
must count every byte and report the end the way the connection ended."""
import os
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from vorn_e2e import run

SIZE = 24 << 20
ANSWER = 1 << 20

CLIENT = r"""
const tls = require('tls');
const [port, halfOpen, answer] = process.argv.slice(1).map(Number);
let bytes = 0;
const socket = tls.connect({ port, host: '127.0.0.1', rejectUnauthorized: false,
                             allowHalfOpen: halfOpen === 1 });
if (answer) socket.on('secureConnect', () => socket.end(Buffer.alloc(answer, 'a')));
socket.on('data', (d) => { bytes += d.length; });
socket.on('end', () => console.log('end', bytes));
socket.on('error', (e) => console.log('error', e.code));
socket.on('close', () => console.log('close', bytes));
"""


class BulkServer:
    """Serves one connection: reads the client's bytes first when `answer`
    is set, sends SIZE zero bytes, then finishes as `finish` says. Records
    how many bytes arrived and whether the client's closing alert did."""

    def __init__(self, cert, key, finish, answer):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.finish, self.answer = finish, answer
        self.sock = socket.create_server(('127.0.0.1', 0))
        self.port = self.sock.getsockname()[1]
        self.received, self.client_alert, self.failure = 0, False, None
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        conn, _ = self.sock.accept()
        conn.settimeout(60)
        try:
            conn = self.context.wrap_socket(conn, server_side=True)
            if self.answer:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    self.received += len(data)
            chunk = memoryview(bytes(1 << 20))
            for _ in range(SIZE // len(chunk)):
                conn.sendall(chunk)
            if self.finish == 'alert':
                conn.unwrap()
                self.client_alert = True
            else:
                # No closing alert: only the TCP connection ends (shutdown
                # leaves the TLS layer behind and reads raw bytes).
                conn.shutdown(socket.SHUT_WR)
                while conn.recv(65536):
                    pass
        except OSError as e:
            self.failure = repr(e)
        finally:
            conn.close()

    def wait(self):
        self.thread.join(120)
        self.sock.close()


class TlsClientBulkRead(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='vorn-tlsbulk-')
        cls.cert = os.path.join(cls.tmp.name, 'c.pem')
        cls.key = os.path.join(cls.tmp.name, 'k.pem')
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt',
                        'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', cls.key,
                        '-out', cls.cert, '-days', '2', '-subj', '/CN=localhost'],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_every_byte_then_the_end(self):
        # (server finishes with, client allowHalfOpen, client sends and
        # ends first, expected output, client's alert reaches the server)
        cases = [
            ('alert', 0, 0, ['end %d' % SIZE, 'close %d' % SIZE], True),
            # A bare TCP close after the data ends the stream as well: the
            # end of the underlying stream is the end of the cleartext.
            ('fin', 0, 0, ['end %d' % SIZE, 'close %d' % SIZE], False),
            # The client ends its side first; the server reads all of it,
            # then answers, and the client still reads everything.
            ('alert', 1, ANSWER, ['end %d' % SIZE, 'close %d' % SIZE], True),
        ]
        for finish, half_open, answer, expected, alert in cases:
            with self.subTest(finish=finish, half_open=half_open, answer=answer):
                server = BulkServer(self.cert, self.key, finish, answer)
                proc = run('-e', CLIENT, str(server.port), str(half_open), str(answer),
                           timeout=120)
                server.wait()
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode().split('\n')[:-1], expected)
                self.assertIsNone(server.failure)
                self.assertEqual(server.received, answer)
                self.assertEqual(server.client_alert, alert)


if __name__ == '__main__':
    unittest.main()
