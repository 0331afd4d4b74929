"""The post-mortem symbols let a debugger that has only the executable's
symbol table and the memory of a stopped process find a process's environment and walk its
handle and request queues (postmortem_reader.py is that debugger)."""
import os
import signal
import struct
import subprocess
import unittest

from postmortem_reader import SYMBOLS, Elf, Reader, nm_symbols
from vorn_e2e import VORN

# Two TCP servers and a UDP socket are open; a read of standard input (a
# pipe nobody writes) is in flight on the thread pool.
SCRIPT = r'''
const net = require('net');
const dgram = require('dgram');
const fs = require('fs');
let waiting = 3;
const ready = () => { if (--waiting === 0) process.stdout.write('ready\n'); };
globalThis.kept = [
  net.createServer().listen(0, '127.0.0.1', ready),
  net.createServer().listen(0, '127.0.0.1', ready),
  dgram.createSocket('udp4').bind(0, '127.0.0.1', ready),
];
fs.read(0, Buffer.alloc(16), 0, 16, null, () => {});
'''


class PostmortemSymbols(unittest.TestCase):
    def test_the_symbols_are_exported_and_hold_their_values_from_load(self):
        exe = Elf(VORN)
        symbols = nm_symbols(VORN)
        exported = nm_symbols(VORN, dynamic=True)
        consts = {
            'vorndbg_const_ContextEmbedderIndex__kEnvironment__int': 32,
            'vorndbg_const_BaseObject__kInternalFieldCount__int': 2,
            'vorndbg_const_HandleWrap__kInternalFieldCount__int': 3,
            'vorndbg_const_ReqWrap__kInternalFieldCount__int': 3,
        }
        self.assertEqual(len(SYMBOLS), 16)
        for name in SYMBOLS:
            self.assertIn(name, exported, name)
            address, size, kind = symbols[name]
            self.assertIn(kind, 'DB', name)
            self.assertEqual(size, 4 if '_const_' in name else 8, name)
            if name in consts:
                value = struct.unpack('<i', exe.file_value(address, 4))[0]
                self.assertEqual(value, consts[name], name)
        # The two queue heads and the two node links come first in their
        # records; every other offset is inside a record, so not zero.
        nonzero = [n for n in SYMBOLS if '_offset_' in n and
                   '__head__' not in n and '__prev__' not in n]
        for name in nonzero:
            value = struct.unpack('<Q', exe.file_value(symbols[name][0], 8))[0]
            self.assertGreater(value, 0, name)
            self.assertLess(value, 1 << 16, name)
        self.assertIn('vorn::GenDebugSymbols()', symbols)

    def test_a_memory_reader_finds_the_environment_and_its_handles(self):
        proc = subprocess.Popen([VORN, '-e', SCRIPT], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            line = proc.stdout.readline()
            if line != b'ready\n':
                proc.kill()
                self.fail((line + proc.stderr.read()).decode(errors='replace'))
            # Stopped, as a debugger would hold it.
            proc.send_signal(signal.SIGSTOP)
            _, status = os.waitpid(proc.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status))
            reader = Reader(VORN, proc.pid)
            try:
                self.walk(reader)
            finally:
                reader.core.close()
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait(timeout=60)
            proc.stdin.close()
            proc.stdout.close()
            proc.stderr.close()

    def walk(self, reader):
        # The values in the process are the ones the executable holds.
        self.assertEqual(
            reader.layout['vorndbg_const_ContextEmbedderIndex__kEnvironment__int'], 32)
        envs = reader.find_environments()
        self.assertEqual(len(envs), 1, [hex(e) for e in envs])
        env = envs[0]

        handles = reader.handles(env)
        kinds = [reader.class_of(h) for h in handles]
        self.assertEqual(kinds.count('vorn::TCPWrap'), 2, kinds)
        self.assertEqual(kinds.count('vorn::UDPWrap'), 1, kinds)
        self.assertNotIn(None, kinds)

        requests = reader.requests(env)
        request_kinds = [reader.class_of(r) for r in requests]
        self.assertIn('vorn::fs::FSReqCallback', request_kinds)

        # Each wrapper's persistent handle leads to its script object,
        # which holds the wrapper's address in an internal field.
        field_count = reader.layout[
            'vorndbg_const_HandleWrap__kInternalFieldCount__int']
        for wrapper in handles + requests:
            kind = reader.class_of(wrapper)
            if kind not in ('vorn::TCPWrap', 'vorn::UDPWrap',
                            'vorn::fs::FSReqCallback'):
                continue
            obj = reader.script_object(wrapper)
            self.assertIsNotNone(obj, kind)
            word = reader.back_link_word(obj, wrapper)
            self.assertIsNotNone(word, kind)
            self.assertLess(word, 3 + field_count, kind)


if __name__ == '__main__':
    unittest.main()
