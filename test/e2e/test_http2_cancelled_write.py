"""An HTTP/2 stream cancelled while the first part of a write is still on
the socket: the part already framed must go out intact. The client (python3-h2)
opens a connection window smaller than the body, so only its first part is
framed; it stops reading, so that part stays queued on the socket; the server
then cancels the stream, drops the body and collects, and only then does the
client read everything the server sent."""
import select
import socket
import subprocess
import time
import unittest

from http2_peer_tools import REQUEST, h2
from vorn_e2e import VORN

WINDOW = 16 << 20

SERVER = r"""
const http2 = require('http2');
const server = http2.createServer();
const pattern = Buffer.from(Array.from({ length: 251 }, (_, i) => i));
let cancel;
process.stdin.setEncoding('utf8').on('data', (line) => {
  if (line.includes('cancel')) cancel();
});
process.stdin.on('end', () => process.exit(0));
server.on('stream', (stream) => {
  stream.respond({ ':status': 200 });
  // Twice what the client's window takes: the rest stays with the stream.
  stream.write(Buffer.alloc(2 * Number(process.argv[1]), pattern));
  stream.on('error', () => {});
  cancel = () => {
    stream.on('close', () => {
      gc();
      setImmediate(() => {
        gc();
        // Memory freed under the queued part would be taken by this.
        globalThis.reuse = Buffer.alloc(2 * Number(process.argv[1]), 0xee);
        process.stdout.write('cancelled\n');
      });
    });
    stream.close(http2.constants.NGHTTP2_CANCEL);
  };
  process.stdout.write('writing\n');
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`${server.address().port}\n`));
"""


def pattern_at(offset, length):
    block = bytes(range(251))
    start = offset % 251
    reps = (start + length) // 251 + 1
    return (block * reps)[start:start + length]


@unittest.skipIf(h2 is None, 'python3-h2 is not installed')
class CancelledWriteTest(unittest.TestCase):
    def test_the_framed_part_arrives_intact(self):
        server = subprocess.Popen([VORN, '--expose-gc', '-e', SERVER, str(WINDOW)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline())
            sock = socket.socket()
            # A small fixed receive buffer, so the kernel cannot take the
            # server's bytes while the client is not reading.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
            sock.connect(('127.0.0.1', port))
            config = h2.config.H2Configuration(client_side=True, header_encoding='utf-8')
            conn = h2.connection.H2Connection(config=config)
            conn.initiate_connection()
            conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 2**31 - 1})
            conn.increment_flow_control_window(WINDOW - 65535)
            conn.send_headers(1, REQUEST + [(':path', '/')], end_stream=True)
            sock.sendall(conn.data_to_send())

            received = bytearray()
            ended = []

            def read_some(timeout):
                ready, _, _ = select.select([sock], [], [], timeout)
                if not ready:
                    return True
                chunk = sock.recv(1 << 20)
                if not chunk:
                    ended.append('closed')
                    return False
                for event in conn.receive_data(chunk):
                    if isinstance(event, h2.events.DataReceived):
                        received.extend(event.data)
                    elif isinstance(event, (h2.events.StreamReset, h2.events.StreamEnded,
                                            h2.events.ConnectionTerminated)):
                        ended.append(type(event).__name__)
                out = conn.data_to_send()
                if out:
                    sock.sendall(out)
                return True

            # Read until the server has started the write and the response
            # headers are in, then stop reading.
            self.assertEqual(server.stdout.readline().strip(), 'writing')
            deadline = time.monotonic() + 30
            while not received and time.monotonic() < deadline and read_some(1):
                pass
            server.stdin.write('cancel\n')
            server.stdin.flush()
            self.assertEqual(server.stdout.readline().strip(), 'cancelled')

            deadline = time.monotonic() + 60
            while not ended and time.monotonic() < deadline:
                if not read_some(5):
                    break
            sock.close()

            self.assertEqual(ended[:1], ['StreamReset'])
            self.assertEqual(len(received), WINDOW)
            self.assertTrue(received == pattern_at(0, WINDOW), 'the framed part was damaged')
        finally:
            server.stdin.close()
            server.wait(timeout=30)
            server.stdout.close()


if __name__ == '__main__':
    unittest.main()
