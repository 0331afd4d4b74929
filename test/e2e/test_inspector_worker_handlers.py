"""A remote front end (Debian's python3-websockets) that acts the moment a
worker is attached or detached, racing the worker's start and end: it
closes its connection, has the program end the worker or start another,
posts into the worker's session, disables or detaches. Each case runs many
rounds in one program, which must answer after every round and exit 0."""

import asyncio
import json
import os
import subprocess
import tempfile
import unittest

from inspector_client import RoutingClient, read_banner, websockets
from vorn_e2e import VORN

# Workers are started and ended by evaluating these in the program: the
# front end needs no other channel.
MAIN = """\
const { Worker } = require('worker_threads');
globalThis.workers = new Set();
globalThis.start = () => {
  const worker = new Worker(
    'require("worker_threads").parentPort.postMessage(1);' +
    'setInterval(() => {}, 1000);', { eval: true });
  workers.add(worker);
  worker.on('exit', () => workers.delete(worker));
};
globalThis.stopAll = () => { for (const worker of workers) worker.terminate(); };
// Settles once no worker runs.
globalThis.settled = () => new Promise((resolve) => {
  const check = () => (workers.size === 0 ? resolve(true) : setImmediate(check));
  check();
});
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
console.log('ready');
"""

ROUNDS = 15


async def evaluate(client, expression):
    answer = await client.call('Runtime.evaluate', {
        'expression': expression, 'awaitPromise': True,
        'returnByValue': True})
    return answer['result']['result'].get('value')


async def act(client, action, session_id):
    """Sends what the action needs without waiting for any answer: the
    runtime must cope with whatever state the worker is in by then."""
    if action == 'disconnect':
        await client.ws.close()
    elif action == 'terminate':
        await client.send('Runtime.evaluate', {'expression': 'stopAll()'})
    elif action == 'post':
        await client.send('VornWorker.sendMessageToWorker', {
            'sessionId': session_id, 'message': json.dumps(
                {'id': 1, 'method': 'Runtime.evaluate',
                 'params': {'expression': '6 * 7'}})})
    elif action == 'disable':
        await client.send('VornWorker.disable')
    elif action == 'another':
        await client.send('Runtime.evaluate', {'expression': 'start()'})


class WorkerHandlerRaceTest(unittest.TestCase):
    def run_case(self, where, action, wait_on_start):
        with tempfile.TemporaryDirectory() as directory:
            main = os.path.join(directory, 'main.js')
            with open(main, 'w') as f:
                f.write(MAIN)
            proc = subprocess.Popen(
                [VORN, '--inspect=127.0.0.1:0', main], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                url = read_banner(self, proc)
                # The banner comes before the program has run.
                self.assertEqual(proc.stdout.readline(), b'ready\n')
                try:
                    asyncio.run(asyncio.wait_for(
                        self.rounds(url, where, action, wait_on_start), 120))
                except Exception:
                    # The program's own account, when it ended.
                    if proc.poll() is not None:
                        proc.kill()
                        print(proc.wait(), proc.stderr.read()[-3000:].decode(errors='replace'))
                    raise
                proc.stdin.close()
                self.assertEqual(proc.wait(timeout=30), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
                proc.stderr.close()

    async def rounds(self, url, where, action, wait_on_start):
        for round_number in range(ROUNDS):
            label = '%s/%s round %d' % (where, action, round_number)
            async with websockets.connect(url, max_size=None) as ws:
                client = RoutingClient(ws)
                await client.call('VornWorker.enable',
                                  {'waitForDebuggerOnStart': wait_on_start})
                await client.send('Runtime.evaluate', {'expression': 'start()'})
                attached = await client.event('VornWorker.attachedToWorker')
                session_id = attached['params']['sessionId']
                self.assertEqual(attached['params']['waitingForDebugger'],
                                 wait_on_start, label)
                if where == 'detached':
                    await client.send('VornWorker.detach',
                                      {'sessionId': session_id})
                    detached = await client.event(
                        'VornWorker.detachedFromWorker')
                    self.assertEqual(detached['params']['sessionId'],
                                     session_id, label)
                await act(client, action, session_id)
                if action == 'post' and where == 'attached':
                    # A worker left waiting on start answers as well.
                    answer = await client.wait(
                        lambda m: m.get('method') ==
                        'VornWorker.receivedMessageFromWorker' and
                        json.loads(m['params']['message']).get('id') == 1)
                    inner = json.loads(answer['params']['message'])
                    self.assertEqual(inner['result']['result']['value'], 42,
                                     label)
            # A fresh connection ends the round: every worker goes and the
            # program still answers.
            async with websockets.connect(url, max_size=None) as ws:
                client = RoutingClient(ws)
                await evaluate(client, 'stopAll()')
                self.assertTrue(await evaluate(client, 'settled()'), label)
                self.assertEqual(await evaluate(client, '1 + 1'), 2, label)


CASES = [(where, action, wait)
         for where in ('attached', 'detached')
         for action in ('disconnect', 'terminate', 'post', 'disable',
                        'another')
         for wait in (False, True)]

for _where, _action, _wait in CASES:
    def _test(self, where=_where, action=_action, wait=_wait):
        self.run_case(where, action, wait)
    setattr(WorkerHandlerRaceTest, 'test_%s_%s%s' % (
        _action, _where, '_waiting' if _wait else ''), _test)


if __name__ == '__main__':
    unittest.main()
