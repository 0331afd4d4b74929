// The descriptor table: numbering, growth, rights, renumbering, and the
// guest's own copies of the standard streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tavrel_fixture.h"

// Tests the life of an instance and of its descriptor table, from options through opening, closing
// and renumbering to destruction. Some checks reach into the table itself: a successful lookup
// hands back the entry with its mutex held, and the caller has to unlock it, while a failed lookup
// leaves nothing to unlock. Rights are stored per descriptor and compared at lookup, which is how
// the calls refuse work. The remaining tests watch the process's own descriptors, to see that
// guest closes spare the host's streams and that destroying an instance gives back what it opened.
TEST(TavrelInstance, DefaultsAndOptions) {
  tavrel_options_t options;
  tavrel_options_init(&options);
  tavrel_t instance;
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  EXPECT_EQ(instance.fds->size, 3u);
  EXPECT_EQ(instance.argc, 0u);
  EXPECT_EQ(instance.envc, 0u);
  // An instance made from default options has no event loop attached.
  EXPECT_EQ(instance.loop, nullptr);
  tavrel_destroy(&instance);
  tavrel_destroy(&instance);  // harmless twice

  const char* argv[] = {"a", "bc"};
  const char* envp[] = {nullptr};
  options.argc = 2;
  options.argv = argv;
  options.envp = envp;
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  EXPECT_EQ(instance.argv_buf_size, 5u);
  // The strings share one buffer of 2 + 3 = 5 bytes, so the second begins right behind the first
  // one's terminator.
  EXPECT_EQ(instance.argv[1], instance.argv[0] + 2);
  EXPECT_EQ(instance.env_buf_size, 0u);
  tavrel_destroy(&instance);

  // Three slots are the minimum, one for each standard stream. 0 does not stand for a default;
  // that comes from tavrel_options_init.
  struct Row {
    uint32_t table_size;
    tavrel_errno_t expected;
  } rows[] = {{0, TAVREL_EINVAL}, {1, TAVREL_EINVAL}, {2, TAVREL_EINVAL}};
  for (const Row& row : rows) {
    tavrel_options_init(&options);
    options.fd_table_size = row.table_size;
    EXPECT_EQ(tavrel_init(&instance, &options), row.expected);
  }

  // 70000 is above 65535, the highest port number, and must be refused instead of being cut to 16
  // bits.
  tavrel_preopen_socket_t socket = {"127.0.0.1", 70000};
  tavrel_options_init(&options);
  options.preopen_socket_count = 1;
  options.preopen_sockets = &socket;
  EXPECT_EQ(tavrel_init(&instance, &options), TAVREL_EINVAL);
}

TEST(TavrelInstance, BadPreopensFailAndOwnNothing) {
  tavrel_options_t options;
  tavrel_options_init(&options);
  tavrel_preopen_t missing = {"/x", "/nonexistent/tavrel"};
  options.preopen_count = 1;
  options.preopens = &missing;
  tavrel_t instance;
  EXPECT_EQ(tavrel_init(&instance, &options), TAVREL_ENOENT);
  // A failed init leaves no table behind, so the struct can go straight into the next init without
  // a destroy in between.
  EXPECT_EQ(instance.fds, nullptr);
  // This path exists but is a regular file, which separates ENOTDIR from the ENOENT above.
  tavrel_preopen_t file = {"/x", "/etc/hostname"};
  options.preopens = &file;
  EXPECT_EQ(tavrel_init(&instance, &options), TAVREL_ENOTDIR);
}

TEST(TavrelInstance, PreopenedSocketBindFailureIsReported) {
  tavrel_options_t options;
  tavrel_options_init(&options);
  // An address the host does not have: the bind must fail the instance,
  // not leave a listener on another address.
  tavrel_preopen_socket_t socket = {"192.0.2.1", 0};
  options.preopen_socket_count = 1;
  options.preopen_sockets = &socket;
  tavrel_t instance;
  EXPECT_EQ(tavrel_init(&instance, &options), TAVREL_EADDRNOTAVAIL);
  // Text that does not parse as an address gives EINVAL, so the caller can tell it from a bind
  // that failed.
  tavrel_preopen_socket_t unparsable = {"not an address", 0};
  options.preopen_sockets = &unparsable;
  EXPECT_EQ(tavrel_init(&instance, &options), TAVREL_EINVAL);
}

TEST_F(TavrelTest, NumberingAndGrowth) {
  EXPECT_EQ(instance_.fds->size, 6u);  // three streams, then doubled
  tavrel_fd_wrap_t* entry;
  ASSERT_EQ(tavrel_fd_table_get(instance_.fds, 3, &entry, 0, 0), TAVREL_ESUCCESS);
  EXPECT_EQ(entry->preopen, 1);
  EXPECT_STREQ(entry->path, "/sandbox");
  // The lookup returned with this mutex locked. Left that way, the next call to take the lock on
  // descriptor 3 would hang.
  uv_mutex_unlock(&entry->mutex);
  EXPECT_EQ(tavrel_fd_table_get(instance_.fds, 99, &entry, 0, 0), TAVREL_EBADF);

  Write(In("f"), "data");
  tavrel_fd_t a, b, c;
  ASSERT_EQ(Open("f", &a), TAVREL_ESUCCESS);
  ASSERT_EQ(Open("f", &b), TAVREL_ESUCCESS);
  EXPECT_EQ(a, 4u);
  EXPECT_EQ(b, 5u);
  // The entry exists, but a regular file lacks the path_open right asked for. Nothing is unlocked
  // here, because the refused lookup does not keep the lock, and the close that follows relies on
  // that.
  EXPECT_EQ(tavrel_fd_table_get(instance_.fds, a, &entry, TAVREL_RIGHT_PATH_OPEN, 0),
            TAVREL_ENOTCAPABLE);
  ASSERT_EQ(tavrel_fd_close(&instance_, a), TAVREL_ESUCCESS);
  ASSERT_EQ(Open("f", &c), TAVREL_ESUCCESS);
  EXPECT_EQ(c, 4u);  // lowest free number again

  // Renumbering 5 onto 4 closes what 4 held and moves 5 there.
  ASSERT_EQ(tavrel_fd_renumber(&instance_, 5, 4), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_table_get(instance_.fds, 5, &entry, 0, 0), TAVREL_EBADF);
  ASSERT_EQ(tavrel_fd_table_get(instance_.fds, 4, &entry, 0, 0), TAVREL_ESUCCESS);
  // The entry's own id has to change along with its slot.
  EXPECT_EQ(entry->id, 4u);
  uv_mutex_unlock(&entry->mutex);
  // The target must be open already; renumbering does not claim an unused number.
  EXPECT_EQ(tavrel_fd_renumber(&instance_, 4, 9), TAVREL_EBADF);
}

TEST_F(TavrelTest, RightsFollowTheOpenMode) {
  Write(In("f"), "data");
  struct Row {
    tavrel_rights_t asked;
    bool has_read, has_write;
  } rows[] = {
      {TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_SEEK, true, false},
      {TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_SEEK, false, true},
      {TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_WRITE, true, true},
  };
  for (const Row& row : rows) {
    tavrel_fd_t fd;
    ASSERT_EQ(Open("f", &fd, 0, row.asked), TAVREL_ESUCCESS);
    tavrel_fdstat_t stat;
    ASSERT_EQ(tavrel_fd_fdstat_get(&instance_, fd, &stat), TAVREL_ESUCCESS);
    EXPECT_EQ(stat.fs_filetype, TAVREL_FILETYPE_REGULAR_FILE);
    EXPECT_EQ((stat.fs_rights_base & TAVREL_RIGHT_FD_READ) != 0, row.has_read);
    EXPECT_EQ((stat.fs_rights_base & TAVREL_RIGHT_FD_WRITE) != 0, row.has_write);
    // Nothing can be opened beneath a regular file, so it has no rights to pass on.
    EXPECT_EQ(stat.fs_rights_inheriting, 0u);
    tavrel_fd_close(&instance_, fd);
  }
  tavrel_fd_t fd;
  ASSERT_EQ(Open("f", &fd), TAVREL_ESUCCESS);
  // Rights only shrink.
  EXPECT_EQ(tavrel_fd_fdstat_set_rights(&instance_, fd, TAVREL_RIGHT_PATH_OPEN, 0),
            TAVREL_ENOTCAPABLE);
  ASSERT_EQ(tavrel_fd_fdstat_set_rights(&instance_, fd, TAVREL_RIGHT_FD_READ, 0),
            TAVREL_ESUCCESS);
  // The write right was given up one step earlier, and asking for it again fails even though the
  // descriptor once had it.
  EXPECT_EQ(tavrel_fd_fdstat_set_rights(&instance_, fd,
                                        TAVREL_RIGHT_FD_READ | TAVREL_RIGHT_FD_WRITE, 0),
            TAVREL_ENOTCAPABLE);
  char buf[4];
  tavrel_ciovec_t iov = {buf, 4};
  tavrel_size_t n;
  EXPECT_EQ(tavrel_fd_write(&instance_, fd, &iov, 1, &n), TAVREL_ENOTCAPABLE);
}

TEST_F(TavrelTest, ClosingGuestStreamsLeavesTheHostsOpen) {
  // F_GETFD succeeds on an open descriptor and returns -1 on a closed one, so it tests for
  // openness without touching the stream.
  int before = fcntl(1, F_GETFD);
  ASSERT_GE(before, 0);
  EXPECT_EQ(tavrel_fd_close(&instance_, 1), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_close(&instance_, 1), TAVREL_EBADF);
  tavrel_fd_t fd;
  Write(In("f"), "");
  ASSERT_EQ(Open("f", &fd), TAVREL_ESUCCESS);
  // Renumbering onto 2 closes the guest's stderr entry, a second way in which the host's stream
  // could be lost.
  EXPECT_EQ(tavrel_fd_renumber(&instance_, fd, 2), TAVREL_ESUCCESS);
  EXPECT_GE(fcntl(1, F_GETFD), 0);
  EXPECT_GE(fcntl(2, F_GETFD), 0);
}

TEST(TavrelInstance, DestroyClosesHostDescriptors) {
  char tmpl[] = "/tmp/tavrel-destroy-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // Counts the open descriptors below 1024 by probing each number, so a leak shows as a higher
  // count after the rounds.
  auto count_fds = [] {
    int n = 0;
    for (int fd = 0; fd < 1024; fd++) n += fcntl(fd, F_GETFD) >= 0;
    return n;
  };
  int before = count_fds();
  for (int round = 0; round < 3; round++) {
    tavrel_options_t options;
    tavrel_options_init(&options);
    tavrel_preopen_t preopen = {"/d", tmpl};
    options.preopen_count = 1;
    options.preopens = &preopen;
    tavrel_t instance;
    ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
    tavrel_fd_t fd;
    // The file is left open on purpose, so destroy has to close it as well as the preopened
    // directory. Later rounds find the file already there, which O_CREAT without O_EXCL accepts.
    ASSERT_EQ(tavrel_path_open(&instance, 3, 0, "f", 1, TAVREL_O_CREAT,
                               TAVREL_RIGHT_FD_WRITE, 0, 0, &fd),
              TAVREL_ESUCCESS);
    tavrel_destroy(&instance);
  }
  EXPECT_EQ(count_fds(), before);
  // The directory can be removed only once it is empty, so the file goes first.
  unlink((std::string(tmpl) + "/f").c_str());
  rmdir(tmpl);
}
