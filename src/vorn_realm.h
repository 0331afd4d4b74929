// A realm: one script context with its per-realm values and the native
// objects created in it. The principal realm is the realm of an
// environment's main context.
#ifndef SRC_VORN_REALM_H_
#define SRC_VORN_REALM_H_

#include "base_object.h"
#include "env_properties.h"
#include "memory_tracker.h"
#include "memory_tracker_wrappers.h"
#include "v8.h"

namespace vorn {

class Environment;
class IsolateData;
struct RealmSerializeInfo;

// The bindings whose per-context native state a realm keeps, one slot each
// in this order. The mksnapshot slot and the last one are not used by any
// binding of this runtime and stay empty.
#define BINDING_TYPES(V)                                                     \
  V(diagnostics_channel_binding_data, diagnostics_channel::BindingData)      \
  V(encoding_binding_data, encoding_binding::BindingData)                    \
  V(fs_binding_data, fs::BindingData)                                        \
  V(mksnapshot_binding_data, mksnapshot::BindingData)                        \
  V(v8_binding_data, v8_utils::BindingData)                                  \
  V(blob_binding_data, BlobBindingData)                                      \
  V(process_binding_data, process::BindingData)                              \
  V(timers_binding_data, timers::BindingData)                                \
  V(url_binding_data, url::BindingData)                                      \
  V(modules_binding_data, modules::BindingData)                              \
  V(http2_binding_data, http2::Http2State)                                   \
  V(http_parser_binding_data, http_parser::BindingData)

enum class BindingDataType : uint8_t {
#define V(name, type) name,
  BINDING_TYPES(V)
#undef V
  unused_binding_data,
  kCount,
};

class Realm : public MemoryRetainer {
 public:
  enum Kind { kPrincipal, kShadowRealm };

  Realm(Environment* env, v8::Local<v8::Context> context, Kind kind);
  ~Realm() override;
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  // The realm of the given or the current context; null when the context
  // is not the runtime's.
  static Realm* GetCurrent(v8::Isolate* isolate);
  static Realm* GetCurrent(v8::Local<v8::Context> context);
  static Realm* GetCurrent(const v8::FunctionCallbackInfo<v8::Value>& info);

  v8::Isolate* isolate() const { return isolate_; }
  Environment* env() const { return env_; }
  IsolateData* isolate_data() const;
  Kind kind() const { return kind_; }
  v8::Local<v8::Context> context() const;

  BaseObjectList* base_object_list() { return &base_object_list_; }
  void TrackBaseObject(BaseObject* base_object);
  void UntrackBaseObject(BaseObject* base_object);
  size_t base_object_count() const { return base_object_count_; }
  // Whether native objects are left for RunCleanup to release.
  bool has_pending_cleanup() const { return !base_object_list_.IsEmpty(); }

  // The binding-data store (vorn_realm-inl.h). T names its slot in
  // `T::binding_type`. AddBindingData makes a T on `target` (the binding's
  // exports object, which owns it) and files it; the slot must be free or
  // its object gone. GetBindingData finds the T of the current realm, null
  // when the binding was not loaded there or its object is gone.
  template <typename T, typename... Args>
  inline T* AddBindingData(v8::Local<v8::Object> target, Args&&... args);
  template <typename T>
  inline T* GetBindingData();
  template <typename T>
  static inline T* GetBindingData(v8::Local<v8::Context> context);
  template <typename T>
  static inline T* GetBindingData(
      const v8::FunctionCallbackInfo<v8::Value>& info);

  // At a clean exit with --verify-base-objects: aborts with the name of the
  // first native object that scripts still hold strongly, a leak.
  void VerifyNoStrongBaseObjects();

  // The collector-owned wrappers made in this realm, listed weakly.
  CppgcWrapperList* cppgc_wrapper_list() { return &cppgc_wrapper_list_; }
  // Raised when a wrapper still attached to this realm was collected.
  bool should_purge_cppgc_wrappers() const {
    return cppgc_wrapper_list_.purge_needed();
  }
  // GC epilogue (data: the realm): drops the list entries of collected
  // wrappers, only after a collection that took one.
  static void PurgeEmptyCppgcWrappers(v8::Isolate* isolate, v8::GCType type,
                                      v8::GCCallbackFlags flags, void* data);

  // Releases the realm's binding data, deletes its native objects and
  // detaches its collector-owned wrappers. Running it again changes
  // nothing.
  void RunCleanup();

  // Bootstrapping (vorn_realm_bootstrap.cc). The caller has entered the
  // realm's context and holds a handle scope.
  // Sets primordials, the Safe* prototypes and the process object; Nothing
  // (with the exception pending) when the process object cannot be made.
  v8::Maybe<void> CreateProperties();
  // "internal/bootstrap/realm", then the kind's own scripts; once only.
  v8::MaybeLocal<v8::Value> RunBootstrapping();
  // Compiles the built-in `id` and calls it with its kind's arguments.
  v8::MaybeLocal<v8::Value> ExecuteBootstrapper(const char* id);
  void DoneBootstrapping();
  virtual v8::MaybeLocal<v8::Value> BootstrapRealm() = 0;
  bool has_run_bootstrapping_code() const {
    return has_run_bootstrapping_code_;
  }

#define V(PropertyName, TypeName)                                  \
  virtual v8::Local<TypeName> PropertyName() const;                \
  virtual void set_##PropertyName(v8::Local<TypeName> value);
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V

  void MemoryInfo(MemoryTracker* tracker) const override;

 protected:
  Environment* const env_;
  v8::Isolate* const isolate_;
  v8::Global<v8::Context> context_;

 private:
  const Kind kind_;
  bool has_run_bootstrapping_code_ = false;
  BaseObjectList base_object_list_;
  CppgcWrapperList cppgc_wrapper_list_;
  size_t base_object_count_ = 0;
  BaseObjectWeakPtr<BaseObject>
      binding_data_store_[static_cast<size_t>(BindingDataType::kCount)];

#define V(PropertyName, TypeName) v8::Global<TypeName> PropertyName##_;
  PER_REALM_STRONG_PERSISTENT_VALUES(V)
#undef V
};

class PrincipalRealm final : public Realm {
 public:
  // Binds `context` to `env`.
  PrincipalRealm(Environment* env, v8::Local<v8::Context> context,
                 const RealmSerializeInfo* realm_info);
  ~PrincipalRealm() override;

  SET_MEMORY_INFO_NAME(PrincipalRealm)
  SET_SELF_SIZE(PrincipalRealm)

  v8::MaybeLocal<v8::Value> BootstrapRealm() override;
};

}  // namespace vorn

#endif  // SRC_VORN_REALM_H_
