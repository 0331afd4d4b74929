// How worker threads reach the root environment's debugger: each worker
// holds a ParentInspectorHandle through which it announces its start and
// end to the root's main thread and opens sessions into the root's
// inspector; the root's WorkerManager keeps the running workers and tells
// the domains that want to hear about them (VornWorker, Target).
#ifndef SRC_INSPECTOR_WORKER_INSPECTOR_H_
#define SRC_INSPECTOR_WORKER_INSPECTOR_H_

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "inspector/main_thread_interface.h"

namespace vorn::inspector {

class NetworkResourceManager;

struct WorkerInfo {
  std::string title;
  std::string url;
  std::shared_ptr<MainThreadHandle> worker_thread;
};

// A front-end feature that wants to hear about workers.
class WorkerDelegate {
 public:
  virtual void WorkerCreated(const std::string& title, const std::string& url,
                             bool waiting,
                             std::shared_ptr<MainThreadHandle> worker) = 0;
  virtual ~WorkerDelegate() = default;
};

// "[worker <id>]", then " <name>" when there is a name.
std::string WorkerTitle(uint64_t id, std::string_view name);

class ParentInspectorHandle {
 public:
  ParentInspectorHandle(
      uint64_t id, std::string_view url,
      std::shared_ptr<MainThreadHandle> parent_thread, bool wait_for_connect,
      std::string_view name,
      std::shared_ptr<NetworkResourceManager> network_resource_manager);
  // Tells the root that the worker finished (also one that never started).
  ~ParentInspectorHandle();

  // The handle of a worker this worker creates: it reports to the same
  // root thread.
  std::unique_ptr<ParentInspectorHandle> NewParentInspectorHandle(
      uint64_t thread_id, std::string_view url, std::string_view name);

  bool WaitForConnect() const { return wait_; }
  void WorkerStarted(std::shared_ptr<MainThreadHandle> worker_thread,
                     bool waiting);
  std::shared_ptr<MainThreadHandle> GetParentThread() const {
    return parent_thread_;
  }
  // A session into the root's inspector.
  std::unique_ptr<InspectorSession> Connect(
      std::unique_ptr<InspectorSessionDelegate> delegate, bool holds_shutdown);
  const std::string& url() const { return url_; }
  std::shared_ptr<NetworkResourceManager> GetNetworkResourceManager() const {
    return network_resource_manager_;
  }

  ParentInspectorHandle(const ParentInspectorHandle&) = delete;
  ParentInspectorHandle& operator=(const ParentInspectorHandle&) = delete;

 private:
  uint64_t id_;
  std::string url_;
  std::shared_ptr<MainThreadHandle> parent_thread_;
  bool wait_;
  std::string name_;
  std::shared_ptr<NetworkResourceManager> network_resource_manager_;
};

class WorkerManager;

// Held by a domain agent while its delegate is registered; dropping it
// unregisters.
class WorkerManagerEventHandle {
 public:
  WorkerManagerEventHandle(std::shared_ptr<WorkerManager> manager, int id)
      : manager_(std::move(manager)), id_(id) {}
  ~WorkerManagerEventHandle();
  void SetWaitOnStart(bool wait_on_start);

 private:
  std::shared_ptr<WorkerManager> manager_;
  int id_;
};

// The root environment's table of running workers; main thread only.
class WorkerManager : public std::enable_shared_from_this<WorkerManager> {
 public:
  explicit WorkerManager(std::shared_ptr<MainThreadHandle> thread)
      : thread_(std::move(thread)) {}

  std::unique_ptr<ParentInspectorHandle> NewParentHandle(
      uint64_t thread_id, std::string_view url, std::string_view name,
      std::shared_ptr<NetworkResourceManager> network_resource_manager);
  void WorkerStarted(uint64_t session_id, const WorkerInfo& info,
                     bool waiting);
  void WorkerFinished(uint64_t session_id);
  std::unique_ptr<WorkerManagerEventHandle> SetAutoAttach(
      std::unique_ptr<WorkerDelegate> attach_delegate);
  void SetWaitOnStartForDelegate(int id, bool wait);
  void RemoveAttachDelegate(int id);
  std::shared_ptr<MainThreadHandle> MainThread() { return thread_; }
  size_t ChildCount() const { return children_.size(); }

 private:
  std::shared_ptr<MainThreadHandle> thread_;
  std::map<uint64_t, WorkerInfo> children_;
  // Shared: a delegate's report runs script, which may unregister it (or
  // others) while it is being called.
  std::map<int, std::shared_ptr<WorkerDelegate>> delegates_;
  std::set<int> delegates_waiting_on_start_;
  int next_delegate_id_ = 0;
};

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_WORKER_INSPECTOR_H_
