// The VornRuntime domain: tells a front end when the runtime waits for a
// debugger before running user code, and when it waits for front ends to
// leave before exiting.
#ifndef VORN_SRC_INSPECTOR_RUNTIME_AGENT_H_
#define VORN_SRC_INSPECTOR_RUNTIME_AGENT_H_

#include "inspector/protocol/dispatcher.h"

namespace vorn::inspector::protocol {

class RuntimeAgent {
 public:
  // Wires the domain "VornRuntime" into the session's dispatcher. The
  // agent must outlive the dispatcher's use of it.
  void Wire(UberDispatcher* dispatcher);

  void setWaitingForDebugger();
  void unsetWaitingForDebugger();
  // Sends waitingForDisconnect when the front end asked for it; true then.
  bool notifyWaitingForDisconnect();

 private:
  void Send(const char* event);

  FrontendChannel* channel_ = nullptr;
  bool notify_when_waiting_for_disconnect_ = false;
  bool enabled_ = false;
  bool waiting_for_debugger_ = false;
};

}  // namespace vorn::inspector::protocol

#endif  // VORN_SRC_INSPECTOR_RUNTIME_AGENT_H_
