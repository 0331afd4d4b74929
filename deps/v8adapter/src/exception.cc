// TryCatch, thrown exceptions and the report of uncaught ones.
//
// The engine keeps a failed call's exception pending. The innermost
// TryCatch takes it over when first asked; otherwise it stays pending until
// an outermost adapter entry point (callback depth 0, no script running)
// reports it to the message listeners through ReportIfNoTryCatch. Inside an
// embedder callback it stays pending, so the callback's failure rethrows it
// into the script that called.
#include <cstdio>
#include <cstdlib>

#include "scripting.h"

namespace v8::internal {

namespace {

// Moves exceptions between the engine's pending slot, TryCatch scopes and message listeners.
// TryCatch objects form a stack through try_catch_top and next_; the top one steals the pending
// exception in Capture, which queries such as HasCaught run first, and keeps it in global nodes.
// With no TryCatch, ReportIfNoTryCatch passes it to ReportPendingException, which prints it or
// calls the listeners. Both paths consult MaybeAbortOnUncaughtException and share the per-isolate
// ScriptingState, which ScriptingOf creates on first use and this hook frees.
void TeardownScripting(IsolateImpl* isolate, void*) {
  ScriptingState* state = isolate->scripting;
  if (state == nullptr) return;
  if (state->prelude_stencil != nullptr) JS::StencilRelease(state->prelude_stencil);
  delete state;
  isolate->scripting = nullptr;
}

// Returns a bare value, so callers root it or pass it straight on: a collection may move the
// object it refers to.
JS::Value NodeValue(void* node) { return static_cast<GlobalNode*>(node)->value.get(); }

// The node keeps the value alive beyond the caller's rooted locals, until FreeNode.
void* NewNode(IsolateImpl* isolate, const JS::Value& value) {
  return GlobalizeSlot(ApiOf(isolate), &value);
}

// Takes the pointer by reference and nulls it, so a second call does nothing and a null node means
// that nothing is held.
void FreeNode(void*& node) {
  if (node == nullptr) return;
  DisposeGlobal(node);
  node = nullptr;
}

// A script is running below us: a pending exception must unwind into it.
// (Embedder trampolines also raise callback_depth; this catches callers that
// reach the adapter from script some other way.)
bool ScriptIsRunning(JSContext* cx) {
  // A context that has entered no realm counts as not running script, and the caller lookup is
  // skipped.
  return JS::GetCurrentRealmOrNull(cx) != nullptr && JS::DescribeScriptedCaller(cx);
}

// Prints an uncaught exception the way the engine's shell would, for the
// abort path and for isolates without listeners.
void PrintException(JSContext* cx, JS::HandleValue exception) {
  // The message object supplies the text and position. If it cannot be built, the error from that
  // attempt is dropped and a fixed line is printed instead.
  JS::RootedObject message(cx, NewMessageObject(cx, exception, nullptr, kMessageLevelError));
  if (message == nullptr) {
    JS_ClearPendingException(cx);
    std::fprintf(stderr, "Uncaught exception\n");
    return;
  }
  JS::RootedString text(cx, JS::GetReservedSlot(message, kMessageText).toString());
  JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, text);
  JS::RootedValue name(cx, JS::GetReservedSlot(message, kMessageResourceName));
  JS::UniqueChars name_utf8;
  if (name.isString()) {
    JS::RootedString name_string(cx, name.toString());
    name_utf8 = JS_EncodeStringToUTF8(cx, name_string);
  }
  int line = JS::GetReservedSlot(message, kMessageLine).toInt32();
  if (name_utf8 && line > 0) {
    std::fprintf(stderr, "%s:%d: %s\n", name_utf8.get(), line, utf8 ? utf8.get() : "");
  } else {
    std::fprintf(stderr, "%s\n", utf8 ? utf8.get() : "");
  }
  // Only an object can have a stack property. Reading it may run a getter that throws, so whatever
  // that leaves pending is cleared.
  if (exception.isObject()) {
    JS::RootedObject error(cx, &exception.toObject());
    JS::RootedValue stack(cx);
    if (JS_GetProperty(cx, error, "stack", &stack) && stack.isString()) {
      JS::RootedString stack_string(cx, stack.toString());
      JS::UniqueChars stack_utf8 = JS_EncodeStringToUTF8(cx, stack_string);
      if (stack_utf8) std::fprintf(stderr, "%s\n", stack_utf8.get());
    }
    JS_ClearPendingException(cx);
  }
  std::fflush(stderr);
}

// The principals of every realm. They never write themselves (nothing here
// serializes principals) and are held forever, so the engine never needs a
// destroy callback for them.
struct TrustedPrincipals final : JSPrincipals {
  TrustedPrincipals() { JS_HoldPrincipals(this); }
  bool write(JSContext* cx, JSStructuredCloneWriter* writer) override { return false; }
  bool isSystemOrAddonPrincipal() override { return true; }
};

}  // namespace

// One principals object serves every isolate in the process. The flag in ScriptingState makes sure
// that each context is given it as trusted only once.
JSPrincipals* RealmPrincipals(IsolateImpl* isolate) {
  static TrustedPrincipals* principals = new TrustedPrincipals();
  ScriptingState& state = ScriptingOf(isolate);
  if (!state.trusted_principals_set) {
    JS_SetTrustedPrincipals(isolate->cx, principals);
    state.trusted_principals_set = true;
  }
  return principals;
}

// Creating the state and registering its teardown hook happen together, so one hook is added for
// each state created.
ScriptingState& ScriptingOf(IsolateImpl* isolate) {
  if (MOZ_UNLIKELY(isolate->scripting == nullptr)) {
    isolate->scripting = new ScriptingState();
    isolate->teardown_hooks.emplace_back(TeardownScripting, nullptr);
  }
  return *isolate->scripting;
}

// Returns when the process flag is off or the callback answers false. With the flag on and no
// callback set, it aborts without asking.
void MaybeAbortOnUncaughtException(IsolateImpl* isolate, JS::HandleValue exception) {
  if (!process.abort_on_uncaught_exception) return;
  AbortOnUncaughtExceptionCallback callback = ScriptingOf(isolate).abort_on_uncaught_exception;
  if (callback != nullptr) {
    NativeCallbackScope depth(isolate);
    if (!callback(ApiOf(isolate))) return;
  }
  JSContext* cx = isolate->cx;
  // abort() need not flush stdio buffers, so stdout is flushed here and PrintException flushes
  // stderr.
  std::fflush(stdout);
  PrintException(cx, exception);
  std::abort();
}

// Stealing clears the exception from the context, so building the message and calling listeners
// start with nothing pending. The caller must already have entered a realm.
void ReportPendingException(IsolateImpl* isolate) {
  JSContext* cx = isolate->cx;
  JS::ExceptionStack pending(cx);
  if (!JS::StealPendingExceptionStack(cx, &pending)) return;
  MaybeAbortOnUncaughtException(isolate, pending.exception());
  ScriptingState& state = ScriptingOf(isolate);
  if (state.reporting) return;  // thrown by a listener: dropped
  JS::RootedObject message(cx, NewMessageObject(cx, pending.exception(), pending.stack(),
                                                kMessageLevelError));
  if (message == nullptr) {
    JS_ClearPendingException(cx);
    return;
  }
  // Without listeners the exception would vanish unseen, so it goes to stderr.
  if (state.message_listeners.empty()) {
    PrintException(cx, pending.exception());
    return;
  }
  CallMessageListeners(isolate, message, pending.exception(), kMessageLevelError);
}

// True means the exception was handed on for reporting. False means that nothing was pending, or
// that it was left in place for a TryCatch, an embedder callback or a running script.
bool ReportIfNoTryCatch(Isolate* api_isolate) {
  IsolateImpl* isolate = ImplOf(api_isolate);
  JSContext* cx = isolate->cx;
  if (!JS_IsExceptionPending(cx)) return false;
  if (isolate->try_catch_top != nullptr) return false;  // it takes it when asked
  // Taking the exception here would leave the calling script nothing to catch.
  if (isolate->callback_depth > 0 || ScriptIsRunning(cx)) return false;
  AnyRealmScope realm(isolate);
  ReportPendingException(isolate);
  return true;
}

// For failures that no caller will receive: it writes to stderr only, without listeners or the
// abort check. A failure with nothing pending is taken to be a termination.
void ReportUnreceivedFailure(JSContext* cx, const char* what) {
  JS::RootedValue exception(cx);
  if (!JS_GetPendingException(cx, &exception)) {
    std::fprintf(stderr, "%s: execution was terminated\n", what);
    std::fflush(stderr);
    return;
  }
  // Cleared before printing, because PrintException calls back into the engine. The rooted copy
  // keeps the value alive.
  JS_ClearPendingException(cx);
  std::fprintf(stderr, "%s: ", what);
  PrintException(cx, exception);
}

// Always returns false, so a failing native can return its result directly. If a step here fails,
// the exception pending is the one that step raised, not the requested error.
bool ThrowErrorOfKind(JSContext* cx, JSProtoKey kind, const char* message) {
  JS::RootedObject constructor(cx);
  if (!JS_GetClassObject(cx, kind, &constructor)) return false;
  JS::RootedString text(cx, JS_NewStringCopyUTF8Z(cx, JS::ConstUTF8CharsZ(message, strlen(message))));
  if (text == nullptr) return false;
  JS::RootedValueArray<1> arguments(cx);
  arguments[0].setString(text);
  JS::RootedValue constructor_value(cx, JS::ObjectValue(*constructor));
  JS::RootedObject error(cx);
  if (!JS::Construct(cx, constructor_value, arguments, &error)) return false;
  JS::RootedValue error_value(cx, JS::ObjectValue(*error));
  JS_SetPendingException(cx, error_value);
  return false;
}

}  // namespace v8::internal

namespace v8 {

using namespace internal;

namespace {

// Runs the realm's own constructor for the given kind. The isolate comes from current_isolate
// because the public factories receive none, so one must be current.
Local<Value> MakeError(JSProtoKey kind, Local<String> message, Local<Value> options) {
  IsolateImpl* isolate = current_isolate;
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedObject constructor(cx);
  JS::RootedObject error(cx);
  JS::RootedValueVector arguments(cx);
  // An empty message still takes the first argument as undefined, so that options stay second: an
  // empty message with options calls the constructor with (undefined, options).
  bool ok = JS_GetClassObject(cx, kind, &constructor) &&
            arguments.append(message.IsEmpty() ? JS::UndefinedValue() : ValueOf(message)) &&
            (options.IsEmpty() || arguments.append(ValueOf(options)));
  if (ok) {
    JS::RootedValue constructor_value(cx, JS::ObjectValue(*constructor));
    ok = JS::Construct(cx, constructor_value, arguments, &error);
  }
  if (!ok) {
    // Only running out of memory gets here; hand back what was thrown.
    JS::RootedValue thrown(cx);
    // The caller gets a non-empty handle even on failure: the thrown value if there is one,
    // otherwise undefined. Nothing is left pending.
    if (JS_GetPendingException(cx, &thrown)) {
      JS_ClearPendingException(cx);
      return NewLocal<Value>(isolate, thrown);
    }
    return NewLocal<Value>(isolate, JS::UndefinedValue());
  }
  return NewLocal<Value>(isolate, JS::ObjectValue(*error));
}

}  // namespace

Local<Value> Exception::Error(Local<String> message, Local<Value> options) {
  return MakeError(JSProto_Error, message, options);
}
Local<Value> Exception::RangeError(Local<String> message, Local<Value> options) {
  return MakeError(JSProto_RangeError, message, options);
}
Local<Value> Exception::ReferenceError(Local<String> message, Local<Value> options) {
  return MakeError(JSProto_ReferenceError, message, options);
}
Local<Value> Exception::SyntaxError(Local<String> message, Local<Value> options) {
  return MakeError(JSProto_SyntaxError, message, options);
}
Local<Value> Exception::TypeError(Local<String> message, Local<Value> options) {
  return MakeError(JSProto_TypeError, message, options);
}

// Prefers the stack saved in an error object, which shows where it was created. A thrown string
// such as "x" has none, so the current stack, at most 8 frames, stands in.
Local<Message> Exception::CreateMessage(Isolate* api_isolate, Local<Value> exception) {
  IsolateImpl* isolate = ImplOf(api_isolate);
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedValue value(cx, exception.IsEmpty() ? JS::UndefinedValue() : ValueOf(exception));
  JS::RootedObject stack(cx);
  if (value.isObject()) {
    JS::RootedObject object(cx, &value.toObject());
    stack = JS::ExceptionStackOrNull(object);
  }
  if (stack == nullptr && !JS::CaptureCurrentStack(cx, &stack, JS::StackCapture(JS::MaxFrames(8)))) {
    // Failing to capture a stack is not fatal: the message is then built without one.
    JS_ClearPendingException(cx);
    stack = nullptr;
  }
  JS::RootedObject message(cx, NewMessageObject(cx, value, stack, kMessageLevelError));
  if (message == nullptr) {
    JS_ClearPendingException(cx);
    return Local<Message>();
  }
  return NewLocal<Message>(isolate, JS::ObjectValue(*message));
}

// Makes the value pending, then reports it at once if nobody is there to receive it. In that case
// it is already gone from the context on return. The undefined result is only a placeholder.
Local<Value> Isolate::ThrowException(Local<Value> exception) {
  IsolateImpl* isolate = ImplOf(this);
  AnyRealmScope realm(isolate);
  JSContext* cx = isolate->cx;
  JS::RootedValue value(cx, exception.IsEmpty() ? JS::UndefinedValue() : ValueOf(exception));
  // Capture records the current stack beside the value, which is where the stack in a later steal
  // comes from.
  JS_SetPendingException(cx, value, JS::ExceptionStackBehavior::Capture);
  ReportIfNoTryCatch(this);
  return NewLocal<Value>(isolate, JS::UndefinedValue());
}

Local<Value> Isolate::ThrowError(Local<String> message) {
  return ThrowException(Exception::Error(message));
}

// A null callback goes back to aborting without asking, as long as the process flag is on.
void Isolate::SetAbortOnUncaughtExceptionCallback(AbortOnUncaughtExceptionCallback callback) {
  ScriptingOf(ImplOf(this)).abort_on_uncaught_exception = callback;
}

// --- TryCatch ------------------------------------------------------------------

TryCatch::TryCatch(Isolate* isolate)
    : isolate_(isolate), next_(ImplOf(isolate)->try_catch_top) {
  // Scopes must end in reverse order, because each destructor puts its own next_ back on top. An
  // exception already pending at this point is not examined, so the first Capture will take it.
  ImplOf(isolate)->try_catch_top = this;
}

// Either puts a rethrown exception back in the context for the next receiver, or drops whatever
// this scope caught.
TryCatch::~TryCatch() {
  IsolateImpl* isolate = ImplOf(isolate_);
  JSContext* cx = isolate->cx;
  if (rethrow_ && exception_node_ != nullptr) {
    AnyRealmScope realm(isolate);
    // Copied into roots first, because freeing the nodes below removes what kept these values
    // alive.
    JS::RootedValue exception(cx, NodeValue(exception_node_));
    JS::RootedObject stack(cx, stack_node_ != nullptr ? NodeValue(stack_node_).toObjectOrNull()
                                                      : nullptr);
    FreeNode(exception_node_);
    FreeNode(stack_node_);
    FreeNode(message_node_);
    // Unlinked before the exception is put back. Otherwise ReportIfNoTryCatch would find this
    // scope still on top and leave the exception for it.
    isolate->try_catch_top = next_;
    // Restored with its saved stack, so an outer receiver sees where it was first thrown rather
    // than this destructor.
    JS::SetPendingExceptionStack(cx, JS::ExceptionStack(cx, exception, stack));
    ReportIfNoTryCatch(isolate_);
    return;
  }
  // An exception raised in this scope and never looked at is still ours.
  Capture();
  FreeNode(exception_node_);
  FreeNode(stack_node_);
  FreeNode(message_node_);
  isolate->try_catch_top = next_;
}

// Steals the pending exception into this scope's nodes. It is safe to repeat: with nothing new
// pending, the held exception stays as it is.
void TryCatch::Capture() const {
  IsolateImpl* isolate = ImplOf(isolate_);
  // Only the innermost scope may take the exception. An outer one queried while an inner one lives
  // just answers from what it already holds.
  if (isolate->try_catch_top != this) return;
  JSContext* cx = isolate->cx;
  if (!JS_IsExceptionPending(cx)) {
    // Termination leaves no exception value to store, so it is kept as a flag. It is not recorded
    // while an exception is held.
    if (exception_node_ == nullptr && IsTerminating(isolate)) terminated_ = true;
    return;
  }
  AnyRealmScope realm(isolate);
  JS::ExceptionStack pending(cx);
  if (!JS::StealPendingExceptionStack(cx, &pending)) return;
  // A newer exception replaces one caught earlier (as in V8, where the
  // TryCatch holds the last one).
  FreeNode(exception_node_);
  FreeNode(stack_node_);
  FreeNode(message_node_);
  terminated_ = false;
  exception_node_ = NewNode(isolate, pending.exception());
  // A pending exception may come without a stack. The node then stays null and readers pass a null
  // stack on.
  if (pending.stack() != nullptr) stack_node_ = NewNode(isolate, JS::ObjectValue(*pending.stack()));
  ScriptingState& state = ScriptingOf(isolate);
  // What message listeners throw is dropped, never fatal.
  if (!state.reporting) MaybeAbortOnUncaughtException(isolate, pending.exception());
  // A verbose scope tells the listeners at capture time, which is the first query or the
  // destructor, not the moment of the throw.
  if (is_verbose_) {
    // The reporting test keeps a verbose TryCatch used inside a listener from calling the
    // listeners again.
    if (!state.reporting && !state.message_listeners.empty()) {
      JS::RootedObject message(cx, NewMessageObject(cx, pending.exception(), pending.stack(),
                                                    kMessageLevelError));
      if (message != nullptr) {
        // Kept so that Message() returns the same object the listeners were given.
        message_node_ = NewNode(isolate, JS::ObjectValue(*message));
        CallMessageListeners(isolate, message, pending.exception(), kMessageLevelError);
      } else {
        JS_ClearPendingException(cx);
      }
    }
  }
}

// Also true after a termination, when Exception() returns an empty handle. Callers must not assume
// that a caught failure has a value.
bool TryCatch::HasCaught() const {
  Capture();
  return exception_node_ != nullptr || terminated_;
}

bool TryCatch::CanContinue() const { return !HasTerminated(); }

bool TryCatch::HasTerminated() const {
  Capture();
  return terminated_;
}

// Only marks the exception; the destructor puts it back. Until then the scope still holds it, and
// Reset cancels the mark. A termination alone sets no mark, as it has no value to throw again.
Local<Value> TryCatch::ReThrow() {
  Capture();
  if (exception_node_ != nullptr) rethrow_ = true;
  return NewLocal<Value>(ImplOf(isolate_), JS::UndefinedValue());
}

// Empty both when nothing was caught and when execution was terminated.
Local<Value> TryCatch::Exception() const {
  Capture();
  if (exception_node_ == nullptr) return Local<Value>();
  return NewLocal<Value>(ImplOf(isolate_), NodeValue(exception_node_));
}

MaybeLocal<Value> TryCatch::StackTrace(Local<Context> context) const {
  Local<Value> exception = Exception();
  if (exception.IsEmpty()) return MaybeLocal<Value>();
  return StackTrace(context, exception);
}

// Works on any object, not just a caught exception, by reading its stack property. That read may
// run script through a getter.
MaybeLocal<Value> TryCatch::StackTrace(Local<Context> context, Local<Value> exception) {
  if (exception.IsEmpty() || !ValueOf(exception).isObject()) return MaybeLocal<Value>();
  ContextScope scope(context);
  JSContext* cx = scope.cx();
  JS::RootedObject object(cx, ObjectOf(exception));
  bool found = false;
  JS::Value* slot;
  JS::MutableHandleValue result = NewResultSlot(scope.isolate(), &slot);
  // The separate existence check gives an object without a stack property an empty result instead
  // of a handle to undefined.
  if (!JS_HasProperty(cx, object, "stack", &found) || !found ||
      !JS_GetProperty(cx, object, "stack", result)) {
    // Does nothing when the property was merely absent. If a getter threw, a live TryCatch takes
    // that exception at its next query, replacing the one it held.
    ReportIfNoTryCatch(IsolateOf(cx));
    return MaybeLocal<Value>();
  }
  return LocalFromSlot<Value>(slot);
}

// Builds the message on first request and keeps the node, so later calls return the same object
// until a newer exception or Reset discards it.
Local<v8::Message> TryCatch::Message() const {
  Capture();
  if (exception_node_ == nullptr || !capture_message_) return Local<v8::Message>();
  IsolateImpl* isolate = ImplOf(isolate_);
  if (message_node_ == nullptr) {
    AnyRealmScope realm(isolate);
    JSContext* cx = isolate->cx;
    JS::RootedValue exception(cx, NodeValue(exception_node_));
    JS::RootedObject stack(cx, stack_node_ != nullptr ? NodeValue(stack_node_).toObjectOrNull()
                                                      : nullptr);
    JS::RootedObject message(cx, NewMessageObject(cx, exception, stack, kMessageLevelError));
    if (message == nullptr) {
      JS_ClearPendingException(cx);
      return Local<v8::Message>();
    }
    message_node_ = NewNode(isolate, JS::ObjectValue(*message));
  }
  return NewLocal<v8::Message>(isolate, NodeValue(message_node_));
}

void TryCatch::Reset() {
  // Capturing first also clears an exception still pending in the context. Without this, the next
  // query would find it again after the reset.
  Capture();
  FreeNode(exception_node_);
  FreeNode(stack_node_);
  FreeNode(message_node_);
  terminated_ = false;
  rethrow_ = false;
}

// Takes effect at the next capture: an exception already held is not reported afterwards.
void TryCatch::SetVerbose(bool value) { is_verbose_ = value; }

bool TryCatch::IsVerbose() const { return is_verbose_; }

// Turning this off only makes Message() return an empty handle. A verbose scope still builds a
// message for the listeners.
void TryCatch::SetCaptureMessage(bool value) { capture_message_ = value; }

}  // namespace v8
