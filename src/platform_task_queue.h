// A locked priority queue of owned tasks, shared by the worker pool, the
// delayed-task scheduler and the per-isolate foreground runners.
#ifndef SRC_PLATFORM_TASK_QUEUE_H_
#define SRC_PLATFORM_TASK_QUEUE_H_

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "v8-platform.h"

namespace vorn {

enum class PlatformDebugLogLevel { kNone = 0, kMinimal = 1, kVerbose = 2 };

// "BestEffort", "UserVisible", "UserBlocking" or "Unknown".
const char* TaskPriorityName(v8::TaskPriority priority);

struct TaskQueueEntry {
  TaskQueueEntry(std::unique_ptr<v8::Task> t, v8::TaskPriority p)
      : task(std::move(t)), priority(p) {}
  std::unique_ptr<v8::Task> task;
  v8::TaskPriority priority;
};

// Elements with a priority come out highest first; plain tasks all rank
// equal. Equal elements leave in binary-heap order, not posting order.
template <typename T>
class TaskQueue {
 public:
  struct EntryCompare {
    bool operator()(const std::unique_ptr<T>& a,
                    const std::unique_ptr<T>& b) const {
      if constexpr (requires { a->priority; }) {
        return a->priority < b->priority;
      } else {
        return false;
      }
    }
  };

  // The elements taken out in one go; popped from the top like the queue.
  class Heap {
   public:
    Heap() = default;
    explicit Heap(std::vector<std::unique_ptr<T>> elements)
        : elements_(std::move(elements)) {}
    bool empty() const { return elements_.empty(); }
    size_t size() const { return elements_.size(); }
    std::unique_ptr<T> Pop() { return PopTop(&elements_); }

   private:
    std::vector<std::unique_ptr<T>> elements_;
  };

  // Access with the queue's lock held, for callers that must test their own
  // state under the same lock as the push.
  class Locked {
   public:
    explicit Locked(TaskQueue* queue) : queue_(queue), lock_(queue->mutex_) {}

    // `outstanding` counts the element until NotifyOfOutstandingCompletion.
    void Push(std::unique_ptr<T> element, bool outstanding = false) {
      if (outstanding) queue_->outstanding_++;
      queue_->elements_.push_back(std::move(element));
      std::push_heap(queue_->elements_.begin(), queue_->elements_.end(),
                     EntryCompare());
      queue_->tasks_available_.notify_one();
    }
    // Waits for an element; null once the queue is stopped.
    std::unique_ptr<T> BlockingPop() {
      while (queue_->elements_.empty() && !queue_->stopped_)
        queue_->tasks_available_.wait(lock_);
      if (queue_->stopped_) return nullptr;
      return PopTop(&queue_->elements_);
    }
    Heap PopAll() {
      std::vector<std::unique_ptr<T>> taken;
      taken.swap(queue_->elements_);
      return Heap(std::move(taken));
    }
    void NotifyOfOutstandingCompletion() {
      if (--queue_->outstanding_ == 0) queue_->tasks_drained_.notify_all();
    }
    void BlockingDrain() {
      while (queue_->outstanding_ > 0) queue_->tasks_drained_.wait(lock_);
    }
    void Stop() {
      queue_->stopped_ = true;
      queue_->tasks_available_.notify_all();
    }

   private:
    TaskQueue* queue_;
    std::unique_lock<std::mutex> lock_;
  };

  Locked Lock() { return Locked(this); }

  void Push(std::unique_ptr<T> element, bool outstanding = false) {
    Lock().Push(std::move(element), outstanding);
  }
  std::unique_ptr<T> BlockingPop() { return Lock().BlockingPop(); }
  Heap PopAll() { return Lock().PopAll(); }
  void NotifyOfOutstandingCompletion() {
    Lock().NotifyOfOutstandingCompletion();
  }
  void BlockingDrain() { Lock().BlockingDrain(); }
  void Stop() { Lock().Stop(); }

 private:
  static std::unique_ptr<T> PopTop(std::vector<std::unique_ptr<T>>* heap) {
    std::pop_heap(heap->begin(), heap->end(), EntryCompare());
    std::unique_ptr<T> top = std::move(heap->back());
    heap->pop_back();
    return top;
  }

  std::mutex mutex_;
  std::condition_variable tasks_available_;
  std::condition_variable tasks_drained_;
  int32_t outstanding_ = 0;
  bool stopped_ = false;
  std::vector<std::unique_ptr<T>> elements_;
};

}  // namespace vorn

#endif  // SRC_PLATFORM_TASK_QUEUE_H_
