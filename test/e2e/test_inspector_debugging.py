"""A front end debugging a program over the inspector's WebSocket: break on
start, scripts, a breakpoint by URL, evaluation on a call frame, stepping,
exceptions, console events. The client is a small WebSocket speaker of its
own (standard library only)."""
import base64
import json
import os
import re
import select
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
total = add(total, 2);
try { throw new Error('caught one'); } catch (e) {}
console.log('total', total);
"""


class Socket:
    """One WebSocket connection, text frames only."""

    def __init__(self, url):
        m = re.match(r"ws://([^:/]+):(\d+)(/.*)", url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {m.group(3)} HTTP/1.1\r\nHost: {m.group(1)}:{m.group(2)}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError("handshake refused")
            head += chunk
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise RuntimeError(head.decode(errors="replace"))
        self.buffer = b""

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + len(data).to_bytes(2, "big")
        else:
            header += bytes([0x80 | 127]) + len(data).to_bytes(8, "big")
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _need(self, n, deadline):
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no frame")
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk

    def receive(self, timeout=10):
        deadline = time.monotonic() + timeout
        message = b""
        while True:
            self._need(2, deadline)
            fin, opcode, length = self.buffer[0] & 0x80, self.buffer[0] & 0x0F, self.buffer[1] & 0x7F
            at = 2
            if length == 126:
                self._need(4, deadline)
                length, at = int.from_bytes(self.buffer[2:4], "big"), 4
            elif length == 127:
                self._need(10, deadline)
                length, at = int.from_bytes(self.buffer[2:10], "big"), 10
            self._need(at + length, deadline)
            payload, self.buffer = self.buffer[at:at + length], self.buffer[at + length:]
            if opcode == 8:
                raise ConnectionError("closed by the server")
            if opcode in (0, 1):
                message += payload
                if fin:
                    return message.decode()

    def close(self):
        self.sock.close()


class Session:
    def __init__(self, url):
        self.ws = Socket(url)
        self.next_id = 1
        self.events = []

    def call(self, method, **params):
        call_id = self.next_id
        self.next_id += 1
        self.ws.send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get("id") == call_id:
                return message
            self.events.append(message)

    def wait_for(self, method, timeout=10, where=lambda params: True):
        deadline = time.monotonic() + timeout
        while True:
            for n, event in enumerate(self.events):
                if event.get("method") == method and where(event.get("params", {})):
                    del self.events[n]
                    return event["params"]
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(method)
            self.events.append(json.loads(self.ws.receive(left)))


def start(path, *options):
    proc = subprocess.Popen([VORN, *options, path], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    line = b""
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        m = re.search(rb"(ws://\S+)", line)
        if m:
            return proc, m.group(1).decode()
        if not line and proc.poll() is not None:
            break
    proc.kill()
    raise RuntimeError("no debugger address: " + line.decode(errors="replace"))


class DebuggingTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, "prog.js")
        with open(self.path, "w") as f:
            f.write(PROGRAM)
        self.proc, url = start(self.path, "--inspect-brk=127.0.0.1:0")
        self.session = Session(url)

    def tearDown(self):
        self.session.ws.close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.dir.cleanup()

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
