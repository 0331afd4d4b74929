// Local handles and the scopes that own them.
//
// A Local<T> holds a T* that really points at one engine value slot in the
// isolate's handle arena. The value classes have no data members, so a method
// called through the pointer finds the value at `this`. A HandleScope only
// remembers the arena top and restores it on exit, so opening and closing one
// costs a few loads and stores.
#ifndef V8ADAPTER_V8_LOCAL_HANDLE_H_
#define V8ADAPTER_V8_LOCAL_HANDLE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "v8-forward.h"

namespace v8 {

namespace api_internal {
// Abort with a message naming the misuse; these never return.
[[noreturn]] void ToLocalEmpty();
[[noreturn]] void FromJustIsNothing();
}  // namespace api_internal

namespace internal {
struct HandleHelper;
// Copies the value in `slot` (a Local or a Global node) into a new slot of
// the current handle scope. Returns nullptr when `slot` is nullptr.
void* NewSlotFromLocal(Isolate* isolate, const void* slot);
void* NewSlotFromGlobal(Isolate* isolate, const void* node);
// True when both slots hold the same engine value (same object, same bits).
inline bool SameValueBits(const void* a, const void* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return std::memcmp(a, b, sizeof(uint64_t)) == 0;
}
}  // namespace internal

template <class T>
class Local {
 public:
  Local() : val_(nullptr) {}

  template <class S>
  Local(Local<S> that) : val_(reinterpret_cast<T*>(*that)) {  // NOLINT
    static_assert(std::is_base_of_v<T, S>, "type check");
  }

  bool IsEmpty() const { return val_ == nullptr; }
  void Clear() { val_ = nullptr; }

  T* operator->() const { return val_; }
  T* operator*() const { return val_; }

  template <class S>
  bool operator==(const Local<S>& that) const {
    return internal::SameValueBits(val_, *that);
  }
  template <class S>
  bool operator!=(const Local<S>& that) const {
    return !operator==(that);
  }
  template <class S>
  bool operator==(const PersistentBase<S>& that) const;
  template <class S>
  bool operator!=(const PersistentBase<S>& that) const {
    return !operator==(that);
  }

  // Unchecked downcast; the caller knows the kind (V8 checks only in debug).
  template <class S>
  static Local<T> Cast(Local<S> that) {
    return Local<T>(reinterpret_cast<T*>(*that));
  }
  template <class S>
  Local<S> As() const {
    return Local<S>::Cast(*this);
  }

  static Local<T> New(Isolate* isolate, Local<T> that) {
    return Local<T>(static_cast<T*>(
        internal::NewSlotFromLocal(isolate, that.val_)));
  }
  static Local<T> New(Isolate* isolate, const PersistentBase<T>& that);

 private:
  friend struct internal::HandleHelper;
  template <class F> friend class Local;
  template <class F> friend class MaybeLocal;
  template <class F> friend class PersistentBase;
  template <class F> friend class Eternal;
  friend class EscapableHandleScope;

  explicit Local(T* that) : val_(that) {}

  T* val_;
};

// Locals are function results; MaybeLocal is empty when an exception is
// pending (or, for a few lookups, when nothing was found).
template <class T>
class MaybeLocal {
 public:
  MaybeLocal() : val_(nullptr) {}
  template <class S>
  MaybeLocal(Local<S> that) : val_(reinterpret_cast<T*>(*that)) {  // NOLINT
    static_assert(std::is_base_of_v<T, S>, "type check");
  }
  template <class S>
  MaybeLocal(MaybeLocal<S> that) : val_(reinterpret_cast<T*>(that.val_)) {  // NOLINT
    static_assert(std::is_base_of_v<T, S>, "type check");
  }

  bool IsEmpty() const { return val_ == nullptr; }

  template <class S>
  bool ToLocal(Local<S>* out) const {
    out->val_ = IsEmpty() ? nullptr : val_;
    return !IsEmpty();
  }
  Local<T> ToLocalChecked() const {
    if (IsEmpty()) api_internal::ToLocalEmpty();
    return Local<T>(val_);
  }
  template <class S>
  Local<S> FromMaybe(Local<S> default_value) const {
    return IsEmpty() ? default_value : Local<S>(val_);
  }

  template <class S>
  MaybeLocal<S> As() const {
    MaybeLocal<S> result;
    result.val_ = reinterpret_cast<S*>(val_);
    return result;
  }

 private:
  template <class F> friend class MaybeLocal;
  T* val_;
};

class HandleScope {
 public:
  explicit HandleScope(Isolate* isolate);
  ~HandleScope();
  HandleScope(const HandleScope&) = delete;
  HandleScope& operator=(const HandleScope&) = delete;

  Isolate* GetIsolate() const { return isolate_; }
  static int NumberOfHandles(Isolate* isolate);

  // HandleScopes live on the stack only.
  void* operator new(size_t) = delete;
  void* operator new[](size_t) = delete;
  void operator delete(void*, size_t) = delete;
  void operator delete[](void*, size_t) = delete;

 protected:
  HandleScope() = default;
  void Initialize(Isolate* isolate);

 private:
  friend struct internal::HandleHelper;
  Isolate* isolate_ = nullptr;
  size_t saved_top_ = 0;
  HandleScope* previous_ = nullptr;  // for the adapter's debug checks
};

// Reserves one slot in the enclosing scope before opening its own, so one
// handle can outlive the inner scope.
class EscapableHandleScope : public HandleScope {
 public:
  explicit EscapableHandleScope(Isolate* isolate);
  ~EscapableHandleScope() = default;

  template <class T>
  Local<T> Escape(Local<T> value) {
    return Local<T>(static_cast<T*>(EscapeSlot(*value)));
  }
  template <class T>
  MaybeLocal<T> EscapeMaybe(MaybeLocal<T> value) {
    Local<T> local;
    value.ToLocal(&local);
    return Escape(local);
  }

 private:
  void* EscapeSlot(void* slot);
  void* escape_slot_ = nullptr;
};

// Forbids handle creation in V8; the engine here needs no such guard.
class SealHandleScope {
 public:
  explicit SealHandleScope(Isolate* isolate) {}
  ~SealHandleScope() = default;
  SealHandleScope(const SealHandleScope&) = delete;
  SealHandleScope& operator=(const SealHandleScope&) = delete;
};

namespace internal {
// The adapter's own way in and out of handles (no friendship needed per
// class). Engine-free: slots are passed as void*.
struct HandleHelper {
  template <class T>
  static Local<T> MakeLocal(void* slot) {
    return Local<T>(static_cast<T*>(slot));
  }
  template <class T>
  static void* SlotOf(Local<T> local) {
    return local.val_;
  }
};
}  // namespace internal

}  // namespace v8

#endif  // V8ADAPTER_V8_LOCAL_HANDLE_H_
