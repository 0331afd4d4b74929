#ifndef SRC_VORN_OPTIONS_BINDING_H_
#define SRC_VORN_OPTIONS_BINDING_H_

// Script views of the option table and of option values, as the internal
// binding "options" hands them to the built-in scripts. The binding's
// methods check the calling environment, take the options mutex and swap in
// the environment's option sets; these builders do the rest.

#include <memory>
#include <string>
#include <string_view>

#include "v8.h"
#include "vorn_options.h"

namespace vorn {
class Environment;
}  // namespace vorn

namespace vorn::options_parser {

// While it lives, the process-wide options show one environment's option
// sets: their per-isolate part is the environment's isolate options and
// that part's environment options are the environment's own. Hold
// per_process::cli_options_mutex for the whole lifetime of the scope.
class IterateCLIOptionsScope {
 public:
  explicit IterateCLIOptionsScope(Environment* env);
  ~IterateCLIOptionsScope();
  IterateCLIOptionsScope(const IterateCLIOptionsScope&) = delete;
  IterateCLIOptionsScope& operator=(const IterateCLIOptionsScope&) = delete;

  // What the isolate options held before the swap; the value reported for
  // --abort-on-uncaught-exception comes from here.
  const EnvironmentOptions& original_per_env() const {
    return *original_per_env_;
  }

 private:
  std::shared_ptr<PerIsolateOptions> original_per_isolate_;
  std::shared_ptr<EnvironmentOptions> original_per_env_;
};

// Every option's value in a null-prototype object; booleans also under
// their negated name. abort_on_uncaught_exception reports the engine option
// of that name, which has no field of its own.
v8::MaybeLocal<v8::Object> GetCLIOptionsValues(
    v8::Local<v8::Context> context, PerProcessOptions* options,
    bool abort_on_uncaught_exception);

// One option's value, as GetCLIOptionsValues would give it under `name`;
// undefined for a name that is not there.
v8::MaybeLocal<v8::Value> GetCLIOptionValue(v8::Local<v8::Context> context,
                                            std::string_view name,
                                            PerProcessOptions* options,
                                            bool abort_on_uncaught_exception);

// { options: Map(name -> { helpText, envVarSettings, type, defaultIsTrue }),
//   aliases: Map(alias -> [expansion]) } with a null prototype; both maps get
// map_prototype as their prototype unless it is empty.
v8::MaybeLocal<v8::Object> GetCLIOptionsInfo(
    v8::Local<v8::Context> context, v8::Local<v8::Object> map_prototype);

v8::MaybeLocal<v8::Array> GetOptionsAsFlagsArray(
    v8::Local<v8::Context> context, PerProcessOptions* options);

v8::MaybeLocal<v8::Object> GetEmbedderOptionsObject(
    v8::Local<v8::Context> context, bool should_not_register_esm_loader,
    bool no_global_search_paths, bool no_browser_globals,
    bool has_embedder_preload);

v8::MaybeLocal<v8::Object> GetEnvOptionsInputType(
    v8::Local<v8::Context> context);
v8::MaybeLocal<v8::Map> GetNamespaceOptionsInputType(
    v8::Local<v8::Context> context);

// Sets object[name] = { type, description } for options with a value type;
// no-op and engine options add nothing.
v8::Maybe<bool> AddOptionTypeToObject(v8::Isolate* isolate,
                                      v8::Local<v8::Context> context,
                                      v8::Local<v8::Object> object,
                                      const std::string& name,
                                      const OptionMappingDetails& details);

// An alias table as a script Map from alias to its expansion array.
v8::MaybeLocal<v8::Map> ToV8Map(
    v8::Local<v8::Context> context,
    const std::unordered_map<std::string, std::vector<std::string>>& table);

// The binding's constant exports "envSettings" and "types": read-only,
// non-deletable numbers.
v8::MaybeLocal<v8::Object> CreateEnvSettingsObject(
    v8::Local<v8::Context> context);
v8::MaybeLocal<v8::Object> CreateTypesObject(v8::Local<v8::Context> context);

}  // namespace vorn::options_parser

#endif  // SRC_VORN_OPTIONS_BINDING_H_
