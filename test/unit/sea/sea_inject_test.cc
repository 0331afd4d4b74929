/*
 * Checks both steps of putting a blob into an executable: flipping the fuse digit behind the
 * sentinel, and adding the blob in the way the file's format asks for. MarkSentinel edits an
 * InjectOutput in place, whereas InjectResource takes the file's bytes and returns a new
 * InjectOutput with result, error and data. The success path runs on a small ELF image built in
 * memory; its result is read back through FindBlobInNotes and then fed to InjectResource again to
 * see the duplicate refused.
 */
#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vorn_sea.h"
#include "vorn_sea_build.h"

namespace vorn::sea {
namespace {

// Copies by the string's length, so NUL bytes inside the binary heads below are kept.
std::vector<char> Bytes(const std::string& text) {
  return std::vector<char>(text.begin(), text.end());
}

// The fuse is the sentinel, a colon and one digit, where '0' means unmarked and '1' marked. The
// sentinel must occur exactly once, or it would be unclear which digit to flip. An unknown digit
// is reported by its character code: '7' is 55 in ASCII.
TEST(SeaInject, MarkSentinelFlipsExactlyOneFuse) {
  const std::string sentinel = FuseSentinel();
  struct Case {
    const char* name;
    std::string data;
    InjectResult result;
    std::string error;
  } cases[] = {
      {"plain runtime", "xx" + sentinel + ":0yy", InjectResult::kSuccess, ""},
      {"absent", "nothing here", InjectResult::kError,
       "sentinel " + sentinel + " not found"},
      {"twice", sentinel + ":0" + sentinel + ":0", InjectResult::kError,
       "found more than one occurrence of sentinel " + sentinel},
      {"no colon", sentinel + "-0", InjectResult::kError,
       "missing ':' after sentinel " + sentinel},
      {"at the very end", sentinel + ":", InjectResult::kError,
       "Sentinel index out of range"},
      {"already marked", sentinel + ":1", InjectResult::kAlreadyExists,
       "Sentinel is already marked"},
      {"bad state", sentinel + ":7", InjectResult::kError,
       "Sentinel has invalid value 55"},
  };
  for (const Case& c : cases) {
    InjectOutput output;
    // Starting from success means an error case passes only if MarkSentinel itself changes the
    // result.
    output.result = InjectResult::kSuccess;
    output.data = Bytes(c.data);
    MarkSentinel(&output, sentinel);
    EXPECT_EQ(output.result, c.result) << c.name;
    EXPECT_EQ(output.error, c.error) << c.name;
  }
  // Comparing the whole buffer shows that one digit changes from 0 to 1 while the length and the
  // bytes around it stay as they were, so no offset in the file moves.
  InjectOutput output;
  output.result = InjectResult::kSuccess;
  output.data = Bytes("xx" + sentinel + ":0yy");
  MarkSentinel(&output, sentinel);
  EXPECT_EQ(std::string(output.data.begin(), output.data.end()),
            "xx" + sentinel + ":1yy");
}

// Each format's writer is chosen by the magic; short or foreign bytes get
// that writer's refusal, never a crash. (Whole files: test_sea_macho_pe.py.)
TEST(SeaInject, PicksTheWriterByMagicAndRefusesDamagedHeads) {
  // Lengths are given explicitly where a literal holds NULs, which would otherwise end the string
  // early. For the missing PE signature, 2 + 0x3a bytes lead up to offset 0x3c, where the
  // little-endian value 0x40 points at "XX" instead of a signature. The big-endian Mach-O head has
  // 4 + 28 = 32 bytes, a full 64-bit header, so it is refused for its byte order and not as
  // truncated. "\x7f" stands apart from "ELF" because E is a hex digit and would join the escape.
  struct Case {
    const char* name;
    std::string bytes;
    InjectResult result;
    const char* error;
  } cases[] = {
      {"text file", "#!/bin/sh\n", InjectResult::kUnknownFormat,
       "Executable must be a supported format: ELF, PE, or Mach-O"},
      {"empty", "", InjectResult::kUnknownFormat, "supported format"},
      {"PE head only", std::string("MZ\x90\x00", 4), InjectResult::kError,
       "Failed to parse PE binary (no PE header)"},
      {"PE signature missing",
       std::string("MZ") + std::string(0x3a, '\0') + std::string("\x40\0\0\0", 4) +
           "XX\0\0",
       InjectResult::kError, "Failed to parse PE binary (no PE header)"},
      {"Mach-O head only", "\xcf\xfa\xed\xfe", InjectResult::kError,
       "Failed to parse Mach-O binary (truncated header)"},
      {"big-endian Mach-O", std::string("\xfe\xed\xfa\xcf") + std::string(28, '\0'),
       InjectResult::kError, "not a little-endian 64-bit Mach-O file"},
      {"universal without slices",
       std::string("\xca\xfe\xba\xbe\0\0\0\0", 8), InjectResult::kError,
       "Failed to parse Mach-O binary (bad universal header)"},
      {"truncated ELF", "\x7f" "ELF\x02\x01", InjectResult::kError,
       "Failed to parse ELF binary"},
  };
  for (const Case& c : cases) {
    InjectOutput output = InjectResource(Bytes(c.bytes), kNoteName, "blob");
    EXPECT_EQ(output.result, c.result) << c.name;
    // A substring is enough here, so a writer may add detail around the expected text.
    EXPECT_NE(output.error.find(c.error), std::string::npos)
        << c.name << ": " << output.error;
    // A refusal hands back no bytes, so a caller cannot write out a half-changed file.
    EXPECT_TRUE(output.data.empty()) << c.name;
  }
}

// A minimal position-independent executable head: one PT_PHDR and one
// PT_LOAD, no sections.
std::vector<char> TinyElf() {
  std::vector<char> file(0x200, 0);
  // Zeroed first, so the section header offset and count stay 0.
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof(Elf64_Ehdr);
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = 2;
  // Describes the program header table itself: it starts at byte 64, right after the ELF header,
  // and holds 2 * 56 = 112 bytes.
  Elf64_Phdr phdr{PT_PHDR, PF_R, sizeof(Elf64_Ehdr), sizeof(Elf64_Ehdr),
                  sizeof(Elf64_Ehdr), 2 * sizeof(Elf64_Phdr),
                  2 * sizeof(Elf64_Phdr), 8};
  // Takes 0x200 bytes in the file but 0x3000 in memory. The difference lets the test tell whether
  // a new segment is placed after the memory end, as it must be, or merely after the file's last
  // byte.
  Elf64_Phdr load{PT_LOAD, PF_R | PF_X, 0, 0, 0, 0x200, 0x3000, 0x1000};
  std::memcpy(file.data(), &header, sizeof header);
  std::memcpy(file.data() + sizeof header, &phdr, sizeof phdr);
  std::memcpy(file.data() + sizeof header + sizeof phdr, &load, sizeof load);
  return file;
}

TEST(SeaInject, AddsTheNoteInANewReadOnlySegmentOnce) {
  std::vector<char> input = TinyElf();
  InjectOutput output = InjectResource(input, kNoteName, "hello blob");
  ASSERT_EQ(output.result, InjectResult::kSuccess) << output.error;
  const std::vector<char>& out = output.data;
  Elf64_Ehdr header;
  std::memcpy(&header, out.data(), sizeof header);
  // Two entries become four: one PT_LOAD that maps the new data and one PT_NOTE that locates the
  // blob. This must hold before four entries are copied out below.
  ASSERT_EQ(header.e_phnum, 4);
  std::vector<Elf64_Phdr> table(4);
  std::memcpy(table.data(), out.data() + header.e_phoff, 4 * sizeof(Elf64_Phdr));
  // The table moved into the new segment, past the old memory end (0x3000).
  EXPECT_EQ(table[0].p_type, static_cast<uint32_t>(PT_PHDR));
  // PT_PHDR has to follow the table to its new place, or it would still describe the old two-entry
  // one.
  EXPECT_EQ(table[0].p_offset, header.e_phoff);
  EXPECT_GE(table[0].p_vaddr, 0x3000u);
  EXPECT_EQ(table[2].p_type, static_cast<uint32_t>(PT_LOAD));
  EXPECT_EQ(table[2].p_flags, static_cast<uint32_t>(PF_R));
  // Segments are mapped by whole pages, so file offset and address must agree modulo the 0x1000
  // page size.
  EXPECT_EQ(table[2].p_offset % 0x1000, table[2].p_vaddr % 0x1000);
  // Both the moved table and the note must lie inside the new PT_LOAD, since only bytes covered by
  // a load segment are mapped when the program runs.
  EXPECT_LE(table[2].p_offset, table[0].p_offset);
  EXPECT_EQ(table[3].p_type, static_cast<uint32_t>(PT_NOTE));
  EXPECT_GE(table[3].p_offset, table[2].p_offset);
  EXPECT_LE(table[3].p_offset + table[3].p_filesz,
            table[2].p_offset + table[2].p_filesz);
  std::string_view blob = FindBlobInNotes(
      out.data() + table[3].p_offset,
      out.data() + table[3].p_offset + table[3].p_filesz);
  EXPECT_EQ(blob, "hello blob");
  // The original bytes are untouched apart from the header.
  EXPECT_TRUE(std::equal(input.begin() + sizeof(Elf64_Ehdr), input.end(),
                         out.begin() + sizeof(Elf64_Ehdr)));

  // Feeding the result back in must find the existing note by name; a second blob is refused
  // rather than replacing the first.
  InjectOutput again = InjectResource(out, kNoteName, "second");
  EXPECT_EQ(again.result, InjectResult::kAlreadyExists);
  EXPECT_EQ(again.error,
            "note section VORN_SEA_BLOB already exists in the ELF executable");
}

}  // namespace
}  // namespace vorn::sea
