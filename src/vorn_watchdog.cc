/*
 * Runs a callback under an optional time limit and optional SIGINT handling, and turns a forced
 * termination into a coded error. Each bound has another thread ask V8 to terminate the isolate:
 * the timer uses a private libuv loop, SIGINT a process-wide watcher thread woken by a semaphore.
 * Open bounds form a per-thread stack, so an inner run that cancels its termination can see that
 * an outer one fired too. SIGINT users register with the watcher before starting it and unregister
 * before stopping it, holding the action mutex across each pair. The script-visible tracing
 * watchdog shares that watcher, prints where the script was and raises the signal again.
 */
#include "vorn_watchdog.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <optional>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_internals.h"

namespace vorn {

// Returns false when no bound fired, even if the callback threw, and that exception is left to the
// caller. The value -1 means no time limit, while 0 is a real limit that starts a timer.
bool RunWithinExecutionBounds(Environment* env, v8::TryCatch* try_catch,
                              int64_t timeout_ms, bool break_on_sigint,
                              const std::function<void()>& run) {
  v8::Isolate* isolate = env->isolate();
  bool timed_out = false;
  bool received_signal = false;
  {
    std::optional<Watchdog> timer;
    std::optional<SigintWatchdog> sigint;
    if (timeout_ms != -1) {
      timer.emplace(isolate, static_cast<uint64_t>(timeout_ms), &timed_out);
      // A timeout nothing can enforce is refused rather than ignored.
      if (int err = timer->start_error(); err != 0) {
        timer.reset();
        isolate->ThrowException(
            UVException(isolate, err, "uv_thread_create",
                        "cannot start the timeout's thread"));
        try_catch->ReThrow();
        return true;
      }
    }
    // Opened after the timer, so it is the innermost bound and has to be closed first;
    // ~ExecutionBound aborts on any other order.
    if (break_on_sigint) sigint.emplace(isolate, &received_signal);
    run();
    // Stopped SIGINT first, then the timer.
    sigint.reset();
    timer.reset();
  }
  // Plain bools suffice here. The timer thread has been joined, and Unregister() took the mutex
  // under which the SIGINT watcher writes its flag.
  if (!timed_out && !received_signal) return false;
  // A stopping worker keeps its termination.
  if (!env->is_main_thread() && env->is_stopping()) return true;
  isolate->CancelTerminateExecution();
  // The coded error replaces the termination.
  try_catch->Reset();
  // If both bounds fired, the timeout is the one reported.
  if (timed_out) {
    THROW_ERR_SCRIPT_EXECUTION_TIMEOUT(
        env, "Script execution timed out after %dms", timeout_ms);
  } else {
    THROW_ERR_SCRIPT_EXECUTION_INTERRUPTED(env);
  }
  // An enclosing run's bound fired too: its run still ends.
  if (ExecutionBound::EnclosingFired()) isolate->TerminateExecution();
  try_catch->ReThrow();
  return true;
}

// ---------------------------------------------------------------------------

thread_local ExecutionBound* ExecutionBound::innermost_ = nullptr;

// Pushes this bound on the thread's stack, linked through outer_.
ExecutionBound::ExecutionBound() : outer_(innermost_) { innermost_ = this; }

ExecutionBound::~ExecutionBound() {
  // Bounds must close in reverse order of opening and on the thread that opened them, or the stack
  // would point at a dead object.
  CHECK_EQ(innermost_, this);
  innermost_ = outer_;
}

// Counts every bound still open, so a run has to close its own bounds before asking about the
// enclosing ones.
bool ExecutionBound::EnclosingFired() {
  for (ExecutionBound* bound = innermost_; bound != nullptr; bound = bound->outer_) {
    if (bound->fired_.load()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The time limit: a timer on a loop of the watchdog's own thread.

Watchdog::Watchdog(v8::Isolate* isolate, uint64_t ms, bool* timed_out)
    : isolate_(isolate), timed_out_(timed_out) {
  // A loop of its own lets the time run out while the guarded thread is busy in script.
  if (uv_loop_init(&loop_) != 0) {
    UNREACHABLE("Failed to initialize uv loop.");
  }
  // uv_async_send may be called from another thread, unlike uv_stop, so the destructor ends the
  // loop through this handle. The open handle also keeps uv_run from returning early.
  CHECK_EQ(uv_async_init(&loop_, &async_,
                         [](uv_async_t* signal) {
                           uv_stop(signal->loop);
                         }),
           0);
  CHECK_EQ(uv_timer_init(&loop_, &timer_), 0);
  timer_.data = this;
  // Repeat is 0, so the timer fires once. It is armed before the thread exists, so two threads
  // never touch the loop at the same time.
  CHECK_EQ(uv_timer_start(&timer_, &Watchdog::Timer, ms, 0), 0);
  start_error_ = uv_thread_create(&thread_, &Watchdog::Run, this);
  // Without the thread, Run() will not close the timer, so its close is requested here and
  // completed by the destructor's uv_run.
  if (start_error_ != 0)
    uv_close(reinterpret_cast<uv_handle_t*>(&timer_), nullptr);
}

// Works whether or not the time ran out. After the join this thread alone owns the loop and may
// close its handles.
Watchdog::~Watchdog() {
  if (start_error_ == 0) {
    uv_async_send(&async_);
    uv_thread_join(&thread_);
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&async_), nullptr);
  // The timer was closed by the thread; finish both closes.
  uv_run(&loop_, UV_RUN_DEFAULT);
  // uv_loop_close fails while a handle is still open, so both closes must have finished by now.
  CHECK_EQ(uv_loop_close(&loop_), 0);
}

void Watchdog::Run(void* arg) {
  Watchdog* wd = static_cast<Watchdog*>(arg);
  prctl(PR_SET_NAME, "Watchdog", 0, 0, 0);
  // Returns after uv_stop, called either by Timer() or by the async callback the destructor
  // triggers.
  uv_run(&wd->loop_, UV_RUN_DEFAULT);
  // The loop stops with the timer still open when the guarded run ended
  // first.
  uv_close(reinterpret_cast<uv_handle_t*>(&wd->timer_), nullptr);
}

void Watchdog::Timer(uv_timer_t* timer) {
  Watchdog* wd = static_cast<Watchdog*>(timer->data);
  // Read by the guarded thread only after joining this one.
  *wd->timed_out_ = true;
  // Marked before terminating. In the other order a nested run could cancel this termination and
  // check EnclosingFired() before the mark was set, and the outer run would go on.
  wd->MarkFired();
  wd->isolate()->TerminateExecution();
  uv_stop(&wd->loop_);
}

// ---------------------------------------------------------------------------

SigintWatchdog::SigintWatchdog(v8::Isolate* isolate, bool* received_signal)
    : isolate_(isolate), received_signal_(received_signal) {
  // Held over both calls. Another thread's last Stop() between them would clear the list and drop
  // the watchdog just registered.
  std::lock_guard<std::mutex> lock(
      *SigintWatchdogHelper::GetInstanceActionMutex());
  SigintWatchdogHelper::GetInstance()->Register(this);
  SigintWatchdogHelper::GetInstance()->Start();
}

SigintWatchdog::~SigintWatchdog() {
  // Carried out of the block so that the signal is raised with the action mutex released.
  bool pending;
  {
    std::lock_guard<std::mutex> lock(
        *SigintWatchdogHelper::GetInstanceActionMutex());
    SigintWatchdogHelper::GetInstance()->Unregister(this);
    pending = SigintWatchdogHelper::GetInstance()->Stop();
  }
  // A SIGINT that came after this run's end was meant for whoever handles
  // it now: the process's own handling, or a watcher still running.
  if (pending) raise(SIGINT);
}

// Called on the watcher thread with list_mutex_ held, so it must not register or unregister.
// Stopping propagation ends only the newest guarded run; older watchdogs are not told.
SignalPropagation SigintWatchdog::HandleSigint() {
  if (received_signal_ != nullptr) *received_signal_ = true;
  MarkFired();
  isolate_->TerminateExecution();
  return SignalPropagation::kStopPropagation;
}

// ---------------------------------------------------------------------------
// The process-wide SIGINT watcher.

SigintWatchdogHelper SigintWatchdogHelper::instance;
std::mutex SigintWatchdogHelper::instance_action_mutex_;
void (*SigintWatchdogHelper::before_stop_wakeup_for_testing)() = nullptr;

SigintWatchdogHelper::SigintWatchdogHelper() { CHECK_EQ(0, uv_sem_init(&sem_, 0)); }

SigintWatchdogHelper::~SigintWatchdogHelper() {
  // Stop() takes the count to -1, which leads to the full shutdown however many starts were left
  // open.
  start_stop_count_ = 0;
  Stop();
  CHECK_EQ(has_running_thread_, false);
  uv_sem_destroy(&sem_);
}

void SigintWatchdogHelper::HandleSignal(int, siginfo_t*, void*) {
  // Only async-signal-safe work here.
  instance.signals_.fetch_add(1);
  // Posted after counting, so the woken watcher finds the signal in signals_.
  uv_sem_post(&instance.sem_);
}

void* SigintWatchdogHelper::RunSigintWatchdog(void*) {
  prctl(PR_SET_NAME, "SigintWatchdog", 0, 0, 0);
  for (;;) {
    uv_sem_wait(&instance.sem_);
    if (instance.InformWatchdogsAboutSignal()) break;
  }
  return nullptr;
}

// Returns whether the thread is to end.
bool SigintWatchdogHelper::InformWatchdogsAboutSignal() {
  std::lock_guard<std::mutex> list_lock(list_mutex_);
  const bool is_stopping = stopping_;
  // Several signals before one look end the same run: tell once. While
  // stopping the list is empty, so a signal then is kept for Stop().
  if (signals_.exchange(0) > 0) {
    // Nobody can take the signal now; Stop() reports it to its caller, which may raise it again.
    if (watchdogs_.empty()) has_pending_signal_ = true;
    // Newest first. With a tracing watchdog registered before a guarded run, the run takes the
    // signal and the tracer does not hear of it.
    for (auto it = watchdogs_.rbegin(); it != watchdogs_.rend(); ++it) {
      if ((*it)->HandleSigint() == SignalPropagation::kStopPropagation) break;
    }
  }
  return is_stopping;
}

int SigintWatchdogHelper::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nested users share one thread: the first call takes the count from 0 to 1 and creates it, the
  // second from 1 to 2 and returns. The count rises even if creation fails, so a matching Stop()
  // is still due.
  if (start_stop_count_++ > 0) return 0;

  CHECK_EQ(has_running_thread_, false);
  has_pending_signal_ = false;
  stopping_ = false;
  signals_.store(0);

  sigset_t sigmask;
  sigset_t savemask;
  sigfillset(&sigmask);
  // The watcher inherits the full mask, so no signal is delivered to it.
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &sigmask, &savemask));
  int ret = pthread_create(&thread_, nullptr, RunSigintWatchdog, nullptr);
  if (ret == 0) {
    has_running_thread_ = true;
    // Saved before the handler is replaced, and only once a watcher exists; after a failed start
    // SIGINT keeps its previous handling.
    CHECK_EQ(0, sigaction(SIGINT, nullptr, &saved_sigint_));
    RegisterSignalHandler(SIGINT, HandleSignal, false);
  }
  CHECK_EQ(0, pthread_sigmask(SIG_SETMASK, &savemask, nullptr));
  return ret;
}

bool SigintWatchdogHelper::Stop() {
  bool had_pending_signal;
  std::lock_guard<std::mutex> lock(mutex_);
  {
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    had_pending_signal = has_pending_signal_;
    // Other users remain, so the thread stays. Clearing the flag hands a pending signal to one
    // caller only.
    if (--start_stop_count_ > 0) {
      has_pending_signal_ = false;
      return had_pending_signal;
    }
    stopping_ = true;
    watchdogs_.clear();
  }

  if (has_running_thread_) {
    if (before_stop_wakeup_for_testing != nullptr)
      before_stop_wakeup_for_testing();
    // Wakes the watcher without a signal; it sees stopping_ and leaves its loop.
    uv_sem_post(&sem_);
    CHECK_EQ(0, pthread_join(thread_, nullptr));
    has_running_thread_ = false;
    CHECK_EQ(0, sigaction(SIGINT, &saved_sigint_, nullptr));
    // A signal after the watcher's last look and before the handler
    // changed is counted but was never seen.
    const bool unseen = signals_.exchange(0) > 0;
    // The watcher may exit with posts left over, for example three signals handled in one look.
    // They are drained so the next watcher does not wake for them.
    while (uv_sem_trywait(&sem_) == 0) {
    }
    std::lock_guard<std::mutex> list_lock(list_mutex_);
    // Read again, because the watcher may have set the flag after the first read above.
    had_pending_signal = has_pending_signal_ || unseen;
  }
  std::lock_guard<std::mutex> list_lock(list_mutex_);
  has_pending_signal_ = false;
  return had_pending_signal;
}

bool SigintWatchdogHelper::HasPendingSignal() {
  std::lock_guard<std::mutex> lock(list_mutex_);
  return has_pending_signal_;
}

void SigintWatchdogHelper::Register(SigintWatchdogBase* watchdog) {
  std::lock_guard<std::mutex> lock(list_mutex_);
  watchdogs_.push_back(watchdog);
}

void SigintWatchdogHelper::Unregister(SigintWatchdogBase* watchdog) {
  std::lock_guard<std::mutex> lock(list_mutex_);
  auto it = std::find(watchdogs_.begin(), watchdogs_.end(), watchdog);
  // The watchdog must still be listed; the last Stop() empties the list, so unregistering comes
  // before stopping.
  CHECK_NE(it, watchdogs_.end());
  watchdogs_.erase(it);
}

// ---------------------------------------------------------------------------
// --trace-sigint.

TraceSigintWatchdog::TraceSigintWatchdog(Environment* env,
                                         v8::Local<v8::Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_SIGINTWATCHDOG) {
  int r = uv_async_init(env->event_loop(), &handle_, [](uv_async_t* handle) {
    // The handle wrapper keeps itself in the handle's data.
    auto* watchdog = static_cast<TraceSigintWatchdog*>(
        static_cast<HandleWrap*>(handle->data));
    // The loop got to run this callback, so there is no script stack worth printing.
    watchdog->signal_flag_ = SignalFlags::FromIdle;
    watchdog->HandleInterrupt();
  });
  CHECK_EQ(r, 0);
  // Unreferenced, so waiting for SIGINT does not keep the event loop alive.
  uv_unref(reinterpret_cast<uv_handle_t*>(&handle_));
}

void TraceSigintWatchdog::New(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  new TraceSigintWatchdog(env, args.This());
}

void TraceSigintWatchdog::Start(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto* watchdog = BaseObject::FromJSObject<TraceSigintWatchdog>(args.This());
  if (watchdog == nullptr) return;
  std::lock_guard<std::mutex> lock(
      *SigintWatchdogHelper::GetInstanceActionMutex());
  SigintWatchdogHelper::GetInstance()->Register(watchdog);
  CHECK_EQ(SigintWatchdogHelper::GetInstance()->Start(), 0);
}

void TraceSigintWatchdog::Stop(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto* watchdog = BaseObject::FromJSObject<TraceSigintWatchdog>(args.This());
  if (watchdog == nullptr) return;
  bool pending;
  {
    std::lock_guard<std::mutex> lock(
        *SigintWatchdogHelper::GetInstanceActionMutex());
    SigintWatchdogHelper::GetInstance()->Unregister(watchdog);
    pending = SigintWatchdogHelper::GetInstance()->Stop();
  }
  // As for a guarded run: a SIGINT that came while stopping is not lost.
  if (pending) raise(SIGINT);
}

// Runs on the watcher thread, so it uses only calls that are allowed from other threads and leaves
// the printing to the environment's own thread.
SignalPropagation TraceSigintWatchdog::HandleSigint() {
  // Wake an idle loop, and interrupt a running script.
  CHECK_EQ(uv_async_send(&handle_), 0);
  env()->isolate()->RequestInterrupt(
      [](v8::Isolate*, void* data) {
        auto* self = static_cast<TraceSigintWatchdog*>(data);
        if (self->signal_flag_ == SignalFlags::None)
          self->signal_flag_ = SignalFlags::FromInterrupt;
        self->HandleInterrupt();
      },
      this);
  return SignalPropagation::kContinuePropagation;
}

void TraceSigintWatchdog::HandleInterrupt() {
  if (interrupting_) return;
  interrupting_ = true;
  if (signal_flag_ == SignalFlags::None) return;
  fputs("KEYBOARD_INTERRUPT: Script execution was interrupted by `SIGINT`\n",
        stderr);
  if (signal_flag_ == SignalFlags::FromInterrupt)
    PrintCurrentStackTrace(env()->isolate());
  fflush(stderr);
  signal_flag_ = SignalFlags::None;
  interrupting_ = false;

  std::lock_guard<std::mutex> lock(
      *SigintWatchdogHelper::GetInstanceActionMutex());
  // Removed before raising: when this was the last user, Stop() puts the saved SIGINT handling
  // back, and the raised signal reaches that instead of the watcher.
  SigintWatchdogHelper::GetInstance()->Unregister(this);
  SigintWatchdogHelper::GetInstance()->Stop();
  // Now the ordinary handler takes the signal.
  raise(SIGINT);
}

void TraceSigintWatchdog::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackFieldWithSize("handle_", 128, "uv_async_t");
}

namespace watchdog {

void Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value>,
                v8::Local<v8::Context> context, void*) {
  Environment* env = Environment::GetCurrent(context);
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::FunctionTemplate> constructor =
      NewFunctionTemplate(isolate, TraceSigintWatchdog::New);
  constructor->InstanceTemplate()->SetInternalFieldCount(
      TraceSigintWatchdog::kInternalFieldCount);
  // Gives instances the methods that HandleWrap's template provides for handles.
  constructor->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, constructor, "start", TraceSigintWatchdog::Start);
  SetProtoMethod(isolate, constructor, "stop", TraceSigintWatchdog::Stop);
  SetConstructorFunction(context, target, "TraceSigintWatchdog", constructor);
}

}  // namespace watchdog

VORN_BINDING_CONTEXT_AWARE_INTERNAL(watchdog, watchdog::Initialize)

}  // namespace vorn
