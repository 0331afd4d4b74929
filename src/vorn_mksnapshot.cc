// The "mksnapshot" binding: the script side's handle on snapshot building.
// "Is building snapshot" reads 1 while a snapshot's entry script runs, at
// build time and again when a process starts from the snapshot; the hooks
// are stored on the principal realm for the native side to run.
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace vorn {
namespace mksnapshot {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Value;

namespace {

constexpr char kAnonymousMainPath[] = "__vorn_anonymous_main";

void CompileSerializeMain(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Local<String> filename = args[0].As<String>();
  Local<String> source = args[1].As<String>();
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  ScriptOrigin origin(filename, 0, 0, true);
  Local<String> parameters[] = {
      FIXED_ONE_BYTE_STRING(isolate, "require"),
      FIXED_ONE_BYTE_STRING(isolate, "__filename"),
      FIXED_ONE_BYTE_STRING(isolate, "__dirname"),
  };
  ScriptCompiler::Source script_source(source, origin);
  Local<Function> fn;
  if (ScriptCompiler::CompileFunction(context, &script_source,
                                      arraysize(parameters), parameters, 0,
                                      nullptr)
          .ToLocal(&fn)) {
    args.GetReturnValue().Set(fn);
  }
}

void SetSerializeCallback(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args)->env()->principal_realm();
  CHECK(realm->snapshot_serialize_callback().IsEmpty());
  CHECK(args[0]->IsFunction());
  realm->set_snapshot_serialize_callback(args[0].As<Function>());
}

void SetDeserializeCallback(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args)->env()->principal_realm();
  CHECK(realm->snapshot_deserialize_callback().IsEmpty());
  CHECK(args[0]->IsFunction());
  realm->set_snapshot_deserialize_callback(args[0].As<Function>());
}

void SetDeserializeMainFunction(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args)->env()->principal_realm();
  CHECK(realm->snapshot_deserialize_main().IsEmpty());
  CHECK(args[0]->IsFunction());
  realm->set_snapshot_deserialize_main(args[0].As<Function>());
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  // runEmbedderPreload is not offered: no embedder of this runtime can
  // register a preload callback yet.
  SetMethod(context, target, "compileSerializeMain", CompileSerializeMain);
  SetMethod(context, target, "setSerializeCallback", SetSerializeCallback);
  SetMethod(context, target, "setDeserializeCallback", SetDeserializeCallback);
  SetMethod(context, target, "setDeserializeMainFunction",
            SetDeserializeMainFunction);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "anonymousMainPath"),
            FIXED_ONE_BYTE_STRING(isolate, kAnonymousMainPath))
      .Check();

  // A view of the environment's own byte: a start from a snapshot clears
  // it once the entry script has run again.
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "isBuildingSnapshotBuffer"),
            env->is_building_snapshot_buffer().GetJSArray())
      .Check();
}

}  // namespace
}  // namespace mksnapshot

VORN_BINDING_CONTEXT_AWARE_INTERNAL(mksnapshot, mksnapshot::Initialize)

}  // namespace vorn
