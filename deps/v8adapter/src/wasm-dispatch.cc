// Engine work finished on helper threads (asynchronous WebAssembly
// compilation) coming back to the isolate's thread.
//
// The engine hands a JS::Dispatchable to our callback from any thread; it
// is queued here and a task posted to the isolate's foreground task runner
// runs it. The embedder's loop drains that runner and takes the microtask
// checkpoint that settles the script's promise.
#include <memory>
#include <mutex>
#include <vector>

#include "services.h"

namespace v8::internal {

namespace {

struct DispatchQueue {
  IsolateImpl* isolate;
  std::mutex mutex;
  std::vector<JS::Dispatchable*> pending;
  std::vector<IsolateTask> tasks;
  bool closed = false;
};

// Runs everything queued so far (a task of the foreground runner).
class RunDispatchablesTask final : public Task {
 public:
  explicit RunDispatchablesTask(std::shared_ptr<DispatchQueue> queue)
      : queue_(std::move(queue)) {}

  void Run() override {
    std::vector<JS::Dispatchable*> batch;
    std::vector<IsolateTask> tasks;
    {
      std::lock_guard<std::mutex> lock(queue_->mutex);
      if (queue_->closed) return;
      batch.swap(queue_->pending);
      tasks.swap(queue_->tasks);
    }
    IsolateImpl* isolate = queue_->isolate;
    HandleScope scope(ApiOf(isolate));
    AnyRealmScope realm(isolate);
    for (JS::Dispatchable* dispatchable : batch)
      dispatchable->run(isolate->cx, JS::Dispatchable::NotShuttingDown);
    for (IsolateTask task : tasks) task(isolate);
  }

 private:
  std::shared_ptr<DispatchQueue> queue_;
};

void PostRunner(const std::shared_ptr<DispatchQueue>& queue) {
  std::shared_ptr<TaskRunner> runner =
      process.platform->GetForegroundTaskRunner(ApiOf(queue->isolate));
  if (runner != nullptr)
    runner->PostTask(std::make_unique<RunDispatchablesTask>(queue));
}

// Called on any thread.
bool Dispatch(void* closure, JS::Dispatchable* dispatchable) {
  auto* holder = static_cast<std::shared_ptr<DispatchQueue>*>(closure);
  std::shared_ptr<DispatchQueue> queue = *holder;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->closed || process.platform == nullptr) return false;
    queue->pending.push_back(dispatchable);
  }
  PostRunner(queue);
  return true;
}

void CloseDispatch(IsolateImpl* isolate, void* data) {
  auto* holder = static_cast<std::shared_ptr<DispatchQueue>*>(data);
  // Closed first: work that finishes from now on is refused, which the
  // engine counts as cancelled.
  std::vector<JS::Dispatchable*> left;
  {
    std::lock_guard<std::mutex> lock((*holder)->mutex);
    (*holder)->closed = true;
    left.swap((*holder)->pending);
  }
  // Queued work is told to give up, so the engine can free it. This comes
  // before the shutdown below, which waits until every accepted task has
  // run: the other order never returns while one is queued.
  for (JS::Dispatchable* dispatchable : left)
    dispatchable->run(isolate->cx, JS::Dispatchable::ShuttingDown);
  // Waits for the engine's work in flight to be refused or to finish.
  JS::ShutdownAsyncTasks(isolate->cx);
  delete holder;
}

}  // namespace

void InstallDispatch(IsolateImpl* isolate) {
  auto* holder =
      new std::shared_ptr<DispatchQueue>(std::make_shared<DispatchQueue>());
  (*holder)->isolate = isolate;
  JS::InitDispatchToEventLoop(isolate->cx, Dispatch, holder);
  ServicesOf(isolate)->dispatch = holder;
  isolate->teardown_hooks.emplace_back(CloseDispatch, holder);
}

bool PostIsolateTask(IsolateImpl* isolate, IsolateTask task) {
  IsolateServices* services = ServicesOf(isolate);
  if (services == nullptr || services->dispatch == nullptr) return false;
  std::shared_ptr<DispatchQueue> queue =
      *static_cast<std::shared_ptr<DispatchQueue>*>(services->dispatch);
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (queue->closed || process.platform == nullptr) return false;
    queue->tasks.push_back(task);
  }
  PostRunner(queue);
  return true;
}

}  // namespace v8::internal
