// Script contexts of the `vm` module. The engine cannot give a context a
// global object whose every access is intercepted, so a context here has
// an ordinary global object, and the vm module keeps it and the sandbox in
// step (forwarding accessors on the global for the sandbox's properties,
// made when the global lacks a name the sandbox has, new globals copied to
// the sandbox after each run). The native side owns
// the context and finds it again from the sandbox.
#include <memory>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "v8-global-watch.h"
#include "vorn.h"
#include "vorn_contextify_context.h"
#include "vorn_errors.h"
#include "vorn_realm.h"

namespace vorn {

// Creates `vm` script contexts on request and finds them again from the object a script holds.
// MakeContext builds the engine context, a ContextifyContext that owns it and a wrapper object,
// and stores the wrapper under a private symbol on the sandbox, or on the new global when there is
// no sandbox. ContextFromValue and RunMicrotaskCheckpoint follow that symbol back to the native
// object. When a watch is asked for, an added global queues a microtask that calls a function in
// the main context. The destructor undoes the watch, the embedder pointer and the environment's
// assignment.
v8::Local<v8::Context> NewContext(v8::Isolate* isolate,
                                  v8::Local<v8::ObjectTemplate> object_template);

namespace contextify {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MicrotaskQueue;
using v8::Object;
using v8::String;
using v8::Value;

// The wrapper is held weakly, so the native object lasts while something, such as the private
// property MakeContext sets, keeps the wrapper reachable. `queue` may be null; the context then
// uses the isolate's default queue.
ContextifyContext::ContextifyContext(Environment* env, Local<Object> wrapper,
                                     Local<Context> context,
                                     std::unique_ptr<MicrotaskQueue> queue)
    : BaseObject(env, wrapper),
      context_(env->isolate(), context),
      microtask_queue_(std::move(queue)) {
  MakeWeak();
}

ContextifyContext::~ContextifyContext() {
  Isolate* isolate = env()->isolate();
  HandleScope scope(isolate);
  Local<Context> context = context_.Get(isolate);
  if (!context.IsEmpty()) {
    // The watch and the embedder slot both hold this object's raw pointer. They are cleared first
    // because the engine's context can outlive this object through other handles, such as a
    // function created inside it.
    v8::GlobalWatch::Clear(context);
    context->SetAlignedPointerInEmbedderData(
        ContextEmbedderIndex::kContextifyContext, nullptr);
    env()->UnassignFromContext(context);
  }
}

void ContextifyContext::WatchGlobal(Local<v8::Function> on_global_added,
                                    Local<v8::Function> resolver) {
  on_global_added_.Reset(env()->isolate(), on_global_added);
  v8::GlobalWatch::Watch(context(), OnGlobalAdded, this);
  if (!resolver.IsEmpty()) v8::GlobalWatch::SetResolver(context(), resolver);
}

// While the engine adds the property: only queue the call. The microtask
// holds the context's native side until it has run.
void ContextifyContext::OnGlobalAdded(Isolate* isolate, void* data) {
  auto* self = static_cast<ContextifyContext*>(data);
  // One queued call serves a whole batch: when a run adds three globals before microtasks run, the
  // second and third find the flag set and return.
  if (self->global_added_pending_) return;
  self->global_added_pending_ = true;
  // A microtask takes one raw pointer, so the holder goes on the heap and RunGlobalAdded deletes
  // it. The call joins the isolate's default queue, not the context's own.
  isolate->EnqueueMicrotask(RunGlobalAdded, new BaseObjectPtr<ContextifyContext>(self));
}

void ContextifyContext::RunGlobalAdded(void* data) {
  std::unique_ptr<BaseObjectPtr<ContextifyContext>> holder(
      static_cast<BaseObjectPtr<ContextifyContext>*>(data));
  ContextifyContext* self = holder->get();
  // Cleared before the call, so a global added while the callback runs queues a further call
  // instead of being missed.
  self->global_added_pending_ = false;
  Environment* env = self->env();
  if (!env->can_call_into_js() || self->on_global_added_.IsEmpty()) return;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Context::Scope context_scope(env->context());
  // An exception is the microtask's, reported as any other.
  v8::MaybeLocal<v8::Value> ignored = self->on_global_added_.Get(isolate)->Call(
      env->context(), v8::Undefined(isolate), 0, nullptr);
  static_cast<void>(ignored);
}

Local<Context> ContextifyContext::context() const {
  return context_.Get(env()->isolate());
}

ContextifyContext* ContextifyContext::ContextFromContextifiedSandbox(
    Environment* env, Local<Object> sandbox) {
  // An object without the private property yields undefined, not an exception, and the IsObject
  // test turns that into null.
  Local<Value> wrapper;
  if (!sandbox
           ->GetPrivate(env->context(),
                        env->isolate_data()->contextify_context_private_symbol())
           .ToLocal(&wrapper) ||
      !wrapper->IsObject()) {
    return nullptr;
  }
  return BaseObject::FromJSObject<ContextifyContext>(wrapper.As<Object>());
}

namespace {

// makeContext(sandbox | undefined, name, allowStrings, allowWasm,
//             ownMicrotaskQueue, hostDefinedOptionId[, onGlobalAdded
//             [, resolveGlobal]])
//   -> the new global
void MakeContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  THROW_IF_ARG_FAILS(args.GetIsolate(),
                     args.Length() >= 6 && args.Length() <= 8);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject() || args[0]->IsUndefined());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[1]->IsString());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[2]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[3]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[4]->IsBoolean());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[5]->IsSymbol());
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[6]->IsUndefined() || args[6]->IsFunction());
  // A resolver alone is refused, because WatchGlobal, which installs it, runs just when args[6] is
  // a function. Arguments beyond the given length read as undefined, so a call with six passes.
  THROW_IF_ARG_FAILS(args.GetIsolate(),
                     args[7]->IsUndefined() ||
                         (args[6]->IsFunction() && args[7]->IsFunction()));

  std::unique_ptr<MicrotaskQueue> queue;
  if (args[4]->IsTrue()) {
    // With the explicit policy, promise jobs of this context wait until a checkpoint is performed
    // on this queue, as RunMicrotaskCheckpoint does.
    queue = MicrotaskQueue::New(isolate, v8::MicrotasksPolicy::kExplicit);
  }
  // A sandbox's context reports new globals, to copy them to the sandbox.
  const bool watch = args[6]->IsFunction();
  Local<Context> context =
      watch ? v8::GlobalWatch::NewContext(isolate, queue.get())
            : Context::New(isolate, nullptr, v8::MaybeLocal<v8::ObjectTemplate>(),
                           v8::MaybeLocal<Value>(), v8::DeserializeInternalFieldsCallback(),
                           queue.get());
  if (context.IsEmpty() || InitializeContext(context).IsNothing()) {
    THROW_ERR_INVALID_STATE(isolate, "Could not create a script context");
    return;
  }
  ContextInfo info;
  info.name = Utf8Value(isolate, args[1]).ToString();
  env->AssignToContext(context, nullptr, info);
  context->SetEmbedderData(ContextEmbedderIndex::kAllowCodeGenerationFromStrings,
                           args[2]);
  context->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                           args[3]);
  context->AllowCodeGenerationFromStrings(args[2]->IsTrue());

  Local<Object> wrapper;
  if (!BaseObject::MakeLazilyInitializedJSTemplate(env)
           ->InstanceTemplate()
           ->NewInstance(env->context())
           .ToLocal(&wrapper)) {
    return;
  }
  // The native object now owns the context and the queue, and is itself tied to the wrapper, so
  // the early returns below need no delete.
  auto* native = new ContextifyContext(env, wrapper, context, std::move(queue));
  context->SetAlignedPointerInEmbedderData(
      ContextEmbedderIndex::kContextifyContext, native);
  if (watch) {
    native->WatchGlobal(args[6].As<v8::Function>(),
                        args[7]->IsFunction() ? args[7].As<v8::Function>()
                                              : Local<v8::Function>());
  }

  Local<Object> global = context->Global();
  // Without a sandbox the global is its own key: makeContext(undefined, ...) returns a global that
  // ContextFromValue accepts, while a given sandbox object is marked instead.
  Local<Object> key_holder = args[0]->IsObject() ? args[0].As<Object>() : global;
  IsolateData* data = env->isolate_data();
  if (key_holder
          ->SetPrivate(env->context(), data->contextify_context_private_symbol(),
                       wrapper)
          .IsNothing() ||
      global->SetPrivate(context, data->host_defined_option_symbol(), args[5])
          .IsNothing()) {
    return;
  }
  // The global already carries the option symbol, so this second write is needed just when the
  // sandbox is a separate object.
  if (args[0]->IsObject() &&
      key_holder->SetPrivate(env->context(), data->host_defined_option_symbol(),
                             args[5])
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(global);
}

// microtaskQueueCheckpoint(contextifiedObject): runs the context's own
// queue, when it has one.
void RunMicrotaskCheckpoint(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(args.GetIsolate(), args[0]->IsObject());
  ContextifyContext* native =
      ContextifyContext::ContextFromContextifiedSandbox(env, args[0].As<Object>());
  // An object that is not contextified and a context without its own queue are both passed over
  // silently; the default queue is not run from here.
  if (native == nullptr || native->microtask_queue() == nullptr) return;
  native->microtask_queue()->PerformCheckpoint(args.GetIsolate());
}

}  // namespace

Local<Context> ContextFromValue(Environment* env, Local<Value> value) {
  if (!value->IsObject()) return env->context();
  ContextifyContext* native =
      ContextifyContext::ContextFromContextifiedSandbox(env, value.As<Object>());
  // The empty handle keeps an object that was not contextified apart from a request for the main
  // context, so callers must test it before use.
  return native == nullptr ? Local<Context>() : native->context();
}

void CreateContextPerIsolateProperties(IsolateData* isolate_data,
                                       Local<v8::ObjectTemplate> target) {
  Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "makeContext", MakeContext);
  SetMethod(isolate, target, "microtaskQueueCheckpoint", RunMicrotaskCheckpoint);
}

}  // namespace contextify
}  // namespace vorn
