/*
 * Turns the native option table, and the values held in a PerProcessOptions, into V8 objects,
 * arrays and maps for script. The full dump and the lookup by name both go through OptionValue, so
 * an option reads the same either way. Failure is passed upward as an empty MaybeLocal or as
 * Nothing, and whatever was half built is dropped. No function here takes a lock: callers that
 * read shared option state hold the options mutex, and keep an IterateCLIOptionsScope alive when
 * the values should be those of one environment.
 */
#include "vorn_options_binding.h"

#include <utility>
#include <vector>

#include "env-inl.h"

namespace vorn::options_parser {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::Integer;
using v8::Isolate;
using v8::Just;
using v8::Local;
using v8::Map;
using v8::Maybe;
using v8::MaybeLocal;
using v8::Name;
using v8::Nothing;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// The length is passed explicitly, so the text needs no terminating NUL and an embedded one is
// kept. The result is empty when V8 cannot make the string, for instance because it exceeds V8's
// length limit, so callers must test it before use.
MaybeLocal<String> NewString(Isolate* isolate, std::string_view text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()));
}

MaybeLocal<Array> NewStringArray(Isolate* isolate,
                                 const std::vector<std::string>& list) {
  // The handles are collected first and the array is made in one call, so a failed string leaves
  // no partly filled array behind. An empty list gives an array of length 0, not a failure.
  std::vector<Local<Value>> elements;
  elements.reserve(list.size());
  for (const std::string& item : list) {
    Local<String> value;
    if (!NewString(isolate, item).ToLocal(&value)) return {};
    elements.push_back(value);
  }
  return Array::New(isolate, elements.data(), elements.size());
}

// A null-prototype object from parallel lists of names and values.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(Isolate* isolate) : isolate_(isolate) {}

  // Makes the key first and pushes only then, so a failure leaves both vectors at the same length.
  // Build relies on that, passing names_.size() as the count for both. Callers have to stop on
  // false, since the property would be absent from the result.
  bool Add(std::string_view name, Local<Value> value) {
    Local<String> key;
    if (!NewString(isolate_, name).ToLocal(&key)) return false;
    names_.push_back(key);
    values_.push_back(value);
    return true;
  }

  // With null as the prototype, looking up a name that was not added, such as "toString", gives
  // undefined instead of something inherited from Object.prototype.
  Local<Object> Build() {
    return Object::New(isolate_, Null(isolate_), names_.data(),
                       values_.data(), names_.size());
  }

 private:
  Isolate* isolate_;
  // These are local handles, so a builder must not outlive the HandleScope in which they were
  // made.
  std::vector<Local<Name>> names_;
  std::vector<Local<Value>> values_;
};

}  // namespace

IterateCLIOptionsScope::IterateCLIOptionsScope(Environment* env) {
  original_per_isolate_ = per_process::cli_options->per_isolate;
  per_process::cli_options->per_isolate = env->isolate_data()->options();
  // This reads through the pointer installed just above, so what is saved is the per_env of the
  // environment's isolate options, not that of the isolate options that were there before. Saving
  // it ahead of the first swap would keep the wrong object's pointer.
  original_per_env_ = per_process::cli_options->per_isolate->per_env;
  per_process::cli_options->per_isolate->per_env = env->options();
}

IterateCLIOptionsScope::~IterateCLIOptionsScope() {
  // Undone in reverse order: per_isolate still points to the environment's isolate options here,
  // so the saved per_env returns to the object it came from. Restoring per_isolate first would
  // write it into the other isolate options.
  per_process::cli_options->per_isolate->per_env = original_per_env_;
  per_process::cli_options->per_isolate = original_per_isolate_;
}

namespace {

// One option's value as script sees it, from the option table's entry.
template <typename Info>
MaybeLocal<Value> OptionValue(Isolate* isolate, std::string_view name,
                              const Info& info, PerProcessOptions* options,
                              bool abort_on_uncaught_exception) {
  switch (info.type) {
    // Answered without touching info.field. One engine option has a value, which the caller passes
    // in; the other entries of these two kinds read as undefined.
    case kNoOp:
    case kV8Option:
      return name == "--abort-on-uncaught-exception"
                 ? Boolean::New(isolate, abort_on_uncaught_exception)
                       .As<Value>()
                 : v8::Undefined(isolate).As<Value>();
    case kBoolean:
      return Boolean::New(isolate, *info.field->template Lookup<bool>(options));
    case kInteger:
      // Script numbers are doubles, so 64-bit values are exact only up to 2^53 in magnitude:
      // 9007199254740993 arrives as 9007199254740992. Integer::New takes just 32 bits and would
      // cut off larger values.
      return Number::New(
          isolate,
          static_cast<double>(*info.field->template Lookup<int64_t>(options)));
    case kUInteger:
      return Number::New(
          isolate,
          static_cast<double>(*info.field->template Lookup<uint64_t>(options)));
    case kString: {
      Local<String> value;
      if (!NewString(isolate,
                     *info.field->template Lookup<std::string>(options))
               .ToLocal(&value))
        return {};
      return value;
    }
    case kHostPort: {
      const HostPort& host_port =
          *info.field->template Lookup<HostPort>(options);
      Local<String> host;
      if (!NewString(isolate, host_port.host_name).ToLocal(&host)) return {};
      // Host name "localhost" with port 9229 becomes { host: "localhost", port: 9229 }, again with
      // a null prototype.
      ObjectBuilder object(isolate);
      if (!object.Add("host", host) ||
          !object.Add("port", Integer::New(isolate, host_port.port)))
        return {};
      return object.Build();
    }
    case kStringList: {
      Local<Array> list;
      if (!NewStringArray(
               isolate,
               *info.field->template Lookup<std::vector<std::string>>(options))
               .ToLocal(&list))
        return {};
      return list;
    }
  }
  // Reached only when type holds none of the values listed above, since each case returns.
  return v8::Undefined(isolate);
}

}  // namespace

MaybeLocal<Object> GetCLIOptionsValues(Local<Context> context,
                                       PerProcessOptions* options,
                                       bool abort_on_uncaught_exception) {
  Isolate* isolate = context->GetIsolate();
  ObjectBuilder result(isolate);
  for (const auto& [name, info] : PerProcessParser().options()) {
    Local<Value> value;
    // The value is made first because the negated entry of a boolean is derived from it. No-op and
    // engine options are added too, so their names exist as keys even where the value is
    // undefined.
    if (!OptionValue(isolate, name, info, options, abort_on_uncaught_exception)
             .ToLocal(&value))
      return {};
    // "--warnings" is also reported as "--no-warnings", and a hidden entry
    // such as "[has_eval_string]" as "--nohas_eval_string]".
    if (info.type == kBoolean &&
        !result.Add("--no" + name.substr(1),
                    Boolean::New(isolate, !value->IsTrue())))
      return {};
    if (!result.Add(name, value)) return {};
  }
  return result.Build();
}

MaybeLocal<Value> GetCLIOptionValue(Local<Context> context,
                                    std::string_view name,
                                    PerProcessOptions* options,
                                    bool abort_on_uncaught_exception) {
  Isolate* isolate = context->GetIsolate();
  const auto& table = PerProcessParser().options();
  // The exact name is tried first, so an option whose own name starts with "--no" is found as
  // itself before it can be taken for a negation.
  auto found = table.find(std::string(name));
  if (found != table.end())
    return OptionValue(isolate, name, found->second, options,
                       abort_on_uncaught_exception);
  // The negation of a boolean entry: "--no" in place of its first
  // character ("--no-warnings", "--nohas_eval_string]").
  if (name.starts_with("--no")) {
    // Dropping four characters from "--no-warnings" leaves "-warnings", which the first round
    // turns into "--warnings". From "--nohas_eval_string]" it leaves "has_eval_string]", which
    // matches only in the second round, as "[has_eval_string]". A match that is not boolean is
    // passed over, so "--no" in front of a string option ends as undefined.
    for (char first : {'-', '['}) {
      found = table.find(first + std::string(name.substr(4)));
      if (found != table.end() && found->second.type == kBoolean)
        return Boolean::New(isolate,
                            !*found->second.field->Lookup<bool>(options));
    }
  }
  return v8::Undefined(isolate);
}

MaybeLocal<Map> ToV8Map(
    Local<Context> context,
    const std::unordered_map<std::string, std::vector<std::string>>& table) {
  Isolate* isolate = context->GetIsolate();
  Local<Map> map = Map::New(isolate);
  // The source is an unordered_map, so the order in which script iterates over the resulting Map
  // is unspecified.
  for (const auto& [key, expansion] : table) {
    Local<String> name;
    Local<Array> values;
    if (!NewString(isolate, key).ToLocal(&name) ||
        !NewStringArray(isolate, expansion).ToLocal(&values) ||
        map->Set(context, name, values).IsEmpty()) {
      return {};
    }
  }
  return map;
}

MaybeLocal<Object> GetCLIOptionsInfo(Local<Context> context,
                                     Local<Object> map_prototype) {
  Isolate* isolate = context->GetIsolate();
  const PerProcessOptionsParser& parser = PerProcessParser();
  Local<Map> options = Map::New(isolate);
  for (const auto& [name, info] : parser.options()) {
    Local<String> key;
    Local<String> help_text;
    if (!NewString(isolate, name).ToLocal(&key) ||
        !NewString(isolate, info.help_text).ToLocal(&help_text))
      return {};
    // envVarSettings and type are plain enum numbers; script can compare them with the constants
    // that CreateEnvSettingsObject and CreateTypesObject export.
    ObjectBuilder entry(isolate);
    if (!entry.Add("helpText", help_text) ||
        !entry.Add("envVarSettings", Integer::New(isolate, info.env_setting)) ||
        !entry.Add("type", Integer::New(isolate, info.type)) ||
        !entry.Add("defaultIsTrue", Boolean::New(isolate, info.default_is_true)))
      return {};
    if (options->Set(context, key, entry.Build()).IsEmpty()) return {};
  }
  Local<Map> aliases;
  if (!ToV8Map(context, parser.aliases()).ToLocal(&aliases)) return {};
  // An empty handle leaves both maps with the ordinary Map prototype.
  if (!map_prototype.IsEmpty()) {
    if (options->SetPrototype(context, map_prototype).IsNothing() ||
        aliases->SetPrototype(context, map_prototype).IsNothing())
      return {};
  }
  ObjectBuilder result(isolate);
  if (!result.Add("options", options) || !result.Add("aliases", aliases))
    return {};
  return result.Build();
}

MaybeLocal<Array> GetOptionsAsFlagsArray(Local<Context> context,
                                         PerProcessOptions* options) {
  // The flag list needs to last only for this statement, because NewStringArray copies its text
  // into V8 strings.
  return NewStringArray(context->GetIsolate(), GetOptionsAsFlags(options));
}

MaybeLocal<Object> GetEmbedderOptionsObject(Local<Context> context,
                                            bool should_not_register_esm_loader,
                                            bool no_global_search_paths,
                                            bool no_browser_globals,
                                            bool has_embedder_preload) {
  Isolate* isolate = context->GetIsolate();
  ObjectBuilder result(isolate);
  if (!result.Add("shouldNotRegisterESMLoader",
                  Boolean::New(isolate, should_not_register_esm_loader)) ||
      !result.Add("noGlobalSearchPaths",
                  Boolean::New(isolate, no_global_search_paths)) ||
      !result.Add("noBrowserGlobals",
                  Boolean::New(isolate, no_browser_globals)) ||
      !result.Add("hasEmbedderPreload",
                  Boolean::New(isolate, has_embedder_preload)))
    return {};
  return result.Build();
}

Maybe<bool> AddOptionTypeToObject(Isolate* isolate, Local<Context> context,
                                  Local<Object> object, const std::string& name,
                                  const OptionMappingDetails& details) {
  const char* type = nullptr;
  switch (details.type) {
    case kNoOp:
    case kV8Option:
      // Counts as success although nothing is added. Callers test only for Nothing, so they go on
      // to the next option.
      return Just(true);
    case kBoolean:
      type = "boolean";
      break;
    case kString:
      type = "string";
      break;
    case kStringList:
      type = "array";
      break;
    // A host-port entry shares "number" with the integer kinds here, whereas OptionValue gives its
    // value as an object.
    case kInteger:
    case kUInteger:
    case kHostPort:
      type = "number";
      break;
  }
  Local<String> key;
  Local<String> type_name;
  Local<String> description;
  if (!NewString(isolate, name).ToLocal(&key) ||
      !NewString(isolate, type).ToLocal(&type_name) ||
      !NewString(isolate, details.help_text).ToLocal(&description))
    return Nothing<bool>();
  ObjectBuilder entry(isolate);
  if (!entry.Add("type", type_name) || !entry.Add("description", description))
    return Nothing<bool>();
  return object->Set(context, key, entry.Build());
}

MaybeLocal<Object> GetEnvOptionsInputType(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  // An ordinary object with the default prototype, unlike those from ObjectBuilder, because
  // AddOptionTypeToObject sets properties on an object that already exists.
  Local<Object> result = Object::New(isolate);
  for (const auto& [name, details] : MapEnvOptionsFlagInputType()) {
    if (AddOptionTypeToObject(isolate, context, result, name, details)
            .IsNothing())
      return {};
  }
  return result;
}

MaybeLocal<Map> GetNamespaceOptionsInputType(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Map> result = Map::New(isolate);
  for (const auto& [namespace_name, options] :
       MapNamespaceOptionsAssociations()) {
    // A fresh object for each namespace lets the same option name occur in two of them without
    // clashing. A namespace that has only no-op or engine options still gets an entry, holding an
    // empty object.
    Local<Object> entries = Object::New(isolate);
    for (const auto& [name, details] : options) {
      if (AddOptionTypeToObject(isolate, context, entries, name, details)
              .IsNothing())
        return {};
    }
    Local<String> key;
    if (!NewString(isolate, namespace_name).ToLocal(&key) ||
        result->Set(context, key, entries).IsEmpty())
      return {};
  }
  return result;
}

namespace {

MaybeLocal<Object> ConstantsObject(
    Local<Context> context,
    const std::vector<std::pair<const char*, int>>& constants) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> result = Object::New(isolate);
  for (const auto& [name, value] : constants) {
    Local<String> key;
    if (!NewString(isolate, name).ToLocal(&key)) return {};
    // Combining the two enumerators gives an int, hence the cast. DontEnum is not among them, so
    // script still sees the constants when it enumerates the object.
    auto attributes =
        static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontDelete);
    // DefineOwnProperty is used because Set has no way to pass attributes.
    if (result
            ->DefineOwnProperty(context, key, Integer::New(isolate, value),
                                attributes)
            .IsNothing())
      return {};
  }
  return result;
}

}  // namespace

MaybeLocal<Object> CreateEnvSettingsObject(Local<Context> context) {
  return ConstantsObject(context, {{"kAllowedInEnvvar", kAllowedInEnvvar},
                                   {"kDisallowedInEnvvar", kDisallowedInEnvvar}});
}

// A new option kind has to be added here as well as to the switches in OptionValue and
// AddOptionTypeToObject; without its own case, OptionValue would report such options as undefined.
MaybeLocal<Object> CreateTypesObject(Local<Context> context) {
  return ConstantsObject(context, {{"kNoOp", kNoOp},
                                   {"kV8Option", kV8Option},
                                   {"kBoolean", kBoolean},
                                   {"kInteger", kInteger},
                                   {"kUInteger", kUInteger},
                                   {"kString", kString},
                                   {"kHostPort", kHostPort},
                                   {"kStringList", kStringList}});
}

}  // namespace vorn::options_parser
