/*
 * Turns source text plus a file name into an entry that may carry compiled bytes from an earlier
 * run, and writes new bytes back to disk. Enable must succeed first, since it sets the directory
 * from which cache file names are built. GetOrInsert then finds or loads an entry, the caller
 * compiles with it, and MaybeSave either keeps the bytes or replaces them and marks the entry.
 * Persist writes the marked entries and empties the shared map, which ends the life of the entry
 * pointers handed out before. Failures while reading or writing cache files cost only the cached
 * bytes, not the compile.
 */
#include "compile_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "path.h"
#include "permission/permission.h"
#include "util.h"
#include "uv_errors.h"
#include "vorn_file.h"
#include "vorn_file_utils.h"
#include "vorn_url.h"
#include "vorn_version.h"

namespace vorn {

namespace {

std::string Hex8(uint32_t value) {
  // Eight hex digits and the terminating NUL. Zero padding keeps the width fixed, so 0x1a2b
  // becomes "00001a2b".
  char text[9];
  snprintf(text, sizeof(text), "%08x", value);
  return text;
}

// Caches of another runtime version, engine build or flags, or user live
// in other directories.
std::string VersionTag() {
  return std::string(VORN_VERSION) + "-x64-" +
         Hex8(v8::ScriptCompiler::CachedDataVersionTag()) + "-" +
         std::to_string(getuid());
}

// The two overloads let MaybeSaveImpl serve functions and modules with one body. The caller owns
// the result; a null one is stored as it is, and Persist then skips the entry.
v8::ScriptCompiler::CachedData* SerializeCodeCache(v8::Local<v8::Function> f) {
  return v8::ScriptCompiler::CreateCodeCacheForFunction(f);
}

v8::ScriptCompiler::CachedData* SerializeCodeCache(v8::Local<v8::Module> m) {
  return v8::ScriptCompiler::CreateCodeCache(m->GetUnboundModuleScript());
}

// Closes a descriptor opened for the cache; the reader never leaves one
// open behind.
void CloseFile(uv_file file) {
  // With a null loop and callback libuv runs the call synchronously and returns its status
  // directly. The request still has to be cleaned up.
  uv_fs_t req;
  int err = uv_fs_close(nullptr, &req, file, nullptr);
  uv_fs_req_cleanup(&req);
  CHECK_EQ(err, 0);
}

// A temporary file whose write failed is removed, not left to pile up.
void RemoveFile(const std::string& path) {
  // The result is ignored: this runs only after a failure that has already been reported, and the
  // entry is given up either way.
  uv_fs_t req;
  uv_fs_unlink(nullptr, &req, path.c_str(), nullptr);
  uv_fs_req_cleanup(&req);
}

// Drops the last segment: "/a/b" gives "/a", and "/a" gives "/". The root maps to itself, so a
// loop that climbs has to stop there by its own test.
std::string ParentOf(const std::string& dir) {
  size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return dir.substr(0, slash);
}

}  // namespace

// Inverting on entry and again on exit makes sums chainable: summing A and passing the result on
// with B equals one sum over A followed by B. GetOrInsert relies on this to hash the kind and the
// path without joining them. Zero bytes return `crc` unchanged, so an empty payload hashes to 0.
uint32_t CompileCacheCrc32(uint32_t crc, const void* data, size_t length) {
  // Built once, on the first call; initialisation of a function-local static is thread-safe. Slot
  // i holds the effect of shifting byte i through eight steps of the reflected polynomial, so the
  // loop below handles a byte per lookup.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  const auto* bytes = static_cast<const uint8_t*>(data);
  crc = ~crc;
  for (size_t i = 0; i < length; i++)
    crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

std::array<uint8_t, 32> CompileCacheDigest(const void* data, size_t length) {
  std::array<uint8_t, 32> digest{};
  unsigned int size = 0;
  // A failing digest aborts the process instead of returning zeros, because two all-zero digests
  // would compare equal and pass for the same source.
  CHECK_EQ(EVP_Digest(data, length, digest.data(), &size, EVP_sha256(),
                      nullptr),
           1);
  CHECK_EQ(size, digest.size());
  return digest;
}

std::string CompileCacheDirectoryProblem(const std::string& dir,
                                         bool is_parent) {
  struct stat st;
  // The cache directory itself is examined without following links, so a symlink there fails the
  // directory test below. For parents the link is followed and its target is judged.
  int err = is_parent ? stat(dir.c_str(), &st) : lstat(dir.c_str(), &st);
  if (err != 0) return dir + " cannot be inspected: " + strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  const uid_t self = geteuid();
  if (st.st_uid != self && !(is_parent && st.st_uid == 0))
    return dir + " is not owned by the current user";
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // Mode 0775 is refused in both roles. Mode 1777 owned by root passes for a parent, since the
  // sticky bit stops others from renaming or deleting our subdirectory, but not for the cache
  // directory, where others could still add files.
  if (others_write && !(is_parent && (st.st_mode & S_ISVTX) != 0))
    return dir + " is writable by other users";
  return {};
}

// ---------------------------------------------------------------------------
// Entries

v8::ScriptCompiler::CachedData* CompileCacheEntry::CopyCache() const {
  // Aborts when nothing is cached, so callers must test `cache` first. The entry keeps its own
  // bytes, which MaybeSaveImpl later looks at to tell an accepted cache from a missing one.
  CHECK_NOT_NULL(cache);
  int length = cache->length;
  auto* data = new uint8_t[length > 0 ? length : 1];
  if (length > 0) memcpy(data, cache->data, length);
  return new v8::ScriptCompiler::CachedData(
      data, length, v8::ScriptCompiler::CachedData::BufferOwned);
}

const char* CompileCacheEntry::type_name() const {
  switch (type) {
    case CachedCodeType::kCommonJS:
      return "CommonJS";
    case CachedCodeType::kESM:
      return "ESM";
    case CachedCodeType::kStrippedTypeScript:
      return "StrippedTypeScript";
  }
  UNREACHABLE();
}

// ---------------------------------------------------------------------------
// Handler

CompileCacheHandler::CompileCacheHandler(Environment* env)
    : env_(env),
      isolate_(env->isolate()),
      debug_(env->enabled_debug_list()->is_enabled(
          NativeDebugCategory::COMPILE_CACHE)) {}

template <typename... Args>
void CompileCacheHandler::Debug(const char* format, Args... args) const {
  if (!debug_) return;
  // Without arguments the text goes out verbatim, so a '%' in it needs no escaping. With arguments
  // it is a printf format, and strings must be passed as C strings. Arguments are evaluated even
  // when debugging is off.
  if constexpr (sizeof...(Args) == 0) {
    fputs(format, stderr);
  } else {
    fprintf(stderr, format, args...);
  }
}

CompileCacheEnableResult CompileCacheHandler::Enable(Environment* env,
                                                     const std::string& dir,
                                                     EnableOption option) {
  CompileCacheEnableResult result;
  std::string tag = VersionTag();
  std::string base =
      PathResolveFromCwd(Environment::GetCwd(env->exec_path()), {dir});
  std::string tagged = base + "/" + tag;
  Debug("[compile cache] resolved path %s + %s -> %s\n", dir.c_str(),
        tag.c_str(), tagged.c_str());

  permission::Permission* permission = env->permission();
  // Both permissions are asked for the tagged directory before anything is created, so a refusal
  // leaves the file system untouched.
  if (permission != nullptr) {
    if (!permission->is_granted(env, permission::PermissionScope::kFileSystemWrite,
                                tagged)) {
      result.status = CompileCacheEnableStatus::FAILED;
      result.message = "Skipping compile cache because write permission for " +
                       tagged + " is not granted";
      return result;
    }
    if (!permission->is_granted(env, permission::PermissionScope::kFileSystemRead,
                                tagged)) {
      result.status = CompileCacheEnableStatus::FAILED;
      result.message = "Skipping compile cache because read permission for " +
                       tagged + " is not granted";
      return result;
    }
  }

  // Cache files are code this process will run: the directories are made
  // for the user alone.
  int err;
  {
    fs::SyncFsCall call("mkdir", tagged.c_str());
    // The mode applies to directories made here; those that already exist keep theirs, which is
    // why the ownership and mode checks follow even after success.
    err = fs::MKDirpSync(env->event_loop(), &call, tagged, 0700);
  }
  Debug("[compile cache] creating cache directory %s...%s\n", tagged.c_str(),
        err < 0 ? uv::ErrorMessage(err).c_str() : "success");
  // An existing path is not an error yet. Whether it is a directory, and a fitting one, is decided
  // by the checks below.
  if (err < 0 && err != UV_EEXIST) {
    result.status = CompileCacheEnableStatus::FAILED;
    result.message = "Cannot create cache directory: " + uv::ErrorMessage(err);
    return result;
  }

  // Whoever can write the directory, or any directory above it, can put
  // code there for this process to run: refuse unless that is only us.
  std::string problem = CompileCacheDirectoryProblem(tagged, false);
  // Climbs from the tagged directory to the root: for "/home/u/c/tag" it checks "/home/u/c",
  // "/home/u", "/home" and "/". The first problem ends the loop and becomes the message. The inner
  // `dir` hides the parameter.
  for (std::string dir = tagged; problem.empty() && dir != "/";) {
    dir = ParentOf(dir);
    problem = CompileCacheDirectoryProblem(dir, true);
  }
  if (!problem.empty()) {
    result.status = CompileCacheEnableStatus::FAILED;
    result.message = "Skipping compile cache because " + problem;
    return result;
  }

  // The caller is told the directory without the version tag, while the handler works in the
  // tagged one. Members are set only after every check has passed, so a failed call leaves the
  // handler's earlier state as it was.
  result.cache_directory = base;
  cache_dir_ = tagged;
  portable_ = option;
  if (option == EnableOption::kPortable) {
    // Normalised once here, in the same form GetOrInsert gives to file names, so that RelativePath
    // can compare the two segment by segment.
    normalized_cache_dir_ = compile_cache::NormalizeFileURLOrPath(env, tagged);
  }
  result.status = CompileCacheEnableStatus::ENABLED;
  return result;
}

CompileCacheEntry* CompileCacheHandler::GetOrInsert(
    v8::Local<v8::String> code, v8::Local<v8::String> filename,
    CachedCodeType type) {
  Utf8Value filename_text(isolate_, filename);
  std::string file_path = filename_text.ToString();

  if (portable_ == EnableOption::kPortable && IsAbsoluteFilePath(file_path)) {
    std::string normalized =
        compile_cache::NormalizeFileURLOrPath(env_, file_path);
    if (normalized.empty()) return nullptr;
    std::string relative =
        compile_cache::RelativePath(normalized_cache_dir_, normalized);
    // An empty result means that the name equals the cache directory itself; the absolute name
    // then stays as the key text.
    if (!relative.empty()) {
      file_path = relative;
      Debug("[compile cache] using relative path %s from %s\n",
            file_path.c_str(), cache_dir_.c_str());
    }
  }

  // The kind is hashed ahead of the path, so one file compiled as two kinds gets two keys and two
  // cache files. The enum's numeric values are thus part of the key: renumbering them would orphan
  // existing files.
  uint8_t type_byte = static_cast<uint8_t>(type);
  uint32_t key = CompileCacheCrc32(0, &type_byte, 1);
  key = CompileCacheCrc32(key, file_path.data(), file_path.size());

  Utf8Value code_text(isolate_, code);
  uint32_t code_hash = CompileCacheCrc32(0, *code_text, code_text.length());
  uint32_t code_size = static_cast<uint32_t>(code_text.length());
  CompileCacheEntry::Digest code_digest =
      CompileCacheDigest(*code_text, code_text.length());

  auto it = entries_.find(key);
  // The key covers only kind and path in 32 bits, so a hit also needs the same digest. Changed
  // text, or another file whose key collides, falls through and takes over the slot.
  if (it != entries_.end() && it->second->code_digest == code_digest)
    return it->second.get();

  // A slot in use is refilled in place, so a pointer returned earlier for this key now describes
  // the new text.
  std::unique_ptr<CompileCacheEntry>& slot = entries_[key];
  if (slot == nullptr) slot = std::make_unique<CompileCacheEntry>();
  CompileCacheEntry* entry = slot.get();
  entry->code_hash = code_hash;
  entry->code_digest = code_digest;
  entry->code_size = code_size;
  entry->key = key;
  entry->cache_file = cache_dir_ + "/" + Hex8(key);
  // Keeps the name as given, even when the key was made from a relative path; it serves the debug
  // messages.
  entry->source_file = filename_text.ToString();
  // Must come before the read: ReadCacheFile leaves `cache` alone on failure, and bytes of the
  // previous text would otherwise be offered for this one.
  entry->cache.reset();
  entry->type = type;
  ReadCacheFile(entry);
  return entry;
}

// Checks run from cheap to costly: header, digest, then payload. Each failing one closes the file
// and returns with `cache` still null, which MaybeSaveImpl takes as a request to produce new
// bytes. `refreshed` is not set on success, since the file already holds these bytes.
void CompileCacheHandler::ReadCacheFile(CompileCacheEntry* entry) {
  Debug("[compile cache] reading cache from %s for %s %s...",
        entry->cache_file.c_str(), entry->type_name(),
        entry->source_file.c_str());

  uv_fs_t req;
  // Something other than a file put in the cache folder (a FIFO would hold
  // the open) is passed over like a missing entry.
  uv_file file = OpenRegularFile(entry->cache_file.c_str());
  if (file < 0) {
    Debug(" %s\n", uv::ErrorMessage(file).c_str());
    return;
  }

  // Same five words, in the same order and in host byte order, as Persist writes them.
  uint32_t header[5];
  uv_buf_t header_buf = uv_buf_init(reinterpret_cast<char*>(header),
                                    sizeof(header));
  // Reads in this function pass an explicit offset, so none depends on the descriptor's file
  // position. The result is a byte count or a negative error code.
  int read = uv_fs_read(nullptr, &req, file, &header_buf, 1, 0, nullptr);
  uv_fs_req_cleanup(&req);
  if (read != static_cast<int>(CompileCacheEntry::kHeaderSize)) {
    Debug("reading header failed, bytes read %d", read);
    if (read < 0) Debug(", %s", uv::ErrorMessage(read).c_str());
    Debug("\n");
    CloseFile(file);
    return;
  }

  Debug("[%d %d %d %d %d]...", static_cast<int>(header[0]),
        static_cast<int>(header[1]), static_cast<int>(header[2]),
        static_cast<int>(header[3]), static_cast<int>(header[4]));
  const uint32_t magic = header[0];
  const uint32_t code_size = header[1];
  const uint32_t cache_size = header[2];
  const uint32_t code_hash = header[3];
  const uint32_t cache_hash = header[4];
  if (magic != CompileCacheEntry::kMagicNumber) {
    Debug("magic number mismatch: expected %d, actual %d\n",
          static_cast<int>(CompileCacheEntry::kMagicNumber),
          static_cast<int>(magic));
    CloseFile(file);
    return;
  }
  if (code_size != entry->code_size) {
    Debug("code size mismatch: expected %d, actual %d\n",
          static_cast<int>(entry->code_size), static_cast<int>(code_size));
    CloseFile(file);
    return;
  }
  if (code_hash != entry->code_hash) {
    Debug("code hash mismatch: expected %d, actual %d\n",
          static_cast<int>(entry->code_hash), static_cast<int>(code_hash));
    CloseFile(file);
    return;
  }
  // The CRC only catches accidents; the digest ties the payload to exactly
  // this source text.
  CompileCacheEntry::Digest digest;
  uv_buf_t digest_buf =
      uv_buf_init(reinterpret_cast<char*>(digest.data()), digest.size());
  read = uv_fs_read(nullptr, &req, file, &digest_buf, 1,
                    CompileCacheEntry::kHeaderSize, nullptr);
  uv_fs_req_cleanup(&req);
  // A short read fails first, so a partly filled digest is not compared. The digest sits at offset
  // 20, right after the header, and the payload starts at 52.
  if (read != static_cast<int>(digest.size()) || digest != entry->code_digest) {
    Debug("code digest mismatch\n");
    CloseFile(file);
    return;
  }

  // Read to the end, doubling the buffer as it fills.
  size_t capacity = 4096;
  size_t total = 0;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  while (true) {
    // Growing before the read keeps the requested length above zero. A read of zero bytes would
    // return 0 and be mistaken for the end of the file.
    if (total == capacity) {
      std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity * 2]);
      memcpy(bigger.get(), buffer.get(), total);
      buffer = std::move(bigger);
      capacity *= 2;
    }
    uv_buf_t buf = uv_buf_init(reinterpret_cast<char*>(buffer.get() + total),
                               static_cast<unsigned int>(capacity - total));
    int n = uv_fs_read(nullptr, &req, file, &buf, 1,
                       CompileCacheEntry::kPayloadOffset + total, nullptr);
    uv_fs_req_cleanup(&req);
    if (n < 0) {
      Debug(" %s\n", uv::ErrorMessage(n).c_str());
      CloseFile(file);
      return;
    }
    if (n == 0) break;
    total += n;
  }

  // Catches truncated files as well as trailing extra bytes, since the loop read to the real end.
  if (total != cache_size) {
    Debug("cache size mismatch: expected %d, actual %d\n",
          static_cast<int>(cache_size), static_cast<int>(total));
  } else if (uint32_t hash = CompileCacheCrc32(0, buffer.get(), total);
             hash != cache_hash) {
    Debug("cache hash mismatch: expected %d, actual %d\n",
          static_cast<int>(cache_hash), static_cast<int>(hash));
  } else {
    // Ownership of the array moves to the CachedData, which frees it with delete[]; hence the
    // plain new[] allocation above.
    entry->cache = std::make_unique<v8::ScriptCompiler::CachedData>(
        buffer.release(), static_cast<int>(total),
        v8::ScriptCompiler::CachedData::BufferOwned);
    Debug(" success, size=%d\n", static_cast<int>(total));
  }
  CloseFile(file);
}

template <typename T>
void CompileCacheHandler::MaybeSaveImpl(CompileCacheEntry* entry,
                                        v8::Local<T> func_or_mod,
                                        bool rejected) {
  const char* state = rejected ? "rejected"
                      : entry->cache != nullptr ? "accepted"
                                                : "not initialized";
  Debug("[compile cache] V8 code cache for %s %s was %s, ", entry->type_name(),
        entry->source_file.c_str(), state);
  // New bytes are made when the engine refused the offered ones or none were offered. An accepted
  // cache stays unmarked, so Persist does not rewrite an identical file. `entry` must not be null,
  // so callers have to filter out a null from GetOrInsert.
  if (rejected || entry->cache == nullptr) {
    Debug("%s the in-memory entry\n",
          entry->cache != nullptr ? "refreshing" : "initializing");
    // Frees the refused bytes. The message above has to come first, because it tells refreshing
    // from initializing by the old pointer.
    entry->cache.reset(SerializeCodeCache(func_or_mod));
    entry->refreshed = true;
    return;
  }
  Debug("keeping the in-memory entry\n");
}

void CompileCacheHandler::MaybeSave(CompileCacheEntry* entry,
                                    v8::Local<v8::Function> func,
                                    bool rejected) {
  MaybeSaveImpl(entry, func, rejected);
}

void CompileCacheHandler::MaybeSave(CompileCacheEntry* entry,
                                    v8::Local<v8::Module> mod, bool rejected) {
  MaybeSaveImpl(entry, mod, rejected);
}

void CompileCacheHandler::MaybeSave(CompileCacheEntry* entry,
                                    std::string_view transpiled) {
  // Transpiled text has no engine verdict, so there is no `rejected` flag: each call replaces the
  // cached bytes and marks the entry for writing. The CHECK keeps plain text out of entries whose
  // payload is engine code cache.
  CHECK(entry->type == CachedCodeType::kStrippedTypeScript);
  Debug("[compile cache] saving transpilation cache for %s %s\n",
        entry->type_name(), entry->source_file.c_str());
  // Copied because the view does not own its characters, while the entry holds them until Persist.
  auto* data = new uint8_t[transpiled.size() > 0 ? transpiled.size() : 1];
  if (!transpiled.empty()) memcpy(data, transpiled.data(), transpiled.size());
  entry->cache = std::make_unique<v8::ScriptCompiler::CachedData>(
      data, static_cast<int>(transpiled.size()),
      v8::ScriptCompiler::CachedData::BufferOwned);
  entry->refreshed = true;
}

// Each entry is handled on its own: a failure removes its temporary file, if one was made, and
// moves on, leaving any older cache file in place.
void CompileCacheHandler::Persist() {
  for (auto& [key, entry] : entries_) {
    if (entry->cache == nullptr) {
      Debug("[compile cache] skip persisting %s %s because the cache was not "
            "initialized\n",
            entry->type_name(), entry->source_file.c_str());
      continue;
    }
    if (!entry->refreshed) {
      Debug("[compile cache] skip persisting %s %s because cache was the "
            "same\n",
            entry->type_name(), entry->source_file.c_str());
      continue;
    }

    const uint8_t* payload = entry->cache->data;
    uint32_t payload_size = static_cast<uint32_t>(entry->cache->length);
    uint32_t header[5] = {CompileCacheEntry::kMagicNumber, entry->code_size,
                          payload_size, entry->code_hash,
                          CompileCacheCrc32(0, payload, payload_size)};

    // Written under a temporary name and renamed over the cache file, so
    // that readers see either the old or the new complete file.
    std::string tmpl = entry->cache_file + ".XXXXXX";
    Debug("[compile cache] Creating temporary file for cache of %s (%s)...",
          entry->source_file.c_str(), entry->type_name());
    uv_fs_t req;
    int err = uv_fs_mkstemp(nullptr, &req, tmpl.c_str(), nullptr);
    if (err < 0) {
      uv_fs_req_cleanup(&req);
      Debug("failed. %s\n", uv::ErrorMessage(err).c_str());
      continue;
    }
    uv_file file = static_cast<uv_file>(req.result);
    // Copied before the cleanup, which frees `req.path`.
    std::string tmp_path = req.path;
    uv_fs_req_cleanup(&req);
    Debug(" -> %s\n", tmp_path.c_str());
    Debug("[compile cache] writing cache for %s %s to temporary file %s "
          "[%d %d %d %d %d]...",
          entry->type_name(), entry->source_file.c_str(), tmp_path.c_str(),
          static_cast<int>(header[0]), static_cast<int>(header[1]),
          static_cast<int>(header[2]), static_cast<int>(header[3]),
          static_cast<int>(header[4]));

    // Header, digest and payload go out in one gathered write, in the order ReadCacheFile expects.
    // A payload of 1000 bytes must yield 20 + 32 + 1000 = 1052 written bytes.
    uv_buf_t bufs[3] = {
        uv_buf_init(reinterpret_cast<char*>(header), sizeof(header)),
        uv_buf_init(reinterpret_cast<char*>(entry->code_digest.data()),
                    entry->code_digest.size()),
        uv_buf_init(const_cast<char*>(reinterpret_cast<const char*>(payload)),
                    payload_size)};
    const size_t expected =
        CompileCacheEntry::kPayloadOffset + static_cast<size_t>(payload_size);
    err = uv_fs_write(nullptr, &req, file, bufs, 3, 0, nullptr);
    uv_fs_req_cleanup(&req);
    // A short write carries no error code, so one is supplied here to send it down the same
    // failure path; renaming it would publish a truncated file.
    if (err >= 0 && static_cast<size_t>(err) != expected) err = UV_ENOSPC;
    if (err < 0) {
      Debug("failed: %s\n", uv::ErrorMessage(err).c_str());
      uv_fs_close(nullptr, &req, file, nullptr);
      uv_fs_req_cleanup(&req);
      RemoveFile(tmp_path);
      continue;
    }
    // Some file systems report write errors only at close, so the rename waits for its success.
    err = uv_fs_close(nullptr, &req, file, nullptr);
    uv_fs_req_cleanup(&req);
    if (err < 0) {
      Debug("failed: %s\n", uv::ErrorMessage(err).c_str());
      RemoveFile(tmp_path);
      continue;
    }
    Debug("success\n");

    Debug("[compile cache] Renaming %s to %s...", tmp_path.c_str(),
          entry->cache_file.c_str());
    err = uv_fs_rename(nullptr, &req, tmp_path.c_str(),
                       entry->cache_file.c_str(), nullptr);
    uv_fs_req_cleanup(&req);
    if (err < 0) {
      Debug("failed: %s\n", uv::ErrorMessage(err).c_str());
      RemoveFile(tmp_path);
      continue;
    }
    Debug("success\n");
  }
  Debug("[compile cache] Clear deserialized cache.\n");
  // Drops entries that were skipped or failed too, and invalidates pointers from GetOrInsert. A
  // later lookup starts again from the file on disk.
  entries_.clear();
}

// ---------------------------------------------------------------------------
// Portable keys

namespace compile_cache {

std::string NormalizeFileURLOrPath(Environment* env, std::string_view path) {
  std::string text(path);
  if (text.size() >= 7 && text.compare(0, 7, "file://") == 0) {
    std::optional<url::Url> url = url::Url::Parse(text, nullptr);
    if (!url.has_value()) return {};
    std::optional<std::string> converted = url::FileURLToPath(env, *url);
    if (!converted.has_value()) return {};
    text = std::move(*converted);
  }
  return NormalizeString(text, false, "/");
}

// Skips the shared leading segments, adds a ".." for each one left in `from`, then appends the
// rest of `to`. From "p/cache/tag" to "p/src/x.js" one segment is shared, giving "../../src/x.js".
// Moving the whole of "p" elsewhere gives the same text, hence the same key. Equal paths give an
// empty string.
std::string RelativePath(std::string_view from, std::string_view to) {
  auto split = [](std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
      size_t slash = text.find('/');
      std::string_view part = text.substr(0, slash);
      // Empty segments are dropped, so doubled, leading or trailing slashes do not change the
      // result. The parts are views into the arguments, valid only while those live.
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string_view::npos) break;
      text.remove_prefix(slash + 1);
    }
    return parts;
  };
  std::vector<std::string_view> from_parts = split(from);
  std::vector<std::string_view> to_parts = split(to);
  size_t common = 0;
  // Whole segments are compared, so "ab" and "abc" share nothing.
  while (common < from_parts.size() && common < to_parts.size() &&
         from_parts[common] == to_parts[common]) {
    common++;
  }
  std::string result;
  for (size_t i = common; i < from_parts.size(); i++) {
    if (!result.empty()) result += '/';
    result += "..";
  }
  for (size_t i = common; i < to_parts.size(); i++) {
    if (!result.empty()) result += '/';
    result += to_parts[i];
  }
  return result;
}

}  // namespace compile_cache

}  // namespace vorn
