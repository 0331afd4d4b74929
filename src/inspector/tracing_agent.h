// The VornTracing domain: a front end lists the trace categories, collects
// the events of the ones it chooses as dataCollected chunks, and stops. One
// agent per session; its writer is a client of the process-wide trace agent
// and hands every chunk to the session's thread through the main-thread
// interface.
#ifndef VORN_SRC_INSPECTOR_TRACING_AGENT_H_
#define VORN_SRC_INSPECTOR_TRACING_AGENT_H_

#include <memory>
#include <string>
#include <vector>

#include "inspector/main_thread_interface.h"
#include "inspector/protocol/dispatcher.h"
#include "tracing/agent.h"

namespace vorn::inspector::protocol {

class TracingAgent {
 public:
  // The fixed answer of getCategories.
  static const std::vector<std::string>& Categories();

  // `owns_process_state`: only such sessions may change what is traced.
  TracingAgent(bool owns_process_state, std::shared_ptr<MainThreadHandle> main_thread);
  ~TracingAgent();
  TracingAgent(const TracingAgent&) = delete;
  TracingAgent& operator=(const TracingAgent&) = delete;

  // Wires "VornTracing" into the session's dispatcher; the agent must
  // outlive the dispatcher's use of it.
  void Wire(UberDispatcher* dispatcher);

  // Where chunks go; lives as long as the agent, read on the session's
  // thread only.
  struct Frontend {
    FrontendChannel* channel = nullptr;
  };

 private:
  DispatchResponse Start(Params& params);
  DispatchResponse Stop();

  bool owns_process_state_;
  std::shared_ptr<MainThreadHandle> main_thread_;
  std::shared_ptr<Frontend> frontend_;
  tracing::WriterHandle writer_;
};

}  // namespace vorn::inspector::protocol

#endif  // VORN_SRC_INSPECTOR_TRACING_AGENT_H_
