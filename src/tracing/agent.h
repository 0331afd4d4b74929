// The process-wide trace agent: its controller, a thread "TraceEventWorker"
// with a loop of its own, the trace clients (a writer each, with the
// categories it wants) and the metadata events every trace file carries.
// Clients (the trace_events binding's file writer, later profilers and the
// debugger's tracing domain) come and go through WriterHandle.
#ifndef SRC_TRACING_AGENT_H_
#define SRC_TRACING_AGENT_H_

#include <uv.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "tracing/trace_buffer.h"
#include "tracing/trace_writer.h"
#include "tracing/tracing_controller.h"

namespace vorn {
namespace tracing {

class Agent;

class WriterHandle {
 public:
  WriterHandle() = default;
  WriterHandle(Agent* agent, int id) : agent_(agent), id_(id) {}
  ~WriterHandle() { reset(); }
  WriterHandle(WriterHandle&& other) { *this = std::move(other); }
  WriterHandle& operator=(WriterHandle&& other);
  WriterHandle(const WriterHandle&) = delete;
  WriterHandle& operator=(const WriterHandle&) = delete;

  bool empty() const { return agent_ == nullptr; }
  int id() const { return id_; }
  void reset();
  void Enable(const std::set<std::string>& categories);
  void Disable(const std::set<std::string>& categories);

 private:
  Agent* agent_ = nullptr;
  int id_ = 0;
};

// The controller pointer every trace point reads; null before the agent
// exists and after it is gone.
class TraceEventHelper {
 public:
  // Inline: every trace point reads it.
  static v8::TracingController* GetTracingController() {
    return controller_.load(std::memory_order_relaxed);
  }
  static void SetTracingController(v8::TracingController* controller) {
    controller_.store(controller, std::memory_order_relaxed);
  }
  // The group's flag byte, or a static zero byte without a controller.
  static const uint8_t* GetCategoryGroupEnabled(const char* group);

 private:
  static inline std::atomic<v8::TracingController*> controller_{nullptr};
};

class Agent {
 public:
  struct Deleter {
    void operator()(Agent* agent) const;
  };
  using Pointer = std::unique_ptr<Agent, Deleter>;

  static constexpr int kDefaultHandleId = -1;

  virtual ~Agent() = default;
  virtual TracingController* GetTracingController() = 0;
  // Every client's categories once each, in byte order, joined by ",".
  virtual std::string GetEnabledCategories() const = 0;
  // Starts the file writer (once) with these comma-separated categories.
  virtual void StartTracing(const std::string& categories) = 0;
  // Stops the file writer, completing its last file.
  virtual void StopTracing() = 0;
  virtual WriterHandle* GetDefaultWriterHandle() = 0;
  virtual void AddTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) = 0;
  virtual void RemoveTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) = 0;
  virtual void Disconnect(int id) = 0;
  virtual void Enable(int id, const std::set<std::string>& categories) = 0;
  virtual void Disable(int id, const std::set<std::string>& categories) = 0;
  // A client of its own writer; its categories alone, or merged with the
  // default list.
  virtual WriterHandle AddClient(const std::set<std::string>& categories,
                                 std::unique_ptr<AsyncTraceWriter> writer,
                                 bool merge_default_categories) = 0;
  virtual void AddMetadataEvent(std::unique_ptr<TraceObject> event) = 0;

  static Pointer CreateDefault();
  static Agent* GetInstance();
};

class LegacyTracingAgent : public Agent, public TraceBufferSink {
 public:
  LegacyTracingAgent();
  ~LegacyTracingAgent() override;

  TracingController* GetTracingController() override;
  std::string GetEnabledCategories() const override;
  void StartTracing(const std::string& categories) override;
  void StopTracing() override;
  WriterHandle* GetDefaultWriterHandle() override { return &default_handle_; }
  void AddTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) override;
  void RemoveTraceStateObserver(
      v8::TracingController::TraceStateObserver* observer) override;
  void Disconnect(int id) override;
  void Enable(int id, const std::set<std::string>& categories) override;
  void Disable(int id, const std::set<std::string>& categories) override;
  WriterHandle AddClient(const std::set<std::string>& categories,
                         std::unique_ptr<AsyncTraceWriter> writer,
                         bool merge_default_categories) override;
  void AddMetadataEvent(std::unique_ptr<TraceObject> event) override;

  // TraceBufferSink: called while the buffer is flushed.
  void AppendTraceEvent(TraceObject* event) override;
  void Flush(bool blocking) override;

  // The trace file pattern used by StartTracing.
  void set_file_pattern(const std::string& pattern) { file_pattern_ = pattern; }

 private:
  class ScopedSuspendTracing;

  void Start();
  void Stop();
  std::unique_ptr<TraceConfig> CreateTraceConfig() const;
  static void InitializeWritersOnThread(uv_async_t* async);
  static void ThreadCb(void* arg);

  uv_thread_t thread_;
  uv_loop_t tracing_loop_;
  bool started_ = false;
  int next_client_id_ = 1;
  std::unordered_map<int, std::multiset<std::string>> client_categories_;
  std::unordered_map<int, std::unique_ptr<AsyncTraceWriter>> client_writers_;
  std::unique_ptr<TracingController> controller_;
  std::mutex writer_init_mutex_;
  std::condition_variable writer_init_cond_;
  uv_async_t initialize_writer_async_;
  std::set<AsyncTraceWriter*> pending_writers_;
  std::mutex metadata_mutex_;
  std::list<std::unique_ptr<TraceObject>> stored_metadata_;
  WriterHandle default_handle_;
  std::unique_ptr<v8::TracingController::TraceStateObserver> state_observer_;
  std::string file_pattern_ = "vorn_trace.${rotation}.log";
};

}  // namespace tracing
}  // namespace vorn

#endif  // SRC_TRACING_AGENT_H_
