"""`vorn inspect`: the command-line debugger driven through a pseudo-terminal
against real programs: pause at start, breakpoints by function and by
file:line, backtrace, evaluation, watch expressions, stepping, listing,
restart, kill, profiles; attaching to a separately started --inspect=0
program by HOST:PORT; probe mode; and the errors for bad targets."""
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import tempfile
import time
import unittest

VORN = os.environ.get("VORN", "vorn")

PROGRAM = """\
function add(a, b) {
  const sum = a + b;
  return sum;
}
let total = 0;
for (let i = 0; i < 3; i++) {
  total = add(total, i);
}
console.log('total is', total);
"""

SERVER = """\
let ticks = 0;
function tick() {
  if (ticks++ === 0) console.log('ticked');
}
setInterval(tick, 20);
"""

ANSI = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\r")


class Terminal:
    """`vorn inspect ARGS` on a pseudo-terminal."""

    def __init__(self, args, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execv(VORN, [VORN, "inspect"] + args)
        self.text = ""
        self.seen = 0
        self.status = None

    def _read(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([self.fd], [], [], min(left, 0.5))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.text += ANSI.sub("", data.decode(errors="replace"))
        return True

    def expect(self, pattern, timeout=30):
        """Waits for `pattern` after what earlier expects consumed."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern)
        while True:
            match = regex.search(self.text, self.seen)
            if match:
                self.seen = match.end()
                return match
            if not self._read(deadline):
                raise AssertionError("%r not seen; output:\n%s" % (pattern, self.text[self.seen:]))

    def prompt(self):
        self.expect(r"\(inspect\) ")

    def command(self, line, pattern=None):
        os.write(self.fd, (line + "\n").encode())
        # The echo of the command itself, then its answer.
        self.expect(re.escape(line) + r"\n")
        if pattern is not None:
            return self.expect(pattern)
        return None

    def wait(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            self._read(time.monotonic() + 0.2)
        raise AssertionError("vorn inspect did not end")

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
                os.waitpid(self.pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        os.close(self.fd)


class InspectCliTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        for name, text in (("prog.js", PROGRAM), ("server.js", SERVER)):
            with open(os.path.join(self.dir.name, name), "w") as f:
                f.write(text)

    def tearDown(self):
        self.dir.cleanup()

    def start(self, args):
        term = Terminal(args, self.dir.name)
        self.addCleanup(term.close)
        return term

    def test_debugging_session(self):
        term = self.start(["prog.js"])
        term.expect(r"Paused \(start\) at \S*prog\.js:5:")
        term.expect(r"> 5 let total = 0;")
        term.prompt()

        term.command("break add", r"Breakpoint 1 on calls of add\(\)")
        term.command("c", r"Paused \(breakpoint 1\) at \S*prog\.js:2:")
        term.expect(r">\s*2\s+const sum = a \+ b;")
        # The runtime's own frames (module loader) are left out.
        match = term.command("bt", r"#0 add \S*prog\.js:2:\d+\n#1 \(anonymous\) \S*prog\.js:7:\d+\n")
        term.prompt()
        self.assertNotIn("vorn:", term.text[match.start():term.seen])
        term.command("p [a, b, 'x' + a]", r"\[ 0, 0, 'x0' \]")
        term.command("p nosuchname", r"Uncaught ReferenceError: nosuchname is not defined\n")
        term.command("watch a + 100", r"0: a \+ 100 = 100")

        term.command("n", r"Paused \(step\) at \S*prog\.js:3:")
        term.expect(r"Watchers:\n  0: a \+ 100 = 100")
        term.command("list 1", r"  2\s+const sum = a \+ b;\n> 3\s+return sum;\n  4 }\n")
        term.command("unwatch 0")
        term.command("watchers", r"No watch expressions")

        term.command("break prog.js:9", r"Breakpoint 2 at prog\.js:9\n")
        term.command("delete 1")
        term.command("breakpoints", r"  2: at prog\.js:9\n")
        term.command("c", r"Paused \(breakpoint 2\) at \S*prog\.js:9:")
        term.command("p total", r"(?m)^3$")

        term.command("repl", r"Expressions are evaluated in the paused frame")
        term.expect(r"\(inspect repl\) ")
        term.command("total * 2", r"(?m)^6$")
        term.command(".exit")
        term.prompt()

        term.command("scripts", r"\* \d+: \S*prog\.js\n")
        term.prompt()

        # Breakpoints outlive a restart; the program starts paused again.
        term.command("restart", r"Paused \(start\) at \S*prog\.js:5:")
        # Step in until add() is entered (the loop head takes a step or two).
        for _ in range(6):
            line = int(term.command("s", r"Paused \(step\) at \S*prog\.js:(\d+):").group(1))
            if line == 2:
                break
        self.assertEqual(line, 2)
        term.command("out", r"Paused \(step\) at \S*prog\.js:7:")
        term.command("c", r"Paused \(breakpoint 2\) at \S*prog\.js:9:")
        term.command("p total", r"(?m)^3$")
        term.command("c", r"total is 3\n")
        term.expect(r"Program ended \(exit code 0\)")
        term.command("p 1", r"The program is not running; run starts it")

        term.command("run", r"Paused \(start\) at \S*prog\.js:5:")
        term.command("kill", r"Program killed")
        term.command("bogus", r'Unknown command "bogus"; type help for the list')
        term.command("help", r"continue, c")
        term.command("quit")
        self.assertEqual(term.wait(), 0)

    def test_profile_and_heap_snapshot_files(self):
        term = self.start(["prog.js"])
        term.expect(r"Paused \(start\)")
        term.prompt()
        term.command("profile", r"CPU profile started")
        term.command("profile", r"A CPU profile is already being taken")
        term.command("profile stop cpu.json", r"CPU profile saved to cpu\.json")
        term.command("profile stop", r"No CPU profile is being taken")
        term.command("heapsnapshot heap.json", r"Heap snapshot saved to heap\.json \((\d+) bytes\)")
        term.prompt()
        with open(os.path.join(self.dir.name, "cpu.json")) as f:
            profile = json.load(f)
        self.assertIn("nodes", profile)
        self.assertIn("samples", profile)
        with open(os.path.join(self.dir.name, "heap.json")) as f:
            snapshot = json.load(f)
        self.assertGreater(snapshot["snapshot"]["node_count"], 0)
        term.command("quit")
        self.assertEqual(term.wait(), 0)

    def test_attach_by_host_and_port(self):
        target = subprocess.Popen([VORN, "--inspect=127.0.0.1:0", "server.js"], cwd=self.dir.name,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(target.wait)
        self.addCleanup(target.kill)
        self.addCleanup(target.stderr.close)
        self.addCleanup(target.stdout.close)
        line = target.stderr.readline()
        port = re.search(r"ws://127\.0\.0\.1:(\d+)/", line).group(1)
        # The interval has run once before the shell looks at its count.
        self.assertEqual(target.stdout.readline(), "ticked\n")

        term = self.start(["127.0.0.1:" + port])
        term.expect(r"Connected to 127\.0\.0\.1:" + port)
        term.prompt()
        term.command("pause", r"Paused \(pause\) at \S*server\.js:\d+:")
        term.command("p ticks > 0", r"(?m)^true$")
        term.command("break server.js:3", r"Breakpoint 1 at server\.js:3")
        term.command("c", r"Paused \(breakpoint 1\) at \S*server\.js:3:")
        term.command("kill", r"cannot run, restart or kill it")
        term.command("delete all")
        term.command("c")
        term.prompt()
        term.command("quit")
        self.assertEqual(term.wait(), 0)
        # Leaving does not end a program the shell did not start.
        self.assertIsNone(target.poll())

    def test_attach_by_process_id(self):
        # --inspect-port=0: the server SIGUSR1 starts takes a free port,
        # which the shell finds among the process's listening sockets.
        target = subprocess.Popen([VORN, "--inspect-port=0", "-e",
                                   SERVER + "console.log('running');"],
                                  cwd=self.dir.name, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(target.wait)
        self.addCleanup(target.kill)
        self.addCleanup(target.stdout.close)
        self.assertEqual(target.stdout.readline(), "running\n")
        self.assertEqual(target.stdout.readline(), "ticked\n")

        term = self.start(["-p", str(target.pid)])
        term.expect(r"Connected to 127\.0\.0\.1:\d+")
        term.prompt()
        term.command("pause", r"Paused \(pause\) at ")
        term.command("p ticks > 0", r"(?m)^true$")
        term.command("bt", r"#0 tick ")
        term.command("c")
        term.command("quit")
        self.assertEqual(term.wait(), 0)
        self.assertIsNone(target.poll())

    def test_bad_targets(self):
        # A bound but not listening socket: its port refuses connections.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        self.addCleanup(closed.close)
        refused_port = closed.getsockname()[1]
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(1)
        self.addCleanup(silent.close)
        gone = subprocess.Popen([VORN, "-e", "0"])
        gone.wait()
        cases = [
            ([], 9, r"Usage: vorn inspect"),
            (["--port=70000", "prog.js"], 9, r'"70000" is not a port number'),
            (["-p"], 9, r"-p needs a process id"),
            (["-p", "12x"], 9, r"-p needs a process id"),
            (["-p", str(gone.pid)], 1, r"No process with id %d" % gone.pid),
            (["127.0.0.1:%d" % refused_port], 1, r"Cannot connect to 127\.0\.0\.1:%d" % refused_port),
            (["127.0.0.1:%d" % silent.getsockname()[1]], 1, r"did not answer as a debugger"),
            (["--probe", "prog.js", "prog.js"], 9, r"--probe needs FILE:LINE"),
            (["--probe", "prog.js:0", "prog.js"], 9, r"--probe needs FILE:LINE"),
            (["--expr", "x", "prog.js"], 9, r"--expr belongs to the --probe before it"),
            (["--json", "prog.js"], 9, r"--json is for probe mode"),
            (["--probe", "prog.js:3", "-p", "1"], 9, r"--probe needs a script"),
        ]
        for args, code, pattern in cases:
            with self.subTest(args=args):
                done = subprocess.run([VORN, "inspect"] + args, cwd=self.dir.name, capture_output=True,
                                      text=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertRegex(done.stderr, pattern)

    def test_probe_mode(self):
        done = subprocess.run([VORN, "inspect", "--probe", "prog.js:3", "--expr", "sum", "--expr", "a + ':' + b",
                               "--probe", "prog.js:99", "prog.js"], cwd=self.dir.name, capture_output=True,
                              text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stderr)
        hits = re.findall(r"Hit prog\.js:3 \(\S*prog\.js:3\)\n  sum = (\d+)\n  a \+ ':' \+ b = (\d+:\d+)\n",
                          done.stdout)
        self.assertEqual(hits, [("0", "0:0"), ("1", "0:1"), ("3", "1:2")])
        self.assertIn("total is 3\n", done.stdout)
        self.assertIn("Probe prog.js:99 was never hit\n", done.stdout)
        self.assertTrue(done.stdout.endswith("Program ended (exit code 0)\n"), done.stdout)

        # JSON: the report alone on standard output, the exit code the program's.
        with open(os.path.join(self.dir.name, "fails.js"), "w") as f:
            f.write("const items = [1, 2];\nfunction check(n) {\n  return n;\n}\n"
                    "items.forEach(check);\nprocess.exitCode = 3;\nconsole.log('done');\n")
        done = subprocess.run([VORN, "inspect", "--json", "--probe", "fails.js:3", "--expr", "n * 10",
                               "--expr", "missing", "--expr", "({ k: n })", "fails.js"], cwd=self.dir.name,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 3, done.stderr)
        self.assertIn("done", done.stderr)
        report = json.loads(done.stdout)
        self.assertEqual(report["probes"], [{"location": "fails.js:3",
                                             "expressions": ["n * 10", "missing", "({ k: n })"]}])
        self.assertEqual(report["exitCode"], 3)
        self.assertEqual([hit["values"][0]["value"] for hit in report["hits"]], [10, 20])
        self.assertEqual(report["hits"][0]["values"][1], {"error": "ReferenceError: missing is not defined"})
        self.assertEqual(report["hits"][1]["values"][2], {"type": "object", "description": "{ k: 2 }"})

    def test_commands_from_a_pipe_wait_for_each_stop(self):
        commands = "b 3\nc\np sum\nc\nc\np sum\nc\np 1\nquit\n"
        done = subprocess.run([VORN, "inspect", "prog.js"], cwd=self.dir.name, input=commands,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout
        self.assertRegex(out, r"Paused \(start\) at \S*prog\.js:5:")
        self.assertRegex(out, r"Breakpoint 1 at \S*prog\.js:3\n")
        self.assertEqual(re.findall(r"(?m)^(\d+)$", out), ["0", "3"])
        self.assertEqual(len(re.findall(r"Paused \(breakpoint 1\)", out)), 3)
        self.assertRegex(out, r"total is 3\n(.|\n)*Program ended \(exit code 0\)")
        self.assertIn("The program is not running; run starts it", out)

    def test_the_shell_leaves_with_the_status_of_the_program_it_ran(self):
        self.write("ends.js", "process.exitCode = 3;\nconsole.log('ending');\n")
        self.write("killed.js", "process.kill(process.pid, 'SIGTERM');\nsetTimeout(() => {}, 1e6);\n")
        self.write("stops.js", "process.exitCode = 3;\ndebugger;\n")
        cases = [
            # script, commands, status
            ("ends.js", "c\n", 3),
            ("ends.js", "c\nquit\n", 3),
            ("ends.js", "c\nrun\n", 0),     # run again, then ended by the shell
            ("killed.js", "c\n", 128 + signal.SIGTERM),
            ("prog.js", "c\n", 0),
            ("ends.js", "", 0),              # paused at the start: the shell ends it
            ("stops.js", "c\n", 0),         # paused at its debugger statement
        ]
        for script, commands, status in cases:
            with self.subTest(script=script, commands=commands):
                done = subprocess.run([VORN, "inspect", script], cwd=self.dir.name, input=commands,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)

    def test_missing_script_ends_the_program_not_the_shell(self):
        term = self.start(["missing.js"])
        term.expect(r"Cannot find module '\S*missing\.js'")
        term.expect(r"Program ended \(exit code 1\)")
        term.prompt()
        term.command("quit")
        self.assertEqual(term.wait(), 1)

    # Expressions the shell prints as the runtime's util.inspect does;
    # the expected text is util.inspect's own, asked of the runtime.
    VALUES = [
        "m",
        "new Set(['x', 2, 'y'])",
        "({ a: { b: { c: { d: 1 } } }, s: 'x', list: [1, 'two', [3]], f() {}, n: null, u: undefined })",
        "[1, 2, 'x']",
        "'str'",
        "Symbol('q')",
        "10n",
        "-0",
        "NaN",
        "new Date(0)",
        "/re/g",
        "(class A {})",
        "new Map([['k', new Map([['inner', 'v']])]])",
        "{ 'needs quotes': 1 }",
        "null",
        "undefined",
    ]

    def expected_values(self):
        script = "const m = new Map([['a', 1], ['b', 'two']]);\n" + "".join(
            "console.log(JSON.stringify(require('util').inspect(%s)));\n" % (
                "(" + e + ")" if e.startswith("{") else e) for e in self.VALUES)
        done = subprocess.run([VORN, "-e", script], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [json.loads(line) for line in done.stdout.splitlines()]

    def write(self, name, text):
        with open(os.path.join(self.dir.name, name), "w") as f:
            f.write(text)

    def test_values_print_as_util_inspect_prints_them(self):
        self.write("values.js", "const m = new Map([['a', 1], ['b', 'two']]);\ndebugger;\n")
        expected = self.expected_values()
        printed = ["p " + ("(" + e + ")" if e.startswith("{") else e) for e in self.VALUES]
        # A value of a context without the runtime: printed from its preview.
        foreign = "p require('vm').runInNewContext(\"new Map([['k', 'v']])\")"
        commands = "c\n" + "\n".join(printed + [foreign]) + "\nquit\n"
        done = subprocess.run([VORN, "inspect", "values.js"], cwd=self.dir.name, input=commands,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout.split("Paused (debugger statement)", 1)[1].split("\n", 3)[3]
        for expression, text in zip(self.VALUES, expected):
            with self.subTest(expression=expression):
                self.assertIn(text + "\n", out)
                out = out[out.index(text + "\n") + len(text) + 1:]
        self.assertEqual(out, "Map(1) { 'k' => 'v' }\n")

        term = self.start(["values.js"])
        term.expect(r"Paused \(start\)")
        term.command("c", r"Paused \(debugger statement\)")
        term.prompt()
        term.command("p m", re.escape(expected[0]) + r"\n")
        term.command("watch m.get('b')", r"0: m\.get\('b'\) = 'two'\n")
        term.command("quit")
        self.assertEqual(term.wait(), 0)

    def test_breaking_on_exceptions(self):
        self.write("throws.js", "function fail(n) {\n  throw new Error('failed ' + n);\n}\n"
                                "try { fail(1); } catch {}\nfail(2);\n")
        cases = [
            # commands, the pauses seen, the values of n printed there
            ("breakOnUncaught\nc\np n\nc\n", ["uncaught exception: Error: failed 2"], ["2"]),
            ("breakOnException\nc\nexec n\nc\np n\nc\n",
             ["exception: Error: failed 1", "uncaught exception: Error: failed 2"], ["1", "2"]),
            ("breakOnException\nbreakOnNone\nc\n", [], []),
        ]
        for commands, pauses, values in cases:
            with self.subTest(commands=commands):
                done = subprocess.run([VORN, "inspect", "throws.js"], cwd=self.dir.name,
                                      input=commands + "quit\n", capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                seen = re.findall(r"Paused \((.*)\) at \S*throws\.js:(\d+):", done.stdout)
                self.assertEqual(seen, [("start", "4")] + [(why, "2") for why in pauses])
                self.assertEqual(re.findall(r"(?m)^(\d+)$", done.stdout), values)
                self.assertIn("Program ended (exit code 1)", done.stdout)

        # The setting outlives a restart; in a terminal too.
        term = self.start(["throws.js"])
        term.expect(r"Paused \(start\)")
        term.prompt()
        term.command("breakOnUncaught")
        term.command("restart", r"Paused \(start\)")
        term.command("c", r"Paused \(uncaught exception: Error: failed 2\) at \S*throws\.js:2:")
        term.command("bt", r"#0 fail \S*throws\.js:2:\d+\n#1 \(anonymous\) \S*throws\.js:5:")
        term.command("quit")
        self.assertEqual(term.wait(), 0)

    def test_profile_outlives_the_program_and_failed_snapshots_leave_no_file(self):
        commands = "profile\nc\nprofile stop cpu.json\nheapsnapshot heap.json\nquit\n"
        done = subprocess.run([VORN, "inspect", "prog.js"], cwd=self.dir.name, input=commands,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"the CPU profile stopped(.|\n)*CPU profile saved to cpu\.json")
        with open(os.path.join(self.dir.name, "cpu.json")) as f:
            profile = json.load(f)
        self.assertIn("samples", profile)
        self.assertIn("The program is not running", done.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "heap.json")))

        # A program attached to by HOST:PORT: the shell leaves with it, and
        # saves the profile itself.
        target = subprocess.Popen([VORN, "--inspect=127.0.0.1:0", "-e",
                                   "setTimeout(() => {}, 1e9); process.on('SIGUSR2', () => process.exit());"],
                                  cwd=self.dir.name, stderr=subprocess.PIPE, text=True)
        self.addCleanup(target.wait)
        self.addCleanup(target.kill)
        self.addCleanup(target.stderr.close)
        port = re.search(r"ws://127\.0\.0\.1:(\d+)/", target.stderr.readline()).group(1)
        term = self.start(["127.0.0.1:" + port])
        term.expect(r"Connected to")
        term.prompt()
        term.command("profile", r"CPU profile started")
        term.prompt()
        target.send_signal(signal.SIGUSR2)
        name = term.expect(r"CPU profile saved to (\S+\.cpuprofile)").group(1)
        self.assertEqual(term.wait(), 0)
        with open(os.path.join(self.dir.name, name)) as f:
            self.assertIn("nodes", json.load(f))

    def test_waiting_for_a_pause_ends_with_ctrl_c(self):
        # An idle program runs no statement the pause could land on.
        target = subprocess.Popen([VORN, "--inspect=127.0.0.1:0", "-e", "setTimeout(() => {}, 1e9);"],
                                  cwd=self.dir.name, stderr=subprocess.PIPE, text=True)
        self.addCleanup(target.wait)
        self.addCleanup(target.kill)
        self.addCleanup(target.stderr.close)
        port = re.search(r"ws://127\.0\.0\.1:(\d+)/", target.stderr.readline()).group(1)
        term = self.start(["127.0.0.1:" + port])
        term.expect(r"Connected to")
        term.prompt()
        term.command("pause")
        os.write(term.fd, b"\x03")
        term.expect(r"No longer waiting for the program to pause")
        term.prompt()
        term.command("p 1 + 1", r"(?m)^2$")
        term.command("quit")
        self.assertEqual(term.wait(), 0)
        self.assertIsNone(target.poll())

    def test_pause_lands_in_the_program(self):
        target = subprocess.Popen([VORN, "--inspect-port=0", "-e", SERVER + "console.log('running');"],
                                  cwd=self.dir.name, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(target.wait)
        self.addCleanup(target.kill)
        self.addCleanup(target.stdout.close)
        self.assertEqual(target.stdout.readline(), "running\n")
        self.assertEqual(target.stdout.readline(), "ticked\n")
        done = subprocess.run([VORN, "inspect", "-p", str(target.pid)], input="pause\np ticks > 0\nbt\nquit\n",
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"Paused \(pause\) at \S*\[eval")
        self.assertRegex(done.stdout, r"(?m)^true\n#0 tick ")
        self.assertNotIn("debugger eval code", done.stdout)

        # Typed ahead in a terminal: the commands after pause run in the pause.
        term = self.start(["-p", str(target.pid)])
        term.expect(r"Connected to")
        term.prompt()
        os.write(term.fd, b"pause\nbt\np ticks > 0\n")
        term.expect(r"Paused \(pause\) at \S*\[eval")
        term.expect(r"#0 tick ")
        term.expect(r"(?m)^true$")
        term.prompt()
        term.command("c")
        term.command("quit")
        self.assertEqual(term.wait(), 0)
        self.assertIsNone(target.poll())


if __name__ == "__main__":
    unittest.main()
