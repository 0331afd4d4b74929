// The realm's binding-data store: templates over the binding-data types,
// each of which names its slot in a `binding_type` member.
#ifndef SRC_VORN_REALM_INL_H_
#define SRC_VORN_REALM_INL_H_

#include <utility>

#include "base_object-inl.h"
#include "util.h"
#include "vorn_realm.h"

namespace vorn {

template <typename T, typename... Args>
T* Realm::AddBindingData(v8::Local<v8::Object> target, Args&&... args) {
  constexpr size_t binding_index = static_cast<size_t>(T::binding_type);
  static_assert(binding_index < static_cast<size_t>(BindingDataType::kCount));
  T* data = new T(this, target, std::forward<Args>(args)...);
  // The exports object owns the data; the slot does not keep it alive.
  data->MakeWeak();
  BaseObjectWeakPtr<T> item(data);
  CHECK_NOT_NULL(data->pointer_data());
  CHECK(!binding_data_store_[binding_index]);
  binding_data_store_[binding_index] = item;
  return data;
}

template <typename T>
T* Realm::GetBindingData() {
  constexpr size_t binding_index = static_cast<size_t>(T::binding_type);
  return static_cast<T*>(binding_data_store_[binding_index].get());
}

template <typename T>
T* Realm::GetBindingData(v8::Local<v8::Context> context) {
  Realm* realm = GetCurrent(context);
  return realm == nullptr ? nullptr : realm->GetBindingData<T>();
}

template <typename T>
T* Realm::GetBindingData(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Realm* realm = GetCurrent(info);
  return realm == nullptr ? nullptr : realm->GetBindingData<T>();
}

}  // namespace vorn

#endif  // SRC_VORN_REALM_INL_H_
