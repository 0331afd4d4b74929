// The on-disk compile cache: the engine's code cache of user modules kept
// in a directory, one file per compiled (kind, file) pair, so that a later
// process loading the same text skips most of the compile work. Every file
// carries a header (sizes and CRC-32 hashes of the source and the payload)
// by which readers reject stale or damaged contents, then the SHA-256 of the
// source: the payload is code that will run, so no other text may match it.
#ifndef SRC_COMPILE_CACHE_H_
#define SRC_COMPILE_CACHE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "v8.h"

namespace vorn {

class Environment;

enum class CachedCodeType : uint8_t {
  kCommonJS = 0,
  kESM = 1,
  kStrippedTypeScript = 2,
};

// How cached files are keyed: by the file name as compiled, or by its path
// relative to the cache directory, so that a project moved together with
// its cache keeps its entries.
enum class EnableOption : uint8_t {
  kAbsolutePaths = 0,
  kDefault = kAbsolutePaths,
  kPortablePaths = 1,
  kPortable = kPortablePaths,
};

// Values are the indices of the script-visible `compileCacheStatus` list.
enum class CompileCacheEnableStatus : uint8_t {
  FAILED = 0,
  ENABLED = 1,
  ALREADY_ENABLED = 2,
  DISABLED = 3,
};

struct CompileCacheEnableResult {
  CompileCacheEnableStatus status = CompileCacheEnableStatus::FAILED;
  std::string cache_directory;
  std::string message;
};

// CRC-32 (IEEE 802.3), continuing from `crc`; 0 starts a new sum.
uint32_t CompileCacheCrc32(uint32_t crc, const void* data, size_t length);
// SHA-256 of the bytes.
std::array<uint8_t, 32> CompileCacheDigest(const void* data, size_t length);
// Empty when `dir` (a directory that exists) may hold cache files that this
// process will run: owned by the effective user (a parent may also be
// root's) and writable by nobody else, unless a sticky bit keeps others from
// replacing what is ours. Otherwise the reason.
std::string CompileCacheDirectoryProblem(const std::string& dir,
                                         bool is_parent);

struct CompileCacheEntry {
  static constexpr uint32_t kMagicNumber = 0x8adfdbb2;
  static constexpr size_t kHeaderSize = 5 * sizeof(uint32_t);
  // The source's SHA-256 follows the header; the payload follows that.
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kPayloadOffset = kHeaderSize + kDigestSize;
  using Digest = std::array<uint8_t, kDigestSize>;

  std::unique_ptr<v8::ScriptCompiler::CachedData> cache;
  uint32_t key = 0;
  uint32_t code_hash = 0;
  Digest code_digest{};
  uint32_t code_size = 0;
  std::string cache_file;
  std::string source_file;
  CachedCodeType type = CachedCodeType::kCommonJS;
  bool refreshed = false;

  // A private copy for the engine, which consumes and frees it.
  v8::ScriptCompiler::CachedData* CopyCache() const;
  const char* type_name() const;
};

class CompileCacheHandler {
 public:
  explicit CompileCacheHandler(Environment* env);
  CompileCacheHandler(const CompileCacheHandler&) = delete;
  CompileCacheHandler& operator=(const CompileCacheHandler&) = delete;

  CompileCacheEnableResult Enable(Environment* env, const std::string& dir,
                                  EnableOption option);

  // The entry for this source, read from its cache file on first sight;
  // null when portable keys cannot be made for the file name. Valid until
  // the next Persist().
  CompileCacheEntry* GetOrInsert(v8::Local<v8::String> code,
                                 v8::Local<v8::String> filename,
                                 CachedCodeType type);
  // After a compile that went through GetOrInsert: keeps the offered cache
  // when the engine took it, else makes new bytes from what was compiled.
  void MaybeSave(CompileCacheEntry* entry, v8::Local<v8::Function> func,
                 bool rejected);
  void MaybeSave(CompileCacheEntry* entry, v8::Local<v8::Module> mod,
                 bool rejected);
  void MaybeSave(CompileCacheEntry* entry, std::string_view transpiled);

  // Writes every changed entry (temporary file, then rename), then forgets
  // all entries.
  void Persist();

  const std::string& cache_dir() const { return cache_dir_; }
  size_t entry_count() const { return entries_.size(); }

 private:
  void ReadCacheFile(CompileCacheEntry* entry);
  template <typename T>
  void MaybeSaveImpl(CompileCacheEntry* entry, v8::Local<T> func_or_mod,
                     bool rejected);
  template <typename... Args>
  void Debug(const char* format, Args... args) const;

  Environment* env_;
  v8::Isolate* isolate_;
  bool debug_;
  std::string cache_dir_;
  std::string normalized_cache_dir_;
  EnableOption portable_ = EnableOption::kDefault;
  std::unordered_map<uint32_t, std::unique_ptr<CompileCacheEntry>> entries_;
};

// Helpers of portable keys, exposed for tests.
namespace compile_cache {
// "file://" URLs become paths; "." and ".." segments are folded; the result
// has no leading '/'. Empty when a URL cannot be turned into a path.
std::string NormalizeFileURLOrPath(Environment* env, std::string_view path);
// The purely textual path from directory `from` to `to` (both normalised,
// without leading '/'), climbing with ".." as needed.
std::string RelativePath(std::string_view from, std::string_view to);
}  // namespace compile_cache

}  // namespace vorn

#endif  // SRC_COMPILE_CACHE_H_
