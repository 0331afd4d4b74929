/*
 * Links one front-end session to the inspector sessions it holds in worker threads. Commands enter
 * through the handlers that Wire registers, pass through WorkerAgent to VornWorkers, and reach the
 * worker session found by its id; the worker's output returns through a per-session delegate and
 * leaves as an event of WorkerFrontend. VornWorkers owns the session table but holds the frontend
 * weakly, so dropping the agent's pointer silences it. Wire must run before enable, which does
 * nothing until the VornWorkers object exists.
 */
#include "inspector/worker_agent.h"

#include <utility>

namespace vorn::inspector::protocol {

namespace {

// Carries one worker session's output back to the front end; runs on the
// root's thread (made thread-safe by the root's handle).
class ParentInspectorSessionDelegate : public InspectorSessionDelegate {
 public:
  ParentInspectorSessionDelegate(String session_id,
                                 std::shared_ptr<VornWorkers> workers)
      : session_id_(std::move(session_id)), workers_(std::move(workers)) {}
  // The worker's side of the session has gone, or the session was closed.
  ~ParentInspectorSessionDelegate() override { workers_->Detached(session_id_); }

  void SendMessageToFrontend(std::string_view message) override {
    workers_->Send(session_id_, String(message));
  }

 private:
  String session_id_;
  // Strong, so that VornWorkers outlives this delegate, whose destructor calls it; Detached or
  // CloseAll has to take the session out of the table before the two can be freed.
  std::shared_ptr<VornWorkers> workers_;
};

class AgentWorkerInspectorDelegate : public WorkerDelegate {
 public:
  explicit AgentWorkerInspectorDelegate(std::shared_ptr<VornWorkers> workers)
      : workers_(std::move(workers)) {}
  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting,
                     std::shared_ptr<MainThreadHandle> worker) override {
    workers_->WorkerCreated(title, url, waiting, std::move(worker));
  }

 private:
  // Strong, so that a report still running in the manager has its VornWorkers even if the agent
  // goes meanwhile.
  std::shared_ptr<VornWorkers> workers_;
};

}  // namespace

// ---------------------------------------------------------------------------
// WorkerFrontend

void WorkerFrontend::attachedToWorker(const String& session_id,
                                      const String& title, const String& url,
                                      bool waiting) {
  auto info = DictionaryValue::create();
  // The session id doubles as the worker id: both fields of the event carry the same string.
  info->setString("workerId", session_id);
  info->setString("type", "worker");
  info->setString("title", title);
  info->setString("url", url);
  auto params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  params->setObject("workerInfo", std::move(info));
  params->setBoolean("waitingForDebugger", waiting);
  channel_->SendProtocolNotification(
      CreateNotification("VornWorker.attachedToWorker", std::move(params)));
}

void WorkerFrontend::detachedFromWorker(const String& session_id) {
  auto params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  channel_->SendProtocolNotification(
      CreateNotification("VornWorker.detachedFromWorker", std::move(params)));
}

void WorkerFrontend::receivedMessageFromWorker(const String& session_id,
                                               const String& message) {
  auto params = DictionaryValue::create();
  params->setString("sessionId", session_id);
  params->setString("message", message);
  channel_->SendProtocolNotification(CreateNotification(
      "VornWorker.receivedMessageFromWorker", std::move(params)));
}

// ---------------------------------------------------------------------------
// VornWorkers

void VornWorkers::WorkerCreated(const std::string& title,
                                const std::string& url, bool waiting,
                                std::shared_ptr<MainThreadHandle> target) {
  auto frontend = frontend_.lock();
  if (!frontend) return;
  // Counts from 1 and is not reused, so a late message for a closed session cannot reach a newer
  // one.
  String session_id = std::to_string(++next_session_id_);
  auto delegate = thread_->MakeDelegateThreadSafe(
      std::make_unique<ParentInspectorSessionDelegate>(session_id,
                                                       shared_from_this()));
  // Stored before the event goes out: a handler that answers attachedToWorker with a command for
  // this id must find the session. The true makes the session hold the worker's shutdown, which is
  // why sessions must be closed explicitly.
  sessions_[session_id] = target->Connect(std::move(delegate), true);
  frontend->attachedToWorker(session_id, title, url, waiting);
}

void VornWorkers::Receive(const String& session_id, const String& message) {
  auto it = sessions_.find(session_id);
  // An unknown or closed id is ignored; the front end's command still answers with success.
  if (it != sessions_.end()) it->second->Dispatch(message);
}

void VornWorkers::Send(const String& session_id, const String& message) {
  if (auto frontend = frontend_.lock())
    frontend->receivedMessageFromWorker(session_id, message);
}

void VornWorkers::Detached(const String& session_id) {
  // Both the front end's detach and the delegate's destructor arrive here. Whichever comes second
  // erases nothing and returns, so the event goes out once; after CloseAll the table is empty and
  // none goes out.
  if (sessions_.erase(session_id) == 0) return;
  if (auto frontend = frontend_.lock()) frontend->detachedFromWorker(session_id);
}

void VornWorkers::CloseAll() {
  // Moved out first: closing runs destructors that come back here.
  auto sessions = std::move(sessions_);
  // A moved-from map has unspecified contents, so it is emptied explicitly. The sessions
  // themselves close when the local map dies at the end of the function, and their calls to
  // Detached then find no entry.
  sessions_.clear();
}

// ---------------------------------------------------------------------------
// WorkerAgent

WorkerAgent::~WorkerAgent() {
  // Unregisters first, so that no new worker session is opened while the old ones close.
  event_handle_.reset();
  // The sessions hold shutdown in their workers: left open after the front
  // end has gone, a paused worker would stay paused with nobody to resume
  // it.
  if (workers_) workers_->CloseAll();
}

void WorkerAgent::Wire(UberDispatcher* dispatcher) {
  // The agent's is the one lasting strong reference; VornWorkers locks its weak one for each
  // event.
  frontend_ = std::make_shared<WorkerFrontend>(dispatcher->channel());
  auto domain =
      std::make_unique<DomainDispatcher>("VornWorker", dispatcher->channel());
  // The handlers capture the agent by bare pointer, so it must outlive their use by the
  // dispatcher.
  domain->AddCommand("detach", [this](Params& params, DictionaryValue*) {
    String session_id = params.GetString("sessionId");
    if (params.failed()) return params.Invalid();
    detach(session_id);
    return DispatchResponse::Success();
  });
  domain->AddCommand("disable", [this](Params&, DictionaryValue*) {
    disable();
    return DispatchResponse::Success();
  });
  domain->AddCommand("enable", [this](Params& params, DictionaryValue*) {
    bool wait = params.GetBoolean("waitForDebuggerOnStart");
    if (params.failed()) return params.Invalid();
    enable(wait);
    return DispatchResponse::Success();
  });
  domain->AddCommand(
      "sendMessageToWorker", [this](Params& params, DictionaryValue*) {
        String message = params.GetString("message");
        String session_id = params.GetString("sessionId");
        // One check after both reads covers a failure in either, before anything is sent.
        if (params.failed()) return params.Invalid();
        sendMessageToWorker(message, session_id);
        return DispatchResponse::Success();
      });
  dispatcher->WireBackend(std::move(domain));
  // With the manager already gone, workers_ stays null and the commands succeed without effect.
  std::shared_ptr<WorkerManager> manager = manager_.lock();
  if (manager)
    workers_ = std::make_shared<VornWorkers>(frontend_, manager->MainThread());
}

void WorkerAgent::sendMessageToWorker(const String& message,
                                      const String& session_id) {
  // The arguments change places here; both are strings, so a swap would still compile.
  if (workers_) workers_->Receive(session_id, message);
}

void WorkerAgent::Close() {
  // Set before anything is torn down, so that an enable in progress, or one made from here on,
  // registers nothing. workers_ itself is kept, since a caller further up the stack may still use
  // it.
  closed_ = true;
  event_handle_.reset();
  // Weakly held by the workers: once gone, no event goes out and no
  // worker session opens.
  frontend_.reset();
  if (workers_) workers_->CloseAll();
}

void WorkerAgent::enable(bool wait_for_debugger_on_start) {
  std::shared_ptr<WorkerManager> manager = manager_.lock();
  if (closed_ || !manager || !workers_) return;
  if (!event_handle_) {
    // Running workers are reported at once, to handlers that may disable
    // the domain, enable it again or end the session before this returns:
    // what they did last stands.
    uint64_t epoch = ++epoch_;
    auto handle = manager->SetAutoAttach(
        std::make_unique<AgentWorkerInspectorDelegate>(workers_));
    // Returning drops the local handle, which unregisters the delegate again.
    if (closed_) return;
    // From epoch_ 0, this call takes 1; a handler that disables makes it 2, so the handle is not
    // stored and is dropped on return. A nested enable also makes it 2 and has stored a handle of
    // its own.
    if (epoch == epoch_) event_handle_ = std::move(handle);
    if (!event_handle_) return;
  }
  // Also reached when the domain was already enabled: a second enable changes the flag without
  // reporting the workers again. The flag affects workers whose handles are made later.
  event_handle_->SetWaitOnStart(wait_for_debugger_on_start);
}

void WorkerAgent::disable() {
  // Counted even without a handle, because an enable further up the stack may not have stored its
  // own yet. Sessions already open stay open.
  ++epoch_;
  event_handle_.reset();
}

void WorkerAgent::detach(const String& session_id) {
  if (workers_) workers_->Detached(session_id);
}

}  // namespace vorn::inspector::protocol
