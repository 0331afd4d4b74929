// Which bytes belong to the program's own read-only image.
//
// Data compiled into the executable (its embedded code caches) can never
// change or go away while the process runs, so the engine may point into it
// instead of copying it, and a checksum of it would only re-check the
// executable file.
#include <link.h>

#include <mutex>
#include <vector>

#include "code_cache.h"

namespace v8::internal {

namespace {

struct Range {
  uintptr_t begin;
  uintptr_t end;
};

std::vector<Range>& ReadOnlySegments() {
  static auto* segments = new std::vector<Range>();
  static std::once_flag once;
  std::call_once(once, [] {
    // The first object reported is the main program.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
          auto* out = static_cast<std::vector<Range>*>(data);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = info->dlpi_phdr[i];
            if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
            uintptr_t begin = info->dlpi_addr + header.p_vaddr;
            out->push_back({begin, begin + header.p_memsz});
          }
          return 1;
        },
        segments);
  });
  return *segments;
}

}  // namespace

bool InProgramImage(const void* data, size_t length) {
  auto begin = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || begin + length < begin) return false;
  for (const Range& range : ReadOnlySegments()) {
    if (begin >= range.begin && begin + length <= range.end) return true;
  }
  return false;
}

}  // namespace v8::internal
