// What native callbacks receive: their arguments, receiver and data
// (FunctionCallbackInfo, PropertyCallbackInfo) and the slot their result
// goes to (ReturnValue).
//
// All slots named here are engine value slots that the call frame keeps
// rooted for the duration of the callback: the arguments and result slot are
// the engine's own call frame, the rest live on the adapter's trampoline
// frame. Locals made from them are valid until the callback returns, like
// any Local of the callback's implicit handle scope.
#ifndef V8ADAPTER_V8_FUNCTION_CALLBACK_H_
#define V8ADAPTER_V8_FUNCTION_CALLBACK_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-persistent-handle.h"
#include "v8config.h"

namespace v8 {

namespace internal {
struct CallbackInfoAccess;  // the adapter's trampolines fill the infos
// Result setters; `slot` is the rooted engine value slot of the result.
void ReturnValueSetBool(void* slot, bool value);
void ReturnValueSetInt32(void* slot, int32_t value);
void ReturnValueSetUint32(void* slot, uint32_t value);
void ReturnValueSetDouble(void* slot, double value);
void ReturnValueSetUndefined(void* slot);
void ReturnValueSetNull(void* slot);
void ReturnValueSetEmptyString(Isolate* isolate, void* slot);
// Result slots are stack roots, so a plain copy of the value bits is enough.
inline void ReturnValueSetSlot(void* slot, const void* from) {
  std::memcpy(slot, from, sizeof(uint64_t));
}
}  // namespace internal

template <typename T>
class ReturnValue {
 public:
  template <class S>
  ReturnValue(const ReturnValue<S>& that)  // NOLINT
      : isolate_(that.isolate_), slot_(that.slot_) {}

  template <typename S>
  void Set(const Local<S> handle) {
    static_assert(std::is_void_v<T> || std::is_base_of_v<T, S>, "type check");
    if (handle.IsEmpty())
      internal::ReturnValueSetUndefined(slot_);
    else
      internal::ReturnValueSetSlot(slot_, *handle);
  }
  template <typename S>
  void SetNonEmpty(const Local<S> handle) {
    internal::ReturnValueSetSlot(slot_, *handle);
  }
  template <typename S>
  void Set(const Global<S>& handle) {
    if (handle.IsEmpty())
      internal::ReturnValueSetUndefined(slot_);
    else
      Set(handle.Get(isolate_));
  }

  void Set(bool value) { internal::ReturnValueSetBool(slot_, value); }
  void Set(double value) { internal::ReturnValueSetDouble(slot_, value); }
  void Set(int16_t value) { internal::ReturnValueSetInt32(slot_, value); }
  void Set(int32_t value) { internal::ReturnValueSetInt32(slot_, value); }
  void Set(uint16_t value) { internal::ReturnValueSetInt32(slot_, value); }
  void Set(uint32_t value) { internal::ReturnValueSetUint32(slot_, value); }
  void Set(int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX)
      internal::ReturnValueSetInt32(slot_, static_cast<int32_t>(value));
    else
      internal::ReturnValueSetDouble(slot_, static_cast<double>(value));
  }
  void Set(uint64_t value) {
    if (value <= INT32_MAX)
      internal::ReturnValueSetInt32(slot_, static_cast<int32_t>(value));
    else
      internal::ReturnValueSetDouble(slot_, static_cast<double>(value));
  }
  void SetUndefined() { internal::ReturnValueSetUndefined(slot_); }
  void SetNull() { internal::ReturnValueSetNull(slot_); }
  void SetEmptyString() {
    internal::ReturnValueSetEmptyString(isolate_, slot_);
  }

  Isolate* GetIsolate() const { return isolate_; }

  // The value set so far (undefined by default).
  Local<Value> Get() const {
    return internal::HandleHelper::MakeLocal<Value>(slot_);
  }

  // Pointers would silently convert to bool.
  template <typename S>
  void Set(S* whatever) = delete;

 private:
  template <class F>
  friend class ReturnValue;
  template <class F>
  friend class FunctionCallbackInfo;
  template <class F>
  friend class PropertyCallbackInfo;
  ReturnValue(Isolate* isolate, void* slot) : isolate_(isolate), slot_(slot) {}

  Isolate* isolate_;
  void* slot_;
};

template <typename T>
class FunctionCallbackInfo {
 public:
  int Length() const { return length_; }
  // Arguments past Length() read as undefined.
  Local<Value> operator[](int i) const {
    if (i < 0 || i >= length_)
      return internal::HandleHelper::MakeLocal<Value>(undefined_);
    return internal::HandleHelper::MakeLocal<Value>(
        static_cast<uint64_t*>(args_) + i);
  }
  // The receiver, boxed as in a sloppy-mode call; the new object when
  // called with `new`.
  Local<Object> This() const {
    return internal::HandleHelper::MakeLocal<Object>(this_);
  }
  Local<Object> Holder() const { return This(); }
  Local<Value> NewTarget() const {
    return internal::HandleHelper::MakeLocal<Value>(new_target_);
  }
  bool IsConstructCall() const { return is_construct_call_; }
  Local<Value> Data() const {
    return internal::HandleHelper::MakeLocal<Value>(data_);
  }
  Isolate* GetIsolate() const { return isolate_; }
  ReturnValue<T> GetReturnValue() const {
    return ReturnValue<T>(isolate_, return_value_);
  }

  FunctionCallbackInfo(const FunctionCallbackInfo&) = delete;
  FunctionCallbackInfo& operator=(const FunctionCallbackInfo&) = delete;

 private:
  friend struct internal::CallbackInfoAccess;
  FunctionCallbackInfo() = default;

  void* args_ = nullptr;
  int length_ = 0;
  bool is_construct_call_ = false;
  Isolate* isolate_ = nullptr;
  void* this_ = nullptr;
  void* new_target_ = nullptr;
  void* data_ = nullptr;
  void* return_value_ = nullptr;
  void* undefined_ = nullptr;
};

template <typename T>
class PropertyCallbackInfo {
 public:
  Isolate* GetIsolate() const { return isolate_; }
  Local<Value> Data() const {
    return internal::HandleHelper::MakeLocal<Value>(data_);
  }
  // The object the property operation started on.
  Local<Object> This() const {
    return internal::HandleHelper::MakeLocal<Object>(this_);
  }
  // The object that carries the interceptor or accessor.
  Local<Object> Holder() const {
    return internal::HandleHelper::MakeLocal<Object>(holder_);
  }
  Local<Object> HolderV2() const { return Holder(); }
  ReturnValue<T> GetReturnValue() const {
    return ReturnValue<T>(isolate_, return_value_);
  }
  // The engine reports strict-mode failures itself once the operation is
  // refused, so callbacks never need to throw for that reason.
  bool ShouldThrowOnError() const { return false; }

  PropertyCallbackInfo(const PropertyCallbackInfo&) = delete;
  PropertyCallbackInfo& operator=(const PropertyCallbackInfo&) = delete;

 private:
  friend struct internal::CallbackInfoAccess;
  PropertyCallbackInfo() = default;

  Isolate* isolate_ = nullptr;
  void* this_ = nullptr;
  void* holder_ = nullptr;
  void* data_ = nullptr;
  void* return_value_ = nullptr;
};

using FunctionCallback = void (*)(const FunctionCallbackInfo<Value>& info);

}  // namespace v8

#endif  // V8ADAPTER_V8_FUNCTION_CALLBACK_H_
