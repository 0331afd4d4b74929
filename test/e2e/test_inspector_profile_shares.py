"""CPU profiles taken over the WebSocket inspector, as a debugger front end
records them (Debugger and async stacks on, a conditional breakpoint that
the agent checks, evaluations during the recording), of a program whose
busy share it measures itself: the profile's time adds up, its sampling is
dense, idle time and the inspector's own work are not the program's, and
the busy function's share agrees with the program's own account and with a
--cpu-prof file of the same program. Bands are generous: a loaded machine
stretches everything alike."""

import asyncio
import collections
import glob
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from inspector_client import RoutingClient, read_banner, websockets
from vorn_e2e import VORN

# spin() keeps the thread busy for 4 ms of every 40; tick() is where the
# front end's conditional breakpoint sits (line 8, zero-based).
PROGRAM = """\
let busy = 0;
let ticks = 0;
function spin() {
  const end = Date.now() + 4;
  while (Date.now() < end);
}
function tick() {
  const started = process.hrtime.bigint();
  spin();
  busy += Number(process.hrtime.bigint() - started) / 1e6;
  // Run on its own, the program ends after as many runs as it was told.
  if (++ticks === Number(process.env.TICKS)) {
    clearInterval(timer);
    require('fs').writeFileSync(process.env.ACCOUNT, JSON.stringify(account()));
  }
}
const timer = setInterval(tick, 40);
const t0 = process.hrtime.bigint();
globalThis.account = () => ({ busy, ticks, wall: Number(process.hrtime.bigint() - t0) / 1e6 });
if (!process.env.TICKS) {
  process.stdin.on('data', () => {});
  process.stdin.on('end', () => clearInterval(timer));
}
console.log('ready');
"""
BREAK_LINE = 8
INTERVAL_US = 1000
# The timer's runs a recording lasts (about 40 ms each).
TICKS = 40


def self_times(profile):
    """Each function's own time: a sample stands for the time until the
    next one."""
    nodes = {node['id']: node for node in profile['nodes']}
    deltas = profile['timeDeltas']
    times = collections.Counter()
    for i, node_id in enumerate(profile['samples']):
        after = deltas[i + 1] if i + 1 < len(deltas) else 0
        times[nodes[node_id]['callFrame']['functionName']] += after
    return times


async def evaluate(client, expression):
    answer = await client.call('Runtime.evaluate', {
        'expression': expression, 'returnByValue': True})
    return answer['result']['result']['value']


class ProfileSharesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, 'prog.js')
        with open(self.path, 'w') as f:
            f.write(PROGRAM)

    def start(self, *options, env=None):
        proc = subprocess.Popen([VORN, *options, self.path], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.stderr.close)
        return proc

    def record_over_the_socket(self):
        proc = self.start('--inspect=127.0.0.1:0')
        url = read_banner(self, proc)
        self.assertEqual(proc.stdout.readline(), b'ready\n')

        async def scenario():
            async with websockets.connect(url, max_size=None) as ws:
                client = RoutingClient(ws)
                for method in ('Runtime.enable', 'Debugger.enable', 'Profiler.enable'):
                    await client.call(method)
                await client.call('Debugger.setAsyncCallStackDepth', {'maxDepth': 32})
                answer = await client.call('Debugger.setBreakpointByUrl', {
                    'lineNumber': BREAK_LINE, 'urlRegex': 'prog\\.js$',
                    'condition': 'busy < 0'})
                self.assertTrue(answer['result']['locations'], answer)
                await client.call('Profiler.setSamplingInterval', {'interval': INTERVAL_US})
                before = await evaluate(client, 'account()')
                await client.call('Profiler.start')
                # The front end keeps asking while it records.
                while (await evaluate(client, 'account()'))['ticks'] < before['ticks'] + TICKS:
                    await asyncio.sleep(0.05)
                profile = (await client.call('Profiler.stop'))['result']['profile']
                after = await evaluate(client, 'account()')
                return profile, (after['busy'] - before['busy']) / (after['wall'] - before['wall'])

        profile, measured = asyncio.run(asyncio.wait_for(scenario(), 120))
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=30), 0)
        return profile, measured

    def check(self, profile, measured, label):
        duration = profile['endTime'] - profile['startTime']
        deltas = profile['timeDeltas']
        samples = profile['samples']
        self.assertEqual(len(deltas), len(samples), label)
        self.assertTrue(all(delta >= 0 for delta in deltas), label)
        # The deltas add up to the recording: nothing before, after or twice.
        self.assertLessEqual(abs(sum(deltas) - duration), 1, label)
        # Every time is a whole eighth of a millisecond, exact when a viewer
        # reckons in floating-point milliseconds: other times round there,
        # and a call's end worked out from them can pass the next call's
        # start (the viewer then nests the one in the other).
        start = profile['startTime']
        stamps = [start]
        for delta in deltas:
            stamps.append(stamps[-1] + delta)
        for at in stamps + [profile['endTime']]:
            self.assertEqual(at % 125, 0, (label, at))
            self.assertEqual((at / 1e3 - start / 1e3) * 1e3, at - start, (label, at))
        times = self_times(profile)
        self.assertLessEqual(sum(times.values()), duration, label)
        return {name: time / duration for name, time in times.items()}

    def share_problems(self, profile, measured, label):
        """What is off in the profile's statistics: a machine that starves
        the sampler or the program for a while can move them, so callers
        record again before they call it a fault."""
        duration = profile['endTime'] - profile['startTime']
        samples = len(profile['samples'])
        share = {name: time / duration for name, time in self_times(profile).items()}
        idle = share.get('(idle)', 0)
        spin = share.get('spin', 0)
        # One sample per interval, idle or busy, within a generous factor.
        expected = duration / INTERVAL_US
        checks = [
            (expected / 5 < samples < expected * 2, ('samples', samples, expected)),
            # The waiting between the timer's runs is idle, once.
            (0.3 < idle < 1 - measured / 3, ('idle', share, measured)),
            # spin's share is the program's own busy share, roughly.
            (measured / 3 < spin < measured * 3, ('spin', share, measured)),
        ]
        return [(label, what) for ok, what in checks if not ok]

    def record_both(self):
        profile, measured = self.record_over_the_socket()
        self.check(profile, measured, 'inspector')
        # The inspector's agent ran all along (breakpoint checks, commands,
        # async stacks): none of it is the program's.
        for node in profile['nodes']:
            frame = node['callFrame']
            self.assertNotIn('inspector-agent', frame['url'], frame)
            self.assertNotIn(frame['functionName'],
                             ('dispatch', 'holdPause', 'pauseAt', 'locationHit'), frame)

        # The same program under --cpu-prof, for as many runs.
        account = os.path.join(self.dir.name, 'account.json')
        out = os.path.join(self.dir.name, 'prof')
        shutil.rmtree(out, ignore_errors=True)
        proc = self.start('--cpu-prof', '--cpu-prof-dir=' + out,
                          '--cpu-prof-interval=%d' % INTERVAL_US,
                          env=dict(os.environ, ACCOUNT=account, TICKS=str(TICKS)))
        self.assertEqual(proc.wait(timeout=60), 0)
        with open(account) as f:
            own = json.load(f)
        [path] = glob.glob(os.path.join(out, '*.cpuprofile'))
        with open(path) as f:
            file_profile = json.load(f)
        file_measured = own['busy'] / own['wall']
        file_share = self.check(file_profile, file_measured, '--cpu-prof')
        problems = (self.share_problems(profile, measured, 'inspector') +
                    self.share_problems(file_profile, file_measured, '--cpu-prof'))
        socket_share = self_times(profile).get('spin', 0) / (profile['endTime'] - profile['startTime'])
        if not file_share.get('spin', 0) / 3 < socket_share < file_share.get('spin', 0) * 3:
            problems.append(('socket against file', socket_share, file_share))
        return problems

    def test_socket_profile_matches_the_program_and_cpu_prof(self):
        # The structure is checked on every recording; the shares, which a
        # starved machine can move, must hold in one of three.
        for _ in range(3):
            problems = self.record_both()
            if not problems:
                return
        self.fail(problems)


if __name__ == '__main__':
    unittest.main()
