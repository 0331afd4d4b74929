#include "vorn_main_instance.h"

#include <cstdio>

#include "env-inl.h"
#include "util.h"
#include "v8-start-up-tiering.h"
#include "vorn_internals.h"
#include "vorn_sea.h"
#include "vorn_snapshot_builder.h"

namespace vorn {

VornMainInstance::VornMainInstance(const SnapshotData* snapshot_data,
                                   uv_loop_t* event_loop,
                                   MultiIsolatePlatform* platform,
                                   const std::vector<std::string>& args,
                                   const std::vector<std::string>& exec_args)
    : args_(args),
      exec_args_(exec_args),
      array_buffer_allocator_(ArrayBufferAllocator::Create()),
      platform_(platform),
      isolate_data_(nullptr, FreeIsolateData),
      isolate_params_(std::make_unique<v8::Isolate::CreateParams>()),
      snapshot_data_(snapshot_data) {
  isolate_params_->array_buffer_allocator = array_buffer_allocator_.get();
  isolate_ = NewIsolate(isolate_params_.get(), event_loop, platform,
                        snapshot_data, IsolateSettings{});
  // Run() reports an engine that could not start.
  if (isolate_ == nullptr) return;
  isolate_data_.reset(CreateIsolateData(isolate_, event_loop, platform,
                                        array_buffer_allocator_.get()));
  isolate_data_->max_young_gen_size =
      isolate_params_->constraints.max_young_generation_size_in_bytes();
}

VornMainInstance::~VornMainInstance() {
  if (isolate_params_ == nullptr || isolate_ == nullptr) return;
  // The isolate data must go before the isolate is unregistered.
  isolate_data_.reset();
  platform_->DisposeIsolate(isolate_);
  isolate_params_.reset();
}

namespace {

// A bootstrap that throws leaves its exception pending; print it the way
// an uncaught exception reads, since no script-side reporter exists yet.
void PrintBootstrapException(v8::Isolate* isolate,
                             const v8::TryCatch& try_catch) {
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Value> exception = try_catch.Exception();
  v8::Local<v8::Value> stack;
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // A context that failed while being made is no current context: the
  // error's own one reads its stack.
  if (context.IsEmpty() && exception->IsObject())
    (void)exception.As<v8::Object>()->GetCreationContext().ToLocal(&context);
  if (context.IsEmpty()) {
    v8::Local<v8::Message> message = try_catch.Message();
    std::fprintf(stderr, "%s\n",
                 message.IsEmpty() ? "Uncaught exception while starting up"
                                   : *Utf8Value(isolate, message->Get()));
    std::fflush(stderr);
    return;
  }
  v8::Context::Scope context_scope(context);
  if (exception->IsObject() &&
      exception.As<v8::Object>()
          ->Get(context, OneByteString(isolate, "stack"))
          .ToLocal(&stack) &&
      stack->IsString() && stack.As<v8::String>()->Length() > 0) {
    Utf8Value text(isolate, stack);
    std::fprintf(stderr, "%s\n", *text);
  } else {
    // With almost no stack left even turning the exception into text
    // fails; say at least what happened.
    Utf8Value text(isolate, exception);
    if (text.length() == 0)
      std::fputs("Uncaught exception while starting up\n", stderr);
    else
      std::fprintf(stderr, "Uncaught %s\n", *text);
  }
  std::fflush(stderr);
}

}  // namespace

ExitCode VornMainInstance::ReportEngineStartFailure() const {
  std::fprintf(stderr, "%s: %s\n", args_.empty() ? "vorn" : args_[0].c_str(),
               EngineStartError().c_str());
  std::fflush(stderr);
  return ExitCode::kInvalidCommandLineArgument;
}

ExitCode VornMainInstance::Run() {
  if (isolate_ == nullptr) return ReportEngineStartFailure();
  // The engine confines an isolate to its thread; there is no lock to take.
  v8::Isolate::Scope isolate_scope(isolate_);
  v8::HandleScope handle_scope(isolate_);

  ExitCode exit_code;
  // The bootstrap scripts run once: keep them in the interpreter. The main
  // script and everything after it tier up as usual.
  v8::StartUpTiering::Begin(isolate_);
  // The snapshot's entry script sees "is building snapshot" from the
  // bootstrap on, as it did when the snapshot was built.
  if (snapshot_entry_ != nullptr) isolate_data_->set_builds_snapshot(true);
  EnvironmentPtr env = CreateMainEnvironment(&exit_code);
  if (env == nullptr) {
    v8::StartUpTiering::End(isolate_);
    return exit_code;
  }
  // Loading the main script is bootstrap too: the environment ends the
  // raised thresholds when bootstrap completes, before user code runs.
  env->HoldStartUpTiering();

  {
    v8::Context::Scope context_scope(env->context());
    Run(&exit_code, env.get());
  }
  env->EndStartUpTiering();
  env.reset();
  return exit_code;
}

void VornMainInstance::Run(ExitCode* exit_code, Environment* env) {
  if (*exit_code != ExitCode::kNoFailure) return;
  {
    // A main script that throws is reported through the message listener,
    // which hands it to the process's uncaught-exception handling: either
    // a handler took it and the loop runs on, or the process has ended.
    v8::TryCatch try_catch(isolate_);
    try_catch.SetVerbose(true);
    if (snapshot_entry_ != nullptr &&
        !LoadEnvironmentFromSnapshot(env, *snapshot_entry_, exit_code)) {
      return;
    }
    if (!sea::MaybeLoadSingleExecutableApplication(env))
      (void)LoadEnvironment(env);
  }
  v8::Maybe<int> code = SpinEventLoop(env);
  *exit_code = code.IsJust() ? static_cast<ExitCode>(code.FromJust())
                             : ExitCode::kGenericUserError;
}

VornMainInstance::EnvironmentPtr VornMainInstance::CreateMainEnvironment(
    ExitCode* exit_code) {
  *exit_code = ExitCode::kNoFailure;
  v8::HandleScope handle_scope(isolate_);
  if (isolate_data_->options()->track_heap_objects)
    isolate_->GetHeapProfiler()->StartTrackingHeapObjects(true);
  // With this engine every start bootstraps, so a throwing bootstrap is a
  // real road: report it and end with the bootstrap failure code. The
  // per-context scripts already run while the context is made.
  v8::TryCatch try_catch(isolate_);
  // Without a start-up snapshot: a fresh context, bootstrapped.
  v8::Local<v8::Context> context = NewContext(isolate_);
  if (context.IsEmpty()) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      PrintBootstrapException(isolate_, try_catch);
    *exit_code = ExitCode::kBootstrapFailure;
    return EnvironmentPtr(nullptr, FreeEnvironment);
  }
  v8::Context::Scope context_scope(context);
  EnvironmentPtr env(
      CreateEnvironment(isolate_data_.get(), context, args_, exec_args_,
                        EnvironmentFlags::kDefaultFlags),
      FreeEnvironment);
  if (env == nullptr) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      PrintBootstrapException(isolate_, try_catch);
    *exit_code = ExitCode::kBootstrapFailure;
  }
  return env;
}

}  // namespace vorn
