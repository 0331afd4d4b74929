// A worker thread as the environment that started it sees it: something it
// can ask to exit from its own thread and then join. The worker layer's
// object implements this; an environment tracks the ones it started so that
// stopping or freeing it stops and joins them first.
#ifndef SRC_VORN_WORKER_H_
#define SRC_VORN_WORKER_H_

namespace vorn {

class Environment;
enum class ExitCode : int;

namespace worker {

class Worker {
 public:
  virtual ~Worker() = default;

  // Any thread: records the error code and message when given and stops
  // the worker's environment with `code` (or marks a worker that has not
  // started yet as stopped).
  virtual void Exit(ExitCode code, const char* error_code = nullptr,
                    const char* error_message = nullptr) = 0;
  // Parent thread: joins the worker's thread when it runs, erases the
  // worker from the parent's sub-workers and, while the parent can still
  // call scripts, runs the worker object's exit callback.
  virtual void JoinThread() = 0;
  // The environment that created the worker object (its parent).
  virtual Environment* env() const = 0;
};

}  // namespace worker
}  // namespace vorn

#endif  // SRC_VORN_WORKER_H_
