// Injecting an application blob into a copy of a PE executable as the
// RCDATA resource "VORN_SEA_BLOB" with the neutral language.
//
// The resource tree is read whole, the new entries are put in their sorted
// places, and the tree is written into a new section ".rsrc" appended to
// the file and to the image; the resource directory entry points there.
// The data of the existing resources stays where it was (the old section
// is kept, renamed), so no address in the image changes. A certificate
// table cannot survive the change: it is removed. The checksum is
// recomputed when the input carried one.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "vorn_sea_inject.h"

namespace vorn::sea {

namespace {

constexpr uint16_t kRcData = 10;
constexpr size_t kSectionHeaderSize = 40;
// Indexes into the optional header's data directories, each an eight-byte pair of address and
// size: entry 2 starts 16 bytes into that table, entry 4 starts 32 bytes into it.
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kCertificateDirectory = 4;
// Initialised data, readable.
constexpr uint32_t kResourceCharacteristics = 0x40000040;
// A resource tree deeper than this, or larger, is not one a compiler made.
constexpr int kMaxDepth = 8;
// Counted over the whole tree, not per directory, and without the root: 65536 entries pass, one
// more refuses the file.
constexpr size_t kMaxNodes = 1 << 16;

// One entry of the tree together with what it leads to: a child carries its own name or id, and
// the parent's list gives the order. The children are held by value, so adding to a list can move
// its nodes, and pointers taken to them before no longer hold.
struct ResourceNode {
  // The entry that leads here; the root has none.
  bool named = false;
  std::u16string name;
  uint32_t id = 0;
  // A directory.
  uint32_t characteristics = 0, timestamp = 0;
  uint16_t major = 0, minor = 0;
  std::vector<ResourceNode> children;
  // A leaf: a data entry.
  bool leaf = false;
  // `data_rva` is an address in the image, not an offset in the tree, which is why existing leaves
  // can be written out unchanged in a new place. For the leaf with `holds_blob` it stays 0, and
  // WriteTree works the address out.
  uint32_t data_rva = 0, size = 0, codepage = 0, reserved = 0;
  bool holds_blob = false;
};

InjectOutput ParseError(const std::string& why) {
  return Failure(InjectResult::kError,
                 "Failed to parse PE binary (" + why + ")");
}

// Offsets inside a resource tree count from its root directory, so one base serves directories,
// names and data entries alike. A reader is good for one tree: `nodes_` and `seen_` add up over
// the whole recursion and are not reset.
class ResourceReader {
 public:
  // The tree's bytes are [base, base + limit) of the file.
  ResourceReader(const std::vector<char>& file, uint64_t base, uint64_t limit)
      : file_(file), base_(base), limit_(limit) {}

  bool ReadDirectory(uint32_t offset, int depth, ResourceNode* node) {
    // A directory offset may be visited once, so a directory that leads back to an ancestor ends
    // in a refusal instead of endless recursion; two entries sharing one directory are refused as
    // well. The root is depth 0, so directories down to depth 8 pass.
    if (depth > kMaxDepth || !seen_.insert(offset).second) return false;
    uint16_t named_count, id_count;
    if (!Read(offset, &node->characteristics) ||
        !Read(offset + 4, &node->timestamp) || !Read(offset + 8, &node->major) ||
        !Read(offset + 10, &node->minor) || !Read(offset + 12, &named_count) ||
        !Read(offset + 14, &id_count)) {
      return false;
    }
    size_t count = size_t{named_count} + id_count;
    // An entry takes eight bytes, so a count that cannot fit is refused before the loop starts.
    // With a limit of 4096 bytes, 513 entries fail here.
    if (count * 8 > limit_ || (nodes_ += count) > kMaxNodes) return false;
    for (size_t i = 0; i < count; ++i) {
      uint64_t entry = offset + 16 + i * 8;
      uint32_t name_field, data_field;
      if (!Read(entry, &name_field) || !Read(entry + 4, &data_field))
        return false;
      ResourceNode child;
      // The top bit alone tells a name's offset from a number; the entry's position does not
      // matter. WriteTree counts the two kinds anew from this flag.
      if (name_field & 0x80000000) {
        uint32_t at = name_field & 0x7fffffff;
        uint16_t length;
        // The length counts UTF-16 units, not bytes: a name of 13 units takes 2 + 26 bytes. All of
        // them must lie before the limit, because the memcpy below checks nothing.
        if (!Read(at, &length) || at + 2 + uint64_t{length} * 2 > limit_)
          return false;
        child.named = true;
        child.name.resize(length);
        std::memcpy(child.name.data(), file_.data() + base_ + at + 2,
                    length * 2);
      } else {
        child.id = name_field;
      }
      if (data_field & 0x80000000) {
        if (!ReadDirectory(data_field & 0x7fffffff, depth + 1, &child))
          return false;
      } else {
        // Without the top bit the field is the offset of a 16-byte data entry. Just that entry is
        // read; the data it points to is neither checked nor copied.
        child.leaf = true;
        if (!Read(data_field, &child.data_rva) ||
            !Read(data_field + 4, &child.size) ||
            !Read(data_field + 8, &child.codepage) ||
            !Read(data_field + 12, &child.reserved)) {
          return false;
        }
      }
      node->children.push_back(std::move(child));
    }
    return true;
  }

 private:
  template <typename T>
  bool Read(uint64_t offset, T* out) {
    // Subtracting after the first test cannot wrap, while `offset + sizeof(T)` could. The limit
    // holds reads inside the tree's section even where the file goes on behind it.
    return offset <= limit_ && limit_ - offset >= sizeof(T) &&
           ReadAt(file_, base_ + offset, out);
  }

  const std::vector<char>& file_;
  uint64_t base_, limit_;
  size_t nodes_ = 0;
  std::unordered_set<uint32_t> seen_;
};

// Windows looks entries up by binary search: named entries first, in
// order of their UTF-16 units, then numbered ones in ascending order.
bool EntryBefore(const ResourceNode& a, const ResourceNode& b) {
  // When just one of the two has a name, it goes first, so the answer is whether that one is `a`.
  if (a.named != b.named) return a.named;
  return a.named ? a.name < b.name : a.id < b.id;
}

// The children must already be in EntryBefore order for the search to work: among ids 3, 16 and
// 24, id 10 goes between 3 and 16. The returned pointer holds until the same list is changed
// again.
ResourceNode* InsertChild(ResourceNode* parent, ResourceNode child) {
  auto at = std::upper_bound(parent->children.begin(), parent->children.end(),
                             child, EntryBefore);
  return &*parent->children.insert(at, std::move(child));
}

// Lays the tree out at section address `rva`: directories breadth first,
// then names, data entries and the blob.
std::vector<char> WriteTree(const ResourceNode& root, uint32_t rva,
                            std::string_view blob) {
  std::vector<const ResourceNode*> directories{&root};
  // The list grows while it is walked, so the loop goes by index; an iterator would not survive a
  // reallocation.
  for (size_t i = 0; i < directories.size(); ++i) {
    for (const ResourceNode& child : directories[i]->children)
      if (!child.leaf) directories.push_back(&child);
  }
  // All places are worked out before a byte is written, because entries refer to offsets further
  // on. The keys are node addresses, so the tree must not change between the two passes.
  std::unordered_map<const ResourceNode*, uint32_t> directory_at, name_at,
      entry_at;
  uint32_t size = 0;
  for (const ResourceNode* node : directories) {
    directory_at[node] = size;
    size += 16 + 8 * static_cast<uint32_t>(node->children.size());
  }
  for (const ResourceNode* node : directories) {
    for (const ResourceNode& child : node->children) {
      if (!child.named) continue;
      name_at[&child] = size;
      size += 2 + 2 * static_cast<uint32_t>(child.name.size());
    }
  }
  // For a tree holding just the blob under a 13-letter name, three directories of 24 bytes end at
  // 72, the name takes 28 and ends at 100, the data entry ends at 116, and the blob starts at 120.
  size = static_cast<uint32_t>(AlignUp(size, 4));
  uint32_t blob_at = 0;
  for (const ResourceNode* node : directories) {
    for (const ResourceNode& child : node->children) {
      if (!child.leaf) continue;
      entry_at[&child] = size;
      size += 16;
    }
  }
  size = static_cast<uint32_t>(AlignUp(size, 8));
  blob_at = size;

  std::vector<char> out(size, 0);
  for (const ResourceNode* node : directories) {
    uint32_t at = directory_at[node];
    // Whoever looks entries up takes the first `named_count` of them as the named ones, so the
    // children must already be in EntryBefore order; they are not sorted here.
    uint16_t named_count = static_cast<uint16_t>(
        std::count_if(node->children.begin(), node->children.end(),
                      [](const ResourceNode& n) { return n.named; }));
    uint16_t id_count =
        static_cast<uint16_t>(node->children.size() - named_count);
    WriteAt(&out, at, node->characteristics);
    WriteAt(&out, at + 4, node->timestamp);
    WriteAt(&out, at + 8, node->major);
    WriteAt(&out, at + 10, node->minor);
    WriteAt(&out, at + 12, named_count);
    WriteAt(&out, at + 14, id_count);
    at += 16;
    for (const ResourceNode& child : node->children) {
      uint32_t name_field =
          child.named ? (0x80000000 | name_at[&child]) : child.id;
      uint32_t data_field =
          child.leaf ? entry_at[&child] : (0x80000000 | directory_at[&child]);
      WriteAt(&out, at, name_field);
      WriteAt(&out, at + 4, data_field);
      at += 8;
      if (child.named) {
        uint32_t name = name_at[&child];
        WriteAt(&out, name, static_cast<uint16_t>(child.name.size()));
        std::memcpy(out.data() + name + 2, child.name.data(),
                    child.name.size() * 2);
      }
      if (child.leaf) {
        uint32_t entry = entry_at[&child];
        // A data entry needs an image address: with the section at 0x9000 and the blob at offset
        // 120, it is 0x9078. The other leaves go on pointing into the old section.
        WriteAt(&out, entry,
                child.holds_blob ? rva + blob_at : child.data_rva);
        WriteAt(&out, entry + 4, child.size);
        WriteAt(&out, entry + 8, child.codepage);
        WriteAt(&out, entry + 12, child.reserved);
      }
    }
  }
  // `out` is exactly `blob_at` bytes long here, so the blob lands at the offset its data entry
  // already names.
  out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

// The image checksum: 16-bit one's-complement-style sum of the file with
// the checksum field itself skipped, plus the file length.
uint32_t Checksum(const std::vector<char>& file, size_t checksum_at) {
  uint64_t sum = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(file.data());
  for (size_t i = 0; i < file.size(); i += 2) {
    // The field covers two 16-bit words. Leaving both out makes the result independent of the old
    // checksum, so the field need not be cleared first.
    if (i == checksum_at || i == checksum_at + 2) continue;
    uint32_t word = p[i];
    // In a file of odd length the last byte counts as the low half of a word.
    if (i + 1 < file.size()) word |= uint32_t{p[i + 1]} << 8;
    sum += word;
    // The carry is added back in: 0xffff + 2 = 0x10001 becomes 1 + 1 = 2.
    sum = (sum & 0xffff) + (sum >> 16);
  }
  sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint32_t>(sum + file.size());
}

// Zero has to be ruled out separately, since it would pass the bit test. 0x1000 & 0x0fff is 0 and
// passes; 0x1800 & 0x17ff is 0x1000 and fails.
bool IsPowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

struct Section {
  // Padded with zeros and without a terminator when all eight bytes are used, so it is compared
  // over its full width and not as a C string.
  char name[8];
  uint32_t virtual_size, virtual_address, raw_size, raw_pointer;
};

}  // namespace

InjectOutput InjectIntoPE(const std::vector<char>& executable,
                          std::string_view resource_name,
                          std::string_view blob) {
  DebugLog("Parsing PE binary for injection...\n");
  uint32_t pe;
  uint32_t signature;
  if (!ReadAt(executable, 0x3c, &pe) || !ReadAt(executable, pe, &signature) ||
      signature != 0x4550) {
    return ParseError("no PE header");
  }
  const uint64_t coff = uint64_t{pe} + 4;
  const uint64_t optional = coff + 20;
  uint16_t section_count, optional_size, magic;
  if (!ReadAt(executable, coff + 2, &section_count) ||
      !ReadAt(executable, coff + 16, &optional_size) ||
      !ReadAt(executable, optional, &magic)) {
    return ParseError("truncated header");
  }
  uint64_t directories, directory_count_at;
  // PE32+ has wider stack and heap sizes, which moves the directories by 16 bytes. The fields read
  // below at offsets 32 to 64 sit at the same place in both forms.
  if (magic == 0x20b) {
    directory_count_at = optional + 108;
    directories = optional + 112;
  } else if (magic == 0x10b) {
    directory_count_at = optional + 92;
    directories = optional + 96;
  } else {
    return ParseError("unknown optional header");
  }
  uint32_t section_alignment, file_alignment, image_size, headers_size,
      checksum, directory_count;
  if (!ReadAt(executable, optional + 32, &section_alignment) ||
      !ReadAt(executable, optional + 36, &file_alignment) ||
      !ReadAt(executable, optional + 56, &image_size) ||
      !ReadAt(executable, optional + 60, &headers_size) ||
      !ReadAt(executable, optional + 64, &checksum) ||
      !ReadAt(executable, directory_count_at, &directory_count) ||
      !IsPowerOfTwo(section_alignment) || !IsPowerOfTwo(file_alignment)) {
    return ParseError("bad optional header");
  }
  // Only the entries that the optional header really holds count.
  const uint64_t directories_end = optional + optional_size;
  // With a PE32+ optional header of 240 bytes, (240 - 112) / 8 = 16 entries fit, and a larger
  // stated count is cut to 16. Later reads and writes of directory entries rely on this.
  directory_count = static_cast<uint32_t>(std::min<uint64_t>(
      directory_count, directories_end > directories
                           ? (directories_end - directories) / 8
                           : 0));
  const uint64_t table = optional + optional_size;
  if (table + uint64_t{section_count} * kSectionHeaderSize > executable.size())
    return ParseError("truncated section table");
  std::vector<Section> sections(section_count);
  uint64_t first_raw = headers_size, raw_end = headers_size, image_end = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    Section& section = sections[i];
    uint64_t at = table + i * kSectionHeaderSize;
    // The results need no test: the check above has shown that the whole table lies within the
    // file.
    ReadAt(executable, at, &section.name);
    ReadAt(executable, at + 8, &section.virtual_size);
    ReadAt(executable, at + 12, &section.virtual_address);
    ReadAt(executable, at + 16, &section.raw_size);
    ReadAt(executable, at + 20, &section.raw_pointer);
    // Sections without file data are skipped, since a raw pointer of 0 would pull `first_raw` down
    // to 0 and leave no room for the new header.
    if (section.raw_size != 0) {
      if (section.raw_pointer > executable.size() ||
          section.raw_size > executable.size() - section.raw_pointer) {
        return ParseError("section data past the end of the file");
      }
      first_raw = std::min<uint64_t>(first_raw, section.raw_pointer);
      raw_end = std::max<uint64_t>(raw_end,
                                   section.raw_pointer + section.raw_size);
    }
    uint64_t mapped = section.virtual_size != 0 ? section.virtual_size
                                                : section.raw_size;
    image_end = std::max(image_end,
                         AlignUp(section.virtual_address + mapped,
                                 section_alignment));
  }

  uint32_t resource_rva = 0, resource_size = 0;
  if (directory_count > kResourceDirectory) {
    ReadAt(executable, directories + 8 * kResourceDirectory, &resource_rva);
    ReadAt(executable, directories + 8 * kResourceDirectory + 4,
           &resource_size);
  }
  if (resource_rva == 0 || resource_size == 0) {
    return Failure(InjectResult::kError,
                   "PE binary has no resources, cannot inject");
  }
  const Section* home = nullptr;
  for (const Section& section : sections) {
    // The raw size is the measure, not the virtual size, because the tree has to be read from the
    // file.
    if (resource_rva >= section.virtual_address &&
        resource_rva - section.virtual_address < section.raw_size) {
      home = &section;
    }
  }
  if (home == nullptr) return ParseError("resource tree outside the file");
  // An address becomes a file offset through its section: 0x5010 in a section at 0x5000 with data
  // at 0x3000 gives 0x3010. The reader may go on to the end of the section's raw data.
  uint64_t tree_at =
      home->raw_pointer + (resource_rva - home->virtual_address);
  ResourceNode root;
  ResourceReader reader(executable, tree_at,
                        home->raw_pointer + home->raw_size - tree_at);
  if (!reader.ReadDirectory(0, 0, &root))
    return ParseError("bad resource tree");

  std::string name_text(resource_name);
  DebugLog("Locating/creating RCDATA resource node\n");
  ResourceNode* rcdata = nullptr;
  for (ResourceNode& child : root.children) {
    if (!child.named && child.id == kRcData) {
      rcdata = &child;
      break;
    }
  }
  if (rcdata != nullptr) {
    DebugLog("Found existing RCDATA resource node\n");
    if (rcdata->leaf) return ParseError("RCDATA is not a directory");
  } else {
    DebugLog("Creating new RCDATA resource node\n");
    ResourceNode node;
    node.id = kRcData;
    rcdata = InsertChild(&root, std::move(node));
  }
  DebugLog("Locating/creating ID resource node for %s\n", name_text);
  std::u16string wide;
  // Each byte becomes one UTF-16 unit. The unsigned type matters: a signed 0xe9 would widen to
  // 0xffe9.
  for (unsigned char c : resource_name) wide.push_back(c);
  ResourceNode* named = nullptr;
  for (ResourceNode& child : rcdata->children) {
    if (child.named && child.name == wide) named = &child;
  }
  if (named != nullptr) {
    DebugLog("Found existing ID resource node for %s\n", name_text);
  } else {
    DebugLog("Creating new ID resource node for %s\n", name_text);
    ResourceNode node;
    node.named = true;
    node.name = wide;
    named = InsertChild(rcdata, std::move(node));
  }
  DebugLog("Locating existing language resource node for %s\n", name_text);
  // An entry in whatever language counts as existing, not just a neutral one. A directory of that
  // name without children is taken over.
  if (named->leaf || !named->children.empty()) {
    DebugLog("Found existing language resource node for %s\n", name_text);
    return Failure(InjectResult::kAlreadyExists,
                   "Resource " + name_text +
                       " already exists in the PE executable");
  }
  if (blob.size() > UINT32_MAX / 2)
    return Failure(InjectResult::kError, "The blob is too large for a PE file");
  // The id stays 0, the neutral language, and since the list is empty no sorted place has to be
  // found.
  ResourceNode language;
  language.leaf = true;
  language.holds_blob = true;
  language.size = static_cast<uint32_t>(blob.size());
  named->children.push_back(std::move(language));

  DebugLog("Rebuilding PE resources with new data for %s\n", name_text);
  const uint64_t table_end = table + uint64_t{section_count} * kSectionHeaderSize;
  // The header must fit before the first section's data, as nothing is moved to make room. With
  // the table at 0x188 and five sections it ends at 0x250, and the new header would end at 0x278,
  // well below a first section at 0x400.
  if (table_end + kSectionHeaderSize > std::min<uint64_t>(headers_size,
                                                          first_raw)) {
    return Failure(InjectResult::kError,
                   "No room for a new section header in the PE headers");
  }

  std::vector<char> out(executable);
  // A certificate table signs the bytes being changed; it goes, and its
  // bytes with it when they end the file.
  if (directory_count > kCertificateDirectory) {
    uint64_t entry = directories + 8 * kCertificateDirectory;
    uint32_t at = 0, size = 0;
    ReadAt(out, entry, &at);
    ReadAt(out, entry + 4, &size);
    if (size != 0) {
      // This directory holds a file offset, not an image address. The bytes are cut off just when
      // they end the file and lie behind all section data; otherwise they stay and only the entry
      // is cleared.
      if (uint64_t{at} + size == out.size() && at >= raw_end) out.resize(at);
      WriteAt(&out, entry, uint64_t{0});
    }
  }
  const uint64_t rva = AlignUp(std::max<uint64_t>(image_size, image_end),
                               section_alignment);
  // Data appended after the last section is part of the size, so it stays in place and the new
  // section follows it: 0x7a10 with an alignment of 0x200 gives 0x7c00.
  const uint64_t raw = AlignUp(out.size(), file_alignment);
  if (rva > UINT32_MAX / 2 || raw > UINT32_MAX / 2)
    return Failure(InjectResult::kError, "The PE image is too large");
  std::vector<char> tree =
      WriteTree(root, static_cast<uint32_t>(rva), blob);
  // The file holds the tree rounded up, while the section header gets its true length as virtual
  // size: a tree of 0x1234 bytes takes 0x1400 in the file.
  const uint64_t raw_size = AlignUp(tree.size(), file_alignment);
  const uint64_t new_image_size = AlignUp(rva + tree.size(), section_alignment);
  if (new_image_size > UINT32_MAX || raw + raw_size > UINT32_MAX)
    return Failure(InjectResult::kError, "The PE image is too large");
  // Padding comes first, so that the tree starts exactly at `raw`, the offset written into its
  // section header.
  out.resize(raw, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(raw + raw_size, 0);

  // The old tree's section keeps its bytes under another name, so that
  // tools that look resources up by section name find the new tree.
  const uint64_t home_header =
      table + (home - sections.data()) * kSectionHeaderSize;
  // The header is at the same offset in the output, because the file was only cut or extended at
  // its end. A tree living in a section of another name leaves that name alone.
  if (std::memcmp(home->name, ".rsrc\0\0\0", 8) == 0)
    std::memcpy(out.data() + home_header, ".rsrc0\0\0", 8);
  uint64_t header = table_end;
  std::memcpy(out.data() + header, ".rsrc\0\0\0", 8);
  WriteAt(&out, header + 8, static_cast<uint32_t>(tree.size()));
  WriteAt(&out, header + 12, static_cast<uint32_t>(rva));
  WriteAt(&out, header + 16, static_cast<uint32_t>(raw_size));
  WriteAt(&out, header + 20, static_cast<uint32_t>(raw));
  // Relocation and line number fields, which an image section does not use.
  std::memset(out.data() + header + 24, 0, 12);
  WriteAt(&out, header + 36, kResourceCharacteristics);

  WriteAt(&out, coff + 2, static_cast<uint16_t>(section_count + 1));
  uint32_t initialised_size = 0;
  ReadAt(out, optional + 8, &initialised_size);
  WriteAt(&out, optional + 8,
          static_cast<uint32_t>(initialised_size + raw_size));
  WriteAt(&out, optional + 56, static_cast<uint32_t>(new_image_size));
  WriteAt(&out, directories + 8 * kResourceDirectory,
          static_cast<uint32_t>(rva));
  WriteAt(&out, directories + 8 * kResourceDirectory + 4,
          static_cast<uint32_t>(tree.size()));
  // Has to come last, since the sum covers all the header fields and section bytes written above.
  UpdatePEChecksum(&out);
  return Success(std::move(out));
}

// Leaves the file as it is when it is not a PE file or carries a checksum of 0, which means none
// was set.
void UpdatePEChecksum(std::vector<char>* file) {
  uint32_t pe, signature, checksum;
  if (file->size() < 2 || std::memcmp(file->data(), "MZ", 2) != 0 ||
      !ReadAt(*file, 0x3c, &pe) || !ReadAt(*file, pe, &signature) ||
      signature != 0x4550) {
    return;
  }
  // Four bytes of signature and 20 of COFF header lead to the optional header, where the checksum
  // is at offset 64 in both PE32 and PE32+.
  const uint64_t checksum_at = uint64_t{pe} + 24 + 64;
  if (ReadAt(*file, checksum_at, &checksum) && checksum != 0)
    WriteAt(file, checksum_at, Checksum(*file, checksum_at));
}

}  // namespace vorn::sea
