// Objects made from an ObjectLayout: the same objects Object::New makes
// from the same prototype, names and values, refused where the names
// cannot share one layout, and sound across collections.
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "v8-object-layout.h"

namespace {

using v8::Local;
using v8::Name;
using v8::Object;
using v8::ObjectLayout;
using v8::Value;

// A layout is built once from a prototype and a list of names, and NewInstance then pairs values
// with those names by position. The reference for correctness is Object::New with the same input:
// Describe turns both objects into text through a script function that SetUp installs, and the
// texts must match. The remaining tests cover names that are refused, changes to one instance that
// must not reach another, and values that must survive garbage collection.
class ObjectLayoutTest : public AdapterTest {
 protected:
  void SetUp() override {
    AdapterTest::SetUp();
    // Describes an object by what script can see of it: prototype, keys in
    // order, each key's descriptor and value.
    Run(R"(
      globalThis.describe = (o) => {
        const text = (v) => typeof v === 'symbol' ? v.toString() :
            typeof v === 'bigint' ? `${v}n` :
            (v !== null && typeof v === 'object') ? `[${Object.keys(v)}]` :
            `${typeof v}:${String(v)}`;
        const proto = Object.getPrototypeOf(o);
        const parts = [proto === null ? 'null' : proto === Object.prototype ? 'Object' :
                       `${Object.keys(proto)}`];
        for (const key of Reflect.ownKeys(o)) {
          const d = Object.getOwnPropertyDescriptor(o, key);
          parts.push(`${text(key)}=${text(d.value)}/${d.writable}${d.enumerable}${d.configurable}`);
        }
        parts.push(`json:${JSON.stringify(o, (k, v) => typeof v === 'bigint' ? `${v}` : v)}`);
        return parts.join(' ');
      };
    )");
  }

  std::string Describe(Local<Value> object) {
    Local<v8::Function> describe = context()
                                       ->Global()
                                       ->Get(context(), Str("describe"))
                                       .ToLocalChecked()
                                       .As<v8::Function>();
    Local<Value> args[] = {object};
    return ToStdString(
        describe->Call(context(), v8::Undefined(isolate()), 1, args)
            .ToLocalChecked());
  }

  // A leading @ asks for a symbol described by the rest, so '@tag' becomes Symbol(tag). Each one
  // is newly made, so two equal '@' texts would be different keys.
  std::vector<Local<Name>> Names(const std::vector<std::string>& texts) {
    std::vector<Local<Name>> names;
    for (const std::string& text : texts) {
      if (text.rfind("@", 0) == 0)
        names.push_back(v8::Symbol::New(isolate(), Str(text.c_str() + 1)));
      else
        names.push_back(Str(text.c_str()));
    }
    return names;
  }

  // One value of each kind, cycled over the names.
  std::vector<Local<Value>> Values(size_t count) {
    Local<Value> kinds[] = {
        v8::Integer::New(isolate(), 7),
        v8::Number::New(isolate(), -0.5),
        Str("text"),
        Run("({inner: 1})"),
        v8::Undefined(isolate()),
        v8::Null(isolate()),
        v8::True(isolate()),
        Run("12345678901234567890n"),
        v8::Symbol::New(isolate(), Str("value")),
        Run("[1, 2]"),
    };
    std::vector<Local<Value>> values;
    // Ten kinds are cycled, so index 0 gets 7, index 1 gets -0.5 and index 10 gets 7 again.
    for (size_t i = 0; i < count; ++i)
      values.push_back(kinds[i % std::size(kinds)]);
    return values;
  }
};

// Numbered("c", 3) gives c0, c1, c2: the names are distinct, so only their count can be a ground
// for refusal.
std::vector<std::string> Numbered(const char* prefix, size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i)
    names.push_back(prefix + std::to_string(i));
  return names;
}

TEST_F(ObjectLayoutTest, InstancesAreTheObjectsObjectNewMakes) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
  };
  // Names that look numeric pass when they are not integer keys: '01' and '-0' are not in
  // canonical index form, and 4294967295 is one past the largest array index. 3000000000 is an
  // index, but lies above 2147483647, which is refused in the next test.
  const Case cases[] = {
      {"columns", {"id", "name", "score"}},
      {"none", {}},
      {"one", {"only"}},
      {"symbols and strings", {"a", "@tag", "b"}},
      {"own __proto__", {"__proto__", "x"}},
      {"not indices", {"-0", "1.5", "4294967295", "", "01"}},
      {"an index above the engine's integer keys", {"a", "3000000000"}},
      {"non-ASCII", {"ünï", "名前", "a b"}},
      {"many", Numbered("c", ObjectLayout::kMaxLength)},
  };
  const char* prototypes[] = {"null", "Object.prototype", "({inherited: 1})"};
  for (const Case& c : cases) {
    for (const char* prototype_source : prototypes) {
      SCOPED_TRACE(std::string(c.label) + " / " + prototype_source);
      Local<Value> prototype = Run(prototype_source);
      std::vector<Local<Name>> names = Names(c.names);
      std::vector<Local<Value>> values = Values(names.size());
      Local<ObjectLayout> layout;
      ASSERT_TRUE(
          ObjectLayout::New(isolate(), prototype, names.data(), names.size())
              .ToLocal(&layout));
      EXPECT_EQ(layout->Length(), names.size());
      Local<Object> made =
          layout->NewInstance(isolate(), values.data(), values.size());
      Local<Object> expected = Object::New(isolate(), prototype, names.data(),
                                           values.data(), names.size());
      EXPECT_EQ(Describe(made), Describe(expected));
      // For the inherited prototype Describe shows just its keys, so identity is checked as well;
      // null is no object and is already covered by the text.
      if (prototype->IsObject()) {
        EXPECT_TRUE(made->GetPrototype()->StrictEquals(prototype));
      }
      // Each instance is new, and a second one is alike.
      Local<Object> again =
          layout->NewInstance(isolate(), values.data(), values.size());
      EXPECT_FALSE(again->StrictEquals(made));
      EXPECT_EQ(Describe(again), Describe(expected));
    }
  }
}

TEST_F(ObjectLayoutTest, NamesThatCannotShareALayoutGetNone) {
  // A repeated name, an integer key anywhere in the list, or one name more than kMaxLength is
  // enough for a refusal.
  const std::vector<std::string> refused[] = {
      {"a", "b", "a"},
      {"0"},
      {"x", "7"},
      {"2147483647"},
      Numbered("c", ObjectLayout::kMaxLength + 1),
  };
  for (const std::vector<std::string>& texts : refused) {
    SCOPED_TRACE(texts.front() + "... of " + std::to_string(texts.size()));
    v8::TryCatch try_catch(isolate());
    std::vector<Local<Name>> names = Names(texts);
    EXPECT_TRUE(ObjectLayout::New(isolate(), v8::Null(isolate()), names.data(),
                                  names.size())
                    .IsEmpty());
    // Refusal is an empty result with no exception pending, so a caller has to test the handle
    // itself.
    EXPECT_FALSE(try_catch.HasCaught());
  }
  // A symbol given twice is a repeated name too.
  Local<Name> symbol = v8::Symbol::New(isolate(), Str("s"));
  // The same handle is used twice because Names would make two different symbols.
  Local<Name> twice[] = {symbol, Str("x"), symbol};
  EXPECT_TRUE(
      ObjectLayout::New(isolate(), v8::Null(isolate()), twice, 3).IsEmpty());
}

TEST_F(ObjectLayoutTest, InstancesAreIndependentOfEachOtherAndOfTheLayout) {
  std::vector<Local<Name>> names = Names({"a", "b"});
  Local<ObjectLayout> layout =
      ObjectLayout::New(isolate(), v8::Null(isolate()), names.data(), 2)
          .ToLocalChecked();
  std::vector<Local<Value>> values = Values(2);
  Local<Object> first = layout->NewInstance(isolate(), values.data(), 2);
  context()->Global()->Set(context(), Str("first"), first).FromJust();
  // first loses b, gains c and is frozen; if one of these steps altered the layout itself, second
  // would show it.
  EXPECT_EQ(
      RunString(
          "first.a = 1; delete first.b; first.c = 3; Object.freeze(first);"
          "Object.keys(first).join()"),
      "a,c");
  Local<Object> second = layout->NewInstance(isolate(), values.data(), 2);
  context()->Global()->Set(context(), Str("second"), second).FromJust();
  // second still has a = 7 and takes the new b, which a frozen object would not. The text ends in
  // a comma because first.b was deleted and undefined joins as an empty string.
  EXPECT_EQ(
      RunString("second.b = 'changed'; String([Object.keys(second), second.a,"
                "second.b, Object.isFrozen(second), first.a, first.b])"),
      "a,b,7,changed,false,1,");
}

TEST_F(ObjectLayoutTest, InstancesKeepTheirValuesAcrossCollections) {
  std::vector<Local<Name>> names = Names({"n", "s", "o", "d"});
  // A Global keeps the layout reachable and follows it when a collection moves it.
  v8::Global<ObjectLayout> layout(
      isolate(),
      ObjectLayout::New(isolate(), v8::Null(isolate()), names.data(), 4)
          .ToLocalChecked());
  // The layout's own objects move and are promoted before it is used.
  CollectAllGarbage();
  Local<v8::Array> kept = v8::Array::New(isolate());
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    // Without a scope per round the handles of 20000 rounds would pile up; the instances live on
    // because kept, made outside, refers to them.
    v8::HandleScope scope(isolate());
    // Fresh values in the nursery, stored into instances that are filled
    // after they are made.
    std::string text = "s" + std::to_string(i);
    Local<Object> inner = Object::New(isolate());
    inner->Set(context(), Str("i"), v8::Integer::New(isolate(), i)).FromJust();
    // The fraction 0.25 is exact in binary, so script can compare with !== and no tolerance.
    Local<Value> values[] = {v8::Integer::New(isolate(), i), Str(text.c_str()),
                             inner, v8::Number::New(isolate(), i + 0.25)};
    Local<Object> instance =
        layout.Get(isolate())->NewInstance(isolate(), values, 4);
    kept->Set(context(), i, instance).FromJust();
    // At i = 10000 a collection falls between instances, so the later ones come from a layout that
    // has been through one more collection.
    if (i == kCount / 2) CollectAllGarbage();
  }
  CollectAllGarbage();
  context()->Global()->Set(context(), Str("kept"), kept).FromJust();
  // bad ends as the last index that failed, or -1 when each record matches, so a failure names a
  // record.
  EXPECT_EQ(RunString("let bad = -1;"
                      "kept.forEach((r, i) => {"
                      "  if (r.n !== i || r.s !== 's' + i || r.o.i !== i || "
                      "r.d !== i + 0.25 ||"
                      "      Object.keys(r).join() !== 'n,s,o,d') bad = i; });"
                      "String(bad)"),
            "-1");
}

}  // namespace
