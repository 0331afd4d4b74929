"""The two ways docs/inspector.md gives to open the browser's graphical
debugger, followed with Debian's chromium (headless): the front end page
the browser's remote-debugging server serves, at the address the doc
shows, and the browser's target discovery (chrome://inspect) with the host
and port configured. Each must reach the program: the doc's steps are read
from the doc itself, so they cannot drift from what works. Also, the start
banner names that doc. Skipped when chromium is not installed."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.request

from inspector_client import start_browser, stop_browser
from test_inspector_browser_frontend import PAGE_TEXT, PatientSession
from test_inspector_frontend import Program
from vorn_e2e import VORN

CHROMIUM = shutil.which('chromium')
DOC = os.path.join(os.path.dirname(__file__), '..', '..', 'docs', 'inspector.md')

PROGRAM = """\
let count = 0;
setInterval(() => { count++; }, 50);
"""

# Clicks the "inspect" link of the discovered target whose row names the
# script.
CLICK_INSPECT = r'''((script) => {
  for (const row of document.querySelectorAll('.row')) {
    if (!row.textContent.includes(script)) continue;
    for (const action of row.querySelectorAll('.action')) {
      if (action.textContent.trim() === 'inspect') { action.click(); return true; }
    }
  }
  return false;
})'''


def doc_text():
    with open(DOC) as f:
        return f.read()


@unittest.skipUnless(CHROMIUM, 'chromium is not installed')
class OpenFrontEndTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.tmp.name, 'app.js')
        with open(self.script, 'w') as f:
            f.write(PROGRAM)
        self.vorn = Program(self.script, '--inspect-brk=127.0.0.1:0')
        self.address = self.vorn.url[len('ws://'):]
        self.chromium = None

    def start_chromium(self, *options):
        self.chromium, port = start_browser(self, CHROMIUM,
                                            os.path.join(self.tmp.name, 'profile'), *options)
        with urllib.request.urlopen('http://127.0.0.1:%d/json/version' % port,
                                    timeout=120) as answer:
            browser = PatientSession(json.load(answer)['webSocketDebuggerUrl'])
        self.addCleanup(browser.ws.close)
        return port, browser

    def open_page(self, port, browser, url):
        target = browser.call('Target.createTarget', url=url)
        page = PatientSession('ws://127.0.0.1:%d/devtools/page/%s' % (
            port, target['result']['targetId']))
        self.addCleanup(page.ws.close)
        page.call('Runtime.enable')
        return page

    def wait_for_text(self, page, pattern, timeout=180):
        deadline = time.monotonic() + timeout
        while True:
            answer = page.call('Runtime.evaluate', expression=PAGE_TEXT, returnByValue=True)
            text = answer['result']['result'].get('value') or ''
            if re.search(pattern, text):
                return text
            if time.monotonic() > deadline:
                self.fail('the page never showed %r:\n%s' % (pattern, text[-3000:]))
            time.sleep(0.2)

    def tearDown(self):
        if self.chromium is not None:
            stop_browser(self.chromium)
        if self.vorn.proc.poll() is None:
            self.vorn.proc.kill()
        self.vorn.proc.communicate()
        self.tmp.cleanup()

    def test_banner_names_the_doc(self):
        out = subprocess.run([VORN, '--inspect=127.0.0.1:0', '-e', '0'],
                             capture_output=True, timeout=60)
        self.assertIn(b"\nFor help, see: docs/inspector.md in vorn's sources\n", out.stderr)
        self.assertTrue(os.path.exists(DOC))

    def test_front_end_page_of_the_browser_server(self):
        # The doc's command line: a browser port, and the page address.
        text = doc_text()
        command = re.search(r"chromium --remote-debugging-port=(\d+) [^\n]*\\\n\s*'([^']+)'", text)
        self.assertIsNotNone(command, 'no chromium command in the doc')
        doc_port, page_url = command.group(1), command.group(2)
        banner_address = re.search(r'--inspect-brk=(\S+) ', text).group(1)
        self.assertIn('http://127.0.0.1:%s/devtools/js_app.html?ws=%s/<target id>' % (
            doc_port, banner_address), page_url)
        port, browser = self.start_chromium()
        url = page_url.replace(':%s/' % doc_port, ':%d/' % port, 1)
        url = url.replace('%s/<target id>' % banner_address, self.address)
        page = self.open_page(port, browser, url)
        # The front end lets the program go; it stops on its first line.
        self.vorn.wait_for_stderr(rb'Debugger attached\.\n', timeout=240)
        self.wait_for_text(page, r'Debugger paused')
        self.wait_for_text(page, r'app\.js')

    def test_target_discovery_lists_and_inspects_the_program(self):
        text = doc_text()
        self.assertIn('chrome://inspect', text)
        flag = re.search(r'`(--remote-debugging-targets=)\S+`', text)
        self.assertIsNotNone(flag, 'no discovery option in the doc')
        host_port = self.address.split('/')[0]
        port, browser = self.start_chromium(flag.group(1) + host_port)
        page = self.open_page(port, browser, 'chrome://inspect/#devices')
        self.wait_for_text(page, r'%s[^\n]*\n[^\n]*\n[^\n]*app\.js' % re.escape(host_port))
        # "inspect" opens the front end on the program.
        deadline = time.monotonic() + 120
        while True:
            answer = page.call('Runtime.evaluate', returnByValue=True,
                               expression='%s(%s)' % (CLICK_INSPECT, json.dumps('app.js')))
            if answer['result']['result'].get('value'):
                break
            self.assertLess(time.monotonic(), deadline, 'no inspect link')
            time.sleep(0.2)
        self.vorn.wait_for_stderr(rb'Debugger attached\.\n', timeout=240)


if __name__ == '__main__':
    unittest.main()
