// CPU profiles of an environment (see vorn_profiling.h) and the "profiler"
// binding.
#include "vorn_profiling.h"

#include <uv.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <tuple>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <mutex>
#include <unordered_map>
#include <sstream>
#include <vector>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "json_writer.h"
#include "util.h"
#include "uv_errors.h"
#include "v8-code-coverage.h"
#include "vorn_binding.h"
#include "vorn_diagnostic_filename.h"
#include "vorn_env_var.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_file.h"
#include "vorn_file_utils.h"
#include "vorn_options.h"
#include "vorn_url.h"

namespace vorn {

using v8::CpuProfile;
using v8::CpuProfileNode;
using v8::CpuProfilingResult;
using v8::CpuProfilingStatus;
using v8::FunctionCallbackInfo;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

// Turns CPU, heap and coverage data from the engine into text, which goes to files or back to
// scripts. StartProfilers starts what the options ask for and registers at-exit callbacks that
// stop, serialise and write each result. The order of registration matters: callbacks run newest
// first, which sets the order of the files and keeps the shared CPU profiler alive until its
// profiles are written. CPU and coverage state live in two maps keyed by environment, under one
// mutex that covers finding an entry but not using it. The binding drives the same CPU and
// coverage steps from scripts.
CpuProfileOptions ParseCpuProfileOptions(
    const FunctionCallbackInfo<Value>& args) {
  CHECK_LE(args.Length(), 2);
  CpuProfileOptions options;
  // A missing or undefined argument keeps the default from CpuProfileOptions, so a script can pass
  // undefined for the interval and still set the sample limit. A value of another type aborts the
  // process, so scripts must validate first.
  if (args.Length() > 0 && !args[0]->IsUndefined()) {
    CHECK(args[0]->IsInt32());
    options.sampling_interval_us = args[0].As<v8::Int32>()->Value();
  }
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    CHECK(args[1]->IsUint32());
    options.max_samples = args[1].As<v8::Uint32>()->Value();
  }
  return options;
}

// Takes interval, stack depth and flags in that order, each optional in the same way as in
// ParseCpuProfileOptions. The interval arrives as a double because it may exceed 32 bits.
HeapProfileOptions ParseHeapProfileOptions(
    const FunctionCallbackInfo<Value>& args) {
  CHECK_LE(args.Length(), 3);
  HeapProfileOptions options;
  if (args.Length() > 0 && !args[0]->IsUndefined()) {
    CHECK(args[0]->IsNumber());
    // The upper bound is 2 to the power 64, the first double that no longer fits in uint64_t,
    // where the cast would be undefined. NaN and 0.5 fail the comparison and leave the default,
    // while 4096.7 is cut to 4096.
    double interval = args[0].As<v8::Number>()->Value();
    // The scripts pass positive integers; anything else stays in range.
    if (interval >= 1 && interval < 18446744073709551616.0)
      options.sample_interval = static_cast<uint64_t>(interval);
  }
  if (args.Length() > 1 && !args[1]->IsUndefined()) {
    CHECK(args[1]->IsInt32());
    options.stack_depth = args[1].As<v8::Int32>()->Value();
  }
  if (args.Length() > 2 && !args[2]->IsUndefined()) {
    CHECK(args[2]->IsUint32());
    options.flags = args[2].As<v8::Uint32>()->Value();
  }
  return options;
}

// Returns false and writes nothing when no sampling is running. On success it also stops the
// sampler, so a second call without a new start returns false. The handle scope is needed because
// the nodes carry their names as local handles.
bool SerializeHeapProfile(Isolate* isolate, std::ostream& out) {
  v8::HandleScope scope(isolate);
  v8::HeapProfiler* profiler = isolate->GetHeapProfiler();
  std::unique_ptr<v8::AllocationProfile> profile(
      profiler->GetAllocationProfile());
  if (!profile) return false;
  // Stopping comes after the profile has been fetched, since the sampler's data goes away with it.
  profiler->StopSamplingHeapProfiler();
  JSONWriter writer(out, true);
  writer.json_start();
  writer.json_arraystart("samples");
  for (const v8::AllocationProfile::Sample& sample : profile->GetSamples()) {
    writer.json_start();
    // The cast makes the product 64 bits wide even where size_t is 32 bits.
    writer.json_keyvalue("size", static_cast<uint64_t>(sample.size) * sample.count);
    writer.json_keyvalue("nodeId", sample.node_id);
    writer.json_keyvalue("ordinal", static_cast<double>(sample.sample_id));
    writer.json_end();
  }
  writer.json_arrayend();
  writer.json_objectstart("head");
  // Depth first without recursion: each entry is a node to open, or the
  // end of one (children array and object to close).
  struct Step {
    v8::AllocationProfile::Node* node;
    bool close;
  };
  // A close step is pushed before the node's children, so it is popped after all of them. For a
  // root with children A and B, the stack holds B then A; A is popped, pushes its own close step
  // and children, and its whole subtree is written and closed before B opens. Children are pushed
  // in reverse to keep their order in the output.
  std::vector<Step> steps{{profile->GetRootNode(), false}};
  bool first = true;
  while (!steps.empty()) {
    Step step = steps.back();
    steps.pop_back();
    if (step.close) {
      writer.json_arrayend();
      writer.json_end();
      continue;
    }
    v8::AllocationProfile::Node* node = step.node;
    // The head's members go into the object json_objectstart opened.
    if (!first) writer.json_start();
    // Counts only allocations made directly in this node, not in its children: 3 blocks of 16
    // bytes and 1 of 32 give 64 + 16 = 80.
    uint64_t self_size = 0;
    for (const auto& allocation : node->allocations)
      self_size += static_cast<uint64_t>(allocation.size) * allocation.count;
    writer.json_keyvalue("selfSize", self_size);
    writer.json_keyvalue("id", node->node_id);
    writer.json_objectstart("callFrame");
    writer.json_keyvalue("scriptId", node->script_id);
    // Zero-based; -1 where there is no position.
    writer.json_keyvalue("lineNumber", node->line_number - 1);
    writer.json_keyvalue("columnNumber", node->column_number - 1);
    Utf8Value name(isolate, node->name);
    Utf8Value url(isolate, node->script_name);
    writer.json_keyvalue("functionName", std::string_view(*name, name.length()));
    writer.json_keyvalue("url", ProfileScriptUrl(std::string_view(*url, url.length())));
    writer.json_end();
    writer.json_arraystart("children");
    // The head closes after the loop, with json_objectend.
    if (!first) steps.push_back({node, true});
    // Cleared only after both tests on it, so the root alone skips its own opening brace and its
    // close step.
    first = false;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      steps.push_back({*it, false});
  }
  // These three calls close the root's children array, the head object and the outer object, in
  // that order. The loop leaves them open because the root has no close step.
  writer.json_arrayend();
  writer.json_objectend();
  writer.json_end();
  return true;
}

// Gives the name under which profiles and coverage list a script. Eval code yields an empty
// string, an absolute path becomes a URL, and other names, such as those starting with "vorn:",
// stay as they are.
std::string ProfileScriptUrl(std::string_view name) {
  // The engine names eval code "<file> line <n> > eval".
  for (std::string_view suffix : {std::string_view(" > eval"), std::string_view(" > Function")}) {
    if (name.size() < suffix.size() ||
        name.substr(name.size() - suffix.size()) != suffix)
      continue;
    std::string_view rest = name.substr(0, name.size() - suffix.size());
    size_t digits = rest.find_last_not_of("0123456789");
    // Skips names that are all digits or empty before the suffix, and names with no digits there.
    // A file really called "x > eval" therefore keeps its name.
    if (digits == std::string_view::npos || digits + 1 == rest.size()) continue;
    std::string_view head = rest.substr(0, digits + 1);
    constexpr std::string_view kLine = " line ";
    if (head.size() >= kLine.size() && head.substr(head.size() - kLine.size()) == kLine)
      return std::string();
  }
  if (name.empty() || name[0] != '/') return std::string(name);
  return url::FromFilePath(name);
}

namespace {

// Writes one node without descending: children appear only as ids, and SerializeCpuProfile puts
// each child in the same flat array as its own entry. An id in "children" or "samples" refers to
// the "id" written here.
void WriteNode(JSONWriter* writer, const CpuProfileNode* node) {
  writer->json_start();
  writer->json_keyvalue("id", node->GetNodeId());
  writer->json_objectstart("callFrame");
  writer->json_keyvalue("functionName", node->GetFunctionNameStr());
  writer->json_keyvalue("scriptId", std::to_string(node->GetScriptId()));
  writer->json_keyvalue("url", ProfileScriptUrl(node->GetScriptResourceNameStr()));
  // Zero-based; -1 where there is no position.
  writer->json_keyvalue("lineNumber", node->GetLineNumber() - 1);
  writer->json_keyvalue("columnNumber", node->GetColumnNumber() - 1);
  writer->json_end();
  writer->json_keyvalue("hitCount", node->GetHitCount());
  writer->json_arraystart("children");
  for (int i = 0; i < node->GetChildrenCount(); ++i)
    writer->json_element(node->GetChild(i)->GetNodeId());
  writer->json_arrayend();
  // The lines its own samples fell on, 1-based.
  std::vector<CpuProfileNode::LineTick> ticks(node->GetHitLineCount());
  // The empty test comes first, so GetLineTicks is not called without a buffer. A node with no
  // hits on a line gets no "positionTicks" key.
  if (!ticks.empty() &&
      node->GetLineTicks(ticks.data(), static_cast<unsigned>(ticks.size()))) {
    writer->json_arraystart("positionTicks");
    for (const CpuProfileNode::LineTick& tick : ticks) {
      writer->json_start();
      writer->json_keyvalue("line", tick.line);
      writer->json_keyvalue("ticks", tick.hit_count);
      writer->json_end();
    }
    writer->json_arrayend();
  }
  writer->json_end();
}

}  // namespace

// Only reads the profile; the caller still owns it and must call Delete afterwards. The samples
// and timeDeltas arrays have the same length, and entry i of each describes the same sample.
std::string SerializeCpuProfile(const CpuProfile* profile) {
  std::ostringstream out;
  JSONWriter writer(out, true);
  writer.json_start();
  writer.json_arraystart("nodes");
  // Tree order without recursion: deep stacks make deep trees.
  std::vector<const CpuProfileNode*> pending{profile->GetTopDownRoot()};
  while (!pending.empty()) {
    const CpuProfileNode* node = pending.back();
    pending.pop_back();
    WriteNode(&writer, node);
    // Pushed last to first, so the first child is popped next and its subtree is written before
    // its siblings.
    for (int i = node->GetChildrenCount() - 1; i >= 0; --i)
      pending.push_back(node->GetChild(i));
  }
  writer.json_arrayend();
  writer.json_keyvalue("startTime", profile->GetStartTime());
  writer.json_keyvalue("endTime", profile->GetEndTime());
  writer.json_arraystart("samples");
  for (int i = 0; i < profile->GetSamplesCount(); ++i)
    writer.json_element(profile->GetSample(i)->GetNodeId());
  writer.json_arrayend();
  writer.json_arraystart("timeDeltas");
  // Each delta is measured from the previous sample, and the first from the start of the profile.
  // With a start of 1000 and samples at 1200 and 1500, the output is 200 and 300.
  int64_t last = profile->GetStartTime();
  for (int i = 0; i < profile->GetSamplesCount(); ++i) {
    int64_t at = profile->GetSampleTimestamp(i);
    writer.json_element(at - last);
    last = at;
  }
  writer.json_arrayend();
  writer.json_end();
  return out.str();
}

// --- Tick logs.

namespace {

// One CSV field; backslash, line feed and carriage return are escaped so
// that every record stays on one line.
void AppendField(std::string* out, std::string_view text) {
  // The text is escaped into a separate string because whether it needs quotes is known only after
  // the last character. For example, the text a,"b is written as "a,""b" with the surrounding
  // quotes, while a plain name gets none.
  std::string field;
  bool quote = false;
  for (char c : text) {
    switch (c) {
      case '\\': field += "\\\\"; break;
      case '\n': field += "\\n"; break;
      case '\r': field += "\\r"; break;
      case '"': field += "\"\""; quote = true; break;
      case ',': field += c; quote = true; break;
      default: field += c;
    }
  }
  // The separator goes in front, so the record must already hold its first field.
  out->push_back(',');
  if (quote) out->push_back('"');
  out->append(field);
  if (quote) out->push_back('"');
}

// Maps the engine's names for time spent outside script functions to the state word of a tick. A
// null result means an ordinary script sample, for which SerializeTickLog writes a stack.
const char* SpecialState(std::string_view name) {
  if (name == "(program)") return "native";
  if (name == "(garbage collector)") return "gc";
  if (name == "(idle)") return "idle";
  return nullptr;
}

}  // namespace

// Builds a line-based log: one header with format number, pid and interval, then code and tick
// records mixed, then one end record with the duration and sample count. A code record is written
// when its function first turns up in a stack, so a reader can resolve ids in a single pass. The
// profile is only read and stays with the caller. Line and column numbers are written as the
// profile gives them, not shifted to zero-based as in the JSON profile.
std::string SerializeTickLog(const CpuProfile* profile, int64_t pid,
                             int interval_us) {
  std::string out = "vorn-ticks,1," + std::to_string(pid) + "," +
                    std::to_string(interval_us) + "\n";
  // A function is its script, name and start (the profile places each
  // node at its function's start).
  using Key = std::tuple<int, std::string, std::string, int, int>;
  std::map<Key, unsigned> ids;
  std::unordered_map<const CpuProfileNode*, unsigned> node_ids;
  // Returns the id of the node's function and appends its code record to the output if it is new.
  // Two maps are used because one function can have several nodes, one for each call path: ids
  // merges them, while node_ids saves rebuilding the string key on every tick.
  auto code_id = [&](const CpuProfileNode* node) {
    auto known = node_ids.find(node);
    if (known != node_ids.end()) return known->second;
    std::string name = node->GetFunctionNameStr();
    Key key{node->GetScriptId(), node->GetScriptResourceNameStr(), name,
            node->GetLineNumber(), node->GetColumnNumber()};
    // Ids start at 1 and have no gaps, because the size is read before the insertion. If the key
    // exists already, emplace keeps the old id and the new number is dropped.
    auto [it, added] = ids.emplace(key, static_cast<unsigned>(ids.size() + 1));
    if (added) {
      std::string url = ProfileScriptUrl(node->GetScriptResourceNameStr());
      out += "code," + std::to_string(it->second);
      out += url.starts_with("vorn:") ? ",builtin" : ",js";
      AppendField(&out, name);
      AppendField(&out, url);
      out += "," + std::to_string(node->GetLineNumber()) + "," +
             std::to_string(node->GetColumnNumber()) + "\n";
    }
    node_ids.emplace(node, it->second);
    return it->second;
  };
  const CpuProfileNode* root = profile->GetTopDownRoot();
  std::string stack;
  for (int i = 0; i < profile->GetSamplesCount(); ++i) {
    // The sample points to the innermost frame, and the walk through the parents stops before the
    // artificial root. A sample on the root itself gives state "js" with an empty stack.
    const CpuProfileNode* leaf = profile->GetSample(i);
    const char* state = SpecialState(leaf->GetFunctionNameStr());
    stack.clear();
    if (state == nullptr) {
      state = "js";
      // Innermost first; code records go out before the tick naming them.
      for (const CpuProfileNode* node = leaf; node != nullptr && node != root;
           node = node->GetParent()) {
        stack += "," + std::to_string(code_id(node));
      }
    }
    // The stack was completed first, because code_id appends to the same output and would
    // otherwise break into the middle of this record. With a start of 1000, a sample at 1250 and
    // function 3 called from 1, the line is "tick,250,js,3,1".
    out += "tick," +
           std::to_string(profile->GetSampleTimestamp(i) -
                          profile->GetStartTime()) +
           "," + state + stack + "\n";
  }
  out += "end," +
         std::to_string(profile->GetEndTime() - profile->GetStartTime()) +
         "," + std::to_string(profile->GetSamplesCount()) + "\n";
  return out;
}

// --- The environment's CPU profiles. Kept beside the environment: the
// profiler is made on first use and disposed of by an at-exit callback
// registered then, so it runs after any profile writer registered later.

namespace {

// One profiler serves all CPU profiles of an environment. The pending list holds the ids that were
// started and not yet stopped, and StopCpuProfile accepts no others.
struct EnvironmentProfiles {
  v8::CpuProfiler* profiler = nullptr;
  std::vector<v8::ProfilerId> pending;
};

// Guards the two maps, this one and the coverage map. AllProfiles hands out a bare reference, so
// the mutex must be held around each use of it. The map is allocated once and not destroyed, so it
// stays usable during static destruction.
std::mutex profiles_mutex;
std::unordered_map<Environment*, EnvironmentProfiles>& AllProfiles() {
  static auto* all = new std::unordered_map<Environment*, EnvironmentProfiles>();
  return *all;
}

// The pointer is used after the lock is released. That works because an unordered_map keeps its
// elements in place when others are added or removed; only erasing this environment's own entry
// ends its life.
EnvironmentProfiles* ProfilesOf(Environment* env) {
  std::lock_guard<std::mutex> lock(profiles_mutex);
  auto it = AllProfiles().find(env);
  return it == AllProfiles().end() ? nullptr : &it->second;
}

// The entry is removed under the lock and the profiler disposed of outside it. After that,
// StopCpuProfile finds no entry for the environment and returns null.
void DisposeCpuProfiler(void* arg) {
  auto* env = static_cast<Environment*>(arg);
  v8::CpuProfiler* profiler = nullptr;
  {
    std::lock_guard<std::mutex> lock(profiles_mutex);
    auto it = AllProfiles().find(env);
    if (it == AllProfiles().end()) return;
    profiler = it->second.profiler;
    AllProfiles().erase(it);
  }
  // Frees the profiles still running.
  profiler->Dispose();
}

}  // namespace

// The first call for an environment creates the profiler and registers its disposal. Callers must
// check the status in the result, as the id can be stopped later only if the status is kStarted.
CpuProfilingResult StartCpuProfile(Environment* env,
                                   const CpuProfileOptions& options) {
  EnvironmentProfiles* profiles = ProfilesOf(env);
  if (profiles == nullptr) {
    {
      std::lock_guard<std::mutex> lock(profiles_mutex);
      profiles = &AllProfiles()[env];
      profiles->profiler = v8::CpuProfiler::New(env->isolate());
    }
    env->AtExit(DisposeCpuProfiler, env);
  }
  CpuProfilingResult result = profiles->profiler->Start(
      v8::CpuProfilingOptions(v8::kLeafNodeLineNumbers, options.max_samples,
                              options.sampling_interval_us));
  // Other outcomes are not recorded, so their ids cannot be used to stop a profile.
  if (result.status == CpuProfilingStatus::kStarted)
    profiles->pending.push_back(result.id);
  return result;
}

// Returns null if this environment has no such running profile, which includes an id that was
// stopped before. Otherwise the caller owns the result and must call Delete on it before the
// profiler is disposed of.
CpuProfile* StopCpuProfile(Environment* env, v8::ProfilerId id) {
  EnvironmentProfiles* profiles = ProfilesOf(env);
  if (profiles == nullptr) return nullptr;
  auto it = std::find(profiles->pending.begin(), profiles->pending.end(), id);
  if (it == profiles->pending.end()) return nullptr;
  profiles->pending.erase(it);
  return profiles->profiler->Stop(id);
}

namespace profiler {

namespace {
// Read by StartProfilers, so a request must come before the main environment's profilers start; a
// later one has no effect on it. It is atomic because worker threads read it too.
std::atomic<bool> tick_log_requested{false};
}  // namespace

void RequestTickLog() { tick_log_requested = true; }

// Replaces each "${pid}" and copies the rest unchanged. With pid 42, "a-${pid}-${pid}" first
// yields "a-42" and continues at index 8, giving "a-42-42". Text just inserted is not searched
// again.
std::string ReplacePlaceholders(const std::string& name) {
  static const std::string kPid = "${pid}";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t found = name.find(kPid, at);
    if (found == std::string::npos) break;
    out.append(name, at, found - at);
    out += std::to_string(uv_os_getpid());
    at = found + kPid.size();
  }
  out.append(name, at, std::string::npos);
  return out;
}

namespace {

// Writes `text` to directory/name, making the directory first. Failures
// are printed; the program goes on.
void WriteProfileFile(Environment* env, const char* type,
                      const std::string& directory,
                      const std::string& name, const std::string& text) {
  char error_name[128];
  {
    fs::SyncFsCall call("mkdir", directory.c_str());
    int err = fs::MKDirpSync(nullptr, &call, directory, 0777);
    // A directory that already exists is no failure. With any other error nothing is written, and
    // the message goes to stderr because there may be no script left to receive an exception.
    if (err < 0 && err != UV_EEXIST) {
      snprintf(error_name, sizeof(error_name), "%s",
               uv::ErrorName(err).c_str());
      std::fprintf(stderr, "%s: Failed to create %s profile directory %s\n",
                   error_name, type, directory.c_str());
      return;
    }
  }
  std::string path = directory + "/" + name;
  uv_buf_t buf = uv_buf_init(const_cast<char*>(text.data()),
                             static_cast<unsigned int>(text.size()));
  int err = WriteFileSync(path.c_str(), buf);
  if (err < 0) {
    snprintf(error_name, sizeof(error_name), "%s", uv::ErrorName(err).c_str());
    std::fprintf(stderr, "%s: Failed to write file %s\n", error_name,
                 path.c_str());
    return;
  }
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "Written result to %s\n", path);
}

// Used both to start the tick log's sampling and in the header of the log, so the two agree. At
// 1000 microseconds this is about one sample per millisecond.
constexpr int kTickLogIntervalUs = 1000;

// The --cpu-prof profile of one environment, from start-up to exit.
struct StartedCpuProfile {
  Environment* env;
  v8::ProfilerId id;
  std::string directory;
  std::string name;
};

// At-exit callback. It takes back ownership of the record that StartProfilers released, so the
// record is freed on the early return as well.
void EndCpuProfile(void* arg) {
  std::unique_ptr<StartedCpuProfile> started(
      static_cast<StartedCpuProfile*>(arg));
  // Null if the profile was already stopped, for instance by a script that passed its id to
  // stopCpuProfile. In that case no file is written.
  CpuProfile* profile = StopCpuProfile(started->env, started->id);
  if (profile == nullptr) return;
  std::string text = SerializeCpuProfile(profile);
  profile->Delete();
  WriteProfileFile(started->env, "CPU", started->directory, started->name, text);
}

// The --prof tick log of the main thread, from start-up to exit.
struct StartedTickLog {
  Environment* env;
  v8::ProfilerId id;
  std::string directory;
};

void EndTickLog(void* arg) {
  std::unique_ptr<StartedTickLog> started(static_cast<StartedTickLog*>(arg));
  CpuProfile* profile = StopCpuProfile(started->env, started->id);
  if (profile == nullptr) return;
  // The same pid goes into the file name and the header record, so a log can be matched to its
  // process even after it is renamed.
  int64_t pid = uv_os_getpid();
  std::string text = SerializeTickLog(profile, pid, kTickLogIntervalUs);
  profile->Delete();
  WriteProfileFile(started->env, "tick", started->directory,
                   "vorn-ticks-" + std::to_string(pid) + ".log", text);
}

// The --heap-prof profile of one environment, from start-up to exit.
struct StartedHeapProfile {
  Environment* env;
  std::string directory;
  std::string name;
};

// Takes ownership of its record like EndCpuProfile. There is no profile id to pass, since the
// isolate has a single heap sampler, which SerializeHeapProfile also stops.
void EndHeapProfile(void* arg) {
  std::unique_ptr<StartedHeapProfile> started(
      static_cast<StartedHeapProfile*>(arg));
  std::ostringstream out;
  // A script may have stopped it through the v8 module: nothing to write.
  if (!SerializeHeapProfile(started->env->isolate(), out)) return;
  WriteProfileFile(started->env, "heap", started->directory, started->name,
                   out.str());
}

// --- Coverage files. Per environment: the directory the built-in scripts
// set, their source-map-cache getter, and whether counting runs.

struct CoverageState {
  // Stays empty until the scripts set it; WriteCoverage writes nothing while it is empty.
  std::string directory;
  v8::Global<v8::Function> source_map_cache_getter;
  // The getter's value taken after "exit", for the last file, which is
  // written once scripts may no longer run.
  v8::Global<v8::Value> exit_cache;
  // Set before the getter runs, so the value is taken at most once. The next flag tells a getter
  // that threw, which suppresses the last file, from one that had nothing to add.
  bool exit_cache_taken = false;
  bool exit_cache_threw = false;
  // True from a successful StartCoverage until StopCoverage; WriteCoverage depends on it.
  bool running = false;
  // Set by EndCoverage and not cleared again, so there is one last take and no new start after it.
  bool ending = false;
};

// Returns a bare reference, so callers hold profiles_mutex, as with AllProfiles.
std::unordered_map<Environment*, CoverageState>& AllCoverage() {
  static auto* all = new std::unordered_map<Environment*, CoverageState>();
  return *all;
}

// Without create, a missing entry gives null, which means that coverage was never set up for this
// environment. With create, the result is never null, and a new entry starts with everything
// unset. The pointer lasts until EndCoverageAtExit erases the entry.
CoverageState* CoverageOf(Environment* env, bool create = false) {
  std::lock_guard<std::mutex> lock(profiles_mutex);
  auto it = AllCoverage().find(env);
  if (it != AllCoverage().end()) return &it->second;
  return create ? &AllCoverage()[env] : nullptr;
}

// The getter's value: undefined when there is none to add. Nothing when it
// threw (then no file is written). Once scripts may no longer run, the value
// taken after "exit" stands in.
v8::Maybe<bool> SourceMapCache(Environment* env, CoverageState* state,
                               Local<Value>* out) {
  Isolate* isolate = env->isolate();
  *out = v8::Undefined(isolate);
  // Here the getter cannot be called. If no value was kept, the result is undefined but still a
  // success, and the file is written without a source map cache.
  if (!env->can_call_into_js()) {
    if (state->exit_cache_threw) return v8::Nothing<bool>();
    if (!state->exit_cache.IsEmpty()) *out = state->exit_cache.Get(isolate);
    return v8::Just(true);
  }
  Local<v8::Function> getter = state->source_map_cache_getter.Get(isolate);
  // Holds back what the getter throws, so that a failure costs only the coverage file and does not
  // reach the running script.
  v8::TryCatch try_catch(isolate);
  if (!getter->Call(env->context(), v8::Undefined(isolate), 0, nullptr)
           .ToLocal(out)) {
    return v8::Nothing<bool>();
  }
  return v8::Just(true);
}

// Writes the counts so far as a new coverage file.
void WriteCoverage(Environment* env) {
  // Shared by takeCoverage and the final take, so it can run several times for one environment.
  // Each failure further down gives up on this one file and leaves the coverage state as it was.
  CoverageState* state = CoverageOf(env);
  // Only once the built-in scripts have set the directory and the getter.
  if (state == nullptr || !state->running ||
      state->source_map_cache_getter.IsEmpty() || state->directory.empty()) {
    return;
  }
  Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(env->context());
  std::string text = v8::CodeCoverage::TakePrecise(isolate);
  if (text.empty()) return;
  Local<Value> cache;
  // Fetched before the JSON is parsed, so a getter that throws ends the take early.
  if (SourceMapCache(env, state, &cache).IsNothing()) return;
  Local<String> source;
  Local<Value> parsed;
  Local<String> joined;
  if (!String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal,
                           static_cast<int>(text.size()))
           .ToLocal(&source)) {
    std::fprintf(stderr, "Failed to re-parse %s profile as UTF8\n",
                 "coverage");
    return;
  }
  // Covers the parsing, the property access and the serialising below, so that their exceptions do
  // not leak into a script that called takeCoverage.
  v8::TryCatch try_catch(isolate);
  Local<v8::Context> context = env->context();
  if (!v8::JSON::Parse(context, source).ToLocal(&parsed) ||
      !parsed->IsObject()) {
    std::fprintf(stderr, "Failed to re-parse %s profile from JSON\n",
                 "coverage");
    return;
  }
  // Scripts are named by URL, as the inspector names them.
  Local<Value> result;
  Local<String> url_key = FIXED_ONE_BYTE_STRING(isolate, "url");
  if (parsed.As<Object>()
          ->Get(context, FIXED_ONE_BYTE_STRING(isolate, "result"))
          .ToLocal(&result) &&
      result->IsArray()) {
    v8::Local<v8::Array> scripts = result.As<v8::Array>();
    // Entries that are not objects or have no string url are left untouched, and one odd entry
    // does not lose the file. The url is rewritten in place, with eval code getting an empty one;
    // no entry is removed.
    for (uint32_t i = 0; i < scripts->Length(); ++i) {
      Local<Value> script, url;
      if (!scripts->Get(context, i).ToLocal(&script) || !script->IsObject() ||
          !script.As<Object>()->Get(context, url_key).ToLocal(&url) ||
          !url->IsString()) {
        continue;
      }
      std::string fixed = ProfileScriptUrl(Utf8Value(isolate, url).ToStringView());
      Local<String> value;
      if (!String::NewFromUtf8(isolate, fixed.data(), v8::NewStringType::kNormal,
                               static_cast<int>(fixed.size()))
               .ToLocal(&value) ||
          script.As<Object>()->Set(context, url_key, value).IsNothing()) {
        return;
      }
    }
  }
  // With no cache the key is left out altogether, not written as null.
  if (!cache->IsUndefined() &&
      parsed.As<Object>()
          ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "source-map-cache"), cache)
          .IsNothing()) {
    std::fprintf(stderr, "Failed to insert source map cache into %s profile\n",
                 "coverage");
    return;
  }
  if (!v8::JSON::Stringify(context, parsed).ToLocal(&joined)) {
    std::fprintf(stderr, "Failed to stringify %s profile result\n",
                 "coverage");
    return;
  }
  text = *Utf8Value(isolate, joined);
  // The name holds pid, time in milliseconds and thread id, so that processes and workers can
  // share one directory. A time of 1700000000123456 microseconds appears as 1700000000123. The
  // longest result is well below the 128 bytes of the buffer.
  char name[128];
  std::snprintf(name, sizeof(name), "coverage-%d-%" PRIu64 "-%" PRIu64 ".json",
                uv_os_getpid(),
                static_cast<uint64_t>(GetCurrentTimeInMicroseconds() / 1000),
                env->thread_id());
  WriteProfileFile(env, "coverage", state->directory, name, text);
}

// The last take, once.
void EndCoverage(Environment* env) {
  CoverageState* state = CoverageOf(env);
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "EndCoverage, connection %s nullptr\n",
             state != nullptr && state->running ? "!=" : "==");
  // The flag is set before writing, because WriteCoverage may call the script getter, which could
  // come back here. It is set even if coverage is not running, and from then on StartCoverage
  // refuses to start.
  if (state == nullptr || state->ending) return;
  state->ending = true;
  WriteCoverage(env);
}

// Writes the last file unless endCoverage has already done so, then stops counting and drops the
// state. If coverage was stopped and started again, this callback is registered twice; the second
// run finds no entry and does nothing.
void EndCoverageAtExit(void* arg) {
  auto* env = static_cast<Environment*>(arg);
  EndCoverage(env);
  // StopCoverage may already have turned counting off, so the engine is asked first.
  if (CoverageOf(env) != nullptr &&
      v8::CodeCoverage::PreciseEnabled(env->isolate())) {
    v8::CodeCoverage::StopPrecise(env->isolate());
  }
  std::lock_guard<std::mutex> lock(profiles_mutex);
  AllCoverage().erase(env);
}

// Does nothing if coverage is already running or has ended, so a script's startCoverage after an
// automatic start has no effect. The exit callback is registered only once counting has really
// begun.
void StartCoverage(Environment* env) {
  CoverageState* state = CoverageOf(env, true);
  if (state->running || state->ending) return;
  if (!v8::CodeCoverage::StartPrecise(env->isolate())) return;
  state->running = true;
  env->AtExit(EndCoverageAtExit, env);
}

}  // namespace

// Runs the script getter while scripts are still allowed and keeps its value for the last file. It
// must therefore be called before the environment stops running scripts; afterwards it returns
// without doing anything. It also does nothing if coverage is not running or no getter is set.
void KeepSourceMapCacheForExit(Environment* env) {
  CoverageState* state = CoverageOf(env);
  if (state == nullptr || !state->running || state->ending ||
      state->exit_cache_taken || state->source_map_cache_getter.IsEmpty() ||
      !env->can_call_into_js()) {
    return;
  }
  // Marked before the call, so a getter that leads back here does not run a second time.
  state->exit_cache_taken = true;
  Isolate* isolate = env->isolate();
  v8::HandleScope handle_scope(isolate);
  v8::Context::Scope context_scope(env->context());
  Local<Value> cache;
  if (SourceMapCache(env, state, &cache).IsNothing()) {
    state->exit_cache_threw = true;
  } else if (!cache->IsUndefined()) {
    state->exit_cache.Reset(isolate, cache);
  }
}

// Called for an environment at start-up. Each block fills a record, starts its profiler and only
// on success hands the record to an at-exit callback. Moving the blocks would change the order in
// which the files are written.
void StartProfilers(Environment* env) {
  const EnvironmentOptions& options = *env->options();
  std::optional<std::string> coverage_dir =
      env->env_vars()->Get("VORN_V8_COVERAGE");
  // An empty variable counts as unset. Coverage is registered first and so written last. Only its
  // being non-empty matters here: the directory itself comes from the scripts through
  // setCoverageDirectory.
  if (coverage_dir.has_value() && !coverage_dir->empty()) StartCoverage(env);
  // Registered before the CPU profile's end, so written after it (at-exit
  // callbacks run newest first): CPU, heap, coverage.
  if (options.heap_prof) {
    auto started = std::make_unique<StartedHeapProfile>();
    started->env = env;
    started->directory = options.heap_prof_dir.empty()
                             ? Environment::GetCwd(env->exec_path())
                             : options.heap_prof_dir;
    // ${pid} is replaced here as in the CPU profile's name.
    started->name =
        options.heap_prof_name.empty()
            ? DiagnosticFilename::MakeFilename(env->thread_id(), "Heap",
                                               "heapprofile")
            : ReplacePlaceholders(options.heap_prof_name);
    if (env->isolate()->GetHeapProfiler()->StartSamplingHeapProfiler(
            options.heap_prof_interval)) {
      // release passes ownership to the callback. If sampling did not start, the unique_ptr frees
      // the record and no file is written.
      env->AtExit(EndHeapProfile, started.release());
    }
  }
  // Written after the CPU profile, before the heap profile. Workers write
  // none: the log names no thread.
  if (tick_log_requested && env->is_main_thread()) {
    auto started = std::make_unique<StartedTickLog>();
    started->env = env;
    started->directory = Environment::GetCwd(env->exec_path());
    CpuProfileOptions profile_options;
    profile_options.sampling_interval_us = kTickLogIntervalUs;
    CpuProfilingResult result = StartCpuProfile(env, profile_options);
    // StartCpuProfile may just have registered the profiler's disposal. Adding this callback
    // afterwards makes it run first, while the profile can still be stopped.
    if (result.status == CpuProfilingStatus::kStarted) {
      started->id = result.id;
      env->AtExit(EndTickLog, started.release());
    }
  }
  if (options.cpu_prof) {
    // Can run beside the tick log: both use the environment's one profiler, each with its own id
    // and interval.
    auto started = std::make_unique<StartedCpuProfile>();
    started->env = env;
    started->directory = options.cpu_prof_dir.empty()
                             ? Environment::GetCwd(env->exec_path())
                             : options.cpu_prof_dir;
    started->name =
        options.cpu_prof_name.empty()
            ? DiagnosticFilename::MakeFilename(env->thread_id(), "CPU",
                                               "cpuprofile")
            : ReplacePlaceholders(options.cpu_prof_name);
    CpuProfileOptions profile_options;
    profile_options.sampling_interval_us =
        static_cast<int>(options.cpu_prof_interval);
    CpuProfilingResult result = StartCpuProfile(env, profile_options);
    if (result.status != CpuProfilingStatus::kStarted) return;
    started->id = result.id;
    env->AtExit(EndCpuProfile, started.release());
  }
}

// --- The "profiler" binding. It also carries the v8 module's synchronous
// CPU profiles.

namespace {

// Returns the id that stopCpuProfile needs. Only the limit on concurrent profiles is thrown as an
// error; with any other status but kStarted, the script gets undefined.
void StartSyncCpuProfile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CpuProfilingResult result =
      vorn::StartCpuProfile(env, ParseCpuProfileOptions(args));
  if (result.status == CpuProfilingStatus::kErrorTooManyProfilers) {
    THROW_ERR_CPU_PROFILE_TOO_MANY(env);
    return;
  }
  if (result.status == CpuProfilingStatus::kStarted)
    args.GetReturnValue().Set(result.id);
}

// Stops the profile with the given id and returns it as JSON text. An unknown or already stopped
// id throws, while an argument that is not an unsigned integer aborts the process.
void StopSyncCpuProfile(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsUint32());
  CpuProfile* profile =
      vorn::StopCpuProfile(env, args[0].As<v8::Uint32>()->Value());
  if (profile == nullptr) {
    THROW_ERR_CPU_PROFILE_NOT_STARTED(env);
    return;
  }
  std::string text = SerializeCpuProfile(profile);
  // Deleted right after serialising, before the script string is made, so it is freed even if that
  // step fails.
  profile->Delete();
  Local<String> result;
  if (String::NewFromUtf8(env->isolate(), text.data(),
                          v8::NewStringType::kNormal,
                          static_cast<int>(text.size()))
          .ToLocal(&result)) {
    args.GetReturnValue().Set(result);
  }
}

// Creates the state if needed, so the directory and the getter can be set before or after coverage
// starts. Setting them does not start it.
void SetCoverageDirectory(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  CoverageOf(env, true)->directory = *Utf8Value(env->isolate(), args[0]);
}

// The function is held in a persistent handle, which keeps it from being collected; a later call
// replaces the earlier function.
void SetSourceMapCacheGetter(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFunction());
  Environment* env = Environment::GetCurrent(args);
  CoverageOf(env, true)->source_map_cache_getter.Reset(
      env->isolate(), args[0].As<v8::Function>());
}

void StartCoverageBinding(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CoverageState* state = CoverageOf(env);
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "StartCoverage, connection %s nullptr\n",
             state != nullptr && state->running ? "!=" : "==");
  StartCoverage(env);
}

// Writes a file with the counts so far and leaves coverage running. If it is not running, the call
// does nothing and raises no error.
void TakeCoverage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CoverageState* state = CoverageOf(env);
  bool running = state != nullptr && state->running;
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "TakeCoverage, connection %s nullptr\n", running ? "!=" : "==");
  if (!running) return;
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "taking coverage\n");
  WriteCoverage(env);
}

// Stops counting without writing a file, so a script that wants the latest counts must call
// takeCoverage first. The directory and getter stay set and are used again if coverage is
// restarted.
void StopCoverage(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CoverageState* state = CoverageOf(env);
  bool running = state != nullptr && state->running;
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "StopCoverage, connection %s nullptr\n", running ? "!=" : "==");
  if (!running) return;
  DebugPrint(env, NativeDebugCategory::INSPECTOR_PROFILER,
             "Stopping coverage\n");
  v8::CodeCoverage::StopPrecise(env->isolate());
  state->running = false;
}

// Makes the last take while scripts can still run, so the getter is called directly. The exit
// callback then finds the ending flag set and does not write again.
void EndCoverageBinding(const FunctionCallbackInfo<Value>& args) {
  EndCoverage(Environment::GetCurrent(args));
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<v8::Context> context, void* priv) {
  SetMethod(context, target, "setCoverageDirectory", SetCoverageDirectory);
  SetMethod(context, target, "setSourceMapCacheGetter",
            SetSourceMapCacheGetter);
  SetMethod(context, target, "startCoverage", StartCoverageBinding);
  SetMethod(context, target, "takeCoverage", TakeCoverage);
  SetMethod(context, target, "stopCoverage", StopCoverage);
  SetMethod(context, target, "endCoverage", EndCoverageBinding);
  SetMethod(context, target, "startCpuProfile", StartSyncCpuProfile);
  SetMethod(context, target, "stopCpuProfile", StopSyncCpuProfile);
}

// Lists the same eight callbacks that Initialize installs. A method added there needs an entry
// here too, since a startup snapshot can refer only to registered native functions.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(SetCoverageDirectory);
  registry->Register(SetSourceMapCacheGetter);
  registry->Register(StartCoverageBinding);
  registry->Register(TakeCoverage);
  registry->Register(StopCoverage);
  registry->Register(EndCoverageBinding);
  registry->Register(StartSyncCpuProfile);
  registry->Register(StopSyncCpuProfile);
}

}  // namespace

}  // namespace profiler

VORN_BINDING_CONTEXT_AWARE_INTERNAL(profiler, profiler::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(profiler,
                                profiler::RegisterExternalReferences)

}  // namespace vorn
