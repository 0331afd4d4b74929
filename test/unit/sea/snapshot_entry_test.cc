/*
 * Checks that a snapshot entry, a script's file name and source, survives encoding on its own and
 * inside a full snapshot blob, and that the decoder refuses cut or foreign bytes.
 */
#include "vorn_snapshot_entry.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace {

std::string_view View(const std::vector<char>& bytes) {
  return {bytes.data(), bytes.size()};
}

TEST(SnapshotEntry, RoundTripsThroughABlob) {
  // The explicit length 13 keeps the NUL inside the source, so the text must be stored by length
  // and not up to a terminator.
  SnapshotEntry entry{"/tmp/entry.js", std::string("let a = '\0';\n", 13)};
  for (bool without_cache : {false, true}) {
    SnapshotConfig config;
    config.builder_script = entry.filename;
    if (without_cache) config.flags = SnapshotConfig::kWithoutCodeCacheFlag;
    std::vector<char> blob = MakeSnapshotBlob(entry, config);
    SnapshotEntry back;
    std::string error;
    ASSERT_TRUE(ReadSnapshotBlob(View(blob), &back, &error)) << error;
    EXPECT_EQ(back.filename, entry.filename);
    EXPECT_EQ(back.source, entry.source);
  }
}

TEST(SnapshotEntry, DecodingRefusesWhatItCannotHold) {
  std::vector<char> good = EncodeSnapshotEntry({"ab", "src"});
  SnapshotEntry out;
  ASSERT_TRUE(DecodeSnapshotEntry(View(good), &out));
  EXPECT_EQ(out.filename, "ab");
  EXPECT_EQ(out.source, "src");

  // The magic takes 20 bytes and the name's length the next 8, so the name "ab" fills bytes 28 and
  // 29. Cutting at 24 halves the length, and cutting at 29 leaves one letter of two. With all bits
  // set the length is 2^64 - 1, and 28 plus that wraps round to 27, so a check that simply adds
  // the two would let it pass.
  std::string huge_length(View(good).substr(0, 20));
  huge_length += std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"other magic", "vorn-snapshot-entrX\n" + std::string(8, '\0')},
      {"no length", std::string(View(good).substr(0, 24))},
      {"length past the end", huge_length},
      {"name cut short", std::string(View(good).substr(0, 29))},
  };
  for (const Case& c : cases) {
    SnapshotEntry entry;
    EXPECT_FALSE(DecodeSnapshotEntry(c.bytes, &entry)) << c.name;
  }
  // An empty source is an entry that does nothing.
  std::vector<char> empty = EncodeSnapshotEntry({"x", ""});
  // out still holds "src" from the first decode, so this also shows that decoding replaces old
  // contents.
  ASSERT_TRUE(DecodeSnapshotEntry(View(empty), &out));
  EXPECT_EQ(out.source, "");
}

}  // namespace
}  // namespace vorn
