// Native objects whose lifetime the engine's collector decides: each one
// is freed when its script object is collected (the engine's finalizer
// takes the place of a separate native heap). A realm cannot own them, but
// must still reach them: at its cleanup, to tell the live ones it is going
// away, and in heap snapshots. So each is listed weakly in a
// CppgcWrapperList, which the realm keeps.
#ifndef SRC_MEMORY_TRACKER_WRAPPERS_H_
#define SRC_MEMORY_TRACKER_WRAPPERS_H_

#include <cstddef>

#include "memory_tracker.h"
#include "v8.h"

namespace vorn {

class CppgcWrapperList;
class Realm;

class CppgcMixin : public MemoryRetainer {
 public:
  // The script object carries the same two internal fields as a
  // BaseObject's: the type tag, then the native pointer.
  enum InternalFields { kEmbedderType, kSlot, kInternalFieldCount };

  CppgcMixin(const CppgcMixin&) = delete;
  CppgcMixin& operator=(const CppgcMixin&) = delete;

  // Ties this object to `object` (which needs kInternalFieldCount internal
  // fields): marks both fields, lists this wrapper at the front of `list`
  // and hands its lifetime to the collector. Once per wrapper.
  void Wrap(Realm* realm, CppgcWrapperList* list, v8::Local<v8::Object> object);
  // The same, listed in the realm's own list.
  void Wrap(Realm* realm, v8::Local<v8::Object> object);

  // The wrapper held by `value`, or null when it holds none (too few
  // internal fields, or its wrapper was released).
  template <typename T>
  static T* Unwrap(v8::Local<v8::Value> value) {
    if (value.IsEmpty() || !value->IsObject()) return nullptr;
    v8::Local<v8::Object> object = value.As<v8::Object>();
    if (object->InternalFieldCount() < kInternalFieldCount) return nullptr;
    return static_cast<T*>(static_cast<CppgcMixin*>(
        object->GetAlignedPointerFromInternalField(kSlot)));
  }

  // Null once the realm's cleanup detached it.
  Realm* realm() const { return realm_; }
  // Null until wrapped.
  v8::Isolate* isolate() const { return isolate_; }
  // Empty once collected.
  v8::Local<v8::Object> object() const;

  // Called once at realm cleanup while attached; does nothing by default.
  virtual void Clean(Realm* realm) {}

  v8::Local<v8::Object> WrappedObject() const override { return object(); }
  bool IsCppgcWrapper() const override { return true; }

 protected:
  CppgcMixin() = default;
  // Only the collector frees a wrapper once it was wrapped.
  ~CppgcMixin() override;

 private:
  friend class CppgcWrapperList;
  struct Entry;

  static void Collected(const v8::WeakCallbackInfo<CppgcMixin>& info);
  // Frees a wrapper whose list ends before its script object is
  // collected; the script object no longer points to it.
  void Release();

  Realm* realm_ = nullptr;
  v8::Isolate* isolate_ = nullptr;
  v8::Global<v8::Object> object_;
  CppgcWrapperList* list_ = nullptr;
  Entry* entry_ = nullptr;
};

class CppgcWrapperList : public MemoryRetainer {
 public:
  CppgcWrapperList() = default;
  // Frees the remaining entries and the wrappers still alive: the engine
  // frees no native memory when it shuts down, so nothing else would.
  // Their script objects stay, holding no wrapper (Unwrap gives null).
  ~CppgcWrapperList() override;
  CppgcWrapperList(const CppgcWrapperList&) = delete;
  CppgcWrapperList& operator=(const CppgcWrapperList&) = delete;

  // Realm cleanup: Clean(realm) and detach each live, attached wrapper.
  void Cleanup();
  // Frees the entries of wrappers the collector has taken.
  void PurgeEmpty();
  // Set when an attached wrapper was collected; PurgeOnGC clears it.
  bool purge_needed() const { return purge_needed_; }
  // A GC epilogue callback (data: the list) that purges only when needed.
  static void PurgeOnGC(v8::Isolate* isolate, v8::GCType type,
                        v8::GCCallbackFlags flags, void* data);

  // Entries, live or emptied, newest first.
  size_t entry_count() const;
  template <typename Fn>
  void ForEachWrapper(Fn&& fn) const;

  void MemoryInfo(MemoryTracker* tracker) const override;
  SET_MEMORY_INFO_NAME(CppgcWrapperList)
  SET_SELF_SIZE(CppgcWrapperList)

 private:
  friend class CppgcMixin;
  void Add(CppgcMixin* wrapper);

  CppgcMixin::Entry* head_ = nullptr;
  bool purge_needed_ = false;
};

struct CppgcMixin::Entry {
  CppgcMixin* wrapper;  // cleared when the collector takes the wrapper
  Entry* prev;
  Entry* next;
};

template <typename Fn>
void CppgcWrapperList::ForEachWrapper(Fn&& fn) const {
  for (CppgcMixin::Entry* entry = head_; entry != nullptr;) {
    CppgcMixin::Entry* next = entry->next;
    if (entry->wrapper != nullptr) fn(entry->wrapper);
    entry = next;
  }
}

}  // namespace vorn

#endif  // SRC_MEMORY_TRACKER_WRAPPERS_H_
