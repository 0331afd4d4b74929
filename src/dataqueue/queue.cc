// The data queue, its readers and the in-memory, nested and empty entries.
// The file entry lives in fd_entry.cc.
#include "dataqueue/queue.h"

#include <uv.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "util.h"

namespace vorn {

using v8::ArrayBufferView;
using v8::BackingStore;
using v8::Local;

namespace {

// Goes with answers that lend no memory, so that every delivery carries a callable Done even when
// there is nothing to release.
void NoopDone(uint64_t) {}

// Statuses that carry no vectors.
bool IsEmptyStatus(int status) {
  // CONTINUE is left out on purpose of the CHECKs below: it normally brings bytes, but it may also
  // come with no vectors, as EmptyReader and the step between two entries show. Error codes are
  // not listed either.
  return status == bob::STATUS_EOS || status == bob::STATUS_BLOCK ||
         status == bob::STATUS_WAIT;
}

// An entry of zero bytes. InMemoryEntry::slice() returns one when the requested range is empty, so
// callers get a readable entry and not null.
class EmptyEntry final : public DataQueue::Entry {
 public:
  // Answers one CONTINUE without vectors, then EOS on each later pull.
  class EmptyReader final : public DataQueue::Reader {
   public:
    int Pull(DataQueue::Next next, int, DataQueue::Vec*, size_t,
             size_t) override {
      if (ended_) {
        // The queue readers drop their current reader from inside this callback when they see EOS,
        // which can destroy this object. Nothing after the call may touch a member.
        next(bob::STATUS_EOS, nullptr, 0, NoopDone);
        return bob::STATUS_EOS;
      }
      // Set before `next` runs, because `next` may pull again at once and must then get EOS.
      ended_ = true;
      next(bob::STATUS_CONTINUE, nullptr, 0, NoopDone);
      return bob::STATUS_CONTINUE;
    }
    SET_NO_MEMORY_INFO()
    SET_MEMORY_INFO_NAME(EmptyReader)
    SET_SELF_SIZE(EmptyReader)

   private:
    bool ended_ = false;
  };

  std::unique_ptr<Entry> slice(uint64_t start,
                               std::optional<uint64_t>) override {
    // The end is ignored because there is nothing to bound. DataQueueImpl::slice() does not run
    // into the null: an offset above 0 is larger than this entry's size of 0, so it skips the
    // entry.
    if (start != 0) return nullptr;
    return std::make_unique<EmptyEntry>();
  }
  std::optional<uint64_t> size() const override { return 0; }
  bool is_idempotent() const override { return true; }
  std::shared_ptr<DataQueue::Reader> get_reader() override {
    return std::make_shared<EmptyReader>();
  }
  SET_NO_MEMORY_INFO()
  SET_MEMORY_INFO_NAME(EmptyEntry)
  SET_SELF_SIZE(EmptyEntry)
};

// A range of a shared backing store. Slices point into the same store and copy no bytes.
class InMemoryEntry final : public DataQueue::Entry {
 public:
  // Hands out the whole range in one delivery, then EOS. The `options`, `data`, `count` and `hint`
  // arguments have no influence on it.
  class InMemoryReader final : public DataQueue::Reader {
   public:
    // The queue owns the entry and outlives every reader of it.
    explicit InMemoryReader(InMemoryEntry* entry) : entry_(entry) {}
    int Pull(DataQueue::Next next, int, DataQueue::Vec*, size_t,
             size_t) override {
      if (ended_) {
        next(bob::STATUS_EOS, nullptr, 0, NoopDone);
        return bob::STATUS_EOS;
      }
      ended_ = true;
      // The Vec itself is a local, so a receiver that keeps the data past the callback must copy
      // the pointer and length out of it. The bytes stay valid through the Done, the Vec does not.
      DataQueue::Vec vec{
          static_cast<uint8_t*>(entry_->backing_store_->Data()) +
              entry_->offset_,
          entry_->byte_length_};
      // The delivery keeps the store alive until the consumer lets go.
      std::shared_ptr<BackingStore> store = entry_->backing_store_;
      next(bob::STATUS_CONTINUE, &vec, 1,
           [store](uint64_t) mutable { store.reset(); });
      return bob::STATUS_CONTINUE;
    }
    SET_NO_MEMORY_INFO()
    SET_MEMORY_INFO_NAME(InMemoryReader)
    SET_SELF_SIZE(InMemoryReader)

   private:
    // Not owned. Whoever removes the entry from its queue has to drop this reader first.
    InMemoryEntry* entry_;
    bool ended_ = false;
  };

  InMemoryEntry(std::shared_ptr<BackingStore> store, uint64_t offset,
                uint64_t byte_length)
      : backing_store_(std::move(store)),
        offset_(offset),
        byte_length_(byte_length) {
    CHECK((offset_ + byte_length_) <= (backing_store_->ByteLength()));
  }

  // `start` and `end` count from the start of this entry, not of the store, and are clamped to its
  // range. With offset_ 10 and byte_length_ 20, slice(5, 8) gives limit 30, s 15 and bounded_end
  // 18, so the new entry has offset 15 and length 3.
  std::unique_ptr<Entry> slice(uint64_t start,
                               std::optional<uint64_t> end) override {
    uint64_t limit = offset_ + byte_length_;
    uint64_t s = std::min(offset_ + start, limit);
    if (end.has_value()) {
      uint64_t bounded_end = std::min(offset_ + *end, limit);
      if (offset_ + start >= bounded_end) return std::make_unique<EmptyEntry>();
      uint64_t e = std::max(s, bounded_end);
      return std::make_unique<InMemoryEntry>(backing_store_, s, e - s);
    }
    // A start at or past the end was clamped to `limit`: with offset_ 10 and byte_length_ 20,
    // slice(25) gives s 30 and nothing is left.
    if (limit - s == 0) return std::make_unique<EmptyEntry>();
    return std::make_unique<InMemoryEntry>(backing_store_, s, limit - s);
  }
  std::optional<uint64_t> size() const override { return byte_length_; }
  bool is_idempotent() const override { return true; }
  std::shared_ptr<DataQueue::Reader> get_reader() override {
    return std::make_shared<InMemoryReader>(this);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    // Counts the full store and not just this range, so several slices of one store each report
    // its whole length.
    if (backing_store_->ByteLength() != 0) {
      tracker->TrackFieldWithSize("store", backing_store_->ByteLength(),
                                  "BackingStore");
    }
  }
  SET_MEMORY_INFO_NAME(InMemoryEntry)
  SET_SELF_SIZE(InMemoryEntry)

 private:
  std::shared_ptr<BackingStore> backing_store_;
  uint64_t offset_;
  uint64_t byte_length_;
};

// Makes a whole queue usable as one entry of another queue. Size, idempotence, slicing and reading
// are all passed on to the nested queue, so its rules hold here too.
class DataQueueEntry final : public DataQueue::Entry {
 public:
  class ReaderImpl final : public DataQueue::Reader {
   public:
    explicit ReaderImpl(std::shared_ptr<DataQueue::Reader> inner)
        : inner_(std::move(inner)) {}
    int Pull(DataQueue::Next next, int options, DataQueue::Vec* data,
             size_t count, size_t hint) override {
      return inner_->Pull(std::move(next), options, data, count, hint);
    }
    SET_NO_MEMORY_INFO()
    SET_MEMORY_INFO_NAME(ReaderImpl)
    SET_SELF_SIZE(ReaderImpl)

   private:
    std::shared_ptr<DataQueue::Reader> inner_;
  };

  explicit DataQueueEntry(std::shared_ptr<DataQueue> queue)
      : data_queue_(std::move(queue)) {
    CHECK(data_queue_);
  }

  std::unique_ptr<Entry> slice(uint64_t start,
                               std::optional<uint64_t> end) override {
    std::shared_ptr<DataQueue> sliced = data_queue_->slice(start, end);
    // Null when the nested queue cannot be sliced, for instance because it is not idempotent. An
    // outer slice() then fails as a whole.
    if (!sliced) return nullptr;
    return std::make_unique<DataQueueEntry>(std::move(sliced));
  }
  // Read anew on each call, so it can grow while the nested queue still takes entries. An outer
  // append() adds the value of that moment to its total and does not follow later changes.
  std::optional<uint64_t> size() const override { return data_queue_->size(); }
  bool is_idempotent() const override { return data_queue_->is_idempotent(); }
  std::shared_ptr<DataQueue::Reader> get_reader() override {
    std::shared_ptr<DataQueue::Reader> inner = data_queue_->get_reader();
    // A nested queue that is not idempotent gives out one reader only, so a second request ends
    // here.
    if (!inner) return nullptr;
    return std::make_shared<ReaderImpl>(std::move(inner));
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("data_queue", data_queue_);
  }
  SET_MEMORY_INFO_NAME(DataQueueEntry)
  SET_SELF_SIZE(DataQueueEntry)

 private:
  std::shared_ptr<DataQueue> data_queue_;
};

// One class for both kinds of queue. An idempotent queue gets its entries at construction, never
// changes and can be read many times or sliced; the other kind grows through append() and is used
// up by its single reader. Instances must be owned by a shared_ptr, because get_reader() calls
// shared_from_this().
class DataQueueImpl final : public DataQueue,
                            public std::enable_shared_from_this<DataQueueImpl> {
 public:
  // The cap of 0 makes an idempotent queue report itself as capped with nothing remaining, which
  // matches append() refusing it.
  DataQueueImpl(std::vector<std::unique_ptr<Entry>> list, uint64_t size)
      : entries_(std::move(list)),
        idempotent_(true),
        size_(size),
        capped_size_(0) {}
  explicit DataQueueImpl(std::optional<uint64_t> cap)
      : idempotent_(false), size_(0), capped_size_(cap) {}

  std::shared_ptr<Reader> get_reader() override;

  // Three results: nullopt when the queue is idempotent, false when the entry is null or would
  // exceed the cap, true when it was added. A refused entry is destroyed, since ownership has
  // already passed to the parameter.
  std::optional<bool> append(std::unique_ptr<Entry> entry) override {
    if (idempotent_) return std::nullopt;
    if (!entry) return false;
    std::optional<uint64_t> entry_size = entry->size();
    if (entry_size.has_value() && size_.has_value()) {
      uint64_t total = *size_ + *entry_size;
      // Reaching the cap exactly is allowed. With a cap of 100 and 60 bytes present, 40 more are
      // accepted; 50 more would make 110 and are refused with size_ still at 60.
      if (capped_size_.has_value() && *capped_size_ < total) return false;
      size_ = total;
    } else {
      // One entry of unknown size makes the total unknown for good: later appends also take this
      // branch, where no cap is compared.
      size_ = std::nullopt;
    }
    entries_.push_back(std::move(entry));
    return true;
  }

  // A cap can be lowered but not raised: after cap(100) and cap(40), cap(200) leaves 40. Entries
  // already present stay, even if they exceed the new limit.
  void cap(uint64_t limit) override {
    if (idempotent_) return;
    if (capped_size_.has_value()) {
      capped_size_ = std::min(*capped_size_, limit);
    } else {
      capped_size_ = limit;
    }
  }

  std::shared_ptr<DataQueue> slice(uint64_t start,
                                   std::optional<uint64_t> end) override;

  std::optional<uint64_t> size() const override { return size_; }
  bool is_idempotent() const override { return idempotent_; }
  bool is_capped() const override { return capped_size_.has_value(); }
  std::optional<uint64_t> maybeCapRemaining() const override {
    if (!capped_size_.has_value() || !size_.has_value()) return std::nullopt;
    // The comparison keeps the unsigned subtraction from wrapping when the cap was set below the
    // present size: cap 40 with size 60 gives 0.
    return *capped_size_ > *size_ ? *capped_size_ - *size_ : 0;
  }
  // Listeners are not owned, so each must be removed before it is destroyed. Idempotent queues
  // ignore them, as only the non-idempotent reader notifies.
  void addBackpressureListener(BackpressureListener* listener) override {
    if (!idempotent_) listeners_.insert(listener);
  }
  void removeBackpressureListener(BackpressureListener* listener) override {
    if (!idempotent_) listeners_.erase(listener);
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackContainer("entries", entries_,
                            "std::vector<std::unique_ptr<Entry>>");
  }
  const char* MemoryInfoName() const override { return "DataQueue"; }
  SET_SELF_SIZE(DataQueueImpl)

  std::vector<std::unique_ptr<Entry>>& entries() { return entries_; }
  const std::unordered_set<BackpressureListener*>& listeners() const {
    return listeners_;
  }

 private:
  std::vector<std::unique_ptr<Entry>> entries_;
  bool idempotent_;
  // Total of the bytes appended. Reading removes entries but does not reduce it, so a cap limits
  // what goes through the queue over its lifetime, not what is waiting in it.
  std::optional<uint64_t> size_;
  std::optional<uint64_t> capped_size_;
  // Never cleared, so the queue stays without a second reader even after the first is gone.
  bool reader_taken_ = false;
  std::unordered_set<BackpressureListener*> listeners_;
};

// Reads every entry of an idempotent queue from the first, with an empty
// delivery between entries.
class IdempotentDataQueueReader final
    : public DataQueue::Reader,
      public std::enable_shared_from_this<IdempotentDataQueueReader> {
 public:
  explicit IdempotentDataQueueReader(std::shared_ptr<DataQueueImpl> queue)
      : data_queue_(std::move(queue)) {
    CHECK(data_queue_->is_idempotent());
  }

  int Pull(DataQueue::Next next, int options, DataQueue::Vec* data,
           size_t count, size_t hint) override {
    // `next` may release the caller's last reference to this reader, yet ended_ is still read
    // after the inner pull returns.
    std::shared_ptr<IdempotentDataQueueReader> self = shared_from_this();
    if (ended_) {
      next(bob::STATUS_EOS, nullptr, 0, NoopDone);
      return bob::STATUS_EOS;
    }
    auto& entries = data_queue_->entries();
    if (!current_index_.has_value()) {
      if (entries.empty()) {
        ended_ = true;
        next(bob::STATUS_EOS, nullptr, 0, NoopDone);
        return bob::STATUS_EOS;
      }
      current_index_ = 0;
    }
    if (!current_reader_) {
      current_reader_ = entries[*current_index_]->get_reader();
      // The index is left where it is and ended_ stays false, so another pull tries to open the
      // same entry again.
      if (!current_reader_) {
        next(UV_EINVAL, nullptr, 0, NoopDone);
        return UV_EINVAL;
      }
    }
    // One pull at a time: a second one before the first is answered aborts. The callback clears
    // the flag before it calls `next`, so pulling again from inside `next` is allowed.
    CHECK(!pull_pending_);
    pull_pending_ = true;
    // On the heap and shared with the callback, because an entry such as a file answers after this
    // call has returned.
    auto relayed = std::make_shared<bool>(false);
    int status = current_reader_->Pull(
        [this, self, next = std::move(next), relayed](
            int status, const DataQueue::Vec* vecs, uint64_t count,
            DataQueue::Done done) {
          *relayed = true;
          pull_pending_ = false;
          if (IsEmptyStatus(status)) CHECK(vecs == nullptr && count == 0);
          if (status == bob::STATUS_EOS) {
            // Each entry gets its own reader, opened by the pull that follows. With two entries,
            // the first EOS moves the index from 0 to 1 and is passed on as an empty CONTINUE; the
            // second ends the queue.
            current_reader_.reset();
            if (*current_index_ + 1 >= data_queue_->entries().size()) {
              ended_ = true;
              next(bob::STATUS_EOS, nullptr, 0, NoopDone);
            } else {
              ++*current_index_;
              next(bob::STATUS_CONTINUE, nullptr, 0, NoopDone);
            }
            return;
          }
          next(status, vecs, count, std::move(done));
        },
        options, data, count, hint);
    // Without an answer so far, the entry's own status (such as WAIT) goes back. An EOS that
    // finished just one entry must not reach the caller as the end of the queue, so it becomes
    // CONTINUE, as `next` was told.
    if (!*relayed || ended_) return status;
    return bob::STATUS_CONTINUE;
  }

  const char* MemoryInfoName() const override {
    return "IdempotentDataQueueReader";
  }
  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(IdempotentDataQueueReader)

 private:
  std::shared_ptr<DataQueueImpl> data_queue_;
  // Unset until the first pull; afterwards the entry being read.
  std::optional<uint32_t> current_index_;
  std::shared_ptr<DataQueue::Reader> current_reader_;
  bool ended_ = false;
  bool pull_pending_ = false;
};

// The single reader of a growing queue. It always reads the front entry and removes it once it
// ends, and it tells the backpressure listeners about pulls and delivered bytes.
class NonIdempotentDataQueueReader final
    : public DataQueue::Reader,
      public std::enable_shared_from_this<NonIdempotentDataQueueReader> {
 public:
  explicit NonIdempotentDataQueueReader(std::shared_ptr<DataQueueImpl> queue)
      : data_queue_(std::move(queue)) {
    CHECK(!data_queue_->is_idempotent());
  }

  int Pull(DataQueue::Next next, int options, DataQueue::Vec* data,
           size_t count, size_t hint) override {
    std::shared_ptr<NonIdempotentDataQueueReader> self = shared_from_this();
    // Sent even when the queue is empty or ended, so a listener can use it as the cue to append.
    // The set is being iterated here, so a listener must not add or remove listeners from within
    // the call.
    for (auto* listener : data_queue_->listeners()) listener->PullRequested();
    if (ended_) {
      next(bob::STATUS_EOS, nullptr, 0, NoopDone);
      return bob::STATUS_EOS;
    }
    auto& entries = data_queue_->entries();
    if (entries.empty()) {
      std::optional<uint64_t> remaining = data_queue_->maybeCapRemaining();
      // An empty queue is at its end only when nothing more can be appended. Uncapped, or capped
      // at 100 with 60 appended, it answers BLOCK and the caller may pull again later; capped at
      // 100 with 100 appended, it answers EOS.
      if (!data_queue_->is_capped() || (remaining.has_value() && *remaining > 0)) {
        next(bob::STATUS_BLOCK, nullptr, 0, NoopDone);
        return bob::STATUS_BLOCK;
      }
      current_reader_.reset();
      ended_ = true;
      next(bob::STATUS_EOS, nullptr, 0, NoopDone);
      return bob::STATUS_EOS;
    }
    if (!current_reader_) {
      current_reader_ = entries.front()->get_reader();
      if (!current_reader_) {
        next(UV_EINVAL, nullptr, 0, NoopDone);
        return UV_EINVAL;
      }
    }
    CHECK(!pull_pending_);
    pull_pending_ = true;
    auto relayed = std::make_shared<bool>(false);
    // `data` is captured as a bare pointer and may be used again for the following entry, so the
    // caller's array has to stay valid until `next` is called.
    int status = current_reader_->Pull(
        [this, self, relayed, next = std::move(next), options, data, count,
         hint](int status, const DataQueue::Vec* vecs, uint64_t n,
               DataQueue::Done done) mutable {
          *relayed = true;
          pull_pending_ = false;
          if (IsEmptyStatus(status)) CHECK(vecs == nullptr && n == 0);
          if (status == bob::STATUS_EOS) {
            auto& entries = data_queue_->entries();
            // The reader goes before the entry, because it may hold a bare pointer to it, as
            // InMemoryReader does.
            current_reader_.reset();
            entries.erase(entries.begin());
            if (!entries.empty()) {
              // The same `next` is carried on to the new front entry, so the consumer sees no
              // empty delivery between entries, unlike with the idempotent reader. Listeners get
              // another PullRequested() for this inner pull.
              Pull(std::move(next), options, data, count, hint);
            } else if (data_queue_->is_capped()) {
              ended_ = true;
              next(bob::STATUS_EOS, nullptr, 0, NoopDone);
            } else {
              next(bob::STATUS_BLOCK, nullptr, 0, NoopDone);
            }
            return;
          }
          // Bytes count as consumed when they are delivered, not when the consumer calls Done.
          // Vectors of 100 and 28 bytes report 128; a status such as BLOCK or WAIT reports 0.
          uint64_t amount = 0;
          if (!IsEmptyStatus(status)) {
            for (uint64_t i = 0; i < n; i++) amount += vecs[i].len;
          }
          for (auto* listener : data_queue_->listeners()) {
            listener->BytesConsumed(amount);
          }
          next(status, vecs, n, std::move(done));
        },
        options, data, count, hint);
    // `relayed` belongs to this call alone. pull_pending_ could not replace it, since the inner
    // Pull() in the callback may have set that flag again.
    if (!*relayed || ended_) return status;
    return bob::STATUS_CONTINUE;
  }

  const char* MemoryInfoName() const override {
    return "NonIdempotentDataQueueReader";
  }
  SET_NO_MEMORY_INFO()
  SET_SELF_SIZE(NonIdempotentDataQueueReader)

 private:
  std::shared_ptr<DataQueueImpl> data_queue_;
  std::shared_ptr<DataQueue::Reader> current_reader_;
  bool ended_ = false;
  bool pull_pending_ = false;
};

// Readers of an idempotent queue are independent, each with its own position. Otherwise reading
// consumes the entries, so the first call gets the reader and later calls get null.
std::shared_ptr<DataQueue::Reader> DataQueueImpl::get_reader() {
  if (idempotent_) {
    return std::make_shared<IdempotentDataQueueReader>(shared_from_this());
  }
  if (reader_taken_) return nullptr;
  reader_taken_ = true;
  return std::make_shared<NonIdempotentDataQueueReader>(shared_from_this());
}

// Builds a new idempotent queue from slices of the entries. For entries of 10 and 20 bytes,
// slice(5, 15) has new_size 10: the first gives slice(5, 10), leaving 5 with offset 0, and the
// second gives slice(0, 5). A range that is empty after clamping yields a queue without entries.
std::shared_ptr<DataQueue> DataQueueImpl::slice(uint64_t start,
                                                std::optional<uint64_t> end) {
  if (!idempotent_ || !size_.has_value()) return nullptr;
  uint64_t total = *size_;
  uint64_t s = std::min(start, total);
  uint64_t e = end.has_value() ? std::min(*end, total) : total;
  uint64_t new_size = e > s ? e - s : 0;
  std::vector<std::unique_ptr<Entry>> list;
  if (start < e) {
    uint64_t offset = start;
    uint64_t remaining = new_size;
    for (const auto& entry : entries_) {
      // Dereferenced without a test because CreateIdempotent() admits only entries with a known
      // size.
      uint64_t entry_size = *entry->size();
      // An offset equal to the entry's size is not skipped: it adds a zero-length slice and the
      // walk goes on with offset 0 in the next entry.
      if (offset > entry_size) {
        offset -= entry_size;
        continue;
      }
      uint64_t amount = std::min(remaining, entry_size - offset);
      list.push_back(entry->slice(offset, offset + amount));
      if (remaining > entry_size - offset) {
        remaining -= amount;
        offset = 0;
      } else {
        break;
      }
    }
  }
  // One entry that could not be sliced fails the whole call, as the queue would otherwise hold
  // fewer bytes than its stated size.
  for (const auto& entry : list) {
    if (!entry) return nullptr;
  }
  return std::make_shared<DataQueueImpl>(std::move(list), new_size);
}

}  // namespace

// Returns null if an entry is null, not idempotent or of unknown size; the list is then destroyed
// with its entries. An empty list is accepted and gives a queue of size 0.
std::shared_ptr<DataQueue> DataQueue::CreateIdempotent(
    std::vector<std::unique_ptr<Entry>> list) {
  uint64_t size = 0;
  for (const auto& entry : list) {
    if (!entry || !entry->is_idempotent() || !entry->size().has_value())
      return nullptr;
    size += *entry->size();
  }
  return std::make_shared<DataQueueImpl>(std::move(list), size);
}

std::shared_ptr<DataQueue> DataQueue::Create(std::optional<uint64_t> cap) {
  return std::make_shared<DataQueueImpl>(cap);
}

// Takes the bytes of the view but detaches its whole buffer, so other views on that buffer become
// empty too. Buffers that cannot be detached are refused before anything is copied.
std::unique_ptr<DataQueue::Entry> DataQueue::CreateInMemoryEntryFromView(
    Local<ArrayBufferView> view) {
  Local<v8::ArrayBuffer> buffer = view->Buffer();
  if (!buffer->IsDetachable()) return nullptr;
  std::shared_ptr<BackingStore> store = TakeBytes(buffer, view->ByteOffset(),
                                                  view->ByteLength());
  if (!store) return nullptr;
  // Read before the call below, because std::move(store) could empty the pointer before another
  // argument in the same call is evaluated.
  uint64_t length = store->ByteLength();
  return CreateInMemoryEntryFromBackingStore(std::move(store), 0, length);
}

// The caller must pass a range that lies inside the buffer. A buffer that cannot be detached is
// copied and left as it is.
std::shared_ptr<BackingStore> DataQueue::TakeBytes(
    Local<v8::ArrayBuffer> buffer, size_t offset, size_t length) {
  // The engine frees a buffer's memory when it is detached, so the queue
  // keeps a copy and the script's buffer is emptied as if moved.
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  std::shared_ptr<BackingStore> copy = v8::ArrayBuffer::NewBackingStore(
      isolate, length, v8::BackingStoreInitializationMode::kUninitialized);
  // The copy has to come before Detach(), after which the buffer no longer gives access to its
  // bytes. It fills the uninitialized store completely.
  if (length > 0) {
    memcpy(copy->Data(), static_cast<uint8_t*>(buffer->Data()) + offset,
           length);
  }
  if (buffer->IsDetachable() &&
      buffer->Detach(Local<v8::Value>()).IsNothing()) {
    // When the engine refuses to detach, the copy is dropped, so the script's buffer stays the
    // only holder of the bytes.
    return nullptr;
  }
  return copy;
}

std::unique_ptr<DataQueue::Entry>
DataQueue::CreateInMemoryEntryFromBackingStore(
    std::shared_ptr<BackingStore> store, uint64_t offset, uint64_t length) {
  CHECK(store);
  if (offset + length > store->ByteLength()) return nullptr;
  return std::make_unique<InMemoryEntry>(std::move(store), offset, length);
}

// The queue must not be null, or the entry's constructor aborts.
std::unique_ptr<DataQueue::Entry> DataQueue::CreateDataQueueEntry(
    std::shared_ptr<DataQueue> queue) {
  return std::make_unique<DataQueueEntry>(std::move(queue));
}

void DataQueue::Initialize(Environment*, Local<v8::Object>) {}
void DataQueue::RegisterExternalReferences(ExternalReferenceRegistry*) {}

}  // namespace vorn
