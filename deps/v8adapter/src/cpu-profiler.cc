// The sampling CPU profiler (see v8-cpu-profiler.h).
//
// Ticks are numbered. The sampler thread issues tick n and asks for an
// interrupt; whoever settles tick n first records it: the isolate's thread
// with its script stack, or the sampler when the thread does not answer.
// An unanswered tick is "(program)" (or "(garbage collector)") once the
// thread has spent a quarter of an interval of CPU time since the tick
// without reaching script; a thread that gets no CPU (waiting in the event
// loop, or descheduled on a busy machine) is given up to fifty intervals to
// answer, then the tick is "(idle)". No new tick is issued meanwhile, so a
// descheduled script still gets its own sample, and each sample's time
// delta carries the time it stands for. A settled tick is never recorded
// twice, and at most one interrupt is queued at a time.
//
// The interrupt is a deferrable one: an urgent one would cut a running
// regular expression short, and the engine fails a match that is cut short
// five times in a row, so a long match (or a short one while each capture
// outlasts the interval) would throw "too much recursion" under the
// profiler only. A capture never fails the program either: it is skipped
// near the stack limit or while an exception is pending, and only its own
// failure is cleared.
#include "v8-cpu-profiler.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>

#include <js/friend/StackLimits.h>

#include "scripting.h"
#include "services.h"

namespace v8 {

// Frames kept per sample; deeper stacks lose their outermost frames.
constexpr uint32_t kMaxSampledFrames = 255;
constexpr int kDefaultIntervalUs = 1000;
// Intervals an unanswered tick waits for a thread that gets no CPU.
constexpr int kIdleIntervals = 50;
// Native stack a capture may use; closer to the limit the sample is
// "(program)".
constexpr uintptr_t kCaptureStackRoom = 64 * 1024;

struct CpuProfile::Frame : internal::ProfiledFrame {};

namespace {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

namespace internal {

struct CpuProfilerState {
  Isolate* isolate = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  std::thread sampler;
  bool stopping = false;
  bool disposed = false;
  int default_interval_us = kDefaultIntervalUs;
  ProfilerId next_id = 1;
  std::map<ProfilerId, CpuProfile*> profiles;

  std::atomic<uint64_t> issued{0};   // last tick issued
  std::atomic<uint64_t> settled{0};  // last tick recorded or given up
  std::atomic<int64_t> issued_at{0};
  std::atomic<bool> queued{false};
  std::atomic<bool> in_gc{false};
  // The isolate thread's CPU clock, and its reading when the tick was issued.
  clockid_t thread_clock = CLOCK_THREAD_CPUTIME_ID;
  bool has_thread_clock = false;
  int64_t cpu_at_issue = 0;

  int64_t ThreadCpuUs() const {
    timespec ts{};
    if (!has_thread_clock || clock_gettime(thread_clock, &ts) != 0) return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }

  int IntervalLocked() const {
    int interval = 0;
    for (const auto& [id, profile] : profiles) {
      if (interval == 0 || profile->interval_us_ < interval) interval = profile->interval_us_;
    }
    return interval > 0 ? interval : default_interval_us;
  }

  void RecordSpecial(const char* name, int64_t tick_time) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [id, profile] : profiles) profile->Record(profile->Special(name), tick_time, tick_time);
  }

  void RecordStack(const std::vector<CpuProfile::Frame>& frames, int64_t timestamp,
                   int64_t tick_time) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [id, profile] : profiles) {
      CpuProfileNode* node;
      if (frames.empty()) {
        node = profile->Special("(program)");
      } else {
        node = profile->nodes_.front().get();
        // Outermost first.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) node = profile->Child(node, *it);
      }
      profile->Record(node, timestamp, tick_time);
    }
  }

  // Takes the isolate's script stack, innermost first.
  static void CaptureFrames(Isolate* api, std::vector<CpuProfile::Frame>* out) {
    JSContext* cx = internal::CxOf(api);
    if (JS::GetCurrentRealmOrNull(cx) == nullptr || JS_IsExceptionPending(cx)) return;
    char here;
    uintptr_t room_end = reinterpret_cast<uintptr_t>(&here) - kCaptureStackRoom;
    js::AutoCheckRecursionLimit recursion(cx);
    if (!recursion.checkWithStackPointerDontReport(cx, reinterpret_cast<void*>(room_end))) return;
    JS::RootedObject stack(cx);
    if (!JS::CaptureCurrentStack(cx, &stack, JS::StackCapture(JS::MaxFrames(kMaxSampledFrames)))) {
      JS_ClearPendingException(cx);
      return;
    }
    JS::RootedObject frame(cx, internal::FirstScriptFrame(cx, stack));
    bool via_async = false;
    while (frame != nullptr) {
      CpuProfile::Frame entry;
      static_cast<internal::ProfiledFrame&>(entry) = internal::DescribeFrame(cx, frame);
      out->push_back(std::move(entry));
      frame = internal::NextScriptFrame(cx, frame, &via_async);
      // Only the synchronous stack: what awaited is not running.
      if (via_async) break;
    }
  }

  static void OnInterrupt(Isolate* api, void* data) {
    auto* holder = static_cast<std::shared_ptr<CpuProfilerState>*>(data);
    std::shared_ptr<CpuProfilerState> state = std::move(*holder);
    delete holder;
    state->queued = false;
    uint64_t tick = state->issued.load();
    // Stays the tick's own time: a new tick needs this one settled first.
    int64_t tick_time = state->issued_at.load();
    uint64_t expected = tick - 1;
    if (tick == 0 || !state->settled.compare_exchange_strong(expected, tick)) return;
    int64_t timestamp = NowUs();
    std::vector<CpuProfile::Frame> frames;
    frames.reserve(32);
    CaptureFrames(api, &frames);
    state->RecordStack(frames, timestamp, tick_time);
  }

  static void OnGCStart(Isolate*, GCType, GCCallbackFlags, void* data) {
    static_cast<CpuProfilerState*>(data)->in_gc = true;
  }
  static void OnGCEnd(Isolate*, GCType, GCCallbackFlags, void* data) {
    static_cast<CpuProfilerState*>(data)->in_gc = false;
  }

  static void Run(std::shared_ptr<CpuProfilerState> state) {
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      int interval = state->IntervalLocked();
      state->wake.wait_for(lock, std::chrono::microseconds(interval),
                           [&] { return state->stopping; });
      if (state->stopping) return;
      lock.unlock();
      int64_t now = NowUs();
      uint64_t tick = state->issued.load();
      if (tick != 0 && state->settled.load() != tick) {
        bool ran = state->ThreadCpuUs() - state->cpu_at_issue >= interval / 4;
        if (!ran && now - state->issued_at.load() < int64_t{kIdleIntervals} * interval) {
          lock.lock();
          continue;
        }
        uint64_t expected = tick - 1;
        if (state->settled.compare_exchange_strong(expected, tick)) {
          const char* name = !ran ? "(idle)" : state->in_gc ? "(garbage collector)" : "(program)";
          state->RecordSpecial(name, state->issued_at.load());
        }
      }
      state->cpu_at_issue = state->ThreadCpuUs();
      state->issued_at = NowUs();
      state->issued = tick + 1;
      if (!state->queued.exchange(true)) {
        internal::RequestDeferrableInterrupt(state->isolate, OnInterrupt,
                                             new std::shared_ptr<CpuProfilerState>(state));
      } else {
        internal::RaiseDeferrableInterrupt(state->isolate);
      }
      lock.lock();
    }
  }

  // Sampler thread control; isolate's thread, mutex not held.
  void StopSampler() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    if (sampler.joinable()) sampler.join();
    stopping = false;
  }
};

}  // namespace internal

using internal::CpuProfilerState;

const CpuProfileNode* CpuProfileNode::GetChild(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
  return children_[index];
}

CpuProfile::CpuProfile() {
  auto root = std::make_unique<CpuProfileNode>();
  root->function_name_ = "(root)";
  root->id_ = 1;
  nodes_.push_back(std::move(root));
}

void CpuProfile::Delete() { delete this; }

CpuProfileNode* CpuProfile::Child(CpuProfileNode* parent, const Frame& frame) {
  for (CpuProfileNode* child : parent->children_) {
    if (child->script_id_ == frame.script_id && child->key_ == frame.key && child->url_ == frame.url) {
      return child;
    }
  }
  auto node = std::make_unique<CpuProfileNode>();
  node->key_ = frame.key;
  node->function_name_ = frame.name;
  node->url_ = frame.url;
  node->script_id_ = frame.script_id;
  node->line_ = frame.line;
  node->column_ = frame.column;
  node->id_ = static_cast<unsigned>(nodes_.size() + 1);
  node->parent_ = parent;
  parent->children_.push_back(node.get());
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

CpuProfileNode* CpuProfile::Special(const char* name) {
  Frame frame;
  frame.key = name;
  frame.name = name;
  return Child(nodes_.front().get(), frame);
}

void CpuProfile::Record(CpuProfileNode* leaf, int64_t timestamp, int64_t tick_time) {
  if (samples_.size() >= max_samples_) return;
  // Several profiles share one sampler at the smallest interval; each keeps
  // roughly its own rate. Counted from when the ticks were issued (at least
  // an interval apart), not answered: a late answer followed by a prompt
  // one must not drop the second.
  if (!samples_.empty() && tick_time - last_tick_ < interval_us_ * 9 / 10) return;
  last_tick_ = tick_time;
  // A sample settled by the sampler carries its tick's time, which can
  // precede a late answer recorded just before it.
  if (!timestamps_.empty() && timestamp < timestamps_.back()) timestamp = timestamps_.back();
  ++leaf->hit_count_;
  samples_.push_back(leaf);
  timestamps_.push_back(timestamp);
}

CpuProfiler* CpuProfiler::New(Isolate* isolate, CpuProfilingNamingMode, CpuProfilingLoggingMode) {
  auto* profiler = new CpuProfiler();
  profiler->state_ = std::make_shared<CpuProfilerState>();
  profiler->state_->isolate = isolate;
  profiler->state_->has_thread_clock =
      pthread_getcpuclockid(pthread_self(), &profiler->state_->thread_clock) == 0;
  isolate->AddGCPrologueCallback(CpuProfilerState::OnGCStart, profiler->state_.get());
  isolate->AddGCEpilogueCallback(CpuProfilerState::OnGCEnd, profiler->state_.get());
  return profiler;
}

void CpuProfiler::Dispose() {
  state_->StopSampler();
  Isolate* isolate = state_->isolate;
  isolate->RemoveGCPrologueCallback(CpuProfilerState::OnGCStart, state_.get());
  isolate->RemoveGCEpilogueCallback(CpuProfilerState::OnGCEnd, state_.get());
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (auto& [id, profile] : state_->profiles) delete profile;
    state_->profiles.clear();
    state_->disposed = true;
  }
  delete this;
}

void CpuProfiler::SetSamplingInterval(int us) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->default_interval_us = us > 0 ? us : kDefaultIntervalUs;
}

CpuProfilingResult CpuProfiler::Start(CpuProfilingOptions options) {
  bool start_sampler = false;
  CpuProfilingResult result;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->profiles.size() >= static_cast<size_t>(kMaxProfiles)) {
      return {0, CpuProfilingStatus::kErrorTooManyProfilers};
    }
    auto* profile = new CpuProfile();
    profile->interval_us_ = options.sampling_interval_us() > 0 ? options.sampling_interval_us()
                                                               : state_->default_interval_us;
    profile->max_samples_ = options.max_samples();
    profile->start_time_ = NowUs();
    result = {state_->next_id++, CpuProfilingStatus::kStarted};
    start_sampler = state_->profiles.empty();
    state_->profiles.emplace(result.id, profile);
  }
  if (start_sampler) state_->sampler = std::thread(CpuProfilerState::Run, state_);
  return result;
}

CpuProfile* CpuProfiler::Stop(ProfilerId id) {
  CpuProfile* profile = nullptr;
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    auto it = state_->profiles.find(id);
    if (it == state_->profiles.end()) return nullptr;
    profile = it->second;
    state_->profiles.erase(it);
    last = state_->profiles.empty();
  }
  profile->end_time_ = NowUs();
  if (last) state_->StopSampler();
  return profile;
}

}  // namespace v8
