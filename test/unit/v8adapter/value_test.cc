// Value predicates and conversions, numbers, BigInt, symbols and the other
// built-in kinds the adapter exposes.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::Local;
using v8::Value;

// Evaluates short script snippets, or builds values through the v8 API, and compares what
// predicates, conversions and accessors report with literal expectations. Kinds flattens the
// predicates into one string, so a single comparison checks both the ones that hold and the ones
// that must not. Where an exception is expected, a v8::TryCatch is already on the stack, and it is
// Reset between failures so that a later HasCaught speaks for its own step. Values that script has
// to judge are first set on the context's global and then examined with RunString.
class ValueTest : public AdapterTest {
 protected:
  // The predicates that hold for `value`, as a word list.
  std::string Kinds(Local<Value> value) {
    std::string out;
    auto add = [&out](bool holds, const char* name) {
      // The separator is added only once something has been written, so 7 gives "number int32
      // uint32" with no leading space.
      if (holds) out += std::string(out.empty() ? "" : " ") + name;
    };
    // The order of these calls is the order of the words in the result, and the expected strings
    // in the table below depend on it. A predicate added here changes the expected string of every
    // kind for which it holds.
    add(value->IsUndefined(), "undefined");
    add(value->IsNull(), "null");
    add(value->IsTrue(), "true");
    add(value->IsFalse(), "false");
    add(value->IsString(), "string");
    add(value->IsSymbol(), "symbol");
    add(value->IsNumber(), "number");
    add(value->IsInt32(), "int32");
    add(value->IsUint32(), "uint32");
    add(value->IsBigInt(), "bigint");
    add(value->IsObject(), "object");
    add(value->IsFunction(), "function");
    add(value->IsAsyncFunction(), "async");
    add(value->IsGeneratorFunction(), "generatorfn");
    add(value->IsGeneratorObject(), "generator");
    add(value->IsArray(), "array");
    add(value->IsDate(), "date");
    add(value->IsRegExp(), "regexp");
    add(value->IsMap(), "map");
    add(value->IsSet(), "set");
    add(value->IsMapIterator(), "mapiter");
    add(value->IsSetIterator(), "setiter");
    add(value->IsWeakMap(), "weakmap");
    add(value->IsWeakSet(), "weakset");
    add(value->IsWeakRef(), "weakref");
    add(value->IsPromise(), "promise");
    add(value->IsNativeError(), "error");
    add(value->IsProxy(), "proxy");
    add(value->IsArgumentsObject(), "arguments");
    add(value->IsBooleanObject(), "boolobj");
    add(value->IsNumberObject(), "numobj");
    add(value->IsStringObject(), "strobj");
    add(value->IsSymbolObject(), "symobj");
    add(value->IsBigIntObject(), "bigintobj");
    add(value->IsArrayBuffer(), "arraybuffer");
    add(value->IsSharedArrayBuffer(), "sab");
    add(value->IsTypedArray(), "typed");
    add(value->IsUint8Array(), "u8");
    add(value->IsFloat64Array(), "f64");
    add(value->IsDataView(), "dataview");
    add(value->IsArrayBufferView(), "view");
    add(value->IsExternal(), "external");
    return out;
  }
};

TEST_F(ValueTest, PredicatesMatchTheScriptKind) {
  // Number rows overlap by range: 7 fits both integer kinds, -7 is no uint32, and 2 ** 31 is
  // 2147483648, one past the int32 maximum, so only uint32 holds. A proxy around an array reports
  // no "array", because IsArray does not look through the proxy. An async generator function
  // counts as both async and generator function.
  const std::pair<const char*, const char*> cases[] = {
      {"undefined", "undefined"},
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"'s'", "string"},
      {"Symbol('s')", "symbol"},
      {"7", "number int32 uint32"},
      {"-7", "number int32"},
      {"-0", "number int32 uint32"},
      {"2 ** 31", "number uint32"},
      {"0.5", "number"},
      {"10n", "bigint"},
      {"({})", "object"},
      {"(function () {})", "object function"},
      {"(async function () {})", "object function async"},
      {"(function* () {})", "object function generatorfn"},
      {"(async function* () {})", "object function async generatorfn"},
      {"(function* () {})()", "object generator"},
      {"[]", "object array"},
      {"new Proxy([], {})", "object proxy"},
      {"new Date(0)", "object date"},
      {"/x/g", "object regexp"},
      {"new Map()", "object map"},
      {"new Set()", "object set"},
      {"new Map().keys()", "object mapiter"},
      {"new Set().values()", "object setiter"},
      {"new WeakMap()", "object weakmap"},
      {"new WeakSet()", "object weakset"},
      {"new WeakRef({})", "object weakref"},
      {"Promise.resolve()", "object promise"},
      {"new TypeError('t')", "object error"},
      {"(function () { return arguments; })()", "object arguments"},
      {"new Boolean(true)", "object boolobj"},
      {"new Number(1)", "object numobj"},
      {"new String('s')", "object strobj"},
      {"Object(Symbol())", "object symobj"},
      {"Object(1n)", "object bigintobj"},
      {"new ArrayBuffer(8)", "object arraybuffer"},
      {"new SharedArrayBuffer(8)", "object sab"},
      {"new Uint8Array(4)", "object typed u8 view"},
      {"new Float64Array(4)", "object typed f64 view"},
      {"new DataView(new ArrayBuffer(4))", "object dataview view"},
  };
  // Sources such as ({}) keep their parentheses because each one is run as a program, where a bare
  // {} would parse as an empty block. Streaming the source names the failing row.
  for (const auto& [source, kinds] : cases) EXPECT_EQ(Kinds(Run(source)), kinds) << source;
  // Script has no expression that creates an External, so this kind is built through the API
  // outside the table.
  EXPECT_EQ(Kinds(v8::External::New(isolate(), this)), "object external");
}

TEST_F(ValueTest, ConversionsAndTheirFailures) {
  EXPECT_EQ(ToStdString(Run("({toString() { return 'custom'; }})")), "custom");
  EXPECT_EQ(Run("'42'")->Int32Value(context()).FromJust(), 42);
  // Int32Value wraps modulo 2^32: 4294967297 is 2^32 + 1 and so becomes 1. By the same rule -1
  // becomes 2^32 - 1 as a uint32.
  EXPECT_EQ(Run("4294967297")->Int32Value(context()).FromJust(), 1);
  EXPECT_EQ(Run("-1")->Uint32Value(context()).FromJust(), 4294967295u);
  // IntegerValue saturates instead of wrapping, so 1e300 clamps to the int64 maximum. NaN becomes
  // 0, and fractions are cut toward zero: -3.7 gives -3, not -4.
  EXPECT_EQ(Run("1e300")->IntegerValue(context()).FromJust(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(Run("NaN")->IntegerValue(context()).FromJust(), 0);
  EXPECT_EQ(Run("-3.7")->IntegerValue(context()).FromJust(), -3);
  EXPECT_TRUE(std::isnan(Run("'x'")->NumberValue(context()).FromJust()));
  EXPECT_TRUE(Run("''")->BooleanValue(isolate()) == false);
  EXPECT_TRUE(Run("({})")->BooleanValue(isolate()));
  EXPECT_EQ(Run("'12.9'")->ToInteger(context()).ToLocalChecked()->Value(), 12);
  EXPECT_EQ(Run("'17'")->ToArrayIndex(context()).ToLocalChecked()->Value(), 17u);
  // An array index must be the canonical decimal spelling. '017' would print back as "17", so it
  // is an ordinary property name and the result is empty.
  EXPECT_TRUE(Run("'017'")->ToArrayIndex(context()).IsEmpty());
  EXPECT_TRUE(Run("'x'")->ToObject(context()).ToLocalChecked()->IsStringObject());
  // ToDetailString accepts a symbol, whereas the plain ToString further down throws for one.
  EXPECT_EQ(ToStdString(Run("Symbol('d')")->ToDetailString(context()).ToLocalChecked()), "Symbol(d)");

  v8::TryCatch try_catch(isolate());
  // Running this only builds the object; valueOf throws later, when NumberValue calls it.
  Local<Value> hostile = Run("({valueOf() { throw new RangeError('no number'); }})");
  EXPECT_TRUE(hostile->NumberValue(context()).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
  // HasCaught stays true until Reset, so without this the next check would pass on the old
  // exception.
  try_catch.Reset();
  EXPECT_TRUE(Run("Symbol()")->ToString(context()).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  try_catch.Reset();
  // null has no object wrapper, so the conversion throws and returns an empty handle.
  EXPECT_TRUE(v8::Null(isolate())->ToObject(context()).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ValueTest, EqualityTypeOfAndInstanceOf) {
  Local<Value> nan = v8::Number::New(isolate(), NAN);
  Local<Value> zero = v8::Number::New(isolate(), 0.0);
  Local<Value> minus_zero = v8::Number::New(isolate(), -0.0);
  // StrictEquals follows === and SameValue follows Object.is. They disagree only on NaN, which is
  // not === to itself, and on 0 against -0, which are === but not the same value.
  EXPECT_FALSE(nan->StrictEquals(nan));
  EXPECT_TRUE(nan->SameValue(nan));
  EXPECT_TRUE(zero->StrictEquals(minus_zero));
  EXPECT_FALSE(zero->SameValue(minus_zero));
  // Loose equality may have to call an object's conversion methods, which can throw. That is why
  // Equals needs a context and returns a Maybe, while StrictEquals returns a plain bool.
  EXPECT_TRUE(Str("1")->Equals(context(), v8::Integer::New(isolate(), 1)).FromJust());
  EXPECT_FALSE(Str("1")->StrictEquals(v8::Integer::New(isolate(), 1)));
  // The right-hand string is the result of a concatenation, so equality has to go by content
  // rather than by handle.
  EXPECT_TRUE(Str("abc")->StrictEquals(Run("'ab' + 'c'")));
  const std::pair<const char*, const char*> types[] = {
      {"undefined", "undefined"}, {"null", "object"}, {"1", "number"},  {"'s'", "string"},
      {"true", "boolean"},        {"Symbol()", "symbol"}, {"1n", "bigint"}, {"(() => 1)", "function"},
      {"({})", "object"},
  };
  for (const auto& [source, type] : types)
    EXPECT_EQ(ToStdString(Run(source)->TypeOf(isolate())), type) << source;
  Local<v8::Object> date_ctor = Run("Date").As<v8::Object>();
  EXPECT_TRUE(Run("new Date()")->InstanceOf(context(), date_ctor).FromJust());
  EXPECT_FALSE(Run("({})")->InstanceOf(context(), date_ctor).FromJust());
  // InstanceOf consults Symbol.hasInstance first, so even a primitive can count as an instance: 4
  // % 2 === 0 gives true.
  Local<v8::Object> even = Run("({[Symbol.hasInstance](n) { return n % 2 === 0; }})").As<v8::Object>();
  EXPECT_TRUE(v8::Integer::New(isolate(), 4)->InstanceOf(context(), even).FromJust());
  v8::TryCatch try_catch(isolate());
  // A plain object is neither callable nor has its own Symbol.hasInstance method, so the check
  // throws and yields Nothing instead of false.
  EXPECT_TRUE(Run("1")->InstanceOf(context(), v8::Object::New(isolate())).IsNothing());
  EXPECT_TRUE(try_catch.HasCaught());
}

TEST_F(ValueTest, NumbersAndBigInts) {
  EXPECT_EQ(v8::Integer::New(isolate(), -5)->Value(), -5);
  // 4000000000 is above the int32 maximum of 2147483647; Value() returns an int64_t, so it comes
  // back positive.
  EXPECT_EQ(v8::Integer::NewFromUnsigned(isolate(), 4000000000u)->Value(), 4000000000);
  EXPECT_TRUE(v8::Integer::NewFromUnsigned(isolate(), 4000000000u)->IsUint32());
  EXPECT_EQ(v8::Number::New(isolate(), 2.5)->Value(), 2.5);
  EXPECT_TRUE(v8::Boolean::New(isolate(), true)->Value());

  // Starts false so that the true expected below proves the call wrote it. The next conversion
  // then has to turn that true back to false.
  bool lossless = false;
  EXPECT_EQ(v8::BigInt::New(isolate(), -9)->Int64Value(&lossless), -9);
  EXPECT_TRUE(lossless);
  // 2^70 + 5 needs 71 bits, hence two 64-bit words and a lossy Uint64Value.
  Local<v8::BigInt> big = Run("2n ** 70n + 5n").As<v8::BigInt>();
  big->Uint64Value(&lossless);
  EXPECT_FALSE(lossless);
  EXPECT_EQ(big->WordCount(), 2);
  // `count` goes in as the capacity of `words` and comes out as the number of words used, here 4
  // and then 2. `sign` starts at -1 so that the 0 for a non-negative value must have been written.
  int sign = -1, count = 4;
  uint64_t words[4] = {};
  big->ToWordsArray(&sign, &count, words);
  EXPECT_EQ(sign, 0);
  EXPECT_EQ(count, 2);
  // Words run from least to most significant: 5 + 64 * 2^64 = 5 + 2^6 * 2^64 = 2^70 + 5.
  EXPECT_EQ(words[0], 5u);
  EXPECT_EQ(words[1], 64u);
  uint64_t back[] = {5, 64};
  // The sign argument 1 makes the value negative, so the same two words now stand for -(2^70 + 5).
  Local<v8::BigInt> rebuilt = v8::BigInt::NewFromWords(context(), 1, 2, back).ToLocalChecked();
  ASSERT_TRUE(context()->Global()->Set(context(), Str("rebuilt"), rebuilt).FromJust());
  EXPECT_EQ(RunString("String(rebuilt === -(2n ** 70n + 5n))"), "true");
  // Read as signed, these 64 one bits would be -1; NewFromUnsigned must keep them as the largest
  // uint64.
  EXPECT_EQ(v8::BigInt::NewFromUnsigned(isolate(), UINT64_MAX)->Uint64Value(), UINT64_MAX);
}

TEST_F(ValueTest, SymbolsRegistriesAndWellKnown) {
  Local<v8::Symbol> plain = v8::Symbol::New(isolate(), Str("desc"));
  EXPECT_EQ(ToStdString(plain->Description(isolate())), "desc");
  // A symbol made without a description reports undefined, not an empty string.
  EXPECT_TRUE(v8::Symbol::New(isolate())->Description(isolate())->IsUndefined());
  // Symbol::For must use the same registry as the script's Symbol.for, so the comparison is made
  // in script.
  ASSERT_TRUE(context()->Global()->Set(context(), Str("shared"),
                                       v8::Symbol::For(isolate(), Str("k"))).FromJust());
  EXPECT_EQ(RunString("String(shared === Symbol.for('k'))"), "true");
  // ForApi keeps a registry of its own: the same key finds the same symbol again, but never the
  // one that For returns for that key.
  Local<v8::Symbol> api = v8::Symbol::ForApi(isolate(), Str("k"));
  EXPECT_TRUE(api->StrictEquals(v8::Symbol::ForApi(isolate(), Str("k"))));
  EXPECT_FALSE(api->StrictEquals(v8::Symbol::For(isolate(), Str("k"))));
  EXPECT_TRUE(v8::Symbol::GetIterator(isolate())->StrictEquals(Run("Symbol.iterator")));
  EXPECT_TRUE(v8::Symbol::GetToStringTag(isolate())->StrictEquals(Run("Symbol.toStringTag")));
  EXPECT_TRUE(v8::Symbol::GetAsyncIterator(isolate())->StrictEquals(Run("Symbol.asyncIterator")));
  // The dispose symbols are checked through the API alone: stable from call to call, and distinct
  // from each other.
  EXPECT_TRUE(v8::Symbol::GetDispose(isolate())->StrictEquals(v8::Symbol::GetDispose(isolate())));
  EXPECT_FALSE(v8::Symbol::GetDispose(isolate())->StrictEquals(v8::Symbol::GetAsyncDispose(isolate())));
  // Two separate Str calls with equal text must hash alike.
  EXPECT_EQ(Str("same")->GetIdentityHash(), Str("same")->GetIdentityHash());
}

TEST_F(ValueTest, ContainersDatesRegExpsJsonExternals) {
  Local<v8::Array> array = v8::Array::New(isolate(), 3);
  EXPECT_EQ(array->Length(), 3u);
  Local<Value> items[] = {Str("a"), v8::Integer::New(isolate(), 2)};
  Local<v8::Array> filled = v8::Array::New(isolate(), items, 2);
  std::vector<std::string> seen;
  // Iterate takes a plain function pointer, so the lambda cannot capture; `seen` travels through
  // the void* argument instead.
  auto collect = [](uint32_t index, Local<Value> element, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(index) + ":" +
                                                            (element->IsString() ? "s" : "n"));
    // Any result other than kContinue would end the iteration before the second element.
    return v8::Array::CallbackResult::kContinue;
  };
  EXPECT_TRUE(filled->Iterate(context(), collect, &seen).IsJust());
  EXPECT_EQ(seen, (std::vector<std::string>{"0:s", "1:n"}));

  Local<v8::Map> map = v8::Map::New(isolate());
  ASSERT_FALSE(map->Set(context(), Str("k"), Str("v")).IsEmpty());
  EXPECT_EQ(map->Size(), 1u);
  EXPECT_TRUE(map->Has(context(), Str("k")).FromJust());
  EXPECT_EQ(ToStdString(map->Get(context(), Str("k")).ToLocalChecked()), "v");
  // A map flattens to alternating keys and values, so one entry gives length 2; a set, further
  // down, gives one element per entry.
  EXPECT_EQ(map->AsArray()->Length(), 2u);
  EXPECT_TRUE(map->Delete(context(), Str("k")).FromJust());
  Local<v8::Set> set = v8::Set::New(isolate());
  ASSERT_FALSE(set->Add(context(), Str("x")).IsEmpty());
  // Adding a duplicate succeeds and returns the set, but leaves its size at 1.
  ASSERT_FALSE(set->Add(context(), Str("x")).IsEmpty());
  EXPECT_EQ(set->Size(), 1u);
  EXPECT_EQ(set->AsArray()->Length(), 1u);

  // 86400000 ms is 24 * 60 * 60 * 1000, exactly one day after the epoch, hence January 2 at
  // midnight UTC.
  Local<v8::Date> date = v8::Date::New(context(), 86400000.0).ToLocalChecked().As<v8::Date>();
  EXPECT_EQ(date->ValueOf(), 86400000.0);
  ASSERT_TRUE(context()->Global()->Set(context(), Str("d"), date).FromJust());
  EXPECT_EQ(RunString("d.toISOString()"), "1970-01-02T00:00:00.000Z");

  // Or-ing two flags yields an integer, so the combination has to be cast back to Flags.
  Local<v8::RegExp> regexp =
      v8::RegExp::New(context(), Str("b(.)"), static_cast<v8::RegExp::Flags>(v8::RegExp::kGlobal | v8::RegExp::kIgnoreCase))
          .ToLocalChecked();
  EXPECT_EQ(ToStdString(regexp->GetSource()), "b(.)");
  EXPECT_EQ(regexp->GetFlags(), v8::RegExp::kGlobal | v8::RegExp::kIgnoreCase);
  // "aBc" matches only because of kIgnoreCase: b takes "B" and the group captures "c", which is
  // element 1 of the match.
  Local<v8::Object> match = regexp->Exec(context(), Str("aBc")).ToLocalChecked();
  EXPECT_EQ(ToStdString(match->Get(context(), 1).ToLocalChecked()), "c");
  v8::TryCatch try_catch(isolate());
  // The unclosed group is a syntax error, reported when the RegExp is created rather than at Exec.
  EXPECT_TRUE(v8::RegExp::New(context(), Str("("), v8::RegExp::kNone).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
  try_catch.Reset();

  Local<Value> parsed = v8::JSON::Parse(context(), Str("{\"a\":[1,2]}")).ToLocalChecked();
  EXPECT_EQ(ToStdString(v8::JSON::Stringify(context(), parsed).ToLocalChecked()), "{\"a\":[1,2]}");
  // The gap string is repeated once per nesting level: one space before "a", two before the array
  // elements.
  EXPECT_EQ(ToStdString(v8::JSON::Stringify(context(), parsed, Str(" ")).ToLocalChecked()),
            "{\n \"a\": [\n  1,\n  2\n ]\n}");
  EXPECT_TRUE(v8::JSON::Parse(context(), Str("{bad")).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());

  int payload = 0;
  Local<v8::External> external = v8::External::New(isolate(), &payload);
  // The External carries the address itself, so the same pointer must come back.
  EXPECT_EQ(external->Value(), &payload);

  Local<v8::Proxy> proxy =
      v8::Proxy::New(context(), v8::Object::New(isolate()), v8::Object::New(isolate())).ToLocalChecked();
  EXPECT_TRUE(proxy->IsProxy());
  EXPECT_FALSE(proxy->IsRevoked());
  EXPECT_TRUE(proxy->GetTarget()->IsObject());
  // Run yields the value of the last expression, so the proxy is handed over after it was revoked.
  // Revoking clears the handler to null.
  Local<v8::Proxy> revoked =
      Run("var r = Proxy.revocable({}, {}); r.revoke(); r.proxy").As<v8::Proxy>();
  EXPECT_TRUE(revoked->IsRevoked());
  EXPECT_TRUE(revoked->GetHandler()->IsNull());
}

}  // namespace
