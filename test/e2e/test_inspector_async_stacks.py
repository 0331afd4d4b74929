"""A front end paused after an await sees who awaited: Debugger.paused
carries asyncStackTrace with the caller, and nothing with depth 0."""
import re
import unittest

from inspector_client import Session, WithProgramFile, end, start

PROGRAM = """\
async function inner() {
  await null;
  debugger;
}
async function outer() {
  await inner();
}
outer();
"""


class AsyncStackTest(WithProgramFile, unittest.TestCase):
    PROGRAM = PROGRAM

    def paused_with_depth(self, depth):
        proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        session = Session(url)
        try:
            session.call("Debugger.enable")
            session.call("Debugger.setAsyncCallStackDepth", maxDepth=depth)
            session.call("Runtime.runIfWaitingForDebugger")
            self.assertEqual(session.wait_for("Debugger.paused")["reason"], "Break on start")
            session.call("Debugger.resume")
            params = session.wait_for("Debugger.paused")
            script = session.wait_for("Debugger.scriptParsed",
                                      where=lambda p: p["url"].endswith("prog.js"))
            session.call("Debugger.resume")
            return params, script["scriptId"]
        finally:
            end(proc, session)

    def test_the_awaiting_caller_is_reported(self):
        params, script_id = self.paused_with_depth(4)
        self.assertEqual(params["callFrames"][0]["functionName"], "inner")
        self.assertEqual(params["callFrames"][0]["location"]["lineNumber"], 2)
        trace = params["asyncStackTrace"]
        self.assertEqual(trace["description"], "async")
        caller = trace["callFrames"][0]
        self.assertEqual((caller["functionName"], caller["lineNumber"], caller["columnNumber"],
                          caller["scriptId"]), ("outer", 5, 8, script_id))
        self.assertTrue(all(not f["url"].startswith("vorn:") for f in trace["callFrames"]))
        self.assertTrue(re.search(r"prog\.js$", caller["url"]))

    def test_depth_zero_reports_none(self):
        params, _ = self.paused_with_depth(0)
        self.assertEqual(params["callFrames"][0]["functionName"], "inner")
        self.assertNotIn("asyncStackTrace", params)


if __name__ == "__main__":
    unittest.main()
