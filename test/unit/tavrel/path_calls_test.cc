// The path_* calls on a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tavrel_fixture.h"

// Runs the path calls against a temporary directory preopened as descriptor 3, checking results
// through guest stat calls and through the host's view of the same files. Paths are passed with an
// explicit length, and calls that can follow a final link take a flag for it, 1 to follow and 0 to
// act on the link itself. Each test grows a small tree step by step, so later expectations depend
// on what earlier calls created, moved or removed. Several checks narrow a directory's rights
// first and then expect ENOTCAPABLE for work that would otherwise succeed.
TEST_F(TavrelTest, CreateRenameLinkRemove) {
  ASSERT_EQ(tavrel_path_create_directory(&instance_, 3, "d", 1), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_create_directory(&instance_, 3, "d", 1), TAVREL_EEXIST);
  Write(In("d/f"), "x");
  EXPECT_EQ(tavrel_path_remove_directory(&instance_, 3, "d", 1), TAVREL_ENOTEMPTY);
  ASSERT_EQ(tavrel_path_rename(&instance_, 3, "d/f", 3, 3, "g", 1), TAVREL_ESUCCESS);
  EXPECT_EQ(Read(In("g")), "x");
  // A hard link adds a second name for the same file, which is why the link count below is 2 while
  // the size stays 1.
  ASSERT_EQ(tavrel_path_link(&instance_, 3, 0, "g", 1, 3, "d/h", 3), TAVREL_ESUCCESS);
  tavrel_filestat_t stat;
  ASSERT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "g", 1, &stat), TAVREL_ESUCCESS);
  EXPECT_EQ(stat.st_nlink, 2u);
  EXPECT_EQ(stat.st_size, 1u);
  ASSERT_EQ(tavrel_path_unlink_file(&instance_, 3, "d/h", 3), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_unlink_file(&instance_, 3, "d", 1), TAVREL_EISDIR);
  // This works now because "d/f" was moved out and "d/h" unlinked; with either still there it
  // would fail with ENOTEMPTY as before.
  ASSERT_EQ(tavrel_path_remove_directory(&instance_, 3, "d", 1), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_remove_directory(&instance_, 3, "d", 1), TAVREL_ENOENT);

  // Rights on the directory gate each call.
  tavrel_fd_t dir;
  // Opens the same directory again with path_open as its one base right. The second set of rights
  // is what files opened through it may receive, and it does not help the directory's own calls.
  ASSERT_EQ(tavrel_path_open(&instance_, 3, 0, ".", 1, TAVREL_O_DIRECTORY,
                             TAVREL_RIGHT_PATH_OPEN, kFileRights, 0, &dir),
            TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_create_directory(&instance_, dir, "e", 1), TAVREL_ENOTCAPABLE);
  // "g" does exist, so the refusal comes from the rights and not from the lookup.
  EXPECT_EQ(tavrel_path_unlink_file(&instance_, dir, "g", 1), TAVREL_ENOTCAPABLE);
}

TEST_F(TavrelTest, SymlinksAndReadlink) {
  ASSERT_EQ(tavrel_path_symlink(&instance_, "hello", 5, 3, "l", 1), TAVREL_ESUCCESS);
  char buf[6];
  tavrel_size_t used;
  // The text is 5 bytes long, yet a 5-byte buffer is too small: the call wants one byte more than
  // the text, though used does not count it.
  EXPECT_EQ(tavrel_path_readlink(&instance_, 3, "l", 1, buf, 5, &used), TAVREL_ENOBUFS);
  ASSERT_EQ(tavrel_path_readlink(&instance_, 3, "l", 1, buf, 6, &used), TAVREL_ESUCCESS);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(std::string(buf, used), "hello");
  tavrel_filestat_t stat;
  ASSERT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "l", 1, &stat), TAVREL_ESUCCESS);
  EXPECT_EQ(stat.st_filetype, TAVREL_FILETYPE_SYMBOLIC_LINK);
  // Following the link fails while its target does not exist; the same call works once "hello" has
  // been written.
  EXPECT_EQ(tavrel_path_filestat_get(&instance_, 3, 1, "l", 1, &stat), TAVREL_ENOENT);
  Write(In("hello"), "hi");
  ASSERT_EQ(tavrel_path_filestat_get(&instance_, 3, 1, "l", 1, &stat), TAVREL_ESUCCESS);
  EXPECT_EQ(stat.st_filetype, TAVREL_FILETYPE_REGULAR_FILE);
  // Creating through a followed dangling link lands inside the sandbox.
  ASSERT_EQ(tavrel_path_symlink(&instance_, "made", 4, 3, "m", 1), TAVREL_ESUCCESS);
  tavrel_fd_t fd;
  ASSERT_EQ(Open("m", &fd, TAVREL_O_CREAT), TAVREL_ESUCCESS);
  EXPECT_EQ(access(In("made").c_str(), F_OK), 0);
}

TEST_F(TavrelTest, PathOpenRules) {
  Write(In("f"), "data");
  tavrel_fd_t fd;
  EXPECT_EQ(Open("f", &fd, TAVREL_O_DIRECTORY), TAVREL_ENOTDIR);
  // A trailing slash demands a directory, so a regular file is refused even without O_DIRECTORY.
  EXPECT_EQ(Open("f/", &fd), TAVREL_ENOTDIR);
  EXPECT_EQ(Open("f", &fd, TAVREL_O_CREAT | TAVREL_O_EXCL), TAVREL_EEXIST);
  EXPECT_EQ(Open("nope", &fd), TAVREL_ENOENT);
  ASSERT_EQ(Open("f", &fd, TAVREL_O_TRUNC, TAVREL_RIGHT_FD_WRITE), TAVREL_ESUCCESS);
  EXPECT_EQ(Read(In("f")), "");

  // A directory whose inheriting rights lack fd_seek cannot hand out a
  // positioned writer.
  tavrel_fd_t dir;
  ASSERT_EQ(tavrel_path_open(&instance_, 3, 0, ".", 1, TAVREL_O_DIRECTORY,
                             TAVREL_RIGHT_PATH_OPEN,
                             TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_READ, 0, &dir),
            TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_path_open(&instance_, dir, 0, "f", 1, 0, TAVREL_RIGHT_FD_WRITE, 0,
                             0, &fd),
            TAVREL_ENOTCAPABLE);
  // An appending writer has no choice of position, so it does not need the fd_seek right and the
  // same open succeeds.
  EXPECT_EQ(tavrel_path_open(&instance_, dir, 0, "f", 1, 0, TAVREL_RIGHT_FD_WRITE, 0,
                             TAVREL_FDFLAG_APPEND, &fd),
            TAVREL_ESUCCESS);
  // Creation needs path_create_file on the directory.
  ASSERT_EQ(tavrel_fd_fdstat_set_rights(&instance_, 3, TAVREL_RIGHT_PATH_OPEN,
                                        kFileRights),
            TAVREL_ESUCCESS);
  // Rights cannot be regained, so narrowing descriptor 3 comes last in this test.
  EXPECT_EQ(Open("new", &fd, TAVREL_O_CREAT), TAVREL_ENOTCAPABLE);
}

TEST_F(TavrelTest, PathTimes) {
  Write(In("f"), "");
  // 99 is 64 + 32 + 2 + 1: it has bits above the defined flags and also asks for both a given and
  // the current access time.
  EXPECT_EQ(tavrel_path_filestat_set_times(&instance_, 3, 0, "f", 1, 0, 0, 99),
            TAVREL_EINVAL);
  // The access time argument of 0 is ignored, as its flag is not set.
  ASSERT_EQ(tavrel_path_filestat_set_times(&instance_, 3, 0, "f", 1, 0, 7000000000ULL,
                                           TAVREL_FILESTAT_SET_MTIM),
            TAVREL_ESUCCESS);
  tavrel_filestat_t stat;
  ASSERT_EQ(tavrel_path_filestat_get(&instance_, 3, 0, "f", 1, &stat), TAVREL_ESUCCESS);
  EXPECT_EQ(stat.st_mtim, 7000000000u);
}
