/*
 * Turns an incoming message into a command call and its outcome into an answer. Dispatchable
 * parses and checks the message, UberDispatcher picks the domain by the text before the first dot,
 * and DomainDispatcher finds the command and runs it with a Params reader and an empty result.
 * Lookup and execution are separate steps: Dispatch returns something to run, and nothing is
 * executed or sent until then. Answers and events leave through the FrontendChannel, which may be
 * null; then they are dropped. The message, its buffer and the dispatchers must stay alive until
 * the run is over.
 */
#include "inspector/protocol/dispatcher.h"

#include <algorithm>

namespace vorn::inspector::protocol {

String ToJSON(const Serializable& message) {
  std::vector<uint8_t> bytes = message.Serialize();
  String json;
  // Bytes that do not decode still yield a valid JSON object.
  if (!cbor::ToJSON(bytes, &json)) json = "{}";
  return json;
}

// Checks stop at the first failure, which stays in status_. The message bytes are kept as a span,
// not copied, so the caller's buffer must outlive this object.
Dispatchable::Dispatchable(std::span<const uint8_t> message) : message_(message) {
  if (cbor::IsCBORMessage(message))
    root_ = Value::parseBinary(message.data(), message.size());
  else
    root_ = json::Parse(message.data(), message.size());
  if (root_ == nullptr) {
    status_ = DispatchResponse::ParseError("Message must be valid JSON");
    return;
  }
  DictionaryValue* object = DictionaryValue::cast(root_.get());
  if (object == nullptr) {
    status_ = DispatchResponse::InvalidRequest("Message must be an object");
    return;
  }
  // Read before the method and the params, so that a failure in either can still be answered under
  // the caller's id; HasCallId tells whether there is one.
  has_call_id_ = object->getInteger("id", &call_id_);
  if (!has_call_id_) {
    status_ = DispatchResponse::InvalidRequest("Message must have integer 'id' property");
    return;
  }
  if (!object->getString("method", &method_)) {
    status_ = DispatchResponse::InvalidRequest("Message must have string 'method' property");
    return;
  }
  // Optional, so the result of the read is not checked.
  object->getString("sessionId", &session_id_);
  Value* params = object->get("params");
  // An explicit null counts as no params. Otherwise params_ points into the tree that root_ owns
  // and lives only as long as this object.
  if (params != nullptr && !params->isNull()) {
    params_ = DictionaryValue::cast(params);
    if (params_ == nullptr) {
      status_ = DispatchResponse::InvalidParams("Invalid parameters");
      return;
    }
  }
}

std::unique_ptr<Serializable> CreateResponse(int call_id, std::unique_ptr<DictionaryValue> result) {
  auto message = DictionaryValue::create();
  message->setInteger("id", call_id);
  // The answer carries a result object even when the command has nothing to return.
  message->setObject("result", result != nullptr ? std::move(result) : DictionaryValue::create());
  return message;
}

namespace {
std::unique_ptr<DictionaryValue> ErrorBody(const DispatchResponse& response, const String& data) {
  auto error = DictionaryValue::create();
  error->setInteger("code", response.code());
  error->setString("message", response.message());
  // The data member is left out altogether when there is no detail to report.
  if (!data.empty()) error->setString("data", data);
  return error;
}
}  // namespace

std::unique_ptr<Serializable> CreateErrorResponse(int call_id, const DispatchResponse& response,
                                                  const String& data) {
  auto message = DictionaryValue::create();
  message->setInteger("id", call_id);
  message->setObject("error", ErrorBody(response, data));
  return message;
}

std::unique_ptr<Serializable> CreateErrorNotification(const DispatchResponse& response) {
  auto message = DictionaryValue::create();
  message->setObject("error", ErrorBody(response, String()));
  return message;
}

std::unique_ptr<Serializable> CreateNotification(std::string_view method,
                                                 std::unique_ptr<DictionaryValue> params) {
  auto message = DictionaryValue::create();
  message->setString("method", String(method));
  message->setObject("params", params != nullptr ? std::move(params) : DictionaryValue::create());
  return message;
}

// --- Params ---------------------------------------------------------------

Value* Params::Field(const char* name, bool optional) {
  // After the first failure every read ends here with null and records nothing, which is what
  // keeps the first error. With no params object at all, a mandatory field is reported missing and
  // an optional one is simply absent.
  if (failed()) return nullptr;
  Value* value = params_ != nullptr ? params_->get(name) : nullptr;
  if (value == nullptr && !optional) {
    errors_.Push(name);
    // There is no value to take a position from, hence 0.
    errors_.AddError("BINDINGS: mandatory field missing", 0);
    errors_.Pop();
  }
  return value;
}

// Pushes and pops the field name around the error, so the path reads as params followed by the
// field, and the "params" pushed by the constructor stays in place for the next one. The value
// must not be null, as its position is read.
void Params::Expected(const char* name, const char* what, Value* value) {
  errors_.Push(name);
  errors_.AddError(what, value->position());
  errors_.Pop();
}

// The mandatory readers return a plain value even on failure, so a missing integer looks just like
// a real 0. A command has to check failed() after its reads and before it uses what they gave.
String Params::GetString(const char* name) {
  Value* value = Field(name, false);
  String out;
  if (value != nullptr && !value->asString(&out))
    Expected(name, "BINDINGS: string value expected", value);
  return out;
}

// Nothing comes back both for an absent field and for one of the wrong type, but only the second
// records an error, so failed() tells them apart.
std::optional<String> Params::GetOptionalString(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return std::nullopt;
  String out;
  if (!value->asString(&out)) {
    Expected(name, "BINDINGS: string value expected", value);
    return std::nullopt;
  }
  return out;
}

int Params::GetInteger(const char* name) {
  Value* value = Field(name, false);
  int out = 0;
  if (value != nullptr && !value->asInteger(&out))
    Expected(name, "BINDINGS: int32 value expected", value);
  return out;
}

std::optional<int> Params::GetOptionalInteger(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return std::nullopt;
  int out;
  if (!value->asInteger(&out)) {
    Expected(name, "BINDINGS: int32 value expected", value);
    return std::nullopt;
  }
  return out;
}

double Params::GetNumber(const char* name) {
  Value* value = Field(name, false);
  double out = 0;
  if (value != nullptr && !value->asDouble(&out))
    Expected(name, "BINDINGS: double value expected", value);
  return out;
}

std::optional<double> Params::GetOptionalNumber(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return std::nullopt;
  double out;
  if (!value->asDouble(&out)) {
    Expected(name, "BINDINGS: double value expected", value);
    return std::nullopt;
  }
  return out;
}

bool Params::GetBoolean(const char* name) {
  Value* value = Field(name, false);
  bool out = false;
  if (value != nullptr && !value->asBoolean(&out))
    Expected(name, "BINDINGS: bool value expected", value);
  return out;
}

std::optional<bool> Params::GetOptionalBoolean(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return std::nullopt;
  bool out;
  if (!value->asBoolean(&out)) {
    Expected(name, "BINDINGS: bool value expected", value);
    return std::nullopt;
  }
  return out;
}

std::unique_ptr<DictionaryValue> Params::GetObject(const char* name) {
  Value* value = Field(name, false);
  if (value == nullptr) return nullptr;
  if (DictionaryValue::cast(value) == nullptr) {
    Expected(name, "BINDINGS: dictionary value expected", value);
    return nullptr;
  }
  // Hands out a copy that the command owns and may keep or change without touching the message.
  // The check above has already settled the type, so this cast is not expected to fail.
  return DictionaryValue::cast(value->clone());
}

std::unique_ptr<DictionaryValue> Params::GetOptionalObject(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return nullptr;
  if (DictionaryValue::cast(value) == nullptr) {
    Expected(name, "BINDINGS: dictionary value expected", value);
    return nullptr;
  }
  return DictionaryValue::cast(value->clone());
}

std::unique_ptr<ListValue> Params::GetArray(const char* name) {
  Value* value = Field(name, false);
  if (value == nullptr) return nullptr;
  if (ListValue::cast(value) == nullptr) {
    Expected(name, "BINDINGS: array expected", value);
    return nullptr;
  }
  std::unique_ptr<Value> copy = value->clone();
  // Moves ownership from the Value pointer to a ListValue pointer without another copy; the
  // static_cast relies on the type check above.
  return std::unique_ptr<ListValue>(static_cast<ListValue*>(copy.release()));
}

std::unique_ptr<ListValue> Params::GetOptionalArray(const char* name) {
  Value* value = Field(name, true);
  if (value == nullptr) return nullptr;
  if (ListValue::cast(value) == nullptr) {
    Expected(name, "BINDINGS: array expected", value);
    return nullptr;
  }
  std::unique_ptr<Value> copy = value->clone();
  return std::unique_ptr<ListValue>(static_cast<ListValue*>(copy.release()));
}

// --- DomainDispatcher -------------------------------------------------------

void DomainDispatcher::AddCommand(std::string name, Command command) {
  // Finds the first entry not less than the name. Inserting there keeps the table sorted, which
  // the binary search in Dispatch depends on, and an equal name there has its command replaced, so
  // names stay unique.
  auto at = std::lower_bound(commands_.begin(), commands_.end(), name,
                             [](const auto& entry, const std::string& key) { return entry.first < key; });
  if (at != commands_.end() && at->first == name) {
    at->second = std::move(command);
    return;
  }
  commands_.insert(at, {std::move(name), std::move(command)});
}

DomainDispatcher::Handler DomainDispatcher::Dispatch(std::string_view name) {
  auto at = std::lower_bound(commands_.begin(), commands_.end(), name,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  if (at == commands_.end() || at->first != name) return Handler();
  // The handler keeps this pointer into the table and also `this`, so it may be used only while
  // the dispatcher lives and no command is added after the lookup.
  const Command* command = &at->second;
  // Copied into the handler, because `name` is only a view of the caller's text.
  std::string full = domain_ + "." + std::string(name);
  return [this, command, full](const Dispatchable& message) { Run(*command, full, message); };
}

std::vector<std::string> DomainDispatcher::CommandNames() const {
  std::vector<std::string> names;
  for (const auto& entry : commands_) names.push_back(entry.first);
  return names;
}

void DomainDispatcher::Run(const Command& command, std::string_view name,
                           const Dispatchable& message) {
  Params params(message.Params());
  auto result = DictionaryValue::create();
  // The command may tear the session (and this dispatcher) down.
  std::shared_ptr<bool> alive = alive_;
  FrontendChannel* channel = channel_;
  DispatchResponse response = command(params, result.get());
  // Once the flag is false the dispatcher is gone, so no member may be touched and no answer is
  // sent. The copied shared_ptr keeps the flag itself readable after the destructor has run.
  if (!*alive || channel == nullptr) return;
  if (response.IsFallThrough()) {
    channel->FallThrough(message.CallId(), name, message.Serialized());
    return;
  }
  // The failed field and the reason go into the data member only if the reader itself recorded an
  // error. A command that rejects a well-typed value with InvalidParams is answered by the next
  // branch, without data. A recorded error does not fail the command by itself; the response it
  // returns decides.
  if (response.code() == DispatchResponse::kInvalidParams && params.failed()) {
    channel->SendProtocolResponse(message.CallId(),
                                  CreateErrorResponse(message.CallId(), response, params.error()));
    return;
  }
  // Success and fall-through have the positive codes 1 and 2 and are not errors. Whatever the
  // command had put into the result is discarded here.
  if (response.IsError()) {
    channel->SendProtocolResponse(message.CallId(), CreateErrorResponse(message.CallId(), response));
    return;
  }
  channel->SendProtocolResponse(message.CallId(), CreateResponse(message.CallId(), std::move(result)));
}

void DomainDispatcher::SendEvent(std::string_view event, std::unique_ptr<DictionaryValue> params) {
  if (channel_ == nullptr) return;
  channel_->SendProtocolNotification(
      CreateNotification(domain_ + "." + std::string(event), std::move(params)));
}

void DomainDispatcher::Flush() {
  if (channel_ != nullptr) channel_->FlushProtocolNotifications();
}

// --- UberDispatcher ---------------------------------------------------------

void UberDispatcher::WireBackend(std::unique_ptr<DomainDispatcher> dispatcher) {
  // Takes ownership. The order of wiring is the order in which domains are searched and in which
  // Methods lists them.
  domains_.push_back(std::move(dispatcher));
}

UberDispatcher::DispatchResult UberDispatcher::Dispatch(const Dispatchable& message) const {
  const String& method = message.Method();
  // Splits at the first dot only: "A.b.c" asks domain "A" for the command "b.c". A method without
  // a dot goes straight to the not-found answer.
  size_t dot = method.find('.');
  if (dot != String::npos) {
    std::string_view domain(method.data(), dot);
    for (const auto& dispatcher : domains_) {
      if (dispatcher->domain() != domain) continue;
      DomainDispatcher::Handler handler =
          dispatcher->Dispatch(std::string_view(method).substr(dot + 1));
      // The message is captured by reference, so it must outlive the DispatchResult; the handler
      // is copied in.
      if (handler) return DispatchResult(true, [handler, &message] { handler(message); });
      // The first dispatcher with the right domain decides; a later one with the same name is not
      // asked.
      break;
    }
  }
  FrontendChannel* channel = channel_;
  int call_id = message.CallId();
  String text = "'" + method + "' wasn't found";
  // Holds copies of the id and the text, so unlike a found command it does not need the message
  // any more. As nothing is sent before Run, a caller can look at MethodFound first and take the
  // message elsewhere.
  return DispatchResult(false, [channel, call_id, text] {
    if (channel != nullptr)
      channel->SendProtocolResponse(
          call_id, CreateErrorResponse(call_id, DispatchResponse::MethodNotFound(text)));
  });
}

std::vector<std::string> UberDispatcher::Methods() const {
  std::vector<std::string> methods;
  for (const auto& dispatcher : domains_)
    for (const std::string& name : dispatcher->CommandNames())
      methods.push_back(dispatcher->domain() + "." + name);
  return methods;
}

}  // namespace vorn::inspector::protocol
