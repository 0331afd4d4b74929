#include "tracing/trace_buffer.h"

#include <uv.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace tracing {
namespace {

// Collects what a flushed half hands on.
class RecordingSink : public TraceBufferSink {
 public:
  void AppendTraceEvent(TraceObject* event) override {
    names.push_back(event->name());
  }
  void Flush(bool blocking) override { flushes++; }

  std::vector<std::string> names;
  int flushes = 0;
};

const uint8_t kFlag = 1;
const char* const kNames[] = {"e0", "e1", "e2", "e3"};

TraceObject* AddNamed(TraceBuffer* buffer, const char* name,
                      uint64_t* handle) {
  TraceObject* event = buffer->AddTraceEvent(handle);
  if (event != nullptr) {
    event->Initialize('I', &kFlag, name, nullptr, 0, 0, 0, nullptr, nullptr,
                      nullptr, nullptr, 0, 0, 0);
  }
  return event;
}

class TraceBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    // The buffer's exit signal is answered by running the loop.
    uv_run(&loop_, UV_RUN_DEFAULT);
    ASSERT_EQ(uv_loop_close(&loop_), 0);
  }
  // Destroys a buffer while the loop runs on another thread.
  void Destroy(std::unique_ptr<VornTraceBuffer> buffer) {
    std::thread loop([this] { uv_run(&loop_, UV_RUN_DEFAULT); });
    buffer.reset();
    loop.join();
  }

  uv_loop_t loop_;
  RecordingSink sink_;
};

TEST_F(TraceBufferTest, HandlesNameHalfChunkAndSlot) {
  InternalTraceBuffer half(4, 1, &sink_);
  const uint64_t handle = half.MakeHandle(3, 77, 63);
  uint32_t id, seq;
  size_t chunk, index;
  half.ExtractHandle(handle, &id, &chunk, &seq, &index);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(chunk, 3u);
  EXPECT_EQ(seq, 77u);
  EXPECT_EQ(index, 63u);
  EXPECT_EQ(half.GetEventByHandle(0), nullptr);
}

TEST_F(TraceBufferTest, FillsOneHalfThenTheOtherThenDrops) {
  // One chunk per half: 64 events each.
  auto buffer = std::make_unique<VornTraceBuffer>(1, &sink_, &loop_);
  std::vector<uint64_t> handles;
  for (int i = 0; i < 128; i++) {
    uint64_t handle;
    ASSERT_NE(AddNamed(buffer.get(), kNames[i % 4], &handle), nullptr) << i;
    ASSERT_NE(handle, 0u);
    handles.push_back(handle);
  }
  // The second half is current: the first half's handles are not found.
  EXPECT_EQ(buffer->GetEventByHandle(handles[0]), nullptr);
  EXPECT_NE(buffer->GetEventByHandle(handles[127]), nullptr);
  uint64_t handle = 1;
  EXPECT_EQ(AddNamed(buffer.get(), "lost", &handle), nullptr);
  EXPECT_EQ(handle, 0u);

  // The trace thread's turn: both full halves are emptied, in order.
  uv_run(&loop_, UV_RUN_NOWAIT);
  ASSERT_EQ(sink_.names.size(), 128u);
  for (int i = 0; i < 128; i++) EXPECT_EQ(sink_.names[i], kNames[i % 4]);
  EXPECT_EQ(sink_.flushes, 2);
  // Recording resumes; an old handle names a reused chunk and finds nothing.
  ASSERT_NE(AddNamed(buffer.get(), "again", &handle), nullptr);
  EXPECT_EQ(buffer->GetEventByHandle(handles[127]), nullptr);
  EXPECT_NE(buffer->GetEventByHandle(handle), nullptr);
  Destroy(std::move(buffer));
}

TEST_F(TraceBufferTest, FlushOfEmptyHalvesStillFlushesTheAgentTwice) {
  auto buffer = std::make_unique<VornTraceBuffer>(2, &sink_, &loop_);
  EXPECT_TRUE(buffer->Flush());
  EXPECT_EQ(sink_.flushes, 2);
  EXPECT_TRUE(sink_.names.empty());
  Destroy(std::move(buffer));
}

TEST_F(TraceBufferTest, SlotsReservedButNotFilledAreSkipped) {
  auto buffer = std::make_unique<VornTraceBuffer>(2, &sink_, &loop_);
  uint64_t handle;
  AddNamed(buffer.get(), "a", &handle);
  ASSERT_NE(buffer->AddTraceEvent(&handle), nullptr);  // never filled
  AddNamed(buffer.get(), "b", &handle);
  buffer->Flush();
  EXPECT_EQ(sink_.names, (std::vector<std::string>{"a", "b"}));
  Destroy(std::move(buffer));
}

// Many threads racing for the last slots of a half: no slot is handed out
// past its last chunk; the losers get handle 0.
TEST_F(TraceBufferTest, ConcurrentAddersNeverOverrunAHalf) {
  InternalTraceBuffer half(2, 0, &sink_);
  std::atomic<int> stored{0}, dropped{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; i++) {
        uint64_t handle;
        TraceObject* event = half.AddTraceEvent(&handle);
        if (event == nullptr) {
          EXPECT_EQ(handle, 0u);
          dropped++;
        } else {
          event->Initialize('I', &kFlag, "x", nullptr, 0, 0, 0, nullptr,
                            nullptr, nullptr, nullptr, 0, 0, 0);
          stored++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stored.load(), 128);
  EXPECT_EQ(dropped.load(), 8 * 500 - 128);
  EXPECT_TRUE(half.IsFull());
  half.Flush(true);
  EXPECT_EQ(sink_.names.size(), 128u);
}

}  // namespace
}  // namespace tracing
}  // namespace vorn
