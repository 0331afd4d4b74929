// The add-on environment behind the C interface of include/vopi.h: one per
// loaded add-on module and script context. Internal to the runtime.
#ifndef SRC_VOPI_VOPI_ENV_H_
#define SRC_VOPI_VOPI_ENV_H_

#include <pthread.h>

#include <climits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../../include/vopi.h"
#include "v8.h"

namespace vorn {
class Environment;
}

namespace v8impl {

// An entry of an intrusive list headed by a RefTracker of its own; new
// entries go to the front. Finalize() always unlinks first.
class RefTracker {
 public:
  RefTracker() = default;
  virtual ~RefTracker() = default;
  virtual void Finalize() {}

  void Link(RefTracker* list) {
    prev_ = list;
    next_ = list->next_;
    if (next_ != nullptr) next_->prev_ = this;
    list->next_ = this;
  }
  void Unlink() {
    if (prev_ != nullptr) prev_->next_ = next_;
    if (next_ != nullptr) next_->prev_ = prev_;
    prev_ = nullptr;
    next_ = nullptr;
  }
  static void FinalizeAll(RefTracker* list) {
    while (list->next_ != nullptr) list->next_->Finalize();
  }

 private:
  RefTracker* next_ = nullptr;
  RefTracker* prev_ = nullptr;
};

enum class Ownership : uint8_t { kRuntime = 0, kUserland = 1 };

class Finalizer {
 public:
  Finalizer(vopi_env env, vopi_finalize cb, void* data, void* hint)
      : env_(env), cb_(cb), data_(data), hint_(hint) {}
  void CallFinalizer();
  void ResetEnv() { env_ = nullptr; }
  void ResetFinalizer() {
    cb_ = nullptr;
    data_ = nullptr;
    hint_ = nullptr;
  }
  void* data() const { return data_; }
  void* hint() const { return hint_; }
  vopi_finalize callback() const { return cb_; }
  vopi_env env() const { return env_; }

 protected:
  vopi_env env_;
  vopi_finalize cb_;
  void* data_;
  void* hint_;
};

class Reference : public RefTracker {
 public:
  static Reference* New(vopi_env env, v8::Local<v8::Value> value,
                        uint32_t initial, Ownership ownership);
  ~Reference() override;

  uint32_t Ref();
  uint32_t Unref();
  v8::Local<v8::Value> Get(vopi_env env);
  uint32_t refcount() const { return refcount_; }
  Ownership ownership() const { return ownership_; }

  virtual void ResetFinalizer() {}
  virtual void* Data() { return nullptr; }
  void Finalize() override;

 protected:
  Reference(vopi_env env, v8::Local<v8::Value> value, uint32_t initial,
            Ownership ownership);
  virtual void CallUserFinalizer() {}
  virtual void InvokeFinalizerFromGC();
  void SetWeak();
  static void WeakCallback(const v8::WeakCallbackInfo<Reference>& info);

  vopi_env env_;
  v8::Global<v8::Value> persistent_;
  uint32_t refcount_;
  Ownership ownership_;
  bool can_be_weak_;
};

class ReferenceWithData : public Reference {
 public:
  static ReferenceWithData* New(vopi_env env, v8::Local<v8::Value> value,
                                uint32_t initial, Ownership ownership,
                                void* data);
  void* Data() override { return data_; }

 private:
  ReferenceWithData(vopi_env env, v8::Local<v8::Value> value, uint32_t initial,
                    Ownership ownership, void* data)
      : Reference(env, value, initial, ownership), data_(data) {}
  void* data_;
};

class ReferenceWithFinalizer : public Reference {
 public:
  static ReferenceWithFinalizer* New(vopi_env env, v8::Local<v8::Value> value,
                                     uint32_t initial, Ownership ownership,
                                     vopi_finalize cb, void* data, void* hint);
  ~ReferenceWithFinalizer() override;
  void ResetFinalizer() override { finalizer_.ResetFinalizer(); }
  void* Data() override { return finalizer_.data(); }

 private:
  ReferenceWithFinalizer(vopi_env env, v8::Local<v8::Value> value,
                         uint32_t initial, Ownership ownership,
                         vopi_finalize cb, void* data, void* hint)
      : Reference(env, value, initial, ownership),
        finalizer_(env, cb, data, hint) {}
  void CallUserFinalizer() override { finalizer_.CallFinalizer(); }
  void InvokeFinalizerFromGC() override;
  Finalizer finalizer_;
};

class TrackedFinalizer : public RefTracker, public Finalizer {
 public:
  static TrackedFinalizer* New(vopi_env env, vopi_finalize cb, void* data,
                               void* hint);
  ~TrackedFinalizer() override;
  void Finalize() override;

 private:
  TrackedFinalizer(vopi_env env, vopi_finalize cb, void* data, void* hint)
      : Finalizer(env, cb, data, hint) {}
};

}  // namespace v8impl

// Kinds of the handles an add-on frees itself; see vopi_env__::live_handles.
enum class VopiHandleKind : uint8_t {
  kReference,
  kDeferred,
  kAsyncWork,
  kAsyncContext,
  kCallbackScope,
};

struct vopi_env__ {
  vopi_env__(v8::Local<v8::Context> context, int32_t version,
             std::string filename);
  ~vopi_env__();

  v8::Local<v8::Context> context() const {
    return context_persistent.Get(isolate);
  }
  bool can_call_into_js() const;
  void Ref() { refs++; }
  void Unref() {
    if (--refs == 0) DeleteMe();
  }
  void DeleteMe();

  // Runs add-on code; `handle_exception` gets what it left pending.
  template <typename Call, typename Handler>
  void CallIntoModule(Call&& call, Handler&& handle_exception);
  template <typename Call>
  void CallIntoModule(Call&& call) {
    CallIntoModule(std::forward<Call>(call), RethrowPending);
  }
  template <typename Call>
  void CallbackIntoModule(bool enforce_uncaught_policy, Call&& call);
  void CallFinalizer(vopi_finalize cb, void* data, void* hint,
                     bool enforce = true);
  void InvokeFinalizerFromGC(v8impl::RefTracker* tracker);
  void EnqueueFinalizer(v8impl::RefTracker* tracker);
  void DequeueFinalizer(v8impl::RefTracker* tracker) {
    pending_finalizers.erase(tracker);
  }
  void DrainFinalizerQueue();
  void TrackHandle(const void* handle, VopiHandleKind kind) {
    live_handles[handle] = kind;
  }
  void ForgetHandle(const void* handle) { live_handles.erase(handle); }
  bool IsLiveHandle(const void* handle, VopiHandleKind kind) const {
    auto it = live_handles.find(handle);
    return it != live_handles.end() && it->second == kind;
  }
  void TriggerFatalException(v8::Local<v8::Value> value);
  static void RethrowPending(vopi_env env, v8::Local<v8::Value> value);
  void HandleUncaught(bool enforce, v8::Local<v8::Value> value);

  v8::Isolate* const isolate;
  v8::Global<v8::Context> context_persistent;
  v8::Global<v8::Value> last_exception;
  v8impl::RefTracker references;
  v8impl::RefTracker finalizing_references;
  std::unordered_set<v8impl::RefTracker*> pending_finalizers;
  // Handles this environment made and the add-on has not freed yet: a
  // handle freed before (or never made here) is refused, not used.
  std::unordered_map<const void*, VopiHandleKind> live_handles;
  vopi_extended_error_info last_error{};
  int open_handle_scopes = 0;
  int open_callback_scopes = 0;
  int refs = 1;
  v8impl::TrackedFinalizer* instance_data = nullptr;
  int32_t module_api_version;
  bool in_gc_finalizer = false;
  std::string filename;
  bool deleting = false;
  bool drain_scheduled = false;
  vorn::Environment* runtime_env;
  // Open handle scopes, innermost last: a close out of order is refused.
  std::vector<void*> handle_scope_stack;
  // This environment's share of the engine's external memory count.
  int64_t external_memory = 0;
  // The only thread that may use this environment.
  const pthread_t owner_thread = pthread_self();
};

namespace vorn {
namespace vopi {

// Normalises a declared version; throws the version error and gives
// nullptr when it is refused.
vopi_env NewEnv(v8::Local<v8::Context> context, const std::string& filename,
                int32_t version);

}  // namespace vopi

struct vorn_module;
class Environment;
using addon_context_register_func_t =
    void (*)(v8::Local<v8::Object>, v8::Local<v8::Value>,
             v8::Local<v8::Context>, void*);
addon_context_register_func_t get_vorn_api_context_register_func(
    Environment* env, const char* module_name, int32_t version);

}  // namespace vorn

// Makes the add-on environment and runs the add-on's initialiser.
void vopi_module_register_by_symbol(v8::Local<v8::Object> exports,
                                    v8::Local<v8::Value> module,
                                    v8::Local<v8::Context> context,
                                    vopi_addon_register_func init,
                                    int32_t module_api_version);

// Status helpers shared by the API files.
inline vopi_status vopi_clear_last_error(vopi_env env) {
  env->last_error.error_code = vopi_ok;
  env->last_error.engine_error_code = 0;
  env->last_error.engine_reserved = nullptr;
  env->last_error.error_message = nullptr;
  return vopi_ok;
}

inline vopi_status vopi_set_last_error(vopi_env env, vopi_status code,
                                       uint32_t engine_code = 0) {
  env->last_error.error_code = code;
  env->last_error.engine_error_code = engine_code;
  env->last_error.engine_reserved = nullptr;
  return code;
}

[[noreturn]] void vopi_gc_access_violation();
// The GC-finalizer guard: only the experimental version runs finalizers
// inside the collection, where calls that touch the heap are fatal.
inline void vopi_check_gc_access(vopi_env env) {
  if (env->in_gc_finalizer &&
      env->module_api_version == VOPI_VERSION_EXPERIMENTAL) {
    vopi_gc_access_violation();
  }
}

#endif  // SRC_VOPI_VOPI_ENV_H_
