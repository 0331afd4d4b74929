/*
 * Ties the lifetime of a native object to that of its script object. The constructor stores a type
 * tag and the native pointer in internal fields and registers with the realm; the destructor
 * undoes this. Deletion comes from garbage collection of a weak script object, from the last
 * strong pointer to a detached object, or from DeleteMe, which the list's Cleanup calls. While
 * strong pointers exist the script handle is kept strong, and PointerData remembers whether it
 * should turn weak again afterwards.
 */
#include "base_object.h"

#include "base_object-inl.h"
#include "env-inl.h"
#include "vorn_errors.h"
#include "vorn_messaging.h"
#include "vorn_realm.h"

namespace vorn {

BaseObject::BaseObject(Realm* realm, v8::Local<v8::Object> object)
    : persistent_handle_(realm->isolate(), object), realm_(realm) {
  CHECK_EQ(false, object.IsEmpty());
  CHECK_GE(object->InternalFieldCount(), BaseObject::kInternalFieldCount);
  // Stored as a BaseObject address, which is the type FromJSObject casts back to. With multiple
  // inheritance a subclass address could differ.
  SetInternalFields(realm->isolate_data(), object, static_cast<void*>(this));
  realm->TrackBaseObject(this);
}

BaseObject::BaseObject(Environment* env, v8::Local<v8::Object> object)
    : BaseObject(env->principal_realm(), object) {}

// Out of line: an inline virtual would need object()'s definition in every
// file that includes this class's header.
v8::Local<v8::Object> BaseObject::WrappedObject() const { return object(); }

BaseObject::~BaseObject() {
  realm()->UntrackBaseObject(this);

  if (has_pointer_data()) {
    PointerData* metadata = pointer_data();
    // Strong pointers may not outlive the object, but weak ones may. They see the null self, and
    // the last of them frees the metadata if it is not freed here.
    CHECK_EQ(metadata->strong_ptr_count, 0);
    metadata->self = nullptr;
    if (metadata->weak_ptr_count == 0) delete metadata;
  }

  // The handle is already empty when garbage collection led here. Otherwise the script object may
  // live on, and clearing its slot makes FromJSObject return null instead of a dangling pointer.
  if (!persistent_handle_.IsEmpty()) {
    v8::HandleScope handle_scope(isolate());
    object()->SetAlignedPointerInInternalField(BaseObject::kSlot, nullptr);
  }

  // Has no effect if the object is already unlinked, as it is when Cleanup removed it first.
  realm()->base_object_list()->Remove(this);
  persistent_handle_.Reset();
}

std::unique_ptr<worker::TransferData> BaseObject::TransferForMessaging() { return nullptr; }

std::unique_ptr<worker::TransferData> BaseObject::CloneForMessaging() const { return nullptr; }

v8::Maybe<std::vector<BaseObjectPtr<BaseObject>>> BaseObject::NestedTransferables() const {
  return v8::Just(std::vector<BaseObjectPtr<BaseObject>>());
}

v8::Maybe<bool> BaseObject::FinalizeTransferRead(v8::Local<v8::Context> context,
                                                 v8::ValueDeserializer* deserializer) {
  return v8::Just(true);
}

Environment* BaseObject::env() const { return realm_->env(); }

v8::Isolate* BaseObject::isolate() const { return realm_->isolate(); }

void BaseObject::SetInternalFields(IsolateData* isolate_data,
                                   v8::Local<v8::Object> object, void* slot) {
  TagBaseObject(isolate_data, object);
  object->SetAlignedPointerInInternalField(BaseObject::kSlot, slot);
}

void BaseObject::TagBaseObject(IsolateData* isolate_data,
                               v8::Local<v8::Object> object) {
  // The tag is an address held by the isolate data, and IsBaseObject compares that address, not
  // what it points to.
  CHECK_GE(object->InternalFieldCount(), BaseObject::kInternalFieldCount);
  object->SetAlignedPointerInInternalField(
      BaseObject::kEmbedderType, isolate_data->base_object_wrapper_id_ptr());
}

bool BaseObject::IsBaseObject(IsolateData* isolate_data,
                              v8::Local<v8::Object> object) {
  // Checked first, because reading an internal field the object does not have is an error in V8.
  if (object->InternalFieldCount() < BaseObject::kInternalFieldCount)
    return false;
  return object->GetAlignedPointerFromInternalField(
             BaseObject::kEmbedderType) ==
         isolate_data->base_object_wrapper_id_ptr();
}

void BaseObject::DeleteMeWeakCallback(
    const v8::WeakCallbackInfo<BaseObject>& data) {
  BaseObject* obj = data.GetParameter();
  // The script object is gone; only the native side is left to decide.
  obj->persistent_handle_.Reset();
  // The first strong pointer makes the handle strong, so a collected script object implies a count
  // of zero.
  CHECK(!(obj->has_pointer_data()) ||
        (obj->pointer_data()->strong_ptr_count == 0));
  // May delete the object, so nothing may use it after this call.
  obj->OnGCCollect();
}

// With strong pointers around, only the wish is recorded. decrease_refcount calls this again once
// the count reaches zero, and then the handle really becomes weak.
void BaseObject::MakeWeak() {
  if (has_pointer_data()) {
    pointer_data()->wants_weak_jsobj = true;
    if (pointer_data()->strong_ptr_count > 0) return;
  }
  persistent_handle_.SetWeak(this, DeleteMeWeakCallback,
                             v8::WeakCallbackType::kParameter);
}

// Also withdraws the recorded wish, so dropping the last strong pointer will not make the handle
// weak again.
void BaseObject::ClearWeak() {
  if (has_pointer_data()) pointer_data()->wants_weak_jsobj = false;
  persistent_handle_.ClearWeak();
}

bool BaseObject::IsWeakOrDetached() const {
  if (persistent_handle_.IsWeak()) return true;
  if (!has_pointer_data()) return false;
  // The cast is needed because pointer_data() is not const. It creates nothing here, as the
  // metadata is known to exist.
  const PointerData* pd = const_cast<BaseObject*>(this)->pointer_data();
  return pd->wants_weak_jsobj || pd->is_detached;
}

bool BaseObject::IsNotIndicativeOfMemoryLeakAtExit() const {
  return IsWeakOrDetached();
}

void BaseObject::OnGCCollect() { delete this; }

// Allocated on first use. The weak wish is copied from the handle, so an object made weak before
// its first smart pointer keeps that state: the count going 0 to 1 clears the weakness, and 1 to 0
// restores it.
BaseObject::PointerData* BaseObject::pointer_data() {
  if (!has_pointer_data()) {
    PointerData* metadata = new PointerData();
    metadata->wants_weak_jsobj = persistent_handle_.IsWeak();
    metadata->self = this;
    pointer_data_ = metadata;
  }
  CHECK(has_pointer_data());
  return pointer_data_;
}

// Needs at least one strong pointer, because releasing the last one is what triggers the deletion.
void BaseObject::Detach() {
  CHECK_GT(pointer_data()->strong_ptr_count, 0);
  pointer_data()->is_detached = true;
}

// Deletes at once only when nobody holds a strong pointer; otherwise the last holder's release
// does it.
void BaseObject::DeleteMe() {
  if (has_pointer_data() && pointer_data()->strong_ptr_count > 0) {
    return Detach();
  }
  delete this;
}

void BaseObject::increase_refcount() {
  unsigned int prev_refcount = pointer_data()->strong_ptr_count++;
  // Clears the handle directly, not through BaseObject::ClearWeak, which would also erase the wish
  // that decrease_refcount relies on.
  if (prev_refcount == 0 && !persistent_handle_.IsEmpty())
    persistent_handle_.ClearWeak();
}

void BaseObject::decrease_refcount() {
  CHECK(has_pointer_data());
  PointerData* metadata = pointer_data();
  CHECK_GT(metadata->strong_ptr_count, 0);
  unsigned int new_refcount = --metadata->strong_ptr_count;
  if (new_refcount == 0) {
    // Detachment wins over weakness: a detached object goes now, without waiting for its script
    // object to be collected. This may delete the object, so the function touches nothing
    // afterwards.
    if (metadata->is_detached) {
      OnGCCollect();
    } else if (metadata->wants_weak_jsobj && !persistent_handle_.IsEmpty()) {
      MakeWeak();
    }
  }
}

v8::Local<v8::FunctionTemplate> BaseObject::MakeLazilyInitializedJSTemplate(
    Environment* env, int internal_field_count) {
  return MakeLazilyInitializedJSTemplate(env->isolate_data(),
                                         internal_field_count);
}

v8::Local<v8::FunctionTemplate> BaseObject::MakeLazilyInitializedJSTemplate(
    IsolateData* isolate_data, int internal_field_count) {
  v8::Local<v8::FunctionTemplate> t = NewFunctionTemplate(
      isolate_data->isolate(), LazilyInitializedJSTemplateConstructor);
  t->InstanceTemplate()->SetInternalFieldCount(internal_field_count);
  return t;
}

void BaseObject::LazilyInitializedJSTemplateConstructor(
    const v8::FunctionCallbackInfo<v8::Value>& args) {
  // Scripts reach these constructors too (request objects of the legacy
  // bindings): a call without new has no fresh object to set up.
  if (!args.IsConstructCall() ||
      args.This()->InternalFieldCount() < BaseObject::kInternalFieldCount) {
    THROW_ERR_CONSTRUCT_CALL_REQUIRED(args.GetIsolate(),
                                      "Cannot call constructor without `new`");
    return;
  }
  Environment* env = Environment::GetCurrent(args);
  CHECK_NOT_NULL(env);
  // Tags the new object but leaves its slot null, so FromJSObject returns null until a native
  // object is constructed on it.
  SetInternalFields(env->isolate_data(), args.This(), nullptr);
}

// ---------------------------------------------------------------------------
// BaseObjectList

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
BaseObject* BaseObjectList::FromLink(const BaseObject::ListLink* link) {
  // The link is a member of its object.
  return reinterpret_cast<BaseObject*>(
      reinterpret_cast<char*>(const_cast<BaseObject::ListLink*>(link)) -
      offsetof(BaseObject, base_object_list_link_));
}
#pragma GCC diagnostic pop

// Unlinks the remaining objects without deleting them. Each link is pointed at itself, so a later
// Remove returns early instead of writing to the destroyed head.
BaseObjectList::~BaseObjectList() {
  while (!IsEmpty()) {
    BaseObject::ListLink* link = head_.next;
    link->prev->next = link->next;
    link->next->prev = link->prev;
    link->prev = link->next = link;
  }
}

// The list is circular around head_, so inserting just before it appends, and an empty list needs
// no special case. The object must not be linked already.
void BaseObjectList::PushBack(BaseObject* object) {
  BaseObject::ListLink* link = &object->base_object_list_link_;
  link->prev = head_.prev;
  link->next = &head_;
  head_.prev->next = link;
  head_.prev = link;
  size_++;
}

void BaseObjectList::Remove(BaseObject* object) {
  BaseObject::ListLink* link = &object->base_object_list_link_;
  // A link pointing to itself is in no list; returning here keeps size_ from being decremented
  // twice.
  if (link->next == link) return;
  link->prev->next = link->next;
  link->next->prev = link->prev;
  link->prev = link->next = link;
  size_--;
}

void BaseObjectList::Cleanup() {
  // Creation order: older objects may be what newer ones refer to.
  while (!IsEmpty()) {
    BaseObject* object = FromLink(head_.next);
    // Unlinked before DeleteMe, which may only detach an object that still has strong pointers;
    // the loop would otherwise meet it forever. Taking the head afresh each round also copes with
    // deletions that remove other objects.
    Remove(object);
    object->DeleteMe();
  }
}

void BaseObjectList::MemoryInfo(MemoryTracker* tracker) const {
  ForEach([tracker](BaseObject* object) {
    // Objects still being set up are skipped. Those with a weak handle are reported under the weak
    // edge name.
    if (object->IsDoneInitializing()) {
      tracker->Track(object, object->persistent_handle_.IsWeak()
                                 ? MemoryTracker::kWeakEdge
                                 : nullptr);
    }
  });
}

}  // namespace vorn
