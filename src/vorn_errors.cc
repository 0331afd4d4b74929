#include "vorn_errors.h"

#include <cstdio>
#include <cstdlib>

#include "debug_utils-inl.h"
#include "util.h"

namespace vorn {

std::atomic_bool is_in_oom{false};

void Assert(const AssertionInfo& info) {
  std::string name = GetHumanReadableProcessName();
  // Plain fprintf: the report must not depend on the formatter, which itself
  // asserts.
  fprintf(
      stderr,
      "\n"
      "  #  %s: %s at %s\n"
      "  #  Assertion failed: %s\n\n",
      name.c_str(),
      info.function != nullptr ? info.function : "(unknown function)",
      info.file_line != nullptr ? info.file_line : "(unknown source location)",
      info.message);
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  abort();
}

namespace {

[[noreturn]] void ReportAndAbort(const char* location, const char* message) {
  if (location != nullptr) {
    FPrintF(stderr, "FATAL ERROR: %s %s\n", location, message);
  } else {
    FPrintF(stderr, "FATAL ERROR: %s\n", message);
  }
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  abort();
}

}  // namespace

void OnFatalError(const char* location, const char* message) {
  ReportAndAbort(location, message);
}

void PrintToStderrAndFlush(const std::string& text) {
  FPrintF(stderr, "%s\n", text);
  fflush(stderr);
}

}  // namespace vorn
