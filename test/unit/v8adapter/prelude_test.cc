// The language prelude: newer built-ins present, correct and shaped like
// the engine's own.
#include <string>

#include "adapter_fixture.h"

namespace {

using PreludeTest = AdapterTest;

// Runs short scripts against newer JavaScript built-ins and compares their results as text. Three
// tests share this pair of strings but use the first one differently: it is run as it stands,
// wrapped in a try block to obtain an error name, or pasted into a probe of a function's shape.
// The other two check that the dispose symbols are the same in every context of the isolate and
// that the promise helpers settle. The promise results are gathered in a script global and can be
// read only after the microtasks have run.
struct Case {
  // May hold several statements when run directly, as the last value is the one compared. In the
  // shape test it is pasted after "var f = " and so must be a single expression.
  const char* expression;
  const char* expected;
};

TEST_F(PreludeTest, MethodsGiveTheStandardResults) {
  // Several rows pin an edge case. Storing 258 in a Uint8Array wraps modulo 256 to 2, Map.groupBy
  // turns the key -0 into 0, and with(-1, 9) counts from the end. Growing a buffer from 4 to 8
  // bytes by transfer keeps the first byte, 7, and leaves the source detached with length 0.
  const Case cases[] = {
      {"[1, 2, 3, 4].findLast(x => x % 2)", "3"},
      {"[1, 2, 3, 4].findLastIndex(x => x > 10)", "-1"},
      {"[1, 2, 3, 4].findLastIndex(function (x) { return x === this.v }, { v: 2 })", "1"},
      {"var a = [3, 1, 2]; [a.toSorted().join(), a.join()].join('|')", "1,2,3|3,1,2"},
      {"[1, 10, 2].toSorted((x, y) => y - x).join()", "10,2,1"},
      {"[1, 2, 3].toReversed().join()", "3,2,1"},
      {"[1, 2, 3].with(-1, 9).join()", "1,2,9"},
      {"[1, 2, 3, 4].toSpliced(1, 2, 'a', 'b', 'c').join()", "1,a,b,c,4"},
      {"[1, 2, 3].toSpliced(1).join()", "1"},
      {"[, 1].toSorted().length + ':' + (0 in [, 1].toReversed())", "2:true"},
      {"Array.prototype.findLast.call({ length: 2, 0: 'a', 1: 'b' }, () => true)", "b"},
      {"Array.from(new Int16Array([3, -1, 2]).toSorted()).join()", "-1,2,3"},
      {"Array.from(new Uint8Array([1, 2]).with(0, 258)).join()", "2,2"},
      {"new BigInt64Array([1n, 2n]).with(1, 5n)[1]", "5"},
      {"new Float64Array([1, 2, 3]).findLast(x => x < 3)", "2"},
      {"JSON.stringify(Object.groupBy([1, 2, 3, 4], x => x % 2 ? 'odd' : 'even'))",
       "{\"odd\":[1,3],\"even\":[2,4]}"},
      {"Object.getPrototypeOf(Object.groupBy([], x => x))", "null"},
      {"JSON.stringify([...Map.groupBy([1, 2, 3], x => x > 1)])", "[[false,[1]],[true,[2,3]]]"},
      {"Map.groupBy([-0], x => x).has(0)", "true"},
      {"'a\\uD800b'.isWellFormed() + ':' + 'a\\uD83D\\uDE00'.isWellFormed()", "false:true"},
      {"'a\\uDC00b\\uD800'.toWellFormed() === 'a\\uFFFDb\\uFFFD'", "true"},
      {"[...new Set([1, 2]).union(new Set([2, 3]))].join()", "1,2,3"},
      {"[...new Set([1, 2, 3]).intersection(new Set([3, 2, 9]))].join()", "2,3"},
      {"[...new Set([1, 2, 3]).difference(new Set([2]))].join()", "1,3"},
      {"[...new Set([1, 2]).symmetricDifference(new Set([2, 3]))].join()", "1,3"},
      {"new Set([1]).isSubsetOf(new Set([1, 2])) + ':' + new Set([1, 2]).isSupersetOf(new Set([3]))",
       "true:false"},
      {"new Set([1]).isDisjointFrom(new Set([2]))", "true"},
      {"[...new Set([1, 2]).union(new Map([[3, 'c']]))].join()", "1,2,3"},
      {"typeof Symbol.dispose + ':' + typeof Symbol.asyncDispose", "symbol:symbol"},
      {"Symbol.dispose.description", "Symbol.dispose"},
      {"var b = new ArrayBuffer(4); new Uint8Array(b)[0] = 7; var t = b.transfer(8);"
       "[b.detached, b.byteLength, t.byteLength, new Uint8Array(t)[0], t.detached].join()",
       "true,0,8,7,false"},
      {"var s = new ArrayBuffer(3); new Uint8Array(s).set([1, 2, 3]);"
       "Array.from(new Uint8Array(s.transferToFixedLength(2))).join()",
       "1,2"},
      {"var k = new ArrayBuffer(2); k.transfer(); [k.resizable, k.maxByteLength].join()", "false,0"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same assertion, so the trace is what names the expression at fault.
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(RunString(c.expression), c.expected);
  }
}

TEST_F(PreludeTest, ErrorsAreTheStandardKinds) {
  // Similar mistakes can differ in kind: a set-like whose size is NaN gives a TypeError, but a
  // size of -1 gives a RangeError. An array of length 1 accepts only the indices -1 and 0, so
  // with(1, 0) is out of range. The last row checks that the method cannot be used with new.
  const Case cases[] = {
      {"[].toSorted('nope')", "TypeError"},
      {"[1].with(1, 0)", "RangeError"},
      {"[].findLast()", "TypeError"},
      {"Array.prototype.toReversed.call(null)", "TypeError"},
      {"new Uint8Array(1).with(5, 0)", "RangeError"},
      {"Uint8Array.prototype.toSorted.call([1])", "TypeError"},
      {"new Set().union({ size: NaN, has() {}, keys() {} })", "TypeError"},
      {"new Set().union({ size: -1, has() {}, keys() {} })", "RangeError"},
      {"new Set().union({ size: 1, has: 1, keys() {} })", "TypeError"},
      {"Set.prototype.union.call(new Map(), new Set())", "TypeError"},
      {"var d = new ArrayBuffer(1); d.transfer(); d.transfer()", "TypeError"},
      {"ArrayBuffer.prototype.transfer.call(new SharedArrayBuffer(1))", "TypeError"},
      {"Object.groupBy(null, x => x)", "TypeError"},
      {"new [].findLast(() => 0)", "TypeError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    // The completion value is the error's name, or 'no error' when nothing was thrown, so a
    // missing exception shows up as an ordinary text mismatch.
    std::string script = std::string("try { ") + c.expression + "; 'no error' } catch (e) { e.name }";
    EXPECT_EQ(RunString(script.c_str()), c.expected);
  }
}

// Installed like the engine's own built-ins: non-enumerable, standard
// length and name, not constructors, shown as native code.
TEST_F(PreludeTest, MethodsAreShapedLikeBuiltins) {
  // Expected values are the function's name and length. The length does not count optional
  // arguments, so transfer has 0 although it accepts a new size. Typed array methods are looked up
  // one prototype above Uint8Array.prototype, on the object that all typed array kinds share.
  const Case methods[] = {
      {"Array.prototype.findLast", "findLast,1"},
      {"Array.prototype.findLastIndex", "findLastIndex,1"},
      {"Array.prototype.toSorted", "toSorted,1"},
      {"Array.prototype.toReversed", "toReversed,0"},
      {"Array.prototype.toSpliced", "toSpliced,2"},
      {"Array.prototype.with", "with,2"},
      {"Object.getPrototypeOf(Uint8Array.prototype).findLast", "findLast,1"},
      {"Object.getPrototypeOf(Uint8Array.prototype).with", "with,2"},
      {"Object.groupBy", "groupBy,2"},
      {"Map.groupBy", "groupBy,2"},
      {"Promise.withResolvers", "withResolvers,0"},
      {"Array.fromAsync", "fromAsync,1"},
      {"String.prototype.isWellFormed", "isWellFormed,0"},
      {"String.prototype.toWellFormed", "toWellFormed,0"},
      {"Set.prototype.union", "union,1"},
      {"Set.prototype.isDisjointFrom", "isDisjointFrom,1"},
      {"ArrayBuffer.prototype.transfer", "transfer,0"},
  };
  for (const Case& c : methods) {
    SCOPED_TRACE(c.expression);
    std::string probe = std::string("var f = ") + c.expression + "; f.name + ',' + f.length";
    EXPECT_EQ(RunString(probe.c_str()), c.expected);
    // An ordinary script function would fail this probe twice: it has a prototype property, and
    // its toString shows its source text in place of the native code marker.
    probe = std::string("var f = ") + c.expression +
            "; [typeof f, 'prototype' in f, /\\[native code\\]/.test(f.toString())].join()";
    EXPECT_EQ(RunString(probe.c_str()), "function,false,true");
  }
  // The two counts are added as numbers, so the sum is 0 only if neither prototype has an
  // enumerable key.
  EXPECT_EQ(RunString("Object.keys(Array.prototype).length + Object.keys(Set.prototype).length"),
            "0");
  EXPECT_EQ(RunString("var d = Object.getOwnPropertyDescriptor(Array.prototype, 'findLast');"
                      "[d.enumerable, d.writable, d.configurable].join()"),
            "false,true,true");
  // Unlike methods, well-known symbols are fixed on Symbol: scripts can neither replace nor delete
  // them.
  EXPECT_EQ(RunString("var d = Object.getOwnPropertyDescriptor(Symbol, 'dispose');"
                      "[d.enumerable, d.writable, d.configurable].join()"),
            "false,false,false");
  // Listed as unscopable, the name is skipped by a with statement over an array, so an outer
  // variable called toSorted stays visible.
  EXPECT_EQ(RunString("Array.prototype[Symbol.unscopables].toSorted"), "true");
  EXPECT_EQ(RunString("typeof Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'detached').get"),
            "function");
  // Accessors and the unscopable flags keep the standard attributes too.
  EXPECT_EQ(
      RunString(
          "var d = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "
          "'detached');"
          "[d.enumerable, d.configurable, d.set, 'value' in d].join()"),
      "false,true,,false");
  // The entries of the unscopables object are plain data properties, so all three flags are on, in
  // contrast to the methods themselves.
  EXPECT_EQ(
      RunString("var d = Object.getOwnPropertyDescriptor("
                "  Array.prototype[Symbol.unscopables], 'toSorted');"
                "[d.value, d.enumerable, d.writable, d.configurable].join()"),
      "true,true,true,true");
}

// Well-known symbols are one per isolate, like the engine's own.
TEST_F(PreludeTest, DisposeSymbolsAreSharedByContexts) {
  v8::Local<v8::Value> here = Run("Symbol.dispose");
  // A new context has its own globals, including its own Symbol function, so equal values below
  // can only come from a symbol shared across contexts.
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  v8::Local<v8::Value> there;
  {
    v8::Context::Scope scope(other);
    there = v8::Script::Compile(other, Str("Symbol.dispose")).ToLocalChecked()->Run(other).ToLocalChecked();
  }
  EXPECT_TRUE(here->StrictEquals(there));
  // Guards against the two names being bound to one and the same symbol.
  EXPECT_FALSE(Run("Symbol.asyncDispose")->StrictEquals(here));
}

TEST_F(PreludeTest, PromiseHelpersSettle) {
  // Each helper logs when it settles. The mapper turns the generated 1 and 2 into 10 and 20, the
  // array-like has its promise awaited before joining, and a mapper that is not callable rejects
  // the promise and does not throw at the call.
  Run("var log = [];"
      "var r = Promise.withResolvers(); r.promise.then(v => log.push('resolved ' + v)); r.resolve(5);"
      "async function* gen() { yield 1; yield 2; }"
      "Array.fromAsync(gen(), x => x * 10).then(v => log.push('gen ' + v.join()));"
      "Array.fromAsync({ length: 2, 0: Promise.resolve('a'), 1: 'b' })"
      "  .then(v => log.push('array-like ' + v.join()));"
      "Array.fromAsync([1], 'not callable').catch(e => log.push('mapper ' + e.name));");
  // Promise callbacks run as microtasks, so the log is complete only once the queue has been
  // drained.
  isolate()->PerformMicrotaskCheckpoint();
  // The helpers wait for different numbers of steps, so the log is sorted to keep the check
  // independent of the order in which they settle.
  EXPECT_EQ(RunString("log.sort().join('; ')"),
            "array-like a,b; gen 10,20; mapper TypeError; resolved 5");
}

}  // namespace
