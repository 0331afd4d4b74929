// The large-page move: which region it picks, how it reads the kernel's
// setting, and that code keeps running whether the move succeeds or fails.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "debug_utils-inl.h"
#include "gtest/gtest.h"
#include "large_pages/text_region.h"
#include "large_pages/vorn_large_page.h"

// Int3 padding around the program's code, so that its executable segment
// holds whole huge pages and the runtime's own functions fall inside one:
// two megabytes at the head of the text, four after it.
__asm__(
    ".pushsection .text.vorn_large_pages_test_pad,\"ax\",@progbits\n"
    ".fill 0x200000, 1, 0xcc\n"
    ".popsection\n"
    ".pushsection vorn_large_pages_test_tail,\"ax\",@progbits\n"
    ".fill 0x400000, 1, 0xcc\n"
    ".popsection\n");

namespace {

using vorn::large_pages::ComputeTextRegion;
using vorn::large_pages::kHugePageSize;
using vorn::large_pages::MoveTextRegionToLargePages;
using vorn::large_pages::TextRegion;

constexpr uintptr_t kMiB = 0x100000;

TEST(LargePagesTest, RegionIsWholeHugePagesInsideTheSegment) {
  struct Case {
    const char* name;
    uintptr_t segment_start, segment_end, from, stub_start, stub_end;
    uintptr_t start, end;  // expected; both 0 for "nothing to do"
  };
  const uintptr_t base = 0x5500'0000'0000;
  const Case cases[] = {
      {"aligned both ends", base, base + 8 * kMiB, base, 0, 0, base,
       base + 8 * kMiB},
      {"rounded inwards", base + 0x3c000, base + 0x7c3000, base + 0x3c000, 0,
       0, base + 2 * kMiB, base + 6 * kMiB},
      {"starts at `from`, not the segment", base, base + 8 * kMiB,
       base + 2 * kMiB + 1, 0, 0, base + 4 * kMiB, base + 8 * kMiB},
      {"exactly one page", base + 2 * kMiB, base + 4 * kMiB, base + 2 * kMiB,
       0, 0, base + 2 * kMiB, base + 4 * kMiB},
      {"segment too small", base + 0x3c000, base + 0x1bd2b9, base + 0x3c000,
       0, 0, 0, 0},
      {"no whole page between the bounds", base + 1 * kMiB, base + 3 * kMiB,
       base + 1 * kMiB, 0, 0, 0, 0},
      {"`from` within 2 MiB of the end", base, base + 8 * kMiB,
       base + 7 * kMiB, 0, 0, 0, 0},
      {"`from` past the end", base, base + 8 * kMiB, base + 9 * kMiB, 0, 0, 0,
       0},
      {"empty segment", base, base, base, 0, 0, 0, 0},
      {"stub after the code trims the end", base, base + 9 * kMiB, base,
       base + 7 * kMiB + 0x10, base + 7 * kMiB + 0x300, base,
       base + 6 * kMiB},
      {"stub at the segment end", base + 0x3c000, base + 0x7c65fd,
       base + 0x3c000, base + 0x7c63f0, base + 0x7c65fd, base + 2 * kMiB,
       base + 6 * kMiB},
      {"stub around `from` moves the start", base, base + 8 * kMiB,
       base + 0x1000, base + 0x100, base + 2 * kMiB + 0x100, base + 4 * kMiB,
       base + 8 * kMiB},
      {"stub outside the segment changes nothing", base, base + 8 * kMiB,
       base, base + 16 * kMiB, base + 16 * kMiB + 0x200, base,
       base + 8 * kMiB},
      {"stub leaves less than a page", base, base + 4 * kMiB, base,
       base + 1 * kMiB, base + 1 * kMiB + 0x200, 0, 0},
  };
  for (const Case& c : cases) {
    TextRegion region = ComputeTextRegion(c.segment_start, c.segment_end,
                                          c.from, c.stub_start, c.stub_end);
    EXPECT_EQ(c.start, region.start) << c.name;
    EXPECT_EQ(c.end, region.end) << c.name;
    EXPECT_EQ(c.start != c.end, region.usable()) << c.name;
    if (region.usable()) {
      EXPECT_EQ(0u, region.start % kHugePageSize) << c.name;
      EXPECT_EQ(0u, region.end % kHugePageSize) << c.name;
      EXPECT_GE(region.start, c.segment_start) << c.name;
      EXPECT_LE(region.end, c.segment_end) << c.name;
      EXPECT_TRUE(c.stub_end <= region.start || c.stub_start >= region.end)
          << c.name;
    }
  }
}

TEST(LargePagesTest, DebugLinesReportTheRange) {
  vorn::per_process::enabled_debug_list.set_enabled(
      vorn::NativeDebugCategory::HUGEPAGES, true);
  ::testing::internal::CaptureStderr();
  ComputeTextRegion(0x400000, 0x7c65fd, 0x400000, 0x7c63f0, 0x7c65fd);
  ComputeTextRegion(0x400000, 0x500000, 0x400000, 0, 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  vorn::per_process::enabled_debug_list.set_enabled(
      vorn::NativeDebugCategory::HUGEPAGES, false);
  EXPECT_EQ(
      "Hugepages info: Trimming end for lpstub: 0x7c63f0\n"
      "Hugepages info: Aligned range is 0x400000 - 0x600000\n"
      "Hugepages info: Found 1 huge pages\n"
      "Hugepages info: Aligned range is 0x400000 - 0x400000\n"
      "Hugepages info: Found 0 huge pages\n",
      err);
}

TEST(LargePagesTest, KernelSettingAlwaysOrMadviseEnables) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {
      {"[always] madvise never\n", true},
      {"always [madvise] never\n", true},
      {"always madvise [never]\n", false},
      {"[madvise] always never\n", false},  // only the second word may be it
      {"", false},
      {"always\n", false},
      {"[always]", true},
      {"  always\n\t[madvise]", true},
      {"always [madvise]-ish never", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    FILE* file = fmemopen(text.data(), text.size() + 1, "r");
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(c.enabled, vorn::large_pages::HugePagesEnabled(file)) << c.text;
    std::fclose(file);
  }
}

TEST(LargePagesTest, ResultTexts) {
  const struct {
    int status;
    const char* text;
  } cases[] = {
      {0, "OK"},
      {2, "failed to find text region"},
      {13, "Large pages are not enabled."},
      {95, "Mapping to large pages is not supported."},
      {-1, "Mapping code to large pages failed. Reverting to default page "
           "size."},
      {1, "Unknown error"},
      {3, "Unknown error"},
      {12, "Unknown error"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(c.text, vorn::LargePagesError(c.status)) << c.status;
}

// --- The mover on a region of its own -------------------------------------

// The permissions and name of the mapping that holds `address`.
std::string MappingOf(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3)
      continue;
    if (from <= address && address < to) {
      std::string name;
      const size_t path = line.find_first_of("/[");
      if (path != std::string::npos) name = " " + line.substr(path);
      return perms + name;
    }
  }
  return "(unmapped)";
}

// Two huge pages of code: a function returning 42 at the start of the
// first, one returning 7 at the start of the second, int3 elsewhere.
struct CodeRegion {
  CodeRegion() {
    const size_t size = 4 * kHugePageSize;
    void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(MAP_FAILED, raw);
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    region.start = (base + kHugePageSize - 1) & ~(kHugePageSize - 1);
    region.end = region.start + 2 * kHugePageSize;
    std::memset(reinterpret_cast<void*>(region.start), 0xcc,
                region.end - region.start);
    static const unsigned char kReturn42[] = {0xb8, 42, 0, 0, 0, 0xc3};
    static const unsigned char kReturn7[] = {0xb8, 7, 0, 0, 0, 0xc3};
    std::memcpy(reinterpret_cast<void*>(region.start), kReturn42, 6);
    std::memcpy(reinterpret_cast<void*>(region.start + kHugePageSize),
                kReturn7, 6);
    EXPECT_EQ(0, mprotect(reinterpret_cast<void*>(region.start),
                          region.end - region.start, PROT_READ | PROT_EXEC));
  }

  // Both functions still run and every other byte is still int3.
  bool Intact() const {
    using Fn = int (*)();
    if (reinterpret_cast<Fn>(region.start)() != 42) return false;
    if (reinterpret_cast<Fn>(region.start + kHugePageSize)() != 7)
      return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(region.start);
    for (size_t i = 0; i < region.end - region.start; i++) {
      if (i % kHugePageSize < 6) continue;
      if (bytes[i] != 0xcc) return false;
    }
    return true;
  }

  TextRegion region;
};

TEST(LargePagesTest, MovedCodeStillRunsReadAndExecuteOnly) {
  CodeRegion code;
  ASSERT_TRUE(code.Intact());
  ::testing::internal::CaptureStderr();
  const int status = MoveTextRegionToLargePages(code.region);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (status != 0 && access("/sys/kernel/mm/transparent_hugepage", F_OK) != 0)
    GTEST_SKIP() << "no transparent huge pages in this kernel: " << err;
  ASSERT_EQ(0, status) << err;
  EXPECT_EQ("", err);
  EXPECT_TRUE(code.Intact());
  // Anonymous now, read and execute only; the name needs a newer kernel.
  const std::string mapping = MappingOf(code.region.start);
  EXPECT_EQ(0u, mapping.rfind("r-xp", 0)) << mapping;
  EXPECT_TRUE(mapping == "r-xp" || mapping == "r-xp [anon:vidoze Large Page]")
      << mapping;
}

// Installs a filter under which the call `number` fails with EPERM when its
// length argument is `length` (and, for mmap, when MAP_FIXED is among its
// flags exactly if `fixed`). Other calls, such as the sanitizers' own
// mappings, go through.
bool FailSystemCall(long number, uint64_t length, bool fixed = false) {
  constexpr uint32_t kArgs = offsetof(struct seccomp_data, args);
  const bool is_mmap = number == SYS_mmap;
  // Jump offsets count from the next instruction; deny and allow are the
  // last two.
  const uint8_t deny = is_mmap ? 8 : 6;
  const uint8_t allow = deny + 1;
  std::vector<struct sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0,
               static_cast<uint8_t>(allow - 2)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 8),  // length, low word
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(length), 0,
               static_cast<uint8_t>(allow - 4)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 12),  // length, high word
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(length >> 32),
               0, static_cast<uint8_t>(allow - 6)),
  };
  if (is_mmap) {
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kArgs + 24));  // flags
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, MAP_FIXED,
                              static_cast<uint8_t>(fixed ? 0 : 1),
                              static_cast<uint8_t>(fixed ? 1 : 0)));
  }
  filter.push_back(
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  if (filter.size() != static_cast<size_t>(allow) + 1) return false;
  struct sock_fprog program = {static_cast<unsigned short>(filter.size()),
                               filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool CanFilterSystemCalls() {
  const pid_t child = fork();
  if (child == 0) _exit(FailSystemCall(SYS_madvise, 1) ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// In a child: the call fails, the move reports -1 with one warning, and the
// code is still there and still runs.
void MoveWithFailingCall(long number, bool fixed = false) {
  CodeRegion code;
  if (!FailSystemCall(number, code.region.end - code.region.start, fixed))
    _exit(3);
  const int status = MoveTextRegionToLargePages(code.region);
  std::fprintf(stderr, "status %d\n", status);
  if (status != -1) _exit(1);
  if (!code.Intact()) _exit(2);
  std::fprintf(stderr, "intact, %s\n", MappingOf(code.region.start).c_str());
  _exit(0);
}

TEST(LargePagesDeathTest, FailedMoveLeavesTheCodeRunning) {
  if (!CanFilterSystemCalls())
    GTEST_SKIP() << "system calls cannot be filtered here";
  ::testing::FLAGS_gtest_death_test_style = "fast";
  // No temporary copy: nothing was touched.
  EXPECT_EXIT(MoveWithFailingCall(SYS_mmap, false),
              ::testing::ExitedWithCode(0),
              "^Hugepages WARNING: Operation not permitted\n"
              "status -1\nintact, r-xp\n$");
  // The replacing mapping refused: the code stays where it was.
  EXPECT_EXIT(MoveWithFailingCall(SYS_mmap, true),
              ::testing::ExitedWithCode(0),
              "^Hugepages WARNING: Operation not permitted\n"
              "status -1\nintact, r-xp\n$");
  // Failing advice: the old bytes go back, read and execute only.
  EXPECT_EXIT(MoveWithFailingCall(SYS_madvise), ::testing::ExitedWithCode(0),
              "^Hugepages WARNING: Operation not permitted\n"
              "status -1\nintact, r-xp\n$");
  // Failing protection: the bytes are in place and stay executable.
  EXPECT_EXIT(MoveWithFailingCall(SYS_mprotect), ::testing::ExitedWithCode(0),
              "^Hugepages WARNING: Operation not permitted\n"
              "status -1\nintact, rwxp\n$");
}

// --- This program's own code ----------------------------------------------

bool HugePagesEnabledHere() {
  FILE* setting = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled",
                             "r");
  if (setting == nullptr) return false;
  const bool enabled = vorn::large_pages::HugePagesEnabled(setting);
  std::fclose(setting);
  return enabled;
}

void MoveOwnCodeAndKeepRunning() {
  vorn::per_process::enabled_debug_list.set_enabled(
      vorn::NativeDebugCategory::HUGEPAGES, true);
  const int status = vorn::MapStaticCodeToLargePages();
  // Code from all over the program, after the move.
  std::ostringstream text;
  text << "status " << status << ", " << vorn::LargePagesError(status);
  TextRegion again = ComputeTextRegion(0, 8 * kMiB, 0, 0, 0);
  // The runtime's code now runs from the anonymous copy.
  const std::string mapping =
      MappingOf(reinterpret_cast<uintptr_t>(&vorn::LargePagesError));
  std::fprintf(stderr, "%s, %zu, %s\n", text.str().c_str(),
               again.huge_pages(), mapping.c_str());
  _exit(status == 0 ? 0 : 1);
}

TEST(LargePagesDeathTest, OwnCodeMovesAndKeepsRunning) {
  if (!HugePagesEnabledHere())
    GTEST_SKIP() << "transparent huge pages are not enabled";
  ::testing::FLAGS_gtest_death_test_style = "fast";
  EXPECT_EXIT(MoveOwnCodeAndKeepRunning(), ::testing::ExitedWithCode(0),
              "Hugepages info: start: 0x[0-9a-f]+ - sym: 0x[0-9a-f]+ - end: "
              "0x[0-9a-f]+\n"
              "Hugepages info: Trimming end for lpstub: 0x[0-9a-f]+\n"
              "Hugepages info: Aligned range is 0x[0-9a-f]+ - 0x[0-9a-f]+\n"
              "Hugepages info: Found [1-9][0-9]* huge pages\n"
              "(Hugepages info: [^\n]*\n)*"
              "status 0, OK, 4, r-xp( \\[anon:vidoze Large Page\\])?\n$");
}

}  // namespace
