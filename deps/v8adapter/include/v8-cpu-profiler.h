// A sampling CPU profiler for one isolate (V8's names, a subset).
//
// A sampler thread asks the isolate's thread for its script stack every
// interval through the engine's interrupt; the stack is taken where the
// engine next checks for interrupts (loop heads, function entries), so
// samples lean towards those places. A tick the thread does not answer
// while it uses CPU counts as "(program)" (native work), or "(garbage
// collector)" during a major collection; one it does not answer while the
// embedder marked the thread idle (Isolate::SetIdle), or while it gets no
// CPU for fifty intervals, counts as "(idle)". Frames of the runtime's
// debugging machinery are left out. New must be called on the isolate's
// thread.
#ifndef V8ADAPTER_V8_CPU_PROFILER_H_
#define V8ADAPTER_V8_CPU_PROFILER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "v8-forward.h"

namespace v8 {

namespace internal {
struct CpuProfilerState;
}  // namespace internal

// One node of a profile's call tree: a function at a place in the stack.
class CpuProfileNode {
 public:
  // Samples whose innermost frame was this node's function, per line.
  struct LineTick {
    int line;  // 1-based
    unsigned int hit_count;
  };
  // The function's name; "" for anonymous functions and top-level code,
  // "(root)", "(program)", "(idle)" or "(garbage collector)" for the
  // special nodes.
  const char* GetFunctionNameStr() const { return function_name_.c_str(); }
  const char* GetScriptResourceNameStr() const { return url_.c_str(); }
  int GetScriptId() const { return script_id_; }
  // 1-based; 0 when there is no position (special nodes). Where the
  // function starts (its parameter list), found through the engine's
  // debugger when the profile stops; the first sampled position in it when
  // its code was gone by then.
  int GetLineNumber() const { return line_; }
  int GetColumnNumber() const { return column_; }
  // Samples whose innermost frame is this node.
  unsigned GetHitCount() const { return hit_count_; }
  // The lines those samples fell on: GetLineTicks fills at most `length`
  // entries, in line order, and fails when `length` is less than
  // GetHitLineCount().
  unsigned int GetHitLineCount() const { return static_cast<unsigned int>(line_ticks_.size()); }
  bool GetLineTicks(LineTick* entries, unsigned int length) const;
  unsigned GetNodeId() const { return id_; }
  int GetChildrenCount() const { return static_cast<int>(children_.size()); }
  const CpuProfileNode* GetChild(int index) const;
  const CpuProfileNode* GetParent() const { return parent_; }

 private:
  friend class CpuProfile;
  friend struct internal::CpuProfilerState;
  std::string key_;  // the engine's own name, which tells anonymous functions apart
  std::string function_name_;
  std::string url_;
  int script_id_ = 0;
  int line_ = 0;
  int column_ = 0;
  unsigned hit_count_ = 0;
  unsigned id_ = 0;
  CpuProfileNode* parent_ = nullptr;
  std::vector<CpuProfileNode*> children_;
  std::vector<LineTick> line_ticks_;
};

// A finished (or running) profile: the call tree, and each sample's leaf
// node and time. Times are microseconds on the monotonic clock, multiples
// of 125 (exact in milliseconds as binary fractions).
class CpuProfile {
 public:
  struct Frame;
  const CpuProfileNode* GetTopDownRoot() const { return nodes_.front().get(); }
  int GetSamplesCount() const { return static_cast<int>(samples_.size()); }
  const CpuProfileNode* GetSample(int index) const { return samples_[index]; }
  int64_t GetSampleTimestamp(int index) const { return timestamps_[index]; }
  int64_t GetStartTime() const { return start_time_; }
  int64_t GetEndTime() const { return end_time_; }
  // Frees the profile.
  void Delete();

 private:
  friend class CpuProfiler;
  friend struct internal::CpuProfilerState;
  CpuProfile();
  CpuProfileNode* Child(CpuProfileNode* parent, const Frame& frame);
  CpuProfileNode* Special(const char* name);
  // While recording, a node is a function at a sampled position; the
  // stopped profile has one node per function and call path.
  void Finish(Isolate* isolate);
  // `tick_time` is when the sampler asked for the sample.
  void Record(CpuProfileNode* leaf, int64_t timestamp, int64_t tick_time);

  std::vector<std::unique_ptr<CpuProfileNode>> nodes_;
  std::vector<const CpuProfileNode*> samples_;
  std::vector<int64_t> timestamps_;
  int64_t start_time_ = 0;
  int64_t end_time_ = 0;
  int64_t last_tick_ = 0;
  int interval_us_ = 0;
  unsigned max_samples_ = 0;
};

enum CpuProfilingMode { kLeafNodeLineNumbers, kCallerLineNumbers };
enum CpuProfilingNamingMode { kStandardNaming, kDebugNaming };
enum CpuProfilingLoggingMode { kLazyLogging, kEagerLogging };
enum class CpuProfilingStatus { kStarted, kAlreadyStarted, kErrorTooManyProfilers };

using ProfilerId = uint32_t;

struct CpuProfilingResult {
  ProfilerId id;
  CpuProfilingStatus status;
};

class CpuProfilingOptions {
 public:
  static constexpr unsigned kNoSampleLimit = 0xFFFFFFFFu;
  // An interval of 0 takes the profiler's (SetSamplingInterval).
  explicit CpuProfilingOptions(CpuProfilingMode mode = kLeafNodeLineNumbers,
                               unsigned max_samples = kNoSampleLimit,
                               int sampling_interval_us = 0)
      : mode_(mode), max_samples_(max_samples), sampling_interval_us_(sampling_interval_us) {}
  CpuProfilingMode mode() const { return mode_; }
  unsigned max_samples() const { return max_samples_; }
  int sampling_interval_us() const { return sampling_interval_us_; }

 private:
  CpuProfilingMode mode_;
  unsigned max_samples_;
  int sampling_interval_us_;
};

class CpuProfiler {
 public:
  // Profiles running at once on one profiler.
  static constexpr int kMaxProfiles = 100;

  static CpuProfiler* New(Isolate* isolate, CpuProfilingNamingMode = kDebugNaming,
                          CpuProfilingLoggingMode = kLazyLogging);
  // Stops the sampler and frees the profiler with every profile still
  // running. Isolate's thread only.
  void Dispose();
  // The interval of profiles started without one; default 1000 us.
  void SetSamplingInterval(int us);

  // Isolate's thread only.
  CpuProfilingResult Start(CpuProfilingOptions options = CpuProfilingOptions());
  // The profile of `id`, now stopped and owned by the caller; null for an
  // id that is not running.
  CpuProfile* Stop(ProfilerId id);

 private:
  CpuProfiler() = default;
  ~CpuProfiler() = default;
  std::shared_ptr<internal::CpuProfilerState> state_;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_CPU_PROFILER_H_
