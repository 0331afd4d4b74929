// What a start-up snapshot of this runtime carries: the engine cannot
// write out a heap, so a snapshot holds the entry script that built it,
// and start-up runs that script again before the program's main function.
// This header stays free of the environment's types, so that both the
// container's code and the environment's can include it.
#ifndef SRC_VORN_SNAPSHOT_ENTRY_H_
#define SRC_VORN_SNAPSHOT_ENTRY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// How a snapshot is built: the flags (bit 0: without the built-in
// scripts' code cache) and, for a user's snapshot, the entry script's path.
struct SnapshotConfig {
  static constexpr uint32_t kWithoutCodeCacheFlag = 1 << 0;
  uint32_t flags = 0;
  std::optional<std::string> builder_script;
};

inline bool WithoutCodeCache(const SnapshotConfig& config) {
  return (config.flags & SnapshotConfig::kWithoutCodeCacheFlag) != 0;
}

// The entry script as the snapshot stores it: the path it was read from
// (its __filename when run again) and its source text.
struct SnapshotEntry {
  std::string filename;
  std::string source;
};

// Reads a --build-snapshot-config file; prints the problem and returns
// nothing when it cannot be used.
std::optional<SnapshotConfig> ReadSnapshotConfig(const std::string& path);
std::optional<SnapshotConfig> ParseSnapshotConfigText(std::string text,
                                                      const std::string& path);

// The entry in the form kept in the snapshot's engine-data field.
std::vector<char> EncodeSnapshotEntry(const SnapshotEntry& entry);
bool DecodeSnapshotEntry(std::string_view bytes, SnapshotEntry* out);

// A complete snapshot blob for the entry, built by this runtime: typed as
// a user's snapshot when the configuration names a builder script, and
// with the built-in scripts' code cache unless told to leave it out.
std::vector<char> MakeSnapshotBlob(const SnapshotEntry& entry,
                                   const SnapshotConfig& config);

// Writes the blob through a temporary file and a rename, so no reader ever
// sees half a snapshot; 0 or a negative errno.
int WriteSnapshotBlobFile(const std::string& path,
                          const std::vector<char>& blob);

// Checks a blob and takes its entry out; false with the reason in *error.
bool ReadSnapshotBlob(std::string_view blob, SnapshotEntry* out,
                      std::string* error);

// Reads and checks the snapshot file named by --snapshot-blob; prints why
// it cannot be used and returns false.
bool LoadSnapshotFile(const std::string& path, SnapshotEntry* out);

// Start-up's choice of snapshot: the one in the application's blob, else
// the --snapshot-blob file, else none (*out stays empty). False after a
// message when the chosen snapshot cannot be used.
bool LoadSnapshotData(std::optional<SnapshotEntry>* out);

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOT_ENTRY_H_
