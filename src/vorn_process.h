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

// Fills a process.versions object: "vorn" first, then every library in
// key order, all read-only.
void SetVersions(v8::Isolate* isolate, v8::Local<v8::Object> versions);

// process_methods.patchProcessObject(process): adds what depends on the
// running process and environment (title, argv, execArgv, pid, ppid,
// execPath, debugPort) and replaces versions.
void PatchProcessObject(const v8::FunctionCallbackInfo<v8::Value>& args);

// process._rawDebug(text): one line to standard error, bypassing every
// script-level stream.
void RawDebug(const v8::FunctionCallbackInfo<v8::Value>& args);

// The per-context exports of `context` (primordials, DOMException, ...),
// made and filled on first use.
v8::MaybeLocal<v8::Object> GetPerContextExports(v8::Local<v8::Context> context,
                                                IsolateData* isolate_data);

}  // namespace vorn

#endif  // SRC_VORN_PROCESS_H_
