// The add-on environment: creation, the call protocol, references and
// finalizers, and the registration of add-on modules.
#include <cstring>

#include "vopi/vopi_internal.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_process_events.h"
#include "vorn_url.h"

using v8::Context;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Indexed directly by status code in vopi_get_last_error_info, so the order must follow the status
// enum exactly. Entry 0 is null because success has no message.
const char* const error_messages[] = {
    nullptr,
    "Invalid argument",
    "An object was expected",
    "A string was expected",
    "A string or symbol was expected",
    "A function was expected",
    "A number was expected",
    "A boolean was expected",
    "An array was expected",
    "Unknown failure",
    "An exception is pending",
    "The async work item was cancelled",
    "vopi_escape_handle already called on scope",
    "Invalid handle scope usage",
    "Invalid callback scope usage",
    "Thread-safe function queue is full",
    "Thread-safe function handle is closing",
    "A bigint was expected",
    "A date was expected",
    "An arraybuffer was expected",
    "A detachable arraybuffer was expected",
    "Main thread would deadlock",
    "External buffers are not allowed",
    "Cannot run JavaScript",
};
// Catches a missing or surplus message but not two swapped ones. A status added after
// vopi_cannot_run_js needs a new message, and both this bound and the CHECK_LE in
// vopi_get_last_error_info must move to it.
static_assert(sizeof(error_messages) / sizeof(error_messages[0]) ==
              vopi_cannot_run_js + 1);

void UnrefEnvHook(void* arg) { static_cast<vopi_env>(arg)->Unref(); }

}  // namespace

void vopi_gc_access_violation() {
  vorn::OnFatalError(
      nullptr,
      "Finalizer is calling a function that may affect GC state.\n"
      "The finalizers are run directly from GC and must not affect GC "
      "state.\n"
      "Use `vorn_api_post_finalizer` from inside of the finalizer to work "
      "around this issue.\n"
      "It schedules the call as a new task in the event loop.");
}

vopi_env__::vopi_env__(Local<Context> context, int32_t version,
                       std::string file)
    : isolate(context->GetIsolate()),
      context_persistent(context->GetIsolate(), context),
      module_api_version(version),
      filename(std::move(file)),
      runtime_env(vorn::Environment::GetCurrent(context)) {
  // GetCurrent can return null for a context that has no runtime environment, and the hook
  // registration below dereferences the pointer.
  CHECK_NOT_NULL(runtime_env);
  runtime_env->AddCleanupHook(UnrefEnvHook, this);
}

vopi_env__::~vopi_env__() {
  // Hands the outstanding balance back to V8, which would otherwise keep counting this memory when
  // it decides how soon to collect.
  if (external_memory != 0)
    isolate->AdjustAmountOfExternalAllocatedMemory(-external_memory);
}

bool vopi_env__::can_call_into_js() const {
  return runtime_env->can_call_into_js();
}

void vopi_env__::DeleteMe() {
  // Set before any finalizer runs, so that EnqueueFinalizer stops scheduling immediates that would
  // capture an environment about to be deleted.
  deleting = true;
  DrainFinalizerQueue();
  // Trackers with finalizers go before plain references, because a user finalizer may itself
  // delete plain references the add-on holds. In the opposite order it would be handed references
  // that are already finalized.
  v8impl::RefTracker::FinalizeAll(&finalizing_references);
  v8impl::RefTracker::FinalizeAll(&references);
  delete this;
}

void vopi_env__::RethrowPending(vopi_env env, Local<Value> value) {
  if (env->isolate->IsExecutionTerminating() || !env->can_call_into_js())
    return;
  env->isolate->ThrowException(value);
}

void vopi_env__::TriggerFatalException(Local<Value> value) {
  Local<v8::Message> message = v8::Exception::CreateMessage(isolate, value);
  vorn::errors::TriggerUncaughtException(isolate, value, message, false);
}

// Decides what happens to an exception nobody caught. With version 9, enforce false and the option
// off, the add-on only gets the deprecation warning and the exception is dropped; version 10,
// enforce or the option each make it fatal. Nothing is reported once JavaScript can no longer run.
void vopi_env__::HandleUncaught(bool enforce, Local<Value> value) {
  if (isolate->IsExecutionTerminating() || !can_call_into_js()) return;
  if (module_api_version > 9 || enforce ||
      runtime_env->options()->force_vorn_api_uncaught_exceptions_policy) {
    TriggerFatalException(value);
    return;
  }
  vorn::ProcessEmitDeprecationWarning(
      runtime_env,
      "Uncaught Vorn-API callback exception detected, please run vorn with "
      "option --force-vorn-api-uncaught-exceptions-policy=true to handle "
      "those exceptions properly.",
      "DEP0168");
}

void vopi_env__::CallFinalizer(vopi_finalize cb, void* data, void* hint,
                               bool enforce) {
  // Finalizers may start from an immediate or from teardown, where no handle scope or entered
  // context can be assumed, so both are opened here.
  HandleScope scope(isolate);
  Context::Scope context_scope(context());
  CallbackIntoModule(enforce,
                     [&](vopi_env env) { cb(env, data, hint); });
}

// Experimental add-ons run the finalizer inside the collection, with in_gc_finalizer marking that
// state. For other versions it is queued, since their finalizers may call into JavaScript, which
// is not allowed during a collection.
void vopi_env__::InvokeFinalizerFromGC(v8impl::RefTracker* tracker) {
  if (module_api_version == VOPI_VERSION_EXPERIMENTAL) {
    // Restoring the saved value rather than writing false keeps the flag set for an outer
    // finalizer if calls nest.
    bool saved = in_gc_finalizer;
    in_gc_finalizer = true;
    tracker->Finalize();
    in_gc_finalizer = saved;
  } else {
    EnqueueFinalizer(tracker);
  }
}

// Keeps at most one immediate outstanding. If one collection queues three trackers, the first
// schedules the drain, the other two are only inserted, and a single drain runs all three.
void vopi_env__::EnqueueFinalizer(v8impl::RefTracker* tracker) {
  pending_finalizers.insert(tracker);
  if (drain_scheduled || deleting) return;
  drain_scheduled = true;
  // Holds the environment alive until the immediate has run; the matching Unref is the last step
  // of the callback because it may drop the final reference, after which members must not be
  // touched.
  Ref();
  runtime_env->SetImmediate([this](vorn::Environment*) {
    drain_scheduled = false;
    DrainFinalizerQueue();
    Unref();
  });
}

void vopi_env__::DrainFinalizerQueue() {
  // Takes the first entry afresh on each pass, because a finalizer can add entries or, by
  // destroying other trackers, remove them, which would invalidate a held iterator. The entry is
  // erased before Finalize, which may delete the tracker.
  while (!pending_finalizers.empty()) {
    v8impl::RefTracker* tracker = *pending_finalizers.begin();
    pending_finalizers.erase(pending_finalizers.begin());
    tracker->Finalize();
  }
}

namespace v8impl {

// Copies the fields and resets them before the call, so the callback cannot run twice and may
// destroy this object while it runs. Without an environment the callback is invoked directly, with
// no scopes opened.
void Finalizer::CallFinalizer() {
  vopi_finalize cb = cb_;
  void* data = data_;
  void* hint = hint_;
  ResetFinalizer();
  if (cb == nullptr) return;
  if (env_ != nullptr) {
    env_->CallFinalizer(cb, data, hint);
  } else {
    cb(nullptr, data, hint);
  }
}

// Only objects and symbols can be held weakly. Any other value with an initial count of 0, such as
// a number, is released by SetWeak right here, and Get then returns an empty handle.
Reference::Reference(vopi_env env, Local<Value> value, uint32_t initial,
                     Ownership ownership)
    : env_(env),
      refcount_(initial),
      ownership_(ownership),
      can_be_weak_(!value.IsEmpty() &&
                   (value->IsObject() || value->IsSymbol())) {
  if (!value.IsEmpty()) persistent_.Reset(env->isolate, value);
  if (refcount_ == 0) SetWeak();
  env->TrackHandle(this, VopiHandleKind::kReference);
}

Reference::~Reference() {
  env_->ForgetHandle(this);
  persistent_.Reset();
  Unlink();
}

Reference* Reference::New(vopi_env env, Local<Value> value, uint32_t initial,
                          Ownership ownership) {
  Reference* ref = new Reference(env, value, initial, ownership);
  // The list chosen here sets the teardown order: DeleteMe handles this one after
  // finalizing_references.
  ref->Link(&env->references);
  return ref;
}

// Returns 0 without counting once the value is gone, so callers can tell that the reference is
// dead. Going from 0 to 1 makes a weak handle strong again.
uint32_t Reference::Ref() {
  if (persistent_.IsEmpty()) return 0;
  if (++refcount_ == 1 && can_be_weak_) persistent_.ClearWeak();
  return refcount_;
}

// A count already at 0 stays there instead of wrapping around. Dropping from 1 to 0 makes an
// object or symbol collectable, but releases other values at once, after which Ref cannot bring
// them back.
uint32_t Reference::Unref() {
  if (persistent_.IsEmpty() || refcount_ == 0) return 0;
  if (--refcount_ == 0) SetWeak();
  return refcount_;
}

// The result is empty after the value was collected or released, so callers must check it before
// use.
Local<Value> Reference::Get(vopi_env env) {
  if (persistent_.IsEmpty()) return Local<Value>();
  return persistent_.Get(env->isolate);
}

void Reference::SetWeak() {
  if (can_be_weak_) {
    // V8 keeps the raw pointer to this reference until the callback fires or the handle is reset,
    // which the destructor does.
    persistent_.SetWeak(this, WeakCallback, v8::WeakCallbackType::kParameter);
  } else {
    persistent_.Reset();
  }
}

void Reference::WeakCallback(const v8::WeakCallbackInfo<Reference>& info) {
  Reference* ref = info.GetParameter();
  // V8 requires the handle to be reset inside the weak callback. The virtual call after it decides
  // whether finalizing happens now or through the environment's queue.
  ref->persistent_.Reset();
  ref->InvokeFinalizerFromGC();
}

void Reference::InvokeFinalizerFromGC() { Finalize(); }

void Reference::Finalize() {
  persistent_.Reset();
  // Read before the user finalizer runs, because that callback may delete a reference it owns and
  // the member could then no longer be read. Only runtime-owned references delete themselves here.
  Ownership ownership = ownership_;
  Unlink();
  CallUserFinalizer();
  if (ownership == Ownership::kRuntime) delete this;
}

ReferenceWithData* ReferenceWithData::New(vopi_env env, Local<Value> value,
                                          uint32_t initial,
                                          Ownership ownership, void* data) {
  ReferenceWithData* ref =
      new ReferenceWithData(env, value, initial, ownership, data);
  ref->Link(&env->references);
  return ref;
}

ReferenceWithFinalizer* ReferenceWithFinalizer::New(
    vopi_env env, Local<Value> value, uint32_t initial, Ownership ownership,
    vopi_finalize cb, void* data, void* hint) {
  ReferenceWithFinalizer* ref = new ReferenceWithFinalizer(
      env, value, initial, ownership, cb, data, hint);
  ref->Link(&env->finalizing_references);
  return ref;
}

ReferenceWithFinalizer::~ReferenceWithFinalizer() {
  // Removes the pointer from the pending queue, so a drain scheduled earlier cannot reach a
  // destroyed reference.
  env_->DequeueFinalizer(this);
}

void ReferenceWithFinalizer::InvokeFinalizerFromGC() {
  env_->InvokeFinalizerFromGC(this);
}

// Tracks a bare callback with no JavaScript value attached. Being linked into
// finalizing_references guarantees that DeleteMe runs it if it is still outstanding at teardown.
TrackedFinalizer* TrackedFinalizer::New(vopi_env env, vopi_finalize cb,
                                        void* data, void* hint) {
  TrackedFinalizer* finalizer = new TrackedFinalizer(env, cb, data, hint);
  finalizer->Link(&env->finalizing_references);
  return finalizer;
}

TrackedFinalizer::~TrackedFinalizer() {
  Unlink();
  env_->DequeueFinalizer(this);
}

// Deletes itself whatever the callback did, so callers must not use the pointer afterwards.
void TrackedFinalizer::Finalize() {
  Unlink();
  CallFinalizer();
  delete this;
}

}  // namespace v8impl

// ---------------------------------------------------------------------------
// Registration

namespace vorn {
namespace vopi {

namespace {

void ThrowVersionError(Isolate* isolate, const std::string& module_name,
                       int32_t version) {
  HandleScope scope(isolate);
  std::string text = module_name + " requires Vorn-API version " +
                     std::to_string(version) +
                     ", but this version of Vorn.js only supports version "
                     "10 add-ons.";
  Local<String> message =
      String::NewFromOneByte(isolate,
                             reinterpret_cast<const uint8_t*>(text.data()),
                             v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
          .ToLocalChecked();
  isolate->ThrowException(v8::Exception::Error(message));
}

}  // namespace

// Versions below 8 are raised to 8, so 3 becomes 8 while 9 and 10 stay as they are. A request for
// 11 throws and returns null, and the caller must then return with the exception pending.
vopi_env NewEnv(Local<Context> context, const std::string& filename,
                int32_t version) {
  if (version < 8) {
    version = 8;
  } else if (version > 10 && version != VOPI_VERSION_EXPERIMENTAL) {
    CHECK_NOT_NULL(Environment::GetCurrent(context));
    ThrowVersionError(context->GetIsolate(), filename, version);
    return nullptr;
  }
  return new vopi_env__(context, version, filename);
}

}  // namespace vopi
}  // namespace vorn

void vopi_module_register_by_symbol(
    Local<Object> exports, Local<Value> module, Local<Context> context,
    vopi_addon_register_func init, int32_t module_api_version) {
  vorn::Environment* env = vorn::Environment::GetCurrent(context);
  CHECK_NOT_NULL(env);
  Isolate* isolate = context->GetIsolate();
  std::string filename;
  if (init == nullptr) {
    HandleScope scope(isolate);
    isolate->ThrowException(v8::Exception::Error(
        String::NewFromUtf8Literal(isolate,
                                   "Module has no declared entry point.")));
    return;
  }
  // The filename stays empty when the module has no string filename property; registration still
  // goes ahead.
  Local<Object> module_object;
  if (module->ToObject(context).ToLocal(&module_object)) {
    Local<Value> filename_value;
    if (module_object
            ->Get(context, String::NewFromUtf8Literal(isolate, "filename"))
            .ToLocal(&filename_value) &&
        filename_value->IsString()) {
      vorn::Utf8Value text(isolate, filename_value);
      filename = vorn::url::FromFilePath(text.ToStringView());
    }
  }
  vopi_env vopienv = vorn::vopi::NewEnv(context, filename, module_api_version);
  if (vopienv == nullptr) return;
  vopi_value exports_handle = JsValueFromV8LocalValue(exports);
  vopi_value returned = nullptr;
  // If init throws, the assignment never happens and returned stays null, which leaves the exports
  // untouched.
  vopienv->CallIntoModule(
      [&](vopi_env e) { returned = init(e, exports_handle); });
  // Compares handles, not values. Only a handle other than the one passed in replaces
  // module.exports.
  if (returned != nullptr && returned != exports_handle) {
    vopi_value module_handle = JsValueFromV8LocalValue(module);
    vopi_set_named_property(vopienv, module_handle, "exports", returned);
  }
}

namespace {

// This registration route supplies no version number, so such add-ons are treated as version 8.
void vopi_module_register_cb(Local<Object> exports, Local<Value> module,
                             Local<Context> context, void* priv) {
  vopi_module_register_by_symbol(
      exports, module, context,
      static_cast<vopi_module*>(priv)->nm_register_func, 8);
}

// The callback signature has no room for a version, so it is baked in as a template argument and
// priv carries the init function itself.
template <int32_t version>
void VersionedRegister(Local<Object> exports, Local<Value> module,
                       Local<Context> context, void* priv) {
  vopi_module_register_by_symbol(
      exports, module, context, reinterpret_cast<vopi_addon_register_func>(priv),
      version);
}

}  // namespace

namespace vorn {

// The descriptor pointer travels as the private field and is read back in vopi_module_register_cb,
// so mod must stay valid for as long as the module can be loaded.
vorn_module vopi_module_to_vorn_module(const vopi_module* mod) {
  return {-1,
          mod->nm_flags | ZM_F_DELETEME,
          nullptr,
          mod->nm_filename,
          nullptr,
          vopi_module_register_cb,
          mod->nm_modname,
          const_cast<vopi_module*>(mod),
          nullptr};
}

// Versions 1 to 8 share one callback. Others outside the listed cases, such as 0 or 11, throw and
// yield null.
addon_context_register_func get_vorn_api_context_register_func(
    Environment* env, const char* module_name, int32_t version) {
  switch (version) {
    case 9:
      return VersionedRegister<9>;
    case 10:
      return VersionedRegister<10>;
    case VOPI_VERSION_EXPERIMENTAL:
      return VersionedRegister<VOPI_VERSION_EXPERIMENTAL>;
    default:
      if (version >= 1 && version <= 8) return VersionedRegister<8>;
      vopi::ThrowVersionError(env->isolate(), module_name, version);
      return nullptr;
  }
}

}  // namespace vorn

extern "C" {

VOPI_EXTERN void vopi_module_register(vopi_module* mod) {
  // Allocated on the heap because the registered record has to outlive this call.
  vorn::vorn_module* record =
      new vorn::vorn_module(vorn::vopi_module_to_vorn_module(mod));
  vorn_module_register(record);
}

VOPI_EXTERN vopi_status vopi_get_last_error_info(
    vorn_api_basic_env env, const vopi_extended_error_info** result) {
  CHECK_ENV(env);
  CHECK_ARG(env, result);
  CHECK_LE(env->last_error.error_code, vopi_cannot_run_js);
  // The text is looked up only on request. The result points into the environment, so later calls
  // can change what the caller sees.
  env->last_error.error_message = error_messages[env->last_error.error_code];
  if (env->last_error.error_code == vopi_ok) vopi_clear_last_error(env);
  *result = &env->last_error;
  return vopi_ok;
}

// An explicit length allows text without a terminating NUL; VOPI_AUTO_LENGTH means the text is
// NUL-terminated and is measured. Copying into strings gives OnFatalError terminated text in both
// cases.
VOPI_EXTERN void vopi_fatal_error(const char* location, size_t location_len,
                                  const char* message, size_t message_len) {
  std::string location_text;
  std::string message_text;
  if (location_len != VOPI_AUTO_LENGTH) {
    location_text.assign(location, location_len);
  } else {
    location_text.assign(location, strlen(location));
  }
  if (message_len != VOPI_AUTO_LENGTH) {
    message_text.assign(message, message_len);
  } else {
    message_text.assign(message, strlen(message));
  }
  vorn::OnFatalError(location_text.c_str(), message_text.c_str());
}

}  // extern "C"
