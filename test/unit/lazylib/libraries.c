/* The same small library, built four times under four prefixes. */
#include <stdarg.h>

#define JOIN2(a, b) a##b
#define JOIN(a, b) JOIN2(a, b)
#define NAME(name) JOIN(LAZYTEST_PREFIX, name)

/* Six integer registers, eight vector registers, and more on the stack. */
double NAME(mix)(int a, long b, short c, char d, long e, long f, double x0,
                 double x1, double x2, double x3, double x4, double x5,
                 float x6, double x7, long g, double x8) {
  return a + 10.0 * b + 100.0 * c + 1000.0 * d + 1e4 * e + 1e5 * f +
         x0 + x1 * 2 + x2 * 3 + x3 * 4 + x4 * 5 + x5 * 6 + x6 * 7 + x7 * 8 +
         1e6 * g + x8 * 9;
}

/* Variadic: the count of vector registers arrives in %al. */
double NAME(sum)(int count, ...) {
  va_list list;
  double total = 0;
  va_start(list, count);
  for (int i = 0; i < count; i++) total += va_arg(list, double);
  va_end(list);
  return total;
}

static int loads;
__attribute__((constructor)) static void loaded(void) { loads++; }
int NAME(loads)(void) { return loads; }

long NAME(twice)(long value) { return value * 2; }
