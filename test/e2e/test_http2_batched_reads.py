"""Frames that reach a vorn HTTP/2 server in one read: whatever their mix of
streams, each stream's events (its 'stream' handler with the tick and
microtask it queues, data, trailers, end, aborted, close) come in the same
order as when every frame arrives alone, and a reset in the same read as
its request neither ends the process nor skips the handler. Across the
streams of one read the events keep one order too, and a 'stream' listener
that throws (with an uncaughtException handler) holds back no other
stream's event. The frames are made by python3-h2 and written with one
send."""
import json
import queue
import socket
import subprocess
import threading
import unittest

from http2_peer_tools import REQUEST, h2, http2_written
from vorn_e2e import VORN

SERVER = r"""
const http2 = require('http2');
const server = http2.createServer();
server.on('stream', (stream, headers) => {
  const log = ['stream'];
  process.nextTick(() => log.push('tick'));
  queueMicrotask(() => log.push('microtask'));
  stream.on('data', (d) => log.push('data:' + d));
  stream.on('trailers', (t) => log.push('trailers:' + t.x));
  stream.on('end', () => { log.push('end'); if (!stream.destroyed) stream.end('ok'); });
  stream.on('aborted', () => log.push('aborted'));
  stream.on('close', () => {
    log.push('close');
    console.log(JSON.stringify({ path: headers[':path'], log }));
  });
  // Throws if the stream were already gone: the process would end.
  stream.respond({ ':status': 200 });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""

# Each case: the frames sent in one write, as (kind, stream index, argument),
# and the log each stream's path must show. Streams are numbered 1, 3, 5...
# in the order their first HEADERS appears.
OPEN = ['stream', 'tick', 'microtask']
# A request ended with its headers: its 'end' comes among the handler's ticks.
ENDED = ['stream', 'tick', 'end', 'microtask', 'close']
CASES = [
    ('requests without bodies',
     [('headers', 0, True), ('headers', 1, True), ('headers', 2, True)],
     {0: ENDED, 1: ENDED, 2: ENDED}),
    ('bodies and ends interleaved across streams',
     [('headers', 0, False), ('headers', 1, True), ('data', 0, ('a', False)),
      ('headers', 2, False), ('data', 2, ('b', False)), ('data', 0, ('c', True)),
      ('data', 2, ('d', True))],
     {0: OPEN + ['data:a', 'data:c', 'end', 'close'],
      1: ENDED,
      2: OPEN + ['data:b', 'data:d', 'end', 'close']}),
    ('trailers after data, next to another stream',
     [('headers', 0, False), ('data', 0, ('x', False)), ('headers', 1, True),
      ('trailers', 0, 'v')],
     {0: OPEN + ['data:x', 'trailers:v', 'end', 'close'],
      1: ENDED}),
    ('reset in the same read as the request',
     [('headers', 0, False), ('headers', 1, True), ('reset', 0, 8)],
     {0: OPEN + ['aborted', 'close'], 1: ENDED}),
]


# One log for every stream of a read: the order across streams, with a
# 'stream' listener that throws once (after answering) and a handler told of
# it. Printed when the last stream closes.
ACROSS_SERVER = r"""
const http2 = require('http2');
const server = http2.createServer();
const log = [];
let open = 0;
process.on('uncaughtException', (error) => log.push('uncaught:' + error.message));
server.on('stream', (stream, headers) => {
  const path = headers[':path'];
  open++;
  log.push('stream:' + path);
  process.nextTick(() => log.push('tick:' + path));
  stream.on('data', (d) => log.push('data:' + path + ':' + d));
  stream.on('end', () => { if (!stream.headersSent) stream.respond(); stream.end(); });
  stream.on('close', () => {
    log.push('close:' + path);
    if (--open === 0) console.log(JSON.stringify({ path: 'all', log: log.splice(0) }));
  });
  if (headers['x-throw']) {
    stream.respond();
    throw new Error(path);
  }
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""

# Each case: the frames of one write, and the one log they must give.
ACROSS_CASES = [
    ('new streams among another stream\'s data',
     [('headers', 0, False), ('headers', 1, True), ('data', 0, ('a', False)),
      ('headers', 2, True), ('headers', 3, True), ('data', 0, ('b', True))],
     ['stream:/0', 'stream:/1', 'tick:/0', 'tick:/1', 'data:/0:a', 'stream:/2',
      'stream:/3', 'tick:/2', 'tick:/3', 'data:/0:b', 'close:/1', 'close:/2',
      'close:/3', 'close:/0']),
    ('a listener that throws between two others',
     [('headers', 0, True), ('throwing', 1, True), ('headers', 2, True)],
     ['stream:/0', 'stream:/1', 'uncaught:/1', 'stream:/2', 'tick:/0', 'tick:/1',
      'tick:/2', 'close:/1', 'close:/0', 'close:/2']),
]


class Server:
    def __init__(self, script=SERVER):
        self.proc = subprocess.Popen([VORN, '-e', script], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        self.port = int(self.proc.stdout.readline())
        self.lines = queue.Queue()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))

    def logs(self, count):
        out = {}
        while len(out) < count:
            try:
                entry = self.lines.get(timeout=30)
            except queue.Empty:
                raise AssertionError(f'only {out} (server status {self.proc.poll()}): '
                                     + (self.proc.stderr.read() if self.proc.poll() is not None
                                        else ''))
            out[entry['path']] = entry['log']
        return out

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stderr.close()


def one_write(frames):
    """The connection preface and every frame of `frames`, as bytes."""
    config = h2.config.H2Configuration(client_side=True, header_encoding='utf-8')
    conn = h2.connection.H2Connection(config)
    conn.initiate_connection()
    ids = {}
    for kind, index, arg in frames:
        sid = ids.setdefault(index, 1 + 2 * len(ids))
        if kind == 'headers':
            conn.send_headers(sid, REQUEST + [(':path', f'/{index}')], end_stream=arg)
        elif kind == 'throwing':
            conn.send_headers(sid, REQUEST + [(':path', f'/{index}'), ('x-throw', '1')],
                              end_stream=arg)
        elif kind == 'data':
            conn.send_data(sid, arg[0].encode(), end_stream=arg[1])
        elif kind == 'trailers':
            conn.send_headers(sid, [('x', arg)], end_stream=True)
        elif kind == 'reset':
            conn.reset_stream(sid, arg)
    return conn.data_to_send()


@unittest.skipUnless(h2 is not None and http2_written(), 'needs python3-h2 and http2')
class EachStreamKeepsItsOrder(unittest.TestCase):
    def test_cases(self):
        server = Server()
        try:
            for name, frames, expected in CASES:
                with self.subTest(name):
                    with socket.create_connection(('127.0.0.1', server.port)) as sock:
                        sock.sendall(one_write(frames))
                        got = server.logs(len(expected))
                        # The server answers every stream; nothing else is read.
                    self.assertEqual(got, {f'/{i}': log for i, log in expected.items()})
            self.assertIsNone(server.proc.poll())
        finally:
            server.stop()



@unittest.skipUnless(h2 is not None and http2_written(), 'needs python3-h2 and http2')
class StreamsOfOneReadKeepTheirOrder(unittest.TestCase):
    def test_cases(self):
        server = Server(ACROSS_SERVER)
        try:
            for name, frames, expected in ACROSS_CASES:
                with self.subTest(name):
                    with socket.create_connection(('127.0.0.1', server.port)) as sock:
                        sock.sendall(one_write(frames))
                        got = server.logs(1)
                    self.assertEqual(got, {'all': expected})
            self.assertIsNone(server.proc.poll())
        finally:
            server.stop()


if __name__ == '__main__':
    unittest.main()
