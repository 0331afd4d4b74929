/*
 * Wraps a libuv signal handle for scripts and counts the started wrappers per signal number in one
 * mutex-guarded table. A script constructs a wrapper, then start watches a signal and takes one
 * count; stop or close gives it back, with active_ recording whether a count is held so that it is
 * returned just once. Deliveries arrive in OnSignal, which calls a function stored on the script
 * object. The table is shared between threads, while a handle stays with its environment's loop.
 */
#include "signal_wrap.h"

#include <signal.h>

#include <map>
#include <mutex>

#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"

namespace vorn {

namespace {

// Started script handles per signal number, across every environment and
// thread. An entry exists only while its count is at least 1.
std::mutex handled_signals_mutex;
std::map<int, int64_t> handled_signals;

void IncreaseSignalHandlerCount(int signum) {
  std::lock_guard<std::mutex> lock(handled_signals_mutex);
  // A missing entry is inserted as 0 first, so the first start of a signal leaves 1.
  handled_signals[signum]++;
}

}  // namespace

void DecreaseSignalHandlerCount(int signum) {
  std::lock_guard<std::mutex> lock(handled_signals_mutex);
  auto it = handled_signals.find(signum);
  int64_t new_handler_count = (it == handled_signals.end() ? 0 : it->second) - 1;
  // A release without a count gives -1 and aborts here, before the end iterator could reach erase.
  // With two starts of signal 2 the count is 2: the first release stores 1, the second reaches 0
  // and drops the entry.
  CHECK_GE(new_handler_count, 0);
  if (new_handler_count == 0)
    handled_signals.erase(it);
  else
    it->second = new_handler_count;
}

bool HasSignalJSHandler(int signum) {
  std::lock_guard<std::mutex> lock(handled_signals_mutex);
  return handled_signals.find(signum) != handled_signals.end();
}

SignalWrap::SignalWrap(Environment* env, v8::Local<v8::Object> object)
    : HandleWrap(env, object, reinterpret_cast<uv_handle_t*>(&handle_),
                 AsyncWrap::PROVIDER_SIGNALWRAP) {
  CHECK_EQ(uv_signal_init(env->event_loop(), &handle_), 0);
}

void SignalWrap::New(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (!args.IsConstructCall()) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  new SignalWrap(env, args.This());
}

void SignalWrap::Start(const v8::FunctionCallbackInfo<v8::Value>& args) {
  SignalWrap* wrap = BaseObject::FromJSObject<SignalWrap>(args.This());
  if (wrap == nullptr) return;
  Environment* env = wrap->env();
  int signum;
  // A failed conversion returns with the script exception pending and nothing started or counted.
  if (!args[0]->Int32Value(env->context()).To(&signum)) return;
  // SIGPROF is reserved only while a debugger listens; this build has none.
  int err = uv_signal_start(&wrap->handle_, OnSignal, signum);
  if (err == 0) {
    // A count is taken only after libuv accepts the signal. One wrapper holds at most one count,
    // so a second successful start with no stop between aborts.
    CHECK(!wrap->active_);
    wrap->active_ = true;
    IncreaseSignalHandlerCount(signum);
  }
  args.GetReturnValue().Set(err);
}

void SignalWrap::Stop(const v8::FunctionCallbackInfo<v8::Value>& args) {
  SignalWrap* wrap = BaseObject::FromJSObject<SignalWrap>(args.This());
  if (wrap == nullptr) return;
  if (wrap->active_) {
    wrap->active_ = false;
    // Must come before uv_signal_stop, which resets the handle's signum to 0.
    DecreaseSignalHandlerCount(wrap->handle_.signum);
  }
  args.GetReturnValue().Set(uv_signal_stop(&wrap->handle_));
}

void SignalWrap::Close(v8::Local<v8::Value> close_callback) {
  // A started wrapper closed without stop still gives its count back.
  if (active_) {
    DecreaseSignalHandlerCount(handle_.signum);
    active_ = false;
  }
  HandleWrap::Close(close_callback);
}

void SignalWrap::OnSignal(uv_signal_t* handle, int signum) {
  // The handle wrapper keeps itself in the handle's data.
  auto* wrap = static_cast<SignalWrap*>(static_cast<HandleWrap*>(handle->data));
  Environment* env = wrap->env();
  // libuv calls in from the loop with no handle scope or entered context, so both are set up
  // before any script value is made.
  v8::HandleScope handle_scope(env->isolate());
  v8::Context::Scope context_scope(env->context());
  v8::Local<v8::Value> arg = v8::Integer::New(env->isolate(), signum);
  v8::Local<v8::Value> callback;
  // The callback is looked up at each delivery, so a script may replace it while the handle runs;
  // without a function there the signal is dropped.
  if (!wrap->object()->Get(env->context(), env->isolate_data()->onsignal_string()).ToLocal(&callback) ||
      !callback->IsFunction()) {
    return;
  }
  wrap->MakeCallback(callback.As<v8::Function>(), 1, &arg);
}

void SignalWrap::Initialize(v8::Local<v8::Object> target, v8::Local<v8::Value> unused,
                            v8::Local<v8::Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  v8::Isolate* isolate = env->isolate();
  v8::Local<v8::FunctionTemplate> constructor = NewFunctionTemplate(isolate, New);
  constructor->InstanceTemplate()->SetInternalFieldCount(SignalWrap::kInternalFieldCount);
  constructor->Inherit(HandleWrap::GetConstructorTemplate(env));
  SetProtoMethod(isolate, constructor, "start", Start);
  SetProtoMethod(isolate, constructor, "stop", Stop);
  SetConstructorFunction(context, target, "Signal", constructor);
}

// Lists the native callbacks that Initialize puts on the template, since a startup snapshot can
// only refer to registered addresses. A method added there needs an entry here.
void SignalWrap::RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(New);
  registry->Register(Start);
  registry->Register(Stop);
}

VORN_BINDING_CONTEXT_AWARE_INTERNAL(signal_wrap, SignalWrap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(signal_wrap, SignalWrap::RegisterExternalReferences)

}  // namespace vorn
