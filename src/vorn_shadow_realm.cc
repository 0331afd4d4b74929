/*
 * Runs script in separate JavaScript realms and passes values between them as primitives or
 * callable wrappers, save for the import promise, which goes out as it is. MakeShadowRealm builds
 * and bootstraps a realm and returns its global, by which Evaluate and ImportValue find the realm
 * again. Results, receivers and arguments go through GetWrappedValue; a function gets a wrapper
 * from WrapFunction, and calling that lands in WrappedCall, which converts in both directions.
 * What evaluated code or a wrapped function throws is reduced to text and thrown anew in the
 * caller's realm. A ShadowRealm object is deleted after its context is collected or at the
 * environment's cleanup.
 */
#include "vorn_shadow_realm.h"

#include "aliased_buffer.h"

#include <cmath>
#include <string>

#include "env-inl.h"
#include "util.h"
#include "vorn.h"
#include "vorn_errors.h"
#include "vorn_realm-inl.h"

namespace vorn {

// True only while the current context belongs to a shadow realm. Such a realm is freed once its
// context is collected, and a strong handle on one of its objects would keep that context alive. A
// context without a realm gives false.
bool AliasedBufferHeldWeakly(v8::Isolate* isolate) {
  Realm* realm = Realm::GetCurrent(isolate);
  return realm != nullptr && realm->kind() == Realm::kShadowRealm;
}

}  // namespace vorn

namespace vorn::shadow_realm {

using v8::Array;
using v8::Context;
using v8::EscapableHandleScope;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::TryCatch;
using v8::Value;

ShadowRealm* ShadowRealm::New(Environment* env) {
  Isolate* isolate = env->isolate();
  // No HandleScope is opened in New, so this local lives in the caller's scope. It keeps the
  // context alive after the constructor has made context_ weak, until the caller has taken the
  // global from it.
  Local<Context> context = NewContext(isolate, Local<v8::ObjectTemplate>());
  if (context.IsEmpty()) return nullptr;
  // Equal tokens let the two realms' code reach each other's functions.
  context->SetSecurityToken(env->context()->GetSecurityToken());
  // The realm owns itself from here on: the constructor registers both ways of deleting it, so a
  // caller that gets the pointer must not delete it.
  auto* realm = new ShadowRealm(env, context);
  Context::Scope context_scope(context);
  if (realm->RunBootstrapping().IsEmpty()) {
    // The hook goes first: left in place, it would delete the realm a second time at the
    // environment's cleanup. The context is still alive here, so the destructor also detaches it
    // from the environment.
    env->RemoveCleanupHook(DeleteMe, realm);
    delete realm;
    return nullptr;
  }
  return realm;
}

ShadowRealm::ShadowRealm(Environment* env, Local<Context> context)
    : Realm(env, context, kShadowRealm) {
  ContextInfo info;
  info.name = "ShadowRealm";
  env->AssignToContext(context, this, info);
  // From here the realm does not keep its own context alive. If script drops the last reference to
  // it, WeakCallback runs; if the environment ends first, the DeleteMe hook added below deletes
  // the realm instead.
  context_.SetWeak(this, WeakCallback, v8::WeakCallbackType::kParameter);
  env->TrackShadowRealm(this);
  env->AddCleanupHook(DeleteMe, this);
}

// Reached in three ways: a failed bootstrap, the environment's cleanup hook, or the immediate
// queued by WeakCallback. In the last case context_ is already empty and there is no context left
// to unassign.
ShadowRealm::~ShadowRealm() {
  while (has_pending_cleanup()) RunCleanup();
  env_->UntrackShadowRealm(this);
  if (!context_.IsEmpty()) {
    // Deleted before its context died: at the environment's cleanup.
    HandleScope handle_scope(isolate_);
    env_->UnassignFromContext(context());
  }
}

// Inside a collection: only forget the context; the realm goes on the loop.
void ShadowRealm::WeakCallback(const v8::WeakCallbackInfo<ShadowRealm>& data) {
  ShadowRealm* realm = data.GetParameter();
  // V8 requires a weak callback to reset its handle before returning. The empty handle also tells
  // the destructor that the context is gone.
  realm->context_.Reset();
  // The destructor runs cleanups and may use V8 handles, which is not allowed during a collection,
  // so the deletion waits for the event loop.
  realm->env()->SetImmediate([realm](Environment*) { delete realm; });
  // The immediate now owns the deletion; with the hook still registered the realm could be deleted
  // twice.
  realm->env()->RemoveCleanupHook(DeleteMe, realm);
}

void ShadowRealm::DeleteMe(void* data) {
  delete static_cast<ShadowRealm*>(data);
}

// Each value is held weakly here and strongly by the realm's own global,
// so nothing outside the context keeps the context alive.
#define V(PropertyName, TypeName)                                           \
  Local<TypeName> ShadowRealm::PropertyName() const {                       \
    return PropertyName##_.Get(isolate_);                                   \
  }                                                                         \
  void ShadowRealm::set_##PropertyName(Local<TypeName> value) {             \
    HandleScope handle_scope(isolate_);                                     \
    PropertyName##_.Reset(isolate_, value);                                 \
    Local<Context> ctx = context();                                         \
    if (ctx.IsEmpty()) return;                                              \
    Local<Value> stored = v8::Undefined(isolate_);                          \
    if (!value.IsEmpty()) {                                                 \
      PropertyName##_.SetWeak();                                            \
      stored = value;                                                       \
    }                                                                       \
    CHECK(ctx->Global()                                                     \
              ->SetPrivate(ctx, isolate_data()->per_realm_##PropertyName(), \
                           stored)                                          \
              .FromJust());                                                 \
  }
// A setter overwrites the private slot on the global, so the earlier value loses its strong
// reference; setting an empty handle stores undefined there for the same reason. The handle turns
// weak before the slot is written, but `value` itself keeps the object alive in between.
PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

v8::MaybeLocal<Value> ShadowRealm::BootstrapRealm() {
  // The steps run in order and the first that fails returns an empty handle with its exception
  // pending, which is how New learns of the failure.
  HandleScope handle_scope(isolate_);
  if (!env_->no_browser_globals() &&
      ExecuteBootstrapper("internal/bootstrap/web/exposed-wildcard")
          .IsEmpty()) {
    return {};
  }
  if (ExecuteBootstrapper(
          "internal/bootstrap/switches/does_not_own_process_state")
          .IsEmpty()) {
    return {};
  }
  Local<Context> ctx = context();
  v8::Local<v8::ObjectTemplate> env_proxy_template =
      isolate_data()->env_proxy_template();
  // Without a template the step is skipped and process.env is not set here. With one, each realm
  // gets its own proxy instance, in place before the last bootstrap script runs.
  if (!env_proxy_template.IsEmpty()) {
    Local<Object> env_proxy;
    if (!env_proxy_template->NewInstance(ctx).ToLocal(&env_proxy) ||
        process_object()
            ->Set(ctx, FIXED_ONE_BYTE_STRING(isolate_, "env"), env_proxy)
            .IsNothing()) {
      return {};
    }
  }
  if (ExecuteBootstrapper("internal/bootstrap/shadow_realm").IsEmpty()) {
    return {};
  }
  // Any non-empty value means success. True is a root of the isolate, so it may leave this plain
  // HandleScope without being escaped.
  return v8::True(isolate_);
}

namespace {

constexpr const char kCannotCross[] =
    "Only primitives and functions can cross a ShadowRealm boundary";

// Throws a TypeError (or SyntaxError) made in `context` with `text`.
void ThrowIn(Local<Context> context, const std::string& text,
             bool syntax = false) {
  Isolate* isolate = context->GetIsolate();
  // The error takes its prototype from the entered context, so `instanceof TypeError` holds for
  // code of that realm and not for the other's.
  Context::Scope context_scope(context);
  Local<String> message =
      String::NewFromUtf8(isolate, text.c_str()).ToLocalChecked();
  isolate->ThrowException(syntax ? v8::Exception::SyntaxError(message)
                                 : v8::Exception::TypeError(message));
}

// What a thrown value says, without running code of the realm that threw
// it beyond reading an error's name and message.
std::string DescribeThrown(Isolate* isolate, Local<Value> thrown) {
  HandleScope handle_scope(isolate);
  // A getter for name or message that throws is silenced here, and that part is left out of the
  // text.
  TryCatch quiet(isolate);
  if (thrown.IsEmpty()) return "an exception";
  if (thrown->IsSymbol()) return "a symbol";
  if (!thrown->IsObject()) {
    Local<String> text;
    if (!thrown->ToString(isolate->GetCurrentContext()).ToLocal(&text))
      return "an exception";
    return Utf8Value(isolate, text).ToString();
  }
  // Plain objects and proxies stop here, since reading their properties could run getters or
  // traps. For a native error with name RangeError and message "bad" the result is "RangeError:
  // bad"; with no message it is "RangeError".
  if (!thrown->IsNativeError()) return "an object";
  Local<Object> error = thrown.As<Object>();
  Local<Context> context = error->GetCreationContextChecked();
  Local<Value> name;
  Local<Value> message;
  std::string text;
  if (error->Get(context, FIXED_ONE_BYTE_STRING(isolate, "name"))
          .ToLocal(&name) &&
      name->IsString()) {
    text = Utf8Value(isolate, name).ToString();
  }
  if (error->Get(context, FIXED_ONE_BYTE_STRING(isolate, "message"))
          .ToLocal(&message) &&
      message->IsString() && message.As<String>()->Length() > 0) {
    if (!text.empty()) text += ": ";
    text += Utf8Value(isolate, message).ToString();
  }
  return text.empty() ? "an error" : text;
}

// Runs `run`; when it throws, `*thrown` describes the exception, which is
// dropped. A termination stays pending and leaves `*thrown` empty.
template <typename Fn>
MaybeLocal<Value> CallCatching(Isolate* isolate, std::string* thrown, Fn run) {
  EscapableHandleScope scope(isolate);
  TryCatch try_catch(isolate);
  Local<Value> result;
  if (run().ToLocal(&result)) return scope.Escape(result);
  if (try_catch.HasTerminated() || !try_catch.CanContinue()) {
    // Passes the termination on to the outer handler. Callers must check for an empty `*thrown`
    // and then return without throwing an error of their own.
    try_catch.ReThrow();
    return {};
  }
  *thrown = DescribeThrown(isolate, try_catch.Exception());
  // Throwing an empty string gives an empty description, which callers would take for a
  // termination.
  if (thrown->empty()) *thrown = "an exception";
  return {};
}

// `value` as the realm of `into` may hold it; a refused value throws a
// TypeError of `error_context`, the realm doing the call.
MaybeLocal<Value> GetWrappedValue(Local<Context> into, Local<Value> value,
                                  Local<Context> error_context);

// A call of a wrapped function: the receiver and arguments go into the
// target's realm, the result comes back into the wrapper's.
void WrappedCall(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  // WrapFunction made this one-element array in the wrapper's realm, so its creation context is
  // the realm in which the errors below must be made, whatever context is current.
  Local<Array> holder = args.Data().As<Array>();
  Local<Context> caller = holder->GetCreationContextChecked();
  Local<Function> target =
      holder->Get(caller, 0).ToLocalChecked().As<Function>();
  Local<Context> target_context;
  if (!target->GetCreationContext().ToLocal(&target_context)) {
    return ThrowIn(caller, "The wrapped function's realm is gone");
  }
  // A plain call reaches a native function with the global as receiver:
  // that is the call's undefined.
  Local<Value> receiver = args.This();
  if (receiver->StrictEquals(caller->Global()))
    receiver = v8::Undefined(isolate);
  // An ordinary object as receiver is refused like an object argument: with `o.f = wrapped`, the
  // call `o.f()` throws a TypeError before the target runs.
  if (!GetWrappedValue(target_context, receiver, caller).ToLocal(&receiver))
    return;
  // Arguments are converted from left to right, and the first refusal ends the call. For `f(1, g,
  // {})` the 1 passes unchanged, g becomes a wrapper in the target's realm, and {} throws, so f is
  // never entered.
  std::vector<Local<Value>> argv(args.Length());
  for (int i = 0; i < args.Length(); i++) {
    if (!GetWrappedValue(target_context, args[i], caller).ToLocal(&argv[i]))
      return;
  }
  Local<Value> result;
  std::string thrown;
  if (!CallCatching(isolate, &thrown, [&] {
         return target->Call(target_context, receiver,
                             static_cast<int>(argv.size()), argv.data());
       }).ToLocal(&result)) {
    // The target's exception object must not reach the caller, as it belongs to the other realm;
    // only its description does.
    if (!thrown.empty()) ThrowIn(caller, "Wrapped function threw: " + thrown);
    return;
  }
  Local<Value> wrapped;
  // A function returned by the target is wrapped for the caller, while any other object makes the
  // call throw after the target has already run.
  if (GetWrappedValue(caller, result, caller).ToLocal(&wrapped))
    args.GetReturnValue().Set(wrapped);
}

// A function of the other realm, seen from `into`: callable only, with the
// target's name and length.
MaybeLocal<Value> WrapFunction(Local<Context> into, Local<Function> target,
                               Local<Context> error_context) {
  Isolate* isolate = into->GetIsolate();
  EscapableHandleScope scope(isolate);
  Context::Scope context_scope(into);
  Local<Context> target_context = target->GetCreationContextChecked();
  double length = 0;
  Local<Value> name_value;
  std::string thrown;
  Local<Value> length_value;
  // Both reads can run code of the target's realm, through a getter or a proxy trap, hence
  // CallCatching. If reading length throws, name is not read.
  if (CallCatching(isolate, &thrown,
                   [&]() -> MaybeLocal<Value> {
                     Local<String> key =
                         FIXED_ONE_BYTE_STRING(isolate, "length");
                     v8::Maybe<bool> has =
                         target->HasOwnProperty(target_context, key);
                     if (has.IsNothing()) return {};
                     // An inherited length does not count: undefined is no number, so length stays
                     // 0.
                     if (!has.FromJust()) return v8::Undefined(isolate);
                     return target->Get(target_context, key);
                   })
          .ToLocal(&length_value) &&
      CallCatching(isolate, &thrown, [&] {
        return target->Get(target_context,
                           FIXED_ONE_BYTE_STRING(isolate, "name"));
      }).ToLocal(&name_value)) {
    // The value is cut to a whole number not below zero: 2.7 gives 2, -3 and NaN give 0, Infinity
    // stays Infinity, and a string such as "3" leaves the 0.
    if (length_value->IsNumber()) {
      double number = length_value.As<v8::Number>()->Value();
      if (std::isnan(number)) number = 0;
      length =
          number == INFINITY ? INFINITY : std::max(0.0, std::trunc(number));
    }
  } else {
    if (!thrown.empty())
      ThrowIn(error_context,
              "Cannot wrap a function whose name or length throws");
    return {};
  }
  Local<String> name =
      name_value->IsString() ? name_value.As<String>() : String::Empty(isolate);
  Local<Value> elements[] = {target};
  // The wrapper holds this array as its data and the array holds the target, so a live wrapper
  // keeps the target and its realm's context from being collected.
  Local<Array> holder = Array::New(isolate, elements, 1);
  Local<Function> wrapper;
  // With kThrow, `new` on a wrapper throws, so the target can be called but not constructed.
  if (!Function::New(into, WrappedCall, holder, 0,
                     v8::ConstructorBehavior::kThrow)
           .ToLocal(&wrapper)) {
    return {};
  }
  const auto attributes =
      static_cast<v8::PropertyAttribute>(v8::ReadOnly | v8::DontEnum);
  // Replaces the values Function::New gave. The attributes leave both properties configurable, as
  // they are on ordinary functions.
  if (wrapper
          ->DefineOwnProperty(into, FIXED_ONE_BYTE_STRING(isolate, "length"),
                              v8::Number::New(isolate, length), attributes)
          .IsNothing() ||
      wrapper
          ->DefineOwnProperty(into, FIXED_ONE_BYTE_STRING(isolate, "name"),
                              name, attributes)
          .IsNothing()) {
    return {};
  }
  return scope.Escape(wrapper);
}

MaybeLocal<Value> GetWrappedValue(Local<Context> into, Local<Value> value,
                                  Local<Context> error_context) {
  // Primitives, symbols included, belong to no realm and pass as they are.
  if (!value->IsObject()) return value;
  // No wrapper is remembered or unwrapped: the same function crossing twice gives two that are not
  // ===, and a wrapper sent back is wrapped again.
  if (value->IsFunction())
    return WrapFunction(into, value.As<Function>(), error_context);
  ThrowIn(error_context, kCannotCross);
  return {};
}

// The context of a realm's global, as the ShadowRealm object keeps it. The
// binding is also reachable through process.binding(), so anything else is
// a coded error, never an assertion.
bool RealmContext(const FunctionCallbackInfo<Value>& args,
                  Local<Context>* context) {
  Environment* env = Environment::GetCurrent(args);
  if (args[0]->IsObject()) {
    Local<Object> global = args[0].As<Object>();
    Local<Context> creation;
    // Every object of a realm leads to the same creation context, so the comparison admits the
    // global alone. The main realm's global passes it but fails the kind check below.
    if (global->GetCreationContext().ToLocal(&creation) &&
        creation->Global() == global) {
      Realm* realm = Realm::GetCurrent(creation);
      if (realm != nullptr && realm->kind() == Realm::kShadowRealm) {
        *context = creation;
        return true;
      }
    }
  }
  THROW_ERR_INVALID_ARG_TYPE(env,
                             "The \"global\" argument must be the global of a "
                             "ShadowRealm");
  return false;
}

bool IsSourceString(const FunctionCallbackInfo<Value>& args, const char* name) {
  if (args[1]->IsString()) return true;
  THROW_ERR_INVALID_ARG_TYPE(Environment::GetCurrent(args),
                             "The \"%s\" argument must be of type string",
                             name);
  return false;
}

// makeShadowRealm() -> the new realm's global
void MakeShadowRealm(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  ShadowRealm* realm;
  {
    // A realm whose bootstrap throws is a broken runtime: the exception
    // ends the environment (a termination keeps unwinding).
    errors::TryCatchScope try_catch(
        env, errors::TryCatchScope::CatchMode::kFatalOnCatch);
    realm = ShadowRealm::New(env);
  }
  // No realm was made; the exception or termination is left to unwind and no return value is set.
  if (realm == nullptr) return;
  args.GetReturnValue().Set(realm->context()->Global());
}

// shadowRealmEvaluate(global, sourceText) -> the wrapped completion value
void Evaluate(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context;
  if (!RealmContext(args, &context) || !IsSourceString(args, "sourceText")) {
    return;
  }
  // Taken before the shadow realm is entered, as afterwards the current context would be that
  // realm's.
  Local<Context> caller = isolate->GetCurrentContext();
  Local<Value> result;
  {
    Context::Scope context_scope(context);
    std::string thrown;
    Local<Value> compiled;
    // Compiling is kept apart from running so that a parse error reaches the caller as a
    // SyntaxError, while whatever the running code throws becomes a TypeError.
    if (!CallCatching(isolate, &thrown, [&]() -> MaybeLocal<Value> {
           Local<v8::Script> script;
           if (!v8::Script::Compile(context, args[1].As<String>())
                    .ToLocal(&script)) {
             return {};
           }
           return script.As<Value>();
         }).ToLocal(&compiled)) {
      if (!thrown.empty()) ThrowIn(caller, thrown, true);
      return;
    }
    if (!CallCatching(isolate, &thrown, [&] {
           return compiled.As<v8::Script>()->Run(context);
         }).ToLocal(&result)) {
      // For the source `throw new Error("boom")` the caller gets a TypeError saying "ShadowRealm
      // evaluation threw: Error: boom".
      if (!thrown.empty())
        ThrowIn(caller, "ShadowRealm evaluation threw: " + thrown);
      return;
    }
  }
  Local<Value> wrapped;
  if (GetWrappedValue(caller, result, caller).ToLocal(&wrapped))
    args.GetReturnValue().Set(wrapped);
}

// shadowRealmImportValue(global, specifier) -> the realm's import() promise
// of the module's namespace, with no referrer.
void ImportValue(const FunctionCallbackInfo<Value>& args) {
  Isolate* isolate = args.GetIsolate();
  Local<Context> context;
  if (!RealmContext(args, &context) || !IsSourceString(args, "specifier")) {
    return;
  }
  Context::Scope context_scope(context);
  Local<String> param = FIXED_ONE_BYTE_STRING(isolate, "specifier");
  // The specifier is a parameter of the compiled function and not pasted into its text, so quotes
  // or backslashes in it are never parsed as code.
  v8::ScriptCompiler::Source source(
      FIXED_ONE_BYTE_STRING(isolate, "return import(specifier);"));
  Local<Function> import;
  if (!v8::ScriptCompiler::CompileFunction(context, &source, 1, &param)
           .ToLocal(&import)) {
    return;
  }
  Local<Value> argv[] = {args[1]};
  Local<Value> promise;
  // The promise is an object, which GetWrappedValue would refuse, so it is returned directly.
  if (import->Call(context, v8::Undefined(isolate), 1, argv).ToLocal(&promise))
    args.GetReturnValue().Set(promise);
}

// shadowRealmWrap(value) -> the value as the current realm may hold it
void Wrap(const FunctionCallbackInfo<Value>& args) {
  Local<Context> current = args.GetIsolate()->GetCurrentContext();
  Local<Value> wrapped;
  // A function is wrapped even if it already belongs to the current realm; an object that is not a
  // function throws here.
  if (GetWrappedValue(current, args[0], current).ToLocal(&wrapped)) {
    args.GetReturnValue().Set(wrapped);
  }
}

}  // namespace

void CreatePerIsolateProperties(IsolateData* isolate_data,
                                Local<v8::ObjectTemplate> target) {
  // The functions sit on a template for the whole isolate and carry no realm of their own: each
  // works from its arguments and the current context.
  Isolate* isolate = isolate_data->isolate();
  SetMethod(isolate, target, "makeShadowRealm", MakeShadowRealm);
  SetMethod(isolate, target, "shadowRealmEvaluate", Evaluate);
  SetMethod(isolate, target, "shadowRealmImportValue", ImportValue);
  SetMethod(isolate, target, "shadowRealmWrap", Wrap);
}

}  // namespace vorn::shadow_realm
