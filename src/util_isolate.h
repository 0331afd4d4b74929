// A temporary isolate for native work outside any environment (building a
// code cache or an application blob): made, registered with the process
// platform and torn down with its owner.
#ifndef SRC_UTIL_ISOLATE_H_
#define SRC_UTIL_ISOLATE_H_

#include <memory>
#include <optional>

#include "v8.h"

namespace vorn {

struct SnapshotData;

class RAIIIsolateWithoutEntering {
 public:
  // The engine takes no start-up blob or external references, so the
  // snapshot data changes nothing about the isolate it makes.
  explicit RAIIIsolateWithoutEntering(
      const SnapshotData* snapshot_data = nullptr);
  ~RAIIIsolateWithoutEntering();
  RAIIIsolateWithoutEntering(const RAIIIsolateWithoutEntering&) = delete;
  RAIIIsolateWithoutEntering& operator=(const RAIIIsolateWithoutEntering&) =
      delete;

  // nullptr when the engine could not start (threads or memory ran out).
  v8::Isolate* get() const { return isolate_; }

 private:
  // Declared first: it must outlive the isolate that allocates through it.
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator_;
  v8::Isolate* isolate_;
};

// The same isolate, entered on the constructing thread for the object's
// lifetime; it must be destroyed on that thread. The engine runs one
// isolate per thread at a time, so no other may live on that thread.
class RAIIIsolate {
 public:
  explicit RAIIIsolate(const SnapshotData* snapshot_data = nullptr);
  ~RAIIIsolate() = default;
  RAIIIsolate(const RAIIIsolate&) = delete;
  RAIIIsolate& operator=(const RAIIIsolate&) = delete;

  v8::Isolate* get() const { return isolate_.get(); }

 private:
  RAIIIsolateWithoutEntering isolate_;
  std::optional<v8::Isolate::Scope> isolate_scope_;
};

}  // namespace vorn

#endif  // SRC_UTIL_ISOLATE_H_
