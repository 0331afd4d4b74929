// Injecting an application blob into a copy of an ELF executable, the
// choice of writer by the file's magic, and the --build-sea command.
//
// The program header table cannot grow in place (sections follow it), so
// it moves to the end of the file together with the note, both inside one
// new read-only PT_LOAD. The new PT_PHDR and PT_NOTE point there; a section
// header ".note.vorn.sea" is added for tools. Nothing else moves, so every
// existing offset and address stays valid.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env.h"
#include "uv_errors.h"
#include "vorn_file_utils.h"
#include "vorn_sea_inject.h"

namespace vorn::sea {

namespace {

// Turns an executable and a generated blob into a new executable image, built in memory and
// written out as the last step. BuildSingleExecutable drives it: InjectResource returns an
// InjectOutput, MarkSentinel flips one byte per fuse in its data, the PE checksum is updated, and
// WriteFileAtomically stores the result. The InjectOutput carries both image and verdict, so a
// step that fails sets its result and error, and the later steps skip it. Injection must come
// before the fuse, because the fuse is looked for in the finished image and, in a universal file,
// within the slices as laid out again.
constexpr uint64_t kPage = 0x1000;

// Whether a note region [offset, offset + size) of the file holds a note
// whose name begins with name.
bool NotesHoldName(const std::vector<char>& data, uint64_t offset,
                   uint64_t size, std::string_view name) {
  // Compared by subtraction, since offset + size could wrap around. A region outside the file
  // counts as holding no note.
  if (offset > data.size() || size > data.size() - offset) return false;
  const char* pos = data.data() + offset;
  const char* end = pos + size;
  // Each note starts with three 4-byte words: name size, descriptor size and type. Fewer than 12
  // bytes left cannot be a note.
  while (end - pos >= 12) {
    uint32_t name_size, desc_size;
    std::memcpy(&name_size, pos, 4);
    std::memcpy(&desc_size, pos + 4, 4);
    uint64_t name_span = AlignUp(name_size, 4);
    uint64_t desc_span = AlignUp(desc_size, 4);
    uint64_t left = end - pos - 12;
    // Checking the name first keeps left - name_span from going below zero. A note that runs past
    // the region ends the scan, and it also means the memcmp below stays inside the region.
    if (name_span > left || desc_span > left - name_span) break;
    // The stored size counts the terminating NUL, so it is compared with >= rather than ==.
    if (name_size >= name.size() &&
        std::memcmp(pos + 12, name.data(), name.size()) == 0) {
      return true;
    }
    // Both parts are padded to 4 bytes: name size 5 and descriptor size 6 take 8 + 8, so the next
    // note is 28 bytes on.
    pos += 12 + name_span + desc_span;
  }
  return false;
}

}  // namespace

// Reads and checks the headers first, then plans the offsets, then appends to a copy of the input
// in file order. The input is never changed, and a failure returns no image.
InjectOutput InjectIntoELF(const std::vector<char>& input,
                           std::string_view note_name, std::string_view blob) {
  DebugLog("Parsing ELF binary for injection...\n");
  Elf64_Ehdr header;
  // The other tests rely on ReadAt having filled the header, so it must stay first. The entry size
  // must match because the loop below steps by sizeof(Elf64_Phdr). ET_DYN admits
  // position-independent executables.
  if (!ReadAt(input, 0, &header) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize != sizeof(Elf64_Phdr) ||
      (header.e_type != ET_EXEC && header.e_type != ET_DYN)) {
    return Failure(InjectResult::kError,
                   "Failed to parse ELF binary (only little-endian 64-bit "
                   "executables are supported)");
  }
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  for (size_t i = 0; i < segments.size(); ++i) {
    if (!ReadAt(input, header.e_phoff + i * sizeof(Elf64_Phdr), &segments[i]))
      return Failure(InjectResult::kError, "Failed to parse ELF binary");
  }
  std::vector<Elf64_Shdr> sections;
  // Section headers are optional in an executable. Without them, or with an entry size other than
  // ours, the list stays empty and the output gets no section table.
  if (header.e_shoff != 0 && header.e_shentsize == sizeof(Elf64_Shdr)) {
    sections.resize(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
      if (!ReadAt(input, header.e_shoff + i * sizeof(Elf64_Shdr),
                  &sections[i])) {
        return Failure(InjectResult::kError, "Failed to parse ELF binary");
      }
    }
  }

  std::string name_text(note_name);
  DebugLog("Searching for existing note '%s'\n", name_text);
  bool exists = false;
  // The note may be visible through a segment, a section or both, so both tables are searched.
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_NOTE &&
        NotesHoldName(input, segment.p_offset, segment.p_filesz, note_name))
      exists = true;
  }
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type == SHT_NOTE &&
        NotesHoldName(input, section.sh_offset, section.sh_size, note_name))
      exists = true;
  }
  if (exists) {
    DebugLog("Found existing note %s\n", name_text);
    return Failure(InjectResult::kAlreadyExists,
                   "note section " + name_text +
                       " already exists in the ELF executable");
  }
  DebugLog("No existing note found. Proceeding to add new note.\n");
  // The note header stores the blob's size in 32 bits.
  if (blob.size() > UINT32_MAX)
    return Failure(InjectResult::kError, "Failed to create new ELF note " +
                                             name_text + " (blob too large)");

  // Where the new segment goes: past the end of the file and of every
  // segment's memory, at the same distance between file offset and
  // address as the first loadable segment, so that the table's address
  // can also be derived from its file offset.
  int64_t delta = 0;
  uint64_t memory_end = 0;
  // The value segments.size() means no PT_LOAD seen yet; it marks the first one for delta and,
  // after the loop, a file without any.
  size_t last_load = segments.size();
  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    if (last_load == segments.size())
      delta = static_cast<int64_t>(segment.p_vaddr - segment.p_offset);
    last_load = i;
    memory_end = std::max(memory_end, segment.p_vaddr + segment.p_memsz);
  }
  if (last_load == segments.size())
    return Failure(InjectResult::kError, "Failed to parse ELF binary "
                                         "(no loadable segment)");
  // Example: a file of 0x5234 bytes, delta 0x400000 and memory_end 0x408100. The file alone gives
  // offset 0x6000, but memory reaches 0x8100 in file terms, so offset becomes 0x9000 and address
  // 0x409000, clear of zero-filled data that has no bytes in the file.
  uint64_t offset = AlignUp(input.size(), kPage);
  if (static_cast<int64_t>(memory_end) - delta > static_cast<int64_t>(offset))
    offset = AlignUp(memory_end - delta, kPage);
  uint64_t address = offset + delta;

  // The new table: the old entries, a PT_LOAD after the last one and a
  // PT_NOTE at the end.
  std::vector<Elf64_Phdr> table = segments;
  // Counts the two entries added below; the PT_PHDR size and the note's position both depend on
  // it.
  uint64_t table_size = (segments.size() + 2) * sizeof(Elf64_Phdr);
  uint64_t note_offset = offset + AlignUp(table_size, 8);
  // The + 1 is the name's terminating NUL. A 9-character name takes 12 bytes, and with a 10-byte
  // blob the note is 12 + 12 + 12 = 36 bytes.
  uint64_t name_span = AlignUp(note_name.size() + 1, 4);
  uint64_t note_size = 12 + name_span + AlignUp(blob.size(), 4);

  Elf64_Phdr load{};
  load.p_type = PT_LOAD;
  load.p_flags = PF_R;
  load.p_offset = offset;
  load.p_vaddr = load.p_paddr = address;
  // Runs from the start of the table to the end of the note, so both are mapped at run time.
  load.p_filesz = load.p_memsz = note_offset - offset + note_size;
  load.p_align = kPage;
  Elf64_Phdr note{};
  note.p_type = PT_NOTE;
  note.p_flags = PF_R;
  note.p_offset = note_offset;
  note.p_vaddr = note.p_paddr = address + (note_offset - offset);
  note.p_filesz = note.p_memsz = note_size;
  note.p_align = 4;
  for (Elf64_Phdr& segment : table) {
    if (segment.p_type == PT_PHDR) {
      segment.p_offset = offset;
      segment.p_vaddr = segment.p_paddr = address;
      segment.p_filesz = segment.p_memsz = table_size;
    }
  }
  // PT_LOAD entries must be in ascending address order. The new address lies past memory_end, so
  // the place after the last one keeps that order. last_load is an index into the old table, which
  // is still valid because nothing has been inserted yet.
  table.insert(table.begin() + last_load + 1, load);
  table.push_back(note);

  std::vector<char> out(input);
  // Zeros fill the gap between the old end of the file and the new page.
  out.resize(offset, 0);
  for (size_t i = 0; i < table.size(); ++i)
    WriteAt(&out, offset + i * sizeof(Elf64_Phdr), table[i]);
  out.resize(note_offset, 0);
  uint32_t note_head[3] = {static_cast<uint32_t>(note_name.size() + 1),
                           static_cast<uint32_t>(blob.size()), 0};
  // The sizes are the unpadded ones, so a reader gets the blob's exact length. The type word is 0.
  for (int i = 0; i < 3; ++i) WriteAt(&out, note_offset + 4 * i, note_head[i]);
  // Appending works because out now ends exactly at note_offset + 12. The resize calls add the
  // name's NUL and the padding.
  out.insert(out.end(), note_name.begin(), note_name.end());
  out.resize(note_offset + 12 + name_span, 0);
  out.insert(out.end(), blob.begin(), blob.end());
  out.resize(note_offset + note_size, 0);

  // The section headers, for tools: the old ones, with the section name
  // table copied to the end with the new name, and ".note.vorn.sea".
  if (!sections.empty() && header.e_shstrndx < sections.size()) {
    // A reference into sections: the push_back below may reallocate the vector, so names must not
    // be used after it.
    Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_offset > input.size() ||
        names.sh_size > input.size() - names.sh_offset) {
      return Failure(InjectResult::kError, "Failed to parse ELF binary");
    }
    uint64_t names_offset = out.size();
    out.insert(out.end(), input.begin() + names.sh_offset,
               input.begin() + names.sh_offset + names.sh_size);
    // The new name begins where the copied table ends: with an old size of 0x120, sh_name is
    // 0x120. Existing names keep their offsets.
    uint32_t new_name = static_cast<uint32_t>(names.sh_size);
    out.insert(out.end(), kNoteSectionName,
               kNoteSectionName + sizeof(kNoteSectionName));
    names.sh_offset = names_offset;
    names.sh_size = out.size() - names_offset;
    Elf64_Shdr section{};
    section.sh_name = new_name;
    section.sh_type = SHT_NOTE;
    section.sh_flags = SHF_ALLOC;
    section.sh_addr = note.p_vaddr;
    section.sh_offset = note.p_offset;
    section.sh_size = note_size;
    section.sh_addralign = 4;
    // Added last so that existing section indexes, e_shstrndx among them, still hold.
    sections.push_back(section);
    header.e_shoff = AlignUp(out.size(), 8);
    header.e_shnum = static_cast<Elf64_Half>(sections.size());
    out.resize(header.e_shoff, 0);
    for (const Elf64_Shdr& item : sections)
      WriteAt(&out, out.size(), item);
  } else {
    // Without a usable name table the output declares no sections at all.
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
  }
  header.e_phoff = offset;
  header.e_phnum = static_cast<Elf64_Half>(table.size());
  // Written last, once the final places and counts of both tables are known.
  WriteAt(&out, 0, header);
  DebugLog("Building modified ELF binary with new note...\n");

  return Success(std::move(out));
}

// The segment name is used for Mach-O alone. Each format has its own naming rule, applied here
// before the writer is called.
InjectOutput InjectResource(const std::vector<char>& executable,
                            std::string_view name, std::string_view blob,
                            std::string_view segment) {
  auto starts = [&](std::string_view magic) {
    return executable.size() >= magic.size() &&
           std::memcmp(executable.data(), magic.data(), magic.size()) == 0;
  };
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  if (starts("\x7f" "ELF")) return InjectIntoELF(executable, name, blob);
  // Includes kinds that InjectIntoMachO refuses, such as 32-bit and big-endian files, so they get
  // its more precise error instead of the unknown-format one.
  if (starts("\xcf\xfa\xed\xfe") || starts("\xce\xfa\xed\xfe") ||
      starts("\xfe\xed\xfa\xcf") || starts("\xfe\xed\xfa\xce") ||
      starts("\xca\xfe\xba\xbe") || starts("\xca\xfe\xba\xbf")) {
    std::string section(name);
    // NAME becomes __NAME, while a name that already has the prefix is kept. The prefix counts
    // towards the writer's 16-byte limit.
    if (section.compare(0, 2, "__") != 0) section = "__" + section;
    return InjectIntoMachO(executable, segment, section, blob);
  }
  if (starts("MZ")) {
    std::string upper(name);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return InjectIntoPE(executable, upper, blob);
  }
  return Failure(InjectResult::kUnknownFormat,
                 "Executable must be a supported format: ELF, PE, or Mach-O");
}

// Joined from pieces because a whole literal here could put a second copy of the sentinel into a
// program containing this code, and MarkSentinelIn refuses a file with two.
std::string FuseSentinel() {
  return std::string("VORN_SEA") + "_FUSE_" + "fce680ab2cc467b6e072b8b5df1996b2";
}

namespace {

// Flips the fuse in data[begin, begin + size).
void MarkSentinelIn(InjectOutput* output, size_t begin, size_t size,
                    std::string_view sentinel) {
  // Positions found in this view are relative to begin. The data is never resized here, so the
  // view stays valid.
  std::string_view data(output->data.data() + begin, size);
  std::string text(sentinel);
  DebugLog("Searching for fuse: %s\n", text);
  size_t pos = data.find(sentinel);
  auto fail = [&](InjectResult result, std::string error) {
    output->result = result;
    output->error = std::move(error);
  };
  if (pos == std::string_view::npos)
    return fail(InjectResult::kError, "sentinel " + text + " not found");
  // The first and last occurrence differ when there are several, and then the real fuse cannot be
  // told apart.
  if (data.rfind(sentinel) != pos) {
    return fail(InjectResult::kError,
                "found more than one occurrence of sentinel " + text);
  }
  size_t length = sentinel.size();
  if (pos + length >= data.size() || data[pos + length] != ':')
    return fail(InjectResult::kError, "missing ':' after sentinel " + text);
  // The layout is sentinel, colon, state digit. For a 46-byte sentinel found at 1000, the colon is
  // at 1046 and the digit at 1047; with begin 4096 that is byte 5143 of the file.
  size_t index = pos + length + 1;
  if (index >= data.size())
    return fail(InjectResult::kError, "Sentinel index out of range");
  DebugLog("Found fuse: %s\n",
           data.substr(pos, std::min(data.size() - pos, length + 2)));
  char state = data[index];
  if (state == '1')
    return fail(InjectResult::kAlreadyExists, "Sentinel is already marked");
  if (state != '0') {
    return fail(InjectResult::kError,
                "Sentinel has invalid value " +
                    std::to_string(static_cast<unsigned char>(state)));
  }
  DebugLog("Marking sentinel as 1\n");
  // Overwrites one byte in place, so the offsets laid down by the injection stay right.
  output->data[begin + index] = '1';
  DebugLog("Processed fuse: %s\n",
           std::string_view(output->data.data() + begin + pos, length + 2));
}

}  // namespace

void MarkSentinel(InjectOutput* output, std::string_view sentinel) {
  // A failed injection passes through with its own error, so callers need not test the result
  // first.
  if (output == nullptr || output->result != InjectResult::kSuccess) return;
  // Each slice of a universal Mach-O file is an executable with a fuse of
  // its own; every one is flipped.
  std::vector<std::pair<size_t, size_t>> ranges =
      UniversalMachOSlices(output->data);
  if (ranges.empty()) ranges.emplace_back(0, output->data.size());
  for (const auto& [begin, size] : ranges) {
    MarkSentinelIn(output, begin, size, sentinel);
    // Slices before the failing one are already flipped, so data must not be used unless result is
    // kSuccess.
    if (output->result != InjectResult::kSuccess) return;
  }
}

int WriteFileAtomically(const std::string& path, const std::vector<char>& data,
                        mode_t mode) {
  // The temporary file sits beside the target, since rename cannot cross file systems. Returns 0
  // or a negative errno value.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return -errno;
  int error = 0;
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = -errno;
      break;
    }
    // write may accept fewer bytes than asked; the loop goes on from there.
    written += n;
  }
  // Never carry set-user-id, set-group-id or sticky bits over.
  if (error == 0 && fchmod(fd, mode & 0777) != 0) error = -errno;
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (error == 0 && fsync(fd) != 0) error = -errno;
  // Closes the descriptor on failure too, but keeps the first error.
  if (close(fd) != 0 && error == 0) error = -errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = -errno;
  if (error != 0) unlink(temp.c_str());
  return error;
}

// Returns 0 on success, the blob generator's own code if that step fails, and 1 for other
// failures.
int BuildSingleExecutable(const std::string& config_path,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& exec_args) {
  std::optional<SeaConfig> config = ParseSingleExecutableConfig(config_path);
  if (!config) return 1;
  std::string executable = config->executable_path.empty()
                               ? Environment::GetExecPath(args)
                               : config->executable_path;
  struct stat info;
  // The mode read here is also given to the output, which keeps the executable bits.
  if (stat(executable.c_str(), &info) != 0) {
    std::fprintf(stderr, "Error: Couldn't stat executable %s: %s\n",
                 executable.c_str(), uv::ErrorMessage(-errno).c_str());
    return 1;
  }
  std::vector<unsigned char> bytes;
  int error = ReadFileSync(executable.c_str(), &bytes);
  if (error != 0) {
    std::fprintf(stderr, "Error: Couldn't read executable %s: %s\n",
                 executable.c_str(), uv::ErrorMessage(error).c_str());
    return 1;
  }
  // The file is read as unsigned char, while the writers take vectors of char.
  std::vector<char> input(bytes.begin(), bytes.end());
  bytes = {};
  std::vector<char> blob;
  int code = GenerateSingleExecutableBlob(&blob, *config, args, exec_args);
  if (code != 0) return code;
  InjectOutput output =
      InjectResource(input, kNoteName,
                     std::string_view(blob.data(), blob.size()), kSegmentName);
  MarkSentinel(&output, FuseSentinel());
  // The fuse is part of what a PE checksum covers.
  if (output.result == InjectResult::kSuccess) UpdatePEChecksum(&output.data);
  if (output.result != InjectResult::kSuccess) {
    if (!output.error.empty())
      std::fprintf(stderr, "Error: %s\n", output.error.c_str());
    return 1;
  }
  // The whole image is in memory by now, so replacing output_path does not depend on reading the
  // source executable again.
  error = WriteFileAtomically(config->output_path, output.data, info.st_mode);
  if (error != 0) {
    std::fprintf(stderr, "Error: Couldn't write output executable: %s: %s\n",
                 config->output_path.c_str(), uv::ErrorMessage(error).c_str());
    return 1;
  }
  std::printf("Generated single executable %s + %s -> %s\n",
              executable.c_str(), config_path.c_str(),
              config->output_path.c_str());
  std::fflush(stdout);
  return 0;
}

}  // namespace vorn::sea
