"""The browser's own debugger front end against a program under
--inspect-brk: Debian's chromium runs headless, opens the front end page it
serves itself (inspector.html?ws=...) pointed at vorn, and the test reads
what the panels show from that page's DOM through the browser's protocol:
where the program paused, the Scope entries, a Map's entries, the console
output, and that no command of the domains vorn serves failed. A second
protocol client of vorn's moves the program on (a pause is every
session's). Skipped when chromium is not installed."""
import json
import os
import re
import shutil
import tempfile
import time
import unittest
import urllib.request

from inspector_client import Session, start_browser, stop_browser
from test_inspector_frontend import Program

CHROMIUM = shutil.which('chromium')

PROGRAM = """\
const entries = new Map([['alpha', 1], ['beta', 2]]);
let count = 3;
function run() {
  const local = 'here';
  debugger;
  console.log('done', count, local);
}
run();
"""

# The visible text of the front end, shadow roots included.
PAGE_TEXT = r'''(() => {
  const out = [];
  const walk = (node) => {
    if (node.shadowRoot) walk(node.shadowRoot);
    for (const child of node.childNodes) {
      if (child.nodeType === 3) {
        const text = child.textContent.trim();
        if (text) out.push(text);
      } else if (child.nodeType === 1 && !['STYLE', 'SCRIPT', 'TEMPLATE'].includes(child.tagName)) {
        walk(child);
      }
    }
  };
  walk(document.body);
  return out.join('\n');
})()'''

# Finds the first element (shadow roots included) matching `selector` whose
# own text is `text`, and sends it `event`.
POKE = r'''((selector, text, event) => {
  const find = (node) => {
    for (const element of node.querySelectorAll(selector)) {
      if (element.textContent.trim().startsWith(text)) return element;
    }
    for (const element of node.querySelectorAll('*')) {
      if (element.shadowRoot) {
        const found = find(element.shadowRoot);
        if (found) return found;
      }
    }
    return null;
  };
  const element = find(document);
  if (!element) return false;
  element.dispatchEvent(new MouseEvent(event, {bubbles: true, composed: true}));
  return true;
})'''

class PatientSession(Session):
    """Answers from a browser on a loaded machine may take a while."""

    def call(self, method, **params):
        call_id = self.next_id
        self.next_id += 1
        self.ws.send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.receive(timeout=120))
            if message.get("id") == call_id:
                return message
            self.events.append(message)


SERVED = ('Runtime.', 'Debugger.', 'Profiler.', 'HeapProfiler.', 'Console.', 'Schema.')


class WithBrowser:
    """Mixed into a unittest.TestCase: the class's PROGRAM, written to
    prog.js, runs under the debugger with OPTIONS (self.vorn), beside a
    headless browser (self.chromium, its debugging port self.port); both
    end, and their folder goes, after each test."""

    OPTIONS = ()

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory()
        path = os.path.join(self.tmp.name, 'prog.js')
        with open(path, 'w') as f:
            f.write(self.PROGRAM)
        self.vorn = Program(path, *self.OPTIONS)
        self.chromium, self.port = start_browser(self, CHROMIUM,
                                                 os.path.join(self.tmp.name, 'profile'))

    def tearDown(self):
        stop_browser(self.chromium)
        if self.vorn.proc.poll() is None:
            self.vorn.proc.kill()
        self.vorn.proc.communicate()
        self.tmp.cleanup()
        super().tearDown()


@unittest.skipUnless(CHROMIUM, 'chromium is not installed')
class BrowserFrontEndTest(WithBrowser, unittest.TestCase):
    PROGRAM = PROGRAM

    def page_text(self, page):
        answer = page.call('Runtime.evaluate', expression=PAGE_TEXT, returnByValue=True)
        return answer['result']['result']['value']

    def wait_for_text(self, page, wanted, timeout=180):
        deadline = time.monotonic() + timeout
        while True:
            text = self.page_text(page)
            missing = [w for w in wanted if not re.search(w, text)]
            if not missing:
                return text
            if time.monotonic() > deadline:
                self.fail('the front end never showed %r:\n%s' % (missing, text[-3000:]))
            time.sleep(0.1)

    def poke(self, page, selector, text, event):
        deadline = time.monotonic() + 120
        while True:
            answer = page.call('Runtime.evaluate', returnByValue=True,
                               expression='%s(%s, %s, %s)' % (POKE, json.dumps(selector),
                                                             json.dumps(text), json.dumps(event)))
            if answer['result']['result'].get('value'):
                return
            self.assertLess(time.monotonic(), deadline, 'no %s %r to %s' % (selector, text, event))
            time.sleep(0.1)

    def test_panels_show_the_pause_scope_entries_and_console(self):
        mine = self.vorn.session()
        mine.call('Debugger.enable')
        with urllib.request.urlopen('http://127.0.0.1:%d/json/version' % self.port,
                                    timeout=120) as answer:
            browser = PatientSession(json.load(answer)['webSocketDebuggerUrl'])
        target = browser.call('Target.createTarget', url='http://127.0.0.1:%d/devtools/'
                              'inspector.html?ws=%s' % (self.port, self.vorn.url[len('ws://'):]))
        page = PatientSession('ws://127.0.0.1:%d/devtools/page/%s' % (
            self.port, target['result']['targetId']))
        page.call('Runtime.enable')

        # The front end lets the program start; it breaks on its first line.
        # Generous bounds: a loaded machine starts a browser slowly.
        self.assertEqual(mine.wait_for('Debugger.paused', timeout=240)['reason'], 'Break on start')
        mine.call('Debugger.resume')
        self.assertEqual(mine.wait_for('Debugger.paused', timeout=120)['callFrames'][0]
                         ['location']['lineNumber'], 4)
        self.wait_for_text(page, [r'Debugger paused', r'\nrun\nprog\.js:5\n',
                                  r'\nlocal\n:\n"here"\n'])
        # The module's variables are in the closure scope: open it.
        self.poke(page, 'li', 'Closure', 'dblclick')
        self.wait_for_text(page, [r'\ncount\n:\n3\n', r'\nentries\n:\nMap\(2\)',
                                  r"'alpha'\n=>\n1", r"'beta'\n=>\n2", r'\nrun\n:\nƒ\nrun\(\)'])

        mine.call('Debugger.resume')
        # Escape opens the console drawer.
        for kind in ('keyDown', 'keyUp'):
            page.call('Input.dispatchKeyEvent', type=kind, key='Escape', code='Escape',
                      windowsVirtualKeyCode=27, nativeVirtualKeyCode=27)
        self.wait_for_text(page, [r'\ndone\n3\nhere\n'])

        failed = []
        for event in page.events:
            if event.get('method') == 'Runtime.exceptionThrown':
                failed.append(event['params']['exceptionDetails'].get('text'))
            elif event.get('method') == 'Runtime.consoleAPICalled' and \
                    event['params']['type'] == 'error':
                text = ' '.join(str(a.get('value', '')) for a in event['params']['args'])
                m = re.match(r'Request (\S+) failed', text)
                # Domains vorn does not serve are answered "wasn't found".
                if m is None or m.group(1).startswith(SERVED) or "wasn't found" not in text:
                    failed.append(text)
        self.assertEqual(failed, [])
        mine.ws.close()
        page.ws.close()
        browser.ws.close()


if __name__ == '__main__':
    unittest.main()
