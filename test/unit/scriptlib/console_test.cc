// Console output to recording streams: formatting, streams per method,
// groups, counters, timers, table and assert.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

// Gives every test a console `c` whose two streams record instead of print: standard output goes
// to the array `out`, standard error to `err`. Scripts call methods on `c` and then read the
// arrays back, so a test sees both the text and the stream it went to. The arrays live as long as
// the test, so table cases clear them first.
class ConsoleTest : public ScriptLibTest {
 protected:
  void SetUp() override {
    ScriptLibTest::SetUp();
    // Runs after the base setup, since it already executes script. The names hang off globalThis
    // so that later scripts can reach them.
    RunValue(
        "globalThis.out = []; globalThis.err = [];"
        "const { Console } = require('internal/console/constructor');"
        "globalThis.c = new Console({ stdout: { write: (s) => out.push(s) },"
        "                             stderr: { write: (s) => err.push(s) } });");
  }
};

TEST_F(ConsoleTest, MethodsWriteFormattedLines) {
  // Expected strings are the `out` writes joined by commas, a bar, then the `err` writes. Two
  // calls to count give "default: 1\n,default: 2\n" before the bar. A group indents every line of
  // a multi-line message by two spaces.
  const char* cases[][2] = {
      {"c.log('hi', { a: 1 })", "hi { a: 1 }\n|"},
      {"c.info('%s-%d', 'x', 2)", "x-2\n|"},
      {"c.error(new Map([[1, 2]]))", "|Map(1) { 1 => 2 }\n"},
      {"c.warn('w')", "|w\n"},
      {"c.dir({ a: { b: { c: { d: 1 } } } }, { depth: 0 })", "{ a: [Object] }\n|"},
      {"c.group('g'); c.log('in\\nside'); c.groupEnd(); c.log('out')", "g\n,  in\n  side\n,out\n|"},
      {"c.count(); c.count(); c.count('x'); c.countReset(); c.count()",
       "default: 1\n,default: 2\n,x: 1\n,default: 1\n|"},
      {"c.assert(true, 'no'); c.assert(false, 'yes %s', 'really'); c.assert(0)",
       "|Assertion failed: yes really\n,Assertion failed\n"},
      {"const { log } = c; log('bound')", "bound\n|"},
      {"c.table([{ a: 1, b: 'x' }, { a: 2 }])",
       "┌─────────┬───┬─────┐\n│ (index) │ a │  b  │\n├─────────┼───┼─────┤\n"
       "│    0    │ 1 │ 'x' │\n│    1    │ 2 │     │\n└─────────┴───┴─────┘\n|"},
      {"c.table(5)", "5\n|"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Run(std::string("out.length = 0; err.length = 0;") + script +
                  "; out.join() + '|' + err.join()"),
              expected)
        << script;
  }
}

TEST_F(ConsoleTest, TimersPrintElapsedTime) {
  // The measured number is replaced by N because it varies. The second timeEnd finds no timer and
  // must add nothing to `out`.
  EXPECT_EQ(Run("c.time('t'); c.timeLog('t', 'extra'); c.timeEnd('t'); c.timeEnd('t');"
                "out.map((l) => l.replace(/[0-9.]+ms/, 'Nms')).join()"),
            "t: Nms extra\n,t: Nms\n");
  // 61500 ms is 1 minute and 1.5 seconds, and 3723000 ms is 1 hour, 2 minutes and 3 seconds.
  EXPECT_EQ(Run("const { formatTime } = require('internal/console/constructor');"
                "[formatTime(1.23456), formatTime(1500), formatTime(61500), formatTime(3723000)]"
                ".join()"),
            "1.235ms,1.500s,1:01.500 (m:ss.mmm),1:02:03.000 (h:mm:ss.mmm)");
}

TEST_F(ConsoleTest, BrokenStreamDoesNotThrowAndBadStreamIsRejected) {
  // Here the stream itself is the argument, and its write throws. Logging must swallow that error.
  EXPECT_EQ(Eval("const { Console } = require('internal/console/constructor');"
                 "const k = new Console({ write() { throw new Error('EPIPE'); } });"
                 "k.log('x'); return 'ok'"),
            "ok");
  EXPECT_EQ(Eval("const { Console } = require('internal/console/constructor');"
                 "new Console({ stdout: 1 })"),
            "threw: ERR_INVALID_ARG_TYPE|The \"stdout\" argument must be an instance of "
            "Writable. Received type number (1)");
}

}  // namespace
}  // namespace vorn
