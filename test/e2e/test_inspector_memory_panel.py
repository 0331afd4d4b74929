"""The browser's own Memory panel recording a program run with
--track-heap-objects: Debian's chromium runs headless, opens its front end
page on vorn, and the test takes the steps docs/inspector.md gives for an
allocation recording: "Allocations on timeline", "Allocation stack traces
(more overhead)" ticked, Start, then stop. The recording's Allocation
perspective lists the function that made the program's objects, and the
"Allocation stack" tab of one of them shows the calls that made it, from
the program's own lines. Skipped when chromium is not installed."""
import json
import shutil
import time
import unittest
import urllib.request

from test_inspector_browser_frontend import PAGE_TEXT, PatientSession, WithBrowser

CHROMIUM = shutil.which('chromium')

PROGRAM = """\
function makeItems() {
  const items = [];
  for (let i = 0; i < 200; i++) items.push({ index: i, label: 'item ' + i });
  return items;
}
function setup() {
  globalThis.kept = makeItems();
}
setup();
setInterval(() => {}, 1000);
"""

# The panel, its recording action and the registry of its profile types,
# from the front end's own modules.
SETUP = r'''(async () => {
  const UI = await import('./ui/legacy/legacy.js');
  const Profiler = await import('./panels/profiler/profiler.js');
  await UI.ViewManager.ViewManager.instance().showView('heap-profiler');
  globalThis.recordAction = UI.ActionRegistry.ActionRegistry.instance()
      .getAction('profiler.heap-toggle-recording');
  globalThis.timelineType = Profiler.ProfilesPanel.ProfilesPanel.registry
      .trackingHeapSnapshotProfileType;
  globalThis.memoryPanel = Profiler.HeapProfilerPanel.HeapProfilerPanel.instance();
  return true;
})()'''

# Clicks the first element (shadow roots included) matching `selector`
# whose text starts with `text`, as a user's click would.
CLICK = r'''((selector, text) => {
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
  element.click();
  return true;
})'''

# The recording's view once its snapshot has loaded: the perspectives it
# offers and the functions of its Allocation perspective.
RECORDING = r'''(() => {
  const view = memoryPanel.visibleView;
  // The perspective is chosen once the snapshot has loaded.
  if (!view?.perspectives || !view.allocationDataGrid || !view.profile.snapshotProxy) return null;
  const index = view.perspectives.findIndex((p) => p.title() === 'Allocation');
  if (index < 0) return null;
  if (view.currentPerspectiveIndex !== index) {
    view.perspectiveSelect.select(
        view.perspectiveSelect.options().find((o) => o.value === String(index)));
    view.changePerspective(index);
  }
  const rows = view.allocationDataGrid.rootNode().children;
  if (!rows.some((row) => row.data.name === 'makeItems')) return null;
  globalThis.recording = view;
  return {
    perspectives: view.perspectives.map((p) => p.title()),
    functions: rows.map((row) => [row.data.name, row.data.liveCount]),
  };
})()'''

# In the Allocation perspective: the function's row, then the first of the
# objects it made (listed below it by constructor, once the lower grid
# holds that row's objects alone), then its allocation stack.
CONSTRUCTORS = r'''(() => {
  const row = recording.allocationDataGrid.rootNode().children
      .find((r) => r.data.name === 'makeItems');
  if (!row.selected) row.select();
  const groups = recording.constructorsDataGrid.rootNode().children;
  const shown = groups.reduce((sum, g) => sum + g.count, 0);
  if (groups.length === 0 || String(shown) !== row.data.liveCount) return null;
  globalThis.group = groups.find((g) => g.name === 'Array') ?? groups[0];
  group.expand();
  return groups.map((g) => [g.name, g.count]);
})()'''
SELECT_OBJECT = r'''(() => {
  if (!group.children?.length || !group.children[0].snapshotNodeIndex) return false;
  group.children[0].select();
  recording.tabbedPane.selectTab('allocation-stack');
  return recording.tabbedPane.tabIds();
})()'''
STACK = r'''(() => recording.allocationStackView.element.innerText || null)()'''


@unittest.skipUnless(CHROMIUM, 'chromium is not installed')
class MemoryPanelTest(WithBrowser, unittest.TestCase):
    PROGRAM = PROGRAM
    OPTIONS = ('--track-heap-objects', '--inspect=127.0.0.1:0')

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
            time.sleep(0.2)

    def click(self, page, selector, text):
        self.wait_until(page, '%s(%s, %s)' % (CLICK, json.dumps(selector), json.dumps(text)))

    def test_allocation_recording_shows_the_stack_of_each_object(self):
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

        # The steps as docs/inspector.md gives them.
        self.click(page, 'label', 'Allocations on timeline')
        self.click(page, 'label', 'Allocation stack traces (more overhead)')
        self.assertIs(self.evaluate(
            page, 'timelineType.recordAllocationStacksSetting().get()'), True)
        self.click(page, 'devtools-button', 'Start')
        self.wait_until(page, 'timelineType.profileBeingRecorded() !== null')
        self.evaluate(page, 'recordAction.execute().then(() => true)')

        recording = self.wait_until(page, RECORDING)
        self.assertIn('Allocation', recording['perspectives'])
        functions = dict(recording['functions'])
        # The array and its 200 objects, still alive.
        self.assertEqual(functions['makeItems'], '201', recording['functions'])

        groups = dict(self.wait_until(page, CONSTRUCTORS))
        self.assertEqual(groups.get('Array'), 1, groups)
        self.assertEqual(groups.get('{label}'), 200, groups)
        tabs = self.wait_until(page, SELECT_OBJECT)
        self.assertEqual(tabs, ['retainers', 'allocation-stack'])
        stack = self.wait_until(page, STACK).split('\n')
        # Innermost first: the function, its caller, the module's own line,
        # then the runtime's loader.
        self.assertEqual(stack[:6], ['makeItems', 'prog.js:2', 'setup', 'prog.js:7',
                                     '(anonymous)', 'prog.js:9'], stack)
        self.assertEqual(stack[-1], '(root)', stack)
        text = self.evaluate(page, PAGE_TEXT)
        self.assertRegex(text, r'\nAllocation stack\n')
        self.assertRegex(text, r'\nmakeItems\nprog\.js:2\nsetup\nprog\.js:7\n')


if __name__ == '__main__':
    unittest.main()
