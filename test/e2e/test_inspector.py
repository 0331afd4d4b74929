"""The debugger server against peers nobody here wrote: Python's websockets
library as a protocol client (it checks the accept key and the frame rules
itself), curl for the discovery documents, and raw sockets for the bad-input
table. Every row of that table must end in a 400 answer or a dropped
connection while the server keeps serving."""
import asyncio
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from inspector_client import BANNER, IDLE, Inspected, websockets
from vorn_e2e import VORN

UUID_V4 = re.compile(
    r'^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$')


def raw_exchange(port, data, pause=0.0, pieces=None):
    """Sends bytes (in pieces when asked) and returns everything the server
    writes until it closes the connection, or None if it stays open."""
    with socket.create_connection(('127.0.0.1', port), timeout=10) as sock:
        for piece in pieces or [data]:
            sock.sendall(piece)
            time.sleep(pause)
        received = b''
        sock.settimeout(5)
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return received
                received += chunk
        except socket.timeout:
            return None
        except ConnectionResetError:
            return received


def masked_frame(opcode_byte, payload, mask=b'\x01\x02\x03\x04',
                 masked=True, length_override=None):
    length = len(payload) if length_override is None else length_override
    head = bytes([opcode_byte])
    bit = 0x80 if masked else 0
    if length <= 125:
        head += bytes([bit | length])
    elif length <= 0xffff:
        head += bytes([bit | 126]) + struct.pack('>H', length)
    else:
        head += bytes([bit | 127]) + struct.pack('>Q', length)
    if not masked:
        return head + payload
    body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    return head + mask + body


def upgrade_request(target, key='dGhlIHNhbXBsZSBub25jZQ==', host='localhost',
                    extra=''):
    lines = ['GET /%s HTTP/1.1' % target, 'Host: %s' % host,
             'Upgrade: websocket', 'Connection: Upgrade']
    if key is not None:
        lines.append('Sec-WebSocket-Key: %s' % key)
    lines.append('Sec-WebSocket-Version: 13')
    if extra:
        lines.append(extra)
    return ('\r\n'.join(lines) + '\r\n\r\n').encode()


def open_websocket(port, target):
    sock = socket.create_connection(('127.0.0.1', port), timeout=10)
    sock.sendall(upgrade_request(target))
    answer = b''
    while b'\r\n\r\n' not in answer:
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError('closed during upgrade: %r' % answer)
        answer += chunk
    assert answer.startswith(b'HTTP/1.1 101'), answer
    return sock


def read_until_closed(sock, timeout=5):
    sock.settimeout(timeout)
    data = b''
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data, True
            data += chunk
    except socket.timeout:
        return data, False
    except ConnectionResetError:
        return data, True


async def ws_call(url, messages, **kwargs):
    async with websockets.connect(url, max_size=None, **kwargs) as ws:
        answers = []
        for message in messages:
            await ws.send(json.dumps(message))
            while True:
                answer = json.loads(await asyncio.wait_for(ws.recv(), 10))
                if answer.get('id') == message['id']:
                    answers.append(answer)
                    break
        return answers


class DiscoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vorn = Inspected('--inspect=127.0.0.1:0',
                             script_name='we"ird\\name.js')

    @classmethod
    def tearDownClass(cls):
        cls.vorn.close()

    def test_banner_shows_the_bound_port_and_a_v4_uuid(self):
        self.assertEqual(self.vorn.host, '127.0.0.1')
        self.assertNotEqual(self.vorn.port, 0)
        self.assertRegex(self.vorn.target, UUID_V4)
        self.vorn.wait_stderr(re.compile(rb'For help, see: [^\n]+\n'))

    def test_list_is_the_same_for_every_spelling(self):
        lists = []
        for path in ['/json', '/json/', '/json/list', '/JSON/LIST']:
            head, body = self.vorn.get(path)
            self.assertTrue(head.startswith('HTTP/1.0 200 OK'), head)
            self.assertIn('Content-Type: application/json; charset=UTF-8',
                          head)
            self.assertIn('Content-Length: %d' % len(body), head)
            lists.append(json.loads(body))
        for other in lists[1:]:
            self.assertEqual(other, lists[0])
        [target] = lists[0]
        self.assertEqual(target['id'], self.vorn.target)
        self.assertEqual(target['type'], 'vorn')
        self.assertEqual(target['webSocketDebuggerUrl'],
                         'ws://127.0.0.1:%d/%s' % (self.vorn.port,
                                                   self.vorn.target))
        # The quote and backslash of the path survive, escaped.
        self.assertEqual(target['title'], self.vorn.path)
        self.assertEqual(target['url'], 'file://' + self.vorn.path)

    def test_version_and_protocol_documents(self):
        head, body = self.vorn.get('/json/version')
        self.assertTrue(head.startswith('HTTP/1.0 200 OK'), head)
        version = json.loads(body)
        self.assertEqual(version['Protocol-Version'], '1.1')
        self.assertTrue(version['Browser'].startswith('vorn.js/v'))
        head, body = self.vorn.get('/json/protocol')
        protocol = json.loads(body)
        self.assertEqual(protocol['version'], {'major': '1', 'minor': '0'})
        served = sorted(
            name[:-5] for name in os.listdir(os.path.join(
                os.path.dirname(__file__), '..', '..', 'src', 'inspector',
                'domains')) if name.endswith('.json'))
        self.assertEqual(sorted(d['domain'] for d in protocol['domains']),
                         served)

    def test_unknown_paths_are_refused(self):
        for path in ['/jsonx', '/json/listx', '/json?x', '/', '/json/nope']:
            head, _ = self.vorn.get(path)
            self.assertTrue(head.startswith('HTTP/1.0 400 Bad Request'),
                            (path, head))


class WebSocketTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vorn = Inspected('--inspect=127.0.0.1:0')

    @classmethod
    def tearDownClass(cls):
        cls.vorn.close()

    def test_protocol_client_gets_answers(self):
        answers = asyncio.run(ws_call(self.vorn.ws_url, [
            {'id': 1, 'method': 'Nope.nothing'},
            {'id': 2, 'method': 'Runtime.evaluate',
             'params': {'expression': '1'}},
            {'id': 3, 'method': 'VornRuntime.enable'},
        ]))
        self.assertEqual(answers[0]['error']['code'], -32601)
        self.assertEqual(answers[0]['error']['message'],
                         "'Nope.nothing' wasn't found")
        # The engine's domains and the runtime's own both answer.
        self.assertEqual(answers[1]['result']['result']['value'], 1)
        self.assertEqual(answers[2], {'id': 3, 'result': {}})
        self.vorn.wait_stderr(re.compile(rb'Debugger attached.\n'))

    def test_messages_that_are_no_commands_get_errors(self):
        async def exchange():
            async with websockets.connect(self.vorn.ws_url) as ws:
                answers = []
                for text in ['not json', '[1, 2]', '{"id": "x"}',
                             '{"id": 4}', '{"id": 5, "method": 7}',
                             '"a string"', '{"id": 6, "method": "A.b", '
                             '"params": 3}']:
                    await ws.send(text)
                    answers.append(json.loads(
                        await asyncio.wait_for(ws.recv(), 10)))
                await ws.send(json.dumps({'id': 9, 'method': 'A.b'}))
                last = json.loads(await asyncio.wait_for(ws.recv(), 10))
                return answers, last
        answers, last = asyncio.run(exchange())
        for answer in answers:
            self.assertIn('error', answer)
            self.assertLess(answer['error']['code'], -32000)
        self.assertEqual(last['id'], 9)
        self.assertIsNone(self.vorn.proc.poll())

    def test_two_clients_on_one_target(self):
        async def both():
            async with websockets.connect(self.vorn.ws_url) as first, \
                    websockets.connect(self.vorn.ws_url) as second:
                await first.send(json.dumps({'id': 7, 'method': 'A.b'}))
                await second.send(json.dumps({'id': 8, 'method': 'C.d'}))
                one = json.loads(await asyncio.wait_for(first.recv(), 10))
                two = json.loads(await asyncio.wait_for(second.recv(), 10))
                return one, two
        one, two = asyncio.run(both())
        self.assertEqual(one['id'], 7)
        self.assertEqual(two['id'], 8)

    def test_large_messages_both_ways(self):
        # 70,000 bytes each way: 64-bit lengths from the client, and the
        # answer echoes the method name.
        method = 'X.' + 'y' * 70000
        answers = asyncio.run(ws_call(self.vorn.ws_url, [
            {'id': 3, 'method': method}]))
        self.assertIn(method, answers[0]['error']['message'])

    def test_split_and_joined_frames(self):
        sock = open_websocket(self.vorn.port, self.vorn.target)
        try:
            first = masked_frame(0x81, b'{"id":1,"method":"A.a"}')
            second = masked_frame(0x81, b'{"id":2,"method":"B.b"}')
            # One byte, then the rest; then two frames in one write.
            sock.sendall(first[:1])
            time.sleep(0.1)
            sock.sendall(first[1:])
            sock.sendall(second + masked_frame(0x81, b'{"id":3,"method":"C"}'))
            data = b''
            sock.settimeout(10)
            while data.count(b'"id":') < 3:
                data += sock.recv(65536)
            ids = [int(m) for m in re.findall(rb'"id":(\d+)', data)]
            self.assertEqual(ids, [1, 2, 3])
        finally:
            sock.close()

    def test_close_handshake(self):
        sock = open_websocket(self.vorn.port, self.vorn.target)
        try:
            sock.sendall(masked_frame(0x88, b''))
            data, closed = read_until_closed(sock)
            self.assertEqual(data, b'\x88\x00')
            self.assertTrue(closed)
        finally:
            sock.close()

    def test_bad_frames_drop_the_connection(self):
        rows = {
            'unmasked': masked_frame(0x81, b'{}', masked=False),
            'no FIN': masked_frame(0x01, b'{}'),
            'continuation': masked_frame(0x80, b'{}'),
            'RSV1': masked_frame(0xc1, b'{}'),
            'RSV2': masked_frame(0xa1, b'{}'),
            'ping': masked_frame(0x89, b''),
            'pong': masked_frame(0x8a, b''),
            'binary': masked_frame(0x82, b'{}'),
            # A header that declares 1 TiB: dropped at once, nothing reserved.
            '64-bit length': masked_frame(0x81, b'', length_override=1 << 40),
            'above the cap': masked_frame(0x81, b'',
                                          length_override=100 * 1024 * 1024 + 1),
            'top bit set': b'\x81\xff' + struct.pack('>Q', 1 << 63),
        }
        for name, frame in rows.items():
            with self.subTest(name):
                sock = open_websocket(self.vorn.port, self.vorn.target)
                try:
                    sock.sendall(frame)
                    data, closed = read_until_closed(sock)
                    self.assertTrue(closed, name)
                    self.assertEqual(data, b'', name)
                finally:
                    sock.close()
                head, _ = self.vorn.get('/json/version')
                self.assertTrue(head.startswith('HTTP/1.0 200'), name)
        self.assertIsNone(self.vorn.proc.poll())

    def test_hostile_messages_leave_the_session_serving(self):
        # Each message goes alone on a fresh connection; a good command
        # after it must still be answered there, and nothing may end the
        # process.
        deep = 200000
        rows = {
            'bad UTF-8': b'{"id":1,"method":"\xff\xfe"}',
            'encoded surrogate': b'{"id":1,"method":"\xed\xa0\x80"}',
            'truncated UTF-8': b'\xe2\x82',
            'NUL inside': b'{"id":1,\x00"method":"A.b"}',
            'empty': b'',
            'nested arrays': b'[' * deep,
            'nested objects': b'{"a":' * deep,
            'nested params': b'{"id":1,"method":"Runtime.evaluate","params":' +
                             b'[' * deep + b']' * deep + b'}',
            'number past double': b'{"id":1,"method":"A.b","params":{"x":1e999999}}',
            'long number': b'{"id":' + b'9' * 100000 + b',"method":"A.b"}',
            'duplicate keys': b'{"id":1,"id":2,"method":"A.b","method":"C.d"}',
        }
        for value in ['1.5', '1e308', '-1', '9007199254740993', '"1"', 'null',
                      '{}', '[]', 'true']:
            rows['id ' + value] = b'{"id":%s,"method":"A.b"}' % value.encode()
        for value in ['""', '"."', '"Runtime."', '".evaluate"', '7', '{}', 'null',
                      '"Runtime.evaluate.x"', '"' + 'a' * 70000 + '"']:
            rows['method ' + value[:12]] = b'{"id":1,"method":%s}' % value.encode()
        for value in ['[1]', '"x"', 'null', '5', '{"expression":5}',
                      '{"expression":{"a":1}}', '{"expression":"1","contextId":"x"}',
                      '{"expression":"1","timeout":-1e308}']:
            rows['params ' + value[:16]] = (
                b'{"id":1,"method":"Runtime.evaluate","params":%s}' % value.encode())
        rows['sessionId number'] = b'{"id":1,"method":"A.b","sessionId":5}'
        rows['breakpoint line as text'] = (
            b'{"id":1,"method":"Debugger.setBreakpointByUrl",'
            b'"params":{"lineNumber":"x","url":"a.js"}}')
        good = masked_frame(0x81, b'{"id":77,"method":"Runtime.evaluate",'
                                  b'"params":{"expression":"6*7"}}')
        for name, message in rows.items():
            with self.subTest(name):
                sock = open_websocket(self.vorn.port, self.vorn.target)
                try:
                    sock.sendall(masked_frame(0x81, message) + good)
                    data = b''
                    sock.settimeout(20)
                    while b'"value":42' not in data:
                        chunk = sock.recv(65536)
                        self.assertTrue(chunk, name + ': connection dropped')
                        data += chunk
                finally:
                    sock.close()
                self.assertIsNone(self.vorn.proc.poll(), name)


class BadRequestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vorn = Inspected('--inspect=127.0.0.1:0')

    @classmethod
    def tearDownClass(cls):
        cls.vorn.close()

    def test_every_row_gets_400_and_close(self):
        target = self.vorn.target
        get = 'GET /json/version HTTP/1.1\r\nHost: %s\r\n\r\n'
        rows = {
            'malformed': b'GARBAGE\r\n\r\n',
            'bad version': b'GET /json HTTP/9.x\r\n\r\n',
            'DNS host': (get % 'evil.example').encode(),
            'localhost suffix': (get % 'localhost.evil.example').encode(),
            'any address': (get % '0.0.0.0:9229').encode(),
            'any IPv6': (get % '[::]:9229').encode(),
            'short IPv4': (get % '127.1').encode(),
            'port not digits': (get % 'localhost:9x29').encode(),
            'port too long': (get % 'localhost:123456').encode(),
            'empty port': (get % '127.0.0.1:').encode(),
            'POST': b'POST /json HTTP/1.1\r\nHost: localhost\r\n'
                    b'Content-Length: 0\r\n\r\n',
            'upgrade without key': upgrade_request(target, key=None),
            'unknown target': upgrade_request('0' * 36),
            'query in target': upgrade_request(target + '?x=1'),
            'foreign origin': upgrade_request(
                target, extra='Origin: http://evil.example'),
            'null origin': upgrade_request(target, extra='Origin: null'),
            'huge header': b'GET /json HTTP/1.1\r\nHost: localhost\r\nX: ' +
                           b'a' * 100000 + b'\r\n\r\n',
        }
        for name, request in rows.items():
            with self.subTest(name):
                answer = raw_exchange(self.vorn.port, request)
                self.assertIsNotNone(answer, name + ': connection left open')
                self.assertTrue(
                    answer.startswith(b'HTTP/1.0 400 Bad Request\r\n'),
                    (name, answer[:80]))
                head, _ = self.vorn.get('/json/version')
                self.assertTrue(head.startswith('HTTP/1.0 200'), name)
        self.assertIsNone(self.vorn.proc.poll())

    def test_allowed_hosts_and_origins(self):
        rows = ['localhost', 'LOCALHOST:9229', '127.0.0.1:9229', '[::1]:9229',
                '']
        for host in rows:
            with self.subTest(host):
                request = ('GET /json/version HTTP/1.1\r\nHost: %s\r\n'
                           'Connection: close\r\n\r\n' % host).encode()
                with socket.create_connection(('127.0.0.1', self.vorn.port),
                                              timeout=10) as sock:
                    sock.sendall(request)
                    sock.settimeout(5)
                    data = sock.recv(65536)
                self.assertTrue(data.startswith(b'HTTP/1.0 200 OK'), host)
        sock = socket.create_connection(('127.0.0.1', self.vorn.port),
                                        timeout=10)
        try:
            sock.sendall(upgrade_request(
                self.vorn.target, extra='Origin: http://localhost:8080'))
            self.assertTrue(sock.recv(4096).startswith(b'HTTP/1.1 101'))
        finally:
            sock.close()

    def test_two_requests_in_one_write_are_both_answered(self):
        request = b'GET /json/version HTTP/1.1\r\nHost: localhost\r\n\r\n'
        with socket.create_connection(('127.0.0.1', self.vorn.port),
                                      timeout=10) as sock:
            sock.sendall(request * 2)
            sock.settimeout(5)
            data = b''
            try:
                while data.count(b'HTTP/1.0 200 OK') < 2:
                    chunk = sock.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                pass
        self.assertEqual(data.count(b'HTTP/1.0 200 OK'), 2)

    def test_list_uses_the_checked_host(self):
        # The answer leaves the connection open: read by its length.
        request = b'GET /json/list HTTP/1.1\r\nHost: localhost:4321\r\n\r\n'
        with socket.create_connection(('127.0.0.1', self.vorn.port),
                                      timeout=10) as sock:
            sock.sendall(request)
            data = b''
            while b'\r\n\r\n' not in data:
                data += sock.recv(65536)
            head, _, body = data.partition(b'\r\n\r\n')
            length = int(re.search(rb'Content-Length: (\d+)', head).group(1))
            while len(body) < length:
                body += sock.recv(65536)
        [target] = json.loads(body)
        self.assertEqual(target['webSocketDebuggerUrl'],
                         'ws://localhost:4321/' + self.vorn.target)

    def test_last_answer_closes_the_connection(self):
        # HTTP/1.0 without keep-alive, and "Connection: close" in any
        # version: the answer is the last thing written, then the server
        # closes.
        rows = {
            'HTTP/1.0': b'GET /json/version HTTP/1.0\r\n\r\n',
            'HTTP/1.0 close': b'GET /json/version HTTP/1.0\r\n'
                              b'Connection: close\r\n\r\n',
            'HTTP/1.1 close': b'GET /json/list HTTP/1.1\r\nHost: localhost\r\n'
                              b'Connection: close\r\n\r\n',
            'HTTP/1.1 close, then a second request':
                b'GET /json/version HTTP/1.1\r\nConnection: close\r\n\r\n'
                b'GET /json/version HTTP/1.1\r\n\r\n',
        }
        for name, request in rows.items():
            with self.subTest(name):
                answer = raw_exchange(self.vorn.port, request)
                self.assertIsNotNone(answer, name + ': connection left open')
                self.assertTrue(answer.startswith(b'HTTP/1.0 200 OK'), answer[:80])
                self.assertEqual(answer.count(b'HTTP/1.0 '), 1, name)
                head, _, body = answer.partition(b'\r\n\r\n')
                length = int(re.search(rb'Content-Length: (\d+)', head).group(1))
                self.assertEqual(len(body), length, name)
        # curl speaking HTTP/1.0 sees the whole document.
        out = subprocess.run(
            ['curl', '-s', '--http1.0', '--max-time', '10',
             'http://127.0.0.1:%d/json/version' % self.vorn.port],
            capture_output=True, timeout=20)
        self.assertEqual(out.returncode, 0)
        self.assertIn('Protocol-Version', json.loads(out.stdout))

    def test_keep_alive_answers_stay_on_one_connection(self):
        # HTTP/1.0 asking for keep-alive, and plain HTTP/1.1: a second
        # request on the same connection is answered too.
        for version, extra in [('1.0', 'Connection: keep-alive\r\n'), ('1.1', '')]:
            with self.subTest(version):
                request = ('GET /json/version HTTP/%s\r\nHost: localhost\r\n%s\r\n'
                           % (version, extra)).encode()
                with socket.create_connection(('127.0.0.1', self.vorn.port),
                                              timeout=10) as sock:
                    for _ in range(2):
                        sock.sendall(request)
                        data = b''
                        while b'\r\n\r\n' not in data:
                            chunk = sock.recv(65536)
                            self.assertTrue(chunk, 'closed after one answer')
                            data += chunk
                        head, _, body = data.partition(b'\r\n\r\n')
                        length = int(re.search(rb'Content-Length: (\d+)',
                                               head).group(1))
                        while len(body) < length:
                            body += sock.recv(65536)
                        self.assertTrue(head.startswith(b'HTTP/1.0 200 OK'))


class StartTest(unittest.TestCase):
    def test_publish_uid_stderr_only_hides_the_list(self):
        vorn = Inspected('--inspect=127.0.0.1:0', '--inspect-publish-uid=stderr')
        try:
            head, body = vorn.get('/json/list')
            self.assertTrue(head.startswith('HTTP/1.0 404 OK'), head)
            self.assertIn('Content-Length: 0', head)
            self.assertEqual(body, b'')
            self.assertNotIn(vorn.target.encode(), body)
        finally:
            vorn.close()

    def test_publish_uid_http_only_prints_no_banner(self):
        vorn = Inspected('--inspect=127.0.0.1:0', '--inspect-publish-uid=http',
                         wait_banner=False)
        try:
            self.assertEqual(vorn.proc.stdout.readline(), b'ready\n')
            self.assertNotIn(b'Debugger listening', vorn.stderr)
        finally:
            vorn.close()

    def test_open_zero_then_url(self):
        script = ("const inspector = require('inspector');"
                  "console.log(String(inspector.url()));"
                  "inspector.open(0, '127.0.0.1');"
                  "console.log(inspector.url());"
                  "inspector.close();"
                  "console.log(String(inspector.url()));")
        vorn = Inspected(script=script, wait_banner=False)
        try:
            out = vorn.proc.stdout.read()
            vorn.proc.wait(timeout=20)
            lines = out.decode().splitlines()
            self.assertEqual(lines[0], 'undefined')
            self.assertRegex(lines[1],
                             r'^ws://127\.0\.0\.1:[1-9]\d*/[0-9a-f-]{36}$')
            self.assertEqual(lines[2], 'undefined')
            self.assertEqual(vorn.proc.returncode, 0)
        finally:
            vorn.close()

    def test_open_on_every_interface_warns(self):
        script = ("const inspector = require('inspector');"
                  "inspector.open(0, '0.0.0.0'); inspector.close();")
        vorn = Inspected(script=script, wait_banner=False)
        try:
            vorn.proc.wait(timeout=20)
            vorn.reader.join(timeout=5)
            self.assertIn(b'Warning: the debugger listens on 0.0.0.0',
                          vorn.stderr)
        finally:
            vorn.close()

    def test_port_in_use_fails_without_waiting(self):
        with socket.socket() as taken:
            taken.bind(('127.0.0.1', 0))
            taken.listen()
            port = taken.getsockname()[1]
            vorn = Inspected('--inspect-brk=127.0.0.1:%d' % port,
                             script="console.log('ran')", wait_banner=False)
            try:
                out = vorn.proc.stdout.read()
                vorn.proc.wait(timeout=20)
                vorn.reader.join(timeout=5)
                self.assertIn(b'Starting inspector on 127.0.0.1:%d failed'
                              % port, vorn.stderr)
                self.assertEqual(out, b'ran\n')
            finally:
                vorn.close()

    def test_exit_waits_for_the_debugger_to_disconnect(self):
        script = ("process.stdin.once('data', () => {"
                  " console.log('done'); process.stdin.destroy(); });"
                  "console.log('ready');")
        vorn = Inspected('--inspect=127.0.0.1:0', script=script)
        sock = open_websocket(vorn.port, vorn.target)
        try:
            # A session exists from the first message on.
            sock.sendall(masked_frame(0x81, b'{"id":1,"method":"A.b"}'))
            sock.settimeout(10)
            self.assertIn(b'"id":1', sock.recv(65536))
            self.assertEqual(vorn.proc.stdout.readline(), b'ready\n')
            vorn.proc.stdin.write(b'x')
            vorn.proc.stdin.flush()
            self.assertEqual(vorn.proc.stdout.readline(), b'done\n')
            vorn.wait_stderr(
                re.compile(rb'Waiting for the debugger to disconnect\.\.\.\n'))
            time.sleep(0.3)
            self.assertIsNone(vorn.proc.poll())
        finally:
            sock.close()
        self.assertEqual(vorn.proc.wait(timeout=10), 0)
        vorn.close()

    def test_inspect_brk_waits_for_run_if_waiting_for_debugger(self):
        vorn = Inspected('--inspect-brk=127.0.0.1:0',
                         script="console.log('ran')")
        try:
            async def session():
                async with websockets.connect(vorn.ws_url) as ws:
                    await ws.send(json.dumps({'id': 1,
                                              'method': 'Runtime.enable'}))
                    while json.loads(await asyncio.wait_for(
                            ws.recv(), 10)).get('id') != 1:
                        pass
                    # The program has not started yet.
                    ready, _, _ = select.select([vorn.proc.stdout], [], [],
                                                0.5)
                    self.assertEqual(ready, [])
                    await ws.send(json.dumps({
                        'id': 2, 'method': 'Runtime.runIfWaitingForDebugger'}))
                    line = await asyncio.get_running_loop().run_in_executor(
                        None, vorn.proc.stdout.readline)
                    self.assertEqual(line, b'ran\n')
            asyncio.run(session())
            self.assertEqual(vorn.proc.wait(timeout=10), 0)
        finally:
            vorn.close()


class SignalTest(unittest.TestCase):
    def test_sigusr1_starts_the_server(self):
        vorn = Inspected('--inspect-port=127.0.0.1:0', wait_banner=False)
        try:
            self.assertEqual(vorn.proc.stdout.readline(), b'ready\n')
            self.assertNotIn(b'Debugger listening', vorn.stderr)
            vorn.proc.send_signal(signal.SIGUSR1)
            match = vorn.wait_stderr(BANNER)
            port = int(match.group(2))
            self.assertNotEqual(port, 0)
            # A second signal changes nothing.
            vorn.proc.send_signal(signal.SIGUSR1)
            time.sleep(0.2)
            self.assertEqual(len(BANNER.findall(vorn.stderr)), 1)
            self.assertIsNone(vorn.proc.poll())
        finally:
            vorn.close()

    def test_sigusr1_interrupts_busy_script(self):
        script = ("console.log('ready');"
                  "const end = Date.now() + 15000;"
                  "while (Date.now() < end && !require('inspector').url());"
                  "console.log(require('inspector').url() ? 'open' : 'timeout');")
        vorn = Inspected('--inspect-port=127.0.0.1:0', script=script,
                         wait_banner=False)
        try:
            self.assertEqual(vorn.proc.stdout.readline(), b'ready\n')
            vorn.proc.send_signal(signal.SIGUSR1)
            self.assertEqual(vorn.proc.stdout.readline(), b'open\n')
        finally:
            vorn.close()

    def test_disable_sigusr1_installs_no_handler(self):
        # The signal stays blocked: it neither starts the server nor ends
        # the program.
        vorn = Inspected('--disable-sigusr1', '--inspect-port=127.0.0.1:0',
                         wait_banner=False)
        try:
            self.assertEqual(vorn.proc.stdout.readline(), b'ready\n')
            vorn.proc.send_signal(signal.SIGUSR1)
            time.sleep(1)
            self.assertIsNone(vorn.proc.poll())
            vorn.proc.stdin.close()
            self.assertEqual(vorn.proc.wait(timeout=10), 0)
            vorn.reader.join(timeout=5)
            self.assertNotIn(b'Debugger', vorn.stderr)
        finally:
            vorn.close()

    def test_single_executable_ignores_sigusr1(self):
        # The embedded application holds credentials: a signal must never
        # open a debugger into it.
        with tempfile.TemporaryDirectory() as tmp:
            runtime = os.path.join(tmp, 'runtime')
            subprocess.run(['objcopy', '--strip-debug', VORN, runtime],
                           check=True)
            with open(os.path.join(tmp, 'main.js'), 'w') as f:
                f.write(IDLE)
            with open(os.path.join(tmp, 'sea.json'), 'w') as f:
                json.dump({'main': 'main.js', 'output': 'app',
                           'executable': runtime,
                           'disableExperimentalSEAWarning': True}, f)
            built = subprocess.run([VORN, '--build-sea', 'sea.json'], cwd=tmp,
                                   capture_output=True, timeout=120)
            self.assertEqual(built.returncode, 0, built.stderr)
            env = dict(os.environ,
                       VORN_OPTIONS='--inspect-port=127.0.0.1:0')
            app = subprocess.Popen([os.path.join(tmp, 'app')], cwd=tmp,
                                   env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
            try:
                self.assertEqual(app.stdout.readline(), b'ready\n')
                app.send_signal(signal.SIGUSR1)
                time.sleep(1)
                self.assertIsNone(app.poll())
                app.stdin.close()
                self.assertEqual(app.wait(timeout=10), 0)
                self.assertNotIn(b'Debugger', app.stderr.read())
            finally:
                if app.poll() is None:
                    app.kill()
                    app.wait()
                app.stdin.close()
                app.stdout.close()
                app.stderr.close()


if __name__ == '__main__':
    unittest.main()
