// The name of the engine build this process loaded. Encoded stencils carry
// it (the engine compares it on decoding), and so do the adapter's own cache
// headers. The version alone is not enough: a rebuilt library of the same
// version may lay out its bytecode differently, so the library's GNU build
// id is part of the name.
#include <elf.h>
#include <link.h>

#include <cstring>
#include <string>

#include "internal.h"

namespace v8::internal {

namespace {

// The hex build id of the first loaded object whose name contains
// "libmozjs", or "" when it has none.
std::string EngineLibraryBuildId() {
  std::string id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "libmozjs") == nullptr)
          return 0;
        auto* out = static_cast<std::string*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_NOTE) continue;
          auto* note = reinterpret_cast<const uint8_t*>(info->dlpi_addr + header.p_vaddr);
          size_t offset = 0;
          while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
            ElfW(Nhdr) entry;
            std::memcpy(&entry, note + offset, sizeof(entry));
            size_t name_at = offset + sizeof(entry);
            size_t desc_at = name_at + ((entry.n_namesz + 3) & ~size_t{3});
            size_t next = desc_at + ((entry.n_descsz + 3) & ~size_t{3});
            if (next > header.p_memsz) break;
            if (entry.n_type == NT_GNU_BUILD_ID && entry.n_namesz == 4 &&
                std::memcmp(note + name_at, "GNU", 4) == 0) {
              static const char kHex[] = "0123456789abcdef";
              for (size_t k = 0; k < entry.n_descsz; ++k) {
                uint8_t byte = note[desc_at + k];
                *out += kHex[byte >> 4];
                *out += kHex[byte & 15];
              }
              return 1;
            }
            offset = next;
          }
        }
        return 1;  // the engine library, without a build id
      },
      &id);
  return id;
}

}  // namespace

const std::string& EngineBuildId() {
  static const std::string id = std::string(JS_GetImplementationVersion()) + "/" +
                                EngineLibraryBuildId() + "/" +
                                std::to_string(sizeof(void*) * 8);
  return id;
}

}  // namespace v8::internal
