"""A peer on the child's IPC channel that is not this runtime: messages
arrive as JSON lines, and descriptors of kinds no wrapper can hold (a
regular file) are closed at once instead of staying open or aborting."""
import json
import os
import socket
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN

CHILD = r"""
const fs = require('fs');
process.on('message', (message, handle) => {
  const open = fs.readdirSync('/proc/self/fd').map((fd) => {
    try { return fs.readlinkSync('/proc/self/fd/' + fd); } catch { return ''; }
  });
  process.send({ got: message, handle: handle === undefined ? null : typeof handle,
                 marker: open.some((p) => p.endsWith('ipc-marker.txt')) });
  if (message.last) process.disconnect();
});
"""


class UnacceptableHandles(unittest.TestCase):
    def test_file_descriptor_is_closed_and_messages_flow(self):
        with tempfile.TemporaryDirectory() as tmp:
            marker = os.path.join(tmp, 'ipc-marker.txt')
            with open(marker, 'w') as f:
                f.write('x')
            parent, child = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
            env = dict(os.environ, VORN_IPC_FD=str(child.fileno()))
            proc = subprocess.Popen([VORN, '-e', CHILD], env=env, pass_fds=[child.fileno()],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            child.close()
            try:
                with open(marker) as f:
                    line = json.dumps({'cmd': 'VORN_HANDLE', 'type': 'net.Native',
                                       'msg': {'n': 1}}) + '\n'
                    socket.send_fds(parent, [line.encode()], [f.fileno()])
                parent.sendall((json.dumps({'n': 2, 'last': True}) + '\n').encode())
                reader = parent.makefile('r')
                replies = [json.loads(reader.readline()) for _ in range(2)]
                # The message that carried the file arrives without it, and
                # the file is no longer open in the child.
                self.assertEqual(replies, [
                    {'got': {'n': 1}, 'handle': None, 'marker': False},
                    {'got': {'n': 2, 'last': True}, 'handle': None, 'marker': False},
                ])
                out, err = proc.communicate(timeout=60)
                self.assertEqual(proc.returncode, 0, err)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                parent.close()


if __name__ == '__main__':
    unittest.main()
