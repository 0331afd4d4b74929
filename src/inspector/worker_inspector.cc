/*
 * Carries news of workers from their own threads to the root's main thread and passes it on to the
 * registered delegates. A worker's ParentInspectorHandle posts one request when the worker starts
 * and another when the handle is destroyed; run on the root's thread, these update the
 * WorkerManager's table, and a start is also reported to each delegate. Delegates that register
 * later are told of the workers already in the table. Whether a new worker should wait for a
 * debugger is fixed when its handle is made and passed on to the workers it creates.
 */
#include "inspector/worker_inspector.h"

#include <utility>
#include <vector>

#include "inspector/inspector_agent.h"
#include "inspector/inspector_client.h"

namespace vorn::inspector {

namespace {

// The root's worker manager, reached from a request running on the root's
// thread; null when the root has no inspector client (any more).
std::shared_ptr<WorkerManager> ManagerOf(MainThreadInterface* thread) {
  // Looked up when the request runs, not when it is posted, so a request that arrives after the
  // client has gone does nothing.
  Agent* agent = thread->inspector_agent();
  if (agent == nullptr || agent->client() == nullptr) return nullptr;
  return agent->client()->getWorkerManager();
}

// Owns its strings and thread handle, so it stays valid after the worker that posted it has moved
// on or ended.
class WorkerStartedRequest : public Request {
 public:
  WorkerStartedRequest(uint64_t id, WorkerInfo info, bool waiting)
      : id_(id), info_(std::move(info)), waiting_(waiting) {}
  void Call(MainThreadInterface* thread) override {
    if (auto manager = ManagerOf(thread))
      manager->WorkerStarted(id_, info_, waiting_);
  }

 private:
  uint64_t id_;
  WorkerInfo info_;
  bool waiting_;
};

class WorkerFinishedRequest : public Request {
 public:
  explicit WorkerFinishedRequest(uint64_t id) : id_(id) {}
  void Call(MainThreadInterface* thread) override {
    if (auto manager = ManagerOf(thread)) manager->WorkerFinished(id_);
  }

 private:
  uint64_t id_;
};

void Report(WorkerDelegate* delegate, const WorkerInfo& info, bool waiting) {
  if (info.worker_thread)
    delegate->WorkerCreated(info.title, info.url, waiting, info.worker_thread);
}

}  // namespace

// WorkerTitle(3, "db") gives "[worker 3] db"; with an empty name it gives "[worker 3]", without a
// trailing space.
std::string WorkerTitle(uint64_t id, std::string_view name) {
  std::string title =
      "[worker " + std::to_string(static_cast<int32_t>(id)) + "]";
  if (!name.empty()) {
    title += " ";
    title += name;
  }
  return title;
}

// ---------------------------------------------------------------------------
// ParentInspectorHandle

ParentInspectorHandle::ParentInspectorHandle(
    uint64_t id, std::string_view url,
    std::shared_ptr<MainThreadHandle> parent_thread, bool wait_for_connect,
    std::string_view name,
    std::shared_ptr<NetworkResourceManager> network_resource_manager)
    : id_(id),
      url_(url),
      parent_thread_(std::move(parent_thread)),
      wait_(wait_for_connect),
      name_(name),
      network_resource_manager_(std::move(network_resource_manager)) {}

ParentInspectorHandle::~ParentInspectorHandle() {
  // Posted even if WorkerStarted never was; erasing an id that is not in the table is harmless.
  // The parent thread's handle must not be null.
  parent_thread_->Post(std::make_unique<WorkerFinishedRequest>(id_));
}

std::unique_ptr<ParentInspectorHandle>
ParentInspectorHandle::NewParentInspectorHandle(uint64_t thread_id,
                                                std::string_view url,
                                                std::string_view name) {
  // Hands on its own wait_ instead of asking the manager, which belongs to the main thread. A
  // later SetWaitOnStart therefore does not change what nested workers inherit.
  return std::make_unique<ParentInspectorHandle>(
      thread_id, url, parent_thread_, wait_, name, network_resource_manager_);
}

void ParentInspectorHandle::WorkerStarted(
    std::shared_ptr<MainThreadHandle> worker_thread, bool waiting) {
  WorkerInfo info{WorkerTitle(id_, name_), url_, std::move(worker_thread)};
  parent_thread_->Post(
      std::make_unique<WorkerStartedRequest>(id_, std::move(info), waiting));
}

std::unique_ptr<InspectorSession> ParentInspectorHandle::Connect(
    std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown) {
  return parent_thread_->Connect(std::move(delegate), holds_shutdown);
}

// ---------------------------------------------------------------------------
// WorkerManager

std::unique_ptr<ParentInspectorHandle> WorkerManager::NewParentHandle(
    uint64_t thread_id, std::string_view url, std::string_view name,
    std::shared_ptr<NetworkResourceManager> network_resource_manager) {
  // One waiting delegate is enough to make the new worker wait. The answer is a snapshot: handles
  // made earlier keep theirs.
  bool wait = !delegates_waiting_on_start_.empty();
  return std::make_unique<ParentInspectorHandle>(
      thread_id, url, thread_, wait, name, std::move(network_resource_manager));
}

void WorkerManager::WorkerStarted(uint64_t session_id, const WorkerInfo& info,
                                  bool waiting) {
  // The worker ended before its notice arrived.
  if (info.worker_thread == nullptr || info.worker_thread->Expired()) return;
  // Entered before the reports: a delegate registered by a handler during the walk is missing from
  // the copy below, but SetAutoAttach finds this worker in the table and reports it. An id already
  // present keeps its first entry.
  children_.emplace(session_id, info);
  // Reports reach script (a front end's handler), which may register or
  // drop delegates, this one included: walk a copy, skip the dropped.
  std::vector<std::pair<int, std::shared_ptr<WorkerDelegate>>> delegates(
      delegates_.begin(), delegates_.end());
  for (const auto& [id, delegate] : delegates) {
    // Ids are not reused, so an id still in the map means the same delegate.
    if (delegates_.count(id) == 0) continue;
    Report(delegate.get(), info, waiting);
  }
}

void WorkerManager::WorkerFinished(uint64_t session_id) {
  // Delegates are not told: a front end learns of the end when its session's delegate is
  // destroyed.
  children_.erase(session_id);
}

std::unique_ptr<WorkerManagerEventHandle> WorkerManager::SetAutoAttach(
    std::unique_ptr<WorkerDelegate> attach_delegate) {
  int id = ++next_delegate_id_;
  // This local reference keeps the delegate alive through the loop even if a report unregisters
  // it.
  std::shared_ptr<WorkerDelegate> delegate = std::move(attach_delegate);
  // Registered before the reports, so a worker that starts during them comes through
  // WorkerStarted; the loop walks a copy and does not report it twice.
  delegates_[id] = delegate;
  // The handle first: it unregisters the delegate however the reports end.
  auto handle =
      std::make_unique<WorkerManagerEventHandle>(shared_from_this(), id);
  // A copy, for the same reason as in WorkerStarted; a report may also end
  // a child or drop this very delegate.
  std::map<uint64_t, WorkerInfo> children = children_;
  for (const auto& [child_id, info] : children) {
    // Once this delegate is dropped no further report is wanted, so the loop ends; a child that
    // has ended is merely skipped.
    if (delegates_.count(id) == 0) break;
    if (children_.count(child_id) == 0) continue;
    // Reported as not waiting, whatever flag the worker started with.
    Report(delegate.get(), info, false);
  }
  return handle;
}

void WorkerManager::SetWaitOnStartForDelegate(int id, bool wait) {
  if (wait) {
    delegates_waiting_on_start_.insert(id);
  } else {
    delegates_waiting_on_start_.erase(id);
  }
}

void WorkerManager::RemoveAttachDelegate(int id) {
  delegates_.erase(id);
  // An id left in this set would keep making new workers wait for a delegate that no longer
  // exists.
  delegates_waiting_on_start_.erase(id);
}

// ---------------------------------------------------------------------------
// WorkerManagerEventHandle

WorkerManagerEventHandle::~WorkerManagerEventHandle() {
  // The handle's strong reference keeps the manager alive for this call, although the agent holds
  // it weakly.
  manager_->RemoveAttachDelegate(id_);
}

void WorkerManagerEventHandle::SetWaitOnStart(bool wait_on_start) {
  manager_->SetWaitOnStartForDelegate(id_, wait_on_start);
}

}  // namespace vorn::inspector
