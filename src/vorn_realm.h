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
  // detaches its collector-owned wrappers.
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
