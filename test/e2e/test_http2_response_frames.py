"""The frames a vorn HTTP/2 server answers with, for each way a handler can
end its response, read raw and decoded by python3-h2. Every request goes in
one write, so all the answers are made in one read of the server."""
import unittest

from http2_peer_tools import REQUEST, exchange, h2, http2_written, start_script, stop_server

SERVER = r"""
const http2 = require('http2');
const server = http2.createServer();
server.on('stream', (stream, headers) => {
  switch (headers[':path']) {
    case '/text': stream.respond({ ':status': 200 }); stream.end('hello'); break;
    case '/buffer': stream.respond(); stream.end(Buffer.from('buf')); break;
    case '/hex': stream.setDefaultEncoding('hex'); stream.respond(); stream.end('6869'); break;
    case '/encoding': stream.respond(); stream.end('aGk=', 'base64'); break;
    case '/bytes': stream.respond(); stream.end(new Uint8Array([104, 105])); break;
    case '/empty': stream.respond({ ':status': 204 }); break;
    case '/nothing': stream.respond(); stream.end(); break;
    case '/implicit': stream.end('auto'); break;
    case '/trailers':
      stream.respond({ ':status': 200 }, { waitForTrailers: true });
      stream.on('wantTrailers', () => stream.sendTrailers({ 'x-t': '1' }));
      stream.end('body');
      break;
    case '/written': stream.respond(); stream.write('a'); stream.end('b'); break;
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""

DATA, HEADERS, END_STREAM = 0, 1, 1

# path: frames of the stream as (type, END_STREAM set, DATA payload), when
# their split is fixed; the body, and the trailers.
CASES = {
    '/text': ([(HEADERS, 0, None), (DATA, 1, b'hello')], b'hello', None),
    '/buffer': ([(HEADERS, 0, None), (DATA, 1, b'buf')], b'buf', None),
    '/hex': ([(HEADERS, 0, None), (DATA, 1, b'hi')], b'hi', None),
    '/encoding': ([(HEADERS, 0, None), (DATA, 1, b'hi')], b'hi', None),
    '/bytes': ([(HEADERS, 0, None), (DATA, 1, b'hi')], b'hi', None),
    '/empty': ([(HEADERS, 1, None)], b'', None),
    '/nothing': ([(HEADERS, 0, None), (DATA, 1, b'')], b'', None),
    '/implicit': ([(HEADERS, 0, None), (DATA, 1, b'auto')], b'auto', None),
    '/trailers': ([(HEADERS, 0, None), (DATA, 0, b'body'), (HEADERS, 1, None)], b'body',
                  [('x-t', '1')]),
    '/written': (None, b'ab', None),
}


@unittest.skipUnless(h2 is not None and http2_written(), 'needs python3-h2 and http2')
class ResponseFrames(unittest.TestCase):
    def test_each_way_of_ending(self):
        proc, port = start_script(SERVER)
        try:
            config = h2.config.H2Configuration(client_side=True, header_encoding='utf-8')
            conn = h2.connection.H2Connection(config)
            conn.initiate_connection()
            paths = {}
            for i, path in enumerate(CASES):
                paths[1 + 2 * i] = path
                conn.send_headers(1 + 2 * i, REQUEST + [(':path', path)], end_stream=True)

            def all_ended(frames):
                ended = {f[2] for f in frames if f[0] in (DATA, HEADERS) and f[1] & END_STREAM}
                return ended >= set(paths)

            frames = exchange(port, conn.data_to_send(), until=all_ended)
            self.assertTrue(all_ended(frames), frames)
            for sid, path in paths.items():
                shape, body, trailers = CASES[path]
                with self.subTest(path):
                    own = [(f[0], f[1] & END_STREAM, f[3] if f[0] == DATA else None)
                           for f in frames if f[2] == sid]
                    if shape is not None:
                        self.assertEqual(own, shape)
                    self.assertEqual(b''.join(f[2] for f in own if f[0] == DATA), body)
                    self.assertEqual(own[-1][1], END_STREAM)
            # The decoded view: statuses and trailers as a client sees them.
            raw = b''.join(len(f[3]).to_bytes(3, 'big') + bytes([f[0], f[1]]) +
                           f[2].to_bytes(4, 'big') + f[3] for f in frames)
            events = conn.receive_data(raw)
            status = {e.stream_id: dict(e.headers)[':status'] for e in events
                      if isinstance(e, h2.events.ResponseReceived)}
            got_trailers = {e.stream_id: e.headers for e in events
                            if isinstance(e, h2.events.TrailersReceived)}
            for sid, path in paths.items():
                with self.subTest(path):
                    self.assertEqual(status[sid], '204' if path == '/empty' else '200')
                    expected = CASES[path][2]
                    self.assertEqual(got_trailers.get(sid), expected)
            self.assertIsNone(proc.poll())
        finally:
            stop_server(proc)
            proc.stdout.close()
            proc.stderr.close()


if __name__ == '__main__':
    unittest.main()
