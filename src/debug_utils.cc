#include "debug_utils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug_utils-inl.h"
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
// Native backtrace

namespace {

// The symbol name (demangled where possible) and the object holding the
// address, or "" when nothing is known about it.
std::string DescribeAddress(void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0) return std::string();
  std::string text;
  if (info.dli_sname != nullptr) {
    char* demangled =
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, nullptr);
    if (demangled != nullptr) {
      text = demangled;
      free(demangled);
    } else {
      text = info.dli_sname;
    }
  }
  if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
    text += " [";
    text += info.dli_fname;
    text += "]";
  }
  return text;
}

}  // namespace

void DumpNativeBacktrace(FILE* stream) {
  FPrintF(stream, "----- Native stack trace -----\n\n");
  void* frames[256];
  const int size = backtrace(frames, arraysize(frames));
  // Frame 0 is this function.
  for (int i = 1; i < size; i += 1) {
    void* frame = frames[i];
    char prefix[48];
    snprintf(prefix, sizeof(prefix), "%2d: %p ", i, frame);
    FWrite(stream, prefix + DescribeAddress(frame) + "\n");
  }
}

namespace {

// One line per frame, numbered from 1, as crash reports print them. An eval
// frame ends the listing.
std::string FormatNumberedFrames(v8::Isolate* isolate,
                                 v8::Local<v8::StackTrace> trace) {
  std::string text;
  for (int i = 0; i < trace->GetFrameCount(); i++) {
    v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, i);
    Utf8Value function_name(isolate, frame->GetFunctionName());
    Utf8Value script_name(isolate, frame->GetScriptNameOrSourceURL());
    const int line = frame->GetLineNumber();
    const int column = frame->GetColumn();
    std::string prefix = std::to_string(i + 1) + ": ";
    if (frame->IsEval()) {
      if (frame->GetScriptId() == 0) {
        text += SPrintF("%s[eval]:%i:%i\n", prefix, line, column);
      } else {
        text +=
            SPrintF("%s[eval] (%s:%i:%i)\n", prefix, script_name, line, column);
      }
      break;
    }
    if (function_name.length() == 0) {
      text += SPrintF("%s%s:%i:%i\n", prefix, script_name, line, column);
    } else {
      text += SPrintF("%s%s (%s:%i:%i)\n", prefix, function_name, script_name,
                      line, column);
    }
  }
  return text;
}

}  // namespace

void DumpJavaScriptBacktrace(FILE* stream) {
  v8::Isolate* isolate = v8::Isolate::TryGetCurrent();
  // Capturing a stack allocates: not once memory has run out.
  if (isolate == nullptr || is_in_oom.load()) return;
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::StackTrace> trace =
      v8::StackTrace::CurrentStackTrace(isolate, 10);
  if (trace.IsEmpty() || trace->GetFrameCount() == 0) return;
  FPrintF(stream, "\n----- JavaScript stack trace -----\n\n");
  FPrintF(stream, "%s\n", FormatNumberedFrames(isolate, trace));
  fflush(stream);
  FPrintF(stream, "\n");
}

}  // namespace vorn
