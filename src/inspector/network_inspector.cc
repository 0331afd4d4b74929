/*
 * Turns the events scripts emit about requests and WebSockets into Network domain notifications,
 * and answers front-end commands about request and response bodies. Events enter through
 * NetworkInspector::emitNotification, pass the domain and enabled tests, and reach a handler by
 * name. A handler reads the V8 object, throwing into the script when a required property is
 * missing, and then updates requests_, sends a notification, or both. The commands work on the
 * same buffer, so requestWillBeSent has to come first: responseReceived, dataSent and dataReceived
 * are dropped for an id without an entry.
 */
#include "inspector/network_inspector.h"

#include "env-inl.h"
#include "inspector/inspector_agent.h"
#include "inspector/notification_emitter.h"
#include "util.h"

namespace vorn::inspector {

using protocol::Binary;
using protocol::DictionaryValue;
using protocol::DispatchResponse;

namespace {

// Copies the object's own string-named properties into a dictionary, or returns null with a
// TypeError left for the script. One bad name or value rejects the whole set.
std::unique_ptr<DictionaryValue> CreateHeaders(v8::Local<v8::Context> context,
                                               v8::Local<v8::Object> object) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Array> names;
  bool listed;
  {
    // Swallows whatever a proxy trap throws. The scope has to close before ThrowTypeErrorInScript
    // runs, or it would catch that error too and the script would not see it.
    v8::TryCatch try_catch(isolate);
    listed = object->GetOwnPropertyNames(context).ToLocal(&names);
  }
  if (!listed) {
    ThrowTypeErrorInScript(isolate, "Missing response headers in event");
    return nullptr;
  }
  auto headers = DictionaryValue::create();
  for (uint32_t i = 0; i < names->Length(); i++) {
    v8::Local<v8::Value> name;
    bool named;
    {
      v8::TryCatch try_catch(isolate);
      named = names->Get(context, i).ToLocal(&name) && name->IsString();
    }
    if (!named) {
      ThrowTypeErrorInScript(isolate, "Invalid header name in event");
      return nullptr;
    }
    std::optional<std::string> value =
        ObjectGetProtocolString(context, object, name.As<v8::String>());
    if (!value) {
      ThrowTypeErrorInScript(isolate, "Invalid header value in event");
      return nullptr;
    }
    Utf8Value key(isolate, name);
    // The explicit length keeps a name whole even if it contains a NUL character.
    headers->setString(std::string(*key, key.length()), *value);
  }
  return headers;
}

// A stack trace of the calling script, in the Runtime domain's shape.
std::unique_ptr<DictionaryValue> ScriptInitiator(v8::Isolate* isolate) {
  v8::HandleScope scope(isolate);
  auto initiator = DictionaryValue::create();
  initiator->setString("type", "script");
  auto frames = protocol::ListValue::create();
  // Taken while the emitting script is still on the stack; frames beyond the nearest 200 are left
  // out.
  v8::Local<v8::StackTrace> trace = v8::StackTrace::CurrentStackTrace(isolate, 200);
  if (!trace.IsEmpty()) {
    for (int i = 0; i < trace->GetFrameCount(); i++) {
      v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, i);
      auto entry = DictionaryValue::create();
      Utf8Value function_name(isolate, frame->GetFunctionName());
      Utf8Value url(isolate, frame->GetScriptNameOrSourceURL());
      // A null text becomes an empty string, since building a std::string from null is undefined.
      entry->setString("functionName", *function_name != nullptr ? *function_name : "");
      entry->setString("scriptId", std::to_string(frame->GetScriptId()));
      entry->setString("url", *url != nullptr ? *url : "");
      entry->setInteger("lineNumber", frame->GetLineNumber() - 1);
      entry->setInteger("columnNumber", frame->GetColumn() - 1);
      frames->pushValue(std::move(entry));
    }
  }
  auto stack = DictionaryValue::create();
  stack->setArray("callFrames", std::move(frames));
  initiator->setObject("stack", std::move(stack));
  return initiator;
}

// Reads a required property or throws the message into the script.
#define READ_OR_THROW(reader, name, message)                          \
  auto name = reader(context, params, #name);                         \
  if (!name) {                                                        \
    ThrowTypeErrorInScript(context->GetIsolate(), message);           \
    return;                                                           \
  }

// On false, `out` is untouched and the script has been given a TypeError.
bool ReadBytes(v8::Local<v8::Context> context, v8::Local<v8::Object> params, Binary* out) {
  v8::Local<v8::Object> data;
  v8::Isolate* isolate = context->GetIsolate();
  if (!ObjectGetObject(context, params, "data").ToLocal(&data)) {
    ThrowTypeErrorInScript(isolate, "Missing data in event");
    return false;
  }
  // Subclasses of Uint8Array pass; a plain ArrayBuffer or a DataView does not.
  if (!data->IsUint8Array()) {
    ThrowTypeErrorInScript(isolate, "Expected data to be Uint8Array in event");
    return false;
  }
  v8::Local<v8::Uint8Array> bytes = data.As<v8::Uint8Array>();
  // A private copy, because the script may overwrite the array once the event call returns, while
  // the bytes can stay buffered until a front end asks for them.
  std::vector<uint8_t> copy(bytes->ByteLength());
  // An empty array is valid and yields an empty Binary; the copy is skipped because data() may
  // then be null.
  if (!copy.empty()) bytes->CopyContents(copy.data(), copy.size());
  *out = Binary::fromVector(std::move(copy));
  return true;
}

// Compares exactly: "UTF-8" or "utf8" counts as binary, as does a missing charset. Binary makes
// getResponseBody answer in base64 and getRequestPostData refuse.
Charset CharsetOf(const std::string& name) {
  return name == "utf-8" ? Charset::kUTF8 : Charset::kBinary;
}

// Reads a response's status, status text and headers into `response`;
// false, with a TypeError thrown in script, when one is missing.
bool ReadResponseHead(v8::Local<v8::Context> context, v8::Local<v8::Object> response_object,
                      DictionaryValue* response) {
  v8::Isolate* isolate = context->GetIsolate();
  auto status = ObjectGetInt(context, response_object, "status");
  if (!status) {
    ThrowTypeErrorInScript(isolate, "Missing response.status in event");
    return false;
  }
  auto status_text = ObjectGetProtocolString(context, response_object, "statusText");
  if (!status_text) {
    ThrowTypeErrorInScript(isolate, "Missing response.statusText in event");
    return false;
  }
  v8::Local<v8::Object> headers_object;
  if (!ObjectGetObject(context, response_object, "headers").ToLocal(&headers_object)) {
    ThrowTypeErrorInScript(isolate, "Missing response.headers in event");
    return false;
  }
  std::unique_ptr<DictionaryValue> headers = CreateHeaders(context, headers_object);
  if (headers == nullptr) return false;
  // Written only after the last check, so a failed read leaves `response` as it was.
  response->setInteger("status", *status);
  response->setString("statusText", *status_text);
  response->setObject("headers", std::move(headers));
  return true;
}

}  // namespace

// The agent keeps raw pointers to the inspector and the environment. requests_ exists from the
// start, so the commands can look up ids before enable has run.
NetworkAgent::NetworkAgent(NetworkInspector* inspector, Environment* env,
                           std::shared_ptr<NetworkResourceManager> resources)
    : inspector_(inspector),
      env_(env),
      network_resource_manager_(std::move(resources)),
      requests_(std::make_unique<RequestsBuffer>(kDefaultTotalLimit)) {
  // Keys are the method names scripts emit, without the domain. Each handler but dataSent sends a
  // notification under its own name; dataSent only updates the buffer.
  handlers_ = {
      {"requestWillBeSent", &NetworkAgent::requestWillBeSent},
      {"responseReceived", &NetworkAgent::responseReceived},
      {"loadingFailed", &NetworkAgent::loadingFailed},
      {"loadingFinished", &NetworkAgent::loadingFinished},
      {"dataSent", &NetworkAgent::dataSent},
      {"dataReceived", &NetworkAgent::dataReceived},
      {"webSocketCreated", &NetworkAgent::webSocketCreated},
      {"webSocketClosed", &NetworkAgent::webSocketClosed},
      {"webSocketHandshakeResponseReceived",
       &NetworkAgent::webSocketHandshakeResponseReceived},
  };
}

// Stores the channel that SendEvent uses and registers the commands. The lambdas capture this, so
// the agent must outlive the domain's use of them.
void NetworkAgent::Wire(protocol::UberDispatcher* dispatcher) {
  channel_ = dispatcher->channel();
  auto domain = std::make_unique<protocol::DomainDispatcher>("Network", channel_);
  domain->AddCommand("enable", [this](protocol::Params& params, DictionaryValue*) {
    std::optional<int> max_total = params.GetOptionalInteger("maxTotalBufferSize");
    std::optional<int> max_resource = params.GetOptionalInteger("maxResourceBufferSize");
    if (params.failed()) return params.Invalid();
    return enable(max_total, max_resource);
  });
  domain->AddCommand("disable", [this](protocol::Params&, DictionaryValue*) {
    return disable();
  });
  domain->AddCommand("getRequestPostData",
                     [this](protocol::Params& params, DictionaryValue* result) {
    std::string id = params.GetString("requestId");
    if (params.failed()) return params.Invalid();
    std::string post_data;
    DispatchResponse response = getRequestPostData(id, &post_data);
    // Set only on success, so an error reply carries no half-filled result.
    if (response.IsSuccess()) result->setString("postData", post_data);
    return response;
  });
  domain->AddCommand("getResponseBody", [this](protocol::Params& params, DictionaryValue* result) {
    std::string id = params.GetString("requestId");
    if (params.failed()) return params.Invalid();
    std::string body;
    bool base64_encoded = false;
    DispatchResponse response = getResponseBody(id, &body, &base64_encoded);
    if (response.IsSuccess()) {
      result->setString("body", body);
      result->setBoolean("base64Encoded", base64_encoded);
    }
    return response;
  });
  domain->AddCommand("streamResourceContent",
                     [this](protocol::Params& params, DictionaryValue* result) {
    std::string id = params.GetString("requestId");
    if (params.failed()) return params.Invalid();
    Binary buffered;
    DispatchResponse response = streamResourceContent(id, &buffered);
    if (response.IsSuccess())
      result->setValue("bufferedData", protocol::BinaryValue::create(buffered));
    return response;
  });
  domain->AddCommand("loadNetworkResource",
                     [this](protocol::Params& params, DictionaryValue* result) {
    std::string url = params.GetString("url");
    if (params.failed()) return params.Invalid();
    bool success = false;
    std::optional<std::string> stream;
    DispatchResponse response = loadNetworkResource(url, &success, &stream);
    if (response.IsSuccess()) {
      auto resource = DictionaryValue::create();
      resource->setBoolean("success", success);
      // Left out when no content was found, so a front end gets no handle to an empty stream.
      if (stream) resource->setString("stream", *stream);
      result->setObject("resource", std::move(resource));
    }
    return response;
  });
  dispatcher->WireBackend(std::move(domain));
}

// Turns loadingFailed into Network.loadingFailed, for example. Before Wire has set the channel,
// events are dropped.
void NetworkAgent::SendEvent(const char* event, std::unique_ptr<DictionaryValue> params) {
  if (channel_ == nullptr) return;
  channel_->SendProtocolNotification(
      protocol::CreateNotification(std::string("Network.") + event, std::move(params)));
}

void NetworkAgent::emitNotification(v8::Local<v8::Context> context, std::string_view method,
                                    v8::Local<v8::Object> params) {
  // Tested before the event object is read, so while the domain is disabled a malformed event
  // throws nothing.
  if (!inspector_->enabled()) return;
  auto it = handlers_.find(method);
  if (it == handlers_.end()) return;
  (this->*(it->second))(context, params);
}

// --- commands ----------------------------------------------------------------

DispatchResponse NetworkAgent::enable(std::optional<int> max_total,
                                      std::optional<int> max_resource) {
  // A negative size would mean "no limit": a front end could make the
  // process buffer without bound.
  if ((max_total && *max_total < 0) || (max_resource && *max_resource < 0))
    return DispatchResponse::InvalidParams("Buffer sizes must not be negative");
  inspector_->Enable();
  // A fresh buffer: enabling again discards the entries gathered so far. Without
  // maxTotalBufferSize the total returns to the default.
  requests_ = std::make_unique<RequestsBuffer>(max_total ? static_cast<size_t>(*max_total)
                                                         : kDefaultTotalLimit);
  // Applies to entries created from now on, as requestWillBeSent passes it to each. When omitted,
  // the earlier limit stays.
  if (max_resource) resource_limit_ = static_cast<size_t>(*max_resource);
  return DispatchResponse::Success();
}

// Stops new events at emitNotification but leaves requests_ alone, so bodies already buffered can
// still be fetched.
DispatchResponse NetworkAgent::disable() {
  inspector_->Disable();
  return DispatchResponse::Success();
}

// Leaves the entry in place, unlike getResponseBody, so the same id can be asked again.
DispatchResponse NetworkAgent::getRequestPostData(const std::string& id, std::string* post_data) {
  RequestsBuffer::Ref entry = requests_->find(id);
  if (!entry) return DispatchResponse::InvalidParams("Request not found");
  if (!entry->request_finished())
    return DispatchResponse::InvalidParams("Request data is not finished yet");
  // The reply has a single text field and no base64 flag, so encoded bytes could not be told from
  // text.
  if (entry->request_charset() == Charset::kBinary)
    return DispatchResponse::ServerError("Unable to serialize binary request body");
  Binary body = entry->request_body();
  post_data->assign(reinterpret_cast<const char*>(body.data()), body.size());
  return DispatchResponse::Success();
}

// Can succeed once per entry: the body is copied out and the entry erased, so a repeat gets
// "Request not found". The error paths return before the erase, so an unfinished body can be asked
// for again later.
DispatchResponse NetworkAgent::getResponseBody(const std::string& id, std::string* body,
                                               bool* base64_encoded) {
  {
    RequestsBuffer::Ref entry = requests_->find(id);
    if (!entry) return DispatchResponse::InvalidParams("Request not found");
    if (entry->streaming())
      return DispatchResponse::InvalidParams("Response body of the request is been streamed");
    if (!entry->response_finished())
      return DispatchResponse::InvalidParams("Response data is not finished yet");
    Binary bytes = entry->response_body();
    if (entry->response_charset() == Charset::kUTF8) {
      body->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      *base64_encoded = false;
    } else {
      *body = bytes.toBase64();
      *base64_encoded = true;
    }
  }
  // The block above ends the Ref first, so this method holds none on the entry being erased.
  requests_->erase(id);
  return DispatchResponse::Success();
}

// Switches the entry from buffering to streaming. If chunks of 3 and 5 bytes came before the call
// and one of 4 after it, the call returns 8 bytes and the last 4 go out in a dataReceived event.
DispatchResponse NetworkAgent::streamResourceContent(const std::string& id, Binary* buffered) {
  bool finished;
  {
    RequestsBuffer::Ref entry = requests_->find(id);
    if (!entry) return DispatchResponse::InvalidParams("Request not found");
    entry->set_streaming();
    *buffered = entry->response_body();
    // The bytes now belong to the reply; kept here, a second call would deliver them again.
    entry->clear_response_data();
    finished = entry->response_finished();
  }
  // With the response already finished, no loadingFinished is still due to remove the entry, so it
  // is removed here.
  if (finished) requests_->erase(id);
  return DispatchResponse::Success();
}

// A URL with no content is no protocol error: the command succeeds with `success` false. Otherwise
// the URL itself serves as the stream handle that the IO domain's read takes.
DispatchResponse NetworkAgent::loadNetworkResource(const std::string& url, bool* success,
                                                   std::optional<std::string>* stream) {
  if (!env_->options()->experimental_inspector_network_resource) {
    return DispatchResponse::ServerError(
        "Network resource loading is not enabled. This feature is experimental and requires "
        "--experimental-inspector-network-resource flag to be set.");
  }
  if (network_resource_manager_ == nullptr)
    return DispatchResponse::ServerError("Network resource store unavailable");
  std::string content = network_resource_manager_->Get(url);
  *success = !content.empty();
  if (*success) *stream = url;
  return DispatchResponse::Success();
}

// --- script-side events -------------------------------------------------------

void NetworkAgent::requestWillBeSent(v8::Local<v8::Context> context,
                                     v8::Local<v8::Object> params) {
  v8::Isolate* isolate = context->GetIsolate();
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  READ_OR_THROW(ObjectGetDouble, wallTime, "Missing wallTime in event");
  // Optional: without it the post data counts as binary.
  std::string charset = ObjectGetProtocolString(context, params, "charset").value_or("");
  v8::Local<v8::Object> request_object;
  if (!ObjectGetObject(context, params, "request").ToLocal(&request_object)) {
    ThrowTypeErrorInScript(isolate, "Missing request in event");
    return;
  }
  auto url = ObjectGetProtocolString(context, request_object, "url");
  if (!url) return ThrowTypeErrorInScript(isolate, "Missing request.url in event");
  auto method = ObjectGetProtocolString(context, request_object, "method");
  if (!method) return ThrowTypeErrorInScript(isolate, "Missing request.method in event");
  v8::Local<v8::Object> headers_object;
  if (!ObjectGetObject(context, request_object, "headers").ToLocal(&headers_object))
    return ThrowTypeErrorInScript(isolate, "Missing request.headers in event");
  std::unique_ptr<DictionaryValue> headers = CreateHeaders(context, headers_object);
  // The TypeError is already set; throwing again would replace its message.
  if (headers == nullptr) return;
  bool has_post_data = ObjectGetBool(context, request_object, "hasPostData").value_or(false);

  auto request = DictionaryValue::create();
  request->setString("url", *url);
  request->setString("method", *method);
  request->setObject("headers", std::move(headers));
  request->setBoolean("hasPostData", has_post_data);
  std::unique_ptr<DictionaryValue> initiator = ScriptInitiator(isolate);

  // Reached only after the whole event has been read, so a malformed one leaves no entry. If the
  // buffer refuses the entry, the front end is not told of the request.
  if (!requests_->emplace(*requestId, RequestEntry(*timestamp, CharsetOf(charset),
                                                   has_post_data, resource_limit_)))
    return;
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setObject("request", std::move(request));
  event->setObject("initiator", std::move(initiator));
  event->setDouble("timestamp", *timestamp);
  event->setDouble("wallTime", *wallTime);
  SendEvent("requestWillBeSent", std::move(event));
}

// Attaches the response's charset to the buffered request and reports the head. The charset must
// be known before the body is fetched, as it decides between text and base64.
void NetworkAgent::responseReceived(v8::Local<v8::Context> context,
                                    v8::Local<v8::Object> params) {
  v8::Isolate* isolate = context->GetIsolate();
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  READ_OR_THROW(ObjectGetProtocolString, type, "Missing type in event");
  v8::Local<v8::Object> response_object;
  if (!ObjectGetObject(context, params, "response").ToLocal(&response_object))
    return ThrowTypeErrorInScript(isolate, "Missing response in event");
  auto url = ObjectGetProtocolString(context, response_object, "url");
  if (!url) return ThrowTypeErrorInScript(isolate, "Missing response.url in event");
  auto response = DictionaryValue::create();
  response->setString("url", *url);
  if (!ReadResponseHead(context, response_object, response.get())) return;
  std::string mime_type = ObjectGetProtocolString(context, response_object, "mimeType").value_or("");
  std::string charset = ObjectGetProtocolString(context, response_object, "charset").value_or("");

  {
    // Looked up after the script's properties have been read, because a getter can run code that
    // changes the buffer. An id without an entry ends the event here, unsent.
    RequestsBuffer::Ref entry = requests_->find(*requestId);
    if (!entry) return;
    entry->set_response_charset(CharsetOf(charset));
  }
  response->setString("mimeType", mime_type);
  response->setString("charset", charset);
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  event->setString("type", *type);
  event->setObject("response", std::move(response));
  // The Ref is gone by now: the front end may react by ending the session, and with it this agent
  // and its buffer.
  SendEvent("responseReceived", std::move(event));
}

void NetworkAgent::loadingFailed(v8::Local<v8::Context> context, v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  READ_OR_THROW(ObjectGetProtocolString, type, "Missing type in event");
  READ_OR_THROW(ObjectGetProtocolString, errorText, "Missing errorText in event");
  // A failed request's partial body is dropped, so later body commands answer "Request not found".
  // An id that was not buffered is still reported.
  requests_->erase(*requestId);
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  event->setString("type", *type);
  event->setString("errorText", *errorText);
  // Last: the front end may end the session (and this agent) from it.
  SendEvent("loadingFailed", std::move(event));
}

// Decides the fate of the entry. A buffered body stays, marked finished, so that getResponseBody
// may return it; a streamed one has already been sent and its entry is erased. The event goes out
// even when the id has no entry.
void NetworkAgent::loadingFinished(v8::Local<v8::Context> context,
                                   v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  bool streaming = false;
  bool buffered = false;
  {
    RequestsBuffer::Ref entry = requests_->find(*requestId);
    if (entry) {
      buffered = true;
      streaming = entry->streaming();
      if (!streaming) entry->set_response_finished();
    }
  }
  // Done outside the block, when the Ref no longer holds the entry.
  if (buffered && streaming) requests_->erase(*requestId);
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  SendEvent("loadingFinished", std::move(event));
}

// Collects the request body and sends nothing to the front end. A call with finished set to true
// only marks the body complete: its data, timestamp and length are not looked at.
void NetworkAgent::dataSent(v8::Local<v8::Context> context, v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  if (!requests_->contains(*requestId)) return;
  if (ObjectGetBool(context, params, "finished").value_or(false)) {
    RequestsBuffer::Ref entry = requests_->find(*requestId);
    entry->set_request_finished();
    return;
  }
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  READ_OR_THROW(ObjectGetInt, dataLength, "Missing dataLength in event");
  Binary chunk;
  if (!ReadBytes(context, params, &chunk)) return;
  // Found anew, since reading the properties may have run script that removed the entry.
  RequestsBuffer::Ref entry = requests_->find(*requestId);
  if (entry) entry->push_request_data_blob(chunk);
}

// A chunk goes one of two ways: appended to the entry while the front end has not asked to stream,
// or sent as an event once it has. Buffered chunks are not announced.
void NetworkAgent::dataReceived(v8::Local<v8::Context> context, v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  READ_OR_THROW(ObjectGetInt, dataLength, "Missing dataLength in event");
  READ_OR_THROW(ObjectGetInt, encodedDataLength, "Missing encodedDataLength in event");
  Binary chunk;
  if (!ReadBytes(context, params, &chunk)) return;
  bool streaming = false;
  {
    RequestsBuffer::Ref entry = requests_->find(*requestId);
    if (!entry) return;
    // Remembered so that the Ref can be let go before SendEvent.
    streaming = entry->streaming();
    if (!streaming) entry->push_response_data_blob(chunk);
  }
  if (!streaming) return;
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  event->setInteger("dataLength", *dataLength);
  event->setInteger("encodedDataLength", *encodedDataLength);
  event->setValue("data", protocol::BinaryValue::create(chunk));
  SendEvent("dataReceived", std::move(event));
}

// WebSocket events are passed straight through: none of the three handlers touches requests_, so
// they need no earlier event for the id.
void NetworkAgent::webSocketCreated(v8::Local<v8::Context> context,
                                    v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetProtocolString, url, "Missing url in event");
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setString("url", *url);
  event->setObject("initiator", ScriptInitiator(context->GetIsolate()));
  SendEvent("webSocketCreated", std::move(event));
}

void NetworkAgent::webSocketClosed(v8::Local<v8::Context> context,
                                   v8::Local<v8::Object> params) {
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  SendEvent("webSocketClosed", std::move(event));
}

// Uses the same head reader as responseReceived but requires no url or type.
void NetworkAgent::webSocketHandshakeResponseReceived(v8::Local<v8::Context> context,
                                                      v8::Local<v8::Object> params) {
  v8::Isolate* isolate = context->GetIsolate();
  READ_OR_THROW(ObjectGetProtocolString, requestId, "Missing requestId in event");
  READ_OR_THROW(ObjectGetDouble, timestamp, "Missing timestamp in event");
  v8::Local<v8::Object> response_object;
  if (!ObjectGetObject(context, params, "response").ToLocal(&response_object))
    return ThrowTypeErrorInScript(isolate, "Missing response in event");
  auto response = DictionaryValue::create();
  if (!ReadResponseHead(context, response_object, response.get())) return;
  auto event = DictionaryValue::create();
  event->setString("requestId", *requestId);
  event->setDouble("timestamp", *timestamp);
  event->setObject("response", std::move(response));
  SendEvent("webSocketHandshakeResponseReceived", std::move(event));
}

#undef READ_OR_THROW

// --- NetworkInspector ----------------------------------------------------------

NetworkInspector::NetworkInspector(Environment* env,
                                   std::shared_ptr<NetworkResourceManager> resources)
    : env_(env), agent_(std::make_unique<NetworkAgent>(this, env, std::move(resources))) {}

// Entry point for script events; the domain is checked here and only the method name goes on to
// the agent's table.
void NetworkInspector::emitNotification(v8::Local<v8::Context> context, std::string_view domain,
                                        std::string_view method, v8::Local<v8::Object> params) {
  // Callers ask canEmit first; anything else is ignored.
  if (!canEmit(domain)) return;
  agent_->emitNotification(context, method, params);
}

// The flag opens the gate in NetworkAgent::emitNotification. Without an agent the tracking call is
// skipped and the flag alone is set.
void NetworkInspector::Enable() {
  if (Agent* agent = env_->inspector_agent()) agent->EnableNetworkTracking();
  enabled_ = true;
}

void NetworkInspector::Disable() {
  // First, so the agent sees whether other sessions still inspect.
  enabled_ = false;
  if (Agent* agent = env_->inspector_agent()) agent->DisableNetworkTracking();
}

}  // namespace vorn::inspector
