/* The same loop in C: a call the compiler cannot inline. */
#include <stdio.h>
#include <time.h>

__attribute__((noinline)) double sum(double a, double b) {
  __asm__ volatile("");
  return a + b;
}

int main(int argc, char** argv) {
  long n = 10000000;
  double acc = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < n; i++) acc = sum(acc, 1);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%f %.3f\n", acc,
         (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6);
  return 0;
}
