/* Path calls on names with a trailing slash: a slash asks for a directory,
   and the host refuses it on a regular file (or a link to one). Each line
   names the call and what it gave. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* name(int e) {
  switch (e) {
    case ENOTDIR: return "ENOTDIR";
    case ENOENT: return "ENOENT";
    case EEXIST: return "EEXIST";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENOTEMPTY: return "ENOTEMPTY";
    default: return "other";
  }
}

#define T(expr)                                               \
  do {                                                        \
    errno = 0;                                                \
    int r = (expr);                                           \
    printf("%-28s %s\n", #expr, r >= 0 ? "ok" : name(errno)); \
  } while (0)

int main(void) {
  struct stat st;
  char buf[64];
  mkdir("d", 0777);
  mkdir("e", 0777);
  close(open("f", O_CREAT | O_WRONLY, 0666));
  close(open("g", O_CREAT | O_WRONLY, 0666));
  symlink("f", "lf");
  symlink("d", "ld");
  T(stat("f/", &st));
  T(stat("d/", &st));
  T(stat("missing/", &st));
  T(lstat("lf/", &st));
  T(lstat("ld/", &st));
  T(utimensat(AT_FDCWD, "f/", NULL, 0));
  T(readlink("lf/", buf, sizeof buf));
  T(readlink("ld/", buf, sizeof buf));
  T(unlink("f/"));
  T(unlink("lf/"));
  T(unlink("d/"));
  T(unlink("missing/"));
  T(rmdir("f/"));
  T(rename("f/", "x"));
  T(rename("f", "x/"));
  T(rename("f", "g/"));
  T(rename("f", "d/"));
  T(rename("d", "f/"));
  T(link("f/", "x"));
  T(link("f", "x/"));
  T(link("f", "g/"));
  T(symlink("f", "x/"));
  T(symlink("f", "g/"));
  T(mkdir("n/", 0777));
  T(rename("e", "e2/"));
  T(rename("e2/", "e"));
  T(stat("f", &st));
  return 0;
}
