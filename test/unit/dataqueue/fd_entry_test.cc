// The file-backed entry: chunking, slices, change detection by size and
// the whole modification time, and a descriptor that outlives its reader
// while a read is in flight.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dataqueue/queue.h"
#include "env_fixture.h"

namespace {

using vorn::DataQueue;
namespace bob = vorn::bob;

int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) count++;
  closedir(dir);
  return count;
}

class FdEntryTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    char tmpl[] = "/tmp/vorn-fd-entry-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    path_ = dir_ + "/data";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    EnvironmentTest::TearDown();
  }

  void Write(const std::string& content) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << content;
  }

  void SetModified(time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path_.c_str(), times, 0));
  }

  struct Result {
    std::vector<size_t> chunks;
    std::string bytes;
    int last_status = -1000;
  };

  // Pulls until end of stream or an error, running the loop between.
  Result ReadAll(DataQueue::Entry* entry) {
    Result result;
    std::shared_ptr<DataQueue::Reader> reader = entry->get_reader();
    if (!reader) return result;
    for (int i = 0; i < 1000; i++) {
      bool answered = false;
      reader->Pull(
          [&](int status, const DataQueue::Vec* vecs, uint64_t count,
              DataQueue::Done) {
            answered = true;
            result.last_status = status;
            for (uint64_t j = 0; j < count; j++) {
              result.chunks.push_back(vecs[j].len);
              result.bytes.append(reinterpret_cast<char*>(vecs[j].base),
                                  vecs[j].len);
            }
          },
          0, nullptr, 0, 16);
      while (!answered) uv_run(loop(), UV_RUN_ONCE);
      if (result.last_status != bob::STATUS_CONTINUE) break;
    }
    return result;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(FdEntryTest, EmptyFileEndsInsidePull) {
  Write("");
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  ASSERT_TRUE(entry);
  EXPECT_EQ(0u, *entry->size());
  auto reader = entry->get_reader();
  int seen = -1000;
  int returned = reader->Pull(
      [&](int status, const DataQueue::Vec*, uint64_t, DataQueue::Done) {
        seen = status;
      },
      0, nullptr, 0, 16);
  EXPECT_EQ(bob::STATUS_EOS, seen);
  EXPECT_EQ(bob::STATUS_WAIT, returned);
}

TEST_F(FdEntryTest, ReadsInChunksOf64KiB) {
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<char>(i * 7);
  Write(content);
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  Result result = ReadAll(entry.get());
  EXPECT_EQ((std::vector<size_t>{65536, 65536, 65536, 3392}), result.chunks);
  EXPECT_EQ(content, result.bytes);
  EXPECT_EQ(bob::STATUS_EOS, result.last_status);
}

TEST_F(FdEntryTest, SlicesNarrowTheRange) {
  std::string content;
  for (int i = 0; i < 100; i++) content += static_cast<char>('0' + i % 10);
  Write(content);
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  auto ten_to_twenty = entry->slice(10, 20);
  EXPECT_EQ(content.substr(10, 10), ReadAll(ten_to_twenty.get()).bytes);
  EXPECT_EQ(content.substr(15, 5), ReadAll(ten_to_twenty->slice(5, 10).get()).bytes);
  EXPECT_EQ(content.substr(10), ReadAll(entry->slice(10, 500).get()).bytes);
  EXPECT_EQ(90u, *entry->slice(10, 500)->size());
  EXPECT_EQ(0u, *ten_to_twenty->slice(50)->size());
}

TEST_F(FdEntryTest, MissingFileGivesNoEntry) {
  EXPECT_FALSE(DataQueue::CreateFdEntry(env_, dir_ + "/absent"));
}

// A rewrite that keeps the size and the nanoseconds of the modification
// time but not its seconds still counts as a change.
TEST_F(FdEntryTest, ChangeOfWholeSecondsIsNoticed) {
  Write("abcdef");
  SetModified(1000000, 500);
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  auto reader = entry->get_reader();
  ASSERT_TRUE(reader);
  Write("ABCDEF");
  SetModified(2000000, 500);
  int seen = -1000;
  reader->Pull([&](int status, const DataQueue::Vec*, uint64_t,
                   DataQueue::Done) { seen = status; },
               0, nullptr, 0, 16);
  EXPECT_EQ(UV_EINVAL, seen);
  // The reader has ended: later pulls end the stream.
  reader->Pull([&](int status, const DataQueue::Vec*, uint64_t,
                   DataQueue::Done) { seen = status; },
               0, nullptr, 0, 16);
  EXPECT_EQ(bob::STATUS_EOS, seen);
  // A new reader is refused too.
  EXPECT_FALSE(entry->get_reader());
}

TEST_F(FdEntryTest, GrownFileRefusesNewReaders) {
  Write("abc");
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  Write("abcd");
  EXPECT_FALSE(entry->get_reader());
}

TEST_F(FdEntryTest, QueuedPullsAreAnsweredInOrder) {
  std::string content(70000, 'q');
  content[65536] = 'Z';
  Write(content);
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  auto reader = entry->get_reader();
  std::vector<std::string> got;
  for (int i = 0; i < 2; i++) {
    reader->Pull(
        [&](int status, const DataQueue::Vec* vecs, uint64_t count,
            DataQueue::Done) {
          ASSERT_EQ(bob::STATUS_CONTINUE, status);
          got.emplace_back(reinterpret_cast<char*>(vecs[0].base), vecs[0].len);
        },
        0, nullptr, 0, 16);
  }
  while (got.size() < 2) uv_run(loop(), UV_RUN_ONCE);
  EXPECT_EQ(65536u, got[0].size());
  EXPECT_EQ(70000u - 65536u, got[1].size());
  EXPECT_EQ('Z', got[1][0]);
}

// Dropping a reader whose read is still on the thread pool answers its
// pull at once but keeps the descriptor open until the read has finished,
// so the number can never be reused under that read.
TEST_F(FdEntryTest, DescriptorOutlivesReaderWhileReadInFlight) {
  Write(std::string(1000, 'x'));
  auto entry = DataQueue::CreateFdEntry(env_, path_);
  int before = OpenDescriptorCount();
  auto reader = entry->get_reader();
  EXPECT_EQ(before + 1, OpenDescriptorCount());
  int seen = -1000;
  reader->Pull([&](int status, const DataQueue::Vec*, uint64_t,
                   DataQueue::Done) { seen = status; },
               0, nullptr, 0, 16);
  EXPECT_EQ(-1000, seen);  // the read is in flight
  reader.reset();
  EXPECT_EQ(bob::STATUS_EOS, seen);
  EXPECT_EQ(before + 1, OpenDescriptorCount());
  uv_run(loop(), UV_RUN_DEFAULT);
  EXPECT_EQ(before, OpenDescriptorCount());
}

}  // namespace
