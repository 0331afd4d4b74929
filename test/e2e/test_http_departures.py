"""Peers that leave an HTTP/1 exchange early, over loopback, with Python
sockets (plain and TLS) as the peers. A vorn server whose client ends its
side before an answer aborts the unanswered requests, ends the connection
after the answers already complete, and never reports an answer it could
not deliver as finished; with allowHalfOpen it answers first. A vorn
client whose server leaves early reports the cut response and the request
body that never went out."""
import json
import os
import select
import socket
import ssl
import subprocess
import threading
import time
import unittest

from http2_peer_tools import h2, http2_written
from tls_fixtures import WithPki
from vorn_e2e import VORN, start_server

# A JSON line for each request the handler sees, and one with its events
# once both it and its response closed. The path says how the handler answers: /now at once, /never not at all,
# /on-end when its socket reports the peer's end, after the server saw it;
# /cut with a body its socket is destroyed under. /read... reads its body
# to the end, listens for 'error' and never answers; /read-timeout also
# lets its socket time out, which destroys it.
SERVER = r"""
const [kind, options, cert, key] = process.argv.slice(1);
const opts = JSON.parse(options);
if (kind === 'https') {
  const fs = require('fs');
  opts.cert = fs.readFileSync(cert);
  opts.key = fs.readFileSync(key);
}
const server = require(kind).createServer(opts, (req, res) => {
  console.log(JSON.stringify({ request: req.url }));
  const log = [];
  let closes = 0;
  const closed = () => {
    // Once both closed; anything after them would come within a turn or two.
    if (++closes === 2) {
      setImmediate(() => setImmediate(() => console.log(JSON.stringify({ url: req.url, log }))));
    }
  };
  req.on('aborted', () => log.push('aborted'));
  req.on('close', () => { log.push('req close'); closed(); });
  res.on('finish', () => log.push('finish'));
  res.on('close', () => {
    log.push(`res close finished=${res.writableFinished}`);
    closed();
  });
  if (req.url === '/never') return;
  req.resume();
  if (req.url.startsWith('/read')) {
    req.on('end', () => log.push('end'));
    req.on('error', (e) => log.push(`req error ${e.code} ${e.message}`));
    if (req.url === '/read-timeout') req.socket.setTimeout(50);
    return;
  }
  if (req.url === '/now') res.end('now');
  else if (req.url === '/on-end') req.socket.once('end', () => res.end('on-end'));
  else if (req.url === '/cut') {
    // More than a peer that does not read lets through, then the server
    // gives up on the connection.
    res.end(Buffer.alloc(16 << 20));
    setImmediate(() => req.socket.destroy());
  }
});
server.on('clientError', (e, socket) => {
  console.log(JSON.stringify({ clientError: e.code }));
  socket.destroy();
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""


def get(path):
    return b'GET /%s HTTP/1.1\r\nHost: x\r\n\r\n' % path.encode()


class Lines:
    """The server's JSON lines, taken by kind: `take(key, count)` waits up
    to 20 seconds for `count` lines holding `key` and keeps the others."""

    def __init__(self, proc):
        self.proc = proc
        self.kept = []
        self.partial = b''

    def take(self, key, count):
        end = time.monotonic() + 20
        fd = self.proc.stdout.fileno()
        while sum(key in e for e in self.kept) < count:
            left = max(0, end - time.monotonic())
            if not select.select([fd], [], [], left)[0]:
                raise AssertionError(f'waiting for {key}: only {self.kept} from the server')
            # Unbuffered, so that select sees every line not yet taken.
            data = os.read(fd, 65536)
            if not data:
                raise AssertionError(f'server ended after {self.kept}: '
                                     f'{self.proc.stderr.read().decode()}')
            *lines, self.partial = (self.partial + data).split(b'\n')
            self.kept += [json.loads(line) for line in lines]
        taken = [e for e in self.kept if key in e][:count]
        self.kept = [e for e in self.kept if e not in taken]
        return taken


def read_to_end(sock):
    data = b''
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return data
        data += chunk


def read_until(sock, suffix):
    got = b''
    while not got.endswith(suffix):
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError(f'connection ended after {got!r}')
        got += chunk
    return got


def sorted_close(log):
    """A log with its 'req close' moved last, as the test compares them."""
    return [e for e in log if e != 'req close'] + ['req close'] * log.count('req close')


def answer_bodies(data):
    """The bodies of the Content-Length answers in `data`, in order."""
    bodies = []
    while data:
        head, _, rest = data.partition(b'\r\n\r\n')
        length = next(int(line.split(b':')[1]) for line in head.split(b'\r\n')
                      if line.lower().startswith(b'content-length:'))
        bodies.append(rest[:length])
        data = rest[length:]
    return bodies


class ServerSide:
    KIND = 'http'

    def server(self, **options):
        args = [self.KIND, json.dumps(options)]
        if self.KIND == 'https':
            args += [self.pki.good['cert'], self.pki.good['key']]
        proc, port = start_server(self, '-e', SERVER, *args)
        return Lines(proc), port

    def connect(self, port):
        sock = socket.create_connection(('127.0.0.1', port), timeout=20)
        if self.KIND == 'https':
            ctx = ssl.create_default_context(cafile=self.pki.ca['cert'])
            sock = ctx.wrap_socket(sock, server_hostname='localhost')
        self.addCleanup(sock.close)
        return sock

    def leave(self, sock, how):
        """'half': ends the sending side and returns what came back before
        the server ended the connection; 'close': closes at once."""
        if how == 'close':
            sock.close()
            return None
        # Below TLS, so the server sees the end of the stream without a
        # close_notify first, as when a client process goes away.
        socket.socket.shutdown(sock, socket.SHUT_WR)
        return read_to_end(sock)


class Departures(ServerSide):

    def test_requests_unanswered_when_the_client_leaves(self):
        now = ['finish', 'res close finished=true', 'req close']
        aborted = ['aborted', 'res close finished=false', 'req close']
        unanswered = ['res close finished=false', 'req close']
        # Read to its end, but its exchange is cut: an error all the same.
        read = ['end', 'res close finished=false', 'req error ECONNRESET aborted', 'req close']
        cases = [
            # (bytes sent, answer read before leaving, how, expected logs)
            (get('never'), b'', 'half', {'/never': aborted}),
            (get('never'), b'', 'close', {'/never': aborted}),
            # Answered only when the socket reports the end: too late.
            (get('on-end'), b'', 'half', {'/on-end': unanswered}),
            # The complete answer goes out; the one after it is aborted.
            (get('now') + get('never'), b'now', 'half', {'/now': now, '/never': aborted}),
            (get('now') + get('on-end'), b'now', 'close', {'/now': now, '/on-end': unanswered}),
            # A complete answer queued behind an unanswered one never goes out.
            (get('never') + get('now'), b'', 'half', {'/never': aborted, '/now': unanswered}),
            (get('read'), b'', 'half', {'/read': read}),
            (get('read'), b'', 'close', {'/read': read}),
            (get('now') + get('read'), b'now', 'close', {'/now': now, '/read': read}),
        ]
        for sent, first, how, logs in cases:
            with self.subTest(sent=sent, how=how):
                proc, port = self.server()
                sock = self.connect(port)
                sock.sendall(sent)
                # Every request reached its handler, and the first answer
                # is surely complete, when the end comes.
                self.assertEqual(proc.take('request', len(logs)), [{'request': url} for url in logs])
                if first:
                    read_until(sock, first)
                rest = self.leave(sock, how)
                if how == 'half':
                    # The server ended the connection with nothing more.
                    self.assertEqual(rest, b'')
                found = proc.take('log', len(logs))
                self.assertEqual({e.get('url'): sorted_close(e['log']) for e in found}, logs)

    def test_request_read_to_its_end_is_aborted_by_a_timeout(self):
        # The client stays; the server's own timeout ends the connection.
        proc, port = self.server()
        sock = self.connect(port)
        sock.sendall(get('read-timeout'))
        log = proc.take('log', 1)[0]['log']
        self.assertEqual(sorted_close(log), ['end', 'res close finished=false',
                                             'req error ECONNRESET aborted', 'req close'])
        self.assertEqual(read_to_end(sock), b'')

    def test_answer_cut_by_destroy_is_not_finished(self):
        proc, port = self.server()
        sock = self.connect(port)
        sock.sendall(get('cut'))
        log = proc.take('log', 1)[0]['log']
        self.assertEqual(sorted_close(log), ['res close finished=false', 'req close'])

    def test_half_open_server_answers_after_the_end(self):
        proc, port = self.server(allowHalfOpen=True)
        sock = self.connect(port)
        sock.sendall(get('now') + get('on-end'))
        proc.take('request', 2)
        got = self.leave(sock, 'half')
        self.assertEqual(answer_bodies(got), [b'now', b'on-end'])
        found = {e['url']: e['log'] for e in proc.take('log', 2)}
        self.assertIn('res close finished=true', found['/on-end'])
        self.assertNotIn('aborted', found['/on-end'])


class HttpDepartures(Departures, unittest.TestCase):
    KIND = 'http'

    def test_client_leaving_mid_body(self):
        cases = [
            ('never', ['aborted', 'res close finished=false', 'req close']),
            # Answered before its body came in whole: the body is cut all
            # the same.
            ('now', ['finish', 'res close finished=true', 'aborted', 'req close']),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                proc, port = self.server()
                sock = self.connect(port)
                sock.sendall(b'POST /%s HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc'
                             % path.encode())
                self.assertEqual(proc.take('request', 1), [{'request': '/' + path}])
                if path == 'now':
                    read_until(sock, b'now')
                self.leave(sock, 'half')
                self.assertEqual(proc.take('clientError', 1),
                                 [{'clientError': 'HPE_INVALID_EOF_STATE'}])
                self.assertEqual(sorted_close(proc.take('log', 1)[0]['log']), expected)


class HttpsDepartures(WithPki, Departures, unittest.TestCase):
    KIND = 'https'


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class Http2CompatDepartures(ServerSide, unittest.TestCase):
    """The request/response API over HTTP/2, whose client (python3-h2)
    resets the stream or closes the connection before the answer, with the
    request's body unread or read to its end."""
    KIND = 'http2'

    def test_stream_cut_before_the_answer(self):
        for path, how in [(p, h) for p in ['/never', '/read'] for h in ['reset', 'close']]:
            with self.subTest(path=path, how=how):
                proc, port = self.server()
                sock = socket.create_connection(('127.0.0.1', port), timeout=20)
                self.addCleanup(sock.close)
                conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
                conn.initiate_connection()
                conn.send_headers(1, [(':method', 'GET'), (':scheme', 'http'),
                                      (':authority', 'x'), (':path', path)], end_stream=True)
                sock.sendall(conn.data_to_send())
                self.assertEqual(proc.take('request', 1), [{'request': path}])
                if how == 'reset':
                    conn.reset_stream(1, h2.errors.ErrorCodes.CANCEL)
                    sock.sendall(conn.data_to_send())
                else:
                    sock.close()
                log = proc.take('log', 1)[0]['log']
                # Never 'finish': nothing was answered. A request read to
                # its end lives as long as its stream, so it is aborted too.
                # A cancelled stream is no error; a closed connection may be
                # a reset (our SETTINGS unread), which its listener sees.
                errors = [e for e in log if e.startswith('req error')]
                self.assertLessEqual(set(errors), {'req error ECONNRESET read ECONNRESET'})
                if how == 'reset':
                    self.assertEqual(errors, [])
                read = ['end'] if path == '/read' else []
                self.assertEqual(sorted_close([e for e in log if e not in errors]),
                                 read + ['aborted', 'res close finished=false', 'req close'])


# A vorn client whose server (a Python socket) answers `reply`, then
# leaves; it prints what its request and response reported.
CLIENT = r"""
const http = require('http');
const [port, body] = process.argv.slice(1);
const log = [];
const options = { port: +port, host: '127.0.0.1', method: 'POST',
                  headers: { 'content-length': 2 * body.length } };
const req = http.request(options, (res) => {
  log.push(`response ${res.statusCode}`);
  res.on('data', (d) => log.push(`data ${d}`));
  res.on('end', () => log.push(`end complete=${res.complete}`));
  res.on('aborted', () => log.push('aborted'));
  res.on('error', (e) => log.push(`res error ${e.code}`));
  res.on('close', () => log.push(`res close complete=${res.complete}`));
});
req.write(body);
req.on('error', (e) => log.push(`req error ${e.code}`));
req.on('finish', () => log.push('req finish'));
// The second half of the body goes when the server has left.
req.on('socket', (s) => s.on('end', () => req.end(body)));
req.on('close', () => {
  log.push(`req close finished=${req.writableFinished}`);
  setTimeout(() => console.log(JSON.stringify(log)), 50);
});
"""


class ClientSeesServerLeave(unittest.TestCase):
    def exchange(self, reply, how):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        received = []

        def serve():
            conn, _ = listener.accept()
            with conn:
                data = b''
                while not data.endswith(b'abc'):
                    data += conn.recv(4096)
                conn.sendall(reply)
                if how == 'half':
                    conn.shutdown(socket.SHUT_WR)
                    received.append(read_to_end(conn))
        thread = threading.Thread(target=serve)
        thread.start()
        proc = subprocess.run([VORN, '-e', CLIENT, str(listener.getsockname()[1]), 'abc'],
                              capture_output=True, timeout=30)
        thread.join()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        data = received[0] if received else b''
        return json.loads(proc.stdout), data

    def test_cut_exchanges(self):
        cut = ['aborted', 'res error ECONNRESET', 'res close complete=false']
        cases = [
            (b'', ['req error ECONNRESET', 'req close finished=false']),
            (b'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc',
             ['response 200', 'data abc', *cut]),
            (b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n',
             ['response 200', 'data abc', *cut]),
            (b'HTTP/1.1 200 OK\r\nContent-Len',
             ['req error HPE_INVALID_EOF_STATE', 'req close finished=false']),
        ]
        for reply, expected in cases:
            for how in ['half', 'close']:
                with self.subTest(reply=reply, how=how):
                    log, received = self.exchange(reply, how)
                    # The request's close comes among the response's events.
                    self.assertNotIn('req finish', log)
                    self.assertIn('req close finished=false', log)
                    self.assertEqual([e for e in log if not e.startswith('req close')],
                                     [e for e in expected if not e.startswith('req close')])
                    # The body's second half was never sent.
                    self.assertEqual(received, b'')


if __name__ == '__main__':
    unittest.main()
