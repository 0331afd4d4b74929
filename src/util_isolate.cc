#include "util_isolate.h"

#include <uv.h>

#include "util.h"
#include "vorn.h"

namespace vorn {

namespace per_process {
extern std::unique_ptr<MultiIsolatePlatform> v8_platform;
}  // namespace per_process

RAIIIsolateWithoutEntering::RAIIIsolateWithoutEntering(
    const SnapshotData* snapshot_data)
    : allocator_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()) {
  (void)snapshot_data;
  CHECK_NOT_NULL(per_process::v8_platform);
  isolate_ = v8::Isolate::Allocate();
  CHECK_NOT_NULL(isolate_);
  // Registered before initialisation, which may already post tasks.
  per_process::v8_platform->RegisterIsolate(isolate_, uv_default_loop());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator_.get();
  // The engine keeps native objects on its own heap: no separate heap to
  // hand over here.
  v8::Isolate::Initialize(isolate_, params);
  if (isolate_->IsDead()) {
    per_process::v8_platform->UnregisterIsolate(isolate_);
    v8::Isolate::Free(isolate_);
    isolate_ = nullptr;
  }
}

RAIIIsolateWithoutEntering::~RAIIIsolateWithoutEntering() {
  if (isolate_ != nullptr) per_process::v8_platform->DisposeIsolate(isolate_);
}

RAIIIsolate::RAIIIsolate(const SnapshotData* snapshot_data)
    : isolate_(snapshot_data) {
  if (isolate_.get() != nullptr) isolate_scope_.emplace(isolate_.get());
}

}  // namespace vorn
