// The fast-call trampoline generator: a few dozen bytes of x86-64 code per
// foreign function, mapped read-write while written and read-execute after,
// never both at once.
#include "ffi/jit_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Also the length given to mprotect and munmap. The kernel works in whole pages, so each
// trampoline takes up at least one.
constexpr size_t kTrampolineSize = 1024;
// These values mirror FastFFIType. The narrow integer kinds must stay contiguous from 1 to 4,
// because the frame decision tests them as a range.
constexpr uint8_t kKindInt8 = 1;
constexpr uint8_t kKindUint16 = 4;
constexpr uint8_t kKindFloat32 = 9;
constexpr uint8_t kKindFloat64 = 10;
constexpr uint8_t kKindBuffer = 12;

// Where the engine delivers integer values after the receiver, and where the
// foreign function expects them (x86 register numbers).
constexpr uint8_t kIncomingGPRegisters[] = {6, 2, 1, 8, 9};
// The foreign function gets no receiver, so each integer moves one register down: the first
// arrives in rsi (6) and leaves in rdi (7).
constexpr uint8_t kTargetGPRegisters[] = {7, 6, 2, 1, 8, 9};

// Gathers the code in a vector, so its size can be checked before the mapping is written.
// Multi-byte values go out low byte first: U32(0x11223344) appends 44 33 22 11.
class Emitter {
 public:
  void Byte(uint8_t b) { code_.push_back(b); }
  void Bytes(std::initializer_list<uint8_t> bytes) {
    code_.insert(code_.end(), bytes);
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64(uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  size_t size() const { return code_.size(); }
  const std::vector<uint8_t>& code() const { return code_; }

 private:
  std::vector<uint8_t> code_;
};

// mov [rsp + disp], reg  (store = true) or mov reg, [rsp + disp].
void EmitStackMove(Emitter* e, bool store, uint8_t reg, uint8_t disp) {
  // 0x48 selects 64-bit operands, and the added 0x04 extends the register field to reach r8 to
  // r15.
  e->Byte(0x48 | (reg >= 8 ? 0x04 : 0));
  e->Byte(store ? 0x89 : 0x8B);
  // Addressing through rsp needs the extra byte 0x24. The displacement is one signed byte, so disp
  // must stay below 128; the callers here reach 32 at most.
  if (disp == 0) {
    e->Byte(0x04 | (reg & 7) << 3);
    e->Byte(0x24);
  } else {
    e->Byte(0x44 | (reg & 7) << 3);
    e->Byte(0x24);
    e->Byte(disp);
  }
}

// Looks for a free page close enough to the function for a 5-byte relative jump, trying one page
// above, one below, then two, up to 1024 each way. Returns writable memory, or null on failure.
void* MapNear(uintptr_t function) {
  long page = sysconf(_SC_PAGESIZE);
  uintptr_t base = 0;
  if (page > 0) {
    uintptr_t p = static_cast<uintptr_t>(page);
    base = function & ~(p - 1);
    for (uintptr_t k = 1; k <= 1024; ++k) {
      uintptr_t candidates[2] = {base + k * p, base > k * p ? base - k * p : 0};
      for (uintptr_t c : candidates) {
        if (c == 0) continue;
        // c within [function - 0x80000004, function + 0x7FFFFFFB]
        if (function - 0x80000005u - c < 0xFFFFFFFF00000000u) continue;
        void* mapped = mmap(reinterpret_cast<void*>(c), kTrampolineSize,
                            PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                            -1, 0);
        if (mapped == MAP_FAILED) continue;
        if (reinterpret_cast<uintptr_t>(mapped) == c) return mapped;
        // A kernel without MAP_FIXED_NOREPLACE treats it as a hint.
        munmap(mapped, kTrampolineSize);
      }
    }
  }
  if (page <= 0) return nullptr;
  // Nothing nearby was free, so any address will do; the generator then uses an absolute jump if
  // the distance is too great.
  void* mapped = mmap(reinterpret_cast<void*>(base), kTrampolineSize,
                      PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                      0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

bool IsFloatKind(uint8_t kind) {
  return kind == kKindFloat32 || kind == kKindFloat64;
}

}  // namespace

// On failure returns false, leaves out untouched and keeps no mapping. On success the caller owns
// the mapping and releases it with vorn_ffi_free_fast_trampoline.
extern "C" bool vorn_ffi_create_fast_trampoline(
    const FastTrampolineTarget* target, const uint8_t* arg_kinds,
    uint32_t arg_count, uint8_t return_kind, FastTrampoline* out) {
  if (target == nullptr || out == nullptr || target->function == nullptr ||
      target->closed_flag == nullptr || target->isolate == nullptr) {
    return false;
  }
  if (arg_count > 0 && arg_kinds == nullptr) return false;
  uint32_t g = 0, f = 0, b = 0;
  for (uint32_t i = 0; i < arg_count; ++i) {
    if (IsFloatKind(arg_kinds[i])) {
      f++;
    } else {
      g++;
      if (arg_kinds[i] == kKindBuffer) b = 1;
    }
  }
  if (b == 1 && f > 0) return false;
  // Without a buffer this allows g up to 6. With one it allows 4, since the options pointer needs
  // the last of the five incoming registers.
  if (g + b > 6 - b) return false;
  if (f > 8) return false;
  // A frame is needed when work remains after the foreign call, such as widening a narrow result,
  // or when conversion routines are called first. Otherwise a plain jump suffices.
  bool frame =
      (return_kind >= kKindInt8 && return_kind <= kKindUint16) || b == 1;
  uintptr_t function = reinterpret_cast<uintptr_t>(target->function);

  void* memory = MapNear(function);
  if (memory == nullptr) return false;
  uintptr_t code_address = reinterpret_cast<uintptr_t>(memory);

  Emitter e;
  // The closed-library guard: 44 bytes.
  e.Bytes({0x49, 0xBB});
  // The flag's address is embedded, not its value, so closing the library affects code that
  // already exists.
  e.U64(reinterpret_cast<uintptr_t>(target->closed_flag));
  e.Bytes({0x41, 0x80, 0x3B, 0x00});  // cmp byte [r11], 0
  // The skipped block is 1 + 10 + 10 + 3 + 2 + 1 + 1 = 28 bytes; changing any instruction in it
  // means changing this distance.
  e.Bytes({0x74, 0x1C});              // je +28
  // At entry the return address leaves rsp 8 bytes off a 16-byte boundary; this push restores the
  // alignment the call needs.
  e.Byte(0x55);                       // push rbp
  e.Bytes({0x48, 0xBF});
  e.U64(reinterpret_cast<uintptr_t>(target->isolate));
  e.Bytes({0x49, 0xBB});
  e.U64(reinterpret_cast<uintptr_t>(&vorn_ffi_fast_library_closed));
  e.Bytes({0x49, 0xFF, 0xD3});  // call r11
  e.Bytes({0x31, 0xC0});        // xor eax, eax
  e.Byte(0x5D);                 // pop rbp
  e.Byte(0xC3);                 // ret

  if (frame) e.Byte(0x55);
  uint32_t u = 0;
  if (b == 0) {
    uint32_t j = 0;
    // Ascending order matters: each move overwrites a register whose own argument has already been
    // moved on, as in rsi to rdi, then rdx to rsi.
    for (uint32_t i = 0; i < arg_count; ++i) {
      if (IsFloatKind(arg_kinds[i])) continue;
      if (j <= 4) {
        uint8_t from = kIncomingGPRegisters[j];
        uint8_t to = kTargetGPRegisters[j];
        e.Byte(0x48 | (from >= 8 ? 0x04 : 0) | (to >= 8 ? 0x01 : 0));
        e.Byte(0x89);
        e.Byte(0xC0 | (from & 7) << 3 | (to & 7));
      } else {
        // The sixth integer argument arrives on the stack.
        e.Bytes({0x4C, 0x8B, 0x4C, 0x24});
        // The return address occupies the first 8 bytes, and the saved rbp another 8 when there is
        // a frame.
        e.Byte(frame ? 16 : 8);
      }
      j++;
    }
  } else {
    uint32_t n = g + 1;  // the integer arguments and the options pointer
    // Rounds up to a multiple of 16 to keep calls aligned: n = 3 needs 24 bytes and gets 32, n = 5
    // needs 40 and gets 48.
    u = (8 * n + 15) & 0x70;
    e.Bytes({0x48, 0x81, 0xEC});
    e.U32(u);
    for (uint32_t j = 0; j < n; ++j)
      EmitStackMove(&e, true, kIncomingGPRegisters[j], static_cast<uint8_t>(8 * j));
    uint32_t last_buffer = 0;
    for (uint32_t k = 0; k < arg_count; ++k) {
      if (arg_kinds[k] == kKindBuffer) last_buffer = k;
    }
    // Buffer arguments first: the routine that converts them may clobber
    // every argument register, so earlier ones go back to their stack slot
    // and only the last stays in its register.
    for (uint32_t k = 0; k < arg_count; ++k) {
      // Since floats are excluded beside buffers, k is both the argument index and its stack slot;
      // slot g holds the options pointer.
      if (arg_kinds[k] != kKindBuffer) continue;
      if (k == 0) {
        e.Bytes({0x48, 0x8B, 0x3C, 0x24});
      } else {
        e.Bytes({0x48, 0x8B, 0x7C, 0x24});
        e.Byte(static_cast<uint8_t>(8 * k));
      }
      e.Bytes({0x48, 0x8B, 0x74, 0x24});
      e.Byte(static_cast<uint8_t>(8 * g));
      e.Byte(0xBA);
      e.U32(k);
      e.Bytes({0x49, 0xBB});
      e.U64(reinterpret_cast<uintptr_t>(&vorn_ffi_fast_buffer_data));
      e.Bytes({0x49, 0xFF, 0xD3});
      // Loads the UINTPTR_MAX that the conversion routine returns on failure.
      e.Bytes({0x49, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
      e.Bytes({0x4C, 0x39, 0xD8});  // cmp rax, r11
      // The failure exit is 2 + 7 + 2 = 11 bytes: clear eax, release the stack area, then pop rbp
      // and return.
      e.Bytes({0x75, 0x0B});        // jne over the failure exit
      e.Bytes({0x31, 0xC0, 0x48, 0x81, 0xC4});
      e.U32(u);
      e.Bytes({0x5D, 0xC3});
      // No conversion call follows the last buffer, so its address can go straight to its final
      // register, which the reload loop below leaves alone.
      if (k == last_buffer) {
        uint8_t to = kTargetGPRegisters[k];
        e.Byte(0x48 | (to >= 8 ? 0x01 : 0));
        e.Byte(0x89);
        e.Byte(0xC0 | (to & 7));
      } else {
        EmitStackMove(&e, true, 0 /* rax */, static_cast<uint8_t>(8 * k));
      }
    }
    for (uint32_t k = 0; k < arg_count; ++k) {
      if (k == last_buffer) continue;
      EmitStackMove(&e, false, kTargetGPRegisters[k],
                    static_cast<uint8_t>(8 * k));
    }
  }

  if (frame) {
    e.Bytes({0x49, 0xBB});
    e.U64(function);
    e.Bytes({0x49, 0xFF, 0xD3});
    if (b == 1) {
      e.Bytes({0x48, 0x81, 0xC4});
      e.U32(u);
    }
    e.Byte(0x5D);
    // The ABI leaves the bits above a narrow result undefined, so they are filled here: an int8 of
    // 0xFF becomes 0xFFFFFFFF, a uint8 becomes 0x000000FF.
    switch (return_kind) {
      case 1: e.Bytes({0x40, 0x0F, 0xBE, 0xC0}); break;  // movsx eax, al
      case 2: e.Bytes({0x40, 0x0F, 0xB6, 0xC0}); break;  // movzx eax, al
      case 3: e.Bytes({0x40, 0x0F, 0xBF, 0xC0}); break;  // movsx eax, ax
      case 4: e.Bytes({0x40, 0x0F, 0xB7, 0xC0}); break;  // movzx eax, ax
      default: break;
    }
    e.Byte(0xC3);
  } else {
    // A relative jump counts from the end of its own 5 bytes. MapNear measured from the start of
    // the page, so the range is checked again here.
    uintptr_t next = code_address + e.size() + 5;
    int64_t displacement = static_cast<int64_t>(function - next);
    if (displacement >= INT32_MIN && displacement <= INT32_MAX) {
      e.Byte(0xE9);
      e.U32(static_cast<uint32_t>(static_cast<int32_t>(displacement)));
    } else {
      e.Bytes({0x49, 0xBB});
      e.U64(function);
      e.Bytes({0x49, 0xFF, 0xE3});  // jmp r11
    }
  }

  // The order is fixed: check the size, copy while the page is writable, then make it executable.
  if (e.size() > kTrampolineSize ||
      (std::memcpy(memory, e.code().data(), e.size()),
       mprotect(memory, kTrampolineSize, PROT_READ | PROT_EXEC) != 0)) {
    munmap(memory, kTrampolineSize);
    return false;
  }
  out->code = memory;
  out->size = kTrampolineSize;
  return true;
}

// Clearing the fields makes a second call on the same struct do nothing.
extern "C" void vorn_ffi_free_fast_trampoline(FastTrampoline* trampoline) {
  if (trampoline == nullptr || trampoline->code == nullptr) return;
  munmap(trampoline->code, trampoline->size);
  trampoline->code = nullptr;
  trampoline->size = 0;
}

extern "C" bool vorn_ffi_jit_memory_supported(void) {
  static std::once_flag once;
  static bool supported = false;
  // Tries the same write-then-execute switch on a scratch page, once per process. The byte is
  // never run; only the success of mprotect counts, and later calls return the stored answer.
  std::call_once(once, [] {
    long page = getpagesize();
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    static_cast<uint8_t*>(memory)[0] = 0xC3;
    supported = mprotect(memory, page, PROT_READ | PROT_EXEC) == 0;
    munmap(memory, page);
  });
  return supported;
}
