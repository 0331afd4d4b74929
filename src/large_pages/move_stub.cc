// The code mover. It replaces the code it was called from, so it lives in a
// section of its own ("lpstub"), which the region to move always leaves
// out, and while the region is replaced it calls nothing: no library entry
// point (the call stubs may lie inside the region), no instrumentation, no
// stack check, and no signal handler can run.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>

#include "large_pages/text_region.h"

#ifndef PR_SET_VMA
#define PR_SET_VMA 0x53564d41
#define PR_SET_VMA_ANON_NAME 0
#endif

#define VORN_LPSTUB                                                        \
  __attribute__((section("lpstub"), noinline, no_stack_protector,          \
                 no_sanitize_address, no_sanitize("undefined"),            \
                 no_instrument_function))

namespace vorn::large_pages {

namespace {

// A system call without the C library: the result, or -errno.
__attribute__((always_inline)) inline long Syscall(long number, long a1 = 0,
                                                   long a2 = 0, long a3 = 0,
                                                   long a4 = 0, long a5 = 0,
                                                   long a6 = 0) {
  long result;
  register long r10 __asm__("r10") = a4;
  register long r8 __asm__("r8") = a5;
  register long r9 __asm__("r9") = a6;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10),
                     "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return result;
}

__attribute__((always_inline)) inline bool Failed(long result) {
  return result < 0 && result > -4096;
}

__attribute__((always_inline)) inline void CopyBytes(uintptr_t to,
                                                     uintptr_t from,
                                                     size_t size) {
  __asm__ volatile("rep movsb"
                   : "+D"(to), "+S"(from), "+c"(size)
                   :
                   : "memory");
}

}  // namespace

VORN_LPSTUB MoveResult MoveTextInPlace(TextRegion region) {
  const uintptr_t start = region.start;
  const size_t size = region.end - region.start;
  int status = 0;
  int error = 0;
  int unmap_error = 0;

  // Every signal blocked: a handler would run code that may be gone.
  uint64_t all_signals = ~uint64_t{0};
  uint64_t old_signals = 0;
  Syscall(SYS_rt_sigprocmask, SIG_BLOCK, reinterpret_cast<long>(&all_signals),
          reinterpret_cast<long>(&old_signals), sizeof(all_signals));

  const long copy = Syscall(SYS_mmap, 0, size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Failed(copy)) {
    status = -1;
    error = static_cast<int>(-copy);
  } else {
    CopyBytes(copy, start, size);
    long result = Syscall(SYS_mmap, start, size,
                          PROT_READ | PROT_WRITE | PROT_EXEC,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    bool replaced = !Failed(result);
    if (replaced) {
      // Advised before the bytes arrive, so the faults that bring them in
      // already get huge pages.
      result = Syscall(SYS_madvise, start, size, MADV_HUGEPAGE);
      if (!Failed(result)) {
        CopyBytes(start, copy, size);
        result = Syscall(SYS_mprotect, start, size, PROT_READ | PROT_EXEC);
      }
    }
    if (Failed(result)) {
      status = -1;
      error = static_cast<int>(-result);
      // Put the old bytes back, executable. A failed replacing mapping may
      // already have taken the old one away, so map afresh first.
      if (!replaced) {
        replaced = !Failed(Syscall(SYS_mmap, start, size,
                                   PROT_READ | PROT_WRITE | PROT_EXEC,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                                   -1, 0));
      } else {
        Syscall(SYS_mprotect, start, size,
                PROT_READ | PROT_WRITE | PROT_EXEC);
      }
      if (replaced) {
        CopyBytes(start, copy, size);
        Syscall(SYS_mprotect, start, size, PROT_READ | PROT_EXEC);
      }
    } else {
      static const char kName[] = "vidoze Large Page";
      Syscall(SYS_prctl, PR_SET_VMA, PR_SET_VMA_ANON_NAME, start, size,
              reinterpret_cast<long>(kName));
    }
    const long unmapped = Syscall(SYS_munmap, copy, size);
    if (Failed(unmapped)) unmap_error = static_cast<int>(-unmapped);
  }

  Syscall(SYS_rt_sigprocmask, SIG_SETMASK,
          reinterpret_cast<long>(&old_signals), 0, sizeof(old_signals));
  MoveResult out;
  out.status = status;
  out.error = error;
  out.unmap_error = unmap_error;
  return out;
}

}  // namespace vorn::large_pages
