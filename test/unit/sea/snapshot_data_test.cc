/*
 * Checks that snapshot data survives being written to a blob and read back, and that FromBlob
 * refuses a blob that is damaged or was made by a different runtime. Sample supplies one filled
 * record, ToBlob serializes it and FromBlob restores it or returns false with an error text. The
 * expected messages also fix the order of the checks: magic number first, then checksum, then
 * metadata.
 */
#include "vorn_snapshot_data.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace vorn {
namespace {

// Starts from the current metadata so that the blob is accepted by this same runtime. The other
// values are mostly non-default, so a field lost on the way would show up in the comparison; the
// quote and backslash in one name and the zero-length cache entry are edge cases for the encoding.
SnapshotData Sample() {
  SnapshotData data;
  data.metadata = SnapshotData::CurrentMetadata();
  data.metadata.type = SnapshotMetadata::Type::kFullyCustomized;
  data.metadata.flags = 1;
  data.v8_snapshot_blob_data = {'e', 'n', 'g', 'i', 'n', 'e'};
  data.isolate_data_info.primitive = {0, 1, 2};
  data.isolate_data_info.template_values = {{"t\"q\\", 0, 3}};
  data.env_info.async_hooks[1] = 1;
  data.env_info.native_execution_async_resources = {9};
  data.env_info.tick_info = 6;
  data.env_info.performance_state[2] = 9;
  data.env_info.principal_realm.builtins = {"fs", "path"};
  data.env_info.principal_realm.native_objects = {{"fs::BindingData", 6, 55}};
  data.env_info.principal_realm.context = 59;
  data.code_cache = {{"fs", {1, 2, 3}}, {"empty", {}}};
  return data;
}

// Borrows the bytes, so the vector must outlive the view and stay unchanged while it is in use.
std::string_view View(const std::vector<char>& bytes) {
  return {bytes.data(), bytes.size()};
}

TEST(SnapshotData, RoundTripsEveryRecord) {
  SnapshotData data = Sample();
  std::vector<char> blob = data.ToBlob();
  EXPECT_EQ(std::string(blob.data(), 4), std::string("\x19\xda\x43\x01", 4));
  SnapshotData back;
  std::string error;
  ASSERT_TRUE(SnapshotData::FromBlob(&back, View(blob), &error)) << error;
  EXPECT_EQ(back, data);
}

// Any changed, missing or added byte is caught by the checksum before a
// field is read.
TEST(SnapshotData, RefusesDamagedBlobs) {
  std::vector<char> blob = Sample().ToBlob();
  // Starts behind the four magic bytes, since damage there gives a different message. The step of
  // 7 visits offsets 4, 11, 18 and so on, which fall on changing positions within a word, and the
  // XOR flips a single bit each time.
  for (size_t at = 4; at < blob.size(); at += 7) {
    std::vector<char> damaged = blob;
    damaged[at] ^= 0x20;
    SnapshotData out;
    std::string error;
    EXPECT_FALSE(SnapshotData::FromBlob(&out, View(damaged), &error)) << at;
    EXPECT_EQ(error, "the start-up snapshot blob is damaged (checksum mismatch)");
  }
  // The second case differs from a real blob only in its first magic byte, 0x20 instead of 0x19,
  // so a blob of the other kind is named as such and not as damaged.
  struct Case {
    const char* name;
    std::vector<char> bytes;
    const char* error;
  } cases[] = {
      {"empty", {}, "the start-up snapshot blob does not begin with its magic number"},
      {"application blob magic", {'\x20', '\xda', '\x43', '\x01', 0, 0, 0, 0},
       "the start-up snapshot blob does not begin with its magic number"},
      {"cut short", std::vector<char>(blob.begin(), blob.end() - 9),
       "the start-up snapshot blob is damaged (checksum mismatch)"},
      {"one byte more", [&] { auto b = blob; b.push_back(0); return b; }(),
       "the start-up snapshot blob is damaged (checksum mismatch)"},
  };
  for (const Case& c : cases) {
    SnapshotData out;
    std::string error;
    EXPECT_FALSE(SnapshotData::FromBlob(&out, View(c.bytes), &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(SnapshotData, RefusesSnapshotsOfAnotherRuntime) {
  SnapshotMetadata current = SnapshotData::CurrentMetadata();
  // The second case changes architecture and platform together but expects only the architecture
  // message, which fixes the order of those two checks.
  struct Case {
    const char* name;
    void (*change)(SnapshotMetadata*);
    std::string error;
  } cases[] = {
      {"version", [](SnapshotMetadata* m) { m->vorn_version = "1.2.3"; },
       "Failed to load the startup snapshot because it was built with Vorn.js "
       "version 1.2.3 and the current Vorn.js version is v" +
           current.vorn_version + "."},
      {"architecture first after version",
       [](SnapshotMetadata* m) { m->vorn_arch = "arm"; m->vorn_platform = "x"; },
       "Failed to load the startup snapshot because it was built with "
       "architecture arm and the architecture is " + current.vorn_arch + "."},
      {"platform", [](SnapshotMetadata* m) { m->vorn_platform = "plan9"; },
       "Failed to load the startup snapshot because it was built with platform "
       "plan9 and the current platform is " + current.vorn_platform + "."},
  };
  for (const Case& c : cases) {
    SnapshotData data = Sample();
    c.change(&data.metadata);
    // The blob is written after the change, so its checksum is valid and the refusal must come
    // from comparing the metadata.
    std::vector<char> blob = data.ToBlob();
    SnapshotData out;
    std::string error;
    EXPECT_FALSE(SnapshotData::FromBlob(&out, View(blob), &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // Type and flags are not compared.
  SnapshotData other = Sample();
  other.metadata.type = SnapshotMetadata::Type::kDefault;
  other.metadata.flags = 0;
  std::string error;
  EXPECT_TRUE(other.Check(&error)) << error;
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The common CRC-32: blobs can be checked and repaired by any tool.
TEST(SnapshotData, ChecksumIsTheCommonCrc32) {
  // 0xCBF43926 is the usual check value of CRC-32 for these nine digits; another polynomial, bit
  // order or final inversion would give a different number.
  EXPECT_EQ(SnapshotCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(SnapshotCrc32(""), 0u);
}

}  // namespace
}  // namespace vorn
