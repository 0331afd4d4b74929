// The cleanup hooks of an environment, run newest first when it stops.
// Hooks are added, erased and run on the environment's thread only.
#ifndef SRC_CLEANUP_QUEUE_H_
#define SRC_CLEANUP_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "memory_tracker.h"

namespace vorn {

class CleanupQueue : public MemoryRetainer {
 public:
  typedef void (*Callback)(void*);

  class CleanupHookCallback {
   public:
    CleanupHookCallback(Callback fn, void* arg, uint64_t insertion_order)
        : fn_(fn), arg_(arg), insertion_order_id_(insertion_order) {}

    // Hashed by argument; equal when function and argument match, so a
    // hook can be found again without its insertion number.
    struct Hash {
      size_t operator()(const CleanupHookCallback& cb) const {
        return std::hash<void*>()(cb.arg_);
      }
    };
    struct Equal {
      bool operator()(const CleanupHookCallback& a,
                      const CleanupHookCallback& b) const {
        return a.fn_ == b.fn_ && a.arg_ == b.arg_;
      }
    };

    Callback fn() const { return fn_; }
    void* arg() const { return arg_; }
    uint64_t insertion_order_id() const { return insertion_order_id_; }

   private:
    Callback fn_;
    void* arg_;
    uint64_t insertion_order_id_;
  };

  CleanupQueue() = default;
  CleanupQueue(const CleanupQueue&) = delete;
  CleanupQueue& operator=(const CleanupQueue&) = delete;

  void MemoryInfo(MemoryTracker* tracker) const override {}
  const char* MemoryInfoName() const override { return "CleanupQueue"; }
  size_t SelfSize() const override {
    return sizeof(CleanupQueue) + cleanup_hooks_.size() * sizeof(CleanupHookCallback);
  }

  bool empty() const { return cleanup_hooks_.empty(); }

  // Adding the same (fn, arg) twice is a fatal error.
  void Add(Callback cb, void* arg);
  void Erase(Callback cb, void* arg);
  // Runs each hook present when the drain starts, newest first, unless an
  // earlier hook erased it. Hooks added meanwhile wait for the next drain.
  void Drain();
  // The hooks, most recently added first.
  std::vector<CleanupHookCallback> GetOrdered() const;

 private:
  std::unordered_set<CleanupHookCallback, CleanupHookCallback::Hash,
                     CleanupHookCallback::Equal>
      cleanup_hooks_;
  uint64_t cleanup_hook_counter_ = 0;
};

}  // namespace vorn

#endif  // SRC_CLEANUP_QUEUE_H_
