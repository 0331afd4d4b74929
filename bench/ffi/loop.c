/* 2,000,000 calls of noop through a function pointer the compiler cannot
 * see through. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

int main(int argc, char** argv) {
  void* lib = dlopen(argv[1], RTLD_LAZY);
  int32_t (*volatile fn)(int32_t) = (int32_t (*)(int32_t))dlsym(lib, "noop");
  long n = 2000000;
  int32_t acc = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < n; i++) acc = fn((int32_t)i);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%d %.3f\n", acc,
         (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6);
  return 0;
}
