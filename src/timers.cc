/*
 * Wraps libuv timers for native callers and gives the script timer library access to the loop
 * clock and the environment's timer. A native timer is split between the handle its owner holds
 * and a heap object that stays until libuv has closed it, so an owner can go away without waiting
 * for the loop. On the script side, setupTimers stores two callbacks, and the other calls come in
 * a slow and a fast form that meet in one shared function acting on the Environment.
 */
#include "timers.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {

// --- Native-only timers.

void TimerWrap::Init() {
  // The loop knows timer_ by its address from here on, so this object must stay in place until the
  // close callback.
  uv_timer_init(env_->event_loop(), &timer_);
  timer_.data = this;
}

// Only disarms the timer. The handle stays open, so a later Update can start it again.
void TimerWrap::Stop() {
  if (timer_.data == nullptr) return;
  uv_timer_stop(&timer_);
}

// data is cleared first because it is the mark the other methods test before they touch the
// handle. Deleting only in the close callback also lets fn_ close its own timer: the function
// object is not destroyed while it is still running.
void TimerWrap::Close() {
  timer_.data = nullptr;
  // Freed only once libuv has let go of the handle.
  TimerWrap* self = this;
  env_->CloseHandle(&timer_, [self](uv_timer_t*) { delete self; });
}

// Times are in milliseconds. Update(50, 20) fires after 50 and then every 20, while a repeat of 0
// fires once. On a running timer the new schedule replaces the old one.
void TimerWrap::Update(uint64_t interval, uint64_t repeat) {
  if (timer_.data == nullptr) return;
  uv_timer_start(&timer_, OnTimeout, interval, repeat);
}

void TimerWrap::Ref() {
  if (timer_.data == nullptr) return;
  uv_ref(reinterpret_cast<uv_handle_t*>(&timer_));
}

// An unreferenced timer still fires while the loop runs, but it does not keep the loop alive by
// itself.
void TimerWrap::Unref() {
  if (timer_.data == nullptr) return;
  uv_unref(reinterpret_cast<uv_handle_t*>(&timer_));
}

void TimerWrap::OnTimeout(uv_timer_t* timer) {
  // A closed timer never fires, so data still points to its wrap here.
  TimerWrap* t = static_cast<TimerWrap*>(timer->data);
  CHECK_NOT_NULL(t);
  CHECK(t->fn_);
  t->fn_();
}

// The hook is identified by the function and this address, and Close has to pass the same pair to
// remove it.
void TimerWrapHandle::RegisterCleanupHook(Environment* env) {
  env->AddCleanupHook(CleanupHook, this);
}

void TimerWrapHandle::Stop() {
  if (timer_ != nullptr) timer_->Stop();
}

void TimerWrapHandle::Close() {
  if (timer_ != nullptr) {
    // Without this the environment's cleanup would later call Close on a handle that may be
    // destroyed. It comes first because the environment is reached through timer_.
    timer_->env()->RemoveCleanupHook(CleanupHook, this);
    timer_->Close();
  }
  // Null marks the handle as closed and turns every later call, a second Close included, into a
  // no-op.
  timer_ = nullptr;
}

void TimerWrapHandle::Ref() {
  if (timer_ != nullptr) timer_->Ref();
}

void TimerWrapHandle::Unref() {
  if (timer_ != nullptr) timer_->Unref();
}

void TimerWrapHandle::Update(uint64_t interval, uint64_t repeat) {
  if (timer_ != nullptr) timer_->Update(interval, repeat);
}

void TimerWrapHandle::MemoryInfo(MemoryTracker* tracker) const {
  if (timer_ != nullptr) tracker->TrackField("timer", *timer_);
}

// Goes through the ordinary Close, so a handle that outlives the cleanup finds timer_ null when
// its destructor runs.
void TimerWrapHandle::CleanupHook(void* data) {
  static_cast<TimerWrapHandle*>(data)->Close();
}

// --- The "timers" binding.

namespace timers {

using v8::CFunction;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::ObjectTemplate;
using v8::Value;

CFunction BindingData::fast_get_libuv_now_(
    CFunction::Make(BindingData::FastGetLibuvNow));
CFunction BindingData::fast_schedule_timer_(
    CFunction::Make(BindingData::FastScheduleTimer));
CFunction BindingData::fast_toggle_timer_ref_(
    CFunction::Make(BindingData::FastToggleTimerRef));
CFunction BindingData::fast_toggle_immediate_ref_(
    CFunction::Make(BindingData::FastToggleImmediateRef));

BindingData::BindingData(Realm* realm, Local<Object> wrap)
    : BaseObject(realm, wrap) {
  MakeWeak();
}

namespace {
// The fast twins are called with the binding object as receiver.
Environment* EnvOfReceiver(Local<Value> receiver) {
  // The slow forms get the environment from the call arguments, but a fast call has only its
  // receiver to start from. A receiver that does not unwrap to a BindingData ends the process.
  BindingData* data = BaseObject::FromJSObject<BindingData>(receiver);
  CHECK_NOT_NULL(data);
  return data->env();
}
}  // namespace

// The order matters: the immediate callback comes first, the timers callback second. Swapped
// functions would still pass both checks.
void BindingData::SetupTimers(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFunction());
  CHECK(args[1]->IsFunction());
  Environment* env = Environment::GetCurrent(args);
  // Always the principal realm: the loop calls these from any realm's
  // timers.
  env->principal_realm()->set_immediate_callback_function(
      args[0].As<v8::Function>());
  env->principal_realm()->set_timers_callback_function(
      args[1].As<v8::Function>());
}

// A double fits a JavaScript number and holds whole values exactly up to 2^53.
double BindingData::GetLibuvNowImpl(Environment* env) {
  return static_cast<double>(env->GetNowUint64());
}

void BindingData::SlowGetLibuvNow(const FunctionCallbackInfo<Value>& args) {
  double now = GetLibuvNowImpl(Environment::GetCurrent(args));
  args.GetReturnValue().Set(v8::Number::New(args.GetIsolate(), now));
}

double BindingData::FastGetLibuvNow(Local<Value> receiver) {
  return GetLibuvNowImpl(EnvOfReceiver(receiver));
}

void BindingData::ScheduleTimerImpl(Environment* env, int64_t duration) {
  env->ScheduleTimer(duration);
}

void BindingData::SlowScheduleTimer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  int64_t duration;
  // The conversion can run script, such as a valueOf method, and throw. In that case the exception
  // is left pending and no timer is scheduled. Fractions are cut off, so 12.7 becomes 12.
  if (!args[0]->IntegerValue(env->context()).To(&duration)) return;
  ScheduleTimerImpl(env, duration);
}

void BindingData::FastScheduleTimer(Local<Object> receiver, int64_t duration) {
  ScheduleTimerImpl(EnvOfReceiver(receiver), duration);
}

void BindingData::ToggleTimerRefImpl(Environment* env, bool ref) {
  env->ToggleTimerRef(ref);
}

// Only the boolean true counts as a request to reference. Other truthy values, such as 1, give
// false.
void BindingData::SlowToggleTimerRef(const FunctionCallbackInfo<Value>& args) {
  ToggleTimerRefImpl(Environment::GetCurrent(args), args[0]->IsTrue());
}

void BindingData::FastToggleTimerRef(Local<Object> receiver, bool ref) {
  ToggleTimerRefImpl(EnvOfReceiver(receiver), ref);
}

void BindingData::ToggleImmediateRefImpl(Environment* env, bool ref) {
  env->ToggleImmediateRef(ref);
}

void BindingData::SlowToggleImmediateRef(
    const FunctionCallbackInfo<Value>& args) {
  ToggleImmediateRefImpl(Environment::GetCurrent(args), args[0]->IsTrue());
}

void BindingData::FastToggleImmediateRef(Local<Object> receiver, bool ref) {
  ToggleImmediateRefImpl(EnvOfReceiver(receiver), ref);
}

// Each fast method is registered with its slow twin, since V8 may use either for the same script
// call. The CFunction objects are passed by address and so must be static.
void BindingData::CreatePerIsolateProperties(IsolateData* isolate_data,
                                             Local<ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "setupTimers", SetupTimers);
  SetFastMethod(isolate, target, "getLibuvNow", SlowGetLibuvNow,
                &fast_get_libuv_now_);
  SetFastMethod(isolate, target, "scheduleTimer", SlowScheduleTimer,
                &fast_schedule_timer_);
  SetFastMethod(isolate, target, "toggleTimerRef", SlowToggleTimerRef,
                &fast_toggle_timer_ref_);
  SetFastMethod(isolate, target, "toggleImmediateRef", SlowToggleImmediateRef,
                &fast_toggle_immediate_ref_);
}

void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> /*unused*/,
                                             Local<Context> context,
                                             void* /*priv*/) {
  // The BindingData has to be attached to target, because the fast calls unwrap it from their
  // receiver. Each Check below ends the process if a property cannot be set.
  Realm* realm = Realm::GetCurrent(context);
  Environment* env = realm->env();
  // Weak: lives as long as the binding object the library keeps.
  realm->AddBindingData<BindingData>(target);
  Isolate* isolate = env->isolate();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "immediateInfo"),
            env->immediate_info()->fields().GetJSArray())
      .Check();
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "timeoutInfo"),
            env->timeout_info().GetJSArray())
      .Check();
}

// V8 needs the native addresses used by a snapshot in its external reference list. A callback
// added to CreatePerIsolateProperties therefore has to be added here too.
void BindingData::RegisterTimerExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(SetupTimers);
  registry->Register(SlowGetLibuvNow);
  registry->Register(fast_get_libuv_now_);
  registry->Register(SlowScheduleTimer);
  registry->Register(fast_schedule_timer_);
  registry->Register(SlowToggleTimerRef);
  registry->Register(fast_toggle_timer_ref_);
  registry->Register(SlowToggleImmediateRef);
  registry->Register(fast_toggle_immediate_ref_);
}

}  // namespace timers

VORN_BINDING_EXTERNAL_REFERENCE(
    timers, timers::BindingData::RegisterTimerExternalReferences)
VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    timers, timers::BindingData::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(
    timers, timers::BindingData::CreatePerIsolateProperties)

}  // namespace vorn
