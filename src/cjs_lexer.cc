// The cjs_lexer binding: the ES module loader pre-parses a CommonJS module
// with it to learn its export names before running it.
#include "tarnel.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace cjs_lexer {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Set;
using v8::String;
using v8::Value;

namespace {

Local<String> NameToString(Isolate* isolate, std::string_view name) {
  bool ascii = true;
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return OneByteString(isolate, name.data(), name.size());
  return String::NewFromUtf8(isolate, name.data(), v8::NewStringType::kNormal,
                             static_cast<int>(name.size()))
      .ToLocalChecked();
}

// parse(source) -> [Set of export names, array of re-export specifiers]. A
// missing source or one the lexer refuses gives the empty pair.
void Parse(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Set> exports = Set::New(isolate);
  Local<Array> reexports = Array::New(isolate);
  if (args.Length() > 0 && !args[0]->IsNullOrUndefined()) {
    CHECK(args[0]->IsString());
    Utf8Value source(isolate, args[0]);
    std::optional<lexer::lexer_analysis> analysis =
        lexer::parse_commonjs(source.ToStringView());
    if (analysis) {
      for (const lexer::export_entry& entry : analysis->exports) {
        if (exports->Add(context, NameToString(isolate, entry.name)).IsEmpty())
          return;
      }
      uint32_t index = 0;
      for (const lexer::export_entry& entry : analysis->reexports) {
        if (reexports
                ->Set(context, index++, NameToString(isolate, entry.name))
                .IsNothing())
          return;
      }
    }
  }
  Local<Value> pair[] = {exports, reexports};
  args.GetReturnValue().Set(Array::New(isolate, pair, 2));
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethodNoSideEffect(context, target, "parse", Parse);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(Parse);
}

}  // namespace
}  // namespace cjs_lexer

VORN_BINDING_CONTEXT_AWARE_INTERNAL(cjs_lexer, cjs_lexer::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(cjs_lexer,
                                cjs_lexer::RegisterExternalReferences)

}  // namespace vorn
