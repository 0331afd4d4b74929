// Script errors built from errno values and libuv error codes.
#include <cstring>
#include <string>

#include "env-inl.h"
#include "uv_errors.h"
#include "vorn.h"

namespace vorn {

namespace {

// Builds JavaScript Error objects for failed system and libuv calls. Both builders compose a
// message, append quoted paths, turn it into an Error and then attach the same facts as
// properties, so scripts need not parse the text. Codes, messages and call names go through the
// one-byte helper, while paths are decoded as UTF-8. Both abort when the isolate has no current
// environment, whose isolate data supplies the property keys.
v8::Local<v8::String> Latin1(v8::Isolate* isolate, const std::string& text) {
  return OneByteString(isolate, text.data(), static_cast<int>(text.size()));
}

v8::Local<v8::String> Utf8(v8::Isolate* isolate, const char* text) {
  return v8::String::NewFromUtf8(isolate, text).ToLocalChecked();
}

}  // namespace

// syscall, msg and path may each be null. syscall becomes a property but is not part of the
// message: code ENOENT, msg "gone" and path "/a" give "ENOENT, gone '/a'".
v8::Local<v8::Value> ErrnoException(v8::Isolate* isolate, int errorno,
                                    const char* syscall, const char* msg,
                                    const char* path) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  const std::string code = errors::errno_string(errorno);
  // An empty msg counts as none. The text is copied at once because a later strerror call may
  // overwrite its buffer.
  const std::string text =
      msg != nullptr && msg[0] != '\0' ? msg : std::strerror(errorno);
  v8::Local<v8::String> message = v8::String::Concat(
      isolate, Latin1(isolate, code + ", "), Latin1(isolate, text));
  if (path != nullptr) {
    message = v8::String::Concat(isolate, message, Latin1(isolate, " '"));
    message = v8::String::Concat(isolate, message, Utf8(isolate, path));
    message = v8::String::Concat(isolate, message, Latin1(isolate, "'"));
  }
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> error =
      v8::Exception::Error(message)->ToObject(context).ToLocalChecked();
  IsolateData* data = env->isolate_data();
  error->Set(context, data->errno_string(),
             v8::Integer::New(isolate, errorno)).Check();
  error->Set(context, data->code_string(), Latin1(isolate, code)).Check();
  if (path != nullptr)
    error->Set(context, data->path_string(), Utf8(isolate, path)).Check();
  if (syscall != nullptr) {
    error->Set(context, data->syscall_string(), Latin1(isolate, syscall))
        .Check();
  }
  return error;
}

// With code ENOENT, msg "gone", syscall "rename", path "a" and dest "b" the message reads "ENOENT:
// gone, rename 'a' -> 'b'".
v8::Local<v8::Value> UVException(v8::Isolate* isolate, int errorno,
                                 const char* syscall, const char* msg,
                                 const char* path, const char* dest) {
  Environment* env = Environment::GetCurrent(isolate);
  CHECK_NOT_NULL(env);
  // Required here, unlike in ErrnoException: syscall is appended to a std::string below, which
  // must not receive a null pointer.
  CHECK_NOT_NULL(syscall);
  // The c_str() pointer has to last only for this statement, since text copies the characters.
  const std::string text = msg != nullptr && msg[0] != '\0'
                               ? msg
                               : uv::ErrorMessage(errorno).c_str();
  const std::string code = uv::ErrorName(errorno);
  v8::Local<v8::String> message =
      Latin1(isolate, code + ": " + text + ", " + syscall);
  if (path != nullptr) {
    message = v8::String::Concat(isolate, message, Latin1(isolate, " '"));
    message = v8::String::Concat(isolate, message, Utf8(isolate, path));
    message = v8::String::Concat(isolate, message, Latin1(isolate, "'"));
  }
  // Independent of path: a dest alone still adds its arrow and its property.
  if (dest != nullptr) {
    message = v8::String::Concat(isolate, message, Latin1(isolate, " -> '"));
    message = v8::String::Concat(isolate, message, Utf8(isolate, dest));
    message = v8::String::Concat(isolate, message, Latin1(isolate, "'"));
  }
  v8::Local<v8::Context> context = env->context();
  v8::Local<v8::Object> error =
      v8::Exception::Error(message)->ToObject(context).ToLocalChecked();
  IsolateData* data = env->isolate_data();
  error->Set(context, data->errno_string(),
             v8::Integer::New(isolate, errorno)).Check();
  error->Set(context, data->code_string(), Latin1(isolate, code)).Check();
  error->Set(context, data->syscall_string(), Latin1(isolate, syscall))
      .Check();
  if (path != nullptr)
    error->Set(context, data->path_string(), Utf8(isolate, path)).Check();
  if (dest != nullptr)
    error->Set(context, data->dest_string(), Utf8(isolate, dest)).Check();
  return error;
}

}  // namespace vorn
