/*
 * Manages trace clients, each a writer with a list of categories, and records the union of what
 * they ask for. Events collect in a VornTraceBuffer owned by the controller; when it is flushed,
 * they come back through AppendTraceEvent and Flush and go out to the writers. The first client
 * starts a thread that runs the agent's own loop, where writers are initialised and full buffers
 * are flushed. Changes to the clients stop recording and restart it with a new configuration, and
 * shutdown has to remove the clients, the buffer, the thread and the loop in that order.
 */
#include "tracing/agent.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "tracing/traced_value.h"
#include "debug_utils.h"
#include "util.h"
#include "vorn_version.h"

namespace vorn {
namespace tracing {

namespace {

// Set by CreateDefault and cleared by the Deleter. It does not own the agent, which belongs to the
// Pointer that CreateDefault returns.
Agent* g_agent = nullptr;

// Writes the process's metadata events the first time recording starts,
// then leaves: they are kept by the agent and go into every file.
class VornTraceStateObserver
    : public v8::TracingController::TraceStateObserver {
 public:
  explicit VornTraceStateObserver(TracingController* controller)
      : controller_(controller) {}

  void OnTraceEnabled() override {
    const uint8_t* metadata =
        TraceEventHelper::GetCategoryGroupEnabled("__metadata");
    if ((*metadata & kEnabledMask) != 0 && Agent::GetInstance() != nullptr) {
      // title is gone at the end of this block, so its event uses kTypeCopyString to keep a copy.
      // kTypeString stores just the pointer and suits strings that last, such as literals.
      const std::string title = GetProcessTitle("");
      if (!title.empty()) {
        AddStringEvent(metadata, "process_name", "name", title.c_str(),
                       kTypeCopyString);
      }
      AddStringEvent(metadata, "version", "vorn", VORN_VERSION, kTypeString);
      AddStringEvent(metadata, "thread_name", "name", "JavaScriptMainThread",
                     kTypeString);
      const char* arg_names[] = {"process"};
      const uint8_t arg_types[] = {kTypeConvertable};
      // The zero is only a placeholder: for a convertable argument the value is taken from the
      // convertables array.
      const uint64_t arg_values[] = {0};
      std::unique_ptr<v8::ConvertableToTraceFormat> convertables[2] = {
          std::make_unique<ProcessMeta>(), nullptr};
      controller_->AddMetadataEvent(metadata, "vorn", 1, arg_names, arg_types,
                                    arg_values, convertables, 0);
    }
    // Removed even when the block above was skipped, so there is a single attempt per agent.
    controller_->RemoveTraceStateObserver(this);
  }

  // Gone before recording can stop.
  void OnTraceDisabled() override {}

 private:
  void AddStringEvent(const uint8_t* metadata, const char* name,
                      const char* arg_name, const char* value, uint8_t type) {
    const char* arg_names[] = {arg_name};
    const uint8_t arg_types[] = {type};
    uint64_t arg_values[1];
    // Trace arguments travel as 64-bit words, so the pointer itself is copied into the word, not
    // the characters.
    std::memcpy(&arg_values[0], &value, sizeof(value));
    std::unique_ptr<v8::ConvertableToTraceFormat> convertables[2];
    controller_->AddMetadataEvent(metadata, name, 1, arg_names, arg_types,
                                  arg_values, convertables, 0);
  }

  TracingController* controller_;
};

}  // namespace

// --- WriterHandle

WriterHandle& WriterHandle::operator=(WriterHandle&& other) {
  // Without this test a self-assignment would disconnect the client it is meant to keep.
  if (this == &other) return *this;
  reset();
  agent_ = other.agent_;
  id_ = other.id_;
  // Leaves one handle in charge of the client, so the destructor of the moved-from handle
  // disconnects nothing.
  other.agent_ = nullptr;
  return *this;
}

// Disconnects at most once, as agent_ is null afterwards. The agent pointer is not owned, so a
// client's handle must be reset before the agent is destroyed.
void WriterHandle::reset() {
  if (agent_ != nullptr) agent_->Disconnect(id_);
  agent_ = nullptr;
}

void WriterHandle::Enable(const std::set<std::string>& categories) {
  if (agent_ != nullptr) agent_->Enable(id_, categories);
}

void WriterHandle::Disable(const std::set<std::string>& categories) {
  if (agent_ != nullptr) agent_->Disable(id_, categories);
}

// --- TraceEventHelper

const uint8_t* TraceEventHelper::GetCategoryGroupEnabled(const char* group) {
  // Gives callers a byte they can always read, so they need no null test when there is no
  // controller.
  static const uint8_t disabled = 0;
  v8::TracingController* controller = GetTracingController();
  if (controller == nullptr) return &disabled;
  return controller->GetCategoryGroupEnabled(group);
}

// --- Agent

Agent::Pointer Agent::CreateDefault() {
  // There can be one agent per process at a time. A new one may be created after the Deleter has
  // run.
  CHECK_EQ(g_agent, nullptr);
  auto* agent = new LegacyTracingAgent();
  g_agent = agent;
  TracingController* controller = agent->GetTracingController();
  CHECK_NOT_NULL(controller);
  TraceEventHelper::SetTracingController(controller);
  return Pointer(agent);
}

void Agent::Deleter::operator()(Agent* agent) const {
  CHECK_EQ(agent, g_agent);
  g_agent = nullptr;
  // The instance and the controller pointer are withdrawn before the delete, so that later trace
  // points find no controller instead of a destroyed one.
  TraceEventHelper::SetTracingController(nullptr);
  delete agent;
}

Agent* Agent::GetInstance() { return g_agent; }

// Stops recording for the life of the scope (flushing what was recorded
// under the old configuration) and restarts it with the new one.
class LegacyTracingAgent::ScopedSuspendTracing {
 public:
  ScopedSuspendTracing(LegacyTracingAgent* agent, bool do_suspend)
      : agent_(agent), do_suspend_(do_suspend) {
    if (!do_suspend_) return;
    // Stopping needs the buffer that Start installs, so a suspending change is valid only once the
    // agent has started.
    CHECK(agent_->started_);
    agent_->controller_->StopTracing();
  }
  ~ScopedSuspendTracing() {
    if (!do_suspend_) return;
    // Built on leaving the scope, and so from the client lists as they stand after the change.
    // Without any list there is no config and recording stays off. The controller takes ownership
    // of the released config.
    std::unique_ptr<TraceConfig> config = agent_->CreateTraceConfig();
    if (config) agent_->controller_->StartTracing(config.release());
  }

 private:
  LegacyTracingAgent* agent_;
  bool do_suspend_;
};

LegacyTracingAgent::LegacyTracingAgent()
    : controller_(std::make_unique<TracingController>()) {
  // There is no buffer until Start, as the buffer needs the running thread for its shutdown.
  controller_->Initialize(nullptr);
  state_observer_ =
      std::make_unique<VornTraceStateObserver>(controller_.get());
  controller_->AddTraceStateObserver(state_observer_.get());
  default_handle_ = WriterHandle(this, kDefaultHandleId);
  CHECK_EQ(uv_loop_init(&tracing_loop_), 0);
  initialize_writer_async_.data = this;
  CHECK_EQ(uv_async_init(&tracing_loop_, &initialize_writer_async_,
                         InitializeWritersOnThread),
           0);
  // Unreferenced so that this handle alone does not keep uv_run going. Otherwise the thread would
  // never finish and the join in Stop would hang.
  uv_unref(reinterpret_cast<uv_handle_t*>(&initialize_writer_async_));
}

LegacyTracingAgent::~LegacyTracingAgent() {
  StopTracing();
  client_categories_.clear();
  client_writers_.clear();
  // The writers go before this because they were set up on the tracing loop, which Stop brings to
  // an end.
  Stop();
  uv_close(reinterpret_cast<uv_handle_t*>(&initialize_writer_async_),
           nullptr);
  // The thread has been joined, so this thread runs the loop once more to complete the close. A
  // loop with an open handle cannot be closed.
  uv_run(&tracing_loop_, UV_RUN_ONCE);
  CheckedUvLoopClose(&tracing_loop_);
  controller_->RemoveTraceStateObserver(state_observer_.get());
  // The default handle must not call back into a half-destroyed agent.
  default_handle_ = WriterHandle();
}

TracingController* LegacyTracingAgent::GetTracingController() {
  TracingController* controller = controller_.get();
  CHECK_NOT_NULL(controller);
  return controller;
}

void LegacyTracingAgent::ThreadCb(void* arg) {
  auto* agent = static_cast<LegacyTracingAgent*>(arg);
  pthread_setname_np(pthread_self(), "TraceEventWorker");
  // Returns when no referenced handle is left, which Stop brings about by destroying the buffer.
  uv_run(&agent->tracing_loop_, UV_RUN_DEFAULT);
}

void LegacyTracingAgent::Start() {
  if (started_) return;
  controller_->Initialize(new VornTraceBuffer(VornTraceBuffer::kBufferChunks,
                                              this, &tracing_loop_));
  // Created after the buffer's handles, so the loop has work at once.
  CHECK_EQ(uv_thread_create(&thread_, ThreadCb, this), 0);
  started_ = true;
}

// The order is fixed. StopTracing flushes while the buffer and thread still exist, then
// Initialize(nullptr) destroys the buffer, whose destructor waits for the thread to close its
// handles. Only then can the loop run out of work and the join return.
void LegacyTracingAgent::Stop() {
  if (!started_) return;
  controller_->StopTracing();
  controller_->Initialize(nullptr);
  started_ = false;
  CHECK_EQ(uv_thread_join(&thread_), 0);
}

WriterHandle LegacyTracingAgent::AddClient(
    const std::set<std::string>& categories,
    std::unique_ptr<AsyncTraceWriter> writer, bool merge_default_categories) {
  Start();
  std::multiset<std::string> own(categories.begin(), categories.end());
  // Merging goes through a set, so a name in both lists is held once. Defaults {a, b} with
  // categories {b, c} give {a, b, c}, and a single Disable of b removes it.
  if (merge_default_categories) {
    std::set<std::string> merged(categories.begin(), categories.end());
    for (const std::string& name : client_categories_[kDefaultHandleId])
      merged.insert(name);
    own = std::multiset<std::string>(merged.begin(), merged.end());
  }
  ScopedSuspendTracing suspend(this, true);
  const int id = next_client_id_++;
  AsyncTraceWriter* raw_writer = writer.get();
  client_writers_[id] = std::move(writer);
  client_categories_[id] = std::move(own);
  {
    // The writer is queued under the lock before the signal, so the thread is sure to find it. The
    // wait then blocks until it has been initialised, so AddClient must not be called on the
    // tracing thread, which would wait for itself.
    std::unique_lock<std::mutex> lock(writer_init_mutex_);
    pending_writers_.insert(raw_writer);
    uv_async_send(&initialize_writer_async_);
    writer_init_cond_.wait(
        lock, [&] { return pending_writers_.count(raw_writer) == 0; });
  }
  return WriterHandle(this, id);
}

void LegacyTracingAgent::InitializeWritersOnThread(uv_async_t* async) {
  auto* agent = static_cast<LegacyTracingAgent*>(async->data);
  std::lock_guard<std::mutex> lock(agent->writer_init_mutex_);
  // Drains the whole set because libuv may merge several sends into one callback.
  while (!agent->pending_writers_.empty()) {
    auto it = agent->pending_writers_.begin();
    (*it)->InitializeOnThread(&agent->tracing_loop_);
    agent->pending_writers_.erase(it);
  }
  agent->writer_init_cond_.notify_all();
}

void LegacyTracingAgent::Disconnect(int id) {
  if (id == kDefaultHandleId) return;
  {
    // A writer about to be destroyed must not stay queued for initialisation.
    std::lock_guard<std::mutex> lock(writer_init_mutex_);
    auto it = client_writers_.find(id);
    if (it != client_writers_.end()) pending_writers_.erase(it->second.get());
  }
  // Stopping flushes while the writer is still in the map, so it receives the events recorded up
  // to now.
  ScopedSuspendTracing suspend(this, true);
  // Destroying the writer completes its output.
  client_writers_.erase(id);
  client_categories_.erase(id);
}

void LegacyTracingAgent::Enable(int id,
                                const std::set<std::string>& categories) {
  if (categories.empty()) return;
  // The default list can be changed before the agent has started, when suspending would fail its
  // CHECK. Such a change does not touch a running recording; it counts from the next configuration
  // built.
  ScopedSuspendTracing suspend(this, id != kDefaultHandleId);
  std::multiset<std::string>& own = client_categories_[id];
  for (const std::string& name : categories) own.insert(name);
}

// Categories are counted. After two calls of Enable with "v8", one Disable leaves a copy and the
// category stays on. Erasing by iterator removes one copy, where erasing by name would remove them
// all. Names the client does not hold are skipped.
void LegacyTracingAgent::Disable(int id,
                                 const std::set<std::string>& categories) {
  ScopedSuspendTracing suspend(this, id != kDefaultHandleId);
  std::multiset<std::string>& own = client_categories_[id];
  for (const std::string& name : categories) {
    auto it = own.find(name);
    if (it != own.end()) own.erase(it);
  }
}

void LegacyTracingAgent::StartTracing(const std::string& categories) {
  // Any other id means that the file writer is already a client, so a second call changes nothing.
  if (default_handle_.id() != kDefaultHandleId) return;
  std::set<std::string> names;
  if (!categories.empty()) {
    size_t start = 0;
    // For "v8,fs" the first comma is at 2, giving "v8" and a new start of 3. No further comma is
    // found, so the rest, "fs", is the last name.
    for (;;) {
      const size_t comma = categories.find(',', start);
      names.insert(categories.substr(
          start, comma == std::string::npos ? std::string::npos
                                            : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // The handle now stands for the file client, so Enable and Disable through
  // GetDefaultWriterHandle act on its own list and suspend recording. The pattern is read here, so
  // set_file_pattern has to come earlier.
  default_handle_ = AddClient(
      names, std::make_unique<VornTraceWriter>(file_pattern_), true);
}

void LegacyTracingAgent::StopTracing() {
  default_handle_.reset();
  // Restoring the default id is what allows StartTracing to run again.
  default_handle_ = WriterHandle(this, kDefaultHandleId);
}

// Includes the default list, even with no file writer running. Lists {b, a} and {b} give "a,b".
std::string LegacyTracingAgent::GetEnabledCategories() const {
  std::set<std::string> all;
  for (const auto& [id, names] : client_categories_)
    all.insert(names.begin(), names.end());
  std::string text;
  for (const std::string& name : all) {
    if (!text.empty()) text += ',';
    text += name;
  }
  return text;
}

std::unique_ptr<TraceConfig> LegacyTracingAgent::CreateTraceConfig() const {
  if (client_categories_.empty()) return nullptr;
  auto config = std::make_unique<TraceConfig>();
  std::set<std::string> all;
  for (const auto& [id, names] : client_categories_)
    all.insert(names.begin(), names.end());
  for (const std::string& name : all) config->AddIncludedCategory(name);
  return config;
}

void LegacyTracingAgent::AddTraceStateObserver(
    v8::TracingController::TraceStateObserver* observer) {
  controller_->AddTraceStateObserver(observer);
}

void LegacyTracingAgent::RemoveTraceStateObserver(
    v8::TracingController::TraceStateObserver* observer) {
  controller_->RemoveTraceStateObserver(observer);
}

// Every writer gets every recorded event, including those of categories only another client asked
// for.
void LegacyTracingAgent::AppendTraceEvent(TraceObject* event) {
  for (auto& [id, writer] : client_writers_) writer->AppendTraceEvent(event);
}

void LegacyTracingAgent::AddMetadataEvent(std::unique_ptr<TraceObject> event) {
  std::lock_guard<std::mutex> lock(metadata_mutex_);
  stored_metadata_.push_back(std::move(event));
}

void LegacyTracingAgent::Flush(bool blocking) {
  {
    std::lock_guard<std::mutex> lock(metadata_mutex_);
    // The stored events are handed out at each flush and kept, so writers added later get them
    // too. Only raw pointers are passed; the list keeps ownership.
    for (const auto& event : stored_metadata_)
      for (auto& [id, writer] : client_writers_)
        writer->AppendTraceEvent(event.get());
  }
  for (auto& [id, writer] : client_writers_) writer->Flush(blocking);
}

}  // namespace tracing
}  // namespace vorn
