#ifndef SRC_VORN_PROCESS_EVENTS_H_
#define SRC_VORN_PROCESS_EVENTS_H_

// The only ways native code raises process events and warnings. Filtering
// and printing belong to the script side (process.emitWarning).

#include <string>
#include <string_view>

#include "v8.h"

namespace vorn {

class Environment;

// process.emit(event, message) as an outermost callback: microtasks and
// next-tick callbacks run afterwards. Empty when the call threw.
v8::MaybeLocal<v8::Value> ProcessEmit(Environment* env, std::string_view event,
                                      v8::Local<v8::Value> message);

// process.emitWarning(warning[, type[, code]]): the type only when not
// empty, the code only with a type. False when scripts cannot be reached
// or emitWarning is not a function; empty when something threw.
v8::Maybe<bool> ProcessEmitWarningGeneric(Environment* env,
                                          std::string_view warning,
                                          std::string_view type = "",
                                          std::string_view code = "");

v8::Maybe<bool> ProcessEmitDeprecationWarning(Environment* env,
                                              const std::string& warning,
                                              std::string_view deprecation_code);

// At most once per feature text for the life of the process; a repeat
// gives an empty result without an exception.
v8::Maybe<bool> ProcessEmitExperimentalWarning(Environment* env,
                                               const std::string& feature);

// Calls the realm's synchronous warning function, for code that must warn
// before it returns to the script.
v8::Maybe<void> ProcessEmitWarningSync(Environment* env,
                                       std::string_view message);

}  // namespace vorn

#endif  // SRC_VORN_PROCESS_EVENTS_H_
