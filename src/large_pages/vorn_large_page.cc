/*
 * Works out which part of the running program's code can go onto huge pages, and has
 * MoveTextInPlace move it. MapStaticCodeToLargePages reads the kernel setting, finds the load
 * segment holding this code, cuts it down to whole huge pages clear of the mover's section, and
 * only then starts the move. A stage that yields nothing ends the run with a nonzero status, which
 * LargePagesError turns into text.
 */
#include "large_pages/vorn_large_page.h"

#include <link.h>

#include <cstring>

#include "debug_utils-inl.h"
#include "large_pages/text_region.h"

// Bounds of the mover's own section, provided by the linker.
extern "C" {
// Weak, so that a program without this section still links; both addresses are then null and
// nothing is moved.
extern char __start_lpstub[] __attribute__((weak));
extern char __stop_lpstub[] __attribute__((weak));
}

namespace vorn {

namespace large_pages {

namespace {

constexpr char kHugePageSetting[] =
    "/sys/kernel/mm/transparent_hugepage/enabled";

template <typename... Args>
void Info(const char* format, Args&&... args) {
  per_process::DebugPrint(NativeDebugCategory::HUGEPAGES,
                          std::string("Hugepages info: ") + format,
                          std::forward<Args>(args)...);
}

void PrintWarning(const char* text) {
  FPrintF(stderr, "Hugepages WARNING: %s\n", text);
}

void PrintSystemError(int error) { PrintWarning(std::strerror(error)); }

// One whitespace-separated word, at most 31 bytes of it.
bool ReadWord(FILE* file, char (&word)[32]) {
  return std::fscanf(file, "%31s", word) == 1;
}

struct SegmentSearch {
  uintptr_t address;  // a code address of the object wanted
  uintptr_t start = 0;
  uintptr_t end = 0;
};

// Called by dl_iterate_phdr for one loaded object after another: 0 goes on to the next, 1 ends the
// walk and becomes its return value, which FindOwnTextSegment tests.
int FindMapping(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<SegmentSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X)) continue;
    const uintptr_t start = info->dlpi_addr + header.p_vaddr;
    const uintptr_t end = start + header.p_memsz;
    if (start <= search->address && search->address <= end) {
      search->start = start;
      search->end = end;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// The kernel puts brackets around the selected word and lists always, madvise, never in that
// order. For "always [madvise] never" the second word matches; for "always madvise [never]"
// neither does. A text that ends early counts as not enabled.
bool HugePagesEnabled(FILE* setting) {
  char word[32];
  if (!ReadWord(setting, word)) return false;
  if (std::strcmp(word, "[always]") == 0) return true;
  if (!ReadWord(setting, word)) return false;
  return std::strcmp(word, "[madvise]") == 0;
}

TextRegion ComputeTextRegion(uintptr_t segment_start, uintptr_t segment_end,
                             uintptr_t from, uintptr_t stub_start,
                             uintptr_t stub_end) {
  uintptr_t start = from < segment_start ? segment_start : from;
  uintptr_t end = segment_end;
  if (stub_end > stub_start && stub_end > start && stub_start < end) {
    // Only one side of the stub is kept: the code before it if it starts inside the range, else
    // the code after it. For 0x400000-0xC00000 with a stub at 0x900000, end becomes 0x900000, then
    // 0x800000 after rounding, which leaves two huge pages.
    if (stub_start >= start) {
      end = stub_start;
      Info("Trimming end for lpstub: %p\n",
           reinterpret_cast<void*>(stub_start));
    } else {
      start = stub_end;
    }
  }
  TextRegion region;
  if (start < end) {
    // Start rounds up and end rounds down, so the region takes in no byte outside the range:
    // 0x401000-0xA00FFF gives 0x600000-0xA00000.
    const uintptr_t aligned_start =
        (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const uintptr_t aligned_end = end & ~(kHugePageSize - 1);
    Info("Aligned range is %p - %p\n", reinterpret_cast<void*>(aligned_start),
         reinterpret_cast<void*>(aligned_end));
    // In a short range the bounds can cross: 0x401000-0x500000 rounds to 0x600000 and 0x400000.
    // The first test keeps the unsigned difference from wrapping to a huge value.
    if (aligned_end > aligned_start &&
        aligned_end - aligned_start >= kHugePageSize) {
      region.start = aligned_start;
      region.end = aligned_end;
    }
  }
  Info("Found %d huge pages\n", static_cast<int>(region.huge_pages()));
  return region;
}

bool FindOwnTextSegment(uintptr_t* start, uintptr_t* end) {
  SegmentSearch search;
  // Its own address is the sample, so the segment found belongs to whichever object this code was
  // linked into.
  search.address = reinterpret_cast<uintptr_t>(&FindOwnTextSegment);
  if (dl_iterate_phdr(FindMapping, &search) != 1) return false;
  *start = search.start;
  *end = search.end;
  return true;
}

// Warnings wait until the mover has returned, since it may call nothing itself. A failed unmap is
// printed but leaves the status as it is.
int MoveTextRegionToLargePages(TextRegion region) {
  const MoveResult result = MoveTextInPlace(region);
  if (result.error != 0) PrintSystemError(result.error);
  if (result.unmap_error != 0) PrintSystemError(result.unmap_error);
  return result.status;
}

}  // namespace large_pages

int MapStaticCodeToLargePages() {
  using namespace large_pages;  // NOLINT(build/namespaces)
  FILE* setting = std::fopen(kHugePageSetting, "r");
  if (setting == nullptr) {
    PrintWarning("could not open /sys/kernel/mm/transparent_hugepage/enabled");
    return 13;
  }
  const bool enabled = HugePagesEnabled(setting);
  std::fclose(setting);
  if (!enabled) return 13;

  // The mover must know where its own section lies, or it could replace
  // itself: without the bounds nothing is moved.
  TextRegion region;
  uintptr_t segment_start = 0;
  uintptr_t segment_end = 0;
  const uintptr_t stub_start = reinterpret_cast<uintptr_t>(__start_lpstub);
  const uintptr_t stub_end = reinterpret_cast<uintptr_t>(__stop_lpstub);
  if (stub_start != 0 && stub_end > stub_start &&
      FindOwnTextSegment(&segment_start, &segment_end)) {
    // The whole segment counts as the runtime's code: the call stubs and
    // start-up code at its head may move too, as the mover uses neither.
    Info("start: %p - sym: %p - end: %p\n",
         reinterpret_cast<void*>(segment_start),
         reinterpret_cast<void*>(segment_start),
         reinterpret_cast<void*>(segment_end));
    region = ComputeTextRegion(segment_start, segment_end, segment_start,
                               stub_start, stub_end);
  } else {
    Info("Found %d huge pages\n", 0);
  }
  // Also catches the default region, both bounds 0, because the mover does not test its argument.
  if (!region.usable()) return 2;
  return MoveTextRegionToLargePages(region);
}

const char* LargePagesError(int status) {
  switch (status) {
    case 0:
      return "OK";
    case 2:
      return "failed to find text region";
    case 13:
      return "Large pages are not enabled.";
    case 95:
      return "Mapping to large pages is not supported.";
    case -1:
      return "Mapping code to large pages failed. Reverting to default page "
             "size.";
    default:
      return "Unknown error";
  }
}

}  // namespace vorn
