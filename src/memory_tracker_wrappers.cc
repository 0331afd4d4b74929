/*
 * Ties native objects to script objects through weak handles, with a doubly linked list of entries
 * leading to them. Wrap stores the native pointer in the script object and links an entry. When
 * the collector takes the script object, the native one is deleted and its entry stays behind with
 * a null wrapper, until a purge that the destructor requests through a flag unlinks it.
 */
#include "memory_tracker_wrappers.h"

#include "env-inl.h"
#include "vorn_realm.h"

namespace vorn {

void CppgcMixin::Wrap(Realm* realm, CppgcWrapperList* list,
                      v8::Local<v8::Object> object) {
  CHECK(object_.IsEmpty());
  CHECK_GE(object->InternalFieldCount(), kInternalFieldCount);
  object->SetAlignedPointerInInternalField(
      kEmbedderType, realm->isolate_data()->cppgc_wrapper_id_ptr());
  object->SetAlignedPointerInInternalField(kSlot, this);
  object_.Reset(realm->isolate(), object);
  object_.SetWeak(this, Collected, v8::WeakCallbackType::kParameter);
  realm_ = realm;
  isolate_ = realm->isolate();
  list->Add(this);
}

void CppgcMixin::Wrap(Realm* realm, v8::Local<v8::Object> object) {
  Wrap(realm, realm->cppgc_wrapper_list(), object);
}

void CppgcMixin::Release() {
  // Clearing kSlot makes Unwrap give null for a script object that outlives this wrapper.
  // Resetting the handle cancels the weak callback, which would otherwise delete this object a
  // second time.
  if (!object_.IsEmpty()) {
    v8::HandleScope handle_scope(isolate_);
    object_.Get(isolate_)->SetAlignedPointerInInternalField(kSlot, nullptr);
    object_.Reset();
  }
  delete this;
}

v8::Local<v8::Object> CppgcMixin::object() const {
  if (object_.IsEmpty()) return v8::Local<v8::Object>();
  return object_.Get(isolate_);
}

void CppgcMixin::Collected(const v8::WeakCallbackInfo<CppgcMixin>& info) {
  CppgcMixin* wrapper = info.GetParameter();
  // The engine requires a weak callback to reset its handle before it returns.
  wrapper->object_.Reset();
  delete wrapper;
}

CppgcMixin::~CppgcMixin() {
  if (entry_ != nullptr) entry_->wrapper = nullptr;
  // Only a wrapper its realm still knows asks for a purge: after cleanup
  // the realm may be gone.
  if (realm_ != nullptr && list_ != nullptr) list_->purge_needed_ = true;
}

CppgcWrapperList::~CppgcWrapperList() {
  while (head_ != nullptr) {
    CppgcMixin::Entry* entry = head_;
    head_ = entry->next;
    if (entry->wrapper != nullptr) {
      // Cut both links first: the destructor that Release runs would otherwise write to the entry
      // and set a flag on a list being destroyed.
      entry->wrapper->entry_ = nullptr;
      entry->wrapper->list_ = nullptr;
      entry->wrapper->Release();
    }
    delete entry;
  }
}

void CppgcWrapperList::Add(CppgcMixin* wrapper) {
  auto* entry = new CppgcMixin::Entry{wrapper, nullptr, head_};
  if (head_ != nullptr) head_->prev = entry;
  head_ = entry;
  wrapper->entry_ = entry;
  wrapper->list_ = this;
}

void CppgcWrapperList::Cleanup() {
  ForEachWrapper([](CppgcMixin* wrapper) {
    Realm* realm = wrapper->realm_;
    if (realm == nullptr) return;
    // Clean runs before the detach, so realm() still answers inside it; the null realm_ afterwards
    // keeps a second Cleanup from calling it again.
    wrapper->Clean(realm);
    wrapper->realm_ = nullptr;
  });
}

void CppgcWrapperList::PurgeEmpty() {
  for (CppgcMixin::Entry* entry = head_; entry != nullptr;) {
    CppgcMixin::Entry* next = entry->next;
    if (entry->wrapper == nullptr) {
      if (entry->prev != nullptr) entry->prev->next = next;
      else head_ = next;
      if (next != nullptr) next->prev = entry->prev;
      delete entry;
    }
    entry = next;
  }
}

void CppgcWrapperList::PurgeOnGC(v8::Isolate* isolate, v8::GCType type,
                                 v8::GCCallbackFlags flags, void* data) {
  auto* list = static_cast<CppgcWrapperList*>(data);
  if (!list->purge_needed_) return;
  list->PurgeEmpty();
  list->purge_needed_ = false;
}

size_t CppgcWrapperList::entry_count() const {
  size_t count = 0;
  for (CppgcMixin::Entry* entry = head_; entry != nullptr; entry = entry->next)
    count++;
  return count;
}

void CppgcWrapperList::MemoryInfo(MemoryTracker* tracker) const {
  // Listed, not owned: walked, but without an edge from the list.
  ForEachWrapper([tracker](CppgcMixin* wrapper) {
    tracker->Track(wrapper, MemoryTracker::kWeakEdge);
  });
}

}  // namespace vorn
