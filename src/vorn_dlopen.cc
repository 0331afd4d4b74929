// process.dlopen: opens a native add-on and runs its initialiser.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <cmath>
#include <list>
#include <mutex>
#include <unordered_map>

#include "env-inl.h"
#include "lazy_library.h"
#include "permission/permission.h"
#include "util.h"
#include "vopi/vopi_env.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_options.h"
#include "vorn.h"

using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace vorn {
namespace binding {

namespace {

bool libc_may_be_musl() {
  static std::atomic<bool> computed{false};
  static std::atomic<bool> answer{false};
  if (computed.load()) return answer.load();
  answer.exchange(dlsym(RTLD_DEFAULT, "gnu_get_libc_version") == nullptr);
  computed.exchange(true);
  return answer.load();
}

// How many loads share each library handle's record.
class GlobalHandleMap {
 public:
  void set(void* handle, vorn_module* mp) {
    CHECK((handle) != (nullptr));
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = map_[handle];
    entry.module = mp;
    entry.wants_delete_module = (mp->zm_flags & ZM_F_DELETEME) != 0;
    entry.refcount++;
  }
  vorn_module* get_and_increase_refcount(void* handle) {
    CHECK((handle) != (nullptr));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return nullptr;
    it->second.refcount++;
    return it->second.module;
  }
  void erase(void* handle) {
    CHECK((handle) != (nullptr));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = map_.find(handle);
    if (it == map_.end()) return;
    CHECK((it->second.refcount) >= (1));
    if (--it->second.refcount == 0) {
      if (it->second.wants_delete_module && it->second.module != nullptr)
        delete it->second.module;
      map_.erase(it);
    }
  }

 private:
  struct Entry {
    int32_t refcount = 0;
    bool wants_delete_module = false;
    vorn_module* module = nullptr;
  };
  std::mutex mutex_;
  std::unordered_map<void*, Entry> map_;
};

GlobalHandleMap global_handle_map;
std::mutex dlib_load_mutex;

class DLib {
 public:
  DLib(const char* filename, int flags) : filename_(filename), flags_(flags) {
    CHECK_NOT_NULL(filename);
  }

  bool Open() {
    // An add-on may use the libraries loaded on first use as if linked.
    lazylib::MakeAllGlobal();
    handle_ = dlopen(filename_.c_str(), flags_);
    if (handle_ != nullptr) return true;
    const char* err = dlerror();
    errmsg_ = err != nullptr ? err : "";
    return false;
  }
  void Close() {
    if (handle_ == nullptr) return;
    if (libc_may_be_musl()) return;
    int err = dlclose(handle_);
    if (err == 0 && has_entry_in_global_handle_map_)
      global_handle_map.erase(handle_);
    handle_ = nullptr;
  }
  void* GetSymbolAddress(const char* name) { return dlsym(handle_, name); }
  void SaveInGlobalHandleMap(vorn_module* mp) {
    has_entry_in_global_handle_map_ = true;
    global_handle_map.set(handle_, mp);
  }
  vorn_module* GetSavedModuleFromGlobalHandleMap() {
    has_entry_in_global_handle_map_ = true;
    return global_handle_map.get_and_increase_refcount(handle_);
  }

  const std::string filename_;
  const int flags_;
  std::string errmsg_;
  void* handle_ = nullptr;
  bool has_entry_in_global_handle_map_ = false;
};

// The libraries each environment loaded, in load order. Workers close
// theirs when their environment goes; the main environment keeps its own.
std::mutex loaded_addons_mutex;
std::unordered_map<Environment*, std::list<DLib>> loaded_addons;

void CloseLibrariesNow(void* arg) {
  Environment* env = static_cast<Environment*>(arg);
  std::list<DLib> libs;
  {
    std::lock_guard<std::mutex> lock(loaded_addons_mutex);
    auto it = loaded_addons.find(env);
    if (it == loaded_addons.end()) return;
    libs.swap(it->second);
    loaded_addons.erase(it);
  }
  if (env->is_main_thread()) return;
  std::lock_guard<std::mutex> lock(dlib_load_mutex);
  for (DLib& lib : libs) lib.Close();
}

// The environment's cleanup closes its handles after each wave of hooks,
// and their close callbacks may still run add-on code (thread-safe
// function finalizers): the libraries are closed one wave later.
void CloseEnvironmentAddons(void* arg) {
  static_cast<Environment*>(arg)->AddCleanupHook(CloseLibrariesNow, arg);
}

template <typename Step>
void TryLoadAddon(Environment* env, const char* filename, int flags,
                  Step&& step) {
  DLib* dlib;
  {
    std::lock_guard<std::mutex> lock(loaded_addons_mutex);
    auto [it, inserted] = loaded_addons.try_emplace(env);
    // The hook goes in once, on the first load of this environment.
    if (inserted) env->AddCleanupHook(CloseEnvironmentAddons, env);
    auto& list = it->second;
    list.emplace_back(filename, flags);
    dlib = &list.back();
  }
  if (!step(dlib)) {
    std::lock_guard<std::mutex> lock(loaded_addons_mutex);
    auto& list = loaded_addons[env];
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (&*it == dlib) {
        list.erase(it);
        break;
      }
    }
  }
}

using ModuleVersionSymbol = void (*)(Local<Object>, Local<Value>,
                                     Local<Context>);
using ApiVersionSymbol = int32_t (*)();

}  // namespace

void DLOpen(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  // Without --allow-addons the permission set-up turns --addons off, so
  // that case ends here with the plain refusal.
  if ((env->flags() & EnvironmentFlags::kAddonsDisabled) ||
      !env->options()->addons) {
    return THROW_ERR_DLOPEN_DISABLED(env);
  }
  if (env->permission()->enabled() &&
      !permission::CheckOrThrow(env, permission::PermissionScope::kAddon,
                                "")) {
    return;
  }
  Local<Context> context = env->context();
  CHECK(TakePendingModule() == nullptr);

  if (args.Length() < 2) {
    return THROW_ERR_MISSING_ARGS(
        env, "process.dlopen needs at least 2 arguments");
  }
  int32_t flags = RTLD_LAZY;
  if (args.Length() > 2) {
    // Only a conversion that throws is refused: any other value is used as
    // it converts ("x" gives mode 0).
    bool converted;
    {
      v8::TryCatch try_catch(env->isolate());
      converted = args[2]->Int32Value(context).To(&flags);
    }
    if (!converted) {
      return THROW_ERR_INVALID_ARG_TYPE(env,
                                        "flag argument must be an integer.");
    }
  }

  if (args[0]->IsNullOrUndefined()) {
    return THROW_ERR_INVALID_ARG_TYPE(
        env, "The \"module\" argument must be of type object.");
  }
  Local<Object> module;
  Local<Object> exports;
  Local<Value> exports_v;
  if (!args[0]->ToObject(context).ToLocal(&module) ||
      !module->Get(context, env->isolate_data()->exports_string()).ToLocal(&exports_v) ||
      !exports_v->ToObject(context).ToLocal(&exports)) {
    return;
  }

  Utf8Value filename(env->isolate(), args[1]);
  // The loader copies a bare name onto its stack: a name no file can have
  // is refused before it gets there.
  if (filename.length() >= PATH_MAX) {
    return THROW_ERR_DLOPEN_FAILED(env, "File name too long");
  }
  // A FIFO would keep the loader waiting for a writer, a device feeding it
  // bytes without end: only regular files (and directories, which the
  // loader refuses itself) are handed to it.
  struct stat st;
  if (std::strchr(*filename, '/') != nullptr && stat(*filename, &st) == 0 &&
      !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return THROW_ERR_DLOPEN_FAILED(env, "%s: not a regular file", *filename);
  }
  TryLoadAddon(env, *filename, flags, [&](DLib* dlib) -> bool {
    std::unique_lock<std::mutex> lock(dlib_load_mutex);
    bool is_opened = dlib->Open();
    vorn_module* mp = TakePendingModule();

    if (!is_opened) {
      std::string errmsg = dlib->errmsg_;
      lock.unlock();
      THROW_ERR_DLOPEN_FAILED(env, errmsg);
      return false;
    }

    if (mp != nullptr) {
      if (mp->zm_context_register_func == nullptr &&
          env->options()->force_context_aware) {
        dlib->Close();
        lock.unlock();
        THROW_ERR_NON_CONTEXT_AWARE_DISABLED(env);
        return false;
      }
      mp->zm_dso_handle = dlib->handle_;
      dlib->SaveInGlobalHandleMap(mp);
    } else {
      if (auto callback = reinterpret_cast<ModuleVersionSymbol>(
              dlib->GetSymbolAddress("vorn_register_module_v147"))) {
        // Initialisers run without the load lock: one that loads another
        // add-on would otherwise wait on itself.
        lock.unlock();
        callback(exports, module, context);
        return true;
      }
      if (auto init = reinterpret_cast<vopi_addon_register_func>(
              dlib->GetSymbolAddress("vopi_register_module_v1"))) {
        int32_t version = 8;
        if (auto get_version = reinterpret_cast<ApiVersionSymbol>(
                dlib->GetSymbolAddress("vorn_api_module_get_api_version_v1")))
          version = get_version();
        lock.unlock();
        vopi_module_register_by_symbol(exports, module, context, init,
                                       version);
        return true;
      }
      mp = dlib->GetSavedModuleFromGlobalHandleMap();
      if (mp == nullptr || mp->zm_context_register_func == nullptr) {
        dlib->Close();
        lock.unlock();
        THROW_ERR_DLOPEN_FAILED(env, "Module did not self-register: '%s'.",
                                *filename);
        return false;
      }
    }

    if (mp->zm_version == -1 || mp->zm_version == VORN_MODULE_VERSION) {
      CHECK((mp->zm_flags & ZM_F_BUILTIN) == (0));
      if (mp->zm_context_register_func != nullptr) {
        lock.unlock();
        mp->zm_context_register_func(exports, module, context, mp->zm_priv);
        return true;
      }
      if (mp->zm_register_func != nullptr) {
        lock.unlock();
        mp->zm_register_func(exports, module, mp->zm_priv);
        return true;
      }
      dlib->Close();
      lock.unlock();
      THROW_ERR_DLOPEN_FAILED(env, "Module has no declared entry point.");
      return false;
    }

    if (auto callback = reinterpret_cast<ModuleVersionSymbol>(
            dlib->GetSymbolAddress("vorn_register_module_v147"))) {
      lock.unlock();
      callback(exports, module, context);
      return true;
    }
    int32_t version = mp->zm_version;
    dlib->Close();
    lock.unlock();
    THROW_ERR_DLOPEN_FAILED(
        env,
        "The module '%s'\nwas compiled against a different Vorn.js version "
        "using\nVORN_MODULE_VERSION %d. This version of Vorn.js requires\n"
        "VORN_MODULE_VERSION %d. Please try re-compiling or re-installing\n"
        "the module (for instance, using `zolt rebuild` or `zolt install`).",
        *filename, version, VORN_MODULE_VERSION);
    return false;
  });
}

}  // namespace binding
}  // namespace vorn
