// Keeps the memory of script buffers alive while native work that reads or
// writes it is pending (a queued stream write, a datagram send, a
// compression job on the thread pool). A raw pointer into a buffer does not
// keep the buffer alive: once scripts drop it, a collection frees its bytes
// under the pending work. The holder keeps each buffer's backing store, which
// outlives the buffer object and stays put when the buffer is detached.
#ifndef SRC_HELD_BYTES_H_
#define SRC_HELD_BYTES_H_

#include <memory>
#include <utility>
#include <vector>

#include "v8.h"

namespace vorn {

class HeldBytes {
 public:
  // Call while `view` is still reachable from the caller (a function
  // argument, a local handle), before any collection can run.
  void Hold(v8::Local<v8::ArrayBufferView> view) {
    if (view->ByteLength() == 0) return;
    std::shared_ptr<v8::BackingStore> store = view->Buffer()->GetBackingStore();
    // Chunks of one pooled buffer often follow each other.
    if (!stores_.empty() && stores_.back() == store) return;
    stores_.push_back(std::move(store));
  }
  void Hold(std::shared_ptr<v8::BackingStore> store) {
    if (store) stores_.push_back(std::move(store));
  }
  void Release() { stores_.clear(); }
  bool empty() const { return stores_.empty(); }

 private:
  std::vector<std::shared_ptr<v8::BackingStore>> stores_;
};

}  // namespace vorn

#endif  // SRC_HELD_BYTES_H_
