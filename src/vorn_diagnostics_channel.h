// The native half of diagnostics channels: every channel name gets a small
// index, scripts count subscribers per index into a shared array, and
// native publishers reach the script channel of the same name through a
// Channel handle, paying one array read while nobody listens.
#ifndef SRC_VORN_DIAGNOSTICS_CHANNEL_H_
#define SRC_VORN_DIAGNOSTICS_CHANNEL_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "aliased_buffer.h"
#include "base_object.h"
#include "memory_tracker.h"
#include "v8.h"
#include "vorn_realm.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;
class IsolateData;
class Realm;

namespace diagnostics_channel {

class Channel;

class BindingData final : public BaseObject {
 public:
  static constexpr BindingDataType binding_type =
      BindingDataType::diagnostics_channel_binding_data;

  static constexpr size_t kInitialSubscriberSlots = 1024;

  BindingData(Realm* realm, v8::Local<v8::Object> object);
  ~BindingData() override;

  // The binding data of `realm`, or null before the binding was loaded.
  static BindingData* Get(Realm* realm);

  uint32_t GetOrCreateChannelIndex(const std::string& name);
  uint32_t subscribers(uint32_t index) const {
    return index < subscribers_.Length() ? subscribers_[index] : 0;
  }
  size_t subscriber_slots() const { return subscribers_.Length(); }

  static void LinkNativeChannel(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  static void CreatePerIsolateProperties(IsolateData* isolate_data,
                                         v8::Local<v8::ObjectTemplate> target);
  static void CreatePerContextProperties(v8::Local<v8::Object> target,
                                         v8::Local<v8::Value> unused,
                                         v8::Local<v8::Context> context,
                                         void* priv);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(BindingData)
  SET_SELF_SIZE(BindingData)

 private:
  friend class Channel;

  // Calls the link function for `channel`; an object result links it.
  void LinkChannel(Channel* channel);
  void ReleaseChannels();

  AliasedUint32Array subscribers_;
  uint32_t next_index_ = 0;
  std::unordered_map<std::string, uint32_t> channel_indices_;
  v8::Global<v8::Function> link_callback_;
  v8::Global<v8::FunctionTemplate> channel_template_;
  std::vector<BaseObjectPtr<Channel>> channels_;
};

class Channel final : public BaseObject {
 public:
  Channel(Environment* env, v8::Local<v8::Object> object, BindingData* binding,
          uint32_t index, std::string name);
  ~Channel() override;

  // The channel named `name` in the environment's principal realm, made
  // and linked on first use; the same one for the same name. Null when the
  // binding has not been loaded there.
  static Channel* Get(Environment* env, const char* name);

  bool HasSubscribers() const {
    return binding_ != nullptr && binding_->subscribers(index_) != 0;
  }
  // Calls the script channel's publish(message) when anybody subscribes
  // and scripts can run; otherwise does nothing. An exception thrown by a
  // subscriber is left pending for the caller.
  void Publish(Environment* env, v8::Local<v8::Value> message);

  void Link(v8::Isolate* isolate, v8::Local<v8::Object> js_channel);
  void Unlink();
  bool linked() const { return !js_channel_.IsEmpty(); }
  uint32_t index() const { return index_; }
  const std::string& name() const { return name_; }

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(Channel)
  SET_SELF_SIZE(Channel)

 private:
  friend class BindingData;

  void CachePublishFn(v8::Isolate* isolate, v8::Local<v8::Object> js_channel);

  BindingData* binding_;
  uint32_t index_;
  std::string name_;
  v8::Global<v8::Object> js_channel_;
  v8::Global<v8::Function> publish_fn_;
};

}  // namespace diagnostics_channel
}  // namespace vorn

#endif  // SRC_VORN_DIAGNOSTICS_CHANNEL_H_
