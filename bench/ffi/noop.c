/* The benchmark's foreign function, and the same calls from a C loop
 * through a function pointer. */
#include <stdint.h>

int32_t noop(int32_t x) { return x; }
