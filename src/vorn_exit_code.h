// The process exit codes. The errors binding shows the same names and
// values to scripts.
#ifndef SRC_VORN_EXIT_CODE_H_
#define SRC_VORN_EXIT_CODE_H_

#include <cstdint>

namespace vorn {

// One list for several uses: whoever expands it passes a V that turns a name and a number into
// what is needed. The numbers have gaps; 2, 8 and 11 are not used.
#define VORN_EXIT_CODES(V)                       \
  V(NoFailure, 0)                                \
  V(GenericUserError, 1)                         \
  V(InternalJSParseError, 3)                     \
  V(InternalJSEvaluationFailure, 4)              \
  V(V8FatalError, 5)                             \
  V(InvalidFatalExceptionMonkeyPatching, 6)      \
  V(ExceptionInFatalExceptionHandler, 7)         \
  V(InvalidCommandLineArgument, 9)               \
  V(BootstrapFailure, 10)                        \
  V(InvalidCommandLineArgument2, 12)             \
  V(UnsettledTopLevelAwait, 13)                  \
  V(StartupSnapshotFailure, 14)                  \
  V(Abort, 134)

// The fixed int32_t base lets a number outside the list be cast to ExitCode, as
// TriggerUncaughtException does with a stored exit code.
enum class ExitCode : int32_t {
// V(Abort, 134) becomes kAbort = 134.
#define V(Name, Code) k##Name = Code,
  VORN_EXIT_CODES(V)
#undef V
};

}  // namespace vorn

#endif  // SRC_VORN_EXIT_CODE_H_
