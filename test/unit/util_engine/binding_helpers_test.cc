// The helpers bindings install their functions, methods and classes with.
#include <string>

#include "engine_fixture.h"
#include "util.h"

namespace {

using BindingHelpersTest = EngineTest;

// Answers with a fixed text whatever the receiver and arguments are, so a script that sees
// "called" knows the native callback ran.
void ReturnReceiverTag(const v8::FunctionCallbackInfo<v8::Value>& args) {
  args.GetReturnValue().Set(
      v8::String::NewFromUtf8(args.GetIsolate(), "called").ToLocalChecked());
}

// The body can stay empty: on a construct call the engine has already made the object, and it is
// the result when no return value is set.
void Construct(const v8::FunctionCallbackInfo<v8::Value>& args) {}

// Returns 0 where the slow callback returns "called", so the result of a call tells which of the
// two served it.
int32_t FastNothing(v8::Local<v8::Object> receiver) { return 0; }

TEST_F(BindingHelpersTest, FunctionsOnObjects) {
  v8::Local<v8::Object> target = v8::Object::New(isolate());
  vorn::SetMethod(context(), target, "plain", ReturnReceiverTag);
  vorn::SetMethodNoSideEffect(context(), target, "pure", ReturnReceiverTag);
  // Static because SetFastMethod is given its address; the object then outlives this test's stack
  // frame whatever is kept of the pointer.
  static const v8::CFunction fast = v8::CFunction::Make(FastNothing);
  vorn::SetFastMethod(context(), target, "fast", ReturnReceiverTag, &fast);
  SetGlobal("target", target);

  EXPECT_EQ(RunToString("target.plain.name + ',' + target.pure.name"),
            "plain,pure");
  // The fast form keeps the name the engine gives an unnamed function.
  EXPECT_EQ(RunToString("target.fast.name"), "");
  // The slow callback serves every call.
  EXPECT_EQ(RunToString("target.fast()"), "called");
  // The keys show that the properties are enumerable and in the order of installation. The absent
  // "prototype" matches the failing `new` calls below.
  EXPECT_EQ(RunToString("[target.plain.length, 'prototype' in target.plain,"
                        " Object.keys(target).join()].join('|')"),
            "0|false|plain,pure,fast");
  for (const char* name : {"plain", "pure", "fast"}) {
    SCOPED_TRACE(name);
    // The script's value is that of its last evaluated expression: 'constructed' if `new` works,
    // otherwise the name of the error's class.
    EXPECT_EQ(RunToString(std::string("try { new target.") + name +
                          "(); 'constructed' } catch (e) { e.constructor.name"
                          " }"),
              "TypeError");
  }
}

TEST_F(BindingHelpersTest, MethodsAndClassesOnTemplates) {
  // Everything is added to the templates before NewInstance and the first use of the class,
  // because V8 does not support changing a template once it has been instantiated.
  v8::Local<v8::FunctionTemplate> klass =
      vorn::NewFunctionTemplate(isolate(), Construct);
  vorn::SetProtoMethod(isolate(), klass, "protoMethod", ReturnReceiverTag);
  vorn::SetProtoMethodNoSideEffect(isolate(), klass, "pureMethod",
                                   ReturnReceiverTag);
  // Goes on each instance and not on the prototype, so "ownMethod" is the only entry in
  // Object.keys(k) below.
  vorn::SetInstanceMethod(isolate(), klass, "ownMethod", ReturnReceiverTag);
  // Installs the method under Symbol.dispose only; Symbol.asyncDispose stays undefined.
  vorn::SetProtoDispose(isolate(), klass, ReturnReceiverTag);

  v8::Local<v8::ObjectTemplate> binding = v8::ObjectTemplate::New(isolate());
  vorn::SetMethod(isolate(), binding, "helper", ReturnReceiverTag);
  vorn::SetConstructorFunction(isolate(), binding, "Klass", klass);
  SetGlobal("binding", binding->NewInstance(context()).ToLocalChecked());

  EXPECT_EQ(RunToString("binding.helper()"), "called");
  EXPECT_EQ(RunToString("binding.Klass.name"), "Klass");
  // The top-level `const k` stays visible to later scripts in the same context, and the two checks
  // below use it. They depend on this one having run.
  EXPECT_EQ(RunToString("const k = new binding.Klass();"
                        "[k.protoMethod(), k.pureMethod(), k.ownMethod(),"
                        " Object.keys(k).join(),"
                        " k.protoMethod.name,"
                        " typeof k[Symbol.dispose],"
                        " typeof k[Symbol.asyncDispose]].join('|')"),
            "called|called|called|ownMethod|protoMethod|function|undefined");
  // A foreign receiver fails the signature check before the callback runs.
  EXPECT_EQ(RunToString("try { k.protoMethod.call({}); 'ran' } catch (e) {"
                        " e.constructor.name }"),
            "TypeError");
  // Prototype methods are not constructors, so `new` throws before the callback could return
  // "called".
  EXPECT_EQ(RunToString("try { new k.protoMethod(); 'ran' } catch (e) {"
                        " e.constructor.name }"),
            "TypeError");
}

// Both templates start with the class name "Original". By default the export name replaces it,
// giving "Renamed"; with kKeepClassName the property is called "Kept" but the function still
// reports "Original".
TEST_F(BindingHelpersTest, ConstructorClassNames) {
  v8::Local<v8::FunctionTemplate> renamed =
      vorn::NewFunctionTemplate(isolate(), Construct);
  renamed->SetClassName(String("Original"));
  v8::Local<v8::FunctionTemplate> kept =
      vorn::NewFunctionTemplate(isolate(), Construct);
  kept->SetClassName(String("Original"));
  // The counterpart of SetProtoDispose: only Symbol.asyncDispose gets a method, and Symbol.dispose
  // stays undefined.
  vorn::SetProtoAsyncDispose(isolate(), kept, ReturnReceiverTag);

  v8::Local<v8::Object> exports = v8::Object::New(isolate());
  vorn::SetConstructorFunction(context(), exports, "Renamed", renamed);
  vorn::SetConstructorFunction(
      context(), exports, String("Kept"), kept,
      vorn::SetConstructorFunctionFlag::kKeepClassName);
  SetGlobal("exports", exports);
  EXPECT_EQ(RunToString("exports.Renamed.name + ',' + exports.Kept.name"),
            "Renamed,Original");
  EXPECT_EQ(RunToString("const o = new exports.Kept();"
                        "typeof o[Symbol.asyncDispose] + ',' +"
                        " typeof o[Symbol.dispose]"),
            "function,undefined");
}

}  // namespace
