// Raised warm-up thresholds while runtimes start (see the header).
#include "v8-start-up-tiering.h"

#include <mutex>

#include "scripting.h"

namespace v8 {

namespace {

// High enough that no start-up function gets there.
constexpr uint32_t kStartUpWarmUp = 100000;

constexpr JSJitCompilerOption kTriggers[] = {
    JSJITCOMPILER_BASELINE_INTERPRETER_WARMUP_TRIGGER,
    JSJITCOMPILER_BASELINE_WARMUP_TRIGGER,
};

std::mutex tiering_mutex;
int depth = 0;
uint32_t saved[std::size(kTriggers)];

}  // namespace

void StartUpTiering::Begin(Isolate* isolate) {
  JSContext* cx = internal::CxOf(isolate);
  std::lock_guard<std::mutex> lock(tiering_mutex);
  if (depth++ != 0) return;
  for (size_t i = 0; i < std::size(kTriggers); ++i) {
    if (!JS_GetGlobalJitCompilerOption(cx, kTriggers[i], &saved[i])) {
      // Unknown value: leave this trigger alone and put nothing back.
      saved[i] = UINT32_MAX;
      continue;
    }
    JS_SetGlobalJitCompilerOption(cx, kTriggers[i], kStartUpWarmUp);
  }
}

void StartUpTiering::End(Isolate* isolate) {
  JSContext* cx = internal::CxOf(isolate);
  std::lock_guard<std::mutex> lock(tiering_mutex);
  if (depth == 0 || --depth != 0) return;
  for (size_t i = 0; i < std::size(kTriggers); ++i) {
    if (saved[i] != UINT32_MAX)
      JS_SetGlobalJitCompilerOption(cx, kTriggers[i], saved[i]);
  }
}

bool StartUpTiering::Active() {
  std::lock_guard<std::mutex> lock(tiering_mutex);
  return depth != 0;
}

}  // namespace v8
