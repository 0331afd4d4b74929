// The sampling CPU profiler (see v8-cpu-profiler.h).
//
// Ticks are numbered. The sampler thread issues tick n and asks for an
// interrupt; whoever settles tick n first records it: the isolate's thread
// with its script stack, or the sampler when the thread does not answer.
// An unanswered tick is "(program)" (or "(garbage collector)") once the
// thread has spent a quarter of an interval of CPU time since the tick
// without reaching script. A thread that got no CPU and that the embedder
// marked idle (Isolate::SetIdle: waiting in its event loop, or held at a
// debugger pause) is "(idle)" at once, so that waiting is sampled as
// densely as work. A thread that got no CPU but is not idle (descheduled
// on a busy machine, or blocked in a system call) is given up to fifty
// intervals to answer, then the tick is "(idle)"; no new tick is issued
// meanwhile, so a descheduled script still gets its own sample, and each
// sample's time delta carries the time it stands for. A settled tick is
// never recorded twice, and at most one interrupt is queued at a time.
//
// Frames of the runtime's own debugging machinery (the inspector's agent,
// the profiler's and coverage's debugger globals, the promise observer)
// are not the program's work: a sample taken inside them is "(program)",
// and one of code they called (an expression evaluated from a console)
// keeps only the frames above them.
//
// The profile ends at its last sample, so that the time deltas add up to
// its duration.
//
// The interrupt is a deferrable one: an urgent one would cut a running
// regular expression short, and the engine fails a match that is cut short
// five times in a row, so a long match (or a short one while each capture
// outlasts the interval) would throw "too much recursion" under the
// profiler only. A capture never fails the program either: it is skipped
// near the stack limit or while an exception is pending, and only its own
// failure is cleared.
//
// A sample names each frame's function and position only (the engine's
// saved stacks carry no function start). While recording, a node is a
// function at a position; when the profile stops, the engine's debugger
// finds the function around each position, and the nodes of one function
// on one call path become one, with its start as its position and the
// lines its samples fell on as its line ticks.
#include "v8-cpu-profiler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <pthread.h>
#include <time.h>

#include <js/Debug.h>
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

// Finds the innermost function around positions: `resolve` takes
// "sourceId,line,column;..." (1-based) and answers "line,column;..." with
// the function's start (1-based line, 0-based column), or "0,0" where no
// live script holds the position.
constexpr char kResolverScript[] = R"JS(
var dbg = new Debugger();

function lineStarts(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) === 10) starts.push(i + 1);
  }
  return starts;
}

function resolve(query) {
  const positions = query.split(';').map((item) => item.split(',').map(Number));
  const wanted = new Set(positions.map((p) => p[0]));
  const sources = new Map();
  dbg.addAllGlobalsAsDebuggees();
  try {
    // Only the sampled sources' scripts: wrapping every script is slow.
    for (const source of dbg.findSources()) {
      if (!wanted.has(source.id) || sources.has(source.id)) continue;
      const entry = { source, scripts: [], whole: 0 };
      sources.set(source.id, entry);
      for (const script of dbg.findScripts({ source })) {
        if (script.format !== 'js') continue;
        entry.scripts.push(script);
        entry.whole = Math.max(entry.whole, script.sourceStart + script.sourceLength);
      }
    }
    for (const entry of sources.values()) {
      let text = '';
      try {
        text = entry.source.text;
      } catch {}
      if (typeof text !== 'string') text = '';
      const startLine = entry.source.startLine || 0;
      entry.starts = lineStarts(text);
      // A function body compiled on its own keeps offsets into its whole
      // text (a header, then the body), while its source
      // text is the body, whose first line is reported one after the line
      // it was given.
      entry.header = 0;
      entry.firstLine = startLine || 1;
      if (entry.whole > text.length && text.length > 0) {
        entry.header = entry.whole - text.length - 2;
        entry.firstLine = startLine + 1;
      }
    }
    return positions.map(([id, line, column]) => {
      const entry = sources.get(id);
      if (!entry) return '0,0';
      const row = line - entry.firstLine;
      if (row < 0 || row >= entry.starts.length) return '0,0';
      const at = entry.starts[row] + column - 1 + entry.header;
      let best = null;
      for (const script of entry.scripts) {
        const from = script.sourceStart;
        const to = from + script.sourceLength;
        if (at < from || at > to) continue;
        if (best === null || script.sourceLength < best.sourceLength) best = script;
      }
      if (best === null) return '0,0';
      // The function made around a body starts where the body does.
      if (entry.header > 0 && best.sourceStart === 0) return entry.firstLine + ',0';
      return best.startLine + ',' + best.startColumn;
    }).join(';');
  } finally {
    dbg.removeAllDebuggees();
  }
}
)JS";

const JSClass kResolverGlobalClass = {"VornProfileResolver", JSCLASS_GLOBAL_FLAGS,
                                      &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// The function starts of `query` (see kResolverScript), or "" when the
// debugger could not be asked.
std::string ResolveFunctionStarts(JSContext* cx, const std::string& query) {
  JS::AutoSaveExceptionState saved(cx);
  JS::RootedObject global(cx, internal::NewDebuggerGlobal(cx, &kResolverGlobalClass,
                                                          "vorn:profile-resolver", kResolverScript,
                                                          sizeof(kResolverScript) - 1));
  if (global == nullptr) return std::string();
  JSAutoRealm realm(cx, global);
  JS::RootedString text(cx, JS_NewStringCopyN(cx, query.data(), query.size()));
  JS::RootedValueArray<1> args(cx);
  JS::RootedValue result(cx);
  if (text == nullptr) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  args[0].setString(text);
  if (!JS_CallFunctionName(cx, global, "resolve", args, &result) || !result.isString()) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  JS::RootedString answer(cx, result.toString());
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, answer);
  if (!chars) {
    JS_ClearPendingException(cx);
    return std::string();
  }
  return std::string(chars.get());
}

// Script names of the machinery above.
bool IsMachinery(const std::string& url) {
  static const char* const kNames[] = {internal::kProtocolAgentFileName,
                                       "vorn:profile-resolver",
                                       "vorn:coverage",
                                       "vorn:promise-observer",
                                       "vorn:heap-sampling",
                                       "vorn:internal/inspector_async_hook"};
  for (const char* name : kNames) {
    if (url == name) return true;
  }
  return false;
}

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A profile's times are multiples of an eighth of a millisecond: viewers
// turn them into milliseconds and back in floating point, which only such
// times survive exactly. Off that grid a frame's computed end can pass the
// next frame's start by a rounding error, and a viewer then nests the next
// frame inside it (a long idle stretch counted inside a short call).
constexpr int64_t kTimeGridUs = 125;

int64_t OnTimeGrid(int64_t us) {
  return (us + kTimeGridUs / 2) / kTimeGridUs * kTimeGridUs;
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

  // Takes the isolate's script stack, innermost first, up to the runtime's
  // machinery.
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
      // The machinery's own time is "(program)" (nothing captured); code
      // it runs for the program (an evaluation from a console) stands on
      // its own.
      if (IsMachinery(entry.url)) return;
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
    internal::IsolateServices* services = internal::ServicesOf(state->isolate);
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
        bool idle = !ran && services->idle.load(std::memory_order_relaxed);
        if (!ran && !idle &&
            now - state->issued_at.load() <
                int64_t{kIdleIntervals} * interval) {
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

bool CpuProfileNode::GetLineTicks(LineTick* entries, unsigned int length) const {
  if (entries == nullptr || length < line_ticks_.size()) return false;
  for (size_t i = 0; i < line_ticks_.size(); ++i) entries[i] = line_ticks_[i];
  return true;
}

CpuProfileNode* CpuProfile::Child(CpuProfileNode* parent, const Frame& frame) {
  for (CpuProfileNode* child : parent->children_) {
    if (child->script_id_ == frame.script_id && child->line_ == frame.line &&
        child->column_ == frame.column && child->key_ == frame.key && child->url_ == frame.url) {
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
  timestamp = OnTimeGrid(timestamp);
  if (!timestamps_.empty() && timestamp < timestamps_.back()) timestamp = timestamps_.back();
  ++leaf->hit_count_;
  samples_.push_back(leaf);
  timestamps_.push_back(timestamp);
}

void CpuProfile::Finish(Isolate* isolate) {
  // Each script position once, in the resolver's terms.
  std::map<std::tuple<int, int, int>, std::pair<int, int>> starts;
  for (const auto& node : nodes_) {
    if (node->script_id_ > 0 && node->line_ > 0)
      starts.emplace(std::make_tuple(node->script_id_, node->line_, node->column_),
                     std::make_pair(0, 0));
  }
  if (!starts.empty()) {
    std::string query;
    for (const auto& [position, start] : starts) {
      if (!query.empty()) query.push_back(';');
      query += std::to_string(std::get<0>(position)) + ',' + std::to_string(std::get<1>(position)) +
               ',' + std::to_string(std::get<2>(position));
    }
    std::string answer = ResolveFunctionStarts(internal::CxOf(isolate), query);
    size_t at = 0;
    for (auto& [position, start] : starts) {
      if (at >= answer.size()) break;
      size_t end = answer.find(';', at);
      if (end == std::string::npos) end = answer.size();
      int line = 0, column = 0;
      if (std::sscanf(answer.c_str() + at, "%d,%d", &line, &column) == 2 && line > 0)
        start = {line, column + 1};
      at = end + 1;
    }
  }

  // The tree again, one node per function on each call path. A function
  // whose start is unknown stays one node per name, at its first sampled
  // position.
  std::vector<std::unique_ptr<CpuProfileNode>> merged;
  std::map<const CpuProfileNode*, CpuProfileNode*> into;
  std::set<const CpuProfileNode*> placed;  // merged nodes at their function's start
  auto root = std::make_unique<CpuProfileNode>();
  root->function_name_ = nodes_.front()->function_name_;
  root->id_ = 1;
  into[nodes_.front().get()] = root.get();
  merged.push_back(std::move(root));
  // Parents come before their children in nodes_.
  for (size_t i = 1; i < nodes_.size(); ++i) {
    const CpuProfileNode* node = nodes_[i].get();
    CpuProfileNode* parent = into.at(node->parent_);
    int line = node->line_, column = node->column_;
    bool known = false;
    auto found = starts.find(std::make_tuple(node->script_id_, node->line_, node->column_));
    if (found != starts.end() && found->second.first > 0) {
      line = found->second.first;
      column = found->second.second;
      known = true;
    }
    CpuProfileNode* target = nullptr;
    for (CpuProfileNode* child : parent->children_) {
      if (child->script_id_ == node->script_id_ && child->key_ == node->key_ &&
          child->url_ == node->url_ &&
          placed.count(child) == (known ? 1u : 0u) &&
          (!known || (child->line_ == line && child->column_ == column))) {
        target = child;
        break;
      }
    }
    if (target == nullptr) {
      auto made = std::make_unique<CpuProfileNode>();
      made->key_ = node->key_;
      made->function_name_ = node->function_name_;
      made->url_ = node->url_;
      made->script_id_ = node->script_id_;
      made->line_ = line;
      made->column_ = column;
      if (known) placed.insert(made.get());
      made->id_ = static_cast<unsigned>(merged.size() + 1);
      made->parent_ = parent;
      parent->children_.push_back(made.get());
      target = made.get();
      merged.push_back(std::move(made));
    }
    into[node] = target;
  }
  std::map<CpuProfileNode*, std::map<int, unsigned>> lines;
  for (const CpuProfileNode*& sample : samples_) {
    CpuProfileNode* target = into.at(sample);
    ++target->hit_count_;
    if (sample->line_ > 0) ++lines[target][sample->line_];
    sample = target;
  }
  for (auto& [node, ticks] : lines) {
    for (const auto& [line, count] : ticks) node->line_ticks_.push_back({line, count});
  }
  nodes_ = std::move(merged);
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
    profile->start_time_ = OnTimeGrid(NowUs());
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
  if (last) state_->StopSampler();
  profile->end_time_ = OnTimeGrid(NowUs());
  // Its last sample closes it: the time after it belongs to no sample.
  if (!profile->timestamps_.empty())
    profile->end_time_ =
        std::max(profile->start_time_, profile->timestamps_.back());
  profile->Finish(state_->isolate);
  return profile;
}

}  // namespace v8
