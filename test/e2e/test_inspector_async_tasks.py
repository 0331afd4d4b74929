"""Async call stacks across the runtime's own tasks: a pause in a
setTimeout, setImmediate, nextTick, promise or fs callback, or after an
await, carries an asyncStackTrace whose levels reach the function that
scheduled it, each scheduling stack given once. The task hook is on only
while a session asks for async stacks."""
import unittest

from inspector_client import Session, WithProgramFile, end, start

PROGRAM = """\
'use strict';
const fs = require('fs');
function scheduleTimeout() { setTimeout(function timeoutCallback() { debugger; }, 1); }
function scheduleImmediate() { setImmediate(function immediateCallback() { debugger; }); }
function scheduleTick() { process.nextTick(function tickCallback() { debugger; }); }
function schedulePromise() { Promise.resolve(1).then(function thenCallback() { debugger; }); }
async function awaiting() { await null; debugger; }
function scheduleAwait() { awaiting(); }
function scheduleRead() { fs.readFile(__filename, function readCallback() { debugger; }); }
scheduleTimeout();
scheduleImmediate();
scheduleTick();
schedulePromise();
scheduleAwait();
scheduleRead();
"""

# The function paused in -> the function that scheduled it.
SCHEDULERS = {
    "timeoutCallback": "scheduleTimeout",
    "immediateCallback": "scheduleImmediate",
    "tickCallback": "scheduleTick",
    "thenCallback": "schedulePromise",
    "awaiting": "scheduleAwait",
    "readCallback": "scheduleRead",
}


class AsyncTaskStackTest(WithProgramFile, unittest.TestCase):
    PROGRAM = PROGRAM

    def pauses(self, depth, while_paused=False):
        """Runs the program; returns the Debugger.paused params of each
        callback's debugger statement, by function name. The depth is set
        before the program starts, or while it is paused at its start."""
        proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        session = Session(url)
        try:
            session.call("Debugger.enable")
            if not while_paused:
                session.call("Debugger.setAsyncCallStackDepth", maxDepth=depth)
            session.call("Runtime.runIfWaitingForDebugger")
            self.assertEqual(session.wait_for("Debugger.paused")["reason"], "Break on start")
            if while_paused:
                answer = session.call("Debugger.setAsyncCallStackDepth", maxDepth=depth)
                self.assertEqual(answer.get("result"), {}, answer)
            session.call("Debugger.resume")
            found = {}
            while len(found) < len(SCHEDULERS):
                params = session.wait_for("Debugger.paused", timeout=30)
                found[params["callFrames"][0]["functionName"]] = params
                session.call("Debugger.resume")
            return found
        finally:
            end(proc, session)

    def test_each_task_kind_reaches_its_scheduler_once(self):
        found = self.pauses(32)
        self.assertEqual(sorted(found), sorted(SCHEDULERS))
        for callback, scheduler in SCHEDULERS.items():
            with self.subTest(callback=callback):
                trace = found[callback].get("asyncStackTrace")
                self.assertIsNotNone(trace, callback)
                levels = []
                while trace is not None:
                    levels.append(trace)
                    self.assertTrue(trace["description"])
                    self.assertTrue(trace["callFrames"])
                    self.assertFalse([f for f in trace["callFrames"] if f["url"].startswith("vorn:")])
                    trace = trace.get("parent")
                names = [[f["functionName"] for f in level["callFrames"]] for level in levels]
                holding = [n for n, level in enumerate(names) if scheduler in level]
                # Reached, and given once only.
                self.assertEqual(len(holding), 1, names)
                frame = next(f for f in levels[holding[0]]["callFrames"] if f["functionName"] == scheduler)
                self.assertTrue(frame["url"].endswith("prog.js"))
                self.assertEqual(frame["lineNumber"], PROGRAM.splitlines().index(
                    next(line for line in PROGRAM.splitlines() if line.startswith(
                        ("function " + scheduler, "async function " + scheduler)))))

    def test_timer_description_and_depth_zero(self):
        found = self.pauses(32)
        self.assertEqual(found["timeoutCallback"]["asyncStackTrace"]["description"], "Timeout")
        self.assertEqual(found["immediateCallback"]["asyncStackTrace"]["description"], "Immediate")
        found = self.pauses(0)
        for callback in SCHEDULERS:
            self.assertNotIn("asyncStackTrace", found[callback], callback)

    def test_asked_while_paused_the_program_runs_on(self):
        # The task hook cannot be switched from inside the pause: it is
        # switched once the program runs again, and nothing breaks.
        found = self.pauses(32, while_paused=True)
        self.assertEqual(sorted(found), sorted(SCHEDULERS))
        self.assertIn("asyncStackTrace", found["awaiting"])

    def test_a_depth_of_one_gives_one_level(self):
        found = self.pauses(1)
        trace = found["timeoutCallback"]["asyncStackTrace"]
        self.assertNotIn("parent", trace)
        self.assertIn("scheduleTimeout", [f["functionName"] for f in trace["callFrames"]])


if __name__ == "__main__":
    unittest.main()
