// The diagnostic report: one JSON document describing the process, the
// thread that asked, its script stack and heap, native stack, resource
// usage, loop handles, workers, environment, limits and shared objects.
#ifndef SRC_VORN_REPORT_H_
#define SRC_VORN_REPORT_H_

#include <uv.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "json_writer.h"
#include "v8.h"

namespace vorn {

class Environment;

// Writes a report to the file named by name, the report file name setting
// or a generated name (inside the report directory), or to "stdout" /
// "stderr". Returns the name used, or "" when nothing was written.
std::string TriggerVornReport(v8::Isolate* isolate, Environment* env,
                              std::string_view message,
                              std::string_view trigger, std::string_view name,
                              v8::Local<v8::Value> error);
std::string TriggerVornReport(v8::Isolate* isolate, std::string_view message,
                              std::string_view trigger, std::string_view name,
                              v8::Local<v8::Value> error);
std::string TriggerVornReport(Environment* env, std::string_view message,
                              std::string_view trigger, std::string_view name,
                              v8::Local<v8::Value> error);
// Writes an indented report into out; prints nothing.
void GetVornReport(Environment* env, std::string_view message,
                   std::string_view trigger, v8::Local<v8::Value> error,
                   std::ostream& out);
void GetVornReport(v8::Isolate* isolate, std::string_view message,
                   std::string_view trigger, v8::Local<v8::Value> error,
                   std::ostream& out);

namespace report {

constexpr int kReportVersion = 5;

// TriggerVornReport for the reports the runtime writes on its own (fatal
// error, uncaught exception), under the generated or configured name: a
// refused write permission is printed, not thrown, so the process carries
// on as it would have without the report.
std::string WriteUnaskedReport(v8::Isolate* isolate, Environment* env,
                               std::string_view message,
                               std::string_view trigger,
                               v8::Local<v8::Value> error);

// Called by the fatal-error and out-of-memory handlers; set by the report
// binding, so builds of the error paths without it link and write nothing.
using FatalReportHook = void (*)(const char* message, const char* trigger);
extern FatalReportHook fatal_report_hook;

void WriteVornReport(v8::Isolate* isolate, Environment* env,
                     std::string_view message, std::string_view trigger,
                     std::string_view filename, std::ostream& out,
                     v8::Local<v8::Value> error, bool compact,
                     bool exclude_network, bool exclude_env);

// "0x" and 16 lower-case hexadecimal digits.
std::string ValueToHexString(uint64_t value);
inline std::string ValueToHexString(const void* pointer) {
  return ValueToHexString(reinterpret_cast<uintptr_t>(pointer));
}

// One "libuv" array element per handle (uv_walk callbacks; arg is the
// JSONWriter).
void WalkHandleNetwork(uv_handle_t* handle, void* arg);
void WalkHandleNoNetwork(uv_handle_t* handle, void* arg);
void WalkHandle(uv_handle_t* handle, JSONWriter* writer, bool exclude_network);

}  // namespace report
}  // namespace vorn

#endif  // SRC_VORN_REPORT_H_
