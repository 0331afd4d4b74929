/* Machine-code trampolines for fast foreign calls. Plain C: the generator
 * and its guard routines are exported from the executable and are usable
 * (and tested) from C. */
#ifndef SRC_FFI_JIT_MEMORY_H_
#define SRC_FFI_JIT_MEMORY_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_FFI_EXPORT __attribute__((visibility("default"), used))

typedef struct FastTrampolineTarget {
  void* function;            /* the foreign function */
  const void* closed_flag;   /* a byte, non-zero once the library closed */
  void* isolate;             /* handed to vorn_ffi_fast_library_closed */
} FastTrampolineTarget;

typedef struct FastTrampoline {
  void* code; /* start of the mapping */
  size_t size;
} FastTrampoline;

/* Argument and return kinds: the fast kinds (void 0 ... pointer 11,
 * buffer 12). */
VORN_FFI_EXPORT bool vorn_ffi_create_fast_trampoline(
    const FastTrampolineTarget* target, const uint8_t* arg_kinds,
    uint32_t arg_count, uint8_t return_kind, FastTrampoline* out);
VORN_FFI_EXPORT void vorn_ffi_free_fast_trampoline(FastTrampoline* trampoline);

/* Called by trampolines: the address of a buffer argument (all-ones after
 * throwing), and the closed-library error. `value` is the engine's local
 * handle of the script value, `options` the fast-call options whose first
 * field is the isolate. */
VORN_FFI_EXPORT uintptr_t vorn_ffi_fast_buffer_data(const void* value,
                                                    void* options,
                                                    uint32_t index);
VORN_FFI_EXPORT void vorn_ffi_fast_library_closed(void* isolate);

/* True when the process may make anonymous memory executable; probed once. */
bool vorn_ffi_jit_memory_supported(void);

#ifdef __cplusplus
}
#endif

#endif /* SRC_FFI_JIT_MEMORY_H_ */
