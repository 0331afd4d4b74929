// Collector-owned wrappers in the embedder graph (merged into their script
// object's node) and their weak list: cleanup, purge and destruction.
#include <string>
#include <vector>

#include "env_fixture.h"
#include "memory_tracker_wrappers.h"

namespace {

using vorn::CppgcMixin;
using vorn::CppgcWrapperList;
using vorn::EmbedderGraph;
using vorn::MemoryRetainer;
using vorn::MemoryTracker;

// An ordinary native object with children.
class Plain : public MemoryRetainer {
 public:
  explicit Plain(const char* name) : name_(name) {}
  void MemoryInfo(MemoryTracker* tracker) const override {
    // Children are borrowed pointers, so they must outlive the walk. The same child may stand
    // under several edge names, and each entry is tracked again.
    for (const auto& [edge, child] : children)
      tracker->TrackField(edge.c_str(), child);
  }
  const char* MemoryInfoName() const override { return name_; }
  SET_SELF_SIZE(Plain)

  std::vector<std::pair<std::string, const MemoryRetainer*>> children;

 private:
  // Holds the pointer and not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
};

// A wrapper that counts what happens to it. The live count is shared by all instances and shows
// when native memory is released, while the walk and cleanup counts belong to one object and show
// that a step ran once and not twice.
class TestWrapper : public CppgcMixin {
 public:
  TestWrapper() { live++; }
  ~TestWrapper() override { live--; }

  void Clean(vorn::Realm* realm) override { cleaned++; }
  void MemoryInfo(MemoryTracker* tracker) const override {
    walked++;
    // A child with no object behind it. In the graph, the start of its incoming edge shows which
    // node the tracker took as the wrapper's parent.
    tracker->TrackFieldWithSize("payload", 64, "Payload");
  }
  SET_MEMORY_INFO_NAME(TestWrapper)
  SET_SELF_SIZE(TestWrapper)
  EmbedderGraph::Detachedness GetDetachedness() const override {
    // A fixed answer that the record test can recognise when it asks the tracker's record.
    return EmbedderGraph::Detachedness::kDetached;
  }

  static inline int live = 0;
  // Mutable because the walk reaches the wrapper through a const method.
  mutable int walked = 0;
  int cleaned = 0;
};

// Fixture for wrappers whose lifetime each test controls. NewWrapper ties a native wrapper to a
// script object, kept_ decides whether that object stays reachable, and Collect lets the
// unreachable ones go. Lists local to a test end before TearDown, which then checks that no
// wrapper is left from either path.
class WrapperAccountingTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    // The count is static and outlives the fixture, so a test that left wrappers behind would
    // otherwise spoil the next one.
    TestWrapper::live = 0;
    v8::Local<v8::ObjectTemplate> templ = v8::ObjectTemplate::New(isolate());
    // Wrap stores its pointers in internal fields, which an object has only if its template
    // reserves them.
    templ->SetInternalFieldCount(CppgcMixin::kInternalFieldCount);
    template_.Reset(isolate(), templ);
  }
  void TearDown() override {
    template_.Reset();
    // The strong handles must go before the collection, or the kept objects would still be
    // reachable and their wrappers would still count as live. The collection in turn needs the
    // isolate, so it precedes the base TearDown.
    kept_.clear();
    Collect();
    EXPECT_EQ(0, TestWrapper::live);
    EnvironmentTest::TearDown();
  }

  // A wrapped wrapper whose script object lives while `keep` says so.
  TestWrapper* NewWrapper(CppgcWrapperList* list, bool keep = true) {
    // Ends the local handle on return. Without this scope, a caller's outer scope would keep the
    // object alive even when keep is false.
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> object = template_.Get(isolate())
                                       ->NewInstance(context())
                                       .ToLocalChecked();
    // No delete pairs with this: the wrapper goes when its script object is collected or when its
    // list ends, whichever comes first.
    auto* wrapper = new TestWrapper();
    wrapper->Wrap(realm(), list, object);
    if (keep) kept_.emplace_back(isolate(), object);
    return wrapper;
  }

  // Asks V8 for a full collection right away, so the tests can check its effects on the next line.
  void Collect() { isolate()->LowMemoryNotification(); }

  bool InGraph(const EmbedderGraph& graph, const char* name) {
    for (const auto& node : graph.nodes())
      if (std::string(node->Name()) == name) return true;
    return false;
  }
  // Renders each outgoing edge as "name->target", for example "payload->Payload". An edge without
  // a name gives an empty left side, which avoids building a string from null.
  std::vector<std::string> EdgesFrom(const EmbedderGraph& graph,
                                     EmbedderGraph::Node* from) {
    std::vector<std::string> names;
    for (const auto& edge : graph.edges()) {
      if (edge.from == from)
        names.push_back(std::string(edge.name ? edge.name : "") + "->" +
                        edge.to->Name());
    }
    return names;
  }

  v8::Global<v8::ObjectTemplate> template_;
  std::vector<v8::Global<v8::Object>> kept_;
};

TEST_F(WrapperAccountingTest, WrapMarksTheFieldsAndListsNewestFirst) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  CppgcWrapperList list;
  TestWrapper* first = NewWrapper(&list);
  TestWrapper* second = NewWrapper(&list);
  v8::Local<v8::Object> object = second->object();
  // Field 1 holds the wrapper itself and field 0 the isolate's id pointer that marks the object as
  // a wrapper's.
  EXPECT_EQ(second, object->GetAlignedPointerFromInternalField(1));
  EXPECT_EQ(realm()->isolate_data()->cppgc_wrapper_id_ptr(),
            object->GetAlignedPointerFromInternalField(0));
  EXPECT_EQ(realm(), first->realm());
  std::vector<CppgcMixin*> order;
  list.ForEachWrapper([&](CppgcMixin* w) { order.push_back(w); });
  EXPECT_EQ((std::vector<CppgcMixin*>{second, first}), order);
}

TEST_F(WrapperAccountingTest, TrackedTwiceIsOneRecordWalkedOnce) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  CppgcWrapperList list;
  TestWrapper* wrapper = NewWrapper(&list);
  Plain root("Root");
  // Two edges to one wrapper: the second must add an edge without walking the wrapper again.
  root.children = {{"first", wrapper}, {"second", wrapper}};

  EmbedderGraph graph;
  MemoryTracker tracker(isolate(), &graph);
  tracker.Track(&root);
  EXPECT_EQ(1, wrapper->walked);
  // Both edges end at the script object's node; the wrapper has no node of
  // its own, and its children hang off the script object.
  EmbedderGraph::Node* script =
      graph.V8Node(isolate(), wrapper->object());
  // The root is the first object tracked, so its node comes first in the graph.
  EmbedderGraph::Node* root_node = graph.nodes()[0].get();
  ASSERT_STREQ("Root", root_node->Name());
  EXPECT_EQ((std::vector<std::string>{"first-><script object>",
                                      "second-><script object>"}),
            EdgesFrom(graph, root_node));
  // The edge texts compare names, which any script object would match; this compares the node
  // itself.
  for (const auto& edge : graph.edges()) {
    if (edge.from == root_node) {
      EXPECT_EQ(script, edge.to);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"payload->Payload"}),
            EdgesFrom(graph, script));
  EXPECT_FALSE(InGraph(graph, "TestWrapper"));
}

TEST_F(WrapperAccountingTest, RecordHasNoSizeAndItsOwnDetachedness) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  CppgcWrapperList list;
  TestWrapper* wrapper = NewWrapper(&list);
  EmbedderGraph graph;
  MemoryTracker tracker(isolate(), &graph);
  vorn::MemoryRetainerNode* record = tracker.AddNode(wrapper, "edge");
  // A second request with another edge name returns the same record.
  EXPECT_EQ(record, tracker.AddNode(wrapper, "again"));
  EXPECT_EQ(0u, record->SizeInBytes());
  EXPECT_STREQ("TestWrapper", record->Name());
  EXPECT_EQ(EmbedderGraph::Detachedness::kDetached,
            record->GetDetachedness());
  EXPECT_EQ(graph.V8Node(isolate(), wrapper->object()),
            record->JSWrapperNode());
  EXPECT_FALSE(InGraph(graph, "TestWrapper"));
  // Nothing was being walked: no edge at all.
  EXPECT_TRUE(graph.edges().empty());
}

TEST_F(WrapperAccountingTest, ListIsWalkedWithoutEdgesToTheWrappers) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  CppgcWrapperList list;
  TestWrapper* a = NewWrapper(&list);
  TestWrapper* b = NewWrapper(&list);
  Plain realm_like("Realm");
  realm_like.children = {{"cppgc_wrapper_list", &list}};
  EmbedderGraph graph;
  MemoryTracker tracker(isolate(), &graph);
  tracker.Track(&realm_like);
  EXPECT_EQ(1, a->walked);
  EXPECT_EQ(1, b->walked);
  EmbedderGraph::Node* list_node = nullptr;
  for (const auto& node : graph.nodes())
    if (std::string(node->Name()) == "CppgcWrapperList") list_node = node.get();
  ASSERT_NE(nullptr, list_node);
  EXPECT_EQ(sizeof(CppgcWrapperList), list_node->SizeInBytes());
  EXPECT_EQ((std::vector<std::string>{"cppgc_wrapper_list->CppgcWrapperList"}),
            EdgesFrom(graph, graph.nodes()[0].get()));
  // The list walks its wrappers, yet no edge leaves its node. Each wrapper's children still hang
  // off its own script object, as the next check shows for one of them.
  EXPECT_TRUE(EdgesFrom(graph, list_node).empty());
  EXPECT_EQ((std::vector<std::string>{"payload->Payload"}),
            EdgesFrom(graph, graph.V8Node(isolate(), a->object())));
}

TEST_F(WrapperAccountingTest, WrapperWithoutScriptObjectGivesNoEdges) {
  // On the stack, which works because it belongs to no list and no script object that would
  // release it.
  TestWrapper unwrapped;  // never wrapped: no script object
  Plain root("Root");
  root.children = {{"child", &unwrapped}};
  EmbedderGraph graph;
  MemoryTracker tracker(isolate(), &graph);
  tracker.Track(&root);
  EXPECT_EQ(1, unwrapped.walked);
  // Its payload is a node, but nothing points at it.
  EXPECT_TRUE(InGraph(graph, "Payload"));
  // Both the root's edge to the wrapper and the wrapper's edge to its payload lack a script node
  // to attach to.
  EXPECT_TRUE(graph.edges().empty());
}

TEST_F(WrapperAccountingTest, CleanupCleansEachLiveWrapperOnce) {
  CppgcWrapperList list;
  TestWrapper* kept = NewWrapper(&list);
  NewWrapper(&list, false);  // collected before the cleanup
  Collect();
  ASSERT_EQ(1, TestWrapper::live);
  // The collected wrapper was still attached to its realm, so its emptied entry asks for a purge.
  EXPECT_TRUE(list.purge_needed());

  list.Cleanup();
  // The first cleanup detached the wrapper from its realm, so the second passes it by and the
  // count stays at one.
  list.Cleanup();
  EXPECT_EQ(1, kept->cleaned);
  EXPECT_EQ(nullptr, kept->realm());
}

TEST_F(WrapperAccountingTest, PurgeFreesExactlyTheCollectedEntries) {
  CppgcWrapperList list;
  // The callback receives the list's address, so it must be removed before the list goes out of
  // scope; a later collection, such as the one in TearDown, would otherwise use a dead list.
  isolate()->AddGCEpilogueCallback(CppgcWrapperList::PurgeOnGC, &list);
  TestWrapper* a = NewWrapper(&list);
  NewWrapper(&list, false);
  TestWrapper* c = NewWrapper(&list);
  NewWrapper(&list, false);

  list.PurgeEmpty();  // all alive: nothing changes
  EXPECT_EQ(4u, list.entry_count());

  Collect();
  EXPECT_EQ(2, TestWrapper::live);
  // The collection's epilogue, or at the latest the next one, purged.
  if (list.purge_needed()) Collect();
  EXPECT_FALSE(list.purge_needed());
  EXPECT_EQ(2u, list.entry_count());
  std::vector<CppgcMixin*> left;
  list.ForEachWrapper([&](CppgcMixin* w) { left.push_back(w); });
  // Of four entries, newest first, the first and third are dropped; the survivors keep their
  // order.
  EXPECT_EQ((std::vector<CppgcMixin*>{c, a}), left);
  isolate()->RemoveGCEpilogueCallback(CppgcWrapperList::PurgeOnGC, &list);
}

TEST_F(WrapperAccountingTest, DetachedWrappersNeverAskForAPurge) {
  CppgcWrapperList list;
  NewWrapper(&list, false);
  NewWrapper(&list, false);
  // Cleanup comes before the collection here, the reverse of the cleanup test above, so the
  // wrappers have no realm left when they die.
  list.Cleanup();
  Collect();
  EXPECT_EQ(0, TestWrapper::live);
  EXPECT_FALSE(list.purge_needed());
  // Their emptied entries stay until a purge or the list's end.
  EXPECT_EQ(2u, list.entry_count());
  size_t visited = 0;
  // Emptied entries are skipped: two entries are counted but none is visited.
  list.ForEachWrapper([&](CppgcMixin*) { visited++; });
  EXPECT_EQ(0u, visited);
}

TEST_F(WrapperAccountingTest, ListReleasesTheWrappersStillAliveAtItsEnd) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  // Declared outside the block so that the script object can be examined after the list has ended.
  v8::Local<v8::Object> object;
  {
    CppgcWrapperList list;
    object = NewWrapper(&list)->object();
    NewWrapper(&list, false);
  }
  // The engine frees no native memory at shutdown, so the list did; the
  // script object survives, holding no wrapper.
  EXPECT_EQ(0, TestWrapper::live);
  EXPECT_EQ(nullptr, CppgcMixin::Unwrap<TestWrapper>(object));
  kept_.clear();
  Collect();  // nothing is freed twice
  EXPECT_EQ(0, TestWrapper::live);
}

TEST_F(WrapperAccountingTest, UnwrapFindsTheWrapperOnlyWhereOneCanBe) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  TestWrapper* wrapper = NewWrapper(realm()->cppgc_wrapper_list());
  EXPECT_EQ(wrapper, CppgcMixin::Unwrap<TestWrapper>(wrapper->object()));
  // A plain object without the wrapper's fields, a value that is no object, and an empty handle
  // each give null and do not crash.
  EXPECT_EQ(nullptr, CppgcMixin::Unwrap<TestWrapper>(v8::Object::New(isolate())));
  EXPECT_EQ(nullptr, CppgcMixin::Unwrap<TestWrapper>(v8::Number::New(isolate(), 1)));
  EXPECT_EQ(nullptr, CppgcMixin::Unwrap<TestWrapper>(v8::Local<v8::Value>()));
}

// The realm's own list: wrapping lists there, its GC epilogue purges it,
// its cleanup detaches, its memory info reports it.
TEST_F(WrapperAccountingTest, RealmListsAndPurgesItsWrappers) {
  CppgcWrapperList* list = realm()->cppgc_wrapper_list();
  // The realm may already list wrappers of its own, so the checks below compare against this
  // count.
  size_t before = list->entry_count();
  TestWrapper* kept;
  {
    v8::HandleScope scope(isolate());
    v8::Local<v8::Object> object = template_.Get(isolate())
                                       ->NewInstance(context())
                                       .ToLocalChecked();
    kept = new TestWrapper();
    // This form takes no list and uses the realm's own, which the count of three new entries
    // confirms.
    kept->Wrap(realm(), object);
    kept_.emplace_back(isolate(), object);
  }
  NewWrapper(list, false);
  NewWrapper(list, false);
  EXPECT_EQ(before + 3, list->entry_count());
  EXPECT_EQ(realm(), kept->realm());

  Collect();
  EXPECT_EQ(1, TestWrapper::live);
  // The epilogue of this collection, or at the latest of the next, purged.
  if (realm()->should_purge_cppgc_wrappers()) Collect();
  EXPECT_FALSE(realm()->should_purge_cppgc_wrappers());
  // Three entries were added and two of their objects were collected, so one remains.
  EXPECT_EQ(before + 1, list->entry_count());

  realm()->RunCleanup();
  EXPECT_EQ(1, kept->cleaned);
  EXPECT_EQ(nullptr, kept->realm());
}

TEST_F(WrapperAccountingTest, RealmReportsItsListUnderItsEdge) {
  v8::HandleScope scope(isolate());  // no handle outlives the test
  TestWrapper* wrapper = NewWrapper(realm()->cppgc_wrapper_list());
  EmbedderGraph graph;
  MemoryTracker tracker(isolate(), &graph);
  tracker.Track(realm());
  EmbedderGraph::Node* realm_node = nullptr;
  EmbedderGraph::Node* list_node = nullptr;
  // Tracking a realm brings in many other nodes, so both are looked up by name and not by
  // position.
  for (const auto& node : graph.nodes()) {
    std::string name = node->Name();
    if (name == "PrincipalRealm") realm_node = node.get();
    if (name == "CppgcWrapperList") list_node = node.get();
  }
  ASSERT_NE(nullptr, realm_node);
  ASSERT_NE(nullptr, list_node);
  bool has_edge = false;
  for (const auto& edge : graph.edges()) {
    if (edge.from == realm_node && edge.to == list_node)
      has_edge = edge.name != nullptr &&
                 std::string(edge.name) == "cppgc_wrapper_list";
  }
  EXPECT_TRUE(has_edge);
  // Reached through the realm's list, the wrapper is walked exactly once.
  EXPECT_EQ(1, wrapper->walked);
}

}  // namespace
