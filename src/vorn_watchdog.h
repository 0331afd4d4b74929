// Bounds on script execution: a time limit, and SIGINT while a script runs.
// Both end in the engine terminating the isolate's execution; the caller
// learns why from its flag.
#ifndef SRC_VORN_WATCHDOG_H_
#define SRC_VORN_WATCHDOG_H_

#include <signal.h>
#include <uv.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "handle_wrap.h"
#include "v8-exception.h"
#include "v8-isolate.h"

namespace vorn {

enum class SignalPropagation { kContinuePropagation = 0, kStopPropagation = 1 };

// A bound on a guarded run that ends it by terminating execution. One
// thread's guarded runs nest strictly, and so do their bounds: a run that
// cancels its own termination must keep one an enclosing bound asked for,
// or the enclosing run goes on past its end.
class ExecutionBound {
 public:
  ExecutionBound(const ExecutionBound&) = delete;
  ExecutionBound& operator=(const ExecutionBound&) = delete;

  // Whether a bound still open on this thread has ended its run.
  static bool EnclosingFired();

 protected:
  ExecutionBound();
  ~ExecutionBound();
  // Called from the bound's own thread before it terminates execution.
  void MarkFired() { fired_.store(true); }

 private:
  std::atomic<bool> fired_{false};
  ExecutionBound* outer_;
  static thread_local ExecutionBound* innermost_;
};

class Watchdog : public ExecutionBound {
 public:
  Watchdog(v8::Isolate* isolate, uint64_t ms, bool* timed_out);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  v8::Isolate* isolate() const { return isolate_; }
  // 0, or the error of the thread that could not be started (a thread
  // limit): then nothing watches the time.
  int start_error() const { return start_error_; }

 private:
  static void Run(void* arg);
  static void Timer(uv_timer_t* timer);

  v8::Isolate* isolate_;
  int start_error_ = 0;
  uv_thread_t thread_;
  uv_loop_t loop_;
  uv_async_t async_;
  uv_timer_t timer_;
  bool* timed_out_;
};

class SigintWatchdogBase {
 public:
  virtual ~SigintWatchdogBase() = default;
  virtual SignalPropagation HandleSigint() = 0;
};

class SigintWatchdog : public SigintWatchdogBase, public ExecutionBound {
 public:
  SigintWatchdog(v8::Isolate* isolate, bool* received_signal = nullptr);
  ~SigintWatchdog() override;
  SigintWatchdog(const SigintWatchdog&) = delete;
  SigintWatchdog& operator=(const SigintWatchdog&) = delete;

  SignalPropagation HandleSigint() override;
  v8::Isolate* isolate() const { return isolate_; }

 private:
  v8::Isolate* isolate_;
  bool* received_signal_;
};

// The process-wide watcher of SIGINT behind every SIGINT watchdog: a
// thread woken by the signal handler that tells the watchdogs, newest
// first.
class SigintWatchdogHelper {
 public:
  static SigintWatchdogHelper* GetInstance() { return &instance; }
  // Serialises each register-and-start and unregister-and-stop pair.
  static std::mutex* GetInstanceActionMutex() {
    return &instance_action_mutex_;
  }

  // 0, or the thread-creation error number.
  int Start();
  // Whether a SIGINT arrived with no watchdog to take it.
  bool Stop();
  void Register(SigintWatchdogBase* watchdog);
  void Unregister(SigintWatchdogBase* watchdog);
  bool HasPendingSignal();

  // Runs in the last Stop() after the stop request and before the watcher
  // is woken; lets tests land a signal in that window.
  static void (*before_stop_wakeup_for_testing)();

 private:
  SigintWatchdogHelper();
  ~SigintWatchdogHelper();

  static void* RunSigintWatchdog(void* arg);
  static void HandleSignal(int signum, siginfo_t* info, void* ucontext);
  bool InformWatchdogsAboutSignal();

  static SigintWatchdogHelper instance;
  static std::mutex instance_action_mutex_;

  int start_stop_count_ = 0;
  std::mutex mutex_;
  std::mutex list_mutex_;
  std::vector<SigintWatchdogBase*> watchdogs_;
  bool has_pending_signal_ = false;
  pthread_t thread_;
  // The SIGINT handling in place before the first Start(), put back by the
  // last Stop(): a script's 'SIGINT' listener outlives a guarded run.
  struct sigaction saved_sigint_;
  uv_sem_t sem_;
  // Signals not yet seen by the watcher, written by the handler. The
  // semaphore also wakes the watcher to stop, so a wake-up alone says
  // nothing about a signal.
  std::atomic<int> signals_{0};
  static_assert(std::atomic<int>::is_always_lock_free);
  bool has_running_thread_ = false;
  bool stopping_ = false;
};

// Runs `run` under the bounds a vm call asked for: a time limit of
// `timeout_ms` (-1 for none) and, with `break_on_sigint`, SIGINT. When a
// bound ended the run, the termination becomes ERR_SCRIPT_EXECUTION_TIMEOUT
// or ERR_SCRIPT_EXECUTION_INTERRUPTED, rethrown through `try_catch`, and the
// answer is true: the caller returns at once. A stopping worker keeps its
// termination instead.
bool RunWithinExecutionBounds(Environment* env, v8::TryCatch* try_catch,
                              int64_t timeout_ms, bool break_on_sigint,
                              const std::function<void()>& run);

// SIGINT under --trace-sigint: print where the script was, then let the
// signal take its ordinary course.
class TraceSigintWatchdog : public HandleWrap, public SigintWatchdogBase {
 public:
  static void New(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Start(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Stop(const v8::FunctionCallbackInfo<v8::Value>& args);

  SignalPropagation HandleSigint() override;

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "TraceSigintWatchdog"; }
  size_t SelfSize() const override { return 256; }

 private:
  enum class SignalFlags { None = 0, FromIdle = 1, FromInterrupt = 2 };

  TraceSigintWatchdog(Environment* env, v8::Local<v8::Object> object);
  void HandleInterrupt();

  bool interrupting_ = false;
  uv_async_t handle_;
  SignalFlags signal_flag_ = SignalFlags::None;
};

}  // namespace vorn

#endif  // SRC_VORN_WATCHDOG_H_
