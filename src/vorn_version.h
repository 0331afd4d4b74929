#ifndef SRC_VORN_VERSION_H_
#define SRC_VORN_VERSION_H_

#define VORN_MAJOR_VERSION 26
#define VORN_MINOR_VERSION 7
#define VORN_PATCH_VERSION 0

#define VORN_STRINGIFY_HELPER(n) #n
#define VORN_STRINGIFY(n) VORN_STRINGIFY_HELPER(n)

// "26.7.0": the version as listed among the runtime's versions.
#define VORN_VERSION_STRING                                                    \
  VORN_STRINGIFY(VORN_MAJOR_VERSION)                                           \
  "." VORN_STRINGIFY(VORN_MINOR_VERSION) "." VORN_STRINGIFY(VORN_PATCH_VERSION)

// "v26.7.0": what --version prints.
#define VORN_VERSION "v" VORN_VERSION_STRING

#endif  // SRC_VORN_VERSION_H_
