// The Network domain: a front end follows the HTTP traffic that scripts
// make. The built-in instrumentation reports each step as a script-side
// notification; the agent checks it, keeps the bodies in the session's
// request buffer and sends the event to the session's front end.
#ifndef VORN_SRC_INSPECTOR_NETWORK_INSPECTOR_H_
#define VORN_SRC_INSPECTOR_NETWORK_INSPECTOR_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "inspector/network_requests_buffer.h"
#include "inspector/network_resource_manager.h"
#include "inspector/protocol/dispatcher.h"
#include "v8.h"

namespace vorn {
class Environment;
}

namespace vorn::inspector {

// NetworkAgent keeps a pointer to this class, whose definition comes later because it owns an
// agent.
class NetworkInspector;

class NetworkAgent {
 public:
  // As a RequestsBuffer total this has room for 20 entries filled to kDefaultResourceLimit (20 * 5
  // MiB = 100 MiB). Eviction starts only above the limit, so one more byte pushes out the oldest
  // entry.
  static constexpr size_t kDefaultTotalLimit = 100 * 1024 * 1024;
  // A RequestEntry shares this allowance between both bodies: after a 3 MiB request body, a 3 MiB
  // response chunk is dropped whole, yet a later chunk of up to 2 MiB is still kept.
  static constexpr size_t kDefaultResourceLimit = 5 * 1024 * 1024;

  NetworkAgent(NetworkInspector* inspector, Environment* env,
               std::shared_ptr<NetworkResourceManager> resources);

  void Wire(protocol::UberDispatcher* dispatcher);
  void emitNotification(v8::Local<v8::Context> context, std::string_view method,
                        v8::Local<v8::Object> params);

  // Commands (the answer, and the result fields on success).
  protocol::DispatchResponse enable(std::optional<int> max_total, std::optional<int> max_resource);
  protocol::DispatchResponse disable();
  protocol::DispatchResponse getRequestPostData(const std::string& id, std::string* post_data);
  // The flag is needed because body is a string either way, and base64 text can't be told from
  // plain text by looking at it.
  protocol::DispatchResponse getResponseBody(const std::string& id, std::string* body,
                                             bool* base64_encoded);
  protocol::DispatchResponse streamResourceContent(const std::string& id,
                                                   protocol::Binary* buffered);
  // The stream may be left without a value, so test it before use.
  protocol::DispatchResponse loadNetworkResource(const std::string& url, bool* success,
                                                 std::optional<std::string>* stream);

 private:
  using Handler = void (NetworkAgent::*)(v8::Local<v8::Context>, v8::Local<v8::Object>);

  // These handlers share the Handler signature so that a pointer to each can be stored in
  // handlers_.
  void requestWillBeSent(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void responseReceived(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void loadingFailed(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void loadingFinished(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void dataSent(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void dataReceived(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void webSocketCreated(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void webSocketClosed(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void webSocketHandshakeResponseReceived(v8::Local<v8::Context> context,
                                          v8::Local<v8::Object> params);

  // Takes ownership of params, so the caller must not use them after the call.
  void SendEvent(const char* event, std::unique_ptr<protocol::DictionaryValue> params);

  // Not owned: the inspector must outlive the agent.
  NetworkInspector* inspector_;
  Environment* env_;
  protocol::FrontendChannel* channel_ = nullptr;
  // The keys are views, so the text behind them must outlive the map; a key made from a temporary
  // string would dangle.
  std::unordered_map<std::string_view, Handler> handlers_;
  std::shared_ptr<NetworkResourceManager> network_resource_manager_;
  size_t resource_limit_ = kDefaultResourceLimit;
  // The total limit is fixed when a buffer is built, so changing it takes a new buffer. Release
  // any Ref before replacing this one, since its destructor calls back into the buffer.
  std::unique_ptr<RequestsBuffer> requests_;
};

class NetworkInspector {
 public:
  NetworkInspector(Environment* env, std::shared_ptr<NetworkResourceManager> resources);

  void Wire(protocol::UberDispatcher* dispatcher) { agent_->Wire(dispatcher); }
  // The match is exact and case-sensitive: "network" gives false.
  bool canEmit(std::string_view domain) const { return domain == "Network"; }
  void emitNotification(v8::Local<v8::Context> context, std::string_view domain,
                        std::string_view method, v8::Local<v8::Object> params);
  void Enable();
  void Disable();
  bool enabled() const { return enabled_; }

 private:
  bool enabled_ = false;
  Environment* env_;
  std::unique_ptr<NetworkAgent> agent_;
};

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_NETWORK_INSPECTOR_H_
