"""The debugger as a front end uses it: scripts named by file URL (also in
profiles and coverage), programs that start without the Debugger domain,
uncaught exceptions reported, the browser's own front end let in, pausing
on caught exceptions only, every session told of a pause, in-process
sessions answered during post(). The client is the small WebSocket
speaker of test_inspector_debugging (standard library only)."""
import base64
import glob
import json
import os
import re
import select
import socket
import subprocess
import tempfile
import time
import unittest
from urllib.parse import quote

from inspector_client import Session
from vorn_e2e import VORN, run


def file_url(path):
    return 'file://' + quote(path)


class Program:
    """A program under --inspect-brk (or other options) on a free port."""

    def __init__(self, path, *options, env=None):
        self.proc = subprocess.Popen([VORN, *(options or ('--inspect-brk=127.0.0.1:0',)), path],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        try:
            banner = self.wait_for_stderr(rb'ws://\S+\n')
        except AssertionError:
            self.proc.kill()
            self.proc.communicate()
            raise
        self.url = re.search(rb'(ws://\S+)\n', banner).group(1).decode()

    def wait_for_stderr(self, pattern, timeout=20):
        """Reads standard error until `pattern` (a bytes regex) shows."""
        deadline = time.monotonic() + timeout
        seen = b''
        while not re.search(pattern, seen):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('not seen: %r in %r' % (pattern, seen))
            ready, _, _ = select.select([self.proc.stderr], [], [], left)
            if ready:
                chunk = os.read(self.proc.stderr.fileno(), 4096)
                if not chunk:
                    raise AssertionError('ended before %r: %r' % (pattern, seen))
                seen += chunk
        return seen

    def session(self):
        return Session(self.url)

    def finish(self, timeout=30):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise
        return self.proc.returncode, out.decode(), err.decode()


class FrontEndTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.realpath(self.tmp.name)
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            if program.proc.poll() is None:
                program.proc.kill()
            program.proc.communicate()
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def start(self, path, *options, env=None):
        program = Program(path, *options, env=env)
        self.programs.append(program)
        return program

    def test_scripts_profiles_and_coverage_name_files_by_url(self):
        self.write('lib.js', 'exports.twice = function twice(n) {\n'
                             '  const r = n * 2;\n'
                             '  return r;\n'
                             '};\n')
        main = self.write('main app.js', "const {twice} = require('./lib.js');\n"
                                         "let total = 0;\n"
                                         "for (let i = 0; i < 3; ++i) total += twice(i);\n"
                                         "console.log('total', total);\n")
        lib_url = file_url(os.path.join(self.dir, 'lib.js'))
        program = self.start(main)
        s = program.session()
        s.call('Runtime.enable')
        s.call('Debugger.enable')
        s.call('Profiler.enable')
        s.call('Profiler.startPreciseCoverage', callCount=True, detailed=True)
        s.call('Profiler.start')
        by_url = s.call('Debugger.setBreakpointByUrl', lineNumber=1, url=lib_url)
        by_path = s.call('Debugger.setBreakpointByUrl', lineNumber=2,
                         url=os.path.join(self.dir, 'lib.js'))
        s.call('Runtime.runIfWaitingForDebugger')
        self.assertEqual(s.wait_for('Debugger.paused')['reason'], 'Break on start')
        main_script = s.wait_for('Debugger.scriptParsed', where=lambda p: p['url'].endswith('app.js'))
        self.assertEqual(main_script['url'], file_url(main))
        # An evaluation is no file of the program's.
        s.call('Runtime.evaluate', expression='1 + 1')
        evaluated = s.wait_for('Debugger.scriptParsed',
                               where=lambda p: p['url'] == '' or 'eval' in p['url'])
        self.assertEqual(evaluated['url'], '')
        s.call('Debugger.resume')

        paused = s.wait_for('Debugger.paused')
        self.assertEqual(paused['hitBreakpoints'], [by_url['result']['breakpointId']])
        frame = paused['callFrames'][0]
        self.assertEqual((frame['url'], frame['location']['lineNumber']), (lib_url, 1))
        resolved = s.call('Debugger.removeBreakpoint',
                          breakpointId=by_url['result']['breakpointId'])
        self.assertIn('result', resolved)
        s.call('Debugger.resume')
        paused = s.wait_for('Debugger.paused')
        self.assertEqual(paused['hitBreakpoints'], [by_path['result']['breakpointId']])
        s.call('Debugger.removeBreakpoint', breakpointId=by_path['result']['breakpointId'])
        s.call('Debugger.resume')

        logged = s.wait_for('Runtime.consoleAPICalled')
        self.assertEqual(logged['stackTrace']['callFrames'][0]['url'], file_url(main))
        profile = s.call('Profiler.stop')['result']['profile']
        urls = {n['callFrame']['url'] for n in profile['nodes']}
        self.assertFalse([u for u in urls if u.startswith('/')], urls)
        coverage = s.call('Profiler.takePreciseCoverage')['result']['result']
        urls = {c['url'] for c in coverage}
        self.assertIn(lib_url, urls)
        self.assertFalse([u for u in urls if u.startswith('/')], urls)
        s.ws.close()
        code, out, _ = program.finish()
        self.assertEqual((code, out), (0, 'total 6\n'))

    def test_profile_and_coverage_files_name_files_by_url(self):
        path = self.write('busy.js', 'function spin() { let n = 0; for (let i = 0; i < 1e6; ++i) n += i; return n; }\n'
                                     'for (let i = 0; i < 20; ++i) spin();\n'
                                     'eval("spin()");\n')
        coverage_dir = os.path.join(self.dir, 'coverage')
        env = dict(os.environ, VORN_V8_COVERAGE=coverage_dir)
        result = run('--cpu-prof', '--cpu-prof-dir', self.dir, '--cpu-prof-interval', '100',
                     path, env=env, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        [profile] = glob.glob(os.path.join(self.dir, '*.cpuprofile'))
        with open(profile) as f:
            urls = {n['callFrame']['url'] for n in json.load(f)['nodes']}
        self.assertIn(file_url(path), urls)
        self.assertFalse([u for u in urls if u.startswith('/') or 'eval' in u], urls)
        [document] = glob.glob(os.path.join(coverage_dir, '*.json'))
        with open(document) as f:
            urls = {c['url'] for c in json.load(f)['result']}
        self.assertIn(file_url(path), urls)
        self.assertFalse([u for u in urls if u.startswith('/') or 'eval' in u], urls)

    def test_typescript_scripts_are_named_by_url(self):
        path = self.write('typed.ts', 'const n: number = 1;\nconsole.log(n);\n')
        program = self.start(path, '--inspect-brk=127.0.0.1:0')
        s = program.session()
        s.call('Debugger.enable')
        s.call('Runtime.runIfWaitingForDebugger')
        script = s.wait_for('Debugger.scriptParsed', where=lambda p: 'typed' in p['url'])
        self.assertEqual(script['url'], file_url(path))
        s.wait_for('Debugger.paused')
        s.call('Debugger.resume')
        s.ws.close()
        self.assertEqual(program.finish()[:2], (0, '1\n'))

    def test_run_if_waiting_releases_a_client_that_never_debugs(self):
        path = self.write('run.js', "console.log('ran');\n")
        program = self.start(path)
        s = program.session()
        s.call('Profiler.enable')
        s.call('Profiler.startPreciseCoverage', callCount=True, detailed=True)
        s.call('Runtime.runIfWaitingForDebugger')
        # The program runs to its end and waits for this client to leave.
        program.wait_for_stderr(b'Waiting for the debugger to disconnect')
        coverage = s.call('Profiler.takePreciseCoverage')['result']['result']
        self.assertIn(file_url(path), [c['url'] for c in coverage])
        s.ws.close()
        self.assertEqual(program.finish()[:2], (0, 'ran\n'))

    def test_uncaught_exceptions_reach_the_front_end(self):
        path = self.write('throws.js', "setTimeout(() => {\n  throw new RangeError('boom');\n});\n")
        program = self.start(path, '--inspect-wait=127.0.0.1:0')
        s = program.session()
        s.call('Runtime.enable')
        s.call('Runtime.runIfWaitingForDebugger')
        thrown = s.wait_for('Runtime.exceptionThrown')['exceptionDetails']
        self.assertEqual((thrown['url'], thrown['lineNumber']), (file_url(path), 1))
        self.assertEqual(thrown['exception']['className'], 'RangeError')
        self.assertIn('boom', thrown['exception']['description'])
        # The exception object is still there to look at.
        props = s.call('Runtime.getProperties', objectId=thrown['exception']['objectId'],
                       ownProperties=True)
        self.assertIn('message', [p['name'] for p in props['result']['result']])
        s.ws.close()
        code, _, err = program.finish()
        self.assertEqual(code, 1)
        self.assertIn('RangeError: boom', err)

    def test_the_browsers_front_end_may_upgrade(self):
        path = self.write('idle.js', 'setInterval(() => {}, 1000);\n')
        program = self.start(path, '--inspect=127.0.0.1:0')
        m = re.match(r'ws://([^/]+)(/.*)', program.url)
        rows = {'devtools://devtools': b'HTTP/1.1 101',
                'http://evil.example': b'HTTP/1.0 400'}
        for origin, expected in rows.items():
            with self.subTest(origin), socket.create_connection(
                    tuple(m.group(1).rsplit(':', 1)), timeout=10) as sock:
                key = base64.b64encode(os.urandom(16)).decode()
                sock.sendall((f'GET {m.group(2)} HTTP/1.1\r\nHost: {m.group(1)}\r\n'
                              f'Upgrade: websocket\r\nConnection: Upgrade\r\n'
                              f'Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n'
                              f'Origin: {origin}\r\n\r\n').encode())
                self.assertTrue(sock.recv(4096).startswith(expected), origin)

    def test_pause_on_caught_exceptions_only(self):
        path = self.write('both.js', "try {\n  throw new Error('caught');\n} catch (e) {}\n"
                                     "setTimeout(() => {\n  throw new Error('uncaught');\n});\n")
        program = self.start(path)
        s = program.session()
        s.call('Debugger.enable')
        s.call('Debugger.setPauseOnExceptions', state='caught')
        s.call('Runtime.runIfWaitingForDebugger')
        self.assertEqual(s.wait_for('Debugger.paused')['reason'], 'Break on start')
        s.call('Debugger.resume')
        paused = s.wait_for('Debugger.paused')
        self.assertEqual((paused['reason'], paused['data']['uncaught']), ('exception', False))
        self.assertEqual(paused['callFrames'][0]['location']['lineNumber'], 1)
        s.call('Debugger.resume')
        # The uncaught one ends the program without a pause.
        s.wait_for('Debugger.resumed')
        with self.assertRaises(TimeoutError):
            s.wait_for('Debugger.paused', timeout=2)
        s.ws.close()
        code, _, err = program.finish()
        self.assertEqual(code, 1)
        self.assertIn('uncaught', err)

    def test_every_session_is_told_of_a_pause_and_may_resume(self):
        path = self.write('two.js', "let n = 1;\ndebugger;\nn += 1;\nconsole.log('n', n);\n")
        program = self.start(path)
        first, second = program.session(), program.session()
        for s in (first, second):
            s.call('Runtime.enable')
            s.call('Debugger.enable')
        first.call('Runtime.runIfWaitingForDebugger')
        for s in (first, second):
            self.assertEqual(s.wait_for('Debugger.paused')['reason'], 'Break on start')
        first.call('Debugger.resume')
        for s in (first, second):
            paused = s.wait_for('Debugger.paused')
            self.assertEqual(paused['callFrames'][0]['location']['lineNumber'], 1)
        # The second session looks at the pause and steps.
        value = second.call('Debugger.evaluateOnCallFrame',
                            callFrameId=paused['callFrames'][0]['callFrameId'], expression='n')
        self.assertEqual(value['result']['result']['value'], 1)
        second.call('Debugger.stepOver')
        for s in (first, second):
            s.wait_for('Debugger.resumed')
        paused = second.wait_for('Debugger.paused')
        self.assertEqual(paused['callFrames'][0]['location']['lineNumber'], 2)
        first.wait_for('Debugger.paused')
        first.call('Debugger.resume')
        logged = second.wait_for('Runtime.consoleAPICalled')
        self.assertEqual([a.get('value') for a in logged['args']], ['n', 2])
        first.ws.close()
        second.ws.close()
        self.assertEqual(program.finish()[:2], (0, 'n 2\n'))

    def test_a_resume_sent_while_the_pause_is_told_to_others_is_kept(self):
        # The first session hears of the pause first and resumes at once,
        # while the second one's deep stack is still being described.
        path = self.write('deep.js', """\
function down(n) {
  if (n === 0) {
    debugger;
    return 0;
  }
  return down(n - 1) + 1;
}
let total = 0;
for (let i = 0; i < 3; i++) total += down(1500);
console.log('depth', total);
""")
        program = self.start(path)
        first, second = program.session(), program.session()
        for s in (first, second):
            s.call('Debugger.enable')
        first.call('Runtime.runIfWaitingForDebugger')
        for s in (first, second):
            self.assertEqual(s.wait_for('Debugger.paused')['reason'], 'Break on start')
        first.call('Debugger.resume')
        for s in (first, second):
            s.wait_for('Debugger.resumed')
        for _ in range(3):
            self.assertEqual(first.wait_for('Debugger.paused', timeout=60)['callFrames'][0]
                             ['location']['lineNumber'], 2)
            first.call('Debugger.resume')
            first.wait_for('Debugger.resumed', timeout=60)
            second.wait_for('Debugger.paused', timeout=60)
            second.wait_for('Debugger.resumed', timeout=60)
        first.ws.close()
        second.ws.close()
        self.assertEqual(program.finish()[:2], (0, 'depth 4500\n'))

    def test_one_hit_of_breakpoints_in_two_sessions_is_one_pause(self):
        path = self.write('hits.js', """\
globalThis.checked = 0;
let total = 0;
for (let i = 0; i < 2; i++) {
  total += i;
}
console.log('total', total, 'checked', globalThis.checked);
""")
        program = self.start(path)
        first, second = program.session(), program.session()
        ids = {}
        # [session, condition]: the second one's condition counts its runs.
        first.call('Runtime.enable')
        for s, condition in ((first, ''), (second, 'globalThis.checked += 1, true')):
            s.call('Debugger.enable')
            answer = s.call('Debugger.setBreakpointByUrl', lineNumber=3, url=file_url(path),
                            condition=condition)
            ids[s] = answer['result']['breakpointId']
        # A second breakpoint of the first session's at the same place.
        extra = first.call('Debugger.setBreakpointByUrl', lineNumber=3,
                           urlRegex='hits\\.js$')['result']['breakpointId']
        first.call('Runtime.runIfWaitingForDebugger')
        for s in (first, second):
            self.assertEqual(s.wait_for('Debugger.paused')['reason'], 'Break on start')
        first.call('Debugger.resume')
        for i in range(2):
            for s in (first, second):
                s.wait_for('Debugger.resumed')
                paused = s.wait_for('Debugger.paused')
                self.assertEqual(paused['callFrames'][0]['location']['lineNumber'], 3)
                expected = [ids[s], extra] if s is first else [ids[s]]
                self.assertEqual(sorted(paused['hitBreakpoints']), sorted(expected))
            (second if i else first).call('Debugger.resume')
        # No pause for the same hit again: the program goes on to its end.
        logged = first.wait_for('Runtime.consoleAPICalled')
        self.assertEqual([a.get('value') for a in logged['args']], ['total', 1, 'checked', 2])
        for s in (first, second):
            s.wait_for('Debugger.resumed')
            self.assertEqual([e for e in s.events if e.get('method') == 'Debugger.paused'], [])
            s.ws.close()
        self.assertEqual(program.finish()[:2], (0, 'total 1 checked 2\n'))

    def test_in_process_sessions_are_answered_during_post(self):
        path = self.write('session.js', """\
const inspector = require('inspector');
const session = new inspector.Session();
session.connect();
const seen = [];
session.on('Debugger.scriptParsed', () => {});
session.post('Debugger.enable', () => seen.push('enable'));
session.post('Runtime.evaluate', {expression: '6 * 7'}, (error, result) => {
  seen.push(error ? error.message : result.result.value);
});
seen.push('posted');
// A post from inside a callback is answered inside it, once.
session.post('Runtime.evaluate', {expression: '1'}, () => {
  session.post('Runtime.evaluate', {expression: '2'}, (e, r) => seen.push('nested ' + r.result.value));
});
session.post('Runtime.evaluate', {expression: 'function f() {}'}, () => seen.push('last'));
session.disconnect();
console.log(seen.join(' '));
""")
        result = run(path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), 'enable 42 posted nested 2 last\n')

    def test_collections_and_private_fields_while_paused(self):
        path = self.write('things.js', """\
class Box { #secret = 7; constructor() { this.open = 1; } }
const key = {k: 2};
const map = new Map([['a', 1], [key, 'obj']]);
const set = new Set([1, 2, 3]);
const weakMap = new WeakMap([[key, 'w']]);
const weakSet = new WeakSet([key]);
const box = new Box();
debugger;
""")
        program = self.start(path)
        s = program.session()
        s.call('Runtime.enable')
        s.call('Debugger.enable')
        s.call('Runtime.runIfWaitingForDebugger')
        s.wait_for('Debugger.paused')
        s.call('Debugger.resume')
        frame = s.wait_for('Debugger.paused')['callFrames'][0]

        def evaluate(expression):
            return s.call('Debugger.evaluateOnCallFrame', callFrameId=frame['callFrameId'],
                          expression=expression, generatePreview=True)['result']['result']

        def entries(remote):
            props = s.call('Runtime.getProperties', objectId=remote['objectId'],
                           ownProperties=True)['result']
            [internal] = [p for p in props['internalProperties'] if p['name'] == '[[Entries]]']
            listed = s.call('Runtime.getProperties', objectId=internal['value']['objectId'],
                            ownProperties=True)['result']['result']
            return [p['value']['description'] for p in listed if p['name'] != 'length']

        rows = {
            'map': (['"a" => 1', 'Object => "obj"'], 2),
            'set': (['1', '2', '3'], 3),
            'weakMap': (['Object => "w"'], 1),
            'weakSet': (['Object'], 1),
        }
        for name, (described, previewed) in rows.items():
            with self.subTest(name):
                remote = evaluate(name)
                self.assertEqual(entries(remote), described)
                self.assertEqual(len(remote['preview']['entries']), previewed)
        box = evaluate('box')
        props = s.call('Runtime.getProperties', objectId=box['objectId'], ownProperties=True)
        private = props['result']['privateProperties']
        self.assertEqual([(p['name'], p['value']['value']) for p in private], [('#secret', 7)])
        s.call('Debugger.resume')
        s.ws.close()
        self.assertEqual(program.finish()[0], 0)

    def paused_in(self, source):
        """Starts `source` (CommonJS), runs it to its debugger statement and
        answers (session, top frame, scriptParsed events)."""
        path = self.write('described.js', source)
        program = self.start(path)
        s = program.session()
        s.call('Runtime.enable')
        s.call('Debugger.enable')
        s.call('Runtime.runIfWaitingForDebugger')
        s.wait_for('Debugger.paused')
        s.call('Debugger.resume')
        frame = s.wait_for('Debugger.paused')['callFrames'][0]
        parsed = [e['params'] for e in s.events if e.get('method') == 'Debugger.scriptParsed']
        return s, frame, parsed

    def test_descriptions_of_functions_classes_errors_and_eval_code(self):
        s, frame, parsed = self.paused_in("""\
// A CommonJS file: its code sits in a function the loader wraps around it.
function hello(a, b) { return a + b; }
class Point { constructor(x) { this.x = x; } }
const arrow = (x) => x * 2;
const evaluated = eval('(function fromEval() { return 1; })');
const made = new Function('a', 'return a');
debugger;
""")

        def evaluate(expression):
            answer = s.call('Debugger.evaluateOnCallFrame', callFrameId=frame['callFrameId'],
                            expression=expression)['result']
            return answer['result']

        rows = {
            'hello': 'function hello(a, b) { return a + b; }',
            'Point': 'class Point { constructor(x) { this.x = x; } }',
            'arrow': '(x) => x * 2',
            'evaluated': 'function fromEval() { return 1; }',
        }
        for name, text in rows.items():
            with self.subTest(name):
                self.assertEqual(evaluate(name)['description'], text)
        # Errors: their first line once, and none of the debugger's frames.
        for expression, head in [('new TypeError("bad")', 'TypeError: bad'),
                                 ('(() => { try { null.x; } catch (e) { return e; } })()',
                                  'TypeError: ')]:
            with self.subTest(expression):
                description = evaluate(expression)['description']
                self.assertTrue(description.startswith(head), description)
                self.assertEqual(description.count(head), 1, description)
                self.assertNotIn('inspector-agent', description)
        stack = evaluate('new Error("e").stack')['value'].split('\n')
        self.assertEqual(stack[:2], ['Error: e', '    at debugger eval code:1:1'])
        self.assertFalse([line for line in stack if 'inspector-agent' in line], stack)
        # eval, new Function and evaluations are no files of the program's.
        s.call('Runtime.evaluate', expression='1')
        s.wait_for('Debugger.scriptParsed', where=lambda p: p['url'] == '')
        parsed += [e['params'] for e in s.events if e.get('method') == 'Debugger.scriptParsed']
        urls = [u for u in dict((p['scriptId'], p['url']) for p in parsed).values()
                if not u.startswith('vorn:')]
        self.assertEqual([u for u in urls if u], [file_url(os.path.join(self.dir, 'described.js'))])
        self.assertGreaterEqual(urls.count(''), 3, urls)

    def test_variables_the_engine_dropped_say_so(self):
        s, frame, _ = self.paused_in("""\
function outer(p) {
  var v = 1;
  let used = 6;
  return function inner() {
    debugger;
    return used;
  };
}
outer(3)();
""")
        shown = {}
        for scope in frame['scopeChain']:
            if scope['type'] == 'global':
                continue
            listed = s.call('Runtime.getProperties', objectId=scope['object']['objectId'],
                            ownProperties=True)['result']['result']
            shown.update({p['name']: p['value'].get('description', p['value'].get('value'))
                          for p in listed})
        self.assertEqual((shown['p'], shown['v'], shown['used']),
                         ('<optimized out>', '<optimized out>', '6'))
        answer = s.call('Debugger.evaluateOnCallFrame', callFrameId=frame['callFrameId'],
                        expression='p')['result']
        self.assertIn('optimized out', answer['exceptionDetails']['exception']['description'])

    def test_stepping_across_await(self):
        s, frame, _ = self.paused_in("""\
async function work() {
  debugger;
  await null;
  const after = 1;
  return after;
}
async function main() {
  await work();
  console.log('main resumed');
}
main();
""")

        def step(command):
            s.call(command)
            top = s.wait_for('Debugger.paused')['callFrames'][0]
            return top['functionName'], top['location']['lineNumber']

        self.assertEqual((frame['functionName'], frame['location']['lineNumber']), ('work', 1))
        self.assertEqual(step('Debugger.stepOver'), ('work', 2))
        # One step over the await: the next statement of the same function.
        self.assertEqual(step('Debugger.stepOver'), ('work', 3))
        # Out of a function resumed by its promise: the awaiting caller.
        self.assertEqual(step('Debugger.stepOut')[0], 'main')
        s.call('Debugger.resume')

    def test_heap_snapshots_leave_the_debugger_out(self):
        path = self.write('held.js', "globalThis.held = [{marker: 1}];\n"
                                     "setInterval(() => {}, 1000);\n")
        program = self.start(path, '--inspect=127.0.0.1:0')
        s = program.session()
        # A debugging session: its Debugger, sources and wrappers exist.
        s.call('Runtime.enable')
        s.call('Debugger.enable')
        s.call('Runtime.evaluate', expression='held', generatePreview=True)
        s.call('HeapProfiler.enable')
        s.call('HeapProfiler.takeHeapSnapshot')
        text = ''.join(e['params']['chunk'] for e in s.events
                       if e.get('method') == 'HeapProfiler.addHeapSnapshotChunk')
        snapshot = json.loads(text)
        fields = snapshot['snapshot']['meta']['node_fields']
        name_at = fields.index('name')
        names = {snapshot['strings'][i]
                 for i in snapshot['nodes'][name_at::len(fields)]}
        self.assertIn('Array', names)
        self.assertFalse([n for n in names if n.startswith('Debugger')], sorted(names)[:50])
        self.assertFalse([n for n in snapshot['strings'] if 'inspector-agent' in n])


if __name__ == '__main__':
    unittest.main()
