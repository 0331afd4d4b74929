/*
 * Announces workers to a front end as targets and ties session ids to them. A new worker arrives
 * through WorkerTargetDelegate, gets a target id, is announced, is attached at once if auto attach
 * is on, and is then stored in the manager's list. Turning auto attach on later goes through that
 * list and attaches what is still unattached. Attaching draws a session id and records the worker
 * in a process-wide map, from which WorkerForSession finds it again. A mutex guards that map and
 * the session counter; the target list has no lock.
 */
#include "inspector/target_agent.h"

#include <utility>

namespace vorn::inspector {

int TargetManager::next_session_id_ = 1;
std::mutex TargetManager::session_state_lock_;
std::unordered_map<int, std::shared_ptr<MainThreadHandle>>
    TargetManager::session_worker_map_;

// The counter is shared by all managers, so two sessions in the process never draw the same
// number. Target ids, by contrast, are counted per manager and may repeat between them.
int TargetManager::NextSessionId() {
  std::lock_guard<std::mutex> lock(session_state_lock_);
  return next_session_id_++;
}

void TargetManager::AddTarget(std::shared_ptr<MainThreadHandle> worker,
                              const std::string& target_id,
                              const std::string& type,
                              const std::string& title,
                              const std::string& url, bool attached) {
  targets_.push_back(
      TargetInfo{target_id, type, title, url, std::move(worker), attached});
}

std::vector<TargetManager::TargetInfo> TargetManager::GetTargetsSnapshot() {
  std::vector<TargetInfo> result;
  // Targets whose worker has expired stay in targets_; they are only left out of the copy.
  for (const TargetInfo& target : targets_)
    if (target.worker && !target.worker->Expired()) result.push_back(target);
  return result;
}

void TargetManager::RegisterSessionWorker(
    int session_id, std::shared_ptr<MainThreadHandle> worker) {
  std::lock_guard<std::mutex> lock(session_state_lock_);
  session_worker_map_[session_id] = std::move(worker);
}

// Returns its own shared pointer, taken under the lock, so the caller can go on using the handle
// after the lock is released. An unknown id gives null.
std::shared_ptr<MainThreadHandle> TargetManager::WorkerForSession(
    int session_id) {
  std::lock_guard<std::mutex> lock(session_state_lock_);
  auto it = session_worker_map_.find(session_id);
  return it == session_worker_map_.end() ? nullptr : it->second;
}

namespace protocol {

namespace {

constexpr char kWorkerType[] = "vorn_worker";

std::unique_ptr<DictionaryValue> CreateTargetInfo(const std::string& target_id,
                                                  const std::string& type,
                                                  const std::string& title,
                                                  const std::string& url,
                                                  bool attached) {
  auto info = DictionaryValue::create();
  info->setString("targetId", target_id);
  info->setString("type", type);
  info->setString("title", title);
  info->setString("url", url);
  info->setBoolean("attached", attached);
  info->setBoolean("canAccessOpener", true);
  return info;
}

class WorkerTargetDelegate : public WorkerDelegate {
 public:
  // Sharing ownership keeps the agent alive for as long as the delegate exists, so WorkerCreated
  // cannot reach a destroyed agent.
  explicit WorkerTargetDelegate(std::shared_ptr<TargetAgent> agent)
      : agent_(std::move(agent)) {}
  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting,
                     std::shared_ptr<MainThreadHandle> target) override {
    agent_->createAndAttachIfNecessary(std::move(target), title, url);
  }

 private:
  std::shared_ptr<TargetAgent> agent_;
};

}  // namespace

void TargetAgent::Wire(UberDispatcher* dispatcher) {
  channel_ = dispatcher->channel();
  auto domain = std::make_unique<DomainDispatcher>("Target", channel_);
  domain->AddCommand("getTargets", [this](Params&, DictionaryValue* result) {
    auto list = ListValue::create();
    for (const TargetManager::TargetInfo& target :
         target_manager_->GetTargetsSnapshot()) {
      list->pushValue(CreateTargetInfo(target.target_id, target.type,
                                       target.title, target.url,
                                       target.attached));
    }
    result->setArray("targetInfos", std::move(list));
    return DispatchResponse::Success();
  });
  domain->AddCommand("setAutoAttach", [this](Params& params, DictionaryValue*) {
    bool auto_attach = params.GetBoolean("autoAttach");
    bool wait = params.GetBoolean("waitForDebuggerOnStart");
    // Both parameters are read before this check, and a failure returns before SetAutoAttach, so a
    // bad request leaves the settings as they were.
    if (params.failed()) return params.Invalid();
    // Must come before the loop: a worker created while an event is being handled then sees the
    // new setting and attaches itself.
    target_manager_->SetAutoAttach(auto_attach, wait);
    if (auto_attach) {
      // By index, on a copy: the event reaches handlers, during which new
      // targets may be added.
      for (size_t i = 0; i < target_manager_->targets().size(); i++) {
        // Also skips targets appended during the loop that createAndAttachIfNecessary has already
        // attached; they would otherwise get a second session id.
        if (target_manager_->targets()[i].attached) continue;
        // Set before the event goes out, so a nested setAutoAttach finds the target taken and does
        // not attach it again.
        target_manager_->targets()[i].attached = true;
        // attachedToTarget takes the strings by reference. References into targets_ would dangle
        // if AddTarget made the vector reallocate during the event.
        TargetManager::TargetInfo target = target_manager_->targets()[i];
        attachedToTarget(target.worker, target.target_id, target.type,
                         target.title, target.url);
      }
    }
    return DispatchResponse::Success();
  });
  dispatcher->WireBackend(std::move(domain));
}

// Does nothing if the manager is already gone. shared_from_this needs the agent to be owned by a
// shared_ptr, so this cannot be called from the constructor or on a plain object.
void TargetAgent::listenWorker(std::weak_ptr<WorkerManager> worker_manager) {
  std::shared_ptr<WorkerManager> manager = worker_manager.lock();
  if (!manager) return;
  worker_event_handle_ = manager->SetAutoAttach(
      std::make_unique<WorkerTargetDelegate>(shared_from_this()));
}

void TargetAgent::reset() {
  worker_event_handle_.reset();
  // The session has ended: nothing more goes out.
  channel_ = nullptr;
}

// The front end hears targetCreated before attachedToTarget, so the target id in the second event
// is already known to it. AddTarget comes last because it takes over the worker pointer that the
// attach step still needs.
void TargetAgent::createAndAttachIfNecessary(
    std::shared_ptr<MainThreadHandle> worker, const std::string& title,
    const std::string& url) {
  std::string target_id = std::to_string(target_manager_->NextTargetId());
  targetCreated(target_id, kWorkerType, title, url);
  // Read once, so the event that is sent and the flag that is stored agree.
  bool attached = target_manager_->auto_attach();
  if (attached) attachedToTarget(worker, target_id, kWorkerType, title, url);
  target_manager_->AddTarget(std::move(worker), target_id, kWorkerType, title,
                             url, attached);
}

void TargetAgent::attachedToTarget(std::shared_ptr<MainThreadHandle> worker,
                                   const std::string& target_id,
                                   const std::string& type,
                                   const std::string& title,
                                   const std::string& url) {
  int session_id = TargetManager::NextSessionId();
  // Registered before the event is sent: once the front end knows the id it may send messages for
  // that session, and the lookup must already succeed.
  TargetManager::RegisterSessionWorker(session_id, worker);
  worker->set_target_session_id(session_id);
  auto params = DictionaryValue::create();
  params->setString("sessionId", std::to_string(session_id));
  params->setObject("targetInfo",
                    CreateTargetInfo(target_id, type, title, url, false));
  params->setBoolean("waitingForDebugger", true);
  SendEvent("Target.attachedToTarget", std::move(params));
}

void TargetAgent::targetCreated(const std::string& target_id,
                                const std::string& type,
                                const std::string& title,
                                const std::string& url) {
  auto params = DictionaryValue::create();
  params->setObject("targetInfo",
                    CreateTargetInfo(target_id, type, title, url, false));
  SendEvent("Target.targetCreated", std::move(params));
}

// Without a channel, before Wire or after reset, the event is dropped, but ids already drawn and
// the session entry remain.
void TargetAgent::SendEvent(const char* method,
                            std::unique_ptr<DictionaryValue> params) {
  if (channel_ != nullptr)
    channel_->SendProtocolNotification(
        CreateNotification(method, std::move(params)));
}

}  // namespace protocol

}  // namespace vorn::inspector
