/*
 * Holds the Environment templates that queue native callbacks and close libuv handles. Immediates
 * from the environment's own thread go straight into their queue, while thread-safe immediates and
 * interrupts share one mutex and wake the loop through task_queues_async_. CloseHandle counts the
 * closes still in flight.
 */
#ifndef SRC_ENV_INL_H_
#define SRC_ENV_INL_H_

#include <utility>

#include "base_object-inl.h"
#include "env.h"

namespace vorn {

// The object that holds `pointer` as its member `field`.
template <typename Inner, typename Outer>
inline Outer* ContainerOf(Inner Outer::*field, Inner* pointer) {
  auto offset = reinterpret_cast<uintptr_t>(
      &(static_cast<Outer*>(nullptr)->*field));
  return reinterpret_cast<Outer*>(reinterpret_cast<uintptr_t>(pointer) -
                                  offset);
}

// The hooks are a member of their environment; reach it from there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
inline Environment* AsyncHooks::env() {
  return reinterpret_cast<Environment*>(reinterpret_cast<char*>(this) -
                                        offsetof(Environment, async_hooks_));
}
#pragma GCC diagnostic pop

template <typename Fn>
void Environment::SetImmediate(Fn&& cb, CallbackFlags::Flags flags) {
  auto callback = native_immediates_.CreateCallback(std::forward<Fn>(cb), flags);
  native_immediates_.Append(std::move(callback));
  if (flags & CallbackFlags::kRefedCallback) {
    // The count is tested before it is raised, so the toggle happens only on the step from 0 to 1.
    if (immediate_info()->ref_count() == 0) ToggleImmediateRef(true);
    immediate_info()->ref_count_inc(1);
  }
}

template <typename Fn>
void Environment::SetImmediateThreadsafe(Fn&& cb, CallbackFlags::Flags flags) {
  auto callback = native_immediates_threadsafe_.CreateCallback(
      std::forward<Fn>(cb), flags);
  {
    std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
    native_immediates_threadsafe_.Append(std::move(callback));
    // Until the async handle is initialised, the callback simply waits in the queue; the flag is
    // read under the mutex.
    if (task_queues_async_initialized_) uv_async_send(&task_queues_async_);
  }
}

template <typename Fn>
void Environment::RequestInterrupt(Fn&& cb) {
  auto callback = native_immediates_interrupts_.CreateCallback(
      std::forward<Fn>(cb), CallbackFlags::kRefedCallback);
  {
    std::lock_guard<std::mutex> lock(native_immediates_threadsafe_mutex_);
    native_immediates_interrupts_.Append(std::move(callback));
    if (task_queues_async_initialized_) uv_async_send(&task_queues_async_);
  }
  // Called after the append, so an interrupt that fires at once already finds the callback queued.
  RequestInterruptFromV8();
}

template <typename T, typename OnCloseCallback>
void Environment::CloseHandle(T* handle, OnCloseCallback callback) {
  pending_handle_closes_++;
  struct CloseData {
    Environment* env;
    OnCloseCallback callback;
    void* original_data;
  };
  // Borrows the handle's data field to carry the callback through uv_close, saving the old value.
  handle->data = new CloseData{this, callback, handle->data};
  uv_close(reinterpret_cast<uv_handle_t*>(handle), [](uv_handle_t* handle) {
    std::unique_ptr<CloseData> data{static_cast<CloseData*>(handle->data)};
    data->env->pending_handle_closes_--;
    // The original value is put back before the callback runs, so the callback sees the handle as
    // its owner left it. CloseData is freed after the callback returns.
    handle->data = data->original_data;
    data->callback(reinterpret_cast<T*>(handle));
  });
}

}  // namespace vorn

#endif  // SRC_ENV_INL_H_
