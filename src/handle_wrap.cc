/*
 * Ties the life of a wrapper to the libuv handle it stands for. An open wrapper sits in the
 * environment's handle list; Close asks libuv to close the handle and sets kClosing, and libuv
 * later calls the static OnClose, which sets kClosed, runs the subclass hook, leaves the list and
 * calls the script's callback. Garbage collection takes the same road unless the handle is already
 * closed.
 */
#include "handle_wrap.h"

#include "base_object-inl.h"
#include "env-inl.h"

namespace vorn {

HandleWrap::HandleWrap(Environment* env, v8::Local<v8::Object> object,
                       uv_handle_t* handle, AsyncWrap::ProviderType provider)
    : AsyncWrap(env, object, provider), handle_(handle) {
  // The static OnClose finds the wrapper through this field, so nothing else may overwrite it.
  handle_->data = this;
  env->handle_wrap_queue()->PushBack(this);
}

void HandleWrap::MarkAsInitialized() {
  env()->handle_wrap_queue()->PushBack(this);
  state_ = kInitialized;
}

// The kClosed state also makes Close do nothing and lets OnGCCollect delete the wrapper directly,
// as no open handle has to be closed first.
void HandleWrap::MarkAsUninitialized() {
  HandleWrapBase::Remove();
  state_ = kClosed;
}

void HandleWrap::Close(v8::Local<v8::Value> close_callback) {
  if (state_ != kInitialized) return;
  uv_close(handle_, OnClose);
  state_ = kClosing;

  if (!close_callback.IsEmpty() && close_callback->IsFunction() &&
      !persistent().IsEmpty()) {
    // Setting this after uv_close is early enough, because libuv runs the close callback in a
    // later phase of the loop, not inside the call.
    object()
        ->Set(env()->context(), env()->isolate_data()->handle_onclose_symbol(), close_callback)
        .Check();
  }
}

int HandleWrap::CloseReset(v8::Local<v8::Value> close_callback) {
  if (state_ != kInitialized) return 0;
  CHECK_EQ(handle_->type, UV_TCP);
  int err = uv_tcp_close_reset(reinterpret_cast<uv_tcp_t*>(handle_), OnClose);
  if (err != 0) return err;
  state_ = kClosing;
  if (!close_callback.IsEmpty() && close_callback->IsFunction() &&
      !persistent().IsEmpty()) {
    object()
        ->Set(env()->context(), env()->isolate_data()->handle_onclose_symbol(),
              close_callback)
        .Check();
  }
  return 0;
}

void HandleWrap::OnClose(uv_handle_t* handle) {
  CHECK_NOT_NULL(handle->data);
  // Holds the wrapper through the hook and the callback, either of which could drop the last other
  // reference.
  BaseObjectPtr<HandleWrap> wrap{static_cast<HandleWrap*>(handle->data)};
  wrap->Detach();

  Environment* env = wrap->env();
  v8::HandleScope scope(env->isolate());
  v8::Context::Scope context_scope(env->context());

  CHECK_EQ(wrap->state_, kClosing);
  wrap->state_ = kClosed;
  wrap->OnClose();
  wrap->HandleWrapBase::Remove();

  if (!wrap->persistent().IsEmpty()) {
    v8::Local<v8::Object> object = wrap->object();
    v8::Local<v8::Symbol> symbol = env->isolate_data()->handle_onclose_symbol();
    bool has = false;
    if (object->Has(env->context(), symbol).To(&has) && has) {
      v8::Local<v8::Value> callback;
      if (object->Get(env->context(), symbol).ToLocal(&callback) &&
          callback->IsFunction()) {
        wrap->MakeCallback(callback.As<v8::Function>(), 0, nullptr);
      }
    }
  }
}

bool HandleWrap::IsNotIndicativeOfMemoryLeakAtExit() const {
  // Only a live wrapper that is strongly held, with a referenced and active handle, can point to a
  // leak.
  return IsWeakOrDetached() || !HandleWrap::IsAlive(this) ||
         uv_has_ref(handle_) == 0 || uv_is_active(handle_) == 0;
}

// libuv may still be using the handle, so only a closed wrapper is deleted at once. In kClosing
// the Close call below does nothing, and the pending completion finishes the work.
void HandleWrap::OnGCCollect() {
  if (state_ == kClosed) {
    delete this;
    return;
  }
  // Deleted by the close completion.
  Close();
}

namespace {

HandleWrap* Unwrap(const v8::FunctionCallbackInfo<v8::Value>& args) {
  return BaseObject::FromJSObject<HandleWrap>(args.This());
}

}  // namespace

void HandleWrap::Close(const v8::FunctionCallbackInfo<v8::Value>& args) {
  HandleWrap* wrap = Unwrap(args);
  if (wrap == nullptr) return;
  wrap->Close(args[0]);
}

void HandleWrap::Ref(const v8::FunctionCallbackInfo<v8::Value>& args) {
  HandleWrap* wrap = Unwrap(args);
  // IsAlive also covers a null wrapper, and it still accepts one that is closing.
  if (IsAlive(wrap)) uv_ref(wrap->GetHandle());
}

void HandleWrap::Unref(const v8::FunctionCallbackInfo<v8::Value>& args) {
  HandleWrap* wrap = Unwrap(args);
  if (IsAlive(wrap)) uv_unref(wrap->GetHandle());
}

void HandleWrap::HasRef(const v8::FunctionCallbackInfo<v8::Value>& args) {
  HandleWrap* wrap = Unwrap(args);
  if (wrap == nullptr) return;
  args.GetReturnValue().Set(HasRef(wrap));
}

v8::Local<v8::FunctionTemplate> HandleWrap::GetConstructorTemplate(
    Environment* env) {
  return GetConstructorTemplate(env->isolate_data());
}

v8::Local<v8::FunctionTemplate> HandleWrap::GetConstructorTemplate(
    IsolateData* isolate_data) {
  v8::Local<v8::FunctionTemplate> tmpl = isolate_data->handle_wrap_ctor_template();
  // Built once per IsolateData and then shared, so the templates that inherit from it have one
  // common parent.
  if (tmpl.IsEmpty()) {
    v8::Isolate* isolate = isolate_data->isolate();
    tmpl = NewFunctionTemplate(isolate, nullptr);
    tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "HandleWrap"));
    tmpl->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
    SetProtoMethod(isolate, tmpl, "close", HandleWrap::Close);
    SetProtoMethodNoSideEffect(isolate, tmpl, "hasRef", HandleWrap::HasRef);
    SetProtoMethod(isolate, tmpl, "ref", HandleWrap::Ref);
    SetProtoMethod(isolate, tmpl, "unref", HandleWrap::Unref);
    isolate_data->set_handle_wrap_ctor_template(tmpl);
  }
  return tmpl;
}

}  // namespace vorn
