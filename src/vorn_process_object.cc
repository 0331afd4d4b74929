// The process object: creation (the part fixed for the whole process) and
// the patch step that adds what depends on the running process.

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>

#include <uv.h>

#include "env-inl.h"
#include "string_bytes.h"
#include "util.h"
#include "vorn_errors.h"
#include "vorn_metadata.h"
#include "vorn_process.h"
#include "vorn_realm.h"
#include "vorn_version.h"

namespace vorn {

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Name;
using v8::Object;
using v8::PropertyCallbackInfo;
using v8::String;
using v8::Value;

namespace {

// Builds the script-visible process object in two steps. CreateProcessObject makes the object and
// gives it the values that hold for the whole build, such as version, arch and release.
// PatchProcessObject then takes that object from a script call and adds what depends on the
// running process and its environment. Values that can change while the program runs are native
// accessors that look them up on each read, while the others are stored once as plain properties.
// Both steps fill a versions object through SetVersions, and the second one replaces the first.
bool DefineReadOnly(Local<Context> context, Local<Object> target,
                    const char* name, Local<Value> value) {
  // ReadOnly alone leaves the property configurable, so a later define can still replace it;
  // PatchProcessObject depends on this for versions. A thrown exception and a refused definition
  // both come back as false, which the callers turn into an abort with CHECK.
  return target
      ->DefineOwnProperty(context, OneByteString(context->GetIsolate(), name),
                          value, v8::ReadOnly)
      .FromMaybe(false);
}

// The length is passed explicitly, so the text need not end in a zero byte. ToLocalChecked aborts
// the process if the string cannot be made.
Local<String> Utf8String(Isolate* isolate, const std::string& text) {
  return String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                             static_cast<int>(text.size()))
      .ToLocalChecked();
}

// The inspector's port lives in the environment's debug options; the lock
// keeps a reader from seeing half a write once other threads share it.
std::mutex debug_port_mutex;

// Asks for the title on each read, so a change made through the setter or by other native code
// shows up. If the string cannot be created, the return value is left unset.
void ProcessTitleGetter(Local<Name> property,
                        const PropertyCallbackInfo<Value>& info) {
  std::string title = GetProcessTitle("vorn");
  Local<String> result;
  if (String::NewFromUtf8(info.GetIsolate(), title.data(),
                          v8::NewStringType::kNormal,
                          static_cast<int>(title.size()))
          .ToLocal(&result)) {
    info.GetReturnValue().Set(result);
  }
}

// Installed only when the environment owns the process state; PatchProcessObject passes a null
// setter for the others.
void ProcessTitleSetter(Local<Name> property, Local<Value> value,
                        const PropertyCallbackInfo<void>& info) {
  Utf8Value title(info.GetIsolate(), value);
  // A value that gave no text leaves the title as it was.
  if (*title == nullptr) return;
  // A title the system refuses is ignored; the getter reports the real one.
  uv_set_process_title(*title);
}

// Asked anew on each read, because the system can give the process another parent once the first
// one exits. The pid, in contrast, is stored once.
void GetParentProcessId(Local<Name> property,
                        const PropertyCallbackInfo<Value>& info) {
  info.GetReturnValue().Set(static_cast<int32_t>(uv_os_getppid()));
}

void DebugPortGetter(Local<Name> property,
                     const PropertyCallbackInfo<Value>& info) {
  Environment* env = Environment::GetCurrent(info);
  int port;
  {
    // The inner block releases the lock as soon as the port is copied, before the engine is
    // called.
    std::lock_guard<std::mutex> lock(debug_port_mutex);
    port = env->options()->get_debug_options()->inspect_port.port;
  }
  info.GetReturnValue().Set(port);
}

// The value is converted to a 32-bit integer before the range test, so "9229" is accepted as 9229
// and NaN becomes 0. The first condition rejects 80 and also -1, the second rejects 70000, and 0
// passes as a special case.
void DebugPortSetter(Local<Name> property, Local<Value> value,
                     const PropertyCallbackInfo<void>& info) {
  Environment* env = Environment::GetCurrent(info);
  int32_t port = value->Int32Value(env->context()).FromMaybe(0);
  if ((port != 0 && port < 1024) || port > 65535) {
    THROW_ERR_OUT_OF_RANGE(
        env->isolate(),
        "process.debugPort must be 0 or in range 1024 to 65535");
    return;
  }
  // Reached only with 0 or 1024 to 65535, so the narrowing to 16 bits keeps the value exactly.
  std::lock_guard<std::mutex> lock(debug_port_mutex);
  env->options()->get_debug_options()->inspect_port.port =
      static_cast<uint16_t>(port);
}

}  // namespace

// Prints through C stdio and flushes at once, without going through script streams. The argument
// check aborts the process instead of throwing, so the calling script must pass exactly one
// string. Output stops at the first zero character in the text, as %s does.
void RawDebug(const FunctionCallbackInfo<Value>& args) {
  CHECK(args.Length() == 1 && args[0]->IsString() &&
        "must be called with a single string");
  Utf8Value text(args.GetIsolate(), args[0]);
  fprintf(stderr, "%s\n", *text);
  fflush(stderr);
}

// A library loaded on first use is asked for its version on the first read.
void GetDeferredVersion(Local<v8::Name> property,
                        const v8::PropertyCallbackInfo<Value>& info) {
  // The property name itself is the lookup key, which lets one getter serve every deferred entry.
  // A lazy data property replaces itself with the returned value, so later reads do not come back
  // here.
  Utf8Value key(info.GetIsolate(), property);
  const std::string& value =
      per_process::metadata.versions.Get(key.ToStringView());
  info.GetReturnValue().Set(OneByteString(info.GetIsolate(), value));
}

// Fills an empty object with read-only entries, "vorn" first and then the rest in sorted order.
// Each failure aborts, since the object is new and nothing in it should refuse a definition.
void SetVersions(Isolate* isolate, Local<Object> versions) {
  Local<Context> context = isolate->GetCurrentContext();
  const Metadata::Versions& record = per_process::metadata.versions;
  CHECK(DefineReadOnly(context, versions, "vorn",
                       OneByteString(isolate, record.vorn)));
  // pairs() would ask the deferred libraries: list the keys only.
  std::array<std::string_view, Metadata::Versions::kCount> keys = {{
#define V(key) #key,
      VORN_VERSIONS_KEYS(V)
#undef V
  }};
  // Scripts list string keys in the order they were defined, so sorting here gives a stable
  // listing that does not depend on the order in the key macro.
  std::sort(keys.begin(), keys.end());
  for (std::string_view key : keys) {
    // Only the key is defined now. Calling record.Get for such a key here would load the library
    // at start-up.
    if (Metadata::Versions::IsDeferred(key)) {
      CHECK(versions
                ->SetLazyDataProperty(context, OneByteString(isolate, key),
                                      GetDeferredVersion, Local<Value>(),
                                      v8::ReadOnly)
                .FromMaybe(false));
      continue;
    }
    const std::string& value = record.Get(key);
    CHECK(versions
              ->DefineOwnProperty(
                  context, OneByteString(isolate, key),
                  String::NewFromOneByte(
                      isolate, reinterpret_cast<const uint8_t*>(value.data()),
                      v8::NewStringType::kNormal,
                      static_cast<int>(value.size()))
                      .ToLocalChecked(),
                  v8::ReadOnly)
              .FromMaybe(false));
  }
}

// Returns an empty handle if the object or its private exit array cannot be made; the caller must
// check for that before using it. On success the object is escaped from the local handle scope,
// which frees the other handles.
v8::MaybeLocal<Object> CreateProcessObject(Realm* realm) {
  Isolate* isolate = realm->isolate();
  v8::EscapableHandleScope scope(isolate);
  Local<Context> context = realm->context();
  Environment* env = realm->env();

  Local<v8::FunctionTemplate> process_template = v8::FunctionTemplate::New(isolate);
  process_template->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "process"));
  Local<v8::Function> process_ctor;
  Local<Object> process;
  // The exit information array is stored under a private symbol, so ordinary property access and
  // key listing from scripts do not reach it.
  if (!process_template->GetFunction(context).ToLocal(&process_ctor) ||
      !process_ctor->NewInstance(context).ToLocal(&process) ||
      process
          ->SetPrivate(context, realm->isolate_data()->exit_info_private_symbol(),
                       env->exit_info().GetJSArray())
          .IsNothing()) {
    return {};
  }

  // Failures from here on are engine faults, not script-visible errors.
  const Metadata& metadata = per_process::metadata;
  CHECK(DefineReadOnly(context, process, "version",
                       FIXED_ONE_BYTE_STRING(isolate, VORN_VERSION)));
  Local<Object> versions = Object::New(isolate);
  SetVersions(isolate, versions);
  CHECK(DefineReadOnly(context, process, "versions", versions));
  CHECK(DefineReadOnly(context, process, "arch",
                       OneByteString(isolate, metadata.arch)));
  CHECK(DefineReadOnly(context, process, "platform",
                       OneByteString(isolate, metadata.platform)));
  Local<Object> release = Object::New(isolate);
  CHECK(DefineReadOnly(context, process, "release", release));
  CHECK(DefineReadOnly(context, release, "name",
                       OneByteString(isolate, metadata.release.name)));
  CHECK(DefineReadOnly(context, release, "sourceUrl",
                       OneByteString(isolate, metadata.release.source_url)));
  CHECK(DefineReadOnly(context, release, "headersUrl",
                       OneByteString(isolate, metadata.release.headers_url)));

  SetMethod(context, process, "_rawDebug", RawDebug);
  return scope.Escape(process);
}

// Expects the process object as its first argument and aborts on a non-object. The early returns
// leave the object partly filled, with the engine's exception pending for the calling script.
void PatchProcessObject(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsObject());
  Isolate* isolate = args.GetIsolate();
  Realm* realm = Realm::GetCurrent(args);
  Environment* env = realm->env();
  Local<Context> context = realm->context();
  Local<Object> process = args[0].As<Object>();
  const bool owner = env->owns_process_state();

  // Only the environment owning the process may rename it or move the
  // debugger's port.
  CHECK(process
            ->SetNativeDataProperty(
                context, FIXED_ONE_BYTE_STRING(isolate, "title"),
                ProcessTitleGetter, owner ? ProcessTitleSetter : nullptr,
                Local<Value>(), v8::None, v8::SideEffectType::kHasNoSideEffect)
            .FromMaybe(false));

  // argv, execArgv and execPath use a plain Set, so they are ordinary writable properties. The
  // arrays are built from the environment's lists here, and script changes to them do not flow
  // back.
  Local<Value> argv;
  if (!ToV8Value(context, env->argv(), isolate).ToLocal(&argv) ||
      process->Set(context, FIXED_ONE_BYTE_STRING(isolate, "argv"), argv)
          .IsNothing()) {
    return;
  }
  Local<Value> exec_argv;
  if (!ToV8Value(context, env->exec_argv(), isolate).ToLocal(&exec_argv) ||
      process->Set(context, FIXED_ONE_BYTE_STRING(isolate, "execArgv"),
                   exec_argv)
          .IsNothing()) {
    return;
  }
  CHECK(DefineReadOnly(context, process, "pid",
                       Integer::New(isolate, uv_os_getpid())));
  if (process
          ->SetNativeDataProperty(context, FIXED_ONE_BYTE_STRING(isolate, "ppid"),
                                  GetParentProcessId, nullptr, Local<Value>(),
                                  v8::None,
                                  v8::SideEffectType::kHasNoSideEffect)
          .IsNothing()) {
    return;
  }
  if (process
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "execPath"),
                Utf8String(isolate, env->exec_path()))
          .IsNothing()) {
    return;
  }
  if (process
          ->SetNativeDataProperty(
              context, FIXED_ONE_BYTE_STRING(isolate, "debugPort"),
              DebugPortGetter, owner ? DebugPortSetter : nullptr,
              Local<Value>(), v8::None, v8::SideEffectType::kHasNoSideEffect)
          .IsNothing()) {
    return;
  }
  // Takes the place of the versions object made in CreateProcessObject. Its deferred entries start
  // out unread, even if the earlier object had already resolved them.
  Local<Object> versions = Object::New(isolate);
  SetVersions(isolate, versions);
  CHECK(DefineReadOnly(context, process, "versions", versions));
}

}  // namespace vorn
