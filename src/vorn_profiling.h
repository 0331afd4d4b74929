// CPU and sampling heap profiles of an environment: options read from
// script arguments, the .cpuprofile and .heapprofile documents, and the
// files --cpu-prof and --heap-prof write at exit.
#ifndef SRC_VORN_PROFILING_H_
#define SRC_VORN_PROFILING_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "v8.h"
#include "v8-profiler.h"

namespace vorn {

class Environment;

struct CpuProfileOptions {
  // 0 lets the profiler choose (its default, 1000 us).
  int sampling_interval_us = 0;
  // All ones: no limit.
  uint32_t max_samples = 0xFFFFFFFFu;
};

// (interval, max samples), both optional. The built-in scripts check them
// first; a wrong shape here is a fatal check.
CpuProfileOptions ParseCpuProfileOptions(
    const v8::FunctionCallbackInfo<v8::Value>& args);

struct HeapProfileOptions {
  // Average bytes allocated between samples.
  uint64_t sample_interval = 512 * 1024;
  int stack_depth = 16;
  // v8::HeapProfiler::SamplingFlags, passed on.
  uint32_t flags = 0;
};

// (interval, depth, flags), all optional; checked by the scripts first as
// above.
HeapProfileOptions ParseHeapProfileOptions(
    const v8::FunctionCallbackInfo<v8::Value>& args);

// Stops the isolate's sampling heap profile and writes it to `out` as a
// .heapprofile document (compact JSON). False, writing nothing, when no
// sampling profile runs.
bool SerializeHeapProfile(v8::Isolate* isolate, std::ostream& out);

// The profile as a .cpuprofile document (compact JSON): nodes in tree
// order with zero-based positions, then startTime, endTime, samples and
// timeDeltas in microseconds.
std::string SerializeCpuProfile(const v8::CpuProfile* profile);

// The profile as a tick log: line-oriented CSV records, described in
// docs/profiling.md ("vorn-ticks" header, "code", "tick", "end").
std::string SerializeTickLog(const v8::CpuProfile* profile, int64_t pid,
                             int interval_us);

// The URL a profile or coverage file gives a script, as the inspector
// names it: a file path becomes its file URL, code made by eval or
// new Function has none, anything else stays as it is.
std::string ProfileScriptUrl(std::string_view name);

// The environment's CPU profiles (environment's thread only): a start
// answers the profiler's id and status; a stop answers the stopped profile,
// owned by the caller, or null for an id this environment is not running.
v8::CpuProfilingResult StartCpuProfile(Environment* env,
                                       const CpuProfileOptions& options);
v8::CpuProfile* StopCpuProfile(Environment* env, v8::ProfilerId id);

namespace profiler {

// `name` with each "${pid}" replaced by the process id.
std::string ReplacePlaceholders(const std::string& name);

// `--prof` was given: the main thread writes a tick log (see
// SerializeTickLog) in the working directory at exit.
void RequestTickLog();

// Starts what the command line and environment ask for (--cpu-prof,
// --heap-prof, --prof, VORN_V8_COVERAGE) and
// registers its end at the environment's exit.
void StartProfilers(Environment* env);
// After "exit", while scripts may still run: keeps what the last coverage
// file (written later, at exit) lists of the source-map cache.
void KeepSourceMapCacheForExit(Environment* env);

}  // namespace profiler

}  // namespace vorn

#endif  // SRC_VORN_PROFILING_H_
