// Line and function counts of every script (not part of V8's interface).
//
// The engine counts only in realms created after counting is switched on,
// so Enable must come before the first isolate.
#ifndef V8ADAPTER_V8_CODE_COVERAGE_H_
#define V8ADAPTER_V8_CODE_COVERAGE_H_

#include <string>

#include "v8-forward.h"

namespace v8 {

class CodeCoverage {
 public:
  static void Enable();
  static bool Enabled();
  // The counts so far of every script in the isolate, as an LCOV tracefile
  // ("SF:", "FN:", "FNDA:", "DA:", "BRDA:" records); empty when disabled.
  static std::string TakeLcov(Isolate* isolate);

  // Precise counts through the engine's debugger, per isolate. Start
  // before the scripts to be counted compile: code compiled earlier counts
  // only while the process-wide switch above is on. False when the
  // debugger could not be set up.
  static bool StartPrecise(Isolate* isolate);
  static bool PreciseEnabled(Isolate* isolate);
  // The counts so far: {"result":[{"scriptId","url","functions":[
  // {"functionName","ranges":[{"startOffset","endOffset","count"}],
  // "isBlockCoverage"}]}]}, offsets in UTF-16 units of each script's source
  // text. Empty when not started.
  static std::string TakePrecise(Isolate* isolate);
  // Ends the counting; a later take answers nothing.
  static void StopPrecise(Isolate* isolate);
};

}  // namespace v8

#endif  // V8ADAPTER_V8_CODE_COVERAGE_H_
