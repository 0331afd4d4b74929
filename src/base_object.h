// A native object owned by a script object. The script object carries two
// internal fields: the runtime's type marker and a pointer back to this
// object. Strong from construction until the subclass calls MakeWeak (most
// do in their constructor); from then on collecting the script object
// deletes the native one, unless a BaseObjectPtr holds it.
#ifndef SRC_BASE_OBJECT_H_
#define SRC_BASE_OBJECT_H_

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "memory_tracker.h"
#include "util.h"
#include "v8.h"

namespace v8 {
class ValueDeserializer;
}  // namespace v8

namespace vorn {

namespace worker {
class TransferData;
}  // namespace worker

class Environment;
class IsolateData;
class Realm;
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl;

class BaseObject : public MemoryRetainer {
 public:
  enum InternalFields { kEmbedderType, kSlot, kInternalFieldCount };

  // What structured cloning may do with the object.
  enum class TransferMode : uint32_t {
    kDisallowCloneAndTransfer = 0,
    kTransferable = 1 << 0,
    kCloneable = 1 << 1,
  };

  // `object` must have at least kInternalFieldCount internal fields.
  BaseObject(Realm* realm, v8::Local<v8::Object> object);
  // On the environment's principal realm.
  BaseObject(Environment* env, v8::Local<v8::Object> object);
  ~BaseObject() override;

  BaseObject() = delete;
  BaseObject(const BaseObject&) = delete;
  BaseObject& operator=(const BaseObject&) = delete;

  // The wrapped script object, re-materialised in the current handle scope
  // (empty once it was collected).
  inline v8::Local<v8::Object> object() const;
  // The same, checked to belong to `isolate`.
  inline v8::Local<v8::Object> object(v8::Isolate* isolate) const;
  inline v8::Global<v8::Object>& persistent() { return persistent_handle_; }

  Environment* env() const;
  Realm* realm() const { return realm_; }
  v8::Isolate* isolate() const;

  // Whether `object` is one of the runtime's native-backed script objects.
  static bool IsBaseObject(IsolateData* isolate_data,
                           v8::Local<v8::Object> object);
  static void TagBaseObject(IsolateData* isolate_data,
                            v8::Local<v8::Object> object);
  static void SetInternalFields(IsolateData* isolate_data,
                                v8::Local<v8::Object> object, void* slot);

  // The native object behind `object`, null when there is none (yet).
  static inline BaseObject* FromJSObject(v8::Local<v8::Value> object);
  template <typename T>
  static inline T* FromJSObject(v8::Local<v8::Value> object) {
    return static_cast<T*>(FromJSObject(object));
  }

  // The script handle becomes weak: collecting the script object deletes
  // this (through OnGCCollect) once no BaseObjectPtr holds it.
  void MakeWeak();
  // Forget the script object without deleting this.
  void ClearWeak();
  bool IsWeakOrDetached() const;

  // Deleted as soon as the last strong pointer goes, whatever the script
  // object does. Needs at least one strong pointer.
  void Detach();
  // Cleanup paths: detach when strongly held, otherwise delete now.
  void DeleteMe();

  virtual void OnGCCollect();
  virtual bool IsDoneInitializing() const { return true; }
  virtual bool IsNotIndicativeOfMemoryLeakAtExit() const;
  virtual bool is_snapshotable() const { return false; }

  // Structured cloning and worker messaging. A transferable object is
  // handed over once, after the whole value was written; a cloneable one
  // gives a copy of its state and stays usable. Null data, or nothing,
  // fails the message (the hook throws if it wants an exception).
  virtual TransferMode GetTransferMode() const {
    return TransferMode::kDisallowCloneAndTransfer;
  }
  virtual std::unique_ptr<worker::TransferData> TransferForMessaging();
  virtual std::unique_ptr<worker::TransferData> CloneForMessaging() const;
  // Further native objects that travel with this one when it is listed.
  virtual v8::Maybe<std::vector<BaseObjectPtrImpl<BaseObject, false>>> NestedTransferables() const;
  // On the revived object, after the message's main value was read: reads
  // what its TransferData::FinalizeTransferWrite wrote.
  virtual v8::Maybe<bool> FinalizeTransferRead(v8::Local<v8::Context> context,
                                               v8::ValueDeserializer* deserializer);
  v8::Local<v8::Object> WrappedObject() const override;

  // A function template whose constructor tags new objects as runtime
  // objects with a null native pointer, for classes that attach the native
  // object later.
  static v8::Local<v8::FunctionTemplate> MakeLazilyInitializedJSTemplate(
      Environment* env, int internal_field_count = kInternalFieldCount);
  static v8::Local<v8::FunctionTemplate> MakeLazilyInitializedJSTemplate(
      IsolateData* isolate_data, int internal_field_count = kInternalFieldCount);
  static void LazilyInitializedJSTemplateConstructor(
      const v8::FunctionCallbackInfo<v8::Value>& args);

  // Script accessors for an internal field of the receiver.
  template <int Field>
  static void InternalFieldGet(const v8::FunctionCallbackInfo<v8::Value>& args) {
    args.GetReturnValue().Set(args.This()->GetInternalField(Field).template As<v8::Value>());
  }
  template <int Field, bool (v8::Value::*typecheck)() const>
  static void InternalFieldSet(const v8::FunctionCallbackInfo<v8::Value>& args) {
    v8::Local<v8::Value> value = args[0];
    CHECK(((*value)->*typecheck)());
    args.This()->SetInternalField(Field, value);
  }

  // Counted side record shared with the smart pointers; made on first use.
  struct PointerData {
    uint32_t strong_ptr_count = 0;
    uint32_t weak_ptr_count = 0;
    bool wants_weak_jsobj = false;
    bool is_detached = false;
    BaseObject* self = nullptr;
  };
  PointerData* pointer_data();
  bool has_pointer_data() const { return pointer_data_ != nullptr; }

 protected:
  // The realm's list of live objects links through here.
  struct ListLink {
    ListLink* prev = this;
    ListLink* next = this;
  };

 private:
  friend class BaseObjectList;
  template <typename T, bool kIsWeak>
  friend class BaseObjectPtrImpl;

  static void DeleteMeWeakCallback(const v8::WeakCallbackInfo<BaseObject>& data);

  void increase_refcount();
  void decrease_refcount();

  v8::Global<v8::Object> persistent_handle_;
  Realm* realm_;
  PointerData* pointer_data_ = nullptr;
  ListLink base_object_list_link_;
};

// The realm's live base objects, oldest first. The list does not own them:
// its destructor only unlinks; Cleanup deletes (or detaches) them.
class BaseObjectList : public MemoryRetainer {
 public:
  BaseObjectList() = default;
  ~BaseObjectList() override;
  BaseObjectList(const BaseObjectList&) = delete;
  BaseObjectList& operator=(const BaseObjectList&) = delete;

  void PushBack(BaseObject* object);
  void Remove(BaseObject* object);
  bool IsEmpty() const { return head_.next == &head_; }
  size_t size() const { return size_; }
  // Calls fn(BaseObject*) oldest first; fn must not unlink other objects.
  template <typename Fn>
  void ForEach(Fn&& fn) const;

  // Deletes every object in creation order; strongly held ones are only
  // detached and die with their last BaseObjectPtr.
  void Cleanup();

  void MemoryInfo(MemoryTracker* tracker) const override;
  const char* MemoryInfoName() const override { return "BaseObjectList"; }
  size_t SelfSize() const override { return sizeof(*this); }

 private:
  static BaseObject* FromLink(const BaseObject::ListLink* link);
  BaseObject::ListLink head_;
  size_t size_ = 0;
};

// A strong (kIsWeak false) or weak reference to a BaseObject. A strong one
// keeps the native object, and its script object, alive; a weak one turns
// null once the object is deleted.
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl final {
 public:
  inline BaseObjectPtrImpl() : data_{} {}
  inline ~BaseObjectPtrImpl();
  inline explicit BaseObjectPtrImpl(T* target);

  template <typename U, bool kW>
  inline explicit BaseObjectPtrImpl(const BaseObjectPtrImpl<U, kW>& other);
  template <typename U, bool kW>
  inline BaseObjectPtrImpl& operator=(const BaseObjectPtrImpl<U, kW>& other);

  inline BaseObjectPtrImpl(const BaseObjectPtrImpl& other);
  inline BaseObjectPtrImpl& operator=(const BaseObjectPtrImpl& other);
  inline BaseObjectPtrImpl(BaseObjectPtrImpl&& other);
  inline BaseObjectPtrImpl& operator=(BaseObjectPtrImpl&& other);
  inline BaseObjectPtrImpl(std::nullptr_t) : data_{} {}
  inline BaseObjectPtrImpl& operator=(std::nullptr_t);

  inline void reset(T* ptr = nullptr);
  inline T* get() const;
  inline T& operator*() const { return *get(); }
  inline T* operator->() const { return get(); }
  inline operator bool() const { return get() != nullptr; }

  template <typename U, bool kW>
  inline bool operator==(const BaseObjectPtrImpl<U, kW>& other) const {
    return get() == other.get();
  }
  template <typename U, bool kW>
  inline bool operator!=(const BaseObjectPtrImpl<U, kW>& other) const {
    return get() != other.get();
  }

 private:
  template <typename U, bool kW>
  friend class BaseObjectPtrImpl;

  union {
    BaseObject* target;                     // strong form
    BaseObject::PointerData* pointer_data;  // weak form
  } data_;

  inline BaseObject* get_base_object() const;
  inline BaseObject::PointerData* pointer_data() const;
};

template <typename T>
using BaseObjectPtr = BaseObjectPtrImpl<T, false>;
template <typename T>
using BaseObjectWeakPtr = BaseObjectPtrImpl<T, true>;

// Constructs a T and returns a strong pointer to it.
template <typename T, typename... Args>
inline BaseObjectPtr<T> MakeBaseObject(Args&&... args);
// The same, detached: the object lives exactly as long as its strong
// pointers.
template <typename T, typename... Args>
inline BaseObjectPtr<T> MakeDetachedBaseObject(Args&&... args);
// Constructs a T, makes it weak and returns a weak pointer to it.
template <typename T, typename... Args>
inline BaseObjectWeakPtr<T> MakeWeakBaseObject(Args&&... args);

#define ASSIGN_OR_RETURN_UNWRAP(ptr, obj, ...)                              \
  do {                                                                      \
    *ptr = static_cast<typename std::remove_reference<decltype(*ptr)>::type>( \
        ::vorn::BaseObject::FromJSObject(obj));                             \
    if (*ptr == nullptr) return __VA_ARGS__;                                \
  } while (0)

}  // namespace vorn

#endif  // SRC_BASE_OBJECT_H_
