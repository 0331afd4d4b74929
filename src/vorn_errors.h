// Fatal errors and assertion reports, and the coded script errors (ERR_*)
// that native code throws.
#ifndef SRC_VORN_ERRORS_H_
#define SRC_VORN_ERRORS_H_

#include <atomic>
#include <string>

#include "debug_utils.h"
#include "util.h"

namespace vorn {

// Set once an out-of-memory report has started; script stacks are no longer
// captured from then on.
extern std::atomic_bool is_in_oom;

// The engine's fatal-error callback: "FATAL ERROR" line, backtraces, abort.
[[noreturn]] void OnFatalError(const char* location, const char* message);

// Prints `text` and one line break to standard error, then flushes.
void PrintToStderrAndFlush(const std::string& text);

}  // namespace vorn

#endif  // SRC_VORN_ERRORS_H_
