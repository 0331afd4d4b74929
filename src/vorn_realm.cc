/*
 * Binds a script context to its environment and accounts for the native objects created in it.
 * Static lookups go from an isolate or call info to the current context, and from there to the
 * realm pointer kept in its embedder data. Tracked objects enter a list and a count; RunCleanup
 * empties the list, and the count must be back at zero before the realm is destroyed.
 */
#include "vorn_realm.h"

#include "debug_utils.h"
#include "env-inl.h"
#include "vorn_realm-inl.h"

namespace vorn {

Realm::Realm(Environment* env, v8::Local<v8::Context> context, Kind kind)
    : env_(env), isolate_(context->GetIsolate()), kind_(kind) {
  context_.Reset(isolate_, context);
  // The realm's address is the callback's data, so the destructor has to remove the same function
  // and data pair, or a later collection would call back into freed memory.
  isolate_->AddGCEpilogueCallback(PurgeEmptyCppgcWrappers, this);
}

Realm::~Realm() {
  isolate_->RemoveGCEpilogueCallback(PurgeEmptyCppgcWrappers, this);
  CHECK_EQ(base_object_count_, 0);
}

void Realm::PurgeEmptyCppgcWrappers(v8::Isolate* isolate, v8::GCType type,
                                    v8::GCCallbackFlags flags, void* data) {
  Realm* realm = static_cast<Realm*>(data);
  CppgcWrapperList::PurgeOnGC(isolate, type, flags,
                              &realm->cppgc_wrapper_list_);
}

IsolateData* Realm::isolate_data() const { return env_->isolate_data(); }

v8::Local<v8::Context> Realm::context() const {
  return context_.Get(isolate_);
}

Realm* Realm::GetCurrent(v8::Isolate* isolate) {
  if (!isolate->InContext()) return nullptr;
  // Holds the local handle to the context; the realm pointer returned is not a handle and outlives
  // the scope.
  v8::HandleScope handle_scope(isolate);
  return GetCurrent(isolate->GetCurrentContext());
}

Realm* Realm::GetCurrent(v8::Local<v8::Context> context) {
  // Checked first, so that the realm slot is read only from a context that belongs to an
  // environment.
  if (Environment::GetCurrent(context) == nullptr) return nullptr;
  return static_cast<Realm*>(
      context->GetAlignedPointerFromEmbedderData(ContextEmbedderIndex::kRealm));
}

Realm* Realm::GetCurrent(const v8::FunctionCallbackInfo<v8::Value>& info) {
  return GetCurrent(info.GetIsolate());
}

void Realm::TrackBaseObject(BaseObject* base_object) {
  base_object_list_.PushBack(base_object);
  ++base_object_count_;
}

void Realm::UntrackBaseObject(BaseObject* base_object) {
  // The count is unsigned: one decrement at 0 would wrap to a huge value instead of going
  // negative.
  CHECK_GT(base_object_count_, 0);
  --base_object_count_;
}

void Realm::RunCleanup() {
  for (BaseObjectWeakPtr<BaseObject>& slot : binding_data_store_)
    slot.reset();
  base_object_list_.Cleanup();
  cppgc_wrapper_list_.Cleanup();
}

void Realm::VerifyNoStrongBaseObjects() {
  if (!env_->options()->verify_base_objects) return;
  // Objects that a script or a pending operation still has to release
  // would outlive a clean exit: each one is a leak.
  BaseObject* leaked = nullptr;
  base_object_list_.ForEach([&](BaseObject* object) {
    // Keeps the first match only; the walk still visits the rest of the list.
    if (leaked == nullptr && !object->IsNotIndicativeOfMemoryLeakAtExit())
      leaked = object;
  });
  if (leaked == nullptr) return;
  fprintf(stderr, "Found bad BaseObject during clean exit: %s\n",
          leaked->MemoryInfoName());
  fflush(stderr);
  DumpNativeBacktrace(stderr);
  DumpJavaScriptBacktrace(stderr);
  fflush(stderr);
  Abort();
}

void Realm::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("base_object_list", base_object_list_);
  tracker->TrackField("cppgc_wrapper_list", cppgc_wrapper_list_);
}

#define V(PropertyName, TypeName)                                   \
  v8::Local<TypeName> Realm::PropertyName() const {                 \
    return PropertyName##_.Get(isolate_);                           \
  }                                                                 \
  void Realm::set_##PropertyName(v8::Local<TypeName> value) {       \
    PropertyName##_.Reset(isolate_, value);                         \
  }
PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

PrincipalRealm::PrincipalRealm(Environment* env,
                               v8::Local<v8::Context> context,
                               const RealmSerializeInfo* realm_info)
    : Realm(env, context, kPrincipal) {
  env->AssignToContext(context, this);
}

PrincipalRealm::~PrincipalRealm() {
  // context() makes a local handle, which needs a scope. This body runs before the base
  // destructor, so context_ and env_ are still set.
  v8::HandleScope handle_scope(isolate_);
  env_->UnassignFromContext(context());
}

}  // namespace vorn
