/* Arguments and environment, as the program sees them. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  printf("argc %d\n", argc);
  for (int i = 1; i < argc; i++) printf("arg %d [%s]\n", i, argv[i]);
  const char* value = getenv("WASI_PEER");
  printf("WASI_PEER [%s]\n", value ? value : "(unset)");
  printf("MISSING [%s]\n", getenv("WASI_PEER_MISSING") ? "set" : "(unset)");
  return argc == 4 ? 7 : 0;
}
