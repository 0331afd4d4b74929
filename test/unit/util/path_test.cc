/*
 * Checks path handling that works on text alone: folding "." and ".." segments, resolving a list
 * of paths against a given current directory, and recognising absolute paths. The directory is
 * passed in as a string, so the expected results do not depend on where the tests run.
 */
#include "path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// The flag decides what happens to a ".." with nothing left to cancel: it is kept when true and
// dropped when false. In "../a/../../b" the "a" cancels one of them, leaving "../../b". Names such
// as "..." and ".a" are ordinary segments, and the result has no slash at either end.
TEST(PathNormalizeString, FoldsSegmentsTable) {
  struct Case {
    std::string input;
    bool allow_above_root;
    std::string expected;
  } cases[] = {
      {"/foo/bar//baz/asdf/quux/..", false, "foo/bar/baz/asdf"},
      {"a/../..", true, ".."},
      {"a/../..", false, ""},
      {"../../x", true, "../../x"},
      {"../../x", false, "x"},
      {"x/y/../../..", true, ".."},
      {"./../.", true, ".."},
      {"a/..", true, ""},
      {"a/..", false, ""},
      {"./", true, ""},
      {"./", false, ""},
      {"", true, ""},
      {"", false, ""},
      {"a/.../b", true, "a/.../b"},
      {"a/.../b", false, "a/.../b"},
      {".a/b", false, ".a/b"},
      {"a..b/c.", false, "a..b/c."},
      {"//a//b//", true, "a/b"},
      {"//a//b//", false, "a/b"},
      {"../a/../../b", true, "../../b"},
      {"ab/cd/../../../x/..", true, ".."},
      {"long/segment/name/..", false, "long/segment"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeString(c.input, c.allow_above_root, "/"), c.expected)
        << c.input << (c.allow_above_root ? " (above root)" : "");
  }
}

// An absolute path discards what stands before it, so "a", "/b", "c" gives "/b/c". Empty entries
// add nothing, and climbing above the root stops at "/".
TEST(PathResolve, AgainstCurrentDirectoryTable) {
  struct Case {
    std::vector<std::string_view> paths;
    std::string expected;
  } cases[] = {
      {{}, "/home/u"},
      {{"a", "b"}, "/home/u/a/b"},
      {{"/x", "y/../z"}, "/x/z"},
      {{"a", "/b", "c"}, "/b/c"},
      {{"", ""}, "/home/u"},
      {{"/"}, "/"},
      {{"/a/b/"}, "/a/b"},
      {{"../../../.."}, "/"},
      {{"./x/./y/"}, "/home/u/x/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathResolveFromCwd("/home/u", c.paths), c.expected);
  }
}

// With a relative base there is no root to stop at: "../.." cancels "bin" and leaves "..", while a
// single ".." cancels it exactly and gives "." rather than an empty string.
TEST(PathResolve, RelativeCurrentDirectoryGivesRelativeResult) {
  EXPECT_EQ(PathResolveFromCwd("", {}), ".");
  EXPECT_EQ(PathResolveFromCwd("bin", {"x"}), "bin/x");
  EXPECT_EQ(PathResolveFromCwd("bin", {"../.."}), "..");
  EXPECT_EQ(PathResolveFromCwd("bin", {".."}), ".");
}

TEST(PathIsAbsoluteFilePath, OnlySlashAndFileUrlPrefixes) {
  struct Case {
    std::string_view path;
    bool expected;
  } cases[] = {
      {"file://", true},   {"file:///x", true}, {"/", true},
      {"/a/b", true},      {"file:/", false},   {"file:/x", false},
      {"./x", false},      {"", false},         {"x/y", false},
      {"FILE:///x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAbsoluteFilePath(c.path), c.expected) << c.path;
  }
}

}  // namespace
}  // namespace vorn
