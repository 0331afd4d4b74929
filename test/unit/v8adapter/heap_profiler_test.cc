// Heap snapshots over the engine's heap graph: chunking, progress and
// abandonment, names and edges, the embedder's natives, object ids and
// object queries.
#include <cstdlib>
#include <string>
#include <vector>

#include "adapter_fixture.h"

namespace {

// Takes heap snapshots of objects made by script and checks the serialized JSON, the progress
// reports, and the profiler's id and query calls. Tests that read the text go through
// SerializeSnapshot, which takes a snapshot, streams it into a Collector, deletes it and returns
// the joined chunks. Collector and Progress can also answer kAbort, which is how the tests stop
// the writer or the heap walk early. Native nodes stand for embedder objects added by a graph
// callback, and ChainHas decides which objects a query returns.
class HeapProfilerTest : public AdapterTest {
 protected:
  v8::HeapProfiler* profiler() { return isolate()->GetHeapProfiler(); }
  // True whenever the variable is set, whatever its value.
  static bool Stressed() { return std::getenv("VORN_ADAPTER_STRESS") != nullptr; }
};

// Collects what the writer hands over.
class Collector : public v8::OutputStream {
 public:
  // A negative abort_after accepts every chunk.
  explicit Collector(int chunk_size, int abort_after = -1)
      : chunk_size_(chunk_size), abort_after_(abort_after) {}
  int GetChunkSize() override { return chunk_size_; }
  void EndOfStream() override { ended++; }
  WriteResult WriteAsciiChunk(char* data, int size) override {
    sizes.push_back(size);
    text.append(data, size);
    // sizes already includes the current chunk. With abort_after 2, chunks one and two pass and
    // the third is stored but refused, since 3 > 2.
    if (abort_after_ >= 0 && static_cast<int>(sizes.size()) > abort_after_) return kAbort;
    return kContinue;
  }
  std::vector<int> sizes;
  std::string text;
  int ended = 0;

 private:
  int chunk_size_;
  int abort_after_;
};

// Returns an empty string when no snapshot could be taken. The text is the Collector's own copy,
// so it stays valid after the snapshot is deleted.
std::string SerializeSnapshot(v8::HeapProfiler* profiler, Collector* out) {
  const v8::HeapSnapshot* snapshot = profiler->TakeHeapSnapshot();
  if (snapshot == nullptr) return "";
  snapshot->Serialize(out);
  // The profiler hands out a const pointer while Delete is not const, hence the cast. A snapshot
  // stays with the profiler until it is deleted.
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();
  return out->text;
}

TEST_F(HeapProfilerTest, ChunksNeverExceed64KiBAndARefusedChunkStopsTheText) {
  Run("globalThis.big = []; for (let i = 0; i < 20000; i++) big.push({i, s: 'text' + i});");
  // [chunk size the stream asks for, the largest chunk expected]
  const std::pair<int, int> cases[] = {{1 << 20, 65536}, {65536, 65536}, {1000, 1000}, {0, 65536}};
  // Asking for 1048576 is capped at 65536, 1000 is honoured as it is, and 0 falls back to 65536.
  for (const auto& [asked, largest] : cases) {
    Collector out(asked);
    std::string text = SerializeSnapshot(profiler(), &out);
    // With a single chunk, the check that all but the last are full would test nothing.
    ASSERT_GT(out.sizes.size(), 1u) << asked;
    for (size_t i = 0; i < out.sizes.size(); i++) {
      EXPECT_LE(out.sizes[i], largest) << asked;
      // Every chunk but the last is full.
      if (i + 1 < out.sizes.size()) {
        EXPECT_EQ(out.sizes[i], largest) << asked;
      }
    }
    EXPECT_EQ(out.ended, 1);
    EXPECT_EQ(text.substr(0, 13), "{\"snapshot\":{");
    EXPECT_EQ(text.substr(text.size() - 3), "]}\n");
  }
  Collector refusing(4096, 2);
  SerializeSnapshot(profiler(), &refusing);
  EXPECT_EQ(refusing.sizes.size(), 3u);
  // The end of the stream is still signalled once after a refusal.
  EXPECT_EQ(refusing.ended, 1);
}

class Progress : public v8::ActivityControl {
 public:
  explicit Progress(uint32_t stop_at) : stop_at_(stop_at) {}
  ControlOption ReportProgressValue(uint32_t done, uint32_t total) override {
    reports.emplace_back(done, total);
    // With stop_at UINT32_MAX a real walk runs to its end; with 1 it stops at the first report
    // that counts at least one node.
    return done >= stop_at_ ? kAbort : kContinue;
  }
  std::vector<std::pair<uint32_t, uint32_t>> reports;

 private:
  uint32_t stop_at_;
};

TEST_F(HeapProfilerTest, ProgressIsReportedAndAnAbortGivesNoSnapshot) {
  Run("globalThis.many = []; for (let i = 0; i < 50000; i++) many.push({i});");
  Progress all(UINT32_MAX);
  const v8::HeapSnapshot* snapshot = profiler()->TakeHeapSnapshot(&all);
  ASSERT_NE(snapshot, nullptr);
  // Two reports are the least that give the ordering check a pair to compare.
  ASSERT_GE(all.reports.size(), 2u);
  for (size_t i = 0; i < all.reports.size(); i++) {
    EXPECT_LE(all.reports[i].first, all.reports[i].second);
    if (i > 0) {
      EXPECT_GE(all.reports[i].first, all.reports[i - 1].first);
    }
  }
  // The last report must show a finished walk, and its count must be the snapshot's own node
  // count.
  EXPECT_EQ(all.reports.back().first, all.reports.back().second);
  EXPECT_EQ(all.reports.back().first, static_cast<uint32_t>(snapshot->GetNodesCount()));
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();

  Progress early(1);
  EXPECT_EQ(profiler()->TakeHeapSnapshot(&early), nullptr);
  // A single report means that the first one already counted a node and that none followed the
  // abort.
  EXPECT_EQ(early.reports.size(), 1u);
}

TEST_F(HeapProfilerTest, ObjectsAreNamedByConstructorAndStringsEscaped) {
  Run("class ProfiledThing { constructor(t) { this.label = t; } }"
      "globalThis.things = [new ProfiledThing('quote\"back\\\\slash'),"
      "  new ProfiledThing('caf\\u00e9 \\u2603 \\n')];"
      "globalThis.plain = {p: 1}; globalThis.nullProto = Object.create(null);");
  Collector out(65536);
  std::string text = SerializeSnapshot(profiler(), &out);
  for (const char* expected : {"\"ProfiledThing\"", "\"label\"",
                               "\"quote\\\"back\\\\slash\"",
                               "\"caf\\u00e9 \\u2603 \\n\"", "\"(GC roots)\""}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  }
  // Pure ASCII, as the format's writers promise.
  for (char c : text) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80);
}

// The walk keeps its records packed (edge targets as differences, texts
// after their lengths): what comes out must still be the graph. A chain
// whose last link points back to its first gives an edge to a node found
// long before; long names take more than one length byte.
TEST_F(HeapProfilerTest, BackwardEdgesAndLongNamesComeOutWhole) {
  // The loop leaves n at the last of 5000 links, so back leads from there to the object the walk
  // met first.
  Run("globalThis.first = {tag: 'first of chain'}; let n = first;"
      "for (let i = 0; i < 5000; i++) n = n.next = {i};"
      "n.back = first;"
      "globalThis.longKey = {['k'.repeat(300) + '\"']: 's'.repeat(3000).toUpperCase()};");
  Collector out(65536);
  std::string text = SerializeSnapshot(profiler(), &out);
  ASSERT_FALSE(text.empty());
  v8::Local<v8::String> value =
      v8::String::NewFromUtf8(isolate(), text.data(), v8::NewStringType::kNormal,
                              static_cast<int>(text.size()))
          .ToLocalChecked();
  // Hands the text to script, so that the engine's own JSON.parse checks that it is well formed.
  ASSERT_TRUE(context()->Global()->Set(context(), Str("snapshotText"), value).FromJust());
  // A node takes 7 numbers, with its name at offset 1 and its edge count at offset 4; an edge
  // takes 3: type, name and target. Edges lie in node order, so starts is a running sum: nodes
  // with 2 and 3 edges give starts 0, 6 and 15. Targets are positions in the nodes array, so 21
  // means node 3. S.includes matches whole entries: the 300-letter key must be complete with its
  // quote, while the 3000-letter value must appear cut to 1024.
  v8::Local<v8::Value> result = Run(R"(
    (() => {
      const d = JSON.parse(snapshotText);
      const N = d.nodes, E = d.edges, S = d.strings;
      const starts = [];
      for (let i = 0, e = 0; i < N.length; i += 7) { starts.push(e); e += N[i + 4] * 3; }
      if (starts.length !== d.snapshot.node_count) return 'node count';
      const edgesOf = (node) => {
        const out = [];
        for (let e = starts[node]; e < starts[node] + N[node * 7 + 4] * 3; e += 3) {
          if (E[e + 2] % 7 !== 0 || E[e + 2] >= N.length) throw new Error('target ' + E[e + 2]);
          out.push({ type: E[e], name: E[e + 1], to: E[e + 2] / 7 });
        }
        return out;
      };
      const named = (node, text) => edgesOf(node).find((e) => e.type === 2 && S[e.name] === text);
      let backs = 0;
      for (let node = 0; node < starts.length; node++) {
        const back = named(node, 'back');
        if (!back) continue;
        backs++;
        if (back.to >= node) return 'back edge points forward';
        const tag = named(back.to, 'tag');
        if (!tag || S[N[tag.to * 7 + 1]] !== 'first of chain') return 'back edge lost its target';
        if (!named(back.to, 'next')) return 'first link lost its next';
      }
      if (backs !== 1) return 'back edges: ' + backs;
      if (!S.includes('k'.repeat(300) + '\"')) return 'long key';
      if (!S.includes('S'.repeat(1024))) return 'long text';
      return 'ok';
    })()
  )");
  // The script returns the name of the first check that failed, so a mismatch explains itself.
  EXPECT_EQ(ToStdString(result), "ok");
}

class Native : public v8::EmbedderGraph::Node {
 public:
  Native(const char* name, bool root) : name_(name), root_(root) {}
  const char* Name() override { return name_; }
  size_t SizeInBytes() override { return 4242; }
  bool IsRootNode() override { return root_; }
  // The prefix is joined to the name with a space, giving "Test / Holder" in the text.
  const char* NamePrefix() override { return "Test /"; }
  Node* WrapperNode() override { return wrapper; }
  // Filled in after AddNode, because the node for a script object can only be obtained from the
  // graph being built.
  Node* wrapper = nullptr;

 private:
  const char* name_;
  bool root_;
};

TEST_F(HeapProfilerTest, EmbedderNodesJoinTheGraph) {
  // Static because the callback is passed as a plain function pointer, and a lambda converts to
  // one only if it captures nothing.
  static v8::Global<v8::Value> wrapped;
  wrapped.Reset(isolate(), Run("globalThis.wrapperObject = {kind: 'wrapper'}"));
  auto build = [](v8::Isolate* isolate, v8::EmbedderGraph* graph, void*) {
    // The graph takes ownership of the node, so the raw pointer is for use during the build only.
    auto* root = static_cast<Native*>(graph->AddNode(std::make_unique<Native>("Holder", true)));
    auto* child = static_cast<Native*>(graph->AddNode(std::make_unique<Native>("Child", false)));
    child->wrapper = graph->V8Node(wrapped.Get(isolate));
    // Asking twice for the same object must give the same node, or the graph would hold
    // duplicates.
    EXPECT_EQ(graph->V8Node(wrapped.Get(isolate)), child->wrapper);
    // One edge is named and the next is not; both forms must be accepted between the same two
    // nodes.
    graph->AddEdge(root, child, "child");
    graph->AddEdge(root, child);
  };
  profiler()->AddBuildEmbedderGraphCallback(build, nullptr);
  Collector out(65536);
  std::string text = SerializeSnapshot(profiler(), &out);
  // Removal takes the same callback and data pair that was added.
  profiler()->RemoveBuildEmbedderGraphCallback(build, nullptr);
  // As a static, the handle would otherwise keep its object alive beyond this test.
  wrapped.Reset();
  EXPECT_NE(text.find("\"Test / Holder\""), std::string::npos);
  EXPECT_NE(text.find("\"Test / Child\""), std::string::npos);
  EXPECT_NE(text.find("\"(Vorn roots)\""), std::string::npos);
  EXPECT_NE(text.find("\"child\""), std::string::npos);
  EXPECT_NE(text.find("\"native\""), std::string::npos);
  // Without the callback, no natives.
  Collector again(65536);
  EXPECT_EQ(SerializeSnapshot(profiler(), &again).find("Test /"), std::string::npos);
}

TEST_F(HeapProfilerTest, IdsFindTheirObjects) {
  v8::Local<v8::Value> object = Run("globalThis.target = {found: true}; target");
  // A small integer has no heap object behind it, so it gets the id 0.
  EXPECT_EQ(profiler()->GetObjectId(v8::Number::New(isolate(), 1)), 0u);
  v8::SnapshotObjectId id = profiler()->GetObjectId(object);
  EXPECT_EQ(id % 2, 1u);
  // Asks for the id afresh instead of reusing id, which a compaction in between would have made
  // stale.
  v8::Local<v8::Value> found = profiler()->FindObjectById(profiler()->GetObjectId(object));
  ASSERT_FALSE(found.IsEmpty());
  EXPECT_TRUE(found->StrictEquals(object));
  // Object ids are odd, so an even one finds nothing.
  EXPECT_TRUE(profiler()->FindObjectById(2).IsEmpty());
  if (Stressed()) return;  // stress compacts: objects move and their ids change
  const v8::HeapSnapshot* snapshot = profiler()->TakeHeapSnapshot();
  EXPECT_GE(snapshot->GetMaxSnapshotJSObjectId(), id);
  const_cast<v8::HeapSnapshot*>(snapshot)->Delete();
  EXPECT_EQ(profiler()->GetObjectId(object), id);
}

// Accepts objects that have proto somewhere on their prototype chain. It holds a Local, so it must
// not outlive the handle scope it was made in.
class ChainHas : public v8::QueryObjectPredicate {
 public:
  ChainHas(v8::Isolate* isolate, v8::Local<v8::Object> proto) : isolate_(isolate), proto_(proto) {}
  bool Filter(v8::Local<v8::Object> object) override {
    // Remembers across calls whether a proxy was ever offered, even if the object is then
    // rejected.
    seen_proxy = seen_proxy || object->IsProxy();
    // The walk begins at the object's prototype, so proto itself does not match, and it ends at
    // the null that closes the chain.
    v8::Local<v8::Value> p = object->GetPrototypeV2();
    while (p->IsObject()) {
      if (p == proto_) return true;
      p = p.As<v8::Object>()->GetPrototypeV2();
    }
    return false;
  }
  bool seen_proxy = false;

 private:
  v8::Isolate* isolate_;
  v8::Local<v8::Object> proto_;
};

TEST_F(HeapProfilerTest, QueriesSeeOneContextAndNoProxies) {
  v8::Local<v8::Object> proto =
      Run("class Q {}; globalThis.qs = [new Q(), new Q(), Object.create(new Q())];"
          "globalThis.px = new Proxy(new Q(), {getPrototypeOf() { throw 1; }}); Q.prototype")
          .As<v8::Object>();
  v8::Local<v8::Context> other = v8::Context::New(isolate());
  v8::Local<v8::Object> other_global = other->Global();
  other_global->Set(other, Str("Q"), proto).Check();
  // In this context Q names the prototype object itself, so both objects inherit from proto and
  // would raise the count to 7 if the query crossed contexts.
  Run("globalThis.theirs = [Object.create(Q), Object.create(Q)]", other);
  ChainHas predicate(isolate(), proto);
  std::vector<v8::Global<v8::Object>> found;
  // The matches are the two plain instances, the created object, the new Q() that is its
  // prototype, and the proxy's target, which makes 5.
  profiler()->QueryObjects(context(), &predicate, &found);
  // Three in qs plus the one behind the proxy; the proxy itself never.
  EXPECT_EQ(found.size(), 5u);
  EXPECT_FALSE(predicate.seen_proxy);
}

}  // namespace
