// Engine line and function counts as LCOV text (see the header).
#include "v8-code-coverage.h"

#include <js/experimental/CodeCoverage.h>

#include <atomic>

#include "internal.h"

namespace v8 {

namespace {
std::atomic<bool> enabled{false};
}  // namespace

void CodeCoverage::Enable() {
  if (enabled.exchange(true)) return;
  js::EnableCodeCoverage();
}

bool CodeCoverage::Enabled() { return enabled.load(); }

std::string CodeCoverage::TakeLcov(Isolate* isolate) {
  if (!Enabled()) return std::string();
  size_t length = 0;
  JS::UniqueChars text = js::GetCodeCoverageSummaryAll(internal::CxOf(isolate), &length);
  if (!text) return std::string();
  return std::string(text.get(), length);
}

}  // namespace v8
