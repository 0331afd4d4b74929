// Worker threads: the thread, its isolate and environment, start, stop and
// join. The script-facing binding lives in vorn_worker_binding.cc.
#include "vorn_worker.h"

#include <cinttypes>
#include <cstring>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "tracing/trace_event.h"
#include "util.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_messaging.h"
#include "vorn_options.h"
#include "vorn_realm.h"
#include "permission/permission.h"
#if VORN_HAVE_INSPECTOR
#include "inspector/inspector_agent.h"
#include "uv_errors.h"
#include "v8-start-up-tiering.h"
#endif

namespace vorn {
namespace worker {

using v8::Context;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Value;

namespace {

// Runs a script environment on its own thread under the control of a parent environment.
// StartThread creates the thread, ThreadEntry works out the stack limit and calls Run, and Run
// builds the loop, isolate, context and environment, spins the loop and tears them down in
// reverse. ThreadEntry then posts a callback to the parent, which joins the thread, reports the
// exit and deletes the Worker. Requests to stop go through Exit, which either stops the published
// environment or sets a flag that Run checks between its set-up steps. The mutex guards what both
// threads touch, chiefly env_, isolate_, stopped_ and the resource limits.
constexpr double kMB = 1024 * 1024;
// Room kept below the engine's stack for native code called from scripts.
constexpr size_t kStackBufferSize = 192 * 1024;

// The worker whose isolate runs on this thread, for the out-of-memory
// handler, which gets no data of its own.
thread_local Worker* current_worker = nullptr;

// Calls a function when the enclosing block is left, by an early return as well as at its end. It
// cannot be copied, so the function runs once per guard, and guards in one block fire in reverse
// order of declaration, which Run relies on.
template <typename Fn>
class OnScopeLeave {
 public:
  explicit OnScopeLeave(Fn fn) : fn_(std::move(fn)) {}
  ~OnScopeLeave() { fn_(); }
  OnScopeLeave(const OnScopeLeave&) = delete;
  OnScopeLeave& operator=(const OnScopeLeave&) = delete;

 private:
  Fn fn_;
};

}  // namespace

Worker::Worker(Environment* env, Local<Object> wrap, const std::string& url,
               const std::string& name,
               std::shared_ptr<PerIsolateOptions> options,
               std::vector<std::string>&& exec_argv,
               std::shared_ptr<KVStore> env_vars, bool is_internal)
    : AsyncWrap(env, wrap, AsyncWrap::PROVIDER_WORKER),
      per_isolate_opts_(std::move(options)),
      exec_argv_(std::move(exec_argv)),
      platform_(env->isolate_data()->platform()),
      exit_code_(ExitCode::kNoFailure),
      thread_id_(AllocateEnvironmentThreadId()),
      name_(name),
      url_(url),
      env_vars_(std::move(env_vars)),
      is_internal_(is_internal) {
  // The worker inherits just the program name from the parent's arguments; an empty string holds
  // that place when the parent has none.
  argv_.push_back(env->argv().empty() ? std::string() : env->argv()[0]);
  // A value of zero or below means that no limit was asked for; UpdateResourceConstraints and
  // StartThread both test for `> 0`.
  for (double& limit : resource_limits_) limit = -1;

  if (env->permission()->Allows(env, permission::PermissionScope::kInspector,
                                "")) {
    inspector_parent_handle_ =
        GetInspectorParentHandle(env, thread_id_, url, name);
  }

  // The parent's end of the channel becomes the wrapper's messagePort; the
  // worker's end waits here until the worker environment adopts it.
  MessagePort* parent_port = MessagePort::New(env, env->context());
  if (parent_port == nullptr) return;
  child_port_data_ = std::make_unique<MessagePortData>(nullptr);
  MessagePort::Entangle(parent_port, child_port_data_.get());
  object()
      ->Set(env->context(), env->isolate_data()->message_port_string(),
            parent_port->object())
      .Check();
  // The id is 64 bits wide but goes to script as a double, which is exact up to 2^53.
  object()
      ->Set(env->context(), OneByteString(env->isolate(), "threadId"),
            v8::Number::New(env->isolate(),
                            static_cast<double>(thread_id_.id)))
      .Check();
  // Until the thread is started, the garbage collector may reclaim the wrapper and this object
  // with it. StartThread undoes this once a thread depends on the object.
  MakeWeak();
}

// Deletion is valid only for a worker that never started, failed to start or has been joined. The
// checks catch a thread that could still use the object.
Worker::~Worker() {
  std::lock_guard<std::mutex> lock(mutex_);
  CHECK(stopped_);
  CHECK_EQ(env_, nullptr);
  CHECK(!tid_.has_value());
}

void Worker::CopyResourceLimits(double out[kTotalResourceLimitCount]) {
  // The worker thread writes the effective values back during its set-up.
  std::lock_guard<std::mutex> lock(mutex_);
  // The size is taken from the member because `out` is a plain pointer here. The caller must
  // provide room for all kTotalResourceLimitCount entries, four doubles.
  std::memcpy(out, resource_limits_, sizeof(resource_limits_));
}

bool Worker::is_stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

// Must run on the worker thread after ThreadEntry has set stack_base_, as the engine takes that
// address as the lowest its stack may reach.
void Worker::UpdateResourceConstraints(v8::ResourceConstraints* constraints) {
  constraints->set_stack_limit(reinterpret_cast<uint32_t*>(stack_base_));
  std::lock_guard<std::mutex> lock(mutex_);
  auto apply = [&](int index, size_t current, auto set) {
    // A requested limit is converted from megabytes to bytes, so 64 is set as 67108864. Without a
    // request the slot receives what the constraints hold at this moment, so -1 with 16777216
    // bytes becomes 16.
    double value = resource_limits_[index];
    if (value > 0) {
      set(static_cast<size_t>(value * kMB));
    } else {
      resource_limits_[index] = static_cast<double>(current) / kMB;
    }
  };
  apply(kMaxYoungGenerationSizeMb,
        constraints->max_young_generation_size_in_bytes(),
        [&](size_t v) { constraints->set_max_young_generation_size_in_bytes(v); });
  apply(kMaxOldGenerationSizeMb,
        constraints->max_old_generation_size_in_bytes(),
        [&](size_t v) { constraints->set_max_old_generation_size_in_bytes(v); });
  apply(kCodeRangeSizeMb, constraints->code_range_size_in_bytes(),
        [&](size_t v) { constraints->set_code_range_size_in_bytes(v); });
}

// Called by the engine when the heap nears its limit. The returned value must be above the current
// limit for the collection to get any room: with a limit of 64 MB it returns 80 MB. Exit merely
// requests the stop, so scripts may still allocate for a short while, and that comes out of the
// same extra room.
size_t Worker::NearHeapLimit(void* data, size_t current_heap_limit,
                             size_t initial_heap_limit) {
  Worker* worker = static_cast<Worker*>(data);
  // Room for the collection in progress to finish; the stop ends the rest.
  size_t new_limit = current_heap_limit + 16 * 1024 * 1024;
  worker->Exit(ExitCode::kGenericUserError, "ERR_WORKER_OUT_OF_MEMORY",
               "JS heap out of memory");
  return new_limit;
}

namespace {

// A heap exhausted inside a worker ends that worker, not the process.
void WorkerOOMErrorHandler(const char* location, const v8::OOMDetails& details) {
  if (current_worker != nullptr) {
    current_worker->Exit(ExitCode::kGenericUserError,
                         "ERR_WORKER_OUT_OF_MEMORY", "JS heap out of memory");
    return;
  }
  OOMErrorHandler(location, details);
}

}  // namespace

// The worker thread's loop, isolate and isolate data, torn down in the
// reverse order.
class WorkerThreadData {
 public:
  // Each failure here calls Exit with a reason and returns with isolate_ still null, which is how
  // Run learns that it must not go on. The destructor copes with any of these partial states.
  explicit WorkerThreadData(Worker* w) : w_(w) {
    int ret = uv_loop_init(&loop_);
    if (ret != 0) {
      char err_buf[128];
      snprintf(err_buf, sizeof(err_buf), "%s", uv::ErrorName(ret).c_str());
      w->Exit(ExitCode::kGenericUserError, "ERR_WORKER_INIT_FAILED", err_buf);
      // The message is copied under the worker's mutex before returning.
      return;
    }
    loop_init_failed_ = false;
    // libuv measures a loop's idle time only when this option is set.
    uv_loop_configure(&loop_, UV_METRICS_IDLE_TIME);

    allocator_ = ArrayBufferAllocator::Create(false);
    v8::Isolate::CreateParams params;
    w->UpdateResourceConstraints(&params.constraints);
    SetIsolateCreateParamsForVorn(&params);
    params.array_buffer_allocator_shared =
        std::shared_ptr<v8::ArrayBuffer::Allocator>(allocator_.get(),
                                                    [](auto*) {});
    IsolateSettings settings;
    settings.oom_error_handler = WorkerOOMErrorHandler;
    // Set before the isolate is created, so that the out-of-memory handler can already find the
    // worker during creation.
    current_worker = w;
    Isolate* isolate =
        NewIsolate(&params, &loop_, w->platform_, nullptr, settings);
    if (isolate == nullptr) {
      w->Exit(ExitCode::kGenericUserError, "ERR_WORKER_INIT_FAILED",
              "Failed to create new Isolate");
      return;
    }
    isolate->AddNearHeapLimitCallback(Worker::NearHeapLimit, w);
    // Workers may block in Atomics.wait; the main thread may not.
    isolate->SetAllowAtomicsWait(true);
    {
      v8::Isolate::Scope isolate_scope(isolate);
      v8::HandleScope handle_scope(isolate);
      isolate_data_.reset(IsolateData::CreateIsolateData(
          isolate, &loop_, w->platform_, allocator_.get(), nullptr,
          std::move(w->per_isolate_opts_)));
      CHECK(isolate_data_);
      CHECK(!isolate_data_->builds_snapshot());
      binding::CreateInternalBindingTemplates(isolate_data_.get());
      isolate_data_->set_worker_context(w);
      isolate_data_->max_young_gen_size =
          params.constraints.max_young_generation_size_in_bytes();
    }
    // Published last, so that whoever sees a non-null isolate_ under the mutex also finds the
    // isolate data complete.
    std::lock_guard<std::mutex> lock(w->mutex_);
    w->isolate_ = isolate;
  }

  ~WorkerThreadData() {
    Isolate* isolate;
    {
      // The pointer is cleared under the mutex before anything is destroyed, so another thread
      // that takes the lock afterwards sees null and not an isolate being disposed of.
      std::lock_guard<std::mutex> lock(w_->mutex_);
      isolate = w_->isolate_;
      w_->isolate_ = nullptr;
    }
    if (isolate != nullptr) {
      CHECK(!loop_init_failed_);
      {
        v8::Isolate::Scope isolate_scope(isolate);
        isolate_data_.reset();
      }
      // The callback is registered before the isolate is disposed of, so the notice cannot be
      // missed. The loop then keeps turning until the platform reports that it has finished with
      // the isolate; only after that may the loop be closed.
      bool platform_finished = false;
      w_->platform_->AddIsolateFinishedCallback(
          isolate, [](void* data) { *static_cast<bool*>(data) = true; },
          &platform_finished);
      w_->platform_->DisposeIsolate(isolate);
      while (!platform_finished) uv_run(&loop_, UV_RUN_ONCE);
    }
    current_worker = nullptr;
    if (!loop_init_failed_) CheckedUvLoopClose(&loop_);
  }

  bool loop_is_usable() const { return !loop_init_failed_; }

 private:
  Worker* const w_;
  uv_loop_t loop_;
  // Starts as true and is cleared once uv_loop_init succeeds, so the destructor never closes a
  // loop that was not initialized.
  bool loop_init_failed_ = true;
  std::unique_ptr<ArrayBufferAllocator> allocator_;
  std::unique_ptr<IsolateData, void (*)(IsolateData*)> isolate_data_{
      nullptr, FreeIsolateData};

  friend class Worker;
};

// `data` is declared outside the inner block, so the environment is freed before the isolate and
// loop it runs on. The method can run only once per Worker, since it moves the options, inspector
// handle, variables and port data out of the object.
void Worker::Run() {
  std::string trace_name = "[worker " + std::to_string(thread_id()) + "]";
  if (!name_.empty()) trace_name += " " + name_;
  tracing::AddThreadNameMetadata(trace_name);
  DebugPrint(this, "Creating isolate for worker with id %" PRIu64, thread_id());
  WorkerThreadData data(this);
  // Null means that the set-up failed and Exit has already recorded why; JoinThread passes that
  // reason on to the parent.
  if (isolate_ == nullptr) return;
  CHECK(data.loop_is_usable());
  DebugPrint(this, "Starting worker with id %" PRIu64, thread_id());
  Isolate* isolate = isolate_;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    // Handles created outside an inner HandleScope are an error from here on, so they cannot pile
    // up for the life of the thread.
    v8::SealHandleScope outer_seal(isolate);
    Environment* env = nullptr;
    // Whatever way the block is left, the environment goes first.
    auto cleanup = OnScopeLeave([&]() {
      // A stop may have left a termination request pending on the isolate; it is withdrawn before
      // the teardown.
      isolate->CancelTerminateExecution();
      if (env == nullptr) return;
      env->set_can_call_into_js(false);
      {
        // env_ is cleared under the mutex before the environment is freed. An Exit arriving from
        // another thread now takes its branch for a null env_ and does not touch an environment
        // that is going away.
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        env_ = nullptr;
      }
      FreeEnvironment(env);
    });
    // While env_ is null, Exit can do no more than set stopped_, so this check is repeated after
    // the slow set-up steps.
    if (is_stopped()) return;
    // The bootstrap scripts run once, as on the main thread: keep them in
    // the interpreter. Baseline code and its stubs are written by flipping
    // page protections, and each flip stalls every thread of the process
    // (the address-space lock and a TLB shootdown), so workers starting
    // together queued behind one another's flips. The environment takes the
    // raised thresholds over once it exists and ends them when bootstrap
    // completes; until then, or if it never exists, this block ends them.
    v8::StartUpTiering::Begin(isolate);
    bool environment_holds_tiering = false;
    auto end_tiering = OnScopeLeave([&]() {
      if (!environment_holds_tiering) v8::StartUpTiering::End(isolate);
    });
    {
      v8::HandleScope handle_scope(isolate);
      Local<Context> context;
      {
        v8::TryCatch try_catch(isolate);
        context = NewContext(isolate);
        if (context.IsEmpty()) {
          Exit(ExitCode::kGenericUserError, "ERR_WORKER_INIT_FAILED",
               "Failed to create new Context");
          return;
        }
      }
      if (is_stopped()) return;
      CHECK(!context.IsEmpty());
      Context::Scope context_scope(context);
      environment_flags_ |= EnvironmentFlags::kNoFrontendWait;
      env = CreateEnvironment(
          data.isolate_data_.get(), context, argv_, exec_argv_,
          static_cast<EnvironmentFlags::Flags>(environment_flags_), thread_id_,
          std::move(inspector_parent_handle_), name_);
      if (env == nullptr) return;
      env->HoldStartUpTiering();
      environment_holds_tiering = true;
      if (is_stopped()) return;
      env->set_env_vars(std::move(env_vars_));
      // An exit requested by the worker's scripts ends up in Exit and so stops this environment,
      // leaving the process running.
      SetProcessExitHandler(env, [this](Environment*, int exit_code) {
        Exit(static_cast<ExitCode>(exit_code));
      });
      {
        // Testing stopped_ and publishing env_ under one lock leaves no gap for a stop to get
        // lost: an Exit before this point is seen here, and a later one finds env_ and stops it
        // directly.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        env_ = env;
      }
      DebugPrint(this, "Created Environment for worker with id %" PRIu64,
            thread_id());
#if VORN_HAVE_INSPECTOR
      // Published first, so that a stop request ends the wait. The raised
      // thresholds are the whole process's: they are not kept while this
      // thread may wait for a debugger for as long as it takes.
      env->EndStartUpTiering();
      inspector::WaitForInspectorFrontendByOptions(env);
      v8::StartUpTiering::Begin(isolate);
      env->HoldStartUpTiering();
#endif
      if (is_stopped()) return;
      // The port must be in place before LoadEnvironment, which runs the scripts that may use it.
      if (!CreateEnvMessagePort(env)) return;
      DebugPrint(this, "Created message port for worker %" PRIu64, thread_id());
      if (LoadEnvironment(env).IsEmpty()) return;
      DebugPrint(this, "Loaded environment for worker %" PRIu64, thread_id());
    }
    {
      // Runs after the block's HandleScope has closed, so handles made during set-up are not kept
      // alive while the loop spins.
      v8::Maybe<int> result = SpinEventLoop(env);
      std::lock_guard<std::mutex> lock(mutex_);
      // The loop's result counts only if no failure code was recorded earlier. After StopThread,
      // for example, kGenericUserError stays whatever the loop returns.
      if (exit_code_ == ExitCode::kNoFailure && result.IsJust())
        exit_code_ = static_cast<ExitCode>(result.FromJust());
      DebugPrint(this, "Exiting thread for worker %" PRIu64 " with exit code %d",
            thread_id(), static_cast<int>(exit_code_));
    }
  }
  DebugPrint(this, "Worker %" PRIu64 " thread stops", thread_id());
}

// Takes the port data out of the Worker, so it works once. On failure it returns false and Run
// leaves through its cleanup.
bool Worker::CreateEnvMessagePort(Environment* env) {
  v8::HandleScope handle_scope(env->isolate());
  std::unique_ptr<MessagePortData> data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    data = std::move(child_port_data_);
  }
  MessagePort* port = MessagePort::New(env, env->context(), std::move(data));
  if (port == nullptr) return false;
  env->principal_realm()->set_message_port(port->object());
  return true;
}

void Worker::ThreadEntry(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  std::string thread_name = w->name_.empty() ? "WorkerThread" : w->name_;
  // The kernel keeps at most 15 bytes of a thread's name.
  pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
  // The address of `arg` stands for the top of the stack. With the default 4 MB stack the limit
  // lies 4194304 - 196608 = 3997696 bytes below it, which leaves the buffer for native code.
  w->stack_base_ = reinterpret_cast<uintptr_t>(&arg) -
                   (w->stack_size_ - kStackBufferSize);
  w->Run();

  // StartThread holds this mutex until its bookkeeping is done, so the hand-over cannot overtake
  // it. The callback may start on the parent while the lock is still held here, but it deletes the
  // worker only after the join, by which time this thread has released it.
  std::lock_guard<std::mutex> lock(w->mutex_);
  w->env()->SetImmediateThreadsafe(
      [w = std::unique_ptr<Worker>(w)](Environment* env) {
        // Balances the reference added by StartThread or Ref. It comes before the join, which
        // clears tid_ and so turns later Ref and Unref calls into no-ops.
        if (w->has_ref_) env->add_refs(-1);
        w->JoinThread();
        // The worker is deleted when the callback and `w` go.
      },
      CallbackFlags::kRefedCallback);
}

void Worker::Exit(ExitCode code, const char* error_code,
                  const char* error_message) {
  std::lock_guard<std::mutex> lock(mutex_);
  DebugPrint(this, "Worker %" PRIu64 " called Exit(%d, %s, %s)", thread_id(),
        static_cast<int>(code), error_code ? error_code : "null",
        error_message ? error_message : "null");
  // custom_error_ keeps the bare pointer, so callers must pass a string that outlives the worker,
  // such as a literal; the message is copied. A later call without an error code leaves an earlier
  // error in place, so a stop after an out-of-memory error does not hide it.
  if (error_code != nullptr) {
    custom_error_ = error_code;
    custom_error_str_ = error_message != nullptr ? error_message : "";
  }
  // Without an environment the code is not stored and exit_code_ keeps its value; a failure during
  // set-up is then told apart by its custom error.
  if (env_ != nullptr) {
    exit_code_ = code;
    Stop(env_);
  } else {
    stopped_ = true;
  }
}

void Worker::JoinThread() {
  // tid_ is reset after the join, so a second call returns here and the exit callback is not run
  // again.
  if (!tid_.has_value()) return;
  // Must not be called with mutex_ held: the ending thread still needs the lock, and the join
  // would never return. Once it returns, the fields below can be read without locking.
  CHECK_EQ(uv_thread_join(&tid_.value()), 0);
  tid_.reset();
  env()->remove_sub_worker_context(this);

  if (!env()->can_call_into_js()) return;
  v8::HandleScope handle_scope(env()->isolate());
  Context::Scope context_scope(env()->context());
  Isolate* isolate = env()->isolate();
  object()
      ->Set(env()->context(), env()->isolate_data()->message_port_string(),
            v8::Undefined(isolate))
      .Check();
  // The callback gets the exit code, the error code and the message. A plain stop passes null for
  // the last two, and an empty message also arrives as null.
  Local<Value> args[] = {
      v8::Integer::New(isolate, static_cast<int>(exit_code_)),
      custom_error_ != nullptr
          ? OneByteString(isolate, custom_error_).As<Value>()
          : v8::Null(isolate).As<Value>(),
      !custom_error_str_.empty()
          ? OneByteString(isolate, custom_error_str_.c_str()).As<Value>()
          : v8::Null(isolate).As<Value>(),
  };
  MakeCallback(env()->isolate_data()->onexit_string(), arraysize(args), args);
}

void Worker::StartThread(const v8::FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  Environment* env = w->env();
  // Held to the end of the method, so the new thread waits at its first use of the mutex until the
  // start is fully recorded.
  std::lock_guard<std::mutex> lock(w->mutex_);
  w->stopped_ = false;

  // A reference, so that the size in use is written back for CopyResourceLimits. A request of 0.1
  // MB is 104857.6 bytes, below the 196608 of the buffer, and is raised to 0.1875; with no request
  // the default of 4 is stored.
  double& stack_limit = w->resource_limits_[kStackSizeMb];
  if (stack_limit > 0) {
    if (stack_limit * kMB < kStackBufferSize) {
      stack_limit = kStackBufferSize / kMB;
      w->stack_size_ = kStackBufferSize;
    } else {
      w->stack_size_ = static_cast<size_t>(stack_limit * kMB);
    }
  } else {
    stack_limit = w->stack_size_ / kMB;
  }

  uv_thread_options_t thread_options;
  thread_options.flags = UV_THREAD_HAS_STACK_SIZE;
  thread_options.stack_size = w->stack_size_;
  w->tid_.emplace();
  int ret = uv_thread_create_ex(&w->tid_.value(), &thread_options,
                                Worker::ThreadEntry, w);
  if (ret == 0) {
    // The running thread owns the object until the join.
    w->ClearWeak();
    if (w->has_ref_) env->add_refs(1);
    env->add_sub_worker_context(w);
  } else {
    // Restores the state of a worker that was never started, as the destructor's checks demand.
    // The wrapper is still weak, so the object can be collected as usual.
    w->stopped_ = true;
    w->tid_.reset();
    char err_buf[128];
    snprintf(err_buf, sizeof(err_buf), "%s", uv::ErrorName(ret).c_str());
    v8::HandleScope handle_scope(env->isolate());
    THROW_ERR_WORKER_INIT_FAILED(env, "%s", err_buf);
  }
}

// Only requests the stop and returns without waiting; the join happens later, in the callback
// posted by ThreadEntry.
void Worker::StopThread(const v8::FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  DebugPrint(w, "Worker %" PRIu64 " is getting stopped by parent", w->thread_id());
  w->Exit(ExitCode::kGenericUserError);
}

void Worker::HasRef(const v8::FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  args.GetReturnValue().Set(w->has_ref_);
}

void Worker::Ref(const v8::FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  // Acts only on a change and while a thread exists, so repeated calls do not unbalance the
  // parent's count. Before the start or after the join, has_ref_ stays as it is.
  if (!w->has_ref_ && w->tid_.has_value()) {
    w->has_ref_ = true;
    w->env()->add_refs(1);
  }
}

void Worker::Unref(const v8::FunctionCallbackInfo<Value>& args) {
  Worker* w;
  ASSIGN_OR_RETURN_UNWRAP(&w, args.This());
  if (w->has_ref_ && w->tid_.has_value()) {
    w->has_ref_ = false;
    w->env()->add_refs(-1);
  }
}

}  // namespace worker
}  // namespace vorn
