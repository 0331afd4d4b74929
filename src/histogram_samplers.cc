// The event loop's delay samplers: one on a timer, one per loop iteration.
// Their handles are unreferenced, so sampling never keeps a process alive.
#include <uv.h>

#include "base_object-inl.h"
#include "env-inl.h"
#include "histogram.h"
#include "util.h"
#include "vorn_external_reference.h"

namespace vorn {

using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

IntervalHistogram::StartFlags StartFlagsOf(const FunctionCallbackInfo<Value>& args) {
  // Only the exact value true asks for a reset. A missing argument reads as undefined and a truthy
  // value such as 1 fails IsTrue, so both keep the recorded data.
  return args[0]->IsTrue() ? IntervalHistogram::StartFlags::kReset
                           : IntervalHistogram::StartFlags::kNone;
}

// Builds the script-side class for both samplers, which differ only in the start and stop
// callbacks passed in. Each caller caches its own result.
Local<FunctionTemplate> SamplerTemplate(Environment* env,
                                        v8::FunctionCallback start,
                                        v8::FunctionCallback stop) {
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> tmpl = NewFunctionTemplate(isolate, nullptr);
  tmpl->Inherit(HandleWrap::GetConstructorTemplate(env));
  tmpl->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "Histogram"));
  // Set on the instance template before any object is made from it, because the number of internal
  // fields of an object is fixed at creation.
  tmpl->InstanceTemplate()->SetInternalFieldCount(
      HistogramImpl::kInternalFieldCount);
  HistogramImpl::AddAccessors(isolate, tmpl);
  SetProtoMethod(isolate, tmpl, "start", start);
  SetProtoMethod(isolate, tmpl, "stop", stop);
  return tmpl;
}

}  // namespace

// The base class receives only the address of timer_, which is not yet initialised at that point.
// The body sets it up through uv_timer_init, and a failure there ends the process.
IntervalHistogram::IntervalHistogram(Environment* env, Local<Object> wrap,
                                     int32_t interval, TickFunction on_tick,
                                     const Histogram::Options& options)
    : HandleWrap(env, wrap, reinterpret_cast<uv_handle_t*>(&timer_),
                 AsyncWrap::PROVIDER_ELDHISTOGRAM),
      HistogramImpl(std::make_shared<Histogram>(options)),
      interval_(interval),
      on_tick_(std::move(on_tick)) {
  CHECK_EQ(uv_timer_init(env->event_loop(), &timer_), 0);
  Attach(wrap);
}

Local<FunctionTemplate> IntervalHistogram::GetConstructorTemplate(
    Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> tmpl = data->intervalhistogram_constructor_template();
  // Built on first use and then kept in the isolate data, so later samplers share one template.
  if (tmpl.IsEmpty()) {
    tmpl = SamplerTemplate(env, Start, Stop);
    data->set_intervalhistogram_constructor_template(tmpl);
  }
  return tmpl;
}

BaseObjectPtr<IntervalHistogram> IntervalHistogram::Create(
    Environment* env, int32_t interval, TickFunction on_tick,
    const Histogram::Options& options) {
  Local<Object> object;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    // Instance creation can fail, for example with an exception pending. The caller gets an empty
    // pointer and has to test it.
    return BaseObjectPtr<IntervalHistogram>();
  }
  return MakeBaseObject<IntervalHistogram>(env, object, interval,
                                           std::move(on_tick), options);
}

// The data pointer holds a HandleWrap, so it must be cast back to that type first. The second cast
// then adjusts the address to the full object, which has more than one base.
void IntervalHistogram::TimerCB(uv_timer_t* handle) {
  auto* self = static_cast<IntervalHistogram*>(
      static_cast<HandleWrap*>(handle->data));
  // The tick function decides what to record; the timer itself adds nothing to the histogram.
  self->on_tick_(*self->histogram());
}

void IntervalHistogram::OnStart(StartFlags flags) {
  // Starting twice is a no-op, so start(true) on a running sampler does not clear its data. A
  // handle that has begun to close is refused as well.
  if (running_ || state() != kInitialized) return;
  running_ = true;
  if (flags == StartFlags::kReset) histogram()->Reset();
  // The interval is in milliseconds and serves as both first delay and repeat. With 0 libuv would
  // fire once and not repeat.
  uv_timer_start(&timer_, TimerCB, interval_, interval_);
  uv_unref(reinterpret_cast<uv_handle_t*>(&timer_));
}

// Stopping leaves the histogram as it is, so a later start without kReset adds to the same data.
void IntervalHistogram::OnStop() {
  if (!running_ || state() != kInitialized) return;
  running_ = false;
  uv_timer_stop(&timer_);
}

void IntervalHistogram::Start(const FunctionCallbackInfo<Value>& args) {
  auto* self = BaseObject::FromJSObject<IntervalHistogram>(args.This());
  if (self != nullptr) self->OnStart(StartFlagsOf(args));
}

void IntervalHistogram::Stop(const FunctionCallbackInfo<Value>& args) {
  auto* self = BaseObject::FromJSObject<IntervalHistogram>(args.This());
  if (self != nullptr) self->OnStop();
}

void IntervalHistogram::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("histogram", histogram());
}

void IntervalHistogram::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(Start);
  registry->Register(Stop);
}

// HandleWrap looks after one handle, here the check handle. The prepare handle is allocated
// separately because libuv needs its memory until the close callback has run, which can be after
// this object is gone.
IterationHistogram::IterationHistogram(Environment* env, Local<Object> wrap,
                                       const Histogram::Options& options)
    : HandleWrap(env, wrap, reinterpret_cast<uv_handle_t*>(&check_handle_),
                 AsyncWrap::PROVIDER_ELDHISTOGRAM),
      HistogramImpl(std::make_shared<Histogram>(options)),
      prepare_handle_(new uv_prepare_t) {
  CHECK_EQ(uv_check_init(env->event_loop(), &check_handle_), 0);
  CHECK_EQ(uv_prepare_init(env->event_loop(), prepare_handle_), 0);
  uv_unref(reinterpret_cast<uv_handle_t*>(&check_handle_));
  uv_unref(reinterpret_cast<uv_handle_t*>(prepare_handle_));
  // Stores an IterationHistogram pointer, unlike the check handle, whose data is a HandleWrap. The
  // casts in PrepareCB and CheckCB differ for that reason and must stay matched to what is stored.
  prepare_handle_->data = this;
  Attach(wrap);
}

Local<FunctionTemplate> IterationHistogram::GetConstructorTemplate(
    Environment* env) {
  IsolateData* data = env->isolate_data();
  Local<FunctionTemplate> tmpl = data->iterationhistogram_constructor_template();
  if (tmpl.IsEmpty()) {
    tmpl = SamplerTemplate(env, Start, Stop);
    data->set_iterationhistogram_constructor_template(tmpl);
  }
  return tmpl;
}

BaseObjectPtr<IterationHistogram> IterationHistogram::Create(
    Environment* env, const Histogram::Options& options) {
  Local<Object> object;
  if (!GetConstructorTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&object)) {
    return BaseObjectPtr<IterationHistogram>();
  }
  return MakeBaseObject<IterationHistogram>(env, object, options);
}

void IterationHistogram::OnStart(IntervalHistogram::StartFlags flags) {
  if (running_ || state() != kInitialized) return;
  running_ = true;
  if (flags == IntervalHistogram::StartFlags::kReset) histogram()->Reset();
  // Both times begin equal, so the unsigned subtraction in CheckCB cannot wrap if a check runs
  // before the first prepare. With a time-out of 0, such a check counts the whole span since the
  // start as busy.
  prepare_time_ = last_check_time_ = uv_hrtime();
  poll_timeout_ = 0;
  uv_check_start(&check_handle_, CheckCB);
  uv_prepare_start(prepare_handle_, PrepareCB);
  uv_unref(reinterpret_cast<uv_handle_t*>(&check_handle_));
  uv_unref(reinterpret_cast<uv_handle_t*>(prepare_handle_));
}

void IterationHistogram::OnStop() {
  if (!running_ || state() != kInitialized) return;
  running_ = false;
  uv_check_stop(&check_handle_);
  uv_prepare_stop(prepare_handle_);
}

// Runs just before the loop polls. It notes when the poll begins and how long it may block:
// milliseconds, 0 for no wait, or -1 for no limit.
void IterationHistogram::PrepareCB(uv_prepare_t* handle) {
  auto* self = static_cast<IterationHistogram*>(handle->data);
  if (!self->running_) return;
  self->prepare_time_ = uv_hrtime();
  self->poll_timeout_ = uv_backend_timeout(handle->loop);
}

// Records one busy time per iteration, in nanoseconds. Say the last check was at 10 ms, prepare at
// 14 ms, the time-out is 5 ms and now is 26 ms: 4 ms before the poll plus 12 - 5 = 7 ms of
// overshoot gives 11 ms. With a time-out of -1 only the 4 ms count, since no overshoot can be told
// from waiting.
void IterationHistogram::CheckCB(uv_check_t* handle) {
  auto* self = static_cast<IterationHistogram*>(
      static_cast<HandleWrap*>(handle->data));
  if (!self->running_) return;
  uint64_t now = uv_hrtime();
  // Time from the previous check phase to this poll: the loop was busy.
  uint64_t busy = self->prepare_time_ - self->last_check_time_;
  if (self->poll_timeout_ >= 0) {
    // A poll that overran its time-out was busy for the overshoot too.
    uint64_t poll = now - self->prepare_time_;
    // Milliseconds to nanoseconds: 5 becomes 5000000. The cast comes first so that the product is
    // computed in 64 bits.
    uint64_t limit = static_cast<uint64_t>(self->poll_timeout_) * 1000000;
    if (poll >= limit) busy += poll - limit;
  }
  // A busy time of 0 is recorded as 1, so the histogram never receives a value below 1.
  self->histogram()->Record(static_cast<int64_t>(busy > 1 ? busy : 1));
  // Uses the time read before Record, so the cost of recording falls into the next sample.
  self->last_check_time_ = now;
}

void IterationHistogram::Close(Local<Value> close_callback) {
  if (state() != kInitialized) return;
  // Must come before HandleWrap::Close, because OnStop acts only while the state is kInitialized.
  if (running_) OnStop();
  HandleWrap::Close(close_callback);
  // The prepare handle frees itself once libuv lets go of it.
  prepare_handle_->data = nullptr;
  // The callback captures nothing and does not touch the sampler, which may no longer exist when
  // libuv calls it.
  uv_close(reinterpret_cast<uv_handle_t*>(prepare_handle_),
           [](uv_handle_t* handle) {
             // Cast back to the type that was allocated, as delete needs the real type.
             delete reinterpret_cast<uv_prepare_t*>(handle);
           });
}

void IterationHistogram::Start(const FunctionCallbackInfo<Value>& args) {
  auto* self = BaseObject::FromJSObject<IterationHistogram>(args.This());
  if (self != nullptr) self->OnStart(StartFlagsOf(args));
}

void IterationHistogram::Stop(const FunctionCallbackInfo<Value>& args) {
  auto* self = BaseObject::FromJSObject<IterationHistogram>(args.This());
  if (self != nullptr) self->OnStop();
}

void IterationHistogram::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("histogram", histogram());
}

void IterationHistogram::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  // These are the two callbacks that GetConstructorTemplate hands to SamplerTemplate, so the two
  // places change together.
  registry->Register(Start);
  registry->Register(Stop);
}

}  // namespace vorn
