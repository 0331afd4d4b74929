// Heap-snapshot accounting: every long-lived native object describes its own
// size and children as a MemoryRetainer; a MemoryTracker walks retainers
// depth first into the nodes and edges of an embedder graph.
//
// The engine offers no heap profiler, so the graph is the runtime's own
// (vorn::EmbedderGraph below); the heap-snapshot writer reads it.
#ifndef SRC_MEMORY_TRACKER_H_
#define SRC_MEMORY_TRACKER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stack>
#include <string>
#include <unordered_map>
#include <vector>

#include "util.h"
#include "v8.h"

namespace vorn {

class MemoryTracker;
class MemoryRetainerNode;

// The graph a tracker fills. Nodes are owned by the graph; a script object
// gets one node per distinct object handed to V8Node().
class EmbedderGraph {
 public:
  enum class Detachedness : uint8_t { kUnknown = 0, kAttached = 1, kDetached = 2 };

  class Node {
   public:
    virtual ~Node() = default;
    virtual const char* Name() = 0;
    virtual size_t SizeInBytes() = 0;
    virtual Node* WrapperNode() { return nullptr; }
    virtual bool IsRootNode() { return false; }
    virtual bool IsEmbedderNode() { return true; }
    virtual const char* NamePrefix() { return nullptr; }
    virtual Detachedness GetDetachedness() { return Detachedness::kUnknown; }
  };

  struct Edge {
    Node* from;
    Node* to;
    const char* name;  // null for an unnamed (indexed) edge
  };

  Node* V8Node(v8::Isolate* isolate, v8::Local<v8::Value> value);
  Node* AddNode(std::unique_ptr<Node> node);
  void AddEdge(Node* from, Node* to, const char* name = nullptr);

  const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }
  const std::vector<Edge>& edges() const { return edges_; }
  // The script value each V8Node() node stands for.
  const std::vector<std::pair<v8::Global<v8::Value>, Node*>>& script_nodes()
      const {
    return script_nodes_;
  }

 private:
  class ScriptNode;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<Edge> edges_;
  std::vector<std::pair<v8::Global<v8::Value>, Node*>> script_nodes_;
};

// Implemented by every long-lived native object.
class MemoryRetainer {
 public:
  virtual ~MemoryRetainer() = default;

  // Reports children and sizes through the tracker.
  virtual void MemoryInfo(MemoryTracker* tracker) const = 0;
  // A static text naming the node.
  virtual const char* MemoryInfoName() const = 0;
  // The byte size of the object itself.
  virtual size_t SelfSize() const = 0;

  virtual v8::Local<v8::Object> WrappedObject() const {
    return v8::Local<v8::Object>();
  }
  virtual bool IsRootNode() const { return false; }
  virtual bool IsCppgcWrapper() const { return false; }
  virtual EmbedderGraph::Detachedness GetDetachedness() const {
    return EmbedderGraph::Detachedness::kUnknown;
  }
};

#define SET_MEMORY_INFO_NAME(Klass) \
  const char* MemoryInfoName() const override { return #Klass; }
#define SET_SELF_SIZE(Klass) \
  size_t SelfSize() const override { return sizeof(Klass); }
#define SET_NO_MEMORY_INFO() \
  void MemoryInfo(::vorn::MemoryTracker* tracker) const override {}

class MemoryTracker {
 public:
  // Passed as an edge name: add the node but no edge from the parent.
  static const char* const kWeakEdge;

  MemoryTracker(v8::Isolate* isolate, EmbedderGraph* graph)
      : isolate_(isolate), graph_(graph) {}

  void Track(const MemoryRetainer* retainer, const char* edge_name = nullptr);

  // A retainer or BaseObjectPtr member (anything with a get() or a plain
  // pointer).
  template <typename T>
  void TrackField(const char* edge_name, const T* value,
                  const char* node_name = nullptr) {
    if (value != nullptr) Track(value, edge_name);
  }
  template <typename T>
  void TrackField(const char* edge_name, const std::unique_ptr<T>& value,
                  const char* node_name = nullptr) {
    TrackField(edge_name, value.get(), node_name);
  }
  template <typename T>
  void TrackField(const char* edge_name, const std::shared_ptr<T>& value,
                  const char* node_name = nullptr) {
    TrackField(edge_name, value.get(), node_name);
  }
  void TrackField(const char* edge_name, const MemoryRetainer& value,
                  const char* node_name = nullptr) {
    Track(&value, edge_name);
  }
  void TrackField(const char* edge_name, const std::string& value,
                  const char* node_name = nullptr);
  template <typename T>
  void TrackField(const char* edge_name, const v8::Global<T>& value,
                  const char* node_name = nullptr) {
    if (!value.IsEmpty() && !value.IsWeak())
      TrackScriptValue(edge_name, value.Get(isolate_));
  }
  template <typename T>
  void TrackField(const char* edge_name, const v8::Local<T>& value,
                  const char* node_name = nullptr) {
    if (!value.IsEmpty()) TrackScriptValue(edge_name, value);
  }
  // Containers: one node for the container, one child per element.
  template <typename Container>
  void TrackContainer(const char* edge_name, const Container& value,
                      const char* node_name = nullptr,
                      const char* element_name = nullptr,
                      bool subtract_from_self = true);
  void TrackFieldWithSize(const char* edge_name, size_t size,
                          const char* node_name = nullptr);

  // The node that children attach to; null when nothing is being walked.
  EmbedderGraph::Node* CurrentNode() const;

  MemoryRetainerNode* AddNode(const MemoryRetainer* retainer,
                              const char* edge_name = nullptr);
  MemoryRetainerNode* AddNode(const char* node_name, size_t size,
                              const char* edge_name = nullptr);
  MemoryRetainerNode* PushNode(const char* node_name, size_t size,
                               const char* edge_name = nullptr);
  void PopNode();

  v8::Isolate* isolate() const { return isolate_; }
  EmbedderGraph* graph() const { return graph_; }

 private:
  void TrackScriptValue(const char* edge_name, v8::Local<v8::Value> value);
  MemoryRetainerNode* AddWrapperNode(const MemoryRetainer* wrapper,
                                     const char* edge_name);
  // Whether a collector-owned wrapper without a script object is being
  // walked: its children get no edge from it.
  bool InsideUnwrappedWrapper() const;
  template <typename T>
  void TrackElement(const char* element_name, const T& element);

  v8::Isolate* isolate_;
  EmbedderGraph* graph_;
  std::stack<MemoryRetainerNode*> node_stack_;
  std::unordered_map<const MemoryRetainer*, MemoryRetainerNode*> seen_;
  // Records of collector-owned wrappers, which the graph does not hold.
  std::vector<std::unique_ptr<MemoryRetainerNode>> wrapper_nodes_;
};

class MemoryRetainerNode : public EmbedderGraph::Node {
 public:
  MemoryRetainerNode(MemoryTracker* tracker, const MemoryRetainer* retainer);
  MemoryRetainerNode(const char* name, size_t size)
      : name_(name), size_(size) {}

  const char* Name() override { return name_.c_str(); }
  size_t SizeInBytes() override { return size_; }
  EmbedderGraph::Node* JSWrapperNode() { return wrapper_node_; }
  bool IsRootNode() override {
    return retainer_ != nullptr ? retainer_->IsRootNode() : is_root_node_;
  }
  const char* NamePrefix() override { return "Vorn /"; }
  EmbedderGraph::Detachedness GetDetachedness() override {
    return detachedness_;
  }

 private:
  friend class MemoryTracker;

  const MemoryRetainer* retainer_ = nullptr;
  EmbedderGraph::Node* wrapper_node_ = nullptr;
  bool is_root_node_ = false;
  std::string name_;
  size_t size_ = 0;
  EmbedderGraph::Detachedness detachedness_ =
      EmbedderGraph::Detachedness::kUnknown;
};

template <typename T>
void MemoryTracker::TrackElement(const char* element_name, const T& element) {
  if constexpr (std::is_convertible_v<const T*, const MemoryRetainer*>) {
    Track(&element, element_name);
  } else if constexpr (std::is_pointer_v<T>) {
    using Pointee = std::remove_pointer_t<T>;
    if constexpr (std::is_convertible_v<const Pointee*, const MemoryRetainer*>) {
      if (element != nullptr) Track(element, element_name);
    } else {
      AddNode(element_name != nullptr ? element_name : "", sizeof(T));
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    TrackField(element_name, element);
  } else if constexpr (requires { element.IsEmpty(); }) {
    if (!element.IsEmpty()) TrackField(element_name, element);
  } else {
    AddNode(element_name != nullptr ? element_name : "", sizeof(T));
  }
}

template <typename Container>
void MemoryTracker::TrackContainer(const char* edge_name,
                                   const Container& value,
                                   const char* node_name,
                                   const char* element_name,
                                   bool subtract_from_self) {
  if (value.begin() == value.end()) return;
  if (subtract_from_self && CurrentNode() != nullptr && !node_stack_.empty() &&
      node_stack_.top()->retainer_ != nullptr) {
    node_stack_.top()->size_ -= sizeof(Container);
  }
  PushNode(node_name != nullptr ? node_name
                                : (edge_name != nullptr ? edge_name : ""),
           sizeof(Container), edge_name);
  for (const auto& element : value) TrackElement(element_name, element);
  PopNode();
}

}  // namespace vorn

#endif  // SRC_MEMORY_TRACKER_H_
