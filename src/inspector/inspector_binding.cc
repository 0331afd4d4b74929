// The "inspector" internal binding: the built-in scripts' access to the
// environment's inspector (opening the debugger server, waiting for a
// debugger, async stack traces, console routing) and the Connection class
// through which scripts hold sessions of their own.
#include <cstring>
#include <deque>
#include <string>
#include <limits>

#include "base_object-inl.h"
#include "env-inl.h"
#include "inspector/inspector_agent.h"
#include "inspector/inspector_client.h"
#include "inspector/network_resource_manager.h"
#include "memory_tracker.h"
#include "permission/permission.h"
#include "util.h"
#include "v8-inspector.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_realm.h"

namespace vorn {
namespace inspector {

namespace {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

// The largest string the engine makes.
constexpr size_t kMaxStringLength = 0x1fffffe8;

// A script's session: `Connection` with this environment's inspector,
// `MainThreadConnection` (in a worker) with the root environment's.
template <bool kMainThread>
class JSBindingsConnection : public BaseObject {
 public:
  // Receives the engine's messages for one session. Its strong reference keeps the connection
  // alive for as long as the inspector holds the delegate, even if the script has dropped its own
  // object.
  class JSBindingsSessionDelegate : public InspectorSessionDelegate {
   public:
    JSBindingsSessionDelegate(Environment* env,
                              JSBindingsConnection* connection)
        : env_(env), connection_(connection) {}

    // Called by the inspector and not by a script, so it opens the handle scope and enters the
    // main context before touching any value.
    void SendMessageToFrontend(std::string_view message) override {
      Isolate* isolate = env_->isolate();
      v8::HandleScope handle_scope(isolate);
      Context::Scope context_scope(env_->context());
      // Checked in bytes before conversion, so that the script gets an error that says what
      // happened. UTF-8 never has fewer bytes than the string has code units, so a text below the
      // limit also fits once converted.
      if (message.size() >= kMaxStringLength) {
        isolate->ThrowException(ERR_STRING_TOO_LONG(isolate));
        return;
      }
      connection_->OnMessage(message);
    }

   private:
    Environment* env_;
    BaseObjectPtr<JSBindingsConnection> connection_;
  };

  // Opens the session at once. When the agent refuses, session_ stays null with an exception
  // pending, and later dispatches do nothing. The boolean says whether the session holds up
  // shutdown: one with the main thread does, one with this environment's own inspector does not.
  JSBindingsConnection(Environment* env, Local<Object> wrap,
                       Local<Function> callback)
      : BaseObject(env, wrap), callback_(env->isolate(), callback) {
    Agent* agent = env->inspector_agent();
    auto delegate = std::make_unique<JSBindingsSessionDelegate>(env, this);
    if constexpr (kMainThread) {
      session_ = agent->ConnectToMainThread(std::move(delegate), true);
    } else {
      session_ = agent->Connect(std::move(delegate), false);
    }
  }

  // Messages raised inside the engine's debugger hooks (a script parsed
  // while a built-in module loads, a pause) cannot run the callback there:
  // the engine refuses to enter the program's code from a hook. Such a
  // message waits, and so does every one after it while any wait; the
  // first message raised outside a hook (the answer to a dispatch, say)
  // delivers them all, in order, during that call. The event loop
  // delivers what is left waiting.
  void OnMessage(std::string_view message) {
    // The callback may disconnect, which may drop the last other reference.
    BaseObjectPtr<JSBindingsConnection> keep(this);
    // Even a message that could be delivered at once goes to the back of the queue, which is what
    // keeps the order.
    deferred_.emplace_back(message);
    Isolate* isolate = env()->isolate();
    // The callback can re-enter this method. With A and B queued, a callback for A that dispatches
    // and so raises C makes the inner call deliver B and then C; the outer loop then finds the
    // queue empty and ends.
    while (!deferred_.empty() && !disconnected_) {
      v8::TryCatch try_catch(isolate);
      // Out of the queue first: the callback may post, and so deliver, again.
      std::string next = std::move(deferred_.front());
      deferred_.pop_front();
      const bool delivered = Deliver(next);
      // A callback that disconnected took the queue with it.
      if (disconnected_) {
        // The local TryCatch would swallow the exception on return, so it is passed on even though
        // the connection is closed.
        if (try_catch.HasCaught() && !try_catch.HasTerminated()) try_catch.ReThrow();
        return;
      }
      // Goes on after a success, and also when the text could not be made without any exception;
      // that message is dropped and does not block the ones behind it.
      if (delivered || !try_catch.HasCaught() || try_catch.HasTerminated()) continue;
      // Two kinds of failure part here. The callback's own exception goes to the caller, and the
      // remaining messages are left to the event loop. A refusal by the engine means the callback
      // never ran, so the message is kept.
      if (!IsDebuggeeWouldRun(try_catch.Exception())) {
        // An exception of the callback reaches the script that caused the
        // message (a dispatch call, for an in-process session).
        if (!deferred_.empty()) ScheduleDelivery();
        try_catch.ReThrow();
        return;
      }
      // Back to the front and not the back: it is older than everything else in the queue.
      deferred_.push_front(std::move(next));
      ScheduleDelivery();
      return;
    }
  }

  // Asks for one delivery from the event loop. The flag keeps a burst of refused messages from
  // queuing an immediate each, and the captured reference keeps the connection alive until the
  // immediate has run.
  void ScheduleDelivery() {
    if (delivery_scheduled_) return;
    delivery_scheduled_ = true;
    BaseObjectPtr<JSBindingsConnection> self(this);
    env()->SetImmediate([self](Environment*) {
      // Cleared before delivering, so that messages refused during the delivery can schedule the
      // next one.
      self->delivery_scheduled_ = false;
      self->DeliverDeferred();
    });
  }

  // False when the callback threw (or the text could not be made).
  bool Deliver(std::string_view message) {
    // Needs an open handle scope and an entered context, which SendMessageToFrontend and
    // DeliverDeferred provide. It catches nothing: an exception stays for the caller's TryCatch.
    Isolate* isolate = env()->isolate();
    Local<Value> argument;
    if (!String::NewFromUtf8(isolate, message.data(),
                             v8::NewStringType::kNormal,
                             static_cast<int>(message.size()))
             .ToLocal(&argument)) {
      return false;
    }
    Local<Function> callback = callback_.Get(isolate);
    // The callback runs with the connection object as its this value and the message text as its
    // one argument. Its return value is ignored; an empty result means that it threw.
    return !callback->Call(env()->context(), object(), 1, &argument)
                .IsEmpty();
  }

  // Empties the queue from the event loop, where no script is waiting for the result.
  void DeliverDeferred() {
    Isolate* isolate = env()->isolate();
    v8::HandleScope handle_scope(isolate);
    Context::Scope context_scope(env()->context());
    // Tested anew for each message, because a callback may disconnect or stop the environment.
    while (!deferred_.empty() && session_ && env()->can_call_into_js()) {
      std::string message = std::move(deferred_.front());
      deferred_.pop_front();
      // A throwing callback is the program's own uncaught exception here.
      v8::TryCatch try_catch(isolate);
      if (!Deliver(message) && try_catch.HasCaught() &&
          !try_catch.HasTerminated()) {
        errors::TriggerUncaughtException(isolate, try_catch);
        // Handling an uncaught exception can end the program, after which no further callback may
        // run.
        if (!env()->can_call_into_js()) break;
      }
    }
    // Without a session the remaining messages have no receiver. If the loop ended because scripts
    // cannot run, they stay queued.
    if (!session_) deferred_.clear();
  }

  // Recognises the engine's refusal to run program code from a debugger hook by the error's name.
  // A thrown value that is not an object, or whose name is not a string, counts as the callback's
  // own exception.
  static bool IsDebuggeeWouldRun(Local<Value> exception) {
    Isolate* isolate = v8::Isolate::GetCurrent();
    if (!exception->IsObject()) return false;
    Local<Value> name;
    Local<Context> context = isolate->GetCurrentContext();
    if (!exception.As<Object>()
             ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "name"))
             .ToLocal(&name) ||
        !name->IsString()) {
      return false;
    }
    Utf8Value text(isolate, name);
    return std::string_view(*text, text.length()) == "DebuggeeWouldRun";
  }

  // The constructor behind `new Connection(callback)`. The new object attaches itself to the
  // script object, which explains why the pointer is not stored here.
  static void New(const FunctionCallbackInfo<Value>& info) {
    Environment* env = Environment::GetCurrent(info);
    THROW_IF_ARG_FAILS(env, info[0]->IsFunction());
    Local<Function> callback = info[0].As<Function>();
    auto* connection =
        new JSBindingsConnection(env, info.This(), callback);
    // Leaves the lifetime to the script object and to the counted references, such as the one the
    // session's delegate holds while the session is open.
    connection->MakeWeak();
  }

  // The order matters. The flag goes up first, so an OnMessage loop further up the stack stops and
  // messages raised while the session closes are queued but not delivered. Only then do the queue
  // and the session go.
  void Disconnect() {
    disconnected_ = true;
    deferred_.clear();
    session_.reset();
    Detach();
  }

  // The script's entry point. On an object without a connection behind it, this does nothing.
  static void Disconnect(const FunctionCallbackInfo<Value>& info) {
    JSBindingsConnection* connection =
        BaseObject::FromJSObject<JSBindingsConnection>(info.This());
    if (connection == nullptr) return;
    // Held while the session goes: its delegate may hold the last reference.
    BaseObjectPtr<JSBindingsConnection> keep(connection);
    connection->Disconnect();
  }

  // Hands one protocol message to the session. Answers may reach the callback before this returns,
  // and an exception the callback throws then surfaces from this call. After disconnect the
  // message is ignored without an error.
  static void Dispatch(const FunctionCallbackInfo<Value>& info) {
    JSBindingsConnection* connection =
        BaseObject::FromJSObject<JSBindingsConnection>(info.This());
    if (connection == nullptr) return;
    THROW_IF_ARG_FAILS(info.GetIsolate(), info[0]->IsString());
    if (connection->session_) {
      Utf8Value message(info.GetIsolate(), info[0]);
      connection->session_->Dispatch(
          std::string_view(*message, message.length()));
    }
  }

  void MemoryInfo(MemoryTracker* tracker) const override {
    tracker->TrackField("callback", callback_);
  }
  SET_MEMORY_INFO_NAME(JSBindingsConnection)
  SET_SELF_SIZE(JSBindingsConnection<kMainThread>)
  bool IsNotIndicativeOfMemoryLeakAtExit() const override { return true; }

 private:
  // Null when the agent refused the session, and again after Disconnect.
  std::unique_ptr<InspectorSession> session_;
  v8::Global<Function> callback_;
  // Messages not yet delivered, oldest first. They are copies, since the view OnMessage receives
  // is valid only during that call.
  std::deque<std::string> deferred_;
  // True while an immediate for this connection is outstanding.
  bool delivery_scheduled_ = false;
  // Set once and never cleared: a closed connection cannot be opened again.
  bool disconnected_ = false;
};

// Counts in-process sessions too, so console calls reach a script's own Connection even when no
// server listens.
bool InspectorEnabled(Environment* env) {
  Agent* agent = env->inspector_agent();
  return agent != nullptr && agent->IsActive();
}

// Only stores the function in the realm; nothing is installed by this call.
void SetConsoleExtensionInstaller(const FunctionCallbackInfo<Value>& info) {
  Realm* realm = Realm::GetCurrent(info);
  THROW_IF_ARG_FAILS(info.GetIsolate(), info.Length() == 1);
  THROW_IF_ARG_FAILS(info.GetIsolate(), info[0]->IsFunction());
  realm->set_inspector_console_extension_installer(info[0].As<Function>());
}

// The shell's handling of input (top-level await, declarations that may
// be repeated), applied to Runtime.evaluate messages with replMode.
void SetReplModeRewriter(const FunctionCallbackInfo<Value>& info) {
  Realm* realm = Realm::GetCurrent(info);
  THROW_IF_ARG_FAILS(info.GetIsolate(), info.Length() == 1);
  THROW_IF_ARG_FAILS(info.GetIsolate(), info[0]->IsFunction());
  realm->set_inspector_repl_mode_rewriter(info[0].As<Function>());
}

// Calls args[0] with args[1] as its this value and the rest as arguments, and has the sessions
// pause on the first statement it runs. So (fn, self, 1, 2) becomes fn.call(self, 1, 2). The
// permission is checked here because the agent's method has no check.
void CallAndPauseOnStart(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  if (!env->permission()->Allows(env, permission::PermissionScope::kInspector,
                                 "PauseOnNextJavascriptStatement")) {
    permission::Permission::ThrowAccessDenied(
        env, permission::PermissionScope::kInspector,
        "PauseOnNextJavascriptStatement");
    return;
  }
  THROW_IF_ARG_FAILS(env, args.Length() > 1);
  THROW_IF_ARG_FAILS(env, args[0]->IsFunction());
  std::vector<Local<Value>> call_args;
  for (int i = 2; i < args.Length(); i++) call_args.push_back(args[i]);
  // Requested immediately before the call, so that no other script statement comes between and
  // takes the pause.
  env->inspector_agent()->PauseOnNextJavascriptStatement("Break on start");
  Local<Value> result;
  if (args[0]
          .As<Function>()
          ->Call(env->context(), args[1], static_cast<int>(call_args.size()),
                 call_args.data())
          .ToLocal(&result)) {
    // When the function throws, no return value is set and the exception goes on to the calling
    // script.
    args.GetReturnValue().Set(result);
  }
}

// Makes one console call twice: first with the inspector's method (info[0]), then with the
// runtime's own (info[1]), both with the arguments from index 2 on. Without an active inspector
// only the second is called.
void InspectorConsoleCall(const FunctionCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  Isolate* isolate = env->isolate();
  Local<Context> context = isolate->GetCurrentContext();
  THROW_IF_ARG_FAILS(env, info.Length() >= 2);
  std::vector<Local<Value>> call_args;
  for (int i = 2; i < info.Length(); i++) call_args.push_back(info[i]);
  if (InspectorEnabled(env)) {
    Local<Value> inspector_method = info[0];
    THROW_IF_ARG_FAILS(env, inspector_method->IsFunction());
    // The inspector's method may itself lead to a console call. The flag makes such an inner call
    // skip the inspector, which would otherwise recurse without end; the inner call still reaches
    // the runtime's console.
    if (!env->is_in_inspector_console_call()) {
      env->set_is_in_inspector_console_call(true);
      v8::MaybeLocal<Value> ret = inspector_method.As<Function>()->Call(
          context, info.This(), static_cast<int>(call_args.size()),
          call_args.data());
      env->set_is_in_inspector_console_call(false);
      // An empty result means an exception is pending, so the second method must not be called on
      // top of it. The flag is already down again at this point.
      if (ret.IsEmpty()) return;
    }
  }
  Local<Value> vorn_method = info[1];
  THROW_IF_ARG_FAILS(env, vorn_method->IsFunction());
  (void)vorn_method.As<Function>()->Call(context, info.This(),
                                       static_cast<int>(call_args.size()),
                                       call_args.data()).IsEmpty();
}

// The inspector's own console: each method reports its call to the
// sessions' Runtime domain.
void InspectorConsoleMethod(const FunctionCallbackInfo<Value>& info) {
  // One function serves the whole console: the protocol's call type arrives as the function's
  // data, put there by MakeInspectorConsole.
  Environment* env = Environment::GetCurrent(info);
  Agent* agent = env->inspector_agent();
  if (agent == nullptr) return;
  Utf8Value type(info.GetIsolate(), info.Data());
  std::vector<Local<Value>> args;
  for (int i = 0; i < info.Length(); i++) args.push_back(info[i]);
  // An assertion that holds reports nothing.
  if (std::strcmp(*type, "assert") == 0) {
    if (info.Length() > 0 && info[0]->BooleanValue(info.GetIsolate())) return;
    // The condition itself is not part of the report: assert(false, "x") reports just "x", and
    // assert() reports no arguments.
    if (!args.empty()) args.erase(args.begin());
  }
  agent->ConsoleAPIMessage(env->context(), std::string_view(*type),
                           args.data(), args.size());
}

// Builds the console object whose methods report to the sessions and print nothing themselves.
Local<Object> MakeInspectorConsole(Local<Context> context) {
  Isolate* isolate = context->GetIsolate();
  Local<Object> console = Object::New(isolate);
  // Maps the name scripts use to the type the protocol uses; they differ in places, such as warn
  // and "warning" or group and "startGroup".
  static const struct {
    const char* method;
    const char* type;
  } kMethods[] = {
      {"debug", "debug"},      {"error", "error"},
      {"info", "info"},        {"log", "log"},
      {"warn", "warning"},     {"dir", "dir"},
      {"dirxml", "dirxml"},    {"table", "table"},
      {"trace", "trace"},      {"group", "startGroup"},
      {"groupCollapsed", "startGroupCollapsed"},
      {"groupEnd", "endGroup"}, {"clear", "clear"},
      {"assert", "assert"},
  };
  for (const auto& entry : kMethods) {
    Local<Function> fn;
    // The type becomes the function's data. A method that cannot be made is left out and the
    // others are still added.
    if (!Function::New(context, InspectorConsoleMethod,
                       OneByteString(isolate, entry.type))
             .ToLocal(&fn))
      continue;
    fn->SetName(OneByteString(isolate, entry.method));
    (void)console->Set(context, OneByteString(isolate, entry.method), fn).IsNothing();
  }
  return console;
}

// Takes an optional port and host, writes them to the shared address and then starts the server,
// which reads them from there. An argument that is missing or of another type leaves the present
// value in place.
void Open(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  if (args.Length() > 0 && args[0]->IsUint32()) {
    uint32_t port = args[0].As<v8::Uint32>()->Value();
    // Checked before the value is stored, because set_port narrows it to 16 bits: 65536 would
    // become 0.
    if (port > std::numeric_limits<uint16_t>::max()) {
      THROW_ERR_OUT_OF_RANGE(env, "The port must be at most 65535");
      return;
    }
    agent->host_port()->set_port(static_cast<int>(port));
  }
  if (args.Length() > 1 && args[1]->IsString()) {
    Utf8Value host(env->isolate(), args[1]);
    agent->host_port()->set_host(*host);
  }
  // The result is not returned. A refusal by the guard reaches the script as an exception;
  // otherwise url and isEnabled show whether the server runs.
  agent->StartIoThread();
}

void Url(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  std::string url = env->inspector_agent()->GetWsUrl();
  // Without a server the script gets undefined and not an empty string.
  if (url.empty()) return;
  args.GetReturnValue().Set(OneByteString(env->isolate(), url.c_str()));
}

void WaitForDebugger(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Agent* agent = env->inspector_agent();
  // Waiting with neither a server nor a session would block for good, as nobody could connect.
  if (agent->IsActive()) agent->WaitForConnect();
  // Asked again after the wait, so the script learns the state at that moment.
  args.GetReturnValue().Set(agent->IsActive());
}

// True only for a running server, unlike InspectorEnabled, which also counts in-process sessions.
void IsEnabled(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  args.GetReturnValue().Set(env->inspector_agent()->IsListening());
}

// Turns an async id into the opaque key that the engine files the task under. Doubling keeps the
// key even, like the address of an aligned object: id 5 gives 10 and id 6 gives 12. The scheduling
// and the later calls must all use this function, or their keys would not match. False means that
// the conversion threw.
bool TaskKey(const FunctionCallbackInfo<Value>& args, int index, void** key) {
  Environment* env = Environment::GetCurrent(args);
  int64_t id;
  if (!args[index]->IntegerValue(env->context()).To(&id)) return false;
  *key = reinterpret_cast<void*>(static_cast<intptr_t>(id) << 1);
  return true;
}

// Takes the task's name, its id and whether it can run more than once. The name is only borrowed:
// it lives until this call returns.
void AsyncTaskScheduledWrapper(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsString());
  THROW_IF_ARG_FAILS(env, args[1]->IsNumber());
  THROW_IF_ARG_FAILS(env, args[2]->IsBoolean());
  Utf8Value name(env->isolate(), args[0]);
  void* task;
  if (!TaskKey(args, 1, &task)) return;
  bool recurring = args[2]->IsTrue();
  env->inspector_agent()->AsyncTaskScheduled(
      v8_inspector::StringView(reinterpret_cast<const uint8_t*>(*name),
                               name.length()),
      task, recurring);
}

// The three calls that need nothing but the id share this body; the agent's method is a template
// argument, so each instance is a plain callback of its own.
template <void (Agent::*Operation)(void*)>
void InvokeAsyncTaskFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsNumber());
  void* task;
  if (!TaskKey(args, 0, &task)) return;
  (env->inspector_agent()->*Operation)(task);
}

// Expects the enabling function first and the disabling one second. A switch that was asked for
// earlier runs inside this call.
void RegisterAsyncHookWrapper(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsFunction());
  THROW_IF_ARG_FAILS(env, args[1]->IsFunction());
  env->inspector_agent()->RegisterAsyncHook(
      env->isolate(), args[0].As<Function>(), args[1].As<Function>());
}

// Passes an event with its parameters to the client. Without a client the agent drops it.
void EmitProtocolEvent(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsString());
  THROW_IF_ARG_FAILS(env, args[1]->IsObject());
  Utf8Value event(env->isolate(), args[0]);
  env->inspector_agent()->EmitProtocolEvent(
      env->context(), std::string_view(*event, event.length()),
      args[1].As<Object>());
}

// Same order as for the async hook, enable and then disable, and likewise runs a waiting switch at
// once.
void SetupNetworkTracking(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args[0]->IsFunction());
  THROW_IF_ARG_FAILS(env, args[1]->IsFunction());
  env->inspector_agent()->SetupNetworkTracking(args[0].As<Function>(),
                                               args[1].As<Function>());
}

// Stores the text for a URL in the resource store that a worker shares with the root. Both strings
// are copied with their lengths, so a zero character inside the data does not cut it short.
void PutNetworkResource(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  THROW_IF_ARG_FAILS(env, args.Length() >= 2);
  THROW_IF_ARG_FAILS(env, args[0]->IsString());
  THROW_IF_ARG_FAILS(env, args[1]->IsString());
  Utf8Value url(env->isolate(), args[0]);
  Utf8Value data(env->isolate(), args[1]);
  env->inspector_agent()->GetNetworkResourceManager()->Put(
      std::string(*url, url.length()), std::string(*data, data.length()));
}

// Adds one of the two connection classes to the binding; the template argument decides which
// inspector its sessions belong to.
template <typename ConnectionType>
void AddConnectionClass(Local<Context> context, Local<Object> target,
                        const char* name) {
  Isolate* isolate = context->GetIsolate();
  Local<FunctionTemplate> connection =
      NewFunctionTemplate(isolate, ConnectionType::New);
  // The internal fields tie the script object to its C++ object; FromJSObject in dispatch and
  // disconnect depends on them.
  connection->InstanceTemplate()->SetInternalFieldCount(
      ConnectionType::kInternalFieldCount);
  SetProtoMethod(isolate, connection, "dispatch", ConnectionType::Dispatch);
  SetProtoMethod(isolate, connection, "disconnect", ConnectionType::Disconnect);
  SetConstructorFunction(context, target, name, connection);
}

// Fills the binding object for one context. A function added here must also be listed in
// RegisterExternalReferences.
void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  Local<Function> console_call;
  if (NewFunctionTemplate(isolate, InspectorConsoleCall)
          ->GetFunction(context)
          .ToLocal(&console_call)) {
    Local<String> name = OneByteString(isolate, "consoleCall");
    console_call->SetName(name);
    (void)target->Set(context, name, console_call).IsNothing();
  }

  SetMethod(context, target, "setConsoleExtensionInstaller",
            SetConsoleExtensionInstaller);
  SetMethod(context, target, "setReplModeRewriter", SetReplModeRewriter);
  SetMethod(context, target, "callAndPauseOnStart", CallAndPauseOnStart);
  SetMethod(context, target, "open", Open);
  // Marked free of side effects, so that a debugger may call it in an evaluation that forbids
  // them. isEnabled below is marked the same way, as both only read state.
  SetMethodNoSideEffect(context, target, "url", Url);
  SetMethod(context, target, "waitForDebugger", WaitForDebugger);
  SetMethod(context, target, "asyncTaskScheduled", AsyncTaskScheduledWrapper);
  SetMethod(context, target, "asyncTaskCanceled",
            InvokeAsyncTaskFunction<&Agent::AsyncTaskCanceled>);
  SetMethod(context, target, "asyncTaskStarted",
            InvokeAsyncTaskFunction<&Agent::AsyncTaskStarted>);
  SetMethod(context, target, "asyncTaskFinished",
            InvokeAsyncTaskFunction<&Agent::AsyncTaskFinished>);
  SetMethod(context, target, "registerAsyncHook", RegisterAsyncHookWrapper);
  SetMethodNoSideEffect(context, target, "isEnabled", IsEnabled);
  SetMethod(context, target, "emitProtocolEvent", EmitProtocolEvent);
  SetMethod(context, target, "setupNetworkTracking", SetupNetworkTracking);
  SetMethod(context, target, "putNetworkResource", PutNetworkResource);

  (void)target->Set(context, OneByteString(isolate, "console"),
                  MakeInspectorConsole(context)).IsNothing();

  AddConnectionClass<JSBindingsConnection<false>>(context, target,
                                                  "Connection");
  // Only a worker has a main thread to connect to.
  if (!env->is_main_thread()) {
    AddConnectionClass<JSBindingsConnection<true>>(context, target,
                                                   "MainThreadConnection");
  }
}

// Lists the native callbacks the binding uses, because a V8 start-up snapshot can refer to a
// native function only if its address is registered.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(InspectorConsoleCall);
  registry->Register(SetConsoleExtensionInstaller);
  registry->Register(SetReplModeRewriter);
  registry->Register(CallAndPauseOnStart);
  registry->Register(Open);
  registry->Register(Url);
  registry->Register(WaitForDebugger);
  registry->Register(AsyncTaskScheduledWrapper);
  // Each template instance has its own address and needs its own entry.
  registry->Register(InvokeAsyncTaskFunction<&Agent::AsyncTaskCanceled>);
  registry->Register(InvokeAsyncTaskFunction<&Agent::AsyncTaskStarted>);
  registry->Register(InvokeAsyncTaskFunction<&Agent::AsyncTaskFinished>);
  registry->Register(RegisterAsyncHookWrapper);
  registry->Register(IsEnabled);
  registry->Register(EmitProtocolEvent);
  registry->Register(SetupNetworkTracking);
  registry->Register(JSBindingsConnection<false>::New);
  registry->Register(JSBindingsConnection<false>::Dispatch);
  registry->Register(JSBindingsConnection<false>::Disconnect);
  // Registered whatever the thread, although Initialize adds this class only in workers.
  registry->Register(JSBindingsConnection<true>::New);
  registry->Register(JSBindingsConnection<true>::Dispatch);
  registry->Register(JSBindingsConnection<true>::Disconnect);
  registry->Register(PutNetworkResource);
  // A single entry covers all methods of the inspector's console, since they differ only in name
  // and data.
  registry->Register(InspectorConsoleMethod);
}

}  // namespace

}  // namespace inspector

VORN_BINDING_CONTEXT_AWARE_INTERNAL(inspector, inspector::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(inspector,
                                inspector::RegisterExternalReferences)

}  // namespace vorn
