"""A front end debugging a program over the inspector's WebSocket: break on
start, scripts, a breakpoint by URL, evaluation on a call frame, stepping,
exceptions, console events. The client is a small WebSocket speaker of its
own (standard library only, in inspector_client.py)."""
import re
import unittest

from inspector_client import Session, WithProgramFile, end, start

PROGRAM = """\
function add(a, b) {
  const sum = a + b;
  return sum;
}
let total = 0;
total = add(total, 2);
try { throw new Error('caught one'); } catch (e) {}
console.log('total', total);
"""


class DebuggingTest(WithProgramFile, unittest.TestCase):
    PROGRAM = PROGRAM

    def setUp(self):
        super().setUp()
        self.proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        self.session = Session(url)

    def tearDown(self):
        end(self.proc, self.session)

    def paused_at(self):
        params = self.session.wait_for("Debugger.paused")
        frame = params["callFrames"][0]
        return params, frame["location"]["lineNumber"], frame

    def test_break_inspect_step_and_finish(self):
        s = self.session
        self.assertIn("result", s.call("Runtime.enable"))
        self.assertIn("result", s.call("Debugger.enable"))
        s.call("Debugger.setPauseOnExceptions", state="all")
        answer = s.call("Debugger.setBreakpointByUrl", lineNumber=1,
                        urlRegex=re.escape("prog.js") + "$")
        breakpoint = answer["result"]["breakpointId"]
        s.call("Runtime.runIfWaitingForDebugger")

        params, line, _ = self.paused_at()
        self.assertEqual(params["reason"], "Break on start")
        script = s.wait_for("Debugger.scriptParsed", where=lambda p: p["url"].endswith("prog.js"))
        source = s.call("Debugger.getScriptSource", scriptId=script["scriptId"])
        self.assertEqual(source["result"]["scriptSource"], PROGRAM)
        s.call("Debugger.resume")

        params, line, frame = self.paused_at()
        self.assertEqual((line, params["hitBreakpoints"]), (1, [breakpoint]))
        value = s.call("Debugger.evaluateOnCallFrame", callFrameId=frame["callFrameId"],
                       expression="a + b")
        self.assertEqual(value["result"]["result"]["value"], 2)
        s.call("Debugger.stepOver")
        _, line, _ = self.paused_at()
        self.assertEqual(line, 2)
        s.call("Debugger.stepOut")
        _, line, frame = self.paused_at()
        self.assertEqual((line, frame["functionName"]), (5, ""))
        s.call("Debugger.resume")

        params, line, _ = self.paused_at()
        self.assertEqual((params["reason"], line, params["data"]["uncaught"]), ("exception", 6, False))
        s.call("Debugger.resume")

        logged = s.wait_for("Runtime.consoleAPICalled")
        self.assertEqual(logged["type"], "log")
        self.assertEqual([a.get("value") for a in logged["args"]], ["total", 2])

    def test_evaluate_and_properties(self):
        s = self.session
        s.call("Runtime.enable")
        answer = s.call("Runtime.evaluate", expression="({n: 1, list: [1, 2]})")
        remote = answer["result"]["result"]
        self.assertEqual((remote["type"], remote["className"]), ("object", "Object"))
        props = s.call("Runtime.getProperties", objectId=remote["objectId"], ownProperties=True)
        names = [p["name"] for p in props["result"]["result"]]
        self.assertEqual(names, ["n", "list"])
        bad = s.call("Runtime.getProperties", objectId="no such id")
        self.assertEqual(bad["error"]["code"], -32000)
        self.assertEqual(s.call("Nope.nothing")["error"]["message"], "'Nope.nothing' wasn't found")
        s.call("Runtime.runIfWaitingForDebugger")

    def test_disconnect_while_paused_resumes_the_program(self):
        s = self.session
        s.call("Debugger.enable")
        s.call("Debugger.setBreakpointByUrl", lineNumber=2, urlRegex=re.escape("prog.js") + "$")
        s.call("Runtime.runIfWaitingForDebugger")
        self.assertEqual(self.paused_at()[0]["reason"], "Break on start")
        s.call("Debugger.resume")
        self.assertEqual(self.paused_at()[1], 2)
        s.ws.close()
        out, _ = self.proc.communicate(timeout=20)
        self.assertEqual((self.proc.returncode, out), (0, b"total 2\n"))


if __name__ == "__main__":
    unittest.main()
