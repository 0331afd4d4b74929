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

v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    v8::Local<v8::Function> callback, int argc, v8::Local<v8::Value>* argv) {
  v8::Isolate* isolate = env_->isolate();
  // Restores the caller's frame on every way out, a throw included.
  async_context_frame::Scope frame_scope(isolate,
                                         context_frame_.Get(isolate));
  return vorn::MakeCallback(isolate, get_resource(), callback, argc, argv,
                            async_context_);
}

v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    const char* method, int argc, v8::Local<v8::Value>* argv) {
  v8::Isolate* isolate = env_->isolate();
  async_context_frame::Scope frame_scope(isolate,
                                         context_frame_.Get(isolate));
  return vorn::MakeCallback(isolate, get_resource(), method, argc, argv,
                            async_context_);
}

v8::MaybeLocal<v8::Value> AsyncResource::MakeCallback(
    v8::Local<v8::String> method, int argc, v8::Local<v8::Value>* argv) {
  v8::Isolate* isolate = env_->isolate();
  async_context_frame::Scope frame_scope(isolate,
                                         context_frame_.Get(isolate));
  return vorn::MakeCallback(isolate, get_resource(), method, argc, argv,
                            async_context_);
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
