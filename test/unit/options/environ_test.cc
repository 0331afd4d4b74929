// Adding a .env store's variables to the process environment in one pass.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vorn_environ.h"

extern char** environ;

namespace vorn::test {
namespace {

using Entries = std::map<std::string, std::string>;

// Puts the environment back as it was, so other tests in this binary see
// the one they started with.
class Environ : public ::testing::Test {
 protected:
  void SetUp() override {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      saved_.emplace_back(*entry);
  }
  void TearDown() override {
    clearenv();
    // putenv() keeps the pointer: the copy stays for the binary's life.
    for (const std::string& entry : saved_) putenv(strdup(entry.c_str()));
  }

  static size_t Count() {
    size_t count = 0;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      ++count;
    return count;
  }

 private:
  std::vector<std::string> saved_;
};

TEST_F(Environ, AddsOnlyWhatIsMissing) {
  setenv("VORN_ENVIRON_SET", "before", 1);
  const Entries entries = {
      {"VORN_ENVIRON_SET", "file"},
      {"VORN_ENVIRON_NEW", "file value"},
      {"VORN_ENVIRON_EMPTY", ""},
      {"VORN_ENVIRON_NUL", std::string("cut\0off", 7)},
      // What setenv() refuses is left out.
      {"", "no name"},
      {"VORN=ENVIRON", "equals in the name"},
      {std::string("VORN_ENVIRON\0X", 14), "NUL in the name"},
  };
  size_t before = Count();
  EXPECT_EQ(AddMissingToEnviron(entries), 3u);
  EXPECT_EQ(Count(), before + 3);
  EXPECT_STREQ(getenv("VORN_ENVIRON_SET"), "before");
  EXPECT_STREQ(getenv("VORN_ENVIRON_NEW"), "file value");
  EXPECT_STREQ(getenv("VORN_ENVIRON_EMPTY"), "");
  EXPECT_STREQ(getenv("VORN_ENVIRON_NUL"), "cut");
  EXPECT_EQ(getenv("VORN"), nullptr);
  EXPECT_EQ(getenv("VORN_ENVIRON"), nullptr);

  // Nothing new: the environment stays as it is.
  EXPECT_EQ(AddMissingToEnviron(entries), 0u);
  EXPECT_EQ(Count(), before + 3);

  // The C library's own functions keep working on the new array.
  ASSERT_EQ(setenv("VORN_ENVIRON_LATER", "1", 0), 0);
  ASSERT_EQ(setenv("VORN_ENVIRON_NEW", "replaced", 1), 0);
  ASSERT_EQ(unsetenv("VORN_ENVIRON_EMPTY"), 0);
  EXPECT_STREQ(getenv("VORN_ENVIRON_LATER"), "1");
  EXPECT_STREQ(getenv("VORN_ENVIRON_NEW"), "replaced");
  EXPECT_EQ(getenv("VORN_ENVIRON_EMPTY"), nullptr);
  EXPECT_EQ(AddMissingToEnviron({{"VORN_ENVIRON_AGAIN", "2"}}), 1u);
  EXPECT_STREQ(getenv("VORN_ENVIRON_LATER"), "1");
  EXPECT_STREQ(getenv("VORN_ENVIRON_AGAIN"), "2");
}

// Two large sets, the second checked against the first: one setenv() per
// variable would compare about 10^11 names here and never finish within the
// test's time limit.
TEST_F(Environ, ManyVariablesInOnePass) {
  constexpr int kCount = 300000;
  Entries first;
  Entries second;
  for (int i = 0; i < kCount; ++i) {
    first.emplace("VORN_ENVIRON_A" + std::to_string(i), std::to_string(i));
    second.emplace("VORN_ENVIRON_A" + std::to_string(i), "other");
    second.emplace("VORN_ENVIRON_B" + std::to_string(i), std::to_string(-i));
  }
  size_t before = Count();
  EXPECT_EQ(AddMissingToEnviron(first), size_t{kCount});
  EXPECT_EQ(AddMissingToEnviron(second), size_t{kCount});
  EXPECT_EQ(Count(), before + 2 * kCount);
  EXPECT_STREQ(getenv("VORN_ENVIRON_A299999"), "299999");
  EXPECT_STREQ(getenv("VORN_ENVIRON_B7"), "-7");
}

}  // namespace
}  // namespace vorn::test
