#ifndef SRC_THREADSAFE_COPY_H_
#define SRC_THREADSAFE_COPY_H_

// Copy-on-write holders. Many owners (one per built-in loader, on any
// thread) share one value; the first owner that writes gets a private copy,
// and every other owner keeps seeing the value as it was.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <uv.h>

namespace vorn {

// A shared pointer that copies its value before the first write while the
// value is shared. The use-count test is not synchronised: two owners that
// write at once may both copy, which costs a copy but loses nothing.
template <typename T>
class CopyOnWrite {
 public:
  CopyOnWrite() = default;
  explicit CopyOnWrite(std::shared_ptr<T> data) : data_(std::move(data)) {}

  const T* read() const { return data_.get(); }

  T* write() {
    if (data_ && data_.use_count() >= 2) data_ = std::make_shared<T>(*data_);
    return data_.get();
  }

 private:
  std::shared_ptr<T> data_;
};

// A reader-writer lock over libuv's uv_rwlock_t; not recursive.
class ReaderWriterLock {
 public:
  ReaderWriterLock() {
    if (uv_rwlock_init(&lock_) != 0) {
      std::fprintf(stderr, "Assertion failed: (0) == (uv_rwlock_init(&lock_))\n");
      std::fflush(stderr);
      std::abort();
    }
  }
  ~ReaderWriterLock() { uv_rwlock_destroy(&lock_); }
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  void LockShared() { uv_rwlock_rdlock(&lock_); }
  void UnlockShared() { uv_rwlock_rdunlock(&lock_); }
  void LockExclusive() { uv_rwlock_wrlock(&lock_); }
  void UnlockExclusive() { uv_rwlock_wrunlock(&lock_); }

  class SharedScope {
   public:
    explicit SharedScope(ReaderWriterLock& lock) : lock_(lock) { lock_.LockShared(); }
    ~SharedScope() { lock_.UnlockShared(); }
    SharedScope(const SharedScope&) = delete;
    SharedScope& operator=(const SharedScope&) = delete;

   private:
    ReaderWriterLock& lock_;
  };

  class ExclusiveScope {
   public:
    explicit ExclusiveScope(ReaderWriterLock& lock) : lock_(lock) {
      lock_.LockExclusive();
    }
    ~ExclusiveScope() { lock_.UnlockExclusive(); }
    ExclusiveScope(const ExclusiveScope&) = delete;
    ExclusiveScope& operator=(const ExclusiveScope&) = delete;

   private:
    ReaderWriterLock& lock_;
  };

 private:
  uv_rwlock_t lock_;
};

// CopyOnWrite whose value is guarded by a lock of its own, so that owners
// on different threads can read and write without seeing half a write.
template <typename T>
class ThreadsafeCopyOnWrite {
  struct Impl {
    explicit Impl(T data = T()) : data(std::move(data)) {}
    // The copy reads the source under its lock, so it never sees another
    // owner's write half done.
    Impl(const Impl& other) {
      ReaderWriterLock::SharedScope scope(other.lock);
      data = other.data;
    }
    mutable ReaderWriterLock lock;
    T data;
  };

 public:
  ThreadsafeCopyOnWrite() : impl_(std::make_shared<Impl>()) {}
  explicit ThreadsafeCopyOnWrite(T data)
      : impl_(std::make_shared<Impl>(std::move(data))) {}

  class Read {
   public:
    explicit Read(const Impl* impl) : impl_(impl) { impl_->lock.LockShared(); }
    ~Read() { impl_->lock.UnlockShared(); }
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;
    const T& operator*() const { return impl_->data; }
    const T* operator->() const { return &impl_->data; }

   private:
    const Impl* impl_;
  };

  class Write {
   public:
    explicit Write(Impl* impl) : impl_(impl) { impl_->lock.LockExclusive(); }
    ~Write() { impl_->lock.UnlockExclusive(); }
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    T& operator*() const { return impl_->data; }
    T* operator->() const { return &impl_->data; }

   private:
    Impl* impl_;
  };

  // Holds the lock in shared mode while the accessor lives; never copies.
  Read read() const { return Read(impl_.read()); }
  // Makes the value private to this holder first, then holds its lock in
  // exclusive mode while the accessor lives. A thread holding a Read of
  // this holder must not ask for a Write (the lock is not recursive).
  Write write() { return Write(impl_.write()); }

 private:
  CopyOnWrite<Impl> impl_;
};

}  // namespace vorn

#endif  // SRC_THREADSAFE_COPY_H_
