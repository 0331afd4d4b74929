// Heap snapshots and object queries over JS::ubi::Node.
//
// A snapshot collects garbage, asks the embedder for its native graph, then
// walks the heap breadth first from the engine's roots in one stretch
// during which nothing may collect. Nodes are numbered in the order they
// are found and their edges are recorded as each node is visited, so both
// come out grouped as the JSON heap-snapshot format wants them. Only what
// the text needs is kept, packed: 24 bytes per node, about four per edge, a
// table of already escaped strings and a map from cell to node of 4 bytes a
// slot.
//
// Object names come from the constructor on the prototype, looked up after
// the walk with the prototypes rooted; it runs no script (proxies and
// accessors are skipped).
//
// While allocations are tracked, objects carry their allocation stack
// (allocation-metadata.cc). The walk notes each object's stack; after it,
// the stacks become the trace tree (outermost frame first), and each
// object names the tree node where it was made.
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <js/UbiNode.h>
#include <js/shadow/Function.h>

#include "scripting.h"
#include "services.h"
#include "v8-heap-profiler.h"

namespace v8::internal {

namespace {

// Node and edge type indices, as listed in the snapshot's meta block.
enum NodeType : uint8_t {
  kHiddenNode, kArrayNode, kStringNode, kObjectNode, kCodeNode, kClosureNode,
  kRegExpNode, kNumberNode, kNativeNode, kSyntheticNode, kConsStringNode,
  kSlicedStringNode, kSymbolNode, kBigIntNode, kObjectShapeNode,
};
enum EdgeType : uint8_t {
  kContextEdge, kElementEdge, kPropertyEdge, kInternalEdge, kHiddenEdge,
  kShortcutEdge, kWeakEdge,
};

constexpr uint32_t kNoProto = UINT32_MAX;
constexpr size_t kMaxStringNameLength = 1024;
constexpr size_t kMaxChunk = 64 * 1024;
constexpr uint32_t kProgressStep = 16384;

constexpr uint64_t kRootId = 1;
constexpr uint64_t kGCRootsId = 3;
constexpr uint64_t kNativeRootsId = 5;

// A node in 24 bytes. Ids are odd numbers from cell addresses (user space
// is below 2^47, so they fit in 48 bits) or small even ones for natives;
// the type and the top of the size share the id's word. Self sizes keep 40
// bits (a terabyte).
struct NodeRecord {
  static constexpr uint64_t kIdMask = (uint64_t{1} << 48) - 1;
  static constexpr uint64_t kMaxSize = (uint64_t{1} << 40) - 1;

  NodeRecord() = default;
  NodeRecord(uint8_t type, uint32_t name, uint64_t id, uint64_t size,
             uint32_t proto)
      : id_type_size((id & kIdMask) | (uint64_t{type} << 48) |
                     ((std::min(size, kMaxSize) >> 32) << 56)),
        size_low(static_cast<uint32_t>(std::min(size, kMaxSize))),
        name(name),
        proto(proto) {}

  uint64_t id() const { return id_type_size & kIdMask; }
  uint8_t type() const { return static_cast<uint8_t>(id_type_size >> 48); }
  uint64_t size() const { return ((id_type_size >> 56) << 32) | size_low; }

  uint64_t id_type_size = 0;
  uint32_t size_low = 0;
  uint32_t name = 0;
  uint32_t edge_count = 0;
  uint32_t proto = kNoProto;  // index of the prototype naming it
};
static_assert(sizeof(NodeRecord) == 24);

}  // namespace

// Grows by fixed chunks: no copy of what is already there, so the peak
// is the contents, not twice them.
template <typename T, size_t kChunk = 65536>
class ChunkedVector {
 public:
  void push_back(const T& value) {
    if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
    chunks_.back()[size_ % kChunk] = value;
    size_++;
  }
  T& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const T& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  size_t size() const { return size_; }

 private:
  std::vector<std::unique_ptr<T[]>> chunks_;
  size_t size_ = 0;
};

// The edges in the order they are found, packed 7 bits a byte: the name (a
// string index, or an element or hidden index) with the type in its low
// three bits, then the target's index as the difference from the previous
// edge's. Targets are mostly nodes just numbered, so an edge takes about
// four bytes instead of eight; they are only ever read in order.
class EdgeStream {
 public:
  static constexpr uint32_t kNameMask = (1u << 29) - 1;

  void Add(uint8_t type, uint32_t name, uint32_t to) {
    Put((uint64_t{std::min(name, kNameMask)} << 3) | type);
    int64_t delta = int64_t{to} - int64_t{last_to_};
    Put((static_cast<uint64_t>(delta) << 1) ^ static_cast<uint64_t>(delta >> 63));
    last_to_ = to;
    count_++;
  }
  size_t size() const { return count_; }

  class Reader {
   public:
    explicit Reader(const EdgeStream& stream) : stream_(stream) {}
    void Next(uint8_t* type, uint32_t* name, uint32_t* to) {
      uint64_t type_and_name = Get();
      *type = static_cast<uint8_t>(type_and_name & 7);
      *name = static_cast<uint32_t>(type_and_name >> 3);
      uint64_t zigzag = Get();
      int64_t delta = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
      last_to_ = static_cast<uint32_t>(int64_t{last_to_} + delta);
      *to = last_to_;
    }

   private:
    uint64_t Get() {
      uint64_t value = 0;
      for (int shift = 0;; shift += 7) {
        uint8_t byte = stream_.bytes_[position_++];
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
      }
    }
    const EdgeStream& stream_;
    size_t position_ = 0;
    uint32_t last_to_ = 0;
  };

 private:
  void Put(uint64_t value) {
    while (value > 0x7f) {
      bytes_.push_back(static_cast<uint8_t>(0x80 | (value & 0x7f)));
      value >>= 7;
    }
    bytes_.push_back(static_cast<uint8_t>(value));
  }
  ChunkedVector<uint8_t> bytes_;
  size_t count_ = 0;
  uint32_t last_to_ = 0;
};

// JSON-escaped texts, without quotes, in blocks that never move. Each text
// is kept after its length (7 bits a byte), so an entry is one pointer.
class TextStore {
 public:
  std::string_view Add(std::string_view text) {
    char prefix[10];
    size_t prefix_size = 0;
    for (size_t length = text.size();; length >>= 7) {
      prefix[prefix_size++] = static_cast<char>((length & 0x7f) | (length > 0x7f ? 0x80 : 0));
      if (length <= 0x7f) break;
    }
    size_t needed = prefix_size + text.size();
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < needed) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max<size_t>(kBlock, needed));
    }
    std::string& block = blocks_.back();
    entries_.push_back(block.data() + block.size());
    block.append(prefix, prefix_size);
    size_t offset = block.size();
    block.append(text);
    return std::string_view(block.data() + offset, text.size());
  }
  size_t size() const { return entries_.size(); }
  std::string_view operator[](size_t i) const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(entries_[i]);
    size_t length = 0;
    for (int shift = 0;; shift += 7) {
      unsigned char byte = *p++;
      length |= static_cast<size_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    return std::string_view(reinterpret_cast<const char*>(p), length);
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  std::deque<std::string> blocks_;
  ChunkedVector<const char*> entries_;
};

// A function of the allocation trace: string indices, script id, 1-based
// line and column of the first allocation seen in it.
struct TraceFunction {
  uint32_t name = 0;
  uint32_t script_name = 0;
  int script_id = 0;
  int line = 0;
  int column = 0;
};

// A node of the allocation trace: a function at a place in the call tree,
// with the live objects made there.
struct TraceNode {
  uint32_t function = 0;
  std::vector<uint32_t> children;
  uint64_t count = 0;
  uint64_t size = 0;
};

struct SnapshotData {
  ChunkedVector<NodeRecord> nodes;
  EdgeStream edges;
  TextStore strings;
  uint64_t max_object_id = 0;
  // Filled only while allocations are tracked: the trace (node 0 is the
  // root) and, per snapshot node, its trace node's id (index + 1) or 0.
  std::vector<TraceFunction> trace_functions;
  std::vector<TraceNode> trace_nodes;
  std::vector<uint32_t> trace_ids;
};

namespace {

uint64_t IdOfAddress(uint64_t address) { return (address >> 3) * 2 + 1; }

size_t UsableSize(const void* pointer) {
  return pointer == nullptr ? 0 : malloc_usable_size(const_cast<void*>(pointer));
}

void AppendEscaped(std::string& out, char16_t c) {
  if (c == u'"') {
    out += "\\\"";
  } else if (c == u'\\') {
    out += "\\\\";
  } else if (c == u'\n') {
    out += "\\n";
  } else if (c == u'\r') {
    out += "\\r";
  } else if (c == u'\t') {
    out += "\\t";
  } else if (c < 0x20 || c > 0x7e) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
  } else {
    out += static_cast<char>(c);
  }
}

template <typename Char>
std::string Escape(const Char* chars, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    Char c = chars[i];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Escape(std::string_view text) {
  // UTF-8 in (names from the embedder and the engine's C strings).
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    uint32_t code = c;
    size_t extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
    if (extra > 0 && i + extra < text.size() + 0) {
      code = c & (0x3f >> extra);
      for (size_t k = 1; k <= extra; k++) code = (code << 6) | (text[i + k] & 0x3f);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendEscaped(out, static_cast<char16_t>(0xd800 + (code >> 10)));
      AppendEscaped(out, static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
    } else {
      AppendEscaped(out, static_cast<char16_t>(code));
    }
  }
  return out;
}

// Spreads cell addresses, which share their low and high bits, over the
// slots of the open-addressing maps below.
size_t HashAddress(uint64_t address) {
  address ^= address >> 29;
  address *= 0xbf58476d1ce4e5b9ull;
  address ^= address >> 32;
  return static_cast<size_t>(address);
}

// Open addressing from a cell address to a node index.
class AddressMap {
 public:
  AddressMap() { Resize(1024); }
  // The index stored for `key`, or kNoProto.
  uint32_t Find(uint64_t key) const {
    for (size_t slot = HashAddress(key) & mask_;; slot = (slot + 1) & mask_) {
      if (keys_[slot] == key) return values_[slot];
      if (keys_[slot] == 0) return kNoProto;
    }
  }
  void Insert(uint64_t key, uint32_t value) {
    if ((count_ + 1) * 10 > keys_.size() * 7) Resize(keys_.size() * 2);
    Place(key, value);
    count_++;
  }

 private:
  void Place(uint64_t key, uint32_t value) {
    size_t slot = HashAddress(key) & mask_;
    while (keys_[slot] != 0) slot = (slot + 1) & mask_;
    keys_[slot] = key;
    values_[slot] = value;
  }
  void Resize(size_t capacity) {
    std::vector<uint64_t> keys(capacity, 0);
    std::vector<uint32_t> values(capacity, 0);
    keys.swap(keys_);
    values.swap(values_);
    mask_ = capacity - 1;
    for (size_t i = 0; i < keys.size(); i++)
      if (keys[i] != 0) Place(keys[i], values[i]);
  }
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> values_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

// From a cell's address to its node's index. Only the index is stored (4
// bytes a slot instead of 12): the address is read back from the node's id,
// which maps one to one to the 8-byte aligned cell addresses.
class NodeIndexMap {
 public:
  explicit NodeIndexMap(const ChunkedVector<NodeRecord>& nodes) : nodes_(nodes) {
    slots_.assign(1024, kNoProto);
  }
  // The index stored for `address`, or kNoProto.
  uint32_t Find(uint64_t address) const {
    uint64_t id = IdOfAddress(address);
    size_t mask = slots_.size() - 1;
    for (size_t slot = HashAddress(address) & mask;; slot = (slot + 1) & mask) {
      uint32_t index = slots_[slot];
      if (index == kNoProto || nodes_[index].id() == id) return index;
    }
  }
  void Insert(uint64_t address, uint32_t index) {
    if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
    Place(HashAddress(address), index);
    count_++;
  }

 private:
  static uint64_t AddressOfId(uint64_t id) { return (id >> 1) << 3; }
  void Place(size_t hash, uint32_t index) {
    size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    while (slots_[slot] != kNoProto) slot = (slot + 1) & mask;
    slots_[slot] = index;
  }
  void Grow() {
    std::vector<uint32_t> old(slots_.size() * 2, kNoProto);
    old.swap(slots_);
    for (uint32_t index : old)
      if (index != kNoProto) Place(HashAddress(AddressOfId(nodes_[index].id())), index);
  }
  const ChunkedVector<NodeRecord>& nodes_;
  std::vector<uint32_t> slots_;
  size_t count_ = 0;
};

// The embedder's graph for one snapshot.
class GraphImpl final : public EmbedderGraph {
 public:
  explicit GraphImpl(Isolate* isolate) : isolate_(isolate) {}
  class ScriptNode final : public Node {
   public:
    const char* Name() override { return "<script value>"; }
    size_t SizeInBytes() override { return 0; }
    bool IsEmbedderNode() override { return false; }
    Global<Value> value;
  };
  Node* V8Node(const Local<Value>& value) override {
    for (ScriptNode* node : script_nodes_)
      if (node->value == value) return node;
    auto node = std::make_unique<ScriptNode>();
    node->value.Reset(isolate_, value);
    script_nodes_.push_back(node.get());
    return AddNode(std::move(node));
  }
  Node* AddNode(std::unique_ptr<Node> node) override {
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
  }
  void AddEdge(Node* from, Node* to, const char* name) override {
    if (from != nullptr && to != nullptr) edges_.push_back({from, to, name});
  }

  struct EdgeEntry {
    Node* from;
    Node* to;
    const char* name;
  };
  Isolate* isolate_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<ScriptNode*> script_nodes_;
  std::vector<EdgeEntry> edges_;
};

struct ProfilerState {
  std::vector<std::pair<HeapProfiler::BuildEmbedderGraphCallback, void*>>
      graph_callbacks;
};

ProfilerState* StateOf(Isolate* isolate);

void CollectForSnapshot(JSContext* cx) {
  JS::PrepareForFullGC(cx);
  JS::NonIncrementalGC(cx, JS::GCOptions::Normal, JS::GCReason::API);
}

// The snapshot's string table: short names are shared, long texts are not.
class Strings {
 public:
  explicit Strings(SnapshotData* data) : data_(data) {}
  uint32_t Intern(std::string_view text) { return InternEscaped(Escape(text)); }
  uint32_t InternEscaped(const std::string& escaped) {
    auto found = interned_.find(escaped);
    if (found != interned_.end()) return found->second;
    uint32_t index = static_cast<uint32_t>(data_->strings.size());
    interned_.emplace(data_->strings.Add(escaped), index);
    return index;
  }
  // Edge names come as fresh engine buffers: looked up as they are, escaped
  // only when new.
  uint32_t InternTwoByte(const char16_t* name) {
    std::u16string_view view(name);
    auto found = two_byte_.find(view);
    if (found != two_byte_.end()) return found->second;
    uint32_t index = InternEscaped(Escape(name, view.size()));
    two_byte_keys_.emplace_back(view);
    two_byte_.emplace(two_byte_keys_.back(), index);
    return index;
  }
  uint32_t Add(std::string_view escaped) {
    data_->strings.Add(escaped);
    return static_cast<uint32_t>(data_->strings.size() - 1);
  }

 private:
  SnapshotData* data_;
  std::unordered_map<std::string_view, uint32_t> interned_;
  std::deque<std::u16string> two_byte_keys_;
  std::unordered_map<std::u16string_view, uint32_t> two_byte_;
};

// The engine names the reserved slots it cannot describe "**UNKNOWN SLOT
// n**". What each holds depends on the object's class, as the engine lays
// them out; null where the slot has no better name than its number.
const char* ReservedSlotName(JSObject* object, uint32_t slot, uint8_t target_type) {
  if (slot < static_cast<uint32_t>(InternalFieldCountOf(object))) return nullptr;
  if (JS_ObjectIsFunction(object)) {
    using Function = JS::shadow::Function;
    // A script function keeps its environment where a native keeps its C
    // function (a private value).
    bool interpreted =
        JS::GetReservedSlot(object, Function::NativeFuncOrInterpretedEnvSlot).isObject();
    switch (slot) {
      case Function::NativeFuncOrInterpretedEnvSlot: return "context";
      case Function::AtomSlot: return "name";
      case Function::AtomSlot + 1:
        // The first extended slot: a method's home object or an arrow
        // function's new.target; natives keep their own data there.
        if (!interpreted) return "extended slot 0";
        return target_type == kClosureNode ? "new_target" : "home_object";
      case Function::AtomSlot + 2: return "extended slot 1";
      default: return nullptr;
    }
  }
  if (JS_IsArrayBufferViewObject(object)) return slot == 0 ? "buffer" : nullptr;
  const char* cls = JS::GetClass(object)->name;
  auto is = [cls](const char* name) { return std::strcmp(cls, name) == 0; };
  if (is("Generator") || is("AsyncGenerator") || is("AsyncFunctionGenerator")) {
    static constexpr const char* kNames[] = {"function", "context", "arguments",
                                             "stack", nullptr};
    if (slot < std::size(kNames)) return kNames[slot];
    if (is("AsyncFunctionGenerator")) return slot == 5 ? "promise" : nullptr;
    if (is("AsyncGenerator")) return slot == 6 ? "queue" : slot == 7 ? "cached_request" : nullptr;
    return nullptr;
  }
  if (is("Promise")) {
    switch (slot) {
      case 1: return "reactions_or_result";
      case 2: return "reject_function";
      case 3: return "debug_info";
      default: return nullptr;
    }
  }
  if (is("ArrayBuffer") || is("SharedArrayBuffer")) return slot == 2 ? "first_view" : nullptr;
  if (is("Arguments")) return slot == 2 ? "context" : slot == 3 ? "callee" : nullptr;
  if (is("Array Iterator") || is("Map Iterator") || is("Set Iterator") ||
      is("String Iterator") || is("RegExp String Iterator"))
    return slot == 0 ? "iterated" : nullptr;
  if (is("RegExp")) return slot == 1 ? "source" : nullptr;
  if (is("FinalizationRegistry")) return slot == 0 ? "queue" : nullptr;
  if (is("LexicalEnvironment") || is("NonSyntacticLexicalEnvironment"))
    return slot == 1 ? (target_type == kHiddenNode ? "scope" : "this") : nullptr;
  if (is("SavedFrame")) {
    static constexpr const char* kNames[] = {
        "source", "source_id", "line", "column", "function_display_name",
        "async_cause", "parent", "principals"};
    return slot < std::size(kNames) ? kNames[slot] : nullptr;
  }
  if (is("ScriptSource")) return slot == 3 ? "private" : nullptr;
  // The adapter's own records, in the order of their slot enums.
  if (is("ScriptRecord")) {
    static constexpr const char* kNames[] = {
        "resource_name", "source", nullptr, nullptr, nullptr, "source_map_url",
        "host_defined_options", nullptr, nullptr, nullptr, nullptr, "wrapper_prefix"};
    static_assert(std::size(kNames) == kRecordSlotCount);
    return slot < std::size(kNames) ? kNames[slot] : nullptr;
  }
  if (is("Message")) {
    static constexpr const char* kNames[] = {
        "exception", "stack", "text", "resource_name", "file_name", nullptr,
        nullptr, "source_line", nullptr, nullptr, "script"};
    static_assert(std::size(kNames) == kMessageSlotCount);
    return slot < std::size(kNames) ? kNames[slot] : nullptr;
  }
  if (is("ModuleInfo")) {  // module.cc's ModuleInfoSlot
    static constexpr const char* kNames[] = {
        "module", "host_defined_options", "resource_name", "source", "requests",
        "resolved", "evaluation_promise", "synthetic_setter", "synthetic_pending"};
    return slot < std::size(kNames) ? kNames[slot] : nullptr;
  }
  if (is("ModuleRequest"))  // module.cc's RequestSlot
    return slot == 0 ? "specifier" : slot == 1 ? "attributes" : nullptr;
  if (is("NativeAccessor"))  // function.cc's AccessorRecordSlot
    return slot == 0 ? "name" : slot == 1 ? "data" : slot == 2 ? "holder" : nullptr;
  if (is("FixedArray")) return slot == 0 ? "elements" : nullptr;
  if (is("External")) return slot == 0 ? "value" : nullptr;
  // Error objects: the saved stack comes first.
  JSProtoKey key = JS::IdentifyStandardInstance(object);
  if (key == JSProto_Error || key == JSProto_InternalError ||
      key == JSProto_AggregateError || key == JSProto_EvalError ||
      key == JSProto_RangeError || key == JSProto_ReferenceError ||
      key == JSProto_SyntaxError || key == JSProto_TypeError ||
      key == JSProto_URIError)
    return slot == 0 ? "stack" : nullptr;
  return nullptr;
}

// The allocation stacks the walk found: each object's node index with the
// index of its stack among the distinct ones (rooted).
struct TracedObjects {
  explicit TracedObjects(JSContext* cx) : stacks(cx) {}
  std::vector<std::pair<uint32_t, uint32_t>> objects;
  JS::RootedVector<JSObject*> stacks;
  AddressMap stack_index;
};

// One walk. Lives on the stack of TakeHeapSnapshot.
class Walker {
 public:
  Walker(JSContext* cx, SnapshotData* data, Strings* strings, GraphImpl* graph,
         ActivityControl* control, JS::RootedVector<JSObject*>* protos,
         TracedObjects* traced)
      : cx_(cx),
        data_(data),
        strings_(strings),
        graph_(graph),
        control_(control),
        protos_(protos),
        traced_(traced),
        hidden_zone_(ServicesOf(ImplOf(cx))->inspector_zone) {}

  bool Run(JS::ubi::RootList& roots) {
    uint32_t root = AddSynthetic(kRootId, "");
    uint32_t gc_roots = AddSynthetic(kGCRootsId, "(GC roots)");
    uint32_t native_roots =
        graph_->nodes_.empty() ? kNoProto : AddSynthetic(kNativeRootsId, "(Vorn roots)");
    if (!PrepareGraph()) return false;

    // The root: its two groups.
    AddEdge(kElementEdge, 0, gc_roots);
    if (native_roots != kNoProto) AddEdge(kElementEdge, 1, native_roots);
    data_->nodes[root].edge_count = native_roots != kNoProto ? 2 : 1;
    next_ = 1;

    // (GC roots): every engine root, by its name.
    {
      uint32_t before = EdgeCount();
      uint32_t unnamed = 0;
      for (const JS::ubi::Edge& edge : roots.edges) {
        if (IsHidden(edge.referent)) continue;
        uint32_t target = Reach(edge.referent);
        if (target == kNoProto) return false;
        if (edge.name) {
          AddEdge(kInternalEdge, InternTwoByte(edge.name.get()), target);
        } else {
          AddEdge(kElementEdge, unnamed++, target);
        }
      }
      data_->nodes[gc_roots].edge_count = EdgeCount() - before;
      next_++;
    }
    // (Vorn roots): native roots and natives nothing else points to.
    if (native_roots != kNoProto) {
      uint32_t before = EdgeCount();
      uint32_t unnamed = 0;
      for (auto& node : graph_->nodes_) {
        if (!node->IsEmbedderNode()) continue;
        if (node->IsRootNode() || !has_incoming_.count(node.get()))
          AddEdge(kElementEdge, unnamed++, ReachNative(node.get()));
      }
      data_->nodes[native_roots].edge_count = EdgeCount() - before;
      next_++;
    }

    while (!pending_.empty()) {
      JS::ubi::Node node = pending_.front();
      pending_.pop_front();
      uint32_t index = next_++;
      uint32_t before = EdgeCount();
      bool ok;
      if (node) {
        ok = VisitCell(node, index);
      } else {
        auto native = pending_natives_.find(index);
        if (native == pending_natives_.end()) return false;
        ok = VisitNative(native->second);
        pending_natives_.erase(native);
      }
      if (!ok) return false;
      data_->nodes[index].edge_count = EdgeCount() - before;
      if (control_ != nullptr && next_ % kProgressStep == 0 &&
          control_->ReportProgressValue(next_, data_->nodes.size()) ==
              ActivityControl::kAbort)
        return false;
    }
    if (control_ != nullptr &&
        control_->ReportProgressValue(data_->nodes.size(), data_->nodes.size()) ==
            ActivityControl::kAbort)
      return false;
    return true;
  }

 private:
  uint32_t Intern(std::string_view text) { return strings_->Intern(text); }
  uint32_t InternEscaped(const std::string& escaped) {
    return strings_->InternEscaped(escaped);
  }

  // The inspector's cells are left out, and with them every edge to them;
  // so are the records that hold tracked stacks, which are the profiler's.
  bool IsHidden(const JS::ubi::Node& node) const {
    if (hidden_zone_ != nullptr && node.zone() == hidden_zone_) return true;
    return traced_ != nullptr && node.is<JSObject>() &&
           IsAllocationSite(node.as<JSObject>());
  }

  uint32_t EdgeCount() const { return static_cast<uint32_t>(data_->edges.size()); }

  void AddEdge(uint8_t type, uint32_t name, uint32_t to) {
    data_->edges.Add(type, name, to);
  }

  uint32_t AddRecord(uint8_t type, uint32_t name, uint64_t id, uint64_t size,
                     uint32_t proto = kNoProto) {
    data_->nodes.push_back(NodeRecord(type, name, id, size, proto));
    return static_cast<uint32_t>(data_->nodes.size() - 1);
  }

  uint32_t AddSynthetic(uint64_t id, const char* name) {
    return AddRecord(kSyntheticNode, Intern(name), id, 0);
  }

  uint32_t InternTwoByte(const char16_t* name) { return strings_->InternTwoByte(name); }

  // A reserved slot's name: what it holds where known, else "internal field
  // n" for an embedder's fields and "slot n" for the engine's.
  uint32_t SlotName(JSObject* object, uint32_t slot, uint8_t target_type) {
    if (const char* name = ReservedSlotName(object, slot, target_type)) return Intern(name);
    bool field = slot < static_cast<uint32_t>(InternalFieldCountOf(object));
    std::string name = field ? "internal field " : "slot ";
    name += std::to_string(slot);
    return Intern(name);
  }

  // Where each script value of the embedder graph lives, and which natives
  // hang off each wrapper object.
  bool PrepareGraph() {
    if (graph_->nodes_.empty()) return true;
    for (GraphImpl::ScriptNode* node : graph_->script_nodes_) {
      Local<Value> value = node->value.Get(graph_->isolate_);
      const JS::Value& v = ValueOf(value);
      if (v.isObject())
        script_address_[node] = reinterpret_cast<uint64_t>(&v.toObject());
    }
    for (auto& node : graph_->nodes_) {
      EmbedderGraph::Node* wrapper = node->WrapperNode();
      if (wrapper == nullptr) continue;
      auto found = script_address_.find(wrapper);
      if (found != script_address_.end())
        wrapped_natives_[found->second].push_back(node.get());
    }
    for (const auto& edge : graph_->edges_) {
      has_incoming_.insert(edge.to);
      native_edges_[edge.from].push_back(&edge);
    }
    for (auto& node : graph_->nodes_)
      if (node->WrapperNode() != nullptr) has_incoming_.insert(node.get());
    return true;
  }

  // The index of the node for a heap cell, numbering it when first found.
  uint32_t Reach(const JS::ubi::Node& node) {
    uint64_t address = node.identifier();
    uint32_t index = seen_.Find(address);
    if (index != kNoProto) return index;
    index = Describe(node);
    seen_.Insert(address, index);
    pending_.push_back(node);
    return index;
  }

  uint32_t ReachNative(EmbedderGraph::Node* node) {
    auto found = native_index_.find(node);
    if (found != native_index_.end()) return found->second;
    std::string name;
    if (const char* prefix = node->NamePrefix()) {
      name = prefix;
      name += ' ';
    }
    name += node->Name();
    uint64_t id = 2 * (native_index_.size() + 4);
    uint32_t index = AddRecord(kNativeNode, Intern(name), id, node->SizeInBytes());
    native_index_.emplace(node, index);
    // Queued as an empty node: natives are few, cells many.
    pending_natives_.emplace(index, node);
    pending_.push_back(JS::ubi::Node());
    return index;
  }

  // A node of the embedder graph as an edge target: script values resolve
  // to their heap object.
  uint32_t ReachGraphNode(EmbedderGraph::Node* node) {
    if (node->IsEmbedderNode()) return ReachNative(node);
    auto found = script_address_.find(node);
    if (found == script_address_.end()) return kNoProto;
    uint32_t index = seen_.Find(found->second);
    if (index != kNoProto) return index;
    return Reach(JS::ubi::Node(reinterpret_cast<JSObject*>(found->second)));
  }

  bool VisitNative(EmbedderGraph::Node* node) {
    uint32_t unnamed = 0;
    if (EmbedderGraph::Node* wrapper = node->WrapperNode()) {
      uint32_t target = ReachGraphNode(wrapper);
      if (target != kNoProto) AddEdge(kInternalEdge, Intern("wrapper"), target);
    }
    auto edges = native_edges_.find(node);
    if (edges == native_edges_.end()) return true;
    for (const GraphImpl::EdgeEntry* edge : edges->second) {
      uint32_t target = ReachGraphNode(edge->to);
      if (target == kNoProto) continue;
      if (edge->name != nullptr) {
        AddEdge(kInternalEdge, Intern(edge->name), target);
      } else {
        AddEdge(kElementEdge, unnamed++, target);
      }
    }
    return true;
  }

  // Classifies one engine edge by its origin, its name and its target.
  void AddCellEdge(const JS::ubi::Node& origin, const JS::ubi::Edge& edge,
                   uint32_t target, uint32_t* hidden_count) {
    bool from_object = origin.coarseType() == JS::ubi::CoarseType::Object;
    const char16_t* name = edge.name.get();
    uint8_t target_type = data_->nodes[target].type();
    bool internal_target = target_type == kHiddenNode ||
                           target_type == kObjectShapeNode ||
                           target_type == kCodeNode;
    if (name == nullptr || name[0] == 0) {
      AddEdge(kHiddenEdge, (*hidden_count)++, target);
      return;
    }
    if (from_object && !internal_target) {
      // Dense elements are traced as "objectElements[i]".
      static constexpr char16_t kElements[] = u"objectElements[";
      size_t prefix = std::char_traits<char16_t>::length(kElements);
      if (std::char_traits<char16_t>::compare(name, kElements, prefix) == 0) {
        uint32_t element = 0;
        const char16_t* p = name + prefix;
        while (*p >= u'0' && *p <= u'9') element = element * 10 + (*p++ - u'0');
        if (*p == u']') {
          AddEdge(kElementEdge, element, target);
          return;
        }
      }
      // Reserved slots are traced under made-up names.
      bool reserved = name[0] == u'*' && name[1] == u'*' &&
                      std::u16string_view(name) != u"**SYMBOL KEY**";
      static constexpr char16_t kUnknownSlot[] = u"**UNKNOWN SLOT ";
      size_t unknown = std::char_traits<char16_t>::length(kUnknownSlot);
      if (reserved && origin.is<JSObject>() &&
          std::char_traits<char16_t>::compare(name, kUnknownSlot, unknown) == 0) {
        uint32_t slot = 0;
        for (const char16_t* p = name + unknown; *p >= u'0' && *p <= u'9'; p++)
          slot = slot * 10 + (*p - u'0');
        AddEdge(kInternalEdge, SlotName(origin.as<JSObject>(), slot, target_type),
                target);
        return;
      }
      uint8_t type = reserved                 ? kInternalEdge
                     : origin_is_environment_ ? kContextEdge
                                              : kPropertyEdge;
      AddEdge(type, InternTwoByte(name), target);
      return;
    }
    if (internal_target) {
      AddEdge(kHiddenEdge, (*hidden_count)++, target);
    } else {
      AddEdge(kInternalEdge, InternTwoByte(name), target);
    }
  }

  bool VisitCell(const JS::ubi::Node& node, uint32_t index) {
    origin_is_environment_ = false;
    if (node.is<JSObject>()) {
      const char* cls = node.jsObjectClassName();
      origin_is_environment_ =
          cls != nullptr && (std::strcmp(cls, "Call") == 0 ||
                             std::strcmp(cls, "LexicalEnvironment") == 0 ||
                             std::strcmp(cls, "BlockLexicalEnvironment") == 0);
    }
    js::UniquePtr<JS::ubi::EdgeRange> range = node.edges(cx_, true);
    if (!range) return false;
    uint32_t hidden = 0;
    for (; !range->empty(); range->popFront()) {
      const JS::ubi::Edge& edge = range->front();
      if (IsHidden(edge.referent)) continue;
      uint32_t target = Reach(edge.referent);
      AddCellEdge(node, edge, target, &hidden);
    }
    if (!wrapped_natives_.empty()) {
      auto natives = wrapped_natives_.find(node.identifier());
      if (natives != wrapped_natives_.end())
        for (EmbedderGraph::Node* native : natives->second)
          AddEdge(kInternalEdge, Intern("native"), ReachNative(native));
    }
    (void)index;
    return true;
  }

  uint32_t StringName(JSString* str, uint8_t* type) {
    if (!JS_StringIsLinear(str)) {
      *type = kConsStringNode;
      return Intern("(concatenated string)");
    }
    JSLinearString* linear = JS_ASSERT_STRING_IS_LINEAR(str);
    size_t length = std::min(JS::GetLinearStringLength(linear), kMaxStringNameLength);
    std::string escaped;
    if (JS::LinearStringHasLatin1Chars(linear)) {
      escaped = Escape(JS::GetLatin1LinearStringChars(nogc_, linear), length);
    } else {
      escaped = Escape(JS::GetTwoByteLinearStringChars(nogc_, linear), length);
    }
    *type = kStringNode;
    // Texts are rarely shared: not worth a hash each.
    return strings_->Add(escaped);
  }

  uint32_t ProtoIndex(JSObject* object) {
    JS::RootedObject obj(cx_, object);
    JS::RootedObject proto(cx_);
    bool ordinary = false;
    if (!JS_GetPrototypeIfOrdinary(cx_, obj, &ordinary, &proto) || !ordinary ||
        proto == nullptr)
      return kNoProto;
    uint64_t address = reinterpret_cast<uint64_t>(proto.get());
    uint32_t index = proto_seen_.Find(address);
    if (index != kNoProto) return index;
    index = static_cast<uint32_t>(protos_->length());
    if (!protos_->append(proto.get())) return kNoProto;
    proto_seen_.Insert(address, index);
    return index;
  }

  // Numbers a newly found cell: its type, name, id and size.
  uint32_t Describe(const JS::ubi::Node& node) {
    uint64_t address = node.identifier();
    uint64_t id = IdOfAddress(address);
    uint64_t size = node.size(UsableSize);
    uint8_t type = kHiddenNode;
    uint32_t name = 0;
    uint32_t proto = kNoProto;
    switch (node.coarseType()) {
      case JS::ubi::CoarseType::Object: {
        JSObject* object = node.as<JSObject>();
        const char* cls = node.jsObjectClassName();
        if (JS_ObjectIsFunction(object)) {
          type = kClosureNode;
          JSFunction* fun = JS_GetObjectFunction(object);
          JSString* display = fun != nullptr ? JS_GetFunctionDisplayId(fun) : nullptr;
          uint8_t ignored;
          name = display != nullptr ? StringName(display, &ignored) : Intern("");
        } else {
          type = cls != nullptr && std::strcmp(cls, "RegExp") == 0 ? kRegExpNode
                                                                   : kObjectNode;
          name = Intern(cls != nullptr ? cls : "Object");
          if (type == kObjectNode && !js::IsProxy(object)) proto = ProtoIndex(object);
        }
        if (id > data_->max_object_id) data_->max_object_id = id;
        break;
      }
      case JS::ubi::CoarseType::String:
        if (node.is<JSString>()) {
          name = StringName(node.as<JSString>(), &type);
        } else {
          type = kStringNode;
          name = Intern("(string)");
        }
        break;
      case JS::ubi::CoarseType::Script: {
        type = kCodeNode;
        const char* file = node.scriptFilename();
        std::string text = "(script)";
        if (file != nullptr) text += std::string(" ") + file;
        name = Intern(text);
        break;
      }
      default: {
        const char16_t* type_name = node.typeName();
        std::u16string_view view(type_name != nullptr ? type_name : u"");
        if (node.is<JS::Symbol>()) {
          type = kSymbolNode;
          name = Intern("(symbol)");
        } else if (node.is<JS::BigInt>()) {
          type = kBigIntNode;
          name = Intern("(bigint)");
        } else {
          type = view.find(u"Shape") != std::u16string_view::npos ? kObjectShapeNode
                                                                   : kHiddenNode;
          name = InternEscaped(Escape(view.data(), view.size()));
        }
        break;
      }
    }
    uint32_t index = AddRecord(type, name, id, size, proto);
    if (traced_ != nullptr && node.coarseType() == JS::ubi::CoarseType::Object)
      NoteStack(node.as<JSObject>(), index);
    return index;
  }

  void NoteStack(JSObject* object, uint32_t index) {
    JSObject* stack = AllocationStackOf(object);
    if (stack == nullptr) return;
    uint64_t address = reinterpret_cast<uint64_t>(stack);
    uint32_t stack_index = traced_->stack_index.Find(address);
    if (stack_index == kNoProto) {
      stack_index = static_cast<uint32_t>(traced_->stacks.length());
      if (!traced_->stacks.append(stack)) return;
      traced_->stack_index.Insert(address, stack_index);
    }
    traced_->objects.emplace_back(index, stack_index);
  }

  JSContext* cx_;
  SnapshotData* data_;
  Strings* strings_;
  GraphImpl* graph_;
  ActivityControl* control_;
  JS::RootedVector<JSObject*>* protos_;
  TracedObjects* traced_;
  JS::Zone* hidden_zone_;
  JS::AutoCheckCannotGC nogc_;
  NodeIndexMap seen_{data_->nodes};
  AddressMap proto_seen_;
  // Nodes numbered and not yet visited, in their numbers' order (so the
  // front's number is next_).
  std::deque<JS::ubi::Node> pending_;
  std::unordered_map<uint32_t, EmbedderGraph::Node*> pending_natives_;
  uint32_t next_ = 0;
  bool origin_is_environment_ = false;
  std::unordered_map<EmbedderGraph::Node*, uint64_t> script_address_;
  std::unordered_map<uint64_t, std::vector<EmbedderGraph::Node*>> wrapped_natives_;
  std::unordered_map<EmbedderGraph::Node*, uint32_t> native_index_;
  std::unordered_map<EmbedderGraph::Node*, std::vector<const GraphImpl::EdgeEntry*>>
      native_edges_;
  std::unordered_set<EmbedderGraph::Node*> has_incoming_;
};

// Names objects after the constructor their prototype holds as a plain
// data property; anything else keeps the class name.
void NameObjects(JSContext* cx, SnapshotData* data, Strings* strings,
                 JS::RootedVector<JSObject*>& protos) {
  std::vector<uint32_t> names(protos.length(), kNoProto);
  JS::RootedObject proto(cx);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> desc(cx);
  for (size_t i = 0; i < protos.length(); i++) {
    proto = protos[i];
    if (js::IsProxy(proto)) continue;
    JSAutoRealm realm(cx, proto);
    if (!JS_GetOwnPropertyDescriptor(cx, proto, "constructor", &desc)) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (desc.isNothing() || !desc->hasValue() || !desc->value().isObject())
      continue;
    JSObject* ctor = &desc->value().toObject();
    if (!JS_ObjectIsFunction(ctor)) continue;
    JSFunction* fun = JS_GetObjectFunction(ctor);
    JS::RootedString id(cx, fun != nullptr ? JS_GetFunctionId(fun) : nullptr);
    if (id == nullptr) continue;
    JS::UniqueChars utf8 = JS_EncodeStringToUTF8(cx, id);
    if (!utf8) {
      JS_ClearPendingException(cx);
      continue;
    }
    if (utf8[0] != 0) names[i] = strings->Intern(utf8.get());
  }
  for (size_t i = 0; i < data->nodes.size(); i++) {
    NodeRecord& node = data->nodes[i];
    if (node.proto != kNoProto && names[node.proto] != kNoProto)
      node.name = names[node.proto];
  }
}

// The script frames of `stack`, outermost first, up to the first async
// link (what awaited is not the allocation's caller).
void TraceFramesOf(JSContext* cx, JS::HandleObject stack,
                   std::vector<ProfiledFrame>* out) {
  out->clear();
  JS::RootedObject frame(cx, FirstScriptFrame(cx, stack));
  bool via_async = false;
  while (frame != nullptr) {
    out->push_back(DescribeFrame(cx, frame));
    frame = NextScriptFrame(cx, frame, &via_async);
    if (via_async) break;
  }
  std::reverse(out->begin(), out->end());
}

// Turns the stacks the walk found into the trace tree and gives each
// traced node its place in it.
void BuildTrace(JSContext* cx, IsolateImpl* impl, SnapshotData* data,
                Strings* strings, TracedObjects& traced) {
  JSAutoRealm realm(cx, impl->roots->get().root_global);
  TraceFunction root_function;
  root_function.name = strings->Intern("(root)");
  root_function.script_name = strings->Intern("");
  data->trace_functions.push_back(root_function);
  data->trace_nodes.emplace_back();
  std::map<std::tuple<int, std::string, std::string>, uint32_t> functions;
  // (parent node, function) to the child node.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> children;
  std::vector<uint32_t> leaf_of(traced.stacks.length(), 0);
  std::vector<ProfiledFrame> frames;
  JS::RootedObject stack(cx);
  for (size_t i = 0; i < traced.stacks.length(); ++i) {
    stack = traced.stacks[i];
    TraceFramesOf(cx, stack, &frames);
    uint32_t at = 0;
    for (const ProfiledFrame& frame : frames) {
      auto key = std::make_tuple(frame.script_id, frame.key, frame.url);
      auto found = functions.find(key);
      uint32_t function;
      if (found != functions.end()) {
        function = found->second;
      } else {
        function = static_cast<uint32_t>(data->trace_functions.size());
        TraceFunction entry;
        entry.name = strings->Intern(frame.name);
        entry.script_name = strings->Intern(frame.url);
        entry.script_id = frame.script_id;
        entry.line = frame.line;
        entry.column = frame.column;
        data->trace_functions.push_back(entry);
        functions.emplace(std::move(key), function);
      }
      auto [child, added] = children.try_emplace(
          {at, function}, static_cast<uint32_t>(data->trace_nodes.size()));
      if (added) {
        data->trace_nodes[at].children.push_back(child->second);
        data->trace_nodes.emplace_back();
        data->trace_nodes.back().function = function;
      }
      at = child->second;
    }
    leaf_of[i] = at;
  }
  data->trace_ids.assign(data->nodes.size(), 0);
  for (auto [node, stack_index] : traced.objects) {
    uint32_t leaf = leaf_of[stack_index];
    data->trace_ids[node] = leaf + 1;
    data->trace_nodes[leaf].count++;
    data->trace_nodes[leaf].size += data->nodes[node].size();
  }
}

SnapshotData* BuildSnapshot(Isolate* isolate, ActivityControl* control) {
  IsolateImpl* impl = ImplOf(isolate);
  JSContext* cx = impl->cx;
  AnyRealmScope realm(impl);
  CollectForSnapshot(cx);

  // The embedder's natives, made while collections may still happen.
  GraphImpl graph(isolate);
  {
    HandleScope scope(isolate);
    for (auto& [callback, callback_data] : StateOf(isolate)->graph_callbacks)
      callback(isolate, &graph, callback_data);
  }

  auto data = std::make_unique<SnapshotData>();
  Strings strings(data.get());
  JS::RootedVector<JSObject*> protos(cx);
  std::optional<TracedObjects> traced;
  if (AllocationTracking(impl)) traced.emplace(cx);
  {
    HandleScope scope(isolate);
    JS::ubi::RootList roots(cx, true);
    auto [ok, nogc] = roots.init();
    if (!ok) return nullptr;
    Walker walker(cx, data.get(), &strings, &graph, control, &protos,
                  traced ? &*traced : nullptr);
    if (!walker.Run(roots)) return nullptr;
  }
  NameObjects(cx, data.get(), &strings, protos);
  if (traced) BuildTrace(cx, impl, data.get(), &strings, *traced);
  return data.release();
}

void DeleteProfiler(IsolateImpl* isolate, void* data) {
  delete static_cast<ProfilerState*>(data);
}

std::unordered_map<IsolateImpl*, ProfilerState*>& States() {
  static thread_local std::unordered_map<IsolateImpl*, ProfilerState*> states;
  return states;
}

ProfilerState* StateOf(Isolate* isolate) {
  IsolateImpl* impl = ImplOf(isolate);
  auto& states = States();
  auto found = states.find(impl);
  if (found != states.end()) return found->second;
  auto* state = new ProfilerState();
  states.emplace(impl, state);
  impl->teardown_hooks.emplace_back(
      [](IsolateImpl* isolate, void* data) {
        States().erase(isolate);
        DeleteProfiler(isolate, data);
      },
      state);
  return state;
}

// Fills chunks of at most 64 KiB (or the stream's own size when smaller).
class ChunkWriter {
 public:
  explicit ChunkWriter(OutputStream* stream) : stream_(stream) {
    int wanted = stream->GetChunkSize();
    limit_ = wanted > 0 ? std::min<size_t>(wanted, kMaxChunk) : kMaxChunk;
    buffer_.reserve(limit_);
  }
  void Put(std::string_view text) {
    while (!text.empty() && !aborted_) {
      size_t room = limit_ - buffer_.size();
      size_t take = std::min(room, text.size());
      buffer_.append(text.data(), take);
      text.remove_prefix(take);
      if (buffer_.size() == limit_) Flush();
    }
  }
  void Put(char c) { Put(std::string_view(&c, 1)); }
  void Number(uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    Put(std::string_view(digits, result.ptr - digits));
  }
  void Flush() {
    if (!buffer_.empty() && !aborted_ &&
        stream_->WriteAsciiChunk(buffer_.data(), static_cast<int>(buffer_.size())) ==
            OutputStream::kAbort)
      aborted_ = true;
    buffer_.clear();
  }
  bool aborted() const { return aborted_; }

 private:
  OutputStream* stream_;
  std::string buffer_;
  size_t limit_;
  bool aborted_ = false;
};

constexpr std::string_view kMeta =
    "{\"snapshot\":{\"meta\":{\"node_fields\":[\"type\",\"name\",\"id\","
    "\"self_size\",\"edge_count\",\"trace_node_id\",\"detachedness\"],"
    "\"node_types\":[[\"hidden\",\"array\",\"string\",\"object\",\"code\","
    "\"closure\",\"regexp\",\"number\",\"native\",\"synthetic\","
    "\"concatenated string\",\"sliced string\",\"symbol\",\"bigint\","
    "\"object shape\"],\"string\",\"number\",\"number\",\"number\",\"number\","
    "\"number\"],\"edge_fields\":[\"type\",\"name_or_index\",\"to_node\"],"
    "\"edge_types\":[[\"context\",\"element\",\"property\",\"internal\","
    "\"hidden\",\"shortcut\",\"weak\"],\"string_or_number\",\"node\"],"
    "\"trace_function_info_fields\":[\"function_id\",\"name\",\"script_name\","
    "\"script_id\",\"line\",\"column\"],\"trace_node_fields\":[\"id\","
    "\"function_info_index\",\"count\",\"size\",\"children\"],"
    "\"sample_fields\":[\"timestamp_us\",\"last_assigned_id\"],"
    "\"location_fields\":[\"object_index\",\"script_id\",\"line\",\"column\"]},"
    "\"node_count\":";
constexpr uint32_t kNodeFieldCount = 7;

void WriteSigned(ChunkWriter& out, int64_t value) {
  if (value < 0) {
    out.Put('-');
    out.Number(static_cast<uint64_t>(-value));
  } else {
    out.Number(static_cast<uint64_t>(value));
  }
}

void WriteTraceFunctions(const SnapshotData& data, ChunkWriter& out) {
  for (size_t i = 0; i < data.trace_functions.size() && !out.aborted(); i++) {
    const TraceFunction& function = data.trace_functions[i];
    if (i > 0) out.Put(",\n");
    out.Number(i);
    out.Put(',');
    out.Number(function.name);
    out.Put(',');
    out.Number(function.script_name);
    out.Put(',');
    WriteSigned(out, function.script_id);
    out.Put(',');
    WriteSigned(out, function.line);
    out.Put(',');
    WriteSigned(out, function.column);
  }
}

// [id, function, count, size, [children...]] from the root, nested; no
// recursion: stacks may be deep.
void WriteTraceTree(const SnapshotData& data, ChunkWriter& out) {
  if (data.trace_nodes.empty()) return;
  // (node, next child to write)
  std::vector<std::pair<uint32_t, size_t>> open;
  auto start = [&](uint32_t index, bool first) {
    const TraceNode& node = data.trace_nodes[index];
    if (!first) out.Put(',');
    out.Number(index + 1);
    out.Put(',');
    out.Number(node.function);
    out.Put(',');
    out.Number(node.count);
    out.Put(',');
    out.Number(node.size);
    out.Put(",[");
    open.emplace_back(index, 0);
  };
  start(0, true);
  while (!open.empty() && !out.aborted()) {
    auto& [index, next] = open.back();
    const TraceNode& node = data.trace_nodes[index];
    if (next == node.children.size()) {
      out.Put(']');
      open.pop_back();
      continue;
    }
    uint32_t child = node.children[next];
    start(child, next++ == 0);
  }
}

void WriteSnapshot(const SnapshotData& data, ChunkWriter& out) {
  out.Put(kMeta);
  out.Number(data.nodes.size());
  out.Put(",\"edge_count\":");
  out.Number(data.edges.size());
  out.Put(",\"trace_function_count\":");
  out.Number(data.trace_functions.size());
  out.Put("},\n\"nodes\":[");
  for (size_t i = 0; i < data.nodes.size() && !out.aborted(); i++) {
    const NodeRecord& node = data.nodes[i];
    if (i > 0) out.Put(",\n");
    out.Number(node.type());
    out.Put(',');
    out.Number(node.name);
    out.Put(',');
    out.Number(node.id());
    out.Put(',');
    out.Number(node.size());
    out.Put(',');
    out.Number(node.edge_count);
    out.Put(',');
    out.Number(data.trace_ids.empty() ? 0 : data.trace_ids[i]);
    out.Put(",0");
  }
  out.Put("],\n\"edges\":[");
  EdgeStream::Reader edges(data.edges);
  for (size_t i = 0; i < data.edges.size() && !out.aborted(); i++) {
    uint8_t type;
    uint32_t name;
    uint32_t to;
    edges.Next(&type, &name, &to);
    if (i > 0) out.Put(",\n");
    out.Number(type);
    out.Put(',');
    out.Number(name);
    out.Put(',');
    out.Number(uint64_t{to} * kNodeFieldCount);
  }
  out.Put("],\n\"trace_function_infos\":[");
  WriteTraceFunctions(data, out);
  out.Put("],\n\"trace_tree\":[");
  WriteTraceTree(data, out);
  out.Put("],\n\"samples\":[],\n\"locations\":[],\n\"strings\":[");
  for (size_t i = 0; i < data.strings.size() && !out.aborted(); i++) {
    out.Put(i == 0 ? "\"" : ",\n\"");
    out.Put(data.strings[i]);
    out.Put('"');
  }
  out.Put("]}\n");
  out.Flush();
}

// Visits each node reachable from the roots once, breadth first, with its
// address, while `visit` returns true (a visit that returns false ends the
// walk, which still succeeds). False when memory ran out, reported as the
// pending exception.
template <typename Visit>
V8ADAPTER_JSAPI_RESULT bool WalkReachable(JSContext* cx, Visit visit) {
  JS::ubi::RootList roots(cx, false);
  auto [ok, nogc] = roots.init();
  if (!ok) {
    JS_ReportOutOfMemory(cx);
    return false;
  }
  AddressMap seen;
  std::deque<JS::ubi::Node> pending;
  for (const JS::ubi::Edge& edge : roots.edges) pending.push_back(edge.referent);
  while (!pending.empty()) {
    JS::ubi::Node node = pending.front();
    pending.pop_front();
    uint64_t address = node.identifier();
    if (seen.Find(address) != kNoProto) continue;
    seen.Insert(address, 0);
    if (!visit(node, address)) return true;
    js::UniquePtr<JS::ubi::EdgeRange> range = node.edges(cx, false);
    if (!range) {
      JS_ReportOutOfMemory(cx);
      return false;
    }
    for (; !range->empty(); range->popFront())
      if (seen.Find(range->front().referent.identifier()) == kNoProto)
        pending.push_back(range->front().referent);
  }
  return true;
}

}  // namespace

}  // namespace v8::internal

namespace v8 {

using internal::SnapshotData;

void HeapProfiler::StartTrackingHeapObjects(bool track_allocations) {
  // Object ids need no tracking here (they follow from addresses); only
  // allocation stacks do.
  if (track_allocations)
    internal::SetAllocationTracking(
        internal::ImplOf(reinterpret_cast<Isolate*>(this)), true);
}

void HeapProfiler::StopTrackingHeapObjects() {
  internal::SetAllocationTracking(
      internal::ImplOf(reinterpret_cast<Isolate*>(this)), false);
}

HeapProfiler* Isolate::GetHeapProfiler() {
  internal::StateOf(this);
  return reinterpret_cast<HeapProfiler*>(this);
}

const HeapSnapshot* HeapProfiler::TakeHeapSnapshot(
    const HeapSnapshotOptions& options) {
  // Both modes give the same graph: the engine's cells are always there as
  // hidden nodes, and numbers are never cells of their own.
  auto* isolate = reinterpret_cast<Isolate*>(this);
  return reinterpret_cast<const HeapSnapshot*>(
      internal::BuildSnapshot(isolate, options.control));
}

const HeapSnapshot* HeapProfiler::TakeHeapSnapshot(ActivityControl* control) {
  HeapSnapshotOptions options;
  options.control = control;
  return TakeHeapSnapshot(options);
}

void HeapSnapshot::Serialize(OutputStream* stream,
                             SerializationFormat format) const {
  const auto* data = reinterpret_cast<const SnapshotData*>(this);
  internal::ChunkWriter writer(stream);
  internal::WriteSnapshot(*data, writer);
  stream->EndOfStream();
}

int HeapSnapshot::GetNodesCount() const {
  return static_cast<int>(reinterpret_cast<const SnapshotData*>(this)->nodes.size());
}

SnapshotObjectId HeapSnapshot::GetMaxSnapshotJSObjectId() const {
  return reinterpret_cast<const SnapshotData*>(this)->max_object_id;
}

void HeapSnapshot::Delete() { delete reinterpret_cast<SnapshotData*>(this); }

SnapshotObjectId HeapProfiler::GetObjectId(Local<Value> value) {
  if (value.IsEmpty() || !internal::ValueOf(value).isObject()) return 0;
  auto* isolate = reinterpret_cast<Isolate*>(this);
  JSObject* object = &internal::ValueOf(value).toObject();
  if (js::gc::IsInsideNursery(reinterpret_cast<js::gc::Cell*>(object))) {
    // Young objects still move: give the id the object keeps from now on.
    internal::AnyRealmScope realm(isolate);
    internal::CollectForSnapshot(internal::CxOf(isolate));
    object = &internal::ValueOf(value).toObject();
  }
  return internal::IdOfAddress(reinterpret_cast<uint64_t>(object));
}

Local<Value> HeapProfiler::FindObjectById(SnapshotObjectId id) {
  auto* isolate = reinterpret_cast<Isolate*>(this);
  if (id == 0 || id % 2 == 0) return Local<Value>();
  internal::IsolateImpl* impl = internal::ImplOf(isolate);
  JSContext* cx = impl->cx;
  internal::AnyRealmScope realm(impl);
  internal::CollectForSnapshot(cx);
  JSObject* found = nullptr;
  // A breadth-first search for the one address.
  bool walked = internal::WalkReachable(
      cx, [&](const JS::ubi::Node& node, uint64_t address) {
        if (node.is<JSObject>() && internal::IdOfAddress(address) == id) {
          found = node.as<JSObject>();
          return false;
        }
        return true;
      });
  // The search ends in nothing found; no caller can take an exception.
  if (!walked)
    internal::ReportUnreceivedFailure(cx, "the heap could not be searched");
  if (found == nullptr) return Local<Value>();
  return internal::NewLocal<Value>(isolate, JS::ObjectValue(*found));
}

void HeapProfiler::QueryObjects(Local<Context> context,
                                QueryObjectPredicate* predicate,
                                std::vector<Global<Object>>* objects) {
  auto* isolate = reinterpret_cast<Isolate*>(this);
  internal::IsolateImpl* impl = internal::ImplOf(isolate);
  JSContext* cx = impl->cx;
  internal::AnyRealmScope realm(impl);
  internal::CollectForSnapshot(cx);
  JS::Realm* wanted = JS::GetObjectRealmOrNull(internal::ObjectOf(context));
  JS::RootedVector<JSObject*> candidates(cx);
  bool appended = true;
  bool walked =
      internal::WalkReachable(cx, [&](const JS::ubi::Node& node, uint64_t) {
        if (!node.is<JSObject>()) return true;
        JSObject* object = node.as<JSObject>();
        appended = js::IsProxy(object) ||
                   JS::GetObjectRealmOrNull(object) != wanted ||
                   candidates.append(object);
        return appended;
      });
  if (!walked || !appended) {
    // The query finds nothing; no caller can take an exception.
    internal::ReportUnreceivedFailure(cx, "the heap could not be searched");
    return;
  }
  for (size_t i = 0; i < candidates.length(); i++) {
    HandleScope scope(isolate);
    Local<Object> object =
        internal::NewLocal<Object>(isolate, JS::ObjectValue(*candidates[i]));
    if (predicate->Filter(object)) objects->emplace_back(isolate, object);
  }
}

}  // namespace v8

namespace v8::internal {

// The reachable script objects after a full collection: how many, their
// size and the highest snapshot id among them (the inspector's heap object
// tracking reports these). False when memory ran out, the error pending.
V8ADAPTER_JSAPI_RESULT bool HeapObjectStats(JSContext* cx, uint64_t* count,
                                            uint64_t* size, uint64_t* max_id) {
  *count = *size = *max_id = 0;
  CollectForSnapshot(cx);
  return WalkReachable(cx, [&](const JS::ubi::Node& node, uint64_t address) {
    if (node.is<JSObject>()) {
      ++*count;
      *size += node.size(UsableSize);
      *max_id = std::max(*max_id, IdOfAddress(address));
    }
    return true;
  });
}

}  // namespace v8::internal

namespace v8 {

void HeapProfiler::AddBuildEmbedderGraphCallback(
    BuildEmbedderGraphCallback callback, void* data) {
  internal::StateOf(reinterpret_cast<Isolate*>(this))
      ->graph_callbacks.emplace_back(callback, data);
}

void HeapProfiler::RemoveBuildEmbedderGraphCallback(
    BuildEmbedderGraphCallback callback, void* data) {
  auto& list = internal::StateOf(reinterpret_cast<Isolate*>(this))->graph_callbacks;
  std::erase_if(list, [&](const auto& entry) {
    return entry.first == callback && entry.second == data;
  });
}

}  // namespace v8
