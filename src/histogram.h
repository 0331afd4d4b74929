// Histograms shared by script objects and threads: a lock around one
// high-dynamic-range histogram, plus the three script classes over it (a
// histogram scripts fill, and two samplers of the event loop's delay).
#ifndef SRC_HISTOGRAM_H_
#define SRC_HISTOGRAM_H_

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base_object.h"
#include "handle_wrap.h"
#include "memory_tracker.h"
#include "mirrel.h"

namespace vorn {

class ExternalReferenceRegistry;

class Histogram : public MemoryRetainer {
 public:
  struct Options {
    int64_t lowest = 1;
    int64_t highest = INT64_MAX;
    int figures = 3;
  };

  // Options the counting core refuses are a fatal error: scripts check
  // them before they get here.
  explicit Histogram(const Options& options);

  // False, and one more exceeding sample, when the value is out of range.
  bool Record(int64_t value);
  // Records the time since the previous call and returns it; the first
  // call after a reset records nothing and returns 0.
  uint64_t RecordDelta();
  void Reset();
  // Adds the other's samples and counters; returns the samples that did
  // not fit.
  double Add(Histogram* other);

  uint64_t Count();
  uint64_t Exceeds();
  int64_t Min();
  int64_t Max();
  double Mean();
  double Stddev();
  int64_t Percentile(double percentile);
  // Calls fn(percentile, value) for every step of the percentile walk.
  void Percentiles(const std::function<void(double, int64_t)>& fn);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "Histogram"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  std::unique_ptr<mirrel::Histogram> histogram_;
  uint64_t prev_ = 0;
  uint64_t exceeds_ = 0;
  uint64_t count_ = 0;
  mutable std::mutex mutex_;
};

// The accessors every histogram class shares. Script objects keep a
// pointer to this part in internal field kImplField.
class HistogramImpl {
 public:
  enum InternalFields { kImplField = 3, kInternalFieldCount };

  explicit HistogramImpl(std::shared_ptr<Histogram> histogram)
      : histogram_(std::move(histogram)) {}

  static HistogramImpl* FromJSObject(v8::Local<v8::Value> value);
  const std::shared_ptr<Histogram>& histogram() const { return histogram_; }
  // A clone shares the counts; it always arrives as a plain histogram.
  std::unique_ptr<worker::TransferData> CloneHistogram() const;

  static void AddAccessors(v8::Isolate* isolate,
                           v8::Local<v8::FunctionTemplate> tmpl);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

 protected:
  void Attach(v8::Local<v8::Object> object);

 private:
  std::shared_ptr<Histogram> histogram_;
};

class HistogramBase : public BaseObject, public HistogramImpl {
 public:
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      IsolateData* isolate_data);
  static void Initialize(IsolateData* isolate_data,
                         v8::Local<v8::Object> target);
  static BaseObjectPtr<HistogramBase> Create(Environment* env,
                                             const Histogram::Options& options);
  static BaseObjectPtr<HistogramBase> Create(
      Environment* env, std::shared_ptr<Histogram> histogram);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  HistogramBase(Environment* env, v8::Local<v8::Object> wrap,
                std::shared_ptr<Histogram> histogram);

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "HistogramBase"; }
  size_t SelfSize() const override { return sizeof(*this); }
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Record(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void RecordDelta(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Add(const v8::FunctionCallbackInfo<v8::Value>& args);
};

// Samples the loop on a timer and hands every tick to `on_tick`.
class IntervalHistogram : public HandleWrap, public HistogramImpl {
 public:
  enum class StartFlags { kNone, kReset };
  using TickFunction = std::function<void(Histogram&)>;

  static BaseObjectPtr<IntervalHistogram> Create(Environment* env,
                                                 int32_t interval,
                                                 TickFunction on_tick,
                                                 const Histogram::Options& options);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  IntervalHistogram(Environment* env, v8::Local<v8::Object> wrap,
                    int32_t interval, TickFunction on_tick,
                    const Histogram::Options& options);

  void OnStart(StartFlags flags);
  void OnStop();

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "IntervalHistogram"; }
  size_t SelfSize() const override { return sizeof(*this); }
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void TimerCB(uv_timer_t* handle);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_timer_t timer_;
  bool running_ = false;
  int32_t interval_;
  TickFunction on_tick_;
};

// Samples once per loop iteration: the time the loop spent outside its
// poll phase, plus any overshoot of the poll past its time-out.
class IterationHistogram : public HandleWrap, public HistogramImpl {
 public:
  static BaseObjectPtr<IterationHistogram> Create(
      Environment* env, const Histogram::Options& options);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  IterationHistogram(Environment* env, v8::Local<v8::Object> wrap,
                     const Histogram::Options& options);

  void OnStart(IntervalHistogram::StartFlags flags);
  void OnStop();
  void Close(v8::Local<v8::Value> close_callback = v8::Local<v8::Value>()) override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "IterationHistogram"; }
  size_t SelfSize() const override { return sizeof(*this); }
  TransferMode GetTransferMode() const override { return TransferMode::kCloneable; }
  std::unique_ptr<worker::TransferData> CloneForMessaging() const override;

 private:
  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void CheckCB(uv_check_t* handle);
  static void PrepareCB(uv_prepare_t* handle);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);

  uv_check_t check_handle_;
  // Owned separately: it may finish closing after the wrapper is gone.
  uv_prepare_t* prepare_handle_;
  bool running_ = false;
  uint64_t prepare_time_ = 0;
  uint64_t last_check_time_ = 0;
  int64_t poll_timeout_ = 0;
};

}  // namespace vorn

#endif  // SRC_HISTOGRAM_H_
