// Creation of the process object (the part fixed for the whole process).

#include <cstdio>

#include <uv.h>

#include "env-inl.h"
#include "util.h"
#include "vorn_process.h"
#include "vorn_realm.h"
#include "vorn_version.h"

namespace vorn {

namespace {

// process._rawDebug(...): one line to standard error, bypassing every
// script-level stream; usable before the streams exist.
void RawDebug(const v8::FunctionCallbackInfo<v8::Value>& args) {
  v8::Isolate* isolate = args.GetIsolate();
  std::string line;
  for (int i = 0; i < args.Length(); i++) {
    if (i > 0) line += ' ';
    Utf8Value text(isolate, args[i]);
    line += *text != nullptr ? *text : "";
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), stderr);
  fflush(stderr);
}

bool DefineReadOnly(v8::Local<v8::Context> context, v8::Local<v8::Object> target,
                    const char* name, v8::Local<v8::Value> value) {
  return target
      ->DefineOwnProperty(context, OneByteString(context->GetIsolate(), name),
                          value, v8::ReadOnly)
      .FromMaybe(false);
}

}  // namespace

v8::MaybeLocal<v8::Object> CreateProcessObject(Realm* realm) {
  v8::Isolate* isolate = realm->isolate();
  v8::EscapableHandleScope scope(isolate);
  v8::Local<v8::Context> context = realm->context();
  Environment* env = realm->env();

  v8::Local<v8::FunctionTemplate> process_template = v8::FunctionTemplate::New(isolate);
  process_template->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "process"));
  v8::Local<v8::Function> process_ctor;
  v8::Local<v8::Object> process;
  if (!process_template->GetFunction(context).ToLocal(&process_ctor) ||
      !process_ctor->NewInstance(context).ToLocal(&process) ||
      process
          ->SetPrivate(context, realm->isolate_data()->exit_info_private_symbol(),
                       env->exit_info().GetJSArray())
          .IsNothing()) {
    return {};
  }

  // Failures from here on are engine faults, not script-visible errors.
  CHECK(DefineReadOnly(context, process, "version",
                       FIXED_ONE_BYTE_STRING(isolate, VORN_VERSION)));
  v8::Local<v8::Object> versions = v8::Object::New(isolate);
  CHECK(DefineReadOnly(context, versions, "vorn",
                       FIXED_ONE_BYTE_STRING(isolate, VORN_VERSION_STRING)));
  CHECK(DefineReadOnly(context, versions, "uv",
                       OneByteString(isolate, uv_version_string())));
  CHECK(DefineReadOnly(context, process, "versions", versions));
  CHECK(DefineReadOnly(context, process, "arch", FIXED_ONE_BYTE_STRING(isolate, "x64")));
  CHECK(DefineReadOnly(context, process, "platform",
                       FIXED_ONE_BYTE_STRING(isolate, "linux")));
  v8::Local<v8::Object> release = v8::Object::New(isolate);
  CHECK(DefineReadOnly(context, process, "release", release));
  CHECK(DefineReadOnly(context, release, "name", FIXED_ONE_BYTE_STRING(isolate, "vorn")));

  SetMethod(context, process, "_rawDebug", RawDebug);
  return scope.Escape(process);
}

}  // namespace vorn
