// Linked bindings an embedder adds to one environment, reached by scripts
// through process._linkedBinding(name).
#include <string>

#include "embedder_fixture.h"

namespace {

// Registers native bindings on one environment and reads them back from scripts by name. The
// initialisers come in two shapes, with and without a context argument, and fill the exports
// object or replace it through the module object. Each gets the private pointer given at
// registration, so the data behind it must still be valid when a script first asks for the
// binding.
void AnswerBinding(v8::Local<v8::Object> exports, v8::Local<v8::Value>,
                   v8::Local<v8::Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  exports
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "answer"),
            v8::Integer::New(isolate, *static_cast<int*>(priv)))
      .Check();
}

// Replaces module.exports: the caller must get the replacement.
void ReplacingBinding(v8::Local<v8::Object>, v8::Local<v8::Value> module,
                      v8::Local<v8::Context> context, void*) {
  v8::Isolate* isolate = context->GetIsolate();
  module.As<v8::Object>()
      ->Set(context, v8::String::NewFromUtf8Literal(isolate, "exports"),
            v8::String::NewFromUtf8Literal(isolate, "replaced"))
      .Check();
}

void PlainBinding(v8::Local<v8::Object> exports, v8::Local<v8::Value>,
                  void* priv) {
  // This form is given no context, so the isolate and its current context are looked up instead.
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  exports
      ->Set(isolate->GetCurrentContext(),
            v8::String::NewFromUtf8Literal(isolate, "plain"),
            v8::String::NewFromUtf8(isolate, static_cast<const char*>(priv))
                .ToLocalChecked())
      .Check();
}

TEST_F(EmbedderTest, LinkedBindingsReachScriptsByName) {
  // The two values differ so that the result tells which record was used: 42 is the first, 7 the
  // second.
  static int first = 42;
  static int second = 7;
  vorn::AddLinkedBinding(env_, "answer", AnswerBinding, &first);
  // A second record of the same name stays behind the first.
  vorn::AddLinkedBinding(env_, "answer", AnswerBinding, &second);
  vorn::AddLinkedBinding(env_, "replacing", ReplacingBinding, nullptr);
  // The name is found but there is nothing to call, which gives a different message from that of
  // an unknown name.
  vorn::AddLinkedBinding(env_, "no_entry", nullptr, nullptr);
  static char text[] = "plain text";
  // The text pointer travels in the record and reaches PlainBinding as its private argument.
  vorn::vorn_module record = {VORN_MODULE_VERSION, vorn::ZM_F_LINKED,
                              nullptr, __FILE__, PlainBinding, nullptr,
                              "plain_record", text, nullptr};
  vorn::AddLinkedBinding(env_, record);

  // The failure helper turns a thrown error into code and message, so that one joined string can
  // check successes and errors together.
  Load(R"(
    const failure = (name) => {
      try { process._linkedBinding(name); return 'no error'; }
      catch (e) { return e.code + ': ' + e.message; }
    };
    globalThis.seen = [
      process._linkedBinding('answer').answer,
      process._linkedBinding('replacing'),
      process._linkedBinding('plain_record').plain,
      failure('no_entry'),
      failure('nope'),
      // Internal bindings are not linked ones.
      failure('fs'),
    ].join('|');
  )");
  EXPECT_EQ(EvalToString("seen"),
            "42|replaced|plain text|"
            "ERR_INVALID_MODULE: Linked binding has no declared entry point.|"
            "ERR_INVALID_MODULE: No such binding was linked: nope|"
            "ERR_INVALID_MODULE: No such binding was linked: fs");
}

TEST_F(EmbedderTest, BindingAddedAfterStartIsFoundByLaterLookups) {
  // The script only defines the function; the name is resolved when it is called, after the
  // binding has been added.
  Load("globalThis.lookup = (n) => process._linkedBinding(n).answer;");
  static int value = 5;
  vorn::AddLinkedBinding(env_, "late", AnswerBinding, &value);
  EXPECT_EQ(EvalToString("lookup('late')"), "5");
}

}  // namespace
