"""Code a front end runs (Runtime.evaluate, Runtime.callFunctionOn) and
pauses: a pause requested of the running program waits for the program's
own next statement instead of landing in the evaluation, and with
disableBreaks nothing pauses in it; without it a debugger statement the
evaluation reaches pauses as usual."""
import json
import unittest

from inspector_client import Session, WithProgramFile, end, start

PROGRAM = """\
let ticks = 0;
function tick() {
  ticks++;
}
globalThis.stops = function stops() {
  debugger;
  return 'after';
};
setInterval(tick, 200);
"""


class EvaluationPausesTest(WithProgramFile, unittest.TestCase):
    PROGRAM = PROGRAM

    def setUp(self):
        super().setUp()
        self.proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        self.session = Session(url)
        s = self.session
        s.call("Runtime.enable")
        s.call("Debugger.enable")
        s.call("Runtime.runIfWaitingForDebugger")
        s.wait_for("Debugger.paused")
        s.call("Debugger.resume")
        # Until the main script has run to its end, a requested pause may
        # land in it; an immediate runs only once it has.
        s.call("Runtime.evaluate", expression="new Promise((resolve) => setImmediate(resolve))",
               awaitPromise=True)

    def tearDown(self):
        # The program's interval never ends it.
        end(self.proc, self.session, timeout=0)

    def answer(self, method, **params):
        """The answer to one command; a pause the command cannot return
        from would keep it from coming."""
        s = self.session
        call_id = s.next_id
        s.next_id += 1
        s.ws.send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = json.loads(s.ws.receive(20))
            if message.get("id") == call_id:
                return message
            s.events.append(message)

    def test_requested_pause_waits_for_the_program(self):
        s = self.session
        for _ in range(3):
            self.assertEqual(self.answer("Debugger.pause"), {"id": s.next_id - 1, "result": {}})
            value = self.answer("Runtime.evaluate", expression="6 * 7")["result"]["result"]
            self.assertEqual(value["value"], 42)
            paused = s.wait_for("Debugger.paused", timeout=20)
            top = paused["callFrames"][0]
            self.assertEqual(top["functionName"], "tick")
            self.assertTrue(top["url"].endswith("prog.js"), top)
            self.answer("Debugger.resume")

    def test_disable_breaks_keeps_evaluations_from_pausing(self):
        s = self.session
        global_id = self.answer("Runtime.evaluate", expression="globalThis")["result"]["result"]["objectId"]
        cases = [
            ("Runtime.evaluate", {"expression": "stops()", "disableBreaks": True}),
            ("Runtime.callFunctionOn", {"functionDeclaration": "function () { return this.stops(); }",
                                        "objectId": global_id, "disableBreaks": True, "returnByValue": True}),
        ]
        for method, params in cases:
            with self.subTest(method=method):
                result = self.answer(method, **params)["result"]
                self.assertEqual(result["result"]["value"], "after")
        self.assertFalse([e for e in s.events if e.get("method") == "Debugger.paused"])

        # Without it the statement pauses the evaluation, which answers once resumed.
        call_id = s.next_id
        s.next_id += 1
        s.ws.send(json.dumps({"id": call_id, "method": "Runtime.evaluate",
                              "params": {"expression": "stops()"}}))
        paused = s.wait_for("Debugger.paused", timeout=20)
        self.assertEqual(paused["callFrames"][0]["functionName"], "stops")
        s.ws.send(json.dumps({"id": call_id + 1, "method": "Debugger.resume", "params": {}}))
        s.next_id += 1
        answers = {}
        while len(answers) < 2:
            message = json.loads(s.ws.receive(20))
            if "id" in message:
                answers[message["id"]] = message
        self.assertEqual(answers[call_id]["result"]["result"]["value"], "after")


if __name__ == "__main__":
    unittest.main()
