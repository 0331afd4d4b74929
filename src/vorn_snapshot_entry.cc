/*
 * Stores an entry script with its file name inside a snapshot blob, and finds and unpacks it at
 * start-up. MakeSnapshotBlob wraps the bytes of EncodeSnapshotEntry in a SnapshotData;
 * ReadSnapshotBlob undoes both layers, the container first and the entry second. LoadSnapshotData
 * picks where the blob comes from, a single executable or a file, and both ways lead to
 * ReadSnapshotBlob. The configuration readers stand apart and supply the builder's path and flags.
 */
#include "vorn_snapshot_entry.h"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "uv_errors.h"
#include "vorn_builtins.h"
#include "vorn_file_utils.h"
#include "vorn_json_config.h"
#include "vorn_options.h"
#include "vorn_sea.h"
#include "vorn_snapshot_data.h"

namespace vorn {

namespace sea {
int WriteFileAtomically(const std::string& path, const std::vector<char>& data,
                        mode_t mode);
}  // namespace sea

namespace {

// Twenty bytes, newline included; the view leaves out the literal's terminating null, so none is
// stored.
constexpr std::string_view kEntryMagic = "vorn-snapshot-entry\n";

}  // namespace

// The callback returns false, after printing its message, to make the parse fail. Keys other than
// the two known ones are accepted and ignored.
std::optional<SnapshotConfig> ParseSnapshotConfigText(std::string text,
                                                      const std::string& path) {
  SnapshotConfig config;
  bool parsed = ForEachConfigField(
      std::move(text), path,
      [&](std::string_view key, simdjson::dom::element value) {
        if (key == "builder") {
          std::string_view builder;
          if (value.get_string().get(builder) != simdjson::SUCCESS ||
              builder.empty()) {
            std::fprintf(stderr,
                         "\"builder\" field of %s is not a non-empty string\n",
                         path.c_str());
            return false;
          }
          // The view points into the parsed document, so the text is copied into a string that can
          // outlive it.
          config.builder_script = std::string(builder);
        } else if (key == "withoutCodeCache") {
          bool without;
          if (value.get_bool().get(without) != simdjson::SUCCESS) {
            std::fprintf(stderr,
                         "\"withoutCodeCache\" field of %s is not a "
                         "boolean\n",
                         path.c_str());
            return false;
          }
          if (without) config.flags |= SnapshotConfig::kWithoutCodeCacheFlag;
        }
        return true;
      });
  if (!parsed) return std::nullopt;
  // The callback sees just the fields that are present, so a missing builder has to be caught
  // here.
  if (!config.builder_script.has_value()) {
    std::fprintf(stderr, "\"builder\" field of %s is not a non-empty string\n",
                 path.c_str());
    return std::nullopt;
  }
  return config;
}

std::optional<SnapshotConfig> ReadSnapshotConfig(const std::string& path) {
  std::string text;
  int error = ReadFileSync(&text, path.c_str());
  if (error != 0) {
    std::fprintf(stderr, "Cannot read snapshot configuration from %s: %s\n",
                 path.c_str(), uv::ErrorMessage(error).c_str());
    return std::nullopt;
  }
  return ParseSnapshotConfigText(std::move(text), path);
}

// Layout: magic, 64-bit file name length, file name, source. The source needs no length because it
// runs to the end. For the name /a.js and the source x=1 that makes 20 + 8 + 5 + 3 = 36 bytes.
std::vector<char> EncodeSnapshotEntry(const SnapshotEntry& entry) {
  uint64_t length = entry.filename.size();
  std::vector<char> out(kEntryMagic.size() + sizeof(length) +
                        entry.filename.size() + entry.source.size());
  char* at = out.data();
  at = std::copy(kEntryMagic.begin(), kEntryMagic.end(), at);
  std::memcpy(at, &length, sizeof(length));
  at += sizeof(length);
  at = std::copy(entry.filename.begin(), entry.filename.end(), at);
  std::copy(entry.source.begin(), entry.source.end(), at);
  return out;
}

bool DecodeSnapshotEntry(std::string_view bytes, SnapshotEntry* out) {
  if (!bytes.starts_with(kEntryMagic)) return false;
  bytes.remove_prefix(kEntryMagic.size());
  uint64_t length;
  if (bytes.size() < sizeof(length)) return false;
  std::memcpy(&length, bytes.data(), sizeof(length));
  bytes.remove_prefix(sizeof(length));
  if (length > bytes.size()) return false;
  // Assigned after the last check, so a refusal leaves *out untouched. A length equal to the bytes
  // left is valid and gives an empty source, which a default snapshot has.
  out->filename = std::string(bytes.substr(0, length));
  out->source = std::string(bytes.substr(length));
  return true;
}

std::vector<char> MakeSnapshotBlob(const SnapshotEntry& entry,
                                   const SnapshotConfig& config) {
  SnapshotData data;
  data.metadata = SnapshotData::CurrentMetadata();
  data.metadata.type = config.builder_script.has_value()
                           ? SnapshotMetadata::Type::kFullyCustomized
                           : SnapshotMetadata::Type::kDefault;
  data.metadata.flags = config.flags;
  // Never empty, even for an entry without source, since the magic and the length are always
  // there; ToBlob CHECKs for that.
  data.v8_snapshot_blob_data = EncodeSnapshotEntry(entry);
  if (!WithoutCodeCache(config)) {
    // The embedded entries are a pointer and a length, while SnapshotData owns its bytes, hence
    // the copy.
    for (const builtins::CodeCacheInfo& info : builtins::EmbeddedCodeCache()) {
      CodeCacheInfo copy;
      copy.id = info.id;
      copy.data.assign(info.data.data, info.data.data + info.data.length);
      data.code_cache.push_back(std::move(copy));
    }
  }
  return data.ToBlob();
}

int WriteSnapshotBlobFile(const std::string& path,
                          const std::vector<char>& blob) {
  // umask() hands out the old mask only in exchange for a new one, so the second call puts it
  // back. With a mask of 022 the file gets 0666 & ~022 = 0644.
  mode_t mask = umask(0);
  umask(mask);
  return sea::WriteFileAtomically(path, blob, 0666 & ~mask);
}

bool ReadSnapshotBlob(std::string_view blob, SnapshotEntry* out,
                      std::string* error) {
  SnapshotData data;
  // The code caches are skipped, as just the entry is wanted. It is copied into *out, so the
  // caller may release the blob's memory afterwards.
  if (!SnapshotData::FromBlob(&data, blob, error, false)) return false;
  std::string_view engine_data(data.v8_snapshot_blob_data.data(),
                               data.v8_snapshot_blob_data.size());
  if (!DecodeSnapshotEntry(engine_data, out)) {
    *error = "the start-up snapshot blob holds no entry script";
    return false;
  }
  return true;
}

bool LoadSnapshotFile(const std::string& path, SnapshotEntry* out) {
  // Mapped rather than read: the blob is checked once from end to end and
  // only the entry is copied out of it.
  // Non-blocking: a FIFO must not hold the open; it is refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  // The tests run left to right, so info is read only after fstat has filled it.
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) close(fd);
    std::fprintf(stderr, "Cannot open %s\n", path.c_str());
    return false;
  }
  size_t size = static_cast<size_t>(info.st_size);
  // mmap refuses a length of zero. An empty file therefore becomes an empty view, which FromBlob
  // rejects for its missing magic number.
  void* mapped = size == 0 ? nullptr
                           : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed.
  close(fd);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "Cannot open %s\n", path.c_str());
    return false;
  }
  std::string_view blob(static_cast<const char*>(mapped), mapped ? size : 0);
  std::string error;
  bool ok = ReadSnapshotBlob(blob, out, &error);
  if (mapped != nullptr) munmap(mapped, size);
  if (!ok) {
    std::fprintf(stderr, "Cannot use the snapshot %s: %s\n", path.c_str(),
                 error.c_str());
    return false;
  }
  return true;
}

// Tells three outcomes apart: false for a snapshot that cannot be used, true with *out empty when
// none was asked for, and true with an entry to run.
bool LoadSnapshotData(std::optional<SnapshotEntry>* out) {
  out->reset();
  // A snapshot inside the executable wins over the snapshot_blob option; a single executable
  // without one falls through to it.
  if (sea::IsSingleExecutable()) {
    sea::SeaResource sea = sea::FindSingleExecutableResource();
    if (sea.use_snapshot()) {
      SnapshotEntry entry;
      std::string error;
      if (!ReadSnapshotBlob(sea.main_code_or_snapshot, &entry, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr,
                     "Invalid snapshot data in single executable binary\n");
        return false;
      }
      *out = std::move(entry);
      return true;
    }
  }
  const std::string& path = per_process::cli_options->snapshot_blob;
  if (path.empty()) return true;
  SnapshotEntry entry;
  if (!LoadSnapshotFile(path, &entry)) return false;
  *out = std::move(entry);
  return true;
}

}  // namespace vorn
