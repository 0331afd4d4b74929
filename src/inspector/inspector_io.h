// The "InspectorIo" thread: a libuv loop of its own running the debugger
// server, so that debuggers are served while the environment's thread runs
// script or is paused. Messages go to the environment through its main-thread
// interface and come back through a queue woken by a uv_async.
#ifndef SRC_INSPECTOR_INSPECTOR_IO_H_
#define SRC_INSPECTOR_INSPECTOR_IO_H_

#include <uv.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "inspector/main_thread_interface.h"
#include "vorn_options.h"

namespace vorn::inspector {

class RequestQueue;
class SharedHostPort;

// The target id: a version-4 UUID from 16 bytes of the secure random
// source.
std::string GenerateTargetId();

// Whether a "sessionId" value names a worker session: decimal digits whose
// value fits an int; anything else is treated as absent.
bool ParseWorkerSessionId(const std::string& text, int* out);

// The Target domain tells the IO thread which worker a front end's
// "sessionId" names: the worker's main-thread handle, or null. Any thread.
using WorkerSessionLookup = std::shared_ptr<MainThreadHandle> (*)(int);
void SetWorkerSessionLookup(WorkerSessionLookup lookup);

class InspectorIo {
 public:
  // Null when the server did not start (it printed why).
  static std::unique_ptr<InspectorIo> Start(
      std::shared_ptr<MainThreadHandle> main_thread, const std::string& path,
      std::shared_ptr<SharedHostPort> host_port,
      const InspectPublishUid& publish_uid);
  ~InspectorIo();

  void StopAcceptingNewConnections();
  std::string GetWsUrl() const;

  InspectorIo(const InspectorIo&) = delete;
  InspectorIo& operator=(const InspectorIo&) = delete;

 private:
  InspectorIo(std::shared_ptr<MainThreadHandle> handle,
              const std::string& path,
              std::shared_ptr<SharedHostPort> host_port,
              const InspectPublishUid& publish_uid);
  static void ThreadMain(void* io);
  void ThreadMain();

  std::shared_ptr<MainThreadHandle> main_thread_;
  std::shared_ptr<RequestQueue> request_queue_;
  std::shared_ptr<SharedHostPort> host_port_;
  InspectPublishUid publish_uid_;
  uv_thread_t thread_;
  std::mutex thread_start_lock_;
  std::condition_variable thread_start_condition_;
  bool thread_started_ = false;
  // The IO thread's start failed with this error: there is no server.
  int thread_error_ = 0;
  std::string script_name_;
  const std::string id_;
};

}  // namespace vorn::inspector

#endif  // SRC_INSPECTOR_INSPECTOR_IO_H_
