// The event-loop driver with the process's end-of-life events, and the
// all-in-one environment set-up for embedders.
#include "async_wrap.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "uv_errors.h"
#include "vorn.h"
#include "vorn_errors.h"
#include "vorn_exit_code.h"
#include "vorn_internals.h"
#include "vorn_module_wrap.h"
#include "vorn_perf.h"
#include "vorn_process_events.h"
#include "vorn_profiling.h"
#include "vorn_realm.h"

namespace vorn {

// ---------------------------------------------------------------------------
// The event-loop driver.

namespace {

// process.emit(name, code); nothing to emit to before the bootstrap has
// made the process object.
v8::MaybeLocal<v8::Value> ProcessEmit(Environment* env, const char* name,
                                      int code) {
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> process = env->principal_realm()->process_object();
  if (process.IsEmpty()) return v8::Undefined(isolate);
  v8::Local<v8::Value> emit;
  if (!process->Get(context, OneByteString(isolate, "emit")).ToLocal(&emit))
    return {};
  // Scripts can overwrite process.emit; a value that is not callable counts as having no listeners
  // rather than as an error.
  if (!emit->IsFunction()) return v8::Undefined(isolate);
  v8::Local<v8::Value> argv[] = {OneByteString(isolate, name),
                                 v8::Integer::New(isolate, code)};
  return emit.As<v8::Function>()->Call(context, process, 2, argv);
}

// The separate flag tells an explicit code of 0 from no code at all: with the flag at 1 and the
// code at 0 the result is 0 even if default_code is 13, while with the flag at 0 the result is 13.
int32_t ExitCodeOrDefault(Environment* env, int32_t default_code) {
  AliasedInt32Array& exit_info = env->exit_info();
  return exit_info[Environment::kHasExitCode] != 0
             ? exit_info[Environment::kExitCode]
             : default_code;
}

}  // namespace

// Nothing means that script may no longer run or that the emit failed; SpinEventLoopWithoutExit
// then stops looping. Destroy hooks still queued are delivered first, ahead of the event.
v8::Maybe<bool> EmitProcessBeforeExit(Environment* env) {
  if (!env->destroy_async_id_list()->empty())
    AsyncWrap::DestroyAsyncIdsCallback(env);
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  if (!env->can_call_into_js()) return v8::Nothing<bool>();
  // Through MakeCallback, so ticks and promise jobs queued by listeners run
  // before the loop is checked again.
  v8::Local<v8::Value> code =
      v8::Integer::New(env->isolate(), ExitCodeOrDefault(env, 0));
  if (vorn::ProcessEmit(env, "beforeExit", code).IsEmpty())
    return v8::Nothing<bool>();
  return v8::Just(true);
}

// Settles the exit code, emits "exit" and returns the code as the listeners left it. Nothing means
// that script could not run or the emit failed, and then the caller has no code to use.
v8::Maybe<int> EmitProcessExit(Environment* env) {
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  // Set ahead of the check below, so the environment is marked as exiting even when no listener
  // can be called.
  env->exit_info()[Environment::kExiting] = 1;
  if (!env->can_call_into_js()) return v8::Nothing<int>();
  // A main module whose top-level await never settled ends with 13.
  if (ExitCodeOrDefault(env, 0) == 0 &&
      !loader::CheckEntryPointSettled(env)) {
    env->exit_info()[Environment::kExitCode] =
        static_cast<int32_t>(ExitCode::kUnsettledTopLevelAwait);
    env->exit_info()[Environment::kHasExitCode] = 1;
  }
  // Read again because the block above may have set it. With no code chosen and an unsettled entry
  // point, listeners receive 13; if one of them sets 3, the function returns 3.
  const int32_t code = ExitCodeOrDefault(env, 0);
  if (ProcessEmit(env, "exit", code).IsEmpty()) return v8::Nothing<int>();
  profiler::KeepSourceMapCacheForExit(env);
  // A listener may have changed the code.
  return v8::Just(static_cast<int>(ExitCodeOrDefault(env, code)));
}

// Runs the loop until neither libuv nor the platform nor a "beforeExit" listener supplies more
// work. Returns false if the environment was stopped on the way and true otherwise, including when
// a failed "beforeExit" or serialise callback ended the loop.
bool SpinEventLoopWithoutExit(Environment* env) {
  CHECK_NOT_NULL(env);
  MultiIsolatePlatform* platform = GetMultiIsolatePlatform(env);
  CHECK_NOT_NULL(platform);
  v8::Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(env->context());
  // Forbids new handles directly in the outer scope, where they would pile up for as long as the
  // loop runs. Code called from here has to open its own HandleScope, as the serialise step below
  // does.
  v8::SealHandleScope seal(isolate);

  if (env->is_stopping()) return false;
  env->set_trace_sync_io(env->options()->trace_sync_io);
  performance::MarkMilestone(env,
                             performance::VORN_PERFORMANCE_MILESTONE_LOOP_START);
  {
    bool more;
    do {
      if (env->is_stopping()) break;
      uv_run(env->event_loop(), UV_RUN_DEFAULT);
      if (env->is_stopping()) break;
      // Platform tasks finished on other threads can have follow-ups for this isolate, and these
      // may start new loop work, so the loop's state is read only after the drain.
      platform->DrainTasks(isolate);
      more = uv_loop_alive(env->event_loop());
      // In a do-while, continue jumps to the condition. "beforeExit" is therefore skipped while
      // work remains and emitted each time the loop runs empty, possibly more than once.
      if (more && !env->is_stopping()) continue;
      if (EmitProcessBeforeExit(env).IsNothing()) break;
      {
        v8::HandleScope inner_scope(isolate);
        if (env->RunSnapshotSerializeCallback().IsEmpty()) break;
      }
      // "beforeExit" may have scheduled more work.
      more = uv_loop_alive(env->event_loop());
    } while (more && !env->is_stopping());
  }
  // A stopped environment gets no loop-exit milestone, and the false result keeps SpinEventLoop
  // from emitting "exit".
  if (env->is_stopping()) return false;
  performance::MarkMilestone(env,
                             performance::VORN_PERFORMANCE_MILESTONE_LOOP_EXIT);
  env->set_trace_sync_io(false);
  return true;
}

// Nothing stands for a stopped environment or a failed "exit" emit; otherwise the value is the
// process's exit code.
v8::Maybe<int> SpinEventLoop(Environment* env) {
  if (!SpinEventLoopWithoutExit(env)) return v8::Nothing<int>();
  {
    // The loop ended cleanly: nothing may run the serialise callback any
    // more, and with --verify-base-objects whatever native object scripts
    // still hold strongly is reported before "exit" can release it.
    v8::HandleScope handle_scope(env->isolate());
    Realm* realm = env->principal_realm();
    realm->set_snapshot_serialize_callback(v8::Local<v8::Function>());
    realm->VerifyNoStrongBaseObjects();
  }
  return EmitProcessExit(env);
}

void RunAtExit(Environment* env) { env->RunAtExitCallbacks(); }

// ---------------------------------------------------------------------------
// The embedder's all-in-one set-up.

struct CommonEnvironmentSetup::Impl {
  MultiIsolatePlatform* platform = nullptr;
  // Held by value, so its address stays fixed for the isolate, the platform and the environment
  // until the Impl is deleted.
  uv_loop_t loop;
  // Shared with callers of array_buffer_allocator(). The reference held here lasts past the
  // isolate's disposal, since the isolate frees its buffers through it.
  std::shared_ptr<ArrayBufferAllocator> allocator;
  v8::Isolate* isolate = nullptr;
  // The deleters are the public free functions, so a reset() follows the same path as an
  // embedder's own release. They are not called while the pointer is null.
  std::unique_ptr<IsolateData, void (*)(IsolateData*)> isolate_data{
      nullptr, FreeIsolateData};
  std::unique_ptr<Environment, void (*)(Environment*)> env{nullptr,
                                                           FreeEnvironment};
  v8::Global<v8::Context> main_context;
};

// Reports problems through errors and does not throw, so after a failure the object exists but is
// only partly built. Each early return leaves a state that the destructor can handle.
CommonEnvironmentSetup::CommonEnvironmentSetup(
    MultiIsolatePlatform* platform, std::vector<std::string>* errors,
    std::function<Environment*(const CommonEnvironmentSetup*)> make_env)
    : impl_(new Impl()) {
  CHECK_NOT_NULL(platform);
  CHECK_NOT_NULL(errors);
  impl_->platform = platform;
  uv_loop_t* loop = &impl_->loop;
  // Zeroed, so that a failed initialisation leaves data null and the
  // destructor knows not to close the loop.
  *loop = {};
  int ret = uv_loop_init(loop);
  if (ret != 0) {
    errors->push_back(
        SPrintF("Failed to initialize loop: %s", uv::ErrorName(ret).c_str()));
    return;
  }
  // From here on the non-null data also tells the destructor that the loop is open, even if no
  // isolate follows.
  loop->data = this;

  impl_->allocator = ArrayBufferAllocator::Create();
  impl_->isolate =
      NewIsolate(impl_->allocator.get(), &impl_->loop, platform);
  v8::Isolate* isolate = impl_->isolate;
  if (isolate == nullptr) {
    errors->push_back(EngineStartError());
    return;
  }

  // The engine confines an isolate to its thread; there is no lock to take.
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  // Covers context creation as well as make_env; an exception from either becomes a text in errors
  // instead of staying pending.
  v8::TryCatch try_catch(isolate);
  impl_->isolate_data.reset(CreateIsolateData(
      isolate, loop, platform, impl_->allocator.get()));

  v8::Local<v8::Context> context = NewContext(isolate);
  // Stored before make_env runs, because the callback receives this object and may ask it for
  // context().
  impl_->main_context.Reset(isolate, context);
  if (context.IsEmpty()) {
    errors->push_back("Failed to initialize V8 Context");
  } else {
    v8::Context::Scope context_scope(context);
    impl_->env.reset(make_env(this));
  }
  if (try_catch.HasCaught()) {
    errors->push_back(FormatCaughtException(
        isolate, isolate->GetCurrentContext(), try_catch));
  }
}

// Tears down in reverse order of creation: environment, isolate data, isolate, then the loop they
// all used. Stages that the constructor never reached are skipped.
CommonEnvironmentSetup::~CommonEnvironmentSetup() {
  if (impl_->isolate != nullptr) {
    v8::Isolate* isolate = impl_->isolate;
    {
      // The inner block leaves the isolate before it is disposed of; V8 does not allow disposal of
      // an isolate that is still entered.
      v8::Isolate::Scope isolate_scope(isolate);
      impl_->main_context.Reset();
      // The environment was created from the isolate data, so it has to go first.
      impl_->env.reset();
      impl_->isolate_data.reset();
    }
    bool platform_finished = false;
    // Registered before the disposal, so the notice cannot be missed. The flag may live on the
    // stack because the wait below does not end until it is set.
    impl_->platform->AddIsolateFinishedCallback(
        isolate, [](void* data) { *static_cast<bool*>(data) = true; },
        &platform_finished);
    impl_->platform->DisposeIsolate(isolate);
    // The platform's handles on this loop close here.
    while (!platform_finished) uv_run(&impl_->loop, UV_RUN_ONCE);
  }
  // If uv_loop_init failed, both are null and there is no loop to close.
  if (impl_->isolate != nullptr || impl_->loop.data != nullptr)
    CheckedUvLoopClose(&impl_->loop);
  delete impl_;
}

void CommonEnvironmentSetup::AddNoSnapshotError(
    std::vector<std::string>* errors) {
  errors->push_back("Start-up snapshots are not supported by this build");
}

// Fails with one message and a null pointer, whatever the arguments.
std::unique_ptr<CommonEnvironmentSetup>
CommonEnvironmentSetup::CreateForSnapshotting(
    MultiIsolatePlatform* platform, std::vector<std::string>* errors,
    const std::vector<std::string>&, const std::vector<std::string>&) {
  CHECK_NOT_NULL(platform);
  CHECK_NOT_NULL(errors);
  AddNoSnapshotError(errors);
  return nullptr;
}

// snapshot_creator() returns null here, so the check ends the process: the call is a broken
// precondition, not a recoverable error.
EmbedderSnapshotData::Pointer CommonEnvironmentSetup::CreateSnapshot() {
  CHECK_NOT_NULL(snapshot_creator());
  return EmbedderSnapshotData::Pointer();
}

// Points into this object and becomes invalid with it.
uv_loop_t* CommonEnvironmentSetup::event_loop() const { return &impl_->loop; }

std::shared_ptr<ArrayBufferAllocator>
CommonEnvironmentSetup::array_buffer_allocator() const {
  return impl_->allocator;
}

v8::Isolate* CommonEnvironmentSetup::isolate() const { return impl_->isolate; }

IsolateData* CommonEnvironmentSetup::isolate_data() const {
  return impl_->isolate_data.get();
}

Environment* CommonEnvironmentSetup::env() const { return impl_->env.get(); }

// Makes a new local handle, so the caller needs an open HandleScope, and the constructor must have
// got as far as creating the isolate.
v8::Local<v8::Context> CommonEnvironmentSetup::context() const {
  return impl_->main_context.Get(impl_->isolate);
}

v8::SnapshotCreator* CommonEnvironmentSetup::snapshot_creator() {
  return nullptr;
}

// ---------------------------------------------------------------------------
// Snapshot handles: none can be made with this engine.

EmbedderSnapshotData::EmbedderSnapshotData(const SnapshotData* impl,
                                           bool owns_impl)
    : impl_(impl), owns_impl_(owns_impl) {}

void EmbedderSnapshotData::DeleteSnapshotData::operator()(
    const EmbedderSnapshotData* data) const {
  // No snapshot data type exists to free; none was ever attached.
  CHECK(!data->owns_impl_ || data->impl_ != nullptr);
  delete data;
}

EmbedderSnapshotData::Pointer EmbedderSnapshotData::BuiltinSnapshotData() {
  return Pointer();
}

EmbedderSnapshotData::Pointer EmbedderSnapshotData::FromBlob(
    const std::vector<char>& in) {
  // The view borrows the vector's bytes for the length of the call and copies nothing.
  return FromBlob(std::string_view(in.data(), in.size()));
}

EmbedderSnapshotData::Pointer EmbedderSnapshotData::FromBlob(
    std::string_view) {
  return Pointer();
}

EmbedderSnapshotData::Pointer EmbedderSnapshotData::FromFile(FILE*) {
  return Pointer();
}

std::vector<char> EmbedderSnapshotData::ToBlob() const { return {}; }

void EmbedderSnapshotData::ToFile(FILE*) const {}

bool EmbedderSnapshotData::CanUseCustomSnapshotPerIsolate() { return false; }

}  // namespace vorn
