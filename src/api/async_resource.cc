// Embedder-made asynchronous resources: one init event at construction,
// one destroy event at destruction, callbacks under the resource's ids and
// the async context frame that was current when it was made.
#include "async_context_frame.h"
#include "env-inl.h"
#include "vorn.h"
#include "vorn_internals.h"

namespace vorn {

AsyncResource::AsyncResource(v8::Isolate* isolate,
                             v8::Local<v8::Object> resource,
                             std::string_view name,
                             async_id trigger_async_id)
    : env_(Environment::GetCurrent(isolate)) {
  if (!resource.IsEmpty()) resource_.Reset(isolate, resource);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Value> frame = async_context_frame::current(isolate);
  if (!frame.IsEmpty()) context_frame_.Reset(isolate, frame);
  CHECK_NOT_NULL(env_);
  async_context_ = EmitAsyncInit(isolate, resource, name, trigger_async_id);
}

AsyncResource::AsyncResource(v8::Isolate* isolate,
                             v8::Local<v8::Object> resource, const char* name,
                             async_id trigger_async_id)
    : AsyncResource(isolate, resource, std::string_view(name),
                    trigger_async_id) {}

AsyncResource::~AsyncResource() {
  CHECK_NOT_NULL(env_);
  EmitAsyncDestroy(env_, async_context_);
  context_frame_.Reset();
  resource_.Reset();
}

// The callback runs in the frame saved at construction: the inner callback
// scope installs it (the public MakeCallback would install undefined and so
// lose it), and the outer frame scope restores the caller's frame on every
// way out, a throw included.
v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv) {
  v8::Isolate* isolate = env_->isolate();
  v8::Local<v8::Value> frame = context_frame_.Get(isolate);
  async_context_frame::Scope frame_scope(isolate, frame);
  return InternalMakeCallback(isolate, get_resource(), callback, argc, argv,
                              async_context_, frame);
}

v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    const char* method, int argc, v8::Local<v8::Value>* argv) {
  v8::Local<v8::String> method_string;
  if (!v8::String::NewFromUtf8(env_->isolate(), method)
           .ToLocal(&method_string)) {
    return {};
  }
  return MakeCallback(method_string, argc, argv);
}

v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    v8::Local<v8::String> method, int argc, v8::Local<v8::Value>* argv) {
  v8::Isolate* isolate = env_->isolate();
  // Reading the property may itself run script.
  if (!env_->can_call_into_js()) return {};
  v8::Local<v8::Value> callback;
  if (!get_resource()->Get(isolate->GetCurrentContext(), method)
           .ToLocal(&callback)) {
    return {};
  }
  if (!callback->IsFunction()) return v8::Undefined(isolate);
  return MakeCallback(callback.As<v8::Function>(), argc, argv);
}

v8::Local<v8::Object> AsyncResource::get_resource() {
  return resource_.Get(env_->isolate());
}

async_id AsyncResource::get_async_id() const {
  return async_context_.async_id;
}

async_id AsyncResource::get_trigger_async_id() const {
  return async_context_.trigger_async_id;
}

AsyncResource::CallbackScope::CallbackScope(AsyncResource* res)
    : vorn::CallbackScope(res->env_, res->get_resource(),
                          res->async_context_) {}

}  // namespace vorn
