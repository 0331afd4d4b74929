// The global that an engine-side profiler's Debugger lives in.
#include <js/Debug.h>

#include "internal.h"
#include "scripting.h"

namespace v8::internal {

// Builds a global for a Debugger in its own compartment and zone, hidden from other debuggers, and
// runs the given script in it. Any failing step clears the pending exception and returns null, so
// the caller learns only that setup failed.
JSObject* NewDebuggerGlobal(JSContext* cx, const JSClass* clasp, const char* filename,
                            const char* script, size_t length) {
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentAndZone().setInvisibleToDebugger(true);
  JS::RootedObject global(
      cx, JS_NewGlobalObject(cx, clasp, nullptr, JS::DontFireOnNewGlobalHook, options));
  if (global == nullptr) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JSAutoRealm realm(cx, global);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine(filename, 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  JS::RootedValue ignored(cx);
  // The script runs last so that it finds the standard classes and Debugger defined. Borrowed
  // leaves its text owned by the caller.
  if (!JS::InitRealmStandardClasses(cx) || !JS_DefineDebuggerObject(cx, global) ||
      !source.init(cx, script, length, JS::SourceOwnership::Borrowed) ||
      !JS::Evaluate(cx, compile, source, &ignored)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  return global;
}

}  // namespace v8::internal
