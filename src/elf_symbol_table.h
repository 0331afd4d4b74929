#ifndef SRC_ELF_SYMBOL_TABLE_H_
#define SRC_ELF_SYMBOL_TABLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn {

// The functions named in an ELF file's full symbol table (.symtab). The
// executable exports none of its own functions, so dynamic lookup cannot
// name them; this table can, as long as the file is not stripped.
class ElfSymbolTable {
 public:
  struct Function {
    uint64_t start;  // address as linked
    uint64_t size;
    std::string name;  // as in the file (mangled)
  };

  // The table of the 64-bit ELF file at `path`; null when the file cannot
  // be read, is no such file, or has no symbol table.
  static std::unique_ptr<ElfSymbolTable> Read(const char* path);

  // The function whose range holds `address` (as linked), or null.
  const Function* Find(uint64_t address) const;

  size_t size() const { return functions_.size(); }

 private:
  std::vector<Function> functions_;  // sorted by start
};

}  // namespace vorn

#endif  // SRC_ELF_SYMBOL_TABLE_H_
