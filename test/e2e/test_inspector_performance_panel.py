"""The browser's own Performance panel recording a program over the
inspector: Debian's chromium runs headless, opens its front end page on
vorn, records while a timer runs a short computation, and the test reads
the panel's Bottom-up rows from the page. The idle time is the panel's
largest row yet no more than the whole, no row's own time exceeds its
total, and the computation is listed as the program's work. Skipped when
chromium is not installed."""
import json
import os
import re
import select
import shutil
import time
import unittest
import urllib.request

from test_inspector_browser_frontend import PAGE_TEXT, PatientSession, WithBrowser

CHROMIUM = shutil.which('chromium')

# A few milliseconds of work every 100 ms; each run says so.
PROGRAM = """\
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
setInterval(() => { fib(25); console.log('ran'); }, 100);
"""
# Timer runs a recording lasts (about 100 ms each).
RUNS = 30

# The panel and its recording action, from the front end's own modules.
SETUP = r'''(async () => {
  const UI = await import('./ui/legacy/legacy.js');
  const Timeline = await import('./panels/timeline/timeline.js');
  await UI.ViewManager.ViewManager.instance().showView('timeline');
  globalThis.recordAction = UI.ActionRegistry.ActionRegistry.instance()
      .getAction('timeline.toggle-recording');
  globalThis.timelinePanel = Timeline.TimelinePanel.TimelinePanel.instance();
  return recordAction.enabled();
})()'''

# A Bottom-up row as the page shows it: self, its share, total, its share,
# the activity.
ROW = re.compile(r'([\d,.]+)\sms\n([\d.]+)\s%\n([\d,.]+)\sms\n([\d.]+)\s%\n([^\n]+)\n')


@unittest.skipUnless(CHROMIUM, 'chromium is not installed')
class PerformancePanelTest(WithBrowser, unittest.TestCase):
    PROGRAM = PROGRAM
    OPTIONS = ('--inspect=127.0.0.1:0',)

    def setUp(self):
        super().setUp()
        self.out = b''

    def runs(self):
        """The timer runs the program has reported so far."""
        stdout = self.vorn.proc.stdout
        while select.select([stdout], [], [], 0)[0]:
            chunk = os.read(stdout.fileno(), 4096)
            self.assertTrue(chunk, 'the program ended')
            self.out += chunk
        return self.out.count(b'ran\n')

    def evaluate(self, page, expression):
        answer = page.call('Runtime.evaluate', expression=expression, awaitPromise=True,
                           returnByValue=True)['result']
        return None if 'exceptionDetails' in answer else answer['result'].get('value')

    def wait_until(self, page, expression, timeout=180):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(page, expression)
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, 'never true: %s' % expression)
            self.runs()
            time.sleep(0.2)

    def test_bottom_up_shares_add_up_and_show_the_work(self):
        with urllib.request.urlopen('http://127.0.0.1:%d/json/version' % self.port,
                                    timeout=120) as answer:
            browser = PatientSession(json.load(answer)['webSocketDebuggerUrl'])
        self.addCleanup(browser.ws.close)
        target = browser.call('Target.createTarget', url='http://127.0.0.1:%d/devtools/'
                              'js_app.html?ws=%s' % (self.port, self.vorn.url[len('ws://'):]))
        page = PatientSession('ws://127.0.0.1:%d/devtools/page/%s' % (
            self.port, target['result']['targetId']))
        self.addCleanup(page.ws.close)
        page.call('Runtime.enable')
        self.vorn.wait_for_stderr(rb'Debugger attached\.\n', timeout=240)
        self.wait_until(page, SETUP)

        self.evaluate(page, 'recordAction.execute().then(() => true)')
        self.wait_until(page, "timelinePanel.state === 'Recording'")
        first = self.runs()
        deadline = time.monotonic() + 180
        while self.runs() < first + RUNS:
            self.assertLess(time.monotonic(), deadline, 'the timer stopped')
            select.select([self.vorn.proc.stdout], [], [], 1)
        self.evaluate(page, 'recordAction.execute().then(() => true)')
        self.wait_until(page, "timelinePanel.state === 'Idle'")

        def bottom_up():
            self.evaluate(page, "timelinePanel.getFlameChart()"
                          ".selectDetailsViewTab('bottom-up', null)")
            text = self.evaluate(page, PAGE_TEXT) or ''
            start = text.find('\nActivity\n', text.find('Bottom-up'))
            return text, {row[4]: row for row in ROW.findall(text[start:])}

        deadline = time.monotonic() + 180
        text, rows = bottom_up()
        while '(idle)' not in rows or 'fib' not in rows:
            self.assertLess(time.monotonic(), deadline, text[-3000:])
            self.runs()
            time.sleep(0.2)
            text, rows = bottom_up()

        number = lambda s: float(s.replace(',', ''))
        for name, (self_ms, self_share, total_ms, total_share, _) in rows.items():
            self.assertLessEqual(number(self_ms), number(total_ms), (name, rows))
            self.assertLessEqual(number(total_share), 100.0, (name, rows))
        idle = number(rows['(idle)'][1])
        self.assertEqual(max(rows.values(), key=lambda row: number(row[0]))[4], '(idle)', rows)
        self.assertGreater(idle, 30.0, rows)
        self.assertGreater(number(rows['fib'][1]), 0.0, rows)
        # Self times share out the recording, once.
        self.assertLessEqual(sum(number(row[1]) for row in rows.values()), 100.5, rows)


if __name__ == '__main__':
    unittest.main()
