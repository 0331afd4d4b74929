// Microtask queues: the isolate's default queue and per-context queues.
//
// Promise reaction jobs go to the queue of the context whose realm created
// the job (falling back to the isolate's default queue); a checkpoint runs
// jobs until its queue is empty, reporting a throwing job and going on.
#ifndef V8ADAPTER_V8_MICROTASK_QUEUE_H_
#define V8ADAPTER_V8_MICROTASK_QUEUE_H_

#include <cstddef>
#include <memory>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-microtask.h"

namespace v8 {

namespace internal {
struct MicrotaskQueueData;
}  // namespace internal

class MicrotaskQueue {
 public:
  static std::unique_ptr<MicrotaskQueue> New(
      Isolate* isolate, MicrotasksPolicy policy = MicrotasksPolicy::kAuto);
  ~MicrotaskQueue();
  MicrotaskQueue(const MicrotaskQueue&) = delete;
  MicrotaskQueue& operator=(const MicrotaskQueue&) = delete;

  void EnqueueMicrotask(Isolate* isolate, Local<Function> microtask);
  void EnqueueMicrotask(Isolate* isolate, MicrotaskCallback callback,
                        void* data = nullptr);
  void AddMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr);
  void RemoveMicrotasksCompletedCallback(
      MicrotasksCompletedCallbackWithData callback, void* data = nullptr);
  void PerformCheckpoint(Isolate* isolate);
  bool IsRunningMicrotasks() const;
  int GetMicrotasksScopeDepth() const;
  size_t size() const;

 private:
  friend struct internal::MicrotaskQueueData;
  explicit MicrotaskQueue(internal::MicrotaskQueueData* data) : data_(data) {}
  internal::MicrotaskQueueData* data_;
};

// Counts nesting of script entries; with kRunMicrotasks the outermost scope
// runs a checkpoint of its queue when it closes.
class MicrotasksScope {
 public:
  enum Type { kRunMicrotasks, kDoNotRunMicrotasks };

  MicrotasksScope(Local<Context> context, Type type);
  MicrotasksScope(Isolate* isolate, MicrotaskQueue* microtask_queue, Type type);
  ~MicrotasksScope();
  MicrotasksScope(const MicrotasksScope&) = delete;
  MicrotasksScope& operator=(const MicrotasksScope&) = delete;

  static void PerformCheckpoint(Isolate* isolate);
  static int GetCurrentDepth(Isolate* isolate);
  static bool IsRunningMicrotasks(Isolate* isolate);

 private:
  Isolate* isolate_;
  MicrotaskQueue* queue_;
  bool run_;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_MICROTASK_QUEUE_H_
