// Heap snapshots into files and streams, and the embedder graph of an
// environment's native objects (the "heap_utils" binding).
#ifndef SRC_HEAP_UTILS_H_
#define SRC_HEAP_UTILS_H_

#include <memory>
#include <string>

#include "v8.h"

namespace vorn {

class AsyncWrap;
class Environment;
template <typename T, bool kIsWeak>
class BaseObjectPtrImpl;

namespace heap {

void DeleteHeapSnapshot(const v8::HeapSnapshot* snapshot);
struct SnapshotDeleter {
  void operator()(const v8::HeapSnapshot* snapshot) const {
    DeleteHeapSnapshot(snapshot);
  }
};
using HeapSnapshotPointer = std::unique_ptr<const v8::HeapSnapshot, SnapshotDeleter>;

// The two option bytes scripts pass: expose internals, expose numbers.
v8::HeapProfiler::HeapSnapshotOptions GetHeapSnapshotOptions(
    v8::Local<v8::Value> options);

// Takes a snapshot and writes it to `filename` (created 0600, never through
// a symbolic link at that name). False with a script exception pending.
bool WriteSnapshot(Environment* env, const char* filename,
                   v8::HeapProfiler::HeapSnapshotOptions options);

// Writes a snapshot under a generated name in `directory` (the diagnostic
// directory or the working directory); no script exception. Returns the
// path written, or an empty string.
std::string WriteSnapshotToDirectory(Environment* env, const std::string& directory);

// A readable stream object over `snapshot` (taken on any thread), or
// nothing when no object could be made; the snapshot is freed then.
v8::MaybeLocal<v8::Object> CreateHeapSnapshotStream(Environment* env,
                                                    HeapSnapshotPointer snapshot);

// The engine's embedder-graph callback for one environment.
void BuildEmbedderGraph(v8::Isolate* isolate, v8::EmbedderGraph* graph,
                        void* data);

}  // namespace heap

namespace v8_utils {
// Writes up to `limit` snapshots as the heap nears its limit (replacing
// what is left of an earlier limit).
void InstallNearHeapLimitHandler(Environment* env, uint32_t limit);
void RemoveNearHeapLimitHandler(Environment* env);
}  // namespace v8_utils

}  // namespace vorn

#endif  // SRC_HEAP_UTILS_H_
