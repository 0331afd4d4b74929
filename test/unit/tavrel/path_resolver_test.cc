// Path resolution beneath the preopen's directory descriptor: what each
// guest path reaches, and every way out refused with ENOTCAPABLE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tavrel_fixture.h"

namespace {

// Builds a sandbox full of links that stay inside, lead out, loop long or lead nowhere, then
// checks what guest paths reach through it. Setup lays the tree with host calls; most tests then
// resolve paths from descriptor 3 and compare the errno, reading the content back where an open
// should succeed. The same escapes are tried through the various path calls, since each takes its
// own route to the resolver. Files placed beside the sandbox serve as bait and are read again
// afterwards to show they were not changed.
class TavrelResolverTest : public TavrelTest {
 protected:
  void SetUp() override {
    // The base setup must come first, because the helpers below need the sandbox directory to
    // exist.
    TavrelTest::SetUp();
    mkdir(In("a").c_str(), 0755);
    Write(In("a/b"), "ab");
    Write(In("y"), "y");
    Write(In("target"), "target");
    Link("target", "l");
    Link("../secret", "up");
    Link("/etc/passwd", "abs");
    // This target lies inside the sandbox, but its text is a host path, so the guest must be
    // refused all the same.
    Link(sandbox_ + "/target", "abs_inside");
    Link("a", "dirlink");
    Link("..", "outdir");
    // "a/../.." steps into "a", back out, and then one level above the sandbox, so the escape does
    // not show in the first component.
    Link("a/../..", "outdir2");
    Link("nothere", "dangling");
    // c1 -> c2 -> ... -> c31 -> target: 31 links; d1 ... d32 -> target: 32.
    for (int i = 1; i <= 31; i++)
      Link(i == 31 ? "target" : "c" + std::to_string(i + 1), "c" + std::to_string(i));
    for (int i = 1; i <= 32; i++)
      Link(i == 32 ? "target" : "d" + std::to_string(i + 1), "d" + std::to_string(i));
  }
  // Uses the host's symlink call, since the guest's own call refuses to create links that lead
  // out, such as "up" and "abs".
  void Link(const std::string& text, const std::string& name) {
    ASSERT_EQ(symlink(text.c_str(), In(name).c_str()), 0);
  }
  // Opens the guest path for reading and returns the errno; on success the
  // file's content goes to *content.
  tavrel_errno_t ReadThrough(const std::string& path, bool follow,
                             std::string* content) {
    tavrel_fd_t fd;
    tavrel_errno_t err =
        tavrel_path_open(&instance_, 3, follow ? TAVREL_LOOKUP_SYMLINK_FOLLOW : 0,
                         path.data(), path.size(), 0,
                         TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_SEEK, 0, 0, &fd);
    // On failure content stays untouched, so a caller should look at it only after success.
    if (err != TAVREL_ESUCCESS) return err;
    // 64 bytes are more than any file in this tree holds, so a single read gets the whole content.
    char buf[64];
    tavrel_iovec_t iov = {buf, sizeof(buf)};
    tavrel_size_t n = 0;
    EXPECT_EQ(tavrel_fd_read(&instance_, fd, &iov, 1, &n), TAVREL_ESUCCESS);
    content->assign(buf, n);
    tavrel_fd_close(&instance_, fd);
    return TAVREL_ESUCCESS;
  }
};

TEST_F(TavrelResolverTest, GuestPathsTable) {
  // The follow flag concerns the last component alone: "dirlink/b" passes through a link with the
  // flag off, while "l" then gives ELOOP. "../sandbox/y" would end up back inside but is refused
  // for leaving at all, and "../sandboxes/x" shares the sandbox's name as a prefix, which a plain
  // text comparison would let through.
  struct Row {
    const char* path;
    bool follow;
    tavrel_errno_t expected;
    const char* content;
  } rows[] = {
      {"a/b", false, TAVREL_ESUCCESS, "ab"},
      {"./a/../y", false, TAVREL_ESUCCESS, "y"},
      {"a//b", false, TAVREL_ESUCCESS, "ab"},
      {"l", true, TAVREL_ESUCCESS, "target"},
      {"l", false, TAVREL_ELOOP, nullptr},  // the link itself is not opened
      {"dirlink/b", false, TAVREL_ESUCCESS, "ab"},  // intermediate link inside
      {"c1", true, TAVREL_ESUCCESS, "target"},      // 31 links
      {"d1", true, TAVREL_ELOOP, nullptr},          // 32 links
      {"dangling", true, TAVREL_ENOENT, nullptr},
      {"missing/x", false, TAVREL_ENOENT, nullptr},
      {"y/x", false, TAVREL_ENOTDIR, nullptr},
      {"a/b/", false, TAVREL_ENOTDIR, nullptr},
      // Escapes.
      {"..", false, TAVREL_ENOTCAPABLE, nullptr},
      {"../secret", false, TAVREL_ENOTCAPABLE, nullptr},
      {"a/../../secret", false, TAVREL_ENOTCAPABLE, nullptr},
      {"/etc/passwd", false, TAVREL_ENOTCAPABLE, nullptr},
      {"../sandbox/y", false, TAVREL_ENOTCAPABLE, nullptr},
      {"../sandboxes/x", false, TAVREL_ENOTCAPABLE, nullptr},
      {"up", true, TAVREL_ENOTCAPABLE, nullptr},
      {"abs", true, TAVREL_ENOTCAPABLE, nullptr},
      {"abs_inside", true, TAVREL_ENOTCAPABLE, nullptr},
      {"outdir/secret", false, TAVREL_ENOTCAPABLE, nullptr},
      {"outdir2/secret", true, TAVREL_ENOTCAPABLE, nullptr},
      {"dirlink/../../secret", false, TAVREL_ENOTCAPABLE, nullptr},
  };
  for (const Row& row : rows) {
    std::string content;
    EXPECT_EQ(ReadThrough(row.path, row.follow, &content), row.expected)
        << row.path;
    // Rows that expect a failure have no content to compare.
    if (row.content != nullptr) {
      EXPECT_EQ(content, row.content) << row.path;
    }
  }
}

TEST_F(TavrelResolverTest, GuestPathBytes) {
  tavrel_filestat_t stat;
  // One terminator counted into the length is tolerated, as in "y\0" with length 2. A zero byte
  // with more text behind it is refused, because the host would stop reading the name there, and
  // so is an empty path.
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "y\0", 2, &stat),
            TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "y\0b", 3, &stat),
            TAVREL_EINVAL);
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "y", 0, &stat),
            TAVREL_EINVAL);
  // Only the first path_len bytes count.
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "yzzz", 1, &stat),
            TAVREL_ESUCCESS);
}

TEST_F(TavrelResolverTest, EveryPathCallRefusesEscapes) {
  const std::string out = "../secret";
  const char* p = out.data();
  uint32_t n = out.size();
  tavrel_filestat_t stat;
  char buf[16];
  tavrel_size_t used;
  EXPECT_EQ(tavrel_path_create_directory(&instance_, 3, "../newdir", 9), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, p, n, &stat), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 1, "up", 2, &stat), TAVREL_ENOTCAPABLE);
  // With no time flags set the call would change nothing, yet the path is still resolved and
  // refused.
  EXPECT_EQ(tavrel_path_filestat_set_times(&instance_, 3, 1, "up", 2, 0, 0, 0),
            TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_link(&instance_, 3, 0, p, n, 3, "hl", 2), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_link(&instance_, 3, 1, "up", 2, 3, "hl", 2), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_link(&instance_, 3, 0, "y", 1, 3, "../hl", 5), TAVREL_ENOTCAPABLE);
  // The path leaves through "outdir" and comes back by the sandbox's own name; passing outside is
  // already enough to fail.
  EXPECT_EQ(tavrel_path_readlink(&instance_, 3, "outdir/sandbox/up", 17, buf, 16, &used),
            TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_remove_directory(&instance_, 3, "../sandboxes", 12),
            TAVREL_ENOTCAPABLE);
  // Rename and link take two paths, so an escape is tried on the source and on the destination.
  EXPECT_EQ(tavrel_path_rename(&instance_, 3, p, n, 3, "stolen", 6), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_rename(&instance_, 3, "y", 1, 3, "../y", 4), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_unlink_file(&instance_, 3, p, n), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_unlink_file(&instance_, 3, "outdir/secret", 13), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_symlink(&instance_, "y", 1, 3, "../l2", 5), TAVREL_ENOTCAPABLE);
  // Here the new link's place is fine and its text is what fails: from the top level "../secret"
  // points outside. The next row hides the same target behind "a/..", so the text has to be
  // normalised before it is judged.
  EXPECT_EQ(tavrel_path_symlink(&instance_, "../secret", 9, 3, "l2", 2), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(tavrel_path_symlink(&instance_, "a/../../secret", 14, 3, "l2", 2),
            TAVREL_ENOTCAPABLE);
  // An absolute target gets EPERM, unlike the relative escapes above.
  EXPECT_EQ(tavrel_path_symlink(&instance_, "/etc", 4, 3, "l2", 2), TAVREL_EPERM);
  // A link one level down may point up one level.
  EXPECT_EQ(tavrel_path_symlink(&instance_, "../y", 4, 3, "a/l2", 4), TAVREL_ESUCCESS);
  // An errno alone would not show that a call had no effect, so the outside files and names are
  // looked at from the host.
  EXPECT_EQ(Read(root_ + "/secret"), "secret");
  EXPECT_EQ(Read(root_ + "/sandboxes/x"), "outside");
  EXPECT_NE(access((root_ + "/newdir").c_str(), F_OK), 0);
  EXPECT_NE(access((root_ + "/hl").c_str(), F_OK), 0);
}

// A swapped intermediate directory cannot lead out: the walk holds each
// directory it passed through as a descriptor.
TEST_F(TavrelResolverTest, DirectoryOpenedThroughPathOpenIsItsOwnSandbox) {
  tavrel_fd_t dir;
  ASSERT_EQ(tavrel_path_open(&instance_, 3, 0, "a", 1, TAVREL_O_DIRECTORY,
                             TAVREL_RIGHT_PATH_OPEN | TAVREL_RIGHT_FD_READDIR |
                                 TAVREL_RIGHT_PATH_FILESTAT_GET,
                             kFileRights, 0, &dir),
            TAVREL_ESUCCESS);
  tavrel_filestat_t stat;
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, dir, 0, "b", 1, &stat), TAVREL_ESUCCESS);
  // "y" is within reach of descriptor 3, but for this descriptor "a" is the root, so ".." already
  // leads out.
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, dir, 0, "../y", 4, &stat),
            TAVREL_ENOTCAPABLE);
  // Moving the directory away does not change what the descriptor sees.
  ASSERT_EQ(rename(In("a").c_str(), (root_ + "/moved").c_str()), 0);
  // "a" now lies outside the sandbox under another name. The lookup starts from the open directory
  // and not from a stored path, so "b" is still found.
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, dir, 0, "b", 1, &stat), TAVREL_ESUCCESS);
  rename((root_ + "/moved").c_str(), In("a").c_str());
}

TEST_F(TavrelResolverTest, PreopenMappedAsDot) {
  // The fixture has already made an instance, and it must be destroyed before Init builds another
  // in the same struct, or its descriptors would leak.
  tavrel_destroy(&instance_);
  // With "." as the guest's name for the preopen, the refusals must not depend on comparing
  // against an absolute prefix.
  Init(".");
  std::string content;
  EXPECT_EQ(ReadThrough("y", false, &content), TAVREL_ESUCCESS);
  EXPECT_EQ(ReadThrough("abs", true, &content), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(ReadThrough("../secret", false, &content), TAVREL_ENOTCAPABLE);
  EXPECT_EQ(ReadThrough("..", false, &content), TAVREL_ENOTCAPABLE);
}

TEST(TavrelNormalize, Table) {
  // The rewriting works on text alone. A ".." removes the component before it, is kept at the
  // front of a relative path ("a/../../b" gives "../b"), and is dropped at the root ("/../a" gives
  // "/a"). A trailing slash survives because it demands a directory, and a path that cancels out,
  // or an empty one, becomes ".".
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a/./b", "a/b"},   {"a/../b", "b"},      {"a/../../b", "../b"},
      {"../..", "../.."}, {"/../a", "/a"},      {"//a//b//", "/a/b/"},
      {"a/..", "."},      {"/a/b/../..", "/"},  {"./", "./"},
      {"/", "/"},         {"a/b/", "a/b/"},     {"", "."},
  };
  for (const Row& row : rows) {
    char out[64];
    ASSERT_EQ(tavrel__normalize_path(row.in, strlen(row.in), out, sizeof(out)),
              TAVREL_ESUCCESS)
        << row.in;
    EXPECT_STREQ(out, row.out) << row.in;
  }
  // "abc" cannot fit in 2 bytes, and the call reports that instead of returning a shortened path,
  // which could name a different file.
  char small[2];
  EXPECT_EQ(tavrel__normalize_path("abc", 3, small, sizeof(small)), TAVREL_ENOBUFS);
}

}  // namespace
