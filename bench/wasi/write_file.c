/* Writes 100 MB to out.bin in the current directory in 64 KiB writes. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  static char chunk[64 * 1024];
  memset(chunk, 'x', sizeof(chunk));
  int fd = open("out.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  for (int i = 0; i < 1600; i++)
    if (write(fd, chunk, sizeof(chunk)) != (ssize_t)sizeof(chunk)) return 2;
  return close(fd) == 0 ? 0 : 3;
}
