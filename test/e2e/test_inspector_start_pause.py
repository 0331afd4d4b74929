"""--inspect-brk for every way a program starts (code after -e, code on
standard input, an ES module main, a CommonJS main): the debugger's first
pause is before the program's first statement, in the program's code; and
vm contexts are announced to Runtime as execution contexts."""

import asyncio
import json
import os
import subprocess
import tempfile
import unittest

from inspector_client import InspectedProcess, read_banner, websockets
from vorn_e2e import VORN

# Sets a global on its first line; the pause must come before it.
PROGRAM = "globalThis.started = 1;\nconsole.log('ran', globalThis.started);\n"


class Started(InspectedProcess):
    def __init__(self, argv, stdin=None, cwd=None):
        super().__init__(['--inspect-brk=127.0.0.1:0', *argv], cwd=cwd, wait_banner=False)
        if stdin is not None:
            self.proc.stdin.write(stdin.encode())
        self.proc.stdin.close()
        self.wait_banner()

    def finish(self):
        try:
            out = self.proc.stdout.read()
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        finally:
            self.proc.stdout.close()
        return out


async def first_pause(url):
    """Lets the program start and reports where it first paused and what
    the first line had done by then; then resumes it."""
    async with websockets.connect(url, max_size=None) as ws:
        next_id = [0]

        async def call(method, params=None):
            next_id[0] += 1
            message = {'id': next_id[0], 'method': method}
            if params:
                message['params'] = params
            await ws.send(json.dumps(message))
            while True:
                answer = json.loads(await asyncio.wait_for(ws.recv(), 20))
                if answer.get('id') == next_id[0]:
                    return answer
                if answer.get('method') == 'Debugger.paused':
                    paused.append(answer)

        paused = []
        await call('Debugger.enable')
        await call('Runtime.runIfWaitingForDebugger')
        while not paused:
            message = json.loads(await asyncio.wait_for(ws.recv(), 20))
            if message.get('method') == 'Debugger.paused':
                paused.append(message)
        frame = paused[0]['params']['callFrames'][0]
        seen = await call('Debugger.evaluateOnCallFrame', {
            'callFrameId': frame['callFrameId'],
            'expression': 'typeof globalThis.started'})
        await call('Debugger.resume')
        return (paused[0]['params']['reason'], frame['url'],
                seen['result']['result']['value'])


class BreakOnStartTest(unittest.TestCase):
    def test_every_start_pauses_before_the_first_statement(self):
        with tempfile.TemporaryDirectory() as directory:
            for name, text in [('main.mjs', PROGRAM), ('main.js', PROGRAM),
                               ('dep.mjs', 'export const x = 1;\n'),
                               ('imports.mjs',
                                "import { x } from './dep.mjs';\n" + PROGRAM)]:
                with open(os.path.join(directory, name), 'w') as f:
                    f.write(text)
            cases = [
                ('-e', ['-e', PROGRAM], None, '[eval]'),
                ('stdin', ['-'], PROGRAM, '[stdin]'),
                ('esm main', ['main.mjs'], None, 'main.mjs'),
                ('cjs main', ['main.js'], None, 'main.js'),
                # The first module evaluated is the dependency.
                ('esm with import', ['imports.mjs'], None, 'dep.mjs'),
                # The module's URL: the file URL of "[eval]" in the
                # working directory.
                ('esm -e', ['--input-type=module', '-e', PROGRAM], None,
                 '/%5Beval%5D'),
            ]
            for name, argv, stdin, where in cases:
                with self.subTest(name):
                    started = Started(argv, stdin=stdin, cwd=directory)
                    try:
                        reason, url, seen = asyncio.run(
                            asyncio.wait_for(first_pause(started.url), 60))
                    finally:
                        out = started.finish()
                    self.assertEqual(reason, 'Break on start')
                    self.assertTrue(url.endswith(where), url)
                    self.assertEqual(seen, 'undefined')
                    self.assertEqual(out, b'ran 1\n')


class VmContextTest(unittest.TestCase):
    def test_vm_contexts_are_announced(self):
        script = ("const vm = require('vm');\n"
                  "globalThis.early = vm.createContext({}, { name: 'early' });\n"
                  "process.stdin.on('data', () => {});\n"
                  "process.stdin.on('end', () => process.exit(0));\n")
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, 'app.js')
            with open(path, 'w') as f:
                f.write(script)
            proc = subprocess.Popen(
                [VORN, '--inspect=127.0.0.1:0', path],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE)
            try:
                url = read_banner(self, proc)

                async def scenario():
                    async with websockets.connect(url) as ws:
                        names = []

                        async def call(call_id, method, params=None):
                            await ws.send(json.dumps({
                                'id': call_id, 'method': method,
                                'params': params or {}}))
                            while True:
                                message = json.loads(
                                    await asyncio.wait_for(ws.recv(), 20))
                                if message.get('method') == \
                                        'Runtime.executionContextCreated':
                                    names.append(
                                        message['params']['context']['name'])
                                if message.get('id') == call_id:
                                    return message
                        # The banner comes before the program runs.
                        for attempt in range(500):
                            answer = await call(100 + attempt,
                                                'Runtime.evaluate',
                                                {'expression': 'typeof early'})
                            if answer['result']['result'].get('value') == \
                                    'object':
                                break
                            await asyncio.sleep(0.02)
                        await call(2, 'Runtime.enable')
                        before = list(names)
                        await call(3, 'Runtime.evaluate', {
                            'expression': "process.mainModule.require('vm')"
                                          ".createContext({}, "
                                          "{ name: 'later' }); 1"})
                        return before, names
                before, names = asyncio.run(
                    asyncio.wait_for(scenario(), 60))
            finally:
                proc.stdin.close()
                proc.wait(timeout=20)
                proc.stdout.close()
                proc.stderr.close()
        self.assertIn('early', before)
        self.assertEqual(before.count('early'), 1)
        self.assertEqual(names[-1], 'later')


if __name__ == '__main__':
    unittest.main()
