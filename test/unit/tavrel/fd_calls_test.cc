// The fd_*, args, environ, clock, random and process calls.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "tavrel_fixture.h"
#include "tavrel_serdes.h"

// Exercises the calls a guest makes on its arguments, environment, clocks, signals and
// descriptors, straight through the C interface. The plain tests build and destroy their own
// instance, while the fixture tests share a ready one whose descriptor 3 is the preopened sandbox
// directory. File tests write through the guest calls and look at the result from the host side,
// or the other way round. Within a test the steps build on one another: file size, position and
// timestamps carry over, so moving a step changes the numbers expected after it.
TEST(TavrelCalls, ArgsAndEnvironment) {
  tavrel_options_t options;
  tavrel_options_init(&options);
  const char* argv[] = {"a", "bc"};
  const char* envp[] = {"X=1", nullptr};
  options.argc = 2;
  options.argv = argv;
  options.envp = envp;
  tavrel_t instance;
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  tavrel_size_t count, size;
  ASSERT_EQ(tavrel_args_sizes_get(&instance, &count, &size), TAVREL_ESUCCESS);
  EXPECT_EQ(count, 2u);
  // Sizes count the terminators: "a" takes 2 bytes and "bc" takes 3.
  EXPECT_EQ(size, 5u);
  char buf[5];
  char* ptrs[2];
  // The call is given no buffer sizes, so the caller must provide at least what the sizes call
  // reported. The strings are packed back to back and the pointers lead into buf, the second one 2
  // bytes in.
  ASSERT_EQ(tavrel_args_get(&instance, ptrs, buf), TAVREL_ESUCCESS);
  EXPECT_EQ(memcmp(buf, "a\0bc\0", 5), 0);
  EXPECT_EQ(ptrs[0], buf);
  EXPECT_EQ(ptrs[1], buf + 2);
  ASSERT_EQ(tavrel_environ_sizes_get(&instance, &count, &size), TAVREL_ESUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(size, 4u);
  tavrel_destroy(&instance);

  // No entries: the guest's empty buffers are fine.
  tavrel_options_init(&options);
  // The same struct is initialised again, which is possible here because it was destroyed first.
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_args_get(&instance, nullptr, nullptr), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_environ_get(&instance, nullptr, nullptr), TAVREL_ESUCCESS);
  tavrel_destroy(&instance);
}

TEST(TavrelCalls, ClocksRandomSignals) {
  tavrel_options_t options;
  tavrel_options_init(&options);
  tavrel_t instance;
  ASSERT_EQ(tavrel_init(&instance, &options), TAVREL_ESUCCESS);
  tavrel_timestamp_t t;
  EXPECT_EQ(tavrel_clock_res_get(&instance, 1, &t), TAVREL_ESUCCESS);
  EXPECT_EQ(t, 1u);
  // Clock ids run from 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(tavrel_clock_res_get(&instance, 4, &t), TAVREL_EINVAL);
  for (tavrel_clockid_t id = 0; id < 4; id++)
    EXPECT_EQ(tavrel_clock_time_get(&instance, id, 12345, &t), TAVREL_ESUCCESS) << id;
  EXPECT_EQ(tavrel_clock_time_get(&instance, 4, 0, &t), TAVREL_EINVAL);
  tavrel_timestamp_t a, b;
  tavrel_clock_time_get(&instance, 1, 0, &a);
  tavrel_clock_time_get(&instance, 1, 0, &b);
  // Two readings may fall on the same nanosecond, so equality has to pass.
  EXPECT_LE(a, b);

  uint8_t bytes[64] = {};
  EXPECT_EQ(tavrel_random_get(&instance, bytes, sizeof(bytes)), TAVREL_ESUCCESS);
  int nonzero = 0;
  for (uint8_t byte : bytes) nonzero += byte != 0;
  // Single zero bytes are normal in random data. 64 of them in a row would have a chance of
  // 2^-512, so one nonzero byte is proof enough that the buffer was filled.
  EXPECT_GT(nonzero, 0);

  // Only the debugger's signal is refused; unsupported ones are ENOSYS
  // (KILL and STOP are raised too: test/e2e/test_wasi_peers.py).
  struct Row {
    tavrel_signal_t sig;
    tavrel_errno_t expected;
  } rows[] = {
      {TAVREL_SIGNONE, TAVREL_ENOSYS},
      {TAVREL_SIGPROF, TAVREL_ENOSYS},
      {31, TAVREL_ENOSYS},
      {TAVREL_SIGUSR1, TAVREL_EPERM},
  };
  for (const Row& row : rows)
    EXPECT_EQ(tavrel_proc_raise(&instance, row.sig), row.expected) << int(row.sig);
  // Signals the process handles are delivered, the job-control ones too.
  static volatile sig_atomic_t got = 0;
  const struct {
    tavrel_signal_t sig;
    int host;
  } delivered[] = {{TAVREL_SIGURG, SIGURG},
                   {TAVREL_SIGTSTP, SIGTSTP},
                   {TAVREL_SIGTTIN, SIGTTIN},
                   {TAVREL_SIGTTOU, SIGTTOU}};
  for (const auto& row : delivered) {
    // Without this reset, the delivery from an earlier row would satisfy the check for a signal
    // that was not delivered.
    got = 0;
    // The handler must be in place before the raise, since the default action of the three
    // terminal signals would stop the test process. The lambda captures nothing, so it converts to
    // a plain function pointer, and the flag it sets has to be static for that.
    auto previous = signal(row.host, [](int) { got = 1; });
    EXPECT_EQ(tavrel_proc_raise(&instance, row.sig), TAVREL_ESUCCESS)
        << int(row.sig);
    // The flag is read right after the call, so the handler must have run by the time the raise
    // returns.
    EXPECT_EQ(got, 1) << int(row.sig);
    // Puts the old handler back, so the test runner reacts to terminal signals as before.
    signal(row.host, previous);
  }
  EXPECT_EQ(tavrel_sched_yield(&instance), TAVREL_ESUCCESS);
  tavrel_destroy(&instance);
}

TEST_F(TavrelTest, ReadWriteSeek) {
  tavrel_fd_t fd;
  ASSERT_EQ(Open("f", &fd, TAVREL_O_CREAT), TAVREL_ESUCCESS);
  char one[] = "hello ", two[] = "world";
  // Two buffers go out in one call and n reports their sum, 6 + 5 = 11.
  tavrel_ciovec_t out[2] = {{one, 6}, {two, 5}};
  tavrel_size_t n;
  ASSERT_EQ(tavrel_fd_write(&instance_, fd, out, 2, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 11u);
  // The host sees the bytes while the guest descriptor is still open, so written data may not wait
  // in a buffer until close.
  EXPECT_EQ(Read(In("f")), "hello world");
  tavrel_filesize_t pos;
  ASSERT_EQ(tavrel_fd_tell(&instance_, fd, &pos), TAVREL_ESUCCESS);
  EXPECT_EQ(pos, 11u);
  EXPECT_EQ(tavrel_fd_seek(&instance_, fd, 0, 3, &pos), TAVREL_EINVAL);
  // 5 bytes back from the end at 11 gives position 6, the start of "world".
  ASSERT_EQ(tavrel_fd_seek(&instance_, fd, -5, TAVREL_WHENCE_END, &pos), TAVREL_ESUCCESS);
  EXPECT_EQ(pos, 6u);
  char buf[16] = {};
  tavrel_iovec_t in = {buf, sizeof(buf)};
  // The buffer holds 16 bytes but 5 are left in the file. A short read is a success and n carries
  // the count.
  ASSERT_EQ(tavrel_fd_read(&instance_, fd, &in, 1, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(std::string(buf, n), "world");
  // Reads from offset 2 while the file position stands at 11, so the result shows that the given
  // offset is used, not the position.
  ASSERT_EQ(tavrel_fd_pread(&instance_, fd, &in, 1, 2, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(std::string(buf, n), "llo world");
  // 2^63 is one more than a signed 64-bit file offset can hold, so it must be refused and not turn
  // negative.
  EXPECT_EQ(tavrel_fd_pread(&instance_, fd, &in, 1, 1ULL << 63, &n), TAVREL_EINVAL);
  ASSERT_EQ(tavrel_fd_pread(&instance_, fd, nullptr, 0, 0, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(n, 0u);
  tavrel_ciovec_t patch = {"J", 1};
  ASSERT_EQ(tavrel_fd_pwrite(&instance_, fd, &patch, 1, 6, &n), TAVREL_ESUCCESS);
  EXPECT_EQ(Read(In("f")), "hello Jorld");

  // Cutting the file to 5 and then allocating 10 bytes from offset 10 grows it to 10 + 10 = 20.
  // The later allocation of bytes 0 to 4 lies inside the file and must not shrink it.
  ASSERT_EQ(tavrel_fd_filestat_set_size(&instance_, fd, 5), TAVREL_ESUCCESS);
  ASSERT_EQ(tavrel_fd_allocate(&instance_, fd, 10, 10), TAVREL_ESUCCESS);
  tavrel_filestat_t stat;
  ASSERT_EQ(tavrel_fd_filestat_get(&instance_, fd, &stat), TAVREL_ESUCCESS);
  EXPECT_EQ(stat.st_size, 20u);
  EXPECT_EQ(stat.st_filetype, TAVREL_FILETYPE_REGULAR_FILE);
  ASSERT_EQ(tavrel_fd_allocate(&instance_, fd, 0, 4), TAVREL_ESUCCESS);
  tavrel_fd_filestat_get(&instance_, fd, &stat);
  EXPECT_EQ(stat.st_size, 20u);

  // Times: 1.9 s applies as 1 s; contradictory flags are refused.
  ASSERT_EQ(tavrel_fd_filestat_set_times(&instance_, fd, 1900000000, 1900000000,
                                         TAVREL_FILESTAT_SET_ATIM | TAVREL_FILESTAT_SET_MTIM),
            TAVREL_ESUCCESS);
  tavrel_fd_filestat_get(&instance_, fd, &stat);
  EXPECT_EQ(stat.st_mtim, 1000000000u);
  EXPECT_EQ(tavrel_fd_filestat_set_times(&instance_, fd, 0, 0,
                                         TAVREL_FILESTAT_SET_ATIM | TAVREL_FILESTAT_SET_ATIM_NOW),
            TAVREL_EINVAL);
  // 16 is the first bit above the four defined time flags.
  EXPECT_EQ(tavrel_fd_filestat_set_times(&instance_, fd, 0, 0, 16), TAVREL_EINVAL);
  // The access time passed is 0, but its flag is not set, so the 1 s stored earlier must survive.
  ASSERT_EQ(tavrel_fd_filestat_set_times(&instance_, fd, 0, 5000000000ULL,
                                         TAVREL_FILESTAT_SET_MTIM),
            TAVREL_ESUCCESS);
  tavrel_fd_filestat_get(&instance_, fd, &stat);
  EXPECT_EQ(stat.st_mtim, 5000000000u);
  EXPECT_EQ(stat.st_atim, 1000000000u);  // kept

  EXPECT_EQ(tavrel_fd_advise(&instance_, fd, 0, 0, 6), TAVREL_EINVAL);
  EXPECT_EQ(tavrel_fd_advise(&instance_, fd, 0, 0, 3), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_advise(&instance_, 3, 0, 0, 0), TAVREL_EBADF);  // a directory
  EXPECT_EQ(tavrel_fd_datasync(&instance_, fd), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_sync(&instance_, fd), TAVREL_ESUCCESS);

  ASSERT_EQ(tavrel_fd_fdstat_set_flags(&instance_, fd, TAVREL_FDFLAG_APPEND), TAVREL_ESUCCESS);
  tavrel_fdstat_t fdstat;
  ASSERT_EQ(tavrel_fd_fdstat_get(&instance_, fd, &fdstat), TAVREL_ESUCCESS);
  EXPECT_EQ(fdstat.fs_flags, TAVREL_FDFLAG_APPEND);
  EXPECT_EQ(tavrel_fd_close(&instance_, fd), TAVREL_ESUCCESS);
  EXPECT_EQ(tavrel_fd_read(&instance_, fd, &in, 1, &n), TAVREL_EBADF);
}

TEST_F(TavrelTest, Prestat) {
  tavrel_prestat_t prestat;
  ASSERT_EQ(tavrel_fd_prestat_get(&instance_, 3, &prestat), TAVREL_ESUCCESS);
  EXPECT_EQ(prestat.pr_type, TAVREL_PREOPENTYPE_DIR);
  // The length counts "/sandbox" without a terminator.
  EXPECT_EQ(prestat.pr_name_len, 8u);
  // Descriptor 0 is open but is no preopen. That gives EINVAL here, while asking for its directory
  // name below gives EBADF.
  EXPECT_EQ(tavrel_fd_prestat_get(&instance_, 0, &prestat), TAVREL_EINVAL);
  EXPECT_EQ(tavrel_fd_prestat_get(&instance_, 4, &prestat), TAVREL_EBADF);
  char name[8];
  EXPECT_EQ(tavrel_fd_prestat_dir_name(&instance_, 0, name, 8), TAVREL_EBADF);
  // A name that does not fit is an error, not a shortened copy.
  EXPECT_EQ(tavrel_fd_prestat_dir_name(&instance_, 3, name, 7), TAVREL_ENOBUFS);
  ASSERT_EQ(tavrel_fd_prestat_dir_name(&instance_, 3, name, 8), TAVREL_ESUCCESS);
  EXPECT_EQ(std::string(name, 8), "/sandbox");
}

TEST_F(TavrelTest, Readdir) {
  Write(In("alpha"), "");
  mkdir(In("beta").c_str(), 0755);
  std::vector<uint8_t> buf(1024);
  tavrel_size_t used;
  ASSERT_EQ(tavrel_fd_readdir(&instance_, 3, buf.data(), buf.size(), 0, &used),
            TAVREL_ESUCCESS);
  // An entry is a 24-byte header followed by the bare name, so "alpha" and "beta" take 48 + 9 = 57
  // bytes. The total also shows that "." and ".." are not listed.
  EXPECT_EQ(used, 2 * 24u + 5 + 4);
  std::vector<std::string> names;
  // The host decides the order of entries, so the type is checked against the name found. The step
  // of 24 plus the name length must match the writer's layout exactly, as nothing separates two
  // entries.
  for (size_t off = 0; off < used;) {
    tavrel_dirent_t d;
    tavrel_serdes_read_dirent_t(buf.data(), off, &d);
    names.emplace_back(reinterpret_cast<char*>(buf.data()) + off + 24, d.d_namlen);
    // d_next is the cookie to resume from after this entry: 1 after the first, 2 after the second.
    EXPECT_EQ(d.d_next, names.size());
    EXPECT_EQ(d.d_type, names.back() == "beta" ? TAVREL_FILETYPE_DIRECTORY
                                               : TAVREL_FILETYPE_REGULAR_FILE);
    off += 24 + d.d_namlen;
  }
  ASSERT_EQ(names.size(), 2u);
  // Too small for one header: full buffer, nothing written.
  buf.assign(buf.size(), 0xEE);
  ASSERT_EQ(tavrel_fd_readdir(&instance_, 3, buf.data(), 23, 0, &used), TAVREL_ESUCCESS);
  // A used count equal to the buffer length tells the guest that the listing was cut off, even
  // though no entry could be stored.
  EXPECT_EQ(used, 23u);
  EXPECT_EQ(buf[0], 0xEE);
  // One header and part of the name.
  ASSERT_EQ(tavrel_fd_readdir(&instance_, 3, buf.data(), 27, 0, &used), TAVREL_ESUCCESS);
  // 24 bytes of header leave room for 3 bytes of a name, and both names are longer than that.
  EXPECT_EQ(used, 27u);
  // The cookie skips entries; past the end nothing is left.
  ASSERT_EQ(tavrel_fd_readdir(&instance_, 3, buf.data(), buf.size(), 1, &used),
            TAVREL_ESUCCESS);
  EXPECT_EQ(used, 24u + names[1].size());
  ASSERT_EQ(tavrel_fd_readdir(&instance_, 3, buf.data(), buf.size(), 9, &used),
            TAVREL_ESUCCESS);
  EXPECT_EQ(used, 0u);
  Write(In("f"), "");
  tavrel_fd_t file;
  ASSERT_EQ(Open("f", &file), TAVREL_ESUCCESS);
  // The rights of the descriptor are checked first, so a regular file fails with ENOTCAPABLE and
  // not ENOTDIR.
  EXPECT_EQ(tavrel_fd_readdir(&instance_, file, buf.data(), buf.size(), 0, &used),
            TAVREL_ENOTCAPABLE);
}
