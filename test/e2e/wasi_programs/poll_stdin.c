/* Polls standard input once: a regular file or /dev/null is ready at once
   (and reads its end). */
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  struct pollfd p = {0, POLLIN, 0};
  int n = poll(&p, 1, 5000);
  char buf[16];
  printf("poll %d readable %d\n", n, (p.revents & POLLIN) != 0);
  printf("read %zd\n", read(0, buf, sizeof buf));
  return 0;
}
