// Function and object templates: classes with internal fields (also when
// script subclasses them), signatures, inheritance, accessors and data, and
// the per-context function cache.
#include <memory>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Local;
using v8::ObjectTemplate;
using v8::Value;

// The native state behind each instance of the test class. Kept reachable
// from here so the leak checker of sanitizer builds stays quiet.
struct Counter {
  int count;
};
// Owns the counters through unique_ptr, so growth of the vector moves the pointers and not the
// Counter objects. Raw addresses already stored in internal fields therefore stay valid.
std::vector<std::unique_ptr<Counter>> counters;

// The vector keeps ownership and the caller only borrows the result, so it must not delete it.
Counter* NewCounter(int start) {
  counters.push_back(std::make_unique<Counter>(Counter{start}));
  return counters.back().get();
}

// Constructor callback of the Counter class. The ASSERT macros return from this function on
// failure, so a failed check leaves both internal fields unset.
void CounterNew(const FunctionCallbackInfo<Value>& info) {
  ASSERT_TRUE(info.IsConstructCall());
  // Must agree with the count that MakeCounterClass sets on the instance template, because fields
  // 0 and 1 are both written below.
  ASSERT_EQ(info.This()->InternalFieldCount(), 2);
  // A call without arguments starts at 0. FromJust aborts the process if the conversion threw, so
  // scripts must pass something that converts to a number.
  int start = info.Length() > 0
                  ? info[0]
                        ->Int32Value(info.GetIsolate()->GetCurrentContext())
                        .FromJust()
                  : 0;
  // An aligned pointer field requires the lowest bit of the address to be clear, which the
  // alignment of a struct holding an int ensures.
  info.This()->SetAlignedPointerInInternalField(0, NewCounter(start));
  // For `new Sub(10)` this is Sub and not Counter, which lets the subclass test check that
  // new.target was passed on.
  info.This()->SetInternalField(1, info.NewTarget());
}

// The cast is unchecked: the object must have field 0 filled by CounterNew or BaseNew. For the
// prototype methods it is their signature that ensures this before the callback runs.
Counter* Unwrap(Local<v8::Object> object) {
  return static_cast<Counter*>(object->GetAlignedPointerFromInternalField(0));
}

// Pre-increment returns the new count, so a counter started at 5 yields 6 and then 7.
void CounterIncrement(const FunctionCallbackInfo<Value>& info) {
  Counter* counter = Unwrap(info.This());
  info.GetReturnValue().Set(++counter->count);
}

void CounterRead(const FunctionCallbackInfo<Value>& info) {
  info.GetReturnValue().Set(Unwrap(info.This())->count);
}

// Setter half of the `value` accessor: info[0] is the assigned value.
void CounterWrite(const FunctionCallbackInfo<Value>& info) {
  Unwrap(info.This())->count =
      info[0]->Int32Value(info.GetIsolate()->GetCurrentContext()).FromJust();
}

// Hands back the value given as data when the template was made, which lets a test see that the
// data reached the callback. Without data the result is undefined.
void ReturnData(const FunctionCallbackInfo<Value>& info) {
  info.GetReturnValue().Set(info.Data());
}

class TemplateTest : public AdapterTest {
 protected:
  // class Counter { increment(); get value; set value } with two internal
  // fields and receiver checks on its methods.
  Local<FunctionTemplate> MakeCounterClass() {
    v8::Isolate* iso = isolate();
    Local<FunctionTemplate> tmpl = FunctionTemplate::New(iso, CounterNew);
    tmpl->SetClassName(Str("Counter"));
    tmpl->InstanceTemplate()->SetInternalFieldCount(2);
    // Bound to this very template, so V8 throws before entering a callback unless the receiver was
    // created from it or from a template that inherits from it.
    Local<v8::Signature> signature = v8::Signature::New(iso, tmpl);
    Local<ObjectTemplate> proto = tmpl->PrototypeTemplate();
    // The empty Local<Value> means no callback data; it is there only because the signature is the
    // next parameter.
    proto->Set(Str("increment"),
               FunctionTemplate::New(iso, CounterIncrement, Local<Value>(),
                                     signature));
    // Getter and setter become real function objects on the prototype, so script can fetch them
    // through the property descriptor and call them on other receivers, as the signature test
    // does.
    proto->SetAccessorProperty(
        Str("value"),
        FunctionTemplate::New(iso, CounterRead, Local<Value>(), signature),
        FunctionTemplate::New(iso, CounterWrite, Local<Value>(), signature));
    // Set on the prototype template, so instances see `kind` through their prototype chain rather
    // than as an own property.
    proto->Set(Str("kind"), Str("counter"), v8::ReadOnly);
    // Set on the function template itself, so it becomes a property of the constructor:
    // `Counter.VERSION`, not `c.VERSION`.
    tmpl->Set(Str("VERSION"), v8::Integer::New(iso, 3));
    return tmpl;
  }

  // Instantiates the template in the fixture's context and publishes the function as a global.
  // Finish configuring the template first, since V8 does not allow changes once it has been
  // instantiated.
  void Expose(const char* name, Local<FunctionTemplate> tmpl) {
    Local<v8::Function> function =
        tmpl->GetFunction(context()).ToLocalChecked();
    // A failure here leaves Expose only; the calling test goes on.
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str(name), function).FromJust());
  }
};

TEST_F(TemplateTest, InstancesAndScriptSubclassesCarryInternalFields) {
  Local<FunctionTemplate> tmpl = MakeCounterClass();
  Expose("Counter", tmpl);
  // The rows run in order in one context and build on each other: `c` from the first row is used
  // by the next two, and `s` from the fourth row by the fifth and by the C++ checks below.
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"var c = new Counter(5); c.increment(); String(c.increment())", "7"},
      {"c.value = 40; String(c.value + Counter.VERSION)", "43"},
      {"[Counter.name, c.kind, c.constructor.name, c.increment.name].join()",
       "Counter,counter,Counter,increment"},
      {"class Sub extends Counter { twice() { this.increment(); return "
       "this.increment(); } }"
       "var s = new Sub(10); String(s.twice())",
       "12"},
      {"String(s instanceof Sub && s instanceof Counter && "
       "Object.getPrototypeOf(Sub) === Counter)",
       "true"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunString(c.script), c.expected) << c.script;

  // `s` is still the Sub instance made by the table, so its count has gone from 10 to 12 through
  // twice().
  Local<v8::Object> sub = Run("s").As<v8::Object>();
  EXPECT_TRUE(tmpl->HasInstance(sub));
  EXPECT_EQ(sub->InternalFieldCount(), 2);
  // Reads the native struct directly, showing that script and C++ work on the same Counter.
  EXPECT_EQ(Unwrap(sub)->count, 12);
  // new.target went through to the native constructor.
  EXPECT_TRUE(sub->GetInternalField(1).As<Value>()->StrictEquals(Run("Sub")));
  EXPECT_FALSE(tmpl->HasInstance(Run("({})")));

  // Fields and prototypes survive collections that move objects.
  Run("var keep = []; for (var i = 0; i < 2000; i++) keep.push(new Sub(i));"
      "for (var j = 0; j < 20000; j++) ({ garbage: [j] });");
  // The `keep` array holds the 2000 instances alive while the temporary objects become garbage, so
  // the collection has both survivors and dead objects to deal with.
  CollectAllGarbage();
  // Instance 1234 started at 1234 and twice() adds 2, giving 1236.
  EXPECT_EQ(RunString("String(keep[1234].twice())"), "1236");
  // The first and last instances were never incremented, so their counts must still equal their
  // index.
  for (int i : {0, 1999}) {
    Local<v8::Object> kept =
        Run(("keep[" + std::to_string(i) + "]").c_str()).As<v8::Object>();
    EXPECT_EQ(Unwrap(kept)->count, i);
  }
}

// Checks that receivers are judged by the template they came from and not by their shape.
TEST_F(TemplateTest, SignaturesRejectForeignReceivers) {
  Local<FunctionTemplate> counter = MakeCounterClass();
  Expose("Counter", counter);
  Local<FunctionTemplate> other = FunctionTemplate::New(isolate());
  // Gives Other the same number of fields as Counter, so the field count cannot be what gets its
  // instances rejected.
  other->InstanceTemplate()->SetInternalFieldCount(2);
  Expose("Other", other);
  // Covers a plain object, an instance of another template, a primitive, an array passed to the
  // getter, and finally Counter.prototype itself, which is not an instance although it carries the
  // method.
  const char* rejected[] = {
      "Counter.prototype.increment.call({})",
      "Counter.prototype.increment.call(new Other())",
      "Counter.prototype.increment.call(1)",
      "Object.getOwnPropertyDescriptor(Counter.prototype, "
      "'value').get.call([])",
      "Counter.prototype.increment()",
  };
  for (const char* script : rejected) {
    // A call that gets through makes the script evaluate to 'accepted', so the comparison fails
    // instead of the test ending on an exception.
    std::string wrapped =
        std::string("try { ") + script +
        "; 'accepted' } catch (e) { e.constructor.name + ': ' + e.message }";
    EXPECT_EQ(RunString(wrapped.c_str()), "TypeError: Illegal invocation")
        << script;
  }
  // An instance of a script subclass is still created by Counter's constructor and passes the
  // check; its count goes from 1 to 2.
  EXPECT_EQ(RunString("var s = new (class extends Counter {})(1);"
                      "String(Counter.prototype.increment.call(s))"),
            "2");
}

// Serves as callback for both Base and Derived. Constructing a Derived runs only Derived's own
// callback, so each template needs one that fills field 0.
void BaseNew(const FunctionCallbackInfo<Value>& info) {
  info.This()->SetAlignedPointerInInternalField(0, NewCounter(100));
}

TEST_F(TemplateTest, InheritLinksFunctionsPrototypesAndInstanceTemplates) {
  v8::Isolate* iso = isolate();
  Local<FunctionTemplate> base = FunctionTemplate::New(iso, BaseNew);
  base->SetClassName(Str("Base"));
  base->InstanceTemplate()->SetInternalFieldCount(1);
  // An instance template property that Derived must receive through Inherit, although its own
  // instance template never mentions it.
  base->InstanceTemplate()->Set(Str("fromBase"), v8::Null(iso));
  // The signature names Base, yet `d.read()` on a Derived instance is accepted because Derived's
  // template inherits from it.
  base->PrototypeTemplate()->Set(
      Str("read"), FunctionTemplate::New(iso, CounterRead, Local<Value>(),
                                         v8::Signature::New(iso, base)));

  Local<FunctionTemplate> derived = FunctionTemplate::New(iso, BaseNew);
  derived->SetClassName(Str("Derived"));
  // Has to come before Expose instantiates Derived, because the links between the functions and
  // their prototypes are made then.
  derived->Inherit(base);
  derived->InstanceTemplate()->SetInternalFieldCount(1);
  derived->InstanceTemplate()->Set(Str("fromDerived"), v8::True(iso));
  Expose("Base", base);
  Expose("Derived", derived);

  // `fromBase` is compared with null inside the script because join() turns a null element into an
  // empty string. The final 100 is the start value from BaseNew.
  EXPECT_EQ(
      RunString("var d = new Derived();"
                "[d instanceof Derived, d instanceof Base,"
                " Object.getPrototypeOf(Derived) === Base,"
                " Object.getPrototypeOf(Derived.prototype) === Base.prototype,"
                " d.fromBase === null, d.fromDerived, d.read()].join()"),
      "true,true,true,true,true,true,100");
  EXPECT_TRUE(base->HasInstance(Run("d")));
  EXPECT_TRUE(derived->HasInstance(Run("d")));
  // Inheritance counts one way: a Derived is an instance of Base, but not the reverse.
  EXPECT_FALSE(derived->HasInstance(Run("new Base()")));
}

TEST_F(TemplateTest, FunctionsAreCachedPerContext) {
  Local<FunctionTemplate> tmpl = MakeCounterClass();
  Local<v8::Function> first = tmpl->GetFunction(context()).ToLocalChecked();
  Local<v8::Function> again = tmpl->GetFunction(context()).ToLocalChecked();
  EXPECT_TRUE(first->StrictEquals(again));

  // A second context in the same isolate gets its own function from the same template.
  Local<v8::Context> other = v8::Context::New(isolate());
  Local<v8::Function> elsewhere = tmpl->GetFunction(other).ToLocalChecked();
  EXPECT_FALSE(first->StrictEquals(elsewhere));
  // The cache works for the second context as well: asking twice there gives the same function,
  // though it differs from `first`.
  EXPECT_TRUE(
      elsewhere->StrictEquals(tmpl->GetFunction(other).ToLocalChecked()));
  {
    v8::Context::Scope scope(other);
    // The other context's function has its own prototype, from that realm.
    Local<Value> proto =
        elsewhere->Get(other, Str("prototype")).ToLocalChecked();
    Local<Value> first_proto =
        first->Get(context(), Str("prototype")).ToLocalChecked();
    EXPECT_FALSE(proto->StrictEquals(first_proto));
    EXPECT_TRUE(proto.As<v8::Object>()->GetCreationContextChecked() == other);
  }
  // A template set on a prototype template is instantiated once per context.
  Expose("Counter", tmpl);
  // Both lookups end at the one prototype object of Counter in this context, so they must find the
  // same function.
  EXPECT_EQ(
      RunString("String(new Counter().increment === new Counter().increment)"),
      "true");
}

// Templates outlive the handle scopes that made them, and so do the values
// they hold (callback data, property values, class names).
TEST_F(TemplateTest, TemplateValuesSurviveCollections) {
  // Declared outside the inner block so that the escaped handle has somewhere to live once that
  // scope closes.
  Local<FunctionTemplate> tmpl;
  {
    // When this scope closes, the handles for `data` and `made` are gone and only the template
    // handle has been moved outward. From then on the tagged object is reachable through the
    // template alone.
    v8::EscapableHandleScope scope(isolate());
    Local<v8::Object> data = Run("({ tag: 'kept' })").As<v8::Object>();
    Local<FunctionTemplate> made =
        FunctionTemplate::New(isolate(), ReturnData, data);
    made->SetClassName(Str("Holder"));
    made->PrototypeTemplate()->Set(Str("label"), Str("proto-label"));
    tmpl = scope.Escape(made);
  }
  Run("for (let i = 0; i < 20000; i++) ({ garbage: [i] });");
  // Collects before the template is first instantiated, when its values exist only inside the
  // template. The second collection, after Expose, covers the instantiated function.
  CollectAllGarbage();
  Expose("Holder", tmpl);
  CollectAllGarbage();
  // Holder is called without `new`, so ReturnData's result, the tagged object, comes back
  // directly.
  EXPECT_EQ(
      RunString("[Holder().tag, Holder.name, Holder.prototype.label].join()"),
      "kept,Holder,proto-label");
}

TEST_F(TemplateTest, ConstructorBehaviourAndPrototypeOptions) {
  v8::Isolate* iso = isolate();
  // An empty signature accepts any receiver, 2 becomes the function's `length`, and kThrow makes
  // `new` fail and leaves the function without a `prototype` property.
  Local<FunctionTemplate> no_new = FunctionTemplate::New(
      iso, ReturnData, Str("data"), Local<v8::Signature>(), 2,
      v8::ConstructorBehavior::kThrow);
  Expose("noNew", no_new);
  Local<FunctionTemplate> fixed = FunctionTemplate::New(iso);
  // Only locks the `prototype` property against assignment; Fixed remains a constructor, as the
  // last check of this test shows.
  fixed->ReadOnlyPrototype();
  Expose("Fixed", fixed);
  Local<FunctionTemplate> bare = FunctionTemplate::New(iso, ReturnData);
  bare->RemovePrototype();
  Expose("bare", bare);

  EXPECT_EQ(
      RunString("noNew() + ':' + noNew.length + ':' + ('prototype' in noNew)"),
      "data:2:false");
  EXPECT_EQ(
      RunString("try { new noNew(); 'made' } catch (e) { e.constructor.name }"),
      "TypeError");
  // Strict mode is needed here: in sloppy mode an assignment to a read-only property is silently
  // ignored and the script would yield 'changed'.
  EXPECT_EQ(RunString("'use strict'; try { Fixed.prototype = {}; 'changed' } "
                      "catch (e) { e.constructor.name }"),
            "TypeError");
  EXPECT_EQ(RunString("String(Object.getOwnPropertyDescriptor(Fixed, "
                      "'prototype').writable)"),
            "false");
  EXPECT_EQ(RunString("String('prototype' in bare)"), "false");
  // A template without a callback still constructs instances.
  EXPECT_EQ(RunString("String(new Fixed() instanceof Fixed)"), "true");
}

// Returns the plain sum, whereas SlowAdd adds 1000 more, so the result of a call tells which of
// the two ran.
int32_t FastAdd(Local<Value> receiver, int32_t a, int32_t b,
                v8::FastApiCallbackOptions& options) {
  return a + b;
}
double FastHalf(Local<Value> receiver, double x) { return x / 2; }

void SlowAdd(const FunctionCallbackInfo<Value>& info) {
  Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  info.GetReturnValue().Set(info[0]->Int32Value(context).FromJust() +
                            info[1]->Int32Value(context).FromJust() + 1000);
}

TEST_F(TemplateTest, FastCallRecordsAreAcceptedAndTheSlowCallbackRuns) {
  // Static storage keeps the records alive for the rest of the program, so the pointers handed to
  // the templates below cannot dangle.
  static const v8::CFunction fast_add = v8::CFunction::Make(FastAdd);
  static const v8::CFunction overloads[] = {fast_add,
                                            v8::CFunction::Make(FastHalf)};
  // The description follows the C signature; the options parameter is not
  // an argument.
  EXPECT_EQ(fast_add.ArgumentCount(), 3u);
  // Index 0 is the receiver, so index 1 is `a`, the first argument script passes. The receiver
  // itself is checked below on FastHalf.
  EXPECT_EQ(fast_add.ArgumentInfo(1).GetType(), v8::CTypeInfo::Type::kInt32);
  EXPECT_EQ(fast_add.ReturnInfo().GetType(), v8::CTypeInfo::Type::kInt32);
  EXPECT_TRUE(fast_add.GetTypeInfo()->HasOptions());
  EXPECT_EQ(overloads[1].ArgumentInfo(0).GetType(),
            v8::CTypeInfo::Type::kV8Value);

  // `add` carries a single fast record while `add2` takes the overload list; both name SlowAdd as
  // the ordinary callback.
  Expose("add", FunctionTemplate::New(
                    isolate(), SlowAdd, Local<Value>(), Local<v8::Signature>(),
                    0, v8::ConstructorBehavior::kThrow,
                    v8::SideEffectType::kHasNoSideEffect, &fast_add));
  Expose("add2", FunctionTemplate::NewWithCFunctionOverloads(
                     isolate(), SlowAdd, Local<Value>(), Local<v8::Signature>(),
                     0, v8::ConstructorBehavior::kThrow,
                     v8::SideEffectType::kHasSideEffect, overloads));
  // `r` keeps only the last round, i = 9999: add gives 9999 + 1 + 1000 = 11000 and add2 gives 1 +
  // 1 + 1000 = 1002, together 12002. Without the two extra thousands it would be 10002.
  EXPECT_EQ(RunString("let r = 0; for (let i = 0; i < 10000; i++) r = add(i, "
                      "1) + add2(1, 1); String(r)"),
            "12002");
}

TEST_F(TemplateTest, ObjectTemplatesInstantiateWithFieldsAndProperties) {
  v8::Isolate* iso = isolate();
  Local<ObjectTemplate> tmpl = ObjectTemplate::New(iso);
  tmpl->SetInternalFieldCount(3);
  EXPECT_EQ(tmpl->InternalFieldCount(), 3);
  // Combining the flags yields an int, hence the cast. DontEnum keeps `hidden` out of Object.keys,
  // but `a.hidden` still reads 1.
  tmpl->Set(Str("hidden"), v8::Integer::New(iso, 1),
            static_cast<v8::PropertyAttribute>(v8::DontEnum | v8::ReadOnly));
  // A nested object template is instantiated anew for each instance, so `a.nested` and `b.nested`
  // differ, while a function template yields one function per context and `a.fn === b.fn`.
  tmpl->Set(Str("nested"), ObjectTemplate::New(iso));
  tmpl->Set(iso, "fn", FunctionTemplate::New(iso, ReturnData, Str("fn-data")));
  // The template has no class name, so the function is named after its key, `[Symbol.iterator]`.
  // Object.keys leaves symbol keys out.
  tmpl->Set(v8::Symbol::GetIterator(iso),
            FunctionTemplate::New(iso, ReturnData));

  Local<v8::Object> a = tmpl->NewInstance(context()).ToLocalChecked();
  Local<v8::Object> b = tmpl->NewInstance(context()).ToLocalChecked();
  EXPECT_EQ(a->InternalFieldCount(), 3);
  // The address of the local handle is just a suitably aligned pointer to store and compare; it is
  // not dereferenced.
  a->SetAlignedPointerInInternalField(2, &a);
  EXPECT_EQ(a->GetAlignedPointerFromInternalField(2), &a);
  EXPECT_TRUE(a->GetPrototype()->StrictEquals(Run("Object.prototype")));
  ASSERT_TRUE(context()->Global()->Set(context(), Str("a"), a).FromJust());
  ASSERT_TRUE(context()->Global()->Set(context(), Str("b"), b).FromJust());
  EXPECT_EQ(
      RunString(
          "[Object.keys(a).join('+'), a.hidden, a.fn(), a.nested !== b.nested,"
          " a.fn === b.fn, a.fn.name, a[Symbol.iterator].name].join()"),
      "nested+fn,1,fn-data,true,true,fn,[Symbol.iterator]");
}

TEST_F(TemplateTest, DictionaryTemplateFillsGivenKeys) {
  std::string_view keys[] = {"name", "line", "column"};
  Local<v8::DictionaryTemplate> tmpl =
      v8::DictionaryTemplate::New(isolate(), keys);
  // Values are matched to keys by position. The empty entry for "line" means no value, so that key
  // does not appear in the JSON.
  v8::MaybeLocal<Value> values[] = {Str("f"), v8::MaybeLocal<Value>(),
                                    v8::Integer::New(isolate(), 4)};
  Local<v8::Object> record = tmpl->NewInstance(context(), values);
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("record"), record).FromJust());
  EXPECT_EQ(RunString("JSON.stringify(record)"),
            "{\"name\":\"f\",\"column\":4}");
}

TEST_F(TemplateTest, GlobalTemplateShapesNewContexts) {
  v8::Isolate* iso = isolate();
  Local<ObjectTemplate> global = ObjectTemplate::New(iso);
  global->Set(Str("answer"), v8::Integer::New(iso, 42));
  global->Set(Str("hello"), FunctionTemplate::New(iso, ReturnData, Str("hi")));
  // The template's properties become globals of the new context.
  Local<v8::Context> shaped = v8::Context::New(iso, nullptr, global);
  v8::Context::Scope scope(shaped);
  // `typeof Array` shows that the ordinary built-ins are still present next to the two properties
  // from the template.
  Local<v8::Script> script =
      v8::Script::Compile(shaped,
                          Str("answer + ':' + hello() + ':' + typeof Array"))
          .ToLocalChecked();
  EXPECT_EQ(ToStdString(script->Run(shaped).ToLocalChecked()),
            "42:hi:function");
}

}  // namespace
