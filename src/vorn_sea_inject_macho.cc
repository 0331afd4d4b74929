// Injecting an application blob into a copy of a 64-bit Mach-O executable,
// or into each slice of a universal (fat) one.
//
// The blob goes into a new read-only segment with one section. Its load
// command takes the place of the __LINKEDIT segment's command, which moves
// one slot up; the command area must have room for it before the first
// section's data. The blob's pages go where __LINKEDIT began, in the file
// and in memory, and __LINKEDIT moves up behind them, so every file offset
// into it is shifted. Segment indexes of the existing segments stay, so
// the fix-up and binding tables need no change. A code signature cannot
// survive the change: its load command and data are removed.
#include <algorithm>
#include <cstdio>

#include "vorn_sea_inject.h"

namespace vorn::sea {

namespace {

constexpr uint32_t kMagic64 = 0xfeedfacf;
constexpr uint32_t kMagic32 = 0xfeedface;
constexpr uint32_t kFatMagic = 0xcafebabe;
constexpr uint32_t kFatMagic64 = 0xcafebabf;
constexpr uint32_t kCpuTypeArm64 = 0x0100000c;

constexpr uint32_t kSegment64 = 0x19;
constexpr uint32_t kSymtab = 0x2;
constexpr uint32_t kDysymtab = 0xb;
constexpr uint32_t kTwoLevelHints = 0x16;
constexpr uint32_t kCodeSignature = 0x1d;
constexpr uint32_t kDyldInfo = 0x22;
constexpr uint32_t kDyldInfoOnly = 0x80000022;
constexpr uint32_t kNote = 0x31;

// Commands that are a file offset and a size at bytes 8 and 12.
constexpr uint32_t kLinkeditDataCommands[] = {
    kCodeSignature, 0x1e /* segment split info */,
    0x26 /* function starts */, 0x29 /* data in code */,
    0x2b /* dylib code-sign DRs */, 0x2e /* linker optimisation hint */,
    0x80000033 /* exports trie */, 0x80000034 /* chained fix-ups */};

constexpr size_t kHeaderSize = 32;
// Universal files: one 20-byte entry per slice after an 8-byte header.
constexpr size_t kArchSize = 20;
constexpr uint32_t kMaxSlices = 64;
constexpr size_t kSegmentSize = 72;
constexpr size_t kSectionSize = 80;

// Section types whose data has no bytes in the file.
bool IsZeroFill(uint32_t flags) {
  uint32_t type = flags & 0xff;
  return type == 0x1 || type == 0xc || type == 0x12;
}

std::string FixedName(const char* field) {
  return std::string(field, strnlen(field, 16));
}

struct Segment {
  size_t command;  // offset of the load command in the slice
  std::string name;
  uint64_t vmaddr, vmsize, fileoff, filesize;
  uint32_t nsects;
};

InjectOutput ParseError(const std::string& why) {
  return Failure(InjectResult::kError,
                 "Failed to parse Mach-O binary (" + why + ")");
}

// One thin 64-bit little-endian slice.
InjectOutput InjectIntoSlice(const std::vector<char>& input,
                             const std::string& segment_name,
                             const std::string& section_name,
                             std::string_view blob) {
  uint32_t magic, cputype, ncmds, sizeofcmds;
  if (!ReadAt(input, 0, &magic)) return ParseError("truncated header");
  if (magic == kMagic32)
    return Failure(InjectResult::kError,
                   "32-bit Mach-O executables are not supported");
  if (magic != kMagic64)
    return ParseError("not a little-endian 64-bit Mach-O file");
  if (!ReadAt(input, 4, &cputype) || !ReadAt(input, 16, &ncmds) ||
      !ReadAt(input, 20, &sizeofcmds) ||
      input.size() < kHeaderSize + uint64_t{sizeofcmds}) {
    return ParseError("truncated header");
  }
  const uint64_t commands_end = kHeaderSize + uint64_t{sizeofcmds};

  // Walk the load commands: segments, the code signature, and the first
  // byte of file data that follows the command area.
  std::vector<Segment> segments;
  size_t signature_command = 0;
  uint32_t signature_size = 0;
  uint64_t signature_offset = 0, signature_length = 0;
  uint64_t first_data = input.size();
  size_t offset = kHeaderSize;
  for (uint32_t i = 0; i < ncmds; ++i) {
    uint32_t cmd, cmdsize;
    if (!ReadAt(input, offset, &cmd) || !ReadAt(input, offset + 4, &cmdsize) ||
        cmdsize < 8 || cmdsize % 8 != 0 ||
        cmdsize > commands_end - offset) {
      return ParseError("bad load command");
    }
    if (cmd == kSegment64) {
      char name[16];
      Segment segment{};
      segment.command = offset;
      if (cmdsize < kSegmentSize || !ReadAt(input, offset + 8, &name) ||
          !ReadAt(input, offset + 24, &segment.vmaddr) ||
          !ReadAt(input, offset + 32, &segment.vmsize) ||
          !ReadAt(input, offset + 40, &segment.fileoff) ||
          !ReadAt(input, offset + 48, &segment.filesize) ||
          !ReadAt(input, offset + 64, &segment.nsects) ||
          segment.nsects > (cmdsize - kSegmentSize) / kSectionSize ||
          segment.fileoff > input.size() ||
          segment.filesize > input.size() - segment.fileoff) {
        return ParseError("bad segment command");
      }
      segment.name = FixedName(name);
      if (segment.filesize != 0 && segment.fileoff != 0)
        first_data = std::min(first_data, segment.fileoff);
      bool has_section = false;
      for (uint32_t s = 0; s < segment.nsects; ++s) {
        size_t at = offset + kSegmentSize + s * kSectionSize;
        char sectname[16] = {};
        uint64_t size = 0;
        uint32_t data_offset = 0, flags = 0;
        ReadAt(input, at, &sectname);
        ReadAt(input, at + 40, &size);
        ReadAt(input, at + 48, &data_offset);
        ReadAt(input, at + 64, &flags);
        if (FixedName(sectname) == section_name) has_section = true;
        if (size != 0 && data_offset != 0 && !IsZeroFill(flags)) {
          if (data_offset > input.size() || size > input.size() - data_offset)
            return ParseError("section data past the end of the file");
          first_data = std::min<uint64_t>(first_data, data_offset);
        }
      }
      if (segment.name == segment_name) {
        if (has_section) {
          return Failure(InjectResult::kAlreadyExists,
                         "Segment/section " + segment_name + "/" +
                             section_name +
                             " already exists in the Mach-O executable");
        }
        return Failure(InjectResult::kError,
                       "Segment " + segment_name +
                           " already exists in the Mach-O executable "
                           "without the section " + section_name);
      }
      segments.push_back(segment);
    } else if (cmd == kCodeSignature) {
      uint32_t data_offset, data_size;
      if (cmdsize < 16 || !ReadAt(input, offset + 8, &data_offset) ||
          !ReadAt(input, offset + 12, &data_size) ||
          data_offset > input.size() ||
          data_size > input.size() - data_offset) {
        return ParseError("bad code signature command");
      }
      signature_command = offset;
      signature_size = cmdsize;
      signature_offset = data_offset;
      signature_length = data_size;
    }
    offset += cmdsize;
  }
  if (offset != commands_end) return ParseError("bad load command sizes");
  if (first_data < commands_end) return ParseError("load commands overlap data");

  // Where the new segment goes: in place of __LINKEDIT when that is the
  // last segment in the file and in memory, else after everything.
  const uint64_t page = cputype == kCpuTypeArm64 ? 0x4000 : 0x1000;
  const Segment* linkedit = nullptr;
  uint64_t memory_end = 0, file_end = 0;
  for (const Segment& segment : segments) {
    if (segment.name == "__LINKEDIT") linkedit = &segment;
  }
  for (const Segment& segment : segments) {
    if (&segment == linkedit) continue;
    memory_end = std::max(memory_end, segment.vmaddr + segment.vmsize);
    file_end = std::max(file_end, segment.fileoff + segment.filesize);
  }
  if (linkedit != nullptr &&
      (linkedit->vmaddr < memory_end || linkedit->fileoff < file_end ||
       linkedit->fileoff % page != linkedit->vmaddr % page)) {
    return ParseError("__LINKEDIT is not the last segment");
  }
  const uint64_t shift = AlignUp(blob.size(), page);
  uint64_t insert_at, address;
  size_t command_slot;
  if (linkedit != nullptr) {
    insert_at = linkedit->fileoff;
    address = linkedit->vmaddr;
    command_slot = linkedit->command;
  } else {
    insert_at = AlignUp(input.size(), page);
    address = AlignUp(memory_end, page);
    command_slot = commands_end;
  }

  const size_t command_size = kSegmentSize + kSectionSize;
  const uint64_t new_commands_end =
      commands_end + command_size - signature_size;
  if (new_commands_end > first_data) {
    return Failure(InjectResult::kError,
                   "No room for a new load command in the Mach-O header");
  }

  // The signature's data goes when it ends the file (where linkers put
  // it); elsewhere its bytes stay, unreferenced.
  uint64_t input_end = input.size();
  if (signature_command != 0 &&
      signature_offset + signature_length == input.size() &&
      signature_offset >= insert_at) {
    input_end = signature_offset;
  }

  // The new file: bytes before insert_at, the blob's pages, the rest.
  std::vector<char> out(input.begin(),
                        input.begin() + std::min<uint64_t>(insert_at,
                                                           input_end));
  out.resize(insert_at, 0);
  out.insert(out.end(), blob.begin(), blob.end());
  out.resize(insert_at + shift, 0);
  if (insert_at < input_end)
    out.insert(out.end(), input.begin() + insert_at, input.begin() + input_end);

  // The new command area: the old commands without the signature's, the
  // new segment's in its slot.
  std::vector<char> commands;
  size_t new_command = 0;
  auto append_new_segment = [&]() {
    size_t at = new_command = commands.size();
    commands.resize(at + command_size, 0);
    char* p = commands.data() + at;
    uint32_t cmd = kSegment64, size = command_size, nsects = 1;
    uint32_t protection = 1;  // read only
    std::memcpy(p, &cmd, 4);
    std::memcpy(p + 4, &size, 4);
    std::memcpy(p + 8, segment_name.data(), segment_name.size());
    std::memcpy(p + 24, &address, 8);
    std::memcpy(p + 32, &shift, 8);
    std::memcpy(p + 40, &insert_at, 8);
    std::memcpy(p + 48, &shift, 8);
    std::memcpy(p + 56, &protection, 4);
    std::memcpy(p + 60, &protection, 4);
    std::memcpy(p + 64, &nsects, 4);
    char* section = p + kSegmentSize;
    uint64_t blob_size = blob.size();
    uint32_t data_offset = static_cast<uint32_t>(insert_at);
    std::memcpy(section, section_name.data(), section_name.size());
    std::memcpy(section + 16, segment_name.data(), segment_name.size());
    std::memcpy(section + 32, &address, 8);
    std::memcpy(section + 40, &blob_size, 8);
    std::memcpy(section + 48, &data_offset, 4);
  };
  offset = kHeaderSize;
  for (uint32_t i = 0; i < ncmds; ++i) {
    uint32_t cmdsize = 0;
    ReadAt(input, offset + 4, &cmdsize);
    if (offset == command_slot) append_new_segment();
    if (offset != signature_command || signature_command == 0) {
      commands.insert(commands.end(), input.begin() + offset,
                      input.begin() + offset + cmdsize);
    }
    offset += cmdsize;
  }
  if (command_slot == commands_end) append_new_segment();

  // Move every file offset at or past insert_at, and __LINKEDIT's address.
  auto shift32 = [&](size_t at) {
    uint32_t value;
    std::memcpy(&value, commands.data() + at, 4);
    if (value != 0 && value >= insert_at) {
      if (value + shift > UINT32_MAX) return false;
      value += static_cast<uint32_t>(shift);
      std::memcpy(commands.data() + at, &value, 4);
    }
    return true;
  };
  auto shift64 = [&](size_t at, uint64_t by) {
    uint64_t value;
    std::memcpy(&value, commands.data() + at, 8);
    if (value != 0 && value >= insert_at) value += by;
    std::memcpy(commands.data() + at, &value, 8);
  };
  bool fits = true;
  for (size_t at = 0; at < commands.size();) {
    uint32_t cmd, cmdsize;
    std::memcpy(&cmd, commands.data() + at, 4);
    std::memcpy(&cmdsize, commands.data() + at + 4, 4);
    if (at == new_command) {
      at += cmdsize;
      continue;
    }
    if (cmd == kSegment64) {
      uint64_t fileoff;
      std::memcpy(&fileoff, commands.data() + at + 40, 8);
      if (fileoff >= insert_at && fileoff != 0) {
        shift64(at + 24, shift);  // vmaddr: only __LINKEDIT gets here
        shift64(at + 40, shift);
        uint32_t nsects;
        std::memcpy(&nsects, commands.data() + at + 64, 4);
        for (uint32_t s = 0; s < nsects; ++s) {
          size_t section = at + kSegmentSize + s * kSectionSize;
          uint64_t addr;
          std::memcpy(&addr, commands.data() + section + 32, 8);
          addr += shift;
          std::memcpy(commands.data() + section + 32, &addr, 8);
          fits = fits && shift32(section + 48) && shift32(section + 56);
        }
      }
      if (linkedit != nullptr && fileoff == linkedit->fileoff &&
          input_end < input.size()) {
        // The signature was __LINKEDIT's tail; the segment ends before it.
        uint64_t filesize = input_end - linkedit->fileoff;
        std::memcpy(commands.data() + at + 48, &filesize, 8);
      }
    } else if (cmd == kSymtab) {
      fits = fits && shift32(at + 8) && shift32(at + 16);
    } else if (cmd == kDysymtab) {
      for (size_t field : {32, 40, 48, 56, 64, 72})
        fits = fits && shift32(at + field);
    } else if (cmd == kDyldInfo || cmd == kDyldInfoOnly) {
      for (size_t field : {8, 16, 24, 32, 40})
        fits = fits && shift32(at + field);
    } else if (cmd == kTwoLevelHints) {
      fits = fits && shift32(at + 8);
    } else if (cmd == kNote && cmdsize >= 40) {
      shift64(at + 24, shift);
    } else if (std::find(std::begin(kLinkeditDataCommands),
                         std::end(kLinkeditDataCommands),
                         cmd) != std::end(kLinkeditDataCommands)) {
      fits = fits && shift32(at + 8);
    }
    at += cmdsize;
  }
  if (!fits || insert_at > UINT32_MAX) {
    return Failure(InjectResult::kError,
                   "The Mach-O executable is too large for a new segment");
  }

  // Header and command area; the bytes freed by the signature's command
  // become zero padding.
  uint32_t new_ncmds = ncmds + 1 - (signature_command != 0 ? 1 : 0);
  uint32_t new_sizeofcmds = static_cast<uint32_t>(commands.size());
  std::memcpy(out.data() + 16, &new_ncmds, 4);
  std::memcpy(out.data() + 20, &new_sizeofcmds, 4);
  std::fill(out.begin() + kHeaderSize,
            out.begin() + std::max(commands_end, new_commands_end), 0);
  std::memcpy(out.data() + kHeaderSize, commands.data(), commands.size());
  if (signature_command != 0) {
    DebugLog("Removing existing code signature\n");
    DebugLog("Code signature removed successfully\n");
  }
  return Success(std::move(out));
}

uint32_t BigEndian32(const std::vector<char>& data, size_t at) {
  const unsigned char* p =
      reinterpret_cast<const unsigned char*>(data.data() + at);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}

void PutBigEndian32(std::vector<char>* data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*data)[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

std::vector<std::pair<size_t, size_t>> UniversalMachOSlices(
    const std::vector<char>& file) {
  std::vector<std::pair<size_t, size_t>> slices;
  if (file.size() < 8 || BigEndian32(file, 0) != kFatMagic) return slices;
  uint32_t count = BigEndian32(file, 4);
  if (count == 0 || count > kMaxSlices ||
      file.size() < 8 + uint64_t{count} * kArchSize) {
    return slices;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = BigEndian32(file, 8 + i * kArchSize + 8);
    uint32_t size = BigEndian32(file, 8 + i * kArchSize + 12);
    if (offset > file.size() || size > file.size() - offset) return {};
    slices.emplace_back(offset, size);
  }
  return slices;
}

InjectOutput InjectIntoMachO(const std::vector<char>& executable,
                             std::string_view segment_name,
                             std::string_view section_name,
                             std::string_view blob) {
  DebugLog("Parsing Mach-O binary for injection...\n");
  std::string segment(segment_name), section(section_name);
  if (segment.size() > 16 || section.size() > 16)
    return Failure(InjectResult::kError, "Mach-O names are 16 bytes at most");
  DebugLog("Searching for existing section %s/%s\n", segment, section);
  if (executable.size() < 8) return ParseError("truncated header");
  uint32_t magic = BigEndian32(executable, 0);
  if (magic == kFatMagic64)
    return Failure(InjectResult::kError,
                   "64-bit universal Mach-O files are not supported");
  if (magic != kFatMagic)
    return InjectIntoSlice(executable, segment, section, blob);

  // A universal file: big-endian header and slice table, each slice a
  // thin file at an aligned offset. Every slice gets the blob; the slices
  // are laid out again with their new sizes.
  uint32_t count = BigEndian32(executable, 4);
  if (count == 0 || count > kMaxSlices ||
      executable.size() < 8 + uint64_t{count} * kArchSize) {
    return ParseError("bad universal header");
  }
  std::vector<std::vector<char>> slices;
  std::vector<uint32_t> aligns;
  for (uint32_t i = 0; i < count; ++i) {
    size_t entry = 8 + i * kArchSize;
    uint32_t offset = BigEndian32(executable, entry + 8);
    uint32_t size = BigEndian32(executable, entry + 12);
    uint32_t align = BigEndian32(executable, entry + 16);
    if (align > 16 || offset > executable.size() ||
        size > executable.size() - offset || offset < 8 + count * kArchSize) {
      return ParseError("bad universal slice table");
    }
    std::vector<char> slice(executable.begin() + offset,
                            executable.begin() + offset + size);
    InjectOutput result = InjectIntoSlice(slice, segment, section, blob);
    if (result.result != InjectResult::kSuccess) return result;
    slices.push_back(std::move(result.data));
    aligns.push_back(align);
  }
  std::vector<char> out(executable.begin(),
                        executable.begin() + 8 + count * kArchSize);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t offset = AlignUp(out.size(), uint64_t{1} << aligns[i]);
    if (offset + slices[i].size() > UINT32_MAX) {
      return Failure(InjectResult::kError,
                     "The universal Mach-O file grows past 4 GiB");
    }
    out.resize(offset, 0);
    out.insert(out.end(), slices[i].begin(), slices[i].end());
    PutBigEndian32(&out, 8 + i * kArchSize + 8, static_cast<uint32_t>(offset));
    PutBigEndian32(&out, 8 + i * kArchSize + 12,
                   static_cast<uint32_t>(slices[i].size()));
  }
  return Success(std::move(out));
}

}  // namespace vorn::sea
