// Internal declarations shared by the runtime's native layer: callback
// scopes and calls from native code into scripts.
#ifndef SRC_VORN_INTERNALS_H_
#define SRC_VORN_INTERNALS_H_

#include <signal.h>

#include <variant>

#include "v8.h"
#include "vorn.h"

namespace vorn {

class AsyncWrap;
class Environment;

// The start-up error for an engine that could not start its context: its
// threads under a thread limit, else its memory.
std::string EngineStartError();

// The runtime's SIGINT/SIGTERM handler: restores the terminal state, then
// raises the signal again.
void SignalExit(int signo, siginfo_t* info, void* ucontext);
void RegisterSignalHandler(int signal,
                           void (*handler)(int, siginfo_t*, void*),
                           bool reset_handler = false);

// The scope around every call from native code into scripts. It keeps the
// async id stack, emits the before and after events and, when the
// outermost scope closes, runs the microtask checkpoint and the tick
// callback.
class InternalCallbackScope {
 public:
  enum Flags {
    kNoFlags = 0,
    // The scope emits no before/after events itself.
    kSkipHookEvents = 1,
    // Closing runs neither the microtask checkpoint nor the tick callback.
    kSkipQueueDrain = 2,
  };

  using ResourceArg = std::variant<v8::Local<v8::Object>,
                                   v8::Local<v8::Object>*,
                                   v8::Global<v8::Object>*>;

  InternalCallbackScope(Environment* env, ResourceArg resource,
                        const async_context& asyncContext,
                        int flags = kNoFlags,
                        v8::Local<v8::Value> context_frame = {});
  explicit InternalCallbackScope(AsyncWrap* async_wrap, int flags = 0);
  ~InternalCallbackScope();
  void Close();

  bool HasFailed() const { return failed_; }
  void MarkAsFailed() { failed_ = true; }
  void SetFailed() { failed_ = true; }

  InternalCallbackScope(const InternalCallbackScope&) = delete;
  InternalCallbackScope& operator=(const InternalCallbackScope&) = delete;

 private:
  Environment* env_;
  async_context async_context_;
  v8::Local<v8::Object> resource_storage_;
  bool skip_hooks_;
  bool skip_task_queues_;
  bool failed_ = false;
  bool pushed_ids_ = false;
  bool closed_ = false;
  v8::Global<v8::Value> prior_context_frame_;
};

// Runs the loop, with "beforeExit" and the snapshot serialise callback each
// time it runs dry, until no work is left; false when the environment is
// stopping. SpinEventLoop adds the "exit" event.
bool SpinEventLoopWithoutExit(Environment* env);

v8::MaybeLocal<v8::Value> InternalMakeCallback(
    Environment* env, v8::Local<v8::Object> resource,
    v8::Local<v8::Object> recv, const v8::Local<v8::Function> callback,
    int argc, v8::Local<v8::Value> argv[], async_context asyncContext,
    v8::Local<v8::Value> context_frame);

v8::MaybeLocal<v8::Value> InternalMakeCallback(
    v8::Isolate* isolate, v8::Local<v8::Object> recv,
    const v8::Local<v8::Function> callback, int argc,
    v8::Local<v8::Value> argv[], async_context asyncContext,
    v8::Local<v8::Value> context_frame);

// Calls `callback` at once when a callback scope is already open; otherwise
// inside a scope of its own with async ids 0 (no hook events).
v8::MaybeLocal<v8::Value> MakeSyncCallback(v8::Isolate* isolate,
                                           v8::Local<v8::Object> recv,
                                           v8::Local<v8::Function> callback,
                                           int argc,
                                           v8::Local<v8::Value> argv[]);

}  // namespace vorn

#endif  // SRC_VORN_INTERNALS_H_
