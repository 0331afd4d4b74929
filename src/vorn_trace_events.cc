// The "trace_events" binding. This build has no trace agent: no category
// is ever enabled, so the enabled-categories text is absent, every
// category's flag byte reads 0 and script trace calls record nothing.
// CategorySet is not offered: the trace_events module refuses to run
// without tracing support before it would construct one.
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_realm.h"

namespace vorn {

using v8::ArrayBuffer;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::Uint8Array;
using v8::Value;

namespace {

void GetEnabledCategories(const FunctionCallbackInfo<Value>& args) {
  // No agent, no categories: undefined, as for an empty list.
  args.GetReturnValue().SetUndefined();
}

void SetTraceCategoryStateUpdateHandler(
    const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  CHECK(args[0]->IsFunction());
  realm->env()->principal_realm()->set_trace_category_state_function(
      args[0].As<Function>());
}

void GetCategoryEnabledBuffer(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  // Without a controller every group shares the zero flag, which never
  // changes: a fresh zeroed byte reads the same.
  Local<ArrayBuffer> buffer = ArrayBuffer::New(args.GetIsolate(), 1);
  args.GetReturnValue().Set(Uint8Array::New(buffer, 0, 1));
}

void IsTraceCategoryEnabled(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(false);
}

void Trace(const FunctionCallbackInfo<Value>& /*args*/) {
  // Every category is disabled: the event is dropped, as a disabled
  // category's events are.
}

void Initialize(Local<Object> target, Local<Value> /*unused*/,
                Local<Context> context, void* /*priv*/) {
  v8::Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "getEnabledCategories", GetEnabledCategories);
  SetMethod(context, target, "setTraceCategoryStateUpdateHandler",
            SetTraceCategoryStateUpdateHandler);
  SetMethod(context, target, "getCategoryEnabledBuffer",
            GetCategoryEnabledBuffer);
  SetMethodNoSideEffect(context, target, "isTraceCategoryEnabled",
                        IsTraceCategoryEnabled);
  SetMethod(context, target, "trace", Trace);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "usePerfetto"),
            v8::False(isolate))
      .Check();
}

}  // namespace

VORN_BINDING_CONTEXT_AWARE_INTERNAL(trace_events, Initialize)

}  // namespace vorn
