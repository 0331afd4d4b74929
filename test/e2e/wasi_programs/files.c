/* File work in the current directory: create, write, read back, seek,
   rename, link, list, truncate, remove. Leaves out/ behind. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Takes a small tree through the usual file calls and prints what each step shows, so the output
   can be compared with a known run. main needs an input directory holding data.txt, and no out
   directory from an earlier run. */
static int compare(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

static void list(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) { printf("opendir %s failed %d\n", dir, errno); return; }
  char* names[64];
  int n = 0;
  struct dirent* e;
  while ((e = readdir(d)) && n < 64) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    names[n++] = strdup(e->d_name);
  }
  closedir(d);
  /* readdir gives names in no fixed order, so they are sorted to keep the output the same
     everywhere. */
  qsort(names, n, sizeof(char*), compare);
  for (int i = 0; i < n; i++) {
    char path[256];
    struct stat st;
    snprintf(path, sizeof(path), "%s/%s", dir, names[i]);
    /* lstat, not stat, so that a link is listed as a link and not as its target. */
    lstat(path, &st);
    printf("  %s %s %lld\n", names[i],
           S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link" : "file",
           S_ISREG(st.st_mode) ? (long long)st.st_size : 0LL);
    free(names[i]);
  }
}

int main(void) {
  if (mkdir("out", 0755) != 0) printf("mkdir failed %d\n", errno);
  if (mkdir("out", 0755) != 0) printf("mkdir again: %s\n", errno == EEXIST ? "EEXIST" : "other");
  FILE* f = fopen("out/a.txt", "w");
  for (int i = 0; i < 1000; i++) fprintf(f, "line %d\n", i);
  fclose(f);

  int fd = open("out/a.txt", O_RDWR);
  char buf[32] = {0};
  lseek(fd, 7 * 10, SEEK_SET);
  read(fd, buf, 7);
  printf("read [%s]\n", buf);
  /* 10 * 7 + 90 * 8 + 900 * 9 gives 8890. */
  printf("end %lld\n", (long long)lseek(fd, 0, SEEK_END));
  pwrite(fd, "LINE", 4, 0);
  ftruncate(fd, 100);
  close(fd);

  rename("out/a.txt", "out/b.txt");
  if (access("out/a.txt", F_OK) != 0) printf("a.txt gone\n");
  symlink("b.txt", "out/link");
  char target[64] = {0};
  readlink("out/link", target, sizeof(target) - 1);
  printf("link -> %s\n", target);
  link("out/b.txt", "out/hard");
  struct stat st;
  /* Follows the link to b.txt, so it shows the truncated size of 100 and, with out/hard, 2 links. */
  stat("out/link", &st);
  printf("via link size %lld nlink %d\n", (long long)st.st_size, (int)st.st_nlink);
  mkdir("out/sub", 0755);
  f = fopen("out/sub/c.txt", "a");
  fputs("appended\n", f);
  fclose(f);
  printf("listing out\n");
  list("out");
  printf("listing input\n");
  list("input");
  unlink("out/hard");
  /* c.txt is still inside, so the removal must fail. */
  if (rmdir("out/sub") != 0) printf("rmdir sub: %s\n", errno == ENOTEMPTY ? "ENOTEMPTY" : "other");
  f = fopen("input/data.txt", "r");
  char line[64];
  while (fgets(line, sizeof(line), f)) printf("input: %s", line);
  fclose(f);
  if (fopen("input/missing", "r") == NULL) printf("missing: %s\n", errno == ENOENT ? "ENOENT" : "other");
  return 0;
}
