// The DOMStorage and Storage domains: a front end sees the items of
// localStorage and sessionStorage, hears of the changes scripts make to
// them, and learns the storage key of the localStorage database.
#ifndef VORN_SRC_INSPECTOR_DOM_STORAGE_AGENT_H_
#define VORN_SRC_INSPECTOR_DOM_STORAGE_AGENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "inspector/notification_emitter.h"
#include "inspector/protocol/dispatcher.h"
#include "v8.h"

namespace vorn {
class Environment;
}

namespace vorn::inspector {

class DOMStorageAgent : public NotificationEmitter {
 public:
  explicit DOMStorageAgent(Environment* env) : env_(env) {}

  void Wire(protocol::UberDispatcher* dispatcher);
  bool canEmit(std::string_view domain) override { return domain == "DOMStorage"; }

  protocol::DispatchResponse getDOMStorageItems(bool is_local,
                                                std::unique_ptr<protocol::ListValue>* entries);

 private:
  using Items = std::unordered_map<std::u16string, std::u16string>;

  void domStorageItemAdded(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void domStorageItemRemoved(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void domStorageItemUpdated(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void domStorageItemsCleared(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  void registerStorage(v8::Local<v8::Context> context, v8::Local<v8::Object> params);
  // The live localStorage or sessionStorage; nullopt when there is none.
  std::optional<Items> getWebStorage(bool is_local);
  void Send(const char* event, std::unique_ptr<protocol::DictionaryValue> params);

  protocol::FrontendChannel* channel_ = nullptr;
  Items local_items_;
  Items session_items_;
  bool enabled_ = false;
  Environment* env_;
};

class StorageAgent {
 public:
  explicit StorageAgent(Environment* env) : env_(env) {}

  void Wire(protocol::UberDispatcher* dispatcher);
  protocol::DispatchResponse getStorageKey(std::string* storage_key);

  // The absolute, normalised form of a path (links resolved in the part
  // that exists); nullopt when it cannot be made.
  static std::optional<std::string> to_absolute_path(const std::string& path);
  // The storage key of a localStorage file: its file URL.
  static std::optional<std::string> StorageKeyOf(const std::string& path);

 private:
  Environment* env_;
};

}  // namespace vorn::inspector

#endif  // VORN_SRC_INSPECTOR_DOM_STORAGE_AGENT_H_
