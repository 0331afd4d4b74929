// Starting a single-executable application: the argument fix-up, loading
// the blob's main script, and the "sea" binding behind "vorn:sea".
#include "vorn_sea.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "env-inl.h"
#include "util.h"
#include "vorn_realm.h"
#include "vorn.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_options.h"

namespace vorn::sea {

using v8::Array;
using v8::ArrayBuffer;
using v8::BackingStore;
using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::String;
using v8::Value;

// Works on a copy, so the caller's list is untouched, and looks for --vorn-options= only under
// kCli; with the other extensions such an argument stays among the ordinary ones. The program name
// goes in twice: args {app, x, --vorn-options=--b} with exec_argv {--a} give app, --a, --b, app,
// x. Empty args give the blob's arguments alone, with no program name in front.
std::vector<std::string> FixupArgs(const SeaResource& resource,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> rest = args;
  std::vector<std::string> cli_extension_args;
  constexpr std::string_view kPrefix = "--vorn-options=";
  if (resource.exec_argv_extension == ExecArgvExtension::kCli) {
    // Starts at 1 so the program name is not taken for an option. An erase moves the next argument
    // into slot i, so i advances only when nothing was erased.
    for (size_t i = 1; i < rest.size();) {
      if (rest[i].compare(0, kPrefix.size(), kPrefix) != 0) {
        ++i;
        continue;
      }
      // Tokenising errors are not reported: the tokens before the fault
      // are used.
      std::vector<std::string> ignored;
      // The assignment replaces the tokens of an earlier match: --vorn-options=--a followed by
      // --vorn-options=--b leaves only --b, although both arguments are erased.
      cli_extension_args =
          ParseVornOptionsEnvVar(rest[i].substr(kPrefix.size()), &ignored);
      rest.erase(rest.begin() + i);
    }
  }
  std::vector<std::string> result;
  result.reserve(resource.exec_argv.size() + cli_extension_args.size() +
                 rest.size() + 1);
  if (!rest.empty()) result.push_back(rest[0]);
  for (std::string_view arg : resource.exec_argv) result.emplace_back(arg);
  for (std::string& arg : cli_extension_args) result.push_back(std::move(arg));
  result.insert(result.end(), rest.begin(), rest.end());
  return result;
}

// *argv points into the two static vectors after the return, so they must not be locals. Another
// call refills both and so invalidates the pointers handed out before.
void FixupArgsForSEA(int* argc, char*** argv) {
  if (!IsSingleExecutable()) return;
  // Before start-up parses the debug list: the blob's reader traces too.
  per_process::enabled_debug_list.Parse(nullptr);
  static std::vector<std::string> storage;
  static std::vector<char*> new_argv;
  storage = FixupArgs(FindSingleExecutableResource(),
                      std::vector<std::string>(*argv, *argv + *argc));
  new_argv.clear();
  // Pointers are taken only once storage is complete, since assigning or growing it could move the
  // characters they point to.
  for (std::string& arg : storage) new_argv.push_back(arg.data());
  // C code expects argv to end with a null pointer that argc does not count.
  new_argv.push_back(nullptr);
  *argc = static_cast<int>(storage.size());
  *argv = new_argv.data();
}

// The fuse is tested first because reading the resource aborts when it is not set. In an
// application both kNone and kCli give false.
bool ShouldReadVornOptions() {
  return !IsSingleExecutable() ||
         FindSingleExecutableResource().exec_argv_extension ==
             ExecArgvExtension::kEnv;
}

namespace {

// Hands the main script to the run_module function as three positional arguments: the code, its
// format as a number (0 for CommonJS, 1 for a module) and the executable's path. The order is a
// contract with that function. A failed conversion returns an empty value and nothing is called.
MaybeLocal<Value> LoadSingleExecutableApplication(
    const StartExecutionCallbackInfoWithModule& info) {
  Environment* env = info.env();
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  SeaResource sea = FindSingleExecutableResource();
  // With the snapshot flag set, main_code_or_snapshot holds snapshot bytes, which must not be run
  // as source text.
  CHECK(!sea.use_snapshot());
  Local<Value> argv[3];
  if (!ToV8Value(context, sea.main_code_or_snapshot, isolate)
           .ToLocal(&argv[0]) ||
      !ToV8Value(context, env->exec_path(), isolate).ToLocal(&argv[2])) {
    return {};
  }
  argv[1] = Integer::New(isolate, static_cast<int>(sea.main_code_format));
  return info.run_module()->Call(context, v8::Null(isolate), 3, argv);
}

}  // namespace

// The result tells whether this process is an application, not whether loading went well: the
// results of LoadEnvironment are dropped, and a refused snapshot also gives true.
bool MaybeLoadSingleExecutableApplication(Environment* env) {
  if (!IsSingleExecutable()) return false;
  SeaResource sea = FindSingleExecutableResource();
  if (sea.use_snapshot()) {
    // Start-up has run the snapshot's entry script again by now. A build
    // refuses an entry without a main function, but the rerun may take
    // another road than the build did: refuse it rather than run nothing.
    if (env->principal_realm()->snapshot_deserialize_main().IsEmpty()) {
      std::fprintf(stderr, "Cannot start the single executable application: "
                   "its snapshot's entry script set no main function\n");
      std::fflush(stderr);
      env->Exit(ExitCode::kStartupSnapshotFailure);
      return true;
    }
    (void)LoadEnvironment(env);
    return true;
  }
  (void)LoadEnvironment(env, LoadSingleExecutableApplication);
  return true;
}

namespace {

void IsSea(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(IsSingleExecutable());
}

void IsExperimentalSeaWarningNeeded(const FunctionCallbackInfo<Value>& args) {
  bool needed;
  // Tested before the fuse, so a run that builds a blob asks for the warning in an ordinary
  // executable too.
  if (!per_process::cli_options->experimental_sea_config.empty()) {
    needed = true;
  } else if (!IsSingleExecutable()) {
    needed = false;
  } else {
    // The flags can be read only in this branch, because the look-up requires the fuse.
    needed = !(FindSingleExecutableResource().flags &
               kDisableExperimentalSEAWarning);
  }
  args.GetReturnValue().Set(needed);
}

// Where the blob lies in the executable file, so an asset can be mapped
// from the file privately: scripts may write to the pages they get, each
// write copying its page, without touching the read-only image.
struct FileSpan {
  int64_t offset = -1;
};

// Turns a memory address into a file offset through the program headers. If a segment at file
// offset 0x1000 is loaded at 0x555000, address 0x555040 gives 0x1040. The non-zero return ends the
// walk after the first object, the program itself; if none of its segments holds the address, the
// offset stays -1.
int FindFileOffset(struct dl_phdr_info* info, size_t, void* data) {
  auto* query = static_cast<std::pair<const char*, FileSpan>*>(data);
  uintptr_t address = reinterpret_cast<uintptr_t>(query->first);
  for (size_t i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + header.p_vaddr;
    // The bound is p_filesz, not p_memsz, because memory past the file's part of a segment is
    // zero-filled and has no offset in the file.
    if (header.p_type == PT_LOAD && address >= start &&
        address < start + header.p_filesz) {
      query->second.offset = header.p_offset + (address - start);
      break;
    }
  }
  return 1;
}

// Gives the script writable memory holding the asset, preferably mapped from the executable so
// that pages are read on demand. A missing offset, a failed open or a failed mmap all fall through
// to the copy at the end.
std::shared_ptr<BackingStore> MapAssetPrivately(Isolate* isolate,
                                                std::string_view content) {
  std::pair<const char*, FileSpan> query{content.data(), {}};
  dl_iterate_phdr(FindFileOffset, &query);
  int64_t offset = query.second.offset;
  long page = sysconf(_SC_PAGESIZE);
  if (offset >= 0) {
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // mmap takes only page-aligned offsets, so the mapping starts earlier and the pointer skips
      // the extra bytes. With 4096-byte pages, offset 10000 and 5000 bytes of content, aligned is
      // 8192, length is 6808 and data lies 1808 bytes into the map.
      int64_t aligned = offset - offset % page;
      size_t length = content.size() + (offset - aligned);
      void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE,
                       fd, aligned);
      // The mapping stays valid after its descriptor is closed, so the descriptor can go whether
      // or not mmap succeeded.
      close(fd);
      if (map != MAP_FAILED) {
        char* data = static_cast<char*>(map) + (offset - aligned);
        return ArrayBuffer::NewBackingStore(
            data, content.size(),
            [](void* data, size_t length, void* map_length) {
              // Recovers the mapping from the data pointer alone: the map began on a page boundary
              // less than a page before it, so rounding down finds the base, and the same
              // difference restores the full length.
              uintptr_t start = reinterpret_cast<uintptr_t>(data);
              long page = sysconf(_SC_PAGESIZE);
              uintptr_t base = start - start % page;
              munmap(reinterpret_cast<void*>(base),
                     length + (start - base));
            },
            nullptr);
      }
    }
  }
  // Without the file (no /proc): a private copy.
  std::unique_ptr<BackingStore> store = ArrayBuffer::NewBackingStore(
      isolate, content.size(),
      v8::BackingStoreInitializationMode::kUninitialized);
  if (!content.empty())
    std::memcpy(store->Data(), content.data(), content.size());
  return store;
}

void GetAsset(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsString());
  Utf8Value key_text(args.GetIsolate(), args[0]);
  std::string_view key(*key_text, std::strlen(*key_text));
  SeaResource sea = FindSingleExecutableResource();
  auto it = sea.assets.find(key);
  // An unknown key leaves the return value undefined, which differs from the zero-length buffer
  // given for an empty asset.
  if (it == sea.assets.end()) return;
  // An empty asset has no bytes to map, and mmap refuses a length of 0, so it never reaches
  // MapAssetPrivately.
  if (it->second.empty()) {
    args.GetReturnValue().Set(ArrayBuffer::New(args.GetIsolate(), 0));
    return;
  }
  args.GetReturnValue().Set(ArrayBuffer::New(
      args.GetIsolate(), MapAssetPrivately(args.GetIsolate(), it->second)));
}

void GetAssetKeys(const FunctionCallbackInfo<Value>& args) {
  CHECK_EQ(args.Length(), 0);
  Isolate* isolate = args.GetIsolate();
  Local<Context> context = isolate->GetCurrentContext();
  SeaResource sea = FindSingleExecutableResource();
  std::vector<Local<Value>> keys;
  keys.reserve(sea.assets.size());
  for (const auto& entry : sea.assets) {
    Local<Value> key;
    // Leaves the return value unset when a key cannot be converted, rather than returning a
    // partial list.
    if (!ToV8Value(context, entry.first, isolate).ToLocal(&key)) return;
    keys.push_back(key);
  }
  args.GetReturnValue().Set(Array::New(isolate, keys.data(), keys.size()));
}

void Initialize(Local<Object> target, Local<Value>, Local<Context> context,
                void*) {
  SetMethod(context, target, "isSea", IsSea);
  SetMethod(context, target, "isExperimentalSeaWarningNeeded",
            IsExperimentalSeaWarningNeeded);
  SetMethod(context, target, "getAsset", GetAsset);
  SetMethod(context, target, "getAssetKeys", GetAssetKeys);
}

// V8 needs the address of each native callback a snapshot refers to, so a method added in
// Initialize must be registered here as well.
void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(IsSea);
  registry->Register(IsExperimentalSeaWarningNeeded);
  registry->Register(GetAsset);
  registry->Register(GetAssetKeys);
}

}  // namespace
}  // namespace vorn::sea

namespace vorn {
VORN_BINDING_CONTEXT_AWARE_INTERNAL(sea, sea::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(sea, sea::RegisterExternalReferences)
}  // namespace vorn
