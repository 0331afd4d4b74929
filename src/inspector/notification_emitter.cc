/*
 * Routes a named event to its registered handler and gives handlers typed access to the fields of
 * a script object. The typed readers go through Read, then check the value's type without
 * converting it. A missing field, a throwing getter and a wrong type therefore look the same to
 * the caller: an empty result. The caller decides whether that is an error, and can raise one with
 * ThrowTypeErrorInScript.
 */
#include "inspector/notification_emitter.h"

#include "util.h"

namespace vorn::inspector {

// An event has one handler; registering it again replaces the earlier one.
void NotificationEmitter::addEventNotifier(const std::string& event, Handler handler) {
  handlers_[event] = std::move(handler);
}

void NotificationEmitter::emitNotification(v8::Local<v8::Context> context,
                                           std::string_view event,
                                           v8::Local<v8::Object> params) {
  auto it = handlers_.find(std::string(event));
  // An event with no handler, or with an empty one, is dropped silently.
  if (it != handlers_.end() && it->second) it->second(context, params);
}

namespace {

// Opens no handle scope of its own, so the returned handle lives in the caller's scope. A missing
// property is not a failure here: it comes back as undefined, and the caller's type check rejects
// it.
v8::MaybeLocal<v8::Value> Read(v8::Local<v8::Context> context, v8::Local<v8::Object> object,
                               v8::Local<v8::String> name) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  // A throwing getter gives nothing; the caller reports its own error.
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> value;
  if (!object->Get(context, name).ToLocal(&value)) return {};
  return value;
}

v8::MaybeLocal<v8::Value> Read(v8::Local<v8::Context> context, v8::Local<v8::Object> object,
                               const char* name) {
  return Read(context, object, OneByteString(v8::Isolate::GetCurrent(), name));
}

}  // namespace

std::optional<std::string> ObjectGetProtocolString(v8::Local<v8::Context> context,
                                                   v8::Local<v8::Object> object,
                                                   v8::Local<v8::String> name) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Value> value;
  if (!Read(context, object, name).ToLocal(&value) || !value->IsString()) return std::nullopt;
  Utf8Value text(isolate, value);
  // The explicit length keeps text after an embedded NUL: "a\0b" gives three bytes, not one.
  return std::string(*text, text.length());
}

std::optional<std::string> ObjectGetProtocolString(v8::Local<v8::Context> context,
                                                   v8::Local<v8::Object> object,
                                                   const char* name) {
  v8::HandleScope scope(v8::Isolate::GetCurrent());
  return ObjectGetProtocolString(context, object,
                                 OneByteString(v8::Isolate::GetCurrent(), name));
}

std::optional<double> ObjectGetDouble(v8::Local<v8::Context> context,
                                      v8::Local<v8::Object> object, const char* name) {
  v8::HandleScope scope(v8::Isolate::GetCurrent());
  v8::Local<v8::Value> value;
  // NaN and the infinities are numbers too and pass this check; the string "5" does not.
  if (!Read(context, object, name).ToLocal(&value) || !value->IsNumber()) return std::nullopt;
  return value.As<v8::Number>()->Value();
}

std::optional<int> ObjectGetInt(v8::Local<v8::Context> context, v8::Local<v8::Object> object,
                                const char* name) {
  v8::HandleScope scope(v8::Isolate::GetCurrent());
  v8::Local<v8::Value> value;
  // Accepts only whole numbers in the 32-bit range: 200 passes, while 200.5 and 2147483648 give
  // nullopt instead of being rounded or wrapped.
  if (!Read(context, object, name).ToLocal(&value) || !value->IsInt32()) return std::nullopt;
  return value.As<v8::Int32>()->Value();
}

std::optional<bool> ObjectGetBool(v8::Local<v8::Context> context,
                                  v8::Local<v8::Object> object, const char* name) {
  v8::HandleScope scope(v8::Isolate::GetCurrent());
  v8::Local<v8::Value> value;
  // Truthiness doesn't count: 1 gives nullopt. Test the optional before its value, since a present
  // false differs from an absent field.
  if (!Read(context, object, name).ToLocal(&value) || !value->IsBoolean()) return std::nullopt;
  return value->IsTrue();
}

v8::MaybeLocal<v8::Object> ObjectGetObject(v8::Local<v8::Context> context,
                                           v8::Local<v8::Object> object, const char* name) {
  // The result must outlive this scope, so it is escaped; a plain HandleScope would leave the
  // caller with a dead handle.
  v8::EscapableHandleScope scope(v8::Isolate::GetCurrent());
  v8::Local<v8::Value> value;
  // Arrays and functions count as objects here, null does not.
  if (!Read(context, object, name).ToLocal(&value) || !value->IsObject()) return {};
  return scope.Escape(value.As<v8::Object>());
}

// Only schedules the exception: C++ execution continues, so the caller should return to script
// promptly afterwards.
void ThrowTypeErrorInScript(v8::Isolate* isolate, const char* message) {
  isolate->ThrowException(v8::Exception::TypeError(OneByteString(isolate, message)));
}

}  // namespace vorn::inspector
