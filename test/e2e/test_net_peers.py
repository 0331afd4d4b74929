"""Sockets and standard streams against peers written elsewhere: Python's
socket module and socat as clients and servers over loopback TCP and a
local-domain socket, half-open connections, a slow reader, and standard
output into a pipe (whole, also when process.exit() follows the write)."""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN, run, serve_on_free_port


def stream_module_written():
    proc = run('-e', "require('net')")
    return proc.returncode == 0


STREAMS = stream_module_written()
SOCAT = shutil.which('socat')


def read_line(proc):
    line = proc.stdout.readline()
    if not line:
        raise AssertionError('no output: ' + proc.stderr.read().decode())
    return line.decode().strip()


ECHO_SERVER = r"""
const net = require('net');
const path = process.argv[1];
const server = net.createServer({ allowHalfOpen: true }, (socket) => {
  socket.on('data', (d) => socket.write(d));
  socket.on('end', () => socket.end('<bye>'));
});
server.listen(path ? { path } : { port: 0, host: '127.0.0.1' }, () => {
  console.log(path ? 'ready' : String(server.address().port));
});
process.stdin.on('data', () => {});
process.stdin.on('end', () => server.close());
"""


@unittest.skipUnless(STREAMS, 'the stream module is not built yet')
class EchoServerTest(unittest.TestCase):
    def start_server(self, *args):
        proc = subprocess.Popen([VORN, '-e', ECHO_SERVER, *args],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(self.stop, proc)
        return proc, read_line(proc)

    def stop(self, proc):
        proc.stdin.close()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            raise

    def exchange(self, sock, payload):
        sock.sendall(payload)
        sock.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            data = sock.recv(65536)
            if not data:
                break
            chunks.append(data)
        return b''.join(chunks)

    def test_tcp_python_client_half_open(self):
        proc, port = self.start_server()
        payload = os.urandom(300000)
        with socket.create_connection(('127.0.0.1', int(port)), timeout=20) as s:
            # The server answers after our end: half-open on both sides.
            self.assertEqual(self.exchange(s, payload), payload + b'<bye>')

    def test_local_socket_python_client(self):
        directory = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, directory, True)
        path = os.path.join(directory, 's.sock')
        proc, line = self.start_server(path)
        self.assertEqual(line, 'ready')
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(20)
            s.connect(path)
            self.assertEqual(self.exchange(s, b'over a local socket'),
                             b'over a local socket<bye>')

    @unittest.skipUnless(SOCAT, 'socat is missing')
    def test_tcp_socat_client(self):
        proc, port = self.start_server()
        result = subprocess.run(
            [SOCAT, '-t', '5', '-', f'TCP:127.0.0.1:{port}'],
            input=b'from socat\n', capture_output=True, timeout=30)
        self.assertEqual(result.stdout, b'from socat\n<bye>')


CLIENT = r"""
const net = require('net');
const [kind, where] = process.argv.slice(1);
const socket = kind === 'tcp' ?
  net.connect(Number(where), '127.0.0.1') : net.connect(where);
const got = [];
socket.on('connect', () => {
  socket.end('x'.repeat(100000));
});
socket.on('data', (d) => got.push(d));
socket.on('end', () => {
  process.stdout.write(String(Buffer.concat(got).length));
});
socket.on('error', (e) => { console.error(e.code); process.exitCode = 3; });
"""


@unittest.skipUnless(STREAMS, 'the stream module is not built yet')
class ClientTest(unittest.TestCase):
    @unittest.skipUnless(SOCAT, 'socat is missing')
    def test_client_to_socat_echo(self):
        server, port = serve_on_free_port(lambda port: subprocess.Popen(
            [SOCAT, f'TCP-LISTEN:{port},bind=127.0.0.1,reuseaddr,fork',
             'EXEC:cat'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        proc = run('-e', CLIENT, 'tcp', str(port), timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'100000')

    def test_connection_refused(self):
        # Bound but not listening: refused, and no other process can take
        # the port meanwhile.
        with socket.socket() as held:
            held.bind(('127.0.0.1', 0))
            proc = run('-e', CLIENT, 'tcp', str(held.getsockname()[1]), timeout=30)
        self.assertEqual(proc.returncode, 3)
        self.assertIn(b'ECONNREFUSED', proc.stderr)

    def test_slow_reader_back_pressure(self):
        # A Python server that reads slowly: the client's writes wait for
        # drain and its memory stays bounded.
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        script = r"""
const net = require('net');
const socket = net.connect(Number(process.argv[1]), '127.0.0.1');
const chunk = Buffer.alloc(64 * 1024, 'z');
let sent = 0, maxBuffered = 0;
function pump() {
  while (sent < 64 * 1024 * 1024) {
    sent += chunk.length;
    maxBuffered = Math.max(maxBuffered, socket.writableLength);
    if (!socket.write(chunk)) return socket.once('drain', pump);
  }
  socket.end();
}
socket.on('connect', pump);
socket.on('close', () => {
  console.log(maxBuffered <= 1024 * 1024 ? 'bounded' : 'unbounded ' + maxBuffered);
});
"""
        proc = subprocess.Popen([VORN, '-e', script, str(port)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        conn, _ = listener.accept()
        total = 0
        with conn:
            while True:
                data = conn.recv(256 * 1024)
                if not data:
                    break
                total += len(data)
                if total < 4 * 1024 * 1024:
                    time.sleep(0.01)
        listener.close()
        out, err = proc.communicate(timeout=60)
        self.assertEqual(total, 64 * 1024 * 1024)
        self.assertEqual(out.decode().strip(), 'bounded', err)


@unittest.skipUnless(STREAMS, 'the stream module is not built yet')
class StandardStreamsTest(unittest.TestCase):
    def test_pipe_output_whole(self):
        for script in [
            "process.stdout.write('x'.repeat(70001))",
            "process.stdout.write('x'.repeat(70001)); process.exit(0)",
            "process.stdout.write(Buffer.alloc(70001, 'x')); process.exit(3)",
        ]:
            with self.subTest(script=script):
                # A slow reader makes the writes queue in the pipe.
                proc = subprocess.Popen([VORN, '-e', script],
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                time.sleep(0.3)
                out = b''
                while True:
                    data = proc.stdout.read(4096)
                    if not data:
                        break
                    out += data
                proc.wait(timeout=30)
                self.assertEqual(len(out), 70001)
                self.assertEqual(out, b'x' * 70001)

    def test_stdout_is_a_socket_on_a_pipe(self):
        proc = run('-e', "console.log(process.stdout._type, "
                   "process.stdout instanceof require('net').Socket)")
        self.assertEqual(proc.stdout, b'pipe true\n')

    def test_stdin_pipe_to_stdout(self):
        payload = os.urandom(200000)
        proc = run('-e', 'process.stdin.pipe(process.stdout)', input=payload)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, payload)

    def test_stdout_to_a_file(self):
        with tempfile.TemporaryDirectory() as directory:
            dst = os.path.join(directory, 'out')
            with open(dst, 'wb') as fout:
                subprocess.run([VORN, '-e',
                                "process.stdin.on('data', (d) => process.stdout.write(d));"
                                "process.on('exit', () => process.stdout.write(process.stdout._type))"],
                               input=b'line one\nline two\n', stdout=fout,
                               timeout=30, check=True)
            with open(dst, 'rb') as f:
                self.assertEqual(f.read(), b'line one\nline two\nfs')

if __name__ == '__main__':
    unittest.main()
