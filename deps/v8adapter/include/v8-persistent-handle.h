// Handles that outlive handle scopes: Global, Persistent and Eternal.
//
// A persistent handle points at a node owned by its isolate whose first
// member is the traced engine value, so the node address works as a slot
// address for Local::New and comparisons. Strong nodes are roots; weak ones
// are cleared when their object dies and then run their callback once.
#ifndef V8ADAPTER_V8_PERSISTENT_HANDLE_H_
#define V8ADAPTER_V8_PERSISTENT_HANDLE_H_

#include <cstdint>
#include <type_traits>
#include <utility>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-weak-callback-info.h"

namespace v8 {

namespace internal {
// The templates below hold a node as a bare pointer and do their node work through these
// functions. This one makes a new node from the value in a local's slot, whereas CopyGlobal starts
// from an existing node, so the two kinds of address must not be swapped.
void* GlobalizeSlot(Isolate* isolate, const void* slot);
void* CopyGlobal(const void* node);
void DisposeGlobal(void* node);
// The types are erased to void here so that one function serves each T and P; SetWeak below does
// the casting.
void MakeWeak(void* node, void* parameter,
              WeakCallbackInfo<void>::Callback callback,
              WeakCallbackType type);
// Weak without callback: *location (the Global's pointer) is cleared and the
// node freed when the object dies.
void MakeWeakClearing(void** location);
// A Global moved in memory: tells a node that clears its owner where the
// owner is now.
void MoveGlobalReference(void** from, void** to);
// Hands back a void* that PersistentBase::ClearWeak casts to the caller's parameter type.
void* ClearWeak(void* node);
bool IsWeak(const void* node);
void SetWrapperClassId(void* node, uint16_t class_id);
uint16_t GetWrapperClassId(const void* node);
void* EternalizeSlot(Isolate* isolate, const void* slot);
}  // namespace internal

template <class T>
class PersistentBase {
 public:
  // Disposes of the node and then nulls val_, so a second Reset, or the destructor after an
  // explicit Reset, returns at the first line instead of disposing twice.
  void Reset() {
    if (val_ == nullptr) return;
    internal::DisposeGlobal(val_);
    val_ = nullptr;
  }
  // Drops the old node before making the new one. An empty `other` therefore leaves this handle
  // empty rather than unchanged.
  template <class S>
  void Reset(Isolate* isolate, const Local<S>& other) {
    // S must be T or derive from it: a Local<String> may go into a handle of Value, but not the
    // other way round.
    static_assert(std::is_base_of_v<T, S>, "type check");
    Reset();
    if (!other.IsEmpty())
      val_ = static_cast<T*>(internal::GlobalizeSlot(isolate, *other));
  }
  // Gives this handle a node of its own through CopyGlobal; the source keeps its node, and the two
  // are reset independently.
  template <class S>
  void Reset(Isolate* isolate, const PersistentBase<S>& other) {
    static_assert(std::is_base_of_v<T, S>, "type check");
    Reset();
    if (!other.IsEmpty())
      val_ = static_cast<T*>(internal::CopyGlobal(other.val_));
  }

  // Makes a new local on each call, so it needs an open handle scope, and the result lives no
  // longer than that scope.
  Local<T> Get(Isolate* isolate) const { return Local<T>::New(isolate, *this); }

  bool IsEmpty() const { return val_ == nullptr; }
  // Forgets the node without disposing of it, unlike Reset. Use it when something else has taken
  // care of the node; otherwise the node stays behind with no handle pointing at it.
  void Empty() { val_ = nullptr; }

  // Compares the values the two nodes hold, not the node addresses, so two handles made separately
  // for one object can be equal.
  template <class S>
  bool operator==(const PersistentBase<S>& that) const {
    return internal::SameValueBits(val_, that.val_);
  }
  template <class S>
  bool operator==(const Local<S>& that) const {
    return internal::SameValueBits(val_, *that);
  }
  template <class S>
  bool operator!=(const PersistentBase<S>& that) const {
    return !operator==(that);
  }
  template <class S>
  bool operator!=(const Local<S>& that) const {
    return !operator==(that);
  }

  template <typename P>
  void SetWeak(P* parameter,
               typename WeakCallbackInfo<P>::Callback callback,
               WeakCallbackType type) {
    // Through void(*)(): the callback is called with the matching info type.
    internal::MakeWeak(val_, parameter,
                       reinterpret_cast<WeakCallbackInfo<void>::Callback>(
                           reinterpret_cast<void (*)()>(callback)),
                       type);
  }
  // Weak without a callback: the handle just becomes empty when its object
  // dies.
  void SetWeak() { internal::MakeWeakClearing(reinterpret_cast<void**>(&val_)); }
  // The cast is unchecked: P has to be the type that was given to SetWeak.
  template <typename P>
  P* ClearWeak() {
    return static_cast<P*>(internal::ClearWeak(val_));
  }
  void ClearWeak() { internal::ClearWeak(val_); }
  bool IsWeak() const { return val_ != nullptr && internal::IsWeak(val_); }

  void AnnotateStrongRetainer(const char* label) {}
  void SetWrapperClassId(uint16_t class_id) {
    if (val_ != nullptr) internal::SetWrapperClassId(val_, class_id);
  }
  // The id is kept in the node, so an empty handle has nowhere to store one: setting it is ignored
  // and reading it gives 0.
  uint16_t WrapperClassId() const {
    return val_ == nullptr ? 0 : internal::GetWrapperClassId(val_);
  }

 protected:
  explicit PersistentBase(T* val) : val_(val) {}
  // A member-wise copy would leave two handles owning one node, and both would dispose of it.
  // Derived classes copy or move by their own rules.
  PersistentBase(const PersistentBase&) = delete;
  void operator=(const PersistentBase&) = delete;

 private:
  // Handles of different T are separate classes, so conversions such as Global<S> to Global<T>
  // need this access to val_.
  template <class F> friend class Local;
  template <class F> friend class PersistentBase;
  template <class F> friend class Global;
  template <class F, class M> friend class Persistent;

  // The node's address, typed T* for the handle's sake; it does not point at a C++ object of type
  // T. Null means empty.
  T* val_;
};

template <class T>
template <class S>
bool Local<T>::operator==(const PersistentBase<S>& that) const {
  return that == *this;
}

template <class T>
Local<T> Local<T>::New(Isolate* isolate, const PersistentBase<T>& that) {
  return Local<T>(static_cast<T*>(internal::NewSlotFromGlobal(isolate, that.val_)));
}

template <class T>
class NonCopyablePersistentTraits {
 public:
  using NonCopyablePersistent = Persistent<T, NonCopyablePersistentTraits<T>>;
  // The destructor leaves the node in place, so the owner has to call Reset, or the object stays
  // rooted while the handle is strong.
  static const bool kResetInDestructor = false;
  template <class S, class M>
  static void Copy(const Persistent<S, M>& source, NonCopyablePersistent* dest) {
    // The condition depends on S, so it fails only when a copy is actually instantiated; merely
    // naming the type compiles.
    static_assert(sizeof(S) < 0, "NonCopyablePersistentTraits::Copy is not instantiable");
  }
};

template <class T>
struct CopyablePersistentTraits {
  using CopyablePersistent = Persistent<T, CopyablePersistentTraits<T>>;
  static const bool kResetInDestructor = true;
  // An empty hook: that it can be instantiated is what permits copying. Persistent::Copy makes the
  // new node itself.
  template <class S, class M>
  static void Copy(const Persistent<S, M>& source, CopyablePersistent* dest) {}
};

template <class T, class M>
class Persistent : public PersistentBase<T> {
 public:
  Persistent() : PersistentBase<T>(nullptr) {}
  template <class S>
  Persistent(Isolate* isolate, Local<S> that) : PersistentBase<T>(nullptr) {
    this->Reset(isolate, that);
  }
  template <class S, class M2>
  Persistent(Isolate* isolate, const Persistent<S, M2>& that)
      : PersistentBase<T>(nullptr) {
    this->Reset(isolate, that);
  }
  // Needed beside the template below, because a constructor template is never the copy
  // constructor. val_ starts null so that the Reset inside Copy finds nothing to dispose of.
  Persistent(const Persistent& that) : PersistentBase<T>(nullptr) { Copy(that); }
  template <class S, class M2>
  Persistent(const Persistent<S, M2>& that) : PersistentBase<T>(nullptr) {
    Copy(that);
  }
  Persistent& operator=(const Persistent& that) {
    Copy(that);
    return *this;
  }
  template <class S, class M2>
  Persistent& operator=(const Persistent<S, M2>& that) {
    Copy(that);
    return *this;
  }
  ~Persistent() {
    if (M::kResetInDestructor) this->Reset();
  }

  // Reinterprets the same handle object and makes no node, so a Reset through the result also
  // empties the original. The cast is unchecked and drops const.
  template <class S>
  static Persistent<T, M>& Cast(const Persistent<S, M>& that) {
    return reinterpret_cast<Persistent<T, M>&>(const_cast<Persistent<S, M>&>(that));
  }
  template <class S>
  Persistent<S, M>& As() const {
    return Persistent<S, M>::Cast(*this);
  }

 private:
  template <class S, class M2>
  void Copy(const Persistent<S, M2>& that) {
    M::Copy(that, this);
    this->Reset();
    if (that.IsEmpty()) return;
    this->val_ = reinterpret_cast<T*>(internal::CopyGlobal(that.val_));
  }
};

template <class T>
class Global : public PersistentBase<T> {
 public:
  Global() : PersistentBase<T>(nullptr) {}
  template <class S>
  Global(Isolate* isolate, Local<S> that) : PersistentBase<T>(nullptr) {
    this->Reset(isolate, that);
  }
  template <class S>
  Global(Isolate* isolate, const PersistentBase<S>& that)
      : PersistentBase<T>(nullptr) {
    this->Reset(isolate, that);
  }
  // Both handles briefly hold the same node; TakeFrom then reports the new owner address and
  // empties `other`, so one destructor disposes of the node.
  Global(Global&& other) : PersistentBase<T>(other.val_) { TakeFrom(other); }
  template <class S>
  Global(Global<S>&& other) : PersistentBase<T>(reinterpret_cast<T*>(other.val_)) {
    static_assert(std::is_base_of_v<T, S>, "type check");
    TakeFrom(other);
  }
  ~Global() { this->Reset(); }

  template <class S>
  Global& operator=(Global<S>&& rhs) {
    static_assert(std::is_base_of_v<T, S>, "type check");
    // Without this test a self-move would dispose of the node it is meant to keep.
    if (static_cast<void*>(this) != static_cast<void*>(&rhs)) {
      this->Reset();
      this->val_ = reinterpret_cast<T*>(rhs.val_);
      TakeFrom(rhs);
    }
    return *this;
  }
  Global& operator=(Global&& rhs) { return operator=<T>(std::move(rhs)); }

  Global Pass() { return static_cast<Global&&>(*this); }

  Global(const Global&) = delete;
  void operator=(const Global&) = delete;

 private:
  template <class F> friend class Global;
  // Runs after val_ has been set. A node made weak by the SetWeak without arguments remembers the
  // address of its owner's pointer, so it must be told of the move, or it would later clear the
  // old place.
  template <class S>
  void TakeFrom(Global<S>& other) {
    if (other.val_ != nullptr)
      internal::MoveGlobalReference(reinterpret_cast<void**>(&other.val_),
                                    reinterpret_cast<void**>(&this->val_));
    other.val_ = nullptr;
  }
};

template <class T>
using UniquePersistent = Global<T>;

// A handle that lives as long as its isolate; never freed.
template <class T>
class Eternal {
 public:
  Eternal() = default;
  template <class S>
  Eternal(Isolate* isolate, Local<S> handle) {
    Set(isolate, handle);
  }
  // Setting again replaces the pointer and does not free the earlier node, which lives on with the
  // isolate.
  template <class S>
  void Set(Isolate* isolate, Local<S> handle) {
    static_assert(std::is_base_of_v<T, S>, "type check");
    node_ = handle.IsEmpty() ? nullptr : internal::EternalizeSlot(isolate, *handle);
  }
  Local<T> Get(Isolate* isolate) const {
    return Local<T>(static_cast<T*>(internal::NewSlotFromGlobal(isolate, node_)));
  }
  bool IsEmpty() const { return node_ == nullptr; }

 private:
  // There is no destructor and nothing here frees the node, so copies of an Eternal can share this
  // pointer.
  void* node_ = nullptr;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_PERSISTENT_HANDLE_H_
