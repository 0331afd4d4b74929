// Formatted printing (SPrintF, FPrintF) and per-category native debug output
// switched on by VORN_DEBUG_NATIVE.
#ifndef SRC_DEBUG_UTILS_H_
#define SRC_DEBUG_UTILS_H_

#include <uv.h>

#include <cstdio>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "async_provider_types.h"
#include "util.h"

namespace vorn {

class AsyncWrap;
class Environment;

// ---------------------------------------------------------------------------
// Formatted printing. The argument's type decides its text; a directive only
// picks plain ("d", "i", "s", "u"), octal ("o"), hexadecimal ("x", "X") or
// pointer ("p") form. "l" and "z" are skipped; there are no flags, widths or
// precisions. A format whose directives do not match its arguments fails an
// assertion.

template <typename... Args>
inline std::string SPrintF(std::string_view format, Args&&... args);
template <typename... Args>
inline void FPrintF(FILE* file, std::string_view format, Args&&... args);
// One fwrite of the whole text; no flush.
void FWrite(FILE* file, const std::string& text);

// ---------------------------------------------------------------------------
// Debug categories: 0-67 mirror the async-wrapper provider types, so a
// wrapper's provider converts to its category by value; 68-89 name areas.

#define VORN_ASYNC_PROVIDER_DEBUG_CATEGORIES(V) VORN_ASYNC_PROVIDER_TYPES(V)

#define VORN_AREA_DEBUG_CATEGORIES(V) \
  V(BOOTSTRAP)                        \
  V(CRYPTO)                           \
  V(COMPILE_CACHE)                    \
  V(CONTEXTIFY)                       \
  V(DIAGNOSTICS)                      \
  V(HUGEPAGES)                        \
  V(INSPECTOR_SERVER)                 \
  V(INSPECTOR_CLIENT)                 \
  V(INSPECTOR_PROFILER)               \
  V(CODE_CACHE)                       \
  V(NGTCP2)                           \
  V(NGHTTP3)                          \
  V(SEA)                              \
  V(WASI)                             \
  V(MODULE)                           \
  V(MKSNAPSHOT)                       \
  V(SNAPSHOT_SERDES)                  \
  V(PERFETTO)                         \
  V(PERMISSION_MODEL)                 \
  V(PLATFORM_MINIMAL)                 \
  V(PLATFORM_VERBOSE)                 \
  V(QUIC)

#define VORN_DEBUG_CATEGORIES(V)          \
  VORN_ASYNC_PROVIDER_DEBUG_CATEGORIES(V) \
  VORN_AREA_DEBUG_CATEGORIES(V)

enum class NativeDebugCategory : unsigned int {
#define V(name) name,
  VORN_DEBUG_CATEGORIES(V)
#undef V
};

constexpr unsigned int kNativeDebugCategoryCount = 0
#define V(name) +1
    VORN_DEBUG_CATEGORIES(V)
#undef V
    ;
static_assert(kNativeDebugCategoryCount == 90);

// The enumerator's name, e.g. "HTTP2SESSION".
const char* NativeDebugCategoryName(NativeDebugCategory category);

class EnabledDebugList {
 public:
  bool is_enabled(NativeDebugCategory category) const {
    return enabled_[ToIndex(category)];
  }
  void set_enabled(NativeDebugCategory category, bool enabled) {
    enabled_[ToIndex(category)] = enabled;
  }

  // Reads VORN_DEBUG_NATIVE (nothing in a set-user-id or capability-raised
  // process) and enables what it names. `env` is null for the process-wide
  // set.
  void Parse(Environment* env);
  // Enables every category of which an item of the comma-separated list is
  // a (lower-cased) substring. An empty item enables everything.
  void Parse(const std::string& categories);

 private:
  static unsigned int ToIndex(NativeDebugCategory category) {
    unsigned int index = static_cast<unsigned int>(category);
    CHECK_LT(index, kNativeDebugCategoryCount);
    return index;
  }

  bool enabled_[kNativeDebugCategoryCount] = {};
};

template <typename... Args>
inline void DebugPrint(EnabledDebugList* list, NativeDebugCategory category,
                       std::string_view format, Args&&... args);
template <typename... Args>
inline void DebugPrint(Environment* env, NativeDebugCategory category,
                       std::string_view format, Args&&... args);
// Writes under the wrapper's provider category, prefixed with its
// diagnostic name.
template <typename... Args>
inline void DebugPrint(AsyncWrap* async_wrap, const char* format,
                       Args&&... args);
template <typename... Args>
COLD_NOINLINE void UnconditionalAsyncWrapDebug(AsyncWrap* async_wrap,
                                               const char* format,
                                               Args&&... args);

namespace per_process {
extern EnabledDebugList enabled_debug_list;

template <typename... Args>
inline void DebugPrint(NativeDebugCategory category, std::string_view format,
                       Args&&... args);
}  // namespace per_process

// ---------------------------------------------------------------------------
// Backtraces for the abort paths.

// Resolves native addresses to symbol names.
class NativeSymbolDebuggingContext {
 public:
  static std::unique_ptr<NativeSymbolDebuggingContext> New();

  struct SymbolInfo {
    std::string name;
    std::string file_name;
    size_t line = 0;
    size_t offset = 0;
    // "name+offset [file]:Lline", each part only when known.
    std::string Display() const;
  };

  virtual ~NativeSymbolDebuggingContext() = default;
  virtual SymbolInfo LookupSymbol(void* address) = 0;
  virtual bool IsMapped(void* address) = 0;
  virtual int GetStackTrace(void** frames, int count) = 0;

  // The loaded shared objects, the executable itself left out.
  static std::vector<std::string> GetLoadedLibraries();
};

// "----- Native stack trace -----" and one symbolised line per frame.
void DumpNativeBacktrace(FILE* stream);
// The script stack of the isolate entered on this thread; nothing when there
// is none.
void DumpJavaScriptBacktrace(FILE* stream);

// Lists the loop's handles (type, activity, close callback, data).
void PrintLibuvHandleInformation(uv_loop_t* loop, FILE* stream);
// Closes the loop; a loop with open handles lists them and aborts.
void CheckedUvLoopClose(uv_loop_t* loop);

}  // namespace vorn

#endif  // SRC_DEBUG_UTILS_H_
