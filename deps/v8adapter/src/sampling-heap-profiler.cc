// Sampling heap profiles through the engine's debugger (see
// v8-heap-profiler.h for what they hold and their bias).
//
// The isolate's allocation metadata builder (allocation-metadata.cc) asks
// the sampler below about each new object: it keeps the allocation stack
// (its innermost frames) of each with the chosen probability. A Debugger
// in a global of its own compartment observes every other global of the
// isolate; a profile is its census of the reachable objects broken down by
// that stack, and the tree is built here from the stacks.
//
// Not Debugger.Memory's trackingAllocationSites: its builder captures the
// whole stack and wraps it into the debugger's compartment, and any failure
// there (a deep recursion near the stack limit) aborts the process.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <malloc.h>

#include <random>

#include <js/Debug.h>
#include <js/Stack.h>
#include <js/Wrapper.h>
#include <js/friend/StackLimits.h>
#include <jsfriendapi.h>

#include "internal.h"
#include "scripting.h"
#include "v8-heap-profiler.h"
#include "v8-primitive.h"

namespace v8 {

namespace {

constexpr char kSamplingScript[] = R"JS(
var dbg = new Debugger();

function start() {
  dbg.addAllGlobalsAsDebuggees();
  // Globals made later are counted too.
  dbg.onNewGlobalObject = (global) => {
    try {
      dbg.addDebuggee(global);
    } catch {
      // A global the debugger may not observe stays uncounted.
    }
  };
}

// [stack, count, bytes, ...] for the reachable objects that have a stack.
function census() {
  const counts = { by: 'count', count: true, bytes: true };
  const map = dbg.memory.takeCensus({
    breakdown: { by: 'allocationStack', then: counts, noStack: counts },
  });
  const out = [];
  for (const [stack, entry] of map) {
    if (typeof stack !== 'object' || stack === null) continue;
    if (entry.count > 0) out.push(stack, entry.count, entry.bytes);
  }
  return out;
}

function stop() {
  dbg.onNewGlobalObject = undefined;
  dbg.removeAllDebuggees();
}
)JS";

const JSClass kSamplingGlobalClass = {"VornHeapSampling", JSCLASS_GLOBAL_FLAGS,
                                      &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

// Frames kept per sampled allocation, per frame of the profile's depth: the
// engine's own (self-hosted) frames, as between a callback and the map that
// calls it, count in the capture but not in the tree.
constexpr uint32_t kFramesPerLevel = 2;

// Keeps the allocation stack of an object with the sampling probability.
// The capture is bounded, so its cost does not grow with the recursion depth;
// a capture that fails or would run close to the stack limit skips the sample
// instead of failing the allocation.
class StackSampler final : public js::AllocationMetadataBuilder {
 public:
  StackSampler(double probability, uint32_t frames)
      : probability_(probability), frames_(frames), random_(std::random_device{}()) {
    skip_ = NextSkip();
  }

  JSObject* build(JSContext* cx, JS::HandleObject, js::AutoEnterOOMUnsafeRegion&) const override {
    if (capturing_) return nullptr;
    if (skip_ > 0) {
      --skip_;
      return nullptr;
    }
    skip_ = NextSkip();
    js::AutoCheckRecursionLimit recursion(cx);
    if (!recursion.checkConservativeDontReport(cx)) return nullptr;
    capturing_ = true;
    JS::RootedObject stack(cx);
    bool captured = JS::CaptureCurrentStack(cx, &stack, JS::StackCapture(JS::MaxFrames(frames_)));
    capturing_ = false;
    if (!captured) {
      JS_ClearPendingException(cx);
      return nullptr;
    }
    return stack;
  }

 private:
  // Objects to pass over before the next sampled one: geometric, so each
  // object is sampled with the probability, and most allocations cost a
  // decrement.
  uint64_t NextSkip() const {
    if (probability_ >= 1) return 0;
    double uniform = 1.0 - std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    double skip = std::floor(std::log(uniform) / std::log1p(-probability_));
    return skip >= 1e18 ? static_cast<uint64_t>(1e18) : static_cast<uint64_t>(skip);
  }

  double probability_;
  uint32_t frames_;
  mutable std::mt19937_64 random_;
  mutable uint64_t skip_ = 0;
  mutable bool capturing_ = false;
};

struct SamplingState {
  std::unique_ptr<JS::PersistentRooted<JSObject*>> global;
  std::unique_ptr<StackSampler> sampler;
  double probability = 1;
  int stack_depth = 16;
};

std::mutex samplers_mutex;
// The isolate's running sampler. Isolates that ever sampled are
// remembered so that their teardown hook is added once.
std::unordered_map<internal::IsolateImpl*, SamplingState>& Samplers() {
  static auto* all = new std::unordered_map<internal::IsolateImpl*, SamplingState>();
  return *all;
}
std::unordered_set<internal::IsolateImpl*>& HookedIsolates() {
  static auto* all = new std::unordered_set<internal::IsolateImpl*>();
  return *all;
}

SamplingState* SamplerOf(internal::IsolateImpl* isolate) {
  auto it = Samplers().find(isolate);
  return it == Samplers().end() ? nullptr : &it->second;
}

void ForgetSampler(internal::IsolateImpl* isolate, void*) {
  std::lock_guard<std::mutex> lock(samplers_mutex);
  // The isolate's builder forgets the sampler in its own teardown.
  SetHeapSampler(isolate, nullptr);
  Samplers().erase(isolate);
  HookedIsolates().erase(isolate);
}

size_t UsableSize(const void* pointer) {
  return pointer == nullptr ? 0 : malloc_usable_size(const_cast<void*>(pointer));
}

V8ADAPTER_JSAPI_RESULT bool CallSampling(JSContext* cx, JS::HandleObject global,
                                         const char* name,
                                         const JS::HandleValueArray& args,
                                         JS::MutableHandleValue result) {
  JSAutoRealm realm(cx, global);
  return JS_CallFunctionName(cx, global, name, args, result);
}

// One place in the tree, before its names become handles.
using Frame = internal::ProfiledFrame;

struct PendingNode {
  Frame frame;
  std::vector<size_t> children;
  // (script id, key, url) of each child, to its index.
  std::map<std::tuple<int, std::string, std::string>, size_t> by_frame;
  double count = 0;  // sampled objects
  double bytes = 0;  // their bytes
};

// The script frames of `stack`, innermost first, at most `depth`.
void FramesOf(JSContext* cx, JS::HandleObject stack, int depth, std::vector<Frame>* out) {
  JS::RootedObject frame(cx, internal::FirstScriptFrame(cx, stack));
  bool via_async = false;
  while (frame != nullptr && static_cast<int>(out->size()) < depth) {
    out->push_back(internal::DescribeFrame(cx, frame));
    frame = internal::NextScriptFrame(cx, frame, &via_async);
    // What awaited is not the allocation's caller.
    if (via_async) break;
  }
}

class Profile final : public AllocationProfile {
 public:
  Node* GetRootNode() override { return nodes_.empty() ? nullptr : nodes_.front().get(); }
  const std::vector<Sample>& GetSamples() override { return samples_; }

  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Sample> samples_;
};

Local<String> NewText(Isolate* isolate, const std::string& text) {
  Local<String> result;
  if (!String::NewFromUtf8(isolate, text.data(), NewStringType::kNormal,
                           static_cast<int>(text.size()))
           .ToLocal(&result)) {
    result = String::Empty(isolate);
  }
  return result;
}

// Gives the tree its handles; node ids follow `pending` (parents before
// children), one sample per node that allocated. No recursion: stacks may
// be deep.
void Materialize(Isolate* isolate, const std::vector<PendingNode>& pending, double probability,
                 Profile* profile) {
  profile->nodes_.reserve(pending.size());
  for (size_t i = 0; i < pending.size(); ++i) {
    const PendingNode& source = pending[i];
    auto node = std::make_unique<AllocationProfile::Node>();
    node->name = NewText(isolate, source.frame.name);
    node->script_name = NewText(isolate, source.frame.url);
    node->script_id = source.frame.script_id;
    node->start_position = -1;
    node->line_number = source.frame.line;
    node->column_number = source.frame.column;
    node->node_id = static_cast<uint32_t>(i + 1);
    if (source.count > 0) {
      AllocationProfile::Allocation allocation;
      allocation.size = static_cast<size_t>(std::llround(source.bytes / source.count));
      allocation.count = static_cast<unsigned int>(std::min(
          std::llround(source.count / probability), static_cast<long long>(UINT32_MAX)));
      node->allocations.push_back(allocation);
      AllocationProfile::Sample sample;
      sample.node_id = node->node_id;
      sample.size = allocation.size;
      sample.count = allocation.count;
      sample.sample_id = profile->samples_.size() + 1;
      profile->samples_.push_back(sample);
    }
    profile->nodes_.push_back(std::move(node));
  }
  for (size_t i = 0; i < pending.size(); ++i) {
    for (size_t child : pending[i].children) {
      profile->nodes_[i]->children.push_back(profile->nodes_[child].get());
    }
  }
}

}  // namespace

bool HeapProfiler::StartSamplingHeapProfiler(uint64_t sample_interval, int stack_depth,
                                             SamplingFlags flags) {
  auto* api = reinterpret_cast<Isolate*>(this);
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    if (SamplerOf(isolate) != nullptr) return false;
    // Claimed before any script runs: an interrupt while the sampling
    // global is made may ask to start (or stop) again, and must find this
    // profile starting rather than replace its sampler under it.
    Samplers()[isolate];
  }
  auto unclaim = [isolate] {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    Samplers().erase(isolate);
  };
  JS::RootedObject global(cx, internal::NewDebuggerGlobal(cx, &kSamplingGlobalClass,
                                                          "vorn:heap-sampling", kSamplingScript,
                                                          sizeof(kSamplingScript) - 1));
  if (global == nullptr) {
    unclaim();
    return false;
  }
  // The census measures the engine's malloc'd parts (slots, elements) too.
  JS::dbg::SetDebuggerMallocSizeOf(cx, UsableSize);
  // A zero interval samples every object, as does anything below the
  // assumed object size.
  double probability =
      sample_interval <= kSampledObjectBytes
          ? 1.0
          : static_cast<double>(kSampledObjectBytes) / static_cast<double>(sample_interval);
  int depth = stack_depth < 1 ? 1 : stack_depth;
  bool hook = false;
  {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    SamplingState& state = Samplers().at(isolate);
    state.global = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global);
    state.sampler =
        std::make_unique<StackSampler>(probability, static_cast<uint32_t>(std::min<uint64_t>(
            static_cast<uint64_t>(depth) * kFramesPerLevel, UINT32_MAX)));
    state.probability = probability;
    state.stack_depth = depth;
    hook = HookedIsolates().insert(isolate).second;
  }
  if (hook) isolate->teardown_hooks.emplace_back(ForgetSampler, nullptr);
  JS::RootedValue ignored(cx);
  if (!CallSampling(cx, global, "start", JS::HandleValueArray::empty(), &ignored)) {
    // The embedder hears only that sampling did not start; a debugger left
    // watching would go on recording allocation stacks, so the failure of
    // its stop is said.
    JS_ClearPendingException(cx);
    if (!CallSampling(cx, global, "stop", JS::HandleValueArray::empty(),
                      &ignored)) {
      JSAutoRealm realm(cx, global);
      internal::ReportUnreceivedFailure(cx,
                                        "heap sampling could not be stopped");
    }
    unclaim();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    // A stop that ran inside `start` (from an interrupt) has ended it.
    SamplingState* state = SamplerOf(isolate);
    if (state == nullptr) return false;
    SetHeapSampler(isolate, state->sampler.get());
  }
  (void)flags;
  return true;
}

void HeapProfiler::StopSamplingHeapProfiler() {
  auto* api = reinterpret_cast<Isolate*>(this);
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx);
  {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    SamplingState* state = SamplerOf(isolate);
    // A profile still starting (its global not made yet) is not running.
    if (state == nullptr || state->global == nullptr) return;
    global = state->global->get();
  }
  SetHeapSampler(isolate, nullptr);
  JS::RootedValue ignored(cx);
  if (!CallSampling(cx, global, "stop", JS::HandleValueArray::empty(),
                    &ignored)) {
    JSAutoRealm realm(cx, global);
    internal::ReportUnreceivedFailure(cx, "heap sampling could not be stopped");
  }
  std::lock_guard<std::mutex> lock(samplers_mutex);
  Samplers().erase(isolate);
}

AllocationProfile* HeapProfiler::GetAllocationProfile() {
  auto* api = reinterpret_cast<Isolate*>(this);
  internal::IsolateImpl* isolate = internal::ImplOf(api);
  JSContext* cx = isolate->cx;
  JS::RootedObject global(cx);
  double probability = 1;
  int depth = 16;
  {
    std::lock_guard<std::mutex> lock(samplers_mutex);
    SamplingState* state = SamplerOf(isolate);
    if (state == nullptr || state->global == nullptr) return nullptr;
    global = state->global->get();
    probability = state->probability;
    depth = state->stack_depth;
  }

  // The census, its stacks unwrapped into the isolate's own compartment.
  JS::RootedObjectVector stacks(cx);
  std::vector<std::pair<double, double>> counts;
  {
    // A census that fails (out of memory, execution terminating) leaves
    // the profile with its root alone.
    JS::RootedValue result(cx);
    bool called = CallSampling(cx, global, "census",
                               JS::HandleValueArray::empty(), &result);
    if (!called) JS_ClearPendingException(cx);
    bool counted = called && result.isObject();
    JSAutoRealm realm(cx, global);
    JS::RootedObject array(cx, counted ? &result.toObject() : nullptr);
    uint32_t length = 0;
    if (counted && !JS::GetArrayLength(cx, array, &length)) {
      JS_ClearPendingException(cx);
      length = 0;
    }
    JS::RootedValue stack(cx);
    JS::RootedValue count(cx);
    JS::RootedValue bytes(cx);
    for (uint32_t i = 0; i + 2 < length; i += 3) {
      if (!JS_GetElement(cx, array, i, &stack) || !JS_GetElement(cx, array, i + 1, &count) ||
          !JS_GetElement(cx, array, i + 2, &bytes) || !stack.isObject() ||
          !count.isNumber() || !bytes.isNumber()) {
        JS_ClearPendingException(cx);
        continue;
      }
      if (!stacks.append(js::UncheckedUnwrap(&stack.toObject()))) {
        JS_ClearPendingException(cx);
        break;
      }
      counts.emplace_back(count.toNumber(), bytes.toNumber());
    }
  }

  std::vector<PendingNode> pending(1);
  pending[0].frame.name = "(root)";
  pending[0].frame.key = "(root)";
  {
    JSAutoRealm realm(cx, isolate->roots->get().root_global);
    JS::RootedObject stack(cx);
    std::vector<Frame> frames;
    for (size_t i = 0; i < stacks.length(); ++i) {
      stack = stacks[i];
      frames.clear();
      FramesOf(cx, stack, depth, &frames);
      size_t at = 0;
      // Outermost first: the root's children are the oldest callers.
      for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        auto key = std::make_tuple(frame->script_id, frame->key, frame->url);
        auto found = pending[at].by_frame.find(key);
        if (found != pending[at].by_frame.end()) {
          at = found->second;
          continue;
        }
        size_t index = pending.size();
        pending[at].by_frame.emplace(std::move(key), index);
        pending[at].children.push_back(index);
        pending.emplace_back();
        pending.back().frame = *frame;
        at = index;
      }
      pending[at].count += counts[i].first;
      pending[at].bytes += counts[i].second;
    }
  }

  auto profile = std::make_unique<Profile>();
  internal::AnyRealmScope realm(isolate);
  Materialize(api, pending, probability, profile.get());
  return profile.release();
}

}  // namespace v8
