/*
 * Turns SnapshotData into one flat run of bytes and back. ToBlob writes the fields in a fixed
 * order through SnapshotSerializer and appends a checksum; FromBlob tests the magic number, the
 * checksum and the metadata in that order, then reads the remaining fields through
 * SnapshotDeserializer. The order and widths of the writes are the format, so a change in ToBlob
 * needs its twin in FromBlob. SnapshotCrc32 serves both sides, and Check compares the metadata
 * with the running executable.
 */
#include "vorn_snapshot_data.h"

#include <zlib.h>

#include <algorithm>

#include "blob_serdes.h"
#include "vorn_metadata.h"
#include "vorn_version.h"

namespace vorn {

namespace {

bool SerdesDebugEnabled() {
  return per_process::enabled_debug_list.is_enabled(
      NativeDebugCategory::SNAPSHOT_SERDES);
}

// Adds this container's own element types to what the base can write. The class passes itself as
// the template argument so that the base can reach these overloads when it writes a vector of
// them.
class SnapshotSerializer : public BlobSerializer<SnapshotSerializer> {
 public:
  SnapshotSerializer() : BlobSerializer(SerdesDebugEnabled()) {
    // Reserving 4 * 1024 * 1024 = 4194304 bytes up front spares repeated growth; it is no limit,
    // and a larger blob still fits.
    sink.reserve(4 * 1024 * 1024);
  }

  size_t Write(const PropInfo& info) {
    return WriteStringView(info.name, StringLogMode::kWithContent) +
           WriteArithmetic(info.id) + WriteArithmetic(info.index);
  }

  size_t Write(const CodeCacheInfo& info) {
    size_t written = WriteStringView(info.id, StringLogMode::kWithContent);
    // The length is stored as 64 bits whatever the width of size_t, because the reader asks for a
    // uint64_t.
    uint64_t length = info.data.size();
    written += WriteArithmetic(length);
    return written + WriteArithmetic(info.data.data(), info.data.size());
  }
};

// Read is declared with no general body, so a vector of some new struct does not build until a
// specialisation is added below.
class SnapshotDeserializer : public BlobDeserializer<SnapshotDeserializer> {
 public:
  explicit SnapshotDeserializer(std::string_view blob)
      : BlobDeserializer(SerdesDebugEnabled(), blob) {}

  template <typename T>
  T Read();
};

template <>
PropInfo SnapshotDeserializer::Read<PropInfo>() {
  PropInfo info;
  info.name = ReadString();
  info.id = ReadArithmetic<uint32_t>();
  info.index = ReadArithmetic<uint64_t>();
  return info;
}

template <>
CodeCacheInfo SnapshotDeserializer::Read<CodeCacheInfo>() {
  CodeCacheInfo info;
  info.id = ReadString();
  uint64_t length = ReadArithmetic<uint64_t>();
  // The length comes from the blob, so it is compared with what is left before memory is set
  // aside: a claim of 1000 bytes with 10 left fails here. An entry is returned either way, so the
  // caller must ask failed().
  if (failed() || length > remaining()) {
    Fail();
    return info;
  }
  info.data.resize(length);
  ReadArithmetic(info.data.data(), length);
  return info;
}

}  // namespace

uint32_t SnapshotCrc32(std::string_view bytes) {
  // zlib's CRC-32 (the common polynomial), in pieces its length type holds.
  uLong crc = crc32(0, Z_NULL, 0);
  while (!bytes.empty()) {
    // 1u << 30 is 1073741824, which fits uInt, so 2.5 GiB goes through as pieces of 1, 1 and 0.5
    // GiB. Feeding the running value back in gives the same result as one pass. Empty input skips
    // the loop and yields 0.
    uInt piece = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), piece);
    bytes.remove_prefix(piece);
  }
  return static_cast<uint32_t>(crc);
}

// Leaves type and flags at their defaults; MakeSnapshotBlob sets both from its configuration.
SnapshotMetadata SnapshotData::CurrentMetadata() {
  SnapshotMetadata metadata;
  metadata.vorn_version = VORN_VERSION_STRING;
  metadata.vorn_arch = per_process::metadata.arch;
  metadata.vorn_platform = per_process::metadata.platform;
  return metadata;
}

std::vector<char> SnapshotData::ToBlob() const {
  // FromBlob refuses a size of zero, so the process stops here rather than write a blob that could
  // not be loaded.
  CHECK_GT(v8_snapshot_blob_data.size(), 0u);
  SnapshotSerializer w;
  w.Debug("SnapshotData::ToBlob()\n");
  w.WriteArithmetic(kMagic);
  w.WriteArithmetic(static_cast<uint8_t>(metadata.type));
  w.WriteStringView(metadata.vorn_version, StringLogMode::kWithContent);
  w.WriteStringView(metadata.vorn_arch, StringLogMode::kWithContent);
  w.WriteStringView(metadata.vorn_platform, StringLogMode::kWithContent);
  w.WriteArithmetic(metadata.flags);
  int32_t raw_size = static_cast<int32_t>(v8_snapshot_blob_data.size());
  w.WriteArithmetic(raw_size);
  w.WriteArithmetic(reinterpret_cast<const int8_t*>(v8_snapshot_blob_data.data()),
                    v8_snapshot_blob_data.size());
  w.WriteVector(isolate_data_info.primitive);
  w.WriteVector(isolate_data_info.template_values);
  const EnvSerializeInfo& env = env_info;
  w.WriteArithmetic(env.async_hooks, 4);
  w.WriteVector(env.native_execution_async_resources);
  w.WriteArithmetic(env.tick_info);
  w.WriteArithmetic(env.immediate_info);
  w.WriteArithmetic(env.timeout_info);
  w.WriteArithmetic(env.performance_state, 3);
  w.WriteArithmetic(env.exit_info);
  w.WriteArithmetic(env.stream_base_state);
  w.WriteArithmetic(env.should_abort_on_uncaught_toggle);
  w.WriteVector(env.principal_realm.builtins);
  w.WriteVector(env.principal_realm.persistent_values);
  w.WriteVector(env.principal_realm.native_objects);
  w.WriteArithmetic(env.principal_realm.context);
  w.WriteVector(code_cache);
  // Computed before it is appended, so the checksum does not cover itself.
  uint32_t crc = SnapshotCrc32(std::string_view(w.sink.data(), w.sink.size()));
  w.WriteArithmetic(crc);
  w.Debug("SnapshotData::ToBlob() Wrote %d bytes\n", w.sink.size());
  // The sink is a member of w, so without the move the return would copy the whole blob.
  return std::move(w.sink);
}

bool SnapshotData::FromBlob(SnapshotData* out, std::string_view blob,
                            std::string* error, bool with_code_cache) {
  uint32_t magic = 0;
  // With fewer than 4 bytes magic stays 0, which differs from kMagic, so a short or empty blob is
  // refused here. The copy avoids an unaligned read.
  if (blob.size() >= 4) std::memcpy(&magic, blob.data(), 4);
  if (magic != kMagic) {
    *error = "the start-up snapshot blob does not begin with its magic number";
    return false;
  }
  uint32_t stored = 0;
  // Eight bytes are the least that hold the magic number and the checksum without overlap. A blob
  // of 6 bytes can pass the first test, but the size test below refuses it.
  if (blob.size() >= 8) std::memcpy(&stored, blob.data() + blob.size() - 4, 4);
  if (blob.size() < 8 || SnapshotCrc32(blob.substr(0, blob.size() - 4)) != stored) {
    *error = "the start-up snapshot blob is damaged (checksum mismatch)";
    return false;
  }
  // The trailing checksum is cut off, so remaining() does not count it. The magic number is still
  // in front and is read again just to step over it.
  SnapshotDeserializer r(blob.substr(0, blob.size() - 4));
  r.Debug("SnapshotData::FromBlob()\n");
  r.ReadArithmetic<uint32_t>();
  // Fields are gathered in a local and moved to *out at the very end, so a failure midway leaves
  // the caller's object as it was.
  SnapshotData data;
  data.metadata.type =
      static_cast<SnapshotMetadata::Type>(r.ReadArithmetic<uint8_t>());
  data.metadata.vorn_version = r.ReadString();
  data.metadata.vorn_arch = r.ReadString();
  data.metadata.vorn_platform = r.ReadString();
  data.metadata.flags = r.ReadArithmetic<uint32_t>();
  if (r.failed()) {
    *error = "the start-up snapshot blob is malformed";
    return false;
  }
  // Done ahead of the larger fields, so a blob from another version is reported as such and not as
  // malformed.
  if (!data.Check(error)) return false;
  int32_t raw_size = r.ReadArithmetic<int32_t>();
  // With 100 bytes left, 100 passes and 101 is refused, before resize acts on the number.
  if (raw_size <= 0 || static_cast<uint64_t>(raw_size) > r.remaining()) {
    *error = "the start-up snapshot blob is malformed";
    return false;
  }
  data.v8_snapshot_blob_data.resize(raw_size);
  r.ReadArithmetic(reinterpret_cast<int8_t*>(data.v8_snapshot_blob_data.data()),
                   raw_size);
  data.isolate_data_info.primitive = r.ReadVector<uint64_t>();
  data.isolate_data_info.template_values = r.ReadVector<PropInfo>();
  EnvSerializeInfo& env = data.env_info;
  r.ReadArithmetic(env.async_hooks, 4);
  env.native_execution_async_resources = r.ReadVector<uint64_t>();
  env.tick_info = r.ReadArithmetic<uint64_t>();
  env.immediate_info = r.ReadArithmetic<uint64_t>();
  env.timeout_info = r.ReadArithmetic<uint64_t>();
  r.ReadArithmetic(env.performance_state, 3);
  env.exit_info = r.ReadArithmetic<uint64_t>();
  env.stream_base_state = r.ReadArithmetic<uint64_t>();
  env.should_abort_on_uncaught_toggle = r.ReadArithmetic<uint64_t>();
  env.principal_realm.builtins = r.ReadVector<std::string>();
  env.principal_realm.persistent_values = r.ReadVector<PropInfo>();
  env.principal_realm.native_objects = r.ReadVector<PropInfo>();
  env.principal_realm.context = r.ReadArithmetic<uint64_t>();
  if (with_code_cache) {
    data.code_cache = r.ReadVector<CodeCacheInfo>();
  } else {
    // An entry is laid out as two strings: its id and its bytes.
    uint64_t count = r.ReadArithmetic<uint64_t>();
    // The failed() test ends the loop at the first entry that runs past the end, however large the
    // stored count is.
    for (uint64_t i = 0; i < count && !r.failed(); ++i) {
      r.ReadStringView(StringLogMode::kPointerOnly);
      r.ReadStringView(StringLogMode::kPointerOnly);
    }
  }
  if (r.failed()) {
    *error = "the start-up snapshot blob is malformed";
    return false;
  }
  r.Debug("SnapshotData::FromBlob() read %d bytes\n", r.read_total);
  *out = std::move(data);
  return true;
}

// Type and flags take no part. The tests form a chain, so a blob that differs in both version and
// platform is reported for its version alone.
bool SnapshotData::Check(std::string* error) const {
  const std::string version = VORN_VERSION_STRING;
  const std::string& arch = per_process::metadata.arch;
  const std::string& platform = per_process::metadata.platform;
  if (metadata.vorn_version != version) {
    *error = "Failed to load the startup snapshot because it was built with "
             "Vorn.js version " + metadata.vorn_version +
             " and the current Vorn.js version is v" + version + ".";
  } else if (metadata.vorn_arch != arch) {
    *error = "Failed to load the startup snapshot because it was built with "
             "architecture " + metadata.vorn_arch + " and the architecture is " +
             arch + ".";
  } else if (metadata.vorn_platform != platform) {
    *error = "Failed to load the startup snapshot because it was built with "
             "platform " + metadata.vorn_platform +
             " and the current platform is " + platform + ".";
  } else {
    return true;
  }
  return false;
}

}  // namespace vorn
