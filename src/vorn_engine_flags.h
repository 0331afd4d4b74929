#ifndef SRC_VORN_ENGINE_FLAGS_H_
#define SRC_VORN_ENGINE_FLAGS_H_

// Engine flags: the option parser collects arguments meant for the engine
// (its own engine options and every argument it does not know). The engine
// is not the one those flags were named for, so each goes through a
// translation table: forwarded in the adapter's spelling, kept for the
// runtime's own handling, accepted as a no-op tuning knob, or rejected.

#include <string>
#include <vector>

namespace vorn {

enum class EngineFlagKind {
  kForward,      // the engine has an equivalent; passed in its spelling
  kRuntime,      // the runtime acts on it itself; the engine never sees it
  kIgnore,       // tuning or profiling knob without an equivalent; no effect
  kUnsupported,  // would change behaviour we cannot provide: rejected
};

struct EngineFlagRule {
  const char* name;         // as the option table spells it, with "--"
  EngineFlagKind kind;
  const char* engine_name;  // kForward only
  bool takes_value;         // kForward only: "--name=value"
  const char* value_text = nullptr;  // kForward with a value: what it is
};

const std::vector<EngineFlagRule>& EngineFlagRules();

struct EngineFlagTranslation {
  // The text for the engine's flag parser (space-separated; empty for none).
  std::string engine_flags;
  // Arguments neither the runtime nor the engine accepts, in order.
  std::vector<std::string> rejected;
};

// v8_args[0] is the program name and is skipped. Negations ("--no-x") of
// forwarded switches are honoured in order; a negated unsupported flag is
// accepted, since the feature is off anyway.
EngineFlagTranslation TranslateEngineFlags(
    const std::vector<std::string>& v8_args);

// The error for a rejected argument: "bad option: " + arg, and why when
// there is more to say (a value of the wrong form, a value given to a
// switch, a near option name from `known` or the engine's own).
std::string RejectionMessage(const std::string& arg,
                             const std::vector<std::string>& known);

// Hands the translated flags to the engine and appends the rejection
// message of each rejected argument. Returns 9 when any was rejected, else 0.
int ApplyEngineFlags(const std::vector<std::string>& v8_args,
                     std::vector<std::string>* errors);

}  // namespace vorn

#endif  // SRC_VORN_ENGINE_FLAGS_H_
