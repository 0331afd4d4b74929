// Heap snapshots, object ids and object queries over the engine's heap
// graph (JS::ubi::Node).
//
// The engine has no heap profiler of its own: a snapshot walks the heap
// breadth first from its roots and keeps a compact copy (node records,
// edges, a string table), serialised later in the JSON heap-snapshot
// format. Object ids come from the cell's address (odd numbers; native
// nodes get even ones): an object keeps its id for as long as it does not
// move, which after the collection each snapshot starts with holds until a
// compacting (shrinking) collection.
#ifndef V8ADAPTER_V8_HEAP_PROFILER_H_
#define V8ADAPTER_V8_HEAP_PROFILER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "v8-forward.h"
#include "v8-local-handle.h"
#include "v8-persistent-handle.h"

namespace v8 {

class HeapStatsUpdate;

// A sink for text handed over in chunks.
class OutputStream {
 public:
  enum WriteResult { kContinue = 0, kAbort = 1 };
  virtual ~OutputStream() = default;
  virtual void EndOfStream() = 0;
  // The largest chunk the stream wants; the writer never passes more than
  // 64 KiB whatever this answers.
  virtual int GetChunkSize() { return 1024; }
  virtual WriteResult WriteAsciiChunk(char* data, int size) = 0;
  virtual WriteResult WriteHeapStatsChunk(HeapStatsUpdate* data, int count) {
    return kAbort;
  }
};

// Told how far a snapshot has got; answering kAbort abandons it.
class ActivityControl {
 public:
  enum ControlOption { kContinue = 0, kAbort = 1 };
  virtual ~ActivityControl() = default;
  virtual ControlOption ReportProgressValue(uint32_t done, uint32_t total) = 0;
};

// Wider than V8's 32 bits: ids are derived from addresses.
using SnapshotObjectId = uint64_t;

// Native objects the embedder reports for snapshots.
class EmbedderGraph {
 public:
  enum class Detachedness : uint8_t { kUnknown = 0, kAttached = 1, kDetached = 2 };
  class Node {
   public:
    Node() = default;
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual const char* Name() = 0;
    virtual size_t SizeInBytes() = 0;
    virtual Node* WrapperNode() { return nullptr; }
    virtual bool IsRootNode() { return false; }
    virtual bool IsEmbedderNode() { return true; }
    virtual const char* NamePrefix() { return nullptr; }
    virtual Detachedness GetDetachedness() { return Detachedness::kUnknown; }
  };
  virtual ~EmbedderGraph() = default;
  // The node standing for a script value (one per value).
  virtual Node* V8Node(const Local<Value>& value) = 0;
  virtual Node* AddNode(std::unique_ptr<Node> node) = 0;
  virtual void AddEdge(Node* from, Node* to, const char* name = nullptr) = 0;
};

class HeapSnapshot {
 public:
  enum SerializationFormat { kJSON = 0 };
  // Writes the snapshot as JSON text in chunks of at most 64 KiB, then
  // calls EndOfStream (also after a chunk was refused).
  void Serialize(OutputStream* stream, SerializationFormat format = kJSON) const;
  int GetNodesCount() const;
  SnapshotObjectId GetMaxSnapshotJSObjectId() const;
  void Delete();

 private:
  HeapSnapshot() = delete;
};

// What a sampling heap profile found: a call tree of the places that
// allocated the sampled objects still alive, and one sample per place.
// Names are handles of the scope that was open when the profile was made.
class AllocationProfile {
 public:
  struct Allocation {
    size_t size;         // bytes of one object (the average of the place)
    unsigned int count;  // objects, scaled back by the sampling rate
  };
  struct Node {
    Local<String> name;
    Local<String> script_name;
    int script_id;
    int start_position;  // unknown here: always -1
    int line_number;     // 1-based; kNoLineNumberInfo when unknown
    int column_number;   // 1-based; kNoColumnNumberInfo when unknown
    uint32_t node_id;
    std::vector<Node*> children;
    std::vector<Allocation> allocations;
  };
  struct Sample {
    uint32_t node_id;
    size_t size;
    unsigned int count;
    uint64_t sample_id;
  };
  static const int kNoLineNumberInfo = 0;
  static const int kNoColumnNumberInfo = 0;

  virtual ~AllocationProfile() = default;
  virtual Node* GetRootNode() = 0;
  virtual const std::vector<Sample>& GetSamples() = 0;
};

// Chooses objects for HeapProfiler::QueryObjects.
class QueryObjectPredicate {
 public:
  virtual ~QueryObjectPredicate() = default;
  virtual bool Filter(Local<Object> object) = 0;
};

class HeapProfiler {
 public:
  enum class HeapSnapshotMode { kRegular, kExposeInternals };
  enum class NumericsMode { kHideNumericValues, kExposeNumericValues };
  struct HeapSnapshotOptions {
    HeapSnapshotOptions() {}
    ActivityControl* control = nullptr;
    HeapSnapshotMode snapshot_mode = HeapSnapshotMode::kRegular;
    NumericsMode numerics_mode = NumericsMode::kHideNumericValues;
  };
  enum SamplingFlags {
    kSamplingNoFlags = 0,
    kSamplingForceGC = 1 << 0,
    kSamplingIncludeObjectsCollectedByMajorGC = 1 << 1,
    kSamplingIncludeObjectsCollectedByMinorGC = 1 << 2,
  };
  using BuildEmbedderGraphCallback = void (*)(Isolate* isolate,
                                              EmbedderGraph* graph, void* data);

  // Collects garbage, then walks the heap. Null when the walk ran out of
  // memory or the control abandoned it.
  const HeapSnapshot* TakeHeapSnapshot(
      const HeapSnapshotOptions& options = HeapSnapshotOptions());
  const HeapSnapshot* TakeHeapSnapshot(ActivityControl* control);

  // The id an object has in snapshots; 0 for values that are not objects.
  SnapshotObjectId GetObjectId(Local<Value> value);
  // The live object with that id, or empty.
  Local<Value> FindObjectById(SnapshotObjectId id);

  // Every live object made in `context` that the predicate accepts. Proxies
  // are never handed to the predicate.
  void QueryObjects(Local<Context> context, QueryObjectPredicate* predicate,
                    std::vector<Global<Object>>* objects);

  // Sampling heap profiles. The engine samples objects, not bytes: each
  // new object is recorded with its allocation stack with a probability
  // of kSampledObjectBytes / sample_interval (at most 1). Only objects are
  // seen (strings and other engine cells are not), and a profile holds
  // the sampled objects still reachable when it is taken, counted by
  // their place of allocation (the innermost `stack_depth` frames) and
  // scaled back by the probability. The flags are accepted; objects
  // already collected are never part of a profile.
  // False when a sampling profile already runs or the engine's debugger
  // could not be set up.
  static constexpr uint64_t kSampledObjectBytes = 64;
  bool StartSamplingHeapProfiler(uint64_t sample_interval = 512 * 1024,
                                 int stack_depth = 16,
                                 SamplingFlags flags = kSamplingNoFlags);
  void StopSamplingHeapProfiler();
  // Null when no sampling profile runs; the caller deletes the result.
  AllocationProfile* GetAllocationProfile();

  // With `track_allocations`, every object made from now on keeps its
  // allocation stack (its innermost frames), and snapshots carry the
  // allocation trace of the live ones: a tree of the places they were made,
  // outermost frame first, with the count and size of the live objects made
  // at each, and each object's node in it. Objects made before the start
  // have no place; the counts are of live objects only. Tracking costs an
  // engine stack capture per object. Without `track_allocations` nothing
  // changes (snapshot object ids need no tracking).
  void StartTrackingHeapObjects(bool track_allocations = false);
  // Snapshots taken after this carry no allocation trace.
  void StopTrackingHeapObjects();

  void AddBuildEmbedderGraphCallback(BuildEmbedderGraphCallback callback,
                                     void* data);
  void RemoveBuildEmbedderGraphCallback(BuildEmbedderGraphCallback callback,
                                        void* data);

 private:
  HeapProfiler() = delete;
};

}  // namespace v8

#endif  // V8ADAPTER_V8_HEAP_PROFILER_H_
