// The isolate's allocation metadata builder.
//
// The engine gives a realm one builder, and an object one metadata object.
// Every use the adapter has for it goes through a single builder per
// isolate, installed in the realm of every context while any use is on:
//
//  - the sampling heap profile keeps the stack of the objects it samples
//    as their metadata (a saved frame), which the debugger's census counts;
//  - allocation tracking keeps the stack of every other new object, inside
//    a site record, so that the census never takes a tracked object for a
//    sampled one (tracking may start before sampling does).
//
// With a builder installed the engine allocates objects on its slow path,
// so it is only installed while something uses it.
#include <memory>
#include <mutex>
#include <unordered_map>

#include <js/RealmIterators.h>
#include <js/Stack.h>
#include <js/friend/StackLimits.h>
#include <jsfriendapi.h>

#include "internal.h"
#include "scripting.h"

namespace v8::internal {

namespace {

// Frames kept per tracked allocation: the innermost ones, self-hosted
// frames included, so about half of them are script frames.
constexpr uint32_t kTrackedFrames = 32;

// Holds a tracked object's allocation stack (slot 0).
const JSClass kSiteClass = {"AllocationSite", JSCLASS_HAS_RESERVED_SLOTS(1),
                            nullptr,          nullptr,
                            nullptr,          nullptr};

class MetadataBuilder final : public js::AllocationMetadataBuilder {
 public:
  JSObject* build(JSContext* cx, JS::HandleObject object,
                  js::AutoEnterOOMUnsafeRegion& oom) const override {
    // What the builder allocates itself gets no metadata.
    if (building_) return nullptr;
    building_ = true;
    JSObject* metadata = Build(cx, object, oom);
    building_ = false;
    return metadata;
  }

  const js::AllocationMetadataBuilder* sampler = nullptr;
  bool tracking = false;
  // Whether the realms have the builder now.
  bool installed = false;

 private:
  JSObject* Build(JSContext* cx, JS::HandleObject object,
                  js::AutoEnterOOMUnsafeRegion& oom) const {
    if (sampler != nullptr) {
      if (JSObject* sample = sampler->build(cx, object, oom)) return sample;
    }
    if (!tracking) return nullptr;
    // Near the stack limit, or when memory runs out, the object goes
    // without its stack rather than failing the allocation.
    js::AutoCheckRecursionLimit recursion(cx);
    if (!recursion.checkConservativeDontReport(cx)) return nullptr;
    JS::RootedObject stack(cx);
    if (!JS::CaptureCurrentStack(
            cx, &stack, JS::StackCapture(JS::MaxFrames(kTrackedFrames))) ||
        stack == nullptr) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    JSObject* site = JS_NewObjectWithGivenProto(cx, &kSiteClass, nullptr);
    if (site == nullptr) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    JS::SetReservedSlot(site, 0, JS::ObjectValue(*stack));
    return site;
  }

  mutable bool building_ = false;
};

std::mutex builders_mutex;
std::unordered_map<IsolateImpl*, std::unique_ptr<MetadataBuilder>>& Builders() {
  static auto* all =
      new std::unordered_map<IsolateImpl*, std::unique_ptr<MetadataBuilder>>();
  return *all;
}

MetadataBuilder* BuilderOf(IsolateImpl* isolate) {
  std::lock_guard<std::mutex> lock(builders_mutex);
  auto found = Builders().find(isolate);
  return found == Builders().end() ? nullptr : found->second.get();
}

struct RealmList {
  IsolateImpl* isolate;
  JS::RootedObjectVector* globals;
  bool failed = false;
};

// The globals of the isolate's contexts (the realms with context data).
void CollectRealm(JSContext*, void* data, JS::Realm* realm,
                  const JS::AutoRequireNoGC&) {
  auto* list = static_cast<RealmList*>(data);
  auto* context = static_cast<ContextData*>(JS::GetRealmPrivate(realm));
  JSObject* global = JS::GetRealmGlobalOrNull(realm);
  if (context == nullptr || context->isolate != list->isolate ||
      global == nullptr)
    return;
  if (!list->globals->append(global)) list->failed = true;
}

void SetInRealm(JSContext* cx, JSObject* global,
                const js::AllocationMetadataBuilder* builder) {
  JS::RootedObject target(cx, global);
  JSAutoRealm realm(cx, target);
  js::SetAllocationMetadataBuilder(cx, builder);
}

// Installs the builder in every context's realm when a use is on, or takes
// it away when none is.
void Refresh(IsolateImpl* isolate, MetadataBuilder* builder) {
  bool wanted = builder->sampler != nullptr || builder->tracking;
  if (wanted == builder->installed) return;
  JSContext* cx = isolate->cx;
  JS::RootedObjectVector globals(cx);
  RealmList list{isolate, &globals};
  JS::IterateRealms(cx, &list, CollectRealm);
  builder->installed = wanted;
  for (size_t i = 0; i < globals.length(); ++i)
    SetInRealm(cx, globals[i], wanted ? builder : nullptr);
}

void ForgetBuilder(IsolateImpl* isolate, void*) {
  std::unique_ptr<MetadataBuilder> builder;
  {
    std::lock_guard<std::mutex> lock(builders_mutex);
    auto found = Builders().find(isolate);
    if (found == Builders().end()) return;
    builder = std::move(found->second);
    Builders().erase(found);
  }
  builder->sampler = nullptr;
  builder->tracking = false;
  Refresh(isolate, builder.get());
}

MetadataBuilder* EnsureBuilder(IsolateImpl* isolate) {
  {
    std::lock_guard<std::mutex> lock(builders_mutex);
    auto& slot = Builders()[isolate];
    if (slot != nullptr) return slot.get();
    slot = std::make_unique<MetadataBuilder>();
  }
  isolate->teardown_hooks.emplace_back(ForgetBuilder, nullptr);
  return BuilderOf(isolate);
}

}  // namespace

void SetHeapSampler(IsolateImpl* isolate,
                    const js::AllocationMetadataBuilder* sampler) {
  MetadataBuilder* builder =
      sampler != nullptr ? EnsureBuilder(isolate) : BuilderOf(isolate);
  if (builder == nullptr) return;
  builder->sampler = sampler;
  Refresh(isolate, builder);
}

void SetAllocationTracking(IsolateImpl* isolate, bool on) {
  MetadataBuilder* builder = on ? EnsureBuilder(isolate) : BuilderOf(isolate);
  if (builder == nullptr) return;
  builder->tracking = on;
  Refresh(isolate, builder);
}

bool AllocationTracking(IsolateImpl* isolate) {
  MetadataBuilder* builder = BuilderOf(isolate);
  return builder != nullptr && builder->tracking;
}

JSObject* AllocationStackOf(JSObject* object) {
  JSObject* metadata = js::GetAllocationMetadata(object);
  if (metadata == nullptr) return nullptr;
  if (JS::GetClass(metadata) == &kSiteClass) {
    const JS::Value& stack = JS::GetReservedSlot(metadata, 0);
    return stack.isObject() ? &stack.toObject() : nullptr;
  }
  // A sampled object keeps its stack as it is.
  return JS::IsUnwrappedSavedFrame(metadata) ? metadata : nullptr;
}

bool IsAllocationSite(JSObject* object) {
  return JS::GetClass(object) == &kSiteClass;
}

void InstallMetadataBuilder(IsolateImpl* isolate, JSObject* global) {
  MetadataBuilder* builder = BuilderOf(isolate);
  if (builder == nullptr || !builder->installed) return;
  SetInRealm(isolate->cx, global, builder);
}

}  // namespace v8::internal
