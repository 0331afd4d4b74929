// Native functions: callback info, return values, calls in both directions,
// exceptions crossing the boundary, names and native accessors.
#include <cmath>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Value;

// Adds to the shared fixture the step that makes a native callback reachable from script. The
// script-driven tests install a callback under a global name and then compare the string that a
// snippet evaluates to.
class FunctionTest : public AdapterTest {
 protected:
  // Installs `callback` as a global function made by Function::New.
  void Install(const char* name, v8::FunctionCallback callback,
               Local<Value> data = Local<Value>()) {
    Local<v8::Function> function =
        v8::Function::New(context(), callback, data).ToLocalChecked();
    // ASSERT_TRUE returns from the enclosing void function, so a failure here leaves Install but
    // not the test that called it.
    ASSERT_TRUE(
        context()->Global()->Set(context(), Str(name), function).FromJust());
  }
};

// Reports what the callback saw, as a string script can compare.
void Describe(const FunctionCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Context> context = isolate->GetCurrentContext();
  std::string text = std::to_string(info.Length());
  // The loop runs one index past the last argument on purpose: reading beyond Length() must give
  // undefined. With no arguments the text therefore starts "0,undefined".
  for (int i = 0; i < info.Length() + 1; ++i) {
    // The cases pass only numbers, strings and booleans, whose conversion to a string cannot
    // throw, so the pointer read below is not null.
    v8::String::Utf8Value arg(isolate, info[i]);
    text += std::string(",") + *arg;
  }
  text += info.IsConstructCall() ? ",construct" : ",call";
  text += info.NewTarget()->IsUndefined() ? ",no-target" : ",target";
  text += std::string(",") + *v8::String::Utf8Value(isolate, info.Data());
  // The receiver's type is reported for plain calls only. Under `new` the string returned below is
  // a primitive, so the caller gets the new object instead of this text.
  if (!info.IsConstructCall()) {
    v8::String::Utf8Value receiver_type(isolate, info.This()->TypeOf(isolate));
    text += std::string(",") + *receiver_type;
  }
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(isolate, text.c_str()).ToLocalChecked());
  (void)context;
}

TEST_F(FunctionTest, CallbackSeesArgumentsReceiverDataAndNewTarget) {
  Install("describe", Describe, Str("payload"));
  struct Case {
    const char* script;
    const char* expected;
  } cases[] = {
      {"describe()", "0,undefined,call,no-target,payload,object"},
      {"describe(1, 'two')", "2,1,two,undefined,call,no-target,payload,object"},
      // Primitive receivers are boxed, as for sloppy-mode functions.
      {"describe.call(5, true)",
       "1,true,undefined,call,no-target,payload,object"},
      {"typeof new describe(7)", "object"},
  };
  // The script text is streamed into the failure message so that a failing row can be told from
  // the others.
  for (const Case& c : cases)
    EXPECT_EQ(RunString(c.script), c.expected) << c.script;
}

void Construct(const FunctionCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Context> context = isolate->GetCurrentContext();
  // A plain call returns nothing, so script sees undefined.
  if (!info.IsConstructCall()) return;
  // Returning early here leaves `this` without the "made" property, as the caller receives the
  // passed object and `this` is dropped.
  if (info.Length() > 0 && info[0]->IsObject()) {
    info.GetReturnValue().Set(info[0]);  // an object result replaces `this`
    return;
  }
  info.This()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "made"),
            v8::True(isolate))
      .Check();
  info.GetReturnValue().Set(42);  // a primitive result is ignored by `new`
}

TEST_F(FunctionTest, ConstructCallsHonourNewTargetAndObjectResults) {
  Install("Made", Construct);
  EXPECT_EQ(RunString("String(new Made().made)"), "true");
  EXPECT_EQ(RunString("var o = {}; String(new Made(o) === o)"), "true");
  // The object behind `this` must already have the function's own prototype when the callback
  // runs, since Construct never sets one.
  EXPECT_EQ(
      RunString("String(Object.getPrototypeOf(new Made()) === Made.prototype)"),
      "true");
  // The implicit constructor of Sub calls Made through super with Sub as new.target. The instance
  // must thus have Sub's prototype while still getting "made" from the native callback.
  EXPECT_EQ(RunString("class Sub extends Made {}; var s = new Sub();"
                      "String(s instanceof Sub && s.made)"),
            "true");
}

// Exercises one way of setting the return value per kind. The number passed by script is also the
// index of the expected text in ReturnValueCarriesEveryKind, so cases and table must stay in step.
void ReturnKind(const FunctionCallbackInfo<Value>& info) {
  v8::ReturnValue<Value> result = info.GetReturnValue();
  v8::Isolate* isolate = info.GetIsolate();
  int kind = info[0]->Int32Value(isolate->GetCurrentContext()).FromJust();
  switch (kind) {
    case 0:
      result.Set(true);
      break;
    case 1:
      result.Set(int32_t{-7});
      break;
    case 2:
      // This is above the int32 maximum of 2147483647. Handled as signed it would come out as
      // -294967296, so the case shows that the unsigned overload keeps the sign.
      result.Set(uint32_t{4000000000u});
      break;
    case 3:
      result.Set(2.5);
      break;
    case 4:
      // The operand is made 64-bit before the shift, as shifting a 32-bit int by 40 is undefined.
      // The result, 1099511627776, needs more than 32 bits but is still exact as a double.
      result.Set(int64_t{1} << 40);
      break;
    case 5:
      result.SetNull();
      break;
    case 6:
      result.SetUndefined();
      break;
    case 7:
      result.SetEmptyString();
      break;
    case 8:
      result.Set(v8::String::NewFromUtf8Literal(isolate, "s"));
      break;
    case 9:
      result.Set(Local<Value>());
      break;  // empty handle: undefined
    case 10:
      break;  // nothing set: undefined
    case 11:
      result.Set(uint16_t{65535});
      // Reads the value back while the callback is still running, so Get() must reflect what Set()
      // has just stored.
      EXPECT_EQ(
          result.Get()->Int32Value(isolate->GetCurrentContext()).FromJust(),
          65535);
      break;
  }
}

TEST_F(FunctionTest, ReturnValueCarriesEveryKind) {
  Install("ret", ReturnKind);
  // Each entry is typeof, a colon and the string form. Null therefore reads "object:null", and the
  // empty string leaves nothing after the colon.
  const char* expected[] = {
      "boolean:true",
      "number:-7",
      "number:4000000000",
      "number:2.5",
      "number:1099511627776",
      "object:null",
      "undefined:undefined",
      "string:",
      "string:s",
      "undefined:undefined",
      "undefined:undefined",
      "number:65535",
  };
  for (int kind = 0; kind < 12; ++kind) {
    // `var` lets the same name be declared again by the next script, where `let` would be a
    // redeclaration error in the same context.
    std::string script =
        "var r = ret(" + std::to_string(kind) + "); typeof r + ':' + r";
    EXPECT_EQ(RunString(script.c_str()), expected[kind]) << "kind " << kind;
  }
}

void Thrower(const FunctionCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  // ThrowException does not leave this C++ function. It records the exception, the remaining lines
  // still run, and script sees the throw once the callback returns.
  isolate->ThrowException(v8::Exception::RangeError(
      v8::String::NewFromUtf8Literal(isolate, "from native")));
  info.GetReturnValue().Set(1);  // ignored: the exception wins
}

// Calls its first argument; an exception from it propagates out of the
// callback without any handling here.
void CallBack(const FunctionCallbackInfo<Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  Local<v8::Context> context = isolate->GetCurrentContext();
  Local<Value> argv[] = {v8::Integer::New(isolate, 20)};
  Local<Value> result;
  // An empty result means the callee threw or was terminated. The callback must then return at
  // once, leaving the exception pending for the calling script.
  if (!info[0]
           .As<v8::Function>()
           ->Call(context, info.This(), 1, argv)
           .ToLocal(&result))
    return;
  info.GetReturnValue().Set(result);
}

TEST_F(FunctionTest, ExceptionsCrossTheNativeBoundary) {
  Install("thrower", Thrower);
  Install("callBack", CallBack);
  EXPECT_EQ(
      RunString(
          "try { thrower(); 'no' } catch (e) { e.name + ':' + e.message }"),
      "RangeError:from native");
  // CallBack passes 20, so x + 1 gives 21 and the doubling function further down gives 40.
  EXPECT_EQ(RunString("String(callBack(x => x + 1))"), "21");
  // The error starts in script, passes through the native frame of CallBack and is caught in the
  // outer script.
  EXPECT_EQ(RunString("try { callBack(() => { throw new Error('inner') }) }"
                      "catch (e) { e.message }"),
            "inner");
  // After a caught exception the next call works normally.
  EXPECT_EQ(RunString("String(callBack(x => x * 2))"), "40");
}

void TerminateThenCall(const FunctionCallbackInfo<Value>& info) {
  // This only requests termination, and control comes straight back here. CallBack then enters
  // script with the request outstanding.
  info.GetIsolate()->TerminateExecution();
  CallBack(info);
}

// A termination that unwinds through a native callback keeps unwinding: the
// script that called the callback must not go on.
TEST_F(FunctionTest, TerminationUnwindsThroughCallbacks) {
  Install("terminateThenCall", TerminateThenCall);
  // Declared before the script runs and outside it, so that the termination can be observed here
  // after Run returns empty.
  v8::TryCatch try_catch(isolate());
  Local<v8::Script> script =
      v8::Script::Compile(context(),
                          Str("globalThis.reached = false;"
                              "terminateThenCall(() => { for (;;) {} });"
                              "globalThis.reached = true;"))
          .ToLocalChecked();
  EXPECT_TRUE(script->Run(context()).IsEmpty());
  EXPECT_TRUE(try_catch.HasTerminated());
  // The termination has to be cancelled before more script runs in this isolate, or the check
  // below could be cut short as well.
  isolate()->CancelTerminateExecution();
  EXPECT_EQ(RunString("String(reached)"), "false");
}

TEST_F(FunctionTest, CallAndNewInstanceFromNative) {
  Local<v8::Function> add =
      Run("(function (a, b) { return this.base + a + b; })").As<v8::Function>();
  Local<v8::Object> receiver = Run("({ base: 100 })").As<v8::Object>();
  // Both calls share this array. The function call takes both values, giving 100 + 1 + 2 = 103,
  // while the constructor is told to take one and so stores 1.
  Local<Value> argv[] = {v8::Integer::New(isolate(), 1),
                         v8::Integer::New(isolate(), 2)};
  Local<Value> sum = add->Call(context(), receiver, 2, argv).ToLocalChecked();
  EXPECT_EQ(sum->Int32Value(context()).FromJust(), 103);

  Local<v8::Function> point =
      Run("(class Point { constructor(x) { this.x = x; } })")
          .As<v8::Function>();
  Local<v8::Object> made =
      point->NewInstance(context(), 1, argv).ToLocalChecked();
  EXPECT_EQ(made->Get(context(), Str("x"))
                .ToLocalChecked()
                ->Int32Value(context())
                .FromJust(),
            1);

  v8::TryCatch try_catch(isolate());
  Local<v8::Function> failing =
      Run("(function () { throw new TypeError('nope'); })").As<v8::Function>();
  // With a count of zero there is no argument to read, so a null array is allowed.
  EXPECT_TRUE(
      failing->Call(context(), v8::Undefined(isolate()), 0, nullptr).IsEmpty());
  ASSERT_TRUE(try_catch.HasCaught());
  EXPECT_EQ(ToStdString(try_catch.Exception()), "TypeError: nope");
  // Clears the TypeError just checked. Without this, HasCaught() below would be true even if
  // constructing the arrow function had raised nothing.
  try_catch.Reset();
  // Arrow functions are not constructors.
  Local<v8::Function> arrow = Run("(() => 1)").As<v8::Function>();
  EXPECT_TRUE(arrow->NewInstance(context()).IsEmpty());
  EXPECT_TRUE(try_catch.HasCaught());
}

// Calls from native keep every argument in order, around the number the
// adapter holds without allocating, with empty handles read as undefined.
TEST_F(FunctionTest, NativeCallsPassEveryArgumentCount) {
  // Mapping through String is what makes an undefined argument visible, because join alone turns
  // undefined into an empty string.
  Local<v8::Function> join =
      Run("(function (...a) { return a.map(String).join(); })")
          .As<v8::Function>();
  Local<v8::Function> made =
      Run("(class { constructor(...a) { this.s = a.map(String).join(); } })")
          .As<v8::Function>();
  // The empty handle sits at index 3, so only counts from 9 up contain it. For 9 the expected text
  // is "0,1,2,undefined,4,5,6,7,8", and for 0 it is empty.
  for (int argc : {0, 1, 9, 16, 17, 40}) {
    SCOPED_TRACE(argc);
    std::vector<Local<Value>> argv;
    std::string expected;
    for (int i = 0; i < argc; ++i) {
      if (i == 3) {
        argv.emplace_back();  // empty handle
        expected += "undefined";
      } else {
        argv.push_back(v8::Integer::New(isolate(), i));
        expected += std::to_string(i);
      }
      if (i + 1 < argc) expected += ",";
    }
    Local<Value> called =
        join->Call(context(), v8::Undefined(isolate()), argc, argv.data())
            .ToLocalChecked();
    EXPECT_EQ(ToStdString(called), expected);
    Local<v8::Object> instance =
        made->NewInstance(context(), argc, argv.data()).ToLocalChecked();
    EXPECT_EQ(ToStdString(instance->Get(context(), Str("s")).ToLocalChecked()),
              expected);
  }
}

TEST_F(FunctionTest, NamesLinesAndBoundTargets) {
  Local<v8::Function> native =
      v8::Function::New(context(), Describe).ToLocalChecked();
  EXPECT_EQ(ToStdString(native->GetName()), "");
  native->SetName(Str("renamed"));
  EXPECT_EQ(ToStdString(native->GetName()), "renamed");
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("native"), native).FromJust());
  EXPECT_EQ(RunString("native.name"), "renamed");
  // A native function has no script behind it, so there is no line to report.
  EXPECT_EQ(native->GetScriptLineNumber(), v8::Function::kLineOffsetNotFound);

  Local<v8::Function> scripted =
      Run("\n\nfunction later() {}\nlater").As<v8::Function>();
  EXPECT_EQ(ToStdString(scripted->GetName()), "later");
  EXPECT_EQ(scripted->GetScriptLineNumber(), 2);

  Local<v8::Function> bound = Run("later.bind(null)").As<v8::Function>();
  // The target must be the very same function object, not a copy. A function that was never bound
  // reports undefined instead.
  EXPECT_TRUE(bound->GetBoundFunction()->StrictEquals(scripted));
  EXPECT_TRUE(scripted->GetBoundFunction()->IsUndefined());
}

TEST_F(FunctionTest, ScriptOriginComesFromTheCompiledScript) {
  v8::ScriptOrigin origin(Str("origin.js"), 3, 0, false, -1,
                          Str("origin.js.map"));
  Local<v8::Script> script =
      v8::Script::Compile(context(), Str("(function inner() {})"), &origin)
          .ToLocalChecked();
  Local<v8::Function> inner =
      script->Run(context()).ToLocalChecked().As<v8::Function>();
  v8::ScriptOrigin found = inner->GetScriptOrigin();
  EXPECT_EQ(ToStdString(found.ResourceName()), "origin.js");
  EXPECT_EQ(found.LineOffset(), 3);
  ASSERT_FALSE(found.SourceMapUrl().IsEmpty());
  EXPECT_EQ(ToStdString(found.SourceMapUrl()), "origin.js.map");
  EXPECT_EQ(inner->GetScriptLineNumber(), 3);
}

TEST_F(FunctionTest, KThrowFunctionsRefuseNew) {
  // Empty data and a length of 0 are spelled out only to reach the constructor behaviour argument.
  // With kThrow the function has no prototype property, and `new` fails before Describe is
  // entered.
  Local<v8::Function> plain =
      v8::Function::New(context(), Describe, Local<Value>(), 0,
                        v8::ConstructorBehavior::kThrow)
          .ToLocalChecked();
  ASSERT_TRUE(
      context()->Global()->Set(context(), Str("plain"), plain).FromJust());
  EXPECT_EQ(
      RunString("try { new plain(); 'made' } catch (e) { e.constructor.name }"),
      "TypeError");
  EXPECT_EQ(RunString("String('prototype' in plain)"), "false");
}

// --- Native accessors on objects ---

int lazy_calls = 0;

// Builds "key=data" and counts its runs. The text shows which property and data reached the
// getter, and the count shows whether the value was computed again.
void LazyValue(Local<v8::Name> name,
               const v8::PropertyCallbackInfo<Value>& info) {
  ++lazy_calls;
  v8::String::Utf8Value key(info.GetIsolate(), name);
  v8::String::Utf8Value data(info.GetIsolate(), info.Data());
  info.GetReturnValue().Set(
      v8::String::NewFromUtf8(info.GetIsolate(),
                              (std::string(*key) + "=" + *data).c_str())
          .ToLocalChecked());
}

// Backing value of the "native" property. It lives outside the script object, so tests can change
// or inspect it directly from C++.
int stored = 0;

void ReadStored(Local<v8::Name>, const v8::PropertyCallbackInfo<Value>& info) {
  info.GetReturnValue().Set(stored);
}
void WriteStored(Local<v8::Name>, Local<Value> value,
                 const v8::PropertyCallbackInfo<void>& info) {
  // FromJust requires the conversion to succeed, which holds for the number 9 that the test
  // assigns.
  stored = value->Int32Value(info.GetIsolate()->GetCurrentContext()).FromJust();
}

TEST_F(FunctionTest, LazyAndNativeDataProperties) {
  Local<v8::Object> target =
      Run("globalThis.target = {}; target").As<v8::Object>();
  // The counter is file-wide and outlives a single test run, so it is reset before the exact
  // counts below are compared.
  lazy_calls = 0;
  ASSERT_TRUE(
      target->SetLazyDataProperty(context(), Str("lazy"), LazyValue, Str("d"))
          .FromJust());
  ASSERT_TRUE(target->SetLazyDataProperty(context(), Str("early"), LazyValue)
                  .FromJust());
  // Defining the properties must not compute them. The first read of "lazy" then raises the count
  // to 1, and the second read in the same expression leaves it there.
  EXPECT_EQ(lazy_calls, 0);
  EXPECT_EQ(RunString("target.lazy + '|' + target.lazy"), "lazy=d|lazy=d");
  EXPECT_EQ(lazy_calls, 1);
  // After the first read it is a plain data property.
  EXPECT_EQ(
      RunString(
          "String('value' in Object.getOwnPropertyDescriptor(target, 'lazy'))"),
      "true");
  // Writing first settles it with the written value; the getter never runs.
  EXPECT_EQ(RunString("target.early = 'set'; target.early"), "set");
  EXPECT_EQ(lazy_calls, 1);
  // Read-only: a write before the first read fails as on the data property
  // (thrown in strict code, ignored in sloppy code) and the getter still
  // gives the value.
  ASSERT_TRUE(target
                  ->SetLazyDataProperty(context(), Str("fixed"), LazyValue,
                                        Str("f"), v8::ReadOnly)
                  .FromJust());
  EXPECT_EQ(RunString("(() => { 'use strict'; try { target.fixed = 1; "
                      "return 'no error'; } catch (e) { return e.name; } })()"),
            "TypeError");
  // The ignored write of 2 is followed by the first read of "fixed", which runs the getter. With
  // the earlier run for "lazy" that makes the total of 2 checked below.
  EXPECT_EQ(RunString("target.fixed = 2; String(target.fixed)"), "fixed=f");
  // The same strict write is tried again after the value has settled, since the property must stay
  // read-only once it no longer depends on the getter.
  EXPECT_EQ(RunString("(() => { 'use strict'; try { target.fixed = 3; "
                      "return 'no error'; } catch (e) { return e.name; } })() + "
                      "'|' + target.fixed"),
            "TypeError|fixed=f");
  EXPECT_EQ(lazy_calls, 2);

  stored = 5;
  ASSERT_TRUE(target
                  ->SetNativeDataProperty(context(), Str("native"), ReadStored,
                                          WriteStored)
                  .FromJust());
  EXPECT_EQ(RunString("String(target.native)"), "5");
  // The assignment goes through WriteStored and the following read through ReadStored. Unlike a
  // lazy property, this one keeps calling its callbacks and does not settle into a plain value.
  EXPECT_EQ(RunString("target.native = 9; String(target.native)"), "9");
  EXPECT_EQ(stored, 9);

  // The getter compares its receiver with the global `target` set at the top of the test, so it
  // returns true only when the property's holder is passed as `this`.
  Local<v8::Function> getter =
      Run("(function () { return this === target; })").As<v8::Function>();
  // The empty handle means there is no setter.
  target->SetAccessorProperty(Str("viaFunctions"), getter,
                              Local<v8::Function>(), v8::DontEnum);
  // The two booleans are joined as text: "true" from the getter, then "false" because DontEnum
  // keeps the name out of Object.keys.
  EXPECT_EQ(RunString("String(target.viaFunctions) + "
                      "Object.keys(target).includes('viaFunctions')"),
            "truefalse");
}

}  // namespace
