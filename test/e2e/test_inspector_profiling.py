"""Profiling a running program over the debugger server with Python's
websockets package: a CPU profile whose busy function owns most samples,
precise coverage of a called and an uncalled function, a heap snapshot
streamed in chunks that join into one document, trace events collected
through VornTracing, and /json/protocol listing exactly the engine and
tracing commands that answer."""
import asyncio
import json
import os
import unittest
import urllib.request

from inspector_client import Client, Inspected, websockets

# The main program stays alive until stdin closes; the work is loaded on
# demand, after coverage has started.
MAIN = """\
const path = require('path');
globalThis.load = () => require(path.join(__dirname, 'work.js'));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
console.log('ready');
"""
WORK = """\
function busy(ms) {
  let x = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) x += Math.sqrt(x + 1);
  return x;
}
function called() { return 1; }
function uncalled() { return 2; }
class Fresh {}
called();
module.exports = { busy, Fresh };
"""


class Program(Inspected):
    def __init__(self):
        super().__init__('--inspect=127.0.0.1:0', script=MAIN, script_name='main.js',
                         files={'work.js': WORK})
        self.work = os.path.join(self.dir.name, 'work.js')
        # The server listens before the main script runs: wait for it.
        if self.proc.stdout.readline() != b'ready\n':
            raise AssertionError('the program did not start: %r' % self.stderr)
        self.url = self.ws_url


def check_snapshot(test, snapshot):
    """The format's own invariants; returns the count of Fresh objects."""
    meta = snapshot['snapshot']['meta']
    node_fields, edge_fields = len(meta['node_fields']), len(meta['edge_fields'])
    nodes, edges, strings = snapshot['nodes'], snapshot['edges'], snapshot['strings']
    test.assertEqual(len(nodes) % node_fields, 0)
    test.assertEqual(len(edges) % edge_fields, 0)
    test.assertEqual(len(nodes) // node_fields, snapshot['snapshot']['node_count'])
    edge_count = meta['node_fields'].index('edge_count')
    test.assertEqual(sum(nodes[edge_count::node_fields]) * edge_fields, len(edges))
    to_node = meta['edge_fields'].index('to_node')
    test.assertTrue(all(t % node_fields == 0 and t < len(nodes)
                        for t in edges[to_node::edge_fields]))
    object_type = meta['node_types'][0].index('object')
    return sum(1 for i in range(0, len(nodes), node_fields)
               if nodes[i] == object_type and strings[nodes[i + 1]] == 'Fresh')


class ProfilingOverTheSocket(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = Program()

    @classmethod
    def tearDownClass(cls):
        cls.program.close()

    def run_client(self, body):
        async def main():
            async with websockets.connect(self.program.url, max_size=None) as ws:
                return await body(Client(ws, timeout=60))
        return asyncio.run(main())

    def test_cpu_profile_coverage_and_snapshot(self):
        async def body(c):
            await c.ok('Debugger.enable')
            await c.ok('Profiler.enable')
            await c.ok('Profiler.startPreciseCoverage', callCount=True, detailed=True)
            await c.ok('Runtime.evaluate', expression='globalThis.work = load(); 0')
            parsed = [e['params']['scriptId'] for e in c.events
                      if e['method'] == 'Debugger.scriptParsed'
                      and e['params']['url'].endswith('work.js')]
            await c.ok('Debugger.disable')
            coverage = (await c.ok('Profiler.takePreciseCoverage'))['result']
            await c.ok('Profiler.stopPreciseCoverage')
            await c.ok('Profiler.setSamplingInterval', interval=500)
            await c.ok('Profiler.start')
            await c.ok('Runtime.evaluate', expression='work.busy(500)')
            profile = (await c.ok('Profiler.stop'))['profile']
            await c.ok('Runtime.evaluate',
                       expression='globalThis.kept = [1, 2, 3].map(() => new work.Fresh()); 0')
            c.events.clear()
            await c.ok('HeapProfiler.takeHeapSnapshot', reportProgress=True)
            return parsed, coverage, profile, list(c.events)

        parsed, coverage, profile, events = self.run_client(body)

        # Coverage: called 1, uncalled 0, ranges cutting the file's text.
        with open(self.program.work) as f:
            source = f.read()
        script = next(s for s in coverage if s['url'].endswith('work.js'))
        functions = {fn['functionName']: fn for fn in script['functions']}
        self.assertEqual(functions['called']['ranges'][0]['count'], 1)
        self.assertEqual(functions['uncalled']['ranges'][0]['count'], 0)
        uncalled = functions['uncalled']['ranges'][0]
        self.assertEqual(source[uncalled['startOffset']:uncalled['endOffset']],
                         'function uncalled() { return 2; }')

        # CPU profile: busy owns most of the samples the thread ran for.
        nodes = {n['id']: n for n in profile['nodes']}
        self.assertEqual(len(profile['samples']), len(profile['timeDeltas']))
        self.assertTrue(all(s in nodes for s in profile['samples']))
        names = [nodes[s]['callFrame']['functionName'] for s in profile['samples']]
        running = [n for n in names if n != '(idle)']
        self.assertGreater(2 * running.count('busy'), len(running), running)
        busy = [n for n in profile['nodes'] if n['callFrame']['functionName'] == 'busy']
        # One node for busy, at its start, its samples on its own lines.
        self.assertEqual(len(busy), 1)
        busy = busy[0]
        self.assertTrue(busy['callFrame']['url'].endswith('work.js'))
        self.assertEqual((busy['callFrame']['lineNumber'], busy['callFrame']['columnNumber']),
                         (0, len('function busy')))
        ticks = busy['positionTicks']
        self.assertEqual(sum(t['ticks'] for t in ticks), busy['hitCount'])
        self.assertTrue(all(t['line'] in range(1, 7) for t in ticks), ticks)
        # One script, one id: the debugger's, the coverage's and the profile's.
        self.assertEqual(parsed, [script['scriptId']])
        self.assertEqual(busy['callFrame']['scriptId'], script['scriptId'])

        # Snapshot: progress, then chunks that join into one document.
        methods = [e['method'] for e in events]
        first_chunk = methods.index('HeapProfiler.addHeapSnapshotChunk')
        self.assertTrue(all(m == 'HeapProfiler.reportHeapSnapshotProgress'
                            for m in methods[:first_chunk]))
        self.assertTrue(events[first_chunk - 1]['params'].get('finished'))
        chunks = [e['params']['chunk'] for e in events[first_chunk:]]
        self.assertTrue(all(m == 'HeapProfiler.addHeapSnapshotChunk'
                            for m in methods[first_chunk:]))
        self.assertTrue(all(len(chunk) <= 65536 for chunk in chunks))
        self.assertEqual(check_snapshot(self, json.loads(''.join(chunks))), 3)

    def test_tracing_chunks_arrive_before_tracing_complete(self):
        async def body(c):
            categories = (await c.ok('VornTracing.getCategories'))['categories']
            await c.ok('VornTracing.start',
                       traceConfig={'includedCategories': ['vorn.perf.usertiming']})
            await c.ok('Runtime.evaluate',
                       expression="performance.mark('socket-mark'); 0")
            await c.ok('VornTracing.stop')
            while not any(e['method'] == 'VornTracing.tracingComplete' for e in c.events):
                c.events.append(json.loads(await asyncio.wait_for(c.ws.recv(), 20)))
            return categories, [e for e in c.events if e['method'].startswith('VornTracing.')]

        categories, events = self.run_client(body)
        self.assertEqual(len(categories), 20)
        methods = [e['method'] for e in events]
        self.assertEqual(methods[-1], 'VornTracing.tracingComplete')
        self.assertEqual(methods.count('VornTracing.tracingComplete'), 1)
        names = [event['name'] for e in events[:-1] for event in e['params']['value']]
        self.assertIn('socket-mark', names)

    def test_protocol_lists_exactly_the_engine_commands_served(self):
        with urllib.request.urlopen('http://127.0.0.1:%d/json/protocol'
                                    % self.program.port, timeout=10) as response:
            protocol = json.loads(response.read())
        listed = {d['domain']: [c['name'] for c in d['commands']]
                  for d in protocol['domains']}
        for domain in ('Runtime', 'Debugger', 'Console', 'Schema', 'Profiler',
                       'HeapProfiler', 'VornTracing'):
            self.assertIn(domain, listed)

        async def body(c):
            answers = {}
            # Parameters of the right shape where one is needed; only
            # "not found" matters here.
            params = {'setSamplingInterval': {'interval': 1000},
                      'getObjectByHeapObjectId': {'objectId': '1'},
                      'getHeapObjectId': {'objectId': 'none'}}
            # The engine's domains and tracing; the program is not paused
            # and the debugger ends disabled, so nothing here stops it.
            for domain in ('Runtime', 'Debugger', 'Console', 'Schema', 'Profiler',
                           'HeapProfiler', 'VornTracing'):
                for name in listed[domain]:
                    if name in ('takeHeapSnapshot', 'startTrackingHeapObjects',
                                'stopTrackingHeapObjects'):
                        continue  # served elsewhere; snapshot chunks are large
                    answer = await c.call(domain + '.' + name, **params.get(name, {}))
                    answers[domain + '.' + name] = answer.get('error', {}).get('code')
            answers['Profiler.startTypeProfile'] = (
                await c.call('Profiler.startTypeProfile')).get('error', {}).get('code')
            await c.call('Profiler.disable')
            return answers

        answers = self.run_client(body)
        for method, code in answers.items():
            if method.endswith('startTypeProfile'):
                self.assertEqual(code, -32601, method)
            else:
                self.assertNotEqual(code, -32601, method)


if __name__ == '__main__':
    unittest.main()
