// Objects through the adapter: property access, definition, keys,
// prototypes, integrity levels, identity and privates.
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "v8-own-property.h"

namespace {

using v8::Local;
using v8::Object;
using v8::Value;

// Drives v8::Object and its relatives through handles and compares what the API reports with what
// a script sees. Most tests build an object through the API or from source text, publish it as a
// global when a script must inspect it, and then compare plain strings, so that one assertion
// covers values, order and flags together. Refusals and exceptions are kept apart throughout: a
// refused operation gives Just(false), while a thrown exception gives an empty result and stays in
// the enclosing TryCatch.
class ObjectTest : public AdapterTest {
 protected:
  // The completion value of the source must be an object, because As is a cast and not a
  // conversion. Object literals therefore come in parentheses, since a leading brace would parse
  // as a block, and longer sources end with the name of the object they built.
  Local<Object> Eval(const char* source) { return Run(source).As<Object>(); }

  // Flattens a key array into one string in which order and key type both show. Each key is
  // followed by a space, numbers get a leading # and symbols are shown by description with a
  // trailing @. The keys 2, 'b' and Symbol('s') give "#2 b s@ ", so expected strings end in a
  // space.
  std::string Keys(v8::MaybeLocal<v8::Array> keys) {
    Local<v8::Array> array = keys.ToLocalChecked();
    std::string out;
    for (uint32_t i = 0; i < array->Length(); ++i) {
      Local<Value> key = array->Get(context(), i).ToLocalChecked();
      // Symbols have to be sorted out first, because converting a symbol to a string throws in
      // JavaScript; its description is read instead.
      if (key->IsSymbol())
        out += ToStdString(key.As<v8::Symbol>()->Description(isolate())) + "@ ";
      else
        out += (key->IsNumber() ? "#" : "") + ToStdString(key) + " ";
    }
    return out;
  }
};

TEST_F(ObjectTest, GetSetHasDeleteByKeyAndIndex) {
  Local<Object> object = Object::New(isolate());
  EXPECT_TRUE(object->Set(context(), Str("name"), Str("value")).FromJust());
  // The index overload, an Integer key and a string key such as "3" all name the same element. The
  // reads below use a different form from the writes on purpose, to show that they meet.
  EXPECT_TRUE(object->Set(context(), 3, v8::Integer::New(isolate(), 30)).FromJust());
  EXPECT_TRUE(object->Set(context(), v8::Integer::New(isolate(), 4), Str("four")).FromJust());
  EXPECT_EQ(ToStdString(object->Get(context(), Str("name")).ToLocalChecked()), "value");
  EXPECT_EQ(ToStdString(object->Get(context(), Str("3")).ToLocalChecked()), "30");
  EXPECT_EQ(ToStdString(object->Get(context(), 4).ToLocalChecked()), "four");
  EXPECT_TRUE(object->Get(context(), Str("missing")).ToLocalChecked()->IsUndefined());
  EXPECT_TRUE(object->Has(context(), 3).FromJust());
  // Has walks the prototype chain and finds toString on Object.prototype, while HasOwnProperty
  // looks at the object alone.
  EXPECT_TRUE(object->Has(context(), Str("toString")).FromJust());
  EXPECT_FALSE(object->HasOwnProperty(context(), Str("toString")).FromJust());
  EXPECT_TRUE(object->HasOwnProperty(context(), 4).FromJust());
  EXPECT_TRUE(object->Delete(context(), Str("name")).FromJust());
  EXPECT_TRUE(object->Delete(context(), 3).FromJust());
  EXPECT_FALSE(object->Has(context(), Str("name")).FromJust());
  EXPECT_FALSE(object->Has(context(), 3).FromJust());
  // A non-configurable property refuses deletion without throwing.
  Local<Object> frozen = Eval("Object.freeze({kept: 1})");
  EXPECT_FALSE(frozen->Delete(context(), Str("kept")).FromJust());
  // Freezing also makes the object non-extensible, so adding a new property is refused with
  // Just(false). FromJust would abort the process on a Nothing, so this line also proves that no
  // exception was raised.
  EXPECT_FALSE(frozen->CreateDataProperty(context(), Str("new"), Str("x")).FromJust());
  // A receiver for accessors.
  Local<Object> getter = Eval("({get who() { return this.tag; }, tag: 'self'})");
  // Passed as the receiver, this object becomes the getter's this. The lookup still finds who on
  // the first object, but the result is 'other' and not 'self'.
  Local<Object> other = Eval("({tag: 'other'})");
  EXPECT_EQ(ToStdString(getter->Get(context(), Str("who"), other).ToLocalChecked()), "other");
}

TEST_F(ObjectTest, ExceptionsFromAccessorsPropagate) {
  Local<Object> object = Eval("({get bad() { throw new Error('getter'); },"
                              " set bad(v) { throw new Error('setter'); }})");
  // Holds the script exceptions so that the empty results below can be matched with their cause.
  v8::TryCatch try_catch(isolate());
  EXPECT_TRUE(object->Get(context(), Str("bad")).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(ToStdString(try_catch.Exception()), "Error: getter");
  // Without the reset, the getter's exception would still be held here and could be mistaken for
  // the setter's.
  try_catch.Reset();
  EXPECT_TRUE(object->Set(context(), Str("bad"), Str("x")).IsNothing());
  EXPECT_EQ(ToStdString(try_catch.Exception()), "Error: setter");
}

TEST_F(ObjectTest, DefinitionsCarryTheirAttributes) {
  Local<Object> object = Object::New(isolate());
  // The attributes are negative flags: ReadOnly turns writable off, DontDelete turns configurable
  // off, and enumerable stays on because DontEnum is not given. The cast is needed because
  // combining two enumerators with | gives an int.
  ASSERT_TRUE(object->DefineOwnProperty(context(), Str("ro"), Str("fixed"),
                                        static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete))
                  .FromJust());
  ASSERT_TRUE(object->DefineOwnProperty(context(), Str("hidden"), Str("h"), v8::DontEnum).FromJust());
  ASSERT_TRUE(object->CreateDataProperty(context(), 0, Str("zero")).FromJust());
  Local<v8::Function> getter = Run("(function() { return 'got'; })").As<v8::Function>();
  v8::PropertyDescriptor accessor(getter, v8::Undefined(isolate()));
  // A new property defined from a descriptor defaults to non-enumerable, so without this call acc
  // would drop out of the Object.keys result below.
  accessor.set_enumerable(true);
  ASSERT_TRUE(object->DefineProperty(context(), Str("acc"), accessor).FromJust());
  ASSERT_TRUE(context()->Global()->Set(context(), Str("o"), object).FromJust());
  // Strict mode is needed here: a sloppy assignment to a read-only property is ignored silently,
  // and the script would answer 'assigned'.
  EXPECT_EQ(RunString("'use strict'; try { o.ro = 1; 'assigned' } catch (e) { e.name }"),
            "TypeError");
  EXPECT_EQ(RunString("JSON.stringify(Object.getOwnPropertyDescriptor(o, 'ro'))"),
            "{\"value\":\"fixed\",\"writable\":false,\"enumerable\":true,\"configurable\":false}");
  // Integer keys come first and string keys follow in creation order, so 0 leads although ro was
  // defined before it. The non-enumerable hidden is left out.
  EXPECT_EQ(RunString("Object.keys(o).join()"), "0,ro,acc");
  EXPECT_EQ(RunString("o.acc"), "got");
  EXPECT_EQ(object->GetPropertyAttributes(context(), Str("ro")).FromJust(),
            v8::ReadOnly | v8::DontDelete);
  EXPECT_EQ(object->GetPropertyAttributes(context(), Str("hidden")).FromJust(), v8::DontEnum);
  // A missing property is not a failure: the handle is filled and holds undefined.
  EXPECT_TRUE(object->GetOwnPropertyDescriptor(context(), Str("nope")).ToLocalChecked()->IsUndefined());
  // Redefining a non-configurable property fails without an exception.
  v8::TryCatch try_catch(isolate());
  // Carries a value different from the stored 'fixed'. That matters, because redefining a
  // read-only property with the very same value is allowed and would succeed.
  v8::PropertyDescriptor change(Str("other"));
  EXPECT_FALSE(object->DefineProperty(context(), Str("ro"), change).FromJust());
  EXPECT_FALSE(try_catch.HasCaught());
}

TEST_F(ObjectTest, KeyCollectionFollowsFilters) {
  // Each property differs in one respect a filter can test: 2 is an index, s a symbol, hidden is
  // not enumerable, fixed is not writable, and inherited sits on the prototype.
  Local<Object> object = Eval(
      "var proto = {inherited: 1};"
      "var o = Object.create(proto);"
      "o[2] = 'two'; o.b = 1; o[Symbol('s')] = 2;"
      "Object.defineProperty(o, 'hidden', {value: 3, enumerable: false, writable: true, configurable: true});"
      "Object.defineProperty(o, 'fixed', {value: 4, enumerable: true, writable: false, configurable: false});"
      "o");
  // With no filter given, only enumerable string and index keys are returned, which drops hidden
  // and the symbol.
  EXPECT_EQ(Keys(object->GetOwnPropertyNames(context())), "#2 b fixed ");
  // This call also walks the prototype chain and puts inherited after the object's own keys.
  EXPECT_EQ(Keys(object->GetPropertyNames(context())), "#2 b fixed inherited ");
  EXPECT_EQ(Keys(object->GetOwnPropertyNames(context(), v8::ALL_PROPERTIES)),
            "#2 b hidden fixed s@ ");
  // Leaving out ONLY_ENUMERABLE lets hidden back in, while ONLY_WRITABLE removes fixed. The filter
  // bits act independently of each other.
  EXPECT_EQ(Keys(object->GetOwnPropertyNames(
                context(), static_cast<v8::PropertyFilter>(v8::ONLY_WRITABLE | v8::SKIP_SYMBOLS))),
            "#2 b hidden ");
  EXPECT_EQ(Keys(object->GetOwnPropertyNames(context(), v8::SKIP_STRINGS)), "s@ ");
  // The index arrives as the string "2", so Keys prints it without the #. The symbol stays because
  // SKIP_SYMBOLS is absent from this filter.
  EXPECT_EQ(Keys(object->GetOwnPropertyNames(context(), v8::ONLY_ENUMERABLE,
                                             v8::KeyConversionMode::kConvertToString)),
            "2 b fixed s@ ");
  // Own-only collection removes inherited and skipping indices removes 2, which leaves the two
  // enumerable string keys.
  EXPECT_EQ(Keys(object->GetPropertyNames(context(), v8::KeyCollectionMode::kOwnOnly,
                                          static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
                                          v8::IndexFilter::kSkipIndices)),
            "b fixed ");
}

TEST_F(ObjectTest, PrototypesNamesAndIntegrity) {
  Local<Object> object = Object::New(isolate());
  Local<Object> proto = Eval("({greet() { return 'hi'; }})");
  ASSERT_TRUE(object->SetPrototype(context(), proto).FromJust());
  EXPECT_TRUE(object->GetPrototype() == proto);
  ASSERT_TRUE(context()->Global()->Set(context(), Str("o"), object).FromJust());
  EXPECT_EQ(RunString("o.greet()"), "hi");
  {
    v8::TryCatch try_catch(isolate());
    // proto is already the prototype of object, so this link would close a loop. The engine
    // throws, and the inner TryCatch keeps that exception out of the rest of the test.
    EXPECT_TRUE(proto->SetPrototype(context(), object).IsNothing());  // a cycle
    EXPECT_TRUE(try_catch.HasCaught());
  }
  // Pairs of source and constructor name. The object with a null prototype has no constructor to
  // look up, yet is still reported as "Object".
  const std::pair<const char*, const char*> names[] = {
      {"({})", "Object"},
      {"[]", "Array"},
      {"class Shape {}; new Shape()", "Shape"},
      {"Object.create(null)", "Object"},
      {"new Map()", "Map"},
  };
  for (const auto& [source, name] : names)
    EXPECT_EQ(ToStdString(Eval(source)->GetConstructorName()), name) << source;
  // Runs the Object.prototype.toString algorithm and not the array's own toString, which would
  // give an empty string for an empty array.
  EXPECT_EQ(ToStdString(Eval("[]")->ObjectProtoToString(context()).ToLocalChecked()),
            "[object Array]");
  EXPECT_EQ(ToStdString(Eval("({[Symbol.toStringTag]: 'Tagged'})")
                            ->ObjectProtoToString(context()).ToLocalChecked()),
            "[object Tagged]");

  Local<Object> sealed = Eval("var s = {a: 1}; s");
  // Sealing blocks adding and deleting but leaves values writable: a becomes 2, b never appears,
  // and the delete is ignored because the script is sloppy. The two booleans are joined straight
  // onto the JSON text.
  ASSERT_TRUE(sealed->SetIntegrityLevel(context(), v8::IntegrityLevel::kSealed).FromJust());
  EXPECT_EQ(RunString("s.a = 2; s.b = 3; delete s.a; JSON.stringify(s) + Object.isSealed(s) + Object.isFrozen(s)"),
            "{\"a\":2}truefalse");
  Local<Object> frozen = Eval("var f = {a: 1}; f");
  ASSERT_TRUE(frozen->SetIntegrityLevel(context(), v8::IntegrityLevel::kFrozen).FromJust());
  // Freezing also makes values read-only, so a keeps its 1.
  EXPECT_EQ(RunString("f.a = 2; String(f.a) + Object.isFrozen(f)"), "1true");

  Local<Value> keys[] = {Str("x"), Str("y")};
  Local<Value> values[] = {v8::Integer::New(isolate(), 1), v8::Integer::New(isolate(), 2)};
  Local<v8::Name> names_for_new[] = {Str("x"), Str("y")};
  // Names and values are parallel arrays and the last argument is their common length. The null
  // prototype is set at creation, so the object inherits nothing.
  Local<Object> bare = Object::New(isolate(), v8::Null(isolate()), names_for_new, values, 2);
  EXPECT_TRUE(bare->GetPrototype()->IsNull());
  EXPECT_EQ(ToStdString(bare->Get(context(), keys[1]).ToLocalChecked()), "2");
}

TEST_F(ObjectTest, IdentityHashIsStableAcrossMoves) {
  // Global handles keep the objects alive through the collection and follow them if they move. The
  // hash taken at creation is stored beside each one for comparison.
  std::vector<std::pair<v8::Global<Object>, int>> hashes;
  for (int i = 0; i < 200; ++i) {
    Local<Object> object = Object::New(isolate());
    int hash = object->GetIdentityHash();
    EXPECT_NE(hash, 0);
    hashes.emplace_back(v8::Global<Object>(isolate(), object), hash);
  }
  // Short-lived allocations put pressure on the young generation before the full collection,
  // giving the collector occasion to move the surviving objects.
  Run("for (let i = 0; i < 200000; i++) ({i});");
  CollectAllGarbage();
  // Counts neighbours whose hashes differ. 200 objects give 199 comparisons and at least 191 must
  // differ, so up to 8 chance repeats are tolerated while a constant hash fails.
  int distinct = 0;
  for (size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(hashes[i].first.Get(isolate())->GetIdentityHash(), hashes[i].second);
    if (i > 0 && hashes[i].second != hashes[i - 1].second) ++distinct;
  }
  EXPECT_GT(distinct, 190);
}

TEST_F(ObjectTest, PrivatesAreInvisibleToScripts) {
  Local<v8::Private> secret = v8::Private::New(isolate(), Str("secret"));
  Local<Object> object = Eval("var target = {visible: 1}; target");
  EXPECT_FALSE(object->HasPrivate(context(), secret).FromJust());
  EXPECT_TRUE(object->GetPrivate(context(), secret).ToLocalChecked()->IsUndefined());
  ASSERT_TRUE(object->SetPrivate(context(), secret, Str("hidden value")).FromJust());
  // Tries five kinds of reflection in one string: own names, the count of all own keys, the count
  // of symbols, JSON and descriptors. A private that leaked as a symbol would raise one of the two
  // counts.
  EXPECT_EQ(RunString("[Object.getOwnPropertyNames(target), Reflect.ownKeys(target).length,"
                      " Object.getOwnPropertySymbols(target).length, JSON.stringify(target),"
                      " Object.keys(Object.getOwnPropertyDescriptors(target))].join('|')"),
            "visible|1|0|{\"visible\":1}|visible");
  EXPECT_EQ(RunString("let seen = []; for (let k in target) seen.push(k); seen.join()"), "visible");
  EXPECT_EQ(RunString("let copy = {...target}; Object.keys(copy).join()"), "visible");
  // The value lives as long as the object, across moves.
  Run("for (let i = 0; i < 100000; i++) ({i});");
  CollectAllGarbage();
  EXPECT_EQ(ToStdString(object->GetPrivate(context(), secret).ToLocalChecked()), "hidden value");
  EXPECT_EQ(ToStdString(secret->Name()), "secret");
  // Set to undefined still counts as present; deletion removes it.
  ASSERT_TRUE(object->SetPrivate(context(), secret, v8::Undefined(isolate())).FromJust());
  // GetPrivate answers undefined both for an absent private and for one set to undefined;
  // HasPrivate is what tells them apart.
  EXPECT_TRUE(object->HasPrivate(context(), secret).FromJust());
  EXPECT_TRUE(object->GetPrivate(context(), secret).ToLocalChecked()->IsUndefined());
  ASSERT_TRUE(object->DeletePrivate(context(), secret).FromJust());
  EXPECT_FALSE(object->HasPrivate(context(), secret).FromJust());
  // ForApi gives one private per name; New always a fresh one.
  Local<v8::Private> api = v8::Private::ForApi(isolate(), Str("shared"));
  ASSERT_TRUE(object->SetPrivate(context(), api, Str("via api")).FromJust());
  Local<v8::Private> again = v8::Private::ForApi(isolate(), Str("shared"));
  EXPECT_EQ(ToStdString(object->GetPrivate(context(), again).ToLocalChecked()), "via api");
  Local<v8::Private> fresh = v8::Private::New(isolate(), Str("shared"));
  // The name is only a label here: fresh shares the text "shared" with api but is a different key,
  // so the stored value is not found.
  EXPECT_FALSE(object->HasPrivate(context(), fresh).FromJust());
}

TEST_F(ObjectTest, CreationContextAndCrossContextObjects) {
  Local<v8::Context> other = v8::Context::New(isolate());
  Local<Object> foreign;
  {
    // Makes the other context current for this block only; the checks after it confirm that the
    // fixture's context is current again.
    v8::Context::Scope scope(other);
    foreign = Run("({from: 'other'})", other).As<Object>();
    EXPECT_TRUE(isolate()->GetCurrentContext() == other);
  }
  EXPECT_TRUE(isolate()->GetCurrentContext() == context());
  EXPECT_TRUE(foreign->GetCreationContextChecked() == other);
  EXPECT_TRUE(Object::New(isolate())->GetCreationContextChecked() == context());
  // One compartment: the object is used directly, no wrapper.
  ASSERT_TRUE(context()->Global()->Set(context(), Str("foreign"), foreign).FromJust());
  // Each context has its own Object.prototype, so the identity test is false even though the
  // property reads normally.
  EXPECT_EQ(RunString("foreign.from + (Object.getPrototypeOf(foreign) === Object.prototype)"),
            "otherfalse");
  EXPECT_TRUE(Run("foreign") == foreign);
}

TEST_F(ObjectTest, PreviewEntriesOfCollections) {
  bool is_key_value = false;
  // Entries come back as a flat list: two pairs give 1, 'a', 2, 'b', hence length 4. The flag
  // tells the caller to read the list two by two.
  Local<v8::Array> map = Eval("new Map([[1, 'a'], [2, 'b']])")->PreviewEntries(&is_key_value).ToLocalChecked();
  EXPECT_TRUE(is_key_value);
  EXPECT_EQ(map->Length(), 4u);
  // The flag still holds true from the map, so finding it false shows that the call writes it in
  // both cases.
  Local<v8::Array> set = Eval("new Set(['x', 'y', 'z'])")->PreviewEntries(&is_key_value).ToLocalChecked();
  EXPECT_FALSE(is_key_value);
  EXPECT_EQ(set->Length(), 3u);
  // The key is also held by a global variable; otherwise the weak entry could be collected before
  // it is previewed. Index 1 is the value that follows its key.
  Local<v8::Array> weak = Eval("var key = {}; var wm = new WeakMap([[key, 'v']]); wm")
                              ->PreviewEntries(&is_key_value).ToLocalChecked();
  EXPECT_TRUE(is_key_value);
  ASSERT_EQ(weak->Length(), 2u);
  EXPECT_EQ(ToStdString(weak->Get(context(), 1).ToLocalChecked()), "v");
}

// An iterator shows what it has left, and looking does not advance it.
TEST_F(ObjectTest, PreviewEntriesOfIterators) {
  struct Case {
    const char* source;
    bool key_value;
    const char* entries;  // joined with ','
  };
  // The advanced iterators show only the remainder: after one next() and the deletion of 3, the
  // set 1 to 4 leaves 2,4. Set entries repeat each value as key and value, and an exhausted
  // iterator gives an empty list.
  const Case cases[] = {
      {"new Map([[1, 'a'], [2, 'b']]).keys()", false, "1,2"},
      {"new Map([[1, 'a'], [2, 'b']]).values()", false, "a,b"},
      {"new Map([[1, 'a'], [2, 'b']]).entries()", true, "1,a,2,b"},
      {"var it = new Map([[1, 'a'], [2, 'b'], [3, 'c']]).keys(); it.next(); it", false, "2,3"},
      {"var s = new Set([1, 2, 3, 4]); var it = s.values(); it.next(); s.delete(3); it", false,
       "2,4"},
      {"new Set(['x']).entries()", true, "x,x"},
      {"var it = new Set([1]).values(); it.next(); it.next(); it", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    v8::HandleScope scope(isolate());
    Local<v8::Object> iterator = Eval(c.source);
    EXPECT_TRUE(iterator->IsMapIterator() || iterator->IsSetIterator());
    // Starts as the opposite of the expected answer, so the check cannot pass unless
    // PreviewEntries writes the flag.
    bool is_key_value = !c.key_value;
    Local<v8::Array> entries = iterator->PreviewEntries(&is_key_value).ToLocalChecked();
    EXPECT_EQ(is_key_value, c.key_value);
    ASSERT_TRUE(context()->Global()->Set(context(), Str("preview"), entries).FromJust());
    EXPECT_EQ(RunString("preview.join()"), c.entries);
  }
  // A previewed iterator still gives everything it had.
  bool is_key_value = false;
  ASSERT_FALSE(Eval("var live = new Map([[1, 2], [3, 4]]).keys(); live")
                   ->PreviewEntries(&is_key_value)
                   .IsEmpty());
  EXPECT_EQ(RunString("[...live].join()"), "1,3");
}

// OwnProperty::Read gives what getOwnPropertyDescriptor gives, per kind,
// and leaves a throwing proxy's exception pending.
TEST_F(ObjectTest, OwnPropertyReadGivesKindFieldsAndFlags) {
  // Flags left out of defineProperty default to false, which is why fixed has none set, while the
  // plain assignment to the symbol key turns all three on.
  Local<Object> object = Eval(
      "const o = {};"
      "Object.defineProperty(o, 'data', { value: 7, writable: true, enumerable: false,"
      "                                   configurable: true });"
      "Object.defineProperty(o, 'fixed', { value: 'x' });"
      "Object.defineProperty(o, 'getter', { get() { return 1; }, enumerable: true });"
      "Object.defineProperty(o, 'both', { get() {}, set(v) {}, configurable: true });"
      "o[Symbol.for('s')] = 2; o");
  struct Case {
    Local<v8::Name> key;
    const char* expected;  // kind, value and writable, or getter and setter; e, c
  } cases[] = {
      {Str("data"), "data 7 w - c"},
      {Str("fixed"), "data x - - -"},
      {Str("getter"), "accessor get e -"},
      {Str("both"), "accessor get set - c"},
      {v8::Symbol::For(isolate(), Str("s")), "data 2 w e c"},
      {Str("missing"), "absent"},
  };
  for (const Case& c : cases) {
    // Fresh for each key, so fields filled for one property cannot carry over into the next.
    v8::OwnProperty property;
    // A missing property also counts as a successful read; absence is reported through kind and
    // not through Nothing.
    ASSERT_TRUE(v8::OwnProperty::Read(context(), object, c.key, &property).IsJust());
    std::string out;
    switch (property.kind) {
      case v8::OwnProperty::Kind::kAbsent:
        out = "absent";
        break;
      case v8::OwnProperty::Kind::kData:
        out = "data " + ToStdString(property.value) + (property.writable ? " w" : " -");
        break;
      case v8::OwnProperty::Kind::kAccessor:
        // An accessor without a setter must report undefined there. A setter that is neither a
        // function nor undefined adds " ?", which matches no expected string.
        out = std::string("accessor ") + (property.getter->IsFunction() ? "get" : "-") +
              (property.setter->IsFunction() ? " set" : "") +
              (property.setter->IsUndefined() || property.setter->IsFunction() ? "" : " ?");
        break;
    }
    if (property.kind != v8::OwnProperty::Kind::kAbsent) {
      out += property.enumerable ? " e" : " -";
      out += property.configurable ? " c" : " -";
    }
    EXPECT_EQ(out, c.expected);
  }

  Local<Object> proxy = Eval(
      "new Proxy({}, { getOwnPropertyDescriptor() { throw new Error('trap'); } })");
  v8::TryCatch try_catch(isolate());
  v8::OwnProperty property;
  // Nothing means that the lookup itself threw, unlike the Just with kAbsent for a property that
  // is not there.
  EXPECT_TRUE(v8::OwnProperty::Read(context(), proxy, Str("x"), &property).IsNothing());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(ToStdString(try_catch.Exception().As<Object>()->Get(context(), Str("message"))
                            .ToLocalChecked()),
            "trap");
}

}  // namespace
