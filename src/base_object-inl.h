/*
 * Defines the inline accessors of the native object, its strong and weak smart pointers, and the
 * list walk. A strong pointer stores the object and counts itself in the object's PointerData. A
 * weak pointer stores the PointerData, which can outlive the object and then has a null self.
 * Assignments destroy the old pointer in place and construct the new one over it, so the counting
 * lives in the constructors and the destructor.
 */
#ifndef SRC_BASE_OBJECT_INL_H_
#define SRC_BASE_OBJECT_INL_H_

#include "base_object.h"

namespace vorn {

// Creates a new local handle, so the caller needs an open HandleScope. The result is empty once
// the persistent handle has been reset.
v8::Local<v8::Object> BaseObject::object() const {
  return v8::Local<v8::Object>::New(isolate(), persistent_handle_);
}

v8::Local<v8::Object> BaseObject::object(v8::Isolate* isolate) const {
  CHECK_EQ(isolate, this->isolate());
  return object();
}

// The value must already be an object, since As does not convert. Null means too few internal
// fields or a slot that holds no native object; the type tag is not compared here, as IsBaseObject
// does.
BaseObject* BaseObject::FromJSObject(v8::Local<v8::Value> value) {
  v8::Local<v8::Object> obj = value.As<v8::Object>();
  if (obj->InternalFieldCount() < kInternalFieldCount) return nullptr;
  return static_cast<BaseObject*>(obj->GetAlignedPointerFromInternalField(kSlot));
}

// ---------------------------------------------------------------------------
// BaseObjectPtrImpl

template <typename T, bool kIsWeak>
BaseObject* BaseObjectPtrImpl<T, kIsWeak>::get_base_object() const {
  if constexpr (kIsWeak) {
    if (pointer_data() == nullptr) return nullptr;
    return pointer_data()->self;
  } else {
    return data_.target;
  }
}

template <typename T, bool kIsWeak>
BaseObject::PointerData* BaseObjectPtrImpl<T, kIsWeak>::pointer_data() const {
  if constexpr (kIsWeak) {
    return data_.pointer_data;
  } else {
    // For a strong pointer this call creates the PointerData if the object has none yet.
    if (get_base_object() == nullptr) return nullptr;
    return get_base_object()->pointer_data();
  }
}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>::~BaseObjectPtrImpl() {
  if constexpr (kIsWeak) {
    if (pointer_data() == nullptr) return;
    pointer_data()->weak_ptr_count--;
    // The last weak pointer frees the PointerData only if the object is already gone. Otherwise
    // the object still uses it, and its destructor frees it.
    if (pointer_data()->weak_ptr_count == 0 && pointer_data()->self == nullptr)
      delete pointer_data();
  } else {
    // Dropping the last strong reference can delete the object, if it is detached.
    if (get() == nullptr) return;
    get()->decrease_refcount();
  }
}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>::BaseObjectPtrImpl(T* target)
    : BaseObjectPtrImpl() {
  if (target == nullptr) return;
  if constexpr (kIsWeak) {
    data_.pointer_data = target->pointer_data();
    CHECK_NOT_NULL(pointer_data());
    pointer_data()->weak_ptr_count++;
  } else {
    // Set before the check below, because pointer_data() reaches the metadata through this field.
    data_.target = target;
    CHECK_NOT_NULL(pointer_data());
    get()->increase_refcount();
  }
}

template <typename T, bool kIsWeak>
template <typename U, bool kW>
BaseObjectPtrImpl<T, kIsWeak>::BaseObjectPtrImpl(
    const BaseObjectPtrImpl<U, kW>& other)
    : BaseObjectPtrImpl(other.get()) {}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>::BaseObjectPtrImpl(const BaseObjectPtrImpl& other)
    : BaseObjectPtrImpl(other.get()) {}

template <typename T, bool kIsWeak>
template <typename U, bool kW>
BaseObjectPtrImpl<T, kIsWeak>& BaseObjectPtrImpl<T, kIsWeak>::operator=(
    const BaseObjectPtrImpl<U, kW>& other) {
  // With an equal target the count must not dip: going from 1 to 0 and back would delete a
  // detached object midway.
  if (other.get() == get()) return *this;
  this->~BaseObjectPtrImpl();
  return *new (this) BaseObjectPtrImpl(other);
}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>& BaseObjectPtrImpl<T, kIsWeak>::operator=(
    const BaseObjectPtrImpl& other) {
  if (other.get() == get()) return *this;
  this->~BaseObjectPtrImpl();
  return *new (this) BaseObjectPtrImpl(other);
}

// Takes over the other pointer's reference. The counts stay as they are, and the source is nulled
// so that its destructor releases nothing.
template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>::BaseObjectPtrImpl(BaseObjectPtrImpl&& other)
    : data_(other.data_) {
  if constexpr (kIsWeak)
    other.data_.pointer_data = nullptr;
  else
    other.data_.target = nullptr;
}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>& BaseObjectPtrImpl<T, kIsWeak>::operator=(
    BaseObjectPtrImpl&& other) {
  // Without this test a self-move would destroy the pointer and then read from it.
  if (&other == this) return *this;
  this->~BaseObjectPtrImpl();
  return *new (this) BaseObjectPtrImpl(std::move(other));
}

template <typename T, bool kIsWeak>
BaseObjectPtrImpl<T, kIsWeak>& BaseObjectPtrImpl<T, kIsWeak>::operator=(
    std::nullptr_t) {
  this->~BaseObjectPtrImpl();
  return *new (this) BaseObjectPtrImpl();
}

template <typename T, bool kIsWeak>
void BaseObjectPtrImpl<T, kIsWeak>::reset(T* ptr) {
  *this = BaseObjectPtrImpl(ptr);
}

template <typename T, bool kIsWeak>
T* BaseObjectPtrImpl<T, kIsWeak>::get() const {
  return static_cast<T*>(get_base_object());
}

template <typename T, typename... Args>
BaseObjectPtr<T> MakeBaseObject(Args&&... args) {
  return BaseObjectPtr<T>(new T(std::forward<Args>(args)...));
}

template <typename T, typename... Args>
BaseObjectPtr<T> MakeDetachedBaseObject(Args&&... args) {
  // The strong pointer has to exist first, because Detach checks for a count above zero. From then
  // on the object lives until its last strong pointer is dropped.
  BaseObjectPtr<T> target = MakeBaseObject<T>(std::forward<Args>(args)...);
  target->Detach();
  return target;
}

template <typename T, typename... Args>
BaseObjectWeakPtr<T> MakeWeakBaseObject(Args&&... args) {
  // The returned pointer does not keep the object alive; collection of the script object deletes
  // it, and get() then returns null.
  T* target = new T(std::forward<Args>(args)...);
  target->MakeWeak();
  return BaseObjectWeakPtr<T>(target);
}

template <typename Fn>
void BaseObjectList::ForEach(Fn&& fn) const {
  for (const BaseObject::ListLink* link = head_.next; link != &head_;) {
    // Read before the call, so fn may remove or delete the object it is given. It must not remove
    // the following one.
    const BaseObject::ListLink* next = link->next;
    fn(FromLink(link));
    link = next;
  }
}

}  // namespace vorn

#endif  // SRC_BASE_OBJECT_INL_H_
