"""Commands front ends send beyond the basics: heap usage, isolate id,
object queries, exception details, bindings, blackboxing, one-shot and
function-call breakpoints, return values, source search, heap object
tracking; and the clear errors where the engine cannot do a thing."""
import os
import unittest

from inspector_client import Session, WithProgramFile, end, start

LIBRARY = """\
exports.twice = function twice(fn) {
  fn(1);
  return fn(2);
};
"""

PROGRAM = """\
const lib = require('./lib.js');
class Thing { constructor(n) { this.n = n; } }
globalThis.things = [new Thing(1), new Thing(2)];
function helper(x) {
  return x * 2;
}
function work() {
  const value = helper(20);
  return value;
}
debugger;
globalThis.result = work();
lib.twice(helper);
debugger;
"""


class MoreCommandsTest(WithProgramFile, unittest.TestCase):
    PROGRAM = PROGRAM

    def setUp(self):
        super().setUp()
        with open(os.path.join(self.dir.name, "lib.js"), "w") as f:
            f.write(LIBRARY)
        self.proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        self.session = Session(url)
        s = self.session
        s.call("Runtime.enable")
        s.call("Debugger.enable")
        s.call("Runtime.runIfWaitingForDebugger")
        s.wait_for("Debugger.paused")  # break on start
        self.script_id = s.wait_for("Debugger.scriptParsed",
                                    where=lambda p: p["url"].endswith("prog.js"))["scriptId"]
        s.call("Debugger.resume")
        self.paused = s.wait_for("Debugger.paused")  # the first debugger statement

    def tearDown(self):
        end(self.proc, self.session)

    def evaluate(self, expression, **extra):
        answer = self.session.call("Runtime.evaluate", expression=expression, **extra)
        return answer["result"]

    def object_id(self, expression):
        """An object of the paused program's module scope."""
        answer = self.session.call("Debugger.evaluateOnCallFrame", expression=expression,
                                   callFrameId=self.paused["callFrames"][0]["callFrameId"])
        self.assertNotIn("exceptionDetails", answer["result"])
        return answer["result"]["result"]["objectId"]

    def top(self, params):
        frame = params["callFrames"][0]
        return frame["url"].rsplit("/", 1)[-1], frame["location"]["lineNumber"]

    def test_answers_and_errors(self):
        s = self.session
        usage = s.call("Runtime.getHeapUsage")["result"]
        self.assertEqual(sorted(usage), ["backingStorageSize", "embedderHeapUsedSize", "totalSize", "usedSize"])
        self.assertGreater(usage["usedSize"], 0)
        self.assertGreaterEqual(usage["totalSize"], usage["usedSize"])

        first = s.call("Runtime.getIsolateId")["result"]["id"]
        self.assertTrue(first)
        self.assertEqual(s.call("Runtime.getIsolateId")["result"]["id"], first)

        found = s.call("Runtime.queryObjects", prototypeObjectId=self.object_id("Thing.prototype"))
        objects = found["result"]["objects"]
        self.assertEqual((objects["subtype"], objects["description"]), ("array", "Array(2)"))

        details = s.call("Runtime.getExceptionDetails",
                         errorObjectId=self.object_id("new TypeError('boom')"))["result"]["exceptionDetails"]
        self.assertEqual(details["text"], "TypeError: boom")
        self.assertEqual(details["exception"]["className"], "TypeError")
        self.assertEqual(s.call("Runtime.getExceptionDetails",
                                errorObjectId=self.object_id("({})"))["result"], {})

        hits = s.call("Debugger.searchInContent", scriptId=self.script_id, query="HELPER(")["result"]["result"]
        self.assertEqual([h["lineNumber"] for h in hits], [3, 7])
        self.assertEqual(hits[0]["lineContent"], "function helper(x) {")
        regex_hits = s.call("Debugger.searchInContent", scriptId=self.script_id, query=r"^debugger;$",
                            isRegex=True, caseSensitive=True)["result"]["result"]
        self.assertEqual([h["lineNumber"] for h in regex_hits], [10, 13])

        frame_id = self.paused["callFrames"][0]["callFrameId"]
        # (method, params, expected error code, message pattern)
        cases = [
            ("Debugger.setScriptSource", {"scriptId": self.script_id, "scriptSource": "1"},
             -32000, "not supported by this engine"),
            ("Debugger.restartFrame", {"callFrameId": frame_id}, -32000, "not supported by this engine"),
            ("Debugger.restartFrame", {"callFrameId": "nope"}, -32000, "Could not find call frame"),
            ("Debugger.getStackTrace", {"stackTraceId": {"id": "1"}}, -32000, "Invalid stack trace id"),
            ("Debugger.setReturnValue", {"newValue": {"value": 1}}, -32000, "non-return position"),
            ("Debugger.searchInContent", {"scriptId": "999999", "query": "x"}, -32000, "No script"),
            ("Debugger.searchInContent", {"scriptId": self.script_id, "query": "(", "isRegex": True},
             -32000, "Invalid regular expression"),
            ("Debugger.setBlackboxPatterns", {"patterns": ["("]}, -32000, "Pattern parser error"),
            ("Debugger.setBlackboxPatterns", {"patterns": [1]}, -32602, "patterns"),
            ("Debugger.setBlackboxedRanges",
             {"scriptId": self.script_id, "positions": [{"lineNumber": 2, "columnNumber": 0},
                                                        {"lineNumber": 1, "columnNumber": 0}]},
             -32000, "not sorted"),
            ("Debugger.setBreakpointOnFunctionCall", {"objectId": self.object_id("Math.max")},
             -32000, "without script code"),
            ("Debugger.continueToLocation", {"location": {"scriptId": self.script_id}}, -32602,
             "lineNumber"),
            ("Runtime.queryObjects", {"prototypeObjectId": "nope"}, -32000, "Could not find object"),
            ("Runtime.queryObjects", {}, -32602, "prototypeObjectId"),
            ("Runtime.addBinding", {"name": 5}, -32602, "name"),
            ("Runtime.addBinding", {"name": "b", "executionContextId": 1, "executionContextName": "x"},
             -32000, "mutually exclusive"),
            ("HeapProfiler.addInspectedHeapObject", {"heapObjectId": "12"}, -32000, "not available"),
            ("HeapProfiler.stopTrackingHeapObjects", {}, -32000, "not being tracked"),
        ]
        for method, params, code, pattern in cases:
            with self.subTest(method=method, params=params):
                error = s.call(method, **params).get("error")
                self.assertIsNotNone(error)
                self.assertEqual(error["code"], code)
                self.assertRegex(error["message"] + " " + error.get("data", ""), pattern)
        s.call("Debugger.resume")

    def test_bindings(self):
        s = self.session
        self.assertEqual(s.call("Runtime.addBinding", name="reportIt")["result"], {})
        self.evaluate("reportIt('hello')")
        event = s.wait_for("Runtime.bindingCalled")
        self.assertEqual((event["name"], event["payload"]), ("reportIt", "hello"))
        self.assertIsInstance(event["executionContextId"], int)
        thrown = self.evaluate("reportIt(1)")
        self.assertIn("should be exactly one string", thrown["exceptionDetails"]["exception"]["description"])
        s.call("Runtime.removeBinding", name="reportIt")
        s.events.clear()
        # The function stays; nobody hears it any more.
        self.assertEqual(self.evaluate("reportIt('again'); typeof reportIt")["result"]["value"], "function")
        self.assertFalse([e for e in s.events if e.get("method") == "Runtime.bindingCalled"])
        s.call("Debugger.resume")

    def test_inspected_object_and_heap_tracking(self):
        s = self.session
        heap_id = s.call("HeapProfiler.getHeapObjectId",
                         objectId=self.object_id("things[1]"))["result"]["heapSnapshotObjectId"]
        self.assertEqual(s.call("HeapProfiler.addInspectedHeapObject", heapObjectId=heap_id)["result"], {})
        self.assertEqual(self.evaluate("$0.n", includeCommandLineAPI=True)["result"]["value"], 2)

        s.call("HeapProfiler.enable")
        self.assertEqual(s.call("HeapProfiler.startTrackingHeapObjects")["result"], {})
        update = s.wait_for("HeapProfiler.heapStatsUpdate")["statsUpdate"]
        self.assertEqual(len(update) % 3, 0)
        self.assertGreater(update[1], 0)
        last = s.wait_for("HeapProfiler.lastSeenObjectId")
        self.assertGreater(last["lastSeenObjectId"], 0)
        self.assertEqual(s.call("HeapProfiler.startTrackingHeapObjects")["error"]["code"], -32000)
        self.assertEqual(s.call("HeapProfiler.stopTrackingHeapObjects")["result"], {})
        chunks = [e["params"]["chunk"] for e in s.events if e.get("method") == "HeapProfiler.addHeapSnapshotChunk"]
        self.assertIn('"snapshot"', "".join(chunks))
        s.call("Debugger.resume")

    def test_function_call_breakpoint_continue_to_location_and_return_value(self):
        s = self.session
        helper = self.object_id("helper")
        breakpoint = s.call("Debugger.setBreakpointOnFunctionCall", objectId=helper)["result"]["breakpointId"]
        s.call("Debugger.resume")
        params = s.wait_for("Debugger.paused")
        self.assertEqual(self.top(params), ("prog.js", 4))
        self.assertEqual(params["hitBreakpoints"], [breakpoint])
        # Paused on `return x * 2;`: the value can be replaced.
        self.assertEqual(s.call("Debugger.setReturnValue", newValue={"value": 99})["result"], {})
        s.call("Debugger.removeBreakpoint", breakpointId=breakpoint)
        s.call("Debugger.resume")
        params = s.wait_for("Debugger.paused")  # the second debugger statement
        self.assertEqual(self.top(params), ("prog.js", 13))
        self.assertEqual(self.evaluate("result")["result"]["value"], 99)
        s.call("Debugger.resume")

    def test_continue_to_location(self):
        s = self.session
        answer = s.call("Debugger.continueToLocation",
                        location={"scriptId": self.script_id, "lineNumber": 8, "columnNumber": 0})
        self.assertEqual(answer["result"], {})
        params = s.wait_for("Debugger.paused")
        self.assertEqual(self.top(params), ("prog.js", 8))
        # One shot: the next stop is the program's own.
        s.call("Debugger.resume")
        params = s.wait_for("Debugger.paused")
        self.assertEqual(self.top(params), ("prog.js", 13))
        s.call("Debugger.resume")

    def step_into_twice_call(self):
        """Steps from the first debugger statement into the lib.twice line."""
        s = self.session
        for _ in range(10):
            s.call("Debugger.stepOver")
            name, line = self.top(s.wait_for("Debugger.paused"))
            if (name, line) == ("prog.js", 12):
                break
        self.assertEqual((name, line), ("prog.js", 12))
        s.call("Debugger.stepInto")
        return self.top(s.wait_for("Debugger.paused"))

    def test_stepping_skips_blackboxed_scripts(self):
        s = self.session
        s.call("Debugger.setBlackboxPatterns", patterns=[r"lib\.js$"])
        # Stepping into twice() lands in the program's helper, not in lib.js.
        self.assertEqual(self.step_into_twice_call(), ("prog.js", 4))
        s.call("Debugger.setBlackboxPatterns", patterns=[])
        s.call("Debugger.resume")

    def test_stepping_skips_blackboxed_ranges(self):
        s = self.session
        lib_id = None
        for event in s.events:
            if event.get("method") == "Debugger.scriptParsed" and event["params"]["url"].endswith("lib.js"):
                lib_id = event["params"]["scriptId"]
        if lib_id is None:
            lib_id = s.wait_for("Debugger.scriptParsed", where=lambda p: p["url"].endswith("lib.js"))["scriptId"]
        s.call("Debugger.setBlackboxedRanges", scriptId=lib_id,
               positions=[{"lineNumber": 0, "columnNumber": 0}, {"lineNumber": 4, "columnNumber": 0}])
        self.assertEqual(self.step_into_twice_call(), ("prog.js", 4))
        s.call("Debugger.resume")

    def test_without_blackboxing_stepping_enters_the_library(self):
        self.assertEqual(self.step_into_twice_call()[0], "lib.js")
        self.session.call("Debugger.resume")


if __name__ == "__main__":
    unittest.main()
