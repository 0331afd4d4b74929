#include "debug_utils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <execinfo.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_utils-inl.h"
#include "elf_symbol_table.h"
#include "util.h"
#include "vorn_errors.h"

namespace vorn {

namespace per_process {
EnabledDebugList enabled_debug_list;
}  // namespace per_process

void FWrite(FILE* file, const std::string& text) {
  if (text.empty()) return;
  fwrite(text.data(), text.size(), 1, file);
}

namespace format_internal {

std::string PointerText(const void* pointer) {
  char buffer[20];
  int n = snprintf(buffer, sizeof(buffer), "%p", pointer);
  CHECK_GE(n, 0);
  if (static_cast<size_t>(n) >= sizeof(buffer)) n = sizeof(buffer) - 1;
  return std::string(buffer, n);
}

std::string ScriptValueText(v8::Local<v8::Value> value) {
  v8::Isolate* isolate = v8::Isolate::GetCurrent();
  if (value->IsString()) {
    // Quotes and control characters inside are not escaped.
    return "\"" + Utf8Value(isolate, value).ToString() + "\"";
  }
  v8::Local<v8::String> detail;
  if (!value->ToDetailString(isolate->GetCurrentContext()).ToLocal(&detail))
    return "<Unable to stringify v8::Value>";
  return Utf8Value(isolate, detail).ToString();
}

}  // namespace format_internal

// ---------------------------------------------------------------------------
// Debug categories

namespace {

constexpr const char* kCategoryNames[] = {
#define V(name) #name,
    VORN_DEBUG_CATEGORIES(V)
#undef V
};
static_assert(arraysize(kCategoryNames) == kNativeDebugCategoryCount);

// Lower-cased names, built the first time a parse reaches them.
const std::string& LowerCaseCategoryName(unsigned int index) {
  switch (index) {
#define V(name)                                                \
  case static_cast<unsigned int>(NativeDebugCategory::name): { \
    static const std::string lower = ToLower(#name);           \
    return lower;                                              \
  }
    VORN_DEBUG_CATEGORIES(V)
#undef V
  }
  UNREACHABLE();
}

// Reads a variable the way the process's safe getenv does: nothing at all
// when the process runs with raised privileges (set-user-id, set-group-id,
// secure execution), since the variable would then come from a less
// privileged user.
bool SafeGetenvForDebug(const char* name, std::string* text) {
  if (getauxval(AT_SECURE) != 0 || getuid() != geteuid() ||
      getgid() != getegid()) {
    return false;
  }
  const char* value = getenv(name);
  if (value == nullptr) return false;
  *text = value;
  return true;
}

}  // namespace

const char* NativeDebugCategoryName(NativeDebugCategory category) {
  unsigned int index = static_cast<unsigned int>(category);
  CHECK_LT(index, kNativeDebugCategoryCount);
  return kCategoryNames[index];
}

void EnabledDebugList::Parse(Environment* env) {
  // An environment's variable store is the process's store when its set is
  // parsed, so both sets read the same variable.
  std::string categories;
  SafeGetenvForDebug("VORN_DEBUG_NATIVE", &categories);
  Parse(categories);
}

void EnabledDebugList::Parse(const std::string& categories) {
  std::string remaining = categories;
  while (!remaining.empty()) {
    size_t comma = remaining.find(',');
    std::string item = ToLower(remaining.substr(0, comma));
    for (unsigned int i = 0; i < kNativeDebugCategoryCount; i++) {
      if (LowerCaseCategoryName(i).find(item) != std::string::npos) {
        enabled_[i] = true;
      }
    }
    if (comma == std::string::npos) break;
    remaining = remaining.substr(comma + 1);
  }
}

// ---------------------------------------------------------------------------
// Script stacks as text. Kept here, beside the crash printers, so that the
// abort paths need nothing beyond this file.

thread_local bool is_retrieving_js_stacktrace = false;

namespace {

// The line's text up to a NUL byte in the names, as snprintf would give it.
std::string CutAtNul(std::string text) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

}  // namespace

v8::MaybeLocal<v8::StackTrace> GetCurrentStackTrace(v8::Isolate* isolate, int frame_count) {
  if (isolate == nullptr) return v8::MaybeLocal<v8::StackTrace>();
  // A capture inside a capture (a fatal error while the engine walks the
  // stack) or after memory ran out would not finish.
  if (is_retrieving_js_stacktrace || is_in_oom.load() || !isolate->InContext())
    return v8::MaybeLocal<v8::StackTrace>();
  is_retrieving_js_stacktrace = true;
  v8::EscapableHandleScope scope(isolate);
  v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(
      isolate, frame_count, static_cast<v8::StackTrace::StackTraceOptions>(0x17F));
  is_retrieving_js_stacktrace = false;
  if (stack.IsEmpty()) return v8::MaybeLocal<v8::StackTrace>();
  return scope.Escape(stack);
}

std::string FormatStackTrace(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack,
                             StackTracePrefix prefix) {
  std::string result;
  for (int i = 0; i < stack->GetFrameCount(); i++) {
    v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, i);
    Utf8Value fn_name(isolate, frame->GetFunctionName());
    Utf8Value script_name(isolate, frame->GetScriptName());
    const int line = frame->GetLineNumber();
    const int column = frame->GetColumn();
    const std::string prefix_text = prefix == StackTracePrefix::kIndentedAt
                                        ? std::string("    at ")
                                        : std::to_string(i + 1) + ": ";
    if (frame->IsEval()) {
      if (frame->GetScriptId() == 0) {
        result += SPrintF("%s[eval]:%i:%i\n", prefix_text, line, column);
      } else {
        result += CutAtNul(SPrintF("%s[eval] (%s:%i:%i)", prefix_text,
                                   *script_name, line, column)) +
                  "\n";
      }
      break;
    }
    if (fn_name.length() == 0) {
      result += CutAtNul(SPrintF("%s%s:%i:%i", prefix_text, *script_name, line,
                                 column)) +
                "\n";
    } else {
      result += CutAtNul(SPrintF("%s%s (%s:%i:%i)", prefix_text, *fn_name,
                                 *script_name, line, column)) +
                "\n";
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Native backtrace

namespace {

// The executable's own symbol table, read from the file on first need (a
// crash report), and where the executable is loaded.
struct ExecutableSymbols {
  std::unique_ptr<ElfSymbolTable> table;
  const void* base = nullptr;  // what dladdr gives as the file's base
  uintptr_t bias = 0;          // load address minus link address
};

int FindExecutable(struct dl_phdr_info* info, size_t /*size*/, void* data) {
  // The first object listed is the executable.
  auto* own = static_cast<ExecutableSymbols*>(data);
  own->bias = info->dlpi_addr;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    Dl_info where;
    void* start = reinterpret_cast<void*>(info->dlpi_addr + segment.p_vaddr);
    if (dladdr(start, &where) != 0) own->base = where.dli_fbase;
    break;
  }
  return 1;
}

const ExecutableSymbols& OwnSymbols() {
  static const ExecutableSymbols* own = [] {
    auto* found = new ExecutableSymbols();
    dl_iterate_phdr(FindExecutable, found);
    found->table = ElfSymbolTable::Read("/proc/self/exe");
    return found;
  }();
  return *own;
}

class PosixSymbolDebuggingContext final : public NativeSymbolDebuggingContext {
 public:
  PosixSymbolDebuggingContext() : pagesize_(getpagesize()) {}

  SymbolInfo LookupSymbol(void* address) override {
    Dl_info info;
    SymbolInfo ret;
    if (dladdr(address, &info) == 0) return ret;
    const char* name = info.dli_sname;
    // The executable exports none of its own functions: its full symbol
    // table names them.
    if (name == nullptr) {
      const ExecutableSymbols& own = OwnSymbols();
      uintptr_t at = reinterpret_cast<uintptr_t>(address);
      if (own.table != nullptr && info.dli_fbase == own.base) {
        const ElfSymbolTable::Function* function =
            own.table->Find(at - own.bias);
        if (function != nullptr) {
          name = function->name.c_str();
          ret.offset = at - own.bias - function->start;
        }
      }
    }
    if (name != nullptr) {
      char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, nullptr);
      if (demangled != nullptr) {
        ret.name = demangled;
        free(demangled);
      } else {
        ret.name = name;
      }
    }
    if (info.dli_fname != nullptr) ret.file_name = info.dli_fname;
    return ret;
  }

  bool IsMapped(void* address) override {
    void* page_aligned = reinterpret_cast<void*>(
        reinterpret_cast<uintptr_t>(address) & ~(pagesize_ - 1));
    return msync(page_aligned, pagesize_, MS_ASYNC) == 0;
  }

  int GetStackTrace(void** frames, int count) override {
    return backtrace(frames, count);
  }

 private:
  uintptr_t pagesize_;
};

int CollectLibraryName(struct dl_phdr_info* info, size_t /*size*/,
                       void* data) {
  auto* list = static_cast<std::vector<std::string>*>(data);
  if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
    list->emplace_back(info->dlpi_name);
  return 0;
}

}  // namespace

std::unique_ptr<NativeSymbolDebuggingContext>
NativeSymbolDebuggingContext::New() {
  return std::make_unique<PosixSymbolDebuggingContext>();
}

std::string NativeSymbolDebuggingContext::SymbolInfo::Display() const {
  std::string text = name;
  if (offset != 0) text += "+" + std::to_string(offset);
  if (!file_name.empty()) text += " [" + file_name + "]";
  if (line != 0) text += ":L" + std::to_string(line);
  return text;
}

std::vector<std::string> NativeSymbolDebuggingContext::GetLoadedLibraries() {
  std::vector<std::string> list;
  dl_iterate_phdr(CollectLibraryName, &list);
  return list;
}

void DumpNativeBacktrace(FILE* stream) {
  FPrintF(stream, "----- Native stack trace -----\n\n");
  auto sym_ctx = NativeSymbolDebuggingContext::New();
  void* frames[256];
  const int size = sym_ctx->GetStackTrace(frames, arraysize(frames));
  // Frame 0 is this function.
  for (int i = 1; i < size; i += 1) {
    void* frame = frames[i];
    char number[16];
    snprintf(number, sizeof(number), "%2d", i);
    // A return address: the call before it belongs to the caller, which may
    // end with that call (a function that never returns is called last).
    NativeSymbolDebuggingContext::SymbolInfo symbol =
        sym_ctx->LookupSymbol(static_cast<char*>(frame) - 1);
    if (!symbol.name.empty()) symbol.offset += 1;
    FPrintF(stream, "%s: %p %s\n", number, frame, symbol.Display());
  }
}

void DumpJavaScriptBacktrace(FILE* stream) {
  v8::Isolate* isolate = v8::Isolate::TryGetCurrent();
  if (isolate == nullptr) return;
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::StackTrace> stack;
  if (!GetCurrentStackTrace(isolate, 10).ToLocal(&stack) ||
      stack->GetFrameCount() <= 0) {
    return;
  }
  FPrintF(stream, "\n----- JavaScript stack trace -----\n\n");
  FPrintF(stream, "%s\n",
          FormatStackTrace(isolate, stack, StackTracePrefix::kFrameNumber));
  fflush(stream);
  FPrintF(stream, "\n");
}

void PrintLibuvHandleInformation(uv_loop_t* loop, FILE* stream) {
  struct Info {
    std::unique_ptr<NativeSymbolDebuggingContext> ctx;
    FILE* stream;
    size_t num_handles;
  };
  Info info{NativeSymbolDebuggingContext::New(), stream, 0};
  FPrintF(stream, "uv loop at [%p] has open handles:\n", loop);
  uv_walk(
      loop,
      [](uv_handle_t* handle, void* arg) {
        Info* info = static_cast<Info*>(arg);
        NativeSymbolDebuggingContext* sym_ctx = info->ctx.get();
        FILE* stream = info->stream;
        info->num_handles++;
        FPrintF(stream, "[%p] %s%s\n", handle,
                uv_handle_type_name(handle->type),
                uv_is_active(handle) ? " (active)" : "");
        void* close_cb = reinterpret_cast<void*>(handle->close_cb);
        FPrintF(stream, "\tClose callback: %p %s\n", close_cb,
                sym_ctx->LookupSymbol(close_cb).Display());
        FPrintF(stream, "\tData: %p %s\n", handle->data,
                sym_ctx->LookupSymbol(handle->data).Display());
        // The data often points at an object whose first field is its
        // vtable, which names the owning class.
        void* first_field = nullptr;
        if (handle->data != nullptr && sym_ctx->IsMapped(handle->data))
          first_field = *reinterpret_cast<void**>(handle->data);
        if (first_field != nullptr) {
          FPrintF(stream, "\t(First field): %p %s\n", first_field,
                  sym_ctx->LookupSymbol(first_field).Display());
        }
      },
      &info);
  FPrintF(stream, "uv loop at [%p] has %zu open handles in total\n", loop,
          info.num_handles);
}

void CheckedUvLoopClose(uv_loop_t* loop) {
  if (uv_loop_close(loop) == 0) return;
  PrintLibuvHandleInformation(loop, stderr);
  fflush(stderr);
  // Finding the open handles in the listing above is where to start.
  UNREACHABLE("uv_loop_close() while having open handles");
}

}  // namespace vorn

// For a debugger attached to the process: both backtraces to `fp`.
extern "C" void __DumpBacktrace(FILE* fp) {
  vorn::DumpNativeBacktrace(fp);
  vorn::DumpJavaScriptBacktrace(fp);
}
