/*
 * Turns the symbol table of an ELF file into a sorted list that maps an address to a function
 * name. Read maps the file, checks its header, copies the usable function symbols of its symbol
 * sections into functions_ and sorts them by start. Find then searches that order, so it relies on
 * the sort having been done. Names are copied into strings, which lets the mapping go when Read
 * returns.
 */
#include "elf_symbol_table.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vorn {

namespace {

// A read-only mapping of a whole file, unmapped when it goes.
class MappedFile {
 public:
  // A failed open, stat or map leaves data_ null and size_ zero; At then returns null, so callers
  // need no separate check.
  explicit MappedFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
      void* data = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(data);
        size_ = static_cast<size_t>(st.st_size);
      }
    }
    // The mapping stays valid after its descriptor is closed.
    close(fd);
  }
  ~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<uint8_t*>(data_), size_);
  }
  // A copy would unmap the same range a second time.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // `count` records of `T` at `offset`, or null when they do not fit.
  template <typename T>
  const T* At(uint64_t offset, uint64_t count = 1) const {
    // The offset is checked first so the subtraction cannot wrap, and dividing avoids an
    // overflowing multiplication. With size_ 100, offset 40 and 24-byte records, 60 / 24 admits
    // two records and refuses three.
    if (data_ == nullptr || offset > size_ ||
        count > (size_ - offset) / sizeof(T)) {
      return nullptr;
    }
    return reinterpret_cast<const T*>(data_ + offset);
  }

  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

std::unique_ptr<ElfSymbolTable> ElfSymbolTable::Read(const char* path) {
  MappedFile file(path);
  const Elf64_Ehdr* header = file.At<Elf64_Ehdr>(0);
  // The section entry size must equal the struct's, because the headers are indexed below as a
  // plain array.
  if (header == nullptr || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shentsize != sizeof(Elf64_Shdr)) {
    return nullptr;
  }
  const Elf64_Shdr* sections =
      file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
  if (sections == nullptr) return nullptr;

  auto table = std::make_unique<ElfSymbolTable>();
  for (unsigned i = 0; i < header->e_shnum; i++) {
    const Elf64_Shdr& symtab = sections[i];
    // sh_link is the index of the string table that holds this section's names; it is checked
    // before it is used as an index.
    if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= header->e_shnum)
      continue;
    const Elf64_Shdr& strtab = sections[symtab.sh_link];
    const Elf64_Sym* symbols = file.At<Elf64_Sym>(
        symtab.sh_offset, symtab.sh_size / sizeof(Elf64_Sym));
    const char* names = file.At<char>(strtab.sh_offset, strtab.sh_size);
    if (symbols == nullptr || names == nullptr) continue;
    for (uint64_t n = 0; n < symtab.sh_size / sizeof(Elf64_Sym); n++) {
      const Elf64_Sym& symbol = symbols[n];
      // Undefined symbols live in another object and have no code here. The st_name bound keeps
      // the subtraction below from wrapping.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC ||
          symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 ||
          symbol.st_name >= strtab.sh_size) {
        continue;
      }
      // The name must end inside the string table.
      const char* name = names + symbol.st_name;
      size_t room = strtab.sh_size - symbol.st_name;
      size_t length = strnlen(name, room);
      // A length equal to room means no terminator was found: in a 10-byte table, a name at 7 has
      // room 3 and must end within it.
      if (length == 0 || length == room) continue;
      table->functions_.push_back(
          {symbol.st_value, symbol.st_size, std::string(name, length)});
    }
  }
  if (table->functions_.empty()) return nullptr;
  std::sort(table->functions_.begin(), table->functions_.end(),
            [](const Function& a, const Function& b) {
              return a.start < b.start;
            });
  return table;
}

const ElfSymbolTable::Function* ElfSymbolTable::Find(uint64_t address) const {
  // This finds the first function starting after the address, so each entry before it starts at or
  // below the address and the subtraction below cannot wrap.
  auto after = std::upper_bound(
      functions_.begin(), functions_.end(), address,
      [](uint64_t value, const Function& f) { return value < f.start; });
  // The closest start may be a sizeless marker inside a larger function: a
  // few steps back find the function that covers the address.
  for (int steps = 0; steps < 8 && after != functions_.begin(); steps++) {
    const Function& candidate = *--after;
    // A symbol without a size covers only its first byte.
    uint64_t size = candidate.size != 0 ? candidate.size : 1;
    // With A at 0x100 of size 0x80 and a sizeless marker at 0x140, address 0x150 misses the marker
    // (0x10 is not below 1) and then hits A (0x50 is below 0x80). The pointer returned lives only
    // as long as the table.
    if (address - candidate.start < size) return &candidate;
  }
  return nullptr;
}

}  // namespace vorn
