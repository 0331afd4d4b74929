// Reading function names from an ELF file's own symbol table.
#include "elf_symbol_table.h"

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"

namespace {

// Not exported, and kept out of line so it has an address of its own.
__attribute__((noinline)) int LocalFunction(int x) { return x * 3 + 1; }

uintptr_t LoadBias() {
  uintptr_t bias = 0;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;
        return 1;  // the executable comes first
      },
      &bias);
  return bias;
}

std::string WriteFile(const std::string& name, const std::string& bytes) {
  std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(ElfSymbolTable, NamesAFunctionOfThisExecutable) {
  auto table = vorn::ElfSymbolTable::Read("/proc/self/exe");
  ASSERT_NE(table, nullptr);
  uintptr_t start =
      reinterpret_cast<uintptr_t>(&LocalFunction) - LoadBias();
  for (uintptr_t at : {start, start + 1}) {
    const vorn::ElfSymbolTable::Function* found = table->Find(at);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->name.find("LocalFunction"), std::string::npos)
        << found->name;
    EXPECT_EQ(found->start, start);
  }
  EXPECT_EQ(table->Find(0), nullptr);
  EXPECT_EQ(table->Find(UINT64_MAX), nullptr);
  EXPECT_EQ(LocalFunction(1), 4);
}

TEST(ElfSymbolTable, RefusesWhatIsNoReadableTable) {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  std::string head(4096, '\0');
  self.read(&head[0], head.size());
  std::string no_class = head.substr(0, 64);
  no_class[4] = 1;  // 32-bit
  const std::string cases[] = {
      testing::TempDir() + "missing-file",
      WriteFile("empty", ""),
      WriteFile("text", "#!/bin/sh\necho not a program\n"),
      // The header promises section headers beyond the end of the file.
      WriteFile("truncated", head),
      WriteFile("elf32", no_class),
  };
  for (const std::string& path : cases) {
    EXPECT_EQ(vorn::ElfSymbolTable::Read(path.c_str()), nullptr) << path;
  }
}

}  // namespace
