/*
 * Builds a snapshot by running an entry script in a fresh environment, and starts from one by
 * running that script again. RunSnapshotEntry is the step both ways share. To build,
 * GenerateAndWriteSnapshotData turns the options into an entry and a configuration,
 * GenerateSnapshot runs the entry and encodes the blob, and the file is written once that has
 * succeeded. To start, LoadEnvironmentFromSnapshot reruns the entry, clears the building state and
 * then calls the deserialise callback. The environment must already be marked as building a
 * snapshot when the entry runs, or a CHECK aborts the process.
 */
#include "vorn_snapshot_builder.h"

#include <uv.h>

#include <cstdio>
#include <filesystem>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn.h"
#include "vorn_file_utils.h"
#include "vorn_internals.h"
#include "vorn_main_instance.h"
#include "vorn_options.h"
#include "vorn_realm.h"

namespace vorn {

namespace per_process {
extern std::unique_ptr<MultiIsolatePlatform> v8_platform;
}  // namespace per_process

namespace {

// Reserved entry names, compared as whole strings with the builder script's path before a file is
// read. The first and the third end the command with an error; the second builds a snapshot whose
// entry has a name but no source.
constexpr char kEmbeddedSnapshotMain[] = "vorn:embedded_snapshot_main";
constexpr char kGenerateDefaultSnapshot[] = "vorn:generate_default_snapshot";
constexpr char kGenerateDefaultSnapshotSource[] =
    "vorn:generate_default_snapshot_source";

// The flag is kept apart from the code itself, so a script that set 0 is told from one that set
// nothing. With the flag clear the fallback is returned; with the flag set and a code of 3, the
// result is 3 whatever the fallback.
ExitCode CodeSetByScript(Environment* env, ExitCode fallback) {
  AliasedInt32Array& exit_info = env->exit_info();
  if (exit_info[Environment::kHasExitCode] == 0) return fallback;
  return static_cast<ExitCode>(exit_info[Environment::kExitCode]);
}

// The snapshot main script returns [process, require, runEntryPoint];
// runEntryPoint takes the source and the file name.
v8::MaybeLocal<v8::Value> StartEntry(
    const SnapshotEntry& entry, const StartExecutionCallbackInfoWithModule& info) {
  Environment* env = info.env();
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Value> argv[2];
  if (!ToV8Value(context, entry.source, isolate).ToLocal(&argv[0]) ||
      !ToV8Value(context, entry.filename, isolate).ToLocal(&argv[1])) {
    return {};
  }
  return info.run_module()->Call(context, v8::Null(isolate), 2, argv);
}

}  // namespace

ExitCode RunSnapshotEntry(Environment* env, const SnapshotEntry& entry) {
  CHECK(env->is_building_snapshot());
  {
    // This scope ends before the loop is spun, so the handles made while loading are not held for
    // as long as the loop runs.
    v8::HandleScope handle_scope(env->isolate());
    if (LoadEnvironment(env,
                        [&entry](const StartExecutionCallbackInfoWithModule&
                                     info) { return StartEntry(entry, info); })
            .IsEmpty()) {
      // A handler of "uncaughtException" took the error: the build still
      // failed, since its entry did not finish.
      return CodeSetByScript(env, ExitCode::kGenericUserError);
    }
  }
  if (!SpinEventLoopWithoutExit(env))
    return CodeSetByScript(env, ExitCode::kGenericUserError);
  // An entry that finished but set a nonzero exit code counts as a failure too, since both callers
  // go on with kNoFailure alone.
  return CodeSetByScript(env, ExitCode::kNoFailure);
}

bool LoadEnvironmentFromSnapshot(Environment* env, const SnapshotEntry& entry,
                                 ExitCode* exit_code) {
  *exit_code = RunSnapshotEntry(env, entry);
  if (*exit_code != ExitCode::kNoFailure) return false;
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  Realm* realm = env->principal_realm();
  // From here on the process runs as restored: nothing is built any more,
  // and the serialise callbacks, which ran at the end of the entry's loop,
  // never run again.
  env->is_building_snapshot_buffer()[0] = 0;
  env->isolate_data()->set_builds_snapshot(false);
  realm->set_snapshot_serialize_callback(v8::Local<v8::Function>());

  // The local handle keeps the function reachable once the realm's slot is cleared; clearing first
  // would leave nothing to call. An entry that registered no callback is done here, with success.
  v8::Local<v8::Function> deserialize = realm->snapshot_deserialize_callback();
  if (deserialize.IsEmpty()) return true;
  realm->set_snapshot_deserialize_callback(v8::Local<v8::Function>());
  v8::Local<v8::Context> context = env->context();
  // Ticks and promise jobs the callbacks queue run before the main does.
  InternalCallbackScope callback_scope(env, v8::Object::New(isolate), {1, 0},
                                       InternalCallbackScope::kSkipHookEvents);
  // An empty result means the callback threw or was terminated. The scope is then marked as failed
  // before it closes, and false tells the caller to stop.
  if (deserialize->Call(context, v8::Undefined(isolate), 0, nullptr)
          .IsEmpty()) {
    callback_scope.MarkAsFailed();
    *exit_code = CodeSetByScript(env, ExitCode::kGenericUserError);
    return false;
  }
  return true;
}

bool ReportOpenHandlesForSnapshot(Environment* env) {
  bool open = !env->req_wrap_queue()->IsEmpty() ||
              !env->handle_wrap_queue()->IsEmpty();
  // With the debug category on, the listing is printed even when nothing is open; the return value
  // does not depend on it.
  if (open || env->enabled_debug_list()->is_enabled(
                  NativeDebugCategory::MKSNAPSHOT)) {
    PrintLibuvHandleInformation(env->event_loop(), stderr);
  }
  return open;
}

// Order sets the teardown: the environment goes first, through the explicit reset after the
// context scope and the TryCatch have ended, then the handle and isolate scopes, and the instance
// last. *blob is filled on success alone.
ExitCode GenerateSnapshot(const SnapshotEntry& entry,
                          const SnapshotConfig& config,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& exec_args,
                          std::vector<char>* blob, bool* has_main_function) {
  *has_main_function = false;
  VornMainInstance instance(nullptr, uv_default_loop(),
                            per_process::v8_platform.get(), args, exec_args);
  if (instance.isolate() == nullptr) return instance.ReportEngineStartFailure();
  // Set ahead of the environment, since RunSnapshotEntry CHECKs that the environment it gets is
  // building a snapshot.
  instance.isolate_data()->set_builds_snapshot(true);
  v8::Isolate* isolate = instance.isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  ExitCode code;
  VornMainInstance::EnvironmentPtr env = instance.CreateMainEnvironment(&code);
  if (env == nullptr) return code;
  {
    v8::Context::Scope context_scope(env->context());
    v8::TryCatch try_catch(isolate);
    // A verbose TryCatch still passes the exception to the isolate's message listeners; without
    // this, catching it here would silence the report.
    try_catch.SetVerbose(true);
    code = RunSnapshotEntry(env.get(), entry);
    // Exit handlers can still change the outcome: a nonzero code from them stops the build as one
    // from the entry does, because the steps below test the code again.
    if (code == ExitCode::kNoFailure) {
      v8::Maybe<int> exit = EmitProcessExit(env.get());
      code = exit.IsJust() ? static_cast<ExitCode>(exit.FromJust())
                           : ExitCode::kGenericUserError;
    }
    DebugPrint(env.get(), NativeDebugCategory::MKSNAPSHOT,
               "Environment = %p\n", env.get());
    // What only a heap image could keep, a rerun of the entry cannot
    // recreate: a snapshot with open handles or requests is refused.
    if (code == ExitCode::kNoFailure && ReportOpenHandlesForSnapshot(env.get()))
      code = ExitCode::kStartupSnapshotFailure;
    if (code == ExitCode::kNoFailure) {
      *has_main_function =
          !env->principal_realm()->snapshot_deserialize_main().IsEmpty();
      *blob = MakeSnapshotBlob(entry, config);
    }
  }
  env.reset();
  return code;
}

ExitCode GenerateAndWriteSnapshotData(
    const std::vector<std::string>& process_args,
    const std::vector<std::string>& exec_args) {
  const PerProcessOptions& options = *per_process::cli_options;
  const std::string& config_path = options.per_isolate->build_snapshot_config;
  std::vector<std::string> args = process_args;
  SnapshotConfig config;
  if (!config_path.empty()) {
    std::optional<SnapshotConfig> read = ReadSnapshotConfig(config_path);
    if (!read.has_value()) return ExitCode::kGenericUserError;
    config = std::move(*read);
    // The configured script goes right after the executable, where one named on the command line
    // would stand: {vorn, x} with builder b.js becomes {vorn, b.js, x}. The list must already hold
    // the executable, or begin() + 1 is out of range.
    args.insert(args.begin() + 1, *config.builder_script);
  } else {
    CHECK_GT(args.size(), 1u);
    config.builder_script = args[1];
  }
  std::string entry_path = *config.builder_script;

  SnapshotEntry entry;
  if (entry_path == kEmbeddedSnapshotMain) {
    std::fprintf(stderr, "%s was specified as snapshot entry point but "
                 "Vorn.js was built without embedded snapshot.\n",
                 kEmbeddedSnapshotMain);
    return ExitCode::kInvalidCommandLineArgument;
  }
  if (entry_path == kGenerateDefaultSnapshotSource) {
    // The built-in snapshot would be a heap image compiled into the
    // executable; this engine has none to write out.
    std::fprintf(stderr, "%s is not supported by this build: the engine "
                 "cannot write out its heap\n", kGenerateDefaultSnapshotSource);
    return ExitCode::kStartupSnapshotFailure;
  }
  if (entry_path == kGenerateDefaultSnapshot) {
    // Nothing to run again: a start from it is an ordinary start.
    config.builder_script.reset();
    // The source stays empty, and without a builder script MakeSnapshotBlob marks the blob as
    // kDefault.
    entry.filename = entry_path;
  } else {
    int error = ReadFileSync(&entry.source, entry_path.c_str());
    if (error != 0) {
      std::fprintf(stderr,
                   "Cannot read builder script %s for building "
                   "snapshot. %s: %s\n",
                   entry_path.c_str(), uv::ErrorName(error).c_str(),
                   uv::ErrorMessage(error).c_str());
      return ExitCode::kGenericUserError;
    }
    std::error_code ec;
    // The error_code form does not throw; on failure the path is kept as given. Normalising is
    // purely textual: /a/./b/../c.js becomes /a/c.js, and symbolic links are not resolved.
    std::filesystem::path absolute = std::filesystem::absolute(entry_path, ec);
    entry.filename =
        ec ? entry_path : absolute.lexically_normal().string();
  }

  std::vector<char> blob;
  bool has_main_function;
  ExitCode code = GenerateSnapshot(entry, config, args, exec_args, &blob,
                                   &has_main_function);
  if (code != ExitCode::kNoFailure) return code;
  // The conditional yields a temporary string, and binding it to a const reference keeps it alive
  // to the end of the function.
  const std::string& out_path = options.snapshot_blob.empty()
                                    ? std::string("snapshot.blob")
                                    : options.snapshot_blob;
  if (WriteSnapshotBlobFile(out_path, blob) != 0) {
    std::fprintf(stderr, "Cannot open %s for writing a snapshot.\n",
                 out_path.c_str());
    return ExitCode::kStartupSnapshotFailure;
  }
  return ExitCode::kNoFailure;
}

}  // namespace vorn
