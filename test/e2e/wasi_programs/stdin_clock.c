/* Standard input to standard output, upper-cased, and stderr; then the
   clocks and a sleep. */
#include <ctype.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

/* Copies input to output in upper case, then checks the clocks, printing only yes or no because
   exact times differ between runs. */
int main(void) {
  int c;
  long count = 0;
  while ((c = getchar()) != EOF) {
    putchar(toupper(c));
    count++;
  }
  fprintf(stderr, "read %ld bytes\n", count);
  struct timespec a, b, res;
  clock_gettime(CLOCK_MONOTONIC, &a);
  /* 30 ms here and 10 ms from usleep make up the 40 ms tested below. */
  struct timespec nap = {0, 30 * 1000 * 1000};
  nanosleep(&nap, NULL);
  usleep(10000);
  clock_gettime(CLOCK_MONOTONIC, &b);
  long long elapsed = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
  printf("slept at least 40ms: %s\n", elapsed >= 40000000LL ? "yes" : "no");
  printf("slept under 2s: %s\n", elapsed < 2000000000LL ? "yes" : "no");
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  /* The two clocks are read one after the other and a second may turn between them, so a
     difference of 1 is accepted. */
  long long drift = (long long)now.tv_sec - (long long)time(NULL);
  printf("realtime agrees: %s\n", drift >= -1 && drift <= 1 ? "yes" : "no");
  printf("monotonic resolution ok: %s\n",
         clock_getres(CLOCK_MONOTONIC, &res) == 0 && res.tv_sec == 0 ? "yes" : "no");
  return 0;
}
