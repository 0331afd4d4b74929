// Broken preconditions stop the process, as the runtime's own assertions do.
// halvex stays free of the runtime, so it carries its own small form.
#ifndef HALVEX_SRC_CHECK_H_
#define HALVEX_SRC_CHECK_H_

namespace halvex {
[[noreturn]] void AssertionFailed(const char* expression, const char* file,
                                  int line, const char* function);
}  // namespace halvex

#define HALVEX_CHECK(expression)                                         \
  do {                                                                   \
    if (!(expression)) [[unlikely]]                                      \
      ::halvex::AssertionFailed(#expression, __FILE__, __LINE__,         \
                                __PRETTY_FUNCTION__);                    \
  } while (0)

#endif  // HALVEX_SRC_CHECK_H_
