/*
 * Streams trace events to a front end. Start registers an InspectorTraceWriter as a client of the
 * trace agent; the writer gathers events as JSON, and each flush with events posts one
 * DeliverRequest, which sends the notification on the session's thread. Requests and writer hold
 * the shared Frontend struct only weakly, so they may outlive the agent and then deliver nothing.
 * Stop disconnects the writer and queues the end marker behind its last chunk.
 */
#include "inspector/tracing_agent.h"

#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "inspector/protocol/values.h"
#include "tracing/trace_object.h"

namespace vorn::inspector::protocol {

namespace {

using Frontend = TracingAgent::Frontend;

// Runs on the session's thread: a chunk (a whole notification as JSON text)
// or, without text, the end of the collection. Dropped when the session is
// gone.
class DeliverRequest final : public Request {
 public:
  DeliverRequest(std::weak_ptr<Frontend> frontend, std::string text)
      : frontend_(std::move(frontend)), text_(std::move(text)) {}

  void Call(MainThreadInterface*) override { Deliver(frontend_.lock(), text_); }

  static void Deliver(const std::shared_ptr<Frontend>& frontend, const std::string& text) {
    // Two cases: the struct is gone, or it still exists but its channel is null, as before Wire or
    // once the destructor has cleared it.
    if (frontend == nullptr || frontend->channel == nullptr) return;
    // A chunk cannot be mistaken for the end marker, because Flush wraps its text in a JSON object
    // and so never posts an empty string.
    if (text.empty()) {
      frontend->channel->SendProtocolNotification(
          CreateNotification("VornTracing.tracingComplete"));
      return;
    }
    std::unique_ptr<DictionaryValue> message = DictionaryValue::cast(
        JsonUtil::ParseJSON(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    DictionaryValue* params = message ? message->getObject("params") : nullptr;
    // Text that yields no dictionary, or one without params, is dropped without telling the front
    // end.
    if (params == nullptr) return;
    // message still owns params, so the notification gets a clone of its own.
    frontend->channel->SendProtocolNotification(CreateNotification(
        "VornTracing.dataCollected", DictionaryValue::cast(params->clone())));
  }

 private:
  std::weak_ptr<Frontend> frontend_;
  std::string text_;
};

// A client of the trace agent: the events of each flush become one
// dataCollected notification, posted to the session's thread.
class InspectorTraceWriter final : public tracing::AsyncTraceWriter {
 public:
  InspectorTraceWriter(std::weak_ptr<Frontend> frontend,
                       std::shared_ptr<MainThreadHandle> main_thread)
      : frontend_(std::move(frontend)), main_thread_(std::move(main_thread)) {}

  // The mutex covers stream_ and json_writer_ together, since Flush takes both apart. Creating the
  // writer on the first event means that a flush with nothing recorded finds null and posts no
  // empty chunk.
  void AppendTraceEvent(tracing::TraceObject* event) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (json_writer_ == nullptr)
      json_writer_ = tracing::TraceWriter::CreateJSONTraceWriter(stream_, "value");
    json_writer_->AppendTraceEvent(event);
  }

  void Flush(bool) override {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (json_writer_ == nullptr) return;
      // Has to precede stream_.str(), or the text would lack the end of the array and not parse.
      json_writer_.reset();  // completes the "value" array
      text = "{\"method\":\"VornTracing.dataCollected\",\"params\":" + stream_.str() + "}";
      // str() empties the buffer and clear() resets only the state flags; the next batch starts
      // from a fresh stream with a new JSON writer.
      stream_.str(std::string());
      stream_.clear();
    }
    // Posted after the lock is released, so threads appending events do not wait for the post.
    main_thread_->Post(std::make_unique<DeliverRequest>(frontend_, std::move(text)));
  }

 private:
  std::mutex mutex_;
  std::ostringstream stream_;
  std::unique_ptr<tracing::TraceWriter> json_writer_;
  std::weak_ptr<Frontend> frontend_;
  std::shared_ptr<MainThreadHandle> main_thread_;
};

}  // namespace

const std::vector<std::string>& TracingAgent::Categories() {
  static const std::vector<std::string> categories = {
      "vorn",
      "vorn.async_hooks",
      "vorn.bootstrap",
      "vorn.console",
      "vorn.dns.native",
      "vorn.environment",
      "vorn.fs.async",
      "vorn.fs.sync",
      "vorn.fs_dir.async",
      "vorn.fs_dir.sync",
      "vorn.http",
      "vorn.net.native",
      "vorn.perf",
      "vorn.perf.timerify",
      "vorn.perf.usertiming",
      "vorn.promises.rejections",
      "vorn.threadpoolwork.async",
      "vorn.threadpoolwork.sync",
      "vorn.vm.script",
      "v8",
  };
  return categories;
}

TracingAgent::TracingAgent(bool owns_process_state,
                           std::shared_ptr<MainThreadHandle> main_thread)
    : owns_process_state_(owns_process_state),
      main_thread_(std::move(main_thread)),
      frontend_(std::make_shared<Frontend>()) {}

// The writer goes first because disconnecting can flush one more chunk, which needs the thread
// handle and the Frontend struct still in place.
TracingAgent::~TracingAgent() {
  // Chunks still on their way find no front end and are dropped.
  writer_.reset();
  frontend_->channel = nullptr;
}

void TracingAgent::Wire(UberDispatcher* dispatcher) {
  // Kept in the shared struct and not in the agent, so that a late request can look it up without
  // touching the agent.
  frontend_->channel = dispatcher->channel();
  auto domain = std::make_unique<DomainDispatcher>("VornTracing", dispatcher->channel());
  domain->AddCommand("getCategories", [](Params&, DictionaryValue* result) {
    std::unique_ptr<ListValue> list = ListValue::create();
    for (const std::string& name : Categories()) list->pushValue(StringValue::create(name));
    result->setArray("categories", std::move(list));
    return DispatchResponse::Success();
  });
  domain->AddCommand("start", [this](Params& params, DictionaryValue*) { return Start(params); });
  domain->AddCommand("stop", [this](Params&, DictionaryValue*) { return Stop(); });
  dispatcher->WireBackend(std::move(domain));
}

// Every check comes before the client is added, so a refused start leaves a running trace
// untouched. Names are not compared with Categories(), and duplicates collapse in the set: "v8"
// given twice counts as one category. An empty list passes parsing but is refused further down.
DispatchResponse TracingAgent::Start(Params& params) {
  std::unique_ptr<DictionaryValue> config = params.GetObject("traceConfig");
  if (params.failed()) return params.Invalid();
  Params fields(config.get());
  std::unique_ptr<ListValue> included = fields.GetArray("includedCategories");
  fields.GetOptionalString("recordMode");  // accepted; the buffer has one mode
  // Must precede the loop, which dereferences included.
  if (fields.failed()) return fields.Invalid();
  std::set<std::string> categories;
  for (size_t i = 0; i < included->size(); ++i) {
    String name;
    if (!included->at(i)->asString(&name))
      return DispatchResponse::InvalidParams("Invalid parameters");
    categories.insert(name);
  }
  if (!writer_.empty())
    return DispatchResponse::InvalidRequest(
        "Call VornTracing::end to stop tracing before updating the config");
  if (!owns_process_state_)
    return DispatchResponse::InvalidRequest(
        "Tracing properties can only be changed through main thread sessions");
  if (categories.empty())
    return DispatchResponse::InvalidRequest("At least one category should be enabled");
  tracing::Agent* agent = tracing::Agent::GetInstance();
  // With no trace agent the command still succeeds, but writer_ stays empty, so nothing is
  // collected and a later start is not refused as already running.
  if (agent != nullptr) {
    writer_ = agent->AddClient(
        categories, std::make_unique<InspectorTraceWriter>(frontend_, main_thread_), false);
  }
  return DispatchResponse::Success();
}

DispatchResponse TracingAgent::Stop() {
  // Disconnecting flushes what was recorded to the writer, which posts it
  // as a last chunk; tracingComplete follows it through the same queue, so
  // the front end has every chunk before it hears that tracing is complete.
  writer_.reset();
  // If the post is refused, the marker is delivered directly, so the front end still hears the
  // end. This also happens without an earlier start: resetting an empty writer_ is followed by
  // tracingComplete all the same.
  if (!main_thread_->Post(std::make_unique<DeliverRequest>(frontend_, std::string())))
    DeliverRequest::Deliver(frontend_, std::string());
  return DispatchResponse::Success();
}

}  // namespace vorn::inspector::protocol
