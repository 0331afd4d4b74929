// Dispatching protocol commands to the runtime's own domains: the parsed
// message, the answers and events, one dispatcher per domain (a table of
// commands) and the session-wide dispatcher that picks the domain.
#ifndef VORN_SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_
#define VORN_SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inspector/protocol/values.h"

namespace vorn::inspector::protocol {

class DispatchResponse {
 public:
  enum Code {
    kSuccess = 1,
    kFallThrough = 2,
    kParseError = -32700,
    kInvalidRequest = -32600,
    kMethodNotFound = -32601,
    kInvalidParams = -32602,
    kInternalError = -32603,
    kServerError = -32000,
    kSessionNotFound = -32001,
  };

  static DispatchResponse Success() { return DispatchResponse(kSuccess, ""); }
  static DispatchResponse FallThrough() { return DispatchResponse(kFallThrough, ""); }
  static DispatchResponse ParseError(String message) { return {kParseError, std::move(message)}; }
  static DispatchResponse InvalidRequest(String message) {
    return {kInvalidRequest, std::move(message)};
  }
  static DispatchResponse MethodNotFound(String message) {
    return {kMethodNotFound, std::move(message)};
  }
  static DispatchResponse InvalidParams(String message) {
    return {kInvalidParams, std::move(message)};
  }
  static DispatchResponse InternalError() { return {kInternalError, "Internal error"}; }
  static DispatchResponse ServerError(String message) { return {kServerError, std::move(message)}; }
  static DispatchResponse SessionNotFound(String message) {
    return {kSessionNotFound, std::move(message)};
  }

  int code() const { return code_; }
  const String& message() const { return message_; }
  bool IsSuccess() const { return code_ == kSuccess; }
  bool IsFallThrough() const { return code_ == kFallThrough; }
  bool IsError() const { return code_ < 1; }

  DispatchResponse(int code, String message) : code_(code), message_(std::move(message)) {}

 private:
  int code_;
  String message_;
};

// Where a session's answers and events go. Messages are CBOR
// (Serializable); ToJSON gives their text.
class FrontendChannel {
 public:
  virtual ~FrontendChannel() = default;
  virtual void SendProtocolResponse(int call_id, std::unique_ptr<Serializable> message) = 0;
  virtual void SendProtocolNotification(std::unique_ptr<Serializable> message) = 0;
  // A command a domain left to someone else (the whole message as received).
  virtual void FallThrough(int call_id, std::string_view method,
                           std::span<const uint8_t> message) = 0;
  virtual void FlushProtocolNotifications() = 0;
};

String ToJSON(const Serializable& message);

// One incoming message, JSON text or CBOR, checked for the shape every
// command has: an object with an integer "id", a string "method" and, when
// present, an object "params".
class Dispatchable {
 public:
  explicit Dispatchable(std::span<const uint8_t> message);

  // Success, or the parse error / invalid request to answer with.
  const DispatchResponse& status() const { return status_; }
  bool ok() const { return status_.IsSuccess(); }
  bool HasCallId() const { return has_call_id_; }
  int CallId() const { return call_id_; }
  const String& Method() const { return method_; }
  const String& SessionId() const { return session_id_; }
  // Null when the message carried no params.
  const DictionaryValue* Params() const { return params_; }
  std::span<const uint8_t> Serialized() const { return message_; }

 private:
  std::span<const uint8_t> message_;
  std::unique_ptr<Value> root_;
  DispatchResponse status_ = DispatchResponse::Success();
  bool has_call_id_ = false;
  int call_id_ = 0;
  String method_;
  String session_id_;
  const DictionaryValue* params_ = nullptr;
};

std::unique_ptr<Serializable> CreateResponse(int call_id, std::unique_ptr<DictionaryValue> result);
std::unique_ptr<Serializable> CreateErrorResponse(int call_id, const DispatchResponse& response,
                                                  const String& data = String());
// An error for a message that had no usable id.
std::unique_ptr<Serializable> CreateErrorNotification(const DispatchResponse& response);
std::unique_ptr<Serializable> CreateNotification(std::string_view method,
                                                 std::unique_ptr<DictionaryValue> params = nullptr);

// Reads a command's parameters by name; the first failure is kept (its
// field and what was expected), and later reads give defaults.
class Params {
 public:
  explicit Params(const DictionaryValue* params) : params_(params) { errors_.Push("params"); }

  String GetString(const char* name);
  std::optional<String> GetOptionalString(const char* name);
  int GetInteger(const char* name);
  std::optional<int> GetOptionalInteger(const char* name);
  double GetNumber(const char* name);
  std::optional<double> GetOptionalNumber(const char* name);
  bool GetBoolean(const char* name);
  std::optional<bool> GetOptionalBoolean(const char* name);
  std::unique_ptr<DictionaryValue> GetObject(const char* name);
  std::unique_ptr<DictionaryValue> GetOptionalObject(const char* name);
  std::unique_ptr<ListValue> GetArray(const char* name);
  std::unique_ptr<ListValue> GetOptionalArray(const char* name);

  bool failed() const { return errors_.HasErrors(); }
  // The invalid-parameters answer for the first failure.
  DispatchResponse Invalid() const { return DispatchResponse::InvalidParams("Invalid parameters"); }
  const String& error() const { return errors_.Errors(); }

 private:
  // The named field, or null (a missing mandatory one is recorded).
  Value* Field(const char* name, bool optional);
  void Expected(const char* name, const char* what, Value* value);

  const DictionaryValue* params_;
  ErrorSupport errors_;
};

// One domain's commands. A command reads its parameters (through Params),
// returns early with params.Invalid() when params.failed(), else does its
// work, fills `result` and returns a response.
class DomainDispatcher {
 public:
  using Command = std::function<DispatchResponse(Params& params, DictionaryValue* result)>;
  using Handler = std::function<void(const Dispatchable&)>;

  DomainDispatcher(std::string domain, FrontendChannel* channel)
      : domain_(std::move(domain)), channel_(channel),
        alive_(std::make_shared<bool>(true)) {}
  virtual ~DomainDispatcher() { *alive_ = false; }

  void AddCommand(std::string name, Command command);
  // The command's handler, or an empty function (names match byte for
  // byte).
  Handler Dispatch(std::string_view command);
  const std::string& domain() const { return domain_; }
  std::vector<std::string> CommandNames() const;

  // Events of this domain ("<domain>.<event>"); dropped without a channel.
  void SendEvent(std::string_view event, std::unique_ptr<DictionaryValue> params = nullptr);
  void Flush();
  FrontendChannel* channel() const { return channel_; }

 private:
  void Run(const Command& command, std::string_view name, const Dispatchable& message);

  std::string domain_;
  FrontendChannel* channel_;
  std::vector<std::pair<std::string, Command>> commands_;  // sorted by name
  std::shared_ptr<bool> alive_;
};

// A session's dispatcher over its domains.
class UberDispatcher {
 public:
  explicit UberDispatcher(FrontendChannel* channel) : channel_(channel) {}

  class DispatchResult {
   public:
    DispatchResult(bool found, std::function<void()> run)
        : found_(found), run_(std::move(run)) {}
    bool MethodFound() const { return found_; }
    // Runs the command, or answers that the method wasn't found.
    void Run() { if (run_) run_(); }

   private:
    bool found_;
    std::function<void()> run_;
  };

  void WireBackend(std::unique_ptr<DomainDispatcher> dispatcher);
  DispatchResult Dispatch(const Dispatchable& message) const;
  FrontendChannel* channel() const { return channel_; }
  // "Domain.command" for every command served, in domain order.
  std::vector<std::string> Methods() const;

 private:
  FrontendChannel* channel_;
  std::vector<std::unique_ptr<DomainDispatcher>> domains_;
};

}  // namespace vorn::inspector::protocol

#endif  // VORN_SRC_INSPECTOR_PROTOCOL_DISPATCHER_H_
