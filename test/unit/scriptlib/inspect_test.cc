// inspect and format: the text printed for a table of values and format
// directives.

#include "scriptlib_fixture.h"

namespace vorn {
namespace {

using InspectTest = ScriptLibTest;

// Each row pairs the source text of a value with the text inspect must print for it. Nesting stops
// after two inner levels by default: in the a/b/c/d row the object under c is the third level down
// and prints as [Object], and the nested array row ends in [Array] at the same point. The string
// holding an apostrophe switches to double quotes, so the quote needs no backslash. The doubled
// backslash in the newline row is undone by C++, so the script sees a real newline and inspect
// must print it as an escape again.
TEST_F(InspectTest, RendersValues) {
  const char* cases[][2] = {
      {"1", "1"},
      {"-0", "-0"},
      {"'a\\'b'", "\"a'b\""},
      {"'line\\n'", "'line\\n'"},
      {"10n", "10n"},
      {"Symbol('s')", "Symbol(s)"},
      {"undefined", "undefined"},
      {"null", "null"},
      {"({ a: 1, b: 'x' })", "{ a: 1, b: 'x' }"},
      {"({})", "{}"},
      {"[]", "[]"},
      {"[1, 2, 3]", "[ 1, 2, 3 ]"},
      {"[1, , 3]", "[ 1, <1 empty item>, 3 ]"},
      {"({ a: { b: { c: { d: 1 } } } })", "{ a: { b: { c: [Object] } } }"},
      {"({ 'a-b': 1, [Symbol('k')]: 2 })", "{ 'a-b': 1, [Symbol(k)]: 2 }"},
      {"new Map([[1, 'a']])", "Map(1) { 1 => 'a' }"},
      {"new Set([1, 2])", "Set(2) { 1, 2 }"},
      {"new Map()", "Map(0) {}"},
      {"(() => { const o = { x: 1 }; o.self = o; return o; })()",
       "<ref *1> { x: 1, self: [Circular *1] }"},
      {"(() => { class Foo { constructor() { this.a = 1; } } return new Foo(); })()",
       "Foo { a: 1 }"},
      {"(() => { class Foo {} return new Foo(); })()", "Foo {}"},
      {"Object.create(null)", "[Object: null prototype] {}"},
      {"function named() {}", "[Function: named]"},
      {"(() => () => {})()", "[Function (anonymous)]"},
      {"class K {}", "[class K]"},
      {"({ get g() { return 1; }, set s(v) {} })", "{ g: [Getter], s: [Setter] }"},
      {"/ab+/g", "/ab+/g"},
      {"new Date(0)", "1970-01-01T00:00:00.000Z"},
      {"new Uint8Array([1, 2])", "Uint8Array(2) [ 1, 2 ]"},
      {"new Number(3)", "[Number: 3]"},
      {"new String('ab')", "[String: 'ab']"},
      {"[[1, [2, [3, [4]]]]]", "[ [ 1, [ 2, [Array] ] ] ]"},
      {"({ [Symbol.toStringTag]: 'T', a: 1 })", "Object [T] { a: 1, [Symbol(Symbol.toStringTag)]: 'T' }"},
  };
  // A failing row does not stop the loop, and the streamed text names the row that failed.
  for (const auto& [value, expected] : cases) {
    // The value becomes the argument of a call, so a row must be a single expression; that is why
    // the rows needing statements wrap them in an arrow function called on the spot. Eval turns a
    // throw into "threw: ..." text, so a broken row shows up as a mismatch.
    EXPECT_EQ(Eval(std::string("return require('internal/util/inspect').inspect(") + value + ")"),
              expected)
        << value;
  }
}

// Rows here are whole calls because each passes its own options. In the breakLength row each entry
// takes 38 characters, 6 for the key and colon and 32 for the quoted string, so no two fit in a
// line of 40. The compact: false row breaks its lines although its two short entries would fit on
// one.
TEST_F(InspectTest, OptionsChangeTheRendering) {
  const char* cases[][2] = {
      {"inspect({ a: { b: { c: {} } } }, { depth: 0 })", "{ a: [Object] }"},
      // At most three inner levels share a line.
      {"inspect({ a: { b: { c: { d: {} } } } }, { depth: null })",
       "{\n  a: { b: { c: { d: {} } } }\n}"},
      {"inspect('x', { colors: true })", "\x1b[32m'x'\x1b[39m"},
      {"inspect(Array.from({ length: 3 }, (_, i) => i), { maxArrayLength: 1 })",
       "[ 0, ... 2 more items ]"},
      {"inspect({ get g() { return 5; } }, { getters: true })", "{ g: [Getter: 5] }"},
      {"inspect({ a: 1, b: 2 }, { compact: false })", "{\n  a: 1,\n  b: 2\n}"},
      {"inspect({ aaaa: 'x'.repeat(30), bbbb: 'y'.repeat(30), cccc: 'z'.repeat(30) },"
       " { breakLength: 40 })",
       "{\n  aaaa: 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx',\n  bbbb: 'yyyyyyyyyyyyyyyyyyyyyyyyyyyyyy',\n"
       "  cccc: 'zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz'\n}"},
      {"inspect({ [inspect.custom]() { return 'custom!'; } })", "custom!"},
      {"inspect(1234567, { numericSeparator: true })", "1_234_567"},
  };
  // inspect is bound to a name first because a row may use it more than once: the custom row calls
  // it and also reads inspect.custom as a property key.
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Eval(std::string("const { inspect } = require('internal/util/inspect'); return ") +
                   script),
              expected)
        << script;
  }
}

TEST_F(InspectTest, ErrorsShowTheirHeadingAndProperties) {
  // The stack is assigned by hand, so the expected text does not depend on the engine's own frames
  // or on script positions.
  EXPECT_EQ(Eval("const { inspect } = require('internal/util/inspect');"
                 "const e = new TypeError('bad'); e.stack = 'TypeError: bad\\n    at f';"
                 "return inspect(e)"),
            "TypeError: bad\n    at f");
  // An own property added to the error follows the stack in braces, as the code value does here.
  EXPECT_EQ(Eval("const { inspect } = require('internal/util/inspect');"
                 "const e = new Error('x'); e.stack = 'Error: x\\n    at g'; e.code = 'E1';"
                 "return inspect(e)"),
            "Error: x\n    at g {\n  code: 'E1'\n}");
  // A stack with frames only still starts with the heading.
  EXPECT_EQ(Eval("const { inspect } = require('internal/util/inspect');"
                 "const e = new RangeError('r'); e.stack = 'f@file:1:1\\n';"
                 "return inspect(e)"),
            "RangeError: r\nf@file:1:1");
}

// Directives take arguments from left to right and leftover arguments are appended after a space,
// strings bare and other values inspected. A directive with no argument left stays as written, as
// in "only %s". An unknown one takes nothing, so '%x' with 1 gives "%x 1". %c uses up its argument
// and prints nothing, while %% prints one percent sign and takes none. A circular value under %j
// gives [Circular] where plain JSON.stringify would throw.
TEST_F(InspectTest, FormatDirectives) {
  const char* cases[][2] = {
      {"format('hi', { a: 1 })", "hi { a: 1 }"},
      {"format('%s=%d', 'n', 42)", "n=42"},
      {"format('%i %f', '42.9px', '1.5')", "42 1.5"},
      {"format('%j', { a: [1] })", "{\"a\":[1]}"},
      {"format('%j', (() => { const o = {}; o.o = o; return o; })())", "[Circular]"},
      {"format('%o', [1])", "[ 1, [length]: 1 ]"},
      {"format('%O', { a: { b: 1 } })", "{ a: { b: 1 } }"},
      {"format('100%% %s', 'sure')", "100% sure"},
      {"format('%s %s', 'only')", "only %s"},
      {"format('%c%s', 'color: red', 'x')", "x"},
      {"format('a', 'b', 3)", "a b 3"},
      {"format(1, 'b')", "1 b"},
      {"format('%d', 10n)", "10n"},
      {"format('%s', { toString() { return 'mine'; } })", "mine"},
      {"format('%s', [1, [2]])", "[ 1, [Array] ]"},
      {"format('%x', 1)", "%x 1"},
      {"formatWithOptions({ colors: true }, '%d', 1)", "\x1b[33m1\x1b[39m"},
  };
  // The last row needs formatWithOptions, which takes the inspect options ahead of the format
  // string, so both names are bound for the whole table.
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(Eval(std::string("const { format, formatWithOptions } ="
                               " require('internal/util/inspect'); return ") +
                   script),
              expected)
        << script;
  }
}

}  // namespace
}  // namespace vorn
