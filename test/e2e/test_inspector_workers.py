"""Debugging worker threads through the root's debugger server, with
Debian's python3-websockets as the front end: the VornWorker domain (attach,
messages wrapped both ways, wait on start, a breakpoint that pauses only the
worker) and the Target domain (auto-attach, messages routed by their
top-level "sessionId")."""

import asyncio
import json
import os
import subprocess
import tempfile
import time
import unittest

from inspector_client import Inspected, RoutingClient, WorkerSession, websockets
from vorn_e2e import VORN

WORKER = """\
globalThis.workerValue = 42;
const { parentPort } = require('worker_threads');
let count = 0;
function tick() {
  const local = count * 2;
  count++;
  parentPort.postMessage(local);
}
setInterval(tick, 20);
"""
# Line of `const local = ...` in WORKER, zero-based.
TICK_LINE = 4

MAIN = """\
const { Worker } = require('worker_threads');
const path = require('path');
globalThis.mainValue = 7;
globalThis.received = 0;
const workers = [];
process.stdin.on('data', (data) => {
  for (const line of String(data).split('\\n')) {
    if (line === 'start') {
      const worker = new Worker(path.join(__dirname, 'worker.js'),
                                { name: 'pool' });
      worker.on('message', () => { globalThis.received++; });
      workers.push(worker);
    } else if (line === 'stop') {
      for (const worker of workers.splice(0)) worker.terminate();
    }
  }
});
process.stdin.on('end', () => process.exit(0));
console.log('ready');
"""


class Program(Inspected):
    """The main script with its worker file, run with a debugger port."""

    def __init__(self, *options):
        super().__init__('--inspect=127.0.0.1:0', *options, script=MAIN,
                         script_name='main.js', files={'worker.js': WORKER})


def run(program, scenario):
    async def body():
        async with websockets.connect(program.url, max_size=None) as ws:
            return await scenario(RoutingClient(ws))
    return asyncio.run(asyncio.wait_for(body(), 60))


def value(answer):
    return answer['result']['result'].get('value')


class VornWorkerTest(unittest.TestCase):
    def setUp(self):
        self.program = Program()

    def tearDown(self):
        self.program.close()

    def test_running_worker_is_attached_and_evaluates_its_own_values(self):
        async def scenario(client):
            self.program.command('start')
            # The worker reports its start; poll until it has.
            for _ in range(200):
                answer = await client.call('Runtime.evaluate',
                                           {'expression': 'received'})
                if value(answer):
                    break
                await asyncio.sleep(0.02)
            self.assertEqual(await client.call(
                'VornWorker.enable', {'waitForDebuggerOnStart': False}),
                {'id': client.next_id - 1, 'result': {}})
            attached = await client.event('VornWorker.attachedToWorker')
            params = attached['params']
            self.assertEqual(params['sessionId'], '1')
            self.assertFalse(params['waitingForDebugger'])
            info = params['workerInfo']
            self.assertEqual(info['workerId'], '1')
            self.assertEqual(info['type'], 'worker')
            self.assertRegex(info['title'], r'^\[worker \d+\] pool$')
            self.assertTrue(info['url'].endswith('worker.js'), info['url'])
            worker = WorkerSession(client, '1')
            self.assertEqual(value(await worker.call(
                'Runtime.evaluate', {'expression': 'workerValue'})), 42)
            # The root has no such global: the answer came from the worker.
            self.assertEqual(value(await client.call(
                'Runtime.evaluate',
                {'expression': 'typeof workerValue'})), 'undefined')
            # A second enable attaches nobody again.
            await client.call('VornWorker.enable',
                              {'waitForDebuggerOnStart': False})
            # Sessions that are not open: success, nothing happens.
            for method, params in [
                    ('VornWorker.sendMessageToWorker',
                     {'sessionId': '9', 'message': '{"id":1}'}),
                    ('VornWorker.detach', {'sessionId': '9'})]:
                answer = await client.call(method, params)
                self.assertEqual(answer['result'], {}, method)
            bad = await client.call('VornWorker.enable', {})
            self.assertEqual(bad['error']['code'], -32602)
            # Detach sends one event; the worker's end sends none after.
            await client.call('VornWorker.detach', {'sessionId': '1'})
            await client.event('VornWorker.detachedFromWorker')
            self.program.command('stop')
            await asyncio.sleep(0.5)
            await client.call('Runtime.evaluate', {'expression': '1'})
            return [m for m in client.seen
                    if m.get('method', '').startswith('VornWorker.')]
        leftovers = run(self.program, scenario)
        self.assertEqual(
            [m['method'] for m in leftovers
             if m['method'] != 'VornWorker.receivedMessageFromWorker'], [])

    def test_breakpoint_pauses_the_worker_only(self):
        async def scenario(client):
            await client.call('VornWorker.enable',
                              {'waitForDebuggerOnStart': True})
            self.program.command('start')
            attached = await client.event('VornWorker.attachedToWorker')
            self.assertTrue(attached['params']['waitingForDebugger'])
            worker = WorkerSession(client, attached['params']['sessionId'])
            await worker.call('Debugger.enable')
            await worker.call('Debugger.setBreakpointByUrl', {
                'urlRegex': r'worker\.js$', 'lineNumber': TICK_LINE})
            await worker.call('Runtime.runIfWaitingForDebugger')
            paused = await worker.wait(
                lambda m: m.get('method') == 'Debugger.paused')
            # Waiting on start pauses at the worker's first statement.
            self.assertEqual(paused['params']['reason'], 'Break on start')
            await worker.call('Debugger.resume')
            paused = await worker.wait(
                lambda m: m.get('method') == 'Debugger.paused')
            frame = paused['params']['callFrames'][0]
            self.assertEqual(frame['functionName'], 'tick')
            self.assertEqual(frame['location']['lineNumber'], TICK_LINE)
            self.assertTrue(paused['params']['hitBreakpoints'])
            # The root keeps running and answering while the worker waits.
            before = value(await client.call(
                'Runtime.evaluate', {'expression': 'mainValue + received'}))
            await asyncio.sleep(0.2)
            after = value(await client.call(
                'Runtime.evaluate', {'expression': 'mainValue + received'}))
            self.assertEqual(before, after)  # no ticks while paused
            count = await worker.call('Debugger.evaluateOnCallFrame', {
                'callFrameId': frame['callFrameId'], 'expression': 'count'})
            self.assertEqual(count['result']['result']['value'], 0)
            await worker.call('Debugger.removeBreakpoint', {
                'breakpointId':
                    paused['params']['hitBreakpoints'][0]})
            await worker.call('Debugger.resume')
            for _ in range(200):
                now = value(await client.call(
                    'Runtime.evaluate', {'expression': 'received'}))
                if now > 2:
                    break
                await asyncio.sleep(0.02)
            self.assertGreater(now, 2)
        run(self.program, scenario)

    def test_front_end_leaving_a_paused_worker_lets_it_run(self):
        async def scenario(client):
            await client.call('VornWorker.enable',
                              {'waitForDebuggerOnStart': True})
            self.program.command('start')
            attached = await client.event('VornWorker.attachedToWorker')
            worker = WorkerSession(client, attached['params']['sessionId'])
            await worker.call('Debugger.enable')
            await worker.call('Runtime.runIfWaitingForDebugger')
            await worker.wait(lambda m: m.get('method') == 'Debugger.paused')
        run(self.program, scenario)

        async def check(client):
            for _ in range(300):
                answer = await client.call('Runtime.evaluate',
                                           {'expression': 'received'})
                if value(answer) > 2:
                    return value(answer)
                await asyncio.sleep(0.02)
            return value(answer)
        self.assertGreater(run(self.program, check), 2)


class InheritedWaitTest(unittest.TestCase):
    def test_workers_of_a_program_started_to_wait_do_not_wait(self):
        # The worker inherits --inspect-brk but has no server of its own:
        # only a front end's wish (VornWorker) may make it wait.
        program = Program('--inspect-brk=127.0.0.1:0')
        try:
            async def scenario(client):
                await client.call('Debugger.enable')
                await client.call('Runtime.runIfWaitingForDebugger')
                await client.event('Debugger.paused')
                await client.call('Debugger.resume')
                program.command('start')
                for _ in range(300):
                    answer = await client.call('Runtime.evaluate',
                                               {'expression': 'received'})
                    if (value(answer) or 0) > 2:
                        break
                    await asyncio.sleep(0.02)
                return value(answer)
            self.assertGreater(run(program, scenario), 2)
        finally:
            program.close()


class TargetTest(unittest.TestCase):
    def setUp(self):
        self.program = Program('--experimental-worker-inspection')

    def tearDown(self):
        self.program.close()

    def test_auto_attach_and_session_routing(self):
        async def scenario(client):
            # The first message opens the session; no targets yet.
            targets = await client.call('Target.getTargets')
            self.assertEqual(targets['result']['targetInfos'], [])
            self.program.command('start')
            created = await client.event('Target.targetCreated')
            info = created['params']['targetInfo']
            self.assertEqual((info['targetId'], info['type'], info['attached'],
                              info['canAccessOpener']),
                             ('1', 'vorn_worker', False, True))
            targets = await client.call('Target.getTargets')
            self.assertEqual(
                [t['attached'] for t in targets['result']['targetInfos']],
                [False])
            bad = await client.call('Target.setAutoAttach',
                                    {'autoAttach': True})
            self.assertEqual(bad['error']['code'], -32602)
            await client.call('Target.setAutoAttach', {
                'autoAttach': True, 'waitForDebuggerOnStart': False})
            attached = await client.event('Target.attachedToTarget')
            self.assertTrue(attached['params']['waitingForDebugger'])
            self.assertFalse(attached['params']['targetInfo']['attached'])
            session = attached['params']['sessionId']
            # A second request announces nobody again.
            await client.call('Target.setAutoAttach', {
                'autoAttach': True, 'waitForDebuggerOnStart': False})
            targets = await client.call('Target.getTargets')
            self.assertEqual(
                [t['attached'] for t in targets['result']['targetInfos']],
                [True])

            # Answered by the worker, tagged with the session. The worker
            # may still be starting: its first line sets the value.
            deadline = time.monotonic() + 20
            while True:
                answer = await client.call(
                    'Runtime.evaluate', {'expression': 'typeof workerValue'},
                    session=session)
                if value(answer) != 'undefined' or time.monotonic() > deadline:
                    break
                await asyncio.sleep(0.05)
            self.assertEqual(value(answer), 'number')
            self.assertEqual(answer['sessionId'], session)
            # Session ids that name no worker, or do not fit an int, go to
            # the root, which has no such global.
            for other in ['4242', '99999999999999999999', 'x1', '']:
                answer = await client.call(
                    'Runtime.evaluate', {'expression': 'typeof workerValue'},
                    session=other)
                self.assertEqual(value(answer), 'undefined', other)
                self.assertNotIn('sessionId', answer)

            # A new worker is created and attached at once.
            self.program.command('start')
            created = await client.event('Target.targetCreated')
            self.assertEqual(created['params']['targetInfo']['targetId'], '2')
            attached = await client.event('Target.attachedToTarget')
            self.assertNotEqual(attached['params']['sessionId'], session)

            # Ended workers leave the list.
            self.program.command('stop')
            for _ in range(200):
                targets = await client.call('Target.getTargets')
                if not targets['result']['targetInfos']:
                    break
                await asyncio.sleep(0.02)
            self.assertEqual(targets['result']['targetInfos'], [])
        run(self.program, scenario)

    def test_without_the_option_there_is_no_target_domain(self):
        self.program.close()
        self.program = Program()

        async def scenario(client):
            answer = await client.call('Target.getTargets')
            self.assertEqual(answer['error']['code'], -32601)
        run(self.program, scenario)


class MainThreadConnectionTest(unittest.TestCase):
    def test_worker_session_with_the_main_thread(self):
        script = """\
const { Worker, isMainThread, parentPort } = require('worker_threads');
const inspector = require('inspector');
if (isMainThread) {
  globalThis.mainValue = 'from-main';
  new Worker(__filename).on('message', (m) => console.log(JSON.stringify(m)));
} else {
  // Answers arrive through the thread's interrupts, which do not keep its
  // loop alive.
  const keep = setInterval(() => {}, 1000);
  const session = new inspector.Session();
  session.connectToMainThread();
  let second;
  try { session.connectToMainThread(); } catch (e) { second = e.code; }
  session.post('Runtime.evaluate', { expression: 'mainValue' }, (err, r) => {
    parentPort.postMessage({ err: err && err.message, second,
                             value: r && r.result.value });
    session.disconnect();
    clearInterval(keep);
  });
}
"""
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, 'app.js')
            with open(path, 'w') as f:
                f.write(script)
            out = subprocess.run([VORN, path], capture_output=True,
                                 timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(json.loads(out.stdout), {
                'err': None, 'second': 'ERR_INSPECTOR_ALREADY_CONNECTED',
                'value': 'from-main'})
            out = subprocess.run(
                [VORN, '-e', "try { new (require('inspector').Session)()"
                 ".connectToMainThread() } catch (e) { console.log(e.code) }"],
                capture_output=True, timeout=30)
            self.assertEqual(out.stdout, b'ERR_INSPECTOR_NOT_WORKER\n')


if __name__ == '__main__':
    unittest.main()
