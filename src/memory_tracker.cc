/*
 * Builds a graph of the memory that native objects hold and of their ties to script objects. Track
 * finds or makes a retainer's node, pushes it and calls MemoryInfo, whose reports attach to the
 * node on top of the stack. seen_ maps a retainer to its node, so shared and cyclic references
 * become extra edges instead of endless walks. Pushes and pops must balance, or later edges would
 * start from the wrong node.
 */
#include "memory_tracker.h"

namespace vorn {

// Compared by address, not by text: passing this very pointer as the edge name gives a node with
// no edge from the current one.
const char* const MemoryTracker::kWeakEdge = "<MemoryTracker::kWeakEdge>";

// A script value as a graph node; the writer resolves it to the heap
// object it stands for.
class EmbedderGraph::ScriptNode : public EmbedderGraph::Node {
 public:
  const char* Name() override { return "<script object>"; }
  size_t SizeInBytes() override { return 0; }
  bool IsEmbedderNode() override { return false; }
};

EmbedderGraph::Node* EmbedderGraph::V8Node(v8::Isolate* isolate,
                                           v8::Local<v8::Value> value) {
  // Compares object identity, so repeated requests for one object share a node. The search is
  // linear in the number of values seen so far.
  for (auto& entry : script_nodes_) {
    if (entry.first == value) return entry.second;
  }
  Node* node = AddNode(std::make_unique<ScriptNode>());
  // The Global outlives the caller's handle scope; a stored Local would dangle once that scope
  // closed.
  script_nodes_.emplace_back(v8::Global<v8::Value>(isolate, value), node);
  return node;
}

// The graph takes ownership. The returned pointer stays good while nodes_ grows, as only the
// owning pointers move.
EmbedderGraph::Node* EmbedderGraph::AddNode(std::unique_ptr<Node> node) {
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

void EmbedderGraph::AddEdge(Node* from, Node* to, const char* name) {
  edges_.push_back(Edge{from, to, name});
}

MemoryRetainerNode::MemoryRetainerNode(MemoryTracker* tracker,
                                       const MemoryRetainer* retainer)
    : retainer_(retainer) {
  CHECK_NOT_NULL(retainer_);
  v8::HandleScope handle_scope(tracker->isolate());
  v8::Local<v8::Object> obj = retainer_->WrappedObject();
  if (!obj.IsEmpty())
    wrapper_node_ = tracker->graph()->V8Node(tracker->isolate(), obj);
  name_ = retainer_->MemoryInfoName();
  // A collector-owned wrapper is represented by its script object's node,
  // which already carries the size.
  size_ = retainer_->IsCppgcWrapper() ? 0 : retainer_->SelfSize();
  detachedness_ = retainer_->GetDetachedness();
}

// The node new edges start from. For a collector-owned wrapper that is its script object's node,
// so the result can be null although the stack is not empty; InsideUnwrappedWrapper singles out
// that case.
EmbedderGraph::Node* MemoryTracker::CurrentNode() const {
  if (node_stack_.empty()) return nullptr;
  MemoryRetainerNode* n = node_stack_.top();
  if (n->retainer_ != nullptr && n->retainer_->IsCppgcWrapper())
    return n->JSWrapperNode();
  return n;
}

bool MemoryTracker::InsideUnwrappedWrapper() const {
  if (node_stack_.empty()) return false;
  const MemoryRetainerNode* top = node_stack_.top();
  return top->retainer_ != nullptr && top->retainer_->IsCppgcWrapper() &&
         top->wrapper_node_ == nullptr;
}

MemoryRetainerNode* MemoryTracker::AddNode(const MemoryRetainer* retainer,
                                           const char* edge_name) {
  auto it = seen_.find(retainer);
  // A known retainer gets its node back with no new edge. Track handles repeats before it calls
  // here and adds the edge itself.
  if (it != seen_.end()) return it->second;
  if (retainer->IsCppgcWrapper()) return AddWrapperNode(retainer, edge_name);

  auto owned = std::make_unique<MemoryRetainerNode>(this, retainer);
  MemoryRetainerNode* n = owned.get();
  graph_->AddNode(std::move(owned));
  // Entered before Track walks the fields, so that a cycle leading back here finds the entry and
  // stops.
  seen_[retainer] = n;
  if (CurrentNode() != nullptr && edge_name != kWeakEdge)
    graph_->AddEdge(CurrentNode(), n, edge_name);

  // Edges both ways, so that reaching either of the two objects in the graph also reaches the
  // other.
  if (n->JSWrapperNode() != nullptr) {
    graph_->AddEdge(n, n->JSWrapperNode(), "native_to_javascript");
    graph_->AddEdge(n->JSWrapperNode(), n, "javascript_to_native");
  }
  return n;
}

// Such a node has no retainer to look up and is not entered in seen_: two calls with the same name
// make two nodes.
MemoryRetainerNode* MemoryTracker::AddNode(const char* node_name, size_t size,
                                           const char* edge_name) {
  auto owned = std::make_unique<MemoryRetainerNode>(node_name, size);
  MemoryRetainerNode* n = owned.get();
  graph_->AddNode(std::move(owned));
  if (CurrentNode() != nullptr && edge_name != kWeakEdge)
    graph_->AddEdge(CurrentNode(), n, edge_name);
  return n;
}

MemoryRetainerNode* MemoryTracker::PushNode(const char* node_name, size_t size,
                                            const char* edge_name) {
  MemoryRetainerNode* n = AddNode(node_name, size, edge_name);
  node_stack_.push(n);
  return n;
}

void MemoryTracker::PopNode() { node_stack_.pop(); }

// The record of a collector-owned wrapper stays out of the graph: every
// edge to or from it ends at its script object's node, where the engine's
// view of the object and the runtime's meet.
MemoryRetainerNode* MemoryTracker::AddWrapperNode(
    const MemoryRetainer* wrapper, const char* edge_name) {
  // wrapper_nodes_ owns the record, since the graph does not; seen_ and node_stack_ hold plain
  // pointers to it.
  wrapper_nodes_.push_back(std::make_unique<MemoryRetainerNode>(this, wrapper));
  MemoryRetainerNode* n = wrapper_nodes_.back().get();
  seen_[wrapper] = n;
  if (InsideUnwrappedWrapper()) return n;
  if (CurrentNode() != nullptr && n->JSWrapperNode() != nullptr &&
      edge_name != kWeakEdge) {
    graph_->AddEdge(CurrentNode(), n->JSWrapperNode(), edge_name);
  }
  return n;
}

void MemoryTracker::Track(const MemoryRetainer* retainer,
                          const char* edge_name) {
  v8::HandleScope handle_scope(isolate_);
  const bool wrapper = retainer->IsCppgcWrapper();
  auto it = seen_.find(retainer);
  if (it != seen_.end()) {
    // Walked once only; a further reference is one more edge.
    if (wrapper && InsideUnwrappedWrapper()) return;
    // A wrapper without a script object gives a null target, and the reference then leaves no
    // edge.
    EmbedderGraph::Node* target =
        wrapper ? it->second->JSWrapperNode() : it->second;
    if (CurrentNode() != nullptr && target != nullptr &&
        edge_name != kWeakEdge) {
      graph_->AddEdge(CurrentNode(), target, edge_name);
    }
    return;
  }
  MemoryRetainerNode* n = AddNode(retainer, edge_name);
  node_stack_.push(n);
  retainer->MemoryInfo(this);
  // Every push inside MemoryInfo must have been popped.
  if (wrapper) {
    // Both sides are null for a wrapper without a script object, so the check holds there too.
    CHECK_EQ(CurrentNode(), n->JSWrapperNode());
  } else {
    CHECK_EQ(CurrentNode(), n);
    // A retainer that is not a wrapper must report a nonzero SelfSize, or the process aborts here.
    // Wrappers are exempt because their size_ is set to 0.
    CHECK_NE(n->size_, 0);
  }
  PopNode();
}

void MemoryTracker::TrackField(const char* edge_name, const std::string& value,
                               const char* node_name) {
  // An empty string adds no node; otherwise the size is the length in use, not the capacity.
  if (value.empty()) return;
  AddNode(node_name != nullptr ? node_name : "std::basic_string", value.size(),
          edge_name);
}

void MemoryTracker::TrackFieldWithSize(const char* edge_name, size_t size,
                                       const char* node_name) {
  if (size > 0) AddNode(node_name != nullptr ? node_name : edge_name, size, edge_name);
}

void MemoryTracker::TrackScriptValue(const char* edge_name,
                                     v8::Local<v8::Value> value) {
  // With no node to start from, the value is dropped before V8Node can add an unconnected node for
  // it.
  if (CurrentNode() == nullptr) return;
  graph_->AddEdge(CurrentNode(), graph_->V8Node(isolate_, value), edge_name);
}

}  // namespace vorn
