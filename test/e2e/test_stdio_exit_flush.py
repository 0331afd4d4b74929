"""Nothing lost at exit: what process.stdout.write() and process.stderr.write()
accepted before process.exit() reaches the reader, whatever the sizes, when
the descriptor is a pipe, a local socket or a TCP connection read slowly."""
import os
import socket
import subprocess
import tempfile
import time
import unittest

from vorn_e2e import VORN

SCRIPT = """
const [count, size, name] = process.argv.slice(2);
const stream = process[name];
for (let i = 0; i < +count; i++) stream.write('x'.repeat(+size));
stream.write('y');
process.exit(0);
"""

# (writes, bytes per write): the total is writes * size + 1.
SIZES = [(7, 10000), (1, 65536), (16, 65536), (2000, 1000), (1, 4 << 20)]


def slow_read(reader):
    """Waits before the first read, then reads in small pieces."""
    time.sleep(0.3)
    total = 0
    while True:
        data = reader(4096)
        if not data:
            return total
        total += len(data)
        if total < 200000:
            time.sleep(0.001)


def tcp_pair():
    with socket.create_server(('127.0.0.1', 0)) as server:
        client = socket.create_connection(server.getsockname())
        accepted, _ = server.accept()
    return client, accepted


class ExitFlush(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.script = os.path.join(self.dir.name, 'write.js')
        with open(self.script, 'w') as f:
            f.write(SCRIPT)

    def deliver(self, transport, name, count, size):
        """Bytes the slow reader got from one run."""
        if transport == 'pipe':
            read_end, write_end = os.pipe()
            ours = None
            reader = lambda n: os.read(read_end, n)
        else:
            ours, theirs = (socket.socketpair() if transport == 'local socket'
                            else tcp_pair())
            write_end = theirs.detach()
            reader = ours.recv
        target = {'stdout': {'stdout': write_end, 'stderr': subprocess.DEVNULL},
                  'stderr': {'stdout': subprocess.DEVNULL, 'stderr': write_end}}[name]
        proc = subprocess.Popen([VORN, self.script, str(count), str(size), name],
                                stdin=subprocess.DEVNULL, **target)
        os.close(write_end)
        try:
            got = slow_read(reader)
        finally:
            if ours is not None:
                ours.close()
            else:
                os.close(read_end)
        self.assertEqual(proc.wait(timeout=60), 0)
        return got

    def test_every_accepted_byte_arrives(self):
        for transport in ('pipe', 'local socket', 'tcp'):
            for name in ('stdout', 'stderr'):
                for count, size in SIZES:
                    for attempt in range(2):
                        with self.subTest(transport=transport, stream=name,
                                          count=count, size=size,
                                          attempt=attempt):
                            self.assertEqual(
                                self.deliver(transport, name, count, size),
                                count * size + 1)

    def test_standard_input_on_the_same_socket_still_reads(self):
        # One socket as input and output (as a socket-activated service gets
        # it): reading input must not stall the loop.
        ours, theirs = socket.socketpair()
        script = os.path.join(self.dir.name, 'echo.js')
        with open(script, 'w') as f:
            f.write("process.stdin.once('data', (d) => {\n"
                    "  process.stdout.write('got ' + d);\n"
                    "  setTimeout(() => { process.stdout.write('timer\\n');"
                    " process.exit(0); }, 50);\n"
                    "});\n")
        proc = subprocess.Popen([VORN, script], stdin=theirs, stdout=theirs)
        theirs.close()
        ours.sendall(b'ping\n')
        received = b''
        ours.settimeout(30)
        while b'timer\n' not in received:
            data = ours.recv(4096)
            if not data:
                break
            received += data
        ours.close()
        self.assertEqual(received, b'got ping\ntimer\n')
        self.assertEqual(proc.wait(timeout=30), 0)

    def test_output_on_the_input_socket_arrives_whole_and_in_order(self):
        # That socket stays non-blocking while the program runs, so exit has
        # libuv's queued tail and the stream's buffered chunks still to write.
        ours, theirs = socket.socketpair()
        proc = subprocess.Popen([VORN, self.script, '4', str(1 << 20), 'stdout'],
                                stdin=theirs, stdout=theirs)
        theirs.close()
        try:
            time.sleep(0.3)
            received = bytearray()
            while True:
                data = ours.recv(1 << 16)
                if not data:
                    break
                received += data
        finally:
            ours.close()
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(bytes(received), b'x' * (4 << 20) + b'y')


if __name__ == '__main__':
    unittest.main()
