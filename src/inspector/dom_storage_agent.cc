/*
 * Serves the DOMStorage and Storage domains of the inspector protocol and forwards storage events
 * raised by script to the frontend. Wire connects each agent to the dispatcher and, for
 * DOMStorageAgent, also stores the channel that Send uses and subscribes the event handlers. Those
 * handlers check the script's object, throw a TypeError into script if a required field is
 * missing, and otherwise send a notification. registerStorage instead fills the local or session
 * map, which getDOMStorageItems prefers over reading the live storage object. StorageAgent shares
 * none of this state and derives its key from the configured file path.
 */
#include "inspector/dom_storage_agent.h"

#include <filesystem>
#include <system_error>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_url.h"
#include "vorn_webstorage.h"

namespace vorn::inspector {

using protocol::DictionaryValue;
using protocol::DispatchResponse;

namespace {

std::string ToUtf8(const std::u16string& text) {
  return protocol::StringUtil::fromUTF16(reinterpret_cast<const uint16_t*>(text.data()),
                                         text.size());
}

// UTF-16 text of any value (converted to a string first); nullopt when
// the conversion throws.
std::optional<std::u16string> ToUtf16(v8::Local<v8::Context> context,
                                      v8::Local<v8::Value> value) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::String> text;
  // Converting an object can run its own toString, which may throw. The exception is left for the
  // caller to handle.
  if (!value->ToString(context).ToLocal(&text)) return std::nullopt;
  // Length counts UTF-16 units, so the buffer fits exactly and no terminator is written into it.
  std::u16string result(text->Length(), u'\0');
  if (!result.empty())
    text->Write(isolate, reinterpret_cast<uint16_t*>(result.data()), 0,
                static_cast<int>(result.size()), v8::String::NO_NULL_TERMINATION);
  return result;
}

// The storageId of an item event, or nothing after throwing.
std::unique_ptr<DictionaryValue> StorageIdOf(v8::Local<v8::Context> context,
                                             v8::Local<v8::Object> params) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Object> object;
  if (!ObjectGetObject(context, params, "storageId").ToLocal(&object)) {
    ThrowTypeErrorInScript(isolate, "Missing storageId in event");
    return nullptr;
  }
  std::optional<std::string> origin = ObjectGetProtocolString(context, object, "securityOrigin");
  if (!origin) {
    ThrowTypeErrorInScript(isolate, "Missing securityOrigin in storageId");
    return nullptr;
  }
  // The one optional field: an event without isLocalStorage is treated as session storage, whereas
  // the two strings are required.
  bool is_local = ObjectGetBool(context, object, "isLocalStorage").value_or(false);
  std::optional<std::string> key = ObjectGetProtocolString(context, object, "storageKey");
  if (!key) {
    ThrowTypeErrorInScript(isolate, "Missing storageKey in storageId");
    return nullptr;
  }
  auto id = DictionaryValue::create();
  id->setString("securityOrigin", *origin);
  id->setString("storageKey", *key);
  id->setBoolean("isLocalStorage", is_local);
  return id;
}

// Expands inside an event handler and relies on that function's context and params. It declares a
// variable called name and also uses that spelling as the property to read, so
// READ_STRING_OR_THROW(newValue, ...) reads "newValue"; renaming the variable would change the
// property. On failure it returns from the enclosing function.
#define READ_STRING_OR_THROW(name, message)                           \
  std::optional<std::string> name = ObjectGetProtocolString(context, params, #name); \
  if (!name) {                                                        \
    ThrowTypeErrorInScript(context->GetIsolate(), message);           \
    return;                                                           \
  }

}  // namespace

// The command and event lambdas capture this, so the agent has to outlive whatever can still call
// them.
void DOMStorageAgent::Wire(protocol::UberDispatcher* dispatcher) {
  channel_ = dispatcher->channel();
  auto domain = std::make_unique<protocol::DomainDispatcher>("DOMStorage", channel_);
  // Checks the parameters before refusing, so a missing storageId is reported as invalid
  // parameters and a well-formed request as not implemented.
  auto not_implemented = [](protocol::Params& params, DictionaryValue*) {
    params.GetObject("storageId");
    if (params.failed()) return params.Invalid();
    return DispatchResponse::ServerError("Not implemented");
  };
  domain->AddCommand("clear", not_implemented);
  domain->AddCommand("removeDOMStorageItem", not_implemented);
  domain->AddCommand("setDOMStorageItem", not_implemented);
  domain->AddCommand("enable", [this](protocol::Params&, DictionaryValue*) {
    enabled_ = true;
    return DispatchResponse::Success();
  });
  domain->AddCommand("disable", [this](protocol::Params&, DictionaryValue*) {
    enabled_ = false;
    return DispatchResponse::Success();
  });
  domain->AddCommand("getDOMStorageItems", [this](protocol::Params& params,
                                                  DictionaryValue* result) {
    std::unique_ptr<DictionaryValue> id = params.GetObject("storageId");
    if (params.failed()) return params.Invalid();
    bool is_local = false;
    protocol::Value* flag = id->get("isLocalStorage");
    // Stricter than the events: here a missing or non-boolean isLocalStorage is an error, not a
    // default of false.
    if (flag == nullptr || !flag->asBoolean(&is_local))
      return DispatchResponse::InvalidParams("Invalid parameters");
    std::unique_ptr<protocol::ListValue> entries;
    DispatchResponse response = getDOMStorageItems(is_local, &entries);
    // The entries exist only after success; an error response leaves the result untouched.
    if (response.IsSuccess()) result->setArray("entries", std::move(entries));
    return response;
  });
  // Gives the domain away, so its commands must all be added before this line.
  dispatcher->WireBackend(std::move(domain));

  addEventNotifier("domStorageItemAdded", [this](auto context, auto params) {
    domStorageItemAdded(context, params);
  });
  addEventNotifier("domStorageItemRemoved", [this](auto context, auto params) {
    domStorageItemRemoved(context, params);
  });
  addEventNotifier("domStorageItemUpdated", [this](auto context, auto params) {
    domStorageItemUpdated(context, params);
  });
  addEventNotifier("domStorageItemsCleared", [this](auto context, auto params) {
    domStorageItemsCleared(context, params);
  });
  addEventNotifier("registerStorage", [this](auto context, auto params) {
    registerStorage(context, params);
  });
}

// Prefixes the event with its domain, so "domStorageItemAdded" goes out as
// "DOMStorage.domStorageItemAdded". Without a channel the event is dropped.
void DOMStorageAgent::Send(const char* event, std::unique_ptr<DictionaryValue> params) {
  if (channel_ == nullptr) return;
  channel_->SendProtocolNotification(
      protocol::CreateNotification(std::string("DOMStorage.") + event, std::move(params)));
}

// Reads every field before building the message, so an event with a key but no newValue throws and
// sends nothing. The same order holds in the handlers below.
void DOMStorageAgent::domStorageItemAdded(v8::Local<v8::Context> context,
                                          v8::Local<v8::Object> params) {
  std::unique_ptr<DictionaryValue> id = StorageIdOf(context, params);
  // StorageIdOf has already thrown, so returning lets that exception reach the script.
  if (id == nullptr) return;
  READ_STRING_OR_THROW(key, "Missing key in event");
  READ_STRING_OR_THROW(newValue, "Missing newValue in event");
  auto event = DictionaryValue::create();
  event->setObject("storageId", std::move(id));
  event->setString("key", *key);
  event->setString("newValue", *newValue);
  Send("domStorageItemAdded", std::move(event));
}

void DOMStorageAgent::domStorageItemRemoved(v8::Local<v8::Context> context,
                                            v8::Local<v8::Object> params) {
  std::unique_ptr<DictionaryValue> id = StorageIdOf(context, params);
  if (id == nullptr) return;
  READ_STRING_OR_THROW(key, "Missing key in event");
  auto event = DictionaryValue::create();
  event->setObject("storageId", std::move(id));
  event->setString("key", *key);
  Send("domStorageItemRemoved", std::move(event));
}

void DOMStorageAgent::domStorageItemUpdated(v8::Local<v8::Context> context,
                                            v8::Local<v8::Object> params) {
  std::unique_ptr<DictionaryValue> id = StorageIdOf(context, params);
  if (id == nullptr) return;
  READ_STRING_OR_THROW(key, "Missing key in event");
  // Fields are read in turn and the first missing one is reported: with both values absent, the
  // error names oldValue.
  READ_STRING_OR_THROW(oldValue, "Missing oldValue in event");
  READ_STRING_OR_THROW(newValue, "Missing newValue in event");
  auto event = DictionaryValue::create();
  event->setObject("storageId", std::move(id));
  event->setString("key", *key);
  event->setString("oldValue", *oldValue);
  event->setString("newValue", *newValue);
  Send("domStorageItemUpdated", std::move(event));
}

void DOMStorageAgent::domStorageItemsCleared(v8::Local<v8::Context> context,
                                             v8::Local<v8::Object> params) {
  std::unique_ptr<DictionaryValue> id = StorageIdOf(context, params);
  if (id == nullptr) return;
  auto event = DictionaryValue::create();
  event->setObject("storageId", std::move(id));
  Send("domStorageItemsCleared", std::move(event));
}

// Copies the script's storageMap into the map for its kind of storage. Existing entries stay
// unless the same key comes again, and entries are stored one by one, so a failure on the third
// leaves the first two in place.
void DOMStorageAgent::registerStorage(v8::Local<v8::Context> context,
                                      v8::Local<v8::Object> params) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::HandleScope scope(isolate);
  std::optional<bool> is_local = ObjectGetBool(context, params, "isLocalStorage");
  if (!is_local) return ThrowTypeErrorInScript(isolate, "Missing isLocalStorage in event");
  v8::Local<v8::Object> map;
  if (!ObjectGetObject(context, params, "storageMap").ToLocal(&map))
    return ThrowTypeErrorInScript(isolate, "Missing storageMap in event");
  Items& target = *is_local ? local_items_ : session_items_;
  v8::Local<v8::Array> names;
  bool listed;
  {
    v8::TryCatch try_catch(isolate);
    // The TryCatch ends with this block. A TypeError thrown inside it would be swallowed instead
    // of reaching the script.
    listed = map->GetOwnPropertyNames(context).ToLocal(&names);
  }
  if (!listed) return ThrowTypeErrorInScript(isolate, "Failed to get property names from storageMap");
  for (uint32_t i = 0; i < names->Length(); i++) {
    std::optional<std::u16string> key;
    std::optional<std::u16string> value;
    const char* failure = nullptr;
    {
      // The script's own exception gives way to ours, thrown outside.
      v8::TryCatch try_catch(isolate);
      v8::Local<v8::Value> name;
      v8::Local<v8::Value> item;
      // The conditions also assign key and value, and each step runs only if the one before it
      // worked. The item is looked up with the original name, not with its converted text.
      if (!names->Get(context, i).ToLocal(&name) || !(key = ToUtf16(context, name)))
        failure = "Failed to get key from storageMap";
      else if (!map->Get(context, name).ToLocal(&item) || !(value = ToUtf16(context, item)))
        failure = "Failed to get value from storageMap";
    }
    if (failure != nullptr) return ThrowTypeErrorInScript(isolate, failure);
    target[*key] = *value;
  }
}

// Reads the live storage through the global object of the environment's context. Each obstacle,
// from a throwing getter to a value of another type, gives nullopt and not an error.
std::optional<DOMStorageAgent::Items> DOMStorageAgent::getWebStorage(bool is_local) {
  v8::Isolate* isolate = env_->isolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = env_->context();
  v8::Context::Scope context_scope(context);
  // Reading the storage must not leave an exception behind.
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> value;
  if (!context->Global()
           ->Get(context, OneByteString(isolate, is_local ? "localStorage" : "sessionStorage"))
           .ToLocal(&value))
    return std::nullopt;
  // The inspected storage is a proxy over the native one.
  while (value->IsProxy()) value = value.As<v8::Proxy>()->GetTarget();
  // Checked before FromJSObject, since an ordinary script object has no native object behind it.
  // This also rejects a non-object left after unwrapping proxies.
  if (!value->IsObject() ||
      !BaseObject::IsBaseObject(env_->isolate_data(), value.As<v8::Object>()))
    return std::nullopt;
  // The value may wrap some other native class, in which case the cast yields null.
  auto* storage = dynamic_cast<webstorage::Storage*>(BaseObject::FromJSObject(value));
  if (storage == nullptr) return std::nullopt;
  Items items = storage->GetAll();
  return items;
}

// Answers from the registered map if it has entries, otherwise from the live storage. If that
// cannot be read either, the result is a successful, empty list.
DispatchResponse DOMStorageAgent::getDOMStorageItems(
    bool is_local, std::unique_ptr<protocol::ListValue>* entries) {
  if (!enabled_) return DispatchResponse::ServerError("DOMStorage domain is not enabled");
  const Items& registered = is_local ? local_items_ : session_items_;
  // Declared outside the condition because items may refer to its contents until the loop ends.
  std::optional<Items> live;
  if (registered.empty()) live = getWebStorage(is_local);
  const Items& items = registered.empty() ? (live ? *live : registered) : registered;
  *entries = protocol::ListValue::create();
  for (const auto& [key, value] : items) {
    // Each entry is itself a list of two strings, so key a with value 1 becomes ["a", "1"].
    auto item = protocol::ListValue::create();
    item->pushValue(protocol::StringValue::create(ToUtf8(key)));
    item->pushValue(protocol::StringValue::create(ToUtf8(value)));
    (*entries)->pushValue(std::move(item));
  }
  return DispatchResponse::Success();
}

#undef READ_STRING_OR_THROW

// --- Storage ----------------------------------------------------------------

void StorageAgent::Wire(protocol::UberDispatcher* dispatcher) {
  auto domain = std::make_unique<protocol::DomainDispatcher>("Storage", dispatcher->channel());
  domain->AddCommand("getStorageKey", [this](protocol::Params& params, DictionaryValue* result) {
    // Read only so that a malformed frameId is rejected; its value has no effect on the key.
    params.GetOptionalString("frameId");
    if (params.failed()) return params.Invalid();
    std::string key;
    DispatchResponse response = getStorageKey(&key);
    if (response.IsSuccess()) result->setString("storageKey", key);
    return response;
  });
  dispatcher->WireBackend(std::move(domain));
}

// Makes one spelling of a path out of many. With /srv as current directory and no symbolic links,
// "data/../ls.db" becomes "/srv/ls.db". An empty path or a file system error gives nullopt.
std::optional<std::string> StorageAgent::to_absolute_path(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return std::nullopt;
  // The weak form accepts a path whose last parts do not exist yet, so the storage file need not
  // have been created.
  std::filesystem::path normal = std::filesystem::weakly_canonical(absolute, error);
  if (error) return std::nullopt;
  return normal.generic_string();
}

// The path is normalised first, so different spellings of the same file lead to the same key.
std::optional<std::string> StorageAgent::StorageKeyOf(const std::string& path) {
  std::optional<std::string> absolute = to_absolute_path(path);
  if (!absolute) return std::nullopt;
  return url::FromFilePath(*absolute);
}

// Writes storage_key only on success. An unset option and a path that cannot be resolved get
// separate error messages.
DispatchResponse StorageAgent::getStorageKey(std::string* storage_key) {
  const std::string& file = env_->options()->localstorage_file;
  // Left open by the design: an answer, never an end of the process.
  if (file.empty())
    return DispatchResponse::ServerError("No localStorage file: --localstorage-file is not set");
  std::optional<std::string> key = StorageKeyOf(file);
  if (!key) return DispatchResponse::ServerError("The localStorage file path cannot be resolved");
  *storage_key = *key;
  return DispatchResponse::Success();
}

}  // namespace vorn::inspector
