/*
 * Checks the single-executable blob from end to end: the bytes written for a resource, parsing
 * them back, refusing damaged ones, finding the blob among ELF notes and building the argument
 * list from it. Expected blobs are put together by hand from small helpers, so the writer and the
 * parser are each held to the layout and not merely to each other. A parsed resource holds views
 * into its blob, so the blob has to stay alive while the result is used.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vorn_sea.h"
#include "vorn_sea_build.h"

namespace vorn::sea {
namespace {

// The parameter is a copy, so its bytes can be taken directly. They come out in the machine's own
// order.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }
std::string U64(uint64_t v) { return std::string(reinterpret_cast<char*>(&v), 8); }
// A string field is an eight-byte length followed by its characters, with no terminator.
std::string Text(const std::string& s) { return U64(s.size()) + s; }

// A std::string compares by length and content, zero bytes included, so it can be matched against
// the expected text directly.
std::string Serialize(const SeaResource& resource) {
  std::vector<char> bytes = SerializeSeaResource(resource);
  return std::string(bytes.data(), bytes.size());
}

TEST(SeaBlob, WritesTheExactBytesForEachConfiguration) {
  const std::string head = U32(0x143da20);
  SeaResource plain;
  plain.code_path = "a.js";
  plain.main_code_or_snapshot = "1+1";

  // Starting from a copy keeps the path and code the same in both rows, so the rows differ in
  // flags, the two mode bytes and the optional fields.
  SeaResource full = plain;
  full.flags = kDisableExperimentalSEAWarning | kUseCodeCache | kAssets |
               kExecArgv;
  full.exec_argv_extension = ExecArgvExtension::kCli;
  full.main_code_format = ModuleFormat::kModule;
  full.code_cache = "CC";
  full.assets.emplace("k", "v");
  full.exec_argv = {"--a", "--b"};

  // After the magic and flags come one byte for the argument extension and one for the module
  // format. Both are appended as characters, because a "\x00" literal would end at once and add
  // nothing. The optional parts follow in a fixed order: code cache, assets with their count, then
  // arguments with their count. The four flags of the full row make 0x1d.
  struct Case {
    const char* name;
    const SeaResource& resource;
    std::string expected;
  } cases[] = {
      {"main and output only", plain,
       head + U32(0) + '\x01' + '\x00' + Text("a.js") + Text("1+1")},
      {"every optional field", full,
       head + U32(0x1d) + '\x02' + '\x01' + Text("a.js") + Text("1+1") +
           Text("CC") + U64(1) + Text("k") + Text("v") + U64(2) +
           Text("--a") + Text("--b")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serialize(c.resource), c.expected) << c.name;
  }
}

TEST(SeaBlob, ParsesWhatItWritesAndKeepsTheFirstOfARepeatedAsset) {
  // Several oddities share one blob: an extra flag bit 0x100, an extension value of 7, two assets
  // both named "k", a single empty argument, and bytes after the last field. None of them may make
  // parsing fail.
  std::string blob = U32(0x143da20) + U32(0x8 | 0x10 | 0x100) + '\x07' +
                     '\x00' + Text("/tmp/x/index.cjs") + Text("code") +
                     U64(2) + Text("k") + Text("first") + Text("k") +
                     Text("second") + U64(1) + Text("") + "surplus";
  std::string error;
  std::optional<SeaResource> parsed = ParseSeaResource(blob, &error);
  // The test must stop here on failure, since the lines below dereference the optional.
  ASSERT_TRUE(parsed.has_value()) << error;
  EXPECT_EQ(parsed->code_path, "/tmp/x/index.cjs");
  EXPECT_EQ(parsed->main_code_or_snapshot, "code");
  // Unknown extension values are carried as read; they act as kNone.
  EXPECT_EQ(static_cast<int>(parsed->exec_argv_extension), 7);
  EXPECT_FALSE(parsed->use_code_cache());
  EXPECT_FALSE(parsed->use_snapshot());
  // Two assets were written and one remains; the next line shows that the later duplicate did not
  // overwrite the first.
  ASSERT_EQ(parsed->assets.size(), 1u);
  EXPECT_EQ(parsed->assets.at("k"), "first");
  ASSERT_EQ(parsed->exec_argv.size(), 1u);
  EXPECT_TRUE(parsed->exec_argv[0].empty());
  // Views point into the blob: nothing is copied.
  EXPECT_GE(parsed->code_path.data(), blob.data());
  EXPECT_LT(parsed->code_path.data(), blob.data() + blob.size());
}

TEST(SeaBlob, RefusesDamagedBlobsWithAReason) {
  // The offsets used below: magic at 0, flags at 4, extension byte at 8, format byte at 9, path
  // field at 10, code field at 22, argument count at 34 and its one argument at 42, 53 bytes in
  // all. Cutting at 30 leaves the code's length intact but none of its characters. Dropping the
  // last 19 bytes removes the count and the argument, 8 + 11, to make room for a false count.
  std::string good = U32(0x143da20) + U32(0x10) + '\x01' + '\x00' +
                     Text("a.js") + Text("code") + U64(1) + Text("--x");
  struct Case {
    const char* name;
    std::string blob;
  } cases[] = {
      {"empty", ""},
      {"half a head", good.substr(0, 6)},
      {"wrong magic", U32(0x143da19) + good.substr(4)},
      {"format byte 2", good.substr(0, 9) + '\x02' + good.substr(10)},
      {"main code cut short", good.substr(0, 30)},
      {"exec argv cut short", good.substr(0, good.size() - 1)},
      {"argument count beyond the blob",
       good.substr(0, good.size() - 19) + U64(~uint64_t{0})},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSeaResource(c.blob, &error).has_value()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// Builds an ELF note: name size, descriptor size, type, padded name and
// padded descriptor.
std::string Note(const std::string& name, uint32_t name_size,
                 const std::string& desc) {
  // name_size is passed apart from the name so that a row can declare 0 for a name that is not
  // empty.
  std::string note = U32(name_size) + U32(desc.size()) + U32(0) +
                     name.substr(0, name_size);
  // The twelve header bytes are followed by the name rounded up to a multiple of four: 14 becomes
  // 16, so the descriptor starts at 28.
  note.resize(12 + ((name_size + 3) & ~size_t{3}), '\0');
  note += desc;
  // Five descriptor bytes get three of padding. The outer remainder turns 4 into 0 when the size
  // is already a multiple of four. A following note therefore starts aligned.
  note.resize(note.size() + ((4 - desc.size() % 4) % 4), '\0');
  return note;
}

TEST(SeaBlob, FindsTheBlobAmongNotes) {
  // The explicit length 14 keeps the final zero byte, which counts as part of a note's name.
  std::string name("VORN_SEA_BLOB\0", 14);
  // The first row has a 5-byte descriptor and a 6-byte name, so a search that forgot to round
  // either up would read the next header from the wrong place. Notes with an empty name or
  // descriptor are passed over and the search goes on. The last row leaves two of the four
  // descriptor bytes, and the answer is empty, not a shortened blob.
  struct Case {
    const char* name;
    std::string notes;
    std::string expected;
  } cases[] = {
      {"after an unaligned build-id note",
       Note(std::string("GNU\0", 4), 4, "abcde") +
           Note(std::string("ABCDE\0", 6), 6, "xyz") + Note(name, 14, "BLOB"),
       "BLOB"},
      {"differs in the ninth character",
       Note(std::string("VORN_SEA_BLAB\0", 14), 14, "no") +
           Note(name, 14, "yes"),
       "yes"},
      {"name size 0 is skipped", Note(name, 0, "no") + Note(name, 14, "yes"),
       "yes"},
      {"descriptor size 0 is skipped", Note(name, 14, "") + Note(name, 14, "y"),
       "y"},
      {"a longer name still matches",
       Note(std::string("VORN_SEA_BLOB_X\0", 16), 16, "long"), "long"},
      {"no such note", Note(std::string("GNU\0", 4), 4, "abcd"), ""},
      {"descriptor past the segment",
       Note(name, 14, "BLOB").substr(0, 12 + 16 + 2), ""},
  };
  for (const Case& c : cases) {
    // The copy has its own storage of just this size, so nothing that belongs to the notes lies
    // beyond its end. The view found points into it and is compared before it goes away.
    std::vector<char> copy(c.notes.begin(), c.notes.end());
    std::string_view found = FindBlobInNotes(copy.data(),
                                             copy.data() + copy.size());
    EXPECT_EQ(found, c.expected) << c.name;
  }
}

TEST(SeaBlob, TellsABlobNoteCutShortFromNone) {
  std::string name("VORN_SEA_BLOB\0", 14);
  std::string whole = Note(name, 14, "BLOBBLOB");
  // The whole note is 12 + 16 + 8 = 36 bytes. Losing four cuts the descriptor in half, and keeping
  // 12 + 5 leaves only "VORN_" of the name; both count as a blob note cut short. The GNU note is
  // cut as well, 20 bytes of 24, but must not be reported because it is not a blob note.
  struct Case {
    const char* name;
    std::string notes;
    bool cut_short;
  } cases[] = {
      {"whole", whole, false},
      {"descriptor cut", whole.substr(0, whole.size() - 4), true},
      {"name cut", whole.substr(0, 12 + 5), true},
      {"another note cut", Note(std::string("GNU\0", 4), 4, "abcdefgh")
                               .substr(0, 20), false},
      {"no note at all", "", false},
  };
  for (const Case& c : cases) {
    std::vector<char> copy(c.notes.begin(), c.notes.end());
    // Starting from the opposite answer proves that the call sets the flag in each row, including
    // the one with no notes.
    bool cut_short = !c.cut_short;
    std::string_view found =
        FindBlobInNotes(copy.data(), copy.data() + copy.size(), &cut_short);
    EXPECT_EQ(cut_short, c.cut_short) << c.name;
    // Byte 12 is the first character of the name, so 'V' marks the rows with a blob note. The test
    // for empty notes has to come before the index, which would otherwise be out of range.
    EXPECT_EQ(found.empty(), c.cut_short || c.notes.empty() ||
                                 c.notes[12] != 'V') << c.name;
  }
}

TEST(SeaBlob, FixupArgsInsertsRuntimeArguments) {
  // Left at its default extension, this resource stands for the env rows, where options on the
  // command line are not interpreted.
  SeaResource env_blob;
  SeaResource cli_blob;
  cli_blob.exec_argv_extension = ExecArgvExtension::kCli;
  cli_blob.exec_argv = {"A"};
  using Args = std::vector<std::string>;
  // With the cli extension the result is argv[0], the blob's own arguments, the options from the
  // command line, argv[0] again, and then the remaining arguments. In the third row B is dropped
  // and C is used, which gives app, A, C, app, x, y. The option text is split at spaces outside
  // quotes, so "--title=a b" in quotes stays one argument, and an open quote runs to the end of
  // the text.
  struct Case {
    const char* name;
    const SeaResource& resource;
    Args args;
    Args expected;
  } cases[] = {
      {"env: command line unchanged after argv[0]", env_blob,
       {"app", "a", "b"}, {"app", "app", "a", "b"}},
      {"env: --vorn-options= reaches the script", env_blob,
       {"app", "--vorn-options=--x"}, {"app", "app", "--vorn-options=--x"}},
      {"cli: last --vorn-options= wins, both removed", cli_blob,
       {"app", "--vorn-options=B", "x", "--vorn-options=C", "y"},
       {"app", "A", "C", "app", "x", "y"}},
      {"cli: nothing to scan", cli_blob, {"app"}, {"app", "A", "app"}},
      {"cli: quotes group and are dropped", cli_blob,
       {"app", "--vorn-options=\"--title=a b\""},
       {"app", "A", "--title=a b", "app"}},
      {"cli: an unterminated quote is not an error", cli_blob,
       {"app", "--vorn-options=--p \"--q r"},
       {"app", "A", "--p", "--q r", "app"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixupArgs(c.resource, c.args), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vorn::sea
