// The build configuration of an application blob, the blob generator and
// the --experimental-sea-config command that writes a blob file.
#include <simdjson.h>
#include <sys/stat.h>
#include <uv.h>

#include <cstdio>

#include "util.h"
#include "util_isolate.h"
#include "uv_errors.h"
#include "vorn_errors.h"
#include "vorn_file_utils.h"
#include "vorn_internals.h"
#include "vorn_json_config.h"
#include "vorn_sea_build.h"
#include "vorn_snapshot_builder.h"

namespace vorn::sea {

namespace {

// The key is a view that need not end in a NUL, so its length is passed as the precision of %.*s.
void PrintFieldError(std::string_view key, const std::string& path,
                     const char* text) {
  std::fprintf(stderr, "\"%.*s\" field of %s %s\n",
               static_cast<int>(key.size()), key.data(), path.c_str(), text);
}

// Applies one known key; false after printing what is wrong with it.
bool ApplyField(SeaConfig* config, std::string_view key,
                simdjson::dom::element value, const std::string& path) {
  // Shared by the three path fields. The target is written only after both checks pass, so a
  // rejected value leaves the configuration unchanged.
  auto non_empty_string = [&](std::string* out) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS || text.empty()) {
      PrintFieldError(key, path, "is not a non-empty string");
      return false;
    }
    *out = std::string(text);
    return true;
  };
  // A true value sets its bit, but false clears nothing: if a key appears twice, once true and
  // once false, the flag stays on.
  auto boolean_flag = [&](SeaBlobFlags flag) {
    bool on;
    if (value.get_bool().get(on) != simdjson::SUCCESS) {
      PrintFieldError(key, path, "is not a Boolean");
      return false;
    }
    if (on) config->flags |= flag;
    return true;
  };
  if (key == "main") return non_empty_string(&config->main_path);
  if (key == "output") return non_empty_string(&config->output_path);
  if (key == "executable") return non_empty_string(&config->executable_path);
  if (key == "disableExperimentalSEAWarning")
    return boolean_flag(kDisableExperimentalSEAWarning);
  if (key == "useSnapshot") return boolean_flag(kUseSnapshot);
  if (key == "useCodeCache") return boolean_flag(kUseCodeCache);
  if (key == "assets") {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
      PrintFieldError(key, path, "is not a map of strings");
      return false;
    }
    // Collected apart from the configuration, so a wrong entry halfway through adds none of the
    // map's entries.
    std::map<std::string, std::string> added;
    for (auto field : object) {
      std::string_view file;
      if (field.value.get_string().get(file) != simdjson::SUCCESS) {
        PrintFieldError(key, path, "is not a map of strings");
        return false;
      }
      added.emplace(std::string(field.key), std::string(file));
    }
    // The first path of a repeated key wins.
    for (auto& entry : added) config->assets.insert(entry);
    // Tests the merged map, not just this field, and an empty map leaves the bit clear. The blob
    // reader relies on this bit to expect an asset count.
    if (!config->assets.empty()) config->flags |= kAssets;
    return true;
  }
  if (key == "execArgv") {
    simdjson::dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) {
      PrintFieldError(key, path, "is not an array of strings");
      return false;
    }
    std::vector<std::string> args;
    for (auto item : array) {
      std::string_view text;
      if (item.get_string().get(text) != simdjson::SUCCESS) {
        PrintFieldError(key, path, "is not an array of strings");
        return false;
      }
      args.emplace_back(text);
    }
    // An empty array changes nothing, so kExecArgv stays clear and no argument count goes into the
    // blob. A later non-empty array replaces an earlier one instead of adding to it.
    if (!args.empty()) {
      config->exec_argv = std::move(args);
      config->flags |= kExecArgv;
    }
    return true;
  }
  // Both keys take one word from a fixed list, so they share the string check and part ways
  // afterwards. The comparison is exact, so "ESM" or "Module" is refused.
  if (key == "execArgvExtension" || key == "mainFormat") {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
      PrintFieldError(key, path, "is not a string");
      return false;
    }
    if (key == "execArgvExtension") {
      if (text == "none") {
        config->exec_argv_extension = ExecArgvExtension::kNone;
      } else if (text == "env") {
        config->exec_argv_extension = ExecArgvExtension::kEnv;
      } else if (text == "cli") {
        config->exec_argv_extension = ExecArgvExtension::kCli;
      } else {
        PrintFieldError(key, path,
                        "must be one of \"none\", \"env\", or \"cli\"");
        return false;
      }
    } else if (text == "commonjs") {
      config->main_format = ModuleFormat::kCommonJS;
    } else if (text == "module") {
      config->main_format = ModuleFormat::kModule;
    } else {
      PrintFieldError(key, path, "must be one of \"commonjs\" or \"module\"");
      return false;
    }
    return true;
  }
  return true;  // Unknown keys are skipped.
}

}  // namespace

// Applies the fields one by one and only then checks how they fit together, so the order of keys
// in the text does not matter for those checks. A missing "main" or "output" shows up as an empty
// path and gets the same message as an empty string; "executable" is not required here.
std::optional<SeaConfig> ParseSingleExecutableConfigText(
    std::string text, const std::string& path) {
  SeaConfig config;
  // The callback's false carries ApplyField's refusal out of the walk; the message has been
  // printed by then.
  if (!ForEachConfigField(
          std::move(text), path,
          [&](std::string_view key, simdjson::dom::element value) {
            return ApplyField(&config, key, value, path);
          })) {
    return std::nullopt;
  }
  // Only a message: both flags stay set, and the generator then makes the code cache as well as
  // the snapshot.
  if ((config.flags & kUseSnapshot) && (config.flags & kUseCodeCache)) {
    std::fprintf(stderr,
                 "\"useCodeCache\" is redundant when \"useSnapshot\" is true\n");
  }
  // This combination is refused, unlike the one above, so the build stops before any script is
  // run.
  if (config.main_format == ModuleFormat::kModule &&
      (config.flags & kUseSnapshot)) {
    std::fprintf(stderr, "\"mainFormat\": \"module\" is not supported when "
                 "\"useSnapshot\" is true\n");
    return std::nullopt;
  }
  if (config.main_path.empty()) {
    PrintFieldError("main", path, "is not a non-empty string");
    return std::nullopt;
  }
  if (config.output_path.empty()) {
    PrintFieldError("output", path, "is not a non-empty string");
    return std::nullopt;
  }
  return config;
}

// Reads the file and leaves the rest to ParseSingleExecutableConfigText, which uses the path only
// in its messages.
std::optional<SeaConfig> ParseSingleExecutableConfig(const std::string& path) {
  std::string text;
  int error = ReadInputFileSync(path.c_str(), &text);
  if (error != 0) {
    std::fprintf(stderr,
                 "Cannot read single executable configuration from %s: %s\n",
                 path.c_str(), uv::ErrorMessage(error).c_str());
    return std::nullopt;
  }
  return ParseSingleExecutableConfigText(std::move(text), path);
}

namespace {

// The engine's code cache of the main script, compiled the way the
// runtime will compile it at start (a CommonJS wrapper function or a
// module) in a throw-away isolate.
std::optional<std::string> GenerateCodeCache(const SeaConfig& config,
                                             const std::string& code) {
  // Declared first so that it is destroyed last: the handles, context and try-catch below all
  // belong to this isolate and must be gone before it.
  RAIIIsolate raii;
  v8::Isolate* isolate = raii.get();
  if (isolate == nullptr) {
    std::fprintf(stderr, "%s\n", EngineStartError().c_str());
    return std::nullopt;
  }
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = v8::Context::New(isolate);
  v8::Context::Scope context_scope(context);
  errors::PrinterTryCatch try_catch(isolate);
  v8::Local<v8::String> filename, source;
  // The path serves as the script's name. The source is passed with its length, so a NUL inside
  // the file does not cut it short.
  if (!v8::String::NewFromUtf8(isolate, config.main_path.c_str())
           .ToLocal(&filename) ||
      !v8::String::NewFromUtf8(isolate, code.data(),
                               v8::NewStringType::kNormal,
                               static_cast<int>(code.size()))
           .ToLocal(&source)) {
    return std::nullopt;
  }
  // CreateCodeCache returns an object the caller owns, so the pointer deletes it on every return
  // below.
  std::unique_ptr<v8::ScriptCompiler::CachedData> cache;
  if (config.main_format == ModuleFormat::kModule) {
    // The last argument marks the origin as a module, without which V8 refuses to compile the
    // source as one.
    v8::ScriptOrigin origin(filename, 0, 0, true, -1, v8::Local<v8::Value>(),
                            false, false, true);
    v8::ScriptCompiler::Source module_source(source, origin);
    v8::Local<v8::Module> module;
    if (!v8::ScriptCompiler::CompileModule(isolate, &module_source)
             .ToLocal(&module)) {
      return std::nullopt;
    }
    // The cache is taken from the unbound script, which is not tied to a context. The module is
    // compiled but neither linked nor evaluated, so none of the script's code runs here.
    cache.reset(v8::ScriptCompiler::CreateCodeCache(
        module->GetUnboundModuleScript()));
  } else {
    // The five names below become the parameters of the wrapper function. V8 checks a cache
    // against the source it is used with, and a cache made for a different wrapper would not fit
    // the function compiled at start.
    v8::ScriptOrigin origin(filename, 0, 0, true, -1);
    v8::ScriptCompiler::Source function_source(source, origin);
    v8::Local<v8::String> params[] = {
        FIXED_ONE_BYTE_STRING(isolate, "exports"),
        FIXED_ONE_BYTE_STRING(isolate, "require"),
        FIXED_ONE_BYTE_STRING(isolate, "module"),
        FIXED_ONE_BYTE_STRING(isolate, "__filename"),
        FIXED_ONE_BYTE_STRING(isolate, "__dirname"),
    };
    v8::Local<v8::Function> fn;
    if (!v8::ScriptCompiler::CompileFunction(context, &function_source, 5,
                                             params, 0, nullptr)
             .ToLocal(&fn)) {
      return std::nullopt;
    }
    cache.reset(v8::ScriptCompiler::CreateCodeCacheForFunction(fn));
  }
  // V8 may return no cache even after a successful compilation; that counts as a failure.
  if (cache == nullptr) return std::nullopt;
  // Copies the bytes into a string because the cached data is freed on return.
  return std::string(reinterpret_cast<const char*>(cache->data),
                     cache->length);
}

}  // namespace

// Gathers the inputs in turn: the main script, then the optional snapshot and code cache, then the
// assets. The first failure returns at once and leaves *out untouched. The record built at the end
// holds only views, so each buffer it refers to is a local of this function that lives until
// serialisation is done.
int GenerateSingleExecutableBlob(std::vector<char>* out,
                                 const SeaConfig& config,
                                 const std::vector<std::string>& args,
                                 const std::vector<std::string>& exec_args) {
  std::string main_code;
  int error = ReadFileSync(&main_code, config.main_path.c_str());
  if (error != 0) {
    std::fprintf(stderr, "Cannot read main script %s:%s\n",
                 config.main_path.c_str(), uv::ErrorMessage(error).c_str());
    return 1;
  }
  // Declared outside the block because the record views these bytes further down.
  std::vector<char> snapshot_blob;
  if (config.flags & kUseSnapshot) {
    SnapshotConfig snapshot_config;
    snapshot_config.builder_script = config.main_path;
    SnapshotEntry entry;
    entry.filename = config.main_path;
    entry.source = main_code;
    bool has_main_function;
    // Runs the main script to build the snapshot. The snapshot's arguments are this program's name
    // and the script path, so args must not be empty. A failure passes the snapshot's own exit
    // code on instead of 1.
    ExitCode code = GenerateSnapshot(entry, snapshot_config,
                                     {args.at(0), config.main_path}, exec_args,
                                     &snapshot_blob, &has_main_function);
    if (code != ExitCode::kNoFailure) return static_cast<int>(code);
    // Read only after a successful run. Without a main function the application would have nothing
    // to run once the snapshot is loaded, so the build stops; MaybeLoadSingleExecutableApplication
    // tests for the same thing again at start.
    if (!has_main_function) {
      std::fprintf(stderr, "%s does not invoke "
                   "v8.startupSnapshot.setDeserializeMainFunction(), which is "
                   "required for snapshot scripts used to build single "
                   "executable applications.\n", config.main_path.c_str());
      return 1;
    }
  }
  // Stays empty without kUseCodeCache, and the writer then leaves the field out.
  std::string code_cache;
  if (config.flags & kUseCodeCache) {
    std::optional<std::string> cache = GenerateCodeCache(config, main_code);
    if (!cache) {
      std::fprintf(stderr, "Cannot generate V8 code cache\n");
      return 1;
    }
    code_cache = std::move(*cache);
  }
  // Owns the asset bytes until the blob is written. It is ordered by key, so the assets enter the
  // record in the same order on each build.
  std::map<std::string, std::string> asset_contents;
  for (const auto& [key, file] : config.assets) {
    std::string content;
    error = ReadFileSync(&content, file.c_str());
    if (error != 0) {
      std::fprintf(stderr, "Cannot read asset %s: %s\n", file.c_str(),
                   uv::ErrorMessage(error).c_str());
      return 1;
    }
    asset_contents.emplace(key, std::move(content));
  }
  SeaResource resource;
  resource.flags = config.flags;
  resource.exec_argv_extension = config.exec_argv_extension;
  resource.main_code_format = config.main_format;
  // The path is stored as the configuration gives it; it is not made absolute here.
  resource.code_path = config.main_path;
  // One field carries either the snapshot or the source, and kUseSnapshot tells the reader which.
  // With a snapshot the source text itself is not stored.
  resource.main_code_or_snapshot =
      (config.flags & kUseSnapshot)
          ? std::string_view(snapshot_blob.data(), snapshot_blob.size())
          : std::string_view(main_code);
  resource.code_cache = code_cache;
  for (const auto& [key, content] : asset_contents)
    resource.assets.emplace(key, content);
  for (const std::string& arg : config.exec_argv)
    resource.exec_argv.push_back(arg);
  *out = SerializeSeaResource(resource);
  return 0;
}

// Writes all of data to path through a temporary file beside it, so a
// reader never sees a half-written file; mode is applied before the rename.
int WriteFileAtomically(const std::string& path, const std::vector<char>& data,
                        mode_t mode);

// Ties the steps together and turns each failure into an exit code: 1 for a bad configuration or a
// failed write, the generator's own code otherwise. The output is written only after the whole
// blob exists in memory, so a failed build leaves an earlier output file in place.
int WriteSingleExecutableBlob(const std::string& config_path,
                              const std::vector<std::string>& args,
                              const std::vector<std::string>& exec_args) {
  std::optional<SeaConfig> config = ParseSingleExecutableConfig(config_path);
  if (!config) return 1;
  std::vector<char> blob;
  int code = GenerateSingleExecutableBlob(&blob, *config, args, exec_args);
  if (code != 0) return code;
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // The mask is applied by hand to give the file ordinary permissions: a umask of 022 turns 0666
  // into 0644.
  int error = WriteFileAtomically(config->output_path, blob, 0666 & ~mask);
  if (error != 0) {
    std::fprintf(stderr, "Cannot write output to %s:%s\n",
                 config->output_path.c_str(), uv::ErrorMessage(error).c_str());
    return 1;
  }
  std::fprintf(stderr, "Wrote single executable preparation blob to %s\n",
               config->output_path.c_str());
  return 0;
}

}  // namespace vorn::sea
