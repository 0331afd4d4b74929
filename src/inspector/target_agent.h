// The Target domain: the process's workers as debugging targets. A front
// end that attaches to one gets a session id; its messages carrying that
// "sessionId" go from the IO thread straight to the worker.
#ifndef SRC_INSPECTOR_TARGET_AGENT_H_
#define SRC_INSPECTOR_TARGET_AGENT_H_

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "inspector/protocol/dispatcher.h"
#include "inspector/worker_inspector.h"

namespace vorn::inspector {

class TargetManager {
 public:
  struct TargetInfo {
    std::string target_id;
    std::string type;
    std::string title;
    std::string url;
    std::shared_ptr<MainThreadHandle> worker;
    bool attached;
  };

  int NextTargetId() { return next_target_id_++; }
  static int NextSessionId();
  void SetAutoAttach(bool auto_attach, bool wait_for_debugger_on_start) {
    auto_attach_ = auto_attach;
    wait_for_debugger_on_start_ = wait_for_debugger_on_start;
  }
  bool auto_attach() const { return auto_attach_; }
  void AddTarget(std::shared_ptr<MainThreadHandle> worker,
                 const std::string& target_id, const std::string& type,
                 const std::string& title, const std::string& url,
                 bool attached);
  std::vector<TargetInfo> GetTargetsSnapshot();
  std::vector<TargetInfo>& targets() { return targets_; }

  // Process-wide: which worker a front end's session id names. Any thread.
  static void RegisterSessionWorker(int session_id,
                                    std::shared_ptr<MainThreadHandle> worker);
  static std::shared_ptr<MainThreadHandle> WorkerForSession(int session_id);

 private:
  int next_target_id_ = 1;
  bool auto_attach_ = false;
  bool wait_for_debugger_on_start_ = true;
  std::vector<TargetInfo> targets_;

  static int next_session_id_;
  static std::mutex session_state_lock_;
  static std::unordered_map<int, std::shared_ptr<MainThreadHandle>>
      session_worker_map_;
};

namespace protocol {

class TargetAgent : public std::enable_shared_from_this<TargetAgent> {
 public:
  TargetAgent() : target_manager_(std::make_unique<TargetManager>()) {}

  void Wire(UberDispatcher* dispatcher);
  void listenWorker(std::weak_ptr<WorkerManager> worker_manager);
  // Unregisters from the worker manager; the session calls it before it
  // goes.
  void reset();

  void createAndAttachIfNecessary(std::shared_ptr<MainThreadHandle> worker,
                                  const std::string& title,
                                  const std::string& url);

 private:
  void attachedToTarget(std::shared_ptr<MainThreadHandle> worker,
                        const std::string& target_id, const std::string& type,
                        const std::string& title, const std::string& url);
  void targetCreated(const std::string& target_id, const std::string& type,
                     const std::string& title, const std::string& url);
  void SendEvent(const char* method, std::unique_ptr<DictionaryValue> params);

  FrontendChannel* channel_ = nullptr;
  std::unique_ptr<WorkerManagerEventHandle> worker_event_handle_;
  std::unique_ptr<TargetManager> target_manager_;
};

}  // namespace protocol

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_TARGET_AGENT_H_
