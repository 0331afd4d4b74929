// Process entry. For now the executable only knows its version; the full
// start-up sequence replaces this once scripts can run.
#include <cstdio>
#include <cstring>

#include "vorn_version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::puts(VORN_VERSION);
    return 0;
  }
  std::fprintf(stderr, "Usage: vorn --version\n");
  return 9;  // invalid command-line argument
}
