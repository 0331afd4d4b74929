// The built-in bindings' registry, filled once per test program as the
// runtime fills it once per process.
#ifndef TEST_UNIT_COMMON_BUILTIN_BINDINGS_H_
#define TEST_UNIT_COMMON_BUILTIN_BINDINGS_H_

#include "vorn_binding.h"

namespace vorn::test {

inline void RegisterBuiltinBindingsOnce() {
  static const bool registered = (binding::RegisterBuiltinBindings(), true);
  (void)registered;
}

}  // namespace vorn::test

#endif  // TEST_UNIT_COMMON_BUILTIN_BINDINGS_H_
