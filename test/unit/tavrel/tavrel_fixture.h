// A temporary directory tree and a library instance with one preopen
// mapped as /sandbox on <tmp>/sandbox, beside things the guest must never
// reach: <tmp>/secret and <tmp>/sandboxes/x.
#ifndef TEST_UNIT_TAVREL_TAVREL_FIXTURE_H_
#define TEST_UNIT_TAVREL_TAVREL_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "internal.h"
#include "tavrel.h"

// Every right a directory can hand on (sockets' own excluded).
constexpr tavrel_rights_t kFileRights =
    TAVREL_RIGHTS_ALL & ~(TAVREL_RIGHT_SOCK_SHUTDOWN | TAVREL_RIGHT_SOCK_ACCEPT);

// Builds the tree and the instance anew for each test. Host paths come from In, guest paths go
// through Open, and Write and Read touch files directly on the host, past the library.
class TavrelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/tavrel-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    sandbox_ = root_ + "/sandbox";
    mkdir(sandbox_.c_str(), 0755);
    // Shares the prefix "/sandbox" with the real root, so a path check that compares only leading
    // characters would wrongly accept it.
    mkdir((root_ + "/sandboxes").c_str(), 0755);
    Write(root_ + "/sandboxes/x", "outside");
    Write(root_ + "/secret", "secret");
    Init(mapped_path_);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp can end it before Init succeeds; the flag keeps TearDown from
    // destroying an instance that was never set up.
    if (initialized_) tavrel_destroy(&instance_);
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  void Init(const char* mapped) {
    tavrel_options_t options;
    tavrel_options_init(&options);
    tavrel_preopen_t preopen = {mapped, sandbox_.c_str()};
    options.preopen_count = 1;
    options.preopens = &preopen;
    ASSERT_EQ(tavrel_init(&instance_, &options), TAVREL_ESUCCESS);
    initialized_ = true;
  }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  // A missing file reads as an empty string, just like an empty one.
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string In(const std::string& relative) const {
    return sandbox_ + "/" + relative;
  }

  // Resolves the path against descriptor 3, the single preopen after the three standard streams.
  // The rights argument narrows only the new descriptor's own rights; the inheriting set stays
  // kFileRights.
  tavrel_errno_t Open(const std::string& path, tavrel_fd_t* fd,
                      tavrel_oflags_t oflags = 0,
                      tavrel_rights_t rights = kFileRights,
                      tavrel_lookupflags_t lookup = TAVREL_LOOKUP_SYMLINK_FOLLOW) {
    return tavrel_path_open(&instance_, 3, lookup, path.data(), path.size(),
                            oflags, rights, kFileRights, 0, fd);
  }

  // Read by SetUp, so a derived fixture must change it before calling this SetUp.
  const char* mapped_path_ = "/sandbox";
  std::string root_, sandbox_;
  tavrel_t instance_;
  bool initialized_ = false;
};

#endif  // TEST_UNIT_TAVREL_TAVREL_FIXTURE_H_
