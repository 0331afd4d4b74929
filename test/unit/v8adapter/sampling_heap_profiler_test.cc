// Sampling heap profiles: who allocated the sampled objects still alive.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "v8-heap-profiler.h"

namespace {

// Checks sampling heap profiles by running scripts that keep or drop objects while the profiler is
// on. A test starts sampling with a byte interval and a stack depth, runs a script, takes the
// profile and only then stops, because no profile is handed out once sampling has ended. The
// result is a tree of nodes by call path, which the helpers flatten, sum and look up by function
// name. Objects meant to be counted are held in a global `kept`, since a profile covers only what
// is still alive.
class SamplingHeapProfilerTest : public AdapterTest {
 protected:
  v8::HeapProfiler* profiler() { return isolate()->GetHeapProfiler(); }

  // The url becomes the script name that nodes report. The return type is void because
  // ASSERT_FALSE needs it.
  void RunNamed(const char* source, const char* url = "sampled.js") {
    v8::ScriptOrigin origin(Str(url));
    v8::Local<v8::Script> script =
        v8::Script::Compile(context(), Str(source), &origin).ToLocalChecked();
    ASSERT_FALSE(script->Run(context()).IsEmpty());
  }

  // The caller owns the returned profile, so it is wrapped at once; with no sampling running the
  // pointer is null.
  std::unique_ptr<v8::AllocationProfile> Take() {
    return std::unique_ptr<v8::AllocationProfile>(profiler()->GetAllocationProfile());
  }

  // An allocation entry holds a size per object and a count: 3 objects of 16 bytes add 48.
  // Children are not included.
  static uint64_t SelfBytes(const v8::AllocationProfile::Node* node) {
    uint64_t total = 0;
    for (const auto& allocation : node->allocations) total += allocation.size * allocation.count;
    return total;
  }

  // Every node, parents before children.
  static std::vector<v8::AllocationProfile::Node*> Nodes(v8::AllocationProfile* profile) {
    std::vector<v8::AllocationProfile::Node*> all{profile->GetRootNode()};
    // The vector doubles as the queue of a breadth-first walk. It grows inside the loop, so it is
    // read by index; iterators would be invalidated. The nodes belong to the profile and must not
    // be used after it is freed.
    for (size_t i = 0; i < all.size(); ++i) {
      for (auto* child : all[i]->children) all.push_back(child);
    }
    return all;
  }

  std::string NameOf(const v8::AllocationProfile::Node* node) { return ToStdString(node->name); }

  // Bytes allocated under each function name (self sizes summed).
  std::map<std::string, uint64_t> BytesByName(v8::AllocationProfile* profile) {
    // A function reached by several call paths has several nodes; their bytes end up under one
    // name.
    std::map<std::string, uint64_t> bytes;
    for (auto* node : Nodes(profile)) bytes[NameOf(node)] += SelfBytes(node);
    return bytes;
  }
};

TEST_F(SamplingHeapProfilerTest, StartStopAndProfilesOnlyWhileRunning) {
  EXPECT_EQ(profiler()->GetAllocationProfile(), nullptr);
  profiler()->StopSamplingHeapProfiler();  // nothing runs: no effect
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(64, 16));
  // One sampling profile per isolate.
  EXPECT_FALSE(profiler()->StartSamplingHeapProfiler());
  auto profile = Take();
  ASSERT_NE(profile, nullptr);
  ASSERT_NE(profile->GetRootNode(), nullptr);
  EXPECT_EQ(NameOf(profile->GetRootNode()), "(root)");
  // The braces pass a copy of the constant, as EXPECT_EQ binds its arguments by reference and
  // could otherwise need a definition of the static member.
  EXPECT_EQ(profile->GetRootNode()->line_number,
            int{v8::AllocationProfile::kNoLineNumberInfo});
  // Taking a profile does not stop sampling.
  EXPECT_FALSE(profiler()->StartSamplingHeapProfiler());
  profiler()->StopSamplingHeapProfiler();
  EXPECT_EQ(profiler()->GetAllocationProfile(), nullptr);
  // After a stop a new profile can start.
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler());
  profiler()->StopSamplingHeapProfiler();
}

TEST_F(SamplingHeapProfilerTest, TheFunctionThatAllocatesMostOwnsMostOfTheProfile) {
  // Every object sampled (interval at most the assumed object size).
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(1, 16));
  // big keeps 3000 objects of four fields against 100 of one field in small, so it should hold
  // over half the bytes. dropped allocates even more objects but overwrites its only reference
  // each time round.
  RunNamed(
      "globalThis.kept = { big: [], small: [] };\n"
      "function big() { for (let i = 0; i < 3000; i++) kept.big.push({ a: i, b: i, c: i, d: i }); }\n"
      "function small() { for (let i = 0; i < 100; i++) kept.small.push({ a: i }); }\n"
      "function dropped() { let x; for (let i = 0; i < 3000; i++) x = { a: i, b: [i] }; }\n"
      "function outer() { big(); small(); dropped(); }\n"
      "outer();\n");
  auto profile = Take();
  profiler()->StopSamplingHeapProfiler();
  ASSERT_NE(profile, nullptr);

  std::map<std::string, uint64_t> bytes = BytesByName(profile.get());
  uint64_t total = 0;
  for (const auto& entry : bytes) total += entry.second;
  ASSERT_GT(total, 0u);
  EXPECT_GT(bytes["big"], total / 2) << "big owns " << bytes["big"] << " of " << total;
  EXPECT_GT(bytes["small"], 0u);
  EXPECT_LT(bytes["small"], bytes["big"]);
  // Only what is still reachable is counted.
  EXPECT_EQ(bytes["dropped"], 0u);

  // big sits below outer, with its script's name and a 1-based position.
  bool placed = false;
  for (auto* node : Nodes(profile.get())) {
    if (NameOf(node) != "outer") continue;
    EXPECT_EQ(ToStdString(node->script_name), "sampled.js");
    EXPECT_GT(node->script_id, 0);
    for (auto* child : node->children) {
      if (NameOf(child) != "big") continue;
      // Shows that the checks below really ran; without it a tree lacking outer or big would pass
      // unnoticed.
      placed = true;
      // big is declared on the second line of the script text.
      EXPECT_EQ(child->line_number, 2);
      EXPECT_GT(child->column_number, 0);
    }
  }
  EXPECT_TRUE(placed);

  // Ids are unique, every sample names a node, and the samples add up to
  // the self sizes.
  std::set<uint32_t> ids;
  uint64_t self_total = 0;
  for (auto* node : Nodes(profile.get())) {
    EXPECT_TRUE(ids.insert(node->node_id).second) << node->node_id;
    self_total += SelfBytes(node);
  }
  uint64_t sample_total = 0;
  std::set<uint64_t> sample_ids;
  // Samples and node allocations are two views of the same data, so size times count must give
  // equal totals.
  for (const auto& sample : profile->GetSamples()) {
    EXPECT_EQ(ids.count(sample.node_id), 1u) << sample.node_id;
    EXPECT_TRUE(sample_ids.insert(sample.sample_id).second);
    sample_total += sample.size * sample.count;
  }
  EXPECT_EQ(sample_total, self_total);
}

TEST_F(SamplingHeapProfilerTest, SparseSamplesAreScaledBackByTheRate) {
  // One object in 32 is sampled; the count comes back near the real one.
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(
      v8::HeapProfiler::kSampledObjectBytes * 32, 16));
  RunNamed(
      "globalThis.kept = [];\n"
      "function many() { for (let i = 0; i < 40000; i++) kept.push({ a: i }); }\n"
      "many();\n");
  auto profile = Take();
  profiler()->StopSamplingHeapProfiler();
  ASSERT_NE(profile, nullptr);
  // The counts are already scaled up from the samples. If 1250 samples vary at random, the spread
  // is about 35, or 3 percent, far inside the 25 percent allowed around 40000.
  uint64_t objects = 0;
  for (auto* node : Nodes(profile.get())) {
    if (NameOf(node) != "many") continue;
    for (const auto& allocation : node->allocations) objects += allocation.count;
  }
  // About 1250 samples: the estimate is well within a quarter.
  EXPECT_GT(objects, 30000u);
  EXPECT_LT(objects, 50000u);
}

TEST_F(SamplingHeapProfilerTest, StackDepthKeepsTheInnermostFrames) {
  // With a depth of 1 only the allocating function's frame is kept, so each node hangs directly
  // below the root and no caller appears.
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(1, 1));
  RunNamed(
      "globalThis.kept = [];\n"
      "function leaf() { for (let i = 0; i < 200; i++) kept.push({ i }); }\n"
      "function middle() { leaf(); }\n"
      "function top() { middle(); }\n"
      "top();\n");
  auto profile = Take();
  profiler()->StopSamplingHeapProfiler();
  ASSERT_NE(profile, nullptr);
  bool leaf = false;
  for (auto* child : profile->GetRootNode()->children) {
    EXPECT_TRUE(child->children.empty()) << NameOf(child);
    EXPECT_NE(NameOf(child), "middle");
    EXPECT_NE(NameOf(child), "top");
    // Guards against a loop that passes because the root has no children.
    if (NameOf(child) == "leaf") leaf = true;
  }
  EXPECT_TRUE(leaf);
}

TEST_F(SamplingHeapProfilerTest, StackDepthCountsScriptFramesOnly) {
  // The frames above the deepest "leaf" node, up to the root.
  auto leaf_depth = [this](v8::AllocationProfile* profile) {
    // Pairs each node with its distance from the root, which is 0 for the root itself; a leaf at
    // depth 4 therefore has four script frames, its own included. Without a leaf the result is 0.
    std::vector<std::pair<v8::AllocationProfile::Node*, size_t>> nodes{
        {profile->GetRootNode(), 0}};
    size_t deepest = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Copies the pair, since emplace_back below may move the vector's storage and a reference
      // into it would dangle.
      auto [node, depth] = nodes[i];
      if (NameOf(node) == "leaf") deepest = std::max(deepest, depth);
      for (auto* child : node->children) nodes.emplace_back(child, depth + 1);
    }
    return deepest;
  };
  struct Case {
    int depth;
    const char* script;
    size_t min_frames;
    size_t max_frames;
  };
  // In the first case the stack is leaf, d, c, b, a and the top level, and a depth of 4 keeps the
  // innermost four. In the second, down runs for n = 300 to 0, which is 301 frames; leaf makes 302
  // and the top-level code 303.
  const Case cases[] = {
      // The engine's own frames between callbacks leave the depth asked.
      {4,
       "globalThis.kept = [];\n"
       "function leaf() { for (let i = 0; i < 200; i++) kept.push({ i }); }\n"
       "function d() { [0].forEach(leaf); }\n"
       "function c() { [0].map(d); }\n"
       "function b() { [0].map(c); }\n"
       "function a() { [0].map(b); }\n"
       "a();\n",
       4, 4},
      // The largest depth: the whole stack.
      {INT32_MAX,
       "globalThis.kept = [];\n"
       "function leaf() { for (let i = 0; i < 20; i++) kept.push({ i }); }\n"
       "function down(n) { return n === 0 ? leaf() : down(n - 1); }\n"
       "down(300);\n",
       302, 303},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(1, c.depth));
    RunNamed(c.script);
    auto profile = Take();
    // Each pass has to stop its profile, or the start in the next pass would be refused.
    profiler()->StopSamplingHeapProfiler();
    ASSERT_NE(profile, nullptr);
    size_t depth = leaf_depth(profile.get());
    EXPECT_GE(depth, c.min_frames);
    EXPECT_LE(depth, c.max_frames);
  }
}

TEST_F(SamplingHeapProfilerTest, ContextsMadeWhileSamplingAreSampled) {
  ASSERT_TRUE(profiler()->StartSamplingHeapProfiler(1, 16));
  v8::Local<v8::Context> later = v8::Context::New(isolate());
  // Links the second context's global into the first, which keeps its `kept` array reachable from
  // there.
  context()->Global()->Set(context(), Str("laterGlobal"), later->Global()).Check();
  {
    // RunNamed compiles in the fixture's own context, so this script is compiled and run by hand
    // with the new context entered.
    v8::Context::Scope scope(later);
    v8::ScriptOrigin origin(Str("later.js"));
    v8::Local<v8::Script> script =
        v8::Script::Compile(later,
                            Str("globalThis.kept = [];\n"
                                "function inLater() { for (let i = 0; i < 300; i++) kept.push({ i }); }\n"
                                "inLater();\n"),
                            &origin)
            .ToLocalChecked();
    ASSERT_FALSE(script->Run(later).IsEmpty());
  }
  auto profile = Take();
  profiler()->StopSamplingHeapProfiler();
  ASSERT_NE(profile, nullptr);
  EXPECT_GT(BytesByName(profile.get())["inLater"], 0u);
}

}  // namespace
