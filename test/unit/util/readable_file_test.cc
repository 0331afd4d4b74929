// Whole-file reads of files a user names: which kinds each reader takes,
// and a FIFO read as any reader reads it, whenever its writer comes.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "vorn_readable_file.h"

namespace vorn {
namespace {

class ReadableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/vorn-readable-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    file_ = dir_ + "/file.txt";
    fifo_ = dir_ + "/fifo";
    int fd = open(file_.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "regular\n", 8), 8);
    close(fd);
    ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
  }
  void TearDown() override {
    unlink(file_.c_str());
    unlink(fifo_.c_str());
    rmdir(dir_.c_str());
  }

  // Writes `text` into the FIFO from another thread. Its open waits for a
  // reader, so the text comes after the reader's open.
  std::thread Writer(std::string text) {
    return std::thread([path = fifo_, text] {
      int fd = open(path.c_str(), O_WRONLY);
      if (fd < 0) return;
      if (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        static_cast<void>(written);
      }
      close(fd);
    });
  }

  std::string dir_;
  std::string file_;
  std::string fifo_;
};

TEST_F(ReadableFileTest, KindsEachReaderTakes) {
  struct Case {
    const char* path;
    FileKinds kinds;
    int expected;
  } cases[] = {
      {"/dev/zero", FileKinds::kRegularOrPipe, UV_EFTYPE},
      {"/dev/null", FileKinds::kRegular, UV_EFTYPE},
      {"/tmp", FileKinds::kRegularOrPipe, UV_EISDIR},
      {"/nonexistent/file", FileKinds::kRegularOrPipe, UV_ENOENT},
      // Refused before its open, which would wait for a writer.
      {fifo_.c_str(), FileKinds::kRegular, UV_EFTYPE},
  };
  for (const Case& c : cases) {
    std::string text = "left over";
    EXPECT_EQ(ReadReadableFile(c.path, c.kinds, 1024, &text), c.expected)
        << c.path;
    EXPECT_EQ(text, "") << c.path;
    EXPECT_EQ(OpenReadableFile(c.path, c.kinds), c.expected) << c.path;
  }
  for (FileKinds kinds : {FileKinds::kRegular, FileKinds::kRegularOrPipe}) {
    std::string text;
    EXPECT_EQ(ReadReadableFile(file_.c_str(), kinds, 1024, &text), 0);
    EXPECT_EQ(text, "regular\n");
    int fd = OpenReadableFile(file_.c_str(), kinds);
    ASSERT_GE(fd, 0);
    // Handed out blocking, as an ordinary open gives it.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
  }
}

TEST_F(ReadableFileTest, AFifoIsReadToItsEndOnceItsWriterComes) {
  for (const std::string& sent :
       {std::string("FOO=x\n"), std::string(), std::string(200000, 'y')}) {
    std::thread writer = Writer(sent);
    std::string text;
    EXPECT_EQ(ReadReadableFile(fifo_.c_str(), FileKinds::kRegularOrPipe,
                               1 << 20, &text),
              0);
    writer.join();
    EXPECT_EQ(text, sent);
  }
}

TEST_F(ReadableFileTest, TextsPastTheBoundAreRefused) {
  std::string text;
  EXPECT_EQ(ReadReadableFile(file_.c_str(), FileKinds::kRegular, 7, &text),
            UV_EFBIG);
  EXPECT_EQ(text, "");
  // Less than a pipe holds: the write is done before the reader gives up.
  std::thread writer = Writer(std::string(5000, 'z'));
  EXPECT_EQ(
      ReadReadableFile(fifo_.c_str(), FileKinds::kRegularOrPipe, 1000, &text),
      UV_EFBIG);
  writer.join();
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace vorn
