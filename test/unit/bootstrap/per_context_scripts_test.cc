// The per-context scripts on a bare context: primordials that user code
// cannot reach once taken, the DOMException classes and message delivery.

#include "bootstrap_fixture.h"

namespace vorn {
namespace {

// Adds nothing to the fixture and gives these tests a suite name of their own. Within one test the
// scripts share a context: a top-level `const` in one row is visible to later rows and can't be
// declared twice, and a changed built-in stays changed.
class PerContextScriptsTest : public BootstrapFixture {};

TEST_F(PerContextScriptsTest, PrimordialsAreFrozenWithNullPrototype) {
  EXPECT_EQ(Run("Object.isFrozen(primordials) && "
                "Object.getPrototypeOf(primordials) === null"),
            "true");
  // Without 'use strict' the write to a frozen object would be ignored silently and the script
  // would yield 'added'. The script's value is that of the last expression run, here in the try or
  // the catch block.
  EXPECT_EQ(Run("'use strict';"
                "try { primordials.Extra = 1; 'added' } catch (e) { e.name }"),
            "TypeError");
  EXPECT_EQ(Run("'use strict';"
                "try { primordials.ArrayPrototypePush = null; 'changed' }"
                " catch (e) { e.name }"),
            "TypeError");
  // SafeMap's prototype has no parent, so a method it lacks isn't looked up on Map.prototype or
  // Object.prototype, which user code can change. Freezing the class and its prototype keeps their
  // own members from being replaced.
  EXPECT_EQ(Run("const { SafeMap } = primordials;"
                "Object.getPrototypeOf(SafeMap.prototype) === null &&"
                " Object.isFrozen(SafeMap.prototype) && Object.isFrozen(SafeMap)"),
            "true");
}

// The naming rule, one row per kind of member.
TEST_F(PerContextScriptsTest, NamesFollowTheCopyRule) {
  // A name joins the holder, `Prototype` for a prototype's member, `Get` for a getter and the key
  // with a capital first letter; Symbol.iterator turns into SymbolIterator. Prototype methods take
  // the receiver as their first argument. An `Apply` form takes the arguments as one array:
  // ArrayPrototypePushApply([1], [2, 3]) pushes two items and returns the new length, 3.
  // TypedArrayOf takes the constructor first, since TypedArray.of needs one as its receiver.
  const char* cases[][2] = {
      {"primordials.ArrayPrototype === Array.prototype", "true"},
      {"primordials.ArrayIsArray === Array.isArray", "true"},
      {"primordials.JSONParse('[1]')[0]", "1"},
      {"primordials.ArrayPrototypeSymbolIterator([7]).next().value", "7"},
      {"primordials.RegExpPrototypeGetFlags(/a/gi)", "gi"},
      {"primordials.ArrayBufferPrototypeGetByteLength(new ArrayBuffer(3))", "3"},
      {"primordials.MathMaxApply([1, 9, 4])", "9"},
      {"primordials.StringFromCharCodeApply([104, 105])", "hi"},
      {"primordials.StringPrototypeConcatApply('a', ['b', 'c'])", "abc"},
      {"primordials.ArrayPrototypePushApply([1], [2, 3])", "3"},
      {"primordials.TypedArrayOf(Uint8Array, 1, 2).length", "2"},
      {"primordials.TypedArrayOfApply(Uint8Array, [1, 2, 3]).length", "3"},
      {"primordials.TypedArrayPrototypeGetLength(new Uint8Array(5))", "5"},
      {"primordials.PromiseResolve(1) instanceof Promise", "true"},
      {"primordials.MapIteratorPrototypeNext(new Map([[1, 2]]).keys()).value", "1"},
      {"primordials.StringIteratorPrototype === "
       "Object.getPrototypeOf(''[Symbol.iterator]())",
       "true"},
      {"typeof primordials.AsyncIteratorPrototypeSymbolAsyncIterator", "function"},
      {"primordials.globalThis === globalThis", "true"},
      {"primordials.encodeURIComponent('a b')", "a%20b"},
      {"typeof primordials.uncurryThis", "function"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
}

// Every member becomes a value (accessors become their halves), bound the
// way its kind asks; statics that are not functions are the values
// themselves.
// Statics are the originals; members taken with their receiver first,
// Promise's statics and the array-argument forms are functions of their own,
// named after the member (their length counts the receiver, the declared
// arguments and one optional argument, or the cases of a count-sensitive
// method).
TEST_F(PerContextScriptsTest, CopiesAreMadeByKind) {
  // The expected text is the function's name and length. push declares one argument, so
  // ArrayPrototypePush has 1 + the receiver + 1 optional = 3, and `then` with two declared gives
  // 4. PromiseResolve takes no receiver: 1 + 1 optional = 2. A getter has the receiver alone, 1,
  // and a setter the receiver and the value, 2. ArrayIsArray is the original function and so keeps
  // the name isArray.
  const char* cases[][2] = {
      {"ArrayPrototypePush", "ArrayPrototypePush,3"},
      {"ArrayIsArray", "isArray,1"},
      {"MathPI", "number,"},
      {"SymbolIterator", "symbol,"},
      {"PromiseResolve", "PromiseResolve,2"},
      {"PromisePrototypeThen", "PromisePrototypeThen,4"},
      {"RegExpPrototypeGetFlags", "RegExpPrototypeGetFlags,1"},
      {"ArrayBufferPrototypeGetByteLength", "ArrayBufferPrototypeGetByteLength,1"},
      {"ArrayPrototypePushApply", "ArrayPrototypePushApply,2"},
      {"MathMaxApply", "MathMaxApply,1"},
      {"TypedArrayPrototypeSymbolIterator", "TypedArrayPrototypeSymbolIterator,2"},
      {"ObjectPrototypeGet__proto__", "ObjectPrototypeGet__proto__,1"},
      {"ObjectPrototypeSet__proto__", "ObjectPrototypeSet__proto__,2"},
  };
  for (const auto& [name, expected] : cases) {
    // The script reads the descriptor's `value`, so a member left as an accessor would show up as
    // 'undefined,'. A non-function gives its type and an empty length, such as 'number,' for
    // MathPI. The arrow function keeps `d` and `v` local, as a second top-level `const d` in the
    // same context would be a SyntaxError.
    std::string script = std::string("(() => { const d = Object.getOwnPropertyDescriptor("
                                     "primordials, '") + name + "'); const v = d.value;"
                         " return [typeof v === 'function' ? v.name : typeof v,"
                         " typeof v === 'function' ? v.length : ''].join(); })()";
    EXPECT_EQ(Run(script), expected) << name;
  }
  // Every key of a copied prototype is there, under its new name.
  EXPECT_EQ(Run("Reflect.ownKeys(Array.prototype).every((k) => {"
                "  const n = typeof k === 'symbol' ? 'Symbol' + k.description[7].toUpperCase() +"
                "    k.description.slice(8) : k[0].toUpperCase() + k.slice(1);"
                "  return ('ArrayPrototype' + n) in primordials; })"),
            "true");
}

TEST_F(PerContextScriptsTest, UserChangesToBuiltinsDoNotReachPrimordials) {
  // The primordials are taken out before the built-ins are replaced, and the rest of the script
  // works through them. The map loop indexes `entry[0]` and `entry[1]` because destructuring with
  // [k, v] would call the replaced array iterator and throw. The output collects a from the direct
  // push, kv from iterating the map, k from its keys, s from the set and x, y from
  // SafeArrayIterator.
  EXPECT_EQ(Run("const { ArrayPrototypePush, SafeMap, SafeSet, SafeArrayIterator,"
                "        ArrayPrototypeJoin } = primordials;"
                "Array.prototype.push = () => { throw new Error('push'); };"
                "Array.prototype[Symbol.iterator] = () => { throw new Error('iter'); };"
                "Object.getPrototypeOf([].values()).next ="
                "  () => { throw new Error('next'); };"
                "Map.prototype.set = () => { throw new Error('set'); };"
                "Map.prototype[Symbol.iterator] = () => { throw new Error('miter'); };"
                "Object.getPrototypeOf(new Map().entries()).next ="
                "  () => { throw new Error('mnext'); };"
                "Set.prototype.add = () => { throw new Error('add'); };"
                "const out = [];"
                "ArrayPrototypePush(out, 'a');"
                "const map = new SafeMap();"
                "map.set('k', 'v');"
                "for (const entry of map) ArrayPrototypePush(out, entry[0] + entry[1]);"
                "for (const k of map.keys()) ArrayPrototypePush(out, k);"
                "const set = new SafeSet();"
                "set.add('s');"
                "for (const s of set) ArrayPrototypePush(out, s);"
                "for (const x of new SafeArrayIterator(['x', 'y']))"
                "  ArrayPrototypePush(out, x);"
                "ArrayPrototypeJoin(out, ',')"),
            "a,kv,k,s,x,y");
}

// One push with a very long argument list can overflow the stack, so the items go over in slices.
// Four pushes for 200000 items means, with equal slices, between 50000 and 66666 items in a slice.
// The trap returns true because push throws a TypeError when a write is refused.
TEST_F(PerContextScriptsTest, PushApplyInSlices) {
  // Every push ends by writing `length` once: counting those counts pushes.
  EXPECT_EQ(Run("let pushes = 0;"
                "const target = new Proxy([], { set(t, key, value) {"
                "  if (key === 'length') pushes++;"
                "  t[key] = value; return true; } });"
                "const items = new Array(200000).fill(1);"
                "const length = primordials.SafeArrayPrototypePushApply(target, items);"
                "`${pushes} ${length}`"),
            "4 200000");
  EXPECT_EQ(Run("const a = [0];"
                "primordials.SafeArrayPrototypePushApply(a, [1, 2]) + ':' + a.join()"),
            "3:0,1,2");
}

TEST_F(PerContextScriptsTest, SafePromiseHelpersIgnoreTamperedThen) {
  // `inputs` has an iterator that throws, so the helpers have to read it by index, and the
  // replaced Promise.prototype.then throws when called. For the same reason the script attaches
  // its own handlers with PromisePrototypeThen. A rejected input still lets the settled form
  // resolve, with undefined; the race is won by 5 against a promise that stays pending; and the
  // finally form hands 6 on.
  RunValue(
      "globalThis.results = [];"
      "const { SafePromiseAllReturnArrayLike, SafePromiseAllReturnVoid,"
      "        SafePromiseAll, SafePromiseAllSettledReturnVoid, SafePromiseRace,"
      "        SafePromisePrototypeFinally, PromisePrototypeThen } = primordials;"
      "const record = (label) => (value) => results.push(label + ':' +"
      "  (value && typeof value === 'object' ? Array.from(value).join() : value));"
      "const inputs = [Promise.resolve(1), 2, Promise.resolve(3)];"
      "inputs[Symbol.iterator] = () => { throw new Error('iterated'); };"
      "Promise.prototype.then = function() { throw new Error('then'); };"
      "PromisePrototypeThen(SafePromiseAllReturnArrayLike(inputs, (v) => v),"
      "                     record('arraylike'), record('rejected'));"
      "PromisePrototypeThen(SafePromiseAllReturnVoid([]), record('void'));"
      "PromisePrototypeThen(SafePromiseAll(inputs), record('all'), record('rejected'));"
      "PromisePrototypeThen(SafePromiseAllSettledReturnVoid("
      "  [Promise.reject(new Error('x'))]), record('settled'));"
      "PromisePrototypeThen(SafePromiseRace([new Promise(() => {}), 5]),"
      "                     record('race'));"
      "PromisePrototypeThen(SafePromisePrototypeFinally(Promise.resolve(6),"
      "  () => results.push('finally')), record('after'));");
  // Runs the queued promise reactions, which fill `results`, before it is read.
  isolate_->PerformMicrotaskCheckpoint();
  // Sorting takes the order in which the promises settled out of the check. A failed helper would
  // leave a 'rejected' entry or a missing one.
  EXPECT_EQ(Run("results.sort().join(' ')"),
            "after:6 all:1,2,3 arraylike:1,2,3 finally race:5 settled:undefined "
            "void:undefined");
  // The result is a plain promise: its prototype is Promise.prototype itself and not that of a
  // subclass.
  EXPECT_EQ(Run("Object.getPrototypeOf(primordials.SafePromiseAll([])) === "
                "Promise.prototype"),
            "true");
}

TEST_F(PerContextScriptsTest, HardenedRegExpIgnoresRegExpPrototype) {
  // The pattern is hardened before the prototype is changed, since the replacements throw when
  // called. The split gives a|c|d, the global replace aXcX, and the search finds b at index 2 of
  // aab. `flags` still reads g after the prototype's accessor has been deleted, and Object.keys
  // gives 0, so whatever hardening adds to the pattern must not be enumerable.
  EXPECT_EQ(Run("const { hardenRegExp, SafeStringPrototypeSearch } = primordials;"
                "const pattern = hardenRegExp(/b/g);"
                "RegExp.prototype.exec = () => { throw new Error('exec'); };"
                "RegExp.prototype[Symbol.split] = () => { throw new Error('split'); };"
                "RegExp.prototype[Symbol.replace] = () => { throw new Error('rep'); };"
                "delete RegExp.prototype.flags;"
                "[ 'abcbd'.split(pattern).join('|'),"
                "  'abcb'.replace(pattern, 'X'),"
                "  SafeStringPrototypeSearch('aab', pattern),"
                "  pattern.flags,"
                "  Object.keys(pattern).length ].join(' ')"),
            "a|c|d aXcX 2 g 0");
}

TEST_F(PerContextScriptsTest, DOMExceptionCodesAndNames) {
  // A code comes from the name, and 0 stands for a name without one. DOMStringSizeError is such a
  // name even though the constant DOMSTRING_SIZE_ERR exists with the value 2. The second argument
  // is either the name or an object with `name` and `cause`; the message is turned into a string,
  // so 12 gives '12'. An object merely created from the prototype has not been through the
  // constructor, and reading `code` on it throws a coded TypeError.
  const char* cases[][2] = {
      {"new exports.DOMException('m', 'AbortError').code", "20"},
      {"new exports.DOMException('m', 'DOMStringSizeError').code", "0"},
      {"exports.DOMException.DOMSTRING_SIZE_ERR", "2"},
      {"new exports.DOMException('m', 'NoSuchName').code", "0"},
      {"new exports.DOMException().name", "Error"},
      {"new exports.DOMException(12, { name: 'DataCloneError' }).message", "12"},
      {"new exports.DOMException('m', 'DataCloneError').DATA_CLONE_ERR", "25"},
      {"new exports.DOMException('m') instanceof Error", "true"},
      {"Object.prototype.toString.call(new exports.DOMException())",
       "[object DOMException]"},
      {"String(new exports.DOMException('boom', 'AbortError'))", "AbortError: boom"},
      {"typeof new exports.DOMException().stack", "string"},
      {"Object.keys(new exports.DOMException('m', 'AbortError')).length", "0"},
      {"new exports.DOMException('m', { name: 'X', cause: 7 }).cause", "7"},
      {"Object.getOwnPropertyDescriptor(exports.DOMException, 'ABORT_ERR').writable",
       "false"},
      {"try { Object.create(exports.DOMException.prototype).code }"
       " catch (e) { `${e.name} ${e.code} ${e.message}` }",
       "TypeError ERR_INVALID_THIS Value of \"this\" must be of DOMException"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
}

TEST_F(PerContextScriptsTest, QuotaExceededErrorOptions) {
  // `requested` is null when it isn't given. Given both, it must be at least the quota: 3 against
  // 5 is a RangeError, while 2 against 1 passes. The transfer mode is read with `get` because the
  // private symbol is a weak map here. The names e, f and c differ because the rows share one
  // script scope.
  const char* cases[][2] = {
      {"const e = new exports.QuotaExceededError('q', { quota: 5 });"
       "`${e.name} ${e.code} ${e.quota} ${e.requested}`",
       "QuotaExceededError 22 5 null"},
      {"try { new exports.QuotaExceededError('q', { quota: 5, requested: 3 }) }"
       " catch (e) { `${e.name}: ${e.message}` }",
       "RangeError: options.requested must not be less than options.quota"},
      {"try { new exports.QuotaExceededError('q', { quota: NaN }) }"
       " catch (e) { `${e.name}: ${e.message}` }",
       "TypeError: Cannot convert options.quota to a double: the value is NaN"},
      {"try { new exports.QuotaExceededError('q', { requested: Infinity }) }"
       " catch (e) { e.message }",
       "Cannot convert options.requested to a double: the value is Infinity"},
      {"try { new exports.QuotaExceededError('q', { quota: -1 }) }"
       " catch (e) { e.message }",
       "options.quota must not be negative"},
      {"new exports.QuotaExceededError() instanceof exports.DOMException", "true"},
      {"Object.prototype.toString.call(new exports.QuotaExceededError())",
       "[object QuotaExceededError]"},
      {"const f = new exports.QuotaExceededError();"
       "privateSymbols.transfer_mode_private_symbol.get(f)",
       "2"},
      {"const c = new exports.QuotaExceededError('q', { quota: 1, requested: 2 })"
       "  [perIsolateSymbols.messaging_clone_symbol]();"
       "`${c.deserializeInfo} ${c.data.quota} ${c.data.requested} ${c.data.name}`",
       "internal/worker/clone_dom_exception:QuotaExceededError 1 2 QuotaExceededError"},
  };
  for (const auto& [script, expected] : cases) EXPECT_EQ(Run(script), expected) << script;
}

TEST_F(PerContextScriptsTest, EmitMessageDelivers) {
  // The port is passed as `this`. Null ports reach the handler as an empty list, and the type
  // selects onmessage or onmessageerror. An object with a method under the dispatch symbol gets
  // the data and type directly, and finds the ports in its own `receiving` slot during the call:
  // [1] gives length 1. Its exception reaches the caller, and the slot must be undefined again
  // even then. Symbol.for finds a symbol by its text, so both strings must equal those in the
  // script.
  EXPECT_EQ(Run("const out = [];"
                "const port = {"
                "  onmessage(e) { out.push(`m:${e.data}:${e.ports.length}:${e.target === port}`); },"
                "  onmessageerror(e) { out.push(`e:${e.type}`); } };"
                "exports.emitMessage.call(port, 'd', null, 'message');"
                "exports.emitMessage.call(port, 'd', [], 'messageerror');"
                "const dispatch = Symbol.for('vidoze.internal.kHybridDispatch');"
                "const receiving = Symbol.for('vidoze.internal.kCurrentlyReceivingPorts');"
                "const hybrid = { [dispatch](data, type) {"
                "  out.push(`h:${data}:${type}:${this[receiving].length}`);"
                "  throw new Error('dispatch'); } };"
                "try { exports.emitMessage.call(hybrid, 'x', [1], 'message'); }"
                "catch (e) { out.push(e.message); }"
                "out.push(String(hybrid[receiving]));"
                "out.join(' ')"),
            "m:d:0:true e:messageerror h:x:message:1 dispatch undefined");
}

}  // namespace
}  // namespace vorn
