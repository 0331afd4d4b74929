/*
 * Decides which trace points record and passes their events on. One process-wide registry holds
 * the category flags for all controllers; they are recomputed when recording starts or stops. A
 * recorded event fills a slot of the installed buffer, and the slot's handle later lets a duration
 * be added, while metadata events bypass the buffer and go to the agent. Where both locks are
 * needed, the controller's is taken before the registry's, and observers are called with neither
 * held.
 */
#include "tracing/tracing_controller.h"

#include <uv.h>

#include <ctime>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "tracing/agent.h"

namespace vorn {
namespace tracing {

namespace {

// Every category group named in the process, with its flag byte. Groups
// are never removed and the deque never moves them, so a flag's address
// stays valid for the life of the process: call sites cache it.
class CategoryRegistry {
 public:
  static CategoryRegistry* Get() {
    // Never destroyed: trace points may still read flags while the
    // process ends.
    static CategoryRegistry* registry = new CategoryRegistry();
    return registry;
  }

  const uint8_t* Lookup(const char* group, const TraceConfig* config,
                        bool recording) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = by_name_.find(group);
    if (it != by_name_.end()) return &it->second->flag;
    groups_.push_back(Group{group, 0});
    Group* added = &groups_.back();
    by_name_.emplace(added->name, added);
    // A group first named in the middle of a recording takes its state now; otherwise it would
    // stay off until the next UpdateAll.
    SetFlag(added, config, recording);
    return &added->flag;
  }

  const char* NameOf(const uint8_t* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Matched by address, not by flag value. The returned pointer stays good because a group is
    // never removed or renamed.
    for (const Group& group : groups_)
      if (&group.flag == flag) return group.name.c_str();
    return "";
  }

  void UpdateAll(const TraceConfig* config, bool recording) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Group& group : groups_) SetFlag(&group, config, recording);
  }

 private:
  struct Group {
    std::string name;
    uint8_t flag;
  };

  static void SetFlag(Group* group, const TraceConfig* config,
                      bool recording) {
    // Without a config the flag is 0; with one, "__metadata" is on during recording whatever the
    // config selects.
    uint8_t value = 0;
    if (recording && config != nullptr &&
        (group->name == "__metadata" ||
         config->IsCategoryGroupEnabled(group->name))) {
      value = kEnabledForRecording;
    }
    // Read without a lock by every trace point.
    __atomic_store_n(&group->flag, value, __ATOMIC_RELAXED);
  }

  std::mutex mutex_;
  std::deque<Group> groups_;
  std::unordered_map<std::string, Group*> by_name_;
};

}  // namespace

const char* GetCategoryGroupName(const uint8_t* category_enabled_flag) {
  return CategoryRegistry::Get()->NameOf(category_enabled_flag);
}

TracingController::TracingController() = default;

// StopTracing comes first because it flushes the buffer, which Initialize(nullptr) then destroys
// while the controller's members still exist.
TracingController::~TracingController() {
  StopTracing();
  Initialize(nullptr);
}

void TracingController::Initialize(TraceBuffer* trace_buffer) {
  std::unique_ptr<TraceBuffer> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(trace_buffer_);
    trace_buffer_.reset(trace_buffer);
  }
  // Destroyed outside the lock: a buffer's destructor waits for the trace
  // thread.
  old.reset();
}

const uint8_t* TracingController::GetCategoryGroupEnabled(
    const char* category_group) {
  // Held across the lookup so that no start or stop can update the flags in between: a group added
  // before UpdateAll is updated there, one added after it reads the new state.
  std::lock_guard<std::mutex> lock(mutex_);
  return CategoryRegistry::Get()->Lookup(category_group, trace_config_.get(),
                                         recording_.load());
}

uint64_t TracingController::AddTraceEvent(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables,
    unsigned int flags) {
  return AddTraceEventWithTimestamp(
      phase, category_enabled_flag, name, scope, id, bind_id, num_args,
      arg_names, arg_types, arg_values, arg_convertables, flags,
      CurrentTimestampMicroseconds());
}

uint64_t TracingController::AddTraceEventWithTimestamp(
    char phase, const uint8_t* category_enabled_flag, const char* name,
    const char* scope, uint64_t id, uint64_t bind_id, int32_t num_args,
    const char** arg_names, const uint8_t* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<v8::ConvertableToTraceFormat>* arg_convertables,
    unsigned int flags, int64_t timestamp) {
  // A trace point may have read its flag before recording stopped, so the state is tested again.
  // The result 0 means that no event was stored.
  if (!recording_.load(std::memory_order_relaxed)) return 0;
  TraceBuffer* buffer = trace_buffer_.get();
  if (buffer == nullptr) return 0;
  uint64_t handle = 0;
  TraceObject* event = buffer->AddTraceEvent(&handle);
  if (event == nullptr) return 0;
  // The thread's CPU clock is a system call here (microseconds each): it is
  // read only for complete events, whose "tdur" needs it.
  const int64_t cpu_timestamp =
      phase == 'X' ? CurrentCpuTimestampMicroseconds() : 0;
  event->Initialize(phase, category_enabled_flag, name, scope, id, bind_id,
                    num_args, arg_names, arg_types, arg_values,
                    arg_convertables, flags, timestamp, cpu_timestamp);
  return handle;
}

void TracingController::UpdateTraceEventDuration(
    const uint8_t* /*category_enabled_flag*/, const char* /*name*/,
    uint64_t handle) {
  // Recording is not tested: an event begun before a stop can still get its duration, as long as
  // the buffer finds its handle.
  TraceBuffer* buffer = trace_buffer_.get();
  if (buffer == nullptr) return;
  TraceObject* event = buffer->GetEventByHandle(handle);
  if (event == nullptr) return;
  event->UpdateDuration(CurrentTimestampMicroseconds(),
                        CurrentCpuTimestampMicroseconds());
}

void TracingController::AddTraceStateObserver(TraceStateObserver* observer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.insert(observer);
    // StartTracing sets recording_ and copies the observers under one lock. An observer added
    // before that is in the copy; one added after it sees recording_ set and is told here, so the
    // start is not missed.
    if (!recording_.load()) return;
  }
  observer->OnTraceEnabled();
}

void TracingController::RemoveTraceStateObserver(
    TraceStateObserver* observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.erase(observer);
}

void TracingController::StartTracing(TraceConfig* trace_config) {
  std::vector<TraceStateObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    trace_config_.reset(trace_config);
    recording_.store(true);
    CategoryRegistry::Get()->UpdateAll(trace_config_.get(), true);
    observers.assign(observers_.begin(), observers_.end());
  }
  // Outside the lock: an observer may remove itself or look categories up.
  for (TraceStateObserver* observer : observers) {
    bool still_registered;
    {
      // An observer called earlier in this loop may have removed this one, so the pointer is
      // looked up again before use.
      std::lock_guard<std::mutex> lock(mutex_);
      still_registered = observers_.count(observer) != 0;
    }
    if (still_registered) observer->OnTraceEnabled();
  }
}

void TracingController::StopTracing() {
  // The exchange turns a repeated stop, such as the destructor's after an explicit one, into a
  // no-op. Recording goes off before the flags are cleared, so a trace point that still sees its
  // flag set is turned away in AddTraceEventWithTimestamp.
  if (!recording_.exchange(false)) return;
  std::vector<TraceStateObserver*> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    CategoryRegistry::Get()->UpdateAll(trace_config_.get(), false);
    observers.assign(observers_.begin(), observers_.end());
  }
  for (TraceStateObserver* observer : observers) {
    bool still_registered;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      still_registered = observers_.count(observer) != 0;
    }
    if (still_registered) observer->OnTraceDisabled();
  }
  if (TraceBuffer* buffer = trace_buffer_.get()) buffer->Flush();
}

int64_t TracingController::CurrentTimestampMicroseconds() {
  // uv_hrtime counts nanoseconds from an arbitrary point, so the values serve for differences, not
  // as wall-clock time: 1,234,567 ns gives 1,234.
  return static_cast<int64_t>(uv_hrtime() / 1000);
}

int64_t TracingController::CurrentCpuTimestampMicroseconds() {
  timespec now;
  // Counts the calling thread's CPU time, so a start and an end compare only when read on the same
  // thread. 2 s and 345,678,901 ns give 2,345,678.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void TracingController::AddMetadataEvent(
    const unsigned char* category_group_enabled, const char* name,
    int num_args, const char** arg_names, const unsigned char* arg_types,
    const uint64_t* arg_values,
    std::unique_ptr<v8::ConvertableToTraceFormat>* convertable_values,
    unsigned int /*flags*/) {
  // Neither the recording state nor the buffer is consulted, so metadata can be added while
  // nothing records.
  auto event = std::make_unique<TraceObject>();
  event->Initialize('M', category_group_enabled, name, nullptr, 0, 0,
                    num_args, arg_names, arg_types, arg_values,
                    convertable_values, 0, CurrentTimestampMicroseconds(), 0);
  Agent* agent = Agent::GetInstance();
  if (agent == nullptr) return;
  agent->AddMetadataEvent(std::move(event));
}

}  // namespace tracing
}  // namespace vorn
