// Script-side notifications for the runtime's own domains: the table of
// handlers an agent registers by event name, and the typed readers with
// which the handlers take values out of a notification's parameter object.
#ifndef VORN_SRC_INSPECTOR_NOTIFICATION_EMITTER_H_
#define VORN_SRC_INSPECTOR_NOTIFICATION_EMITTER_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "v8.h"

namespace vorn::inspector {

class NotificationEmitter {
 public:
  using Handler = std::function<void(v8::Local<v8::Context>, v8::Local<v8::Object>)>;

  NotificationEmitter() = default;
  virtual ~NotificationEmitter() = default;
  NotificationEmitter(const NotificationEmitter&) = delete;
  NotificationEmitter& operator=(const NotificationEmitter&) = delete;

  void addEventNotifier(const std::string& event, Handler handler);
  // Unknown events are ignored.
  void emitNotification(v8::Local<v8::Context> context, std::string_view event,
                        v8::Local<v8::Object> params);
  virtual bool canEmit(std::string_view domain) = 0;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

// Each reader gives nothing when the read throws or the value is not of the
// reader's type; nothing is converted (a numeric string is not a number).
std::optional<std::string> ObjectGetProtocolString(v8::Local<v8::Context> context,
                                                   v8::Local<v8::Object> object,
                                                   const char* name);
std::optional<std::string> ObjectGetProtocolString(v8::Local<v8::Context> context,
                                                   v8::Local<v8::Object> object,
                                                   v8::Local<v8::String> name);
std::optional<double> ObjectGetDouble(v8::Local<v8::Context> context,
                                      v8::Local<v8::Object> object, const char* name);
// Only numbers whose value is a signed 32-bit integer.
std::optional<int> ObjectGetInt(v8::Local<v8::Context> context, v8::Local<v8::Object> object,
                                const char* name);
std::optional<bool> ObjectGetBool(v8::Local<v8::Context> context,
                                  v8::Local<v8::Object> object, const char* name);
v8::MaybeLocal<v8::Object> ObjectGetObject(v8::Local<v8::Context> context,
                                           v8::Local<v8::Object> object, const char* name);

// Throws a TypeError with the message into the script that raised the
// notification.
void ThrowTypeErrorInScript(v8::Isolate* isolate, const char* message);

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_NOTIFICATION_EMITTER_H_
