// The storage key of the localStorage file: an absolute, normalised path
// (links resolved where the path exists) as a file URL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "inspector/dom_storage_agent.h"

namespace {

namespace fs = std::filesystem;
using vorn::inspector::StorageAgent;

// Compares StorageKeyOf with keys worked out for a temporary tree that holds a real directory and
// a link to it. SetUp makes that tree the working directory, so the relative paths in the table
// resolve inside it; TearDown undoes this. The working directory belongs to the whole process.
class StorageKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vorn-storage-key-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Canonical because the temporary directory may itself lie behind a link, while the expected
    // keys hold resolved paths.
    dir_ = fs::canonical(pattern);
    fs::create_directories(dir_ / "real" / "data");
    fs::create_directory_symlink(dir_ / "real", dir_ / "link");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out of the tree before deleting it.
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path old_cwd_;
};

TEST_F(StorageKeyTest, Table) {
  const std::string base = "file://" + dir_.generic_string();
  const struct {
    const char* path;
    std::string key;
  } cases[] = {
      {"real/data/ls.db", base + "/real/data/ls.db"},
      {"./real/../real/data/./ls.db", base + "/real/data/ls.db"},
      {"link/data/ls.db", base + "/real/data/ls.db"},   // the link's target
      {"missing/dir/ls.db", base + "/missing/dir/ls.db"},
      {"missing/../x%y.db", base + "/x%25y.db"},
      {"a b.db", base + "/a%20b.db"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> key = StorageAgent::StorageKeyOf(c.path);
    ASSERT_TRUE(key.has_value()) << c.path;
    EXPECT_EQ(*key, c.key) << c.path;
  }
  // An empty path gives no key at all, rather than one for the working directory.
  EXPECT_FALSE(StorageAgent::StorageKeyOf("").has_value());
}

}  // namespace
