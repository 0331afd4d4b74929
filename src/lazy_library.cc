// Loading of the libraries the executable calls through generated stubs.
#include "lazy_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "vorn_exit_code.h"

// Defined by the generated tables in the executable; absent (null) in
// programs that link the libraries themselves.
extern "C" const vorn::lazylib::Table vorn_lazy_table __attribute__((weak));

namespace vorn::lazylib {

namespace {

constexpr int kMaxLibraries = 32;

struct LibraryState {
  // Published once the library is open and its hook has run.
  std::atomic<void*> ready{nullptr};
  // Set under the mutex before the hook runs, so that the hook's own calls
  // into the library go through on the loading thread.
  void* opened = nullptr;
  void (*hook)() = nullptr;
};

// Constant-initialised: stubs may be called before main().
LibraryState states[kMaxLibraries];

const Table* table() { return &vorn_lazy_table; }

// Recursive: loading a library loads the one it names first, and a hook's
// calls into its own library come back here on the same thread.
// Never destroyed: a thread may still be loading while the process exits.
std::recursive_mutex& LoadMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

int Find(const char* key) {
  const Table* t = table();
  if (t == nullptr) return -1;
  for (int i = 0; i < t->library_count && i < kMaxLibraries; i++) {
    if (std::strcmp(t->libraries[i].key, key) == 0) return i;
  }
  return -1;
}

void* Open(int index) {
  LibraryState& state = states[index];
  if (void* handle = state.ready.load(std::memory_order_acquire)) return handle;
  std::lock_guard<std::recursive_mutex> lock(LoadMutex());
  if (void* handle = state.ready.load(std::memory_order_acquire)) return handle;
  if (state.opened != nullptr) return state.opened;
  const LibraryRecord& record = table()->libraries[index];
  if (record.load_first >= 0) Open(record.load_first);
  dlerror();
  void* handle = dlopen(record.soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    FailToLoad(record.soname, error != nullptr ? error : "unknown error");
  }
  state.opened = handle;
  if (state.hook != nullptr) state.hook();
  state.ready.store(handle, std::memory_order_release);
  return handle;
}

}  // namespace

bool IsDeferred(const char* key) { return Find(key) >= 0; }

bool IsLoaded(const char* key) {
  int index = Find(key);
  return index < 0 ||
         states[index].ready.load(std::memory_order_acquire) != nullptr;
}

void Load(const char* key) {
  int index = Find(key);
  if (index >= 0) Open(index);
}

void SetLoadHook(const char* key, void (*hook)()) {
  int index = Find(key);
  if (index < 0) return;
  std::lock_guard<std::recursive_mutex> lock(LoadMutex());
  states[index].hook = hook;
}

void MakeAllGlobal() {
  static std::once_flag once;
  std::call_once(once, [] {
    const Table* t = table();
    if (t == nullptr) return;
    for (int i = 0; i < t->library_count && i < kMaxLibraries; i++) {
      Open(i);
      // Already loaded: this only widens its scope (and keeps it loaded).
      if (dlopen(t->libraries[i].soname,
                 RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL) == nullptr) {
        const char* error = dlerror();
        FailToLoad(t->libraries[i].soname,
                   error != nullptr ? error : "unknown error");
      }
    }
  });
}

void FailToLoad(const char* soname, const char* reason) {
  std::fprintf(stderr, "vorn: cannot load %s: %s\n", soname, reason);
  std::fflush(stderr);
  // Any thread can get here: leave without running exit handlers that may
  // wait for it.
  _exit(static_cast<int>(ExitCode::kBootstrapFailure));
}

}  // namespace vorn::lazylib

// Called by the stubs' common entry with the index of the function whose
// first call this is. Returns its address for the call to go on to.
extern "C" __attribute__((visibility("hidden"))) void* vorn_lazy_resolve(
    uintptr_t index) {
  using namespace vorn::lazylib;
  const Table* t = table();
  const SymbolRecord& symbol = t->symbols[index];
  void* handle = Open(symbol.library);
  void* function = symbol.version != nullptr
                       ? dlvsym(handle, symbol.name, symbol.version)
                       : dlsym(handle, symbol.name);
  if (function == nullptr) {
    std::string reason = std::string("no function ") + symbol.name;
    FailToLoad(t->libraries[symbol.library].soname, reason.c_str());
  }
  __atomic_store_n(&t->slots[index], function, __ATOMIC_RELEASE);
  return function;
}
