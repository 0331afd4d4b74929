/* The benchmark's foreign function, and the same calls from a C loop
 * through a function pointer. */
#include <stdint.h>

int32_t noop(int32_t x) { return x; }
int32_t add2(int32_t a, int32_t b) { return a + b; }
int32_t add3(int32_t a, int32_t b, int32_t c) { return a + b + c; }
