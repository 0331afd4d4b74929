// The one place engine flags reach the engine. Kept apart from the
// translation table so that code using only the table does not pull in the
// engine.

#include "v8-initialization.h"
#include "vorn_engine_flags.h"
#include "vorn_options.h"

namespace vorn {

int ApplyEngineFlags(const std::vector<std::string>& v8_args,
                     std::vector<std::string>* errors) {
  EngineFlagTranslation translation = TranslateEngineFlags(v8_args);
  if (!translation.engine_flags.empty()) {
    v8::V8::SetFlagsFromString(translation.engine_flags.data(),
                               translation.engine_flags.size());
  }
  if (!translation.rejected.empty()) {
    const std::vector<std::string> known = options_parser::GetOptionNames();
    for (const std::string& arg : translation.rejected)
      errors->push_back(RejectionMessage(arg, known));
  }
  return translation.rejected.empty() ? 0 : 9;
}

}  // namespace vorn
