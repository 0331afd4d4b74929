// The "wasi" binding. A WASI object owns one tavrel instance; its 46
// prototype methods are the WASI preview 1 imports. Each takes the guest's
// raw integers, tests every guest-memory range it will touch, calls the
// library on host pointers into linear memory, and writes results back
// only on success. Guest values are hostile: every bad one ends as an
// errno, never as a host error.
#include "vorn_wasi.h"

#include <stdlib.h>
#include <string.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base_object-inl.h"
#include "debug_utils-inl.h"
#include "env-inl.h"
#include "path.h"
#include "permission/permission.h"
#include "tavrel_serdes.h"
#include "util.h"
#include "vorn_binding.h"
#include "vorn_errors.h"

namespace vorn {
namespace wasi {

using permission::PermissionScope;
using v8::Array;
using v8::ArrayBuffer;
using v8::BigInt;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::FunctionTemplate;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Bytes kept in front of every block that ReallocImpl hands out. The block's total size is stored
// there, so a later resize or free can find out how much to take off the count. Sixteen bytes also
// keep the pointer after the header on the 16-byte alignment that malloc gives on common 64-bit
// platforms.
constexpr size_t kHeaderSize = 16;
// The errno a wrapper returns when a guest range fails its bounds test. Dispatch returns the same
// value when the memory has no usable buffer, so the guest sees one answer for both cases.
constexpr tavrel_errno_t kOverflow = TAVREL_EOVERFLOW;

// The rights a preopen loses when the permission model grants its host
// directory for reading only.
constexpr tavrel_rights_t kWriteRights =
    TAVREL_RIGHT_FD_DATASYNC | TAVREL_RIGHT_FD_WRITE | TAVREL_RIGHT_FD_ALLOCATE |
    TAVREL_RIGHT_PATH_CREATE_DIRECTORY | TAVREL_RIGHT_PATH_CREATE_FILE |
    TAVREL_RIGHT_PATH_LINK_TARGET | TAVREL_RIGHT_PATH_RENAME_SOURCE |
    TAVREL_RIGHT_PATH_RENAME_TARGET | TAVREL_RIGHT_PATH_FILESTAT_SET_SIZE |
    TAVREL_RIGHT_PATH_FILESTAT_SET_TIMES | TAVREL_RIGHT_FD_FILESTAT_SET_SIZE |
    TAVREL_RIGHT_FD_FILESTAT_SET_TIMES | TAVREL_RIGHT_PATH_SYMLINK |
    TAVREL_RIGHT_PATH_REMOVE_DIRECTORY | TAVREL_RIGHT_PATH_UNLINK_FILE;

// Owns the strings handed to tavrel_init; the library copies what it keeps.
struct OwnedOptions {
  // Must be completely filled before any pointer is taken from them: a vector that grows moves its
  // strings, and a short string carries its characters inside the object, so an earlier c_str()
  // would dangle. The preopens come flat, two strings for each directory.
  std::vector<std::string> argv, envp, preopens;
  // Borrowed pointers into argv and envp above. The envp list ends with a null entry, while the
  // argv list is measured by options.argc.
  std::vector<const char*> argv_ptrs, envp_ptrs;
  // One record for each pair in preopens, again borrowing the characters of the strings.
  std::vector<tavrel_preopen_t> preopen_records;
};

// uv_cwd takes the buffer's capacity in size and replaces it with the length of the path, without
// the terminator, which is why the string is built from both. New uses the result as the base for
// resolving relative preopen paths.
std::string CurrentDirectory() {
  char buffer[4096];
  size_t size = sizeof(buffer);
  if (uv_cwd(buffer, &size) != 0) return "/";
  return std::string(buffer, size);
}

// Appends each element of a script array to out. A false result means that reading an element
// threw, so the caller has to return at once and leave the exception pending. Strings read before
// that point stay in out.
bool ReadStrings(Local<Context> context, Local<Array> array,
                 std::vector<std::string>* out) {
  Isolate* isolate = context->GetIsolate();
  for (uint32_t i = 0; i < array->Length(); i++) {
    Local<Value> value;
    if (!array->Get(context, i).ToLocal(&value)) return false;
    // A non-string element aborts the process, so the script side has to convert or reject such
    // values before constructing the object.
    CHECK(value->IsString());
    Utf8Value text(isolate, value);
    out->emplace_back(*text, text.length());
  }
  return true;
}

}  // namespace

// Starts the library instance while the object is being built. Failure is reported in two ways: a
// script exception is left pending, and initialized_ keeps its earlier value so that New and the
// destructor can tell that there is no instance to use.
WASI::WASI(Environment* env, Local<Object> object, tavrel_options_t* options)
    : BaseObject(env, object) {
  MakeWeak();
  // The allocator carries this as its user data, so all library memory is counted on this object.
  // It has to be set before tavrel_init, which already allocates through it. It is a member
  // because options, which points to it, is only a local of New, while the library goes on calling
  // it until tavrel_destroy.
  allocator_ = {this, MallocImpl, FreeImpl, CallocImpl, ReallocImpl};
  options->allocator = &allocator_;
  // Read once here, so the wrappers test a plain flag for each call instead of looking up the
  // debug category.
  tracing_ = env->enabled_debug_list()->is_enabled(NativeDebugCategory::WASI);
  tavrel_errno_t err = tavrel_init(&instance_, options);
  if (err != TAVREL_ESUCCESS) {
    // Builds an Error whose message is the errno's name followed by the failed call, with the
    // number, the name and the call repeated as the properties errno, code and syscall. If setting
    // a property fails, an exception is already pending and the constructor leaves without
    // throwing a second one.
    Isolate* isolate = env->isolate();
    Local<Context> context = env->context();
    const char* name = tavrel_embedder_err_code_to_string(err);
    std::string message = std::string(name) + ", tavrel_init";
    Local<Value> error = v8::Exception::Error(
        String::NewFromUtf8(isolate, message.c_str()).ToLocalChecked());
    Local<Object> error_object = error.As<Object>();
    if (error_object
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "errno"),
                  Integer::New(isolate, err))
            .IsNothing() ||
        error_object
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "code"),
                  String::NewFromUtf8(isolate, name).ToLocalChecked())
            .IsNothing() ||
        error_object
            ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "syscall"),
                  FIXED_ONE_BYTE_STRING(isolate, "tavrel_init"))
            .IsNothing())
      return;
    isolate->ThrowException(error);
    return;
  }
  // Reached only after tavrel_init succeeded. The destructor calls tavrel_destroy on the strength
  // of this flag.
  initialized_ = true;
}

// tavrel_destroy gives its memory back through FreeImpl, which updates current_tavrel_memory_ on
// this object, so it has to run before the check. The check then demands an exact balance: a block
// still held by the library or by a HostArray aborts the process. After a failed init there is no
// destroy, and the count must already be zero.
WASI::~WASI() {
  if (initialized_) tavrel_destroy(&instance_);
  CHECK_EQ(current_tavrel_memory_, 0);
}

// Reports the memory object and the bytes held through the allocator. The byte count includes the
// 16-byte headers, because ReallocImpl counts whole blocks.
void WASI::MemoryInfo(MemoryTracker* tracker) const {
  tracker->TrackField("memory", memory_);
  if (current_tavrel_memory_ != 0)
    tracker->TrackFieldWithSize("tavrel_memory", current_tavrel_memory_);
}

// Keeps the object's own count and V8's count of external memory in step. V8 uses its figure to
// decide when to collect garbage, so a change made to only one of them would skew collection or
// trip the destructor's check. The change is negative when memory is given back.
void WASI::AdjustMemory(int64_t change) {
  current_tavrel_memory_ += change;
  env()->isolate()->AdjustAmountOfExternalAllocatedMemory(change);
}

// The one routine behind all four allocator entries: a null ptr allocates, a size of zero frees,
// anything else resizes. For example, 100 bytes from null take a block of 116, add 116 to the
// count and return the address 16 bytes in. Growing that to 200 makes a block of 216 and adds 100;
// freeing it then subtracts 216.
void* WASI::ReallocImpl(void* ptr, size_t size, void* user_data) {
  WASI* wasi = static_cast<WASI*>(user_data);
  // Stays zero only for a request of zero bytes, since any other size gains the header and comes
  // to at least 17. That lets real == 0 below stand for a free. A size so large that adding the
  // header would wrap is refused before any block is touched.
  size_t real = 0;
  if (size != 0 && __builtin_add_overflow(size, kHeaderSize, &real))
    return nullptr;
  char* block = nullptr;
  size_t previous = 0;
  if (ptr != nullptr) {
    // The caller holds the address after the header, so stepping back 16 bytes gives the address
    // that realloc and free need. The total stored there must be covered by the current count; a
    // larger value means a damaged header or a foreign pointer, and the process aborts.
    block = static_cast<char*>(ptr) - kHeaderSize;
    memcpy(&previous, block, sizeof(previous));
    CHECK_GE(wasi->current_tavrel_memory_, previous);
  }
  if (real == 0) {
    // With a null ptr and a size of zero, block is still null, free does nothing and the count
    // stays as it is.
    free(block);
    if (previous != 0) wasi->AdjustMemory(-static_cast<int64_t>(previous));
    return nullptr;
  }
  // Past the cap the library gets no memory and reports ENOMEM.
  if (real > previous &&
      wasi->current_tavrel_memory_ - previous + real > kMemoryLimit)
    return nullptr;
  // The result goes into a separate variable because a failed realloc leaves the old block alive.
  // Returning null at that point keeps the caller's pointer, its header and the count all valid.
  char* grown = static_cast<char*>(realloc(block, real));
  if (grown == nullptr) {
    // Asks V8 to release what it can and then tries exactly once more, since collected script
    // objects may have been holding the native memory that was missing.
    LowMemoryNotification();
    grown = static_cast<char*>(realloc(block, real));
    if (grown == nullptr) return nullptr;
  }
  // Counted only after the allocation succeeded. Both sizes are made signed first so that
  // shrinking gives a negative change: going from 216 to 116 adds -100.
  wasi->AdjustMemory(static_cast<int64_t>(real) - static_cast<int64_t>(previous));
  // realloc carried over the old header, or left it unset for a new block, so the new total has to
  // be written before the block is handed out.
  memcpy(grown, &real, sizeof(real));
  return grown + kHeaderSize;
}

void* WASI::MallocImpl(size_t size, void* user_data) {
  return ReallocImpl(nullptr, size, user_data);
}

// The product is tested before use, because a wrapped one would give a block far smaller than the
// caller believes it has. A count or size of zero yields null, which is why HostArray treats an
// empty array separately from a failed one.
void* WASI::CallocImpl(size_t count, size_t size, void* user_data) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  void* memory = ReallocImpl(nullptr, total, user_data);
  if (memory != nullptr) memset(memory, 0, total);
  return memory;
}

// The early return matters to HostArray, whose destructor passes null both for an empty array and
// for a failed allocation.
void WASI::FreeImpl(void* ptr, void* user_data) {
  if (ptr == nullptr) return;
  ReallocImpl(ptr, 0, user_data);
}

// Finds where the guest's linear memory is at this moment. It has to be asked again for each call,
// because growing a WebAssembly.Memory detaches the old ArrayBuffer and puts a new one in its
// place. False means that reading the buffer property threw; a buffer that can't be used is
// reported as true with an empty view.
bool WASI::GetView(WasmMemory* view) {
  Isolate* isolate = env()->isolate();
  Local<Object> memory = memory_.Get(isolate);
  Local<Value> buffer;
  if (!memory->Get(env()->context(), env()->isolate_data()->buffer_string()).ToLocal(&buffer))
    return false;
  if (!buffer->IsArrayBuffer()) {
    view->data = nullptr;
    view->size = 0;
    return true;
  }
  Local<ArrayBuffer> array_buffer = buffer.As<ArrayBuffer>();
  view->data = static_cast<char*>(array_buffer->Data());
  // A null address always goes with size zero, so a view never claims bytes it has no address for.
  view->size = view->data == nullptr ? 0 : array_buffer->ByteLength();
  return true;
}

// The script constructor. It takes the arguments, the environment, the preopen pairs and the three
// stdio descriptors, gathers them into library options and creates the object. Wrong shapes abort
// through CHECK, as the caller is expected to have validated them, while conversion errors and
// refused permissions leave a script exception. The permission test comes before any of the input
// is read.
void WASI::New(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  CHECK(args.IsConstructCall());
  CHECK_EQ(args.Length(), 4);
  for (int i = 0; i < 4; i++) CHECK(args[i]->IsArray());

  permission::Permission* permission = env->permission();
  if (!permission->Allows(env, PermissionScope::kWASI, "")) {
    permission::Permission::ThrowAccessDenied(env, PermissionScope::kWASI, "");
    return;
  }

  tavrel_options_t options;
  tavrel_options_init(&options);
  Local<Array> stdio = args[3].As<Array>();
  CHECK_EQ(stdio->Length(), 3);
  int32_t fds[3];
  for (uint32_t i = 0; i < 3; i++) {
    Local<Value> value;
    // Int32Value may run script code and throw, in which case the function returns with that
    // exception pending and nothing has been created yet.
    if (!stdio->Get(context, i).ToLocal(&value) ||
        !value->Int32Value(context).To(&fds[i]))
      return;
  }
  options.stdin_fd = fds[0];
  options.stdout_fd = fds[1];
  options.stderr_fd = fds[2];
  options.fd_table_size = 3;

  // Lives until New returns, so every pointer placed in options stays good through the tavrel_init
  // call made by the WASI constructor.
  OwnedOptions owned;
  if (!ReadStrings(context, args[0].As<Array>(), &owned.argv) ||
      !ReadStrings(context, args[1].As<Array>(), &owned.envp) ||
      !ReadStrings(context, args[2].As<Array>(), &owned.preopens))
    return;
  // The strings at even positions are the first half of a pair and those at odd positions the host
  // directories, so an odd total would make the loop below read past the end.
  CHECK_EQ(owned.preopens.size() % 2, 0);
  // Runs after all three lists have been read, when the strings no longer move.
  for (auto& arg : owned.argv) owned.argv_ptrs.push_back(arg.c_str());
  for (auto& entry : owned.envp) owned.envp_ptrs.push_back(entry.c_str());
  // argv has a count but envp has none, so the null entry is what marks its end. An empty
  // environment is therefore a list with a single null.
  owned.envp_ptrs.push_back(nullptr);
  options.argc = static_cast<uint32_t>(owned.argv_ptrs.size());
  options.argv = owned.argv_ptrs.empty() ? nullptr : owned.argv_ptrs.data();
  options.envp = owned.envp_ptrs.data();

  // Under the permission model each preopened host directory needs the
  // file-system read grant; without the write grant it is exposed read-only.
  std::vector<bool> read_only;
  // Steps through the pairs, so strings 0 and 1 make preopen 0, strings 2 and 3 make preopen 1.
  // Each pass adds one entry to preopen_records and one to read_only, which keeps the two lists at
  // the same index.
  for (size_t i = 0; i < owned.preopens.size(); i += 2) {
    owned.preopen_records.push_back(
        {owned.preopens[i].c_str(), owned.preopens[i + 1].c_str()});
    bool writable = true;
    if (permission->enabled()) {
      // The permission test needs an absolute path, so a relative host directory is resolved
      // against the current directory first.
      std::string host =
          PathResolveFromCwd(CurrentDirectory(), {owned.preopens[i + 1]});
      if (!permission->Allows(env, PermissionScope::kFileSystemRead, host)) {
        permission::Permission::ThrowAccessDenied(
            env, PermissionScope::kFileSystemRead, host);
        return;
      }
      // A missing write grant does not stop construction. It is only noted here and applied to the
      // descriptor once the instance exists.
      writable = permission->Allows(env, PermissionScope::kFileSystemWrite, host);
    }
    read_only.push_back(!writable);
  }
  options.preopen_count = static_cast<uint32_t>(owned.preopen_records.size());
  options.preopens =
      owned.preopen_records.empty() ? nullptr : owned.preopen_records.data();

  // The object is tied to args.This() and weak, so it isn't deleted here even when init failed; it
  // goes away with its script object. On failure the constructor has left an exception pending,
  // and the return lets it through.
  WASI* wasi = new WASI(env, args.This(), &options);
  if (!wasi->initialized_) return;
  for (size_t i = 0; i < read_only.size(); i++) {
    if (!read_only[i]) continue;
    tavrel_fdstat_t stat;
    // Descriptors 0 to 2 are stdio, and the preopens follow in the order given, so the preopen at
    // index 0 is descriptor 3 and the one at index 2 is descriptor 5.
    tavrel_fd_t fd = static_cast<tavrel_fd_t>(3 + i);
    CHECK_EQ(tavrel_fd_fdstat_get(&wasi->instance_, fd, &stat), TAVREL_ESUCCESS);
    // The write rights are cleared from the inheriting set as well as the base set, because the
    // inheriting set governs descriptors opened beneath the directory. This happens before the
    // constructor returns to script, so no guest code has used the descriptor with its former
    // rights. A failure aborts rather than leaving the directory writable.
    CHECK_EQ(tavrel_fd_fdstat_set_rights(&wasi->instance_, fd,
                                         stat.fs_rights_base & ~kWriteRights,
                                         stat.fs_rights_inheriting & ~kWriteRights),
             TAVREL_ESUCCESS);
  }
  (void)isolate;
}

// Must be called before any of the imports, since Dispatch throws until a memory is set. Unlike
// the constructor's CHECKs, a wrong argument type raises a script error, because the value comes
// from the exports of the user's module. The object itself is kept, not its buffer, so that
// GetView can follow the memory as it grows.
void WASI::SetMemory(const FunctionCallbackInfo<Value>& args) {
  WASI* wasi;
  ASSIGN_OR_RETURN_UNWRAP(&wasi, args.This());
  CHECK_EQ(args.Length(), 1);
  if (!args[0]->IsWasmMemoryObject()) {
    THROW_ERR_INVALID_ARG_TYPE(
        wasi->env(),
        "\"instance.exports.memory\" property must be a WebAssembly.Memory object");
    return;
  }
  wasi->memory_.Reset(wasi->env()->isolate(), args[0].As<Object>());
}

namespace {

// ---------------------------------------------------------------------------
// Tracing under the WASI debug category.

template <typename... Args>
void Trace(const WASI& wasi, const char* name, Args... args) {
  if (!wasi.tracing()) return;
  std::string line = std::string(name) + "(";
  bool first = true;
  ((line += (first ? "" : ", ") + std::to_string(args), first = false), ...);
  line += ")\n";
  FPrintF(stderr, "%s", line);
}

// ---------------------------------------------------------------------------
// Range checks over the guest's memory.

bool InBounds(const WasmMemory& m, uint64_t offset, uint64_t length) {
  // The library's order is offset, end, length, with the end of the guest memory in the middle;
  // swapping the last two would still compile. The 64-bit parameters hold any guest offset or
  // length without loss.
  return tavrel_serdes_check_bounds(offset, m.size, length);
}

// Takes the element size and the count separately instead of a product, so that a caller can't
// pass in a multiplication that has already wrapped in 32 bits.
bool ArrayInBounds(const WasmMemory& m, uint64_t offset, uint64_t size,
                   uint64_t count) {
  return tavrel_serdes_check_array_bounds(offset, m.size, size, count);
}

// Does no check of its own: the range starting at offset must have passed InBounds for the same
// view.
char* At(const WasmMemory& m, uint32_t offset) { return m.data + offset; }

// A host array sized by a guest count: taken through the library's
// allocator, so it is counted and capped like the library's own memory (a
// guest's count can ask for gigabytes).
template <typename T>
class HostArray {
 public:
  HostArray(WASI& wasi, size_t count) : wasi_(&wasi) {
    // The elements start out zeroed. An empty array skips the allocation, because CallocImpl
    // answers zero bytes with null and that would look like running out of memory.
    if (count != 0) data_ = static_cast<T*>(WASI::CallocImpl(count, sizeof(T), wasi_));
    // Callers have to look at ok() before using data(), since data() is null both for an empty
    // array, which is fine, and for a failed one.
    ok_ = count == 0 || data_ != nullptr;
  }
  ~HostArray() { WASI::FreeImpl(data_, wasi_); }
  // Copying is forbidden because the block has a single owner; two copies would free it twice and
  // upset the byte count.
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  bool ok() const { return ok_; }
  T* data() const { return data_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  WASI* wasi_;
  T* data_ = nullptr;
  bool ok_ = false;
};

// Turns the guest's array of offset and length pairs into host pointers. The caller has already
// tested the array of records itself. The buffers the records refer to are a separate matter,
// which is why the library call also receives m.size. Testing out.ok() here means that the read
// and write wrappers need only one error check.
tavrel_errno_t ReadIovecs(const WasmMemory& m, uint32_t iovs, uint32_t count,
                          const HostArray<tavrel_iovec_t>& out) {
  if (!out.ok()) return TAVREL_ENOMEM;
  return tavrel_serdes_readv_iovec_t(m.data, m.size, iovs, out.data(), count);
}

tavrel_errno_t ReadCiovecs(const WasmMemory& m, uint32_t iovs, uint32_t count,
                           const HostArray<tavrel_ciovec_t>& out) {
  if (!out.ok()) return TAVREL_ENOMEM;
  return tavrel_serdes_readv_ciovec_t(m.data, m.size, iovs, out.data(), count);
}

// ---------------------------------------------------------------------------
// The 46 wrappers.

uint32_t StringsGet(WASI& wasi, const WasmMemory& m, uint32_t ptrs,
                    uint32_t buf, uint32_t count, uint32_t size,
                    tavrel_errno_t (*get)(tavrel_t*, char**, char*)) {
  if (!InBounds(m, buf, size) || !ArrayInBounds(m, ptrs, 4, count))
    return kOverflow;
  HostArray<char*> host(wasi, count);
  if (!host.ok()) return TAVREL_ENOMEM;
  tavrel_errno_t err = get(wasi.instance(), host.data(), At(m, buf));
  if (err != TAVREL_ESUCCESS) return err;
  for (uint32_t i = 0; i < count; i++)
    tavrel_serdes_write_uint32_t(m.data, ptrs + 4 * i,
                                 buf + static_cast<uint32_t>(host[i] - At(m, buf)));
  return TAVREL_ESUCCESS;
}

// The guest passes only two offsets and no sizes. The lengths to test come from the instance's own
// counts, the figures the guest is expected to have asked for through args_sizes_get.
uint32_t ArgsGet(WASI& wasi, const WasmMemory& m, uint32_t argv, uint32_t argv_buf) {
  Trace(wasi, "args_get", argv, argv_buf);
  return StringsGet(wasi, m, argv, argv_buf, wasi.instance()->argc,
                    wasi.instance()->argv_buf_size, tavrel_args_get);
}

uint32_t EnvironGet(WASI& wasi, const WasmMemory& m, uint32_t environ,
                    uint32_t environ_buf) {
  Trace(wasi, "environ_get", environ, environ_buf);
  return StringsGet(wasi, m, environ, environ_buf, wasi.instance()->envc,
                    wasi.instance()->env_buf_size, tavrel_environ_get);
}

// Both results must have room before the library is asked, so the guest gets either two values or
// none.
uint32_t SizesGet(WASI& wasi, const WasmMemory& m, uint32_t count_out,
                  uint32_t size_out,
                  tavrel_errno_t (*get)(tavrel_t*, tavrel_size_t*, tavrel_size_t*)) {
  if (!InBounds(m, count_out, 4) || !InBounds(m, size_out, 4)) return kOverflow;
  tavrel_size_t count, size;
  tavrel_errno_t err = get(wasi.instance(), &count, &size);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_serdes_write_uint32_t(m.data, count_out, count);
  tavrel_serdes_write_uint32_t(m.data, size_out, size);
  return TAVREL_ESUCCESS;
}

uint32_t ArgsSizesGet(WASI& wasi, const WasmMemory& m, uint32_t count, uint32_t size) {
  Trace(wasi, "args_sizes_get", count, size);
  return SizesGet(wasi, m, count, size, tavrel_args_sizes_get);
}

uint32_t EnvironSizesGet(WASI& wasi, const WasmMemory& m, uint32_t count, uint32_t size) {
  Trace(wasi, "environ_sizes_get", count, size);
  return SizesGet(wasi, m, count, size, tavrel_environ_sizes_get);
}

uint32_t ClockResGet(WASI& wasi, const WasmMemory& m, uint32_t clock_id, uint32_t out) {
  Trace(wasi, "clock_res_get", clock_id, out);
  if (!InBounds(m, out, 8)) return kOverflow;
  tavrel_timestamp_t resolution;
  tavrel_errno_t err = tavrel_clock_res_get(wasi.instance(), clock_id, &resolution);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint64_t(m.data, out, resolution);
  return err;
}

// The timestamp takes 8 bytes in guest memory. It goes through a host local because the guest's
// offset need not be aligned for a 64-bit store.
uint32_t ClockTimeGet(WASI& wasi, const WasmMemory& m, uint32_t clock_id,
                      uint64_t precision, uint32_t out) {
  Trace(wasi, "clock_time_get", clock_id, precision, out);
  if (!InBounds(m, out, 8)) return kOverflow;
  tavrel_timestamp_t time;
  tavrel_errno_t err =
      tavrel_clock_time_get(wasi.instance(), clock_id, precision, &time);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint64_t(m.data, out, time);
  return err;
}

// Wrappers such as this one touch no guest memory, so the view stays unnamed and there is nothing
// to bounds-test; the descriptor is left to the library to judge.
uint32_t FdAdvise(WASI& wasi, const WasmMemory&, uint32_t fd, uint64_t offset,
                  uint64_t len, uint32_t advice) {
  Trace(wasi, "fd_advise", fd, offset, len, advice);
  return tavrel_fd_advise(wasi.instance(), fd, offset, len,
                          static_cast<tavrel_advice_t>(advice));
}

uint32_t FdAllocate(WASI& wasi, const WasmMemory&, uint32_t fd, uint64_t offset,
                    uint64_t len) {
  Trace(wasi, "fd_allocate", fd, offset, len);
  return tavrel_fd_allocate(wasi.instance(), fd, offset, len);
}

uint32_t FdClose(WASI& wasi, const WasmMemory&, uint32_t fd) {
  Trace(wasi, "fd_close", fd);
  return tavrel_fd_close(wasi.instance(), fd);
}

uint32_t FdDatasync(WASI& wasi, const WasmMemory&, uint32_t fd) {
  Trace(wasi, "fd_datasync", fd);
  return tavrel_fd_datasync(wasi.instance(), fd);
}

// The struct is filled on the host and written out field by field by the serializer, as the host's
// layout need not match the guest's. The bounds test uses the serialized size for the same reason,
// not sizeof.
uint32_t FdFdstatGet(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t out) {
  Trace(wasi, "fd_fdstat_get", fd, out);
  if (!InBounds(m, out, TAVREL_SERDES_SIZE_fdstat_t)) return kOverflow;
  tavrel_fdstat_t stat;
  tavrel_errno_t err = tavrel_fd_fdstat_get(wasi.instance(), fd, &stat);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_fdstat_t(m.data, out, &stat);
  return err;
}

uint32_t FdFdstatSetFlags(WASI& wasi, const WasmMemory&, uint32_t fd, uint32_t flags) {
  Trace(wasi, "fd_fdstat_set_flags", fd, flags);
  return tavrel_fd_fdstat_set_flags(wasi.instance(), fd,
                                    static_cast<tavrel_fdflags_t>(flags));
}

uint32_t FdFdstatSetRights(WASI& wasi, const WasmMemory&, uint32_t fd,
                           uint64_t base, uint64_t inheriting) {
  Trace(wasi, "fd_fdstat_set_rights", fd, base, inheriting);
  return tavrel_fd_fdstat_set_rights(wasi.instance(), fd, base, inheriting);
}

uint32_t FdFilestatGet(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t out) {
  Trace(wasi, "fd_filestat_get", fd, out);
  if (!InBounds(m, out, TAVREL_SERDES_SIZE_filestat_t)) return kOverflow;
  tavrel_filestat_t stat;
  tavrel_errno_t err = tavrel_fd_filestat_get(wasi.instance(), fd, &stat);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_filestat_t(m.data, out, &stat);
  return err;
}

uint32_t FdFilestatSetSize(WASI& wasi, const WasmMemory&, uint32_t fd, uint64_t size) {
  Trace(wasi, "fd_filestat_set_size", fd, size);
  return tavrel_fd_filestat_set_size(wasi.instance(), fd, size);
}

uint32_t FdFilestatSetTimes(WASI& wasi, const WasmMemory&, uint32_t fd,
                            uint64_t atim, uint64_t mtim, uint32_t flags) {
  Trace(wasi, "fd_filestat_set_times", fd, atim, mtim, flags);
  return tavrel_fd_filestat_set_times(wasi.instance(), fd, atim, mtim,
                                      static_cast<tavrel_fstflags_t>(flags));
}

// Each guest record is 8 bytes, a 32-bit offset and a 32-bit length, hence the 8 in the test. The
// result offset is tested before the read takes place, so a bad one is refused without any data
// having been moved. FdRead follows the same steps without the explicit file offset.
uint32_t FdPread(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                 uint32_t count, uint64_t offset, uint32_t out) {
  Trace(wasi, "tavrel_fd_pread", fd, iovs, count, offset, out);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out, 4)) return kOverflow;
  HostArray<tavrel_iovec_t> host(wasi, count);
  tavrel_errno_t err = ReadIovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  err = tavrel_fd_pread(wasi.instance(), fd, host.data(), count, offset, &n);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, n);
  return err;
}

uint32_t FdPrestatGet(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t out) {
  Trace(wasi, "fd_prestat_get", fd, out);
  if (!InBounds(m, out, TAVREL_SERDES_SIZE_prestat_t)) return kOverflow;
  tavrel_prestat_t prestat;
  tavrel_errno_t err = tavrel_fd_prestat_get(wasi.instance(), fd, &prestat);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_prestat_t(m.data, out, &prestat);
  return err;
}

// The name is written by the library directly into the guest's buffer, so the tested length has to
// be the same len that is passed on.
uint32_t FdPrestatDirName(WASI& wasi, const WasmMemory& m, uint32_t fd,
                          uint32_t path, uint32_t len) {
  Trace(wasi, "fd_prestat_dir_name", fd, path, len);
  if (!InBounds(m, path, len)) return kOverflow;
  return tavrel_fd_prestat_dir_name(wasi.instance(), fd, At(m, path), len);
}

// The mirror of FdPread with const buffers. Testing out first matters more here: a bad offset is
// refused before anything has been written to the file.
uint32_t FdPwrite(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                  uint32_t count, uint64_t offset, uint32_t out) {
  Trace(wasi, "tavrel_fd_pwrite", fd, iovs, count, offset, out);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out, 4)) return kOverflow;
  HostArray<tavrel_ciovec_t> host(wasi, count);
  tavrel_errno_t err = ReadCiovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  err = tavrel_fd_pwrite(wasi.instance(), fd, host.data(), count, offset, &n);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, n);
  return err;
}

uint32_t FdRead(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                uint32_t count, uint32_t out) {
  Trace(wasi, "fd_read", fd, iovs, count, out);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out, 4)) return kOverflow;
  HostArray<tavrel_iovec_t> host(wasi, count);
  tavrel_errno_t err = ReadIovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  err = tavrel_fd_read(wasi.instance(), fd, host.data(), count, &n);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, n);
  return err;
}

// The entries go straight into guest memory, at most len bytes of them, and only the number of
// bytes used is copied back afterwards. The cookie tells the library where to resume the listing.
uint32_t FdReaddir(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t buf,
                   uint32_t len, uint64_t cookie, uint32_t out) {
  Trace(wasi, "tavrel_fd_readdir", fd, buf, len, cookie, out);
  if (!InBounds(m, buf, len) || !InBounds(m, out, 4)) return kOverflow;
  tavrel_size_t used;
  tavrel_errno_t err =
      tavrel_fd_readdir(wasi.instance(), fd, At(m, buf), len, cookie, &used);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, used);
  return err;
}

uint32_t FdRenumber(WASI& wasi, const WasmMemory&, uint32_t from, uint32_t to) {
  Trace(wasi, "fd_renumber", from, to);
  return tavrel_fd_renumber(wasi.instance(), from, to);
}

// The offset is signed so that the guest can seek backwards, which also makes Convert read the
// BigInt as a signed value. The new position is 8 bytes wide, so 8 bytes are tested at out.
uint32_t FdSeek(WASI& wasi, const WasmMemory& m, uint32_t fd, int64_t offset,
                uint32_t whence, uint32_t out) {
  Trace(wasi, "fd_seek", fd, offset, whence, out);
  if (!InBounds(m, out, 8)) return kOverflow;
  tavrel_filesize_t position;
  tavrel_errno_t err = tavrel_fd_seek(wasi.instance(), fd, offset,
                                      static_cast<tavrel_whence_t>(whence), &position);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint64_t(m.data, out, position);
  return err;
}

uint32_t FdSync(WASI& wasi, const WasmMemory&, uint32_t fd) {
  Trace(wasi, "fd_sync", fd);
  return tavrel_fd_sync(wasi.instance(), fd);
}

uint32_t FdTell(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t out) {
  Trace(wasi, "fd_tell", fd, out);
  if (!InBounds(m, out, 8)) return kOverflow;
  tavrel_filesize_t position;
  tavrel_errno_t err = tavrel_fd_tell(wasi.instance(), fd, &position);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint64_t(m.data, out, position);
  return err;
}

// Data flows from guest buffers to the descriptor without a copy: only the list of pointers and
// lengths lives in the HostArray, which is freed on every return path.
uint32_t FdWrite(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                 uint32_t count, uint32_t out) {
  Trace(wasi, "fd_write", fd, iovs, count, out);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out, 4)) return kOverflow;
  HostArray<tavrel_ciovec_t> host(wasi, count);
  tavrel_errno_t err = ReadCiovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  err = tavrel_fd_write(wasi.instance(), fd, host.data(), count, &n);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, n);
  return err;
}

// Guest paths are an offset and a length, not terminated strings, so both are tested together and
// passed on together. The other path wrappers treat their paths alike.
uint32_t PathCreateDirectory(WASI& wasi, const WasmMemory& m, uint32_t fd,
                             uint32_t path, uint32_t len) {
  Trace(wasi, "path_create_directory", fd, path, len);
  if (!InBounds(m, path, len)) return kOverflow;
  return tavrel_path_create_directory(wasi.instance(), fd, At(m, path), len);
}

uint32_t PathFilestatGet(WASI& wasi, const WasmMemory& m, uint32_t fd,
                         uint32_t flags, uint32_t path, uint32_t len, uint32_t out) {
  Trace(wasi, "path_filestat_get", fd, path, len);
  if (!InBounds(m, path, len) || !InBounds(m, out, TAVREL_SERDES_SIZE_filestat_t))
    return kOverflow;
  tavrel_filestat_t stat;
  tavrel_errno_t err =
      tavrel_path_filestat_get(wasi.instance(), fd, flags, At(m, path), len, &stat);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_filestat_t(m.data, out, &stat);
  return err;
}

uint32_t PathFilestatSetTimes(WASI& wasi, const WasmMemory& m, uint32_t fd,
                              uint32_t flags, uint32_t path, uint32_t len,
                              uint64_t atim, uint64_t mtim, uint32_t fst_flags) {
  Trace(wasi, "path_filestat_set_times", fd, flags, path, len, atim, mtim, fst_flags);
  if (!InBounds(m, path, len)) return kOverflow;
  return tavrel_path_filestat_set_times(wasi.instance(), fd, flags, At(m, path),
                                        len, atim, mtim,
                                        static_cast<tavrel_fstflags_t>(fst_flags));
}

// The two paths are separate ranges and both have to pass before the library sees either.
uint32_t PathLink(WASI& wasi, const WasmMemory& m, uint32_t old_fd,
                  uint32_t old_flags, uint32_t old_path, uint32_t old_len,
                  uint32_t new_fd, uint32_t new_path, uint32_t new_len) {
  Trace(wasi, "path_link", old_fd, old_flags, old_path, old_len, new_fd, new_path,
        new_len);
  if (!InBounds(m, old_path, old_len) || !InBounds(m, new_path, new_len))
    return kOverflow;
  return tavrel_path_link(wasi.instance(), old_fd, old_flags, At(m, old_path),
                          old_len, new_fd, At(m, new_path), new_len);
}

// The result offset is tested before the file is opened. Otherwise a bad one would leave an open
// descriptor whose number the guest never receives.
uint32_t PathOpen(WASI& wasi, const WasmMemory& m, uint32_t dirfd,
                  uint32_t dirflags, uint32_t path, uint32_t len, uint32_t oflags,
                  uint64_t base, uint64_t inheriting, uint32_t fdflags,
                  uint32_t out) {
  Trace(wasi, "path_open", dirfd, dirflags, path, len, oflags, base, inheriting,
        fdflags, out);
  if (!InBounds(m, path, len) || !InBounds(m, out, 4)) return kOverflow;
  tavrel_fd_t fd;
  tavrel_errno_t err = tavrel_path_open(
      wasi.instance(), dirfd, dirflags, At(m, path), len,
      static_cast<tavrel_oflags_t>(oflags), base, inheriting,
      static_cast<tavrel_fdflags_t>(fdflags), &fd);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, fd);
  return err;
}

// Three separate guest ranges are involved: the path to read, the buffer for the link's target and
// the 4-byte count of bytes used.
uint32_t PathReadlink(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t path,
                      uint32_t len, uint32_t buf, uint32_t buf_len, uint32_t out) {
  Trace(wasi, "path_readlink", fd, path, len, buf, buf_len, out);
  if (!InBounds(m, path, len) || !InBounds(m, buf, buf_len) || !InBounds(m, out, 4))
    return kOverflow;
  tavrel_size_t used;
  tavrel_errno_t err = tavrel_path_readlink(wasi.instance(), fd, At(m, path), len,
                                            At(m, buf), buf_len, &used);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, used);
  return err;
}

uint32_t PathRemoveDirectory(WASI& wasi, const WasmMemory& m, uint32_t fd,
                             uint32_t path, uint32_t len) {
  Trace(wasi, "path_remove_directory", fd, path, len);
  if (!InBounds(m, path, len)) return kOverflow;
  return tavrel_path_remove_directory(wasi.instance(), fd, At(m, path), len);
}

uint32_t PathRename(WASI& wasi, const WasmMemory& m, uint32_t old_fd,
                    uint32_t old_path, uint32_t old_len, uint32_t new_fd,
                    uint32_t new_path, uint32_t new_len) {
  Trace(wasi, "path_rename", old_fd, old_path, old_len, new_fd, new_path, new_len);
  if (!InBounds(m, old_path, old_len) || !InBounds(m, new_path, new_len))
    return kOverflow;
  return tavrel_path_rename(wasi.instance(), old_fd, At(m, old_path), old_len,
                            new_fd, At(m, new_path), new_len);
}

// The order of the arguments differs from path_link and path_rename: there is a single descriptor,
// and it belongs to the new path. The old path is only the text to store in the link.
uint32_t PathSymlink(WASI& wasi, const WasmMemory& m, uint32_t old_path,
                     uint32_t old_len, uint32_t fd, uint32_t new_path,
                     uint32_t new_len) {
  Trace(wasi, "path_symlink", old_path, old_len, fd, new_path, new_len);
  if (!InBounds(m, old_path, old_len) || !InBounds(m, new_path, new_len))
    return kOverflow;
  return tavrel_path_symlink(wasi.instance(), At(m, old_path), old_len, fd,
                             At(m, new_path), new_len);
}

uint32_t PathUnlinkFile(WASI& wasi, const WasmMemory& m, uint32_t fd,
                        uint32_t path, uint32_t len) {
  Trace(wasi, "path_unlink_file", fd, path, len);
  if (!InBounds(m, path, len)) return kOverflow;
  return tavrel_path_unlink_file(wasi.instance(), fd, At(m, path), len);
}

// Subscriptions and events have different serialized sizes, so the two arrays are tested
// separately against the same count. All subscriptions are copied to the host before anything is
// written, so the guest may let the input and output areas overlap without spoiling the input.
uint32_t PollOneoff(WASI& wasi, const WasmMemory& m, uint32_t in, uint32_t out,
                    uint32_t count, uint32_t nevents) {
  Trace(wasi, "poll_oneoff", in, out, count, nevents);
  if (!ArrayInBounds(m, in, TAVREL_SERDES_SIZE_subscription_t, count) ||
      !ArrayInBounds(m, out, TAVREL_SERDES_SIZE_event_t, count) ||
      !InBounds(m, nevents, 4))
    return kOverflow;
  HostArray<tavrel_subscription_t> subscriptions(wasi, count);
  HostArray<tavrel_event_t> events(wasi, count);
  if (!subscriptions.ok() || !events.ok()) return TAVREL_ENOMEM;
  for (uint32_t i = 0; i < count; i++)
    tavrel_serdes_read_subscription_t(
        m.data, in + static_cast<size_t>(i) * TAVREL_SERDES_SIZE_subscription_t,
        &subscriptions[i]);
  tavrel_size_t n;
  tavrel_errno_t err = tavrel_poll_oneoff(wasi.instance(), subscriptions.data(),
                                          events.data(), count, &n);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_serdes_write_uint32_t(m.data, nevents, n);
  // Writes all count slots, not just the n that were reported. The host array started out zeroed,
  // so slots the library left alone reach the guest as zeros, and the guest reads n to know how
  // many count.
  for (uint32_t i = 0; i < count; i++)
    tavrel_serdes_write_event_t(
        m.data, out + static_cast<size_t>(i) * TAVREL_SERDES_SIZE_event_t, &events[i]);
  return TAVREL_ESUCCESS;
}

// The one wrapper without a result. Dispatch recognizes the void return type, sets no return value
// and calls it even when the view is empty, which works because the view is ignored here.
void ProcExit(WASI& wasi, const WasmMemory&, uint32_t code) {
  Trace(wasi, "proc_exit", code);
  tavrel_proc_exit(wasi.instance(), code);
}

uint32_t ProcRaise(WASI& wasi, const WasmMemory&, uint32_t sig) {
  Trace(wasi, "proc_raise", sig);
  return tavrel_proc_raise(wasi.instance(), static_cast<tavrel_signal_t>(sig));
}

// The random bytes are produced in place in guest memory, with no host copy.
uint32_t RandomGet(WASI& wasi, const WasmMemory& m, uint32_t buf, uint32_t len) {
  Trace(wasi, "random_get", buf, len);
  if (!InBounds(m, buf, len)) return kOverflow;
  return tavrel_random_get(wasi.instance(), At(m, buf), len);
}

// The only import without arguments, so Dispatch requires an empty argument list and the trace
// line is a fixed text.
uint32_t SchedYield(WASI& wasi, const WasmMemory&) {
  if (wasi.tracing()) FPrintF(stderr, "%s", "sched_yield()\n");
  return tavrel_sched_yield(wasi.instance());
}

// As with path_open, the place for the new descriptor is tested before a connection is accepted,
// so that a bad offset can't lose one.
uint32_t SockAccept(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t flags,
                    uint32_t out) {
  Trace(wasi, "sock_accept", fd, flags, out);
  if (!InBounds(m, out, 4)) return kOverflow;
  tavrel_fd_t accepted;
  tavrel_errno_t err = tavrel_sock_accept(
      wasi.instance(), fd, static_cast<tavrel_fdflags_t>(flags), &accepted);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, accepted);
  return err;
}

// Has two results, the number of bytes received and the flags. Both places are tested before
// receiving, because data taken from a socket can't be put back if a result turns out to have
// nowhere to go.
uint32_t SockRecv(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                  uint32_t count, uint32_t flags, uint32_t out_len,
                  uint32_t out_flags) {
  Trace(wasi, "sock_recv", fd, iovs, count, flags, out_len, out_flags);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out_len, 4) ||
      !InBounds(m, out_flags, 4))
    return kOverflow;
  HostArray<tavrel_iovec_t> host(wasi, count);
  tavrel_errno_t err = ReadIovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  tavrel_roflags_t roflags;
  err = tavrel_sock_recv(wasi.instance(), fd, host.data(), count,
                         static_cast<tavrel_riflags_t>(flags), &n, &roflags);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_serdes_write_uint32_t(m.data, out_len, n);
  tavrel_serdes_write_uint16_t(m.data, out_flags, roflags);
  return TAVREL_ESUCCESS;
}

uint32_t SockSend(WASI& wasi, const WasmMemory& m, uint32_t fd, uint32_t iovs,
                  uint32_t count, uint32_t flags, uint32_t out) {
  Trace(wasi, "sock_send", fd, iovs, count, flags, out);
  if (!ArrayInBounds(m, iovs, 8, count) || !InBounds(m, out, 4)) return kOverflow;
  HostArray<tavrel_ciovec_t> host(wasi, count);
  tavrel_errno_t err = ReadCiovecs(m, iovs, count, host);
  if (err != TAVREL_ESUCCESS) return err;
  tavrel_size_t n;
  err = tavrel_sock_send(wasi.instance(), fd, host.data(), count,
                         static_cast<tavrel_siflags_t>(flags), &n);
  if (err == TAVREL_ESUCCESS) tavrel_serdes_write_uint32_t(m.data, out, n);
  return err;
}

// The last of the wrappers; how selects which directions of the connection to close and is passed
// to the library as given.
uint32_t SockShutdown(WASI& wasi, const WasmMemory&, uint32_t fd, uint32_t how) {
  Trace(wasi, "sock_shutdown", fd, how);
  return tavrel_sock_shutdown(wasi.instance(), fd, static_cast<tavrel_sdflags_t>(how));
}

// ---------------------------------------------------------------------------
// The script entry: argument kinds checked, the object and its memory
// found, the guest's integers converted, the wrapper called.

// A guest's i32 reaches script as a signed number, so offsets above 2 GiB
// arrive negative: both readings of the 32 bits are accepted.
template <typename T>
bool IsKind(Local<Value> value) {
  if constexpr (std::is_same_v<T, uint32_t>) return value->IsUint32() || value->IsInt32();
  else return value->IsBigInt();
}

template <typename T>
T Convert(Local<Value> value) {
  if constexpr (std::is_same_v<T, uint32_t>) {
    if (value->IsInt32()) return static_cast<uint32_t>(value.As<v8::Int32>()->Value());
    return value.As<v8::Uint32>()->Value();
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    // Takes the low 64 bits, so an unsigned guest value that arrives as a negative BigInt is
    // restored: -1n becomes 18446744073709551615.
    return value.As<BigInt>()->Uint64Value();
  } else {
    return value.As<BigInt>()->Int64Value();
  }
}

template <auto Fn, typename R, typename... A, size_t... I>
void Dispatch(const FunctionCallbackInfo<Value>& args,
              R (*)(WASI&, const WasmMemory&, A...), std::index_sequence<I...>) {
  // The count is compared first, so the short circuit keeps the fold from examining arguments when
  // their number is wrong.
  if (args.Length() != static_cast<int>(sizeof...(A)) ||
      !(IsKind<A>(args[I]) && ...)) {
    args.GetReturnValue().Set(static_cast<uint32_t>(TAVREL_EINVAL));
    return;
  }
  WASI* wasi;
  ASSIGN_OR_RETURN_UNWRAP(&wasi, args.This());
  if (!wasi->has_memory()) {
    THROW_ERR_WASI_NOT_STARTED(wasi->env());
    return;
  }
  WasmMemory view;
  // Taken as late as possible. Reading the buffer property can run script, whereas the conversions
  // that follow only read values already known to be numbers or BigInts, so the view still matches
  // the memory when the wrapper starts.
  if (!wasi->GetView(&view)) return;
  if constexpr (std::is_void_v<R>) {
    Fn(*wasi, view, Convert<A>(args[I])...);
  } else {
    // Stops here so that the wrappers can add offsets to data without testing it for null.
    if (view.data == nullptr) {
      args.GetReturnValue().Set(static_cast<uint32_t>(kOverflow));
      return;
    }
    R result = Fn(*wasi, view, Convert<A>(args[I])...);
    args.GetReturnValue().Set(static_cast<uint32_t>(result));
  }
}

template <typename R, typename... A>
constexpr size_t Arity(R (*)(WASI&, const WasmMemory&, A...)) {
  return sizeof...(A);
}

template <auto Fn>
void SlowCallback(const FunctionCallbackInfo<Value>& args) {
  Dispatch<Fn>(args, Fn, std::make_index_sequence<Arity(Fn)>());
}

template <auto Fn>
void SetFunction(Isolate* isolate, Local<FunctionTemplate> t, const char* name) {
  Local<FunctionTemplate> method =
      FunctionTemplate::New(isolate, SlowCallback<Fn>, Local<Value>(),
                            v8::Local<v8::Signature>(), static_cast<int>(Arity(Fn)),
                            v8::ConstructorBehavior::kThrow);
  Local<String> key = String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized)
                          .ToLocalChecked();
  method->SetClassName(key);
  t->PrototypeTemplate()->Set(key, method);
}

}  // namespace

// Runs when the binding is loaded. The constructor template is completed first, with its internal
// fields, the imports and _setMemory, and only then published on target as WASI.
void WASI::Initialize(Local<Object> target, Local<Value> unused,
                      Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();
  Local<FunctionTemplate> t = NewFunctionTemplate(isolate, New);
  // Reserves the slots in which BaseObject stores its native pointer; without them, the unwrap in
  // Dispatch and SetMemory would have nothing to read.
  t->InstanceTemplate()->SetInternalFieldCount(BaseObject::kInternalFieldCount);

// The single table of imports. The first name is what the guest module imports, the second the C++
// wrapper. A new import needs its wrapper and an entry here; its argument count and types follow
// from the wrapper's signature.
#define IMPORTS(V)                                                             \
  V(args_get, ArgsGet) V(args_sizes_get, ArgsSizesGet)                         \
  V(clock_res_get, ClockResGet) V(clock_time_get, ClockTimeGet)                \
  V(environ_get, EnvironGet) V(environ_sizes_get, EnvironSizesGet)             \
  V(fd_advise, FdAdvise) V(fd_allocate, FdAllocate) V(fd_close, FdClose)       \
  V(fd_datasync, FdDatasync) V(fd_fdstat_get, FdFdstatGet)                     \
  V(fd_fdstat_set_flags, FdFdstatSetFlags)                                     \
  V(fd_fdstat_set_rights, FdFdstatSetRights)                                   \
  V(fd_filestat_get, FdFilestatGet) V(fd_filestat_set_size, FdFilestatSetSize) \
  V(fd_filestat_set_times, FdFilestatSetTimes) V(fd_pread, FdPread)            \
  V(fd_prestat_get, FdPrestatGet) V(fd_prestat_dir_name, FdPrestatDirName)     \
  V(fd_pwrite, FdPwrite) V(fd_read, FdRead) V(fd_readdir, FdReaddir)           \
  V(fd_renumber, FdRenumber) V(fd_seek, FdSeek) V(fd_sync, FdSync)             \
  V(fd_tell, FdTell) V(fd_write, FdWrite)                                      \
  V(path_create_directory, PathCreateDirectory)                                \
  V(path_filestat_get, PathFilestatGet)                                        \
  V(path_filestat_set_times, PathFilestatSetTimes) V(path_link, PathLink)      \
  V(path_open, PathOpen) V(path_readlink, PathReadlink)                        \
  V(path_remove_directory, PathRemoveDirectory) V(path_rename, PathRename)     \
  V(path_symlink, PathSymlink) V(path_unlink_file, PathUnlinkFile)             \
  V(poll_oneoff, PollOneoff) V(proc_exit, ProcExit) V(proc_raise, ProcRaise)   \
  V(random_get, RandomGet) V(sched_yield, SchedYield)                          \
  V(sock_accept, SockAccept) V(sock_recv, SockRecv) V(sock_send, SockSend)     \
  V(sock_shutdown, SockShutdown)
// Turns each pair into one call, so V(fd_read, FdRead) becomes SetFunction<FdRead>(isolate, t,
// "fd_read"). Both macros are undefined again right after use because macro names ignore
// namespaces.
#define V(name, wrapper) SetFunction<wrapper>(isolate, t, #name);
  IMPORTS(V)
#undef V
#undef IMPORTS

  SetInstanceMethod(isolate, t, "_setMemory", SetMemory);
  // Creates the constructor from the finished template, so it comes last: V8 does not allow a
  // template to be changed once a function has been made from it.
  SetConstructorFunction(context, target, "WASI", t);
}

}  // namespace wasi

// Registers Initialize under the name wasi. The macro stands outside the wasi namespace, which is
// why the function is written with its qualifier.
VORN_BINDING_CONTEXT_AWARE_INTERNAL(wasi, wasi::WASI::Initialize)

}  // namespace vorn
