// What TCP sockets and local-domain pipes share: a listening handle
// accepts connections into new wrapper objects ("onconnection"), and a
// connect request completes with the readable and writable flags
// ("oncomplete").
#ifndef SRC_CONNECTION_WRAP_H_
#define SRC_CONNECTION_WRAP_H_

#include "async_context_frame.h"
#include "env-inl.h"
#include "req_wrap.h"
#include "stream_wrap.h"

namespace vorn {

// The "connect" span of TCP and pipe connects in "vorn.net.native",
// identified by the connect request: begun where the connect starts, ended
// with its status on completion.
bool NetConnectTraced();
void TraceNetConnectBegin(const void* req_wrap, const char* name1,
                          const char* value1, const char* name2,
                          const char* value2, int64_t port = -1);
void TraceNetConnectEnd(const void* req_wrap, int status);

class ConnectWrap : public ReqWrap<uv_connect_t> {
 public:
  ConnectWrap(Environment* env, v8::Local<v8::Object> req_wrap_obj,
              AsyncWrap::ProviderType provider)
      : ReqWrap(env, req_wrap_obj, provider) {}

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "ConnectWrap"; }
  size_t SelfSize() const override { return sizeof(*this); }
};

template <typename WrapType, typename UVType>
class ConnectionWrap : public LibuvStreamWrap {
 public:
  static void OnConnection(uv_stream_t* handle, int status);
  static void AfterConnect(uv_connect_t* req, int status);

  UVType* uv_handle() { return &handle_; }

 protected:
  ConnectionWrap(Environment* env, v8::Local<v8::Object> object,
                 AsyncWrap::ProviderType provider)
      : LibuvStreamWrap(env, object,
                        reinterpret_cast<uv_stream_t*>(&handle_), provider) {}

  UVType handle_;
};

template <typename WrapType, typename UVType>
void ConnectionWrap<WrapType, UVType>::OnConnection(uv_stream_t* handle,
                                                    int status) {
  WrapType* wrap_data = static_cast<WrapType*>(handle->data);
  CHECK_NOT_NULL(wrap_data);
  CHECK_EQ(&wrap_data->handle_, reinterpret_cast<UVType*>(handle));

  Environment* env = wrap_data->env();
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  CHECK(!wrap_data->persistent().IsEmpty());

  // An accepted socket belongs to the async context of its server.
  async_context_frame::Scope frame_scope(env->isolate(),
                                         wrap_data->context_frame());
  v8::Local<v8::Value> client_handle = v8::Undefined(env->isolate());
  if (status == 0) {
    v8::Local<v8::Object> client_obj;
    if (!WrapType::Instantiate(env, wrap_data, WrapType::SOCKET)
             .ToLocal(&client_obj))
      return;
    WrapType* wrap = BaseObject::FromJSObject<WrapType>(client_obj);
    if (wrap == nullptr) return;
    uv_stream_t* client = reinterpret_cast<uv_stream_t*>(&wrap->handle_);
    // A connection the peer already gave up is dropped without a word.
    if (uv_accept(handle, client)) return;
    client_handle = client_obj;
  }
  v8::Local<v8::Value> argv[] = {v8::Integer::New(env->isolate(), status),
                                 client_handle};
  wrap_data->MakeCallback(env->isolate_data()->onconnection_string(),
                          arraysize(argv), argv);
}

template <typename WrapType, typename UVType>
void ConnectionWrap<WrapType, UVType>::AfterConnect(uv_connect_t* req,
                                                    int status) {
  BaseObjectPtr<ConnectWrap> req_wrap{
      static_cast<ConnectWrap*>(static_cast<ReqWrap<uv_connect_t>*>(req->data))};
  CHECK(req_wrap);
  WrapType* wrap = static_cast<WrapType*>(req->handle->data);
  CHECK_EQ(req_wrap->env(), wrap->env());
  Environment* env = wrap->env();

  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  CHECK(!req_wrap->persistent().IsEmpty());
  CHECK(!wrap->persistent().IsEmpty());
  if (NetConnectTraced()) TraceNetConnectEnd(req_wrap.get(), status);

  bool readable = false;
  bool writable = false;
  if (status == 0) {
    readable = uv_is_readable(req->handle) != 0;
    writable = uv_is_writable(req->handle) != 0;
  }
  v8::Local<v8::Value> argv[] = {
      v8::Integer::New(env->isolate(), status), wrap->object(),
      req_wrap->object(), v8::Boolean::New(env->isolate(), readable),
      v8::Boolean::New(env->isolate(), writable)};
  req_wrap->MakeCallback(env->isolate_data()->oncomplete_string(),
                         arraysize(argv), argv);
  // The request dies with the last strong pointer, when this returns.
  req_wrap->Detach();
}

}  // namespace vorn

#endif  // SRC_CONNECTION_WRAP_H_
