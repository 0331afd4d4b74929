// Placeholders for hooks the exceptions-and-scripts part implements.
// Its owner deletes this file when the real definitions land.
#include "internal.h"

namespace v8::internal {

bool InstallLanguagePrelude(JSContext* cx, JS::HandleObject global) { return true; }

bool InstallErrorHooks(JSContext* cx, JS::HandleObject global) { return true; }

bool ReportIfNoTryCatch(Isolate* isolate) { return false; }

}  // namespace v8::internal
