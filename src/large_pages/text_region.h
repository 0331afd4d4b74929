// The pieces of the large-page move, apart so they can be tested one by one.
#ifndef SRC_LARGE_PAGES_TEXT_REGION_H_
#define SRC_LARGE_PAGES_TEXT_REGION_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vorn::large_pages {

constexpr uintptr_t kHugePageSize = 0x200000;

// [start, end): both multiples of kHugePageSize, or both 0 when unusable.
struct TextRegion {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool usable() const { return end > start; }
  size_t huge_pages() const { return (end - start) / kHugePageSize; }
};

// Whether the kernel's transparent huge page setting (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, e.g. "always [madvise]
// never") selects "always" or "madvise".
bool HugePagesEnabled(FILE* setting);

// The whole huge pages of the executable segment [segment_start,
// segment_end) from `from` on, leaving out the mover's own code
// [stub_start, stub_end) (none when both are 0).
TextRegion ComputeTextRegion(uintptr_t segment_start, uintptr_t segment_end,
                             uintptr_t from, uintptr_t stub_start,
                             uintptr_t stub_end);

// The executable load segment of the loaded object that holds this code.
bool FindOwnTextSegment(uintptr_t* start, uintptr_t* end);

// What the move reports: 0 or -1, and the system errors to warn about.
struct MoveResult {
  int status = 0;
  int error = 0;        // errno of the call that failed the move
  int unmap_error = 0;  // errno of freeing the temporary copy
};

// Replaces the region with an anonymous mapping on huge pages holding the
// same bytes, read and execute only. Runs from its own section, outside any
// region it can be given, and calls nothing while the region is replaced.
// On failure the region holds its old bytes and is executable again.
MoveResult MoveTextInPlace(TextRegion region);

// MoveTextInPlace with its warnings printed; 0 or -1.
int MoveTextRegionToLargePages(TextRegion region);

}  // namespace vorn::large_pages

#endif  // SRC_LARGE_PAGES_TEXT_REGION_H_
