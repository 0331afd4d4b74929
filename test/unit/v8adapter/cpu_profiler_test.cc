// The sampling CPU profiler: what it records, and its ids and limits.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <time.h>

#include "adapter_fixture.h"
#include "v8-profiler.h"

namespace {

class CpuProfilerTest : public AdapterTest {
 protected:
  // Leaf samples per function name.
  static std::map<std::string, int> SamplesByName(const v8::CpuProfile* profile) {
    std::map<std::string, int> out;
    for (int i = 0; i < profile->GetSamplesCount(); ++i) ++out[profile->GetSample(i)->GetFunctionNameStr()];
    return out;
  }

  static void CollectNodes(const v8::CpuProfileNode* node, std::set<const v8::CpuProfileNode*>* out) {
    out->insert(node);
    for (int i = 0; i < node->GetChildrenCount(); ++i) {
      EXPECT_EQ(node->GetChild(i)->GetParent(), node);
      CollectNodes(node->GetChild(i), out);
    }
  }
};

TEST_F(CpuProfilerTest, ABusyFunctionOwnsMostSamplesAndTheTreeHoldsTogether) {
  Run("function busy(ms) { const end = Date.now() + ms; let x = 0;"
      "  while (Date.now() < end) x += Math.sqrt(x + 1); return x; }"
      "function outer(ms) { return busy(ms); }");
  v8::CpuProfiler* profiler = v8::CpuProfiler::New(isolate());
  // A loaded machine deschedules the thread now and then: those ticks are
  // idle. The busy stretch is wall time, so it is profiled again, twice as
  // long, until the thread ran for enough samples.
  v8::CpuProfile* profile = nullptr;
  int samples = 0;
  int running = 0;
  std::map<std::string, int> by_name;
  for (int ms = 300; ms <= 300 * 64; ms *= 2) {
    if (profile != nullptr) profile->Delete();
    v8::CpuProfilingResult started = profiler->Start(v8::CpuProfilingOptions(v8::kLeafNodeLineNumbers, v8::CpuProfilingOptions::kNoSampleLimit, 1000));
    ASSERT_EQ(started.status, v8::CpuProfilingStatus::kStarted);
    Run(("outer(" + std::to_string(ms) + ")").c_str());
    profile = profiler->Stop(started.id);
    ASSERT_NE(profile, nullptr);
    samples = profile->GetSamplesCount();
    by_name = SamplesByName(profile);
    running = samples - by_name["(idle)"];
    if (running > 10) break;
  }
  // Of the samples that ran, busy has most.
  EXPECT_GT(running, 10);
  EXPECT_GT(by_name["busy"] * 10, running * 7) << "busy has " << by_name["busy"] << " of " << running;

  // Every sample is a node of the tree, hit counts add up to the samples,
  // and times rise within the profile's span.
  std::set<const v8::CpuProfileNode*> nodes;
  const v8::CpuProfileNode* root = profile->GetTopDownRoot();
  EXPECT_STREQ(root->GetFunctionNameStr(), "(root)");
  CollectNodes(root, &nodes);
  unsigned hits = 0;
  std::set<unsigned> ids;
  for (const v8::CpuProfileNode* node : nodes) {
    hits += node->GetHitCount();
    EXPECT_TRUE(ids.insert(node->GetNodeId()).second);
  }
  EXPECT_EQ(hits, static_cast<unsigned>(samples));
  int64_t last = profile->GetStartTime();
  for (int i = 0; i < samples; ++i) {
    EXPECT_EQ(nodes.count(profile->GetSample(i)), 1u);
    EXPECT_GE(profile->GetSampleTimestamp(i), last);
    last = profile->GetSampleTimestamp(i);
  }
  EXPECT_LE(last, profile->GetEndTime());

  // busy sits under outer, with its script and a 1-based position.
  const v8::CpuProfileNode* busy = nullptr;
  for (const v8::CpuProfileNode* node : nodes) {
    if (std::string(node->GetFunctionNameStr()) == "busy") busy = node;
  }
  ASSERT_NE(busy, nullptr);
  EXPECT_STREQ(busy->GetParent()->GetFunctionNameStr(), "outer");
  EXPECT_GT(busy->GetScriptId(), 0);
  EXPECT_GE(busy->GetLineNumber(), 1);
  EXPECT_GE(busy->GetColumnNumber(), 1);
  profile->Delete();
  profiler->Dispose();
}

// One node per function on each call path, placed at the function's start
// (1-based line, and the column after its parameter list's "(" counted
// from 1), with the lines its samples fell on: two methods of one name are
// two nodes, a function sampled at several places is one.
TEST_F(CpuProfilerTest, EachFunctionIsOneNodeAtItsStartWithItsLineTicks) {
  Run("function spin(ms) {\n"                                  // line 1
      "  const end = Date.now() + ms;\n"
      "  let x = 0;\n"
      "  while (Date.now() < end) { x += Math.sqrt(x + 1); }\n"
      "  for (let i = 0; i < 1e5; i++) x += i;\n"
      "  return x;\n"
      "}\n"
      "var a = { run(ms) { return spin(ms); } };\n"           // line 8
      "var b = { run(ms) { return spin(ms); } };\n");         // line 9
  v8::CpuProfiler* profiler = v8::CpuProfiler::New(isolate());
  v8::CpuProfile* profile = nullptr;
  std::vector<const v8::CpuProfileNode*> runs;
  for (int ms = 100; ms <= 100 * 64; ms *= 2) {
    if (profile != nullptr) profile->Delete();
    v8::CpuProfilingResult started = profiler->Start(
        v8::CpuProfilingOptions(v8::kLeafNodeLineNumbers, v8::CpuProfilingOptions::kNoSampleLimit, 500));
    ASSERT_EQ(started.status, v8::CpuProfilingStatus::kStarted);
    Run(("a.run(" + std::to_string(ms) + "); b.run(" + std::to_string(ms) + ");").c_str());
    profile = profiler->Stop(started.id);
    ASSERT_NE(profile, nullptr);
    std::set<const v8::CpuProfileNode*> nodes;
    CollectNodes(profile->GetTopDownRoot(), &nodes);
    runs.clear();
    for (const v8::CpuProfileNode* node : nodes) {
      if (std::string(node->GetFunctionNameStr()) == "run" && node->GetChildrenCount() == 1) runs.push_back(node);
    }
    if (runs.size() == 2) break;
  }
  ASSERT_EQ(runs.size(), 2u) << "both methods sampled in spin";
  std::set<std::pair<int, int>> starts;
  for (const v8::CpuProfileNode* run : runs) {
    starts.insert({run->GetLineNumber(), run->GetColumnNumber()});
    const v8::CpuProfileNode* spin = run->GetChild(0);
    EXPECT_STREQ(spin->GetFunctionNameStr(), "spin");
    EXPECT_EQ(spin->GetLineNumber(), 1);
    EXPECT_EQ(spin->GetColumnNumber(), 14);
  }
  EXPECT_EQ(starts, (std::set<std::pair<int, int>>{{8, 14}, {9, 14}}));

  std::set<const v8::CpuProfileNode*> nodes;
  CollectNodes(profile->GetTopDownRoot(), &nodes);
  unsigned in_spin = 0;
  for (const v8::CpuProfileNode* node : nodes) {
    // Siblings are different functions.
    std::set<std::tuple<int, int, int, std::string>> seen;
    for (int i = 0; i < node->GetChildrenCount(); ++i) {
      const v8::CpuProfileNode* child = node->GetChild(i);
      EXPECT_TRUE(seen.insert({child->GetScriptId(), child->GetLineNumber(), child->GetColumnNumber(),
                               child->GetFunctionNameStr()}).second);
    }
    std::vector<v8::CpuProfileNode::LineTick> ticks(node->GetHitLineCount());
    if (!ticks.empty()) {
      EXPECT_FALSE(node->GetLineTicks(ticks.data(), ticks.size() - 1));
      ASSERT_TRUE(node->GetLineTicks(ticks.data(), ticks.size()));
    }
    unsigned sum = 0;
    int last = 0;
    for (const v8::CpuProfileNode::LineTick& tick : ticks) {
      EXPECT_GT(tick.line, last);
      last = tick.line;
      sum += tick.hit_count;
      if (std::string(node->GetFunctionNameStr()) == "spin") {
        EXPECT_GE(tick.line, 1);
        EXPECT_LE(tick.line, 7);
      }
    }
    // "(program)" and the like have no lines.
    EXPECT_EQ(sum, node->GetScriptId() > 0 ? node->GetHitCount() : 0u);
    if (std::string(node->GetFunctionNameStr()) == "spin") in_spin += sum;
  }
  EXPECT_GT(in_spin, 0u);
  profile->Delete();
  profiler->Dispose();
}

// Time away from script: native work on the thread is "(program)"; a
// thread that gets no CPU (here: sleeping) is "(idle)", one sample per fifty
// intervals at most.
TEST_F(CpuProfilerTest, TimeOutsideScriptIsProgramOrIdle) {
  v8::CpuProfiler* profiler = v8::CpuProfiler::New(isolate());
  profiler->SetSamplingInterval(500);
  struct Case {
    const char* what;
    void (*work)();
    const char* node;
    int at_least;
    int at_most;
  };
  const Case cases[] = {
      // 100 ms of the thread's own CPU time, however loaded the machine.
      {"spinning", [] {
         auto cpu_ms = [] {
           timespec ts{};
           clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
           return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
         };
         double end = cpu_ms() + 100;
         while (cpu_ms() < end) {
         }
       }, "(program)", 10, 100000},
      {"sleeping", [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); },
       "(idle)", 3, 12},
  };
  for (const Case& c : cases) {
    v8::CpuProfilingResult started = profiler->Start();
    c.work();
    v8::CpuProfile* profile = profiler->Stop(started.id);
    ASSERT_NE(profile, nullptr);
    std::map<std::string, int> by_name = SamplesByName(profile);
    int samples = profile->GetSamplesCount();
    EXPECT_GE(by_name[c.node], c.at_least) << c.what;
    EXPECT_LE(samples, c.at_most) << c.what;
    // Mostly the expected node: on a loaded machine a spinning thread may
    // get too little CPU in some ticks and be taken for idle.
    EXPECT_GT(by_name[c.node] * 2, samples) << c.what;
    EXPECT_EQ(by_name.size(), by_name.count("(program)") + by_name.count("(idle)")) << c.what;
    profile->Delete();
  }
  // A pending interrupt of the stopped sampler finds nothing to record.
  Run("for (let i = 0; i < 1e5; i++);");
  profiler->Dispose();
}

// Sampling never changes what a program does. A match the engine has to
// restart when interrupted fails after a few restarts, so samples must not
// cut it short: neither one long match, nor short ones while each capture
// (of a deep stack) outlasts the interval; nor may a capture fail the
// program near the stack limit.
TEST_F(CpuProfilerTest, ProgramsRunAsTheyDoWithoutTheProfiler) {
  Run("function matches(n) { let c = 0;"
      "  for (let i = 0; i < n; i++) if (/\\/$/.test('abc/' + i)) c++; return c; }"
      "var reached = 0;"
      "function down(n, target) { reached = n;"
      "  return n >= target ? matches(20000) : down(n + 1, target) + 0; }"
      // How deep recursion gets varies from run to run with the code's
      // tier: a descent that fails before its target met the stack's own
      // limit and tries less deep; a failure at the target is the fault.
      "function nearLimit() {"
      "  try { down(0, 1e9); } catch (e) {}"
      "  let target = Math.floor(reached * 0.9);"
      "  for (;;) {"
      "    try { return down(0, target); } catch (e) {"
      "      if (reached >= target) throw e;"
      "      target = Math.floor(reached * 0.9); } } }");
  struct Case {
    const char* what;
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"long match", "/^(a+)+$/.test('a'.repeat(19) + 'b')", "false"},
      {"matches 1,000 frames deep", "down(0, 1000)", "0"},
      {"matches near the stack limit", "nearLimit()", "0"},
  };
  v8::CpuProfiler* profiler = v8::CpuProfiler::New(isolate());
  v8::CpuProfilingResult started = profiler->Start(
      v8::CpuProfilingOptions(v8::kLeafNodeLineNumbers, v8::CpuProfilingOptions::kNoSampleLimit, 100));
  for (const Case& c : cases) EXPECT_EQ(RunString(c.source), c.result) << c.what;
  v8::CpuProfile* profile = profiler->Stop(started.id);
  ASSERT_NE(profile, nullptr);
  EXPECT_GT(profile->GetSamplesCount(), 0);
  profile->Delete();
  profiler->Dispose();
}

TEST_F(CpuProfilerTest, IdsLimitsAndSampleCap) {
  v8::CpuProfiler* profiler = v8::CpuProfiler::New(isolate());
  std::set<v8::ProfilerId> ids;
  for (int i = 0; i < v8::CpuProfiler::kMaxProfiles; ++i) {
    v8::CpuProfilingResult result = profiler->Start(v8::CpuProfilingOptions(v8::kLeafNodeLineNumbers, 3, 200));
    ASSERT_EQ(result.status, v8::CpuProfilingStatus::kStarted);
    EXPECT_TRUE(ids.insert(result.id).second);
  }
  EXPECT_EQ(profiler->Start().status, v8::CpuProfilingStatus::kErrorTooManyProfilers);
  EXPECT_EQ(profiler->Stop(999999), nullptr);
  // Script keeps the thread answering every tick. Every profile records
  // each tick from its start, so the last one started has no more samples
  // than the first: stopping the later ones one by one shows when the cap
  // is reached, however late a loaded machine runs the sampler.
  std::vector<v8::ProfilerId> later(std::next(ids.begin()), ids.end());
  for (;;) {
    Run("{ const end = Date.now() + 20; while (Date.now() < end); }");
    ASSERT_FALSE(later.empty()) << "no profile reached its 3 samples";
    v8::CpuProfile* probe = profiler->Stop(later.back());
    later.pop_back();
    ASSERT_NE(probe, nullptr);
    int count = probe->GetSamplesCount();
    probe->Delete();
    ASSERT_LE(count, 3);
    if (count == 3) break;
  }
  v8::ProfilerId first = *ids.begin();
  v8::CpuProfile* profile = profiler->Stop(first);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->GetSamplesCount(), 3);
  profile->Delete();
  // Stopped once: a second stop finds nothing.
  EXPECT_EQ(profiler->Stop(first), nullptr);
  // Room again for one.
  EXPECT_EQ(profiler->Start().status, v8::CpuProfilingStatus::kStarted);
  // The rest are freed with the profiler.
  profiler->Dispose();
}

}  // namespace
