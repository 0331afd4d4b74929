// Interrupts and termination.
//
// Other threads queue closures and raise the engine's interrupt flag; the
// engine calls OnInterrupt from running script at its next check, where the
// closures run and a requested termination ends the script by returning
// false (an uncatchable exit: neither catch nor finally blocks run). The
// engine checks only while script runs, so embedders pair a request with a
// wake-up of their own loop.
//
// A request raises the engine's urgent flag, which also cuts a running
// regular expression short (it is retried a few times, then fails with
// "too much recursion") and wakes Atomics.wait. Frequent requests that need
// none of that (the CPU sampler's) raise the deferrable flag instead.
//
// While the inspector announces a pause to its sessions, or ends one, the
// closures wait: they dispatch protocol commands, and a command run in the
// middle of that work sees it half done (a resume arriving while a pause is
// still being announced would be lost). The engine checks for interrupts
// inside the debugger's own calls too, so the inspector says when it holds
// them; they run at the first check after, or in the embedder's loop.
#include "services.h"

namespace v8::internal {

bool OnInterrupt(JSContext* cx) {
  IsolateImpl* isolate = ImplOf(cx);
  IsolateServices* services =
      isolate == nullptr ? nullptr : ServicesOf(isolate);
  if (services == nullptr) return true;
  std::vector<std::pair<InterruptCallback, void*>> batch;
  {
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    if (services->interrupts_held == 0) {
      batch.swap(services->interrupts);
    } else if (!services->interrupts.empty()) {
      // Asked again for later; the deferrable flag leaves regular
      // expressions alone.
      JS_RequestInterruptCallbackCanWait(cx);
    }
  }
  if (!batch.empty()) {
    NativeCallbackScope callback_scope(isolate);
    for (auto& [callback, data] : batch) callback(ApiOf(isolate), data);
  }
  if (services->terminate_requested.exchange(false)) {
    services->terminating = true;
    return false;
  }
  return true;
}

bool IsTerminating(IsolateImpl* isolate) {
  IsolateServices* services = ServicesOf(isolate);
  return services != nullptr && services->terminating.load();
}

void RequestDeferrableInterrupt(Isolate* isolate, InterruptCallback callback, void* data) {
  IsolateServices* services = ServicesOf(isolate);
  {
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    services->interrupts.emplace_back(callback, data);
  }
  JS_RequestInterruptCallbackCanWait(CxOf(isolate));
}

void RaiseDeferrableInterrupt(Isolate* isolate) { JS_RequestInterruptCallbackCanWait(CxOf(isolate)); }

}  // namespace v8::internal

namespace v8 {

using internal::ServicesOf;

void Isolate::RequestInterrupt(InterruptCallback callback, void* data) {
  internal::IsolateServices* services = ServicesOf(this);
  {
    std::lock_guard<std::mutex> lock(services->interrupt_mutex);
    services->interrupts.emplace_back(callback, data);
  }
  JS_RequestInterruptCallback(internal::CxOf(this));
}

void Isolate::TerminateExecution() {
  ServicesOf(this)->terminate_requested = true;
  JS_RequestInterruptCallback(internal::CxOf(this));
}

void Isolate::CancelTerminateExecution() {
  internal::IsolateServices* services = ServicesOf(this);
  services->terminate_requested = false;
  services->terminating = false;
}

void Isolate::SetIdle(bool is_idle) {
  internal::IsolateServices* services = ServicesOf(this);
  if (services != nullptr)
    services->idle.store(is_idle, std::memory_order_relaxed);
}

void Isolate::SetAllowAtomicsWait(bool allow) {
  if (allow) JS_SetFutexCanWait(internal::CxOf(this));
}

bool Isolate::IsExecutionTerminating() {
  return internal::IsTerminating(internal::ImplOf(this));
}

}  // namespace v8
