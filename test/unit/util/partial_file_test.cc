/*
 * Checks what happens to an output file after a failed or a finished write, using real files in a
 * fresh temporary directory per test. Removal gets both the open descriptor and the path, because
 * the name may meanwhile belong to another file; the tests cover the same file, a replaced one and
 * a pipe. Closing is checked to keep a file that was written whole.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "vorn_file_utils.h"

namespace vorn {
namespace {

class PartialFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char dir[] = "/tmp/vorn-partial-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/out.json";
  }
  // rmdir removes only an empty directory, so both possible names go first; unlinking one that
  // does not exist merely fails.
  void TearDown() override {
    unlink(path_.c_str());
    unlink((dir_ + "/other").c_str());
    rmdir(dir_.c_str());
  }
  // Returns the descriptor still open, with 8 bytes written; the test has to close it.
  int OpenWithText() {
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, "{\"half\":", 8), 8);
    return fd;
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(PartialFileTest, TheFileWrittenIsRemoved) {
  int fd = OpenWithText();
  RemovePartialFile(fd, path_.c_str());
  close(fd);
  EXPECT_FALSE(Exists(path_));
}

TEST_F(PartialFileTest, AFilePutAtTheNameMeanwhileStays) {
  int fd = OpenWithText();
  const std::string other = dir_ + "/other";
  // The descriptor follows the file to its new name, so afterwards descriptor and path refer to
  // different files.
  ASSERT_EQ(rename(path_.c_str(), other.c_str()), 0);
  int replacement = open(path_.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(replacement, 0);
  close(replacement);
  RemovePartialFile(fd, path_.c_str());
  close(fd);
  EXPECT_TRUE(Exists(path_));
  // What was written is emptied all the same.
  struct stat st;
  ASSERT_EQ(stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(PartialFileTest, WhatIsNoRegularFileIsLeftAlone) {
  // As /dev/full must be: removing it after a failed write would break the
  // machine when the runtime runs as root. A named pipe stands in for it.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  // Opening for both reading and writing keeps the open from waiting for a second process at the
  // other end of the pipe.
  int fd = open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  RemovePartialFile(fd, path_.c_str());
  EXPECT_EQ(CloseWrittenFile(fd, path_.c_str()), 0);
  EXPECT_TRUE(Exists(path_));
}

TEST_F(PartialFileTest, CloseWrittenFileKeepsAWholeFile) {
  int fd = OpenWithText();
  EXPECT_EQ(CloseWrittenFile(fd, path_.c_str()), 0);
  EXPECT_TRUE(Exists(path_));
}

}  // namespace
}  // namespace vorn
