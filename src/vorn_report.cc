// The diagnostic report document. Tools read these files: key names, order
// and value forms stay as they are. Every optional member is left out when
// the system cannot provide it; the rest of the report is still written.
#include "vorn_report.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "debug_utils.h"
#include "env-inl.h"
#include "util.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_metadata.h"
#include "vorn_options.h"
#include "vorn_perf.h"
#include "vorn_version.h"
#include "vorn_worker.h"

namespace vorn::report {

using v8::Array;
using v8::HandleScope;
using v8::HeapSpaceStatistics;
using v8::HeapStatistics;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::StackFrame;
using v8::StackTrace;
using v8::String;
using v8::TryCatch;
using v8::Value;

namespace {

// WriteVornReport, at the end, opens one JSONWriter on the caller's stream and hands it through
// the section writers, so the order of those calls is the order of the document. The sections
// share nothing but that writer, and each takes its figures at the moment it runs. Isolate and
// environment may both be null; the parts that depend on them then come out as null, as empty
// arrays, as a placeholder stack or not at all. Workers are covered by running the same function
// on their own threads and embedding the finished text. Data behind a process-wide lock is copied
// first and written after the lock is released.
const JSONWriter::Null null{};

// WriteLimits walks this table from top to bottom, so its order is the order of the members under
// "userLimits", and each key becomes the name of a nested object.
const struct {
  const char* key;
  int resource;
} kRlimitStrings[] = {
    {"core_file_size_blocks", RLIMIT_CORE},
    {"data_seg_size_bytes", RLIMIT_DATA},
    {"file_size_blocks", RLIMIT_FSIZE},
    {"max_locked_memory_bytes", RLIMIT_MEMLOCK},
    {"max_memory_size_bytes", RLIMIT_RSS},
    {"open_files", RLIMIT_NOFILE},
    {"stack_size_bytes", RLIMIT_STACK},
    {"cpu_time_seconds", RLIMIT_CPU},
    {"max_user_processes", RLIMIT_NPROC},
    {"virtual_memory_bytes", RLIMIT_AS},
};

// The query comes before the array is opened, so when it fails the "cpus" member is absent instead
// of empty. libuv allocates the list, and it has to be freed once the strings in it have been
// written.
void WriteCpus(JSONWriter* writer) {
  uv_cpu_info_t* cpus;
  int count;
  if (uv_cpu_info(&cpus, &count) != 0) return;
  writer->json_arraystart("cpus");
  for (int i = 0; i < count; i++) {
    writer->json_start();
    writer->json_keyvalue("model", cpus[i].model);
    writer->json_keyvalue("speed", cpus[i].speed);
    writer->json_keyvalue("user", cpus[i].cpu_times.user);
    writer->json_keyvalue("nice", cpus[i].cpu_times.nice);
    writer->json_keyvalue("sys", cpus[i].cpu_times.sys);
    writer->json_keyvalue("idle", cpus[i].cpu_times.idle);
    writer->json_keyvalue("irq", cpus[i].cpu_times.irq);
    writer->json_end();
  }
  writer->json_arrayend();
  uv_free_cpu_info(cpus, count);
}

// As with the processors, a failed query leaves the whole member out. libuv lists one entry per
// address, so an interface with both an IPv4 and an IPv6 address appears twice under the same
// name.
void WriteNetworkInterfaces(JSONWriter* writer) {
  uv_interface_address_t* interfaces;
  int count;
  if (uv_interface_addresses(&interfaces, &count) != 0) return;
  writer->json_arraystart("networkInterfaces");
  for (int i = 0; i < count; i++) {
    const uv_interface_address_t& item = interfaces[i];
    writer->json_start();
    writer->json_keyvalue("name", item.name);
    writer->json_keyvalue("internal", static_cast<bool>(item.is_internal));
    // Six bytes take two hex digits each, with five colons and the terminating zero: 12 + 5 + 1 =
    // 18. The bytes are read as unsigned because a negative char would be widened and print as
    // ffffff80 instead of 80.
    char mac[18];
    const auto* b = reinterpret_cast<const unsigned char*>(item.phys_addr);
    std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5]);
    writer->json_keyvalue("mac", mac);
    char address[INET6_ADDRSTRLEN], netmask[INET6_ADDRSTRLEN];
    // The address is a union. The family field lies at the same place in the IPv4 and IPv6 forms,
    // so it can be read through address4 before it is known which form is held. The buffers have
    // the IPv6 text length, which also fits the shorter IPv4 text.
    if (item.address.address4.sin_family == AF_INET6) {
      uv_ip6_name(&item.address.address6, address, sizeof(address));
      uv_ip6_name(&item.netmask.netmask6, netmask, sizeof(netmask));
      writer->json_keyvalue("address", address);
      writer->json_keyvalue("netmask", netmask);
      writer->json_keyvalue("family", "IPv6");
      writer->json_keyvalue("scopeid", item.address.address6.sin6_scope_id);
    } else if (item.address.address4.sin_family == AF_INET) {
      uv_ip4_name(&item.address.address4, address, sizeof(address));
      uv_ip4_name(&item.netmask.netmask4, netmask, sizeof(netmask));
      writer->json_keyvalue("address", address);
      writer->json_keyvalue("netmask", netmask);
      writer->json_keyvalue("family", "IPv4");
    } else {
      writer->json_keyvalue("family", "unknown");
    }
    writer->json_end();
  }
  writer->json_arrayend();
  uv_free_interface_addresses(interfaces, count);
}

// Draws on the caller's arguments, on process-wide metadata and on live system queries. Each query
// is checked by itself, so one that fails costs only its own members and the object is still
// closed properly.
void WriteHeader(JSONWriter* writer, Environment* env,
                 std::string_view message, std::string_view trigger,
                 std::string_view filename, bool exclude_network) {
  // One clock reading for both time members. The time is written in UTC,
  // which is what its final "Z" says.
  uv_timeval64_t now;
  // If the precise clock fails, time() still supplies whole seconds for the readable time, but the
  // millisecond stamp further down is left out.
  const bool have_now = uv_gettimeofday(&now) == 0;
  const time_t seconds = have_now ? static_cast<time_t>(now.tv_sec)
                                  : time(nullptr);
  struct tm tm_struct;
  gmtime_r(&seconds, &tm_struct);
  const int pid = uv_os_getpid();

  writer->json_objectstart("header");
  writer->json_keyvalue("reportVersion", kReportVersion);
  writer->json_keyvalue("event", message);
  writer->json_keyvalue("trigger", trigger);
  // The key is present even without a file name, with null as its value. Worker subreports take
  // this path, since they pass an empty name.
  if (filename.empty())
    writer->json_keyvalue("filename", null);
  else
    writer->json_keyvalue("filename", filename);

  char time_text[64];
  // struct tm counts years from 1900 and months from 0, hence the two additions: a tm_mon of 0
  // prints as 01.
  std::snprintf(time_text, sizeof(time_text), "%4d-%02d-%02dT%02d:%02d:%02dZ",
                tm_struct.tm_year + 1900, tm_struct.tm_mon + 1,
                tm_struct.tm_mday, tm_struct.tm_hour, tm_struct.tm_min,
                tm_struct.tm_sec);
  writer->json_keyvalue("dumpEventTime", time_text);
  if (have_now) {
    // Milliseconds since the epoch, written as a string and not as a number. With tv_sec 12 and
    // tv_usec 345678 this is 12 * 1000 + 345 = "12345"; the rest of the microseconds is cut off,
    // not rounded. The cast makes the multiplication 64 bits wide.
    writer->json_keyvalue(
        "dumpEventTimeStamp",
        std::to_string(static_cast<int64_t>(now.tv_sec) * 1000 +
                       now.tv_usec / 1000));
  }
  writer->json_keyvalue("processId", pid);
  if (env != nullptr)
    writer->json_keyvalue("threadId", env->thread_id());
  else
    writer->json_keyvalue("threadId", null);

  char cwd[4096];
  size_t cwd_size = sizeof(cwd);
  if (uv_cwd(cwd, &cwd_size) == 0) writer->json_keyvalue("cwd", cwd);

  // The arguments are copied under the options lock and written after it is released, so the lock
  // is not held while output goes to the stream.
  std::vector<std::string> cmdline;
  {
    std::lock_guard<std::mutex> lock(per_process::cli_options_mutex);
    cmdline = per_process::cli_options->cmdline;
  }
  if (!cmdline.empty()) {
    writer->json_arraystart("commandLine");
    for (const std::string& arg : cmdline) writer->json_element(arg);
    writer->json_arrayend();
  }

  writer->json_keyvalue("vornVersion", VORN_VERSION);
  using LibcVersion = const char* (*)();
  // Looked up by name at run time, so a C library without this symbol just loses the member. The
  // value is the version actually loaded, while the next member comes from the headers used at
  // compile time; the two may differ.
  if (auto get_version = reinterpret_cast<LibcVersion>(
          dlsym(RTLD_DEFAULT, "gnu_get_libc_version"))) {
    writer->json_keyvalue("glibcVersionRuntime", get_version());
  }
  writer->json_keyvalue("glibcVersionCompiler",
                        std::to_string(__GLIBC__) + "." +
                            std::to_string(__GLIBC_MINOR__));
  writer->json_keyvalue("wordSize", 64);
  writer->json_keyvalue("arch", per_process::metadata.arch);
  writer->json_keyvalue("platform", per_process::metadata.platform);

  writer->json_objectstart("componentVersions");
  for (const auto& [name, version] : per_process::metadata.versions.pairs())
    writer->json_keyvalue(name, version);
  writer->json_objectend();

  writer->json_objectstart("release");
  writer->json_keyvalue("name", per_process::metadata.release.name);
  writer->json_keyvalue("headersUrl",
                        per_process::metadata.release.headers_url);
  writer->json_keyvalue("sourceUrl", per_process::metadata.release.source_url);
  writer->json_objectend();

  uv_utsname_t os_info;
  if (uv_os_uname(&os_info) == 0) {
    writer->json_keyvalue("osName", os_info.sysname);
    writer->json_keyvalue("osRelease", os_info.release);
    writer->json_keyvalue("osVersion", os_info.version);
    writer->json_keyvalue("osMachine", os_info.machine);
  }
  WriteCpus(writer);
  if (!exclude_network) WriteNetworkInterfaces(writer);
  char host[65];
  size_t host_size = sizeof(host);
  if (uv_os_gethostname(host, &host_size) == 0)
    writer->json_keyvalue("host", host);
  writer->json_objectend();
}

// Fills the same three members as a real stack, "message", "stack" and "errorProperties", so that
// readers find one shape in either case. It opens no object of its own: the caller must already be
// inside "javascriptStack".
void WriteEmptyStack(JSONWriter* writer) {
  writer->json_keyvalue("message", "No stack.");
  writer->json_arraystart("stack");
  writer->json_element("Unavailable.");
  writer->json_arrayend();
  writer->json_objectstart("errorProperties");
  writer->json_objectend();
}

// Used when there is no error value to describe: the trigger takes the place of the message, and
// the stack is that of the script running now, at most 10 frames. There is no error object, so
// "errorProperties" is written empty.
void WriteCurrentStack(JSONWriter* writer, Isolate* isolate,
                       std::string_view trigger) {
  HandleScope scope(isolate);
  Local<StackTrace> stack;
  // Having no frames counts the same as a failed capture. This is what happens when the report is
  // requested while no script is on the stack.
  if (!GetCurrentStackTrace(isolate, 10).ToLocal(&stack) ||
      stack->GetFrameCount() == 0) {
    WriteEmptyStack(writer);
    return;
  }
  writer->json_keyvalue("message", trigger);
  writer->json_arraystart("stack");
  for (int i = 0; i < stack->GetFrameCount(); i++) {
    Local<StackFrame> frame = stack->GetFrame(isolate, i);
    Utf8Value function(isolate, frame->GetFunctionName());
    Utf8Value script(isolate, frame->GetScriptName());
    // A frame whose text is longer than 1023 characters is cut by snprintf, which keeps the
    // terminating zero within the buffer.
    char line[1024];
    std::snprintf(line, sizeof(line), "at %s (%s:%d:%d)", *function, *script,
                  frame->GetLineNumber(), frame->GetColumn());
    writer->json_element(std::string(line));
  }
  writer->json_arrayend();
  writer->json_objectstart("errorProperties");
  writer->json_objectend();
}

// Derives message and stack lines from the error's text, then lists its other own properties.
// Reading properties and converting to strings can run script that throws; the TryCatch keeps such
// exceptions from reaching the code that asked for the report. The isolate needs a current
// context, because every property access below goes through it.
void WriteErrorStack(JSONWriter* writer, Isolate* isolate,
                     Local<Value> error) {
  TryCatch try_catch(isolate);
  HandleScope scope(isolate);
  Local<v8::Context> context = isolate->GetCurrentContext();
  std::string text;
  bool have_text = false;
  // Symbols need their own branch because converting one to a string throws in JavaScript. The
  // description is used instead.
  if (error->IsSymbol()) {
    Local<Value> description = error.As<v8::Symbol>()->Description(isolate);
    text = *Utf8Value(isolate, description);
    have_text = true;
  } else if (error->IsObject()) {
    // For an object only a string-valued "stack" counts. A plain object thrown as an error has
    // none, so it ends in the placeholder below and its properties are not listed.
    Local<Value> stack;
    if (error.As<Object>()
            ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "stack"))
            .ToLocal(&stack) &&
        stack->IsString()) {
      text = *Utf8Value(isolate, stack);
      have_text = true;
    }
  } else {
    Local<String> string;
    if (error->ToString(context).ToLocal(&string)) {
      text = *Utf8Value(isolate, string);
      have_text = true;
    }
  }
  // The placeholder already includes "errorProperties", so returning here avoids writing that key
  // twice.
  if (!have_text) {
    WriteEmptyStack(writer);
    return;
  }

  // The first line becomes the message and the remaining ones the stack. Text with no line break,
  // such as a thrown string or number, gives a message only, and no "stack" member is written.
  // When the error's own message spans several lines, those after the first land in the stack
  // array.
  const size_t newline = text.find('\n');
  if (newline == std::string::npos) {
    writer->json_keyvalue("message", text);
  } else {
    writer->json_keyvalue("message", std::string_view(text).substr(0, newline));
    writer->json_arraystart("stack");
    size_t position = newline + 1;
    // For "E\n  at f\n" the newline is at 1, so position starts at 2. The first round finds end 8,
    // strips the indent and writes "at f". Position is then 9, the text's size, so the last round
    // sees an empty piece and skips it, and position 10 ends the loop. A blank line in the middle
    // is kept as an empty string, as only the last piece can be dropped.
    while (position <= text.size()) {
      size_t end = text.find('\n', position);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + position, end - position);
      const size_t first = line.find_first_not_of(" \t\r\v\f");
      line.remove_prefix(first == std::string_view::npos ? line.size() : first);
      const bool last = end == text.size();
      // An empty piece after a final newline is no line.
      if (!(last && end == position)) writer->json_element(line);
      position = end + 1;
    }
    writer->json_arrayend();
  }

  writer->json_objectstart("errorProperties");
  Local<Array> names;
  // Primitives have no properties to list, so for them the object stays empty. The same holds when
  // the names cannot be read.
  if (error->IsObject() &&
      error.As<Object>()->GetOwnPropertyNames(context).ToLocal(&names)) {
    Local<Object> object = error.As<Object>();
    for (uint32_t i = 0; i < names->Length(); i++) {
      Local<Value> name;
      if (!names->Get(context, i).ToLocal(&name) || !name->IsString())
        continue;
      Utf8Value key(isolate, name);
      // Both were already written above from the stack text.
      if (std::strcmp(*key, "stack") == 0 || std::strcmp(*key, "message") == 0)
        continue;
      Local<Value> value;
      Local<String> string;
      // A getter or a toString may throw, and a symbol value cannot be converted at all. Such a
      // property is skipped, and the reset clears the caught exception before the next one is
      // read.
      if (!object->Get(context, name).ToLocal(&value) ||
          !value->ToString(context).ToLocal(&string)) {
        try_catch.Reset();
        continue;
      }
      writer->json_keyvalue(std::string_view(*key, key.length()),
                            std::string(*Utf8Value(isolate, string)));
    }
  }
  writer->json_objectend();
}

// Chooses one of three sources, and each of them writes the inner members only; the enclosing
// object is opened and closed here. An empty error handle means that there is no thrown value,
// which differs from a thrown undefined: that one is a real value and is written as its text.
void WriteJavaScriptStack(JSONWriter* writer, Isolate* isolate,
                          Local<Value> error, std::string_view trigger) {
  writer->json_objectstart("javascriptStack");
  // Out of memory, capturing a stack would need the memory that is gone.
  if (isolate == nullptr || is_in_oom)
    WriteEmptyStack(writer);
  else if (error.IsEmpty())
    WriteCurrentStack(writer, isolate, trigger);
  else
    WriteErrorStack(writer, isolate, error);
  writer->json_objectend();
}

// Requires an isolate; WriteVornReport makes that check. The braces around the values reject any
// narrowing conversion at compile time.
void WriteHeap(JSONWriter* writer, Isolate* isolate) {
  HeapStatistics stats;
  isolate->GetHeapStatistics(&stats);
  writer->json_objectstart("javascriptHeap");
  writer->json_keyvalue("totalMemory", uint64_t{stats.total_heap_size()});
  writer->json_keyvalue("executableMemory",
                        uint64_t{stats.total_heap_size_executable()});
  writer->json_keyvalue("totalCommittedMemory",
                        uint64_t{stats.total_physical_size()});
  writer->json_keyvalue("availableMemory",
                        uint64_t{stats.total_available_size()});
  writer->json_keyvalue("totalGlobalHandlesMemory",
                        uint64_t{stats.total_global_handles_size()});
  writer->json_keyvalue("usedGlobalHandlesMemory",
                        uint64_t{stats.used_global_handles_size()});
  writer->json_keyvalue("usedMemory", uint64_t{stats.used_heap_size()});
  writer->json_keyvalue("memoryLimit", uint64_t{stats.heap_size_limit()});
  writer->json_keyvalue("mallocedMemory", uint64_t{stats.malloced_memory()});
  writer->json_keyvalue("externalMemory", uint64_t{stats.external_memory()});
  writer->json_keyvalue("peakMallocedMemory",
                        uint64_t{stats.peak_malloced_memory()});
  writer->json_keyvalue("nativeContextCount",
                        uint64_t{stats.number_of_native_contexts()});
  writer->json_keyvalue("detachedContextCount",
                        uint64_t{stats.number_of_detached_contexts()});
  // Written as the number 0 or 1, not as a JSON boolean.
  writer->json_keyvalue("doesZapGarbage",
                        static_cast<int>(stats.does_zap_garbage() != 0));
  writer->json_objectstart("heapSpaces");
  for (size_t i = 0; i < isolate->NumberOfHeapSpaces(); i++) {
    HeapSpaceStatistics space;
    // The check precedes the opening of the object, so a space without statistics leaves no empty
    // entry behind.
    if (!isolate->GetHeapSpaceStatistics(&space, i)) continue;
    writer->json_objectstart(space.space_name());
    writer->json_keyvalue("memorySize", uint64_t{space.space_size()});
    writer->json_keyvalue("committedMemory",
                          uint64_t{space.physical_space_size()});
    // Computed here as used plus available: 3 MB used and 1 MB available give a capacity of 4 MB.
    // It can differ from "memorySize", which is reported separately.
    writer->json_keyvalue(
        "capacity",
        uint64_t{space.space_used_size() + space.space_available_size()});
    writer->json_keyvalue("used", uint64_t{space.space_used_size()});
    writer->json_keyvalue("available", uint64_t{space.space_available_size()});
    writer->json_objectend();
  }
  writer->json_objectend();
  writer->json_objectend();
}

// Walks at most 256 frames of the calling thread. Needs neither isolate nor environment, so it is
// written even when both are null. The address goes out beside the symbol, so a frame whose name
// is not found can still be located.
void WriteNativeStack(JSONWriter* writer) {
  auto symbolizer = NativeSymbolDebuggingContext::New();
  void* frames[256];
  const int count = symbolizer->GetStackTrace(frames, 256);
  writer->json_arraystart("nativeStack");
  // The innermost frame is this function itself.
  for (int i = 1; i < count; i++) {
    writer->json_start();
    writer->json_keyvalue("pc", ValueToHexString(frames[i]));
    writer->json_keyvalue("symbol",
                          symbolizer->LookupSymbol(frames[i]).Display());
    writer->json_end();
  }
  writer->json_arrayend();
}

double Seconds(const timeval& tv) {
  return tv.tv_sec + tv.tv_usec * 1e-6;
}

// Shared by the process and the thread figures, and writes into whichever object is open. uptime
// is in whole seconds and must not be 0. With 3 s user, 1 s kernel and an uptime of 8 s, the
// percentages are 50, 37.5 and 12.5. Time from several threads adds up, so a process can exceed
// 100.
void WriteCpuFigures(JSONWriter* writer, const timeval& user,
                     const timeval& kernel, uint64_t uptime) {
  const double user_seconds = Seconds(user);
  const double kernel_seconds = Seconds(kernel);
  writer->json_keyvalue("userCpuSeconds", user_seconds);
  writer->json_keyvalue("kernelCpuSeconds", kernel_seconds);
  const double divisor = static_cast<double>(uptime);
  writer->json_keyvalue("cpuConsumptionPercent",
                        (user_seconds + kernel_seconds) / divisor * 100);
  writer->json_keyvalue("userCpuConsumptionPercent",
                        user_seconds / divisor * 100);
  writer->json_keyvalue("kernelCpuConsumptionPercent",
                        kernel_seconds / divisor * 100);
}

// Newer libuv computes this figure itself; with an older one it is worked out here.
uint64_t AvailableMemory() {
#if UV_VERSION_HEX >= 0x012D00
  return uv_get_available_memory();
#else
  // Free memory, no more than what the control group's limit leaves.
  uint64_t available = uv_get_free_memory();
  // Zero means that no limit is known, and the free memory then stands. With 4096 MB free, a limit
  // of 512 MB and 200 MB resident, the result is min(4096, 312) = 312 MB. The comparison with rss
  // matters because the numbers are unsigned: a process above its limit would otherwise wrap round
  // to a huge value, where it now yields 0.
  uint64_t limit = uv_get_constrained_memory();
  size_t rss = 0;
  if (limit != 0 && uv_resident_set_memory(&rss) == 0)
    available = std::min<uint64_t>(available, limit > rss ? limit - rss : 0);
  return available;
#endif
}

void WriteResourceUsage(JSONWriter* writer) {
  // Nanoseconds cut down to whole seconds. During the first second this gives 0, which is raised
  // to 1 to keep the divisions in WriteCpuFigures valid.
  uint64_t uptime =
      (uv_hrtime() - performance::performance_process_start) / 1000000000;
  if (uptime == 0) uptime = 1;

  writer->json_objectstart("resourceUsage");
  writer->json_keyvalue("free_memory", uint64_t{uv_get_free_memory()});
  writer->json_keyvalue("total_memory", uint64_t{uv_get_total_memory()});
  size_t rss;
  if (uv_resident_set_memory(&rss) == 0)
    writer->json_keyvalue("rss", uint64_t{rss});
  if (uint64_t constrained = uv_get_constrained_memory())
    writer->json_keyvalue("constrained_memory", constrained);
  writer->json_keyvalue("available_memory", AvailableMemory());
  struct rusage usage;
  // If the call fails, only the processor, fault and file figures are missing; the memory figures
  // above have already been written.
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    WriteCpuFigures(writer, usage.ru_utime, usage.ru_stime, uptime);
    // Linux gives the peak in kilobytes, and the report uses bytes like "rss": 2048 becomes
    // 2097152.
    writer->json_keyvalue("maxRss", static_cast<uint64_t>(usage.ru_maxrss) * 1024);
    writer->json_objectstart("pageFaults");
    writer->json_keyvalue("IORequired", static_cast<uint64_t>(usage.ru_majflt));
    writer->json_keyvalue("IONotRequired",
                          static_cast<uint64_t>(usage.ru_minflt));
    writer->json_objectend();
    writer->json_objectstart("fsActivity");
    writer->json_keyvalue("reads", static_cast<uint64_t>(usage.ru_inblock));
    writer->json_keyvalue("writes", static_cast<uint64_t>(usage.ru_oublock));
    writer->json_objectend();
  }
  writer->json_objectend();

  // These are the figures of the thread writing the report. They go into a separate object after
  // "resourceUsage", which is absent if the query fails. The divisor is still the uptime of the
  // process, so both sets of percentages share one base.
  if (getrusage(RUSAGE_THREAD, &usage) == 0) {
    writer->json_objectstart("uvthreadResourceUsage");
    WriteCpuFigures(writer, usage.ru_utime, usage.ru_stime, uptime);
    writer->json_objectstart("fsActivity");
    writer->json_keyvalue("reads", static_cast<uint64_t>(usage.ru_inblock));
    writer->json_keyvalue("writes", static_cast<uint64_t>(usage.ru_oublock));
    writer->json_objectend();
    writer->json_objectend();
  }
}

// Without an environment the array is written empty. libuv loops are not thread-safe, so with an
// environment this has to run on the thread that owns its loop.
void WriteLoop(JSONWriter* writer, Environment* env, bool exclude_network) {
  writer->json_arraystart("libuv");
  if (env != nullptr) {
    uv_loop_t* loop = env->event_loop();
    // The walk calls back once per handle with the writer as its argument, while the array is
    // open. The loop's own entry follows after all the handles.
    uv_walk(loop, exclude_network ? WalkHandleNoNetwork : WalkHandleNetwork,
            writer);
    writer->json_start();
    writer->json_keyvalue("type", "loop");
    writer->json_keyvalue("is_active", uv_loop_alive(loop) != 0);
    writer->json_keyvalue("address", ValueToHexString(loop));
    // libuv counts idle time in nanoseconds, hence the division. It stays 0 unless idle-time
    // metrics were switched on for the loop.
    writer->json_keyvalue("loopIdleTimeSeconds",
                          uv_metrics_idle_time(loop) / 1e9);
    writer->json_end();
  }
  writer->json_arrayend();
}

// How long the report waits for its workers' own reports. A worker busy
// in a long native call (or stopping) cannot answer; the report must not
// hang on it, so it is marked in the array instead.
constexpr auto kWorkerReportTimeout = std::chrono::seconds(5);

// Shared with the worker threads, which may answer after the wait ended.
struct WorkerReports {
  // Guards both vectors. The asking thread grows texts while workers that were asked earlier may
  // already be storing their answers.
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> texts;  // by request index
  // Its length doubles as the number of answers received, which is what the wait checks.
  std::vector<size_t> arrivals;    // request indexes in arrival order
};

// A worker's report leaves out what this report leaves out, as well as
// what the worker's own settings exclude: an excluded secret must not
// come back through a sub-report.
void WriteWorkers(JSONWriter* writer, Environment* env,
                  std::string_view trigger, bool exclude_network,
                  bool exclude_env) {
  writer->json_arraystart("workers");
  if (env == nullptr) {
    writer->json_arrayend();
    return;
  }
  auto reports = std::make_shared<WorkerReports>();
  struct Asked {
    std::string name;
    uint64_t thread_id;
  };
  // Holds only workers that accepted the request, at the same index as their slot in texts.
  // Touched by the asking thread alone, so it needs no lock.
  std::vector<Asked> asked;
  for (worker::Worker* w : env->sub_worker_contexts()) {
    // The index moves on only when a request was accepted. If one is refused, the next worker
    // takes the same index and the resize changes nothing, so there are no gaps and the count of
    // asked workers matches the answers expected.
    const size_t index = asked.size();
    {
      std::lock_guard<std::mutex> lock(reports->mutex);
      reports->texts.resize(index + 1);
    }
    // Everything is captured by value because the task may run after this function has returned.
    // The shared pointer keeps the results alive, and the trigger is copied into a string since
    // the caller's view may no longer be valid by then.
    const bool queued = w->QueueOnWorkerThread(
        [reports, index, name = w->name(), trigger = std::string(trigger),
         exclude_network, exclude_env](Environment* worker_env) {
          const EnvironmentOptions& own = *worker_env->options();
          // The task sets up its own handle scope and enters the worker's context before it
          // reports, as the stack and property code works with handles and the current context.
          HandleScope handle_scope(worker_env->isolate());
          v8::Context::Scope context_scope(worker_env->context());
          std::ostringstream out;
          WriteVornReport(worker_env->isolate(), worker_env,
                          "Worker thread subreport [" + name + "]", trigger,
                          "", out, Local<Value>(), false,
                          exclude_network || own.report_exclude_network,
                          exclude_env || own.report_exclude_env);
          // Taken only once the text is complete, so workers can build their reports in parallel
          // and block each other just for the moment of storing.
          std::lock_guard<std::mutex> lock(reports->mutex);
          reports->texts[index] = out.str();
          reports->arrivals.push_back(index);
          reports->answered.notify_all();
        });
    if (queued) asked.push_back({w->name(), w->thread_id()});
  }

  std::vector<std::string> texts;
  std::vector<bool> answered(asked.size(), false);
  {
    std::unique_lock<std::mutex> lock(reports->mutex);
    // The condition is tested before waiting, so with no workers asked (0 == 0) this returns at
    // once. The outcome of the wait is ignored: on a timeout, whatever has arrived is used.
    reports->answered.wait_for(lock, kWorkerReportTimeout, [&] {
      return reports->arrivals.size() == asked.size();
    });
    // Still under the lock, so the set of answers is fixed here. A worker answering later writes
    // into the shared record, where nobody reads it again.
    for (size_t index : reports->arrivals) {
      texts.push_back(std::move(reports->texts[index]));
      answered[index] = true;
    }
  }
  // Answers come first, in order of arrival, then the silent workers in order of request. If three
  // were asked and 2 and then 0 answered, the array holds the reports of 2 and 0 followed by a
  // marker for 1. The texts are already JSON and are embedded as such, not quoted as strings.
  for (std::string& text : texts)
    writer->json_element(JSONWriter::ForeignJSON{std::move(text)});
  for (size_t i = 0; i < asked.size(); i++) {
    if (answered[i]) continue;
    writer->json_start();
    writer->json_keyvalue("event",
                          "Worker thread subreport [" + asked[i].name + "]");
    writer->json_keyvalue("threadId", asked[i].thread_id);
    writer->json_keyvalue("answered", false);
    writer->json_end();
  }
  writer->json_arrayend();
}

// The variables are copied under the lock that guards the environment and written after its
// release. If they cannot be read, the object is still written, but empty.
void WriteEnvironment(JSONWriter* writer) {
  std::vector<std::pair<std::string, std::string>> variables;
  {
    std::lock_guard<std::mutex> lock(per_process::env_var_mutex);
    uv_env_item_t* items;
    int count;
    if (uv_os_environ(&items, &count) == 0) {
      for (int i = 0; i < count; i++)
        variables.emplace_back(items[i].name, items[i].value);
      uv_os_free_environ(items, count);
    }
  }
  writer->json_objectstart("environmentVariables");
  for (const auto& [name, value] : variables)
    writer->json_keyvalue(name, value);
  writer->json_objectend();
}

// A limit is either a number or the string "unlimited", so a reader has to accept both. A resource
// whose query fails is left out before its object is opened.
void WriteLimits(JSONWriter* writer) {
  writer->json_objectstart("userLimits");
  for (const auto& row : kRlimitStrings) {
    struct rlimit limit;
    if (getrlimit(row.resource, &limit) != 0) continue;
    writer->json_objectstart(row.key);
    if (limit.rlim_cur == RLIM_INFINITY)
      writer->json_keyvalue("soft", "unlimited");
    else
      writer->json_keyvalue("soft", static_cast<uint64_t>(limit.rlim_cur));
    if (limit.rlim_max == RLIM_INFINITY)
      writer->json_keyvalue("hard", "unlimited");
    else
      writer->json_keyvalue("hard", static_cast<uint64_t>(limit.rlim_max));
    writer->json_objectend();
  }
  writer->json_objectend();
}

void WriteSharedObjects(JSONWriter* writer) {
  writer->json_arraystart("sharedObjects");
  for (const std::string& path :
       NativeSymbolDebuggingContext::GetLoadedLibraries())
    writer->json_element(path);
  writer->json_arrayend();
}

}  // namespace

// Callable without an isolate or an environment, for failures outside any script. The caller keeps
// ownership of the stream and decides about exclusions; those flags are passed on to the workers
// too. The call can block for as long as WriteWorkers waits.
void WriteVornReport(Isolate* isolate, Environment* env,
                     std::string_view message, std::string_view trigger,
                     std::string_view filename, std::ostream& out,
                     Local<Value> error, bool compact, bool exclude_network,
                     bool exclude_env) {
  // A stream without a buffer, used only to hold formatting. Flags, precision and fill of the
  // caller's stream are saved before the writer touches it and put back at the end, so that later
  // output on the same stream looks as it did before.
  std::ios saved_format(nullptr);
  saved_format.copyfmt(out);

  JSONWriter writer(out, compact);
  writer.json_start();
  WriteHeader(&writer, env, message, trigger, filename, exclude_network);
  WriteJavaScriptStack(&writer, isolate, error, trigger);
  // Out of memory the engine adapter answers from its counters, without
  // allocating.
  if (isolate != nullptr) WriteHeap(&writer, isolate);
  WriteNativeStack(&writer);
  WriteResourceUsage(&writer);
  WriteLoop(&writer, env, exclude_network);
  WriteWorkers(&writer, env, trigger, exclude_network, exclude_env);
  if (!exclude_env) WriteEnvironment(&writer);
  WriteLimits(&writer);
  WriteSharedObjects(&writer);
  writer.json_objectend();

  out.copyfmt(saved_format);
}

}  // namespace vorn::report
