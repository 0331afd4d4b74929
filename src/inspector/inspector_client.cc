/*
 * Connects V8's inspector to the front ends that debug one environment. Each connection becomes a
 * channel that sorts incoming protocol messages between the engine's session and the runtime's own
 * dispatcher, and both kinds of answer leave through one delegate. The client keeps the channels
 * by session id and makes the engine inspector on first demand. When the program must stand still,
 * it runs a nested loop whose flags decide how long that lasts. Handlers may end a session while
 * its objects are on the stack, so calls that can reach them run inside a CalloutScope, and closed
 * channels are freed when the outermost one ends.
 */
#include "inspector/inspector_client.h"

#include <cstdio>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "json_utils.h"
#include "inspector/dom_storage_agent.h"
#include "inspector/inspector_agent.h"
#include "inspector/io_agent.h"
#include "inspector/network_inspector.h"
#include "inspector/protocol/dispatcher.h"
#include "inspector/runtime_agent.h"
#include "inspector/target_agent.h"
#include "inspector/tracing_agent.h"
#include "inspector/worker_agent.h"
#include "timers.h"
#include "util.h"
#include "vorn_realm.h"
#include "vorn_url.h"

namespace vorn::inspector {

namespace {

// Contexts are announced and sessions connected under this same id; with differing ids a session
// would not see the contexts.
constexpr int kContextGroupId = 1;

// The view borrows the bytes, so the text must outlive the call the view is passed to.
v8_inspector::StringView Utf8View(std::string_view text) {
  return v8_inspector::StringView(
      reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Picks the shortest form by range: 0x20ac is below 0x10000 and becomes e2 82 ac. The range is not
// checked here. StringViewToUtf8 has already replaced lone surrogates, and the largest value it
// can build from a pair is 0x10ffff, which fits four bytes.
void AppendUtf8(std::string* out, uint32_t code_point) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
}

}  // namespace

// Eight-bit views are copied byte for byte; only 16-bit views are converted, with surrogate pairs
// joined on the way.
std::string StringViewToUtf8(const v8_inspector::StringView& view) {
  if (view.length() == 0) return std::string();
  if (view.is8Bit()) {
    return std::string(reinterpret_cast<const char*>(view.characters8()),
                       view.length());
  }
  const uint16_t* source = view.characters16();
  size_t length = view.length();
  std::string result;
  // A lower bound, since a unit yields at least one byte of output; text beyond ASCII makes the
  // string grow.
  result.reserve(length);
  for (size_t i = 0; i < length; i++) {
    uint32_t unit = source[i];
    // The length test comes before the look at the next unit, so a high surrogate at the very end
    // reads nothing past the view and falls to the branch for lone ones.
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < length &&
        source[i + 1] >= 0xdc00 && source[i + 1] <= 0xdfff) {
      // For the pair d83d de00: 0x3d << 10 is 0xf400, plus 0x200 and 0x10000 gives 0x1f600,
      // written as f0 9f 98 80.
      unit = 0x10000 + ((unit - 0xd800) << 10) + (source[i + 1] - 0xdc00);
      // The low half is used up; without this step the next round would take it for a lone
      // surrogate and add a replacement character.
      i++;
    } else if (unit >= 0xd800 && unit <= 0xdfff) {
      unit = 0xfffd;  // a lone surrogate
    }
    AppendUtf8(&result, unit);
  }
  return result;
}

// One session: the engine's session for its domains, and the answers of
// the runtime's own, both going out through the delegate.
class ChannelImpl final : public v8_inspector::V8Inspector::Channel,
                          public protocol::FrontendChannel {
 public:
  // The delegate and the thread handle are set in the initialiser list because the agents wired
  // below can send through this channel before the constructor is done.
  ChannelImpl(VornInspectorClient* client, Environment* env,
              std::shared_ptr<WorkerManager> worker_manager,
              std::unique_ptr<InspectorSessionDelegate> delegate,
              std::shared_ptr<MainThreadHandle> main_thread,
              bool holds_shutdown)
      : client_(client),
        env_(env),
        delegate_(std::move(delegate)),
        main_thread_(std::move(main_thread)),
        holds_shutdown_(holds_shutdown),
        dispatcher_(std::make_unique<protocol::UberDispatcher>(this)) {
    // Only the root environment has a worker manager, so only its sessions
    // serve VornWorker and list targets.
    if (worker_manager) {
      worker_agent_ = std::make_unique<protocol::WorkerAgent>(worker_manager);
      worker_agent_->Wire(dispatcher_.get());
    }
    runtime_agent_.Wire(dispatcher_.get());
    Agent* agent = env->inspector_agent();
    std::shared_ptr<NetworkResourceManager> resources;
    // Stays null unless the option is on and there is an agent; a null manager also means that no
    // IoAgent is made below.
    if (env->options()->experimental_inspector_network_resource && agent != nullptr)
      resources = agent->GetNetworkResourceManager();
    network_inspector_ = std::make_unique<NetworkInspector>(env, resources);
    network_inspector_->Wire(dispatcher_.get());
    if (env->options()->experimental_storage_inspection) {
      dom_storage_agent_ = std::make_unique<DOMStorageAgent>(env);
      dom_storage_agent_->Wire(dispatcher_.get());
      storage_agent_ = std::make_unique<StorageAgent>(env);
      storage_agent_->Wire(dispatcher_.get());
    }
    if (resources) {
      io_agent_ = std::make_unique<protocol::IoAgent>(resources);
      io_agent_->Wire(dispatcher_.get());
    }
    tracing_agent_ = std::make_unique<protocol::TracingAgent>(
        env->owns_process_state(), main_thread_);
    tracing_agent_->Wire(dispatcher_.get());
    if (env->options()->experimental_worker_inspection) {
      target_agent_ = std::make_shared<protocol::TargetAgent>();
      target_agent_->Wire(dispatcher_.get());
      target_agent_->listenWorker(worker_manager);
    }
    // Connects in the group the contexts are announced in. Whether the program is waiting for a
    // debugger is not told here but through the runtime agent, in connectFrontend.
    session_ = client->EnsureInspector()->connect(
        kContextGroupId, this, v8_inspector::StringView(),
        v8_inspector::V8Inspector::kFullyTrusted,
        v8_inspector::V8Inspector::kNotWaitingForDebugger);
  }

  // The body runs before members are destroyed, so the dispatcher and the delegate still exist
  // while these agents let go.
  ~ChannelImpl() override { DropWorkerAgents(); }

  // The worker and target agents answer through this channel and are held
  // by the worker manager's delegates: they let go first.
  void DropWorkerAgents() {
    worker_agent_.reset();
    // The agent is shared, so dropping this pointer alone might not end it; its own reset() is
    // called first to cut it loose.
    if (target_agent_) target_agent_->reset();
    target_agent_.reset();
  }

  // The session is over: the engine's side ends now (a paused program
  // resumes), nothing more goes out and no worker is attached any more.
  // The objects themselves may still be on the stack and stay until the
  // client frees them.
  void Close() {
    // Set before the engine's session is ended, so that whatever it still sends while ending is
    // dropped in SendMessage.
    closed_ = true;
    session_.reset();
    if (worker_agent_) worker_agent_->Close();
    if (target_agent_) target_agent_->reset();
  }

  NetworkInspector* network_inspector() { return network_inspector_.get(); }

  // An event of the runtime's own script-fed domains.
  void emitNotification(v8::Local<v8::Context> context, std::string_view domain,
                        std::string_view event, v8::Local<v8::Object> params,
                        const EnvironmentOptions& options) {
    // The options are checked per event. An event goes to at most one inspector, the network one
    // being asked first, and is dropped if neither takes its domain.
    if (options.experimental_network_inspection && network_inspector_->canEmit(domain)) {
      network_inspector_->emitNotification(context, domain, event, params);
    } else if (options.experimental_storage_inspection && dom_storage_agent_ != nullptr &&
               dom_storage_agent_->canEmit(domain)) {
      dom_storage_agent_->emitNotification(context, event, params);
    }
  }

  // Parses the message once to learn its method, then hands the text to the engine if the method
  // is one of its own, or runs the command through the runtime's dispatcher.
  void dispatchProtocolMessage(std::string_view message) {
    if (closed_) return;
    if (per_process::enabled_debug_list.is_enabled(NativeDebugCategory::INSPECTOR_SERVER))
      std::fprintf(stderr, "[inspector received] %.*s\n",
                   static_cast<int>(message.size()), message.data());
    std::span<const uint8_t> bytes(
        reinterpret_cast<const uint8_t*>(message.data()), message.size());
    protocol::Dispatchable dispatchable(bytes);
    if (!dispatchable.ok()) {
      // A message that fails to parse may still have yielded its call id. With one, the error
      // answers that call; without one, it can only go out as a notification.
      if (dispatchable.HasCallId()) {
        SendProtocolResponse(dispatchable.CallId(),
                             protocol::CreateErrorResponse(
                                 dispatchable.CallId(), dispatchable.status()));
      } else {
        SendProtocolNotification(
            protocol::CreateErrorNotification(dispatchable.status()));
      }
      return;
    }
    const std::string& method = dispatchable.Method();
    if (v8_inspector::V8InspectorSession::canDispatchMethod(Utf8View(method))) {
      std::string rewritten;
      // The text search is a cheap filter that spares ordinary evaluations the call into script.
      // It can also match the word inside the evaluated expression, in which case the rewriter is
      // called as well.
      if (method == "Runtime.evaluate" &&
          message.find("replMode") != std::string_view::npos)
        rewritten = RewriteReplMode(message);
      // From here on the view points into `rewritten`, which therefore has to live until the
      // dispatch below returns.
      if (!rewritten.empty()) message = rewritten;
      // Checked again although closed_ was tested at the top: the rewriter runs script, and a
      // session closed meanwhile has no engine session left.
      if (session_) session_->dispatchProtocolMessage(Utf8View(message));
      return;
    }
    protocol::UberDispatcher::DispatchResult result =
        dispatcher_->Dispatch(dispatchable);
    if (!result.MethodFound() &&
        per_process::enabled_debug_list.is_enabled(
            NativeDebugCategory::INSPECTOR_SERVER))
      std::fprintf(stderr, "[inspector] method not found\n");
    // Runs the command, or answers that the method wasn't found.
    result.Run();
  }

  // The runtime's own domains wire themselves here.
  protocol::UberDispatcher* dispatcher() { return dispatcher_.get(); }
  protocol::RuntimeAgent* runtime_agent() { return &runtime_agent_; }

  void schedulePauseOnNextStatement(const std::string& reason) {
    // Close() resets session_, so a closed channel must not get to the call below. The reason
    // serves as both the short reason and its details.
    if (closed_) return;
    session_->schedulePauseOnNextStatement(Utf8View(reason), Utf8View(reason));
  }

  bool holds_shutdown() const { return holds_shutdown_; }
  bool retains_context() const { return retains_context_; }
  void set_retains_context(bool value) { retains_context_ = value; }

  // Engine answers and events.
  void sendResponse(
      int call_id,
      std::unique_ptr<v8_inspector::StringBuffer> message) override {
    SendMessage(StringViewToUtf8(message->string()));
  }
  void sendNotification(
      std::unique_ptr<v8_inspector::StringBuffer> message) override {
    SendMessage(StringViewToUtf8(message->string()));
  }
  // Messages are sent as soon as they are made, so there is nothing to flush, here or for the
  // runtime's own domains.
  void flushProtocolNotifications() override {}

  // Answers and events of the runtime's own domains.
  void SendProtocolResponse(
      int call_id, std::unique_ptr<protocol::Serializable> message) override {
    SendMessage(protocol::ToJSON(*message));
  }
  void SendProtocolNotification(
      std::unique_ptr<protocol::Serializable> message) override {
    SendMessage(protocol::ToJSON(*message));
  }
  // The engine's methods are picked out before the dispatcher is reached, so there is no further
  // receiver to pass a message on to.
  void FallThrough(int call_id, std::string_view method,
                   std::span<const uint8_t> message) override {}
  void FlushProtocolNotifications() override {}

 private:
  // A console's evaluation in the shell's terms (Runtime.evaluate with
  // replMode), rewritten by the built-in scripts; empty to leave it as it
  // is. At a pause no script of the program's realm may run: as it is.
  std::string RewriteReplMode(std::string_view message) {
    if (client_->paused() || !env_->can_call_into_js()) return std::string();
    v8::Isolate* isolate = env_->isolate();
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Function> rewriter =
        env_->principal_realm()->inspector_repl_mode_rewriter();
    if (rewriter.IsEmpty()) return std::string();
    v8::Local<v8::Context> context = env_->context();
    v8::Context::Scope context_scope(context);
    // Keeps an exception thrown by the rewriter from reaching the program; the message then goes
    // to the engine unchanged, as it does when the result is not a string.
    v8::TryCatch try_catch(isolate);
    v8::Local<v8::Value> text;
    if (!v8::String::NewFromUtf8(isolate, message.data(),
                                 v8::NewStringType::kNormal,
                                 static_cast<int>(message.size()))
             .ToLocal(&text))
      return std::string();
    v8::Local<v8::Value> result;
    if (!rewriter->Call(context, v8::Undefined(isolate), 1, &text)
             .ToLocal(&result) ||
        !result->IsString())
      return std::string();
    v8::String::Utf8Value utf8(isolate, result);
    return *utf8 == nullptr ? std::string() : std::string(*utf8, utf8.length());
  }

  // The one way out for engine and runtime messages alike, and so the one place where a closed
  // session is silenced.
  void SendMessage(std::string message) {
    if (closed_) return;
    if (per_process::enabled_debug_list.is_enabled(NativeDebugCategory::INSPECTOR_SERVER))
      std::fprintf(stderr, "[inspector send] %s\n", message.c_str());
    // A worker's messages carry the session id its front end attached by.
    std::optional<int> target_session_id = main_thread_->target_session_id();
    // Splices the id in as the first member of the JSON object. With session 2, {"id":1} becomes
    // {"sessionId":"2","id":1}.
    if (target_session_id.has_value() && !message.empty() &&
        message[0] == '{') {
      std::string member = "\"sessionId\":\"" +
                           std::to_string(*target_session_id) + "\"";
      // An empty object is exactly two characters long and gets no comma, which would make the
      // JSON invalid: {} becomes {"sessionId":"2"}.
      message.insert(1, message.size() > 2 ? member + "," : member);
    }
    delegate_->PassMessageToFrontend(std::move(message));
  }

  VornInspectorClient* client_;
  Environment* env_;
  std::unique_ptr<InspectorSessionDelegate> delegate_;
  // Null while the constructor wires the agents, and again after Close().
  std::unique_ptr<v8_inspector::V8InspectorSession> session_;
  std::shared_ptr<MainThreadHandle> main_thread_;
  // Fixed at connect. Only sessions with this flag keep the nested loop running at a pause or
  // while waiting for sessions to end.
  bool holds_shutdown_;
  // The runtime agent's answer from askSessionsToRetainContext, read again when the session
  // disconnects.
  bool retains_context_ = false;
  // Never cleared once set: a closed channel takes and sends nothing until it is freed.
  bool closed_ = false;
  std::unique_ptr<protocol::WorkerAgent> worker_agent_;
  std::shared_ptr<protocol::TargetAgent> target_agent_;
  // The VornRuntime domain: outlives the dispatcher it is wired to.
  protocol::RuntimeAgent runtime_agent_;
  std::unique_ptr<NetworkInspector> network_inspector_;
  std::unique_ptr<DOMStorageAgent> dom_storage_agent_;
  std::unique_ptr<StorageAgent> storage_agent_;
  std::unique_ptr<protocol::IoAgent> io_agent_;
  std::unique_ptr<protocol::TracingAgent> tracing_agent_;
  // Last: destroyed first, before the channel it answers through.
  std::unique_ptr<protocol::UberDispatcher> dispatcher_;
};

// ---------------------------------------------------------------------------
// VornInspectorClient

VornInspectorClient::VornInspectorClient(Environment* env, bool is_main)
    : env_(env), is_main_(is_main) {
  // The name under which EnsureInspector announces the default context, for example Worker[3] for
  // the environment of thread 3.
  main_context_name_ =
      is_main_ ? GetHumanReadableProcessName()
               : "Worker[" + std::to_string(env->thread_id()) + "]";
}

// Made on first use, so a program nobody debugs does not pay for an engine inspector. client_ is
// set before the contexts are announced; otherwise contextCreated would put them back on the
// pending list.
v8_inspector::V8Inspector* VornInspectorClient::EnsureInspector() {
  if (!client_) {
    client_ = v8_inspector::V8Inspector::create(env_->isolate(), this);
    v8::HandleScope handle_scope(env_->isolate());
    contextCreated(env_->context(), main_context_name_, true);
    // Contexts made before anyone debugged, and still alive.
    std::vector<PendingContext> pending = std::move(pending_contexts_);
    for (PendingContext& entry : pending) {
      if (entry.context.IsEmpty()) continue;
      contextCreated(entry.context.Get(env_->isolate()), entry.name, false);
    }
  }
  return client_.get();
}

// keep_ holds the client alive for as long as the scope lasts, since a handler may drop its last
// other owner. If no shared owner exists, lock() gives an empty pointer and the scope only counts.
VornInspectorClient::CalloutScope::CalloutScope(VornInspectorClient* client)
    : client_(client), keep_(client->weak_from_this().lock()) {
  client_->callout_depth_++;
}

VornInspectorClient::CalloutScope::~CalloutScope() {
  // Scopes nest when a handler calls back into the client. Only the outermost may free closed
  // channels, because inner ones end while the callers of those channels are still on the stack.
  // keep_ is released after this body, so the client is still there.
  if (--client_->callout_depth_ == 0) client_->closed_channels_.clear();
}

// Walks a copy of the ids, as fn may add or end sessions and so invalidate iterators of the map.
// Sessions ended on the way are skipped, and ones added on the way are not visited. The channel
// given to fn stays valid even if fn disconnects it, because the scope delays freeing.
template <typename Fn>
void VornInspectorClient::ForEachChannel(Fn fn) {
  CalloutScope scope(this);
  std::vector<int> ids;
  ids.reserve(channels_.size());
  for (const auto& [id, channel] : channels_) ids.push_back(id);
  for (int id : ids) {
    auto it = channels_.find(id);
    if (it != channels_.end()) fn(it->second.get());
  }
}

VornInspectorClient::~VornInspectorClient() {
  // No worker notices go out to front ends while everything goes.
  for (const auto& [id, channel] : channels_) channel->DropWorkerAgents();
  // Closed channels can still hold worker agents, so they too go before the worker manager does.
  closed_channels_.clear();
  worker_manager_.reset();
  // The interface goes first: the sessions other threads connected live in
  // its table and disconnect through this client.
  interface_.reset();
  channels_.clear();
  timers_.clear();
}

// Works in two ways: before the engine inspector exists the context is only noted, afterwards it
// is announced at once.
void VornInspectorClient::contextCreated(v8::Local<v8::Context> context,
                                         const std::string& name,
                                         bool is_default) {
  if (!client_) {
    // Announced when the engine inspector is made; held weakly, so that an
    // undebugged program's contexts are still collected.
    std::erase_if(pending_contexts_,
                  [](const PendingContext& entry) { return entry.context.IsEmpty(); });
    // The default flag is not kept: EnsureInspector announces the environment's own context itself
    // and reports the noted ones as not default.
    PendingContext entry;
    entry.context.Reset(env_->isolate(), context);
    entry.context.SetWeak();
    entry.name = name;
    pending_contexts_.push_back(std::move(entry));
    return;
  }
  v8_inspector::V8ContextInfo info(context, kContextGroupId, Utf8View(name));
  static const char kDefault[] = "{\"isDefault\":true}";
  static const char kNotDefault[] = "{\"isDefault\":false}";
  info.auxData = is_default ? Utf8View(kDefault) : Utf8View(kNotDefault);
  client_->contextCreated(info);
}

// Ends only the environment's own context, and does nothing if no inspector was ever made.
void VornInspectorClient::contextDestroyed() {
  if (!client_) return;
  v8::HandleScope handle_scope(env_->isolate());
  client_->contextDestroyed(env_->context());
}

// The channel enters the map only when fully built, so a walk over the sessions never meets a
// half-made one, even if the constructor's notices reach handlers.
int VornInspectorClient::connectFrontend(
    std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown) {
  // A new session hears about running workers at once.
  CalloutScope scope(this);
  int session_id = next_session_id_++;
  auto channel = std::make_unique<ChannelImpl>(
      this, env_, getWorkerManager(), std::move(delegate), getThreadHandle(),
      holds_shutdown);
  // A session made while the program waits learns it at once.
  if (waiting_for_frontend_) channel->runtime_agent()->setWaitingForDebugger();
  channels_[session_id] = std::move(channel);
  return session_id;
}

void VornInspectorClient::disconnectFrontend(int session_id) {
  auto it = channels_.find(session_id);
  if (it == channels_.end()) return;
  // Ending the engine's side and the context notices reach handlers too.
  CalloutScope scope(this);
  // Read before the move below, which leaves the map's pointer null.
  bool retaining_context = it->second->retains_context();
  std::unique_ptr<ChannelImpl> channel = std::move(it->second);
  // Taken out of the map before anything is closed, so a handler reached by the closing that
  // disconnects the same id again finds nothing and returns.
  channels_.erase(it);
  channel->network_inspector()->Disable();
  channel->Close();
  // Freed when the outermost scope ends: this may be a handler of this
  // session (or of another), whose caller is still inside its objects.
  closed_channels_.push_back(std::move(channel));
  // The context is reported destroyed only when the last session that asked to keep it has gone.
  // With two such sessions, the first to leave changes nothing and the second triggers the notice.
  if (retaining_context) {
    bool any = false;
    for (const auto& [id, channel] : channels_)
      any = any || channel->retains_context();
    if (!any) contextDestroyed();
  }
  // In a worker the first session to leave ends the wait. On the main thread the wait goes on
  // until no session that holds shutdown is left.
  if (waiting_for_sessions_disconnect_ && !is_main_)
    waiting_for_sessions_disconnect_ = false;
}

// Messages for an unknown or ended session are dropped. The scope keeps the channel alive if its
// own message ends the session.
void VornInspectorClient::dispatchMessageFromFrontend(
    int session_id, std::string_view message) {
  auto it = channels_.find(session_id);
  if (it == channels_.end()) return;
  CalloutScope scope(this);
  it->second->dispatchProtocolMessage(message);
}

bool VornInspectorClient::hasNetworkInspectingSession() {
  for (const auto& [id, channel] : channels_)
    if (channel->network_inspector()->enabled()) return true;
  return false;
}

bool VornInspectorClient::hasShutdownHoldingSession() const {
  for (const auto& [id, channel] : channels_)
    if (channel->holds_shutdown()) return true;
  return false;
}

// Waiting for a front end needs no session, as none may have connected yet. The other two waits
// last only while a session that holds shutdown is connected; at a pause with none, the loop ends
// at once and the program goes on.
bool VornInspectorClient::ShouldRunMessageLoop() const {
  if (waiting_for_frontend_) return true;
  if (waiting_for_sessions_disconnect_ || waiting_for_resume_)
    return hasShutdownHoldingSession();
  return false;
}

void VornInspectorClient::runMessageLoop() {
  // A call from inside the loop returns at once; a flag its caller has set is seen when the
  // running loop next checks its condition.
  if (running_nested_loop_) return;
  running_nested_loop_ = true;
  per_process::DebugPrint(NativeDebugCategory::INSPECTOR_CLIENT,
                          "Entering nested loop\n");
  // The client may lose its last owner while requests run in the loop.
  std::shared_ptr<VornInspectorClient> self = shared_from_this();
  while (ShouldRunMessageLoop()) {
    if (interface_) interface_->WaitForFrontendEvent();
    // Runs what was queued for this thread before the condition is checked again, so a request
    // handled here can end the loop by clearing a flag.
    env_->RunAndClearInterrupts();
    // Without an interface nobody can wake us: a loop would spin.
    if (!interface_) break;
  }
  running_nested_loop_ = false;
  per_process::DebugPrint(NativeDebugCategory::INSPECTOR_CLIENT,
                          "Exited nested loop\n");
}

void VornInspectorClient::runMessageLoopOnPause(int context_group_id) {
  // Must be set before the loop starts, which checks the flags before its first turn.
  waiting_for_resume_ = true;
  runMessageLoop();
}

// Only clears the flag; the loop notices when control returns to its condition.
void VornInspectorClient::quitMessageLoopOnPause() {
  waiting_for_resume_ = false;
}

// Called on a front end's request. waitForFrontendConnection repeats the notice after its loop, so
// an agent can be told twice that the wait is over.
void VornInspectorClient::runIfWaitingForDebugger(int context_group_id) {
  waiting_for_frontend_ = false;
  ForEachChannel([](ChannelImpl* channel) {
    channel->runtime_agent()->unsetWaitingForDebugger();
  });
}

void VornInspectorClient::waitForFrontendConnection() {
  // Set before the sessions are told, so that one connecting from now on learns of the wait in
  // connectFrontend.
  waiting_for_frontend_ = true;
  // The event reaches in-process sessions' handlers.
  ForEachChannel([](ChannelImpl* channel) {
    channel->runtime_agent()->setWaitingForDebugger();
  });
  runMessageLoop();
  // Also when another thread ended the wait: the sessions are this
  // thread's to touch.
  if (!waiting_for_frontend_) {
    ForEachChannel([](ChannelImpl* channel) {
      channel->runtime_agent()->unsetWaitingForDebugger();
    });
  }
}

void VornInspectorClient::stopWaitingForFrontendConnection() {
  // The exchange lets just one caller end the wait and wake the loop, also when called from
  // another thread. The sessions are left alone here; the waiting thread tells them itself.
  if (!waiting_for_frontend_.exchange(false)) return;
  if (interface_) {
    per_process::DebugPrint(NativeDebugCategory::INSPECTOR_CLIENT,
                            "Stopping waiting for frontend events\n");
    interface_->StopWaitingForFrontendEvent();
  }
}

// The answers stay on the channels, where disconnectFrontend uses them to find out when the last
// retaining session leaves.
bool VornInspectorClient::askSessionsToRetainContext() {
  // The notice reaches handlers, which may disconnect: count the sessions
  // still there afterwards.
  ForEachChannel([](ChannelImpl* channel) {
    channel->set_retains_context(
        channel->runtime_agent()->notifyWaitingForDisconnect());
  });
  bool any = false;
  for (const auto& [id, channel] : channels_)
    any = any || channel->retains_context();
  return any;
}

void VornInspectorClient::waitUntilSessionsDisconnect() {
  // Besides keeping the loop running, the flag stops maxAsyncCallStackDepthChanged from switching
  // script hooks while the program exits.
  waiting_for_sessions_disconnect_ = true;
  runMessageLoop();
}

void VornInspectorClient::pauseSessionsOnNextStatement(
    const std::string& reason) {
  ForEachChannel([&reason](ChannelImpl* channel) {
    channel->schedulePauseOnNextStatement(reason);
  });
}

// Made on first use. Connecting a session comes through here, so once one has connected the nested
// loop has an interface that can wake it.
std::shared_ptr<MainThreadHandle> VornInspectorClient::getThreadHandle() {
  if (!interface_) {
    interface_ = std::make_shared<MainThreadInterface>(
        env_->inspector_agent());
  }
  return interface_->GetHandle();
}

// Null outside the main environment, which is how a channel knows to leave out its worker agent.
std::shared_ptr<WorkerManager> VornInspectorClient::getWorkerManager() {
  if (!is_main_) return nullptr;
  if (!worker_manager_)
    worker_manager_ = std::make_shared<WorkerManager>(getThreadHandle());
  return worker_manager_;
}

v8::Local<v8::Context> VornInspectorClient::ensureDefaultContextInGroup(int) {
  return env_->context();
}

void VornInspectorClient::installAdditionalCommandLineAPI(
    v8::Local<v8::Context> context, v8::Local<v8::Object> target) {
  v8::Local<v8::Function> installer =
      env_->principal_realm()->inspector_console_extension_installer();
  // No installer means no additions. Otherwise the target is both the receiver and the only
  // argument of the call.
  if (installer.IsEmpty()) return;
  v8::Local<v8::Value> argument = target;
  (void)installer->Call(context, target, 1, &argument).IsEmpty();
}

double VornInspectorClient::currentTimeMS() {
  uv_timeval64_t now;
  if (uv_gettimeofday(&now) != 0) return 0;
  // Dividing by 1000.0 keeps the fraction: 12 s and 345678 us give 12345.678. A failing clock
  // reads as 0.
  return static_cast<double>(now.tv_sec) * 1000 + now.tv_usec / 1000.0;
}

// `data` is both the callback's argument and the timer's key, the same one cancelTimer erases by.
// Starting a second timer under a key still in use fails the check and aborts.
void VornInspectorClient::startRepeatingTimer(double interval_s,
                                              TimerCallback callback,
                                              void* data) {
  auto result = timers_.emplace(
      data, std::make_unique<TimerWrapHandle>(
                env_, [callback, data]() { callback(data); }));
  CHECK(result.second);
  // Seconds to whole milliseconds, cut rather than rounded: 0.05 gives 50 and 0.0015 gives 1. The
  // first firing waits one full interval too.
  uint64_t interval = static_cast<uint64_t>(1000 * interval_s);
  result.first->second->Update(interval, interval);
}

void VornInspectorClient::cancelTimer(void* data) { timers_.erase(data); }

void VornInspectorClient::maxAsyncCallStackDepthChanged(int depth) {
  // No script hooks may run at exit.
  if (waiting_for_sessions_disconnect_) return;
  Agent* agent = env_->inspector_agent();
  if (agent == nullptr) return;
  // Only zero or not matters here: any other depth needs the hooks that track async calls.
  if (depth == 0) {
    agent->DisableAsyncHook();
  } else {
    agent->EnableAsyncHook();
  }
}

std::unique_ptr<v8_inspector::StringBuffer>
VornInspectorClient::resourceNameToUrl(
    const v8_inspector::StringView& resource_name) {
  std::string name = StringViewToUtf8(resource_name);
  // Only names that start with a slash are taken for file paths; null leaves other names to the
  // engine as they are. Testing for empty first keeps name[0] valid.
  if (name.empty() || name[0] != '/') return nullptr;
  std::string url = url::FromFilePath(name);
  // The buffer copies the text, so the local string may go.
  return v8_inspector::StringBuffer::create(Utf8View(url));
}

void VornInspectorClient::emitNotification(v8::Local<v8::Context> context,
                                           std::string_view event,
                                           v8::Local<v8::Object> params) {
  // Splits at the first dot: Network.requestWillBeSent gives the domain Network and the method
  // requestWillBeSent. Without a dot, both are the whole name.
  size_t dot = event.find('.');
  std::string_view domain = dot == std::string_view::npos ? event : event.substr(0, dot);
  std::string_view method = dot == std::string_view::npos ? event : event.substr(dot + 1);
  const EnvironmentOptions& options = *env_->options();
  CalloutScope scope(this);
  // A handler may end a session (its script runs nested loops): walk ids.
  std::vector<int> ids;
  for (const auto& [id, channel] : channels_) ids.push_back(id);
  for (int id : ids) {
    auto it = channels_.find(id);
    if (it == channels_.end()) continue;
    v8::TryCatch try_catch(env_->isolate());
    it->second->emitNotification(context, domain, method, params, options);
    // A malformed event throws into the script that raised it, once.
    if (try_catch.HasCaught()) {
      try_catch.ReThrow();
      return;
    }
  }
}

void VornInspectorClient::ReportUncaughtException(
    v8::Local<v8::Value> error, v8::Local<v8::Message> message) {
  // Makes sure client_ is set for the calls below, even if nobody has connected yet.
  EnsureInspector();
  v8::Isolate* isolate = env_->isolate();
  v8::Local<v8::Context> context = env_->context();
  int script_id = message->GetScriptOrigin().ScriptId();
  v8::Local<v8::StackTrace> stack_trace = message->GetStackTrace();
  // When the top frame lies in the same script, the stack trace already names it, so the id is
  // passed as 0; it is kept only when the trace is missing, empty or starts in another script.
  if (!stack_trace.IsEmpty() && stack_trace->GetFrameCount() > 0 &&
      script_id == stack_trace->GetFrame(isolate, 0)->GetScriptId()) {
    script_id = 0;
  }
  v8::String::Utf8Value detailed(isolate, message->Get());
  v8::String::Utf8Value url(isolate, message->GetScriptResourceName());
  // A failed conversion leaves a null pointer, which must not reach std::string; an empty text is
  // reported instead.
  std::string detailed_text = *detailed ? *detailed : "";
  std::string url_text = *url ? *url : "";
  static const char kUncaught[] = "Uncaught";
  client_->exceptionThrown(
      context, Utf8View(kUncaught), error, Utf8View(detailed_text),
      Utf8View(url_text), message->GetLineNumber(context).FromMaybe(0),
      message->GetStartColumn(context).FromMaybe(0),
      stack_trace.IsEmpty() ? nullptr : client_->createStackTrace(stack_trace),
      script_id);
}

}  // namespace vorn::inspector
