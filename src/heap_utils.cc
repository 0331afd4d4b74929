/*
 * Takes V8 heap snapshots and sends them to a file or a script stream, and turns the runtime's own
 * object graph into script objects or into V8's embedder graph. File snapshots go through
 * WriteSnapshotFile, which removes a file it could not fill; its callers differ in throwing or
 * printing the error. Stream snapshots are serialized in one go when reading starts. Both graph
 * builders run MemoryTracker over the Environment and create the nodes before linking them,
 * because an edge may point to a node that comes later.
 */
#include "heap_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async_wrap.h"
#include "base_object-inl.h"
#include "env-inl.h"
#include "memory_tracker.h"
#include "permission/permission.h"
#include "stream_base.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_diagnostic_filename.h"
#include "vorn_external_reference.h"
#include "vorn_file_utils.h"

namespace vorn {
namespace heap {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::EscapableHandleScope;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::HandleScope;
using v8::HeapProfiler;
using v8::HeapSnapshot;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Number;
using v8::Object;
using v8::ObjectTemplate;
using v8::String;
using v8::Uint8Array;
using v8::Value;

// V8 frees a snapshot through its own Delete, which is not const, hence the cast.
void DeleteHeapSnapshot(const HeapSnapshot* snapshot) {
  const_cast<HeapSnapshot*>(snapshot)->Delete();
}

// Reads two flag bytes, internals first and numeric values second: {1, 0} exposes internals and
// hides numbers. No more than two bytes are copied, and a shorter array leaves the rest at 0, the
// plain choice.
HeapProfiler::HeapSnapshotOptions GetHeapSnapshotOptions(Local<Value> options) {
  CHECK(options->IsUint8Array());
  Local<Uint8Array> bytes = options.As<Uint8Array>();
  uint8_t values[2] = {0, 0};
  bytes->CopyContents(values, sizeof values);
  HeapProfiler::HeapSnapshotOptions result;
  result.snapshot_mode = values[0] != 0
                             ? HeapProfiler::HeapSnapshotMode::kExposeInternals
                             : HeapProfiler::HeapSnapshotMode::kRegular;
  result.numerics_mode = values[1] != 0
                             ? HeapProfiler::NumericsMode::kExposeNumericValues
                             : HeapProfiler::NumericsMode::kHideNumericValues;
  return result;
}

namespace {

// Writes each chunk whole, retrying short writes; the first error stops the
// snapshot.
class FileOutputStream : public v8::OutputStream {
 public:
  explicit FileOutputStream(int fd) : fd_(fd) {}
  int GetChunkSize() override { return 65536; }
  void EndOfStream() override {}
  // With 65536 bytes given and 40000 taken by write, the loop goes on with the last 25536. An
  // error is kept in status_ as a negative errno, because kAbort ends Serialize without saying
  // why.
  WriteResult WriteAsciiChunk(char* data, int size) override {
    while (size > 0) {
      ssize_t written = write(fd_, data, size);
      if (written < 0) {
        // A signal that came before any byte was written is no failure; the same bytes are tried
        // again.
        if (errno == EINTR) continue;
        status_ = -errno;
        return kAbort;
      }
      data += written;
      size -= static_cast<int>(written);
    }
    return kContinue;
  }
  int status() const { return status_; }

 private:
  int fd_;
  int status_ = 0;
};

// A snapshot holds a copy of every string in the heap: only the owner may
// read it, and a link planted at the name is refused rather than followed.
int OpenSnapshotFile(const char* filename) {
  int fd;
  do {
    fd = open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
              0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  struct stat st;
  // The mode given to open counts only for a new file. An existing one with mode 0644 has 044 set
  // for group and others, and is cut to 0600 before any heap data goes in.
  if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
    fchmod(fd, st.st_mode & 0700);
  return fd;
}

// Takes and writes a snapshot; returns 0 or a negative error with the
// name of the failed call.
int WriteSnapshotFile(Isolate* isolate, const char* filename,
                      const HeapProfiler::HeapSnapshotOptions& options,
                      const char** syscall) {
  // Opened before the snapshot is taken, so a bad path fails without the cost of walking the heap.
  int fd = OpenSnapshotFile(filename);
  if (fd < 0) {
    *syscall = "open";
    return fd;
  }
  FileOutputStream stream(fd);
  HeapSnapshotPointer snapshot(isolate->GetHeapProfiler()->TakeHeapSnapshot(options));
  if (!snapshot) {
    // Removal takes the open descriptor, so it comes before close.
    RemovePartialFile(fd, filename);
    close(fd);
    *syscall = "write";
    return -ENOMEM;
  }
  snapshot->Serialize(&stream, HeapSnapshot::kJSON);
  snapshot.reset();
  if (stream.status() < 0) {
    // A cut-off snapshot is no snapshot: no file rather than a broken one.
    RemovePartialFile(fd, filename);
    close(fd);
    *syscall = "write";
    return stream.status();
  }
  // Closing can be where a write error first shows, so its result counts as the result of the
  // whole snapshot.
  int err = CloseWrittenFile(fd, filename);
  if (err < 0) *syscall = "close";
  return err;
}

}  // namespace

// On false a JavaScript exception is pending that names the failed call and the file, so callers
// should return to script at once.
bool WriteSnapshot(Environment* env, const char* filename,
                   HeapProfiler::HeapSnapshotOptions options) {
  Isolate* isolate = env->isolate();
  const char* syscall = nullptr;
  int err = WriteSnapshotFile(isolate, filename, options, &syscall);
  if (err < 0) {
    isolate->ThrowException(UVException(isolate, err, syscall, nullptr, filename));
    return false;
  }
  return true;
}

// Prints instead of throwing, and returns an empty string on failure. The default options leave
// internals and numeric values out. An empty directory gives the bare name, relative to the
// working directory; "/tmp" gives "/tmp/" and the name.
std::string WriteSnapshotToDirectory(Environment* env, const std::string& directory) {
  std::string name = DiagnosticFilename::MakeFilename(env->thread_id(), "Heap",
                                                      "heapsnapshot");
  std::string path = directory.empty() ? name : directory + "/" + name;
  const char* syscall = nullptr;
  int err = WriteSnapshotFile(env->isolate(), path.c_str(),
                              HeapProfiler::HeapSnapshotOptions(), &syscall);
  if (err < 0) {
    fprintf(stderr, "Failed to write heap snapshot %s: %s (%s)\n", path.c_str(),
            uv::ErrorMessage(err).c_str(), syscall);
    return std::string();
  }
  return path;
}

namespace {

// A snapshot read as a stream: one readStart delivers all of it.
class HeapSnapshotStream : public AsyncWrap,
                           public StreamBase,
                           public v8::OutputStream {
 public:
  HeapSnapshotStream(Environment* env, HeapSnapshotPointer&& snapshot,
                     Local<Object> obj)
      : AsyncWrap(env, obj, AsyncWrap::PROVIDER_HEAPSNAPSHOT),
        StreamBase(env),
        snapshot_(std::move(snapshot)) {
    // From here the script object decides the wrapper's life: once it is collected, the stream and
    // an unread snapshot can go too.
    MakeWeak();
    StreamBase::AttachToObject(GetObject());
  }

  ~HeapSnapshotStream() override {}

  int GetChunkSize() override { return 65536; }

  // The end is announced while the snapshot still exists; after the reset, IsAlive is false and
  // IsClosing is true.
  void EndOfStream() override {
    EmitRead(UV_EOF);
    snapshot_.reset();
  }

  // Cuts a chunk to fit the listener's buffers: 65536 bytes into 16384-byte buffers make four
  // reads. The bytes are copied because data belongs to V8 and is good only during this call.
  WriteResult WriteAsciiChunk(char* data, int size) override {
    int len = size;
    while (len != 0) {
      uv_buf_t buf = EmitAlloc(size);
      ssize_t avail = len;
      // The buffer may be larger than what is left, as each round asks for the full chunk size.
      if (static_cast<ssize_t>(buf.len) < avail) avail = buf.len;
      memcpy(buf.base, data, avail);
      data += avail;
      len -= static_cast<int>(avail);
      EmitRead(avail, buf);
    }
    return kContinue;
  }

  // Runs the whole serialization before returning, with WriteAsciiChunk and EndOfStream called
  // from within it. The snapshot is gone after that, so a second call fails the check.
  int ReadStart() override {
    CHECK_NE(snapshot_, nullptr);
    snapshot_->Serialize(this, HeapSnapshot::kJSON);
    return 0;
  }

  // Has nothing to switch off, since the chunks come from inside the one ReadStart call.
  int ReadStop() override { return 0; }

  // The stream can only be read, so reaching a shutdown or a write is a programming error and
  // aborts.
  int DoShutdown(ShutdownWrap* req_wrap) override { UNREACHABLE(); }

  int DoWrite(WriteWrap* w, uv_buf_t* bufs, size_t count,
              uv_stream_t* send_handle) override {
    UNREACHABLE();
  }

  bool IsAlive() override { return snapshot_ != nullptr; }
  bool IsClosing() override { return snapshot_ == nullptr; }
  AsyncWrap* GetAsyncWrap() override { return this; }

  void MemoryInfo(MemoryTracker* tracker) const override {
    if (snapshot_ != nullptr) tracker->TrackFieldWithSize("snapshot", 1, "HeapSnapshot");
  }
  SET_MEMORY_INFO_NAME(HeapSnapshotStream)
  SET_SELF_SIZE(HeapSnapshotStream)

 private:
  HeapSnapshotPointer snapshot_;
};

// Cached on IsolateData after the first call. The internal field count has to be set before an
// instance is made, since StreamBase attaches itself to the object.
Local<ObjectTemplate> StreamTemplate(Environment* env) {
  IsolateData* isolate_data = env->isolate_data();
  Local<ObjectTemplate> templ =
      isolate_data->streambaseoutputstream_constructor_template();
  if (templ.IsEmpty()) {
    Isolate* isolate = env->isolate();
    Local<FunctionTemplate> t = NewFunctionTemplate(isolate, nullptr);
    t->Inherit(AsyncWrap::GetConstructorTemplate(isolate_data));
    t->SetClassName(FIXED_ONE_BYTE_STRING(isolate, "HeapSnapshotStream"));
    StreamBase::AddMethods(isolate_data, t);
    templ = t->InstanceTemplate();
    templ->SetInternalFieldCount(StreamBase::kInternalFieldCount);
    isolate_data->set_streambaseoutputstream_constructor_template(templ);
  }
  return templ;
}

}  // namespace

// Takes over the snapshot. If the object cannot be made, the result is empty and the snapshot is
// freed along with the parameter.
MaybeLocal<Object> CreateHeapSnapshotStream(Environment* env,
                                            HeapSnapshotPointer snapshot) {
  EscapableHandleScope scope(env->isolate());
  Local<Object> obj;
  if (!StreamTemplate(env)->NewInstance(env->context()).ToLocal(&obj))
    return MaybeLocal<Object>();
  new HeapSnapshotStream(env, std::move(snapshot), obj);
  return scope.Escape(obj);
}

namespace {

// False means the access error has already been thrown, so the caller just returns.
bool AllowedToWrite(Environment* env, const std::string& path) {
  permission::Permission* permission = env->permission();
  if (permission->Allows(env, permission::PermissionScope::kFileSystemWrite, path))
    return true;
  permission::Permission::ThrowAccessDenied(
      env, permission::PermissionScope::kFileSystemWrite, path);
  return false;
}

// Returns the name of the file written, or leaves an exception pending. Permission is checked
// before the file is opened, so a refusal leaves nothing behind.
void TriggerHeapSnapshot(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = args.GetIsolate();
  CHECK_EQ(args.Length(), 2);
  HeapProfiler::HeapSnapshotOptions options = GetHeapSnapshotOptions(args[1]);
  Local<Value> filename_v = args[0];
  if (filename_v->IsUndefined()) {
    std::string name = DiagnosticFilename::MakeFilename(env->thread_id(), "Heap",
                                                        "heapsnapshot");
    // The generated name is relative, so the file lands in the working directory, and that is what
    // gets checked.
    if (!AllowedToWrite(env, Environment::GetCwd(env->exec_path()))) return;
    if (WriteSnapshot(env, name.c_str(), options)) {
      args.GetReturnValue().Set(
          String::NewFromUtf8(isolate, name.c_str()).ToLocalChecked());
    }
    return;
  }
  BufferValue path(isolate, filename_v);
  CHECK_NOT_NULL(*path);
  std::string filename = path.ToString();
  if (!AllowedToWrite(env, filename)) return;
  if (WriteSnapshot(env, filename.c_str(), options))
    args.GetReturnValue().Set(filename_v);
}

void CreateHeapSnapshotStreamJS(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK_EQ(args.Length(), 1);
  HeapProfiler::HeapSnapshotOptions options = GetHeapSnapshotOptions(args[0]);
  HeapSnapshotPointer snapshot(
      env->isolate()->GetHeapProfiler()->TakeHeapSnapshot(options));
  CHECK(snapshot);
  Local<Object> stream;
  if (CreateHeapSnapshotStream(env, std::move(snapshot)).ToLocal(&stream))
    args.GetReturnValue().Set(stream);
}

// The embedder graph as script objects: one per node, edges pointing at
// the same objects.
void BuildEmbedderGraphJS(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  EmbedderGraph graph;
  {
    MemoryTracker tracker(isolate, &graph);
    tracker.Track(env);
  }
  // Leads from a node back to the script value it stands for, so that the first loop can set
  // "value".
  std::unordered_map<EmbedderGraph::Node*, v8::Global<Value>> script_values;
  for (const auto& [value, node] : graph.script_nodes())
    script_values[node].Reset(isolate, value.Get(isolate));

  const auto& nodes = graph.nodes();
  std::vector<Local<Value>> objects(nodes.size());
  std::unordered_map<EmbedderGraph::Node*, Local<Object>> object_of;
  // False means that setting the property threw; every caller then returns with the exception
  // pending.
  auto set = [&](Local<Object> obj, const char* key, Local<Value> value) {
    return obj->Set(context, OneByteString(isolate, key), value).IsJust();
  };
  // First pass: every node gets its object before any link is made, so edges may run forwards,
  // backwards or in circles.
  for (size_t i = 0; i < nodes.size(); i++) {
    EmbedderGraph::Node* node = nodes[i].get();
    Local<Object> obj = Object::New(isolate);
    std::string name;
    if (const char* prefix = node->NamePrefix()) {
      name = prefix;
      name += ' ';
    }
    name += node->IsEmbedderNode() ? node->Name() : "<JS Node>";
    Local<String> name_v;
    if (!String::NewFromUtf8(isolate, name.c_str()).ToLocal(&name_v)) return;
    if (!set(obj, "name", name_v) ||
        !set(obj, "isRoot", Boolean::New(isolate, node->IsRootNode())) ||
        !set(obj, "size",
             Number::New(isolate, static_cast<double>(
                                      node->IsEmbedderNode() ? node->SizeInBytes() : 0))) ||
        !set(obj, "edges", Array::New(isolate, 0)))
      return;
    if (!node->IsEmbedderNode()) {
      auto found = script_values.find(node);
      if (found != script_values.end() &&
          !set(obj, "value", found->second.Get(isolate)))
        return;
    }
    objects[i] = obj;
    object_of[node] = obj;
  }
  // Second pass: ties a native node to the object of its script wrapper, where it has one.
  for (size_t i = 0; i < nodes.size(); i++) {
    auto* retainer = dynamic_cast<MemoryRetainerNode*>(nodes[i].get());
    if (retainer == nullptr || retainer->JSWrapperNode() == nullptr) continue;
    auto wrapper = object_of.find(retainer->JSWrapperNode());
    if (wrapper != object_of.end() &&
        !set(object_of[nodes[i].get()], "wraps", wrapper->second))
      return;
  }
  // Counts unnamed edges for each source node: its first three get the names 0, 1 and 2, while
  // named edges use up no number.
  std::unordered_map<EmbedderGraph::Node*, uint32_t> unnamed;
  for (const EmbedderGraph::Edge& edge : graph.edges()) {
    auto from = object_of.find(edge.from);
    auto to = object_of.find(edge.to);
    if (from == object_of.end() || to == object_of.end()) continue;
    Local<Value> edges_v;
    if (!from->second->Get(context, OneByteString(isolate, "edges")).ToLocal(&edges_v) ||
        !edges_v->IsArray())
      return;
    Local<Array> edges = edges_v.As<Array>();
    Local<Object> edge_obj = Object::New(isolate);
    Local<Value> name_v;
    if (edge.name != nullptr) {
      Local<String> text;
      if (!String::NewFromUtf8(isolate, edge.name).ToLocal(&text)) return;
      name_v = text;
    } else {
      name_v = Number::New(isolate, unnamed[edge.from]++);
    }
    if (!set(edge_obj, "name", name_v) || !set(edge_obj, "to", to->second) ||
        edges->Set(context, edges->Length(), edge_obj).IsNothing())
      return;
  }
  args.GetReturnValue().Set(Array::New(isolate, objects.data(), objects.size()));
}

// An embedder node copied out of the runtime's graph for the engine's.
class CopiedNode : public v8::EmbedderGraph::Node {
 public:
  // Copies the strings, because V8 keeps its nodes after the source graph, a local of
  // BuildEmbedderGraph, is gone.
  CopiedNode(EmbedderGraph::Node* node)
      : name_(node->Name()),
        prefix_(node->NamePrefix() != nullptr ? node->NamePrefix() : ""),
        size_(node->SizeInBytes()),
        root_(node->IsRootNode()) {}
  const char* Name() override { return name_.c_str(); }
  size_t SizeInBytes() override { return size_; }
  bool IsRootNode() override { return root_; }
  // An empty prefix stands for none, which V8 expects as null.
  const char* NamePrefix() override { return prefix_.empty() ? nullptr : prefix_.c_str(); }
  Node* WrapperNode() override { return wrapper_; }
  // Filled in by BuildEmbedderGraph once both nodes exist; the target belongs to V8's graph, not
  // to this node.
  Node* wrapper_ = nullptr;

 private:
  std::string name_;
  std::string prefix_;
  size_t size_;
  bool root_;
};

}  // namespace

// Has the shape of V8's embedder graph callback; data must be the Environment. Nodes are added
// first, then wrappers, then edges, with the copies map translating each source node into its
// counterpart in out.
void BuildEmbedderGraph(Isolate* isolate, v8::EmbedderGraph* out, void* data) {
  auto* env = static_cast<Environment*>(data);
  HandleScope scope(isolate);
  EmbedderGraph graph;
  {
    MemoryTracker tracker(isolate, &graph);
    tracker.Track(env);
  }
  std::unordered_map<EmbedderGraph::Node*, v8::EmbedderGraph::Node*> copies;
  for (const auto& [value, node] : graph.script_nodes())
    copies[node] = out->V8Node(value.Get(isolate));
  for (const auto& node : graph.nodes()) {
    // Script nodes are mapped through V8Node above; copying them here would show the same object
    // twice.
    if (!node->IsEmbedderNode()) continue;
    copies[node.get()] = out->AddNode(std::make_unique<CopiedNode>(node.get()));
  }
  for (const auto& node : graph.nodes()) {
    auto* retainer = dynamic_cast<MemoryRetainerNode*>(node.get());
    if (retainer == nullptr || retainer->JSWrapperNode() == nullptr) continue;
    auto wrapper = copies.find(retainer->JSWrapperNode());
    // The cast needs the retainer to be an embedder node, since only those were stored as
    // CopiedNode above.
    if (wrapper != copies.end())
      static_cast<CopiedNode*>(copies[node.get()])->wrapper_ = wrapper->second;
  }
  for (const EmbedderGraph::Edge& edge : graph.edges()) {
    auto from = copies.find(edge.from);
    auto to = copies.find(edge.to);
    if (from != copies.end() && to != copies.end())
      out->AddEdge(from->second, to->second, edge.name);
  }
}

namespace {

// The signal handler's snapshot: a generated name in the diagnostic
// directory (or the working directory); failures are printed, not thrown.
void WriteHeapSnapshotToDirectoryJS(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsString());
  std::string directory = Utf8Value(env->isolate(), args[0]).ToString();
  // Filled in before the permission check, so that the check sees the directory really written to.
  if (directory.empty()) directory = Environment::GetCwd(env->exec_path());
  if (!env->permission()->Allows(env, permission::PermissionScope::kFileSystemWrite,
                                 directory)) {
    fprintf(stderr, "Heap snapshot not written: no write permission for %s\n",
            directory.c_str());
    return;
  }
  std::string path = WriteSnapshotToDirectory(env, directory);
  // On failure the script gets undefined; the reason is already on stderr.
  if (!path.empty())
    args.GetReturnValue().Set(
        String::NewFromUtf8(env->isolate(), path.c_str()).ToLocalChecked());
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "writeHeapSnapshotToDirectory",
            WriteHeapSnapshotToDirectoryJS);
  SetMethod(context, target, "buildEmbedderGraph", BuildEmbedderGraphJS);
  SetMethod(context, target, "triggerHeapSnapshot", TriggerHeapSnapshot);
  SetMethod(context, target, "createHeapSnapshotStream", CreateHeapSnapshotStreamJS);
}

// Lists the same four callbacks as Initialize. V8 needs their addresses to restore these functions
// from a startup snapshot, so the two lists must change together.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(WriteHeapSnapshotToDirectoryJS);
  registry->Register(BuildEmbedderGraphJS);
  registry->Register(TriggerHeapSnapshot);
  registry->Register(CreateHeapSnapshotStreamJS);
}

}  // namespace

}  // namespace heap
}  // namespace vorn

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(heap_utils, vorn::heap::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(heap_utils, vorn::heap::RegisterExternalReferences)
}  // namespace vorn
