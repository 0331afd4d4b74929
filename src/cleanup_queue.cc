#include "cleanup_queue.h"

#include <algorithm>

#include "util.h"

namespace vorn {

std::vector<CleanupQueue::CleanupHookCallback> CleanupQueue::GetOrdered()
    const {
  std::vector<CleanupHookCallback> callbacks(cleanup_hooks_.begin(),
                                             cleanup_hooks_.end());
  // Newest first: a hook may rely on what older hooks keep alive.
  std::sort(callbacks.begin(), callbacks.end(),
            [](const CleanupHookCallback& a, const CleanupHookCallback& b) {
              return a.insertion_order_id() > b.insertion_order_id();
            });
  return callbacks;
}

void CleanupQueue::Drain() {
  std::vector<CleanupHookCallback> callbacks = GetOrdered();
  for (const CleanupHookCallback& cb : callbacks) {
    // An earlier hook may have removed this one.
    if (cleanup_hooks_.count(cb) == 0) continue;
    cb.fn()(cb.arg());
    cleanup_hooks_.erase(cb);
  }
}

void CleanupQueue::Add(Callback cb, void* arg) {
  auto insertion_info = cleanup_hooks_.emplace(
      CleanupHookCallback{cb, arg, cleanup_hook_counter_++});
  // Each (fn, arg) pair may only be registered once.
  CHECK_EQ(insertion_info.second, true);
}

void CleanupQueue::Erase(Callback cb, void* arg) {
  CleanupHookCallback search{cb, arg, 0};
  cleanup_hooks_.erase(search);
}

}  // namespace vorn
