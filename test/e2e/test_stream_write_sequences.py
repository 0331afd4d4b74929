"""Ordinary write calls on every kind of writable stream, checked at a peer
written elsewhere: Python's socket and ssl modules (TCP, local-domain
socket, TLS, HTTP/1 and HTTP/2 servers reading request bodies, the latter
with python3-h2), curl (HTTP/1 responses), nghttp (HTTP/2 responses), cat
(a child's standard input), Python reading a pipe (standard output), a
file and Python's gzip (file and compression streams). write_sequences.js
plays the calls; the bytes a sequence must deliver are computed there with
Buffer.from per chunk, and what arrived is read here from the peer.

WriteCrashCases holds the sequences that once ended the process; WriteFuzz
plays seeded random sequences of 2 to 8 calls (writes of empty and short
strings in every encoding, lone surrogates, a few long strings, empty and
short Buffers and views, views over detached memory, cork, uncork,
setDefaultEncoding, a turn of the loop between calls, end; on sockets and
HTTP/2 streams, also before they are ready). CI plays fixed seeds. To play
more by hand:

  VORN_WRITE_SEEDS=1-2000 VORN_WRITE_KINDS=tcp,tls \\
      python3 -m unittest -v test_stream_write_sequences.WriteFuzz

(VORN_WRITE_SEEDS takes a range or a comma list; VORN_WRITE_KINDS
defaults to every kind.) A failure names the kind, the seed and the calls;
the same seed plays the same calls again.
"""
import gzip
import json
import os
import random
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from http2_peer_tools import h2
from tls_fixtures import openssl
from vorn_e2e import VORN

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, 'write_sequences.js')
CURL = shutil.which('curl')
NGHTTP = shutil.which('nghttp')

# What each kind of writable offers: setDefaultEncoding (the HTTP/1
# messages have none), and whether writes may come before it is ready
# (before the socket connects, before an HTTP/2 response is begun).
KINDS = {
    'tcp': {'encoding': True, 'early': True},
    'unix': {'encoding': True, 'early': True},
    'tls': {'encoding': True, 'early': True},
    'pipe': {'encoding': True, 'early': False},
    'child': {'encoding': True, 'early': False},
    'file': {'encoding': True, 'early': False},
    'zlib': {'encoding': True, 'early': False},
    'http1-server': {'encoding': False, 'early': False, 'length': True},
    'http1-server-chunked': {'encoding': False, 'early': False},
    'http1-client': {'encoding': False, 'early': False, 'length': True},
    'http1-client-chunked': {'encoding': False, 'early': False},
    'http2-server': {'encoding': True, 'early': True},
    'http2-client': {'encoding': True, 'early': True},
}

ENCODINGS = ['utf8', 'utf-8', 'ucs2', 'utf16le', 'latin1', 'binary', 'ascii',
             'base64', 'base64url', 'hex']
STRINGS = ['', '', 'a', 'ab', 'é', 'ÿ', '\u0100', '€', '\ud800', '\udc00',
           'a\udbff', '\U0001F600', 'zz', '0g', 'YQ==', 'YWJj', '-_', '\x00']


def random_chunk(rng):
    """A chunk description for write_sequences.js: a string with or without
    an encoding, or bytes in one of the shapes a view can take."""
    if rng.random() < 0.55:
        chunk = {'s': rng.choice(STRINGS)}
        if rng.random() < 0.7:
            chunk['e'] = rng.choice(ENCODINGS)
        if rng.random() < 0.05:
            # Past what is encoded on the stack, and past the length up to
            # which UTF-8 storage is estimated rather than counted.
            chunk['s'] = (chunk['s'] or 'q') * rng.choice([9000, 70000])
        return chunk
    shape = rng.choice(['b', 'b', 'u', 'o', 'z', 'd'])
    if shape in ('z', 'd'):
        return {shape: True}
    length = rng.randint(1 if shape == 'o' else 0, 3)
    return {shape: bytes(rng.randrange(256) for _ in range(length)).hex()}


def random_sequence(kind, seed):
    rng = random.Random(f'{kind}/{seed}')
    offers = KINDS[kind]
    choices = ['write'] * 6 + ['cork', 'uncork', 'wait']
    if offers['encoding']:
        choices.append('encoding')
    calls = []
    for _ in range(rng.randint(2, 8) - 1):
        op = rng.choice(choices)
        if op == 'write':
            calls.append(['write', random_chunk(rng)])
        elif op == 'encoding':
            calls.append(['encoding', rng.choice(ENCODINGS)])
        else:
            calls.append([op])
    if rng.random() < 0.5:
        calls.append(['end', random_chunk(rng) if rng.random() < 0.6 else None])
    else:
        calls.append(['write', random_chunk(rng)])
    early = offers['early'] and rng.random() < 0.4
    if kind == 'tls' and early and not any(
            c[0] == 'write' or (c[0] == 'end' and c[1]) for c in calls):
        # A TLS client that ends before its handshake, with nothing
        # written, closes during the handshake, which its peer reports as
        # an error: that is no write sequence.
        calls.insert(0, ['write', {'s': ''}])
    return {'calls': calls, 'early': early}


def seeds_from_environment(default):
    text = os.environ.get('VORN_WRITE_SEEDS')
    if not text:
        return default
    if '-' in text:
        first, last = text.split('-')
        return list(range(int(first), int(last) + 1))
    return [int(s) for s in text.split(',')]


def chunked_body(reader):
    """Decodes a chunked body, failing on any framing fault."""
    body = b''
    while True:
        size_line = reader.readline()
        size = int(size_line.split(b';')[0], 16)
        if size == 0:
            if reader.readline() != b'\r\n':
                raise AssertionError('no blank line after the last chunk')
            return body
        body += reader.read(size)
        if reader.read(2) != b'\r\n':
            raise AssertionError(f'chunk of {size} bytes not followed by CRLF')


def read_if_there(path):
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        return f.read()


def read_h2_request_body(conn):
    """Serves one HTTP/2 connection: the body of its one request, answered
    once it ends; returns when the client closes the connection."""
    connection = h2.connection.H2Connection(
        config=h2.config.H2Configuration(client_side=False))
    connection.initiate_connection()
    conn.sendall(connection.data_to_send())
    body, ended = b'', False
    while True:
        data = conn.recv(65536)
        if not data:
            if not ended:
                raise AssertionError('the client left before its request ended')
            return body
        for event in connection.receive_data(data):
            if isinstance(event, h2.events.DataReceived):
                body += event.data
                connection.acknowledge_received_data(
                    event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded):
                ended = True
                connection.send_headers(event.stream_id, [(':status', '200')],
                                        end_stream=True)
        conn.sendall(connection.data_to_send())


class Received:
    """What a peer got, one entry per sequence in the order they ran."""

    def __init__(self):
        self.items = []
        self.lock = threading.Lock()

    def add(self, data):
        with self.lock:
            self.items.append(data)


def serve(listener, handle, received):
    """Accepts connections on `listener` one after the other and stores what
    `handle` makes of each, until the returned stop() is called."""
    stopping = threading.Event()
    listener.settimeout(0.05)

    def loop():
        while not stopping.is_set():
            try:
                conn, _ = listener.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(30)
                try:
                    received.add(handle(conn))
                except Exception as err:  # reported with the sequence
                    received.add(err)
    thread = threading.Thread(target=loop, daemon=True)
    thread.start()

    def stop():
        stopping.set()
        thread.join(30)
        listener.close()
    return stop


def read_to_end(conn):
    data = b''
    while True:
        piece = conn.recv(65536)
        if not piece:
            return data
        data += piece


def read_request_body(conn):
    reader = conn.makefile('rb')
    headers = {}
    reader.readline()
    while True:
        line = reader.readline()
        if line in (b'\r\n', b''):
            break
        name, _, value = line.decode().partition(':')
        headers[name.strip().lower()] = value.strip()
    if headers.get('transfer-encoding') == 'chunked':
        body = chunked_body(reader)
    else:
        body = reader.read(int(headers.get('content-length', '0')))
    conn.sendall(b'HTTP/1.1 200 OK\r\ncontent-length: 0\r\nconnection: close\r\n\r\n')
    return body


class Player:
    """Plays sequences of one kind against its peer. play() returns the
    driver's status (0, or what went wrong), its stderr, and for each
    sequence (expected bytes, bytes the peer received)."""

    def __init__(self, tmp, cert):
        self.tmp = tmp
        self.cert = cert

    def driver(self, job, **popen):
        path = os.path.join(job['dir'], 'job.json')
        with open(path, 'w') as f:
            json.dump(job, f)
        return subprocess.Popen([VORN, DRIVER, path], stderr=subprocess.PIPE,
                                **popen)

    def finish(self, proc, timeout=60):
        try:
            _, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            _, err = proc.communicate()
        return proc.returncode, err.decode(errors='replace')

    def play(self, kind, sequences):
        work = tempfile.mkdtemp(dir=self.tmp)
        job = {'kind': kind.replace('-chunked', ''), 'dir': work,
               'sequences': sequences, 'length': 'length' in KINDS[kind]}
        method = getattr(self, 'play_' + job['kind'].replace('-', '_'),
                         self.play_files)
        status, err, received = method(job)
        results = []
        for index in range(len(sequences)):
            expected_path = os.path.join(work, f'expected-{index}')
            expected = read_if_there(expected_path)
            got = received[index] if index < len(received) else None
            results.append((expected, got))
        return status, err, results

    def play_listening(self, job, listener, handle):
        received = Received()
        stop = serve(listener, handle, received)
        proc = self.driver(job)
        status, err = self.finish(proc)
        stop()
        return status, err, received.items

    def play_tcp(self, job):
        listener = socket.create_server(('127.0.0.1', 0))
        job['port'] = listener.getsockname()[1]
        return self.play_listening(job, listener, read_to_end)

    def play_unix(self, job):
        job['path'] = os.path.join(job['dir'], 's.sock')
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(job['path'])
        listener.listen()
        return self.play_listening(job, listener, read_to_end)

    def play_tls(self, job):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert['cert'], self.cert['key'])
        listener = socket.create_server(('127.0.0.1', 0))
        job['port'] = listener.getsockname()[1]

        def handle(conn):
            with context.wrap_socket(conn, server_side=True,
                                     suppress_ragged_eofs=True) as secure:
                return read_to_end(secure)
        return self.play_listening(job, listener, handle)

    def play_http1_client(self, job):
        listener = socket.create_server(('127.0.0.1', 0))
        job['port'] = listener.getsockname()[1]
        return self.play_listening(job, listener, read_request_body)

    def play_http2_client(self, job):
        listener = socket.create_server(('127.0.0.1', 0))
        job['port'] = listener.getsockname()[1]
        return self.play_listening(job, listener, read_h2_request_body)

    def play_pipe(self, job):
        # Standard output is one stream per process: one process each.
        received = []
        for index, sequence in enumerate(job['sequences']):
            one = dict(job, sequences=[sequence], first=index)
            proc = self.driver(one, stdout=subprocess.PIPE)
            try:
                out, err = proc.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
            received.append(out)
            if proc.returncode != 0:
                return proc.returncode, err.decode(errors='replace'), received
        return 0, '', received

    def play_files(self, job):
        proc = self.driver(job)
        status, err = self.finish(proc)
        received = []
        for index in range(len(job['sequences'])):
            path = os.path.join(job['dir'], f'got-{index}')
            if not os.path.exists(path):
                break
            with open(path, 'rb') as f:
                data = f.read()
            if job['kind'] == 'zlib':
                try:
                    data = gzip.decompress(data)
                except Exception as err_:
                    data = err_
            received.append(data)
        return status, err, received

    def start_server(self, job):
        proc = self.driver(job, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = proc.stdout.readline()
        if not line:
            status, err = self.finish(proc)
            return proc, None, status, err
        return proc, int(line), None, None

    def play_http1_server(self, job):
        proc, port, status, err = self.start_server(job)
        if port is None:
            return status, err, []
        args = []
        for index in range(len(job['sequences'])):
            args += [f'http://127.0.0.1:{port}/{index}', '-o',
                     os.path.join(job['dir'], f'got-{index}')]
        peer = subprocess.run([CURL, '-sS', '--max-time', '20', *args],
                              capture_output=True, timeout=60)
        status, err = self.finish(proc)
        received = []
        for index in range(len(job['sequences'])):
            path = os.path.join(job['dir'], f'got-{index}')
            received.append(read_if_there(path))
        if peer.returncode != 0 and status == 0:
            err += 'curl: ' + peer.stderr.decode(errors='replace')
            status = f'curl status {peer.returncode}'
        return status, err, received

    def play_http2_server(self, job):
        proc, port, status, err = self.start_server(job)
        if port is None:
            return status, err, []
        received, failure = [], ''
        for index in range(len(job['sequences'])):
            peer = subprocess.run([NGHTTP, f'http://127.0.0.1:{port}/{index}'],
                                  capture_output=True, timeout=60)
            received.append(peer.stdout)
            if peer.returncode != 0 and not failure:
                failure = f'nghttp status {peer.returncode} at sequence {index}: ' + \
                    peer.stdout.decode(errors='replace') + \
                    peer.stderr.decode(errors='replace')
            if proc.poll() is not None:
                break
        status, err = self.finish(proc)
        if failure and status == 0:
            status, err = failure, err + failure
        return status, err, received


class SequenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='vorn-writes-')
        key, cert = (os.path.join(cls.tmp, n) for n in ('key.pem', 'cert.pem'))
        openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt',
                'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', key,
                '-out', cert, '-days', '2', '-subj', '/CN=localhost')
        cls.cert = {'key': key, 'cert': cert}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def check(self, kind, sequences, seeds=None):
        """Plays `sequences` on `kind` and fails with the sequence (and its
        seed) that crashed or delivered other bytes than it wrote."""
        if kind.startswith('http1-server') and not CURL:
            self.skipTest('curl is missing')
        if kind == 'http2-server' and not NGHTTP:
            self.skipTest('nghttp is missing')
        if kind == 'http2-client' and not h2:
            self.skipTest('python3-h2 is missing')
        status, err, results = Player(self.tmp, self.cert).play(kind, sequences)

        def describe(index):
            seed = f' seed {seeds[index]}' if seeds else ''
            return (f'{kind}{seed}: early={sequences[index]["early"]} '
                    f'calls={json.dumps(sequences[index]["calls"])}')
        if status != 0:
            started = [int(line.split()[1]) for line in err.splitlines()
                       if line.startswith('sequence ')]
            where = describe(started[-1]) if started else kind
            self.fail(f'{where}\nended with {status}:\n{err[-3000:]}')
        for index, (expected, got) in enumerate(results):
            if isinstance(got, Exception):
                self.fail(f'{describe(index)}\nthe peer failed: {got!r}')
            self.assertEqual(got, expected, describe(index))


def case(*calls, early=False):
    return {'calls': [list(c) for c in calls], 'early': early}


AB, CD = {'b': b'ab'.hex()}, {'b': b'cd'.hex()}
# Writes whose string chunks encode to no bytes, in a batch with a Buffer.
CORKED = [
    case(['cork'], ['write', AB], ['write', {'s': ''}], ['uncork']),
    case(['cork'], ['write', AB], ['write', {'s': 'a', 'e': 'hex'}], ['uncork']),
    case(['cork'], ['write', AB], ['write', {'s': '\ud800', 'e': 'hex'}],
         ['uncork']),
    case(['cork'], ['write', AB], ['end']),
    case(['write', AB], ['write', {'s': '', 'e': 'latin1'}], ['end'], early=True),
]
# A write, then a write and the end in one later turn.
LATER_TURN = [case(['write', AB], ['wait'], ['write', CD], ['end'])]


class WriteCrashCases(SequenceTest):
    """Sequences that once ended the process with a segmentation fault."""

    def test_batches_of_empty_strings_on_sockets_and_pipes(self):
        for kind in ('tcp', 'unix', 'tls', 'pipe', 'child'):
            with self.subTest(kind=kind):
                self.check(kind, [s for s in CORKED
                                  if not s['early'] or KINDS[kind]['early']])

    def test_http1_content_length_body_finished_in_a_later_turn(self):
        for kind in ('http1-server', 'http1-client'):
            with self.subTest(kind=kind):
                self.check(kind, LATER_TURN + CORKED[:3])

    def test_http2_writes_before_the_response(self):
        self.check('http2-server', [
            case(['write', AB], ['write', CD], ['write', {'s': 'a', 'e': 'hex'}],
                 early=True),
            case(['write', AB], ['write', CD], ['write', {'s': ''}]),
        ])


# Fixed seeds for CI: about a dozen sequences per kind keeps the whole
# fuzzer to seconds.
CI_SEEDS = list(range(1, 13))


class WriteFuzz(SequenceTest):
    def test_random_sequences(self):
        seeds = seeds_from_environment(CI_SEEDS)
        wanted = os.environ.get('VORN_WRITE_KINDS')
        kinds = wanted.split(',') if wanted else list(KINDS)
        for kind in kinds:
            with self.subTest(kind=kind):
                # Pipes cost a process per sequence.
                chosen = seeds[:6] if kind == 'pipe' and not wanted else seeds
                self.check(kind, [random_sequence(kind, s) for s in chosen], chosen)


if __name__ == '__main__':
    unittest.main()
