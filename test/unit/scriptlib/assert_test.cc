// assert: passing and failing comparisons, deep equality, throws/rejects.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

using AssertTest = ScriptLibTest;

// Runs short scripts against the assert module and compares the string that comes back. A script
// that finishes gives its return value, and one that throws gives "threw: ", the error's code, a
// bar and its message. Synchronous checks share one table, while assert.rejects needs a microtask
// checkpoint before its results can be read.
TEST_F(AssertTest, ComparisonsPassOrThrowAssertionErrors) {
  // Strict comparison treats NaN as equal to itself and 0 as different from -0. Deep strict
  // comparison tells a hole from undefined and a null prototype from a plain object, and must
  // finish on objects that contain themselves. An error passed to ifError comes back unwrapped, so
  // its code reads "undefined".
  const char* cases[][2] = {
      {"assert(1); assert.ok('x'); assert.equal(1, '1'); assert.equal(NaN, NaN);"
       "assert.strictEqual(NaN, NaN); assert.notStrictEqual(0, -0); assert.notEqual(1, 2)",
       "ok"},
      {"assert.strictEqual(1, 2)",
       "threw: ERR_ASSERTION|Expected values to be strictly equal:\n\n1 !== 2\n"},
      {"assert.ok(0)", "threw: ERR_ASSERTION|The expression evaluated to a falsy value"},
      {"assert()", "threw: ERR_ASSERTION|No value argument passed to `assert.ok()`"},
      {"assert.strictEqual(1, 2, 'mine')", "threw: ERR_ASSERTION|mine"},
      {"assert.strictEqual(1)",
       "threw: ERR_MISSING_ARGS|The \"actual\" and \"expected\" arguments must be specified"},
      {"assert.fail()", "threw: ERR_ASSERTION|Failed"},
      {"assert.deepStrictEqual({ a: [1, { b: 2 }], m: new Map([[1, new Set([2])]]) },"
       "                       { a: [1, { b: 2 }], m: new Map([[1, new Set([2])]]) })",
       "ok"},
      {"const a = { x: 1 }; a.self = a; const b = { x: 1 }; b.self = b;"
       "assert.deepStrictEqual(a, b)",
       "ok"},
      {"assert.deepEqual({ a: 1 }, { a: '1' }); assert.deepEqual([1, 2], ['1', 2])", "ok"},
      {"assert.deepStrictEqual({ a: 1 }, { a: '1' })",
       "threw: ERR_ASSERTION|Expected values to be strictly deep-equal:\n+ actual - expected\n\n"
       "  {\n+   a: 1\n-   a: '1'\n  }\n"},
      {"assert.deepStrictEqual([1, , 3], [1, undefined, 3])", "threw: ERR_ASSERTION|"},
      {"assert.deepStrictEqual(Object.create(null), {})", "threw: ERR_ASSERTION|"},
      {"assert.deepStrictEqual(new Date(1), new Date(1)); assert.deepStrictEqual(/a/g, /a/g);"
       "assert.notDeepStrictEqual(/a/g, /a/i); assert.notDeepStrictEqual(0, -0)",
       "ok"},
      {"assert.throws(() => { throw new TypeError('bad thing'); }, TypeError);"
       "assert.throws(() => { throw new Error('bad thing'); }, /thing/);"
       "assert.throws(() => { const e = new Error('x'); e.code = 'C'; throw e; },"
       "              { code: 'C', message: 'x' })",
       "ok"},
      {"assert.throws(() => {})", "threw: ERR_ASSERTION|Missing expected exception."},
      {"assert.throws(() => { throw new Error('x'); }, RangeError)",
       "threw: ERR_ASSERTION|The error is expected to be an instance of \"RangeError\". "
       "Received \"Error\""},
      {"assert.doesNotThrow(() => { throw new Error('oops'); })",
       "threw: ERR_ASSERTION|Got unwanted exception.\nActual message: \"oops\""},
      {"assert.match('abc', /b/); assert.ifError(null); assert.strict === assert", "ok"},
      {"assert.ifError(new RangeError('passed through'))", "threw: undefined|passed through"},
      {"const e = new assert.AssertionError({ actual: 1, expected: 2, operator: 'strictEqual' });"
       "return [e.name, e.code, e.actual, e.expected, e.operator, e.generatedMessage].join()",
       "AssertionError,ERR_ASSERTION,1,2,strictEqual,true"},
  };
  for (const auto& [script, expected] : cases) {
    std::string body(script);
    // Only a script that begins with `return` is left alone. One that returns later also gets the
    // suffix, but its own return runs first and the suffix is never reached.
    if (body.rfind("return", 0) != 0) body += "; return 'ok'";
    std::string got = Eval("const assert = require('assert');" + body);
    // A case expecting only the code checks the prefix.
    std::string want(expected);
    // "threw: ERR_ASSERTION|" has 21 characters, so just the first 21 of the result are compared
    // and the long diff text is left open. The empty check comes first because back() needs a
    // character.
    if (!want.empty() && want.back() == '|') got = got.substr(0, want.size());
    EXPECT_EQ(got, want) << script;
  }
}

// Covers a rejection that matches, a promise that resolves instead, and a function that returns no
// promise. The last must also arrive as a rejection, not as a direct throw.
TEST_F(AssertTest, RejectsWaitsForTheRejection) {
  RunValue("globalThis.out = [];"
           "const assert = require('assert');"
           "assert.rejects(Promise.reject(new Error('r')), /r/).then(() => out.push('matched'));"
           "assert.rejects(() => Promise.resolve(1)).catch((e) => out.push(e.message));"
           "assert.rejects(() => 5).catch((e) => out.push(e.code));");
  // The then and catch callbacks run as microtasks, so they are drained before `out` is read.
  isolate_->PerformMicrotaskCheckpoint();
  // Sorting makes the result independent of the order in which the promises settle.
  EXPECT_EQ(Run("out.sort().join('|')"),
            "ERR_INVALID_RETURN_VALUE|Missing expected rejection.|matched");
}

}  // namespace
}  // namespace vorn
