// VORN_DEBUG_NATIVE parsing and the conditional debug writers.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "debug_utils-inl.h"
#include "gtest/gtest.h"

namespace {

using vorn::EnabledDebugList;
using vorn::NativeDebugCategory;

// Turns a list into names so that a mismatch prints readable text. It counts through the numeric
// values, which relies on the categories being numbered from 0 without gaps.
std::set<std::string> EnabledNames(const EnabledDebugList& list) {
  std::set<std::string> names;
  for (unsigned int i = 0; i < vorn::kNativeDebugCategoryCount; i++) {
    auto category = static_cast<NativeDebugCategory>(i);
    if (list.is_enabled(category))
      names.insert(vorn::NativeDebugCategoryName(category));
  }
  return names;
}

// Starts from a fresh list on each call, so categories enabled by one table row cannot leak into
// the next.
std::set<std::string> Parsed(const std::string& value) {
  EnabledDebugList list;
  list.Parse(value);
  return EnabledNames(list);
}

// The expected result for values with an empty item, built from the category count so that it
// grows with the enumeration.
std::set<std::string> All() {
  std::set<std::string> names;
  for (unsigned int i = 0; i < vorn::kNativeDebugCategoryCount; i++)
    names.insert(
        vorn::NativeDebugCategoryName(static_cast<NativeDebugCategory>(i)));
  return names;
}

// The numbers are written out to pin the order of the enumeration: a category inserted ahead of
// WASI would move it from 81 to 82 and fail here.
TEST(DebugCategoriesTest, NumberingMatchesTheProviderTypes) {
  EXPECT_STREQ(vorn::NativeDebugCategoryName(NativeDebugCategory::NONE),
               "NONE");
  EXPECT_EQ(static_cast<int>(NativeDebugCategory::VERIFYREQUEST), 67);
  EXPECT_EQ(static_cast<int>(NativeDebugCategory::BOOTSTRAP), 68);
  EXPECT_EQ(static_cast<int>(NativeDebugCategory::WASI), 81);
  EXPECT_EQ(static_cast<int>(NativeDebugCategory::QUIC), 89);
}

TEST(DebugCategoriesTest, ItemsMatchAsCaseInsensitiveSubstrings) {
  const std::set<std::string> http2 = {"HTTP2SESSION", "HTTP2STREAM",
                                       "HTTP2PING", "HTTP2SETTINGS"};
  // An item enables each category whose name contains it, so "snapshot" also reaches MKSNAPSHOT.
  // An empty item is contained in every name, which is why ",wasi" and "wasi,,tls" enable
  // everything, while the trailing comma of "wasi," adds no item. Spaces are not trimmed, so "
  // tls" matches nothing, and "*" is an ordinary character rather than a wildcard.
  struct Row {
    const char* value;
    std::set<std::string> expected;
  } rows[] = {
      {"", {}},
      {"http2", http2},
      {"HTTP2", http2},
      {"tls", {"TLSWRAP"}},
      {"worker",
       {"WORKER", "WORKERCPUPROFILE", "WORKERCPUUSAGE", "WORKERHEAPPROFILE",
        "WORKERHEAPSNAPSHOT", "WORKERHEAPSTATISTICS"}},
      {"quic",
       {"QUIC_ENDPOINT", "QUIC_LOGSTREAM", "QUIC_SESSION", "QUIC_STREAM",
        "QUIC_UDP", "QUIC"}},
      {"snapshot",
       {"HEAPSNAPSHOT", "WORKERHEAPSNAPSHOT", "MKSNAPSHOT", "SNAPSHOT_SERDES"}},
      {"wasi,", {"WASI"}},
      {"wasi,tls", {"WASI", "TLSWRAP"}},
      {" tls", {}},
      {"tls ", {}},
      {"*", {}},
      {"nomatch", {}},
      {"none", {"NONE"}},
      {",wasi", All()},
      {"wasi,,tls", All()},
      {",", All()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(Parsed(row.value), row.expected);
  }
  // Compares just the number of matches, so adding or removing a category with "request" in its
  // name means updating this count.
  EXPECT_EQ(Parsed("request").size(), 15u);
}

TEST(DebugCategoriesTest, ParseReadsTheVariable) {
  setenv("VORN_DEBUG_NATIVE", "sea,Bootstrap", 1);
  EnabledDebugList list;
  // The cast selects the overload that takes an Environment. With a null one the value comes from
  // the process's own environment, where setenv has just put it.
  list.Parse(static_cast<vorn::Environment*>(nullptr));
  EXPECT_EQ(EnabledNames(list), (std::set<std::string>{"SEA", "BOOTSTRAP"}));
  // The variable belongs to the whole process, so it is removed both for the second half of this
  // test and for tests that run later.
  unsetenv("VORN_DEBUG_NATIVE");
  EnabledDebugList unset;
  unset.Parse(static_cast<vorn::Environment*>(nullptr));
  EXPECT_TRUE(EnabledNames(unset).empty());
}

TEST(DebugPrintTest, WritesOnlyEnabledCategories) {
  EnabledDebugList list;
  list.set_enabled(NativeDebugCategory::WASI, true);
  testing::internal::CaptureStderr();
  vorn::DebugPrint(&list, NativeDebugCategory::SEA, "off %d\n", 1);
  // Without arguments the text is written as it stands, so "%d" and "%s" survive. The call after
  // it does have an argument and is formatted.
  vorn::DebugPrint(&list, NativeDebugCategory::WASI, "100%d %s\n");
  vorn::DebugPrint(&list, NativeDebugCategory::WASI, "fd %d\n", 4);
  vorn::DebugPrint(&list, NativeDebugCategory::WASI, std::string("str\n"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "100%d %s\nfd 4\nstr\n");
}

// The list is shared by the whole test binary. BOOTSTRAP is therefore switched off again at the
// end, or later tests would see its output and find the list not empty.
TEST(DebugPrintTest, ProcessWideListStartsEmpty) {
  testing::internal::CaptureStderr();
  vorn::per_process::DebugPrint(NativeDebugCategory::BOOTSTRAP, "x\n");
  vorn::per_process::enabled_debug_list.set_enabled(
      NativeDebugCategory::BOOTSTRAP, true);
  vorn::per_process::DebugPrint(NativeDebugCategory::BOOTSTRAP, "y %s\n", "z");
  vorn::per_process::enabled_debug_list.set_enabled(
      NativeDebugCategory::BOOTSTRAP, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "y z\n");
}

TEST(DebugPrintTest, WrapperLinesKeepThePercentInTheName) {
  using vorn::debug_internal::AsyncWrapDebugText;
  EXPECT_EQ(AsyncWrapDebugText("MessagePort(0:12)",
                               "Adding message to incoming queue"),
            "MessagePort(0:12) Adding message to incoming queue\n");
  // A "%" in the diagnostic name is text, with or without arguments.
  EXPECT_EQ(AsyncWrapDebugText("Http2Session %s(1)", "no args %d"),
            "Http2Session %s(1) no args %d\n");
  EXPECT_EQ(AsyncWrapDebugText("Http2Session %s(1)", "stream %d closed", 5),
            "Http2Session %s(1) stream 5 closed\n");
  // The "%d" in the name must not use up an argument: 7 belongs to "%llu" and 0 to the "%d" in the
  // message. If the name were part of the format, the values would shift by one.
  EXPECT_EQ(
      AsyncWrapDebugText("Worker(%d)", "Worker %llu called Exit(%d, %s, %s)",
                         7ul, 0, "a", "b"),
      "Worker(%d) Worker 7 called Exit(0, a, b)\n");
}

}  // namespace
