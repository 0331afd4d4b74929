// The data queue: idempotent reads, slices, appends and caps, and the
// pull sequence each reader produces.
#include <cstring>
#include <string>
#include <vector>

#include "dataqueue/queue.h"
#include "env_fixture.h"

namespace {

using vorn::DataQueue;
namespace bob = vorn::bob;

// One delivery as the consumer saw it.
struct Delivery {
  int status;
  std::string bytes;
  bool operator==(const Delivery& other) const {
    return status == other.status && bytes == other.bytes;
  }
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
  return out << "{" << d.status << ", \"" << d.bytes << "\"}";
}

class DataQueueTest : public EnvironmentTest {
 protected:
  std::unique_ptr<DataQueue::Entry> Memory(const std::string& text,
                                           size_t offset = 0) {
    std::shared_ptr<v8::BackingStore> store =
        v8::ArrayBuffer::NewBackingStore(isolate(), text.size());
    if (!text.empty()) memcpy(store->Data(), text.data(), text.size());
    return DataQueue::CreateInMemoryEntryFromBackingStore(
        store, offset, text.size() - offset);
  }

  std::shared_ptr<DataQueue> Queue(std::vector<std::string> parts) {
    std::vector<std::unique_ptr<DataQueue::Entry>> list;
    for (const auto& part : parts) list.push_back(Memory(part));
    return DataQueue::CreateIdempotent(std::move(list));
  }

  // Pulls `reader` once; the delivery must come before Pull returns.
  Delivery PullOnce(DataQueue::Reader* reader) {
    Delivery seen{-1000, ""};
    reader->Pull(
        [&](int status, const DataQueue::Vec* vecs, uint64_t count,
            DataQueue::Done done) {
          seen.status = status;
          for (uint64_t i = 0; i < count; i++) {
            seen.bytes.append(reinterpret_cast<char*>(vecs[i].base),
                              vecs[i].len);
          }
          if (done) done(0);
        },
        0, nullptr, 0, 16);
    return seen;
  }

  // Everything a fresh reader yields up to the end, concatenated.
  std::string ReadAll(const std::shared_ptr<DataQueue>& queue) {
    std::shared_ptr<DataQueue::Reader> reader = queue->get_reader();
    std::string all;
    for (int i = 0; i < 100; i++) {
      Delivery d = PullOnce(reader.get());
      EXPECT_GE(d.status, 0);
      all += d.bytes;
      if (d.status == bob::STATUS_EOS) return all;
    }
    ADD_FAILURE() << "no end of stream";
    return all;
  }
};

TEST_F(DataQueueTest, EmptyQueueEndsAtOnce) {
  std::shared_ptr<DataQueue> queue = Queue({});
  ASSERT_TRUE(queue);
  EXPECT_EQ(0u, *queue->size());
  EXPECT_TRUE(queue->is_capped());
  auto reader = queue->get_reader();
  EXPECT_EQ((Delivery{bob::STATUS_EOS, ""}), PullOnce(reader.get()));
}

TEST_F(DataQueueTest, IdempotentRejectsNullAndUnsizedEntries) {
  std::vector<std::unique_ptr<DataQueue::Entry>> with_null;
  with_null.push_back(Memory("x"));
  with_null.push_back(nullptr);
  EXPECT_FALSE(DataQueue::CreateIdempotent(std::move(with_null)));

  std::shared_ptr<DataQueue> open = DataQueue::Create();
  open->append(Memory("x"));
  open->append(DataQueue::CreateDataQueueEntry(Queue({"y"})));
  // A non-idempotent inner queue is not an idempotent entry.
  std::vector<std::unique_ptr<DataQueue::Entry>> nested;
  nested.push_back(DataQueue::CreateDataQueueEntry(open));
  EXPECT_FALSE(DataQueue::CreateIdempotent(std::move(nested)));
}

TEST_F(DataQueueTest, TwoEntriesPullSequenceRepeatsForEveryReader) {
  std::shared_ptr<DataQueue> queue = Queue({"abc", "de"});
  const std::vector<Delivery> expected = {
      {bob::STATUS_CONTINUE, "abc"}, {bob::STATUS_CONTINUE, ""},
      {bob::STATUS_CONTINUE, "de"},  {bob::STATUS_EOS, ""},
      {bob::STATUS_EOS, ""},
  };
  for (int round = 0; round < 2; round++) {
    auto reader = queue->get_reader();
    for (const Delivery& want : expected) {
      EXPECT_EQ(want, PullOnce(reader.get())) << "round " << round;
    }
  }
}

TEST_F(DataQueueTest, SliceTable) {
  std::shared_ptr<DataQueue> queue = Queue({"0123", "456", "789"});
  struct Case {
    uint64_t start;
    std::optional<uint64_t> end;
    std::string bytes;
  } cases[] = {
      {0, 10, "0123456789"}, {5, 2, ""},      {2, 2, ""},
      {0, 1000, "0123456789"}, {4, std::nullopt, "456789"},
      {3, 8, "34567"},       {4, 7, "456"},   {7, 7, ""},
      {9, std::nullopt, "9"}, {100, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::shared_ptr<DataQueue> slice = queue->slice(c.start, c.end);
    ASSERT_TRUE(slice);
    EXPECT_EQ(c.bytes.size(), *slice->size()) << c.start;
    EXPECT_EQ(c.bytes, ReadAll(slice)) << c.start;
  }
  // Slices of slices, and a slice over a nested queue.
  EXPECT_EQ("456", ReadAll(queue->slice(2, 9)->slice(2, 5)));
  std::vector<std::unique_ptr<DataQueue::Entry>> list;
  list.push_back(DataQueue::CreateDataQueueEntry(queue));
  list.push_back(Memory("ab"));
  std::shared_ptr<DataQueue> outer = DataQueue::CreateIdempotent(std::move(list));
  EXPECT_EQ("89a", ReadAll(outer->slice(8, 11)));
  EXPECT_FALSE(DataQueue::Create()->slice(0, 1));
}

TEST_F(DataQueueTest, InMemorySliceWithOffsetKeepsTheTail) {
  std::unique_ptr<DataQueue::Entry> entry = Memory("xxhello", 2);
  EXPECT_EQ(5u, *entry->size());
  std::unique_ptr<DataQueue::Entry> tail = entry->slice(1);
  std::vector<std::unique_ptr<DataQueue::Entry>> list;
  list.push_back(std::move(tail));
  EXPECT_EQ("ello", ReadAll(DataQueue::CreateIdempotent(std::move(list))));
  EXPECT_EQ(0u, *entry->slice(5)->size());
}

TEST_F(DataQueueTest, AppendAndCap) {
  EXPECT_FALSE(Queue({"x"})->append(Memory("y")).has_value());

  std::shared_ptr<DataQueue> queue = DataQueue::Create(10);
  EXPECT_EQ(true, queue->append(Memory("12345678")));
  EXPECT_EQ(false, queue->append(Memory("abc")));
  EXPECT_EQ(true, queue->append(Memory("ab")));
  EXPECT_EQ(0u, *queue->maybeCapRemaining());

  std::shared_ptr<DataQueue> open = DataQueue::Create();
  open->cap(100);
  open->cap(200);
  EXPECT_EQ(100u, *open->maybeCapRemaining());
  EXPECT_EQ(false, open->append(Memory(std::string(150, 'z'))));

  // A cap below what the queue already holds leaves 0 remaining.
  std::shared_ptr<DataQueue> full = DataQueue::Create();
  full->append(Memory(std::string(150, 'z')));
  full->cap(100);
  EXPECT_EQ(0u, *full->maybeCapRemaining());
}

TEST_F(DataQueueTest, NonIdempotentReaderBlocksThenEnds) {
  std::shared_ptr<DataQueue> queue = DataQueue::Create();
  auto reader = queue->get_reader();
  ASSERT_TRUE(reader);
  EXPECT_FALSE(queue->get_reader());
  EXPECT_EQ((Delivery{bob::STATUS_BLOCK, ""}), PullOnce(reader.get()));
  queue->append(Memory("abc"));
  EXPECT_EQ((Delivery{bob::STATUS_CONTINUE, "abc"}), PullOnce(reader.get()));
  EXPECT_EQ((Delivery{bob::STATUS_BLOCK, ""}), PullOnce(reader.get()));
  queue->cap();
  EXPECT_EQ((Delivery{bob::STATUS_EOS, ""}), PullOnce(reader.get()));
  reader.reset();
  EXPECT_FALSE(queue->get_reader());  // still taken after the reader is gone
}

TEST_F(DataQueueTest, BackpressureListenersHearPullsAndBytes) {
  struct Listener : DataQueue::BackpressureListener {
    uint64_t consumed = 0;
    int pulls = 0;
    void BytesConsumed(uint64_t amount) override { consumed += amount; }
    void PullRequested() override { pulls++; }
  } listener;
  std::shared_ptr<DataQueue> queue = DataQueue::Create();
  queue->addBackpressureListener(&listener);
  queue->append(Memory("abcd"));
  auto reader = queue->get_reader();
  PullOnce(reader.get());
  PullOnce(reader.get());
  EXPECT_EQ(4u, listener.consumed);
  EXPECT_GE(listener.pulls, 2);
  queue->removeBackpressureListener(&listener);
}

}  // namespace
