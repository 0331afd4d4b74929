// The process object's native side: what a new realm's `process` starts
// with before the bootstrap scripts make it an event emitter.
#ifndef SRC_VORN_PROCESS_H_
#define SRC_VORN_PROCESS_H_

#include "v8.h"

namespace vorn {

class IsolateData;
class Realm;

// A new process object for `realm`: version texts, architecture, platform,
// release record, the raw debug printer and the link to the environment's
// exit-info array. Empty, with an exception pending, when it cannot be made.
v8::MaybeLocal<v8::Object> CreateProcessObject(Realm* realm);

// The per-context exports of `context` (primordials, DOMException, ...),
// made and filled on first use.
v8::MaybeLocal<v8::Object> GetPerContextExports(v8::Local<v8::Context> context,
                                                IsolateData* isolate_data);

}  // namespace vorn

#endif  // SRC_VORN_PROCESS_H_
