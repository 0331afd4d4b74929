// The copy under copyFile and cp: uv_fs_copyfile's checks, modes and clean-up,
// and an end where the source ends.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gtest/gtest.h"
#include "vorn_file_copy.h"

namespace {

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vorn-file-copy-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& content,
             mode_t mode = 0644) {
    std::ofstream(Path(name), std::ios::binary) << content;
    ASSERT_EQ(0, chmod(Path(name).c_str(), mode));
  }

  std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  mode_t Mode(const std::string& name) {
    struct stat st;
    EXPECT_EQ(0, stat(Path(name).c_str(), &st));
    return st.st_mode & 07777;
  }

  bool Exists(const std::string& name) {
    return access(Path(name).c_str(), F_OK) == 0;
  }

  int Copy(const std::string& from, const std::string& to, int flags = 0) {
    return vorn::fs::CopyFileBlocking(Path(from).c_str(), Path(to).c_str(),
                                      flags);
  }

  std::string dir_;
};

TEST_F(FileCopyTest, CopiesBytesAndMode) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7);
  Write("src", big, 0640);
  Write("longer", std::string(5 * 1024 * 1024, 'z'), 0600);
  for (int flags : {0, UV_FS_COPYFILE_FICLONE}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(0, Copy("src", "new", flags));
    EXPECT_EQ(big, Read(Path("new")));
    EXPECT_EQ(0640u, Mode("new"));
    ASSERT_EQ(0, Copy("src", "longer", flags));
    EXPECT_EQ(big, Read(Path("longer")));
    EXPECT_EQ(0640u, Mode("longer"));
    ASSERT_EQ(0, unlink(Path("new").c_str()));
  }
  Write("empty", "");
  ASSERT_EQ(0, Copy("empty", "longer"));
  EXPECT_EQ("", Read(Path("longer")));
}

TEST_F(FileCopyTest, RefusalsAndTheirCleanUp) {
  Write("src", "source");
  Write("dest", "kept");
  // Onto itself: nothing changes.
  EXPECT_EQ(0, Copy("src", "src"));
  EXPECT_EQ("source", Read(Path("src")));
  // An exclusive copy onto an existing file leaves it.
  EXPECT_EQ(UV_EEXIST, Copy("src", "dest", UV_FS_COPYFILE_EXCL));
  EXPECT_EQ("kept", Read(Path("dest")));
  EXPECT_EQ(0, Copy("src", "fresh", UV_FS_COPYFILE_EXCL));
  EXPECT_EQ("source", Read(Path("fresh")));
  // Nothing is created for a source that is not there.
  EXPECT_EQ(UV_ENOENT, Copy("missing", "none"));
  EXPECT_FALSE(Exists("none"));
  EXPECT_EQ(UV_ENOENT, Copy("src", "no-dir/x"));
  // A directory source fails, and leaves no destination.
  ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0755));
  EXPECT_EQ(UV_EISDIR, Copy("dir", "from-dir"));
  EXPECT_FALSE(Exists("from-dir"));
  EXPECT_EQ(UV_EISDIR, Copy("src", "dir"));
  // A forced clone either works or fails without a destination.
  int cloned = Copy("src", "clone", UV_FS_COPYFILE_FICLONE_FORCE);
  if (cloned == 0) {
    EXPECT_EQ("source", Read(Path("clone")));
  } else {
    EXPECT_TRUE(cloned == UV_ENOTSUP || cloned == UV_EXDEV ||
                cloned == UV_EINVAL || cloned == UV_ENOTTY)
        << uv_err_name(cloned);
    EXPECT_FALSE(Exists("clone"));
  }
}

// A sysfs file says it has 4096 bytes and holds a few: the copy ends with
// those few (the copy of old went on copying nothing for ever).
TEST_F(FileCopyTest, SourceShorterThanItsSize) {
  const char* source = "/sys/devices/system/cpu/online";
  struct stat st;
  std::string content = Read(source);
  if (stat(source, &st) != 0 || content.empty() ||
      static_cast<off_t>(content.size()) >= st.st_size) {
    GTEST_SKIP() << source << " is not there or holds what it says";
  }
  for (int flags : {0, UV_FS_COPYFILE_FICLONE}) {
    ASSERT_EQ(0,
              vorn::fs::CopyFileBlocking(source, Path("copy").c_str(), flags));
    EXPECT_EQ(content, Read(Path("copy")));
  }
}

}  // namespace
