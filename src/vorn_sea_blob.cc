// The application blob: its reader and writer, the fuse, and the look-up of
// the blob among the ELF notes of the running executable.
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "blob_serdes.h"
#include "util.h"
#include "vorn_exit_code.h"
#include "vorn_sea.h"

namespace vorn::sea {

namespace {

// The fuse. Volatile and used, so the compiler neither folds the state
// byte into a constant nor merges the text with another string; a build
// flips the last byte in the output file.
extern "C" __attribute__((used)) const volatile char
    vorn_sea_fuse[] = "VORN_SEA_FUSE_fce680ab2cc467b6e072b8b5df1996b2:0";

bool SeaDebugEnabled() {
  return per_process::enabled_debug_list.is_enabled(NativeDebugCategory::SEA);
}

// Passes the derived class to its own base as a template argument, and traces its writes when the
// SEA debug category is on at construction.
class SeaSerializer : public BlobSerializer<SeaSerializer> {
 public:
  SeaSerializer() : BlobSerializer(SeaDebugEnabled()) {}
};

class SeaDeserializer : public BlobDeserializer<SeaDeserializer> {
 public:
  explicit SeaDeserializer(std::string_view blob)
      : BlobDeserializer(SeaDebugEnabled(), blob) {}
};

// Rounds up to a multiple of 4: 13 gives 16, and 16 stays 16. The work is done in size_t, so on a
// 64-bit system a 32-bit size near its maximum does not wrap to a small number.
size_t AlignUp4(size_t value) { return (value + 3) & ~size_t{3}; }

}  // namespace

// The array ends with a terminating NUL, so the state byte is the one before it, at sizeof - 2.
// Reading through the volatile array makes the program look at the byte in its image each time.
bool IsSingleExecutable() {
  return vorn_sea_fuse[sizeof(vorn_sea_fuse) - 2] == '1';
}

// Walks the notes one after another. Each has a 12-byte head (name size, descriptor size, type),
// then the name and the descriptor, each padded to 4 bytes. The returned view points into the
// scanned memory, so it lives only as long as that memory does.
std::string_view FindBlobInNotes(const char* start, const char* end,
                                 bool* cut_short) {
  if (cut_short != nullptr) *cut_short = false;
  const char* pos = start;
  // Fewer than 12 bytes cannot hold another head, so the scan ends there.
  while (end - pos >= 12) {
    uint32_t name_size, desc_size;
    // The sizes are copied out with memcpy, which needs no alignment of pos.
    std::memcpy(&name_size, pos, 4);
    std::memcpy(&desc_size, pos + 4, 4);
    // Sizes are compared with the bytes left instead of being added to pos, so a huge size cannot
    // push a pointer past the range before it is checked. The name is tested first, which keeps
    // left - name_span from going below zero.
    size_t left = end - pos - 12;
    size_t name_span = AlignUp4(name_size);
    // A note running past its segment is damaged: nothing after it counts.
    if (name_span > left || desc_size > left - name_span) {
      // Ours when what is left of its name matches.
      size_t compared = std::min(left, sizeof(kNoteName) - 1);
      // Only the part of the name that is still in range is compared: with 5 bytes left, "VORN_"
      // is enough to count as ours. With 0 bytes left the comparison matches trivially, and the
      // name size alone decides.
      if (cut_short != nullptr && name_size >= sizeof(kNoteName) - 1 &&
          std::memcmp(pos + 12, kNoteName, compared) == 0) {
        *cut_short = true;
      }
      break;
    }
    // Compares the 13 characters without the NUL, so a name stored with or without its terminator
    // matches.
    if (name_size >= sizeof(kNoteName) - 1 && desc_size != 0 &&
        std::memcmp(pos + 12, kNoteName, sizeof(kNoteName) - 1) == 0) {
      // The descriptor starts after the padded name: a name size of 14 takes 16 bytes, which puts
      // the blob 28 bytes after pos. The length is the unpadded desc_size, so padding does not
      // become part of the blob.
      return std::string_view(pos + 12 + name_span, desc_size);
    }
    // The last descriptor may lack its padding at the end of the range. It was already examined
    // above, and stepping over the padding would move pos past end.
    if (AlignUp4(desc_size) > left - name_span) break;
    pos += 12 + name_span + AlignUp4(desc_size);
  }
  return {};
}

namespace {

struct BlobLookup {
  // The bytes of the executable file, or 0 when they cannot be counted.
  uint64_t file_size = 0;
  // Points into the loaded program image, not into a copy.
  std::string_view blob;
  bool cut_short = false;
};

// Searches the PT_NOTE segments of the main program in header order and stops at the first one
// that yields a blob. Before that, each segment found damaged or clipped is remembered in
// cut_short, so the caller can tell a truncated blob from an absent one.
int FindInMainProgram(struct dl_phdr_info* info, size_t, void* data) {
  auto* lookup = static_cast<BlobLookup*>(data);
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    // Only what the file holds counts: a segment that claims more is
    // filled with zeros (or unmapped) past the end of the file.
    uint64_t size = std::min<uint64_t>(header.p_filesz, header.p_memsz);
    bool clipped = false;
    if (lookup->file_size != 0) {
      // The bytes of this segment that the file really has. With a file of 1000 bytes, a segment
      // at offset 900 that claims 200 has held = 100, so only 100 are scanned and clipped is true.
      // A segment starting at or past the end gets 0, which also avoids an unsigned underflow.
      uint64_t held = header.p_offset < lookup->file_size
                          ? lookup->file_size - header.p_offset
                          : 0;
      clipped = held < size;
      size = std::min(size, held);
    }
    // p_vaddr is relative to the load address, which dlpi_addr supplies for a position-independent
    // executable.
    const char* start =
        reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
    bool cut_short = false;
    lookup->blob = FindBlobInNotes(start, start + size, &cut_short);
    if (!lookup->blob.empty()) break;
    // A note segment the file does not hold whole may have held the blob.
    lookup->cut_short = lookup->cut_short || cut_short || clipped;
  }
  return 1;  // The first object reported is the program itself.
}

// The initialiser of the static runs once, even with several threads calling, so the headers are
// walked a single time and later callers share the result.
BlobLookup& LookUpBlob() {
  static BlobLookup lookup = [] {
    BlobLookup result;
    struct stat file;
    // If stat fails, file_size stays 0 and FindInMainProgram trusts the segment sizes in the
    // headers without clipping.
    if (stat("/proc/self/exe", &file) == 0 && file.st_size > 0)
      result.file_size = static_cast<uint64_t>(file.st_size);
    dl_iterate_phdr(FindInMainProgram, &result);
    // An earlier damaged segment does not matter once a later one has supplied the blob.
    if (!result.blob.empty()) result.cut_short = false;
    return result;
  }();
  return lookup;
}

}  // namespace

std::string_view FindSingleExecutableBlob() {
  CHECK(IsSingleExecutable());
  std::string_view blob = LookUpBlob().blob;
  per_process::DebugPrint(NativeDebugCategory::SEA,
                          "Found SEA blob %p, size=%zu\n",
                          static_cast<const void*>(blob.data()), blob.size());
  return blob;
}

// Reads the fields in exactly the order SerializeSeaResource writes them; a change to one needs
// the same change in the other. The views in the result point into blob, so the caller must keep
// those bytes alive. *error is written only on failure.
std::optional<SeaResource> ParseSeaResource(std::string_view blob,
                                            std::string* error) {
  SeaDeserializer reader(blob);
  reader.Debug("Found SEA resource %p, size=%zu\n",
               static_cast<const void*>(blob.data()), blob.size());
  SeaResource result;
  uint32_t magic = reader.ReadArithmetic<uint32_t>();
  reader.Debug("Read SEA magic %x\n", magic);
  result.flags = reader.ReadArithmetic<uint32_t>();
  reader.Debug("Read SEA flags %x\n", result.flags);
  uint8_t extension = reader.ReadArithmetic<uint8_t>();
  result.exec_argv_extension = static_cast<ExecArgvExtension>(extension);
  reader.Debug("Read SEA resource exec argv extension %u\n", extension);
  uint8_t format = reader.ReadArithmetic<uint8_t>();
  // The four head fields are read first and checked together, so a blob that is too short and one
  // with the wrong magic give the same message.
  if (reader.failed() || magic != kMagic) {
    *error = "the application blob has no valid head";
    return std::nullopt;
  }
  // The byte is checked before the cast, so main_code_format holds only the two known values.
  if (format > static_cast<uint8_t>(ModuleFormat::kModule)) {
    *error = "the application blob names an unknown main code format " +
             std::to_string(format);
    return std::nullopt;
  }
  result.main_code_format = static_cast<ModuleFormat>(format);
  reader.Debug("Read SEA main code format %u\n", format);
  // The head is 4 + 4 + 1 + 1 = 10 bytes. This stops the process if the fields read above and
  // kHeaderSize drift apart.
  CHECK_EQ(reader.read_total, SeaResource::kHeaderSize);

  result.code_path = reader.ReadStringView(StringLogMode::kWithContent);
  reader.Debug("Read SEA code path %p, size=%zu\n",
               static_cast<const void*>(result.code_path.data()),
               result.code_path.size());
  bool snapshot = result.use_snapshot();
  // Snapshot bytes are binary, so the trace gives only their address, while source text may be
  // shown.
  result.main_code_or_snapshot = reader.ReadStringView(
      snapshot ? StringLogMode::kPointerOnly : StringLogMode::kWithContent);
  reader.Debug("Read SEA resource %s %p, size=%zu\n",
               snapshot ? "snapshot" : "code",
               static_cast<const void*>(result.main_code_or_snapshot.data()),
               result.main_code_or_snapshot.size());
  // The optional fields carry no marker of their own in the blob; the flags alone tell whether the
  // next bytes are a code cache, assets or arguments.
  if (result.use_code_cache()) {
    result.code_cache = reader.ReadStringView(StringLogMode::kPointerOnly);
    reader.Debug("Read SEA resource code cache %p, size=%zu\n",
                 static_cast<const void*>(result.code_cache.data()),
                 result.code_cache.size());
  }
  if (result.flags & kAssets) {
    uint64_t count = reader.ReadArithmetic<uint64_t>();
    reader.Debug("Read SEA resource assets size %zu\n", count);
    // The failure test ends the loop early when a damaged count is far larger than the data behind
    // it.
    for (uint64_t i = 0; i < count && !reader.failed(); ++i) {
      std::string_view key = reader.ReadStringView(StringLogMode::kWithContent);
      std::string_view content =
          reader.ReadStringView(StringLogMode::kPointerOnly);
      reader.Debug("Read SEA resource asset %s at %p, size=%zu\n", key,
                   static_cast<const void*>(content.data()), content.size());
      result.assets.emplace(key, content);  // The first of a repeated key wins.
    }
  }
  if (result.flags & kExecArgv) {
    // The count comes from the blob, so the reservation below is capped by the bytes left: with 80
    // bytes remaining, at most 10 slots are reserved whatever the count says.
    uint64_t count = reader.ReadArithmetic<uint64_t>();
    reader.Debug("Read SEA resource exec args size %zu\n", count);
    // Each argument takes at least its 8-byte length.
    result.exec_argv.reserve(std::min<uint64_t>(count, reader.remaining() / 8));
    for (uint64_t i = 0; i < count && !reader.failed(); ++i) {
      std::string_view arg = reader.ReadStringView(StringLogMode::kWithContent);
      reader.Debug("Read SEA resource exec arg %s at %p, size=%zu\n", arg,
                   static_cast<const void*>(arg.data()), arg.size());
      result.exec_argv.push_back(arg);
    }
  }
  // Covers the variable part in one place: a short read in the fields after the head ends up here,
  // and the partly filled record is dropped.
  if (reader.failed()) {
    *error = "the application blob ends before its last field";
    return std::nullopt;
  }
  return result;
}

// Parses once and returns a copy of the cached record on each call. The copy's containers are its
// own, but its views still point into the program image. On failure the process ends here, so
// callers get no error to handle.
SeaResource FindSingleExecutableResource() {
  static const SeaResource resource = [] {
    std::string_view blob = FindSingleExecutableBlob();
    // Chosen before parsing, for the case of an empty blob; ParseSeaResource overwrites it when
    // there is a blob but it is damaged.
    std::string error = LookUpBlob().cut_short
                            ? "its application blob is cut short: its note "
                              "claims more bytes than the executable holds"
                            : "this executable is marked as an application "
                              "but carries no application blob";
    std::optional<SeaResource> parsed;
    if (!blob.empty()) parsed = ParseSeaResource(blob, &error);
    if (!parsed) {
      // A damaged executable: say so and stop, before anything has started.
      std::fprintf(stderr, "Cannot start the single executable application: "
                   "%s\n", error.c_str());
      std::fflush(stderr);
      std::_Exit(static_cast<int>(ExitCode::kBootstrapFailure));
    }
    return *parsed;
  }();
  return resource;
}

// Writes the flags as given and does not derive them from the contents, so the caller must keep
// the two in step. The record's views must stay valid during the call; the returned bytes are
// independent of them.
std::vector<char> SerializeSeaResource(const SeaResource& resource) {
  SeaSerializer writer;
  // Room for the head and the largest usual field only; the sink still grows for the others.
  writer.sink.reserve(resource.main_code_or_snapshot.size() +
                      SeaResource::kHeaderSize);
  uint32_t magic = kMagic;
  writer.Debug("Write SEA magic %x\n", magic);
  writer.WriteArithmetic(magic);
  writer.Debug("Write SEA flags %x\n", resource.flags);
  writer.WriteArithmetic(resource.flags);
  uint8_t extension = static_cast<uint8_t>(resource.exec_argv_extension);
  writer.Debug("Write SEA resource exec argv extension %u\n", extension);
  writer.WriteArithmetic(extension);
  uint8_t format = static_cast<uint8_t>(resource.main_code_format);
  writer.Debug("Write SEA main code format %u\n", format);
  writer.WriteArithmetic(format);

  writer.Debug("Write SEA code path %p, size=%zu\n",
               static_cast<const void*>(resource.code_path.data()),
               resource.code_path.size());
  writer.WriteStringView(resource.code_path, StringLogMode::kWithContent);
  bool snapshot = resource.use_snapshot();
  writer.Debug("Write SEA resource %s %p, size=%zu\n",
               snapshot ? "snapshot" : "code",
               static_cast<const void*>(resource.main_code_or_snapshot.data()),
               resource.main_code_or_snapshot.size());
  writer.WriteStringView(resource.main_code_or_snapshot,
                         snapshot ? StringLogMode::kPointerOnly
                                  : StringLogMode::kWithContent);
  if (resource.use_code_cache()) {
    writer.Debug("Write SEA resource code cache %p, size=%zu\n",
                 static_cast<const void*>(resource.code_cache.data()),
                 resource.code_cache.size());
    writer.WriteStringView(resource.code_cache, StringLogMode::kPointerOnly);
  }
  // The writer goes by the map while the reader goes by kAssets. ApplyField sets that flag exactly
  // when the configuration has assets, which keeps the two in agreement.
  if (!resource.assets.empty()) {
    uint64_t count = resource.assets.size();
    writer.Debug("Write SEA resource assets size %zu\n", count);
    // The count is written as 64 bits, the width ParseSeaResource reads.
    writer.WriteArithmetic(count);
    for (const auto& [key, content] : resource.assets) {
      writer.Debug("Write SEA resource asset %s at %p, size=%zu\n", key,
                   static_cast<const void*>(content.data()), content.size());
      writer.WriteStringView(key, StringLogMode::kWithContent);
      writer.WriteStringView(content, StringLogMode::kPointerOnly);
    }
  }
  // Goes by the flag, so with kExecArgv set and no arguments a count of 0 is still written, which
  // the reader expects.
  if (resource.flags & kExecArgv) {
    uint64_t count = resource.exec_argv.size();
    writer.Debug("Write SEA resource exec argv size %zu\n", count);
    writer.WriteArithmetic(count);
    for (std::string_view arg : resource.exec_argv) {
      writer.Debug("Write SEA resource exec arg %s at %p, size=%zu\n", arg,
                   static_cast<const void*>(arg.data()), arg.size());
      writer.WriteStringView(arg, StringLogMode::kWithContent);
    }
  }
  // writer.sink is a member, not a local variable, so without the move it would be copied on
  // return.
  return std::move(writer.sink);
}

}  // namespace vorn::sea
