// Microtasks: the engine's job queue, per-context queues and checkpoints.
//
// The engine hands every promise reaction job to our JS::JobQueue and never
// runs one by itself, so V8's explicit policy holds: jobs wait for a
// checkpoint. A job goes to the queue of the context its realm belongs to
// (a vm context may have its own), else to the isolate's default queue.
#include "services.h"

namespace v8::internal {

namespace {

// Holds an isolate's pending microtasks and runs them at checkpoints. Promise jobs come in through
// the engine's job queue interface and land in the queue chosen for the job's realm, while the
// embedder's functions and native callbacks are pushed on a queue directly. RunCheckpoint drains
// one queue from front to back, gives each task the async context captured when it was queued,
// then runs registry cleanups and completion callbacks. The collector finds tasks through the
// queue list in the isolate's service roots, so a queue must be on that list while it holds any.
// InstallJobQueue has to come first, because it creates the services and the default queue the
// rest relies on.
void TraceTask(JSTracer* trc, Microtask& task) {
  JS::TraceRoot(trc, &task.callable, "microtask");
  JS::TraceRoot(trc, &task.context_data, "microtask async context");
  JS::TraceRoot(trc, &task.promise, "microtask promise");
  JS::TraceRoot(trc, &task.async_stack, "microtask async stack");
}

// The object the engine calls to queue and run promise jobs. It stores no tasks: each call looks
// the target queue up through the isolate's services.
class EngineJobQueue final : public JS::JobQueue {
 public:
  explicit EngineJobQueue(IsolateImpl* isolate) : isolate_(isolate) {}

  JSObject* getIncumbentGlobal(JSContext* cx) override {
    return JS::CurrentGlobalOrNull(cx);
  }

  // Wraps the job in a task and appends it; nothing runs here. The realm is taken from the job
  // object rather than from cx, so a job made in one context while another is current still
  // reaches the queue of its own context.
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise,
                         JS::HandleObject job, JS::HandleObject allocation_site,
                         JS::HandleObject incumbent_global) override {
    MicrotaskQueueData* queue =
        QueueForRealm(isolate_, js::GetNonCCWObjectRealm(job));
    Microtask task;
    task.callable = JS::ObjectValue(*job);
    // The async context of the code that queued the job travels with it.
    task.context_data = ServicesOf(isolate_)->roots.get().continuation_data;
    // A job may come without a promise. RunTask calls the promise hooks only when this value is an
    // object.
    if (promise) task.promise = JS::ObjectValue(*promise);
    // The stack is kept only while async stacks are switched on, and only when the allocation site
    // really is a saved frame; otherwise RunTask sets no async parent.
    if (ServicesOf(isolate_)->async_stacks && allocation_site &&
        JS::IsUnwrappedSavedFrame(allocation_site))
      task.async_stack = JS::ObjectValue(*allocation_site);
    queue->tasks.push_back(task);
    return true;
  }

  // Drains the default queue only. Queues given to other contexts wait for a checkpoint of their
  // own.
  void runJobs(JSContext* cx) override {
    RunCheckpoint(isolate_, MicrotaskQueueData::Of(
                                ServicesOf(isolate_)->default_queue.get()));
  }

  // Looks at every registered queue, not just the default one that runJobs drains, so it can
  // answer false right after runJobs.
  bool empty() const override {
    for (MicrotaskQueueData* queue : ServicesOf(isolate_)->roots.get().queues)
      if (!queue->tasks.empty()) return false;
    return true;
  }

  // The returned object is the save: constructing it empties the default queue, and destroying it
  // puts the tasks back. Null means out of memory, already reported.
  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    auto* saved = js_new<SavedQueue>(
        MicrotaskQueueData::Of(ServicesOf(isolate_)->default_queue.get()));
    if (saved == nullptr) {
      JS_ReportOutOfMemory(cx);
      return nullptr;
    }
    return js::UniquePtr<SavedJobQueue>(saved);
  }

 private:
  // Saved contents of the default queue while a debugger runs its own jobs.
  class SavedQueue final : public SavedJobQueue {
   public:
    explicit SavedQueue(MicrotaskQueueData* queue) : queue_(queue) {
      // The saved tasks stay traced in a queue the roots know.
      holder_.isolate = queue_->isolate;
      // The swap leaves the default queue empty, so jobs the debugger queues are not mixed with
      // the saved ones.
      holder_.tasks.swap(queue_->tasks);
      IsolateServices* services = ServicesOf(queue_->isolate);
      // The roots now hold the address of a member, so this object must stay where it is until the
      // destructor takes the address out again.
      services->roots.get().queues.push_back(&holder_);
      // Saves can nest: each one remembers the save outside it, and the services point at the
      // innermost.
      outer_ = services->saved_queue_top;
      services->saved_queue_top = this;
    }
    // Undoes the constructor. With A and B saved and C queued since and not run, Keep makes the
    // holder A, B, C and the swap gives that order back to the queue. Once the holder is off the
    // roots its tasks are not traced, so no collection may happen before the swap.
    ~SavedQueue() override {
      IsolateServices* services = ServicesOf(queue_->isolate);
      services->saved_queue_top = outer_;
      std::erase(services->roots.get().queues, &holder_);
      // Jobs queued meanwhile that did not run (the debugger's runJobs does
      // nothing inside a running checkpoint) follow the saved ones instead
      // of being lost.
      Keep();
      queue_->tasks.swap(holder_.tasks);
    }

    // Moves the jobs queued since the save behind the saved ones.
    void Keep() {
      for (Microtask& task : queue_->tasks) holder_.tasks.push_back(task);
      queue_->tasks.clear();
    }

   private:
    MicrotaskQueueData* queue_;
    MicrotaskQueueData holder_;
    void* outer_ = nullptr;
  };

 public:
  // Moves the default queue's present jobs into the innermost save, so a later runJobs by the
  // debugger does not run them. Without a save in progress they stay where they are.
  static void KeepInTop(IsolateServices* services) {
    if (services->saved_queue_top != nullptr)
      static_cast<SavedQueue*>(services->saved_queue_top)->Keep();
  }

 private:

  IsolateImpl* isolate_;
};

// Creates a queue and registers it for tracing. The raw pointer is for MicrotaskQueueData::Wrap:
// both callers wrap it, and ~MicrotaskQueue later deletes it.
MicrotaskQueueData* NewQueueData(IsolateImpl* isolate,
                                 MicrotasksPolicy policy) {
  auto* data = new MicrotaskQueueData();
  data->isolate = isolate;
  data->policy = policy;
  ServicesOf(isolate)->roots.get().queues.push_back(data);
  return data;
}

// Runs as a teardown hook of the isolate. The engine is detached from the job queue first, because
// that object is owned by the services deleted below.
void TeardownServices(IsolateImpl* isolate, void*) {
  IsolateServices* services = isolate->services;
  if (services == nullptr) return;
  JS::SetJobQueue(isolate->cx, nullptr);
  // Queues owned by the embedder may outlive the isolate: cut them loose.
  for (MicrotaskQueueData* queue : services->roots.get().queues) {
    queue->tasks.clear();
    // A null isolate marks a dead queue: RunCheckpoint returns at once for it, and ~MicrotaskQueue
    // skips the roots, which no longer exist by then.
    queue->isolate = nullptr;
  }
  services->roots.get().queues.clear();
  services->default_queue.reset();
  DestroyPromiseObserver(services);
  delete services;
  isolate->services = nullptr;
}

// Calls the embedder's isolate-wide hook, if set. An exception it leaves is reported here, so it
// cannot leak into the job that follows.
void CallNativePromiseHook(IsolateImpl* isolate, PromiseHookType type,
                           JS::HandleValue promise) {
  PromiseHook hook = ServicesOf(isolate)->promise_hook;
  if (hook == nullptr) return;
  HandleScope scope(ApiOf(isolate));
  NativeCallbackScope callback(isolate);
  hook(type, NewLocal<Promise>(isolate, promise),
       NewLocal<Value>(isolate, JS::UndefinedValue()));
  if (JS_IsExceptionPending(isolate->cx)) ReportMicrotaskException(isolate);
}

// Runs one task in its realm with its async context. False when execution
// is being terminated.
bool RunTask(IsolateImpl* isolate, JS::HandleValue callable,
             JS::HandleValue context_data, JS::HandleValue promise,
             JS::HandleValue async_stack, MicrotaskCallback native,
             void* native_data) {
  JSContext* cx = isolate->cx;
  IsolateServices* services = ServicesOf(isolate);
  // The running code has an async context of its own. It is swapped for the task's and put back at
  // the end, so a task cannot change what the code around the checkpoint sees.
  JS::RootedValue saved_data(cx, services->roots.get().continuation_data);
  services->roots.get().continuation_data = context_data;

  bool terminated = false;
  if (native != nullptr) {
    AnyRealmScope realm(isolate);
    native(native_data);
    if (JS_IsExceptionPending(cx)) ReportMicrotaskException(isolate);
  } else {
    JS::RootedObject target(cx, &callable.toObject());
    // The job runs in the realm of its own function, and the context hooks below are read from
    // that same realm.
    JSAutoRealm realm(cx, target);
    ContextData* context = static_cast<ContextData*>(
        JS::GetRealmPrivate(js::GetNonCCWObjectRealm(target)));
    bool hooks = context != nullptr && promise.isObject();
    // Rooted and restored, since this job may be running while another is still marked as running
    // further out.
    JS::RootedValue outer_promise(cx, services->roots.get().running_promise);
    services->roots.get().running_promise = promise;
    if (hooks) {
      // The before hooks go native first, then the context's own; the after hooks below run in the
      // opposite order, so the pairs nest.
      CallNativePromiseHook(isolate, PromiseHookType::kBefore, promise);
      CallPromiseHook(isolate, context->promise_hooks[1].get(), promise);
    }
    JS::RootedValue result(cx);
    JS::RootedObject parent(cx, async_stack.isObject() ? &async_stack.toObject() : nullptr);
    // Filled only when there is a parent stack. It must live across the call, because it applies
    // to calls made while it exists.
    mozilla::Maybe<JS::AutoSetAsyncStackForNewCalls> async_parent;
    if (parent)
      async_parent.emplace(cx, parent, "promise",
                           JS::AutoSetAsyncStackForNewCalls::AsyncCallKind::EXPLICIT);
    if (!JS::Call(cx, JS::UndefinedHandleValue, callable,
                  JS::HandleValueArray::empty(), &result)) {
      // A failed call with no exception pending means execution was stopped rather than that the
      // job threw. A thrown exception is reported and the queue goes on.
      if (JS_IsExceptionPending(cx)) {
        ReportMicrotaskException(isolate);
      } else {
        terminated = true;
      }
    }
    if (hooks && !terminated) {
      CallPromiseHook(isolate, context->promise_hooks[2].get(), promise);
      CallNativePromiseHook(isolate, PromiseHookType::kAfter, promise);
    }
    // The task may have torn the services down. The pointers are compared before use, so a deleted
    // object is not touched.
    if (services == isolate->services)
      services->roots.get().running_promise = outer_promise;
  }

  if (services == isolate->services)
    services->roots.get().continuation_data = saved_data;
  return !terminated && !IsTerminating(isolate);
}

}  // namespace

void MicrotaskQueueData::trace(JSTracer* trc) {
  for (Microtask& task : tasks) TraceTask(trc, task);
}

// Every registered queue is traced through this one place, the holders of saved debugger queues
// included.
void ServicesRoots::trace(JSTracer* trc) {
  JS::TraceRoot(trc, &continuation_data,
                "continuation-preserved embedder data");
  JS::TraceRoot(trc, &running_promise, "running promise job");
  JS::TraceRoot(trc, &detach_keys, "array buffer detach keys");
  for (JSFunction*& cleanup : pending_cleanups)
    JS::TraceRoot(trc, &cleanup, "registry cleanup");
  for (JSObject*& global : pending_cleanup_globals)
    JS::TraceRoot(trc, &global, "registry cleanup global");
  for (MicrotaskQueueData* queue : queues) queue->trace(trc);
}

void TraceContextServices(ContextData* data, JSTracer* trc) {
  for (auto& hook : data->promise_hooks)
    JS::TraceEdge(trc, &hook, "promise hook");
  JS::TraceEdge(trc, &data->extras_binding, "extras binding object");
}

// Calls one of a context's script hooks; a hook that is not an object counts as unset. Exceptions
// are reported rather than passed on, so a hook cannot make the job itself fail.
void CallPromiseHook(IsolateImpl* isolate, const JS::Value& hook,
                     JS::HandleValue promise, JS::HandleValue parent) {
  if (!hook.isObject()) return;
  JSContext* cx = isolate->cx;
  JS::RootedValue function(cx, hook);
  JS::RootedValue result(cx);
  JS::RootedValueArray<2> args(cx);
  args[0].set(promise);
  args[1].set(parent);
  if (!JS::Call(cx, JS::UndefinedHandleValue, function, args, &result) &&
      JS_IsExceptionPending(cx)) {
    ReportMicrotaskException(isolate);
  }
}

void KeepJobsQueuedInDebuggerHook(IsolateImpl* isolate) {
  EngineJobQueue::KeepInTop(ServicesOf(isolate));
}

// If ReportIfNoTryCatch answers false, the exception is dropped, so that the next task does not
// start with one pending.
void ReportMicrotaskException(IsolateImpl* isolate) {
  if (!ReportIfNoTryCatch(ApiOf(isolate)))
    JS_ClearPendingException(isolate->cx);
}

// A realm without context data, or whose context has no queue set, falls back to the default
// queue.
MicrotaskQueueData* QueueForRealm(IsolateImpl* isolate, JS::Realm* realm) {
  auto* context = static_cast<ContextData*>(JS::GetRealmPrivate(realm));
  if (context != nullptr && context->microtask_queue != nullptr)
    return MicrotaskQueueData::Of(context->microtask_queue);
  return MicrotaskQueueData::Of(ServicesOf(isolate)->default_queue.get());
}

// Drains the queue unless it is dead, already running or held by an open run scope. A nested call
// returns at once, and the outer loop picks up whatever was queued.
void RunCheckpoint(IsolateImpl* isolate, MicrotaskQueueData* queue) {
  if (queue == nullptr || queue->isolate == nullptr) return;
  if (queue->running || queue->scope_depth > 0) return;
  JSContext* cx = isolate->cx;
  queue->running = true;
  // A checkpoint is an entry point of its own, even when a native callback
  // takes it: TryCatches further out do not see the jobs' exceptions, which
  // go to the message listeners.
  TryCatch* outer_try_catch = isolate->try_catch_top;
  int outer_callback_depth = isolate->callback_depth;
  isolate->try_catch_top = nullptr;
  isolate->callback_depth = 0;
  {
    JS::RootedValue callable(cx), context_data(cx), promise(cx), async_stack(cx);
    // Tested afresh for each task, so jobs queued by a job run within the same checkpoint.
    while (!queue->tasks.empty()) {
      Microtask& front = queue->tasks.front();
      // The task is copied into rooted values before it is popped: running it may push to the
      // queue or collect, and the popped entry is no longer traced.
      callable = front.callable;
      context_data = front.context_data;
      promise = front.promise;
      async_stack = front.async_stack;
      MicrotaskCallback native = front.native;
      void* native_data = front.native_data;
      queue->tasks.pop_front();
      if (!RunTask(isolate, callable, context_data, promise, async_stack,
                   native, native_data)) {
        // Termination drops the rest of the queue, as V8 does.
        queue->tasks.clear();
        break;
      }
    }
  }
  // Cleared before the cleanups and completion callbacks, so that they can take a checkpoint on
  // this queue themselves.
  queue->running = false;
  // WeakRef targets read during this turn may now be collected.
  JS::ClearKeptObjects(cx);
  RunPendingCleanups(isolate);
  isolate->try_catch_top = outer_try_catch;
  isolate->callback_depth = outer_callback_depth;
  // Iterates over a copy, because a callback may add or remove callbacks.
  auto callbacks = queue->completed_callbacks;
  for (auto& [callback, data] : callbacks) callback(ApiOf(isolate), data);
}

// Order matters: the services must be on the isolate before NewQueueData, which registers the
// queue in their roots.
void InstallJobQueue(IsolateImpl* isolate) {
  JSContext* cx = isolate->cx;
  auto* services = new IsolateServices(cx);
  isolate->services = services;
  services->default_queue = MicrotaskQueueData::Wrap(
      NewQueueData(isolate, MicrotasksPolicy::kExplicit));
  services->job_queue = std::make_unique<EngineJobQueue>(isolate);
  JS::SetJobQueue(cx, services->job_queue.get());
  JS::SetPromiseRejectionTrackerCallback(cx, OnPromiseRejection, isolate);
  JS_AddInterruptCallback(cx, OnInterrupt);
  InstallHeapHooks(isolate);
  InstallModuleHooks(isolate);
  // Lets import() take its options argument in every script and module.
  JS::ContextOptionsRef(cx).setImportAssertions(true);
  InstallWasmStreaming(isolate);
  InstallDispatch(isolate);
  isolate->teardown_hooks.emplace_back(TeardownServices, nullptr);
}

}  // namespace v8::internal

namespace v8 {

using internal::ImplOf;
using internal::MicrotaskQueueData;
using internal::ServicesOf;

std::unique_ptr<MicrotaskQueue> MicrotaskQueue::New(Isolate* isolate,
                                                    MicrotasksPolicy policy) {
  return MicrotaskQueueData::Wrap(
      internal::NewQueueData(ImplOf(isolate), policy));
}

// Leaves the roots before freeing the data, or the next collection would trace freed memory.
// Teardown clears the isolate pointer, and then there is no list to leave.
MicrotaskQueue::~MicrotaskQueue() {
  if (data_->isolate != nullptr && data_->isolate->services != nullptr)
    std::erase(ServicesOf(data_->isolate)->roots.get().queues, data_);
  delete data_;
}

// Captures the async context just as promise jobs do. The task carries no promise, so RunTask
// calls no promise hooks for it.
void MicrotaskQueue::EnqueueMicrotask(Isolate* isolate,
                                      Local<Function> microtask) {
  internal::Microtask task;
  task.callable = internal::ValueOf(microtask);
  task.context_data = ServicesOf(isolate)->roots.get().continuation_data;
  data_->tasks.push_back(task);
}

void MicrotaskQueue::EnqueueMicrotask(Isolate* isolate,
                                      MicrotaskCallback callback, void* data) {
  internal::Microtask task;
  // A native callback selects the other branch of RunTask, where no function is called and no
  // hooks run.
  task.native = callback;
  task.native_data = data;
  task.context_data = ServicesOf(isolate)->roots.get().continuation_data;
  data_->tasks.push_back(task);
}

void MicrotaskQueue::AddMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  // The same callback with the same data is kept once; with different data it counts as another
  // entry.
  for (auto& entry : data_->completed_callbacks)
    if (entry.first == callback && entry.second == data) return;
  data_->completed_callbacks.emplace_back(callback, data);
}

void MicrotaskQueue::RemoveMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  std::erase(data_->completed_callbacks, std::make_pair(callback, data));
}

void MicrotaskQueue::PerformCheckpoint(Isolate* isolate) {
  internal::RunCheckpoint(ImplOf(isolate), data_);
}

bool MicrotaskQueue::IsRunningMicrotasks() const { return data_->running; }

int MicrotaskQueue::GetMicrotasksScopeDepth() const {
  return data_->scope_depth;
}

size_t MicrotaskQueue::size() const { return data_->tasks.size(); }

// --- MicrotasksScope
// -----------------------------------------------------------

namespace {
MicrotaskQueue* QueueOf(Local<Context> context) {
  MicrotaskQueue* queue = internal::ContextDataOf(context)->microtask_queue;
  if (queue != nullptr) return queue;
  return ServicesOf(internal::ContextDataOf(context)->isolate)
      ->default_queue.get();
}
}  // namespace

MicrotasksScope::MicrotasksScope(Local<Context> context, Type type)
    : MicrotasksScope(ApiOf(internal::ContextDataOf(context)->isolate),
                      QueueOf(context), type) {}

// A null queue means the isolate's default. Only kRunMicrotasks scopes raise the depth, and while
// it is above zero RunCheckpoint does nothing for this queue.
MicrotasksScope::MicrotasksScope(Isolate* isolate,
                                 MicrotaskQueue* microtask_queue, Type type)
    : isolate_(isolate),
      queue_(microtask_queue != nullptr
                 ? microtask_queue
                 : ServicesOf(isolate)->default_queue.get()),
      run_(type == kRunMicrotasks) {
  if (run_) ++MicrotaskQueueData::Of(queue_)->scope_depth;
}

// Only the outermost run scope can trigger a checkpoint: with two nested scopes the inner one
// takes the depth from 2 to 1 and the outer one from 1 to 0. The queue's policy must be kScoped as
// well.
MicrotasksScope::~MicrotasksScope() {
  if (!run_) return;
  MicrotaskQueueData* data = MicrotaskQueueData::Of(queue_);
  if (--data->scope_depth == 0 && data->policy == MicrotasksPolicy::kScoped)
    internal::RunCheckpoint(ImplOf(isolate_), data);
}

void MicrotasksScope::PerformCheckpoint(Isolate* isolate) {
  isolate->PerformMicrotaskCheckpoint();
}

int MicrotasksScope::GetCurrentDepth(Isolate* isolate) {
  return MicrotaskQueueData::Of(ServicesOf(isolate)->default_queue.get())
      ->scope_depth;
}

bool MicrotasksScope::IsRunningMicrotasks(Isolate* isolate) {
  return MicrotaskQueueData::Of(ServicesOf(isolate)->default_queue.get())
      ->running;
}

// --- Isolate and Context
// ---------------------------------------------------------

void Isolate::PerformMicrotaskCheckpoint() {
  internal::RunCheckpoint(
      ImplOf(this),
      MicrotaskQueueData::Of(ServicesOf(this)->default_queue.get()));
}

void Isolate::EnqueueMicrotask(Local<Function> microtask) {
  ServicesOf(this)->default_queue->EnqueueMicrotask(this, microtask);
}

void Isolate::EnqueueMicrotask(MicrotaskCallback callback, void* data) {
  ServicesOf(this)->default_queue->EnqueueMicrotask(this, callback, data);
}

void Isolate::AddMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  ServicesOf(this)->default_queue->AddMicrotasksCompletedCallback(callback,
                                                                  data);
}

void Isolate::RemoveMicrotasksCompletedCallback(
    MicrotasksCompletedCallbackWithData callback, void* data) {
  ServicesOf(this)->default_queue->RemoveMicrotasksCompletedCallback(callback,
                                                                     data);
}

// Stored twice: the services' copy answers GetMicrotasksPolicy, while the queue's copy is the one
// scopes test when they close.
void Isolate::SetMicrotasksPolicy(MicrotasksPolicy policy) {
  ServicesOf(this)->policy = policy;
  MicrotaskQueueData::Of(ServicesOf(this)->default_queue.get())->policy =
      policy;
}

MicrotasksPolicy Isolate::GetMicrotasksPolicy() const {
  return ServicesOf(const_cast<Isolate*>(this))->policy;
}

MicrotaskQueue* Context::GetMicrotaskQueue() {
  internal::ContextData* data =
      internal::ContextDataOf(internal::ObjectOf(this));
  if (data->microtask_queue != nullptr) return data->microtask_queue;
  return ServicesOf(data->isolate)->default_queue.get();
}

// Affects jobs queued from now on; tasks already in the former queue stay there. The context keeps
// a bare pointer, so the queue must outlive its use, and null goes back to the default queue.
void Context::SetMicrotaskQueue(MicrotaskQueue* queue) {
  internal::ContextDataOf(internal::ObjectOf(this))->microtask_queue = queue;
}

}  // namespace v8
