// Tiering of start-up code (not part of V8's interface).
//
// Scripts that run once while a runtime starts are cheapest in the plain
// interpreter: moving them up to the engine's baseline tiers writes code
// pages (each write is a pair of protection changes) for code that never
// runs again. Between Begin and End the engine's warm-up thresholds are
// raised; End puts the previous values back. The thresholds are the whole
// process's, so calls from isolates on several threads nest: the values
// come back when the last one ends.
#ifndef V8ADAPTER_V8_START_UP_TIERING_H_
#define V8ADAPTER_V8_START_UP_TIERING_H_

#include "v8-forward.h"

namespace v8 {

class StartUpTiering {
 public:
  static void Begin(Isolate* isolate);
  static void End(Isolate* isolate);
  // Whether some isolate is between Begin and End.
  static bool Active();
};

}  // namespace v8

#endif  // V8ADAPTER_V8_START_UP_TIERING_H_
