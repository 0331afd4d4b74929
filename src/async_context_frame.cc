/*
 * Reads, replaces and restores the frame that the engine keeps in one slot per isolate. Native
 * code goes through current, set and exchange, and Scope pairs an exchange on entry with a set on
 * exit, so scopes must end in the reverse of the order they began. Scripts get the engine's own
 * accessors to the same slot, which do not pass through the option test in set.
 */
#include "async_context_frame.h"

#include "env-inl.h"
#include "vorn_binding.h"

namespace vorn {
namespace async_context_frame {

v8::Local<v8::Value> current(v8::Isolate* isolate) {
  return isolate->GetContinuationPreservedEmbedderData();
}

void set(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  Environment* env = Environment::GetCurrent(isolate);
  // Read afresh on every call: the option decides at the time of the call.
  if (env != nullptr && env->options()->async_context_frame) {
    isolate->SetContinuationPreservedEmbedderData(
        value.IsEmpty() ? v8::Undefined(isolate).As<v8::Value>() : value);
  }
}

v8::Local<v8::Value> exchange(v8::Isolate* isolate,
                              v8::Local<v8::Value> value) {
  v8::Local<v8::Value> prior = current(isolate);
  set(isolate, value);
  return prior;
}

Scope::Scope(v8::Isolate* isolate, v8::Local<v8::Value> frame)
    : isolate_(isolate) {
  v8::Local<v8::Value> prior = exchange(isolate, frame);
  if (!prior.IsEmpty()) prev_frame_.Reset(isolate, prior);
}

Scope::~Scope() {
  // The restored frame needs a handle, and the destructor may run where no handle scope is open.
  // An empty prev_frame_ reaches set as an empty handle and is stored as undefined.
  v8::HandleScope handle_scope(isolate_);
  set(isolate_, prev_frame_.Get(isolate_));
  prev_frame_.Reset();
}

void CreatePerContextProperties(v8::Local<v8::Object> target,
                                v8::Local<v8::Value> unused,
                                v8::Local<v8::Context> context, void* priv) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> extras = context->GetExtrasBindingObject();
  for (const char* name : {"getContinuationPreservedEmbedderData",
                           "setContinuationPreservedEmbedderData"}) {
    v8::Local<v8::String> key = OneByteString(isolate, name);
    v8::Local<v8::Value> fn = extras->Get(context, key).ToLocalChecked();
    CHECK(target->Set(context, key, fn).FromJust());
  }
}

}  // namespace async_context_frame

VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    async_context_frame, async_context_frame::CreatePerContextProperties)

}  // namespace vorn
