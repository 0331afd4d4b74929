/*
 * Connects native publishers to script channels through a name, an index and a subscriber count
 * kept under that index. Channel::Get turns a name into an index, creates the Channel in the
 * binding's table if its slot is empty, and links it to a script object once a link callback is
 * known. Channels made before that callback arrives are linked when linkNativeChannel stores it,
 * so either order works. Publish reads the shared count first and calls into script after that.
 * The table holds strong references to the channels, while they point back at the binding with a
 * plain pointer that ReleaseChannels clears.
 */
#include "vorn_diagnostics_channel.h"

#include <utility>

#include "base_object-inl.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_realm-inl.h"
#include "vorn_realm.h"

namespace vorn {
namespace diagnostics_channel {

using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Value;

namespace {

Local<String> SubscribersKey(Isolate* isolate) {
  return FIXED_ONE_BYTE_STRING(isolate, "subscribers");
}

}  // namespace

// Puts the counter array on the binding object as its "subscribers" property, so that scripts and
// HasSubscribers work on the same numbers.
BindingData::BindingData(Realm* realm, Local<Object> object)
    : BaseObject(realm, object),
      subscribers_(realm->isolate(), kInitialSubscriberSlots) {
  MakeWeak();
  object
      ->Set(realm->context(), SubscribersKey(realm->isolate()),
            subscribers_.GetJSArray())
      .Check();
}

BindingData::~BindingData() { ReleaseChannels(); }

BindingData* BindingData::Get(Realm* realm) {
  return realm == nullptr ? nullptr : realm->GetBindingData<BindingData>();
}

// Back pointers are cleared before the table lets go of its references: a channel still held
// elsewhere then reports no subscribers instead of reading through a binding that is gone.
void BindingData::ReleaseChannels() {
  for (BaseObjectPtr<Channel>& channel : channels_) {
    if (channel) channel->binding_ = nullptr;
  }
  channels_.clear();
  link_callback_.Reset();
  channel_template_.Reset();
  channel_indices_.clear();
}

// Indices are handed out from 0 in order of first request, and a known name gets its old one back.
// The array doubles when the next index equals its length: with 1024 slots, indices 0 to 1023 fit,
// and the name that would get 1024 first grows the array to 2048.
uint32_t BindingData::GetOrCreateChannelIndex(const std::string& name) {
  auto it = channel_indices_.find(name);
  if (it != channel_indices_.end()) return it->second;
  uint32_t index = next_index_;
  if (index == subscribers_.Length()) {
    // Scripts hold the old array until they read the property again.
    subscribers_.reserve(subscribers_.Length() * 2);
    HandleScope scope(isolate());
    object()
        ->Set(realm()->context(), SubscribersKey(isolate()),
              subscribers_.GetJSArray())
        .Check();
  }
  next_index_ = index + 1;
  channel_indices_.emplace(name, index);
  return index;
}

// Calls the link callback with the channel's name and index. Callers make sure that the callback
// is set and that script may run.
void BindingData::LinkChannel(Channel* channel) {
  Isolate* isolate = this->isolate();
  HandleScope scope(isolate);
  Local<Context> context = realm()->context();
  Local<Value> argv[] = {
      String::NewFromUtf8(isolate, channel->name_.data(),
                          v8::NewStringType::kNormal,
                          static_cast<int>(channel->name_.size()))
          .ToLocalChecked(),
      Integer::NewFromUnsigned(isolate, channel->index_)};
  Local<Value> result;
  // A throwing link function leaves the channel for a later try.
  if (!link_callback_.Get(isolate)
           ->Call(context, v8::Undefined(isolate), 2, argv)
           .ToLocal(&result) ||
      !result->IsObject()) {
    // A result that is not an object is treated like an exception: the channel stays unlinked, and
    // the next Get for its name or the next linkNativeChannel call tries again.
    return;
  }
  channel->Link(isolate, result.As<Object>());
}

// Stores the callback for channels still to come, then links those already in the table. Channels
// linked earlier keep their script object, even if the callback is replaced.
void BindingData::LinkNativeChannel(const FunctionCallbackInfo<Value>& args) {
  Realm* realm = Realm::GetCurrent(args);
  BindingData* binding = Get(realm);
  CHECK_NOT_NULL(binding);
  CHECK(args[0]->IsFunction());
  binding->link_callback_.Reset(args.GetIsolate(), args[0].As<Function>());
  // Linking may make more channels; index, not iterator, survives that.
  for (size_t i = 0; i < binding->channels_.size(); ++i) {
    Channel* channel = binding->channels_[i].get();
    // A slot can be null, because an index can exist without a Channel and resizing the table
    // fills gaps with null.
    if (channel != nullptr && !channel->linked()) binding->LinkChannel(channel);
  }
}

void BindingData::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("subscribers", subscribers_);
}

void BindingData::CreatePerIsolateProperties(IsolateData* isolate_data,
                                             Local<ObjectTemplate> target) {
  SetMethod(isolate_data->isolate(), target, "linkNativeChannel",
            LinkNativeChannel);
}

// Makes target the binding data's own object. Until this has run for the principal realm,
// Channel::Get returns null.
void BindingData::CreatePerContextProperties(Local<Object> target,
                                             Local<Value> /*unused*/,
                                             Local<Context> context,
                                             void* /*priv*/) {
  Realm::GetCurrent(context)->AddBindingData<BindingData>(target);
}

// Has to name the same native callback that CreatePerIsolateProperties installs, so a callback
// added there belongs here too.
void BindingData::RegisterExternalReferences(
    ExternalReferenceRegistry* registry) {
  registry->Register(LinkNativeChannel);
}

Channel::Channel(Environment* env, Local<Object> object, BindingData* binding,
                 uint32_t index, std::string name)
    : BaseObject(env, object),
      binding_(binding),
      index_(index),
      name_(std::move(name)) {
  MakeWeak();
}

Channel::~Channel() { Unlink(); }

Channel* Channel::Get(Environment* env, const char* name) {
  BindingData* binding = BindingData::Get(env->principal_realm());
  if (binding == nullptr) return nullptr;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  uint32_t index = binding->GetOrCreateChannelIndex(name);
  std::vector<BaseObjectPtr<Channel>>& channels = binding->channels_;
  // The table grows to cover the index: a first channel with index 5 gives it six slots, with 0 to
  // 4 left null.
  if (channels.size() < static_cast<size_t>(index) + 1)
    channels.resize(static_cast<size_t>(index) + 1);
  if (!channels[index]) {
    if (binding->channel_template_.IsEmpty()) {
      binding->channel_template_.Reset(
          isolate, BaseObject::MakeLazilyInitializedJSTemplate(env));
    }
    Local<Object> instance;
    if (!binding->channel_template_.Get(isolate)
             ->InstanceTemplate()
             ->NewInstance(context)
             .ToLocal(&instance)) {
      // The name keeps its index and the slot stays empty, so a later call tries again with the
      // same index.
      return nullptr;
    }
    Channel* channel = new Channel(env, instance, binding, index, name);
    channels[index] = BaseObjectPtr<Channel>(channel);
    // From now on the table, not the script object, keeps it alive.
    channel->Detach();
  }
  Channel* channel = channels[index].get();
  // Linking runs script code, which a stopping environment must not do.
  if (!binding->link_callback_.IsEmpty() && !channel->linked() &&
      env->can_call_into_js()) {
    binding->LinkChannel(channel);
  }
  return channel;
}

// With no subscribers yet, looking up the publish function is put off until the first Publish that
// finds some.
void Channel::Link(Isolate* isolate, Local<Object> js_channel) {
  js_channel_.Reset(isolate, js_channel);
  if (HasSubscribers()) CachePublishFn(isolate, js_channel);
}

// Drops both handles together, so a cached function does not outlast its channel object; linked()
// is then false, and Get may link the channel anew.
void Channel::Unlink() {
  js_channel_.Reset();
  publish_fn_.Reset();
}

// If reading the property throws or yields something other than a function, publish_fn_ is left as
// it was.
void Channel::CachePublishFn(Isolate* isolate, Local<Object> js_channel) {
  Local<Value> publish;
  if (js_channel
          ->Get(isolate->GetCurrentContext(),
                FIXED_ONE_BYTE_STRING(isolate, "publish"))
          .ToLocal(&publish) &&
      publish->IsFunction()) {
    publish_fn_.Reset(isolate, publish.As<Function>());
  }
}

void Channel::Publish(Environment* env, Local<Value> message) {
  // The cheap tests first: this runs on hot native paths.
  if (!HasSubscribers() || js_channel_.IsEmpty() || !env->can_call_into_js())
    return;
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Local<Context> context = env->context();
  Context::Scope context_scope(context);
  Local<Object> js_channel = js_channel_.Get(isolate);
  // Covers a channel that was linked while its count was zero; if the lookup finds no function,
  // the message is dropped.
  if (publish_fn_.IsEmpty()) CachePublishFn(isolate, js_channel);
  if (publish_fn_.IsEmpty()) return;
  Local<Value> argv[] = {message};
  Local<Value> ignored;
  (void)publish_fn_.Get(isolate)->Call(context, js_channel, 1, argv).ToLocal(
      &ignored);
}

void Channel::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("js_channel", js_channel_);
  tracker->TrackField("publish_fn", publish_fn_);
}

}  // namespace diagnostics_channel

VORN_BINDING_EXTERNAL_REFERENCE(
    diagnostics_channel,
    diagnostics_channel::BindingData::RegisterExternalReferences)
VORN_BINDING_CONTEXT_AWARE_INTERNAL(
    diagnostics_channel,
    diagnostics_channel::BindingData::CreatePerContextProperties)
VORN_BINDING_PER_ISOLATE_INIT(
    diagnostics_channel,
    diagnostics_channel::BindingData::CreatePerIsolateProperties)

}  // namespace vorn
