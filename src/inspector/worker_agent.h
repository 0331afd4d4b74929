// The VornWorker domain: a front end connected to the root environment
// attaches to the process's workers and exchanges protocol messages with
// their inspectors, wrapped in sendMessageToWorker and
// receivedMessageFromWorker.
#ifndef SRC_INSPECTOR_WORKER_AGENT_H_
#define SRC_INSPECTOR_WORKER_AGENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "inspector/protocol/dispatcher.h"
#include "inspector/worker_inspector.h"

namespace vorn::inspector::protocol {

// Sends the domain's events; lives as long as its agent.
class WorkerFrontend {
 public:
  explicit WorkerFrontend(FrontendChannel* channel) : channel_(channel) {}
  void attachedToWorker(const String& session_id, const String& title,
                        const String& url, bool waiting);
  void detachedFromWorker(const String& session_id);
  void receivedMessageFromWorker(const String& session_id,
                                 const String& message);

 private:
  FrontendChannel* channel_;
};

// The worker sessions of one front-end session.
class VornWorkers : public std::enable_shared_from_this<VornWorkers> {
 public:
  VornWorkers(std::weak_ptr<WorkerFrontend> frontend,
              std::shared_ptr<MainThreadHandle> thread)
      : frontend_(std::move(frontend)), thread_(std::move(thread)) {}

  void WorkerCreated(const std::string& title, const std::string& url,
                     bool waiting, std::shared_ptr<MainThreadHandle> target);
  void Receive(const String& session_id, const String& message);
  void Send(const String& session_id, const String& message);
  void Detached(const String& session_id);
  // Closes every session, without events.
  void CloseAll();

 private:
  std::weak_ptr<WorkerFrontend> frontend_;
  std::shared_ptr<MainThreadHandle> thread_;
  std::unordered_map<String, std::unique_ptr<InspectorSession>> sessions_;
  int next_session_id_ = 0;
};

class WorkerAgent {
 public:
  explicit WorkerAgent(std::weak_ptr<WorkerManager> manager)
      : manager_(std::move(manager)) {}
  ~WorkerAgent();

  void Wire(UberDispatcher* dispatcher);
  // The session has ended: no events, no new worker sessions, the open
  // ones closed. Called while the agent may still be on the stack.
  void Close();

  void sendMessageToWorker(const String& message, const String& session_id);
  void enable(bool wait_for_debugger_on_start);
  void disable();
  void detach(const String& session_id);

 private:
  std::shared_ptr<WorkerFrontend> frontend_;
  std::weak_ptr<WorkerManager> manager_;
  std::unique_ptr<WorkerManagerEventHandle> event_handle_;
  std::shared_ptr<VornWorkers> workers_;
  bool closed_ = false;
  // Counts enables and disables, so that enable sees what handlers did
  // while it reported the running workers.
  uint64_t epoch_ = 0;
};

}  // namespace vorn::inspector::protocol

#endif  // SRC_INSPECTOR_WORKER_AGENT_H_
