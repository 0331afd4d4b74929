// The runtime's array buffer allocator: the engine's default allocator with
// a count of the bytes handed out, and a debugging variant that records
// every live block.
#ifndef SRC_VORN_ARRAY_BUFFER_ALLOCATOR_H_
#define SRC_VORN_ARRAY_BUFFER_ALLOCATOR_H_

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "util.h"
#include "vorn.h"

namespace vorn {

// Forwards array buffer requests to an owned V8 default allocator and keeps an atomic byte total
// beside it, adding on success and subtracting on release. Blocks that come from elsewhere enter
// the same total through RegisterPointer and leave it through UnregisterPointer, with no memory
// allocated or freed here. The debugging subclass calls the V8 allocator directly, repeats the
// counting itself and adds a map from address to size, guarded by one mutex. The size given at
// release has to match the size counted, or the total drifts.
class VornArrayBufferAllocator : public ArrayBufferAllocator {
 public:
  VornArrayBufferAllocator()
      : allocator_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()) {}
  ~VornArrayBufferAllocator() override { delete allocator_; }

  void* Allocate(size_t size) override {
    void* data = allocator_->Allocate(size);
    // A null result means the allocation failed, so nothing is added; counting it would leave
    // bytes that no release takes off.
    if (data != nullptr) total_mem_usage_.fetch_add(size);
    return data;
  }
  void* AllocateUninitialized(size_t size) override {
    void* data = allocator_->AllocateUninitialized(size);
    if (data != nullptr) total_mem_usage_.fetch_add(size);
    return data;
  }
  void Free(void* data, size_t size) override {
    total_mem_usage_.fetch_sub(size);
    allocator_->Free(data, size);
  }
  VornArrayBufferAllocator* GetImpl() final { return this; }
  virtual void RegisterPointer(void* data, size_t size) {
    total_mem_usage_.fetch_add(size);
  }
  virtual void UnregisterPointer(void* data, size_t size) {
    total_mem_usage_.fetch_sub(size);
  }
  uint64_t total_mem_usage() const { return total_mem_usage_.load(); }

 protected:
  v8::ArrayBuffer::Allocator* allocator() { return allocator_; }
  std::atomic<uint64_t> total_mem_usage_{0};

 private:
  v8::ArrayBuffer::Allocator* allocator_;
};

// Records every live block and stops the process on an inconsistent
// release; for diagnosis only.
class DebuggingArrayBufferAllocator final : public VornArrayBufferAllocator {
 public:
  // Runs before the base destructor deletes the V8 allocator; a block neither freed nor
  // unregistered by then stops the process.
  ~DebuggingArrayBufferAllocator() override { CHECK(allocations_.empty()); }

  void* Allocate(size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    void* data = allocator()->Allocate(size);
    if (data != nullptr) {
      total_mem_usage_.fetch_add(size);
      RegisterPointerInternal(data, size);
    }
    return data;
  }
  void* AllocateUninitialized(size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    void* data = allocator()->AllocateUninitialized(size);
    if (data != nullptr) {
      total_mem_usage_.fetch_add(size);
      RegisterPointerInternal(data, size);
    }
    return data;
  }
  void Free(void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The record is checked first, so an unknown address or a wrong size stops the process before
    // the memory is released.
    UnregisterPointerInternal(data, size);
    total_mem_usage_.fetch_sub(size);
    allocator()->Free(data, size);
  }
  void RegisterPointer(void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    total_mem_usage_.fetch_add(size);
    RegisterPointerInternal(data, size);
  }
  void UnregisterPointer(void* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    total_mem_usage_.fetch_sub(size);
    UnregisterPointerInternal(data, size);
  }

 private:
  void RegisterPointerInternal(void* data, size_t size) {
    if (data == nullptr) return;
    // An address can be on record once: registering it again before its release stops the process.
    CHECK_EQ(allocations_.count(data), 0);
    allocations_[data] = size;
  }
  void UnregisterPointerInternal(void* data, size_t size) {
    if (data == nullptr) return;
    auto it = allocations_.find(data);
    CHECK_NE(it, allocations_.end());
    // A size of zero skips the comparison, though the address must still be on record. With 64
    // recorded, 64 and 0 pass and 32 stops the process.
    if (size > 0) CHECK_EQ(it->second, size);
    allocations_.erase(it);
  }

  std::mutex mutex_;
  std::unordered_map<void*, size_t> allocations_;
};

}  // namespace vorn

#endif  // SRC_VORN_ARRAY_BUFFER_ALLOCATOR_H_
