// The "timers" binding (the loop clock and the environment's one timer
// handle, for the script timer library) and native-only timers.
#ifndef SRC_TIMERS_H_
#define SRC_TIMERS_H_

#include <uv.h>

#include <functional>

#include "base_object.h"
#include "memory_tracker.h"
#include "v8-fast-api-calls.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class Environment;
class IsolateData;

// A libuv timer calling a native callback. Freed only from its close
// callback, never while its handle is open.
class TimerWrap final : public MemoryRetainer {
 public:
  using TimerCb = std::function<void()>;

  // The arguments after env go straight to the std::function constructor, so a lambda or a
  // function pointer will do. With none, fn_ is empty and the first timeout fails its CHECK.
  template <typename... Args>
  explicit TimerWrap(Environment* env, Args&&... args);
  // A copy would carry a libuv handle the loop does not know, with data pointing to the other
  // object.
  TimerWrap(const TimerWrap&) = delete;

  Environment* env() const { return env_; }

  void Stop();
  void Close();
  void Update(uint64_t interval, uint64_t repeat = 0);
  void Ref();
  void Unref();

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(TimerWrap)
  SET_SELF_SIZE(TimerWrap)

 private:
  void Init();
  static void OnTimeout(uv_timer_t* timer);
  // Private, so that a TimerWrap cannot live on the stack or in a plain unique_ptr. The callback
  // passed in Close is the one place that deletes it.
  ~TimerWrap() override = default;

  Environment* env_;
  TimerCb fn_;
  // Embedded in the wrap, which is why the wrap's memory has to last until libuv reports the
  // handle closed.
  uv_timer_t timer_;
};

// Owns one TimerWrap; closes it at most once, whether by Close, by the
// destructor or by the environment's cleanup.
class TimerWrapHandle : public MemoryRetainer {
 public:
  template <typename... Args>
  explicit TimerWrapHandle(Environment* env, Args&&... args) {
    // Allocated separately because it outlives this handle: the destructor returns at once, while
    // the wrap waits for its close callback.
    timer_ = new TimerWrap(env, std::forward<Args>(args)...);
    RegisterCleanupHook(env);
  }
  // Two copies would close the same wrap twice, and the cleanup hook knows only one address.
  TimerWrapHandle(const TimerWrapHandle&) = delete;
  ~TimerWrapHandle() override { Close(); }

  void Update(uint64_t interval, uint64_t repeat = 0);
  void Ref();
  void Unref();
  void Stop();
  void Close();
  // True as soon as Close has been called, even if libuv has not finished closing the timer.
  bool is_closed() const { return timer_ == nullptr; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(TimerWrapHandle)
  SET_SELF_SIZE(TimerWrapHandle)

 private:
  // Defined in the .cc file, so the template constructor above needs no more of Environment than
  // its forward declaration.
  void RegisterCleanupHook(Environment* env);
  static void CleanupHook(void* data);

  TimerWrap* timer_;
};

template <typename... Args>
TimerWrap::TimerWrap(Environment* env, Args&&... args)
    : env_(env), fn_(std::forward<Args>(args)...) {
  // Runs after env_ and fn_ are set, so the wrap is complete before the loop learns of its timer.
  Init();
}

class ExternalReferenceRegistry;

namespace timers {

// Apart from setupTimers, each script call has three functions. The Slow one unpacks V8's generic
// arguments, the Fast one takes typed values directly, and both pass them to the Impl. Change
// behaviour in the Impl, or the result will depend on which form V8 picks.
class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::timers_binding_data;

  BindingData(Realm* realm, v8::Local<v8::Object> wrap);

  // The binding's callbacks, fast twins as two entries each.
  static void RegisterTimerExternalReferences(
      ExternalReferenceRegistry* registry);

  static void SetupTimers(const v8::FunctionCallbackInfo<v8::Value>& args);

  static void SlowGetLibuvNow(const v8::FunctionCallbackInfo<v8::Value>& args);
  static double FastGetLibuvNow(v8::Local<v8::Value> receiver);
  static double GetLibuvNowImpl(Environment* env);

  static void SlowScheduleTimer(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void FastScheduleTimer(v8::Local<v8::Object> receiver,
                                int64_t duration);
  static void ScheduleTimerImpl(Environment* env, int64_t duration);

  static void SlowToggleTimerRef(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void FastToggleTimerRef(v8::Local<v8::Object> receiver, bool ref);
  static void ToggleTimerRefImpl(Environment* env, bool ref);

  static void SlowToggleImmediateRef(
      const v8::FunctionCallbackInfo<v8::Value>& args);
  static void FastToggleImmediateRef(v8::Local<v8::Object> receiver,
                                     bool ref);
  static void ToggleImmediateRefImpl(Environment* env, bool ref);

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);

  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  // Static because the method templates are given their addresses. They hold no state of an
  // environment or a realm.
  static v8::CFunction fast_get_libuv_now_;
  static v8::CFunction fast_schedule_timer_;
  static v8::CFunction fast_toggle_timer_ref_;
  static v8::CFunction fast_toggle_immediate_ref_;
};

}  // namespace timers
}  // namespace vorn

#endif  // SRC_TIMERS_H_
