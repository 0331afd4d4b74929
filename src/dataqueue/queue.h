// The data queue: an ordered list of byte sources ("entries") read through
// a pull protocol. Idempotent queues have a fixed list and a known size and
// can be read from the start by any number of readers; they back every
// Blob. Non-idempotent queues grow by appends and hand out one consuming
// reader. No operation copies bytes: entries share backing stores.
#ifndef SRC_DATAQUEUE_QUEUE_H_
#define SRC_DATAQUEUE_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "memory_tracker.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

namespace bob {
// Non-negative pull statuses; a negative status is a libuv error code.
enum Status : int {
  STATUS_EOS = 0,       // this reader will deliver nothing more
  STATUS_CONTINUE = 1,  // data delivered (possibly none); pull again
  STATUS_BLOCK = 2,     // nothing now; more may come later
  STATUS_WAIT = 3,      // next is called later
};
}  // namespace bob

class DataQueue : public MemoryRetainer {
 public:
  struct Vec {
    uint8_t* base;
    uint64_t len;
  };

  // Called (or destroyed) by the consumer once it no longer needs the
  // vectors of a delivery; until then their memory stays valid.
  using Done = std::function<void(uint64_t)>;
  using Next = std::function<void(int status, const Vec* vecs, uint64_t count,
                                  Done done)>;

  class Reader : public MemoryRetainer {
   public:
    // Calls `next` exactly once, now or later on the same thread. Must not
    // be called again before that.
    virtual int Pull(Next next, int options, Vec* data, size_t count,
                     size_t max_count_hint) = 0;
  };

  class Entry : public MemoryRetainer {
   public:
    virtual std::unique_ptr<Entry> slice(
        uint64_t start, std::optional<uint64_t> end = std::nullopt) = 0;
    // Empty when the size cannot be known in advance.
    virtual std::optional<uint64_t> size() const = 0;
    virtual bool is_idempotent() const = 0;
    virtual std::shared_ptr<Reader> get_reader() = 0;
  };

  class BackpressureListener {
   public:
    virtual ~BackpressureListener() = default;
    virtual void BytesConsumed(uint64_t amount) = 0;
    virtual void PullRequested() = 0;
  };

  virtual std::shared_ptr<Reader> get_reader() = 0;
  // Empty for an idempotent queue, false when rejected, true when added.
  virtual std::optional<bool> append(std::unique_ptr<Entry> entry) = 0;
  virtual void cap(uint64_t limit = 0) = 0;
  virtual std::shared_ptr<DataQueue> slice(
      uint64_t start, std::optional<uint64_t> end = std::nullopt) = 0;
  virtual std::optional<uint64_t> size() const = 0;
  virtual bool is_idempotent() const = 0;
  virtual bool is_capped() const = 0;
  virtual std::optional<uint64_t> maybeCapRemaining() const = 0;
  virtual void addBackpressureListener(BackpressureListener* listener) = 0;
  virtual void removeBackpressureListener(BackpressureListener* listener) = 0;

  // Null when any entry is null, not idempotent or without a size.
  static std::shared_ptr<DataQueue> CreateIdempotent(
      std::vector<std::unique_ptr<Entry>> list);
  static std::shared_ptr<DataQueue> Create(
      std::optional<uint64_t> cap = std::nullopt);

  // Takes the view's backing store and detaches its buffer; null when the
  // buffer cannot be detached.
  static std::unique_ptr<Entry> CreateInMemoryEntryFromView(
      v8::Local<v8::ArrayBufferView> view);
  // A store holding bytes [offset, offset + length) of `buffer`, which is
  // detached when it can be; null (exception pending) when detaching
  // throws.
  static std::shared_ptr<v8::BackingStore> TakeBytes(
      v8::Local<v8::ArrayBuffer> buffer, size_t offset, size_t length);
  // Null when offset + length reaches past the store.
  static std::unique_ptr<Entry> CreateInMemoryEntryFromBackingStore(
      std::shared_ptr<v8::BackingStore> store, uint64_t offset,
      uint64_t length);
  static std::unique_ptr<Entry> CreateDataQueueEntry(
      std::shared_ptr<DataQueue> queue);
  // The whole file at `path` (a string or buffer); null when it cannot be
  // stat'ed. Readers open the file anew and fail once it has changed.
  static std::unique_ptr<Entry> CreateFdEntry(Environment* env,
                                              v8::Local<v8::Value> path);
  static std::unique_ptr<Entry> CreateFdEntry(Environment* env,
                                              const std::string& path);

  static void Initialize(Environment* env, v8::Local<v8::Object> target);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);
};

}  // namespace vorn

#endif  // SRC_DATAQUEUE_QUEUE_H_
