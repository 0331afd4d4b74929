// The start-up snapshot container: what built it, the engine's start-up
// bytes, the indices of the values the runtime restores, and the built-in
// scripts' code caches, as one blob. The engine cannot serialise a heap,
// so nothing here is ever handed to it as a heap image; the container is
// written, read and checked on its own. Its last four bytes are a CRC-32
// of everything before them: a damaged blob is refused before any field
// is read.
#ifndef SRC_VORN_SNAPSHOT_DATA_H_
#define SRC_VORN_SNAPSHOT_DATA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

struct PropInfo {
  static constexpr const char* kTypeName = "PropInfo";
  std::string name;
  uint32_t id = 0;
  uint64_t index = 0;
  bool operator==(const PropInfo&) const = default;
};

struct SnapshotMetadata {
  enum class Type : uint8_t { kDefault = 0, kFullyCustomized = 1 };
  Type type = Type::kDefault;
  std::string vorn_version;
  std::string vorn_arch;
  std::string vorn_platform;
  uint32_t flags = 0;
  bool operator==(const SnapshotMetadata&) const = default;
};

struct IsolateDataSerializeInfo {
  std::vector<uint64_t> primitive;
  std::vector<PropInfo> template_values;
  bool operator==(const IsolateDataSerializeInfo&) const = default;
};

struct RealmSerializeInfo {
  std::vector<std::string> builtins;
  std::vector<PropInfo> persistent_values;
  std::vector<PropInfo> native_objects;
  uint64_t context = 0;
  bool operator==(const RealmSerializeInfo&) const = default;
};

struct EnvSerializeInfo {
  // async_ids_stack, fields, async_id_fields, js_execution_async_resources
  uint64_t async_hooks[4] = {};
  std::vector<uint64_t> native_execution_async_resources;
  uint64_t tick_info = 0;
  uint64_t immediate_info = 0;
  uint64_t timeout_info = 0;
  uint64_t performance_state[3] = {};  // root, milestones, observers
  uint64_t exit_info = 0;
  uint64_t stream_base_state = 0;
  uint64_t should_abort_on_uncaught_toggle = 0;
  RealmSerializeInfo principal_realm;
  bool operator==(const EnvSerializeInfo&) const = default;
};

struct CodeCacheInfo {
  static constexpr const char* kTypeName = "builtins::CodeCacheInfo";
  std::string id;
  std::vector<uint8_t> data;
  bool operator==(const CodeCacheInfo&) const = default;
};

struct SnapshotData {
  static constexpr uint32_t kMagic = 0x0143da19;

  SnapshotMetadata metadata;
  std::vector<char> v8_snapshot_blob_data;
  IsolateDataSerializeInfo isolate_data_info;
  EnvSerializeInfo env_info;
  std::vector<CodeCacheInfo> code_cache;

  // Metadata of this runtime, for a snapshot it builds.
  static SnapshotMetadata CurrentMetadata();

  std::vector<char> ToBlob() const;
  // Fills *out from a blob; false with the reason in *error for a blob that
  // is damaged, malformed or from another runtime. Without with_code_cache
  // the code-cache entries are checked but not copied (start-up takes the
  // executable's own).
  static bool FromBlob(SnapshotData* out, std::string_view blob,
                       std::string* error, bool with_code_cache = true);
  // Whether this runtime's version, architecture and platform built it;
  // otherwise *error names the first difference.
  bool Check(std::string* error) const;
  bool operator==(const SnapshotData&) const = default;
};

uint32_t SnapshotCrc32(std::string_view bytes);

}  // namespace vorn

#endif  // SRC_VORN_SNAPSHOT_DATA_H_
