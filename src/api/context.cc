// Context creation and per-context set-up: the embedder slots, the
// run-time layer that depends on the options, and the per-context exports
// object with the primordials.
#include <tuple>

#include "env-inl.h"
#include "vorn.h"
#include "vorn_builtins.h"
#include "vorn_errors.h"
#include "vorn_primordials.h"

namespace vorn {

// Makes a V8 context ready for the runtime and hands out the object its built-in scripts share.
// NewContext and InitializeContext run the same two steps: first the part that does not depend on
// command-line options (embedder slots, the trimmed Intl object), then the part that does (the
// --disable-proto choice). The exports object is separate: GetPerContextExports builds it on first
// request, stores it under a private key on the global and runs the per-context scripts over it,
// and later calls return the stored one. Failures travel up as empty handles or Nothing.
v8::Maybe<void> InitializeBaseContextForSnapshot(v8::Local<v8::Context> context);
v8::Maybe<void> InitializeContextRuntime(v8::Local<v8::Context> context);
v8::Maybe<void> InitializeMainContextForSnapshot(v8::Local<v8::Context> context);
v8::MaybeLocal<v8::Object> GetPerContextExports(v8::Local<v8::Context> context,
                                                IsolateData* isolate_data);

namespace {

// Installed as both getter and setter of __proto__ by InitializeContextRuntime, so a read and a
// write throw the same error.
void ProtoThrower(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  isolate->ThrowException(ERR_PROTO_ACCESS(
      isolate,
      "Accessing Object.prototype.__proto__ has been disallowed with "
      "--disable-proto=throw"));
}

// Private::ForApi looks the name up in an isolate-wide registry, so each call yields the same key
// and nothing has to keep it. A private key is invisible to scripts that list the global's
// properties.
v8::Local<v8::Private> PerContextExportsKey(v8::Isolate* isolate) {
  return v8::Private::ForApi(
      isolate, OneByteString(isolate, "vorn:per_context_binding_exports"));
}

// A null-prototype object holding each value under its getter's name.
template <typename Fill>
v8::MaybeLocal<v8::Object> MakeSymbolsObject(v8::Local<v8::Context> context,
                                             Fill fill) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::EscapableHandleScope scope(isolate);
  v8::Local<v8::Object> object = v8::Object::New(isolate);
  if (object->SetPrototype(context, v8::Null(isolate)).IsNothing()) return {};
  // fill returns false as soon as a property cannot be set; the caller then gets an empty handle
  // instead of a partly filled object.
  if (!fill(object)) return {};
  return scope.Escape(object);
}

}  // namespace

// Returns an empty handle when the engine cannot create the context or either set-up step fails,
// so a caller never receives a half-prepared one.
v8::Local<v8::Context> NewContext(
    v8::Isolate* isolate, v8::Local<v8::ObjectTemplate> object_template) {
  v8::Local<v8::Context> context =
      v8::Context::New(isolate, nullptr, object_template);
  if (context.IsEmpty()) return context;
  if (InitializeMainContextForSnapshot(context).IsNothing() ||
      InitializeContextRuntime(context).IsNothing()) {
    return v8::Local<v8::Context>();
  }
  return context;
}

// For a context the caller created itself. The order matters: the runtime step overwrites a slot
// that the snapshot step fills with a default.
v8::Maybe<bool> InitializeContext(v8::Local<v8::Context> context) {
  if (InitializeMainContextForSnapshot(context).IsNothing() ||
      InitializeContextRuntime(context).IsNothing()) {
    return v8::Nothing<bool>();
  }
  return v8::Just(true);
}

v8::Maybe<void> InitializeMainContextForSnapshot(
    v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope handle_scope(isolate);
  // AllowWasmCodeGenerationCallback reads this slot and permits compilation while it holds true or
  // undefined.
  context->SetEmbedderData(ContextEmbedderIndex::kAllowWasmCodeGeneration,
                           v8::True(isolate));
  context->SetEmbedderData(
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings, v8::True(isolate));
  return InitializeBaseContextForSnapshot(context);
}

v8::Maybe<void> InitializeBaseContextForSnapshot(
    v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::Value> intl;
  if (!context->Global()
           ->Get(context, OneByteString(isolate, "Intl"))
           .ToLocal(&intl)) {
    return v8::Nothing<void>();
  }
  // An engine without Intl yields undefined here, which skips the deletion and is no error. Only a
  // pending exception from the deletion makes the set-up fail.
  if (intl->IsObject() &&
      intl.As<v8::Object>()
          ->Delete(context, OneByteString(isolate, "v8BreakIterator"))
          .IsNothing()) {
    return v8::Nothing<void>();
  }
  return v8::JustVoid();
}

v8::Maybe<void> InitializeContextRuntime(v8::Local<v8::Context> context) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope handle_scope(isolate);
  // The context keeps allowing code generation from strings: turning it off
  // hands every eval to a code-generation callback, and the runtime's one
  // is not built yet. The recorded choice is kept for it.
  context->SetEmbedderData(
      ContextEmbedderIndex::kAllowCodeGenerationFromStrings,
      v8::Boolean::New(isolate, context->IsCodeGenerationFromStringsAllowed()));

  const std::string& mode = per_process::cli_options->disable_proto;
  // Without the option __proto__ stays as the engine made it.
  if (mode.empty()) return v8::JustVoid();
  v8::Local<v8::String> object_string = OneByteString(isolate, "Object");
  v8::Local<v8::String> prototype_string = OneByteString(isolate, "prototype");
  v8::Local<v8::String> proto_string = OneByteString(isolate, "__proto__");
  v8::Local<v8::Value> object;
  v8::Local<v8::Value> prototype;
  if (!context->Global()->Get(context, object_string).ToLocal(&object) ||
      !object.As<v8::Object>()
           ->Get(context, prototype_string)
           .ToLocal(&prototype)) {
    return v8::Nothing<void>();
  }
  if (mode == "throw") {
    v8::Local<v8::Function> thrower;
    if (!v8::Function::New(context, ProtoThrower).ToLocal(&thrower))
      return v8::Nothing<void>();
    // An accessor descriptor with one function in both roles replaces the built-in accessor on
    // Object.prototype, which ordinary objects inherit from.
    v8::PropertyDescriptor descriptor(thrower, thrower);
    descriptor.set_enumerable(false);
    descriptor.set_configurable(true);
    if (prototype.As<v8::Object>()
            ->DefineProperty(context, proto_string, descriptor)
            .IsNothing()) {
      return v8::Nothing<void>();
    }
  } else if (mode == "delete") {
    if (prototype.As<v8::Object>()->Delete(context, proto_string).IsNothing())
      return v8::Nothing<void>();
  } else {
    // An unknown mode is treated as a broken precondition, not as a runtime error: the option's
    // value has to be checked before a context is made.
    UNREACHABLE("invalid --disable-proto mode");
  }
  return v8::JustVoid();
}

namespace {

// Fills a fresh exports object in three stages: the primordials object with copies of the language
// built-ins, two objects that expose the isolate's symbols by name, then the per-context scripts,
// which receive these objects as arguments. Any failure returns Nothing and leaves exports partly
// filled; GetPerContextExports then discards it.
v8::Maybe<void> InitializePrimordials(v8::Local<v8::Context> context,
                                      IsolateData* isolate_data,
                                      v8::Local<v8::Object> exports) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(context);
  v8::Local<v8::String> primordials_string =
      isolate_data->primordials_string();
  // Guards against a second run over the same exports object, which would replace primordials that
  // scripts may already hold.
  CHECK(!exports->Has(context, primordials_string).FromJust());

  v8::Local<v8::Object> primordials = v8::Object::New(isolate);
  // The null prototype keeps a lookup of a missing name from falling through to Object.prototype,
  // which user code can change.
  if (primordials->SetPrototype(context, v8::Null(isolate)).IsNothing() ||
      exports->Set(context, primordials_string, primordials).IsNothing() ||
      CopyLanguageBuiltins(context, primordials).IsNothing()) {
    return v8::Nothing<void>();
  }

  v8::Local<v8::Object> private_symbols;
  v8::Local<v8::Object> per_isolate_symbols;
  auto set = [&](v8::Local<v8::Object> target, const char* name,
                 v8::Local<v8::Value> value) {
    return target->Set(context, OneByteString(isolate, name), value)
        .IsJust();
  };
  if (!MakeSymbolsObject(context, [&](v8::Local<v8::Object> o) {
// The macro runs once per listed symbol and uses the getter's own name as the key. v8::Private is
// not a v8::Value by type, hence the cast, which the plain symbols below do not need.
#define V(PropertyName, StringValue)                                       \
  if (!set(o, #PropertyName,                                               \
           isolate_data->PropertyName().template As<v8::Value>()))         \
    return false;
         PER_ISOLATE_PRIVATE_SYMBOL_PROPERTIES(V)
#undef V
         return true;
       }).ToLocal(&private_symbols) ||
      !MakeSymbolsObject(context, [&](v8::Local<v8::Object> o) {
#define V(PropertyName, StringValue)                                       \
  if (!set(o, #PropertyName, isolate_data->PropertyName())) return false;
         PER_ISOLATE_SYMBOL_PROPERTIES(V)
#undef V
         return true;
       }).ToLocal(&per_isolate_symbols)) {
    return v8::Nothing<void>();
  }

  // The per-context scripts run for every context: decode them from the
  // code cache built into the executable rather than parse them.
  static thread_local builtins::BuiltinLoader builtin_loader;
  // One loader and one flag per thread: the embedded cache is taken in once, and later contexts on
  // the same thread reuse it.
  static thread_local bool has_code_cache = false;
  if (!has_code_cache) {
    builtin_loader.UseEmbeddedCodeCache();
    has_code_cache = true;
  }
  // The scripts take these by position, so the order here and the count of 4 in the call have to
  // change together with them.
  v8::Local<v8::Value> arguments[] = {exports, primordials, private_symbols,
                                      per_isolate_symbols};
  // The scripts run in this order on the same four objects, so a later one can rely on what an
  // earlier one stored. The first failure ends the loop.
  for (const char* id : {"internal/per_context/primordials",
                         "internal/per_context/domexception",
                         "internal/per_context/messageport"}) {
    if (builtin_loader.CompileAndCallWith(context, id, 4, arguments, nullptr)
            .IsEmpty()) {
      return v8::Nothing<void>();
    }
  }
  return v8::JustVoid();
}

}  // namespace

// Returns the context's exports object, creating it when the global has none. An empty result
// means that a step failed.
v8::MaybeLocal<v8::Object> GetPerContextExports(v8::Local<v8::Context> context,
                                                IsolateData* isolate_data) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::EscapableHandleScope handle_scope(isolate);
  v8::Local<v8::Object> global = context->Global();
  v8::Local<v8::Private> key = PerContextExportsKey(isolate);
  v8::Local<v8::Value> existing;
  if (!global->GetPrivate(context, key).ToLocal(&existing)) return {};
  // A missing private property reads as undefined, not as a failure, so this test tells a first
  // call from a later one.
  if (existing->IsObject())
    return handle_scope.Escape(existing.As<v8::Object>());

  // isolate_data is needed only for building; a caller that knows the exports exist may pass null.
  CHECK_NOT_NULL(isolate_data);
  v8::Local<v8::Object> exports = v8::Object::New(isolate);
  // Stored before it is filled, so a call for the same context made while the scripts run finds
  // this object instead of starting a second set-up.
  if (global->SetPrivate(context, key, exports).IsNothing()) return {};
  if (InitializePrimordials(context, isolate_data, exports).IsNothing()) {
    // A half-filled exports object must not be found later as if it were
    // complete: the next caller starts over on a fresh one.
    // The error already pending is the one the caller gets; the removal
    // fails only when execution is ending or memory is gone.
    std::ignore = global->DeletePrivate(context, key);
    return {};
  }
  return handle_scope.Escape(exports);
}

}  // namespace vorn
