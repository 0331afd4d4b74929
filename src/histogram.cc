// The lock around the counting core, the accessors every histogram class
// shares, and the histogram scripts fill themselves.
#include "histogram.h"

#include <uv.h>

#include <cmath>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_messaging.h"

namespace vorn {

using v8::BigInt;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Map;
using v8::Number;
using v8::Object;
using v8::Value;

// The options pass straight to the counting core, whose factory signals a refusal with a null
// result. The check below turns that into an abort, so the other methods use histogram_ without
// testing it.
Histogram::Histogram(const Options& options)
    : histogram_(mirrel::Histogram::Create(options.lowest, options.highest,
                                           options.figures)) {
  CHECK_NE(histogram_, nullptr);
}

// Each offered value raises exactly one counter: count_ if the core took it, exceeds_ if not. Out
// of 10 values with 2 refused, count_ grows by 8 and exceeds_ by 2.
bool Histogram::Record(int64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool recorded = histogram_->Record(value);
  if (recorded)
    count_++;
  else
    exceeds_++;
  return recorded;
}

uint64_t Histogram::RecordDelta() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The clock is read with the lock already held. Read before it, a thread could wait while
  // another stored a later prev_, and the order check below would abort.
  uint64_t time = uv_hrtime();
  uint64_t delta = 0;
  // Zero in prev_ means there is no earlier call to measure from. After a reset, calls at clock
  // values 1000, 1500 and 1800 return 0, 500 and 300, and only the last two are offered to the
  // core.
  if (prev_ > 0) {
    CHECK_GE(time, prev_);
    delta = time - prev_;
    if (histogram_->Record(static_cast<int64_t>(delta)))
      count_++;
    else
      exceeds_++;
  }
  prev_ = time;
  return delta;
}

// Buckets, counters and the delta's starting point are cleared under one lock, so an Add on
// another thread cannot combine emptied buckets with old counts.
void Histogram::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  histogram_->Reset();
  prev_ = 0;
  exceeds_ = 0;
  count_ = 0;
}

double Histogram::Add(Histogram* other) {
  // One fixed order, so two threads adding two histograms into each other
  // cannot deadlock.
  std::unique_lock<std::mutex> first;
  std::unique_lock<std::mutex> second;
  if (other == this) {
    // Adding a histogram to itself must lock once only, because std::mutex is not recursive. The
    // second lock then stays empty.
    first = std::unique_lock<std::mutex>(mutex_);
  } else if (this < other) {
    first = std::unique_lock<std::mutex>(mutex_);
    second = std::unique_lock<std::mutex>(other->mutex_);
  } else {
    first = std::unique_lock<std::mutex>(other->mutex_);
    second = std::unique_lock<std::mutex>(mutex_);
  }
  uint64_t other_count = other->count_;
  uint64_t other_exceeds = other->exceeds_;
  // Both locks are held from here to the return, so the buckets and counters taken from the other
  // histogram belong to the same moment.
  int64_t dropped = histogram_->Add(*other->histogram_);
  // Samples that did not fit count as exceeding here, not as recorded, so
  // that count stays the number of samples the histogram holds.
  count_ += other_count - static_cast<uint64_t>(dropped);
  // If the other holds 10 samples with 2 exceeding, and 3 of the 10 do not fit here, count_ grows
  // by 7, exceeds_ by 5, and the result is 3.
  exceeds_ += other_exceeds + static_cast<uint64_t>(dropped);
  // The later starting point wins, so the next RecordDelta measures from the more recent call of
  // the two. With 1000 here and 1500 there, a call at 1800 yields 300, not 800.
  if (other->prev_ > prev_) prev_ = other->prev_;
  return static_cast<double>(dropped);
}

// Counts only the samples the core accepted. The getters lock too, since another thread may be
// recording into the same histogram.
uint64_t Histogram::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

uint64_t Histogram::Exceeds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return exceeds_;
}

// The lock covers this one read. A caller that asks for Min and then Max may see a sample from
// another thread land in between.
int64_t Histogram::Min() {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_->Min();
}

int64_t Histogram::Max() {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_->Max();
}

double Histogram::Mean() {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_->Mean();
}

double Histogram::Stddev() {
  std::lock_guard<std::mutex> lock(mutex_);
  return histogram_->Stddev();
}

// The percentile must be above 0 and at most 100. Anything else, NaN included, aborts the process,
// so callers must check the range first.
int64_t Histogram::Percentile(double percentile) {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK_GT(percentile, 0);
  CHECK_LE(percentile, 100);
  return histogram_->ValueAtPercentile(percentile);
}

// fn runs with the lock held for the whole walk, which gives it one consistent set of counts. It
// must not call a method of this histogram that locks, or it would deadlock.
void Histogram::Percentiles(const std::function<void(double, int64_t)>& fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  mirrel::Histogram::PercentileIterator iterator(*histogram_, 1);
  while (iterator.Next()) fn(iterator.percentile(), iterator.value());
}

void Histogram::MemoryInfo(MemoryTracker* tracker) const {
  size_t size;
  {
    // The lock is confined to this block so that it is released before the tracker is called.
    std::lock_guard<std::mutex> lock(mutex_);
    size = histogram_->MemorySize();
  }
  tracker->TrackFieldWithSize("histogram", size);
}

namespace {

// The result is a borrowed pointer. It stays valid during the callback because the receiver keeps
// its wrapper, and with it the shared histogram, alive.
Histogram* HistogramOf(const FunctionCallbackInfo<Value>& args) {
  HistogramImpl* impl = HistogramImpl::FromJSObject(args.This());
  return impl == nullptr ? nullptr : impl->histogram().get();
}

// Declares the variable and may return from the enclosing function, so it fits only void callbacks
// whose parameter is called args. It expands to two statements and cannot be the body of an if
// without braces. On a null histogram the script gets undefined.
#define HISTOGRAM_OR_RETURN(name)            \
  Histogram* name = HistogramOf(args);       \
  if (name == nullptr) return

// A double holds whole numbers exactly only up to 2^53; the BigInt variant next to it keeps larger
// counts exact.
void GetCount(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(static_cast<double>(h->Count()));
}

void GetCountBigInt(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(BigInt::NewFromUnsigned(args.GetIsolate(), h->Count()));
}

void GetExceeds(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(static_cast<double>(h->Exceeds()));
}

void GetExceedsBigInt(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(
      BigInt::New(args.GetIsolate(), static_cast<int64_t>(h->Exceeds())));
}

void GetMin(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(static_cast<double>(h->Min()));
}

void GetMinBigInt(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(BigInt::New(args.GetIsolate(), h->Min()));
}

void GetMax(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(static_cast<double>(h->Max()));
}

void GetMaxBigInt(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(BigInt::New(args.GetIsolate(), h->Max()));
}

void GetMean(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(h->Mean());
}

void GetStddev(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(h->Stddev());
}

// The argument must already be a number; this does not convert it. The range is checked later, in
// Histogram::Percentile.
double PercentileArg(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsNumber());
  return args[0].As<Number>()->Value();
}

void GetPercentile(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(static_cast<double>(h->Percentile(PercentileArg(args))));
}

void GetPercentileBigInt(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  args.GetReturnValue().Set(
      BigInt::New(args.GetIsolate(), h->Percentile(PercentileArg(args))));
}

// Fills the Map passed by the script instead of returning a value. The template flag changes only
// the type of the entries; the keys are plain numbers either way.
template <bool kBigInt>
void GetPercentiles(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  CHECK(args[0]->IsMap());
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  Local<Map> map = args[0].As<Map>();
  // The walk has no way to stop early, so after the first failed insertion this flag makes the
  // remaining steps do nothing and no further engine calls are made.
  bool failed = false;
  // This runs under the histogram's lock, so it works only on the values it is handed and does not
  // go back to h.
  h->Percentiles([&](double key, int64_t value) {
    if (failed) return;
    Local<Value> entry;
    if (kBigInt)
      entry = BigInt::New(isolate, value);
    else
      entry = Number::New(isolate, static_cast<double>(value));
    failed = map->Set(context, Number::New(isolate, key), entry).IsEmpty();
  });
}

// Clears the shared counts, so every object and thread holding the same histogram sees the reset.
void DoReset(const FunctionCallbackInfo<Value>& args) {
  HISTOGRAM_OR_RETURN(h);
  h->Reset();
}

}  // namespace

// Returns null for non-objects and for objects with too few internal fields. The field index is 3,
// so an object needs at least 4 fields before the slot may be read.
HistogramImpl* HistogramImpl::FromJSObject(Local<Value> value) {
  if (!value->IsObject()) return nullptr;
  Local<Object> object = value.As<Object>();
  if (object->InternalFieldCount() <= kImplField) return nullptr;
  return static_cast<HistogramImpl*>(
      object->GetAlignedPointerFromInternalField(kImplField));
}

void HistogramImpl::Attach(Local<Object> object) {
  CHECK_GT(object->InternalFieldCount(), kImplField);
  // Here `this` is the HistogramImpl part, whose address can differ from that of the whole object
  // under multiple inheritance. FromJSObject casts back to exactly this type, so storing a derived
  // pointer instead would break it.
  object->SetAlignedPointerInInternalField(kImplField, this);
}

void HistogramImpl::AddAccessors(Isolate* isolate, Local<FunctionTemplate> tmpl) {
  SetProtoMethodNoSideEffect(isolate, tmpl, "count", GetCount);
  SetProtoMethodNoSideEffect(isolate, tmpl, "countBigInt", GetCountBigInt);
  SetProtoMethodNoSideEffect(isolate, tmpl, "exceeds", GetExceeds);
  SetProtoMethodNoSideEffect(isolate, tmpl, "exceedsBigInt", GetExceedsBigInt);
  SetProtoMethodNoSideEffect(isolate, tmpl, "min", GetMin);
  SetProtoMethodNoSideEffect(isolate, tmpl, "minBigInt", GetMinBigInt);
  SetProtoMethodNoSideEffect(isolate, tmpl, "max", GetMax);
  SetProtoMethodNoSideEffect(isolate, tmpl, "maxBigInt", GetMaxBigInt);
  SetProtoMethodNoSideEffect(isolate, tmpl, "mean", GetMean);
  SetProtoMethodNoSideEffect(isolate, tmpl, "stddev", GetStddev);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentile", GetPercentile);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentileBigInt",
                             GetPercentileBigInt);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentiles",
                             GetPercentiles<false>);
  SetProtoMethodNoSideEffect(isolate, tmpl, "percentilesBigInt",
                             GetPercentiles<true>);
  // Reset changes the data, so it is not marked as free of side effects; the engine may run
  // functions with that mark during side-effect-free debugger evaluation.
  SetProtoMethod(isolate, tmpl, "reset", DoReset);
}

// Must list every callback that AddAccessors installs, because a startup snapshot can only refer
// to native functions whose addresses were registered. The two GetPercentiles instantiations are
// separate functions and need an entry each.
void HistogramImpl::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(GetCount);
  registry->Register(GetCountBigInt);
  registry->Register(GetExceeds);
  registry->Register(GetExceedsBigInt);
  registry->Register(GetMin);
  registry->Register(GetMinBigInt);
  registry->Register(GetMax);
  registry->Register(GetMaxBigInt);
  registry->Register(GetMean);
  registry->Register(GetStddev);
  registry->Register(GetPercentile);
  registry->Register(GetPercentileBigInt);
  registry->Register(GetPercentiles<false>);
  registry->Register(GetPercentiles<true>);
  registry->Register(DoReset);
}

HistogramBase::HistogramBase(Environment* env, Local<Object> wrap,
                             std::shared_ptr<Histogram> histogram)
    : BaseObject(env, wrap), HistogramImpl(std::move(histogram)) {
  // The wrapper's life now follows its script object. The counts may outlive both, as long as a
  // clone or pending message still shares the histogram.
  MakeWeak();
  Attach(wrap);
}

void HistogramBase::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("histogram", histogram());
}

// The template is built once and cached in the isolate data. Sharing one template matters beyond
// speed: Add recognises its argument by testing it against this same template.
Local<FunctionTemplate> HistogramBase::GetConstructorTemplate(
    IsolateData* isolate_data) {
  Local<FunctionTemplate> tmpl = isolate_data->histogram_ctor_template();
  if (!tmpl.IsEmpty()) return tmpl;
  Isolate* isolate = isolate_data->isolate();
  tmpl = NewFunctionTemplate(isolate, New);
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Histogram"));
  // Reserves the slot that Attach writes; without it the check there would abort on every new
  // object.
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      HistogramImpl::kInternalFieldCount);
  HistogramImpl::AddAccessors(isolate, tmpl);
  SetProtoMethod(isolate, tmpl, "record", Record);
  SetProtoMethod(isolate, tmpl, "recordDelta", RecordDelta);
  SetProtoMethod(isolate, tmpl, "add", Add);
  isolate_data->set_histogram_ctor_template(tmpl);
  return tmpl;
}

void HistogramBase::Initialize(IsolateData* isolate_data, Local<Object> target) {
  Isolate* isolate = isolate_data->isolate();
  Local<Context> context = isolate->GetCurrentContext();
  SetConstructorFunction(context, target, "Histogram",
                         GetConstructorTemplate(isolate_data));
}

namespace {

// Carries only the shared pointer, with no engine handles, so it can be passed from one thread's
// isolate to another's.
class HistogramTransferData final : public worker::TransferData {
 public:
  explicit HistogramTransferData(std::shared_ptr<Histogram> histogram)
      : histogram_(std::move(histogram)) {}

  BaseObjectPtr<BaseObject> Deserialize(Environment* env, Local<Context> context,
                                        std::unique_ptr<worker::TransferData> self) override {
    // Wrappers are created in the environment's main context, so a message received in a different
    // context gets an error and an empty result.
    if (context != env->context()) {
      THROW_ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE(env);
      return {};
    }
    // The shared pointer is copied, not moved, so this data still holds the histogram after a
    // wrapper has been made from it.
    return BaseObjectPtr<BaseObject>(HistogramBase::Create(env, histogram_));
  }

 private:
  std::shared_ptr<Histogram> histogram_;
};

}  // namespace

// Nothing is copied but the pointer: a value recorded on one side shows up on the other, and the
// mutex in Histogram guards both.
std::unique_ptr<worker::TransferData> HistogramImpl::CloneHistogram() const {
  return std::make_unique<HistogramTransferData>(histogram_);
}

std::unique_ptr<worker::TransferData> HistogramBase::CloneForMessaging() const {
  return CloneHistogram();
}

// Only the counts cross over, not the timer. The receiver sees new samples for as long as this
// object keeps recording them.
std::unique_ptr<worker::TransferData> IntervalHistogram::CloneForMessaging() const {
  return CloneHistogram();
}

// The loop handles and timing fields stay behind; the receiver gets just the shared counts.
std::unique_ptr<worker::TransferData> IterationHistogram::CloneForMessaging() const {
  return CloneHistogram();
}

BaseObjectPtr<HistogramBase> HistogramBase::Create(
    Environment* env, const Histogram::Options& options) {
  return Create(env, std::make_shared<Histogram>(options));
}

BaseObjectPtr<HistogramBase> HistogramBase::Create(
    Environment* env, std::shared_ptr<Histogram> histogram) {
  Local<Object> object;
  // Instantiating the instance template does not run New, which would otherwise wrap the object
  // around a fresh histogram of its own.
  if (!GetConstructorTemplate(env->isolate_data())
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    // An empty pointer tells the caller that the engine could not make the object.
    return BaseObjectPtr<HistogramBase>();
  }
  return MakeBaseObject<HistogramBase>(env, object, std::move(histogram));
}

namespace {

// A number or a BigInt as a signed 64-bit value, without a loss check.
int64_t LimitArg(Local<Context> context, Local<Value> value) {
  // A BigInt beyond 64 bits wraps around: 2^64 + 5 becomes 5.
  if (value->IsBigInt()) return value.As<BigInt>()->Int64Value();
  CHECK(value->IsNumber());
  // Fractions are cut off, so 2.7 gives 2. The conversion cannot fail on a value already known to
  // be a number, which is why FromJust is acceptable.
  return value->IntegerValue(context).FromJust();
}

}  // namespace

// Takes the lowest value, the highest value and the number of figures, in that order. Wrong types
// abort instead of throwing, so scripts have to validate first.
void HistogramBase::New(const FunctionCallbackInfo<Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();
  CHECK(args[2]->IsUint32());
  Histogram::Options options;
  options.lowest = LimitArg(context, args[0]);
  options.highest = LimitArg(context, args[1]);
  options.figures = static_cast<int>(args[2].As<v8::Uint32>()->Value());
  // The pointer is not kept here: the constructor ties the object to the script's `this`, and
  // garbage collection of that object ends its life.
  new HistogramBase(env, args.This(), std::make_shared<Histogram>(options));
}

void HistogramBase::Record(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HistogramBase* self = BaseObject::FromJSObject<HistogramBase>(args.This());
  if (self == nullptr) return;
  Local<Value> arg = args[0];
  CHECK(arg->IsNumber() || arg->IsBigInt());
  int64_t value = 0;
  bool in_range;
  if (arg->IsBigInt()) {
    bool lossless = false;
    value = arg.As<BigInt>()->Int64Value(&lossless);
    // Int64Value clears the flag when the BigInt does not fit in 64 signed bits, so a wrapped
    // value is never recorded.
    in_range = lossless;
  } else {
    // Truncated toward zero; NaN and magnitudes of 2^63 and up have no
    // 64-bit value.
    double number = std::trunc(arg.As<Number>()->Value());
    // The upper bound is 2^63 with a strict comparison, because INT64_MAX has no exact double and
    // would round up to 2^63. NaN fails both comparisons. The test must come before the cast,
    // which is undefined for values out of range.
    in_range = number >= -9223372036854775808.0 && number < 9223372036854775808.0;
    if (in_range) value = static_cast<int64_t>(number);
  }
  // Truncation has already happened, so 1.9 is recorded as 1 while 0.9 becomes 0 and throws.
  if (!in_range || value < 1) {
    THROW_ERR_OUT_OF_RANGE(env, "value is out of range");
    return;
  }
  // A value above the histogram's highest limit does not throw; it only raises the exceeding
  // count, and the result is ignored.
  self->histogram()->Record(value);
}

// The measured delta is not handed to the script; it shows only through the accessors.
void HistogramBase::RecordDelta(const FunctionCallbackInfo<Value>& args) {
  HistogramBase* self = BaseObject::FromJSObject<HistogramBase>(args.This());
  if (self == nullptr) return;
  self->histogram()->RecordDelta();
}

void HistogramBase::Add(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  HistogramBase* self = BaseObject::FromJSObject<HistogramBase>(args.This());
  if (self == nullptr) return;
  // The argument must come from the shared constructor template, which makes the cast to
  // HistogramBase on the next line valid. Other values abort.
  CHECK(GetConstructorTemplate(env->isolate_data())->HasInstance(args[0]));
  HistogramBase* other = BaseObject::FromJSObject<HistogramBase>(args[0]);
  if (other == nullptr) return;
  // The script receives the number of samples that did not fit.
  args.GetReturnValue().Set(self->histogram()->Add(other->histogram().get()));
}

// Covers the constructor and the three methods added in GetConstructorTemplate, then the shared
// accessors. A callback added there needs an entry here as well.
void HistogramBase::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Record);
  registry->Register(RecordDelta);
  registry->Register(Add);
  HistogramImpl::RegisterExternalReferences(registry);
}

}  // namespace vorn
