// The "symbols" and "types" bindings on a real environment.

#include "env_fixture.h"
#include "vorn_symbols.h"
#include "vorn_types.h"

namespace {

// Builds the symbols and types bindings on the isolate and context of the test environment,
// publishes both as globals and questions them from JavaScript, comparing the answers as strings.
// SetUp runs before every test, so each one starts with two freshly filled objects. The symbol
// checks fix the number of keys, the ends of their order and the identity with values held by
// isolate_data_. The predicate checks put real values next to lookalikes that copy a tag or a
// prototype, then try missing arguments and a proxy that throws. Externals and module namespaces
// are made here through the V8 API.
class SymbolsTypesBindingTest : public EnvironmentTest {
 protected:
  // The base SetUp comes first because the lines after it use its isolate and context. Both
  // objects start empty, so the key counts in the tests see only what the two initialisers added.
  void SetUp() override {
    EnvironmentTest::SetUp();
    v8::Local<v8::Object> symbols = v8::Object::New(isolate());
    vorn::symbols::Initialize(symbols, v8::Undefined(isolate()), context(),
                              nullptr);
    SetGlobal("symbols", symbols);
    v8::Local<v8::Object> types = v8::Object::New(isolate());
    vorn::InitializeTypes(types, v8::Undefined(isolate()), context(), nullptr);
    SetGlobal("types", types);
  }
};

TEST_F(SymbolsTypesBindingTest, SymbolsAreTheIsolatesOwnUnderTheirDescriptions) {
  // The count also guards the next check: every() is true for an empty list, so an empty binding
  // would pass it.
  EXPECT_EQ("29", RunToString("Object.keys(symbols).length"));
  // Symbol.keyFor returns a key only for symbols made with Symbol.for, so undefined shows that
  // these stay out of the global registry.
  EXPECT_EQ("true", RunToString(
                        "Object.keys(symbols).every((k) =>"
                        "  typeof symbols[k] === 'symbol' &&"
                        "  symbols[k].description === k &&"
                        "  Symbol.keyFor(symbols[k]) === undefined)"));
  // Object.keys gives string keys in insertion order, so this line and the next pin both ends of
  // the order of definition.
  EXPECT_EQ("fs_use_promises_symbol,async_id_symbol",
            RunToString("Object.keys(symbols).slice(0, 2).join()"));
  EXPECT_EQ("vm_dynamic_import_no_callback",
            RunToString("Object.keys(symbols).at(-1)"));
  // The very values native code uses.
  v8::Local<v8::Value> owner = Run("symbols.owner_symbol");
  // Strict equality of symbols is identity. A second symbol with the same description would pass
  // the checks above and fail here.
  EXPECT_TRUE(owner->StrictEquals(isolate_data_->owner_symbol()));
  v8::Local<v8::Value> onclose = Run("symbols.handle_onclose");
  EXPECT_TRUE(onclose->StrictEquals(isolate_data_->handle_onclose_symbol()));
}

TEST_F(SymbolsTypesBindingTest, PredicatesAnswerExactly) {
  // The values live on globalThis so that the later, separate scripts can reach them. fakeErr and
  // fakeMap carry only the visible marks of their kind, and Object(1) and its neighbours are
  // wrapper objects, not primitives.
  Run("globalThis.cases = {"
      "  proxyOfMap: new Proxy(new Map(), {}),"
      "  map: new Map(), set: new Set(),"
      "  mapIter: new Map().keys(), setIter: new Set().values(),"
      "  weakMap: new WeakMap(), weakSet: new WeakSet(),"
      "  ab: new ArrayBuffer(1), sab: new SharedArrayBuffer(1),"
      "  date: new Date(), re: /x/, err: new TypeError('t'),"
      "  fakeErr: { __proto__: Error.prototype, [Symbol.toStringTag]: 'Error' },"
      "  fakeMap: { [Symbol.toStringTag]: 'Map' },"
      "  promise: Promise.resolve(), args: (function() { return arguments; })(),"
      "  asyncFn: async () => {}, genFn: function*() {}, asyncGenFn: async function*() {},"
      "  gen: (function*() {})(),"
      "  num: Object(1), str: Object('s'), bool: Object(true), big: Object(1n),"
      "  sym: Object(Symbol()),"
      "};");
  // Each pair is an expression and the string it must give. A generator test accepts async
  // generators too, while a proxy around a Map counts as a proxy and not as a Map.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"types.isProxy(cases.proxyOfMap)", "true"},
      {"types.isMap(cases.proxyOfMap)", "false"},
      {"types.isMap(cases.map)", "true"},
      {"types.isMap(cases.fakeMap)", "false"},
      {"types.isSet(cases.set)", "true"},
      {"types.isMapIterator(cases.mapIter)", "true"},
      {"types.isSetIterator(cases.mapIter)", "false"},
      {"types.isSetIterator(cases.setIter)", "true"},
      {"types.isWeakMap(cases.weakMap) && types.isWeakSet(cases.weakSet)", "true"},
      {"types.isWeakMap(cases.map)", "false"},
      {"types.isArrayBuffer(cases.ab)", "true"},
      {"types.isArrayBuffer(cases.sab)", "false"},
      {"types.isSharedArrayBuffer(cases.sab)", "true"},
      {"types.isAnyArrayBuffer(cases.ab) && types.isAnyArrayBuffer(cases.sab)", "true"},
      {"types.isAnyArrayBuffer(new Uint8Array(1))", "false"},
      {"types.isDate(cases.date) && types.isRegExp(cases.re)", "true"},
      {"types.isNativeError(cases.err)", "true"},
      {"types.isNativeError(cases.fakeErr)", "false"},
      {"types.isPromise(cases.promise)", "true"},
      {"types.isPromise({ then() {} })", "false"},
      {"types.isArgumentsObject(cases.args)", "true"},
      {"types.isArgumentsObject([])", "false"},
      {"types.isAsyncFunction(cases.asyncFn)", "true"},
      {"types.isAsyncFunction(cases.genFn)", "false"},
      {"types.isGeneratorFunction(cases.genFn)", "true"},
      {"types.isGeneratorFunction(cases.asyncGenFn)", "true"},
      {"types.isGeneratorObject(cases.gen)", "true"},
      {"types.isNumberObject(cases.num) && !types.isNumberObject(1)", "true"},
      {"types.isStringObject(cases.str) && !types.isStringObject('s')", "true"},
      {"types.isBooleanObject(cases.bool)", "true"},
      {"types.isBigIntObject(cases.big)", "true"},
      {"types.isSymbolObject(cases.sym) && !types.isSymbolObject(Symbol())", "true"},
      {"[cases.num, cases.str, cases.bool, cases.big, cases.sym]"
       ".every(types.isBoxedPrimitive)",
       "true"},
      {"types.isBoxedPrimitive(1) || types.isBoxedPrimitive(1n)", "false"},
      {"types.isExternal({})", "false"},
      {"types.isModuleNamespaceObject({})", "false"},
      {"types.isProxy({})", "false"},
  };
  for (const auto& [expression, expected] : cases) {
    EXPECT_EQ(expected, RunToString(expression)) << expression;
  }
}

TEST_F(SymbolsTypesBindingTest, EveryPredicateIsFalseWithoutArgumentAndHasNoSideEffects) {
  EXPECT_EQ("26", RunToString("Object.keys(types).length"));
  // The filter keeps the names that break the rule, so a failure prints them. The strict
  // comparison also catches a predicate that returns undefined. In the next check isProxy is left
  // out because its answer there must be true.
  EXPECT_EQ("", RunToString("Object.keys(types).filter((k) => types[k]() !== false).join()"));
  // Nothing is read from the value: a proxy with throwing traps is safe.
  EXPECT_EQ("", RunToString(
                    "const hostile = new Proxy({}, new Proxy({}, {"
                    "  get() { throw new Error('trap ran'); } }));"
                    "Object.keys(types).filter((k) => k !== 'isProxy' &&"
                    "  types[k](hostile) !== false).join()"));
}

TEST_F(SymbolsTypesBindingTest, ExternalIsRecognised) {
  int data = 0;
  // Script has no way to create an External, so it is made here. It holds only the address of
  // data, which outlives the script run below.
  SetGlobal("external", v8::External::New(isolate(), &data));
  EXPECT_EQ("true", RunToString("types.isExternal(external)"));
}

// Resolver for InstantiateModule. V8 calls it once per import request, and the module below has
// none, so the empty result is never used.
v8::MaybeLocal<v8::Module> NoImports(v8::Local<v8::Context>,
                                     v8::Local<v8::String>,
                                     v8::Local<v8::FixedArray>,
                                     v8::Local<v8::Module>) {
  return {};
}

TEST_F(SymbolsTypesBindingTest, ModuleNamespaceIsRecognised) {
  // The last argument marks the source as a module, which CompileModule requires.
  v8::ScriptOrigin origin(Str("m.mjs"), 0, 0, false, -1, v8::Local<v8::Value>(),
                          false, false, true);
  v8::ScriptCompiler::Source source(Str("export const a = 1;"), origin);
  v8::Local<v8::Module> module =
      v8::ScriptCompiler::CompileModule(isolate(), &source).ToLocalChecked();
  ASSERT_TRUE(module->InstantiateModule(context(), NoImports).FromJust());
  // Instantiation must come before evaluation, and evaluation gives the export its value. Reading
  // ns.a before that would throw, as with any const before its initialiser.
  ASSERT_FALSE(module->Evaluate(context()).IsEmpty());
  SetGlobal("ns", module->GetModuleNamespace());
  // The lookalike has a null prototype and the Module tag, as a real namespace does, yet must be
  // refused.
  EXPECT_EQ("true,false,false,1", RunToString(
      "[types.isModuleNamespaceObject(ns), types.isProxy(ns),"
      " types.isModuleNamespaceObject({ __proto__: null,"
      "   [Symbol.toStringTag]: 'Module' }), ns.a].join()"));
}

}  // namespace
